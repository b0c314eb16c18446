#include "decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "jpeg_guard.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

using Bytes = std::vector<unsigned char>;

void append(void* context, void* data, int size) {
  Bytes& out = *static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const unsigned char*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// A PNG of `channels` channels, every pixel `pixel`.
Bytes flat_png(int width, int height, int channels, const Bytes& pixel) {
  Bytes raster;
  for (int i = 0; i < width * height; ++i) raster.insert(raster.end(), pixel.begin(), pixel.end());
  Bytes png;
  stbi_write_png_to_func(append, &png, width, height, channels, raster.data(), width * channels);
  return png;
}

enum class Frame : unsigned char { kBaseline = 0xC0, kProgressive = 0xC2 };

// An 8x8 mid-grey JPEG whose one scan repeats until the file holds `scans`: each table holds one
// code of one bit, and each scan codes DC difference 0, then, when baseline, the end of the block.
Bytes grey_jpeg(std::size_t scans, Frame frame) {
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  jpeg.insert(jpeg.end(), 64, 1);
  jpeg.insert(jpeg.end(),
              {0xFF, static_cast<unsigned char>(frame), 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
  jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 0x26});
  for (const Bytes& class_and_count : {Bytes{0x00, 1}, Bytes{0x10, 1}}) {  // DC, then AC
    jpeg.insert(jpeg.end(), class_and_count.begin(), class_and_count.end());
    jpeg.insert(jpeg.end(), 16, 0);  // 15 counts, then the symbol
  }
  // A progressive scan holds the DC coefficients alone.
  const unsigned char last = frame == Frame::kBaseline ? 63 : 0;
  for (std::size_t i = 0; i < scans; ++i) {
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, last, 0, 0x3F});
  }
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// The PNG with a text chunk after its header holding `count` empty JPEG scan headers (the
// decoder skips the chunk and checks no CRC).
Bytes with_scan_headers(Bytes png, std::size_t count) {
  const std::size_t length = 4 * count;
  Bytes chunk = {0, 0, static_cast<unsigned char>(length >> 8),
                 static_cast<unsigned char>(length & 0xFF)};
  chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
  for (std::size_t i = 0; i < count; ++i) chunk.insert(chunk.end(), {0xFF, 0xDA, 0x00, 0x02});
  chunk.insert(chunk.end(), 4, 0);
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  return png;
}

// The decode moves a PNG's image data in the bytes it is given: each gets its own copy.
DecodeRecord decoded(Bytes file, Decoding decoding = Decoding::kSamples) {
  DecodeRecord result{};
  decode_to_record(file.data(), file.size(), sniff_format(file.data(), file.size()), decoding,
                   result);
  return result;
}

// What an honest child hands back for a 25x12 red PNG.
DecodeRecord honest_record() { return decoded(flat_png(25, 12, 3, {200, 30, 30})); }

TEST(DecodeAndCount, FillsTheImageAndItsPalette) {
  struct ImageCase {
    const char* name;
    int width, height, channels;
    Bytes pixel;
    std::uint64_t sampled;
    std::vector<std::uint32_t> colours;
  };
  const ImageCase cases[] = {
      {"rgb", 25, 12, 3, {200, 30, 30}, 6, {0xC81E1E}},
      {"grey, which the floors drop", 12, 31, 1, {90}, 8, {}},
      {"rgba", 11, 21, 4, {30, 60, 200, 255}, 6, {0x1E3CC8}},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = flat_png(c.width, c.height, c.channels, c.pixel);
    ASSERT_FALSE(png.empty());
    const DecodeRecord result = decoded(png);
    EXPECT_EQ(RecordStage::kImageAndPalette, result.stage);
    EXPECT_EQ(c.width, result.width);
    EXPECT_EQ(c.height, result.height);
    EXPECT_EQ(c.channels, result.channels);
    EXPECT_EQ(c.sampled, result.palette.sampled);
    const std::vector<std::uint32_t> colours(result.palette.colours,
                                             result.palette.colours + result.palette.size);
    EXPECT_EQ(c.colours, colours);
  }
}

