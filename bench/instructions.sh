#!/usr/bin/env bash
# Prints the instructions of a whole run of HUES on each IMAGE, its two processes' summed, as
# callgrind counts them (the same on every run): one line "IMAGE COUNT" each, in order. The runs
# go in parallel, one per core. hues leaves its filter out under valgrind; the filter runs in the
# kernel, where callgrind does not count anyway.
#   bench/instructions.sh HUES IMAGE...
set -euo pipefail
hues=${1:?usage: bench/instructions.sh HUES IMAGE...}
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

count() {  # INDEX IMAGE
  mkdir "$scratch/$1"
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$scratch/$1/out.%p" \
    "$hues" "$2" >/dev/null 2>"$scratch/$1/log" || { cat "$scratch/$1/log" >&2; return 1; }
  awk '/^summary:/ { sum += $2 } END { printf "%.0f\n", sum }' "$scratch/$1"/out.*
}
export -f count
export hues scratch
for i in $(seq 1 $#); do printf '%s\0%s\0' "$i" "${!i}"; done |
  xargs -0 -n 2 -P "$(nproc)" bash -c 'echo "$1 $2 $(count "$1" "$2")"' _ |
  sort -n | cut -d ' ' -f 2-
