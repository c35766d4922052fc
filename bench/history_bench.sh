#!/usr/bin/env bash
# History benchmark: the cost of storing a pass of 128 cells, a year of synthetic history and
# its size on disk, querying and drawing a day, a month and a year of one cell and of a group,
# and the drift ranking of 128 cells; each beside a baseline measured in the same run.
# Usage: bench/history_bench.sh [build-dir] [screenshot-dir]   (default build/; screenshots of
# the trend page are taken when a directory is given). Needs about 1 GB in $TMPDIR and a few
# minutes for the year.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shots=${2:-}
cmake --build "$build" --target historybench >/dev/null
bin=$(realpath "$build/bench/historybench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$work/xdg"
cd "$work"
echo "== storing one pass =="
"$bin" pass 2000
echo "== a year of history =="
"$bin" year "$work/year.sqlite"
echo "== trend queries =="
"$bin" query "$work/year.sqlite" 2>/dev/null
echo "== weak cells =="
"$bin" rank "$work/year.sqlite"
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    "$bin" shots "$work/year.sqlite" "$(realpath "$shots")" 2>/dev/null
fi
