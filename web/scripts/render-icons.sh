#!/bin/sh
# Re-render the PNG icons from public/favicon.svg by hand; the build never
# runs this, the PNGs are kept in the repository.
# Needs rsvg-convert (apt-get install librsvg2-bin) and ImageMagick.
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

mkdir -p "$root/icons"
render 192 "$here/public/icon-192.png"
render 1024 "$here/public/icon-512.png"
render 32 "$root/icons/32x32.png"
render 128 "$root/icons/128x128.png"
render 256 "$root/icons/128x128@2x.png"
