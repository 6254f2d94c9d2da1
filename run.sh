#!/usr/bin/env bash
# Installs what is missing, builds and starts Lumora: a desktop window when a display is
# available, otherwise headless with the browser address printed.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
./scripts/build.sh program
args=("$@")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  case " ${args[*]-} " in *" --headless "*) ;; *) args+=(--headless) ;; esac
fi
exec ./build/lumora "${args[@]}"
