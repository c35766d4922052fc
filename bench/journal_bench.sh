#!/usr/bin/env bash
# Journal benchmark: events appended per second with a 1 MB and a 100 MB journal.html, and the
# start-up load of a 100 MB journal.html, each beside the whole-file rewrite it replaces.
# Usage: bench/journal_bench.sh [build-dir]   (default build/). Needs about 400 MB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target journal_bench >/dev/null
bin=$(realpath "$build/bench/journal_bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for mb in 1 100; do
    mkdir -p "$mb"
    (cd "$mb" && "$bin" gen "$mb" && cp journal.html pristine.html)
done

echo "== appends (in place: fdatasync after each; rewrite: no sync at all) =="
for mb in 1 100; do
    (cd "$mb" && cp pristine.html journal.html && "$bin" append 1000)
done
(cd 1 && cp pristine.html journal.html && "$bin" rewrite 200)
(cd 100 && cp pristine.html journal.html && "$bin" rewrite 5)

echo "== start-up load of the 100 MB journal =="
(cd 100 && cp pristine.html journal.html && "$bin" load)
(cd 100 && "$bin" load-naive)
