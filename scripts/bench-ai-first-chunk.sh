#!/usr/bin/env bash
# The AI workspace's streaming benchmark (bench/frontend/ai_first_chunk.bench.ts): a short and a
# 20 KB answer streamed by build/fake-services into a conversation, chunk arrival to paint,
# against a bare <pre> on the same origin, in headless Chromium. Needs a built program
# (build/lumora, build/lumora-invoke, build/lumora_seed_library, build/fake-services) and chromium.
#
#   scripts/bench-ai-first-chunk.sh [samples]
set -euo pipefail
cd "$(dirname "$0")/.."
for bin in lumora lumora-invoke lumora_seed_library fake-services; do
  [ -x "build/$bin" ] || { echo "bench-ai-first-chunk: build first (build/$bin)" >&2; exit 1; }
done
export LUMORA_BENCH_SAMPLES="${1:-10}"
# The benchmark lives outside the front end's folder; its packages come from there.
export NODE_PATH="$PWD/frontend/node_modules"
cd frontend
exec npx playwright test -c ../bench/frontend/playwright.config.ts ai_first_chunk
