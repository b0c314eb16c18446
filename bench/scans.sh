#!/usr/bin/env bash
# The most CPU time a JPEG can cost per pixel under the scan limits: files of as many scans as the
# limits let through (one per component when baseline, kMaxJpegScans when progressive), each
# holding no data, so that the decoder reads every block's bits as zeros, with tables that make
# zeros its slowest codes. Each file runs once, pinned to a core of its own; one scan more must be
# refused at once. Not part of CTest.
#   bench/scans.sh [SIDE...]    (default 8192; the build is the release preset's, build/release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" time
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
hues=$root/build/release/hues
limit=$(sed -n 's/^constexpr std::size_t kMaxJpegScans = \([0-9]*\);$/\1/p' src/jpeg_guard.h)
[ -n "$limit" ] || { echo "no kMaxJpegScans in src/jpeg_guard.h" >&2; exit 1; }
sides=("${@:-8192}")
dir=$root/build/bench-scans
mkdir -p "$dir"

byte() { printf "\\$(printf %03o "$1")"; }
word() { byte $(($1 >> 8)); byte $(($1 & 255)); }

# The slowest zeros measured: DC differences of 11 bits and AC coefficients of 8, each of which
# the decoder's fast path cannot hold. The fourth component, which the decoder also takes, adds a
# third to the blocks of a colour image.
readonly components=4 dc_symbol=0x0B ac_symbol=0x08

# hostile_jpeg MODE SIDE SCANS: a baseline file's scans hold every component, each block every
# coefficient; a progressive file's are AC scans of one component each, in turn, the costliest
# kind (a DC scan of them all costs less).
hostile_jpeg() {
  local mode=$1 side=$2 scans=$3 c s
  printf '\377\330'
  printf '\377\333\000\103\000'
  for _ in $(seq 64); do printf '\001'; done
  [ "$mode" = baseline ] && printf '\377\300' || printf '\377\302'
  word $((8 + 3 * components)); byte 8; word "$side"; word "$side"; byte $components
  for c in $(seq $components); do byte "$c"; printf '\021\000'; done
  # One code of one bit in each table, the all-zero one.
  printf '\377\304\000\046\000\001'
  for _ in $(seq 15); do printf '\000'; done
  byte $dc_symbol
  printf '\020\001'
  for _ in $(seq 15); do printf '\000'; done
  byte $ac_symbol
  for s in $(seq "$scans"); do
    if [ "$mode" = baseline ]; then
      printf '\377\332'; word $((6 + 2 * components)); byte $components
      for c in $(seq $components); do byte "$c"; printf '\000'; done
      printf '\000\077\000'
    else
      printf '\377\332\000\010\001'; byte $(((s - 1) % components + 1)); printf '\000\001\077\000'
    fi
  done
  printf '\377\331'
}

runs=()
for side in "${sides[@]}"; do
  for mode in baseline progressive; do
    mode_limit=$limit
    [ "$mode" = baseline ] && mode_limit=$components
    for scans in "$mode_limit" $((mode_limit + 1)); do
      file=$dir/$mode-$side-$scans.jpg
      hostile_jpeg "$mode" "$side" "$scans" >"$file"
      runs+=("$file")
    done
  done
done

# As many at once as there are cores, from the last one down.
cores=$(nproc)
for i in "${!runs[@]}"; do
  file=${runs[$i]}
  taskset -c $((cores - 1 - i % cores)) /usr/bin/time -o "$file.time" -f '%U %S %M %e' \
    "$hues" "$file" >"$file.out" || true &
  [ $(((i + 1) % cores)) -ne 0 ] || wait
done
wait

printf '| file | bytes | scans | decoded | user s | sys s | peak MiB | wall s | CPU ns per pixel |\n'
printf '|---|---:|---:|---|---:|---:|---:|---:|---:|\n'
for file in "${runs[@]}"; do
  name=$(basename "$file" .jpg)
  side=$(cut -d- -f2 <<<"$name")
  scans=$(cut -d- -f3 <<<"$name")
  # A failed run's first line says so.
  read -r user sys peak wall < <(tail -n 1 "$file.time")
  decoded=no
  grep -q '^Loaded image:' "$file.out" && decoded=yes
  awk -v n="$name" -v b="$(stat -c %s "$file")" -v s="$scans" -v d="$decoded" -v u="$user" \
    -v y="$sys" -v m="$peak" -v w="$wall" -v p="$side" 'BEGIN {
      printf "| %s | %d | %d | %s | %.2f | %.2f | %.0f | %.2f | %.0f |\n",
        n, b, s, d, u, y, m / 1024, w, (u + y) * 1e9 / (p * p) }'
done
