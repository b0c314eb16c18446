#!/usr/bin/env bash
# readme_links.sh SOURCE_DIR: every relative link of the README leads to a file that the Debian
# package installs beside it in /usr/share/doc/hues (debian/hues.docs, .examples, .links), so
# that the README read there has no dead link. Files only in the source tree are named in
# backquotes instead.
set -euo pipefail
cd "$1"
installed=$(
  cat debian/hues.docs
  sed 's|/\*$||' debian/hues.examples
  awk '!/^#/ && NF == 2 { sub(".*/", "", $2); print $2 }' debian/hues.links
)
failed=0
for link in $(grep -oP '\]\(\K[^):#]+(?=\))' README.md | sort -u); do
  found=0
  while read -r path; do
    [ "$link" = "$path" ] || [[ "$link" == "$path"/* ]] && found=1
  done <<<"$installed"
  if [ "$found" -eq 0 ]; then
    echo "README.md links $link, which the package does not install"
    failed=1
  fi
done
exit "$failed"
