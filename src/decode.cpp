#include "decode.h"

#include <stb_image.h>

#include <climits>
#include <cstdint>

#include "image_sniff.h"
#include "jpeg_guard.h"
#include "png_size_guard.h"

namespace {

constexpr int kRgb = 3;
constexpr int kRgbx = 4;

// stb converts YCbCr with its SIMD kernel only into 4 bytes a pixel, which give the same red,
// green and blue as 3. Where the larger buffer would pass stb's size limit, an int, and the
// smaller would not, 3, so that no file fails for the change.
int jpeg_pixel_size(const JpegMarkers& markers) {
  const std::int64_t pixels = std::int64_t{markers.width} * markers.height;
  return kRgbx * pixels + 1 <= INT_MAX ? kRgbx : kRgb;
}

void decode_with_stb(const unsigned char* data, std::size_t size, int pixel_size,
                     DecodeRecord& record) {
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, pixel_size);
  if (pixels == nullptr) return;
  record.width = width;
  record.height = height;
  record.channels = channels;
  record.stage = RecordStage::kImage;
  record.palette = extract_palette(pixels, width, height, pixel_size);
  stbi_image_free(pixels);
  record.stage = RecordStage::kImageAndPalette;
}

}  // namespace

bool passes_structure_checks(const unsigned char* data, std::size_t size) {
  if (is_png(data, size)) return has_safe_png_size(data, size);
  if (is_jpeg(data, size)) return has_safe_jpeg_markers(walk_jpeg_markers(data, size));
  return true;
}

void decode_to_record(const unsigned char* data, std::size_t size, DecodeRecord& record) {
  record = {};
  if (is_jpeg(data, size)) {
    const JpegMarkers markers = walk_jpeg_markers(data, size);
    if (!has_safe_jpeg_markers(markers)) {
      record.stage = RecordStage::kRefused;
      return;
    }
    return decode_with_stb(data, size, jpeg_pixel_size(markers), record);
  }
  if (!passes_structure_checks(data, size)) {
    record.stage = RecordStage::kRefused;
    return;
  }
  decode_with_stb(data, size, kRgb, record);
}
