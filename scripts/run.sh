#!/usr/bin/env bash
# Starts the application; without a display it gets a private Xvfb display, and
# without a session bus a private one, so the command always runs the application.
set -euo pipefail
bin=$1
shift || true

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting Orvel Agent on a private Xvfb display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "No session bus found: starting a private one (dbus-run-session)."
  exec dbus-run-session -- "$bin" "$@"
fi
exec "$bin" "$@"