TEST(DecodeAndCount, BytesThatDoNotDecodeLeaveNothingDecoded) {
  const Bytes png = flat_png(25, 12, 3, {200, 30, 30});
  struct BadCase {
    const char* name;
    Bytes file;
  };
  const BadCase cases[] = {
      {"no bytes", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"a PNG signature alone", Bytes(png.begin(), png.begin() + 8)},
      {"a PNG cut in half",
       Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier decode left must not pass for this one's.
    DecodeRecord result = honest_record();
    Bytes file = c.file;
    decode_to_record(file.data(), file.size(), sniff_format(file.data(), file.size()),
                     Decoding::kSamples, result);
    EXPECT_EQ(RecordStage::kNotDecoded, result.stage);
    EXPECT_EQ(0, result.width);
    EXPECT_EQ(0, result.height);
    EXPECT_EQ(0, result.channels);
  }
}

// A PNG of nothing but its signature and a header: 16-bit grey of `side` x `side` pixels.
Bytes grey16_png_header(std::uint32_t side) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int copy = 0; copy < 2; ++copy) {
    for (int shift = 24; shift >= 0; shift -= 8)
      png.push_back(static_cast<unsigned char>(side >> shift));
  }
  png.insert(png.end(), {16, 0, 0, 0, 0, 0, 0, 0, 0});  // depth, type, methods, then a CRC
  return png;
}

// The checks run where the decoder runs, before it: what they refuse says so in the record.
TEST(DecodeAndCount, FilesTheChecksRefuseAreNeverDecoded) {
  struct RefusedCase {
    const char* name;
    Bytes file;
    RecordStage stage;
  };
  // A Huffman table of 17 one-bit codes, more than one bit can tell apart.
  Bytes oversubscribed_jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0, 20, 0x00, 17};
  oversubscribed_jpeg.insert(oversubscribed_jpeg.end(), 15, 0);
  const RefusedCase cases[] = {
      {"jpeg, an over-subscribed huffman table", oversubscribed_jpeg, RecordStage::kRefused},
      {"16-bit grey png, too many pixels to convert", grey16_png_header(26756),
       RecordStage::kRefused},
      {"16-bit grey png header, a size that converts", grey16_png_header(2),
       RecordStage::kNotDecoded},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeRecord result = honest_record();
    Bytes file = c.file;
    decode_to_record(file.data(), file.size(), sniff_format(file.data(), file.size()),
                     Decoding::kSamples, result);
    EXPECT_EQ(c.stage, result.stage);
    EXPECT_EQ(0, result.width);
  }
}

TEST(DecodeAndCount, DecodesJpegScansUpToTheLimit) {
  // Only a JPEG is held to the limit: read as one, this PNG would be refused.
  const Bytes png = with_scan_headers(flat_png(25, 12, 3, {200, 30, 30}), kMaxJpegScans + 1);
  ASSERT_FALSE(has_scans_within_limit(png.data(), png.size()));
  struct ScanCase {
    const char* name;
    Bytes file;
    RecordStage stage;
  };
  const ScanCase cases[] = {
      {"baseline, one scan", grey_jpeg(1, Frame::kBaseline), RecordStage::kImageAndPalette},
      {"baseline, one scan past its one component", grey_jpeg(2, Frame::kBaseline),
       RecordStage::kRefused},
      // The man page's limit, written out.
      {"progressive at the limit", grey_jpeg(64, Frame::kProgressive),
       RecordStage::kImageAndPalette},
      {"progressive one past it", grey_jpeg(65, Frame::kProgressive), RecordStage::kRefused},
      {"a PNG holding scan headers", png, RecordStage::kImageAndPalette},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.stage, decoded(c.file).stage);
  }
}

