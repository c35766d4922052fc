#!/usr/bin/env bash
# The poll path: a real main window (offscreen) polls six groups of 21 cells over TCP from a
# gateway in a child process. Prints CPU time per full cycle (diagnostic log on and off), the
# delay from an answer's write to its tile being painted, and one group's cycle time against
# the floor of the line speed plus the 400 ms pause. Beside each run, the baseline measured in
# the same run of the script: a bare Qt client (QTcpSocket only, no window, no model) doing the
# same requests to the same kind of gateway, with the same pacing and 400 ms pause between
# groups; its CPU per full cycle (getrusage of its process, as the program's) is the floor of
# these exchanges with Qt's event loop. Program and baseline runs alternate.
#
# Usage: bench/poll.sh [BUILD_DIR] [CYCLES]      (default build, 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cycles=${2:-5}
bash tools/build.sh "$build" >/dev/null
bench=$PWD/$build/bench/pollbench
bare=$PWD/$build/bench/pollbare

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/* "$work"/
bash tools/demo/make_settings.sh > "$work/settings.xml"
cd "$work"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work

# cpu OUTPUT: the CPU per full cycle, in ms, of a run's output.
cpu() { sed -n 's/.*CPU per full cycle: *\([0-9.]*\) ms.*/\1/p' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== answers at once, diagnostic log on (as shipped; log to /dev/null)"
on=$("$bench" "$cycles" 19200 11 0 2>/dev/null)
echo "$on"
echo "== answers at once, bare Qt client"
base=$("$bare" "$cycles" 19200 11 0 2>/dev/null)
echo "$base"
echo "== answers at once, diagnostic log off"
off=$(QT_LOGGING_RULES="tavrix.poll=false" "$bench" "$cycles" 19200 11 0 2>/dev/null)
echo "$off"
echo "  CPU per full cycle, program / bare Qt client: $(ratio "$(cpu "$on")" "$(cpu "$base")")" \
     "(log on), $(ratio "$(cpu "$off")" "$(cpu "$base")") (log off)"
for line in "38400 10" "19200 11" "2400 10"; do
    set -- $line
    echo "== paced at $1 baud"
    prog=$(QT_LOGGING_RULES="tavrix.poll=false" "$bench" 2 "$1" "$2" 1 2>/dev/null)
    echo "$prog"
    base=$("$bare" 2 "$1" "$2" 1 2>/dev/null)
    echo "$base"
    echo "  CPU per full cycle, program / bare Qt client: $(ratio "$(cpu "$prog")" "$(cpu "$base")")"
done
