#!/usr/bin/env bash
# Builds the Debian package tavrix-monitor_<version>_amd64.deb from a release build of its own
# (build-package/, or DIR) and checks it with lintian. Prints the package's path.
#   bash tools/package.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
dir=${1:-build-package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening: fortified C library calls, read-only relocations bound at start.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" "${launcher[@]}" >/dev/null
cmake --build "$dir"
rm -f "$dir"/package/tavrix-monitor_*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$dir/package" >/dev/null
deb=$(ls "$dir"/package/tavrix-monitor_*_amd64.deb)
# Errors fail the package; warnings and notes are shown.
rc=0
report=$(lintian --fail-on error "$deb" 2>&1) || rc=$?
printf '%s\n' "$report" | grep -v 'running with root privileges' >&2 || true
[ "$rc" -eq 0 ] || { echo "package.sh: lintian found errors in $deb" >&2; exit 1; }
echo "$(realpath "$deb")"
