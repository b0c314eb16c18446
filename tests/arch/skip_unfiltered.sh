#!/usr/bin/env bash
# skip_unfiltered.sh EMULATOR HUES_FAULT IMAGE [TEST...]: stands in for a sandbox test of a
# cross build whose programs run under qemu-user. qemu-user refuses prctl(PR_SET_SECCOMP), so hues
# decodes there with no filter at all; this shows it (the fault build, told to create a file
# inside the decoder, creates it) and skips (77), saying why. The filter itself is proved on a
# kernel of the architecture (scripts/check-architectures.sh). TEST, the sandbox test's own command,
# is not run. Should an emulator ever run the filter, the refusal shows and the test fails,
# asking for the real sandbox tests there.
set -euo pipefail
emulator=$1
hues_fault=$(realpath "$2")
image=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

status=0
HUES_FAULT=create "$emulator" "$hues_fault" "$image" >stdout 2>&1 || status=$?
if [ -e escaped ]; then
  echo "skipped: under $(basename "$emulator") the seccomp filter is not in force (qemu-user" \
    "refuses PR_SET_SECCOMP): a file creation inside the decoder went through (status $status)"
  exit 77
fi
echo "the decoder's file creation was refused under $(basename "$emulator") (status $status):"
cat stdout
echo "the filter is in force here, so the sandbox tests must run through the emulator"
exit 1
