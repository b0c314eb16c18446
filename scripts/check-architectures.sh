#!/usr/bin/env bash
# Builds hues for every Debian architecture it is made for and proves each build, as root:
#   scripts/check-architectures.sh [PART...] [ARCH...]
# every part when none is named, every architecture (and every machine of the vm part) when
# none is; an ARCH also selects the machines that run its build.
#   native   each build this kernel runs itself: its whole test suite, the filter in force
#   user     each static cross build: unit and end-to-end tests under qemu-user, output byte for
#            byte amd64's on the fixtures and the fuzz corpus
#   vm       each build on each of its Debian kernels, booted under qemu-system with a small
#            initramfs: the filter in force, the sandbox and fault tests, output byte for byte
#            amd64's
#   package  the Debian package cross-built (-Pcross,nocheck), its hues run on the
#            architecture's kernel
# Which part checks which architecture, on which kernels, is cmake/architectures.txt's.
# Each part prints what it ran, what it found and how long it took, and skips, saying why, what
# cannot run here. Builds and downloads go to build/arch/. Adds the foreign architectures to dpkg
# (their kernels, busybox and build dependencies come from the archive); nothing else does.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
source "$root/scripts/architectures.sh"
arch_tests=$root/tests/arch
work=$root/build/arch

mapfile -t NATIVE_ARCHES < <(architectures_checked_by native)
mapfile -t USER_ARCHES < <(architectures_checked_by user)
mapfile -t PACKAGE_ARCHES < <(architectures_checked_by package)
# The machines booted under qemu-system, and each one's build and kernel.
VM_MACHINES=()
declare -A MACHINE_BUILD=() KERNEL_ARCH=()
while read -r machine build kernel; do
  VM_MACHINES+=("$machine")
  MACHINE_BUILD[$machine]=$build
  KERNEL_ARCH[$machine]=$kernel
done < <(vm_machines)
machine_build() { echo "${MACHINE_BUILD[$1]}"; }
kernel_arch() { echo "${KERNEL_ARCH[$1]}"; }

failures=()
fail() { failures+=("$1"); echo "FAILED: $1"; }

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

