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

# A title, a clear screen, a C1 CSI, a byte that is no UTF-8 and a right-to-left override.
name=$'ev\e]0;x\a\e[2J\xc2\x9b\xff\xe2\x80\xae.png'
shown='ev?]0;x??[2J???.png'
cp "$image" "$scratch/$name"
# The terminal writes each newline as \r\n.
crlf=$'\r\n'

failed=0
# check STATUS EXPECTED ARG...: what the terminal gets from `exec ARG...` starts with EXPECTED
# and holds no escape byte, and the command exits with STATUS.
check() {
  local status=0 wrong=0 expected_status=$1 expected=$2
  shift 2
  # script hands its command to the user's shell: this one is bash's, whatever that shell is.
  { printf 'exec'; printf ' %q' "$@"; } >"$scratch/run.sh"
  script -qec "bash ${scratch@Q}/run.sh" /dev/null </dev/null >"$scratch/terminal.out" ||
    status=$?
  printf '%s' "$expected" >"$scratch/expected.out"
  if ! head -c "${#expected}" "$scratch/terminal.out" | cmp -s "$scratch/expected.out" -; then
    echo "${*@Q}: the terminal got something else; expected it to start with:"
    od -c "$scratch/expected.out"
    wrong=1
  fi
  if grep -q $'\e' "$scratch/terminal.out"; then
    echo "${*@Q}: an escape byte reached the terminal"
    wrong=1
  fi
  if [ "$status" -ne "$expected_status" ]; then
    echo "${*@Q}: exit status $status, expected $expected_status"
    wrong=1
  fi
  if [ "$wrong" -eq 1 ]; then
    echo "what the terminal got:"
    od -c "$scratch/terminal.out"
    failed=1
  fi
}

check 0 "File: $scratch/$shown${crlf}PNG detected${crlf}Loaded image:${crlf}" \
  "${hues[@]}" "$scratch/$name"
missing=$scratch/missing-$shown
check 1 "File: $missing${crlf}File not found: $missing${crlf}" "${hues[@]}" "$scratch/missing-$name"
# The usage line names the program as it was started; behind an emulator, that is the emulator.
if [ ${#hues[@]} -eq 1 ]; then
  check 1 "Please specify image file. $shown imagefile.jpg" -a "$name" "${hues[@]}"
fi
exit "$failed"
