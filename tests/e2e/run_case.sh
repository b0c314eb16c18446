#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh BIN CASE.sh FIXTURE_DIR
# The case runs in a scratch copy of the fixtures with bin/ first on PATH. It passes when its
# stdout matches CASE.stdout byte for byte, its stderr is empty and its exit status is the one
# in CASE.exit (0 when that file is absent). A case that exits 77 is skipped.
set -euo pipefail
bin=$(realpath "$1")
case_script=$(realpath "$2")
fixtures=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
expected_stdout=${case_script%.sh}.stdout
expected_exit=0
[ -f "${case_script%.sh}.exit" ] && expected_exit=$(<"${case_script%.sh}.exit")

scratch=$(mktemp -d)
# Cases may take permissions away inside the scratch directory; give them back to remove it.
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$scratch/work"
cp -R "$fixtures/." "$scratch/work"

status=0
(cd "$scratch/work" && HUES_BIN=$bin E2E_LIB=$here/lib.sh PATH=$here/bin:$PATH \
  bash "$case_script" >"$scratch/stdout" 2>"$scratch/stderr" </dev/null) || status=$?

[ "$status" -eq 77 ] && exit 77
failed=0
if ! cmp -s "$expected_stdout" "$scratch/stdout"; then
  echo "stdout differs; expected:"
  od -c "$expected_stdout"
  echo "actual:"
  od -c "$scratch/stdout"
  failed=1
fi
if [ -s "$scratch/stderr" ]; then
  echo "stderr is not empty:"
  cat "$scratch/stderr"
  failed=1
fi
if [ "$status" -ne "$expected_exit" ]; then
  echo "exit status $status, expected $expected_exit"
  failed=1
fi
exit "$failed"
