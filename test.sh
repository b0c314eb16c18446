#!/usr/bin/env bash
# Installs what is missing, builds hues and its tests, and runs every test through CTest.
#   ./test.sh             unit tests, end-to-end tests of the binary, fuzz corpus replay
#   ./test.sh --sanitize  the same suite built with AddressSanitizer and UBSan (build/asan)
#   ./test.sh --fuzz SEC  each fuzz target for SEC seconds from the committed corpus (clang)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/ensure-packages.sh"

mode=${1:-}

# CI treats warnings as errors, as the developers' presets do; a user's newer compiler may warn
# where this one does not, and that must not stop the build.
strict=()
if [ "${CI:-}" = true ]; then strict=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON); fi

configure() {  # DIR CMAKE-ARGS...: only the first time; later builds reconfigure as needed
  local dir=$1
  shift
  [ -f "$dir/CMakeCache.txt" ] || cmake -S "$root" -B "$dir" "$@" >/dev/null
}

run_suite() {  # DIR CMAKE-ARGS...
  local dir=$1
  configure "$@"
  cmake --build "$dir" -j "$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

case "$mode" in
  "")
    ensure_packages "${TEST_PACKAGES[@]}"
    run_suite "$root/build/test" -DCMAKE_BUILD_TYPE=Release "${strict[@]}"
    ;;
  --sanitize)
    ensure_packages "${TEST_PACKAGES[@]}"
    run_suite "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DHUES_SANITIZE=ON "${strict[@]}"
    ;;
  --fuzz)
    seconds=${2:?usage: ./test.sh --fuzz SECONDS}
    ensure_packages "${TEST_PACKAGES[@]}" clang libclang-rt-14-dev llvm-14
    exec "$root/fuzz/run.sh" "$root/build/fuzz" "$seconds" "${strict[@]}"
    ;;
  *)
    echo "usage: ./test.sh [--sanitize | --fuzz SECONDS]" >&2
    exit 2
    ;;
esac
