// The one translation unit that compiles stb_image's implementation, from the system's header.
// It is built with zero-initialised locals (see CMakeLists.txt): stb reads some stack arrays
// before writing them, e.g. palette entries past a PNG's PLTE.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "jpeg_sample_plan.h"
#include "png_inflate.h"
#include "sampled_jpeg.h"
#include "stb_assert.h"
#include "zeroed_alloc.h"

// stb's free passes no size, so each block keeps its own and realloc needs none from stb either.
#define STBI_MALLOC(size) zeroed_malloc(size)
#define STBI_REALLOC(block, new_size) zeroed_realloc(block, new_size)
#define STBI_FREE(block) zeroed_free(block)

// hues decodes PNG and JPEG from memory and nothing else: the other decoders and the file
// readers are not compiled in, so no input can reach them.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// PNG data is inflated by libdeflate (src/png_inflate.cpp): stb's own inflate is left out, and
// its PNG decoder's one call of it redirected below.
#define STBI_NO_ZLIB

// The declarations first, so that the hook below can be declared before the implementation
// calls it.
#include <stb_image.h>

// Defined below for stb's JPEG decoder alone: a template, as that type is only declared with
// the implementation.
template <typename Jpeg>
void transform_needed_block(Jpeg* z, stbi_uc* out, int out_stride, short* data);

// stb's three calls of its inverse DCT, z->idct_block_kernel(out, stride, data), become calls of
// the hook, which runs the kernel stb chose only for the blocks the samples need. Elsewhere,
// where the kernel is stored, the name is not followed by arguments and stays as it is.
#define idct_block_kernel(out, out_stride, data) \
  idct_block_kernel == nullptr ? void() : transform_needed_block(z, out, out_stride, data)

// The PNG decoder's inflate call is handed the header's facts in scope there, so that the block
// is exactly the image's data rather than grown from stb's guess.
#define stbi_zlib_decode_malloc_guesssize_headerflag(data, length, guess, inflated_length, \
                                                     zlib_header)                          \
  inflate_png_image(data, static_cast<int>(length), inflated_length, zlib_header != 0,     \
                    {s->img_x, s->img_y, s->img_n, z->depth, interlace != 0},              \
                    {zeroed_malloc, zeroed_free})

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#undef idct_block_kernel
#undef stbi_zlib_decode_malloc_guesssize_headerflag

namespace {

// A JPEG's plan rides in its decoding context's user data, which a memory source leaves
// unused. stbi_load_from_memory's context is a local of this unit, whose locals start zeroed:
// its decode has no plan, and transforms every block.
JpegSamplePlan* plan_of(const stbi__jpeg& z) {
  return static_cast<JpegSamplePlan*>(z.s->io_user_data);
}

// Once a decode, when stb has read the frame header: kept out of the path every block takes.
[[gnu::cold]] void make_plan(const stbi__jpeg& z, JpegSamplePlan& plan) {
  JpegFrameGeometry frame{};
  frame.width = static_cast<int>(z.s->img_x);
  frame.height = static_cast<int>(z.s->img_y);
  frame.components = z.s->img_n;
  frame.h_max = z.img_h_max;
  frame.v_max = z.img_v_max;
  for (int k = 0; k < z.s->img_n; ++k) {
    const auto& c = z.img_comp[k];
    frame.component[static_cast<std::size_t>(k)] = {c.h, c.v, c.y, c.w2, c.h2};
  }
  plan = plan_jpeg_samples(frame);
}

// True unless `out` is a block of a component plane that no sample is resampled from. Asked of
// every block stb transforms: one division finds the block's row.
bool is_needed(const stbi__jpeg& z, const JpegSamplePlan& plan, const stbi_uc* out) {
  const auto at = reinterpret_cast<std::uintptr_t>(out);
  for (int k = 0; k < z.s->img_n; ++k) {
    const auto& c = z.img_comp[k];
    const auto start = reinterpret_cast<std::uintptr_t>(c.data);
    const auto width = static_cast<std::uintptr_t>(c.w2);
    if (at < start) continue;
    const std::uintptr_t row = (at - start) / width;
    if (row >= static_cast<std::uintptr_t>(c.h2)) continue;
    const std::uintptr_t column = at - start - row * width;
    return needs_block(plan.component[static_cast<std::size_t>(k)], column / 8, row / 8);
  }
  return true;
}

}  // namespace

