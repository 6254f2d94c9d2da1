#!/usr/bin/env bash
# Runs a command against a real, private Secret Service: a private D-Bus session
# (dbus-run-session), a private HOME and XDG folders, and a gnome-keyring-daemon started
# unlocked before the command. The daemon is stopped by its pid at the end. Only PATH, LANG,
# TMPDIR and the LUMORA_* settings of the caller pass through.
#
#   scripts/with-keyring.sh build/tests/lumora_keyring_tests
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

if [ -z "${LUMORA_KEYRING_INNER:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  for d in home data config cache runtime; do mkdir -m 0700 "$work/$d"; done
  passed=()
  while IFS='=' read -r name _; do
    case "$name" in LUMORA_*) passed+=("$name=${!name}") ;; esac
  done < <(env)
  env -i PATH="$PATH" LANG=C.UTF-8 TMPDIR="${TMPDIR:-/tmp}" "${passed[@]}" LUMORA_KEYRING_INNER=1 \
    HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    dbus-run-session -- "$0" "$@"
  exit $?
fi

# Inside the private session.
log="$XDG_RUNTIME_DIR/gnome-keyring.log"
printf 'lumora-keyring-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT
ready=""
for _ in $(seq 1 200); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
       --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
    ready=1
    break
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  cat "$log" >&2
  echo "with-keyring: gnome-keyring-daemon did not take org.freedesktop.secrets" >&2
  exit 1
fi
export LUMORA_KEYRING_PRIVATE_BUS="$DBUS_SESSION_BUS_ADDRESS"
"$@"
