# Sourced by the batch tests: the tree of files the README's recipes run on, running them, and
# the check that every file's block came out whole and nothing else came out.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/recipes.sh"

# run_recipe README NAME DIR: runs the recipe in DIR with bash, as a user would paste it.
run_recipe() {
  local code
  code=$(recipe "$1" "$2") || return 1
  (cd "$3" && bash -e -o pipefail -c "$code")
}

# run_man_recipe PAGE NAME DIR: the same for an example of the man page.
run_man_recipe() {
  local code
  code=$(man_recipe "$1" "$2") || return 1
  (cd "$3" && bash -e -o pipefail -c "$code")
}

# photo_tree DIR FIXTURES COPIES: fills DIR/photos with COPIES copies of every PNG and JPEG in
# FIXTURES, damaged ones included, under names a real folder has: upper- and mixed-case
# extensions, .jpeg, spaces, subfolders, and `photos/holiday.png` beside a name that starts with
# it and `: `. Beside them lie what the recipes must leave out: other formats, a folder named
# like an image, a text file; and names that hold control characters: a newline, a carriage
# return, an escape, a greyscale image beside a name whose newlines spell that image's trace with
# a colour in it, and folders whose names spell a whole block for `photos/holiday.png`.
photo_tree() {
  local dir=$1/photos fixtures=$2 copies=$3 c f base stem ext name
  mkdir -p "$dir/sub dir/deeper" "$dir/album.jpg" "$dir/Mixed"
  for c in $(seq 1 "$copies"); do
    for f in "$fixtures"/*.png "$fixtures"/*.jpg; do
      base=${f##*/} stem=${base%.*} ext=${base##*.}
      case $((c % 5)) in
        0) name="$dir/$c-$base" ;;
        1) name="$dir/sub dir/$c $stem.${ext^^}" ;;
        2) name="$dir/sub dir/deeper/$c-$stem.$([ "$ext" = jpg ] && echo jpeg || echo Png)" ;;
        3) name="$dir/new"$'\n'"line $c-$base" ;;
        4) name="$dir/Mixed/$c-$stem.$([ "$ext" = jpg ] && echo JPEG || echo pNg)" ;;
      esac
      cp "$f" "$name"
    done
  done
  cp "$fixtures"/baseline_64x32.jpg "$dir/album.jpg/inside.jpg"
  cp "$fixtures"/gif_1x1.gif "$fixtures"/bmp_1x1.bmp "$dir"
  cp "$fixtures"/text.txt "$dir/notes.txt"
  cp "$fixtures"/grey_12x12.png "$dir/grey.png"
  cp "$fixtures"/rgb_1x1.png "$dir/grey.png"$'\nPNG detected\n#FF00FF\n'x.png
  cp "$fixtures"/rgb_1x1.png "$dir/holiday.png"
  cp "$fixtures"/six_buckets_70x30.png "$dir/holiday.png: #FF00FF x.png"
  cp "$fixtures"/rgb_1x1.png "$dir/carriage"$'\r'"return.png"
  cp "$fixtures"/rgb_1x1.png "$dir/escape"$'\e'"[31m.png"
  # The folders' names carry the lines, the slash between them is the one of the path.
  local trace=$'\nPNG detected\nLoaded image:\nWidth: 1\nHeight: 1\nChannels: 3\nSampled pixels: 1'
  local forged="$dir/trip$trace"$'\n#00FF00\nFile: photos/holiday.png'"$trace"$'\n#00FF00\n'
  mkdir -p "$forged"
  cp "$fixtures"/rgb_1x1.png "$forged/x.png"
}

# image_list DIR: the regular files under DIR/photos that photo_tree named as PNG or JPEG, but
# for names that hold a control character, in find's order, NUL-terminated; worked out by name
# rather than with the recipes' own find.
image_list() {
  local name LC_ALL=C
  while IFS= read -r -d '' name; do
    [ -f "$name" ] && [ ! -L "$name" ] || continue
    [[ $name == *[$'\001'-$'\037'$'\177']* ]] && continue
    case ${name,,} in *.png | *.jpg | *.jpeg) printf '%s\0' "$name" ;; esac
  done < <(cd "$1" && find photos -print0)
}

# stray_blocks EXPECTED OUTPUT: how many blocks in OUTPUT are not among those expected.
stray_blocks() {
  LC_ALL=C comm -z -13 <(LC_ALL=C sort -z "$1") <(blocks "$2" | LC_ALL=C sort -z) |
    tr -cd '\0' | wc -c
}

# blocks_whole EXPECTED OUTPUT: succeeds when OUTPUT holds every block of EXPECTED whole, as often
# as expected, and nothing else; otherwise says how many are broken or stray, and fails.
blocks_whole() {
  local broken stray
  broken=$(broken_blocks "$1" "$2")
  stray=$(stray_blocks "$1" "$2")
  [ "$broken" -eq 0 ] && [ "$stray" -eq 0 ] && return 0
  echo "$broken blocks not whole or missing, $stray stray blocks"
  return 1
}
