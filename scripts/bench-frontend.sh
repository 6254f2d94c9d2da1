#!/usr/bin/env bash
# The front end's benchmark: size of frontend/dist and first paint of "/" against an empty
# React app (bench/frontend_first_paint.mjs). Needs a built front end and chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/frontend.sh
node bench/frontend_first_paint.mjs "$@"
