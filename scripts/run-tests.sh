#!/usr/bin/env bash
# Runs every test suite of an existing build: unit, command and process tests (ctest), the
# front end's unit and browser tests, the keyring suite on a private gnome-keyring-daemon, the
# audio suite on a private PulseAudio daemon, the desktop smoke test on a virtual display, then
# the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${LUMORA_JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
./scripts/frontend-tests.sh
./scripts/keyring-tests.sh
./scripts/audio-tests.sh
./scripts/desktop-tests.sh
./scripts/fuzz.sh
