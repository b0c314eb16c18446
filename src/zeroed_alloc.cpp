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

void* new_mapped_block(void* block, std::size_t size) {
  return new_block(static_cast<unsigned char*>(block) - kHeaderSize, size, true);
}

void* map_block(std::size_t size) {
  void* block = map_aligned(mapping_length(size));
  return block == nullptr ? nullptr : new_mapped_block(block, size);
}

// Grows in place where the address space allows, else moves the pages to a new aligned range.
void* remap_block(BlockHeader* header, std::size_t new_size) {
  void* block = block_of(header);
  const std::size_t old_length = mapping_length(header->size);
  const std::size_t new_length = mapping_length(new_size);
  if (new_size < header->size) {
    // What a shrink keeps mapped must read as zero when the block grows again.
    const std::size_t kept_end = std::min(header->size, new_length - page_size());
    if (kept_end > new_size) {
      std::memset(static_cast<unsigned char*>(block) + new_size, 0, kept_end - new_size);
    }
  }
  if (new_length == old_length) return new_mapped_block(block, new_size);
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
  return new_mapped_block(static_cast<unsigned char*>(start) + page_size(), new_size);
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
    munmap(mapping_start(block), mapping_length(header->size));
  } else {
    std::free(header);
  }
}