# ARCH [CMAKE-ARG...]: configures and builds build/arch/ARCH, amd64 from its own preset, any
# other from the cross preset (with amd64's fixtures)
build() {
  local arch=$1 dir=$work/$1 preset=cross
  shift
  [ "$arch" != amd64 ] || preset=amd64
  # Configured on every run, so that the log says what this tree's configuring says of the
  # filter: a status line, or a warning that there is none.
  (cd "$root" && HUES_ARCH=$arch cmake --preset "$preset" "$@") >"$work/$arch.configure.log" 2>&1 ||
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

# debian/control's Architecture field: the architectures the table builds
package_architectures_agree() {
  local control table
  control=$(sed -n 's/^Architecture: //p' "$root/debian/control" | tr ' ' '\n' | sort | xargs)
  table=$(architectures_built | sort | xargs)
  if [ "$control" = "$table" ]; then
    echo "debian/control builds the table's architectures: $table"
  else
    fail "debian/control builds $control, cmake/architectures.txt $table"
  fi
}

reference() {
  package_architectures_agree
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
  [ -f "$large" ] || python3 "$root/tests/fixtures/large_png.py" "$large" "$LARGE_SIDE"
}

native_one() {  # ARCH
  local arch=$1
  ensure_packages "g++-$(architecture_triplet "$arch")" googletest python3
  build "$arch" -DHUES_DEFLATE_LIBRARY="$(deflate_archive "$arch")" || { fail "$arch: build"; return; }
  # Everything, the sandbox and fault tests included: this kernel runs its programs itself.
  run_ctest "$arch" || fail "$arch: ctest (log: $work/$arch.ctest.log)"
  large_png
  "$work/$arch/tests/seccomp_while_decoding" "$work/$arch/hues" "$large" |
    sed "s/^/$arch: /" || fail "$arch: the filter in force while decoding"
  write_transcripts "$work/$arch/transcripts" "$work/$arch/hues"
  compare_transcripts "$arch"
}

native() {
  local arch
  for arch in "${NATIVE_ARCHES[@]}"; do
    selected "$arch" || continue
    native_one "$arch"
  done
}

cross_build() {  # ARCH: its cross build, brought up to date with this tree
  ensure_packages "g++-$(architecture_triplet "$1")" googletest
  build "$1" -DHUES_DEFLATE_LIBRARY="$(deflate_archive "$1")"
}

user_one() {  # ARCH
  local arch=$1 qemu
  qemu=/usr/bin/$(architecture_qemu_user "$arch")
  cross_build "$arch" || { fail "$arch: build"; return; }
  # The fault, docs and batch tests start hues as a program of this machine, which it is not;
  # the fault tests run on the architecture's own kernel (part vm).
  run_ctest "$arch" -E '^(batch|docs|fault)\.' ||
    fail "$arch: ctest under $(basename "$qemu") (log: $work/$arch.ctest.log)"
  grep -m 1 -h '^skipped: under' "$work/$arch/Testing/Temporary/LastTest.log" | sed "s/^/$arch: sandbox tests /" || true
  write_transcripts "$work/$arch/transcripts" "$qemu" "$work/$arch/hues"
  compare_transcripts "$arch"
  # prctl(PR_SET_SECCOMP = 22, SECCOMP_MODE_FILTER = 2, ...), as qemu's -strace writes it. The
  # call alone: its result can land on another line, as the two processes' lines interleave;
  # that qemu refuses it is what the sandbox tests' skip above says.
  local asks
  asks=$("$qemu" -strace "$work/$arch/hues" "$work/amd64/fixtures/rgb_1x1.png" 2>&1 >/dev/null |
    grep -m 1 -o 'prctl(22,2,[^)]*)' || true)
  [ -n "$asks" ] && echo "$arch: hues asks for its filter: $asks" ||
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
    name=$(apt-cache depends "$(kernel_package "$kernel_arch"):$kernel_arch" |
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
  "$(architecture_triplet "$arch")-g++" -static -O2 -o "$dir/tools/setpriv" "$arch_tests/setpriv.cpp"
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
    packages+=("$(kernel_emulator_package "$(kernel_arch "$machine")")")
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

package_one() {  # ARCH
  local arch=$1 dir=$work/package/$1 deb
  ensure_packages "crossbuild-essential-$arch" qemu-user-static googletest file
  add_architectures "$arch"
  # The cross and nocheck profiles leave out what only the tests need.
  if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -a "$arch" -P cross,nocheck \
    build-dep "$root" \
    >"$work/package.build-dep.log" 2>&1; then
    tail -n 20 "$work/package.build-dep.log"
    fail "package: the build dependencies for $arch cannot be installed"
    return
  fi
  rm -rf "$dir"
  if ! "$root/scripts/build-deb.sh" "$dir" -a "$arch" -Pcross,nocheck; then
    fail "package: dpkg-buildpackage -a $arch -Pcross,nocheck"
    return
  fi
  deb=$(ls "$dir"/hues_*_"$arch".deb)
  grep -m 1 -h '^-- hues:' "$dir/build.log" || true
  dpkg-deb -f "$deb" Package Version Architecture
  dpkg-deb -x "$deb" "$dir/unpacked"
  file -b "$dir/unpacked/usr/bin/hues" | cut -d, -f1-2
  # The packaged hues on the sample, against the README's transcript, on the architecture's own
  # kernel (qemu-user 7.2 hangs in the child of a dynamically linked program's fork), with its C
  # library from the cross toolchain; the build's own checks are the vm part's.
  local machine=$arch
  ensure_packages cpio python3 "$(kernel_emulator_package "$(kernel_arch "$machine")")"
  large_png
  cross_build "$arch" || { fail "$arch: build"; return; }
  if [ ! -d "$work/vm/$machine/boot" ]; then
    vm_download "$machine"
    vm_prepare "$machine" || { fail "package: $arch's kernel and tools from the archive"; return; }
  fi
  if HUES_PACKAGE_ROOT="$dir/unpacked" HUES_PACKAGE_LIBS="/usr/$(architecture_triplet "$arch")/lib" \
    boot "$machine" "$dir/vm" >"$dir/vm.log" 2>&1 &&
    grep -q '^hues-vm: PASS package.readme_example$' "$dir/vm/console.log"; then
    echo "package: the packaged $arch hues prints the README's transcript for the sample on its kernel"
  else
    cat "$dir/vm.log"
    fail "package: the packaged $arch hues on the sample"
  fi
}

package() {
  local arch
  for arch in "${PACKAGE_ARCHES[@]}"; do
    selected "$arch" || continue
    package_one "$arch"
  done
}

parts=() arches=()
for word in "$@"; do
  case $word in
    native | user | vm | package) parts+=("$word") ;;
    *)
      architectures_built | grep -vx amd64 | grep -qx -- "$word" || {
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
