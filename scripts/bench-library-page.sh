#!/usr/bin/env bash
# The library page's benchmark (bench/frontend/library_page.bench.ts): 2,000 seeded lectures,
# load and scrolling against a bare list on the same origin, in headless Chromium. Needs a
# built program (build/lumora, build/lumora_seed_library) and chromium.
#
#   scripts/bench-library-page.sh [samples]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/lumora ] && [ -x build/lumora_seed_library ] || { echo "bench-library-page: build first" >&2; exit 1; }
export LUMORA_BENCH_SAMPLES="${1:-10}"
# The benchmark lives outside the front end's folder; its packages come from there.
export NODE_PATH="$PWD/frontend/node_modules"
cd frontend
exec npx playwright test -c ../bench/frontend/playwright.config.ts library_page
