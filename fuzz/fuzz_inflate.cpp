// Each input is a raw DEFLATE stream, as a PNG's image data holds it after its two-byte zlib
// header. zlib is the reference: whatever it inflates, hues's inflate must inflate to the same
// bytes in a block of that size, and refuse a block of any other. Two kinds of stream are reported
// without failing, one line each on standard output (closed while fuzzing: replay a corpus to count
// them): those zlib inflates and stb's own inflate inflates otherwise or refuses, which the change
// to libdeflate mends, and those hues inflates and zlib refuses.
#include <zlib.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "png_inflate.h"
#include "stb_inflate_reference.h"
#include "zeroed_alloc.h"

namespace {

// What one input may inflate to: DEFLATE expands at most 1,032 times, so a few kilobytes of input
// stay well within it.
constexpr std::size_t kMaxOutput = std::size_t{64} << 20;

// zlib's raw inflate with its full window, as a PNG's stream may use. False where zlib refuses
// the stream or it does not end.
bool zlib_inflate(const std::uint8_t* data, std::size_t size, std::vector<unsigned char>& out) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  out.resize(4096);
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out == out.size()) {
      if (out.size() >= kMaxOutput) break;
      out.resize(out.size() * 2);
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return status == Z_STREAM_END;
}

// hues's inflate of a stream without zlib header into a block of `size` bytes.
bool hues_inflate(const std::uint8_t* data, std::size_t size, std::size_t output_size,
                  std::vector<unsigned char>& out) {
  unsigned char* inflated =
      inflate_exactly(data, size, false, output_size, {zeroed_malloc, zeroed_free});
  if (inflated == nullptr) return false;
  out.assign(inflated, inflated + output_size);
  zeroed_free(inflated);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> reference;
  std::vector<unsigned char> ours;
  const bool zlib_inflates = zlib_inflate(data, size, reference);
  if (!zlib_inflates) {
    // What zlib made before it refused: the stream cannot end there for libdeflate either.
    if (hues_inflate(data, size, reference.size(), ours))
      std::printf("hues inflates, zlib refuses: %zu bytes\n", ours.size());
    return 0;
  }
  if (!hues_inflate(data, size, reference.size(), ours) || ours != reference) __builtin_trap();
  // A block a byte larger or smaller than the stream holds is refused.
  if (hues_inflate(data, size, reference.size() + 1, ours)) __builtin_trap();
  if (!reference.empty() && hues_inflate(data, size, reference.size() - 1, ours)) __builtin_trap();
  // stb runs only on streams that end, where it cannot loop for ever.
  std::vector<unsigned char> stb;
  if (!stb_inflate(data, size, stb) || stb != reference)
    std::printf("stb inflates otherwise: zlib %zu bytes\n", reference.size());
  return 0;
}
