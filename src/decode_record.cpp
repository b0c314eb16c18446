/*
 * Decides whether a DecodeRecord adds up, stage by stage; the palette check builds on the image
 * check, so the sides are known to be in range before the sample count is worked out from them.
 */
#include "decode_record.h"

#include <climits>
#include <cstdint>

namespace {

// stb_image's default STBI_MAX_DIMENSIONS, and the most its int sizes hold for 3 channels.
constexpr std::int32_t kMaxSide = 1 << 24;
// 715,827,882 pixels: 30,000 by 20,000 passes, 30,000 by 24,000 does not.
constexpr std::int64_t kMaxPixels = INT_MAX / 3;

}  // namespace

bool has_valid_image(const DecodeRecord& record) {
  switch (record.stage) {
    case RecordStage::kNotDecoded:
    case RecordStage::kRefused:
      return true;
    case RecordStage::kImage:
    case RecordStage::kImageAndPalette:
      return record.width >= 1 && record.width <= kMaxSide && record.height >= 1 &&
             record.height <= kMaxSide &&
             static_cast<std::int64_t>(record.width) * record.height <= kMaxPixels &&
             record.channels >= 1 && record.channels <= 4;
  }
  // Reached when the stage holds a number that is no enumerator.
  return false;
}

bool has_valid_palette(const DecodeRecord& record) {
  if (record.stage != RecordStage::kImageAndPalette || !has_valid_image(record)) return false;
  const Palette& palette = record.palette;
  if (palette.sampled != sample_count(record.width, record.height)) return false;
  // Bounds the size before the loop below uses it to index the colours.
  if (palette.size > kMaxPaletteLines || palette.size > palette.sampled) return false;
  for (std::uint32_t i = 0; i < palette.size; ++i) {
    if (palette.colours[i] > 0xFFFFFF) return false;
  }
  return true;
}
