#!/usr/bin/env bash
# Builds hues for every Debian architecture it is made for and proves each build, as root:
#   scripts/check-architectures.sh [PART...] [ARCH...]
# every part when none is named, every architecture (and every machine of the vm part) when
# none is; an ARCH also selects the machines that run its build.
#   native   an i686 build on this x86-64 kernel: its whole test suite, the filter in force
#   user     a static cross build per architecture: unit and end-to-end tests under qemu-user,
#            output byte for byte amd64's on the fixtures and the fuzz corpus
#   vm       Debian's own kernels booted under qemu-system with a small initramfs: the filter
#            in force, the sandbox and fault tests, output byte for byte amd64's; mipsel's build
#            on its own kernel and on mips64el's, whose o32 entry it uses there
#   package  the Debian package cross-built for arm64 (-Pcross,nocheck)
# Each part prints what it ran, what it found and how long it took, and skips, saying why, what
# cannot run here. Builds and downloads go to build/arch/. Adds the foreign architectures to dpkg
# (their kernels, busybox and build dependencies come from the archive); nothing else does.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
arch_tests=$root/tests/arch
work=$root/build/arch

# The architectures hues is built for, besides this machine's amd64 and i386, which runs natively.
# Debian 12's release architectures: the others (riscv64, ppc64) have no libdeflate there.
USER_ARCHES=(arm64 armel armhf mips64el mipsel ppc64el s390x)
# The machines booted under qemu-system, each a build on a Debian 12 kernel: an architecture's
# own where it boots here, named so; armel's programs run on armhf's kernel, and mipsel's on
# mips64el's too.
VM_MACHINES=(arm64 armel armhf mips64el mipsel mipsel-on-mips64el ppc64el s390x)
declare -A MACHINE_BUILD=([mipsel-on-mips64el]=mipsel)
declare -A KERNEL_ARCH=([armel]=armhf [mipsel-on-mips64el]=mips64el)
# The Debian kernel package of each kernel's architecture, and the emulator of its machine.
declare -A KERNEL_PACKAGE=([arm64]=linux-image-arm64 [armhf]=linux-image-armmp
  [mips64el]=linux-image-5kc-malta [mipsel]=linux-image-4kc-malta
  [ppc64el]=linux-image-powerpc64le [s390x]=linux-image-s390x)
declare -A QEMU_SYSTEM=([arm64]=qemu-system-arm [armhf]=qemu-system-arm
  [mips64el]=qemu-system-mips [mipsel]=qemu-system-mips [ppc64el]=qemu-system-ppc
  [s390x]=qemu-system-misc)
machine_build() { echo "${MACHINE_BUILD[$1]:-$1}"; }
kernel_arch() { echo "${KERNEL_ARCH[$1]:-$1}"; }

failures=()
fail() { failures+=("$1"); echo "FAILED: $1"; }

toolchain_value() {  # ARCH NAME: a variable the architecture's toolchain file sets
  sed -n "s/^set($2 \(.*\))$/\1/p" "$root/cmake/toolchains/$1.cmake"
}

timed() {  # NAME COMMAND...: runs a part and says how long it took
  local name=$1 started=$SECONDS
  shift
  echo "=== $name"
  "$@"
  echo "=== $name: $((SECONDS - started)) s"
}

# ARCH: libdeflate.a of ARCH, from its libdeflate-dev unpacked under build/arch/deps, not
# installed: installing it would install ARCH's C library beside this machine's, which apt
# refuses whenever the archive holds another version of it for ARCH (armel's lags behind).
deflate_archive() {
  local dir=$work/deps/$1
  if ! compgen -G "$dir/libdeflate-dev_*.deb" >/dev/null; then
    add_architectures "$1"
    mkdir -p "$dir"
    (cd "$dir" && apt-get download -q=2 "libdeflate-dev:$1") >&2
    dpkg-deb -x "$dir"/libdeflate-dev_*.deb "$dir/root"
  fi
  find "$dir/root" -name libdeflate.a
}

# ARCH [CMAKE-ARG...]: configures and builds build/arch/ARCH from its preset (amd64's fixtures)
build() {
  local arch=$1 dir=$work/$1
  shift
  # Configured on every run, so that the log says what this tree's configuring says of the
  # filter: a status line, or a warning that there is none.
  (cd "$root" && cmake --preset "$arch" "$@") >"$work/$arch.configure.log" 2>&1 ||
    { tail -n 30 "$work/$arch.configure.log"; return 1; }
  sed -n 's/^\(-- \| *\)\(hues: .*\)/\2/p' "$work/$arch.configure.log"
  cmake --build "$dir" -j "$(nproc)" >"$work/$arch.build.log" 2>&1 ||
    { tail -n 30 "$work/$arch.build.log"; return 1; }
}

