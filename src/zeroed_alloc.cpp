#include "zeroed_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Sits in front of every block. Its size keeps the block 16-byte aligned, as malloc's are.
struct alignas(16) BlockHeader {
  std::size_t size;  // bytes usable by the caller
};

constexpr std::size_t kHeaderSize = sizeof(BlockHeader);

// The size alone tells where a block lives: resizing keeps a block in the heap or in its mapping
// only while the size stays on the same side, and a mapping only grows; all else copies.
bool is_mapped(std::size_t size) { return kMapsLargeBlocks && size >= kMappedBlockThreshold; }

bool size_fits(std::size_t size) { return size <= static_cast<std::size_t>(-1) / 2; }

BlockHeader* header_of(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderSize);
}

// Returns the block that follows `header`, its size recorded.
void* block_after(BlockHeader* header, std::size_t size) {
  header->size = size;
  return reinterpret_cast<unsigned char*>(header) + kHeaderSize;
}

// A mapped block starts on a huge-page boundary, its header at the end of the one small page
// before it, so the decoder's buffers fill whole huge pages from their first byte and mremap can
// move those pages whole instead of splitting them. The tail past the last whole huge page stays
// in small pages: a huge one there would hold mostly bytes nobody asked for.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t mapping_length(std::size_t size) {
  const std::size_t page = page_size();
  return page + (size + page - 1) / page * page;
}

unsigned char* mapping_start(void* block) {
  return static_cast<unsigned char*>(block) - page_size();
}

// Maps `length` bytes whose second small page starts on a huge-page boundary, and returns that
// boundary. Over-maps by one huge page and gives back what lies outside.
void* map_aligned(std::size_t length) {
  const std::size_t page = page_size();
  void* raw = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<unsigned char*>(raw);
  const auto start_address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t head = (kHugePageSize - (start_address + page) % kHugePageSize) % kHugePageSize;
  if (head > 0) munmap(start, head);
  munmap(start + head + length, kHugePageSize - head);
  // Fewer page faults on the large buffers the decoder fills; the kernel may decline. The small
  // page is advised too: one advice keeps the mapping one area, which mremap needs.
  madvise(start + head, length, MADV_HUGEPAGE);
  return start + head + page;
}

void* map_block(std::size_t size) {
  void* block = map_aligned(mapping_length(size));
  return block == nullptr ? nullptr : block_after(header_of(block), size);
}

// Grows in place where the address space allows, else moves the pages to a new aligned range.
void* grow_mapped_block(void* block, std::size_t new_size) {
  const std::size_t old_length = mapping_length(header_of(block)->size);
  const std::size_t new_length = mapping_length(new_size);
  if (new_length == old_length) return block_after(header_of(block), new_size);
  void* start = mremap(mapping_start(block), old_length, new_length, 0);
  if (start == MAP_FAILED) {
    void* target = map_aligned(new_length);
    if (target == nullptr) return nullptr;
    start = mremap(mapping_start(block), old_length, new_length, MREMAP_MAYMOVE | MREMAP_FIXED,
                   mapping_start(target));
    if (start == MAP_FAILED) {
      munmap(mapping_start(target), new_length);
      return nullptr;
    }
  }
  void* grown = static_cast<unsigned char*>(start) + page_size();
  return block_after(header_of(grown), new_size);
}

void* resize_heap_block(void* block, std::size_t new_size) {
  const std::size_t old_size = header_of(block)->size;
  void* base = std::realloc(header_of(block), kHeaderSize + new_size);
  if (base == nullptr) return nullptr;
  void* resized = block_after(static_cast<BlockHeader*>(base), new_size);
  if (new_size > old_size)
    std::memset(static_cast<unsigned char*>(resized) + old_size, 0, new_size - old_size);
  return resized;
}

void* copy_to_new_block(void* block, std::size_t new_size) {
  void* copy = zeroed_malloc(new_size);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, block, std::min(header_of(block)->size, new_size));
  zeroed_free(block);
  return copy;
}

}  // namespace

void* zeroed_malloc(std::size_t size) {
  if (!size_fits(size)) return nullptr;
  if (is_mapped(size)) return map_block(size);
  void* base = std::calloc(1, kHeaderSize + size);
  return base == nullptr ? nullptr : block_after(static_cast<BlockHeader*>(base), size);
}

void* zeroed_realloc(void* block, std::size_t new_size) {
  if (block == nullptr) return zeroed_malloc(new_size);
  if (!size_fits(new_size)) return nullptr;
  const std::size_t old_size = header_of(block)->size;
  if (is_mapped(old_size) && new_size >= old_size) return grow_mapped_block(block, new_size);
  if (!is_mapped(old_size) && !is_mapped(new_size)) return resize_heap_block(block, new_size);
  // Out of the heap into a mapping, or a mapped block made smaller, which the decoder never asks
  // for: copying spares the mapping a shrink path of its own.
  return copy_to_new_block(block, new_size);
}

void zeroed_free(void* block) {
  if (block == nullptr) return;
  const std::size_t size = header_of(block)->size;
  if (is_mapped(size)) {
    munmap(mapping_start(block), mapping_length(size));
  } else {
    std::free(header_of(block));
  }
}
