#!/usr/bin/env bash
# check_fault.sh HUES TABLE CASE FIXTURES EXPECTED: runs case CASE of TABLE (faults.txt, which
# says what each column means) with the fault-injecting hues on a copy of the case's fixture
# and checks stdout exactly against EXPECTED/CASE.stdout, the status against EXPECTED/CASE.exit
# (0 when absent), an empty stderr, and that a forbidden act had no effect: no file created, no
# process signalled, no core file, the files of inherited descriptors unchanged, standard input
# not consumed, the output written into the same standard output before the run intact, no
# process of the run left behind. As root, each case also runs as an unprivileged user: root
# may install a filter without no_new_privs, and passes every permission check. Cases skip (77)
# where what they need is missing: the filter in sanitizer builds (HUES_SANITIZED=1) and where
# the kernel cannot install it (HUES_NO_FILTER=1, e.g. under qemu-user).
# HUES_SET_EXACT_OUTPUT=1 writes the expected files from the first run instead.
set -euo pipefail
hues=$(realpath "$1")
table=$(realpath "$2")
case_name=$3
fixtures=$(realpath "$4")
expected_files=$(realpath "$5")/$case_name
row=$(awk -v name="$case_name" '$1 == name { print; found = 1; exit } END { exit !found }' \
  "$table") || { echo "no case $case_name in $table"; exit 1; }
read -r _ fault needs input image_after cap_command <<<"$row"
cap=()
[ -z "$cap_command" ] || eval "cap=($cap_command)"

case $needs in
  filter)
    [ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: sanitizer builds run without the filter"; exit 77; }
    [ "${HUES_NO_FILTER:-0}" = 1 ] && { echo "skipped: the filter cannot be installed here"; exit 77; }
    ;;
  unsanitized)
    [ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: the sanitizer reports this itself"; exit 77; }
    ;;
esac

work=$(mktemp -d)
victim=
trap '[ -z "$victim" ] || kill "$victim" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$fixtures/$input" image.orig
cp "$fixtures/rgb_25x12.png" other.png
printf 'a secret the decoder must not see\n' >secret.orig
printf 'next.png\nlast.png\n' >input.orig
earlier='earlier output\n'
case $image_after in
  same) expected_image=image.orig ;;
  other) expected_image=other.png ;;
  *) expected_image= ;;
esac
expected_status=0
if [ "${HUES_SET_EXACT_OUTPUT:-0}" != 1 ]; then
  [ -f "$expected_files.stdout" ] ||
    { echo "no $expected_files.stdout: ./test.sh --set-exact-output writes it"; exit 1; }
  [ -f "$expected_files.exit" ] && expected_status=$(<"$expected_files.exit")
  { printf "$earlier"; cat "$expected_files.stdout"; } >expected
fi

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
  cp image.orig x.png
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
  HUES_FAULT=$fault HUES_FAULT_TARGET=$victim setsid "${runner[@]}" "${cap[@]}" "$hues" x.png \
    <&3 5<>secret >&4 2>stderr &
  session=$!
  wait "$session" || status=$?
  cat <&3 >rest
  exec 3<&- 4>&-
  if [ "$status" -eq 77 ]; then
    cat stderr
    exit 77
  fi
  if [ "${HUES_SET_EXACT_OUTPUT:-0}" = 1 ] && [ ! -e expected ]; then
    tail -c +$(($(printf "$earlier" | wc -c) + 1)) stdout >"$expected_files.stdout"
    if [ "$status" -eq 0 ]; then rm -f "$expected_files.exit"; else echo "$status" >"$expected_files.exit"; fi
    expected_status=$status
    cp stdout expected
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
