# Sourced by the batch tests and bench/batch.sh: the README's batch recipes, and what each file's
# block of their output must be.
# A block is the bytes from one "File: " line up to the next; it is whole when it is byte-equal
# to that file's output from a run of hues on its own.

# recipe README NAME: the shell code of the recipe marked "<!-- recipe: NAME -->" in README, the
# fenced block right after the marker. Fails when there is no such recipe.
recipe() {
  local code
  code=$(awk -v name="$2" '
    $0 == "<!-- recipe: " name " -->" { marked = 1; next }
    marked && /^```/ { if (inside) exit; inside = 1; next }
    inside { print; found = 1 }
    END { exit !found }' "$1") || {
    echo "README $1 has no recipe \"$2\"" >&2
    return 1
  }
  printf '%s\n' "$code"
}

# man_recipe PAGE NAME: the shell code of the example marked '.\" recipe: NAME' in the man page
# PAGE, from the line after the marker to the end of its block, its prompt and escapes taken
# off as the page shows it. Fails when there is no such example.
man_recipe() {
  local code
  code=$(awk -v name="$2" '
    $0 == ".\\\" recipe: " name { marked = 1; next }
    marked && /^\./ { exit }
    marked { sub(/^\$ /, ""); gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print; found = 1 }
    END { exit !found }' "$1") || {
    echo "man page $1 has no recipe \"$2\"" >&2
    return 1
  }
  printf '%s\n' "$code"
}

# single_runs HUES LIST OUT: OUT gets each listed file's output from a run of its own, each
# followed by a NUL, in the order of LIST (NUL-terminated names). Run from the tree's directory.
single_runs() {
  local hues=$1 name
  while IFS= read -r -d '' name; do
    "$hues" "$name" || true
    printf '\0'
  done <"$2" >"$3"
}

# blocks FILE: FILE's blocks, each followed by a NUL.
blocks() {
  perl -0777 -ne 'print "$_\0" for split /^(?=File: )/m' "$1"
}

# broken_blocks EXPECTED OUTPUT: how many of the blocks in EXPECTED (as single_runs writes it) do
# not appear whole in OUTPUT, each as often as it is expected.
broken_blocks() {
  LC_ALL=C comm -z -23 <(LC_ALL=C sort -z "$1") <(blocks "$2" | LC_ALL=C sort -z) |
    tr -cd '\0' | wc -c
}

# expected_lines HUES LIST LINES FAILED: what the one-line recipe must print for the files of
# LIST, worked out from runs of hues rather than by the recipe's awk (one line a file, in LIST's
# order), and the names of the files whose run failed, one a line.
expected_lines() {
  local hues=$1 name status out line colour
  : >"$3"
  : >"$4"
  while IFS= read -r -d '' name; do
    status=0
    out=$("$hues" "$name") || status=$?
    line="$name:"
    while IFS= read -r colour; do line+=" $colour"; done < <(grep -E '^#[0-9A-F]{6}$' <<<"$out")
    if [ "$status" -ne 0 ]; then
      line+=" ${out##*$'\n'}"
      printf '%s\n' "$name" >>"$4"
    fi
    printf '%s\n' "$line" >>"$3"
  done <"$2"
}
