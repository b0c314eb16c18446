#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "procfs.h"
#include "zeroed_alloc.h"

void FileDescriptor::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void FileBytes::Free::operator()(unsigned char* block) const { zeroed_free(block); }

namespace {

bool is_same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file `located` (an O_PATH descriptor) refers to, opened for reading: through /proc, the
// inode itself, whatever the path names by now; by path, without waiting, where /proc is not the
// kernel's. Neither open waits on a FIFO swapped in meanwhile.
int reopen_for_reading(int located, const char* path) {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  char name[32];
  std::snprintf(name, sizeof name, "fd/%d", located);
  const int file = open_in_proc_self(name, kFlags);
  if (file >= 0 || errno != ENOENT) return file;
  return open(path, kFlags);
}

}  // namespace

OpenStatus open_regular_file(const char* path, FileDescriptor& file) {
  const FileDescriptor located(open(path, O_PATH | O_CLOEXEC));
  if (located.fd < 0) return errno == EACCES ? OpenStatus::kCannotOpen : OpenStatus::kNotFound;
  struct stat seen;
  if (fstat(located.fd, &seen) != 0 || !S_ISREG(seen.st_mode)) return OpenStatus::kNotFound;
  // Regular files all the same, whose read may take what it returns from others or never end.
  if (is_on_kernel_filesystem(located.fd)) return OpenStatus::kCannotOpen;
  file.fd = reopen_for_reading(located.fd, path);
  if (file.fd < 0) return OpenStatus::kCannotOpen;
  struct stat opened;
  if (fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !is_same_file(seen, opened)) {
    file.close();
    return OpenStatus::kNotFound;
  }
  return OpenStatus::kOpened;
}

std::size_t read_into(int file, unsigned char* block, std::size_t filled, std::size_t capacity) {
  while (filled < capacity) {
    const ssize_t got = read(file, block + filled, capacity - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

std::optional<FileBytes> read_rest(int file, const unsigned char* head, std::size_t head_size,
                                   bool (*stop_requested)()) {
  constexpr std::size_t kMostBytes = INT_MAX;
  constexpr std::size_t kGrowth = 64 * 1024;
  // A signal's handler does not cut a read of a regular file short.
  constexpr std::size_t kMostAtOnce = std::size_t{8} << 20;
  struct stat status;
  const off_t size = fstat(file, &status) == 0 && status.st_size > 0 ? status.st_size : 0;
  // Bounded before it becomes a size_t, which may be narrower than off_t. One step more than
  // fstat says, so that a file that did not grow ends with a read of 0.
  const auto expected = static_cast<std::size_t>(std::min<off_t>(size, kMostBytes));
  std::size_t capacity = std::min(expected + kGrowth, kMostBytes);
  FileBytes bytes{FileBytes::Block(static_cast<unsigned char*>(zeroed_malloc(capacity))), 0};
  if (bytes.data) {
    std::memcpy(bytes.data.get(), head, head_size);
    bytes.size = head_size;
  }
  while (bytes.data) {
    const std::size_t goal = std::min(capacity, bytes.size + kMostAtOnce);
    bytes.size = read_into(file, bytes.data.get(), bytes.size, goal);
    if (stop_requested()) return std::nullopt;
    if (bytes.size < goal) break;  // the file ended
    if (goal < capacity) continue;
    if (capacity == kMostBytes) break;
    capacity = std::min(capacity + std::max(kGrowth, capacity / 2), kMostBytes);
    // A failed realloc leaves the block as it was, for the reset to free.
    void* grown = zeroed_realloc(bytes.data.get(), capacity);
    if (grown != nullptr) static_cast<void>(bytes.data.release());
    bytes.data.reset(static_cast<unsigned char*>(grown));
  }
  if (!bytes.data) return std::nullopt;
  return bytes;
}
