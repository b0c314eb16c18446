#!/usr/bin/env bash
# check_child.sh HUES FINDER IMAGE: runs the fault-injecting hues as an unprivileged user on IMAGE
# with a decoder that spins forever, the caller's secret in its environment and argv[0], and a
# descriptor past 1023 open, then looks into both processes once their filters are in: the
# child that decodes must hold no descriptor, and its memory not the secret, which the parent's
# memory, read the same way, does hold; neither may be read through /proc by another process of
# the same user, as that user's own may be. SIGTERM to the parent then ends both, as a decoding
# failure. The runs differ in one thing each: the secret in GLIBC_TUNABLES, in the path hues is
# started by (a link named with it), both at once, and a kernel without close_range, where the child closes
# its descriptors one by one. Only root may look: a process that is not dumpable hides its
# descriptors and memory from its own user.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../proc_lib.sh"
hues=$(realpath "$1")
finder=$(realpath "$2")
image=$(realpath "$3")
[ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: sanitizer builds run without the filter"; exit 77; }
[ "${HUES_NO_FILTER:-0}" = 1 ] && { echo "skipped: the filter cannot be installed here"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: only root may read the memory of a process that is not dumpable"; exit 77; }
command -v setpriv >/dev/null || { echo "skipped: no setpriv to run hues as another user"; exit 77; }
high_descriptor=1500
ulimit -S -n $((high_descriptor + 1)) 2>/dev/null ||
  { echo "skipped: no descriptor $high_descriptor may be opened here"; exit 77; }
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
work=$(mktemp -d)
parent=
own=
trap '[ -z "$parent" ] || kill -KILL "$parent" 2>/dev/null; [ -z "$own" ] || kill "$own" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work"
cp "$image" x.png
# The image hues is given; one run names it with the secret.
image_name=x.png
cp "$hues" hues_fault
secret="hues-secret-$$-$RANDOM$RANDOM"
printf '%s\n' "$secret" >inherited
ln -s hues_fault "./started-as-$secret"

# A process of the user's own that nothing hides: what the user may read of it shows that a
# refusal below is hues's doing.
"${nobody[@]}" sleep 60 &
own=$!

# check_run FAULT PATH SOFT_LIMIT [VARIABLE=VALUE...]: one run with HUES_FAULT=FAULT, started by
# PATH with the variables added to its environment and the soft limit on descriptors lowered to
# SOFT_LIMIT once the high one is open, checked; 0 when it passed.
check_run() {
  local child='' failed=0 status _
  HUES_FAULT=$1 CALLER_SECRET=$secret "${nobody[@]}" env "${@:4}" \
    bash -c 'exec '"$high_descriptor"'<inherited; ulimit -S -n "$2"; exec -a "hues-$0" "$1" "$3"' \
    "$secret" "$2" "$3" "$image_name" >stdout 2>stderr &
  parent=$!
  # The child spins until it is killed, so this waits for the filters however slow the machine:
  # a parent that ended stops the wait, and only a filter that never comes meets the bound, which
  # ends the wait before CTest's own.
  local deadline=$((SECONDS + 45))
  while grep -qs '^State:[[:space:]]*[^Z]' "/proc/$parent/status" && [ "$SECONDS" -lt "$deadline" ]; do
    child=$(first_child "$parent")
    [ -n "$child" ] && filtered "$child" && filtered "$parent" && break
    child=
    sleep 0.05
  done
  if [ -z "$child" ]; then
    echo "no child of hues under a filter, its parent under its own"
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
    if ! "${nobody[@]}" cat "/proc/$own/environ" >/dev/null; then
      echo "the user cannot read its own process's environment: the next check proves nothing"
      failed=1
    fi
    local process
    for process in parent child; do
      if "${nobody[@]}" cat "/proc/${!process}/environ" >/dev/null 2>&1; then
        echo "the user can read the $process's environment through /proc"
        failed=1
      fi
    done
  fi

  kill -TERM "$parent"
  status=0
  wait "$parent" || status=$?
  parent=
  printf 'File: %s\nPNG detected\nFailed to load image\n' "$image_name" >expected
  [ "$status" -eq 1 ] || { echo "hues ended with status $status after SIGTERM, not 1"; failed=1; }
  cmp -s expected stdout || { echo "stdout differs:"; diff expected stdout || true; failed=1; }
  [ ! -s stderr ] || { echo "stderr is not empty:"; cat stderr; failed=1; }
  if [ -n "$child" ] && [ -e "/proc/$child" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$child/status" 2>/dev/null; then
    echo "the child outlived SIGTERM to the parent"
    kill -KILL "$child" 2>/dev/null || true
    failed=1
  fi
  return "$failed"
}

failed=0
# The loader copies GLIBC_TUNABLES and points the environment at its copy.
check_run spin ./hues_fault "$((high_descriptor + 1))" GLIBC_TUNABLES="glibc.malloc.check=0:caller.secret=$secret" ||
  { echo "(the secret in GLIBC_TUNABLES)"; failed=1; }
check_run spin "./started-as-$secret" "$((high_descriptor + 1))" || { echo "(started by a path holding the secret)"; failed=1; }
# The loader drops a tunable it does not know from GLIBC_TUNABLES in place, which leaves the path
# past where the strings seem to end.
check_run spin "./started-as-$secret" "$((high_descriptor + 1))" GLIBC_TUNABLES="glibc.malloc.check=0:caller.secret=$secret" ||
  { echo "(started by a path holding the secret, with a refused tunable)"; failed=1; }
# The path of the image holds it: the trace that will print it is built once the child is gone.
cp x.png "photo-$secret.png"
image_name=photo-$secret.png
check_run spin ./hues_fault "$((high_descriptor + 1))" || { echo "(the image's path holding the secret)"; failed=1; }
image_name=x.png
# Without close_range the child closes one by one: as far as the hard limit, past a soft limit
# the caller lowered below a descriptor it holds.
check_run spin-without-close-range ./hues_fault 256 ||
  { echo "(as without close_range, the soft limit below the descriptor)"; failed=1; }
exit "$failed"
