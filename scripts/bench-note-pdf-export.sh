#!/usr/bin/env bash
# The note PDF export's benchmark (bench/frontend/note_pdf_export.bench.ts): a 3-hour meeting
# with a summary, notes and 40 screenshots exported from the item view against a bare jsPDF
# document on the same origin, in headless Chromium. Needs a built program (build/lumora,
# build/lumora-invoke, build/lumora_seed_library), chromium, ffmpeg and pdfinfo.
#
#   scripts/bench-note-pdf-export.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/lumora ] && [ -x build/lumora-invoke ] && [ -x build/lumora_seed_library ] || { echo "bench-note-pdf-export: build first" >&2; exit 1; }
export LUMORA_BENCH_SAMPLES="${1:-5}"
# The benchmark lives outside the front end's folder; its packages come from there.
export NODE_PATH="$PWD/frontend/node_modules"
cd frontend
exec npx playwright test -c ../bench/frontend/playwright.config.ts note_pdf_export