template <typename Jpeg>
void transform_needed_block(Jpeg* z, stbi_uc* out, int out_stride, short* data) {
  static_assert(std::is_same_v<Jpeg, stbi__jpeg>, "the hook serves stb's JPEG decoder alone");
  JpegSamplePlan* plan = plan_of(*z);
  if (plan != nullptr && !plan->made) make_plan(*z, *plan);
  if (plan == nullptr || is_needed(*z, *plan, out)) z->idct_block_kernel(out, out_stride, data);
}

namespace {

// One component's resampling as load_jpeg_image sets it up.
struct Resampler {
  resample_row_func resample;
  int hs;
  int w_lores;
  std::vector<stbi_uc> line;  // stb's linebuf: room for upsampling off the edge by 4
};

Resampler resampler_for(const stbi__jpeg& z, int k) {
  Resampler r{};
  r.hs = z.img_h_max / z.img_comp[k].h;
  const int vs = z.img_v_max / z.img_comp[k].v;
  r.w_lores = (static_cast<int>(z.s->img_x) + r.hs - 1) / r.hs;
  r.line.assign(z.s->img_x + 3, 0);
  if (r.hs == 1 && vs == 1) {
    r.resample = resample_row_1;
  } else if (r.hs == 1 && vs == 2) {
    r.resample = stbi__resample_row_v_2;
  } else if (r.hs == 2 && vs == 1) {
    r.resample = stbi__resample_row_h_2;
  } else if (r.hs == 2 && vs == 2) {
    r.resample = z.resample_row_hv_2_kernel;
  } else {
    r.resample = stbi__resample_row_generic;
  }
  return r;
}

// The samples of one component in one sampled row, gathered from stb's resampled row.
void gather_row(const stbi__jpeg& z, int k, Resampler& r, ResampleRows rows,
                const std::vector<int>& columns, std::vector<stbi_uc>& gathered) {
  const auto& c = z.img_comp[k];
  stbi_uc* near_line = c.data + std::ptrdiff_t{c.w2} * rows.near_row;
  stbi_uc* far_line = c.data + std::ptrdiff_t{c.w2} * rows.far_row;
  const stbi_uc* resampled = r.resample(r.line.data(), near_line, far_line, r.w_lores, r.hs);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    gathered[i] = resampled[columns[i]];
  }
}

// Each component's gathered samples of one row.
using GatheredRow = std::array<const stbi_uc*, kMaxJpegComponents>;

