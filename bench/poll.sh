#!/usr/bin/env bash
# The poll path: a real main window (offscreen) polls six groups of 21 cells over TCP from a
# gateway in a child process. Prints CPU time per full cycle (diagnostic log on and off), the
# delay from an answer's write to its tile being painted, and one group's cycle time against
# the floor of the line speed plus the 400 ms pause.
#
#   bash bench/poll.sh [BUILD_DIR] [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cycles=${2:-5}
bash tools/build.sh "$build" >/dev/null
bench=$PWD/$build/bench/pollbench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/* "$work"/
bash tools/demo/make_settings.sh > "$work/settings.xml"
cd "$work"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work

echo "== answers at once, diagnostic log on (as shipped; log to /dev/null)"
"$bench" "$cycles" 19200 11 0 2>/dev/null
echo "== answers at once, diagnostic log off"
QT_LOGGING_RULES="tavrix.poll=false" "$bench" "$cycles" 19200 11 0 2>/dev/null
for line in "38400 10" "19200 11" "2400 10"; do
    set -- $line
    echo "== paced at $1 baud"
    QT_LOGGING_RULES="tavrix.poll=false" "$bench" 2 "$1" "$2" 1 2>/dev/null
done
