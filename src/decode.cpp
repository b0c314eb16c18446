#include "decode.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "image_sniff.h"
#include "jpeg_guard.h"
#include "png_size_guard.h"

namespace {

// stb_image's default STBI_MAX_DIMENSIONS, and the most its int sizes hold for 3 channels.
constexpr std::int32_t kMaxSide = 1 << 24;
constexpr std::int64_t kMaxPixels = INT_MAX / 3;

}  // namespace

bool passes_structure_checks(const unsigned char* data, std::size_t size) {
  // A file shorter than the header leaves zeros, never stale bytes.
  unsigned char header[8] = {};
  std::copy_n(data, std::min(size, sizeof header), header);
  if (is_png(header)) return has_safe_png_size(data, size);
  if (is_jpeg(header)) return has_safe_jpeg_markers(data, size);
  return true;
}

void decode_and_count(const unsigned char* data, std::size_t size, DecodeResult& result) {
  result = {};
  if (!passes_structure_checks(data, size)) {
    result.stage = DecodeStage::kRefused;
    return;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 3);
  if (pixels == nullptr) return;
  result.width = width;
  result.height = height;
  result.channels = channels;
  result.stage = DecodeStage::kDecoded;
  result.palette = extract_palette(pixels, width, height);
  stbi_image_free(pixels);
  result.stage = DecodeStage::kCounted;
}

bool has_valid_report(const DecodeResult& result) {
  switch (result.stage) {
    case DecodeStage::kNotDecoded:
    case DecodeStage::kRefused:
      return true;
    case DecodeStage::kDecoded:
    case DecodeStage::kCounted:
      return result.width >= 1 && result.width <= kMaxSide && result.height >= 1 &&
             result.height <= kMaxSide &&
             static_cast<std::int64_t>(result.width) * result.height <= kMaxPixels &&
             result.channels >= 1 && result.channels <= 4;
  }
  return false;
}

bool has_valid_palette(const DecodeResult& result) {
  if (result.stage != DecodeStage::kCounted || !has_valid_report(result)) return false;
  const Palette& palette = result.palette;
  if (palette.sampled != sample_count(result.width, result.height)) return false;
  if (palette.size > kMaxPaletteLines || palette.size > palette.sampled) return false;
  for (std::uint32_t i = 0; i < palette.size; ++i) {
    if (palette.colours[i] > 0xFFFFFF) return false;
  }
  return true;
}
