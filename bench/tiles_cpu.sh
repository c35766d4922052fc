#!/usr/bin/env bash
# CPU use of the values page with 128 tiles blinking in unconfirmed emergency under Xvfb, beside
# the baseline measured in the same run: 128 plain Qt tiles (a QLabel playing the animation with
# a QMovie, text labels over it) animated the same way. Runs alternate so that both meet the
# same machine load; also prints the steady page (all normal) and the X server's share.
#
#   bash bench/tiles_cpu.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-20}
rounds=${3:-2}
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

# run NAME ARGS...: prints "NAME cpu% xvfb%" and appends the cpu% to $work/NAME.
run() {
    local name=$1
    shift
    local x0 x1 line cpu xcpu
    x0=$(ticks "$xvfb_pid")
    line=$(cd "$work" && "$bench" --seconds "$seconds" "$@" 2>/dev/null | grep '^state=')
    x1=$(ticks "$xvfb_pid")
    cpu=$(sed 's/.*cpu%=//' <<<"$line")
    xcpu=$(awk -v t=$((x1 - x0)) -v hz="$hz" -v s="$((seconds + 1))" \
               'BEGIN { printf "%.2f", 100 * t / hz / s }')
    printf '%-28s cpu%%=%-6s xvfb_cpu%%~%s\n' "$name" "$cpu" "$xcpu"
    echo "$cpu" >>"$work/$name"
}

mean() { awk '{ s += $1 } END { printf "%.2f", s / NR }' "$work/$1"; }

echo "128 tiles, ${seconds} s per run, ${rounds} rounds, Xvfb 1600x1300"
for _ in $(seq "$rounds"); do
    run project-blinking --state emergency --modbus
    run baseline-plain-blinking --plain
done
run project-steady --state normal --modbus

project=$(mean project-blinking)
baseline=$(mean baseline-plain-blinking)
echo "blinking, mean of ${rounds}: project ${project} % of a core, baseline ${baseline} %," \
     "ratio $(awk -v p="$project" -v b="$baseline" 'BEGIN { printf "%.2f", p / b }')"
