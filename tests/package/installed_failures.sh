#!/usr/bin/env bash
# installed_failures.sh HUES: a damaged and an unknown file end in the exact message, status 1
# and nothing on standard error.
set -euo pipefail
hues=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '\211PNG\r\n\032\n\000\000\000\015IHDR\000\000\000\004' >damaged.png
printf '\377\330\377\340\000\020JFIF\000' >damaged.jpg
printf 'GIF89a\001\000\001\000\000\000\000;' >unknown.gif

status=0
# FILE, then the output expected (printf escapes)
while read -r file expected; do
  code=0
  "$hues" "$file" >out 2>err || code=$?
  printf "$expected" >want
  if ! cmp -s out want; then
    echo "$file: printed"; od -c out; echo "not"; od -c want; status=1
  elif [ "$code" -ne 1 ]; then
    echo "$file: status $code, not 1"; status=1
  elif [ -s err ]; then
    echo "$file: wrote to standard error:"; cat err; status=1
  else
    echo "$file: the message, status 1, nothing on standard error"
  fi
done <<'CASES'
damaged.png File: damaged.png\nPNG detected\nFailed to load image\n
damaged.jpg File: damaged.jpg\nJPEG detected\nFailed to load image\n
unknown.gif File: unknown.gif\nUnkown format!\n
CASES
exit "$status"
