#!/usr/bin/env bash
# Re-measures the build choices behind hues made for speed: the decoder unit's -O3 and its
# allocator against the unit as built (decode_floor_own), hues's link against the other two, and
# hues against itself without its sandbox. Prints three Markdown tables.
# Run bench/run.sh once first: it installs, builds and makes inputs.
#   bench/choices.sh
# BENCH_ROUNDS (default 15) interleaved rounds; BENCH_CPUS as in bench/compare.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench
inputs=$root/build/inputs
rounds=${BENCH_ROUNDS:-15}
BENCH_CPUS=$("$root/bench/compare.sh" --cpus)
export BENCH_CPUS
(cd "$root" && cmake --build --preset bench -j "$(nproc)" >/dev/null)

calc() { jq -n "$1"; }
minor_faults() { /usr/bin/time -f %R "$@" 2>&1 >/dev/null | tail -n 1; }

# glibc's own huge-page tunable gives plain malloc the same chance of huge pages.
variants=(own o2 plain_alloc plain_alloc_thp)
describe=("as built: -O3, zeroing allocator" "-O2" "stb's default malloc/realloc/free" \
  "default allocator, GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
floor_argv() {  # VARIANT IMAGE: the command, each word ended by a NUL
  case $1 in
    plain_alloc_thp)
      printf '%s\0' env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 \
        "$build/bench/decode_floor_plain_alloc" "$2" ;;
    *) printf '%s\0' "$build/bench/decode_floor_$1" "$2" ;;
  esac
}

echo "| decoder unit | image | ms | / as built | minor faults |"
echo "|---|---|---:|---:|---:|"
for image in big-rgb.png big.jpg; do
  cmds=()
  for v in "${variants[@]}"; do
    mapfile -d '' -t argv < <(floor_argv "$v" "$inputs/$image")
    cmds+=("$(printf '%q ' "${argv[@]}")")
  done
  mapfile -t ms < <("$root/bench/compare.sh" "$rounds" 1 "${cmds[@]}")
  for i in "${!variants[@]}"; do
    mapfile -d '' -t argv < <(floor_argv "${variants[$i]}" "$inputs/$image")
    echo "| ${describe[$i]} | $image | ${ms[$i]} | $(calc "${ms[$i]} / ${ms[0]} * 1000 |
      round / 1000") | $(minor_faults "${argv[@]}") |"
  done
done

echo
echo "| hues linked | small.png ms | / Debian floor | binary bytes | stripped bytes |"
echo "|---|---:|---:|---:|---:|"
links=("-static-libstdc++ -static-libgcc (as built)" "shared C++ runtime" "-static-pie" \
  "Debian floor (C, libstb.so)")
binaries=("$build/hues" "$build/bench/hues_dynamic" "$build/bench/hues_static" \
  "$build/bench/decode_floor_debian")
cmds=()
for binary in "${binaries[@]}"; do cmds+=("$(printf '%q ' "$binary" "$inputs/small.png")"); done
mapfile -t ms < <("$root/bench/compare.sh" "$rounds" 40 "${cmds[@]}")
for i in "${!binaries[@]}"; do
  stripped=$(mktemp)
  strip -o "$stripped" "${binaries[$i]}"
  echo "| ${links[$i]} | ${ms[$i]} | $(calc "${ms[$i]} / ${ms[3]} * 1000 | round / 1000") |" \
    "$(stat -c %s "${binaries[$i]}") | $(stat -c %s "$stripped") |"
  rm -f "$stripped"
done
echo

# The sandbox: on a small file its set-up is part of the start-up; on a large one it must vanish.
echo "| image | hues ms | without sandbox ms | hues / without |"
echo "|---|---:|---:|---:|"
for image in small.png big-rgb.png big.jpg; do
  runs=1
  [ "$image" = small.png ] && runs=40
  mapfile -t ms < <("$root/bench/compare.sh" "$rounds" "$runs" \
    "$(printf '%q ' "$build/hues" "$inputs/$image")" \
    "$(printf '%q ' "$build/hues_unsandboxed" "$inputs/$image")")
  echo "| $image | ${ms[0]} | ${ms[1]} | $(calc "${ms[0]} / ${ms[1]} * 1000 | round / 1000") |"
done
echo
echo "Medians of $rounds interleaved rounds on cores $BENCH_CPUS of $(nproc)."
