# Sourced by the cases that need more than the hues on PATH.

# hues_unprivileged CHECK-PATH ARGS...: runs hues with ARGS as a user that permissions apply to.
# Root passes every permission check, so as root hues runs as nobody (65534) from a copy in the
# working directory, which needs no access to the build tree. Exits 77 (skip) when CHECK-PATH can
# still be read by that user, since the case would then show nothing.
hues_unprivileged() {
  local check=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    [ -r "$check" ] && exit 77
    hues "$@"
    return
  fi
  command -v setpriv >/dev/null || exit 77
  local nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  cp "$HUES_BIN" ./.hues
  chmod 755 . ./.hues
  "${nobody[@]}" test -r "$check" && exit 77
  "${nobody[@]}" ./.hues "$@"
}

# stdout_of ARGS...: what one run of hues prints, then "[exit N]" right after it, so that a
# missing final newline shows.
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
