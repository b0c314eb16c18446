#!/usr/bin/env bash
# Runs one end-to-end case of a table:
#   run_case.sh TABLE NAME FIXTURES EXPECTED
# A table line is "NAME [memcheck] COMMAND" (README.md beside this script). COMMAND is bash, run
# with lib.sh's helpers in a scratch copy of FIXTURES; hues on its PATH is HUES_BIN started as
# "hues", under valgrind's memcheck when HUES_MEMCHECK=1. The case passes when
# standard output is EXPECTED/NAME.stdout byte for byte, standard error is empty and the status
# is the one in EXPECTED/NAME.exit (0 when that file is absent). A case that exits 77 is skipped,
# saying why on standard error (lib.sh's skip).
# HUES_SET_EXACT_OUTPUT=1 writes the two files from this run instead of comparing with them;
# HUES_PRESERVE=1 keeps a failing case's scratch directory and says where it is.
set -euo pipefail
table=$(realpath "$1")
name=$2
fixtures=$(realpath "$3")
expected=$(realpath "$4")/$name
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

command=$(awk -v name="$name" '
  $1 == name { sub(/^[^ ]+ +/, ""); sub(/^\[memcheck\] +/, ""); print; found = 1; exit }
  END { exit !found }' "$table") || { echo "no case $name in $table"; exit 1; }

scratch=$(mktemp -d)
keep=0
# Cases may take permissions away inside the scratch directory; give them back to remove it.
trap '[ "$keep" = 1 ] || { chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"; }' EXIT
mkdir "$scratch/work"
cp -R "$fixtures/." "$scratch/work"

status=0
(cd "$scratch/work" && PATH=$here/bin:$PATH bash -c 'source "$1" && eval "$2"' case \
  "$here/lib.sh" "$command" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null) || status=$?
# A skip's reason, which the case gives on standard error.
[ "$status" -eq 77 ] && { cat "$scratch/stderr"; exit 77; }

if [ "${HUES_SET_EXACT_OUTPUT:-0}" = 1 ]; then
  cp "$scratch/stdout" "$expected.stdout"
  if [ "$status" -eq 0 ]; then rm -f "$expected.exit"; else echo "$status" >"$expected.exit"; fi
fi

failed=0
if [ ! -f "$expected.stdout" ]; then
  echo "no $expected.stdout: ./test.sh --set-exact-output writes it from a run"
  failed=1
elif ! cmp -s "$expected.stdout" "$scratch/stdout"; then
  # Byte by byte, as a line may differ in a control character or a missing newline.
  echo "stdout differs (- expected, + actual, od -c listings):"
  diff -u <(od -An -c "$expected.stdout") <(od -An -c "$scratch/stdout") | tail -n +3 || true
  failed=1
fi
if [ -s "$scratch/stderr" ]; then
  echo "stderr is not empty:"
  cat "$scratch/stderr"
  failed=1
fi
expected_status=0
[ -f "$expected.exit" ] && expected_status=$(<"$expected.exit")
if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if [ "$failed" -eq 1 ] && [ "${HUES_PRESERVE:-0}" = 1 ]; then
  keep=1
  echo "kept the case's files in $scratch (work/, stdout, stderr)"
fi
exit "$failed"
