#!/usr/bin/env bash
# Start-up time to the mapped main window, and resident memory and heap 2 s after start, under Xvfb, beside
# baselines measured in the same run: the program with Qt's OpenGL probe forced back on, a
# minimal Qt window as Qt starts it by default (with its OpenGL probe), and the same window with
# QT_XCB_GL_INTEGRATION=none, as the program runs.
# The moment of mapping comes from the X server's MapNotify (build/bench/mapwatch). The heap is
# what malloc holds in memory: the resident part of the brk heap and of the anonymous mappings
# (large blocks, other threads' arenas); private dirty is all memory the process alone wrote to.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
for f in "$build/bench/mapwatch" "$build/bench/minimalwindow" "$build/run/tavrix-monitor"; do
  [ -x "$f" ] || { echo "startup.sh: $f missing; build the project first" >&2; exit 1; }
done
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp -r "$build/run/." "$work/"
xvfb=""
app=""
watch=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$watch" ] && wait "$watch" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
unset QT_XCB_GL_INTEGRATION
stats=$work/stats
mkdir "$stats"
cd "$work"

# measure NAME COMMAND...: appends "ms rss_kib heap_kib private_dirty_kib" to $stats/NAME
measure() {
  local name=$1 pid="" ms rss heap dirty
  shift
  : >"$work/mapped"
  "$build/bench/mapwatch" 30 "$@" >"$work/mapped" 2>/dev/null &
  watch=$!
  while [ ! -s "$work/mapped" ]; do
    kill -0 "$watch" 2>/dev/null || { echo "startup.sh: $name did not map a window" >&2; exit 1; }
    sleep 0.05
  done
  read -r pid ms <"$work/mapped"
  app=$pid
  sleep 2
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
  heap=$(awk '/^[0-9a-f]+-[0-9a-f]+ / {name = $6} /^Rss:/ && (name == "" || name == "[heap]") {kib += $2}
    END {print kib}' "/proc/$pid/smaps")
  dirty=$(awk '/^Private_Dirty:/ {print $2}' "/proc/$pid/smaps_rollup")
  kill "$pid"
  wait "$watch" || true
  app="" watch=""
  echo "$ms $rss $heap $dirty" >>"$stats/$name"
  printf '  %-34s window mapped after %6.0f ms, resident %6d KiB, heap %6d KiB, private dirty %6d KiB\n' \
    "$name" "$ms" "$rss" "$heap" "$dirty"
}

for i in $(seq "$runs"); do
  echo "run $i:"
  measure tavrix-monitor ./tavrix-monitor
  # As the program started before it turned Qt's OpenGL probe off.
  measure "tavrix-monitor, OpenGL probe" env QT_XCB_GL_INTEGRATION=xcb_glx ./tavrix-monitor
  measure "minimal Qt window" "$build/bench/minimalwindow"
  measure "minimal Qt window, no OpenGL" env QT_XCB_GL_INTEGRATION=none "$build/bench/minimalwindow"
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column_median() { cut -d" " -f"$2" "$stats/$1" | median; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
p_ms=$(column_median tavrix-monitor 1) p_rss=$(column_median tavrix-monitor 2)
p_heap=$(column_median tavrix-monitor 3) p_dirty=$(column_median tavrix-monitor 4)
echo "medians of $runs runs:"
printf '  tavrix-monitor: %.0f ms, %s MB resident, heap %s MB, private dirty %s MB\n' "$p_ms" \
  "$(mb "$p_rss")" "$(mb "$p_heap")" "$(mb "$p_dirty")"
for base in "tavrix-monitor, OpenGL probe" "minimal Qt window" "minimal Qt window, no OpenGL"; do
  b_ms=$(column_median "$base" 1) b_rss=$(column_median "$base" 2)
  b_heap=$(column_median "$base" 3) b_dirty=$(column_median "$base" 4)
  printf '  %s: %.0f ms, %s MB resident, heap %s MB, private dirty %s MB\n' "$base" "$b_ms" \
    "$(mb "$b_rss")" "$(mb "$b_heap")" "$(mb "$b_dirty")"
  printf '    tavrix-monitor / it: start-up %s, resident %s, heap %s, private dirty %s' \
    "$(ratio "$p_ms" "$b_ms")" "$(ratio "$p_rss" "$b_rss")" "$(ratio "$p_heap" "$b_heap")" \
    "$(ratio "$p_dirty" "$b_dirty")"
  case $base in
    minimal*) printf '; over it: resident %s MB, heap %s MB\n' "$(mb $((p_rss - b_rss)))" \
      "$(mb $((p_heap - b_heap)))" ;;
    *) echo ;;
  esac
done
