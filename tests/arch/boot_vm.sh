#!/usr/bin/env bash
# boot_vm.sh NAME KERNEL_ARCH BUILD KERNEL TOOLS LARGE_PNG REFERENCE OUT: boots KERNEL, a Debian
# kernel of KERNEL_ARCH, under qemu-system with an initramfs of the static hues, hues_unsandboxed
# and hues_fault of the cross build BUILD, its fixtures, the fuzz corpus, LARGE_PNG, the test
# scripts, the static programs of the build's architecture in TOOLS (Debian's busybox-static and
# bash-static, and setpriv.cpp built) and vm_init.sh as /init. NAME labels what it prints. Passes when every check there passed and the
# transcripts the machine printed are byte for byte REFERENCE's (amd64's fixtures.transcript and
# corpus.transcript). The console log and the transcripts go to OUT. With HUES_PACKAGE_ROOT (a
# Debian package of hues for ARCH, unpacked) and HUES_PACKAGE_LIBS (ARCH's C library, as a cross
# toolchain has it), the machine runs the packaged hues, linked as the package links it, on the
# README's sample in place of the build's checks and transcripts, which a boot without a package
# runs.
set -euo pipefail
name=$1 kernel_arch=$2 build=$(realpath "$3") kernel=$(realpath "$4") tools=$(realpath "$5")
large_png=$(realpath "$6") reference=$(realpath "$7") out=$(realpath -m "$8")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

source "$source_dir/scripts/architectures.sh"
read -r -a machine <<<"$(kernel_machine "$kernel_arch")"
console=$(kernel_console "$kernel_arch")
[ ${#machine[@]} -gt 0 ] || { echo "boot_vm.sh: no machine for $kernel_arch" >&2; exit 2; }

mkdir -p "$out"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# mktemp made it 700: as the root directory it must let nobody in.
chmod 755 "$root"
mkdir -p "$root"/{bin,etc,proc,dev,tmp,hues/bin,hues/tests/e2e,hues/corpus}
cp "$tools/busybox" "$tools/bash" "$tools/setpriv" "$root/bin/"
ln -s busybox "$root/bin/sh"
# The fault tests run each case as root and as nobody.
printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
cp "$here/vm_init.sh" "$root/init"
cp "$build/hues" "$build/hues_unsandboxed" "$build/tests/fault/hues_fault" \
  "$build/tests/fault/find_in_memory" "$build/tests/seccomp_while_decoding" "$root/hues/bin/"
cp -R "$build/fixtures" "$root/hues/fixtures"
cp "$source_dir"/fuzz/corpus/decode/* "$root/hues/corpus/"
cp "$large_png" "$root/hues/large.png"
cp "$here/transcript.sh" "$source_dir/tests/fault/check_fault.sh" \
  "$source_dir/tests/fault/check_crash_in_pipe.sh" "$source_dir/tests/fault/check_child.sh" \
  "$source_dir/tests/fault/check_loader_copies.sh" \
  "$source_dir/tests/fault/faults.txt" "$root/hues/tests/"
# Where the fault scripts look for it, one folder up from their own.
cp "$source_dir/tests/proc_lib.sh" "$root/hues/"
# The fault cases' outcomes are built from the end-to-end cases' output.
cp -R "$source_dir/tests/e2e/cases.txt" "$source_dir/tests/e2e/expected" "$root/hues/tests/e2e/"
if [ -n "${HUES_PACKAGE_ROOT:-}" ]; then
  mkdir -p "$root/usr/bin" "$root/lib" "$root/hues/src/examples"
  cp "$HUES_PACKAGE_ROOT/usr/bin/hues" "$root/usr/bin/"
  # The libraries it names and its loader, where the loader looks.
  for library in $(readelf -d "$root/usr/bin/hues" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    cp -L "$HUES_PACKAGE_LIBS/$library" "$root/lib/"
  done
  cp "$source_dir/README.md" "$root/hues/src/"
  cp "$source_dir/examples/sample.png" "$root/hues/src/examples/"
  cp "$source_dir/tests/docs/readme_example.sh" "$root/hues/tests/"
fi
# The fault tests this architecture's build registers, by name.
ctest --test-dir "$build" -N -R '^fault\.' | sed -n 's/^ *Test *#[0-9]*: fault\.//p' \
  >"$root/hues/faults"
(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$out/initramfs.gz"

log=$out/console.log
started=$SECONDS
# The bound only stops a machine that hangs; every boot here takes well under a minute.
timeout 900 "${machine[@]}" -m 1024 -nographic -no-reboot -nic none -kernel "$kernel" \
  -initrd "$out/initramfs.gz" -append "console=$console quiet loglevel=1 panic=-1" </dev/null \
  | tr -d '\r' >"$log" || true
echo "$name: booted and ran in $((SECONDS - started)) s: $(grep -m 1 '^hues-vm: kernel' "$log" || echo 'no output from init')"
# Each check's result; a check that failed or skipped with its own output, which says why, as
# the log may not outlive the machine it was written on.
awk -v name="$name" '/^hues-vm: (PASS|FAIL|SKIP) / {
                       sub(/^hues-vm:/, "  " name ":"); print
                       if ($0 !~ / PASS /) printf "%s", said
                       said = ""; next }
                     /^hues-vm: / { said = ""; next }
                     /^  / { said = said "    " $0 "\n" }' "$log"

failed=0
if ! grep -q '^hues-vm: [0-9]* failed$' "$log"; then
  echo "$name: the run never ended; the end of $log:"
  tail -n 30 "$log" | sed 's/^/    /'
  failed=1
elif ! grep -q '^hues-vm: 0 failed$' "$log"; then
  echo "$name: $(grep -m 1 '^hues-vm: [0-9]* failed$' "$log" | cut -d' ' -f2) failed, as above; see $log"
  failed=1
fi
[ -z "${HUES_PACKAGE_ROOT:-}" ] || exit "$failed"
sed -n '/^hues-vm: transcripts$/,/^hues-vm: end of transcripts$/p' "$log" | sed '1d;$d' |
  base64 -d 2>/dev/null | tar -xz -C "$out" 2>/dev/null || true
# With the filter and without it, the output must be amd64's (whose build has the filter).
for transcript in fixtures corpus fixtures.unsandboxed corpus.unsandboxed; do
  if cmp -s "$reference/${transcript%.unsandboxed}.transcript" "$out/$transcript.transcript"; then
    echo "$name: $transcript: $(grep -c '^== ' "$out/$transcript.transcript") files, output identical to amd64"
  else
    echo "$name: $transcript: output differs from amd64's (or did not arrive):"
    diff "$reference/${transcript%.unsandboxed}.transcript" "$out/$transcript.transcript" | head -40 || true
    failed=1
  fi
done
exit "$failed"
