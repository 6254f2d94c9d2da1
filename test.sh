#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite, then prints what each
# stage cost (wall and CPU seconds; also kept in build/stages.tsv).
set -euo pipefail
cd "$(dirname "$0")"
export LUMORA_STAGE_LOG="$PWD/build/stages.tsv"
mkdir -p build && : >"$LUMORA_STAGE_LOG"
. scripts/lib/stage.sh
trap stage_table EXIT
stage "dependency install" "Debian packages (apt-get), only what is missing" ./scripts/deps.sh
stage "front-end build" "npm ci when the lock changed, Vite build" ./scripts/frontend.sh
stage "C++ program" "lumora, its desktop module, lumora-invoke" ./scripts/build.sh --no-frontend program
stage "C++ tests" "test executables and the helpers they start" ./scripts/build.sh --no-frontend tests
stage "C++ benchmarks" "built for their smoke run" ./scripts/build.sh --no-frontend bench
./scripts/run-tests.sh
