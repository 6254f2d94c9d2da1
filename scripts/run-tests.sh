#!/usr/bin/env bash
# Runs every test suite of an existing build, as stages (scripts/lib/stage.sh): unit, command
# and process tests (ctest), the front end's unit and browser tests, the keyring suite on a
# private gnome-keyring-daemon, the audio suite on a private PulseAudio daemon, the desktop
# smoke test on a virtual display, each benchmark for a few iterations, then every fuzz target's
# corpus and a short fuzzing run (scripts/fuzz.sh --long fuzzes for minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
standalone=0
if [ -z "${LUMORA_STAGE_LOG:-}" ]; then
  standalone=1
  export LUMORA_STAGE_LOG="$PWD/build/stages.tsv"
  : >"$LUMORA_STAGE_LOG"
fi
. scripts/lib/stage.sh
[ "$standalone" = 1 ] && trap stage_table EXIT
jobs="${LUMORA_JOBS:-$(nproc)}"
stage "ctest" "unit, command and process tests, $jobs at a time" \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
stage "Vitest" "" ./scripts/frontend-tests.sh vitest
stage "Playwright" "both projects, a worker per two cores; each test drives a browser" \
  ./scripts/frontend-tests.sh playwright
stage "Playwright (keyring)" "one worker: the tests share one Secret Service" ./scripts/frontend-tests.sh keyring
stage "keyring suite" "" ./scripts/keyring-tests.sh
stage "audio suite" "waits on real-time audio through PulseAudio" ./scripts/audio-tests.sh
stage "desktop smoke" "" ./scripts/desktop-tests.sh
stage "benchmark smoke" "each benchmark and its floor, a few iterations" ./scripts/bench-smoke.sh
stage "fuzz build" "clang with sanitizers" ./scripts/fuzz.sh --build-only
stage "fuzz smoke" "each target: its corpus in full, then ${LUMORA_FUZZ_SECONDS:-3} s" ./scripts/fuzz.sh
