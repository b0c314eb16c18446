#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A PNG's image data is inflated into one block of exactly the size its header gives, so that
// a stream which holds more stops where the image ends: the format allows no more, and the
// decoder's memory and time follow the image rather than the stream.

/// Where the inflated bytes go: the block is released by whoever frees the decoder's output, so
/// the caller names the pair.
struct BlockAllocator {
  void* (*allocate)(std::size_t size);
  void (*release)(void* block);
};

/// What a PNG's header says of the size of its image data.
struct PngDataShape {
  std::uint32_t width;
  std::uint32_t height;
  int samples;  // a pixel's: grey 1, grey and alpha 2, RGB 3, a palette index 1, RGBA 4
  int depth;    // bits a sample
  bool interlaced;
};

/// One pass of the image data: the pixels at columns x0, x0 + dx, ... of rows y0, y0 + dy, ...
struct PngPass {
  std::uint32_t x0, y0, dx, dy;
  std::uint32_t columns, rows;
  std::uint64_t row_bytes;  // a row's samples, padded to a whole byte, without its filter byte
};

/// The passes that hold pixels, in the order the data holds them: those of Adam7's seven with
/// columns and rows when interlaced (the others hold nothing, not even filter bytes), else the
/// whole image as one.
std::vector<PngPass> png_passes(const PngDataShape& shape);

/// The bytes the image data inflates to: each row's filter byte and its samples, over the passes.
std::uint64_t png_data_size(const PngDataShape& shape);

/// Inflates `length` bytes of image data, after a zlib header checked as stb checks it where
/// `zlib_header`, with libdeflate into one new block of `allocator` of exactly `size` bytes.
/// Returns the block only when the stream holds exactly that many bytes; nullptr otherwise,
/// libdeflate having stopped where the output would outgrow the block.
unsigned char* inflate_exactly(const unsigned char* stream, std::size_t length, bool zlib_header,
                               std::size_t size, const BlockAllocator& allocator);

/// stb's PNG decoder's inflate, redirected here by the unit that compiles stb with the size facts
/// in scope where it is called: the image data of `shape` inflated by inflate_exactly into a
/// block of `allocator`, its size to `inflated_length`. nullptr where the size passes INT_MAX,
/// which stb counts in an int.
char* inflate_png_image(const char* data, int length, int* inflated_length, bool zlib_header,
                        const PngDataShape& shape, const BlockAllocator& allocator);
