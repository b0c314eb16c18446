// The sampled decode against stb's whole one, sample by sample, over JPEG layouts libjpeg writes
// here: every sampling stb resamples in its own way, sizes around its blocks and MCUs, restarts,
// progressive scans, each colour branch, and coefficients at the edge of what the transform takes.
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "palette.h"
#include "sampled_jpeg.h"

namespace {

using Bytes = std::vector<unsigned char>;

enum class Colour { kGrey, kYCbCr, kRgb, kCmyk, kYcck };

struct Layout {
  int width;
  int height;
  Colour colour = Colour::kYCbCr;
  int h = 2;  // the first component's sampling factors; the others' are 1
  int v = 2;
  bool progressive = false;
  unsigned restart_interval = 0;  // in MCUs
  int adobe = -1;                 // write an Adobe marker: -1 as libjpeg chooses, 0 no, 1 yes
  bool jfif = true;
  bool numbered_ids = false;  // component ids 1, 2, 3 in place of R, G, B
};

std::string name_of(const Layout& l) {
  return std::to_string(l.width) + "x" + std::to_string(l.height) + " colour " +
         std::to_string(static_cast<int>(l.colour)) + " " + std::to_string(l.h) + "x" +
         std::to_string(l.v) + (l.progressive ? " progressive" : "") + " restart " +
         std::to_string(l.restart_interval) + " adobe " + std::to_string(l.adobe) +
         (l.jfif ? " jfif" : "") + (l.numbered_ids ? " ids 1-3" : "");
}

int components_of(Colour colour) {
  switch (colour) {
    case Colour::kGrey:
      return 1;
    case Colour::kCmyk:
    case Colour::kYcck:
      return 4;
    default:
      return 3;
  }
}

// Smooth ramps and a hard edge in every channel, so that every block holds detail and colour.
Bytes pixels_of(const Layout& l) {
  const int n = components_of(l.colour);
  Bytes pixels;
  for (int y = 0; y < l.height; ++y) {
    for (int x = 0; x < l.width; ++x) {
      for (int c = 0; c < n; ++c) {
        const int ramp = (x * (7 + 5 * c) + y * (3 + 11 * c)) & 0xFF;
        pixels.push_back(static_cast<unsigned char>((x + y) % 13 < 6 ? ramp : 255 - ramp));
      }
    }
  }
  return pixels;
}

void set_colour(jpeg_compress_struct& cinfo, const Layout& l) {
  cinfo.input_components = components_of(l.colour);
  cinfo.in_color_space = l.colour == Colour::kGrey                                ? JCS_GRAYSCALE
                         : l.colour == Colour::kCmyk || l.colour == Colour::kYcck ? JCS_CMYK
                                                                                  : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (l.colour == Colour::kRgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
  if (l.colour == Colour::kYcck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  cinfo.comp_info[0].h_samp_factor = l.h;
  cinfo.comp_info[0].v_samp_factor = l.v;
  for (int c = 1; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (l.numbered_ids) {
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].component_id = c + 1;
  }
  if (l.adobe >= 0) cinfo.write_Adobe_marker = l.adobe != 0;
  cinfo.write_JFIF_header = l.jfif;
}

// libjpeg writing into memory: set `cinfo` up, write, then finish() for the file.
struct MemoryJpeg {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;

  MemoryJpeg(int width, int height) {
    cinfo.err = jpeg_std_error(&error);  // prints and exits on error
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
  }
  MemoryJpeg(const MemoryJpeg&) = delete;
  MemoryJpeg& operator=(const MemoryJpeg&) = delete;
  ~MemoryJpeg() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }

  Bytes finish() {
    jpeg_finish_compress(&cinfo);
    return Bytes(buffer, buffer + size);
  }
};

Bytes encode(const Layout& l) {
  MemoryJpeg jpeg(l.width, l.height);
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  set_colour(cinfo, l);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.restart_interval = l.restart_interval;
  if (l.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const Bytes pixels = pixels_of(l);
  const auto row_size = static_cast<std::size_t>(l.width * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[] = {const_cast<unsigned char*>(pixels.data()) + cinfo.next_scanline * row_size};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return jpeg.finish();
}

// A grey JPEG of 16x16 whose quantisation is 1 and whose blocks hold coefficients at the edge of
// what an 8-bit baseline file codes: where stb's SSE2 and scalar transforms part.
Bytes extreme_coefficients() {
  MemoryJpeg jpeg(16, 16);
  jpeg_compress_struct& cinfo = jpeg.cinfo;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  const std::vector<unsigned> ones(DCTSIZE2, 1);
  jpeg_add_quant_table(&cinfo, 0, ones.data(), 100, TRUE);
  jvirt_barray_ptr blocks[1] = {(*cinfo.mem->request_virt_barray)(
      reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE, 2, 2, 1)};
  jpeg_write_coefficients(&cinfo, blocks);
  for (JDIMENSION row = 0; row < 2; ++row) {
    JBLOCKARRAY line = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                        blocks[0], row, 1, TRUE);
    for (JDIMENSION column = 0; column < 2; ++column) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        const int sign = ((k + static_cast<int>(row * 3 + column)) % 3 == 0) ? -1 : 1;
        line[0][column][k] = static_cast<JCOEF>(sign * (k == 0 ? 1016 : 1023 - k % 5));
      }
    }
  }
  return jpeg.finish();
}

struct Sampled {
  bool decoded;
  SampledImage image;
  std::vector<Pixel> samples;
};

Sampled decode_sampled(const Bytes& file, int pixel_size) {
  Sampled sampled{};
  sampled.decoded =
      decode_sampled_jpeg(file.data(), static_cast<int>(file.size()), pixel_size, sampled.image,
                          [&](const std::vector<Pixel>& row) {
                            sampled.samples.insert(sampled.samples.end(), row.begin(), row.end());
                          });
  return sampled;
}

// Decodes `file` both ways and reports each sample that differs.
void expect_same_samples(const Bytes& file) {
  constexpr int kPixelSize = 4;
  const int size = static_cast<int>(file.size());
  const Sampled sampled = decode_sampled(file, kPixelSize);
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* whole =
      stbi_load_from_memory(file.data(), size, &width, &height, &channels, kPixelSize);
  ASSERT_NE(nullptr, whole);
  ASSERT_TRUE(sampled.decoded);
  EXPECT_EQ(width, sampled.image.width);
  EXPECT_EQ(height, sampled.image.height);
  EXPECT_EQ(channels, sampled.image.channels);
  const std::vector<Pixel> reference = sample_pixels(whole, width, height, kPixelSize);
  stbi_image_free(whole);
  ASSERT_EQ(reference.size(), sampled.samples.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(reference[i].r, sampled.samples[i].r);
    EXPECT_EQ(reference[i].g, sampled.samples[i].g);
    EXPECT_EQ(reference[i].b, sampled.samples[i].b);
  }
}

void expect_same_samples(const std::vector<Layout>& layouts) {
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(name_of(layout));
    expect_same_samples(encode(layout));
  }
}

