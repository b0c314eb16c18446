#!/usr/bin/env bash
# Installs what is missing, builds hues and runs it with the arguments given, unchanged; with
# none, on the bundled sample.
#   ./run.sh [ARG...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

build="$root/build/release"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hues -j "$(nproc)" >/dev/null

if [ $# -eq 0 ]; then
  # From the root, so that the "File:" line reads as in the README.
  cd "$root"
  set -- examples/sample.png
fi
# Named as if installed, so that the usage line shows no build path.
exec -a hues "$build/hues" "$@"
