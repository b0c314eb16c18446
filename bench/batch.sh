#!/usr/bin/env bash
# Files per second on all cores over a folder of thumbnails, for each route of the README's
# "Batch use" on one machine, run as written, next to the process-spawn floor (/bin/true) and
# Debian's decode floor (decode_floor_debian) run the same way: each stands in for hues on the
# PATH of the very same recipe. Counts the broken blocks of every hues run (a block is the lines
# from one "File: " line to the next; broken: not byte-equal to that file's output from a run of
# its own). Prints one Markdown table of medians and the all-cores ratio. Never part of CTest.
#   bench/batch.sh      (the bench preset, in build/bench; the images go to build/batch)
# BATCH_FILES (default 1000) images, BATCH_ROUNDS (default 7) interleaved rounds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
source "$root/scripts/recipes.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev imagemagick parallel pv

build=$root/build/bench
files=${BATCH_FILES:-1000}
rounds=${BATCH_ROUNDS:-7}
readme=$root/README.md
work=$root/build/batch
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench -j "$(nproc)" >/dev/null)

# Thumbnails from 160x120 to 640x480, three in five JPEG (one of those progressive), the rest
# RGB PNG, each a resized, hue-turned crop of one of four plasmas ImageMagick draws with fixed
# seeds, one thread and no metadata: the same bytes on every run.
make_images() {
  local dir=$work/photos
  [ "$(cat "$work/photos.made" 2>/dev/null)" = "$files" ] && return 0
  rm -rf "$dir" "$work/masters"
  mkdir -p "$dir" "$work/masters"
  export MAGICK_THREAD_LIMIT=1
  for k in 0 1 2 3; do
    convert -seed $((k + 1)) -size 640x480 plasma:fractal -strip PNG24:"$work/masters/$k.png"
  done
  # shellcheck disable=SC2016
  seq 0 $((files - 1)) | xargs -P "$(nproc)" -I {} sh -c '
    i=$1 masters=$2 dir=$3
    w=$((160 + (i * 37) % 481)); h=$((w * 3 / 4))
    case $((i % 5)) in
      0 | 2) out=$(printf "%04d.png" "$i"); format="PNG24"; extra="" ;;
      4) out=$(printf "%04d.jpg" "$i"); format="JPEG"; extra="-interlace JPEG" ;;
      *) out=$(printf "%04d.jpg" "$i"); format="JPEG"; extra="" ;;
    esac
    convert "$masters/$((i % 4)).png" -resize "${w}x${h}!" -modulate 100,100,$((i * 7 % 200)) \
      $extra -quality 85 -strip -define png:exclude-chunks=date,time "$format:$dir/$out"' sh \
    {} "$work/masters" "$dir"
  echo "$files" >"$work/photos.made"
}
make_images
cd "$work"
rm -rf progs out times && mkdir -p progs/hues progs/spawn progs/decode out times
ln -s "$build/hues" progs/hues/hues
ln -s "$(type -P true)" progs/spawn/hues
ln -s "$build/bench/decode_floor_debian" progs/decode/hues
# pv draws only on a terminal; -f makes it draw here too, so that its drawing is in the figure.
for prog in hues spawn decode; do
  printf '#!/bin/sh\nexec %s -f "$@"\n' "$(type -P pv)" >"progs/$prog/pv"
  chmod +x "progs/$prog/pv"
done

# What each hues run must give, from runs of hues on their own, in find's order, which is the
# recipes' own; no file here fails, so the failure list must come out empty.
find photos -type f -print0 >list
single_runs "$build/hues" list expected
tr -d '\0' <expected >expected.ordered
expected_lines "$build/hues" list expected.lines expected.failed
count=$(tr -cd '\0' <list | wc -c)

# The README's recipes, and the routes it quotes figures for without recommending them.
declare -A extra=(
  [serial]='find photos -type f \( -iname "*.png" -o -iname "*.jpg" -o -iname "*.jpeg" \) -print0 | xargs -0 -r -n 1 hues > palettes.txt'
  [parallel-k]='find photos -type f \( -iname "*.png" -o -iname "*.jpg" -o -iname "*.jpeg" \) -print0 | parallel -0 -k hues > palettes.txt'
  [parallel-bar]='find photos -type f \( -iname "*.png" -o -iname "*.jpg" -o -iname "*.jpeg" \) -print0 | parallel -0 --bar hues > palettes.txt'
)
routes=(all-cores capped small-files ordered one-line failures progress parallel-k parallel-bar serial)
describe=("all cores (xargs -P)" "capped (ulimit -v, timeout -k)" \
  "small files (16 names per shell)" "ordered (parallel --pipe -k -N 32)" "one line per file" \
  "failure list" "progress (pv)" \
  "parallel -0 -k, one job per file" "parallel -0 --bar, one job per file" "one core (xargs)")

