#!/usr/bin/env bash
# Builds the answer-parser fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) and runs it
# for a bounded time. Usage: run-fuzz.sh [WORKDIR] [SECONDS]   (default: build/fuzz, 30 s)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$src/build/fuzz}
seconds=${2:-${FUZZ_SECONDS:-30}}
mkdir -p "$work/corpus"
bin=$work/fuzz_modbusparse
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Wall -Wextra -I"$src" \
    "$src/tools/fuzz/fuzz_modbusparse.cpp" "$src/fieldbus/modbusmaster.cpp" -o "$bin"

# Seeds: a good 2-register answer, an exception answer, a write echo.
seed() { printf "$2" >"$work/corpus/$1"; }
seed good '\x10\x01\x01\x00\x0a\x00\x02\x01\x03\x04\x01\x02\x01\x03\x00\x00'
seed exception '\x10\x01\x01\x00\x00\x00\x01\x01\x83\x02\x00\x00'
seed echo '\x12\x00\x01\x01\x07\x00\x05\x01\x06\x01\x07\x00\x05\x00\x00'

cd "$work"
"$bin" -max_total_time="$seconds" -max_len=300 -print_final_stats=1 \
    -artifact_prefix="$work/" corpus 2>&1 | tail -n 25
