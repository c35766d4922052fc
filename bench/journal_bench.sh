#!/usr/bin/env bash
# Journal benchmark, each figure beside its baseline measured in the same run:
#  - appends per second: events queued to the journal's thread (filed in groups, one write and
#    one fdatasync per group) beside a raw loop of one write + fdatasync per line on the same
#    disk; a 1 MB and a 100 MB journal.html;
#  - start-up with a 100 MB journal.html: the journal's load (the newest events only) beside a
#    whole-file load line by line, time and memory.
# Usage: bench/journal_bench.sh [build-dir [earlier-journal_bench]]   (default build/). Given
# the journal_bench of an earlier build, its start-up load runs on the same file for a before/after.
# Needs about 400 MB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target journal_bench >/dev/null
bin=$(realpath "$build/bench/journal_bench")
before=${2:+$(realpath "$2")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for mb in 1 100; do
    mkdir -p "$mb"
    (cd "$mb" && "$bin" gen "$mb" && cp journal.html pristine.html)
done

rate() { sed -n 's/.*= *\([0-9.]*\) events\/s/\1/p'; }

echo "== appends: grouped commit vs. raw write+fdatasync per line =="
for mb in 1 100; do
    raw=$(cd "$mb" && rm -f raw.html && "$bin" raw 2000 | tee /dev/stderr | rate)
    grouped=$(cd "$mb" && cp pristine.html journal.html && "$bin" append 5000 | tee /dev/stderr | rate)
    awk -v g="$grouped" -v r="$raw" -v mb="$mb" \
        'BEGIN { printf "%s MB journal: %.1f x the raw one-sync-per-line loop\n", mb, g / r }'
done

echo "== start-up load of the 100 MB journal =="
(cd 100 && cp pristine.html journal.html && "$bin" load)
if [ -n "$before" ]; then
    echo "-- the same with the earlier build:"
    (cd 100 && cp pristine.html journal.html && "$before" load)
else
    echo "-- baseline, every line through the toolkit's text stream and date parser (slow):"
    (cd 100 && "$bin" load-naive)
fi
