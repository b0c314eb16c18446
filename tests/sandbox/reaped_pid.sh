#!/usr/bin/env bash
# reaped_pid.sh HUES IMAGE: once hues has reaped the child that decoded IMAGE, the child's pid
# may be another process's. In a PID namespace of its own, hues's output waits on a full pipe;
# a process is then made to take the reaped pid (ns_last_pid), and hues is sent SIGTERM: the run
# ends with status 1, and that process lives on. Nothing but bash builtins runs between hues's
# start and the wait, so that the child's pid is the one after hues's.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "skipped: setting ns_last_pid takes root"; exit 77; }
unshare --pid --fork --mount-proc true 2>/dev/null ||
  { echo "skipped: no PID namespace of its own can be made here"; exit 77; }
hues=$(realpath "$1")
image=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$image" x.png
mkfifo pipe idle

status=0
unshare --pid --fork --mount-proc bash -c '
  exec 3<>pipe 4<>idle
  head -c 65536 /dev/zero >&3   # the pipe full, its reader this shell, which never reads
  "$0" x.png >&3 &
  hues=$!
  for ((i = 0; i < 2000; i++)); do
    wchan=
    read -r wchan <"/proc/$hues/wchan" || true  # it ends without a newline
    [[ $wchan == *pipe_write ]] && break
    read -r -t 0.005 -u 4 || true  # a pause without a process: nothing is ever written there
  done
  [[ $wchan == *pipe_write ]] || { echo "hues did not come to wait on the pipe"; exit 1; }
  echo "$hues" >/proc/sys/kernel/ns_last_pid
  sleep 60 &
  victim=$!
  [ "$victim" -eq $((hues + 1)) ] || { echo "the process took pid $victim, not the reaped $((hues + 1))"; exit 1; }
  kill -TERM "$hues"
  result=0
  wait "$hues" || result=$?
  [ "$result" -eq 1 ] || { echo "hues ended with status $result after SIGTERM, not 1"; exit 1; }
  # A process killed stays a zombie until this shell reaps it, which kill -0 cannot tell.
  state=
  while read -r field value _; do [ "$field" = State: ] && state=$value; done <"/proc/$victim/status"
  case $state in
    "" | Z | X) echo "hues killed the process that took its reaped child'\''s pid"; exit 1 ;;
  esac
  kill "$victim"
' "$hues" || status=$?
[ "$status" -eq 0 ] && echo "the reaped child's pid, taken by another process, was left alone"
exit "$status"
