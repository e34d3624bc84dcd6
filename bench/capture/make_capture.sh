#!/usr/bin/env bash
# A real capture for the screenshot benchmark: a text-heavy page (this repository's README
# set as an article beside a table of contents) rendered by Debian's Chromium at device
# scale 2 into a 3024x1964 PNG, as a 1512x982-point display would give it.
#   bench/capture/make_capture.sh OUT.png
set -euo pipefail
out=${1:?usage: make_capture.sh OUT.png}
here=$(cd "$(dirname "$0")" && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

node "$here/page.mjs" "$here/../../README.md" >"$work/page.html"
# A profile of its own; no network, no first-run work.
"$chromium" --headless=new --no-sandbox --disable-gpu --hide-scrollbars --no-first-run \
  --user-data-dir="$work/profile" --force-device-scale-factor=2 --window-size=1512,982 \
  --screenshot="$work/shot.png" "file://$work/page.html" >/dev/null 2>&1
mkdir -p "$(dirname "$out")"
mv "$work/shot.png" "$out"
echo "capture: $out ($(stat -c %s "$out") bytes)"