TEST(SampledJpeg, EverySampling) {
  // Grey; 4:4:4, 4:2:2, 4:2:0, 4:4:0 and 4:1:1, each resampled by another of stb's row
  // functions, and factors its generic one takes.
  expect_same_samples({{97, 61, Colour::kGrey, 1, 1},
                       {97, 61, Colour::kYCbCr, 1, 1},
                       {97, 61, Colour::kYCbCr, 2, 1},
                       {97, 61, Colour::kYCbCr, 2, 2},
                       {97, 61, Colour::kYCbCr, 1, 2},
                       {97, 61, Colour::kYCbCr, 4, 1},
                       {97, 61, Colour::kYCbCr, 1, 4},
                       {97, 61, Colour::kYCbCr, 3, 1},
                       {97, 61, Colour::kYCbCr, 4, 2}});
}

TEST(SampledJpeg, SizesAroundBlocksAndMcus) {
  std::vector<Layout> layouts;
  std::vector<int> sides;
  for (int side = 1; side <= 17; ++side) sides.push_back(side);
  sides.push_back(33);
  for (const int width : sides) {
    for (const int height : sides) layouts.push_back({width, height});
  }
  // Heights one past a row of 4:2:0 MCUs, where the last MCU row holds one row of pixels.
  layouts.push_back({41, 161});
  layouts.push_back({161, 49, Colour::kYCbCr, 1, 2});
  expect_same_samples(layouts);
}

