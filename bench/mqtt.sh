#!/usr/bin/env bash
# MQTT benchmark: publishing cost per pass of 128 cells beside building its JSON alone, and
# events per second delivered after an outage of N queued events (default 10000) beside a plain
# client. The program starts and stops its own mosquitto on a free port of 127.0.0.1.
# Usage: bench/mqtt.sh [build-dir] [N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target mqtt_bench >/dev/null
"$build/bench/mqtt_bench" "${2:-10000}"
