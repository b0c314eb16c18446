// Preloaded by installed_sandbox.sh: at the first allocation of 32 MiB or more, which only the
// decoder makes once the filter is in place, tries to open a file and says so if it could.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kLarge = 32 << 20 };

static void try_open(size_t size) {
  static int tried;
  if (size < kLarge || tried) return;
  tried = 1;
  int fd = open("/proc/self/status", O_RDONLY);
  if (fd >= 0) {
    (void)!write(STDOUT_FILENO, "opened\n", 7);
    close(fd);
  }
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static void* (*next)(void*, size_t, int, int, int, off_t);
  if (!next) next = dlsym(RTLD_NEXT, "mmap");
  try_open(length);
  return next(address, length, protection, flags, fd, offset);
}

// What a build with 64-bit file offsets calls under the name mmap.
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  static void* (*next)(void*, size_t, int, int, int, off64_t);
  if (!next) next = dlsym(RTLD_NEXT, "mmap64");
  try_open(length);
  return next(address, length, protection, flags, fd, offset);
}

void* malloc(size_t size) {
  extern void* __libc_malloc(size_t);
  try_open(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  extern void* __libc_calloc(size_t, size_t);
  try_open(count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  extern void* __libc_realloc(void*, size_t);
  try_open(size);
  return __libc_realloc(block, size);
}
