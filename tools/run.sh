#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program in its working directory build/run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh build
cd build/run
exec ./tavrix-monitor "$@"
