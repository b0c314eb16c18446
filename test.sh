#!/usr/bin/env bash
# Installs what is missing, builds hues and its tests from a preset, and runs them through CTest.
#   ./test.sh                     every test: unit, end-to-end, corpus output and replay, batch
#   ./test.sh --sanitize          the same suite under AddressSanitizer and UBSan (preset asan)
#   ./test.sh --fuzz SECONDS      each fuzz target for SECONDS from the committed corpus (clang)
#   ./test.sh --set-exact-output  rewrites the expected output of the end-to-end cases and of the
#                                 corpus from a run of the current hues, for review in git diff
#   ./test.sh --preserve          every test, keeping a failing case's scratch directory
# The plain suite builds the test preset, or ci (warnings as errors) when CI=true: a user's newer
# compiler may warn where this one does not, and that must not stop the build. Each test that
# skipped is listed after CTest's summary with the reason it gave.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/ensure-packages.sh"
cd "$root"

preset=test
[ "${CI:-}" = true ] && preset=ci

# skipped BUILD-DIR CTEST-OUTPUT: each test CTest's output lists as skipped, with its reason: the
# "skipped:" lines of its output in CTest's log, else its last line.
skipped() {
  local name
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$2" | while read -r name; do
    awk -v name="$name" '
      $2 == "Test:" && $3 == name { test = 1; next }
      test && /^Output:$/ { getline; output = 1; next }
      output && /^<end of output>$/ { exit }
      output && NF { last = $0
                     if (sub(/^[Ss]kipped: */, "")) reasons = reasons "; " $0 }
      END { if (reasons == "") reasons = "; " (last == "" ? "no reason given" : last)
            print "skipped: " name ": " substr(reasons, 3) }' "$1/Testing/Temporary/LastTest.log"
  done
}

suite() {  # PRESET CTEST-ARG...
  local name=$1 dir status=0
  shift
  dir=$(cmake --preset "$name" | sed -n 's/^-- Build files have been written to: //p')
  cmake --build --preset "$name" -j "$(nproc)"
  ctest --preset "$name" --parallel "$(nproc)" "$@" | tee "$dir/ctest.out" || status=$?
  skipped "$dir" "$dir/ctest.out"
  return "$status"
}

case "${1:-}" in
  "")
    ensure_packages "${TEST_PACKAGES[@]}"
    suite "$preset"
    ;;
  --sanitize)
    ensure_packages "${TEST_PACKAGES[@]}"
    suite asan
    ;;
  --set-exact-output)
    ensure_packages "${TEST_PACKAGES[@]}"
    HUES_SET_EXACT_OUTPUT=1 suite "$preset" -L expected-output
    ;;
  --preserve)
    ensure_packages "${TEST_PACKAGES[@]}"
    HUES_PRESERVE=1 suite "$preset"
    ;;
  --fuzz)
    seconds=${2:?usage: ./test.sh --fuzz SECONDS}
    ensure_packages "${TEST_PACKAGES[@]}" clang libclang-rt-14-dev llvm-14
    exec "$root/fuzz/run.sh" "$seconds"
    ;;
  *)
    echo "usage: ./test.sh [--sanitize | --fuzz SECONDS | --set-exact-output | --preserve]" >&2
    exit 2
    ;;
esac
