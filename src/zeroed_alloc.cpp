#include "zeroed_alloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

// Sits in front of every block. Its size keeps the block 16-byte aligned, as malloc's are.
struct alignas(16) BlockHeader {
  std::size_t size;  // bytes usable by the caller
  bool mapped;       // from mmap rather than malloc
};

constexpr std::size_t kHeaderSize = sizeof(BlockHeader);

BlockHeader* header_of(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderSize);
}

void* block_of(BlockHeader* header) {
  return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

bool size_fits(std::size_t size) { return size <= static_cast<std::size_t>(-1) / 2; }

void* new_block(void* base, std::size_t size, bool mapped) {
  auto* header = static_cast<BlockHeader*>(base);
  header->size = size;
  header->mapped = mapped;
  return block_of(header);
}

void* map_block(std::size_t size) {
  void* base =
      mmap(nullptr, kHeaderSize + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  // Fewer page faults on the large buffers the decoder fills; the kernel may decline.
  madvise(base, kHeaderSize + size, MADV_HUGEPAGE);
  return new_block(base, size, true);
}

void* remap_block(BlockHeader* header, std::size_t new_size) {
  void* base = mremap(header, kHeaderSize + header->size, kHeaderSize + new_size, MREMAP_MAYMOVE);
  if (base == MAP_FAILED) return nullptr;
  madvise(base, kHeaderSize + new_size, MADV_HUGEPAGE);
  return new_block(base, new_size, true);
}

void* grow_into_mapping(BlockHeader* header, std::size_t new_size) {
  void* block = map_block(new_size);
  if (block == nullptr) return nullptr;
  std::memcpy(block, block_of(header), header->size);
  std::free(header);
  return block;
}

void* resize_heap_block(BlockHeader* header, std::size_t new_size) {
  const std::size_t old_size = header->size;
  void* base = std::realloc(header, kHeaderSize + new_size);
  if (base == nullptr) return nullptr;
  void* block = new_block(base, new_size, false);
  if (new_size > old_size)
    std::memset(static_cast<unsigned char*>(block) + old_size, 0, new_size - old_size);
  return block;
}

}  // namespace

void* zeroed_malloc(std::size_t size) {
  if (!size_fits(size)) return nullptr;
  if (size >= kMappedBlockThreshold) return map_block(size);
  void* base = std::calloc(1, kHeaderSize + size);
  return base == nullptr ? nullptr : new_block(base, size, false);
}

void* zeroed_realloc(void* block, std::size_t new_size) {
  if (block == nullptr) return zeroed_malloc(new_size);
  if (!size_fits(new_size)) return nullptr;
  BlockHeader* header = header_of(block);
  if (header->mapped) return remap_block(header, new_size);
  if (new_size >= kMappedBlockThreshold) return grow_into_mapping(header, new_size);
  return resize_heap_block(header, new_size);
}

void zeroed_free(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = header_of(block);
  if (header->mapped) {
    munmap(header, kHeaderSize + header->size);
  } else {
    std::free(header);
  }
}
