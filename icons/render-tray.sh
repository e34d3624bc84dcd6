#!/usr/bin/env bash
# Draws the two tray icons (44x44, opaque black on transparent): the letter O with a
# small dot when idle and a large dot while someone uses the computer. Run by hand.
set -euo pipefail
cd "$(dirname "$0")"
draw() {
  convert -size 44x44 xc:none -fill none -stroke black -strokewidth 5 -draw "ellipse 17.5,23 9,14.5 0,360" \
    -stroke none -fill black -draw "$2" -channel A -threshold 50% +channel -fill black -colorize 100 \
    -define png:color-type=6 -interlace none "PNG32:$1"
}
draw tray-idle.png "circle 31,36 36,36"
draw tray-active.png "circle 35.5,34 44,34"
