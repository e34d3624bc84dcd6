#!/usr/bin/env bash
# End-to-end tests of the real binary on a private X display with a window manager.
# Each test starts its own session bus.
# `run.sh desktop`: the tests of desktop/, each file with a real desktop of its own
# (desktop.mjs: xfwm4 with xfce4-panel and dunst, with trayer or alone; openbox with picom;
# sway) on a laptop's screen.
set -euo pipefail
cd "$(dirname "$0")"
: "${ORVEL_BIN:?path of the orvel-agent binary}"
: "${X_CLOSE:?path of the x-close-window helper}"
: "${FAKE_PORTAL:?path of the stand-in desktop portal}"
# Without -noreset the server resets whenever its last client leaves (a test's desktop, an
# xprop), and a client that connects meanwhile is refused.
if [ "${1:-}" = desktop ]; then
  exec xvfb-run -a -s "-screen 0 1366x768x24 -noreset" node --test --test-concurrency=1 ./desktop/*.test.mjs
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
  node --test --test-concurrency=1 ./*.test.mjs
  status=$?
  kill $wm 2>/dev/null
  exit $status'