TEST(DecodeAndCount, BothDecodingsGiveOneRecord) {
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xD9};
  const Bytes png = flat_png(25, 12, 3, {200, 30, 30});
  const Bytes png_cut(png.begin(), png.end() - 20);
  for (const Bytes& file : {grey_jpeg(1, Frame::kBaseline), grey_jpeg(64, Frame::kProgressive),
                            grey_jpeg(65, Frame::kProgressive), cut, png, png_cut}) {
    const DecodeRecord samples = decoded(file);
    const DecodeRecord whole = decoded(file, Decoding::kWholeImage);
    EXPECT_EQ(whole.stage, samples.stage);
    EXPECT_EQ(whole.width, samples.width);
    EXPECT_EQ(whole.height, samples.height);
    EXPECT_EQ(whole.channels, samples.channels);
    EXPECT_EQ(whole.palette.sampled, samples.palette.sampled);
    ASSERT_EQ(whole.palette.size, samples.palette.size);
    for (std::uint32_t i = 0; i < whole.palette.size; ++i) {
      EXPECT_EQ(whole.palette.colours[i], samples.palette.colours[i]);
    }
  }
}

TEST(DecodeAndCount, AsksStbForFourBytesAPixelWhereItsLimitAllows) {
  struct SizeCase {
    std::uint32_t width, height;
    int pixel_size;
  };
  // stb's whole buffer, 4 * width * height + 1 bytes, must stay within INT_MAX.
  const SizeCase cases[] = {
      {1, 1, 4}, {16383, 32768, 4}, {16384, 32768, 3}, {26754, 26754, 3}, {0, 0, 4}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(c.pixel_size, jpeg_pixel_size({true, 1, c.width, c.height, 3, false}));
  }
}

// Sets the size and the sample count that goes with it, so that only the size can be wrong.
DecodeRecord& resize(DecodeRecord& result, std::int32_t width, std::int32_t height) {
  result.width = width;
  result.height = height;
  result.palette.sampled = sample_count(width, height);
  return result;
}

// Claims `size` colours, of which the first five are 1, 2, 3, 4 and `fifth`.
void use_colours(DecodeRecord& result, std::uint32_t size, std::uint32_t fifth) {
  result.palette.size = size;
  const std::uint32_t colours[] = {1, 2, 3, 4, fifth};
  std::copy(std::begin(colours), std::end(colours), result.palette.colours);
}

// The record as the parent finds it, in a mapping that goes on with zeros: a check that read
// colours past the fifth would find them valid.
struct RecordInZeros {
  DecodeRecord record;
  std::uint32_t beyond[kMaxPaletteLines];
};

