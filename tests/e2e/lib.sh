# Sourced by the cases that need more than the hues on PATH.

# hues_unprivileged CHECK-PATH ARGS...: runs hues with ARGS as a user that permissions apply to.
# Root passes every permission check, so as root hues runs as nobody (65534) from a copy in the
# working directory, which needs no access to the build tree. Exits 77 (skip) when CHECK-PATH can
# still be read by that user, since the case would then show nothing.
hues_unprivileged() {
  local check=$1
  shift
  local run=()
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || exit 77
    cp "$HUES_BIN" ./.hues
    chmod 755 . ./.hues
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${run[@]}" test -r "$check" && exit 77
    "${run[@]}" ./.hues "$@"
  else
    [ -r "$check" ] && exit 77
    hues "$@"
  fi
}

# stdout_of ARGS...: what one run of hues prints, with its exit status on a line of its own.
stdout_of() {
  local status=0
  hues "$@" || status=$?
  echo "[exit $status]"
}

# same_on_every_run ARGS...: what hues prints for ARGS, after checking that a second run prints
# the same and ends the same; returns the first run's status.
same_on_every_run() {
  local first=0 second=0
  hues "$@" >first.out || first=$?
  hues "$@" >second.out || second=$?
  if ! cmp -s first.out second.out || [ "$first" -ne "$second" ]; then
    echo "two runs of hues $* differ" >&2
  fi
  cat first.out
  return "$first"
}
