#pragma once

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

enum class OpenStatus { kOpened, kNotFound, kCannotOpen };

/// Opens `path` for reading when, following symbolic links, it names a regular file (kNotFound
/// otherwise, or when it names nothing). Nothing else is ever opened for reading: the path is
/// located without opening what it names, and only the regular file found there is opened,
/// through /proc. Where /proc is not the kernel's it is opened by path again, without waiting,
/// and must still be that file; a device's open can run then. kCannotOpen when the caller may
/// not read it, may not search a directory on the path, or it lies on a filesystem of the
/// kernel's own (procfs.h). The descriptor is -1 unless kOpened.
OpenStatus open_regular_file(const char* path, FileDescriptor& file);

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
/// cannot be held in memory, or when `stop_requested` holds between two reads, which are of a
/// bounded size so that it is asked while a large file is read.
std::optional<FileBytes> read_rest(int file, const unsigned char* head, std::size_t head_size,
                                   bool (*stop_requested)());
