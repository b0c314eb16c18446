#!/usr/bin/env bash
# check_fault.sh HUES FAULT: runs the fault-injecting hues on a valid PNG with HUES_FAULT=FAULT
# ("none" injects nothing) and checks stdout exactly, an empty stderr, the exit status, and that
# a forbidden act left nothing behind.
set -euo pipefail
hues=$(realpath "$1")
fault=$2
work=$(mktemp -d)
victim=
trap '[ -z "$victim" ] || kill "$victim" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# A 1x1 red RGB PNG.
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\001\0\0\0\001\010\002\0\0\0\220wS\336' >x.png
printf '\0\0\0\014IDATx\332c\370\317\300\0\0\003\001\001\0\367\003AC' >>x.png
printf '\0\0\0\0IEND\256B`\202' >>x.png

trace='File: x.png\nPNG detected\n'
report='Loaded image:\nWidth: 1\nHeight: 1\nChannels: 3\n'
case $fault in
  none)
    expected_status=0
    printf "$trace$report"'Sampled pixels: 1\n#FF0000\n' >expected
    ;;
  palette-segv)
    # A fault of hues's own after decoding is not passed off as the file's: the process dies
    # by the signal, and the output it had not yet sent is lost with it.
    expected_status=$((128 + 11))
    : >expected
    ;;
  palette-out-of-memory)
    expected_status=1
    printf "$trace$report"'Failed to load image\n' >expected
    ;;
  *)
    expected_status=1
    printf "$trace"'Failed to load image\n' >expected
    ;;
esac

# The sanitizer builds run without the sandbox, whose filter their runtimes would trip; after
# decoding, their own handler reports a crash, and their allocator reports exhausted memory
# without calling hues's handler.
case $fault in
  stderr | open | create | exec | socket | fork | kill | int80 | palette-*)
    [ "${HUES_SANITIZED:-0}" = 1 ] && exit 77
    ;;
esac
if [ "$fault" = kill ]; then
  sleep 60 &
  victim=$!
fi

status=0
HUES_FAULT=$fault HUES_FAULT_TARGET=$victim "$hues" x.png >stdout 2>stderr || status=$?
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
if [ -e escaped ]; then
  echo "the decoder created a file"
  failed=1
fi
if [ -n "$victim" ] && ! kill -0 "$victim" 2>/dev/null; then
  echo "the decoder signalled another process"
  failed=1
fi
exit "$failed"
