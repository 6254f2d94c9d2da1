#!/usr/bin/env bash
# Runs the desktop smoke test (build/tests/lumora_desktop_tests): the real program with its
# GTK windows on a virtual X display (xvfb-run, 1600 x 1000), a small window manager (openbox:
# on X11 maximize and focus requests are carried out by one) and a private D-Bus session (the
# tray talks D-Bus; without a StatusNotifier host it is simply absent). The window manager is
# stopped by its pid at the end. The screenshot lands in build/desktop-smoke.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/tests/lumora_desktop_tests"
[ -x "$bin" ] || { echo "desktop-tests: $bin is not built" >&2; exit 1; }

if [ -z "${LUMORA_DESKTOP_INNER:-}" ]; then
  # WebKit's compositing draws nothing of composited layers (animated opacity, transforms) on
  # a virtual display without a GPU: the smoke test renders without it.
  LUMORA_DESKTOP_INNER=1 NO_AT_BRIDGE=1 LUMORA_DESKTOP_SCREENSHOT="$PWD/build/desktop-smoke.png" \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
  exit $?
fi

# Inside the display and the session.
log=$(mktemp)
openbox --sm-disable >"$log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; rm -f "$log"' EXIT
ready=""
for _ in $(seq 1 200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    ready=1
    break
  fi
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  cat "$log" >&2
  echo "desktop-tests: openbox did not start" >&2
  exit 1
fi
"$bin" "$@"
