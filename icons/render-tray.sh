#!/usr/bin/env bash
# Draws the two tray icons (44x44): a light letter O on a dark rounded badge with a light
# outline, so that it reads on dark and light panels alike; a small dot when idle and a large
# one while someone uses the computer. Run by hand.
set -euo pipefail
cd "$(dirname "$0")"
LIGHT='#f4efe8'
DARK='#26221e'
draw() {
  convert -size 44x44 xc:none \
    -fill "$DARK" -stroke "$LIGHT" -strokewidth 2 -draw "roundrectangle 1,1 42,42 10,10" \
    -fill none -stroke "$LIGHT" -strokewidth 4 -draw "ellipse 18.5,22 7.5,11.5 0,360" \
    -stroke none -fill "$LIGHT" -draw "$2" \
    -define png:color-type=6 -interlace none "PNG32:$1"
}
draw tray-idle.png "circle 32,31 35,31"
draw tray-active.png "circle 32,30.5 38,30.5"
