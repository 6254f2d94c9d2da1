#!/usr/bin/env bash
# Runs the front end's tests: Vitest (stores, command table, client) and both Playwright
# projects, "mock" (the built pages against a scripted bridge) and "real" (against
# build/lumora --headless), on Debian's chromium. Screenshots of the main routes land in
# build/e2e-screenshots/.
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[ -x ../build/lumora ] || { echo "frontend-tests: build/lumora is not built" >&2; exit 1; }
npx vitest run
npx playwright test --workers "${LUMORA_E2E_WORKERS:-2}"
