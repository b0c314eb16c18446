#!/usr/bin/env bash
# caller_mask.sh HUES IMAGE: hues started with SIGHUP, SIGINT and SIGTERM blocked, as a caller may
# start it, keeps them blocked in the child that decodes too: the three sent to the whole process
# group stay pending in both processes, and the decode goes on. HUES is the fault-injecting hues,
# whose decoder spins without touching its signals.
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

blocked=$(($(signal_bit HUP) | $(signal_bit INT) | $(signal_bit TERM)))

# SIGHUP and SIGINT at their defaults, as the shell may have them ignored: hues then catches them.
# perl-base, which every Debian system has, blocks the three and starts hues.
HUES_FAULT=spin-with-signals setsid env --default-signal=HUP,INT perl -MPOSIX -e '
  sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGHUP, SIGINT, SIGTERM)) or die;
  exec { $ARGV[0] } @ARGV' "$hues" x.png >stdout 2>stderr &
parent=$!
child=
for _ in $(seq 3000); do
  child=$(first_child "$parent")
  # The child has set its signals up once it blocks what the caller blocked.
  [ -n "$child" ] && [ "$(mask "$child" SigBlk)" -eq "$blocked" ] && break
  sleep 0.01
done
[ -n "$child" ] || { echo "hues started no child"; exit 1; }

failed=0
# The parent's handlers are gone from the child, SIGHUP's and SIGINT's, the caller left them be.
found=$(mask "$child" SigCgt)
[ "$found" -eq 0 ] || { printf 'child: SigCgt is %x, expected 0\n' "$found"; failed=1; }
for process in parent child; do
  found=$(mask "${!process}" SigBlk)
  [ "$found" -eq "$blocked" ] ||
    { printf '%s: SigBlk is %x, expected %x\n' "$process" "$found" "$blocked"; failed=1; }
done
kill -HUP -- "-$parent"
kill -INT -- "-$parent"
kill -TERM -- "-$parent"
sleep 0.5
for process in parent child; do
  state=$(sed -n 's/^State:[[:space:]]*//p' "/proc/${!process}/status" 2>/dev/null || true)
  case $state in
    R* | S*) ;;
    *) echo "the $process did not go on with the signals blocked (state: ${state:-gone})"; failed=1 ;;
  esac
done
[ ! -s stdout ] && [ ! -s stderr ] || { echo "hues printed:"; cat stdout stderr; failed=1; }
exit "$failed"
