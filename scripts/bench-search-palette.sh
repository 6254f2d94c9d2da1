#!/usr/bin/env bash
# The search palette's benchmark (bench/frontend/search_palette.bench.ts): 10,000 seeded
# lectures with the search index built, last key to painted hits against a bare page sending
# the same search on the same origin, in headless Chromium. Needs a built program
# (build/lumora, build/lumora_seed_library) and chromium.
#
#   scripts/bench-search-palette.sh [samples]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/lumora ] && [ -x build/lumora_seed_library ] || { echo "bench-search-palette: build first" >&2; exit 1; }
export LUMORA_BENCH_SAMPLES="${1:-20}"
# The benchmark lives outside the front end's folder; its packages come from there.
export NODE_PATH="$PWD/frontend/node_modules"
cd frontend
exec npx playwright test -c ../bench/frontend/playwright.config.ts search_palette
