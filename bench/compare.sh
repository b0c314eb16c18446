#!/usr/bin/env bash
# Prints the median wall time in milliseconds of each COMMAND, one per line, in order.
# ROUNDS hyperfine runs each time all the commands RUNS times in turn, so that a disturbance
# from other jobs on the machine hits every command rather than one.
#   bench/compare.sh ROUNDS RUNS COMMAND...      (BENCH_CPUS, default 11-14, pins the runs)
set -euo pipefail
rounds=$1 runs=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for round in $(seq "$rounds"); do
  warmup=0
  [ "$round" -eq 1 ] && warmup=1
  taskset -c "${BENCH_CPUS:-11-14}" hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
    --export-json "$scratch/round-$round.json" "$@" >/dev/null 2>"$scratch/stderr" ||
    { cat "$scratch/stderr" >&2; exit 1; }
done
for i in $(seq 0 $(($# - 1))); do
  jq ".results[$i].times[]" "$scratch"/round-*.json | jq -s 'sort |
    (if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2
    end) * 100000 | round / 100'
done
