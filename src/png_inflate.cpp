// libdeflate inflates PNG data about twice as fast as stb's own inflate, and refuses a stream
// that ends early where stb reads zero bits past its end, for ever on some streams.

#include "png_inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "zeroed_alloc.h"

namespace {

// stb hands back the output's size as an int.
constexpr std::size_t kMaxOutput = INT_MAX;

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

// Inflates the whole raw stream into a new block of `capacity` bytes. Returns the block, or
// nullptr with `too_small` saying whether a larger block would have been enough.
void* inflate_into_new_block(libdeflate_decompressor* decompressor, const unsigned char* stream,
                             std::size_t length, std::size_t capacity,
                             const BlockAllocator& allocator, std::size_t& produced,
                             bool& too_small) {
  too_small = false;
  void* block = allocator.allocate(capacity);
  if (block == nullptr) return nullptr;
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      decompressor, stream, length, block, capacity, nullptr, &produced);
  if (result == LIBDEFLATE_SUCCESS) return block;
  allocator.release(block);
  too_small = result == LIBDEFLATE_INSUFFICIENT_SPACE;
  return nullptr;
}

}  // namespace

std::size_t first_inflate_capacity(int guess) {
  // Adam7 writes one filter byte per row of each pass, up to 7/8 of a byte more per image row
  // than the guess counts, and sub-byte depths pad each pass's rows, up to 15/8 of a byte more;
  // each image row is at least 2 bytes of the guess. A thirty-second more covers rows of 28
  // bytes and up (88 at sub-byte depths), so any interlaced image of a useful width, 4096x4096
  // RGB among them (3,584 bytes over the guess), is inflated once; narrower ones inflate again.
  // The margin stops short of a huge page of the decoder's allocator that the output would not
  // reach: faulted in for its first byte, it would add up to 2 MiB to the peak memory of every
  // image that fits the guess.
  const std::size_t size = static_cast<std::size_t>(guess < 0 ? 0 : guess);
  const std::size_t margin = std::min(size / 32 + 16, room_before_next_huge_page(size));
  return size > kMaxOutput - margin ? kMaxOutput : size + margin;
}

char* inflate_png_data(const char* data, int length, int guess, int* inflated_length,
                       bool zlib_header, const BlockAllocator& allocator) {
  // stb's own inflate fails to allocate a negative guess, which its int arithmetic can make.
  if (data == nullptr || length < 0 || guess < 0) return nullptr;
  const auto* stream = reinterpret_cast<const unsigned char*>(data);
  std::size_t remaining = static_cast<std::size_t>(length);
  // Apple's CgBI PNGs carry raw DEFLATE: stb asks for no header there.
  if (zlib_header) {
    if (!has_png_zlib_header(stream, remaining)) return nullptr;
    stream += 2;
    remaining -= 2;
  }
  // One per call: libdeflate keeps no state between calls, and hues inflates once a run.
  const Decompressor decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (decompressor == nullptr) return nullptr;
  // libdeflate cannot resume a stream: a larger block starts it again.
  for (std::size_t capacity = first_inflate_capacity(guess);;) {
    std::size_t produced = 0;
    bool too_small = false;
    void* block = inflate_into_new_block(decompressor.get(), stream, remaining, capacity, allocator,
                                         produced, too_small);
    if (block != nullptr) {
      if (inflated_length != nullptr) *inflated_length = static_cast<int>(produced);
      return static_cast<char*>(block);
    }
    if (!too_small || capacity == kMaxOutput) return nullptr;
    capacity = capacity > kMaxOutput / 2 ? kMaxOutput : capacity * 2;
  }
}
