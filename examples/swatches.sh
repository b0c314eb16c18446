#!/usr/bin/env bash
# Draws the colours hues prints for IMAGE as a column of labelled swatches, as tall as IMAGE.
#   examples/swatches.sh [IMAGE [OUT.png]]   (default: examples/sample.png, examples/palette.png)
# IMAGE is relative to the current directory, as for ./run.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages imagemagick fonts-dejavu-core

image=${1:-$root/examples/sample.png}
out=${2:-$root/examples/palette.png}
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
width=120

# Black on light colours, white on dark ones (luma in thousandths, from the sRGB values).
label_colour() {
  local hex=$1
  local luma=$((299 * 16#${hex:1:2} + 587 * 16#${hex:3:2} + 114 * 16#${hex:5:2}))
  if [ "$luma" -ge 140000 ]; then echo black; else echo white; fi
}

if ! report=$("$root/run.sh" "$image"); then
  printf '%s\n' "$report" >&2
  exit 1
fi
mapfile -t colours < <(grep '^#' <<<"$report")
if [ ${#colours[@]} -eq 0 ]; then
  echo "hues prints no colour for $image: nothing to draw" >&2
  exit 1
fi
height=$(sed -n 's/^Height: //p' <<<"$report")
# A label needs some 20 pixels, however small the image.
swatch_height=$((height / ${#colours[@]}))
[ "$swatch_height" -ge 20 ] || swatch_height=20

swatches=()
for colour in "${colours[@]}"; do
  swatches+=(\( -size "${width}x${swatch_height}" -background "$colour"
    -fill "$(label_colour "$colour")" -font "$font" -pointsize 14 -gravity center
    label:"$colour" \))
done
convert "${swatches[@]}" -append -depth 8 -strip "$out"
echo "$out: ${colours[*]}" >&2
