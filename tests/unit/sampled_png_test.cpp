// The sampled PNG decode against stb's whole one, sample by sample, and the chunk walk's rules
// one by one, over PNGs written here: every colour type and bit depth, interlacing, tRNS and
// PLTE in each order stb distinguishes, bad filter types where no sample needs the row, streams
// of the wrong length, and the header's size limits.
#include "sampled_png.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stb_image.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "palette.h"
#include "png_chunks.h"
#include "png_inflate.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the most significant byte first, the order PNG numbers take: 258 becomes 00 00 01 02.
void append_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

// CRCs are written right, though neither decoder checks them.
Bytes chunk(const char (&type)[5], const Bytes& data) {
  // The array reference takes exactly four letters and their terminating NUL; copying up to `type
  // + 4` leaves the NUL out.
  Bytes out;
  // The length counts the data alone, so a chunk without data still takes 12 bytes: length, type
  // and CRC.
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, hence the skip of four bytes. Its arguments
  // are worked out before append_u32 adds anything, so the CRC does not cover itself.
  append_u32(out, libdeflate_crc32(0, out.data() + 4, out.size() - 4));
  return out;
}

// Depth and colour go in as given, with no check that PNG allows the pair, which lets a test write
// RGB at 2 bits. The two zeros are the compression and filter methods, and the last byte is 1 for
// Adam7.
Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour, bool interlaced) {
  Bytes data;
  append_u32(data, width);
  append_u32(data, height);
  data.insert(data.end(), {static_cast<unsigned char>(depth), static_cast<unsigned char>(colour), 0,
                           0, static_cast<unsigned char>(interlaced)});
  return chunk("IHDR", data);
}

