#!/usr/bin/env bash
# Builds the Debian package of this tree (dpkg-buildpackage, tests included) and puts the source
# package, the .deb, its debug symbols, the .buildinfo and the .changes into OUTDIR, with the
# build's log; any ARG goes to dpkg-buildpackage (-a arm64 -Pcross,nocheck cross-builds it).
#   scripts/build-deb.sh OUTDIR [ARG...]
set -euo pipefail
usage="usage: scripts/build-deb.sh OUTDIR [ARG...]"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:?$usage}")
source "$root/scripts/ensure-packages.sh"
# dpkg-buildpackage checks for build-essential beside the Build-Depends, which name valgrind
# through valgrind-if-available (empty where valgrind does not exist).
ensure_packages "${TEST_PACKAGES[@]}" build-essential debhelper dpkg-dev valgrind-if-available

# dpkg-buildpackage works inside the source tree and writes its results beside it: a copy keeps
# both this tree and its parent clean. Build trees and untracked files stay out of the copy.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/hues"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null --files-from=- --ignore-failed-read -cf - | tar -C "$scratch/hues" -xf -
else
  tar -C "$root" --exclude=./build -cf - . | tar -C "$scratch/hues" -xf -
fi

mkdir -p "$out"
log=$out/build.log
echo "Building the package; log in $log"
if ! (cd "$scratch/hues" && dpkg-buildpackage -us -uc -j"$(nproc)" "${@:2}") >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "the package build failed; the log is $log" >&2
  exit 1
fi
cp "$scratch"/*.deb "$scratch"/*.dsc "$scratch"/*.tar.* "$scratch"/*.buildinfo "$scratch"/*.changes \
  "$out/"
ls "$out"
