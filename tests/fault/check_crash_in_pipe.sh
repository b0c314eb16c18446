#!/usr/bin/env bash
# check_crash_in_pipe.sh HUES IMAGE: many runs at once into one pipe, half of them dying inside the
# decoder. Each run's output, the crash report included, must arrive whole: one write a run.
set -euo pipefail
hues=$(realpath "$1")
image=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cp "$image" x.png

runs=400
jobs=$(($(nproc) * 2 > 8 ? $(nproc) * 2 : 8))
for i in $(seq "$runs"); do
  if [ $((i % 2)) -eq 0 ]; then echo segv; else echo none; fi
done | xargs -P "$jobs" -I{} env HUES_FAULT={} "$hues" x.png >all.out 2>stderr || true

printf 'File: x.png\nPNG detected\nLoaded image:\nWidth: 1\nHeight: 1\nChannels: 3\n' >whole
printf 'Sampled pixels: 1\n#C81E1E\n' >>whole
printf 'File: x.png\nPNG detected\nFailed to load image\n' >crashed
# One block per run, each starting at its "File:" line; any interleaving breaks a block.
awk '/^File: / { n++ } { print > ("block." n) }' all.out
decoded=0 crashed=0 broken=0
for block in block.*; do
  if cmp -s "$block" whole; then
    decoded=$((decoded + 1))
  elif cmp -s "$block" crashed; then
    crashed=$((crashed + 1))
  else
    broken=$((broken + 1))
  fi
done
echo "$decoded decoded, $crashed crashed, $broken broken, of $runs runs by $jobs at once"
[ -s stderr ] && { echo "stderr is not empty:"; cat stderr; exit 1; }
[ "$broken" -eq 0 ] && [ "$decoded" -eq $((runs / 2)) ] && [ "$crashed" -eq $((runs / 2)) ]
