#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus/: tiny images of every PNG colour type and bit depth
# and the JPEG kinds the decoder reads, plus damaged variants. Same output on every run. The PNG
# and palette seeds, and the pictures the JPEG seeds are encoded from, come from the fixture
# generator (tests/fixtures/make_fixtures.cpp, built in the test preset).
# The regression inputs (regress-*) are kept: they come from fuzzing, not from here.
#   fuzz/make_corpus.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${TEST_PACKAGES[@]}" libjpeg-turbo-progs imagemagick python3

(cd "$root" && cmake --preset test >/dev/null &&
  cmake --build --preset test -j "$(nproc)" --target make_fixtures hues_fixtures >/dev/null)
corpus=$root/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "$corpus" -type f ! -name 'regress-*' -delete 2>/dev/null || true
"$root/build/test/tests/fixtures/make_fixtures" --corpus-seeds "$work"
mkdir -p "$corpus"
cp -r "$work/decode" "$work/palette" "$corpus/"
out=$corpus/decode
ppm=$work/source.ppm
pgm=$work/source.pgm

jpeg() {  # NAME CJPEG-ARGS... (the last is the source image)
  local name=$1
  shift
  cjpeg "$@" >"$out/$name"
}
jpeg jpeg-baseline-420.jpg -quality 75 "$ppm"
jpeg jpeg-baseline-444.jpg -sample 1x1 "$ppm"
jpeg jpeg-baseline-422.jpg -sample 2x1 "$ppm"
jpeg jpeg-baseline-440.jpg -sample 1x2 "$ppm"
jpeg jpeg-baseline-411.jpg -sample 4x1 "$ppm"
jpeg jpeg-baseline-q100.jpg -quality 100 -sample 1x1 "$ppm"
jpeg jpeg-baseline-q5-optimized.jpg -quality 5 -baseline -optimize "$ppm"
jpeg jpeg-grey.jpg -grayscale "$pgm"
jpeg jpeg-rgb-no-ycc.jpg -rgb "$ppm"
jpeg jpeg-restart-every-row.jpg -restart 1 "$ppm"
jpeg jpeg-restart-every-block.jpg -restart 1B -sample 1x1 "$ppm"
jpeg jpeg-progressive.jpg -progressive "$ppm"
jpeg jpeg-progressive-grey.jpg -progressive -grayscale "$pgm"
jpeg jpeg-progressive-444-restart.jpg -progressive -sample 1x1 -restart 1B "$ppm"
# Arithmetic coding is refused by the decoder: the error path.
jpeg jpeg-arithmetic.jpg -arithmetic "$ppm"
jpegtran -progressive -copy none "$out/jpeg-baseline-422.jpg" >"$out/jpegtran-progressive.jpg"
jpegtran -restart 2B -copy none "$out/jpeg-progressive.jpg" >"$out/jpegtran-progressive-restart.jpg"
# An Adobe marker and four components.
convert "$ppm" -colorspace CMYK -quality 80 "$out/jpeg-cmyk.jpg"
convert "$ppm" -colorspace CMYK -interlace JPEG -quality 80 "$out/jpeg-cmyk-progressive.jpg"

truncate_to() {  # SOURCE NAME PERCENT
  head -c "$(($(stat -c %s "$out/$1") * $3 / 100))" "$out/$1" >"$out/$2"
}
truncate_to png-ct2-8bit.png png-truncated-header.png 5
truncate_to png-ct2-8bit.png png-truncated-idat.png 50
truncate_to png-ct6-16bit-adam7.png png-truncated-adam7.png 60
truncate_to jpeg-baseline-420.jpg jpeg-truncated-tables.jpg 25
truncate_to jpeg-baseline-420.jpg jpeg-truncated-scan.jpg 80
truncate_to jpeg-progressive.jpg jpeg-truncated-progressive.jpg 50
truncate_to jpeg-restart-every-row.jpg jpeg-truncated-restart.jpg 60
# A PNG whose CRCs are wrong still decodes here; an IEND-less one must end cleanly.
cp "$out/png-ct2-8bit.png" "$out/png-bad-crc.png"
printf '\0\0\0\0' | dd of="$out/png-bad-crc.png" bs=1 seek=29 conv=notrunc status=none  # IHDR's CRC
head -c -12 "$out/png-bad-crc.png" >"$out/png-no-iend.png"

# The inflate target's seeds: the DEFLATE streams of every PNG of the fixtures and of the above.
"$root/fuzz/idat_streams.py" "$corpus/inflate" "$root"/build/test/fixtures/*.png "$out"/*.png