// Compresses into a buffer of the largest size the compressor can need, then cuts it to the size
// really written. Without the cut the IDAT would carry stray bytes after the stream.
Bytes zlib(const Bytes& data) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  Bytes out(libdeflate_zlib_compress_bound(compressor, data.size()));
  out.resize(
      libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// The test's images are small: their data's size fits any size_t.
Bytes data_of_size(const PngDataShape& shape) {
  // The size includes a filter byte for each row. The bytes start at zero, so used as they are
  // they give filter type 0 and zero samples throughout.
  return Bytes(static_cast<std::size_t>(png_data_size(shape)));
}

// Indexed by PNG's colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1 and 5
// do not exist and hold 0; a type above 6 would read past the array.
int samples_of(int colour) {
  constexpr int kSamples[] = {1, 0, 3, 1, 2, 0, 4};
  return kSamples[colour];
}

// The image data of a PNG: each row's filter byte cycles through the five types (the row after
// a first row of each pass among them) over random bytes, which unfilter to some image; both
// decoders must agree on which.
Bytes image_data(const PngDataShape& shape, std::uint32_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on each run and a
  // failure can be repeated.
  std::mt19937 random(seed);
  Bytes data = data_of_size(shape);
  // The filter bytes get random values here too, nearly all of them invalid, so callers run
  // set_filters on the result before putting it in a file.
  for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
  return data;
}

// Writes the filter bytes over the image data, one a row of each pass, from `filter_of(pass,
// row)`.
template <typename FilterOf>
void set_filters(Bytes& data, const PngDataShape& shape, FilterOf filter_of) {
  // The first pixel a pass holds, and the steps to its next column and row.
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  // Adam7's seven passes in stream order, or one pass over each pixel when not interlaced. Passes
  // are numbered from 0 here, so pass 7 of the format is index 6.
  const std::vector<Pass> passes =
      shape.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                       : std::vector<Pass>{{0, 0, 1, 1}};
  // Runs on from pass to pass, because the passes lie back to back in the data.
  std::size_t at = 0;
  for (std::size_t p = 0; p < passes.size(); ++p) {
    const Pass& pass = passes[p];
    // Rounds up, so a partly filled last step counts: at width 9 the second pass, starting at 4
    // with step 8, has (9 - 4 + 7) / 8 = 1 column. The comparison comes first because the unsigned
    // subtraction would wrap for an image narrower than x0.
    const std::uint32_t columns =
        shape.width > pass.x0 ? (shape.width - pass.x0 + pass.dx - 1) / pass.dx : 0;
    const std::uint32_t rows =
        shape.height > pass.y0 ? (shape.height - pass.y0 + pass.dy - 1) / pass.dy : 0;
    // An empty pass takes no bytes in the stream, not even filter bytes. A pass with rows but no
    // columns would otherwise move `at` one byte a row and misplace the later filter bytes.
    if (columns == 0 || rows == 0) continue;
    // Pixels are packed in bits and each row is filled up to a whole byte: 23 pixels of 1 bit take
    // (23 + 7) / 8 = 3 bytes.
    const std::size_t row_bytes =
        (std::size_t{columns} * static_cast<unsigned>(shape.samples * shape.depth) + 7) / 8;
    // The extra byte in the step is the filter byte, which stands before the row's pixels.
    for (std::uint32_t row = 0; row < rows; ++row, at += row_bytes + 1) {
      data[at] = static_cast<unsigned char>(filter_of(static_cast<int>(p), row));
    }
  }
}

// What a test wants in the header, plus ready-made chunks. shape_of and file_of both read it, so
// the image data and the IHDR agree on the size.
struct Png {
  std::uint32_t width;
  std::uint32_t height;
  int depth;
  int colour;
  bool interlaced = false;
  Bytes before_data = {};  // chunks between IHDR and IDAT: PLTE, tRNS and the like
};

// The samples a pixel come before the depth in PngDataShape, while Png holds depth and then
// colour; both are ints, so a swap would compile.
PngDataShape shape_of(const Png& png) {
  return {png.width, png.height, samples_of(png.colour), png.depth, png.interlaced};
}

// Takes the image data with its filter bytes, compresses it and wraps it in a whole PNG.
// `idat_parts` must be at least 1, as it divides the stream's size.
Bytes file_of(const Png& png, const Bytes& data, std::size_t idat_parts = 1) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Bytes header = ihdr(png.width, png.height, png.depth, png.colour, png.interlaced);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), png.before_data.begin(), png.before_data.end());
  const Bytes stream = zlib(data);
  // Rounding up gives at most `idat_parts` chunks: 10 bytes in 3 parts go as 4, 4 and 2. It also
  // keeps the step above zero when there are more parts than bytes, so the loop moves on.
  const std::size_t step = (stream.size() + idat_parts - 1) / idat_parts;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    const Bytes part(stream.begin() + static_cast<long>(at),
                     stream.begin() + static_cast<long>(std::min(at + step, stream.size())));
    const Bytes idat = chunk("IDAT", part);
    out.insert(out.end(), idat.begin(), idat.end());
  }
  const Bytes end = chunk("IEND", {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// A file with every row's filter type in turn, over random image data.
Bytes cycling_filters(const Png& png, std::uint32_t seed = 1) {
  // Random bytes first, filter types second: the other order would overwrite the types.
  Bytes data = image_data(shape_of(png), seed);
  // Adding the pass makes the passes start with different types, 0 to 4 and then 0 and 1, so
  // filters that look at the row above are also met where a pass has none.
  set_filters(data, shape_of(png), [](int pass, std::uint32_t row) {
    return (static_cast<std::uint32_t>(pass) + row) % 5;
  });
  // Three IDAT chunks, so the decoders also have to carry the stream across chunk boundaries.
  return file_of(png, data, 3);
}

// A palette of `count` entries, each its index's colour.
Bytes plte(int count, int first_red = 0) {
  // Values wrap at 256: entry 40 is red 40, green 215 and blue 24, from 280 - 256. `first_red`
  // shifts the reds so that two palettes can be told apart, and a count above 256 is written as
  // asked, for the case that must be refused.
  Bytes data;
  for (int i = 0; i < count; ++i) {
    data.insert(data.end(),
                {static_cast<unsigned char>(first_red + i), static_cast<unsigned char>(255 - i),
                 static_cast<unsigned char>(i * 7)});
  }
  return chunk("PLTE", data);
}

// What a decode gives: success, stb's size and channels, and the samples.
struct Decoded {
  // The defaults stand for a failed decode. Both decoders' wrappers return them on failure, so two
  // failures compare equal whatever was read before them.
  bool ok = false;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<Pixel> samples;
};

// The sample counts are compared before the loop, which keeps `b.samples[i]` in range.
bool operator==(const Decoded& a, const Decoded& b) {
  if (a.ok != b.ok || a.width != b.width || a.height != b.height || a.channels != b.channels ||
      a.samples.size() != b.samples.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const Pixel p = a.samples[i];
    const Pixel q = b.samples[i];
    if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
  }
  return true;
}

// GoogleTest finds this by its name and argument type and uses it in failure messages, which then
// show sizes and counts in place of the object's raw bytes.
void PrintTo(const Decoded& d, std::ostream* out) {
  *out << (d.ok ? "decoded " : "failed ") << d.width << "x" << d.height << "x" << d.channels << ", "
       << d.samples.size() << " samples";
}

// The reference result: stb decodes the full image and sample_pixels picks from it the pixels that
// the sampled decode has to match.
Decoded whole(const Bytes& file) {
  Decoded d;
  // The final 3 asks for RGB whatever the file holds, while `d.channels` still receives the file's
  // own channel count.
  unsigned char* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()),
                                                &d.width, &d.height, &d.channels, 3);
  // A fresh Decoded rather than `d`, whose size stb may have filled in before it failed.
  if (pixels == nullptr) return {};
  d.ok = true;
  // Has to come before the free below, as it reads stb's buffer.
  d.samples = sample_pixels(pixels, d.width, d.height, 3);
  stbi_image_free(pixels);
  return d;
}

