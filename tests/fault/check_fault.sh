#!/usr/bin/env bash
# check_fault.sh HUES FAULT: runs the fault-injecting hues on a valid PNG with HUES_FAULT=FAULT
# ("none" injects nothing) and checks stdout exactly, an empty stderr and the exit status.
set -euo pipefail
hues=$(realpath "$1")
fault=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A 1x1 red RGB PNG.
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\001\0\0\0\001\010\002\0\0\0\220wS\336' >x.png
printf '\0\0\0\014IDATx\332c\370\317\300\0\0\003\001\001\0\367\003AC' >>x.png
printf '\0\0\0\0IEND\256B`\202' >>x.png

if [ "$fault" = none ]; then
  expected_status=0
  printf 'File: x.png\nPNG detected\nLoaded image:\nWidth: 1\nHeight: 1\nChannels: 3\n' >expected
  printf 'Sampled pixels: 1\n#FF0000\n' >>expected
else
  expected_status=1
  printf 'File: x.png\nPNG detected\nFailed to load image\n' >expected
fi

status=0
HUES_FAULT=$fault "$hues" x.png >stdout 2>stderr || status=$?
failed=0
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if ! cmp -s expected stdout; then
  echo "stdout differs:"
  diff expected stdout || true
  failed=1
fi
if [ -s stderr ]; then
  echo "stderr is not empty:"
  cat stderr
  failed=1
fi
exit "$failed"
