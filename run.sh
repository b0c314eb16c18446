#!/usr/bin/env bash
# Installs what is missing, builds hues and runs it on IMAGE, or on the bundled sample.
#   ./run.sh [IMAGE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

build="$root/build/release"
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target hues -j "$(nproc)" >/dev/null

exec "$build/hues" "${1:-$root/examples/sample.png}"
