#include "png_chunks.h"

#include <climits>

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkHeaderSize = 8;  // length, then type
constexpr std::size_t kCrcSize = 4;
constexpr std::uint32_t kHeaderLength = 13;
constexpr std::uint32_t kMaxSide = 1u << 24;
constexpr std::uint32_t kMaxPaletteLength = 256 * 3;
constexpr int kPaletteColour = 3;

// A chunk type whose first letter is lower case may be passed over; any other stb does not know
// is critical, and fails.
bool is_ancillary(std::uint32_t type) { return (type & (1u << 29)) != 0; }

// The walk's state between chunks, as stb keeps it.
struct WalkState {
  bool header_seen = false;
  int samples = 0;  // stb's img_n: 1 for palette indices
  std::uint32_t palette_entries = 0;
  bool palette_alpha = false;  // a palette image's tRNS
  bool colour_key = false;     // any other image's tRNS
};

// The colour types and depths the format defines; stb decodes some others.
bool is_standard_depth(int colour_type, int depth) {
  if (colour_type == 0) return depth == 1 || depth == 2 || depth == 4 || depth >= 8;
  if (colour_type == kPaletteColour) return depth <= 8;
  return depth >= 8;
}

// IHDR as stb checks it, with req_comp 3 asked for.
PngRoute read_header(const unsigned char* fields, PngLayout& layout, WalkState& state) {
  const std::uint32_t width = read_png_u32(fields);
  const std::uint32_t height = read_png_u32(fields + 4);
  const int depth = fields[8];
  const int colour_type = fields[9];
  const bool known_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  const bool known_colour = colour_type == 0 || colour_type == 2 || colour_type == kPaletteColour ||
                            colour_type == 4 || colour_type == 6;
  if (width > kMaxSide || height > kMaxSide || !known_depth || !known_colour)
    return PngRoute::kFails;
  if (colour_type == kPaletteColour && depth == 16) return PngRoute::kFails;
  // Compression and filter methods 0, interlacing none or Adam7.
  if (fields[10] != 0 || fields[11] != 0 || fields[12] > 1) return PngRoute::kFails;
  if (width == 0 || height == 0) return PngRoute::kFails;
  const bool indexed = colour_type == kPaletteColour;
  state.samples = indexed ? 1 : (colour_type & 2 ? 3 : 1) + (colour_type & 4 ? 1 : 0);
  // A palette image's pixels are counted at four channels, whatever its palette holds.
  const std::uint32_t counted = indexed ? 4 : static_cast<std::uint32_t>(state.samples);
  if ((1u << 30) / width / counted < height) return PngRoute::kFails;
  layout.shape = {width, height, state.samples, depth, fields[12] == 1};
  layout.colour_type = colour_type;
  return is_standard_depth(colour_type, depth) ? PngRoute::kSamples : PngRoute::kWhole;
}

PngRoute read_palette(const unsigned char* entries, std::uint32_t length, PngLayout& layout,
                      WalkState& state) {
  if (length > kMaxPaletteLength || length % 3 != 0) return PngRoute::kFails;
  state.palette_entries = length / 3;
  for (std::uint32_t i = 0; i < state.palette_entries; ++i) {
    layout.palette[i] = {entries[i * 3], entries[i * 3 + 1], entries[i * 3 + 2]};
  }
  return PngRoute::kSamples;
}

// tRNS adds alpha to the image stb reports; its values never reach the three channels asked for.
PngRoute read_transparency(std::uint32_t length, const PngLayout& layout, WalkState& state) {
  if (!layout.image_data.empty()) return PngRoute::kFails;
  if (layout.colour_type == kPaletteColour) {
    if (state.palette_entries == 0 || length > state.palette_entries) return PngRoute::kFails;
    state.palette_alpha = true;
    return PngRoute::kSamples;
  }
  // Grey and alpha, and RGBA, have an alpha channel already.
  if (state.samples % 2 == 0) return PngRoute::kFails;
  if (length != static_cast<std::uint32_t>(state.samples) * 2) return PngRoute::kFails;
  state.colour_key = true;
  return PngRoute::kSamples;
}

