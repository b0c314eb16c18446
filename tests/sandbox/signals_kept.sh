#!/usr/bin/env bash
# signals_kept.sh HUES IMAGE: hues started as nohup starts a command (SIGHUP ignored) and as a
# shell starts a background job (SIGINT too) keeps those signals ignored, in the parent and in
# the child that decodes, and in the child nothing else of the parent's: no handler, nothing
# blocked. HUES is the fault-injecting hues, whose decoder spins without touching its signals;
# a hang-up to the whole process group then ends neither, and SIGTERM still ends the run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../proc_lib.sh"
[ "${HUES_SANITIZED:-0}" != 1 ] || { echo "skipped: the sanitizers catch signals of their own"; exit 77; }
hues=$1
image=$2
work=$(mktemp -d)
parent=
trap '[ -z "$parent" ] || kill -KILL "$parent" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$image" x.png

ignoring=(env --ignore-signal=HUP --ignore-signal=INT)
# What the caller leaves ignored, read by a command started the way hues is.
callers=$(setsid "${ignoring[@]}" sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status &
  wait $!)
callers=$((16#$callers))

HUES_FAULT=spin-with-signals setsid "${ignoring[@]}" "$hues" x.png >stdout 2>stderr &
parent=$!
child=
for _ in $(seq 3000); do
  child=$(first_child "$parent")
  [ -n "$child" ] && [ "$(mask "$child" SigCgt)" -eq 0 ] && break
  sleep 0.01
done
[ -n "$child" ] || { echo "hues started no child"; exit 1; }

failed=0
expect_mask() {  # WHO PID FIELD EXPECTED
  local found
  found=$(mask "$2" "$3")
  if [ "$found" -ne "$4" ]; then
    printf '%s: %s is %x, expected %x\n' "$1" "$3" "$found" "$4"
    failed=1
  fi
}
stops=$(($(signal_bit TERM) | $(signal_bit XCPU) | $(signal_bit INT) | $(signal_bit HUP)))
expect_mask child "$child" SigIgn "$callers"
expect_mask child "$child" SigCgt 0
expect_mask child "$child" SigBlk 0
expect_mask parent "$parent" SigIgn $((callers | $(signal_bit PIPE) | $(signal_bit XFSZ)))
expect_mask parent "$parent" SigCgt $((stops & ~callers))

kill -HUP -- "-$parent"
kill -TERM "$parent"
status=0
wait "$parent" || status=$?
parent=
printf 'File: x.png\nPNG detected\nFailed to load image\n' >expected
if [ "$status" -ne 1 ] || ! cmp -s expected stdout || [ -s stderr ]; then
  echo "after a hang-up to the group, then SIGTERM: status $status (expected 1), output:"
  cat stdout stderr
  failed=1
fi
exit "$failed"
