#!/usr/bin/env bash
# Prints the median wall time in milliseconds of each COMMAND, one per line, in order.
# ROUNDS hyperfine runs each time all the commands RUNS times in turn, so that a disturbance
# from other jobs on the machine hits every command rather than one. Each round starts one
# command further on: whatever a command leaves behind (freed memory to compact back into huge
# pages, for one) then falls on each of the others alike.
# Each COMMAND is split into words as a shell would (hyperfine -N): quote paths with printf %q.
#   bench/compare.sh ROUNDS RUNS COMMAND...
#   bench/compare.sh --cpus      prints the cores the runs are pinned to
# BENCH_CPUS (a taskset list) pins the runs; by default the last four cores, all on a machine of
# four or fewer.
set -euo pipefail
cores=$(nproc)
cpus=${BENCH_CPUS:-$((cores > 4 ? cores - 4 : 0))-$((cores - 1))}
if [ "${1:-}" = --cpus ]; then
  echo "$cpus"
  exit 0
fi
rounds=$1 runs=$2
shift 2
commands=("$@")
count=${#commands[@]}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for round in $(seq 0 $((rounds - 1))); do
  offset=$((round % count))
  rotated=("${commands[@]:offset}" "${commands[@]:0:offset}")
  warmup=0
  [ "$round" -eq 0 ] && warmup=1
  taskset -c "$cpus" hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$scratch/round-$round.json" "${rotated[@]}" >/dev/null 2>"$scratch/stderr" ||
    { cat "$scratch/stderr" >&2; exit 1; }
done
for i in $(seq 0 $((count - 1))); do
  for round in $(seq 0 $((rounds - 1))); do
    jq ".results[$(((i - round % count + count) % count))].times[]" "$scratch/round-$round.json"
  done | jq -s 'sort |
    (if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2
    end) * 100000 | round / 100'
done