// Walks the chunks and decodes only on the route kSamples. Both kFails and kWhole come back as a
// failed Decoded, so a caller who needs to tell them apart asks route_of.
Decoded sampled(Bytes file) {
  const PngLayout layout = walk_png_chunks(file.data(), file.size());
  Decoded d;
  if (layout.route != PngRoute::kSamples) return d;
  SampledImage image{};
  // The samples arrive a row at a time and are appended in that order, which must be the order
  // sample_pixels gives for the comparison to hold.
  d.ok = decode_sampled_png(file.data(), layout, image, [&](const std::vector<Pixel>& row) {
    d.samples.insert(d.samples.end(), row.begin(), row.end());
  });
  // Rows may have been handed over before the failure, so the partly filled `d` is dropped.
  if (!d.ok) return {};
  d.width = image.width;
  d.height = image.height;
  d.channels = image.channels;
  return d;
}

PngRoute route_of(const Bytes& file) { return walk_png_chunks(file.data(), file.size()).route; }

// The file decodes (or fails, as `decodes` says) and both decoders give the same.
void expect_alike(const Bytes& file, bool decodes) {
  // stb's outcome is checked against `decodes` first; otherwise two decoders failing alike would
  // pass where an image was expected. The ASSERT leaves this function only, and the calling test
  // goes on.
  const Decoded reference = whole(file);
  ASSERT_EQ(decodes, reference.ok);
  EXPECT_EQ(reference, sampled(file));
}

std::string name_of(const Png& png) {
  return std::to_string(png.width) + "x" + std::to_string(png.height) + " depth " +
         std::to_string(png.depth) + " colour " + std::to_string(png.colour) +
         (png.interlaced ? " interlaced" : "");
}