// The sizes stb's buffers are checked against, for an image that reached IEND.
PngRoute check_buffers(const PngLayout& layout, const WalkState& state) {
  const PngDataShape& shape = layout.shape;
  if (png_data_size(shape) > INT_MAX) return PngRoute::kFails;
  const std::uint64_t pixels = std::uint64_t{shape.width} * shape.height;
  const std::uint64_t sample_bytes = shape.depth == 16 ? 2 : 1;
  // Unfiltered rows (each pass's, and the de-interlaced image), with the colour key's alpha.
  const std::uint64_t unfiltered_samples =
      static_cast<std::uint64_t>(state.samples) + (state.colour_key ? 1 : 0);
  if (pixels * unfiltered_samples * sample_bytes > INT_MAX) return PngRoute::kFails;
  // The conversion to three 8-bit channels, where the image has other than three; a palette
  // image is expanded to three directly, within its header's limit.
  const bool converted = layout.colour_type != kPaletteColour && unfiltered_samples != 3;
  if (shape.depth <= 8 && converted && pixels * 3 > INT_MAX) return PngRoute::kFails;
  return PngRoute::kSamples;
}

PngLayout fails() { return {PngRoute::kFails, {}, 0, 0, {}, {}}; }

}  // namespace

PngLayout walk_png_chunks(const unsigned char* data, std::size_t size) {
  PngLayout layout{PngRoute::kSamples, {}, 0, 0, {}, {}};
  WalkState state;
  std::size_t pos = kSignatureSize;
  // Past the file's end stb reads zeros: a chunk of type 0, critical and unknown, which fails.
  while (size - pos >= kChunkHeaderSize) {
    const std::uint32_t length = read_png_u32(data + pos);
    const std::uint32_t type = read_png_u32(data + pos + 4);
    pos += kChunkHeaderSize;
    if (type == png_chunk_type("CgBI")) return {PngRoute::kWhole, {}, 0, 0, {}, {}};
    if (!state.header_seen && type != png_chunk_type("IHDR")) return fails();
    if (type == png_chunk_type("IEND")) {
      if (layout.image_data.empty()) return fails();
      layout.route = check_buffers(layout, state);
      layout.channels = layout.colour_type == kPaletteColour
                            ? (state.palette_alpha ? 4 : 3)
                            : state.samples + (state.colour_key ? 1 : 0);
      return layout;
    }
    // Compared so, a length near 4 GiB cannot wrap a 32-bit size_t. stb reads every other chunk
    // whole, then its CRC: one that runs past the end reads zeros after it, and fails.
    const std::size_t left = size - pos;
    if (left < kCrcSize || left - kCrcSize < length) return fails();
    const unsigned char* body = data + pos;
    PngRoute route = PngRoute::kSamples;
    if (type == png_chunk_type("IHDR")) {
      if (state.header_seen || length != kHeaderLength) return fails();
      state.header_seen = true;
      route = read_header(body, layout, state);
    } else if (type == png_chunk_type("PLTE")) {
      route = read_palette(body, length, layout, state);
    } else if (type == png_chunk_type("tRNS")) {
      route = read_transparency(length, layout, state);
    } else if (type == png_chunk_type("IDAT")) {
      if (layout.colour_type == kPaletteColour && state.palette_entries == 0) return fails();
      // stb keeps no buffer for data until a chunk holds some.
      if (length > 0) layout.image_data.push_back({pos, length});
    } else if (!is_ancillary(type)) {
      return fails();
    }
    if (route == PngRoute::kFails) return fails();
    if (route == PngRoute::kWhole) return {PngRoute::kWhole, {}, 0, 0, {}, {}};
    pos += length + kCrcSize;
  }
  return fails();
}
