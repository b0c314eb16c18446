#!/usr/bin/env bash
# readme_example.sh HUES SOURCE_DIR: the README's example transcript is what HUES prints on the
# bundled sample, run from the root as ./run.sh runs it.
set -euo pipefail
hues=$(realpath "$1")
cd "$2"
command='$ hues examples/sample.png'
# The lines after the command, up to the end of its code block.
expected=$(awk -v command="$command" '
  found && /^```/ { exit }
  found { print }
  $0 == command { found = 1 }' README.md)
if [ -z "$expected" ]; then
  echo "README.md has no transcript of: $command"
  exit 1
fi
actual=$("$hues" examples/sample.png)
if [ "$expected" != "$actual" ]; then
  echo "README.md shows:"
  printf '%s\n' "$expected"
  echo "hues prints:"
  printf '%s\n' "$actual"
  exit 1
fi
