#!/bin/sh
# seccomp_while_decoding.sh HUES IMAGE [OUT]: runs HUES on IMAGE, a large one, its standard output
# into OUT (by default nowhere), and reads the run's /proc/PID/status while it decodes: it passes
# when "Seccomp: 2" (a filter is in force) with "NoNewPrivs: 1" shows while the process is running
# and the run then succeeds. It prints what it saw. HUES's standard error is this script's.
# POSIX sh: it runs in the test initramfs too, under busybox.
set -eu
hues=$1
image=$2
out=${3:-/dev/null}
"$hues" "$image" >"$out" &
pid=$!
seen=
while [ -z "$seen" ] && [ -r "/proc/$pid/status" ]; do
  state= seccomp= no_new_privs=
  while read -r key value; do
    case $key in
      State:) state=$value ;;
      Seccomp:) seccomp=$value ;;
      NoNewPrivs:) no_new_privs=$value ;;
    esac
  done <"/proc/$pid/status" 2>/dev/null || true
  case "$state" in
    R* | S* | D*)
      [ "$seccomp" = 2 ] && [ "$no_new_privs" = 1 ] &&
        seen="State: $state, Seccomp: $seccomp, NoNewPrivs: $no_new_privs"
      ;;
  esac
done
status=0
wait "$pid" || status=$?
if [ -z "$seen" ]; then
  echo "never saw Seccomp: 2 with NoNewPrivs: 1 while $image decoded (exit $status)"
  exit 1
fi
echo "while $image decoded: $seen; the run ended with status $status"
[ "$status" -eq 0 ]
