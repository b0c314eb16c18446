#include "png_size_guard.h"

#include <cstdint>

#include "png_chunks.h"

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkHeaderSize = 8;  // length, then type
constexpr std::size_t kCrcSize = 4;
constexpr std::uint32_t kHeaderLength = 13;
constexpr int kGreyscale = 0;
constexpr int kSixteenBits = 16;
// Three channels of two bytes each: the most pixels whose converted size 32 bits still count.
constexpr std::uint64_t kMostPixels = UINT32_MAX / (3 * 2);

// The IHDR fields as the decoder reads them, or nullptr where it would not get a whole header to
// decode from: it passes over CgBI chunks before IHDR and fails on any other first chunk, on a
// header of another length and on a file cut short.
const unsigned char* find_header(const unsigned char* data, std::size_t size) {
  std::size_t pos = kSignatureSize;
  while (size - pos >= kChunkHeaderSize) {
    const std::uint32_t length = read_png_u32(data + pos);
    const std::uint32_t type = read_png_u32(data + pos + 4);
    pos += kChunkHeaderSize;
    const std::size_t left = size - pos;
    if (type == png_chunk_type("IHDR")) {
      return length == kHeaderLength && left >= kHeaderLength ? data + pos : nullptr;
    }
    // Compared so, a length near 4 GiB cannot wrap a 32-bit size_t.
    if (type != png_chunk_type("CgBI") || left < kCrcSize || left - kCrcSize < length)
      return nullptr;
    pos += length + kCrcSize;
  }
  return nullptr;
}

}  // namespace

bool has_safe_png_size(const unsigned char* data, std::size_t size) {
  const unsigned char* header = find_header(data, size);
  if (header == nullptr) return true;
  const std::uint64_t pixels = std::uint64_t{read_png_u32(header)} * read_png_u32(header + 4);
  const int bit_depth = header[8];
  const int colour_type = header[9];
  return colour_type != kGreyscale || bit_depth != kSixteenBits || pixels <= kMostPixels;
}
