# Sourced before each case's command: helpers for the cases that need more than hues on PATH.

# skip REASON: ends the case as skipped (77), saying why on standard error.
skip() {
  echo "skipped: $*" >&2
  exit 77
}

# unless_sanitized: skips the case in sanitizer builds, whose runtimes slow a decode many times.
unless_sanitized() {
  [ "${HUES_SANITIZED:-0}" != 1 ] || skip "the sanitizers slow a decode many times"
}

# unless_address_space_reserved: skips the case where the process reserves its address space
# as it starts (the sanitizers, qemu-user for a 32-bit guest), under which a cap on it shows
# nothing.
unless_address_space_reserved() {
  [ "${HUES_ADDRESS_SPACE_RESERVED:-0}" != 1 ] ||
    skip "the address space is reserved as the process starts: a cap on it shows nothing"
}

# patch_bytes FILE OFFSET BYTES: overwrites bytes in place (printf escapes).
patch_bytes() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# huge_images: huge.jpg and huge.png, small files that declare huge images: the JPEG 26754 x 26754
# pixels in its frame header (height, then width), the most a colour JPEG may have for the
# decoder, so that even decoded as far as its samples need it lasts past a cap of one second;
# the PNG 16384 x 16384 in IHDR.
huge_images() {
  local frame
  cp baseline_64x32.jpg huge.jpg
  frame=$(LC_ALL=C grep -obUaP '\xff\xc0' huge.jpg | head -n 1 | cut -d: -f1)
  patch_bytes huge.jpg $((frame + 5)) '\150\202\150\202'
  cp rgb_25x12.png huge.png
  patch_bytes huge.png 16 '\000\000\100\000\000\000\100\000'
}

# hues_unprivileged PATH: runs hues on PATH as a user that permissions apply to. Root passes
# every permission check, so as root hues runs as nobody (65534) from a copy in the working
# directory (a cross build's launcher and the hues it runs, both), which needs no access to the
# build tree. Skips when that user can still read PATH, since the case would then show nothing.
# file_past_2gib NAME: a sparse file of 2^31 - 1 + 4096 bytes, the PNG signature and then zeros,
# more than the decoder takes: hues reads its first 2^31 - 1 bytes, 2 GB of memory. Skipped under
# the sanitizers and qemu-user, where that read takes minutes.
file_past_2gib() {
  unless_sanitized
  [ -z "${HUES_EMULATED_BIN:-}" ] || skip "qemu-user reads 2 GB slowly"
  truncate -s $((2147483647 + 4096)) "$1"
  patch_bytes "$1" 0 '\211PNG\r\n\032\n'
}

# hues_unable_to_fork PATH: hues on PATH as nobody, allowed one process, so that its fork to
# decode is refused; root is not held to the limit, so other users skip.
hues_unable_to_fork() {
  [ "${HUES_SANITIZED:-0}" != 1 ] || skip "the sanitizers' leak check needs a process of its own"
  [ "$(id -u)" -eq 0 ] || skip "only root may run hues as a user held to its process limit"
  command -v setpriv >/dev/null || skip "no setpriv (util-linux) to run hues as nobody"
  [ -z "${HUES_EMULATED_BIN:-}" ] || skip "qemu-user's threads count as processes"
  cp "$HUES_BIN" ./.hues
  chmod 755 . ./.hues
  chmod 644 "$1"
  setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1 ./.hues "$1"
}

hues_unprivileged() {
  if [ "$(id -u)" -ne 0 ]; then
    [ -r "$1" ] && skip "this user may read $1 all the same"
    hues "$1"
    return
  fi
  command -v setpriv >/dev/null || skip "no setpriv (util-linux) to run hues as nobody"
  local nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  cp "$HUES_BIN" ./.hues
  chmod 755 . ./.hues
  # A cross build's launcher runs the hues it names, which the user must reach as well.
  if [ -n "${HUES_EMULATED_BIN:-}" ]; then
    cp "$HUES_EMULATED_BIN" ./.hues_target
    chmod 755 ./.hues_target
    export HUES_EMULATED_BIN=./.hues_target  # relative: the user may not search the way here
  fi
  "${nobody[@]}" test -r "$1" && skip "nobody may read $1 all the same"
  "${nobody[@]}" ./.hues "$1"
}

# same_on_every_run ARGS...: what hues prints for ARGS, after checking that a second run prints
# the same and ends the same; returns the first run's status.
same_on_every_run() {
  local first=0 second=0
  hues "$@" >first.out || first=$?
  hues "$@" >second.out || second=$?
  if ! cmp -s first.out second.out || [ "$first" -ne "$second" ]; then
    echo "two runs of hues $* differ" >&2
  fi
  cat first.out
  return "$first"
}

# hues_without_proc PATH: runs hues on PATH in a mount namespace of its own with /proc unmounted.
# Skips where no such namespace can be made (that takes root), and in sanitizer builds, whose
# leak check reads /proc, and under qemu-user, which does too.
# hues_on_kernel_file PATH: hues on PATH, a regular file of procfs or sysfs, such as the kernel
# keeps; skips where it is missing, as in a chroot without them.
hues_on_kernel_file() {
  [ -f "$1" ] || skip "no $1 here"
  hues "$1"
}

# hues_with_fake_proc IMAGE: hues on IMAGE with a directory made in place of /proc, which holds a
# FIFO at each /proc/self/fd/N hues could look up (a container root without procfs, prepared);
# waiting on one would hold the run for ever, so it is given 10 s.
hues_with_fake_proc() {
  [ "${HUES_SANITIZED:-0}" != 1 ] || skip "the sanitizers' leak check needs /proc"
  [ -z "${HUES_EMULATED_BIN:-}" ] || skip "qemu-user needs /proc"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "no mount namespace of its own can be made here (that takes root)"
  unshare --mount --propagation private bash -c '
    mount -t tmpfs none /proc && mkdir -p /proc/self/fd &&
      for n in $(seq 0 63); do mkfifo "/proc/self/fd/$n"; done &&
      exec timeout 10 hues "$1"' _ "$1"
}

hues_without_proc() {
  [ "${HUES_SANITIZED:-0}" != 1 ] || skip "the sanitizers' leak check needs /proc"
  [ -z "${HUES_EMULATED_BIN:-}" ] || skip "qemu-user needs /proc"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "no mount namespace of its own can be made here (that takes root)"
  unshare --mount --propagation private bash -c 'umount -l /proc && exec hues "$1"' _ "$1"
}
