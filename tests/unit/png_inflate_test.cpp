#include "png_inflate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Raw DEFLATE holding `data` in stored blocks of at most 65,535 bytes, the last one final.
Bytes stored_blocks(const Bytes& data) {
  Bytes out;
  // The loop body runs before its test, so empty data still yields one final block of length zero.
  std::size_t at = 0;
  do {
    // A stored block keeps its length in 16 bits, hence the cap. 300,000 bytes become four full
    // blocks and one of 37,860.
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    // Bit 0 marks the final block and the two type bits above it are zero for stored; the rest of
    // the byte is padding up to the length.
    out.push_back(last ? 1 : 0);
    // The length is followed by its complement, both low byte first: a length of 4 is written 04
    // 00 FB FF.
    for (const std::size_t field : {length, length ^ 0xFFFF}) {
      out.push_back(static_cast<unsigned char>(field & 0xFF));
      out.push_back(static_cast<unsigned char>(field >> 8));
    }
    out.insert(out.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + length));
    at += length;
  } while (at < data.size());
  return out;
}

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes first_bytes(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

Bytes pattern(std::size_t size) {
  Bytes data(size);
  // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 and byte 256 is 1.
  // Output copied from the wrong offset then differs from the input.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return data;
}

// Bits written least significant first, as DEFLATE packs them; Huffman codes go in from their
// most significant bit.
struct BitWriter {
  Bytes bytes;
  unsigned filled = 0;
  void put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) put_bit((value >> i) & 1);
  }
  void put_code(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) put_bit((code >> i) & 1);
  }
  void put_bit(std::uint32_t bit) {
    if (filled % 8 == 0) bytes.push_back(0);
    bytes.back() = static_cast<unsigned char>(bytes.back() | bit << (filled % 8));
    ++filled;
  }
};

// A final block of fixed codes: a zero, then copies of 258 bytes at distance 1, so that it
// inflates to about `size` zeros from 13 bits a copy.
Bytes zeros_stream(std::uint64_t size) {
  BitWriter out;
  out.put(1, 1);          // final block
  out.put(1, 2);          // fixed codes
  out.put_code(0x30, 8);  // literal 0
  for (std::uint64_t made = 1; made + 258 <= size; made += 258) {
    out.put_code(0xC5, 8);  // length 258
    out.put_code(0, 5);     // distance 1
  }
  out.put_code(0, 7);  // end of block
  return out.bytes;
}

// The blocks an allocator over malloc handed out and took back.
struct Counts {
  int allocated = 0;
  int released = 0;
  std::size_t largest = 0;
};

// An allocator is two plain functions: they reach the counts of the inflate under test here.
Counts* g_counts = nullptr;

void* counted_allocate(std::size_t size) {
  ++g_counts->allocated;
  g_counts->largest = std::max(g_counts->largest, size);
  return std::malloc(size);
}

void counted_release(void* block) {
  ++g_counts->released;
  std::free(block);
}

// What inflate_exactly gives, with the allocations it made.
struct Inflated {
  bool ok;
  Bytes bytes;
  Counts counts;
};

Inflated inflate(const Bytes& stream, std::size_t size, bool zlib_header) {
  Counts counts;
  g_counts = &counts;
  unsigned char* block = inflate_exactly(stream.data(), stream.size(), zlib_header, size,
                                         {counted_allocate, counted_release});
  Inflated result{block != nullptr, {}, counts};
  if (block != nullptr) {
    result.bytes.assign(block, block + size);
    std::free(block);
  }
  g_counts = nullptr;
  return result;
}

const Bytes kAdler = {0, 0, 0, 0};  // never checked, as stb never checks it