// load_jpeg_image's colour branches for four output bytes a pixel, over the gathered samples.
void convert_row(const stbi__jpeg& z, bool is_rgb, const GatheredRow& in, int count, stbi_uc* out) {
  const stbi_uc* y = in[0];
  if (z.s->img_n == 3 && is_rgb) {
    for (int i = 0; i < count; ++i, out += 4) {
      out[0] = y[i];
      out[1] = in[1][i];
      out[2] = in[2][i];
    }
  } else if (z.s->img_n == 3) {
    z.YCbCr_to_RGB_kernel(out, y, in[1], in[2], count, 4);
  } else if (z.s->img_n == 4 && z.app14_color_transform == 0) {  // CMYK
    for (int i = 0; i < count; ++i, out += 4) {
      const stbi_uc m = in[3][i];
      out[0] = stbi__blinn_8x8(in[0][i], m);
      out[1] = stbi__blinn_8x8(in[1][i], m);
      out[2] = stbi__blinn_8x8(in[2][i], m);
    }
  } else if (z.s->img_n == 4 && z.app14_color_transform == 2) {  // YCCK
    z.YCbCr_to_RGB_kernel(out, y, in[1], in[2], count, 4);
    for (int i = 0; i < count; ++i, out += 4) {
      const stbi_uc m = in[3][i];
      out[0] = stbi__blinn_8x8(static_cast<stbi_uc>(255 - out[0]), m);
      out[1] = stbi__blinn_8x8(static_cast<stbi_uc>(255 - out[1]), m);
      out[2] = stbi__blinn_8x8(static_cast<stbi_uc>(255 - out[2]), m);
    }
  } else if (z.s->img_n == 4) {  // YCbCr and a fourth channel stb ignores
    z.YCbCr_to_RGB_kernel(out, y, in[1], in[2], count, 4);
  } else {
    for (int i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = y[i];
  }
}

// What load_jpeg_image does after stbi__decode_jpeg_image, for the sampled pixels alone.
bool sample_decoded(const stbi__jpeg& z, const JpegSamplePlan& plan, int pixel_size,
                    SampledImage& image, const SampledRowSink& take_row) {
  const int width = static_cast<int>(z.s->img_x);
  const int height = static_cast<int>(z.s->img_y);
  // stb would fail to allocate its whole output.
  if (!stbi__mad3sizes_valid(pixel_size, width, height, 1)) return false;
  const bool is_rgb = z.s->img_n == 3 && (z.rgb == 3 || (z.app14_color_transform == 0 && !z.jfif));
  const std::vector<int> columns = sampled_columns(width);
  const int count = static_cast<int>(columns.size());
  std::vector<Resampler> resamplers;
  std::array<std::vector<stbi_uc>, kMaxJpegComponents> gathered;
  GatheredRow gathered_row{};
  for (int k = 0; k < z.s->img_n; ++k) {
    resamplers.push_back(resampler_for(z, k));
    auto& component = gathered[static_cast<std::size_t>(k)];
    component.assign(columns.size(), 0);
    gathered_row[static_cast<std::size_t>(k)] = component.data();
  }
  std::vector<stbi_uc> converted(columns.size() * 4);
  std::vector<Pixel> samples(columns.size());
  image = {width, height, z.s->img_n >= 3 ? 3 : 1};
  const std::size_t sampled_rows = plan.component[0].sampled_rows.size();
  for (std::size_t row = 0; row < sampled_rows; ++row) {
    for (int k = 0; k < z.s->img_n; ++k) {
      const ComponentPlan& component = plan.component[static_cast<std::size_t>(k)];
      gather_row(z, k, resamplers[static_cast<std::size_t>(k)], component.sampled_rows[row],
                 columns, gathered[static_cast<std::size_t>(k)]);
    }
    convert_row(z, is_rgb, gathered_row, count, converted.data());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      samples[i] = {converted[i * 4], converted[i * 4 + 1], converted[i * 4 + 2]};
    }
    take_row(samples);
  }
  return true;
}

}  // namespace

bool decode_sampled_jpeg(const unsigned char* data, int size, int pixel_size, SampledImage& image,
                         const SampledRowSink& take_row) {
  stbi__context context{};
  stbi__start_mem(&context, data, size);
  JpegSamplePlan plan{};
  context.io_user_data = &plan;
  auto* z = static_cast<stbi__jpeg*>(stbi__malloc(sizeof(stbi__jpeg)));
  if (z == nullptr) return false;
  z->s = &context;
  stbi__setup_jpeg(z);
  z->s->img_n = 0;  // as load_jpeg_image starts, so that the cleanup frees nothing yet
  bool decoded = stbi__decode_jpeg_image(z);
  // A frame with no scan decodes too, with no block to transform.
  if (decoded && !plan.made) make_plan(*z, plan);
  decoded = decoded && sample_decoded(*z, plan, pixel_size, image, take_row);
  stbi__cleanup_jpeg(z);
  STBI_FREE(z);
  return decoded;
}