run() {  # ROUTE PROGRAM: one timed run; the output lands in out/ROUTE.PROGRAM
  local code start end status=0
  if [ -n "${extra[$1]:-}" ]; then code=${extra[$1]}; else code=$(recipe "$readme" "$1"); fi
  rm -f palettes.txt failed.txt
  start=$EPOCHREALTIME
  PATH=$work/progs/$2:$PATH PARALLEL_HOME=$work/parallel \
    bash -e -o pipefail -c "$code" 2>/dev/null || status=$?
  end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"times/$1.$2"
  if [ "$1" = failures ]; then mv failed.txt "out/$1.$2"; else mv palettes.txt "out/$1.$2"; fi
  # Damaged files make xargs and parallel end non-zero; none is in this set.
  [ "$status" -eq 0 ] || echo "$1 with $2 ended with status $status" >&2
}

broken() {  # ROUTE: the broken blocks of the last hues run, with " unordered" if the order is lost
  local output=out/$1.hues
  case $1 in
    one-line)
      LC_ALL=C comm -3 <(LC_ALL=C sort expected.lines) <(LC_ALL=C sort "$output") | wc -l ;;
    failures)
      LC_ALL=C comm -3 <(LC_ALL=C sort expected.failed) <(LC_ALL=C sort "$output") | wc -l ;;
    *)
      local n
      n=$(broken_blocks expected "$output")
      case $1 in ordered | parallel-k | serial)
        cmp -s expected.ordered "$output" || n="$n unordered" ;;
      esac
      echo "$n" ;;
  esac
}

programs=(hues spawn decode)
declare -A worst unordered
for round in $(seq 0 $((rounds - 1))); do
  combos=()
  for r in "${routes[@]}"; do for p in "${programs[@]}"; do combos+=("$r $p"); done; done
  offset=$((round * 5 % ${#combos[@]}))
  for combo in "${combos[@]:offset}" "${combos[@]:0:offset}"; do
    read -r r p <<<"$combo"
    run "$r" "$p"
    if [ "$p" = hues ]; then
      b=$(broken "$r")
      [ "${b%% *}" -le "${worst[$r]:-0}" ] || worst[$r]=${b%% *}
      [ "$b" = "${b%% *}" ] || unordered[$r]=" (order lost)"
    fi
  done
done

median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }
rate() { awk -v n="$count" -v t="$(median "times/$1.$2")" 'BEGIN { printf "%.0f", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "| route | hues files/s | spawn floor files/s | decode floor files/s | hues / spawn floor |" \
  "hues / decode floor | broken blocks |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for i in "${!routes[@]}"; do
  r=${routes[$i]}
  h=$(rate "$r" hues) s=$(rate "$r" spawn) d=$(rate "$r" decode)
  declare "rate_${r//-/_}=$h" "spawn_${r//-/_}=$s"
  echo "| ${describe[$i]} | $h | $s | $d | $(ratio "$h" "$s") | $(ratio "$h" "$d") |" \
    "${worst[$r]:-0}${unordered[$r]:-} |"
done
echo
jpeg=$(grep -c '\.jpg$' <(tr '\0' '\n' <list) || true)
echo "$count thumbnails ($jpeg JPEG, $((count - jpeg)) PNG, 160x120 to 640x480, $(du -sh photos |
  cut -f 1)) on $(nproc) cores; medians of $rounds interleaved rounds. Broken blocks: the most" \
  "in any one round of hues."
# Both figures are wall-time ratios on a machine that may be running other jobs: reported, not
# checked against a bound.
echo "all cores: hues reaches $(ratio "$rate_all_cores" "$spawn_all_cores") of the spawn floor"
echo "small files: hues $(ratio "$rate_small_files" "$spawn_all_cores") x the all-cores route's" \
  "spawn floor"
echo "capped: hues $(ratio "$rate_capped" "$rate_all_cores") x the all-cores route's files/s"
