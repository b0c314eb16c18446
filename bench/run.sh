#!/usr/bin/env bash
# Times hues against the two decode floors and ImageMagick on the inputs of bench/inputs.sh and
# prints one Markdown table of median wall times, peak RSS and ratios, then the memory target
# checked: hues's peak RSS within 1 MiB of its own decode floor's.
#   bench/run.sh        (the bench preset, in build/bench; the inputs go to build/inputs)
# BENCH_ROUNDS (default 15) interleaved rounds per input; BENCH_CPUS as in bench/compare.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" hyperfine imagemagick time libbenchmark-dev jq

build=$root/build/bench
inputs=$root/build/inputs
rounds=${BENCH_ROUNDS:-15}
BENCH_CPUS=$("$root/bench/compare.sh" --cpus)
export BENCH_CPUS

(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench -j "$(nproc)" >/dev/null)
"$root/bench/inputs.sh" "$inputs"

contenders=(hues own debian magick)
argv_of() {  # CONTENDER IMAGE: the command, each word ended by a NUL
  case $1 in
    hues) printf '%s\0' "$build/hues" "$2" ;;
    own) printf '%s\0' "$build/bench/decode_floor_own" "$2" ;;
    debian) printf '%s\0' "$build/bench/decode_floor_debian" "$2" ;;
    magick) printf '%s\0' convert "$2" -sample 10% +dither -colors 5 -format %c histogram:info:- ;;
  esac
}

peak_rss_kib() {  # COMMAND...: the median of three runs
  for _ in 1 2 3; do
    taskset -c "$BENCH_CPUS" /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 2p
}

calc() { jq -n "$1"; }
ratio() { calc "$1 / $2 * 1000 | round / 1000"; }
mib() { calc "$1 / 1024 * 10 | round / 10"; }

checks=()
check() {  # HOLDS DESCRIPTION
  if [ "$1" = true ]; then checks+=("holds  $2"); else checks+=("FAILS  $2"); fi
}

echo "| input | hues ms | own floor ms | Debian floor ms | ImageMagick ms | hues MiB |" \
  "own floor MiB | Debian floor MiB | ImageMagick MiB | hues/own | hues/Debian |" \
  "ImageMagick/hues |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for image in big-rgb.png big-rgba.png big-grey.png big-interlaced.png big-palette.png \
  big-rgb16.png big-paeth.png big.jpg big-progressive.jpg big-420.jpg big-420-progressive.jpg \
  medium.jpg medium-420.jpg small.png; do
  cmds=()
  for contender in "${contenders[@]}"; do
    mapfile -d '' -t argv < <(argv_of "$contender" "$inputs/$image")
    cmds+=("$(printf '%q ' "${argv[@]}")")
  done
  # One run of each command per round follows the load of other jobs most closely; files that
  # take milliseconds need more runs for a steady median.
  runs=1
  [ "$(stat -c %s "$inputs/$image")" -lt 1000000 ] && runs=20
  mapfile -t ms < <("$root/bench/compare.sh" "$rounds" "$runs" "${cmds[@]}")
  rss=()
  for contender in "${contenders[@]}"; do
    mapfile -d '' -t argv < <(argv_of "$contender" "$inputs/$image")
    rss+=("$(peak_rss_kib "${argv[@]}")")
  done
  own=$(ratio "${ms[0]}" "${ms[1]}")
  debian=$(ratio "${ms[0]}" "${ms[2]}")
  magick=$(ratio "${ms[3]}" "${ms[0]}")
  echo "| $image | ${ms[0]} | ${ms[1]} | ${ms[2]} | ${ms[3]} | $(mib "${rss[0]}") |" \
    "$(mib "${rss[1]}") | $(mib "${rss[2]}") | $(mib "${rss[3]}") | $own | $debian | $magick |"

  # The ratios of wall times are reported, not checked: on a shared machine they move by a tenth
  # between runs (bench/README.md). Peak memory does not.
  check "$(calc "${rss[0]} <= ${rss[1]} + 1024")" \
    "$image: hues peak RSS ${rss[0]} KiB <= own floor ${rss[1]} KiB + 1024"
done

echo
echo "Medians of $rounds interleaved rounds on cores $BENCH_CPUS of $(nproc); peak RSS is the" \
  "median of three runs."
printf '%s\n' "${checks[@]}"
