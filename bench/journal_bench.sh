#!/usr/bin/env bash
# Journal benchmark, each figure beside its baseline measured in the same run:
#  - appends per second: events queued to the journal's thread (filed in groups, one write and
#    one fdatasync per group) beside a raw loop of one write + fdatasync per line on a copy of the
#    same journal; a 1 MB and a 100 MB journal.html, several runs (JOURNAL_BENCH_RUNS, default 5)
#    and their medians;
#  - start-up with a 100 MB journal.html, of alarm lines and of communication notes: the journal's
#    load (the newest events only) beside a whole-file load line by line, time and memory.
# Usage: bench/journal_bench.sh [build-dir [earlier-journal_bench]]   (default build/). Given
# the journal_bench of an earlier build, its appends and its start-up load run in the same runs
# and on the same files for a before/after.
# Needs about 600 MB in $TMPDIR. JOURNAL_BENCH_APPENDS_ONLY=1 leaves out the start-up load.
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
    (cd "$mb" && "$bin" gen "$mb" && cp journal.html pristine.html && sync journal.html pristine.html)
done
mkdir -p notes
(cd notes && "$bin" gen-notes 100 && cp journal.html pristine.html)

rate() { sed -n 's/.*= *\([0-9.]*\) events\/s/\1/p'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One figure of a run: the mode's line on standard error, its rate kept in $mb/NAME.
measure() { # name binary mode count journal-copy
    local out
    out=$(cd "$mb" && cp pristine.html "$5" && sync "$5" && "$2" "$3" "$4")
    echo "$out" >&2
    rate <<<"$out" >>"$mb/$1"
}
ratio() { awk -v g="$(tail -n1 "$mb/$1")" -v r="$(tail -n1 "$mb/raw")" 'BEGIN { printf "%.1f\n", g / r }'; }
summary() { # name label
    printf '%s MB journal, %s: grouped %.0f events/s, raw %.0f events/s, %.1f x the raw one-sync-per-line loop (median of %d runs: %s)\n' \
        "$mb" "$2" "$(median <"$mb/$1")" "$(median <"$mb/raw")" "$(median <"$mb/$1.ratio")" "$runs" \
        "$(paste -sd' ' "$mb/$1.ratio")"
}

# The disk's speed drifts with whatever else runs: each run measures the raw loop and the grouped
# appends (the earlier build's too, when given) back to back on copies of the same journal, flushed
# first, and the ratio is taken per run.
runs=${JOURNAL_BENCH_RUNS:-5}
echo "== appends: grouped commit vs. raw write+fdatasync per line, $runs runs =="
for mb in 1 100; do
    rm -f "$mb"/raw* "$mb"/grouped* "$mb"/earlier*
    for run in $(seq "$runs"); do
        measure raw "$bin" raw 1000 raw.html
        measure grouped "$bin" append 20000 journal.html
        ratio grouped >>"$mb/grouped.ratio"
        line="  run $run, $mb MB: $(tail -n1 "$mb/grouped.ratio") x"
        if [ -n "$before" ]; then
            measure earlier "$before" append 20000 journal.html
            ratio earlier >>"$mb/earlier.ratio"
            line+=", the earlier build $(tail -n1 "$mb/earlier.ratio") x"
        fi
        echo "$line" >&2
    done
    summary grouped "this build"
    [ -z "$before" ] || summary earlier "the earlier build"
done

[ "${JOURNAL_BENCH_APPENDS_ONLY:-0}" = 1 ] && exit 0
echo "== start-up load of the 100 MB journal =="
(cd 100 && cp pristine.html journal.html && "$bin" load)
echo "-- the same of a journal of communication notes only:"
(cd notes && cp pristine.html journal.html && "$bin" load)
if [ -n "$before" ]; then
    echo "-- the same two with the earlier build:"
    (cd 100 && cp pristine.html journal.html && "$before" load)
    (cd notes && cp pristine.html journal.html && "$before" load)
else
    echo "-- baseline, every line through the toolkit's text stream and date parser (slow):"
    (cd 100 && "$bin" load-naive)
fi
