#!/usr/bin/env bash
# check_python.sh HUES FIXTURES README: the README's Python example, taken from the README as the
# recipes are, run over fixtures under names that could fool it: it must print each file's
# colours as hues prints them (none for a grey image), the reason of each failure, and the signal
# of a run the kernel killed; a file named "-h" is an image, not the help flag, and colour lines
# spelled by a newline in a name are not colours.
set -euo pipefail
hues=$(realpath "$1")
fixtures=$(realpath "$2")
readme=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
command -v python3 >/dev/null || { echo "skipped: no python3 to run the example with"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin killed
ln -s "$hues" bin/hues
# Killed as by a cgroup memory limit: nothing printed, no status of its own.
printf '#!/bin/sh\nkill -KILL $$\n' >killed/hues
chmod +x killed/hues
recipe "$readme" python >palette.py

forged=$'new\n#FF00FF\n.png'
# File name, then the fixture it holds, none for a missing file.
cases=(
  colour.png six_buckets_70x30.png
  grey.png grey_12x12.png
  damaged.png png_bad_deflate.png
  missing.png ''
  -h rgb_1x1.png
  "$forged" rgb_1x1.png
)
names=()
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  name=${cases[i]} fixture=${cases[i + 1]}
  names+=("$name")
  [ -z "$fixture" ] || cp "$fixtures/$fixture" "./$name"
  # What the example must print, from hues run on the fixture itself, or on the missing file.
  status=0
  out=$("$hues" "${fixture:+$fixtures/}${fixture:-$PWD/$name}") || status=$?
  if [ "$status" -eq 0 ]; then
    printf '%s%s\n' "$name" "$(sed -n 's/^#/ #/p' <<<"$out" | tr -d '\n')"
  else
    printf '%s failed: %s\n' "$name" "${out##*$'\n'}"
  fi
done >expected
printf '%s failed: hues was ended by signal 9\n' colour.png >>expected

{
  PATH=$work/bin:$PATH python3 palette.py "${names[@]}"
  PATH=$work/killed:$PATH python3 palette.py colour.png
} >printed 2>stderr
if ! cmp -s expected printed || [ -s stderr ]; then
  echo "the README's Python example printed (< expected, > printed):"
  diff expected printed || true
  cat stderr
  exit 1
fi
echo "the README's Python example right on ${#names[@]} files and a killed run"
