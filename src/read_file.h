#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>

/// A descriptor closed when it goes out of scope; -1 holds none.
struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  void close();
  int fd;
};

enum class OpenStatus { kOpened, kCannotOpen, kNotRegularFile };

/// Opens `path` for reading, never waiting on a FIFO or device swapped in since `seen` (the
/// path's stat), and checks that what opened is that same regular file. The descriptor is -1
/// unless the status is kOpened.
OpenStatus open_regular_file(const char* path, const struct stat& seen, FileDescriptor& file);

/// Reads `file` into `block` from `filled` up to `capacity` bytes, until the file ends or a read
/// fails; returns how far the block is filled.
std::size_t read_into(int file, unsigned char* block, std::size_t filled, std::size_t capacity);

/// The file's bytes, in a block of the decoder's allocator: large ones come in huge pages the
/// kernel zeroes, which a read fills with the fewest page faults.
struct FileBytes {
  struct Free {
    void operator()(unsigned char* block) const;
  };
  using Block = std::unique_ptr<unsigned char[], Free>;
  Block data;
  std::size_t size;
};

/// The file's first `head_size` bytes, already read into `head`, and the rest of `file` read to
/// its end, at most INT_MAX bytes in all (the most the decoder takes): a file that grows or
/// shrinks meanwhile is what was read, and a read error ends it likewise. Empty when the bytes
/// cannot be held in memory.
std::optional<FileBytes> read_rest(int file, const unsigned char* head, std::size_t head_size);
