#!/usr/bin/env bash
# The program as an operator starts it: the real executable in a real X window (Xvfb), its data
# files beside it, connected to the device simulator's gateway on 127.0.0.1 with the
# demonstration's groups. "Старт" is clicked with the mouse; the alarms of the scenario must
# reach the tiles (red pixels on screen) and the journal file, and the window must stay alive.
# Usage: window_smoke.sh PROGRAM SIMULATOR RUN_DIR SOURCE_DIR
set -euo pipefail
program=$1 sim=$2 rundir=$3 src=$4

work=$(mktemp -d)
xvfb_pid="" sim_pid="" app_pid=""
cleanup() {
    for p in $app_pid $sim_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window_smoke: $*" >&2; [ -f "$work/app.log" ] && tail -20 "$work/app.log" >&2; exit 1; }

cp "$rundir"/*.png "$rundir"/*.gif "$rundir"/*.jpg "$rundir"/*.wav "$work/"
cp "$program" "$work/tavrix-monitor"
bash "$src/tools/demo/make_settings.sh" > "$work/settings.xml"
cd "$work"
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Xvfb picks a free display itself and writes its number to the pipe.
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb

"$sim" --no-pty --tcp-port 0 --scenario "$src/tools/demo/demo.scn" --die-with-parent \
    > "$work/devsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q 'devsim: ready' "$work/devsim.log" && break; sleep 0.1; done
port=$(sed -n 's/^devsim: tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/devsim.log")
[ -n "$port" ] || fail "the simulator did not start: $(cat "$work/devsim.log")"

./tavrix-monitor --gateway "127.0.0.1:$port" > "$work/app.log" 2>&1 &
app_pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name "Tavrix-K7 Монитор") ||
    fail "the window did not appear"
win=$(echo "$win" | head -1)

# "Старт" is the first button of the top bar.
xdotool mousemove --window "$win" 45 42 click 1

# The scenario starts with a warning and an emergency: the journal files their start.
started=0
for _ in $(seq 200); do
    if [ -f journal.html ] && iconv -f CP1251 -t UTF-8 journal.html | grep -q "Начало"; then
        started=1
        break
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
    sleep 0.1
done
[ "$started" = 1 ] || fail "no alarm reached the journal after Start"

# The warning tile shows the yellow picture and the emergency tile the red one (both blink:
# look at several frames). The window is enlarged so that both rows of tiles are in view.
xdotool windowsize "$win" 1280 800
count() { # pixels of colour $2 (within a small tolerance) in image $1
    convert "$1" -fuzz 6% -fill black +opaque "$2" -fill white -opaque "$2" \
        -format "%[fx:int(mean*w*h)]" info:
}
red=0 yellow=0
for _ in $(seq 40); do
    import -window root "$work/shot.png"
    [ "$(count "$work/shot.png" "rgb(225,45,45)")" -gt 100 ] && red=1
    [ "$(count "$work/shot.png" "rgb(250,205,40)")" -gt 100 ] && yellow=1
    [ "$red$yellow" = 11 ] && break
    sleep 0.1
done
[ "$yellow" = 1 ] || fail "no yellow (warning) tile on screen"
[ "$red" = 1 ] || fail "no red (emergency) tile on screen"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
echo "window_smoke: window up, alarms on the tiles and in the journal"
