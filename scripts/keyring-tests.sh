#!/usr/bin/env bash
# Runs the keyring suite (build/tests/lumora_keyring_tests) against a real gnome-keyring-daemon
# on a private D-Bus session (scripts/with-keyring.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/tests/lumora_keyring_tests"
[ -x "$bin" ] || { echo "keyring-tests: $bin is not built" >&2; exit 1; }
exec ./scripts/with-keyring.sh "$bin" "$@"