TEST(SampledJpeg, RestartsAndProgressiveScans) {
  // Seven MCUs a row of 4:2:0, restarted every 3 and every 5: intervals that cut rows.
  Layout every_three{110, 70};
  every_three.restart_interval = 3;
  Layout every_five{110, 70};
  every_five.restart_interval = 5;
  // libjpeg's progressive script refines the coefficients by successive approximation.
  Layout progressive{110, 70};
  progressive.progressive = true;
  Layout progressive_444{73, 45, Colour::kYCbCr, 1, 1};
  progressive_444.progressive = true;
  Layout progressive_grey{73, 45, Colour::kGrey, 1, 1};
  progressive_grey.progressive = true;
  expect_same_samples({every_three, every_five, progressive, progressive_444, progressive_grey});
}

TEST(SampledJpeg, EveryColourBranch) {
  // stb takes three components as RGB for the ids R, G and B, or for an Adobe marker that says
  // untransformed in a file without JFIF; otherwise as YCbCr. Four are CMYK or YCCK by the
  // Adobe marker, else YCbCr with a fourth channel it drops.
  Layout rgb_ids{67, 43, Colour::kRgb, 1, 1};
  Layout adobe_untransformed = rgb_ids;
  adobe_untransformed.numbered_ids = true;
  adobe_untransformed.jfif = false;
  Layout adobe_untransformed_jfif = adobe_untransformed;
  adobe_untransformed_jfif.jfif = true;
  Layout adobe_ycbcr{67, 43};
  adobe_ycbcr.adobe = 1;
  Layout adobe_ycbcr_without_jfif = adobe_ycbcr;
  adobe_ycbcr_without_jfif.jfif = false;
  Layout cmyk{67, 43, Colour::kCmyk, 1, 1};
  Layout cmyk_subsampled{67, 43, Colour::kCmyk, 2, 2};
  Layout ycck{67, 43, Colour::kYcck, 2, 2};
  Layout four_without_adobe = cmyk;
  four_without_adobe.adobe = 0;
  expect_same_samples({rgb_ids, adobe_untransformed, adobe_untransformed_jfif, adobe_ycbcr,
                       adobe_ycbcr_without_jfif, cmyk, cmyk_subsampled, ycck, four_without_adobe});
}

TEST(SampledJpeg, ExtremeCoefficients) { expect_same_samples(extreme_coefficients()); }

TEST(SampledJpeg, CutShort) {
  // stb decodes a scan cut short and ended as far as it goes, the rest of the planes zero.
  Layout progressive{120, 90};
  progressive.progressive = true;
  for (const Layout& layout : {Layout{120, 90}, progressive}) {
    for (const int parts : {2, 3, 4}) {
      SCOPED_TRACE(name_of(layout) + ", cut by 1/" + std::to_string(parts));
      Bytes file = encode(layout);
      file.resize(file.size() - file.size() / static_cast<std::size_t>(parts));
      file.insert(file.end(), {0xFF, 0xD9});
      expect_same_samples(file);
    }
  }
  // Cut in its tables, or with no frame at all, it fails.
  Bytes in_tables = encode({40, 40});
  in_tables.resize(100);
  const Bytes no_frame = {0xFF, 0xD8, 0xFF, 0xD9};
  for (const Bytes& file : {in_tables, no_frame}) {
    int width = 0;
    int height = 0;
    int channels = 0;
    const int size = static_cast<int>(file.size());
    EXPECT_EQ(nullptr, stbi_load_from_memory(file.data(), size, &width, &height, &channels, 4));
    const Sampled sampled = decode_sampled(file, 4);
    EXPECT_FALSE(sampled.decoded);
    EXPECT_TRUE(sampled.samples.empty());
  }
}

}  // namespace
