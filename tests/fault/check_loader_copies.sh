#!/usr/bin/env bash
# check_loader_copies.sh HUES FINDER IMAGE: hues started with LD_LIBRARY_PATH, LD_PRELOAD and
# LD_AUDIT naming nothing that exists, each component holding the caller's secret, with the
# secret in GLIBC_TUNABLES (whose variable the loader points at a copy of its own), in an
# ordinary variable and in the image's path too, once into a file and once on a
# pseudo-terminal: once the child that decodes is under its filter, none of them is anywhere in
# its memory, where the loader had copied each component; the parent's memory, read the same
# way, holds them. HUES is the fault-injecting hues, whose decoder spins. The loader says on
# standard error that it cannot preload or audit: that is not hues's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../proc_lib.sh"
hues=$(realpath "$1")
finder=$(realpath "$2")
image=$(realpath "$3")
[ "${HUES_SANITIZED:-0}" = 1 ] && { echo "skipped: sanitizer builds run without the filter"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: only root may read the memory of a process that is not dumpable"; exit 77; }
# Where util-linux's script is missing (an architecture's small machine), the terminal run is.
places=(file)
if command -v script >/dev/null; then places+=(terminal); else echo "no script: no run on a terminal"; fi
work=$(mktemp -d)
runner=
trap '[ -z "$runner" ] || kill -KILL $runner $(started) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
secret="hues-secret-$$-$RANDOM$RANDOM"
needles=("llp-$secret-a" "llp-$secret-b" "pre-$secret-c" "pre-$secret-d" "aud-$secret-e"
  "var-$secret-f" "img-$secret-g" "tun-$secret-h")
cp "$image" "${needles[6]}.png"
# The variables for hues alone, set by the shell that then becomes it.
cat >start.sh <<START
export HUES_FAULT=spin LD_LIBRARY_PATH=/${needles[0]}:/${needles[1]}
export LD_PRELOAD='/${needles[2]}.so /${needles[3]}.so' LD_AUDIT=/${needles[4]}.so
export ORDINARY=${needles[5]} GLIBC_TUNABLES=glibc.malloc.tcache_count=7:${needles[7]}=1
exec -a hues-loader-test $(printf %q "$hues") ${needles[6]}.png
START

# started: the pid of the hues this test started, by the name it runs under (no pgrep on an
# architecture's small machine).
started() {
  local cmdline name
  for cmdline in /proc/[0-9]*/cmdline; do
    name=
    read -r -d '' name <"$cmdline" 2>/dev/null || true
    [ "$name" != hues-loader-test ] || { cmdline=${cmdline#/proc/}; echo "${cmdline%/cmdline}"; }
  done
}

failed=0
for where in "${places[@]}"; do
  if [ "$where" = file ]; then
    bash start.sh >stdout 2>stderr &
  else
    script -qec "bash start.sh" /dev/null >stdout 2>stderr &
  fi
  runner=$!
  parent= child=
  for _ in $(seq 900); do
    parent=$(started | head -n 1)
    [ -n "$parent" ] && child=$(first_child "$parent")
    [ -n "$child" ] && filtered "$child" && break
    child=
    sleep 0.05
  done
  if [ -z "$child" ]; then
    echo "$where: no child of hues under a filter"
    failed=1
  else
    for needle in "${needles[@]}"; do
      status=0
      "$finder" "$child" "$needle" >/dev/null || status=$?
      case $status in
        1) ;;
        0) echo "$where: the child holds $needle"; "$finder" "$child" "$needle"; failed=1 ;;
        *) echo "$where: cannot read the child's memory"; failed=1 ;;
      esac
    done
    "$finder" "$parent" "${needles[0]}" >/dev/null ||
      { echo "$where: the parent does not hold ${needles[0]}: the search proves nothing"; failed=1; }
  fi
  # hues's child spins until hues dies, and dies with it.
  kill -KILL $(started) "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  runner=
done
[ "$failed" -eq 0 ] && echo "the child held none of ${#needles[@]} copies (${places[*]})"
exit "$failed"
