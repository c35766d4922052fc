#!/usr/bin/env bash
# CPU time per Modbus read: the program's main window (offscreen, as shipped: Start pressed,
# serial line chosen, values page in view) polls six devices of 21 cells through the device
# simulator's pseudo-terminal, which paces its answers at 19200 baud 8O1 (bytes trickle in one
# by one, as from a serial line). Beside it, in the same round and on the same kind of line:
# the program's read path without the window (link, poll cycle, battery table, alarm step), and
# the baseline, a libmodbus RTU loop doing the same reads (devices 1..6, registers 0..124,
# 125..249, 250..267) into an array. CPU is user + system time of the reading process only (the
# simulator is another process), counted over READS reads after one full cycle of 18. The
# program keeps its 400 ms pause between groups (it has no setting for it; what its timers cost
# meanwhile is counted); libmodbus reads without pauses, which would cost it nothing. Prints
# each round and the medians of the rounds.
#
#   bash bench/modbus_read.sh [BUILD_DIR] [READS] [ROUNDS]      (default build, 300, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reads=${2:-300}
rounds=${3:-3}
warmup=18
bash tools/build.sh "$build" >/dev/null
bin=$PWD/$build
sim=$bin/tools/simulator/tavrix-devsim

work=$(mktemp -d)
sim_pid=""
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
cp data/* "$work"/
# The demonstration's groups and thresholds on the serial line, started by the bench.
bash tools/demo/make_settings.sh |
    grep -v -e '<Channel>' -e '<GatewayHost>' -e '<GatewayPort>' -e '<AutoStart>' \
        >"$work/settings.xml"
cd "$work"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work
export QT_LOGGING_RULES="qt.*=false"

# start_sim: a fresh simulator on its own pseudo-terminal, $work/tty.
start_sim() {
    rm -f "$work/sim.log"
    "$sim" --pty-link "$work/tty" --no-tcp --pace --baud 19200 --parity O \
        --addresses 1,2,3,4,5,6 --die-with-parent >"$work/sim.log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 50); do
        grep -qs 'devsim: ready' "$work/sim.log" && return 0
        sleep 0.1
    done
    echo "the simulator did not start" >&2
    exit 1
}

# per_read NAME COMMAND...: runs it against a fresh simulator, prints ms of CPU per read and
# appends it to $work/NAME.
per_read() {
    local name=$1 line
    shift
    start_sim
    line=$("$@" 2>/dev/null | grep '^reads=') || true
    stop_sim
    if ! grep -q 'failed=0' <<<"$line"; then
        echo "$name: reads failed ($line)" >&2
        exit 1
    fi
    awk -v l="$line" 'BEGIN { split(l, f, /[ =]/); printf "%.3f\n", f[6] / f[2] }' |
        tee -a "$work/$name"
}

# The middle value, or the mean of the two middle ones for an even count.
median() {
    sort -g "$work/$1" |
        awk -v f="${2:-%.3f}" '{ v[NR] = $1 } END { printf f, (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

echo "CPU per Modbus read, ${reads} reads a run, ${rounds} rounds, pty paced at 19200 8O1"
for r in $(seq "$rounds"); do
    w=$(per_read window "$bin/bench/modbusreadbench" window "$work/tty" "$reads" "$warmup")
    c=$(per_read core "$bin/bench/modbusreadbench" core "$work/tty" "$reads" "$warmup")
    l=$(per_read libmodbus "$bin/bench/libmodbus_reads" "$work/tty" 19200 O "$reads" "$warmup")
    ratio "$w" "$l" >>"$work/ratio"
    ratio "$c" "$l" >>"$work/coreratio"
    echo "round $r: program $w ms, without window $c ms, libmodbus $l ms;" \
         "ratio $(ratio "$w" "$l") (without window $(ratio "$c" "$l"))"
done
echo "median: program $(median window) ms per read, libmodbus $(median libmodbus) ms," \
     "ratio $(median ratio %.2f)"
echo "median: read path without window $(median core) ms per read, libmodbus" \
     "$(median libmodbus) ms, ratio $(median coreratio %.2f)"
