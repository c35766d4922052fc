#!/usr/bin/env bash
# Installs what is needed, builds what it runs, and starts the demonstration: the device
# simulator plays six battery groups (tools/demo/demo.scn) behind its TCP gateway on 127.0.0.1,
# and the program runs in its working directory build/run connected to that gateway. Press
# "Старт" in the window. Closing the program or Ctrl-C stops the simulator too.
#   TAVRIX_NO_DEMO=1 bash tools/run.sh   starts the program alone, as installed on site.
set -euo pipefail
cd "$(dirname "$0")/.."

no_desktop() {
    cat >&2 <<MSG
run.sh: $1
tavrix-monitor is a desktop program: it needs a graphical desktop to show its window. Run this
command in a terminal of a desktop session (X11 or Wayland), or over ssh with X forwarding
(ssh -X), or under a virtual display, e.g. xvfb-run -a bash tools/run.sh (nothing to see there).
MSG
    exit 1
}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    no_desktop "no display: neither DISPLAY nor WAYLAND_DISPLAY is set."
fi

bash tools/install-deps.sh
if [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] &&
    ! xdpyinfo >/dev/null 2>&1; then
    no_desktop "the X display \"$DISPLAY\" does not answer."
fi

# Only the program, the simulator, the working directory and the manual: tests and benchmarks
# are built by tools/test.sh.
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tavrix-monitor tavrix-devsim rundir manual
root=$PWD
run=$root/build/run
cd "$run"

if [ -n "${TAVRIX_NO_DEMO:-}" ]; then
    exec ./tavrix-monitor "$@"
fi

# The operator's own settings are never replaced; a fresh directory gets the demonstration's.
if [ ! -e settings.xml ]; then
    bash "$root/tools/demo/make_settings.sh" > settings.xml.new
    mv settings.xml.new settings.xml
    echo "run.sh: wrote the demonstration settings to $run/settings.xml"
fi
[ -e demo.scn ] || cp "$root/tools/demo/demo.scn" demo.scn

log=$run/devsim.log
sim_pid=
stop_simulator() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    sim_pid=
}
trap stop_simulator EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Port 0: the simulator takes a free port and names it in its log.
"$root/build/tools/simulator/tavrix-devsim" --no-pty --tcp-port 0 --scenario demo.scn \
    --pace --baud 19200 --parity O --die-with-parent > "$log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q 'devsim: ready' "$log" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
done
port=$(sed -n 's/^devsim: tcp 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
[ -n "$port" ] || { echo "run.sh: the simulator did not start:" >&2; cat "$log" >&2; exit 1; }
echo "run.sh: device simulator on 127.0.0.1:$port (log $log, scenario $run/demo.scn)"

./tavrix-monitor --gateway "127.0.0.1:$port" "$@"
