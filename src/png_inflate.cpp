// libdeflate inflates PNG data about twice as fast as stb's own inflate, and refuses a stream
// that ends early where stb reads zero bits past its end, for ever on some streams.

#include "png_inflate.h"

#include <libdeflate.h>

#include <climits>
#include <iterator>
#include <memory>

namespace {

using Decompressor =
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>;

// The two-byte zlib header as stb checks it: a PNG's stream is DEFLATE without a preset
// dictionary. stb refuses a stream that ends with its header, and ignores the window size.
bool has_png_zlib_header(const unsigned char* stream, std::size_t length) {
  if (length < 3) return false;
  const unsigned method_and_window = stream[0];
  const unsigned flags = stream[1];
  const bool header_checksum_holds = (method_and_window * 256 + flags) % 31 == 0;
  const bool preset_dictionary = (flags & 32) != 0;
  const bool deflate = (method_and_window & 15) == 8;
  return header_checksum_holds && !preset_dictionary && deflate;
}

}  // namespace

std::vector<PngPass> png_passes(const PngDataShape& shape) {
  constexpr PngPass kWholeImage = {0, 0, 1, 1, 0, 0, 0};
  constexpr PngPass kAdam7[] = {{0, 0, 8, 8, 0, 0, 0}, {4, 0, 8, 8, 0, 0, 0}, {0, 4, 4, 8, 0, 0, 0},
                                {2, 0, 4, 4, 0, 0, 0}, {0, 2, 2, 4, 0, 0, 0}, {1, 0, 2, 2, 0, 0, 0},
                                {0, 1, 1, 2, 0, 0, 0}};
  const auto bits = static_cast<std::uint64_t>(shape.samples * shape.depth);
  std::vector<PngPass> passes;
  for (PngPass pass : shape.interlaced ? std::vector<PngPass>(std::begin(kAdam7), std::end(kAdam7))
                                       : std::vector<PngPass>{kWholeImage}) {
    pass.columns = shape.width > pass.x0 ? (shape.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
    pass.rows = shape.height > pass.y0 ? (shape.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
    if (pass.columns == 0 || pass.rows == 0) continue;
    pass.row_bytes = (pass.columns * bits + 7) / 8;
    passes.push_back(pass);
  }
  return passes;
}

std::uint64_t png_data_size(const PngDataShape& shape) {
  std::uint64_t size = 0;
  for (const PngPass& pass : png_passes(shape)) size += (pass.row_bytes + 1) * pass.rows;
  return size;
}

unsigned char* inflate_exactly(const unsigned char* stream, std::size_t length, bool zlib_header,
                               std::size_t size, const BlockAllocator& allocator) {
  // Apple's CgBI PNGs carry raw DEFLATE: stb asks for no header there.
  if (zlib_header) {
    if (!has_png_zlib_header(stream, length)) return nullptr;
    stream += 2;
    length -= 2;
  }
  // One per call: libdeflate keeps no state between calls, and hues inflates once a run.
  const Decompressor decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (decompressor == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(allocator.allocate(size));
  if (block == nullptr) return nullptr;
  // Without a count of the bytes produced, libdeflate succeeds only when they fill the block;
  // its output is undefined on any other result, so there is no second attempt.
  const libdeflate_result result =
      libdeflate_deflate_decompress(decompressor.get(), stream, length, block, size, nullptr);
  if (result == LIBDEFLATE_SUCCESS) return block;
  allocator.release(block);
  return nullptr;
}

char* inflate_png_image(const char* data, int length, int* inflated_length, bool zlib_header,
                        const PngDataShape& shape, const BlockAllocator& allocator) {
  const std::uint64_t size = png_data_size(shape);
  if (data == nullptr || length < 0 || size > INT_MAX) return nullptr;
  unsigned char* block = inflate_exactly(reinterpret_cast<const unsigned char*>(data),
                                         static_cast<std::size_t>(length), zlib_header,
                                         static_cast<std::size_t>(size), allocator);
  if (block != nullptr && inflated_length != nullptr) *inflated_length = static_cast<int>(size);
  return reinterpret_cast<char*>(block);
}
