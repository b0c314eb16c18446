#!/bin/sh
# seccomp_while_decoding.sh HUES IMAGE [OUT]: runs HUES on IMAGE, a large one, its standard output
# into OUT (by default nowhere), and reads /proc/PID/status of the run and of the child it decodes
# in while it decodes: it passes when both show "Seccomp: 2" (a filter is in force) with
# "NoNewPrivs: 1" while running, and the run then succeeds. It prints what it saw. HUES's
# standard error is this script's. POSIX sh: it runs in the test initramfs too, under busybox.
set -eu
hues=$1
image=$2
out=${3:-/dev/null}
"$hues" "$image" >"$out" &
pid=$!

# filtered PID: "State: S, Seccomp: 2, NoNewPrivs: 1" when PID runs under a filter, else nothing.
filtered() {
  state= seccomp= no_new_privs=
  while read -r key value; do
    case $key in
      State:) state=$value ;;
      Seccomp:) seccomp=$value ;;
      NoNewPrivs:) no_new_privs=$value ;;
    esac
  done <"/proc/$1/status" 2>/dev/null || true
  case "$state" in
    R* | S* | D*)
      [ "$seccomp" = 2 ] && [ "$no_new_privs" = 1 ] &&
        echo "State: $state, Seccomp: $seccomp, NoNewPrivs: $no_new_privs"
      ;;
  esac
  return 0
}

parent_seen= child_seen=
while { [ -z "$parent_seen" ] || [ -z "$child_seen" ]; } && [ -r "/proc/$pid/status" ]; do
  child=
  read -r child _ <"/proc/$pid/task/$pid/children" 2>/dev/null || true
  [ -n "$child_seen" ] || [ -z "$child" ] || child_seen=$(filtered "$child")
  [ -n "$parent_seen" ] || parent_seen=$(filtered "$pid")
done
status=0
wait "$pid" || status=$?
if [ -z "$parent_seen" ] || [ -z "$child_seen" ]; then
  echo "never saw Seccomp: 2 with NoNewPrivs: 1 in both processes while $image decoded (exit $status)"
  echo "parent: ${parent_seen:-not seen}; child: ${child_seen:-not seen}"
  exit 1
fi
echo "while $image decoded: the child $child_seen; the parent $parent_seen; the run ended with status $status"
[ "$status" -eq 0 ]
