#!/usr/bin/env bash
# same_output.sh HUES UNSANDBOXED DIR: every file in DIR must give the same output and status
# under the sandbox as without it. A call on the decoding path that the filter forgot would
# turn a good image into "Failed to load image" here.
set -euo pipefail
hues=$(realpath "$1")
unsandboxed=$(realpath "$2")
dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=0 differing=0
for file in "$dir"/*; do
  [ -f "$file" ] || continue
  files=$((files + 1))
  sandboxed_status=0 unsandboxed_status=0
  "$hues" "$file" >"$work/sandboxed" 2>&1 || sandboxed_status=$?
  "$unsandboxed" "$file" >"$work/unsandboxed" 2>&1 || unsandboxed_status=$?
  if [ "$sandboxed_status" -ne "$unsandboxed_status" ] ||
    ! cmp -s "$work/sandboxed" "$work/unsandboxed"; then
    echo "differs under the sandbox: $file (status $sandboxed_status, without $unsandboxed_status)"
    diff "$work/unsandboxed" "$work/sandboxed" || true
    differing=$((differing + 1))
  fi
done
echo "$files files, $differing differ"
[ "$files" -gt 0 ] && [ "$differing" -eq 0 ]
