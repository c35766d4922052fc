#!/usr/bin/env bash
# The Debian package as an integrator installs it: built with CPack from this build, checked by
# lintian (no errors), unpacked into a throwaway root; the program there answers --version, and
# its first start as an ordinary user (nobody, through setpriv; the current user with a fresh
# HOME where switching users is not possible) creates ~/.local/share/tavrix-monitor with the
# data files and works in it.
# Usage: package_install.sh BUILD_DIR
set -euo pipefail
build=$1

work=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package_install: $*" >&2; [ -f "$work/app.log" ] && tail -20 "$work/app.log" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/tavrix-monitor_*_amd64.deb 2>/dev/null | head -1) || true
[ -n "$deb" ] || fail "no tavrix-monitor_<version>_amd64.deb: $(ls "$work/out")"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "tavrix-monitor_${version}_amd64.deb" ] || fail "file name $(basename "$deb")"

# Dependencies come from the linked libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt5widgets5 libqt5serialport5 libqt5multimedia5 libmodbus5 libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
        { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
else
    echo "package_install: lintian not installed, check skipped"
fi

# Contents.
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/tavrix-monitor usr/bin/tavrix-devsim \
    usr/share/tavrix-monitor/Batt_green.png usr/share/tavrix-monitor/warning.wav \
    usr/share/tavrix-monitor/crash.wav usr/share/tavrix-monitor/LOGO.jpg \
    usr/share/tavrix-monitor/Tavrix-K7-Monitor_manual.pdf \
    usr/share/applications/tavrix-monitor.desktop \
    usr/share/icons/hicolor/64x64/apps/tavrix-monitor.png \
    usr/share/doc/tavrix-monitor/copyright; do
    [ -e "$root/$f" ] || fail "the package lacks /$f"
done
grep -qx 'Exec=tavrix-monitor' "$root/usr/share/applications/tavrix-monitor.desktop" ||
    fail "the menu entry does not start tavrix-monitor"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tavrix-monitor" --version) ||
    fail "--version failed"
[ "$out" = "tavrix-monitor $version" ] || fail "--version said \"$out\""
"$root/usr/bin/tavrix-devsim" --help >/dev/null 2>&1 || fail "tavrix-devsim --help failed"

# First start of an ordinary user, from the home directory as the menu starts it.
chmod 755 "$work"
home=$work/home
mkdir -m 755 "$home"
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chown nobody "$home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    echo "package_install: first start as the user nobody (setpriv)"
else
    echo "package_install: first start as $(id -un) with a fresh HOME (no user switch)"
fi
mkdir -m 700 "$home/xdg"
[ ${#as_user[@]} -gt 0 ] && chown nobody "$home/xdg"
cd "$home"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/xdg" QT_QPA_PLATFORM=offscreen \
    "${as_user[@]}" "$root/usr/bin/tavrix-monitor" >"$work/app.log" 2>&1 &
app_pid=$!
userdir=$home/.local/share/tavrix-monitor
for _ in $(seq 200); do
    [ "$(readlink "/proc/$app_pid/cwd" 2>/dev/null)" = "$userdir" ] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended at its first start"
    sleep 0.1
done
[ "$(readlink "/proc/$app_pid/cwd")" = "$userdir" ] || fail "the program does not work in $userdir"
for f in Batt_green.png Batt_red_gif.gif warning.wav crash.wav LOGO.jpg Tavrix-K7-Monitor_manual.pdf; do
    [ -r "$userdir/$f" ] || fail "$userdir lacks $f"
done
if [ ${#as_user[@]} -gt 0 ]; then
    [ "$(stat -c %U "$userdir")" = nobody ] || fail "$userdir belongs to $(stat -c %U "$userdir")"
fi
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

# An export from the command line, given in the home directory, reads the store of the user's
# working directory (none yet: the message names where it looked).
msg=$(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" "${as_user[@]}" \
    "$root/usr/bin/tavrix-monitor" --export-csv out.csv --from "2026-01-01 00:00" \
    --to "2026-01-02 00:00" 2>&1) && fail "an export without a history store succeeded"
case $msg in
*"$userdir/history.sqlite"*) ;;
*) fail "the export did not look for the store in $userdir: $msg" ;;
esac
echo "package_install: $(basename "$deb") installs, answers --version and works in $userdir"