write_transcripts() {  # OUTDIR COMMAND...: what COMMAND prints for each fixture and corpus file
  local out=$1
  shift
  mkdir -p "$out"
  "$arch_tests/transcript.sh" "$work/amd64/fixtures" "$@" >"$out/fixtures.transcript"
  "$arch_tests/transcript.sh" "$root/fuzz/corpus/decode" "$@" >"$out/corpus.transcript"
}

compare_transcripts() {  # ARCH: its transcripts against amd64's, byte for byte
  local arch=$1 set
  for set in fixtures corpus; do
    local mine=$work/$arch/transcripts/$set.transcript reference=$work/amd64/transcripts/$set.transcript
    if cmp -s "$reference" "$mine"; then
      echo "$arch: $set: $(grep -c '^== ' "$mine") files, output identical to amd64"
    else
      diff "$reference" "$mine" | head -n 40 || true
      fail "$arch: $set: output differs from amd64"
    fi
  done
}

run_ctest() {  # ARCH CTEST-ARG...: the build's tests; prints the count and each failed test
  local arch=$1 log=$work/$1.ctest.log status=0
  shift
  ctest --test-dir "$work/$arch" -j "$(nproc)" --output-on-failure "$@" >"$log" 2>&1 || status=$?
  echo "$arch: $(grep -m 1 'tests passed' "$log" || echo 'ctest ran no test')"
  sed -n '/^The following tests FAILED:/,/^Errors/s/^\s*[0-9]* - \(.*\)/\1/p' "$log" |
    sed "s/^/$arch: failed: /"
  return "$status"
}

reference() {
  ensure_packages "${TEST_PACKAGES[@]}"
  build amd64
  write_transcripts "$work/amd64/transcripts" "$work/amd64/hues"
  echo "amd64: transcripts of $(grep -c '^== ' "$work/amd64/transcripts/fixtures.transcript") fixtures" \
    "and $(grep -c '^== ' "$work/amd64/transcripts/corpus.transcript") corpus files"
}

# An image long enough to decode that its run can be looked at on the fastest machine (at 2048 x
# 2048 arm64's once ended first), and small enough for mipsel's, whose kernel sees about 240 MB:
# hues peaks at about 100 MB on it.
LARGE_SIDE=4096
large=$work/large-$LARGE_SIDE.png
large_png() {
  [ -f "$large" ] || python3 "$root/tests/large_png.py" "$large" "$LARGE_SIDE"
}

native() {
  selected i386 || return 0
  ensure_packages g++-i686-linux-gnu googletest python3
  build i386 -DHUES_DEFLATE_LIBRARY="$(deflate_archive i386)" || { fail "i386: build"; return; }
  # Everything, the sandbox and fault tests included: this kernel runs i386 programs itself.
  run_ctest i386 || fail "i386: ctest (log: $work/i386.ctest.log)"
  large_png
  "$work/i386/tests/seccomp_while_decoding" "$work/i386/hues" "$large" |
    sed 's/^/i386: /' || fail "i386: the filter in force while decoding"
  write_transcripts "$work/i386/transcripts" "$work/i386/hues"
  compare_transcripts i386
}

cross_build() {  # ARCH: its cross build, brought up to date with this tree
  ensure_packages "g++-$(toolchain_value "$1" HUES_TRIPLET)" googletest
  build "$1" -DHUES_DEFLATE_LIBRARY="$(deflate_archive "$1")"
}

user_one() {  # ARCH
  local arch=$1 qemu
  qemu=/usr/bin/$(toolchain_value "$arch" HUES_QEMU)
  cross_build "$arch" || { fail "$arch: build"; return; }
  # The fault, docs and batch tests start hues as a program of this machine, which it is not;
  # the fault tests run on the architecture's own kernel (part vm).
  run_ctest "$arch" -E '^(batch|docs|fault)\.' ||
    fail "$arch: ctest under $(basename "$qemu") (log: $work/$arch.ctest.log)"
  grep -m 1 -h '^skipped: under' "$work/$arch/Testing/Temporary/LastTest.log" | sed "s/^/$arch: sandbox tests /" || true
  write_transcripts "$work/$arch/transcripts" "$qemu" "$work/$arch/hues"
  compare_transcripts "$arch"
  # prctl(PR_SET_SECCOMP = 22, SECCOMP_MODE_FILTER = 2, ...), as qemu's -strace writes it.
  local asks
  asks=$("$qemu" -strace "$work/$arch/hues" "$work/amd64/fixtures/rgb_1x1.png" 2>&1 >/dev/null |
    grep -m 1 -o 'prctl(22,2,.*' || true)
  [ -n "$asks" ] && echo "$arch: hues asks for its filter, which qemu-user refuses: $asks" ||
    fail "$arch: hues never asks for its filter"
}