TEST(PngInflate, InflatesExactlyTheImagesBytesOrRefuses) {
  const Bytes text = {'h', 'u', 'e', 's'};
  const Bytes big = pattern(300000);
  const Bytes zlib_text = concat({0x78, 0x01}, stored_blocks(text));
  struct Case {
    std::string name;
    Bytes stream;
    std::size_t size;
    bool zlib_header;
    Bytes expected;  // empty where the stream is refused
  };
  const std::vector<Case> cases = {
      {"zlib header, stored block", concat(zlib_text, kAdler), 4, true, text},
      {"no Adler-32 after the last block", zlib_text, 4, true, text},
      {"bytes after the stream are not output", concat(zlib_text, {1, 2, 3, 4, 5, 6, 7, 8}), 4,
       true, text},
      {"window size is not looked at", concat({0xF8, 0x00}, stored_blocks(text)), 4, true, text},
      {"header check fails", concat({0x78, 0x02}, stored_blocks(text)), 4, true, {}},
      {"preset dictionary", concat({0x78, 0x20}, stored_blocks(text)), 4, true, {}},
      {"method 15, not DEFLATE, under a header check that holds",
       concat({0x7F, 0x07}, stored_blocks(text)),
       4,
       true,
       {}},
      {"header and nothing after it", {0x78, 0x01}, 4, true, {}},
      {"raw stream where the header is skipped", stored_blocks(text), 4, false, text},
      {"header not skipped when asked for", stored_blocks(text), 4, true, {}},
      {"many blocks", concat({0x78, 0x01}, stored_blocks(big)), big.size(), true, big},
      {"stream one byte short of the image", zlib_text, 5, true, {}},
      {"stream one byte past the image", zlib_text, 3, true, {}},
      {"stream cut inside its block",
       first_bytes(concat({0x78, 0x01}, stored_blocks(big)), 1000),
       big.size(),
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inflated result = inflate(c.stream, c.size, c.zlib_header);
    EXPECT_EQ(result.ok, !c.expected.empty());
    EXPECT_EQ(result.bytes, c.expected);
    // One block at most, of the image's size, and released unless handed back.
    EXPECT_LE(result.counts.allocated, 1);
    EXPECT_LE(result.counts.largest, c.size);
    EXPECT_EQ(result.counts.released, result.counts.allocated - (result.ok ? 1 : 0));
  }
}

// A small image whose stream would inflate to 2.5 GiB: libdeflate stops once its one block of
// the image's 784 bytes is full, whatever follows.
TEST(PngInflate, StreamLongerThanTheImageStopsAtTheImage) {
  const std::size_t sample = 1 + 3 * 258;
  ASSERT_EQ(Bytes(sample, 0), inflate(zeros_stream(sample), sample, false).bytes);
  const Bytes stream = zeros_stream(std::uint64_t{5} << 29);
  const auto image = static_cast<std::size_t>(png_data_size({16, 16, 3, 8, false}));
  ASSERT_EQ(784u, image);
  const Inflated result = inflate(stream, image, false);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(1, result.counts.allocated);
  EXPECT_EQ(image, result.counts.largest);
  EXPECT_EQ(1, result.counts.released);
}

TEST(PngInflate, DataSizeCountsEachRowsFilterByteAndPadding) {
  struct Case {
    std::string name;
    PngDataShape shape;
    std::uint64_t size;
  };
  const std::vector<Case> cases = {
      {"RGB", {3, 2, 3, 8, false}, 2 * (1 + 9)},
      {"16-bit RGBA", {3, 2, 4, 16, false}, 2 * (1 + 24)},
      {"1-bit rows padded to a byte", {9, 3, 1, 1, false}, 3 * (1 + 2)},
      {"4-bit grey and alpha", {3, 1, 2, 4, false}, 1 + 3},
      // Only the first pass has a pixel; the others add no filter bytes.
      {"interlaced 1x1", {1, 1, 3, 8, true}, 1 + 3},
      // Passes 1 (1x1), 6 (1x1) and 7 (2x1).
      {"interlaced 2x2 grey", {2, 2, 1, 8, true}, 2 + 2 + 3},
      // Passes 1, 2 and 4 hold one 1-bit pixel each, 6 two and 7 five: a byte each row.
      {"interlaced 5x2 1-bit", {5, 2, 1, 1, true}, 3 * 2 + 2 + 2},
      {"largest width, one row", {1u << 24, 1, 4, 16, false}, 1 + (std::uint64_t{8} << 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, png_data_size(c.shape));
  }
}

TEST(PngInflate, ImageDataBeyondAnIntIsRefusedUnallocated) {
  Counts counts;
  g_counts = &counts;
  const Bytes stream = concat({0x78, 0x01}, stored_blocks({1, 2, 3, 4}));
  int length = -1;
  // 32768 x 16384 x 4 bytes: one filter byte a row past INT_MAX.
  EXPECT_EQ(nullptr,
            inflate_png_image(reinterpret_cast<const char*>(stream.data()),
                              static_cast<int>(stream.size()), &length, true,
                              {32768, 16384, 4, 8, false}, {counted_allocate, counted_release}));
  EXPECT_EQ(0, counts.allocated);
  g_counts = nullptr;
}

}  // namespace
