#include "png_inflate.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "zeroed_alloc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Raw DEFLATE holding `data` in stored blocks of at most 65,535 bytes, the last one final.
Bytes stored_blocks(const Bytes& data) {
  Bytes out;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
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
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return data;
}

// What the function hands stb, or nothing where it refuses.
struct Inflated {
  bool ok;
  Bytes bytes;
};

Inflated inflate(const Bytes& stream, int guess, bool parse_header) {
  int length = -1;
  char* block = stbi_zlib_decode_malloc_guesssize_headerflag(
      reinterpret_cast<const char*>(stream.data()), static_cast<int>(stream.size()), guess, &length,
      parse_header ? 1 : 0);
  if (block == nullptr) return {false, {}};
  Inflated result{true, Bytes(block, block + length)};
  zeroed_free(block);
  return result;
}

const Bytes kAdler = {0, 0, 0, 0};  // never checked, as stb never checks it

TEST(PngInflate, InflatesWhatTheStreamHoldsOrRefuses) {
  const Bytes text = {'h', 'u', 'e', 's'};
  const Bytes big = pattern(300000);
  struct Case {
    std::string name;
    Bytes stream;
    int guess;
    bool parse_header;
    bool ok;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"zlib header, stored block", concat(concat({0x78, 0x01}, stored_blocks(text)), kAdler), 4,
       true, true, text},
      {"no Adler-32 after the last block", concat({0x78, 0x01}, stored_blocks(text)), 4, true, true,
       text},
      {"bytes after the stream are not output",
       concat(concat({0x78, 0x01}, stored_blocks(text)), {1, 2, 3, 4, 5, 6, 7, 8}), 64, true, true,
       text},
      {"window size is not looked at", concat({0xF8, 0x00}, stored_blocks(text)), 4, true, true,
       text},
      {"header check fails", concat({0x78, 0x02}, stored_blocks(text)), 4, true, false, {}},
      {"preset dictionary", concat({0x78, 0x20}, stored_blocks(text)), 4, true, false, {}},
      {"method 15, not DEFLATE, under a header check that holds",
       concat({0x7F, 0x07}, stored_blocks(text)),
       4,
       true,
       false,
       {}},
      {"header and nothing after it", {0x78, 0x01}, 4, true, false, {}},
      {"raw stream where the header is skipped", stored_blocks(text), 4, false, true, text},
      {"header not skipped when asked for", stored_blocks(text), 4, true, false, {}},
      {"output larger than the guess", concat({0x78, 0x01}, stored_blocks(big)), 1, true, true,
       big},
      {"guess of nothing", concat({0x78, 0x01}, stored_blocks(big)), 0, true, true, big},
      {"negative guess, as stb's arithmetic can make it",
       concat({0x78, 0x01}, stored_blocks(text)),
       -1,
       true,
       false,
       {}},
      {"stream cut inside its block",
       first_bytes(concat({0x78, 0x01}, stored_blocks(big)), 1000),
       1 << 20,
       true,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inflated result = inflate(c.stream, c.guess, c.parse_header);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.bytes, c.expected);
  }
}

// The bytes of Adam7 image data for a WIDTH x HEIGHT image of `bits` per pixel: each pass's
// rows, each with its filter byte.
long adam7_size(long width, long height, long bits) {
  struct Pass {
    long x0, y0, dx, dy;
  };
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  long size = 0;
  for (const Pass& p : passes) {
    const long columns = width > p.x0 ? (width - p.x0 + p.dx - 1) / p.dx : 0;
    const long rows = height > p.y0 ? (height - p.y0 + p.dy - 1) / p.dy : 0;
    if (columns > 0) size += rows * (1 + (columns * bits + 7) / 8);
  }
  return size;
}

// stb's guess: the data without interlacing.
long plain_size(long width, long height, long bits) {
  return height * (1 + (width * bits + 7) / 8);
}

TEST(PngInflate, FirstBlockHoldsInterlacedImagesOfUsefulWidths) {
  struct Case {
    long width, height, bits;
  };
  const std::vector<Case> cases = {
      {4096, 4096, 24}, {4096, 4096, 32}, {4096, 4096, 48}, {1000, 700, 8},
      {28, 5000, 8},    {4096, 4096, 1},  {700, 1000, 2},   {9, 9, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                 std::to_string(c.bits) + " bits");
    const long guess = plain_size(c.width, c.height, c.bits);
    EXPECT_GE(static_cast<long>(first_inflate_capacity(static_cast<int>(guess))),
              adam7_size(c.width, c.height, c.bits));
  }
}

TEST(PngInflate, FirstBlockStaysWithinWhatAnIntCounts) {
  for (const int guess : {INT_MAX, INT_MAX - 100, INT_MAX - (3 << 20)}) {
    SCOPED_TRACE(guess);
    EXPECT_LE(first_inflate_capacity(guess), static_cast<std::size_t>(INT_MAX));
    EXPECT_GE(first_inflate_capacity(guess), static_cast<std::size_t>(guess));
  }
}

}  // namespace
