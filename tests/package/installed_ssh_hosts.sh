#!/usr/bin/env bash
# installed_ssh_hosts.sh HUES: the README's multi-host recipes (tests/batch/check_ssh_hosts.sh)
# with an installed HUES, on fixtures drawn by the project's own generator, built here in a scratch
# directory. Exits 77 (skip), saying why, where the test ssh servers cannot start.
set -euo pipefail
hues=$(realpath "$1")
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test preset's settings, in a build directory of this test's own.
(cd "$src" && cmake --preset test -B "$work/build") >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target hues_fixtures -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
HUES_SSHD_CACHE=$work/openssh-server \
  "$src/tests/batch/check_ssh_hosts.sh" "$hues" "$work/build/fixtures" "$src/README.md"
