#!/usr/bin/env bash
# How long one device-data cycle (16 modules asked in turn) takes over the simulator's paced
# pseudo-terminal, with every module answering, two silent, and all silent, against the
# 3000 ms period. Usage: bench/devicedata_cycle.sh [BUILD_DIR] [CYCLES]   (default build, 5)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
cycles=${2:-5}
sim=$build/tools/simulator/tavrix-devsim
bench=$build/bench/devicedatacycle
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="*.debug=false"

printf '%-6s %-6s %-12s %-12s %-26s %s\n' baud parity silent "line ms" "cycle ms min/mean/max" answered
for baud in 2400 9600 19200; do
    for silent in none "2-3" "0-15"; do
        if [ "$silent" = none ]; then : >"$work/scn"; else printf '[msd %s]\nsilent = yes\n' "$silent" >"$work/scn"; fi
        "$sim" --protocol devicedata --pty-link "$work/tty" --no-tcp --baud "$baud" --parity E \
            --pace --scenario "$work/scn" --die-with-parent >"$work/log" 2>&1 &
        pid=$!
        for _ in $(seq 100); do grep -q 'devsim: ready' "$work/log" && break; sleep 0.05; done
        # 16 exchanges of 3 + 31 bytes, 11 bits a byte with parity.
        line_ms=$(awk -v s="$baud" 'BEGIN{printf "%.0f", 16*34*11*1000/s}')
        read -r lo mean hi share < <("$bench" "$work/tty" "$baud" E "$cycles")
        printf '%-6s %-6s %-12s %-12s %-26s %s\n' "$baud" E "$silent" "$line_ms" "$lo / $mean / $hi" "$share"
        kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
    done
done
echo "(a silent module costs its wire time plus the 150 ms margin; the period is 3000 ms)"
