#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build/fuzz) and runs each for SECONDS from
# the committed corpus. New inputs go to a scratch directory, so the corpus stays as it is. Any
# finding (crash, leak, undefined behaviour, timeout, memory limit) fails the run and leaves the
# input in build/fuzz/findings/.
#   fuzz/run.sh SECONDS
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS}
build=$root/build/fuzz

# The whole preset, not the targets alone, so that all of it stays buildable with clang.
(cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j "$(nproc)")

# clang's sanitizer runtime finds llvm-symbolizer-14 by itself; without it a report shows
# addresses only.
command -v llvm-symbolizer-14 >/dev/null ||
  echo "no llvm-symbolizer-14 (Debian package llvm-14): a crash report will have no symbols" >&2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=$build/findings
mkdir -p "$findings"

# The targets skip images over a megapixel: a legitimate input then needs a few hundred MB (ASan's
# quarantine included) and at most about 3 s (a megapixel of interlaced PNG or progressive JPEG
# under the sanitizers): 2 GB or 30 s means a leak, a runaway or a hang.
# The decoder's big buffers are mappings that libFuzzer's malloc limit does not see; the RSS
# limit does.
# TARGET SEEDS...: each target from its seeds; the JPEG and PNG comparisons from the decoding
# corpus and the fixtures, the images the tests decode.
for run in "decode $root/fuzz/corpus/decode" "palette $root/fuzz/corpus/palette" \
  "inflate $root/fuzz/corpus/inflate" "jpeg_samples $root/fuzz/corpus/decode $build/fixtures" \
  "png_samples $root/fuzz/corpus/decode $build/fixtures"; do
  read -r target seeds <<<"$run"
  mkdir -p "$scratch/$target"
  log=$build/fuzz_$target.log
  echo "fuzz_$target: $seconds s, log in $log"
  # The full log is thousands of lines of progress; the summary, or the report, is what matters.
  # shellcheck disable=SC2086 # the seed directories, split
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -close_fd_mask=1 -rss_limit_mb=2048 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$scratch/$target" $seeds </dev/null >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a fault; the input is in $findings/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^fuzz_(jpeg|png)_samples:' "$log"
done
