// A PNG decoded in the block its image data inflates into: each row unfiltered in place, and
// only the rows and passes the samples lie in or depend on; then the samples converted alone.

#include "sampled_png.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "png_unfilter.h"
#include "zeroed_alloc.h"

namespace {

constexpr int kLastFilterType = 4;
constexpr int kPaletteColour = 3;

// One pass's rows in the block, each its filter byte and then its bytes.
struct PassRows {
  PngPass pass;
  unsigned char* start;
  std::size_t row_bytes;      // the pass's, within the block's size
  std::uint32_t rows_needed;  // from the first: those holding samples, and the rows above them
};

struct FreeBlock {
  void operator()(unsigned char* block) const { zeroed_free(block); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

// Rows and columns are sampled at multiples of kSampleStep: the last such index within a pass
// that holds one, or -1.
std::int64_t last_sampled(std::uint32_t count, const PngPass& pass, bool rows) {
  const std::uint32_t origin = rows ? pass.y0 : pass.x0;
  const std::uint32_t spacing = rows ? pass.dy : pass.dx;
  std::int64_t last = -1;
  for (std::uint32_t at = 0; at < count; at += kSampleStep) {
    if (at >= origin && (at - origin) % spacing == 0) last = (at - origin) / spacing;
  }
  return last;
}

// Where each pass's rows lie in the block, and how many of them the samples need.
std::vector<PassRows> lay_out_passes(unsigned char* block, const PngDataShape& shape) {
  std::vector<PassRows> passes;
  unsigned char* start = block;
  for (const PngPass& pass : png_passes(shape)) {
    const bool sampled = last_sampled(shape.width, pass, false) >= 0;
    const std::int64_t last_row = sampled ? last_sampled(shape.height, pass, true) : -1;
    const auto row_bytes = static_cast<std::size_t>(pass.row_bytes);
    passes.push_back({pass, start, row_bytes, static_cast<std::uint32_t>(last_row + 1)});
    start += (row_bytes + 1) * pass.rows;
  }
  return passes;
}

// stb checks every row's filter type, the rows no sample needs included.
bool has_known_filters(const PassRows& rows) {
  for (std::uint32_t row = 0; row < rows.pass.rows; ++row) {
    if (rows.start[row * (rows.row_bytes + 1)] > kLastFilterType) return false;
  }
  return true;
}

void unfilter_needed_rows(const PassRows& rows, int pixel_size) {
  const unsigned char* prior = nullptr;
  for (std::uint32_t row = 0; row < rows.rows_needed; ++row) {
    unsigned char* filter = rows.start + row * (rows.row_bytes + 1);
    unfilter_row(*filter, filter + 1, prior, rows.row_bytes, pixel_size);
    prior = filter + 1;
  }
}

// stb scales grey below 8 bits to the full range, and leaves palette indices as they are.
std::uint8_t sub_byte_sample(const unsigned char* row, std::uint32_t column, int depth, bool grey) {
  const std::uint64_t bit = std::uint64_t{column} * static_cast<unsigned>(depth);
  const unsigned shift = 8 - static_cast<unsigned>(depth) - bit % 8;
  const unsigned value = (row[bit / 8] >> shift) & ((1u << depth) - 1);
  constexpr unsigned kScale[] = {0, 0xFF, 0x55, 0, 0x11};
  return static_cast<std::uint8_t>(grey ? value * kScale[depth] : value);
}

// What stb's conversion to three 8-bit channels makes of one pixel: 16-bit samples keep their
// high byte, grey is repeated, alpha dropped, an index looked up.
Pixel pixel_at(const PngLayout& layout, const unsigned char* row, std::uint32_t column) {
  const PngDataShape& shape = layout.shape;
  if (shape.depth < 8) {
    const bool grey = layout.colour_type != kPaletteColour;
    const std::uint8_t value = sub_byte_sample(row, column, shape.depth, grey);
    return grey ? Pixel{value, value, value} : layout.palette[value];
  }
  const std::size_t sample_bytes = shape.depth == 16 ? 2 : 1;
  const unsigned char* pixel =
      row + std::size_t{column} * static_cast<std::size_t>(shape.samples) * sample_bytes;
  if (layout.colour_type == kPaletteColour) return layout.palette[pixel[0]];
  if (shape.samples < 3) return {pixel[0], pixel[0], pixel[0]};
  return {pixel[0], pixel[sample_bytes], pixel[2 * sample_bytes]};
}

const PassRows& pass_of(const std::vector<PassRows>& passes, std::uint32_t x, std::uint32_t y) {
  for (const PassRows& rows : passes) {
    const PngPass& p = rows.pass;
    if (x >= p.x0 && y >= p.y0 && (x - p.x0) % p.dx == 0 && (y - p.y0) % p.dy == 0) return rows;
  }
  return passes.front();  // unreached: the passes cover every pixel
}

void take_samples(const PngLayout& layout, const std::vector<PassRows>& passes,
                  const SampledRowSink& take_row) {
  std::vector<Pixel> samples;
  for (std::uint32_t y = 0; y < layout.shape.height; y += kSampleStep) {
    samples.clear();
    for (std::uint32_t x = 0; x < layout.shape.width; x += kSampleStep) {
      const PassRows& rows = pass_of(passes, x, y);
      const std::uint32_t row = (y - rows.pass.y0) / rows.pass.dy;
      const std::uint32_t column = (x - rows.pass.x0) / rows.pass.dx;
      samples.push_back(pixel_at(layout, rows.start + row * (rows.row_bytes + 1) + 1, column));
    }
    take_row(samples);
  }
}

// The IDAT chunks' data moved together over the chunk boundaries between them, so that the
// stream lies in one piece without a copy of it. Returns its length.
std::size_t gather_image_data(unsigned char* data, const std::vector<ChunkSpan>& spans) {
  std::size_t end = spans.front().offset + spans.front().length;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    std::memmove(data + end, data + spans[i].offset, spans[i].length);
    end += spans[i].length;
  }
  return end - spans.front().offset;
}

}  // namespace

bool decode_sampled_png(unsigned char* data, const PngLayout& layout, SampledImage& image,
                        const SampledRowSink& take_row) {
  const PngDataShape& shape = layout.shape;
  const std::size_t stream_length = gather_image_data(data, layout.image_data);
  const Block block(inflate_exactly(data + layout.image_data.front().offset, stream_length, true,
                                    static_cast<std::size_t>(png_data_size(shape)),
                                    {zeroed_malloc, zeroed_free}));
  if (block == nullptr) return false;
  const std::vector<PassRows> passes = lay_out_passes(block.get(), shape);
  for (const PassRows& rows : passes) {
    if (!has_known_filters(rows)) return false;
  }
  const int pixel_size = shape.depth < 8 ? 1 : shape.samples * shape.depth / 8;
  for (const PassRows& rows : passes) unfilter_needed_rows(rows, pixel_size);
  image = {static_cast<int>(shape.width), static_cast<int>(shape.height), layout.channels};
  take_samples(layout, passes, take_row);
  return true;
}
