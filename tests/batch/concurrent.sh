#!/usr/bin/env bash
# concurrent.sh HUES FIXTURES: 16 runs of hues at a time over 252 fixture files, all writing into
# one pipe, then into one file that the shell opened; every file's block must come out whole,
# byte-equal to its own single run, each exactly once. Three rounds of each.
set -euo pipefail
hues=$(realpath "$1")
fixtures=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

photo_tree . "$fixtures" 12
image_list . >list
single_runs "$hues" list expected
files=$(tr -cd '\0' <list | wc -c)
[ "$files" -ge 200 ] || { echo "only $files files"; exit 1; }

failed=0
check() {  # WHAT OUTPUT
  local faults
  faults=$(blocks_whole expected "$2") || { echo "$1, of $files files: $faults"; failed=1; }
}
for round in 1 2 3; do
  # xargs's status is 123: some fixtures are damaged on purpose.
  xargs -0 -P 16 -n 1 "$hues" <list | cat >pipe.out || true
  check "round $round, one pipe" pipe.out
  xargs -0 -P 16 -n 1 "$hues" <list >file.out || true
  check "round $round, one file" file.out
done
[ "$failed" -eq 0 ] && echo "$files files, 16 at a time: every block whole, 3 rounds"
exit "$failed"
