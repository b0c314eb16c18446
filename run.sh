#!/usr/bin/env bash
# Installs what is missing, builds hues (the release preset) and runs it with the arguments
# given, unchanged; with none, on the bundled sample.
#   ./run.sh [ARG...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}"

(cd "$root" && cmake --preset release >/dev/null &&
  cmake --build --preset release --target hues -j "$(nproc)" >/dev/null)

if [ $# -eq 0 ]; then
  # From the root, so that the "File:" line reads as in the README.
  cd "$root"
  set -- examples/sample.png
fi
# Named as if installed, so that the usage line shows no build path.
exec -a hues "$root/build/release/hues" "$@"