TEST(SampledPng, EveryColourTypeAndDepthAsStbDecodesIt) {
  struct Kind {
    int colour;
    std::vector<int> depths;
  };
  // The 15 pairs of colour type and depth that PNG allows.
  const std::vector<Kind> kinds = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  for (const Kind& kind : kinds) {
    for (const int depth : kind.depths) {
      for (const bool interlaced : {false, true}) {
        // Width 1 leaves the interlaced passes that start further right empty. Widths 9 and 23 end
        // rows inside a byte at the low depths, and 64 fills its bytes exactly.
        for (const std::uint32_t width : {1u, 9u, 23u, 64u}) {
          Png png{width, 31, depth, kind.colour, interlaced};
          // A full palette up to 4 bits, but 128 entries at 8 bits, so about half of the random
          // indices there point past the palette and must still come out alike.
          if (kind.colour == 3) png.before_data = plte(1 << std::min(depth, 7));
          SCOPED_TRACE(name_of(png));
          ASSERT_EQ(PngRoute::kSamples, route_of(cycling_filters(png)));
          expect_alike(cycling_filters(png), true);
        }
      }
    }
  }
}

TEST(SampledPng, InterlacedSizesOneToSeventeen) {
  for (std::uint32_t width = 1; width <= 17; ++width) {
    for (std::uint32_t height = 1; height <= 17; ++height) {
      // Up to 17 means two full 8 by 8 interlacing blocks and one pixel more, while the smallest
      // sizes leave several passes empty. The seed below differs for each size, since the height
      // stays under 100.
      const Png png{width, height, 8, 2, true};
      SCOPED_TRACE(name_of(png));
      expect_alike(cycling_filters(png, width * 100 + height), true);
    }
  }
}

