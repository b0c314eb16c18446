#!/usr/bin/env bash
# check_recipes.sh HUES FIXTURES README MANPAGE: runs the batch recipes of the README and the man
# page's, as written, on a tree of fixture files whose names have spaces, control characters
# (newlines spelling another file's lines among them) and extensions in any case, and checks
# what each must give: every image's block whole and once and nothing for a name with a control
# character, in the list's order where promised, a file past the cap refused as the man page
# says, one line per file and a lookup of one that no other name fools, the failures and only
# them. The ssh recipes are check_ssh_hosts.sh's.
set -euo pipefail
hues=$(realpath "$1")
fixtures=$(realpath "$2")
readme=$(realpath "$3")
manpage=$(realpath "$4")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin tree
ln -s "$hues" bin/hues
export PATH=$work/bin:$PATH

photo_tree tree "$fixtures" 3
(cd tree && image_list . >../list && single_runs hues ../list ../expected)
tr -d '\0' <expected >expected.ordered

(cd tree && expected_lines hues ../list ../expected.lines ../expected.failed)
[ -s expected.failed ] || { echo "the tree has no damaged file"; exit 1; }

failed=0
fail() { echo "recipe $1: $2"; failed=1; }
try() {  # NAME [RUNNER]: runs the recipe in a fresh copy of $from (tree); its errors are shown
  rm -rf run && cp -R "${from:-tree}" run
  if ! "${2:-run_recipe}" "${3:-$readme}" "$1" run 2>stderr; then
    # xargs ends with 123, and parallel with the number of its jobs that did, when a run of
    # hues failed, and some files are damaged on purpose; the failure list's loop succeeds.
    [ "$1" != failures ] || fail "$1" "failed"
  fi
  if [ -s stderr ] && [ "$1" != progress ]; then fail "$1" "wrote to standard error:"; cat stderr; fi
}
whole_blocks() {  # NAME FILE
  local faults
  faults=$(blocks_whole expected "$2") || fail "$1" "$faults"
}

for name in all-cores small-files progress; do
  try "$name"
  whole_blocks "$name" run/palettes.txt
done
try all-cores run_man_recipe "$manpage"
whole_blocks "the man page's all-cores" run/palettes.txt

# The capped recipe runs on the tree and a JPEG of 64x32 pixels whose header says 20000x20000,
# no component subsampled: uncapped, it decodes in 1.2 GB and prints a palette; past the
# address-space cap it must end as the man page says.
# Where the address space is reserved as the process starts (the sanitizers), the cap shows
# nothing: the recipe is left out there.
if [ "${HUES_ADDRESS_SPACE_RESERVED:-0}" = 1 ]; then
  echo "recipe capped: left out, as the address space is reserved as the process starts"
else
  cp -R tree tree.capped
  huge=photos/huge.jpg
  cp "$fixtures/baseline_64x32.jpg" "tree.capped/$huge"
  sof=$(LC_ALL=C grep -obUaP '\xff\xc0' "tree.capped/$huge" | head -n 1 | cut -d : -f 1)
  printf '\x4e\x20\x4e\x20\x03\x01\x11' |
    dd of="tree.capped/$huge" bs=1 seek=$((sof + 5)) conv=notrunc status=none
  { cat expected; printf 'File: %s\nJPEG detected\nFailed to load image\n\0' "$huge"; } \
    >expected.capped
  from=tree.capped try capped
  faults=$(blocks_whole expected.capped run/palettes.txt) || fail capped "$faults"
fi

try ordered
cmp -s expected.ordered run/palettes.txt ||
  fail ordered "the output is not the single runs in the list's order"

try one-line
diff <(LC_ALL=C sort expected.lines) <(LC_ALL=C sort run/palettes.txt) >diff.out ||
  { fail one-line "lines differ (< expected, > printed):"; cat diff.out; }
code=$(recipe "$readme" lookup)
(cd run && bash -e -o pipefail -c "$code") >found.txt 2>stderr || fail lookup "failed"
grep -Fx -- "photos/holiday.png: #C81E1E" expected.lines >expected.found ||
  fail lookup "no line for photos/holiday.png to look up"
cmp -s expected.found found.txt || { fail lookup "found other than its line:"; cat found.txt; }

try failures
diff <(LC_ALL=C sort expected.failed) <(LC_ALL=C sort run/failed.txt) >diff.out ||
  { fail failures "names differ (< expected, > printed):"; cat diff.out; }

files=$(tr -cd '\0' <list | wc -c)
[ "$failed" -eq 0 ] && echo "every recipe right on $files files, $(wc -l <expected.failed) damaged"
exit "$failed"
