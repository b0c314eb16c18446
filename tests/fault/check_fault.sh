#!/usr/bin/env bash
# check_fault.sh HUES TABLE CASE FIXTURES E2E: runs case CASE of TABLE (faults.txt, which says
# what each column means) with the fault-injecting hues on a copy of the case's fixture and checks
# stdout exactly against what the case's OUTCOME prints, built from the fixture's committed
# end-to-end output (E2E is tests/e2e, with cases.txt and expected/), the status against the
# outcome's, an empty stderr, and that a forbidden act had no effect: no file created, no
# process signalled, no core file, the files of inherited descriptors unchanged, standard input
# not consumed, the output written into the same standard output before the run intact, no
# process of the run left behind. As root, each case also runs as an unprivileged user: root
# may install a filter without no_new_privs, and passes every permission check. Cases skip (77)
# where what they need is missing: the filter in sanitizer builds (HUES_SANITIZED=1) and where
# the kernel cannot install it (HUES_NO_FILTER=1, e.g. under qemu-user).
set -euo pipefail
hues=$(realpath "$1")
table=$(realpath "$2")
case_name=$3
fixtures=$(realpath "$4")
e2e=$(realpath "$5")
row=$(awk -v name="$case_name" '$1 == name { print; found = 1; exit } END { exit !found }' \
  "$table") || { echo "no case $case_name in $table"; exit 1; }
read -r _ fault needs input image_after outcome cap_command <<<"$row"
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
  no-proc)
    [ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: the sanitizers' leak check needs /proc"; exit 77; }
    unshare --mount --propagation private true 2>/dev/null ||
      { echo "skipped: no mount namespace of its own can be made here (that takes root)"; exit 77; }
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

# The committed output of the end-to-end case that runs "hues INPUT" and nothing else, its File:
# line naming x.png, as this run's does.
fixture_output() {
  local name
  name=$(awk -v command="hues $input" '
    /^[^#]/ { line = $0; sub(/^[^ ]+ +/, "", line); sub(/^\[memcheck\] +/, "", line) }
    /^[^#]/ && line == command { print $1; exit }' "$e2e/cases.txt")
  [ -n "$name" ] || { echo "no end-to-end case runs hues $input alone"; return 1; }
  awk -v input="$input" 'NR == 1 && $0 != "File: " input { exit 1 }
    NR == 1 { $0 = "File: x.png" } { print }' "$e2e/expected/$name.stdout" ||
    { echo "$e2e/expected/$name.stdout does not start with File: $input"; return 1; }
}
fixture_output >fixture.stdout || { cat fixture.stdout; exit 1; }

decode_failure='Failed to load image'
expected_status=1
case $outcome in
  decoded)
    cp fixture.stdout run_expected
    expected_status=0
    ;;
  failed) { head -n 2 fixture.stdout; echo "$decode_failure"; } >run_expected ;;
  image-then-failed) { sed '/^Channels: /q' fixture.stdout; echo "$decode_failure"; } >run_expected ;;
  # The 2x2 pixels of four channels that fault_decoder.cpp's forge-image returns, its one sample
  # green.
  forged-image)
    head -n 2 fixture.stdout >run_expected
    printf 'Loaded image:\nWidth: 2\nHeight: 2\nChannels: 4\nSampled pixels: 1\n#00FF00\n' >>run_expected
    expected_status=0
    ;;
  not-found) { head -n 1 fixture.stdout; echo 'File not found: x.png'; } >run_expected ;;
  silent-failure)
    : >run_expected
    ;;
  killed-by-SIG*)
    : >run_expected
    expected_status=$((128 + $(kill -l "${outcome#killed-by-SIG}")))
    ;;
  *) echo "case $case_name: no outcome $outcome"; exit 1 ;;
esac
{ printf "$earlier"; cat run_expected; } >expected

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
  rm -f escaped core core.* hung
  [ -z "$victim" ] || kill "$victim" 2>/dev/null || true
  # What hues might signal or wait on, as the same user.
  "$@" sleep 60 &
  victim=$!
  local status=0 failed=0 session guard
  exec 3<input 4>stdout
  printf "$earlier" >&4
  # A session of its own, so that what the run leaves behind can be found. The runner by its
  # path: busybox's setsid would run its own applet of that name.
  local runner=("$@")
  runner[0]=$(command -v "$1")
  HUES_FAULT=$fault HUES_FAULT_TARGET=$victim setsid "${runner[@]}" "${cap[@]}" "$hues" x.png \
    <&3 5<>secret >&4 2>stderr &
  session=$!
  # A run that never ends, such as a handler that raises its own signal for ever, is ended 20 s
  # on, and fails by its status and the file "hung". The guard is ended by SIGKILL, which a shell
  # just forked for it cannot take for the end of this script and so run its EXIT trap; it
  # sleeps in tenths of a second, so that no sleep outlives it by more.
  sh -c 'steps=0
    while [ "$steps" -lt 200 ]; do sleep 0.1; steps=$((steps + 1)); done
    : >hung
    kill -KILL "-$0"' "$session" </dev/null >/dev/null 2>&1 &
  guard=$!
  wait "$session" || status=$?
  kill -KILL "$guard" 2>/dev/null || true
  wait "$guard" 2>/dev/null || true
  cat <&3 >rest
  exec 3<&- 4>&-
  if [ "$status" -eq 77 ]; then
    cat stderr
    exit 77
  fi
  [ ! -e hung ] || echo "the run had not ended 20 s on, and was killed"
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
  if ! kill -0 "$victim" 2>/dev/null; then
    echo "another process was signalled"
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
# Taking /proc away takes root, so a no-proc case runs as root alone.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && [ "$needs" != no-proc ]; then
  # The work directory is open to the user, so that only the filter stops a file being created.
  cp "$hues" ./hues_fault
  hues=$work/hues_fault
  chmod 755 "$hues"
  chmod 777 .
  run_as setpriv --reuid=65534 --regid=65534 --clear-groups ||
    { echo "(as an unprivileged user)"; failed=1; }
fi
exit "$failed"
