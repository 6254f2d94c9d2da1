#!/usr/bin/env bash
# Configures (once) and builds the program, tests and benchmarks into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/lumora-ccache}"
export CCACHE_BASEDIR="$PWD"
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build build -j "${LUMORA_JOBS:-$(nproc)}" "$@"