// The parent trusts no field of the record the child hands back: each row breaks one field of an
// honest record, at its boundary and just past it.
TEST(DecodeRecordChecks, RefuseEachFieldPastItsBoundary) {
  struct RecordCase {
    const char* name;
    void (*change)(DecodeRecord& result);
    bool valid_report;
    bool valid_palette;
  };
  constexpr std::int32_t kMaxSide = 1 << 24;
  const RecordCase cases[] = {
      {"honest", [](DecodeRecord&) {}, true, true},
      {"refused", [](DecodeRecord& r) { r.stage = RecordStage::kRefused; }, true, false},
      {"stage 4", [](DecodeRecord& r) { r.stage = static_cast<RecordStage>(4); }, false, false},
      {"stage 7", [](DecodeRecord& r) { r.stage = static_cast<RecordStage>(7); }, false, false},
      {"decoded, not counted", [](DecodeRecord& r) { r.stage = RecordStage::kImage; }, true, false},
      {"decoded, width 0",
       [](DecodeRecord& r) {
         r.stage = RecordStage::kImage;
         r.width = 0;
       },
       false, false},
      // A failed decode says nothing of the image, so any fields are a valid report of it.
      {"not decoded", [](DecodeRecord& r) { r.stage = RecordStage::kNotDecoded; }, true, false},
      {"not decoded, all zero", [](DecodeRecord& r) { r = {}; }, true, false},
      {"width 1", [](DecodeRecord& r) { resize(r, 1, 12); }, true, true},
      {"width 0", [](DecodeRecord& r) { resize(r, 0, 12); }, false, false},
      {"width -1", [](DecodeRecord& r) { resize(r, -1, 12); }, false, false},
      {"width 2^24", [](DecodeRecord& r) { resize(r, kMaxSide, 1); }, true, true},
      {"width 2^24 + 1", [](DecodeRecord& r) { resize(r, kMaxSide + 1, 1); }, false, false},
      {"height 1", [](DecodeRecord& r) { resize(r, 25, 1); }, true, true},
      {"height 0", [](DecodeRecord& r) { resize(r, 25, 0); }, false, false},
      {"height -1", [](DecodeRecord& r) { resize(r, 25, -1); }, false, false},
      {"height 2^24", [](DecodeRecord& r) { resize(r, 1, kMaxSide); }, true, true},
      {"height 2^24 + 1", [](DecodeRecord& r) { resize(r, 1, kMaxSide + 1); }, false, false},
      {"both -1", [](DecodeRecord& r) { resize(r, -1, -1); }, false, false},
      // 62 * 11545611 * 3 is INT_MAX - 1; INT_MAX / 3 + 1 is prime, so the nearest over is 2 past.
      {"width * height * 3 within an int", [](DecodeRecord& r) { resize(r, 62, 11545611); }, true,
       true},
      {"width * height * 3 past an int", [](DecodeRecord& r) { resize(r, 59, 12132676); }, false,
       false},
      {"both sides 2^24", [](DecodeRecord& r) { resize(r, kMaxSide, kMaxSide); }, false, false},
      {"channels 1", [](DecodeRecord& r) { r.channels = 1; }, true, true},
      {"channels 4", [](DecodeRecord& r) { r.channels = 4; }, true, true},
      {"channels 0", [](DecodeRecord& r) { r.channels = 0; }, false, false},
      {"channels 5", [](DecodeRecord& r) { r.channels = 5; }, false, false},
      {"one sample more", [](DecodeRecord& r) { ++r.palette.sampled; }, true, false},
      {"one sample fewer", [](DecodeRecord& r) { --r.palette.sampled; }, true, false},
      {"five colours", [](DecodeRecord& r) { use_colours(r, 5, 0xFFFFFF); }, true, true},
      {"six colours", [](DecodeRecord& r) { use_colours(r, 6, 5); }, true, false},
      {"size 2^32 - 1", [](DecodeRecord& r) { use_colours(r, 0xFFFFFFFF, 5); }, true, false},
      {"as many colours as samples", [](DecodeRecord& r) { use_colours(resize(r, 1, 1), 1, 5); },
       true, true},
      {"more colours than samples", [](DecodeRecord& r) { use_colours(resize(r, 1, 1), 2, 5); },
       true, false},
      {"no colours", [](DecodeRecord& r) { r.palette.size = 0; }, true, true},
      {"colour 0xFFFFFF", [](DecodeRecord& r) { r.palette.colours[0] = 0xFFFFFF; }, true, true},
      {"colour 0x1000000", [](DecodeRecord& r) { r.palette.colours[0] = 0x1000000; }, true, false},
      {"fifth colour 0x1000000", [](DecodeRecord& r) { use_colours(r, 5, 0x1000000); }, true,
       false},
  };
  const DecodeRecord honest = honest_record();
  ASSERT_EQ(RecordStage::kImageAndPalette, honest.stage);
  ASSERT_EQ(1u, honest.palette.size);
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordInZeros found{honest, {}};
    c.change(found.record);
    EXPECT_EQ(c.valid_report, has_valid_image(found.record));
    EXPECT_EQ(c.valid_palette, has_valid_palette(found.record));
  }
}

}  // namespace
