#!/bin/sh
# Re-render the PNG icons from public/favicon.svg by hand; the build never
# runs this, the PNGs are kept in the repository.
# Needs rsvg-convert and zopflipng (apt-get install librsvg2-bin zopfli) and ImageMagick.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$here/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Pin the generic "system" font to one concrete face so that re-renders on
# other machines draw the same letter.
sed 's/font-family="[^"]*"/font-family="DejaVu Sans"/' \
  "$here/public/favicon.svg" > "$tmp/icon.svg"

render() { # size output
  rsvg-convert -w "$1" -h "$1" -o "$tmp/out.png" "$tmp/icon.svg"
  # PNG32 forces an RGBA file (colour type 6) even where every pixel is opaque.
  convert "$tmp/out.png" -strip PNG32:"$2"
}

# The web app's icons count against the front end's size budget: 256 colours without
# dithering (only the letter's and the dot's smoothed edges change, invisibly) in an
# indexed file that zopflipng packs tightly.
web_icon() { # size output
  render "$1" "$tmp/full.png"
  convert "$tmp/full.png" -dither None -colors 256 PNG32:"$tmp/few.png"
  zopflipng -y -m "$tmp/few.png" "$2" >/dev/null
}

mkdir -p "$root/icons"
web_icon 192 "$here/public/icon-192.png"
web_icon 1024 "$here/public/icon-512.png"
render 32 "$root/icons/32x32.png"
render 128 "$root/icons/128x128.png"
render 256 "$root/icons/128x128@2x.png"
