# Sourced by the entry scripts: ensure_packages PKG... installs the Debian packages that are
# missing, as root or through sudo, and otherwise says what to run. Everything it prints, apt's
# progress included, goes to standard error, so that the callers' standard output stays theirs.

# What a package is for, as the list of packages to install says it.
package_purpose() {
  case "$1" in
    cmake | make | g++ | pkg-config) echo "to build hues" ;;
    libstb-dev) echo "the image decoder, compiled into hues" ;;
    libdeflate-dev) echo "the PNG inflater, linked into hues" ;;
    libgtest-dev) echo "the unit tests" ;;
    libjpeg62-turbo-dev | zlib1g-dev) echo "drawing the test images" ;;
    valgrind | valgrind-if-available) echo "the memory checks of the end-to-end tests" ;;
    groff-base) echo "the check of the man page" ;;
    strace) echo "the sandbox test of the calls after the filters" ;;
    clang | libclang-rt-14-dev) echo "the fuzzing build" ;;
    llvm-14) echo "symbols in the fuzzing build's crash reports" ;;
    imagemagick) echo "drawing and converting images" ;;
    fonts-dejavu-core) echo "the labels of the palette swatches" ;;
    libjpeg-turbo-progs) echo "making the fuzzing corpus" ;;
    hyperfine | time | libbenchmark-dev | jq) echo "the benchmarks" ;;
    build-essential | debhelper | dpkg-dev) echo "building the Debian package" ;;
    lintian | devscripts | man-db | autopkgtest) echo "checking the Debian package" ;;
    debootstrap) echo "the check on a fresh Debian 12 (scripts/check-fresh-root.sh)" ;;
    parallel | pv | openssh-client) echo "the batch recipes' tests and benchmark" ;;
    libwrap0) echo "the test ssh servers' sshd, unpacked from openssh-server, never installed" ;;
  esac
}

list_packages() {
  local pkg purpose
  for pkg in "$@"; do
    purpose=$(package_purpose "$pkg")
    if [ -n "$purpose" ]; then
      printf '  %-22s %s\n' "$pkg" "$purpose" >&2
    else
      printf '  %s\n' "$pkg" >&2
    fi
  done
}

ensure_packages() {
  local missing=() pkg
  # Once each: callers may name a package twice, as several machines share one emulator.
  for pkg in $(printf '%s\n' "$@" | awk '!seen[$0]++'); do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo=(sudo)
    elif [ -t 0 ] && command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "hues needs these Debian packages:" >&2
      list_packages "${missing[@]}"
      echo "Install them as root, then run this again:" >&2
      echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
  fi
  echo "Installing these Debian packages with apt-get:" >&2
  list_packages "${missing[@]}"
  apt_get "${sudo[@]}" update
  apt_get "${sudo[@]}" install -y --no-install-recommends "${missing[@]}"
}

# apt_get [sudo] ARG...: apt-get, which waits up to ten minutes for another apt or dpkg to let
# go of its lock, and tries a failed run again a minute later, as a lock taken between two of
# its steps fails it at once.
apt_get() {
  local runner=()
  [ "$1" != sudo ] || { runner=(sudo); shift; }
  local attempt
  for attempt in 1 2 3; do
    "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" >&2 &&
      return 0
    [ "$attempt" -eq 3 ] || { echo "apt-get $1 failed; trying again in a minute" >&2; sleep 60; }
  done
  return 1
}

# The packages every build needs, and those the tests add: strace for the sandbox's, which as
# root may not skip; the batch tests run GNU parallel, pv, python3 (the README's example) and two
# OpenSSH servers of their own (tests/batch/ssh_servers.sh), from an sshd unpacked, not
# installed: openssh-server would start the machine's own ssh service.
BUILD_PACKAGES=(cmake g++ make pkg-config libstb-dev libdeflate-dev)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev libjpeg62-turbo-dev zlib1g-dev
  valgrind groff-base strace parallel pv openssh-client libwrap0 python3)
