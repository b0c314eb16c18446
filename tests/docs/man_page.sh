#!/usr/bin/env bash
# man_page.sh PAGE: the page renders without a warning at the usual terminal widths, and nothing
# in it is hyphenated: a hyphenated message would no longer be the one hues prints.
set -euo pipefail
page=$1
failed=0
for width in 60 80 100 120; do
  if ! rendered=$(groff -man -Tutf8 -P-c -P-bou -ww -rLL="${width}n" "$page" 2>&1); then
    echo "groff fails at $width columns"
    failed=1
  fi
  if grep -n $'\u2010\|warning' <<<"$rendered"; then
    echo "above: hyphenated words or warnings at $width columns"
    failed=1
  fi
done
exit "$failed"
