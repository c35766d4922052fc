#!/usr/bin/env bash
# How long a full read of one device (three requests, 268 registers) takes over the simulator's
# pseudo-terminal with pacing on, against the time the bytes alone need on that line.
# Usage: bench/devsim_fullread.sh [BUILD_DIR] [ROUNDS]      (default build, 20)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
rounds=${2:-20}
sim=$build/tools/simulator/tavrix-devsim
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
g++ -std=c++17 -O2 -I"$src" "$src/bench/devsim_fullread.cpp" "$src/fieldbus/modbusmaster.cpp" \
    -o "$work/fullread"

# Bytes on the line: 3 requests of 8 bytes, answers of 255, 255 and 41 bytes.
bytes=$((3 * 8 + 255 + 255 + 41))
printf '%-7s %-6s %-10s %-26s %s\n' baud parity "bytes ms" "full read ms min/mean/max" "overhead"
for baud in 19200 38400; do
    for parity in E N; do
        "$sim" --pty-link "$work/tty" --no-tcp --baud "$baud" --parity "$parity" --pace \
            --die-with-parent >"$work/log" 2>&1 &
        pid=$!
        for _ in $(seq 100); do grep -q 'devsim: ready' "$work/log" && break; sleep 0.05; done
        bits=$([ "$parity" = N ] && echo 10 || echo 11)
        line_ms=$(awk -v b="$bytes" -v k="$bits" -v s="$baud" 'BEGIN{printf "%.1f", b*k*1000/s}')
        read -r lo mean hi < <("$work/fullread" "$work/tty" "$rounds")
        over=$(awk -v m="$mean" -v l="$line_ms" 'BEGIN{printf "%+.1f ms (%.0f%%)", m-l, (m-l)*100/l}')
        printf '%-7s %-6s %-10s %-26s %s\n' "$baud" "$parity" "$line_ms" "$lo / $mean / $hi" "$over"
        kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
    done
done
echo "(the line gaps: 3 x 3.5 characters of silence before each answer are part of the overhead)"
