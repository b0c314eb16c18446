#!/usr/bin/env bash
# as_init.sh HUES IMAGE: hues as the first process of a PID namespace of its own (a container's
# entry point), where the kernel drops a signal an init sends itself with the default
# disposition: SIGINT and SIGHUP while it decodes still end it, with status 128 plus the signal
# and nothing printed. HUES is the fault-injecting hues, whose decoder spins.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../proc_lib.sh"
[ "${HUES_SANITIZED:-0}" != 1 ] || { echo "skipped: the sanitizers catch signals of their own"; exit 77; }
unshare --pid --fork true 2>/dev/null ||
  { echo "skipped: no PID namespace of its own can be made here (that takes root)"; exit 77; }
hues=$1
image=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$image" x.png

failed=0
for signal in INT HUP; do
  # A background job starts with SIGINT ignored, which hues would keep ignored.
  HUES_FAULT=spin env --default-signal=INT,HUP unshare --pid --fork "$hues" x.png >stdout 2>stderr &
  runner=$!
  init=
  for _ in $(seq 3000); do
    init=$(first_child "$runner")
    # Its child decodes once the init has one.
    [ -n "$init" ] && [ -n "$(first_child "$init")" ] && break
    init=
    sleep 0.01
  done
  [ -n "$init" ] || { echo "hues started no child as an init"; kill -KILL "$runner"; exit 1; }
  kill "-$signal" "$init"
  status=0
  wait "$runner" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] ||
    { echo "SIG$signal to hues as an init: status $status, expected $expected"; failed=1; }
  [ ! -s stdout ] && [ ! -s stderr ] || { echo "SIG$signal: hues printed:"; cat stdout stderr; failed=1; }
done
exit "$failed"
