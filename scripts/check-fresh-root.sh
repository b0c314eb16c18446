#!/usr/bin/env bash
# Proves that a fresh Debian 12 needs nothing but this tree: debootstraps a minimal system (plus
# git) into DIR, copies the tree in, and in a chroot runs ./test.sh, ./run.sh and
# scripts/build-deb.sh out, then the package's autopkgtests on the package built, in a second
# minimal system, DIR.testbed, where autopkgtest installs only the package and each test's
# Depends, so that a dependency a test leaves out fails it there. Then no daemon
# may be enabled that was not before: a new *.wants or rc?.d link fails for ssh, a socket unit, a
# service that is not a oneshot, a timer of one, or an init script that starts a daemon; the
# oneshots and timers that the installed packages enable (GNU parallel's sysstat, man-db) are
# listed. No process may be left running in the chroot, listening or not. The mirror is the one
# this machine's apt sources name. DIR is wiped first and kept afterwards, for a look.
# Runs as root; /proc, /sys, /dev and /dev/pts are mounted in the chroots and unmounted on every
# exit.
#   scripts/check-fresh-root.sh [DIR]      (default: build/fresh-root)
set -euo pipefail
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(realpath -m "${1:-$src/build/fresh-root}")
testbed=$dir.testbed
source "$src/scripts/ensure-packages.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/check-fresh-root.sh debootstraps and chroots: run it as root" >&2
  exit 1
fi
ensure_packages debootstrap

mounts_under() {  # DIR: the mount points at or below DIR, deepest first
  awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

unmount_all() {
  local point
  for point in $(mounts_under "$dir") $(mounts_under "$testbed"); do
    umount -l "$point" || true
  done
}

# URI SUITE pairs of the Debian 12 archive lines of apt's sources, one-line and deb822 alike.
debian_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++
                       print $i, $(i + 1) }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'function flush() { if (types ~ /(^| )deb( |$)/) for (u in uris) for (s in suites)
                              print uris[u], suites[s]
                            delete uris; delete suites; types = "" }
         /^#/ { next }
         /^[ \t]*$/ { flush(); next }
         /^Types:/ { types = $0 }
         /^URIs:/ { for (i = 2; i <= NF; i++) uris[i] = $i }
         /^Suites:/ { for (i = 2; i <= NF; i++) suites[i] = $i }
         END { flush() }' "$file"
  done | awk '$2 ~ /^bookworm(-updates|-security)?$/'
}

mapfile -t sources < <(debian_sources)
mirror=$(printf '%s\n' "${sources[@]}" | awk '$2 == "bookworm" { print $1; exit }')
if [ -z "$mirror" ]; then
  echo "no bookworm archive in /etc/apt/sources.list or /etc/apt/sources.list.d/" >&2
  exit 1
fi

for root in "$dir" "$testbed"; do
  if [ -n "$(mounts_under "$root")" ]; then
    echo "something is still mounted under $root:" >&2
    mounts_under "$root" >&2
    exit 1
  fi
done
rm -rf --one-file-system "$dir" "$testbed" "$dir.autopkgtest"
trap unmount_all EXIT

# make_root ROOT [PACKAGE,...]: a minimal Debian 12 in ROOT, with the packages named, this
# machine's mirrors in its apt sources, and what the runs in it use mounted.
make_root() {
  mkdir -p "$1"
  echo "debootstrap of Debian 12 (minbase${2:+, $2}) into $1"
  debootstrap --variant=minbase ${2:+--include=$2} bookworm "$1" "$mirror" \
    >"$1.debootstrap.log" 2>&1 || { tail -n 20 "$1.debootstrap.log"; return 1; }
  printf '%s\n' "${sources[@]}" | sort -u | awk '{ print "deb", $1, $2, "main" }' \
    >"$1/etc/apt/sources.list"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  # A bind of ROOT onto itself makes it a mount point, as a namespace made inside (the test
  # sshd's) needs; the rest are what the builds and tests use.
  mount --bind "$1" "$1"
  mount --make-private "$1"
  mount -t proc proc "$1/proc"
  mount -t sysfs sysfs "$1/sys"
  mount --bind /dev "$1/dev"
  mount --bind /dev/pts "$1/dev/pts"
}

start=$SECONDS
make_root "$dir" git

git -C "$src" ls-files -z --cached --others --exclude-standard |
  tar -C "$src" --null --files-from=- --ignore-failed-read -cf - |
  { mkdir -p "$dir/root/hues" && tar -C "$dir/root/hues" -xf -; }

