#!/usr/bin/env bash
# calls_after_filter.sh HUES DIR...: traces hues on every file in each DIR, and on one image under
# a path of 2,000 bytes, and checks every system call made after the seccomp filter went in: only
# the one write of the whole output to standard output, anonymous memory that is never
# executable, the allocator's huge-page advice, and exit. A call on a descriptor or a file there
# would mean the sandbox lets the decoder reach one.
set -euo pipefail
hues=$(realpath "$1")
shift
command -v strace >/dev/null || { echo "skipped: no strace (Debian package strace)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

images=()
for dir in "$@"; do
  for file in "$dir"/*; do [ -f "$file" ] && images+=("$(realpath "$file")"); done
done
# 2,000 bytes of path, in directories of 100: the output still leaves in one write.
long=$work
while [ ${#long} -lt 1900 ]; do long=$long/$(printf 'd%.0s' {1..99}); done
mkdir -p "$long"
cp "${images[0]}" "$long/image.png"
images+=("$long/image.png")

allowed='^(write\(1, |brk\(|munmap\(|mremap\(|madvise\([^,]*, [^,]*, MADV_HUGEPAGE\)|exit_group\(|'
allowed+='mmap2?\(NULL, [0-9]+, (PROT_READ\|PROT_WRITE|PROT_READ|PROT_WRITE|PROT_NONE), MAP_PRIVATE\|MAP_ANONYMOUS, -1, 0\))'
failed=0 filtered=0
for image in "${images[@]}"; do
  strace -f -qq -o "$work/trace" "$hues" "$image" >"$work/stdout" 2>&1 || true
  # The filter goes in with prctl (or the seccomp call); everything after it is the decode on.
  awk '/PR_SET_SECCOMP|seccomp\(SECCOMP_SET_MODE_FILTER/ { on = 1; next } on' "$work/trace" |
    sed -E 's/^[0-9]+ +//' >"$work/after"
  if ! grep -q . "$work/after"; then
    # Files refused before decoding never need it; a decode always does.
    if grep -q '^Loaded image:' "$work/stdout"; then
      echo "decoded without the filter: $image"
      failed=1
    fi
    continue
  fi
  filtered=$((filtered + 1))
  if grep -Ev "$allowed|^\+\+\+ exited" "$work/after" >"$work/other"; then
    echo "calls beyond the allowed ones for $image:"
    cat "$work/other"
    failed=1
  fi
  writes=$(grep -c '^write(1, ' "$work/after" || true)
  if [ "$writes" -ne 1 ]; then
    echo "$writes writes to standard output for $image, not one"
    failed=1
  fi
done
echo "${#images[@]} images traced, $filtered under the filter"
[ "$filtered" -gt 0 ] || failed=1
exit "$failed"
