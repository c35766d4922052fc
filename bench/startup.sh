#!/usr/bin/env bash
# Start-up time to the shown main window and resident memory after start, under Xvfb.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp -r "$build/run/." "$work/"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
cd "$work"
for i in $(seq "$runs"); do
  t0=$(date +%s.%N)
  ./tavrix-monitor >/dev/null 2>&1 &
  app=$!
  xdotool search --sync --onlyvisible --name "Tavrix-K7" >/dev/null
  t1=$(date +%s.%N)
  sleep 2
  rss=$(awk '/VmRSS/ {print $2}' /proc/$app/status)
  kill "$app"; wait "$app" 2>/dev/null || true; app=""
  printf 'run %d: shown after %.0f ms, resident %d KiB after 2 s\n' "$i" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN {print (b - a) * 1000}')" "$rss"
done