services() {  # the service links in the chroot: enabled units and init scripts
  (cd "$dir" && find etc/systemd etc/rc?.d -xdev \( -path '*.wants/*' -o -path 'etc/rc?.d/S*' \) \
    2>/dev/null | sort)
}
services >"$dir.services-before"

status=0
echo "in the chroot: ./test.sh, ./run.sh, scripts/build-deb.sh out"
if ! chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  CI="${CI:-}" bash -c 'cd /root/hues && ./test.sh && ./run.sh && scripts/build-deb.sh out' \
  </dev/null >"$dir.log" 2>&1; then
  tail -n 40 "$dir.log"
  echo "the runs in the fresh root failed; the log is $dir.log"
  status=1
fi
grep -E '^[0-9]+% tests passed|^skipped: |^#[0-9A-F]{6}$|\.deb$' "$dir.log" || true

# The package's autopkgtests on the package just built, in a root of their own that holds nothing
# but what autopkgtest installs there: the package and each test's Depends. The root is thrown
# away and checked below for anything left running, so the tests that want a container of their
# own (the ssh servers) and the network (to fetch their sshd) run here too.
if [ "$status" -eq 0 ]; then
  testbed_start=$SECONDS
  make_root "$testbed" || status=1
fi
if [ "$status" -eq 0 ]; then
  echo "autopkgtest in a testbed of the package and its tests' Depends alone:"
  ensure_packages autopkgtest
  if ! autopkgtest --ignore-restrictions=isolation-container,needs-internet \
    -o "$dir.autopkgtest" "$dir"/root/hues/out/hues_*.deb "$dir/root/hues" -- chroot "$testbed" \
    >"$dir.autopkgtest.log" 2>&1; then
    tail -n 40 "$dir.autopkgtest.log"
    echo "autopkgtest failed; the log is $dir.autopkgtest.log"
    status=1
  fi
  cat "$dir.autopkgtest/summary" 2>/dev/null || true
  echo "the testbed and its autopkgtests took $((SECONDS - testbed_start)) s"
fi

unit_file() {  # NAME: the unit's file in the chroot
  local base
  for base in etc/systemd/system lib/systemd/system usr/lib/systemd/system; do
    [ -f "$dir/$base/$1" ] && { echo "$dir/$base/$1"; return; }
  done
  return 1
}

daemon_in() {  # LINK: says why the unit or init script LINK enables runs a daemon, if it does
  local name=${1##*/} file type
  name=${name#S[0-9][0-9]}
  case "$name" in
    ssh*) echo "the ssh service"; return ;;
    *.socket) echo "a socket unit"; return ;;
    *.timer)
      file=$(unit_file "$name") || { echo "no unit file"; return; }
      name=$(awk -F= '$1 == "Unit" { print $2 }' "$file")
      name=${name:-${1##*/}}
      name=${name%.timer}
      name=${name%.service}.service ;;
  esac
  # systemd runs a native unit of the same name in place of an init script.
  if [[ "$1" == etc/rc?.d/* ]]; then
    if ! unit_file "$name.service" >/dev/null; then
      if grep -q start-stop-daemon "$dir/etc/init.d/$name"; then
        echo "an init script of a daemon"
      fi
      return 0
    fi
    name=$name.service
  fi
  file=$(unit_file "$name") || { echo "no unit file"; return; }
  type=$(awk -F= '$1 == "Type" { print $2 }' "$file")
  [ "$type" = oneshot ] || echo "a service of type ${type:-simple}"
}

services >"$dir.services-after"
while read -r link; do
  why=$(daemon_in "$link")
  if [ -n "$why" ]; then
    echo "the runs enabled $link: $why"
    status=1
  else
    echo "enabled by a package installed, no daemon: $link"
  fi
done < <(comm -13 "$dir.services-before" "$dir.services-after")
# A process still running in a chroot is a daemon the runs left behind.
left=()
for proc in /proc/[0-9]*; do
  case $(readlink "$proc/root" 2>/dev/null) in
    "$dir" | "$testbed") left+=("${proc#/proc/}") ;;
  esac
done
if [ ${#left[@]} -gt 0 ]; then
  echo "processes left running in the fresh root:"
  ps -o pid,args -p "$(IFS=,; echo "${left[*]}")" || true
  ss -ltnup | grep -E "pid=($(IFS='|'; echo "${left[*]}"))," || true
  kill "${left[@]}" 2>/dev/null || true
  status=1
fi
[ "$status" -eq 0 ] &&
  echo "fresh Debian 12: test.sh, run.sh and build-deb.sh passed; no daemon enabled, no" \
    "process left, in $((SECONDS - start)) s"
exit "$status"
