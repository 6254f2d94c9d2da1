#!/usr/bin/env bash
# The transcript panel's benchmark (bench/frontend/notes_transcript.bench.ts): a 3-hour
# transcript opened, scrolled and searched in the notes workspace against a bare list on the
# same origin, in headless Chromium. Needs a built program (build/lumora, build/lumora-invoke,
# build/lumora_seed_library) and chromium.
#
#   scripts/bench-notes-transcript.sh [samples]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/lumora ] && [ -x build/lumora-invoke ] && [ -x build/lumora_seed_library ] || { echo "bench-notes-transcript: build first" >&2; exit 1; }
export LUMORA_BENCH_SAMPLES="${1:-10}"
# The benchmark lives outside the front end's folder; its packages come from there.
export NODE_PATH="$PWD/frontend/node_modules"
cd frontend
exec npx playwright test -c ../bench/frontend/playwright.config.ts notes_transcript
