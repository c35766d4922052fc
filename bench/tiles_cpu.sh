#!/usr/bin/env bash
# CPU use of the values page with 128 tiles under Xvfb: all in unconfirmed emergency (blinking)
# and all normal, each with the tiles following only their own animation and with the old
# wiring where every tile repaints on every red frame. Prints the program's CPU share and the
# X server's over each span.
#
#   bash bench/tiles_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
bash tools/build.sh "$build" >/dev/null
bench=$PWD/$build/bench/bench_tiles

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cp data/* "$work"/

# Xvfb picks a free display itself and reports it.
exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1600x1300x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    display=$(head -n1 "$work/displayfd" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

echo "128 tiles, ${seconds} s each, Xvfb 1600x1300"
for approach in followed naive; do
    for state in emergency normal; do
        flag=""
        [ "$approach" = naive ] && flag="--naive"
        x0=$(ticks "$xvfb_pid")
        line=$(cd "$work" && "$bench" --state "$state" $flag --seconds "$seconds" 2>/dev/null |
               grep '^state=')
        x1=$(ticks "$xvfb_pid")
        xcpu=$(awk -v t=$((x1 - x0)) -v hz="$hz" -v s="$((seconds + 1))" \
                   'BEGIN { printf "%.1f", 100 * t / hz / s }')
        echo "$line xvfb_cpu%~$xcpu"
    done
done
