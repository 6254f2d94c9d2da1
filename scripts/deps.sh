#!/usr/bin/env bash
# Installs the Debian packages Lumora needs to build, run and test.
# Idempotent: when everything is present it only runs one dpkg query.
set -euo pipefail

PKGS=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang-14 libclang-rt-14-dev lld-14
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries
  nlohmann-json3-dev libsqlite3-dev sqlite3 libboost-dev libboost-system-dev libboost-thread-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev libsecret-1-dev libpulse-dev libfmt-dev libre2-dev
  libzip-dev libhpdf-dev libbrotli-dev libicu-dev libglib2.0-dev libstb-dev
  # inlined into the shareable page (export)
  libjs-marked node-dompurify
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libgl1-mesa-dri
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # test and run-time helpers
  ffmpeg xvfb xauth x11-utils wmctrl xdotool dbus dbus-daemon dbus-x11 gnome-keyring pulseaudio libglib2.0-bin xdg-utils openbox imagemagick
  procps psmisc curl python3
  # export tests: PDF checks and text, bundles, YAML front matter
  qpdf poppler-utils zip python3-yaml
  # browser tests (Playwright drives Debian's chromium; Node.js and npm come with the machine)
  chromium fonts-dejavu-core
)

missing=()
status=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PKGS[@]}" 2>/dev/null || true)
for p in "${PKGS[@]}"; do
  grep -qx "$p installed" <<<"$status" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
