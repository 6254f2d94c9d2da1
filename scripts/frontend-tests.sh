#!/usr/bin/env bash
# Runs the front end's tests: Vitest (stores, command table, client) and both Playwright
# projects, "mock" (the built pages against a scripted bridge) and "real" (against
# build/lumora --headless), on Debian's chromium. The real-program tests tagged @keyring run
# again inside a private Secret Service (scripts/with-keyring.sh). Screenshots of the pages
# land in build/e2e-screenshots/.
#   scripts/frontend-tests.sh [vitest|playwright|keyring|all]   (default all)
# Playwright runs one worker per two cores, at least two (LUMORA_E2E_WORKERS overrides).
set -euo pipefail
cd "$(dirname "$0")/../frontend"
[ -x ../build/lumora ] || { echo "frontend-tests: build/lumora is not built" >&2; exit 1; }
what="${1:-all}"
if [ "$what" = vitest ] || [ "$what" = all ]; then
  npx vitest run
fi
if [ "$what" = playwright ] || [ "$what" = all ]; then
  npx playwright test --grep-invert @keyring
fi
if [ "$what" = keyring ] || [ "$what" = all ]; then
  LUMORA_E2E_KEYRING=1 ../scripts/with-keyring.sh env NPM_CONFIG_UPDATE_NOTIFIER=false npx playwright test --project=real --grep @keyring --workers 1
fi
