#include "png_size_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<unsigned char>(value >> shift));
  }
}

// The decoder checks no CRC: each chunk ends in four zero bytes.
Bytes chunk(const std::string& type, const Bytes& data) {
  Bytes out;
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// The 13 bytes of an IHDR chunk's data.
Bytes header_fields(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                    int interlaced = 0) {
  Bytes data;
  append_u32(data, width);
  append_u32(data, height);
  data.insert(data.end(),
              {static_cast<unsigned char>(bit_depth), static_cast<unsigned char>(colour_type), 0, 0,
               static_cast<unsigned char>(interlaced)});
  return data;
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
           int interlaced = 0) {
  return chunk("IHDR", header_fields(width, height, bit_depth, colour_type, interlaced));
}

Bytes png(const std::vector<Bytes>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A copy of the first `size` bytes in a block of exactly that size, so that a read past the end
// is one the sanitizers see.
bool is_safe(const Bytes& file, std::size_t size) {
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
  return has_safe_png_size(cut.data(), cut.size());
}

bool is_safe(const Bytes& file) { return is_safe(file, file.size()); }

// 715,827,882 pixels at three 16-bit channels are 4,294,967,292 bytes, which 32 bits still count;
// 715,827,885 pixels are 4,294,967,310 bytes, which they do not.
struct Size {
  std::uint32_t width;
  std::uint32_t height;
};
constexpr Size kJustFits = {25487, 28086};
constexpr Size kJustTooLarge = {1965, 364289};
constexpr Size kSquareTooLarge = {26756, 26756};
// The most pixels the decoder lets through for 16-bit grey: at two bytes each they still fit the
// int it checks its decoded buffer against.
constexpr Size kDecoderLimit = {32767, 32769};

TEST(PngSizeGuard, RefusesSixteenBitGreyFromTheBoundaryOn) {
  struct SizeCase {
    const char* name;
    Size size;
    bool interlaced;
    bool safe;
  };
  const SizeCase cases[] = {
      {"just fits", kJustFits, false, true},
      {"just fits, turned", {kJustFits.height, kJustFits.width}, false, true},
      {"just too large", kJustTooLarge, false, false},
      {"just too large, turned", {kJustTooLarge.height, kJustTooLarge.width}, false, false},
      {"just too large, interlaced", kJustTooLarge, true, false},
      {"square", kSquareTooLarge, false, false},
      {"largest the decoder takes", kDecoderLimit, false, false},
      {"small", {640, 480}, false, true},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.safe, is_safe(png({ihdr(c.size.width, c.size.height, 16, 0, c.interlaced)})));
  }
}

TEST(PngSizeGuard, PassesOtherKindsAtTheSameSizes) {
  struct KindCase {
    const char* name;
    int bit_depth;
    int colour_type;
  };
  // 8-bit images are converted into a buffer whose size the decoder checks. A 16-bit image of
  // two or more channels must first fit a decoded buffer of 4 or more bytes a pixel within
  // INT_MAX, and then its 6 bytes a pixel stay within 32 bits.
  const KindCase kinds[] = {
      {"8-bit grey", 8, 0},    {"1-bit grey", 1, 0},           {"16-bit grey and alpha", 16, 4},
      {"16-bit RGB", 16, 2},   {"16-bit RGBA", 16, 6},         {"8-bit RGB", 8, 2},
      {"8-bit palette", 8, 3}, {"8-bit grey and alpha", 8, 4},
  };
  for (const KindCase& kind : kinds) {
    for (const Size& size : {kJustTooLarge, kDecoderLimit}) {
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      EXPECT_TRUE(is_safe(png({ihdr(size.width, size.height, kind.bit_depth, kind.colour_type)})));
    }
  }
}

TEST(PngSizeGuard, FindsTheHeaderWhereTheDecoderDoes) {
  const Bytes fields = header_fields(kJustTooLarge.width, kJustTooLarge.height, 16, 0);
  const Bytes too_large = chunk("IHDR", fields);
  Bytes one_byte_more = fields;
  one_byte_more.push_back(0);
  const Bytes one_byte_less(fields.begin(), fields.end() - 1);
  // CgBI declares 100 bytes, past the end of the file: the decoder skips the header behind it.
  Bytes cut_cgbi = {0x00, 0x00, 0x00, 0x64, 'C', 'g', 'B', 'I'};
  cut_cgbi.insert(cut_cgbi.end(), too_large.begin(), too_large.end());
  struct PlaceCase {
    const char* name;
    Bytes file;
    bool safe;
  };
  const PlaceCase cases[] = {
      {"first chunk", png({too_large}), false},
      {"after a CgBI chunk", png({chunk("CgBI", {0x50, 0x00, 0x20, 0x06}), too_large}), false},
      {"after two CgBI chunks", png({chunk("CgBI", {1, 2, 3, 4}), chunk("CgBI", {}), too_large}),
       false},
      // The decoder refuses any other chunk before IHDR, a second IHDR and one of another length.
      {"after a text chunk", png({chunk("tEXt", {'k', 0, 'v'}), too_large}), true},
      {"second header", png({ihdr(16, 16, 16, 0), too_large}), true},
      {"header 14 bytes long", png({chunk("IHDR", one_byte_more)}), true},
      {"header 12 bytes long", png({chunk("IHDR", one_byte_less)}), true},
      {"inside a CgBI chunk longer than the file", png({cut_cgbi}), true},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.safe, is_safe(c.file));
  }
}

TEST(PngSizeGuard, LeavesAHeaderCutShortToTheDecoder) {
  // The decoder needs every byte of IHDR and more chunks after it: whatever the part that is
  // there says, a file that ends before its header does cannot be decoded.
  const Bytes file = png(
      {chunk("CgBI", {0, 0, 0, 0}), ihdr(kSquareTooLarge.width, kSquareTooLarge.height, 16, 0)});
  const std::size_t header_end = file.size() - 4;  // before IHDR's CRC
  ASSERT_FALSE(is_safe(file, header_end));
  // From the signature on, which the guard is handed only whole.
  for (std::size_t size = 8; size < header_end; ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    EXPECT_TRUE(is_safe(file, size));
  }
}

}  // namespace
