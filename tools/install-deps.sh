#!/usr/bin/env bash
# Installs everything the program, its tests and its tools need on Debian 12. Idempotent.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
PACKAGES=(
  # build
  cmake ninja-build g++ qtbase5-dev libqt5serialport5-dev qtmultimedia5-dev
  # run (qttranslations5-l10n: Qt's own dialogs and buttons in Russian)
  libqt5multimedia5-plugins adwaita-qt fonts-dejavu-core qttranslations5-l10n
  # cell history: SQLite driver of Qt SQL, trend charts
  libqt5sql5-sqlite libqt5charts5-dev
  # device simulator
  libmodbus-dev socat
  # tests: independent Modbus master, real windows, PDF read-back, sound, fuzzing
  mbpoll xvfb xauth x11-utils xdotool imagemagick poppler-utils
  pulseaudio pulseaudio-utils sox clang python3-pil
  # Debian package: dependencies from the linked libraries, checks
  dpkg-dev file lintian
  # benchmarks: the start-up watcher talks to the X server
  libxcb1-dev
  # MQTT publishing: client library; broker and clients for its tests
  libmosquitto-dev mosquitto mosquitto-clients
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
