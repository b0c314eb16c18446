#!/bin/sh
# transcript.sh DIR COMMAND...: what COMMAND FILE prints and how it ends, for every file in DIR
# in name order, as "== NAME", the output byte for byte, then "[exit N]". It runs in DIR, so that
# hues's "File:" lines name the files alone and transcripts from different machines compare.
# POSIX sh: it runs in the test initramfs too, under busybox.
set -eu
dir=$1
shift
cd "$dir"
for file in *; do
  [ -f "$file" ] || continue
  echo "== $file"
  status=0
  "$@" "$file" 2>&1 || status=$?
  echo "[exit $status]"
done
