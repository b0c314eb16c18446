#!/usr/bin/env bash
# Draws the colours hues prints for IMAGE as a column of labelled swatches, as tall as IMAGE.
#   swatches.sh [IMAGE [OUT.png]]   (default: the sample.png beside this script, and palette.png
#                                    in the current folder; beside the script in a source tree)
# It runs the hues on PATH (HUES names another; in a source tree without one, ./run.sh builds
# it), and needs ImageMagick's convert and the DejaVu fonts (Debian: imagemagick and
# fonts-dejavu-core).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
if ! command -v convert >/dev/null || [ ! -f "$font" ]; then
  echo "swatches.sh needs ImageMagick's convert and the DejaVu fonts:" >&2
  echo "  sudo apt-get install imagemagick fonts-dejavu-core" >&2
  exit 1
fi

image=${1:-$here/sample.png}
source_tree=$here/..
[ -x "$source_tree/run.sh" ] || source_tree=
out=${2:-${source_tree:+$here/}palette.png}
width=120

# Black on light colours, white on dark ones (luma in thousandths, from the sRGB values).
label_colour() {
  local hex=$1
  local luma=$((299 * 16#${hex:1:2} + 587 * 16#${hex:3:2} + 114 * 16#${hex:5:2}))
  if [ "$luma" -ge 140000 ]; then echo black; else echo white; fi
}

# The hues to run: HUES, the one on PATH, or a source tree's own build.
run_hues() {
  if [ -n "${HUES:-}" ]; then
    "$HUES" "$1"
  elif command -v hues >/dev/null; then
    hues "$1"
  elif [ -n "$source_tree" ]; then
    "$source_tree/run.sh" "$1"
  else
    echo "swatches.sh: no hues on PATH; install it, or set HUES to one" >&2
    return 1
  fi
}

if ! report=$(run_hues "$image"); then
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
