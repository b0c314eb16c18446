#!/bin/sh
# The /init of the initramfs that boot_vm.sh builds. On a kernel of the target's architecture it
# runs the checks of hues's filters: Seccomp 2 in both processes at the calls of a run that
# decodes, and the fault tests the target's build registers (their own scripts, under bash;
# there is no strace for the sandbox's test of the calls after the filters). It prints one
# "hues-vm: PASS|FAIL|SKIP NAME" line a check, then the transcripts of the fixtures and the
# corpus, with the filters and without, as a base64 tar between two marker lines, and powers the
# machine off.
/bin/busybox mount -t devtmpfs devtmpfs /dev
# Links to every applet but setpriv, for which the tests' own one is there already.
/bin/busybox --install -s /bin 2>/dev/null
export PATH=/bin
mount -t proc proc /proc
mount -t tmpfs tmpfs /tmp
cd /hues

failed=0
check() {  # NAME COMMAND...
  name=$1
  shift
  status=0
  "$@" >/tmp/check.out 2>&1 </dev/null || status=$?
  sed 's/^/  /' /tmp/check.out
  case $status in
    0) echo "hues-vm: PASS $name" ;;
    77) echo "hues-vm: SKIP $name" ;;
    *)
      echo "hues-vm: FAIL $name (status $status)"
      failed=$((failed + 1))
      ;;
  esac
}

# On a line of its own: a firmware console may have left the kernel's banner unfinished.
echo
echo "hues-vm: kernel $(uname -r) on $(uname -m)"
# A Debian package's hues, where boot_vm.sh was given one, on the README's sample, and nothing
# else: the build it sits beside had its checks on this kernel without it.
if [ -x /usr/bin/hues ]; then
  check package.readme_example bash tests/readme_example.sh /usr/bin/hues /hues/src
  echo "hues-vm: $failed failed"
  poweroff -f
fi
check seccomp_while_decoding bin/seccomp_while_decoding /hues/bin/hues /hues/large.png
while read -r fault; do
  case $fault in
    crash_in_shared_pipe)
      check "fault.$fault" bash tests/check_crash_in_pipe.sh bin/hues_fault fixtures/rgb_1x1.png
      ;;
    child_holds_nothing)
      check "fault.$fault" bash tests/check_child.sh bin/hues_fault bin/find_in_memory \
        fixtures/rgb_1x1.png
      ;;
    child_holds_no_loader_copies)
      check "fault.$fault" bash tests/check_loader_copies.sh bin/hues_fault bin/find_in_memory \
        fixtures/rgb_1x1.png
      ;;
    *)
      check "fault.$fault" bash tests/check_fault.sh bin/hues_fault tests/faults.txt "$fault" \
        fixtures tests/e2e
      ;;
  esac
done <faults

# With its filters and without them, each against amd64's (boot_vm.sh compares them).
for dir in fixtures corpus; do
  sh tests/transcript.sh "$dir" /hues/bin/hues >"/tmp/$dir.transcript"
  sh tests/transcript.sh "$dir" /hues/bin/hues_unsandboxed >"/tmp/$dir.unsandboxed.transcript"
done
echo "hues-vm: transcripts"
tar -C /tmp -c fixtures.transcript corpus.transcript fixtures.unsandboxed.transcript \
  corpus.unsandboxed.transcript | gzip | base64
echo "hues-vm: end of transcripts"
echo "hues-vm: $failed failed"
poweroff -f
