#!/usr/bin/env bash
# mbpoll, an independent Modbus master, reads and writes the device simulator over its
# pseudo-terminal: the simulator must be a correct RTU slave for more than our own frame layer.
# Usage: devsim_mbpoll.sh PATH_TO_TAVRIX_DEVSIM
set -euo pipefail
sim=$1
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- simulator log"
    cat "$work/log" || true
    exit 1
}

cat >"$work/scenario" <<'SCN'
[device 2]
firmware = 12
channels = 3
ch 1 = 12.60 -5.0
[device 9]
exception = 4
SCN
"$sim" --pty-link "$work/tty" --no-tcp --baud 9600 --parity E --stop-bits 1 \
    --scenario "$work/scenario" --die-with-parent >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 200); do
    grep -q 'devsim: ready' "$work/log" && break
    kill -0 "$pid" 2>/dev/null || fail "simulator did not start"
    sleep 0.05
done
grep -q 'devsim: ready' "$work/log" || fail "simulator not ready"

mb() { timeout 10 mbpoll -m rtu -b 9600 -P even -s 1 -0 -1 -t 4 -o 1 "$@"; }
# Prints "reg value" lines of one read.
readregs() { mb -a "$1" -r "$2" -c "$3" "$work/tty" | sed -n 's/^\[\([0-9]*\)\]:[[:space:]]*\([0-9]*\).*/\1 \2/p'; }
expect() { # address first count expected-lines
    local got
    got=$(readregs "$1" "$2" "$3") || fail "read of slave $1 from $2 failed"
    [ "$got" = "$4" ] || fail "slave $1 from $2: expected [$4], got [$got]"
}

expect 2 0 6 "0 2
1 12
2 1
3 220
4 1260
5 220"
# Temperatures: 25.0, then -5.0 clipped at 0 (the word is unsigned), then no sensor.
expect 2 131 4 "131 250
132 0
133 250
134 2550"
expect 2 262 6 "262 1200
263 0
264 0
265 9600
266 2
267 1"

# Writes (function 06) to the parameter registers read back.
mb -a 2 -r 262 "$work/tty" 1205 >/dev/null || fail "write 262"
mb -a 2 -r 266 "$work/tty" 1 >/dev/null || fail "write 266"
mb -a 2 -r 0 "$work/tty" 17 >/dev/null || fail "write 0"
expect 2 262 1 "262 1205"
expect 2 266 1 "266 1"
expect 2 0 1 "0 17"
grep -q 'slave 2 fn 06 write 262 = 1205 -> 8 bytes' "$work/log" || fail "write not logged"

# Refused writes and reads past the map come back as Modbus exceptions.
out=$(mb -a 2 -r 3 "$work/tty" 5 2>&1) && fail "write to a measurement register accepted"
echo "$out" | grep -qi 'illegal data address' || fail "wrong exception: $out"
out=$(mb -a 2 -r 265 "$work/tty" 1234 2>&1) && fail "bad speed accepted"
echo "$out" | grep -qi 'illegal data value' || fail "wrong exception: $out"
out=$(mb -a 2 -r 260 -c 10 "$work/tty" 2>&1) && fail "read past register 267 accepted"
echo "$out" | grep -qi 'illegal data address' || fail "wrong exception: $out"
out=$(mb -a 9 -r 0 -c 1 "$work/tty" 2>&1) && fail "faulty device answered"
echo "$out" | grep -qi 'slave device or server failure' || fail "wrong exception: $out"
# A full block of 125 registers, as the polling cycle asks for.
[ "$(readregs 2 125 125 | wc -l)" = 125 ] || fail "125-register read"
echo "PASS"
