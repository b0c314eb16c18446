#!/usr/bin/env bash
# installed_docs.sh HUES DOCDIR: the installed README (compressed or not) shows what HUES prints
# on the installed sample, and every relative link of the README leads to a file there.
set -euo pipefail
hues=$(realpath "$1")
docdir=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The transcript check reads README.md beside examples/, as in the source tree.
zcat -f "$docdir"/README.md* >"$work/README.md"
ln -s "$docdir/examples" "$work/examples"
"$here/../docs/readme_example.sh" "$hues" "$work"
echo "the README's example is what the installed hues prints on the installed sample"

status=0
links=$(grep -oP '\]\(\K[^):#]+(?=\))' "$work/README.md" | sort -u)
for link in $links; do
  if [ -e "$docdir/$link" ]; then
    echo "link $link: $docdir/$link"
  else
    echo "link $link: no such file in $docdir"
    status=1
  fi
done
exit "$status"
