/*
 * Turns an image file held in memory into a DecodeRecord: its signature picks the structure check,
 * and only a file that passes is decoded and its palette taken.
 */
#include "decode.h"

#include <stb_image.h>

#include "image_sniff.h"
#include "jpeg_guard.h"
#include "png_size_guard.h"

bool passes_structure_checks(const unsigned char* data, std::size_t size) {
  if (is_png(data, size)) return has_safe_png_size(data, size);
  if (is_jpeg(data, size)) return has_safe_jpeg_markers(data, size);
  return true;
}

void decode_to_record(const unsigned char* data, std::size_t size, DecodeRecord& record) {
  // Zeroing sets the stage to kNotDecoded, which is what a failed decode below leaves behind.
  record = {};
  if (!passes_structure_checks(data, size)) {
    record.stage = RecordStage::kRefused;
    return;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 3);
  // No pixels were returned, so there is nothing to free.
  if (pixels == nullptr) return;
  record.width = width;
  record.height = height;
  record.channels = channels;
  record.stage = RecordStage::kImage;
  record.palette = extract_palette(pixels, width, height);
  stbi_image_free(pixels);
  record.stage = RecordStage::kImageAndPalette;
}