user() {
  ensure_packages qemu-user-static googletest
  local arch
  for arch in "${USER_ARCHES[@]}"; do
    selected "$arch" || continue
    user_one "$arch"
  done
}

add_architectures() {  # ARCH...: lets apt fetch their packages
  local arch added=0
  for arch in "$@"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" && continue
    dpkg --add-architecture "$arch"
    added=1
  done
  [ "$added" = 0 ] || DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update >/dev/null
}

# The kernels, busybox-static and bash-static of MACHINE..., in one download into
# build/arch/debs; KERNEL_OF names each kernel architecture's kernel package.
declare -A KERNEL_OF=()
vm_download() {  # MACHINE...
  local machine kernel_arch wanted=() name
  mkdir -p "$work/debs"
  for machine in "$@"; do
    kernel_arch=$(kernel_arch "$machine")
    # The metapackage names the current kernel; its package holds the image.
    name=$(apt-cache depends "${KERNEL_PACKAGE[$kernel_arch]}:$kernel_arch" |
      sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
    KERNEL_OF[$kernel_arch]=$name
    wanted+=("$name:$kernel_arch" "busybox-static:$(machine_build "$machine")"
      "bash-static:$(machine_build "$machine")")
  done
  local missing=()
  for name in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    compgen -G "$work/debs/${name%%:*}_*_${name##*:}.deb" >/dev/null || missing+=("$name")
  done
  [ ${#missing[@]} -eq 0 ] || (cd "$work/debs" && apt-get download -q=2 "${missing[@]}" 2>/dev/null)
}

# MACHINE: the static busybox, bash and setpriv of its build's architecture, and its kernel,
# under build/arch/vm/MACHINE
vm_prepare() {
  local arch kernel_arch dir=$work/vm/$1 kernel
  arch=$(machine_build "$1")
  kernel_arch=$(kernel_arch "$1")
  mkdir -p "$dir/tools"
  dpkg-deb --fsys-tarfile "$work"/debs/busybox-static_*_"$arch".deb | tar -xO ./bin/busybox >"$dir/tools/busybox"
  dpkg-deb --fsys-tarfile "$work"/debs/bash-static_*_"$arch".deb | tar -xO ./bin/bash-static >"$dir/tools/bash"
  "$(toolchain_value "$arch" HUES_TRIPLET)-g++" -static -O2 -o "$dir/tools/setpriv" "$arch_tests/setpriv.cpp"
  chmod 755 "$dir/tools"/*
  kernel=$(ls "$work/debs/${KERNEL_OF[$kernel_arch]}"_*_"$kernel_arch".deb)
  rm -rf "$dir/boot"
  dpkg-deb --fsys-tarfile "$kernel" | tar -x -C "$dir" --wildcards './boot/vmlinu*'
  echo "$1: $arch's build, kernel $(basename "$kernel")"
}

boot() {  # MACHINE OUT: boots the machine with its build; its log is build/arch/vm/MACHINE.log
  local machine=$1 dir=$work/vm/$1
  "$arch_tests/boot_vm.sh" "$machine" "$(kernel_arch "$machine")" "$work/$(machine_build "$machine")" \
    "$dir"/boot/vmlinu* "$dir/tools" "$large" "$work/amd64/transcripts" "$2"
}

vm() {
  local machine machines=() packages=(cpio python3) pids=() arch
  local -A unbuilt=()
  for machine in "${VM_MACHINES[@]}"; do
    selected "$(machine_build "$machine")" || continue
    machines+=("$machine")
    packages+=("${QEMU_SYSTEM[$(kernel_arch "$machine")]}")
  done
  [ ${#machines[@]} -gt 0 ] || return 0
  ensure_packages "${packages[@]}"
  for machine in "${machines[@]}"; do
    add_architectures "$(machine_build "$machine")" "$(kernel_arch "$machine")"
  done
  large_png
  vm_download "${machines[@]}"
  # Each machine runs its build as this tree makes it now, not as an earlier run left it.
  for arch in $(for machine in "${machines[@]}"; do machine_build "$machine"; done | sort -u); do
    cross_build "$arch" || { fail "$arch: build"; unbuilt[$arch]=1; }
  done
  for machine in "${machines[@]}"; do
    [ -z "${unbuilt[$(machine_build "$machine")]:-}" ] || continue
    vm_prepare "$machine" || { fail "$machine: kernel and tools from the archive"; continue; }
  done
  # One machine per core at a time: each emulates a single CPU.
  for machine in "${machines[@]}"; do
    [ -z "${unbuilt[$(machine_build "$machine")]:-}" ] && [ -d "$work/vm/$machine/boot" ] || continue
    boot "$machine" "$work/vm/$machine/out" >"$work/vm/$machine.log" 2>&1 &
    pids+=("$machine:$!")
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  done
  local entry
  for entry in "${pids[@]}"; do
    local status=0
    wait "${entry#*:}" || status=$?
    cat "$work/vm/${entry%%:*}.log"
    [ "$status" -eq 0 ] || fail "${entry%%:*}: checks on its kernel"
  done
}

package() {
  ensure_packages crossbuild-essential-arm64 qemu-user-static googletest file
  add_architectures arm64
  # The cross and nocheck profiles leave out what only the tests need.
  if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -a arm64 -P cross,nocheck \
    build-dep "$root" \
    >"$work/package.build-dep.log" 2>&1; then
    tail -n 20 "$work/package.build-dep.log"
    fail "package: the build dependencies for arm64 cannot be installed"
    return
  fi
  rm -rf "$work/package"
  if ! "$root/scripts/build-deb.sh" "$work/package" -a arm64 -Pcross,nocheck; then
    fail "package: dpkg-buildpackage -a arm64 -Pcross,nocheck"
    return
  fi
  local deb
  deb=$(ls "$work"/package/hues_*_arm64.deb)
  grep -m 1 -h '^-- hues:' "$work/package/build.log" || true
  dpkg-deb -f "$deb" Package Version Architecture
  rm -rf "$work/package/unpacked"
  dpkg-deb -x "$deb" "$work/package/unpacked"
  file -b "$work/package/unpacked/usr/bin/hues" | cut -d, -f1-2
  # The packaged hues on the sample, against the README's transcript, on arm64's own kernel
  # (qemu-user 7.2 hangs in the child of a dynamically linked program's fork), with arm64's C
  # library from the cross toolchain; the arm64 build's own checks are the vm part's.
  ensure_packages cpio python3 "${QEMU_SYSTEM[arm64]}"
  large_png
  cross_build arm64 || { fail "arm64: build"; return; }
  if [ ! -d "$work/vm/arm64/boot" ]; then
    vm_download arm64
    vm_prepare arm64 || { fail "package: arm64's kernel and tools from the archive"; return; }
  fi
  if HUES_PACKAGE_ROOT="$work/package/unpacked" HUES_PACKAGE_LIBS=/usr/aarch64-linux-gnu/lib \
    boot arm64 "$work/package/vm" >"$work/package/vm.log" 2>&1 &&
    grep -q '^hues-vm: PASS package.readme_example$' "$work/package/vm/console.log"; then
    echo "package: the packaged arm64 hues prints the README's transcript for the sample on arm64's kernel"
  else
    cat "$work/package/vm.log"
    fail "package: the packaged hues on the sample"
  fi
}

parts=() arches=()
for word in "$@"; do
  case $word in
    native | user | vm | package) parts+=("$word") ;;
    *)
      printf '%s\n' i386 "${USER_ARCHES[@]}" | grep -qx -- "$word" || {
        echo "usage: scripts/check-architectures.sh [native|user|vm|package]... [ARCH]..." >&2
        exit 2
      }
      arches+=("$word")
      ;;
  esac
done
[ ${#parts[@]} -gt 0 ] || parts=(native user vm package)
selected() {  # ARCH: true when the check covers it
  [ ${#arches[@]} -eq 0 ] || printf '%s\n' "${arches[@]}" | grep -qx "$1"
}
mkdir -p "$work"
started=$SECONDS
timed reference reference
for part in "${parts[@]}"; do timed "$part" "$part"; done
echo "=== all parts: $((SECONDS - started)) s"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
  exit 1
fi
echo "every check of these parts passed: ${parts[*]}${arches[*]:+ (${arches[*]})}"
