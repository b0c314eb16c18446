#!/usr/bin/env bash
# version_agrees.sh VERSION SOURCE_DIR: the latest Debian changelog entry and the man page carry
# the version that project() sets, so that a release cannot change one and forget the others.
set -euo pipefail
version=$1
src=$2
status=0
latest=$(head -n 1 "$src/debian/changelog")
if [[ "$latest" != "hues ($version) "* ]]; then
  echo "debian/changelog begins '$latest', not 'hues ($version)'"
  status=1
fi
if ! grep -q "^\.TH HUES 1 \".*\" \"hues $version\"" "$src/doc/hues.1"; then
  echo "the .TH line of doc/hues.1 does not name hues $version"
  status=1
fi
exit "$status"
