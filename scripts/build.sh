#!/usr/bin/env bash
# Builds the front end (scripts/frontend.sh), then configures (once) and builds the program,
# tests and benchmarks into build/, packaging frontend/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumora-ccache}"
export CCACHE_BASEDIR="$PWD"
./scripts/frontend.sh
dist="$PWD/frontend/dist"
if [ ! -f build/build.ninja ]; then
  cmake --preset default >/dev/null
elif ! grep -qx "LUMORA_FRONTEND_DIST:PATH=$dist" build/CMakeCache.txt; then
  # A tree configured before the front end was built packaged something else.
  cmake -S . -B build -DLUMORA_FRONTEND_DIST="$dist" >/dev/null
fi
cmake --build build -j "${LUMORA_JOBS:-$(nproc)}" "$@"
