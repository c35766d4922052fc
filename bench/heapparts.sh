#!/usr/bin/env bash
# Heap held by the 128 tiles, the main window and the service panel, each beside a baseline
# built in the same run (build/bench/heapparts), headless, in a copy of the working directory.
# Usage: bench/heapparts.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
for f in "$build/bench/heapparts" "$build/run/tavrix-monitor"; do
  [ -x "$f" ] || { echo "heapparts.sh: $f missing; build the project first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp -r "$build/run/." "$work/"
cd "$work"
QT_QPA_PLATFORM=offscreen "$build/bench/heapparts" 2>/dev/null
