#pragma once

#include <cstddef>

// stb_image's PNG decoder inflates its image data through one function of stb's API,
// stbi_zlib_decode_malloc_guesssize_headerflag, which the decoder unit defines over this one.

/// Where the inflated bytes go: stb frees the block with its STBI_FREE, so the unit that
/// compiles stb names the pair it gave stb.
struct BlockAllocator {
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);
};

/// Inflates `length` bytes of a PNG's image data, after a zlib header checked as stb checks it
/// where `zlib_header`, with libdeflate, into a new block of `allocator` holding the whole
/// output, whose size goes to `inflated_length`. Returns nullptr on any failure. `guess` is
/// stb's estimate of the output, which sizes the first attempt.
char* inflate_png_data(const char* data, int length, int guess, int* inflated_length,
                       bool zlib_header, const BlockAllocator& allocator);

/// The bytes the first attempt gets for stb's guess, which is the size of the image's data
/// without interlacing.
std::size_t first_inflate_capacity(int guess);
