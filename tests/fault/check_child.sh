#!/usr/bin/env bash
# check_child.sh HUES FINDER IMAGE: runs the fault-injecting hues on IMAGE with a decoder that
# spins forever, the caller's secrets in its environment and argv[0], and looks into the child
# that decodes once its filter is in: it must hold no descriptor, and its memory none of the
# secrets, which the parent's memory, read the same way, does hold. SIGTERM to the parent then
# ends both, as a decoding failure. Only root may look: a process that is not dumpable hides
# its descriptors and memory from its own user.
set -euo pipefail
hues=$(realpath "$1")
finder=$(realpath "$2")
image=$(realpath "$3")
[ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: sanitizer builds run without the filter"; exit 77; }
[ "${HUES_NO_FILTER:-0}" = 1 ] && { echo "skipped: the filter cannot be installed here"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: only root may read the memory of a process that is not dumpable"; exit 77; }
work=$(mktemp -d)
parent=
trap '[ -z "$parent" ] || kill -KILL "$parent" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$image" x.png

secret="hues-secret-$$-$RANDOM$RANDOM"
# The loader copies GLIBC_TUNABLES and points the environment at its copy.
HUES_FAULT=spin CALLER_SECRET=$secret GLIBC_TUNABLES="glibc.malloc.check=0:caller.secret=$secret" \
  bash -c 'exec -a "hues-$0" "$1" x.png' "$secret" "$hues" >stdout 2>stderr &
parent=$!

# The child spins until it is killed, so this waits for its filter however slow the machine: a
# parent that ended stops the wait, and only a filter that never comes meets the bound, which
# ends the wait before CTest's own.
child=
deadline=$((SECONDS + 45))
while grep -qs '^State:[[:space:]]*[^Z]' "/proc/$parent/status" && [ "$SECONDS" -lt "$deadline" ]; do
  child=$(awk '{ print $1 }' "/proc/$parent/task/$parent/children" 2>/dev/null || true)
  [ -n "$child" ] && grep -qE '^Seccomp:[[:space:]]+2' "/proc/$child/status" 2>/dev/null && break
  child=
  sleep 0.05
done
failed=0
if [ -z "$child" ]; then
  echo "no child of hues under a filter (after $((SECONDS - deadline + 45)) s)"
  failed=1
else
  if ! descriptors=$(ls -A "/proc/$child/fd"); then
    echo "cannot list the child's descriptors"
    failed=1
  elif [ -n "$descriptors" ]; then
    echo "the child holds descriptors: $(ls -l "/proc/$child/fd" | tail -n +2)"
    failed=1
  fi
  status=0
  "$finder" "$parent" "$secret" >/dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "the secret is not found in the parent's memory (status $status): the search proves nothing"
    failed=1
  fi
  status=0
  "$finder" "$child" "$secret" || status=$?
  case $status in
    0) echo "the secret is in the child's memory"; failed=1 ;;
    1) ;;
    *) echo "cannot read the child's memory"; failed=1 ;;
  esac
fi

kill -TERM "$parent"
status=0
wait "$parent" || status=$?
parent=
printf 'File: x.png\nPNG detected\nFailed to load image\n' >expected
[ "$status" -eq 1 ] || { echo "hues ended with status $status after SIGTERM, not 1"; failed=1; }
cmp -s expected stdout || { echo "stdout differs:"; diff expected stdout || true; failed=1; }
[ ! -s stderr ] || { echo "stderr is not empty:"; cat stderr; failed=1; }
if [ -n "$child" ] && [ -e "/proc/$child" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$child/status" 2>/dev/null; then
  echo "the child outlived SIGTERM to the parent"
  kill -KILL "$child" 2>/dev/null || true
  failed=1
fi
exit "$failed"
