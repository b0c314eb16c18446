#!/usr/bin/env bash
# no_skip_as_root.sh TEST...: runs TEST, a sandbox or fault test of this machine's unsanitized
# build, where as root it has everything it needs: a skip (77) then fails, after the test's own
# reason. Without root a test may still skip (only root may read a child's memory).
set -uo pipefail
"$@"
status=$?
if [ "$status" -eq 77 ] && [ "$(id -u)" -eq 0 ]; then
  echo "failed: as root, a sandbox or fault test of this build must run, not skip;" \
    "scripts/ensure-packages.sh (TEST_PACKAGES) installs what the tests need"
  exit 1
fi
exit "$status"
