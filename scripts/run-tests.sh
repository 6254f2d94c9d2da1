#!/usr/bin/env bash
# Runs every test suite of an existing build: unit, command and process tests (ctest),
# then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${LUMORA_JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
./scripts/fuzz.sh