// stb checks every row's filter type, in rows and passes no sample needs too.
TEST(SampledPng, BadFilterTypeFailsWhereverItIs) {
  struct Case {
    std::string name;
    Png png;
    int pass;
    std::uint32_t row;
  };
  // Rows count within their pass, from 0: a 23-row image ends at row 22, and pass 7 of a 17-row
  // image has 8 rows.
  const std::vector<Case> cases = {
      {"last row", {23, 23, 8, 2}, 0, 22},
      {"first row after the last sampled", {23, 23, 8, 2}, 0, 21},
      {"first row", {23, 23, 8, 2}, 0, 0},
      {"pass 7, which holds no sample", {17, 17, 8, 2, true}, 6, 3},
      {"pass 6", {17, 17, 8, 6, true}, 5, 0},
      {"sub-byte depth, last row", {23, 23, 1, 0}, 0, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same random bytes serve both files below, so a single filter byte decides between
    // failure and success.
    Bytes data = image_data(shape_of(c.png), 7);
    // 5 is the first value past the filter types 0 to 4.
    set_filters(data, shape_of(c.png), [&](int pass, std::uint32_t row) {
      return pass == c.pass && row == c.row ? 5 : 4;
    });
    expect_alike(file_of(c.png, data), false);
    // And decodes with the filter type mended.
    set_filters(data, shape_of(c.png), [](int, std::uint32_t) { return 4; });
    expect_alike(file_of(c.png, data), true);
  }
}

TEST(SampledPng, StreamOfAnyOtherLengthFails) {
  const Png png{13, 11, 8, 6};
  // A row takes 13 * 4 + 1 = 53 bytes and the eleven rows 583, so the variants below hold 582 and
  // 584.
  const Bytes data = image_data(shape_of(png), 3);
  Bytes good = data;
  set_filters(good, shape_of(png), [](int, std::uint32_t) { return 1; });
  const Bytes short_by_one(good.begin(), good.end() - 1);
  Bytes long_by_one = good;
  long_by_one.push_back(0);
  expect_alike(file_of(png, good), true);
  expect_alike(file_of(png, short_by_one), false);
  EXPECT_EQ(Decoded{}, sampled(file_of(png, long_by_one)));
  EXPECT_EQ(Decoded{}, whole(file_of(png, long_by_one)));
}

// tRNS adds an alpha channel to what stb reports, and changes no sample.
TEST(SampledPng, TransparencyAddsAChannel) {
  struct Case {
    std::string name;
    Png png;
    int channels;
  };
  // A grey tRNS is one 16-bit value and an RGB one three, at any depth, so {1, 7} means 263. A
  // palette's tRNS instead holds one alpha byte an entry and may stop short of the palette.
  const std::vector<Case> cases = {
      {"grey", {12, 12, 8, 0, false, chunk("tRNS", {0, 7})}, 2},
      {"grey, 4 bits", {12, 12, 4, 0, false, chunk("tRNS", {0, 7})}, 2},
      {"grey, 16 bits", {12, 12, 16, 0, false, chunk("tRNS", {1, 7})}, 2},
      {"RGB", {12, 12, 8, 2, false, chunk("tRNS", {0, 1, 0, 2, 0, 3})}, 4},
      {"RGB, 16 bits, interlaced", {12, 12, 16, 2, true, chunk("tRNS", {0, 1, 0, 2, 0, 3})}, 4},
      {"palette",
       {12, 12, 8, 3, false,
        [] {
          // PLTE goes first: a palette image whose tRNS comes before it is refused.
          Bytes b = plte(256);
          const Bytes t = chunk("tRNS", {0, 128, 255});
          b.insert(b.end(), t.begin(), t.end());
          return b;
        }()},
       4},
      {"palette, empty tRNS",
       {12, 12, 2, 3, false,
        [] {
          Bytes b = plte(4);
          // Even without a single alpha byte the chunk's presence makes the expected channel count
          // 4.
          const Bytes t = chunk("tRNS", {});
          b.insert(b.end(), t.begin(), t.end());
          return b;
        }()},
       4},
      {"palette without tRNS", {12, 12, 8, 3, false, plte(256)}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = cycling_filters(c.png);
    expect_alike(file, true);
    // Stated apart from the comparison, which would also pass if both decoders reported the same
    // wrong count.
    EXPECT_EQ(c.channels, sampled(file).channels);
  }
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each PLTE writes its entries over the last one's; an index past every one reads black.
TEST(SampledPng, LaterPaletteOverwritesAndEarlierEntriesStay) {
  Png png{30, 30, 8, 3, false, joined({plte(200, 9), plte(50)})};
  Bytes data = data_of_size(shape_of(png));
  // 37 is odd, so the products go through all 256 byte values in each run of 256 bytes. The
  // indices thus fall in the second palette's range, in the part only the first one wrote, and
  // past both.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 37);
  // Filter type 0 leaves the bytes as they are, so they are the palette indices themselves.
  set_filters(data, shape_of(png), [](int, std::uint32_t) { return 0; });
  const Bytes file = file_of(png, data);
  expect_alike(file, true);
  const PngLayout layout = walk_png_chunks(file.data(), file.size());
  // The first palette would give 10 + 9 = 19 here.
  EXPECT_EQ(10, layout.palette[10].r);      // the second's
  EXPECT_EQ(9 + 60, layout.palette[60].r);  // the first's
  EXPECT_EQ(0, layout.palette[220].g);      // none's
  EXPECT_EQ(0, layout.palette[220].r);
}

// The chunk order and lengths stb accepts and refuses, each decoded both ways.
TEST(SampledPng, ChunkRulesAsStbReadsThem) {
  const Bytes signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const Png rgb{12, 12, 8, 2};
  const Png indexed{12, 12, 8, 3};
  Bytes rgb_data = image_data(shape_of(rgb), 5);
  set_filters(rgb_data, shape_of(rgb), [](int, std::uint32_t row) { return row % 5; });
  Bytes indexed_data = image_data(shape_of(indexed), 6);
  set_filters(indexed_data, shape_of(indexed), [](int, std::uint32_t) { return 0; });
  const Bytes stream = zlib(rgb_data);
  // The cut falls inside the zlib stream, so neither half can be inflated without the other.
  const Bytes half_one(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  const Bytes half_two(stream.begin() + static_cast<long>(stream.size() / 2), stream.end());
  const Bytes header = ihdr(12, 12, 8, 2, false);
  const Bytes indexed_header = ihdr(12, 12, 8, 3, false);
  const Bytes idat = chunk("IDAT", stream);
  const Bytes indexed_idat = chunk("IDAT", zlib(indexed_data));
  const Bytes end = chunk("IEND", {});
  const Bytes empty_idat = chunk("IDAT", {});
  const Bytes text = chunk("tEXt", {'a', 0, 'b'});
  // One flipped bit in the last byte, which belongs to the CRC; the data stays intact.
  Bytes bad_crc = idat;
  bad_crc.back() ^= 1;
  // `decodes` is what stb must do and `route` what the walk must answer. A kSamples case decodes
  // and a kFails one does not, while kWhole occurs with both outcomes.
  struct Case {
    std::string name;
    Bytes file;
    bool decodes;
    PngRoute route;
  };
  // Cases that cut a chunk rely on its layout. The tEXt chunk is 4 + 4 + 3 + 4 = 15 bytes; without
  // its last 5 it announces three data bytes and has two. IEND without its last 4 lacks only the
  // CRC.
  const std::vector<Case> cases = {
      {"plain", joined({signature, header, idat, end}), true, PngRoute::kSamples},
      {"CRC wrong", joined({signature, header, bad_crc, end}), true, PngRoute::kSamples},
      {"IDAT split around an ancillary chunk",
       joined({signature, header, chunk("IDAT", half_one), text, chunk("IDAT", half_two), end}),
       true, PngRoute::kSamples},
      {"zero-length IDAT first, between and last",
       joined({signature, header, empty_idat, chunk("IDAT", half_one), empty_idat,
               chunk("IDAT", half_two), empty_idat, end}),
       true, PngRoute::kSamples},
      {"zero-length IDATs alone", joined({signature, header, empty_idat, empty_idat, end}), false,
       PngRoute::kFails},
      {"tRNS after a zero-length IDAT",
       joined({signature, header, empty_idat, chunk("tRNS", {0, 1, 0, 2, 0, 3}), idat, end}), true,
       PngRoute::kSamples},
      {"tRNS after IDAT data",
       joined({signature, header, chunk("IDAT", half_one), chunk("tRNS", {0, 1, 0, 2, 0, 3}),
               chunk("IDAT", half_two), end}),
       false, PngRoute::kFails},
      {"tRNS of the wrong length", joined({signature, header, chunk("tRNS", {0, 1}), idat, end}),
       false, PngRoute::kFails},
      {"tRNS on RGBA",
       joined({signature, ihdr(12, 12, 8, 6, false), chunk("tRNS", {0, 1, 0, 2, 0, 3, 0, 4}),
               chunk("IDAT", zlib(data_of_size({12, 12, 4, 8, false}))), end}),
       false, PngRoute::kFails},
      {"tRNS before PLTE",
       joined({signature, indexed_header, chunk("tRNS", {1}), plte(256), indexed_idat, end}), false,
       PngRoute::kFails},
      {"tRNS longer than the palette",
       joined({signature, indexed_header, plte(2), chunk("tRNS", {1, 2, 3}), indexed_idat, end}),
       false, PngRoute::kFails},
      {"IDAT before PLTE", joined({signature, indexed_header, indexed_idat, plte(256), end}), false,
       PngRoute::kFails},
      {"PLTE after IDAT",
       joined({signature, indexed_header, plte(4), indexed_idat, plte(256), end}), true,
       PngRoute::kSamples},
      {"PLTE of 257 entries", joined({signature, indexed_header, plte(257), indexed_idat, end}),
       false, PngRoute::kFails},
      {"PLTE not of whole entries",
       joined({signature, header, chunk("PLTE", {1, 2, 3, 4}), idat, end}), false,
       PngRoute::kFails},
      {"PLTE in an RGB image", joined({signature, header, plte(3), idat, end}), true,
       PngRoute::kSamples},
      {"a chunk before IHDR", joined({signature, text, header, idat, end}), false,
       PngRoute::kFails},
      {"two IHDR", joined({signature, header, header, idat, end}), false, PngRoute::kFails},
      {"unknown critical chunk", joined({signature, header, chunk("ABCD", {}), idat, end}), false,
       PngRoute::kFails},
      {"unknown ancillary chunk", joined({signature, header, chunk("aBCD", {1}), idat, end}), true,
       PngRoute::kSamples},
      {"no IEND", joined({signature, header, idat}), false, PngRoute::kFails},
      {"IEND without its CRC", joined({signature, header, idat, Bytes(end.begin(), end.end() - 4)}),
       true, PngRoute::kSamples},
      {"data after IEND", joined({signature, header, idat, end, Bytes(100, 0xFF)}), true,
       PngRoute::kSamples},
      {"chunk running past the end",
       joined({signature, header, idat, Bytes(text.begin(), text.end() - 5)}), false,
       PngRoute::kFails},
      {"CgBI before IHDR", joined({signature, chunk("CgBI", {0, 0, 0, 0}), header, idat, end}),
       false, PngRoute::kWhole},
      {"RGB at 2 bits, which the format does not give",
       joined({signature, ihdr(12, 12, 2, 2, false),
               chunk("IDAT", zlib(data_of_size({12, 12, 3, 2, false}))), end}),
       true, PngRoute::kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.route, route_of(c.file));
    // On this route sampled() gives up without decoding, so its result cannot be compared and only
    // stb's outcome is checked.
    if (c.route == PngRoute::kWhole) {
      EXPECT_EQ(c.decodes, whole(c.file).ok);
    } else {
      expect_alike(c.file, c.decodes);
    }
  }
}

// The header's limits and stb's buffer limits, one pixel either side, decided by the walk before
// any data is inflated: a stream too short for the image passes the walk and fails later.
TEST(SampledPng, SizeLimitsOnePixelEitherSide) {
  struct Case {
    std::string name;
    std::uint32_t width;
    std::uint32_t height;
    int depth;
    int colour;
    Bytes before_data;
  };
  // Each height is the last that fits. For the RGB header (1 << 30) / 16384 / 3 = 21845. For
  // 16-bit RGBA, 16383 rows of 16384 * 8 + 1 bytes make 2147368959, within an int's 2147483647,
  // and one row more passes it. For grey, 3 * 32768 * 21845 = 2147450880 fits and height 21846
  // does not.
  const std::vector<Case> cases = {
      // (1 << 30) / width / samples >= height
      {"RGB header", 1 << 14, 21845, 8, 2, {}},
      {"grey and alpha header", 1 << 15, 16384, 8, 4, {}},
      // a palette image's counted at four samples
      {"palette header", 1 << 14, 16384, 8, 3, plte(2)},
      // the image data within an int: 16-bit RGBA at 8 bytes a pixel and a filter byte a row
      {"16-bit RGBA image data", 1 << 14, 16383, 16, 6, {}},
      // the unfiltered rows with the colour key's alpha: 16-bit RGB at 8 bytes a pixel
      {"16-bit RGB with a colour key", 1 << 14, 16383, 16, 2, chunk("tRNS", {0, 1, 0, 2, 0, 3})},
      // the conversion of 8-bit grey to three channels: 3 * w * h <= INT_MAX
      {"8-bit grey to three channels", 1 << 15, 21845, 8, 0, {}},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t height : {c.height, c.height + 1}) {
      SCOPED_TRACE(c.name + ", height " + std::to_string(height));
      const Bytes file = joined({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
                                 ihdr(c.width, height, c.depth, c.colour, false),
                                 c.before_data,
                                 chunk("IDAT", zlib({0, 0, 0, 0})),
                                 chunk("IEND", {})});
      // The route alone tells the two heights apart. Four bytes of image data are too few for
      // either, so stb fails both times, and the test never has to build an image of gigabytes.
      EXPECT_EQ(height == c.height ? PngRoute::kSamples : PngRoute::kFails, route_of(file));
      EXPECT_FALSE(whole(file).ok);
    }
  }
}

}  // namespace
