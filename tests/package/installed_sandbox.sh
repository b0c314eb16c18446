#!/usr/bin/env bash
# installed_sandbox.sh HUES: the sandbox as it can be seen from outside a built binary. A large
# image (8192 x 8192, one colour, drawn here) still decodes under the filter; at the system calls
# of the decode, /proc shows both processes in seccomp filter mode (2) with no_new_privs; and a
# file opened from inside the decode, by a preloaded library, ends the run as the refused call it
# is. Needs python3 and a C++ compiler.
set -euo pipefail
hues=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$here/../fixtures/large_png.py" large.png 8192
printf 'File: large.png\nPNG detected\nLoaded image:\nWidth: 8192\nHeight: 8192\nChannels: 3\nSampled pixels: 672400\n#4A90D9\n' >large.expected
status=0
fail() { echo "$*"; status=1; }

# The decode, watched through /proc: the filter is in place before the image is read.
g++ -std=c++17 -O2 -o seccomp_while_decoding "$here/../sandbox/seccomp_while_decoding.cpp"
if ./seccomp_while_decoding "$hues" large.png large.out 2>large.err; then
  echo "an 8192 x 8192 PNG decodes, under seccomp filter mode 2 with no_new_privs"
else
  fail "the large image was not seen decoding in filter mode, or did not succeed"
fi
cmp -s large.out large.expected || { fail "the large image printed:"; cat large.out; }
[ ! -s large.err ] || fail "the large image wrote to standard error"

# A library in the decoder's path opens a file at the first large allocation, which only the
# decode makes: the filter must refuse it, and the run end as a decoding failure.
cc -shared -fPIC -O2 -o open_in_decode.so "$here/open_in_decode.c" -ldl
code=0
LD_PRELOAD=$work/open_in_decode.so "$hues" large.png >open.out 2>open.err || code=$?
if grep -q 'opened' open.out; then
  fail "a file was opened during the decode"
elif ! grep -qx 'Failed to load image' open.out || [ "$code" -ne 1 ] || [ -s open.err ]; then
  fail "an open() during the decode ended with status $code and printed:"; cat open.out open.err
else
  echo "an open() during the decode is refused: Failed to load image, status 1"
fi
exit "$status"
