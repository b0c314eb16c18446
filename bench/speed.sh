#!/usr/bin/env bash
# Files per second a hues binary gets through on one core and on all of them, for a thumbnail, a
# photo and a 4096x4096 PNG of bench/inputs.sh: what to expect of a batch, on your own machine.
# xargs hands hues the same file over and over, one run after another pinned with taskset to the
# last core, then "$(nproc)" runs at a time on every core. Each figure is the median of
# SPEED_ROUNDS (default 5) interleaved rounds; the load average before and after says how busy
# the machine was, as other jobs lower the figures. Never part of CTest.
#   bench/speed.sh HUES [DIR]   (HUES: build/release/hues, which ./run.sh builds, or an installed
#                                one; the inputs go to DIR, by default build/inputs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages imagemagick
hues=$(realpath "${1:?usage: bench/speed.sh HUES [DIR]}")
dir=${2:-$root/build/inputs}
rounds=${SPEED_ROUNDS:-5}
cores=$(nproc)
last=$((cores - 1))
"$root/bench/inputs.sh" "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

images=(small.png medium.jpg big-rgb.png)
describe=("thumbnail, 64x64 PNG" "photo, 1600x1200 JPEG" "4096x4096 RGB PNG")
# Runs on one core for about two seconds each here; all cores get as many per core.
counts=(1000 100 6)
routes=(one all)
declare -A cpus=([one]=$last [all]=0-$last) jobs=([one]=1 [all]=$cores)
declare -A runs
for i in "${!images[@]}"; do
  for route in "${routes[@]}"; do
    runs[$i.$route]=$((counts[i] * jobs[$route]))
    for _ in $(seq "${runs[$i.$route]}"); do printf '%s\0' "$dir/${images[i]}"; done \
      >"$work/$i.$route.list"
  done
done

measure() {  # IMAGE ROUTE: one timed batch, its files per second appended to its own list
  local start end
  start=$EPOCHREALTIME
  taskset -c "${cpus[$2]}" xargs -0 -a "$work/$1.$2.list" -P "${jobs[$2]}" -n 1 "$hues" >/dev/null
  end=$EPOCHREALTIME
  awk -v n="${runs[$1.$2]}" -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", n / (e - s) }' \
    >>"$work/$1.$2.rates"
}
median() {
  sort -n "$1" | awk '{ r[NR] = $1 }
    END { printf "%.0f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

before=$(cut -d ' ' -f 1-3 /proc/loadavg)
for round in $(seq 0 $((rounds - 1))); do
  # Each round starts one batch further on, so that none always runs first.
  batches=()
  for i in "${!images[@]}"; do for route in "${routes[@]}"; do batches+=("$i $route"); done; done
  offset=$((round % ${#batches[@]}))
  for batch in "${batches[@]:offset}" "${batches[@]:0:offset}"; do
    read -r i route <<<"$batch"
    measure "$i" "$route"
  done
done
after=$(cut -d ' ' -f 1-3 /proc/loadavg)

echo "| image | one core, files/s | all $cores cores, files/s |"
echo "|---|---:|---:|"
for i in "${!images[@]}"; do
  echo "| ${images[i]} (${describe[i]}) | $(median "$work/$i.one.rates") |" \
    "$(median "$work/$i.all.rates") |"
done
echo
echo "Medians of $rounds rounds, $(date -u '+%-d %B %Y'); one core: core $last, by taskset."
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | sort -u | paste -sd /)
echo "$cores cores, $model"
echo "Load average (1, 5, 15 minutes): $before before, $after after."
