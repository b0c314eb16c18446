/*
 * Tells the kernel's own filesystems from others by the magic number fstatfs gives for an open
 * descriptor, both to refuse a false /proc and to flag files lying there.
 */
#include "procfs.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Missing from Debian 12's <linux/magic.h>.
constexpr long kConfigfsMagic = 0x62656570;

bool filesystem_of(int descriptor, long& type) {
  struct statfs filesystem {};
  if (fstatfs(descriptor, &filesystem) != 0) return false;
  type = static_cast<long>(filesystem.f_type);
  return true;
}

}  // namespace

int open_in_proc_self(const char* name, int flags) {
  const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
  long type = 0;
  // Whatever failed, errno becomes ENOENT, on which reopen_for_reading falls back to the path.
  if (self < 0 || !filesystem_of(self, type) || type != PROC_SUPER_MAGIC) {
    if (self >= 0) close(self);
    errno = ENOENT;
    return -1;
  }
  // Relative to the descriptor just checked, so a mount over /proc meanwhile changes nothing.
  const int opened = openat(self, name, flags);
  // close may overwrite the errno the caller reads.
  const int error = errno;
  close(self);
  errno = error;
  return opened;
}

bool is_on_kernel_filesystem(int descriptor) {
  long type = 0;
  if (!filesystem_of(descriptor, type)) return true;
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case kConfigfsMagic:
      return true;
    default:
      return false;
  }
}
