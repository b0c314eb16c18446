#!/usr/bin/env bash
# path_on_terminal.sh IMAGE HUES...: on a terminal (a pseudo-terminal from util-linux's script),
# the path hues echoes arrives with a ? for each control character and each byte outside UTF-8,
# and no escape byte reaches the terminal; the file itself is still the one opened. IMAGE is a
# PNG to copy under such a name; HUES... starts hues (behind the emulator in a cross build).
set -euo pipefail
export LC_ALL=C
image=$1
shift
hues=("$@")

if ! command -v script >/dev/null; then
  echo "skipped: no script (util-linux) to give hues a terminal"
  exit 77
fi
if ! script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  echo "skipped: script cannot open a pseudo-terminal here"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A title, a clear screen, a C1 CSI and a byte that is no UTF-8.
name=$'ev\e]0;x\a\e[2J\xc2\x9b\xff.png'
shown='ev?]0;x??[2J??.png'
cp "$image" "$scratch/$name"
# The terminal writes each newline as \r\n.
crlf=$'\r\n'

failed=0
# check PATH STATUS EXPECTED: what the terminal gets from hues PATH starts with EXPECTED and
# holds no escape byte, and hues exits with STATUS.
check() {
  local status=0 wrong=0
  # script hands its command to the user's shell: this one is bash's, whatever that shell is.
  { printf 'exec'; printf ' %q' "${hues[@]}" "$1"; } >"$scratch/run.sh"
  script -qec "bash ${scratch@Q}/run.sh" /dev/null </dev/null >"$scratch/terminal.out" ||
    status=$?
  printf '%s' "$3" >"$scratch/expected.out"
  if ! head -c "${#3}" "$scratch/terminal.out" | cmp -s "$scratch/expected.out" -; then
    echo "hues ${1@Q}: the terminal got something else; expected it to start with:"
    od -c "$scratch/expected.out"
    wrong=1
  fi
  if grep -q $'\e' "$scratch/terminal.out"; then
    echo "hues ${1@Q}: an escape byte reached the terminal"
    wrong=1
  fi
  if [ "$status" -ne "$2" ]; then
    echo "hues ${1@Q}: exit status $status, expected $2"
    wrong=1
  fi
  if [ "$wrong" -eq 1 ]; then
    echo "what the terminal got:"
    od -c "$scratch/terminal.out"
    failed=1
  fi
}

check "$scratch/$name" 0 "File: $scratch/$shown${crlf}PNG detected${crlf}Loaded image:${crlf}"
missing=$scratch/missing-$shown
check "$scratch/missing-$name" 1 "File: $missing${crlf}File not found: $missing${crlf}"
exit "$failed"
