#!/usr/bin/env bash
# Builds the web front end into frontend/dist, which the program packages. Installs its npm
# packages with `npm ci` (from the committed lock file) when the lock changed, and builds only
# when a source is newer than the last build. A failed build fails the caller.
set -euo pipefail
cd "$(dirname "$0")/../frontend"

need="20.19.0"
have=$(node --version 2>/dev/null | sed 's/^v//') || true
if [ -z "$have" ] || [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -1)" != "$need" ]; then
  echo "frontend: Node.js $need or newer is needed (found: ${have:-none})" >&2
  exit 1
fi

stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

if [ -f dist/index.html ] && [ "${1:-}" != "--force" ] &&
   [ -z "$(find src public index.html package.json package-lock.json vite.config.ts csp.ts preloadStart.ts tsconfig.json -newer dist/index.html -print -quit)" ]; then
  exit 0
fi
npm run --silent build -- --logLevel warn
