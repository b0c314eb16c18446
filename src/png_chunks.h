#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "palette.h"
#include "png_inflate.h"

// One walk over a PNG's chunks that reads them as stb's decoder does and decides, before any
// byte of the file moves, how the file is decoded: as far as its samples need, with the facts
// gathered here, or whole by stb, or not at all, where stb is known to fail.

enum class PngRoute {
  kSamples,  // a layout the sampled decode takes; it may still fail, as stb would
  kWhole,    // stb decodes it whole: Apple's CgBI files, and bit depths the format does not give
             // the colour type
  kFails,    // stb fails before its inflate, or a buffer of its would pass its size limits
};

/// A big-endian 32-bit field of a PNG, as its lengths and sizes are stored.
inline std::uint32_t read_png_u32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

/// A chunk type as read_png_u32 reads it from the file.
constexpr std::uint32_t png_chunk_type(const char (&name)[5]) {
  return static_cast<std::uint32_t>(name[0]) << 24 | static_cast<std::uint32_t>(name[1]) << 16 |
         static_cast<std::uint32_t>(name[2]) << 8 | static_cast<std::uint32_t>(name[3]);
}

/// Where one IDAT chunk's data lies in the file.
struct ChunkSpan {
  std::size_t offset;
  std::size_t length;
};

/// What the sampled decode needs of a PNG, as stb reads it.
struct PngLayout {
  PngRoute route;
  PngDataShape shape;  // a palette image's samples are its indices, one a pixel
  int colour_type;     // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int channels;        // what stb reports: a tRNS chunk adds an alpha channel
  // Each index's colour: the entries of every PLTE chunk, each over those of the one before, and
  // black where none gave one (stb's palette starts zeroed in hues's build).
  std::array<Pixel, 256> palette;
  std::vector<ChunkSpan> image_data;  // the IDAT chunks holding data, in file order
};

/// Walks the PNG file in `data` (its signature already checked) chunk by chunk, up to IEND.
/// CRCs are never checked, as stb never checks them.
PngLayout walk_png_chunks(const unsigned char* data, std::size_t size);
