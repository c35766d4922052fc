#!/usr/bin/env bash
# Repaint cost of the deviations page (offscreen) for six groups of 21 batteries and for one
# group of 128: one chart, the whole page and the charts in view repainted as after an
# evaluation, beside the baseline measured in the same run: the same page drawn the plainest way
# Qt allows (one plain QWidget per chart and title, at the same size and place, replaying the
# same bars, short texts and lines with QPainter; no forms, no style, no layouts), repainted the
# same number of times in the same way. The two are measured in turns; prints the medians of
# REPEATS and the ratio program / plain.
#
# Usage: bench/charts.sh [BUILD_DIR] [REPEATS]      (default build, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repeats=${2:-7}
bash tools/build.sh "$build" >/dev/null
bench=$PWD/$build/bench/chartsbench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work
"$bench" "$repeats" 2>/dev/null
