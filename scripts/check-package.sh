#!/usr/bin/env bash
# Builds the Debian package and judges it: lintian on the .changes, then an install on this
# machine with apt-get, the installed hues on the sample, hardening-check, man hues, and removal,
# after which dpkg must know no file of hues and /usr must hold exactly what it held before.
# Given DIR, it judges the package that scripts/build-deb.sh built there instead (CI's, built on
# a fresh Debian 12 by scripts/check-fresh-root.sh). Runs as root, as CI does; refuses to touch
# a machine where hues is installed already.
#   scripts/check-package.sh [DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/check-package.sh installs and removes the hues package: run it as root" >&2
  exit 1
fi
if dpkg-query -W hues >/dev/null 2>&1 || [ -e /usr/bin/hues ]; then
  echo "hues is installed on this machine already; remove it first" >&2
  exit 1
fi
ensure_packages lintian devscripts man-db

out=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hues >/dev/null || true
  fi
  rm -rf "$out"
}
trap cleanup EXIT
# apt fetches a local .deb as the unprivileged _apt user.
chmod 755 "$out"

if [ $# -gt 0 ]; then
  cp "$1"/hues[-_]* "$out/"
  echo "the package built in $1:"
  (cd "$out" && ls hues[-_]*)
else
  "$root/scripts/build-deb.sh" "$out"
fi
debs=("$out"/hues_*.deb)

echo "lintian:"
lintian --pedantic --info --fail-on error,warning,info,pedantic "$out"/hues_*.changes
echo "lintian --pedantic: no tag"

find /usr -xdev | sort >"$out/usr-before"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >/dev/null

# The README's transcript of hues on the sample, as the test suite checks the built binary.
"$root/tests/docs/readme_example.sh" /usr/bin/hues "$root"
echo "installed /usr/bin/hues: prints the README's transcript for the sample"

# Debian 12's C start files carry no IBT/SHSTK note, so no binary linked there can have one;
# every other check must pass.
hardening-check --nocfprotection /usr/bin/hues

man hues | grep -q 'print the dominant colours of a PNG or JPEG image' ||
  { echo "man hues does not show the manual" >&2; exit 1; }
echo "man hues: the manual opens"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hues >/dev/null
installed=0
if dpkg -L hues >/dev/null 2>&1; then
  echo "dpkg still lists files of hues after its removal" >&2
  exit 1
fi
find /usr -xdev | sort >"$out/usr-after"
if ! diff "$out/usr-before" "$out/usr-after"; then
  echo "removing hues did not leave /usr as it was" >&2
  exit 1
fi
echo "removed: dpkg lists nothing of hues, /usr is as it was"
