#!/usr/bin/env bash
# Builds the front end (scripts/frontend.sh; skipped with --no-frontend), then configures
# (once) and builds into build/, packaging frontend/dist. What is built:
#   program  lumora, its desktop module and lumora-invoke (what ./run.sh needs)
#   tests    every test executable and the helper programs the tests start
#   bench    the benchmarks
#   all      everything (the default)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumora-ccache}"
export CCACHE_BASEDIR="$PWD"
# Precompiled headers are cached only when ccache may ignore their time stamps and definitions.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
frontend=1
if [ "${1:-}" = "--no-frontend" ]; then frontend=0; shift; fi
case "${1:-all}" in
  program) targets=(--target lumora lumora-invoke) ;;
  tests) targets=(--target lumora_tests) ;;
  bench) targets=(--target lumora_benchmarks) ;;
  all) targets=() ;;
  *) echo "usage: scripts/build.sh [--no-frontend] [program|tests|bench|all]" >&2; exit 2 ;;
esac
[ "$frontend" = 1 ] && ./scripts/frontend.sh
dist="$PWD/frontend/dist"
if [ ! -f build/build.ninja ]; then
  cmake --preset default >/dev/null
elif ! grep -qx "LUMORA_FRONTEND_DIST:PATH=$dist" build/CMakeCache.txt; then
  # A tree configured before the front end was built packaged something else.
  cmake -S . -B build -DLUMORA_FRONTEND_DIST="$dist" >/dev/null
fi
cmake --build build -j "${LUMORA_JOBS:-$(nproc)}" "${targets[@]}"
