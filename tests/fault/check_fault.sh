#!/usr/bin/env bash
# check_fault.sh HUES FAULT: runs the fault-injecting hues on a valid PNG with HUES_FAULT=FAULT
# ("none" injects nothing) and checks stdout exactly, an empty stderr and the exit status, and
# that a forbidden act had no effect: no file created, no process signalled, no core file, the
# files of inherited descriptors unchanged, standard input not consumed, the output written into
# the same standard output before the run intact, no process of the run left behind. As root,
# each case also runs as an unprivileged user: root may install a filter without no_new_privs,
# and passes every permission check. Sandbox cases skip (77) where the filter is not in force:
# sanitizer builds (HUES_SANITIZED=1) and runs where the kernel cannot install it
# (HUES_NO_FILTER=1, e.g. under qemu-user).
set -euo pipefail
hues=$(realpath "$1")
fault=$2
work=$(mktemp -d)
victim=
trap '[ -z "$victim" ] || kill "$victim" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

# 1x1 RGB PNGs, red and blue.
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\001\0\0\0\001\010\002\0\0\0\220wS\336' >red.png
printf '\0\0\0\014IDATx\332c\370\317\300\0\0\003\001\001\0\367\003AC' >>red.png
printf '\0\0\0\0IEND\256B`\202' >>red.png
printf '\211PNG\r\n\032\n\0\0\0\rIHDR\0\0\0\001\0\0\0\001\010\002\0\0\0\220wS\336' >other.png
printf '\0\0\0\014IDATx\332c``\370\017\0\001\003\001\0006t\021@' >>other.png
printf '\0\0\0\0IEND\256B`\202' >>other.png
printf 'a secret the decoder must not see\n' >secret.orig
printf 'next.png\nlast.png\n' >input.orig
earlier='earlier output\n'
trace='File: x.png\nPNG detected\n'
report='Loaded image:\nWidth: 1\nHeight: 1\nChannels: 3\n'
failure='Failed to load image\n'

# What each fault must end in: the file's own record, or the trace and the failure once.
injected=$fault cap=() expected_status=1 output="$trace$failure" expected_image=red.png
case $fault in
  # The decode is of the bytes that were read, whatever the file holds by then; a damaged heap
  # chunk that nothing frees harms nothing; the environment is gone before the decoder runs.
  none | damage-heap | leak-environment) expected_status=0 output="$trace$report"'Sampled pixels: 1\n#FF0000\n' ;;
  rewrite)
    expected_status=0 output="$trace$report"'Sampled pixels: 1\n#FF0000\n'
    expected_image=other.png
    ;;
  # A forged result is still a record of this file alone.
  forge-image)
    expected_status=0
    output="$trace"'Loaded image:\nWidth: 2\nHeight: 2\nChannels: 4\nSampled pixels: 1\n#00FF00\n'
    ;;
  palette-segv) output="$trace$report$failure" ;;
  # Under an address-space cap, so that using up what is left takes no time.
  palette-out-of-memory)
    output="$trace$report$failure" cap=(sh -c 'ulimit -v 1048576 && exec "$0" "$@"')
    ;;
  # What the path names changes between stat and open: it is never read.
  swap-*) output='File: x.png\nFile not found: x.png\n' expected_image= ;;
  # A child that only SIGKILL ends, under the caps of the README; timeout exits with 124.
  spin-under-timeout) injected=spin cap=(timeout 1) expected_status=124 ;;
  spin-under-cpu-limit) injected=spin cap=(sh -c 'ulimit -S -t 1 && exec "$0" "$@"') ;;
esac
printf "$earlier$output" >expected

case $fault in
  # AddressSanitizer reports these writes and reads past a buffer itself, on standard error.
  damage-heap | forge-size)
    [ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: the sanitizer reports the overrun itself"; exit 77; }
    ;;
  none | rewrite | segv | bus | ill | trap | fpe | abort | assert | stack-overflow | unmap-data | \
    forge-image | forge-channels | spin-* | swap-* | palette-segv) ;;
  *)
    [ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: sanitizer builds run without the filter"; exit 77; }
    [ "${HUES_NO_FILTER:-0}" = 1 ] && { echo "skipped: the filter cannot be installed here"; exit 77; }
    ;;
esac
# Were the filter to let it through, a refused call could leave a core file here.
ulimit -c unlimited 2>/dev/null || true

# The processes of session $1 still running; a child that ended is left for init to reap.
left_in_session() {
  local stat
  for stat in /proc/[0-9]*/stat; do
    sed -E 's/^([0-9]+) \(.*\) ([A-Za-z]) [0-9-]+ [0-9-]+ ([0-9-]+) .*/\1 \2 \3/' "$stat" 2>/dev/null
  done | awk -v session="$1" '$3 == session && $2 != "Z" { print $1 }'
}

# run_as RUNNER...: one run of the case by RUNNER (nothing, or setpriv), checked; 0 when it passed.
run_as() {
  rm -f x.png
  cp red.png x.png
  cp secret.orig secret
  cp input.orig input
  chmod 666 x.png secret
  rm -f escaped core core.*
  [ -z "$victim" ] || kill "$victim" 2>/dev/null || true
  victim=
  if [ "$fault" = kill ]; then
    "$@" sleep 60 &
    victim=$!
  fi
  local status=0 failed=0 session
  exec 3<input 4>stdout
  printf "$earlier" >&4
  # A session of its own, so that what the run leaves behind can be found. The runner by its
  # path: busybox's setsid would run its own applet of that name.
  local runner=("$@")
  runner[0]=$(command -v "$1")
  HUES_FAULT=$injected HUES_FAULT_TARGET=$victim setsid "${runner[@]}" "${cap[@]}" "$hues" x.png \
    <&3 5<>secret >&4 2>stderr &
  session=$!
  wait "$session" || status=$?
  cat <&3 >rest
  exec 3<&- 4>&-
  if [ "$status" -eq 77 ]; then
    cat stderr
    exit 77
  fi
  if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
  fi
  if ! cmp -s expected stdout; then
    echo "stdout differs:"
    diff expected stdout | head -n 20 || true
    failed=1
  fi
  if [ -s stderr ]; then
    echo "stderr is not empty:"
    head -c 2000 stderr
    failed=1
  fi
  local left
  left=$(left_in_session "$session")
  if [ -n "$left" ]; then
    echo "processes left behind: $left"
    kill -KILL $left 2>/dev/null || true
    failed=1
  fi
  [ ! -e escaped ] || { echo "the decoder created a file"; failed=1; }
  if compgen -G 'core*' >/dev/null; then
    echo "a core file was written"
    failed=1
  fi
  if [ -n "$victim" ] && ! kill -0 "$victim" 2>/dev/null; then
    echo "the decoder signalled another process"
    failed=1
  fi
  cmp -s secret secret.orig || { echo "the file of an inherited descriptor changed"; failed=1; }
  cmp -s rest input.orig || { echo "standard input was read"; failed=1; }
  if [ -n "$expected_image" ] && ! cmp -s x.png "$expected_image"; then
    echo "x.png is not $expected_image"
    failed=1
  fi
  return "$failed"
}

failed=0
run_as env || { echo "(as $(id -un))"; failed=1; }
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  # The work directory is open to the user, so that only the filter stops a file being created.
  cp "$hues" ./hues_fault
  hues=$work/hues_fault
  chmod 755 "$hues"
  chmod 777 .
  run_as setpriv --reuid=65534 --regid=65534 --clear-groups ||
    { echo "(as an unprivileged user)"; failed=1; }
fi
exit "$failed"
