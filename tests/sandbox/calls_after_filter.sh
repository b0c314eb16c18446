#!/usr/bin/env bash
# calls_after_filter.sh HUES DIR...: traces hues on every file in each DIR, and on one image under
# a path of 2,000 bytes, and checks every system call each process makes after its seccomp
# filter went in. The child that decodes: anonymous memory that is never executable, the
# allocator's huge-page advice, and exit; not one write. The parent: the one write of the whole
# output to standard output, waiting for and killing its child, and exit. A call on a descriptor
# or a file there would mean the sandbox lets the decoder, or what checks it, reach one.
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

parent_calls='^(write\(1, |waitid\(P_PID, [0-9]+, |kill\([0-9]+, SIG(KILL|INT|HUP)\)|(rt_)?sigreturn\(|'
parent_calls+='exit_group\(|--- SIG[A-Z]+ |\+\+\+ exited)'
child_calls='^(brk\(|munmap\(|mremap\(|madvise\([^,]*, [^,]*, MADV_HUGEPAGE\)|exit_group\(|\+\+\+ exited|'
child_calls+='mmap2?\(NULL, [0-9]+, (PROT_READ\|PROT_WRITE|PROT_READ|PROT_WRITE|PROT_NONE), MAP_PRIVATE\|MAP_ANONYMOUS, -1, 0\))'

# after_filter TRACE: what the process of TRACE did once its filter was in.
after_filter() {
  awk '/PR_SET_SECCOMP|seccomp\(SECCOMP_SET_MODE_FILTER/ { on = 1; next } on' "$1"
}

# check PROCESS TRACE ALLOWED WRITES IMAGE: 0 when the calls after the filter are allowed ones,
# with WRITES writes to standard output.
check() {
  local failed=0 writes
  if after_filter "$2" | grep -Ev "$3" >"$work/other"; then
    echo "$1 calls beyond the allowed ones for $5:"
    cat "$work/other"
    failed=1
  fi
  writes=$(after_filter "$2" | grep -c '^write(1, ' || true)
  if [ "$writes" -ne "$4" ]; then
    echo "the $1 wrote $writes times to standard output for $5, not $4"
    failed=1
  fi
  return "$failed"
}

failed=0 filtered=0
for image in "${images[@]}"; do
  rm -f "$work"/trace.*
  strace -ff -qq -o "$work/trace" "$hues" "$image" >"$work/stdout" 2>&1 || true
  parent= child=
  for trace in "$work"/trace.*; do
    if grep -q '^execve(' "$trace"; then parent=$trace; else child=$trace; fi
  done
  if [ -z "$child" ]; then
    # Files refused before decoding never need a child; a decode always does.
    if grep -q '^Loaded image:' "$work/stdout"; then
      echo "decoded without a child: $image"
      failed=1
    fi
    continue
  fi
  for trace in "$parent" "$child"; do
    if ! grep -qE 'PR_SET_SECCOMP|seccomp\(SECCOMP_SET_MODE_FILTER' "$trace"; then
      echo "no filter in $(basename "$trace") for $image"
      failed=1
    fi
  done
  filtered=$((filtered + 1))
  check parent "$parent" "$parent_calls" 1 "$image" || failed=1
  check child "$child" "$child_calls" 0 "$image" || failed=1
done
echo "${#images[@]} images traced, $filtered decoded by a child under its filter"
[ "$filtered" -gt 0 ] || failed=1
exit "$failed"
