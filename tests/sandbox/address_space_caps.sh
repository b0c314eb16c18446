#!/usr/bin/env bash
# address_space_caps.sh HUES IMAGE: hues under every address-space cap from the least at which its
# main runs (the program cannot start below it) to the least at which IMAGE decodes, in
# steps of 4 KiB, from a path of 3,700 bytes: at each, nothing on standard error, status 0 or 1,
# and the trace printed. An allocation that fails in hues's own process would abort loudly.
set -euo pipefail
[ "${HUES_SANITIZED:-0}" != 1 ] ||
  { echo "skipped: the sanitizers reserve address space of their own"; exit 77; }
command -v prlimit >/dev/null || { echo "skipped: no prlimit (util-linux) to cap hues"; exit 77; }
hues=$(realpath "$1")
image=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
dir=.
for _ in $(seq 18); do dir+=/$(printf 'd%.0s' $(seq 200)); done
mkdir -p "$dir"
path=$dir/x.png
cp "$image" "$path"

run() {  # KIB: hues under that cap; its status, stdout and stderr in status, out and err
  status=0
  prlimit --as=$(($1 * 1024)) "$hues" "$path" >out 2>err || status=$?
}
# Below some cap the program cannot start: exec fails (126), the dynamic loader says it cannot
# map or allocate, or a static build's start-up faults (SIGSEGV) before main.
main_runs() {  # KIB
  run "$1"
  [ "$status" -ne 126 ] && [ "$status" -ne 139 ] &&
    ! grep -qE 'error while loading shared libraries|cannot allocate (memory|TLS)' err
}
decodes() { run "$1"; [ "$status" -eq 0 ]; }
least() {  # PREDICATE LOW HIGH: the least KiB in (LOW, HIGH] at which PREDICATE holds, to 4 KiB
  local low=$2 high=$3 middle
  while [ $((high - low)) -gt 4 ]; do
    middle=$(((low + high) / 2))
    if "$1" "$middle"; then high=$middle; else low=$middle; fi
  done
  echo "$high"
}

ceiling=$((256 * 1024))
decodes "$ceiling" || { echo "IMAGE does not decode even under $ceiling KiB"; exit 1; }
first=$(least main_runs 0 "$ceiling")
last=$(least decodes "$first" "$ceiling")
failed=0
for cap in $(seq "$first" 4 "$last"); do
  run "$cap"
  if [ -s err ] || { [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; } ||
    [ "$(head -c 6 out)" != "File: " ]; then
    echo "under $cap KiB: status $status, standard error: $(head -c 200 err)"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "from $first to $last KiB: status 0 or 1, nothing on standard error"
exit "$failed"
