#!/usr/bin/env bash
# Makes the benchmark inputs in DIR from one picture that ImageMagick draws with a fixed seed,
# so that every machine times the same bytes, and the PNGs it cannot write from
# bench/png_inputs.py. Files that already exist are kept.
#   bench/inputs.sh DIR
set -euo pipefail
dir=${1:?usage: bench/inputs.sh DIR}
png_inputs=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/png_inputs.py
mkdir -p "$dir"
cd "$dir"

# Dates and other metadata would make each run's bytes differ, and so would the noise drawn by
# several threads in whatever order they run.
plain=(-strip -define "png:exclude-chunks=date,time")
export MAGICK_THREAD_LIMIT=1

make_input() {  # NAME FORMAT ARGS...: converts the master picture unless NAME exists
  local name=$1 format=$2
  shift 2
  [ -f "$name" ] && return 0
  convert master.png "$@" "${plain[@]}" "$format:$name.tmp"
  mv "$name.tmp" "$name"
}

write_input() {  # NAME KIND ARGS...: has png_inputs.py write NAME unless it exists
  local name=$1 kind=$2
  shift 2
  [ -f "$name" ] && return 0
  python3 "$png_inputs" "$kind" "$@" "$name.tmp"
  mv "$name.tmp" "$name"
}

# A plasma is colourful and smooth like a photograph; the noise on top gives the encoders
# detail to work on, as a real picture's texture does.
[ -f master.png ] ||
  convert -seed 1 -size 4096x4096 plasma:fractal -seed 2 -attenuate 0.4 +noise Gaussian \
    "${plain[@]}" PNG24:master.png

make_input big.jpg JPEG -quality 90 -interlace none
make_input big-progressive.jpg JPEG -quality 90 -interlace JPEG
# Cameras and most encoders halve the chroma both ways, which ImageMagick does not at quality 90.
make_input big-420.jpg JPEG -quality 90 -sampling-factor 2x2 -interlace none
make_input big-420-progressive.jpg JPEG -quality 90 -sampling-factor 2x2 -interlace JPEG
make_input big-rgb.png PNG24
make_input big-rgba.png PNG32 \( -size 4096x4096 gradient:gray50-white -rotate 90 \) \
  -alpha off -compose CopyOpacity -composite
make_input big-grey.png PNG -colorspace Gray -type Grayscale
make_input big-interlaced.png PNG24 -interlace PNG
make_input big-palette.png PNG8 -colors 256
make_input big-rgb16.png PNG48 -depth 16
make_input medium.jpg JPEG -resize 1600x1200! -quality 90
make_input medium-420.jpg JPEG -resize 1600x1200! -quality 90 -sampling-factor 2x2
make_input small.png PNG24 -resize 64x64!
write_input big-paeth.png paeth master.png
# Small files that can make a decoder hold gigabytes: the largest page it takes, and a pixel
# whose data inflates to 1 GiB.
write_input page-1bit.png page-1bit
write_input one-pixel-gigabyte.png one-pixel-gigabyte
