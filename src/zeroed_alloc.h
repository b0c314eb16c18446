#pragma once

#include <cstddef>

#include "sandbox_arch.h"

// The decoder's allocator. Every byte it hands out reads as zero until the decoder writes it,
// so no stale heap content can reach the pixels, and decoder state always starts cleared.
// Large blocks come from anonymous mappings advised for huge pages: the kernel zeroes them for
// free, they grow with mremap without touching pages never used, and free returns them at once.

/// A zeroed block of `size` bytes, or nullptr when memory is exhausted.
void* zeroed_malloc(std::size_t size);

/// Resizes `block` (nullptr allowed) keeping its bytes; the bytes added read as zero.
/// On failure returns nullptr and leaves `block` as it was.
void* zeroed_realloc(void* block, std::size_t new_size);

/// Releases a block from zeroed_malloc or zeroed_realloc; nullptr is ignored.
void zeroed_free(void* block);

/// Blocks of this size and more are served from their own mappings, where kMapsLargeBlocks.
constexpr std::size_t kMappedBlockThreshold = std::size_t{2} << 20;

/// False where the sandbox refuses mmap: every block is then on the heap.
constexpr bool kMapsLargeBlocks = kFilterChecksMmap;
