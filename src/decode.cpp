/*
 * Turns a PNG or JPEG file into a DecodeRecord: structure checks run first, then either stb
 * decodes the whole image or a sampled decoder hands over rows that are counted into buckets. Both
 * paths end in a palette and move the record's stage forward only once the fields it covers are
 * written. A caller sharing the record's memory can therefore read it even if decoding dies
 * halfway.
 */
#include "decode.h"

#include <stb_image.h>

#include <climits>
#include <cstdint>

#include "image_sniff.h"
#include "png_chunks.h"
#include "png_size_guard.h"
#include "sampled_jpeg.h"
#include "sampled_png.h"

namespace {

constexpr int kRgb = 3;
constexpr int kRgbx = 4;

void decode_whole(const unsigned char* data, std::size_t size, int pixel_size,
                  DecodeRecord& record) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // `channels` receives the file's own count, while the buffer holds `pixel_size` bytes a pixel
  // whatever that count is.
  unsigned char* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, pixel_size);
  if (pixels == nullptr) return;
  record.width = width;
  record.height = height;
  record.channels = channels;
  // Set before the palette work, so that a crash in there still leaves a usable size.
  record.stage = RecordStage::kImage;
  record.palette = extract_palette(pixels, width, height, pixel_size);
  stbi_image_free(pixels);
  record.stage = RecordStage::kImageAndPalette;
}

// A sampled decode of either format, given as `decode(image, take_row)`. The samples go to their
// buckets a row at a time, so that the decoder's own buffers are all the memory the decode holds.
template <typename SampledDecode>
void decode_samples(const SampledDecode& decode, DecodeRecord& record) {
  SampledImage image{};
  BucketMap buckets;
  std::uint64_t sampled = 0;
  const auto take_row = [&](const std::vector<Pixel>& row) {
    add_to_buckets(row, buckets);
    sampled += row.size();
  };
  // On failure the rows already bucketed are dropped and the stage stays kNotDecoded.
  if (!decode(image, take_row)) return;
  record.width = image.width;
  record.height = image.height;
  record.channels = image.channels;
  record.stage = RecordStage::kImage;
  record.palette = palette_of_buckets(buckets, sampled);
  record.stage = RecordStage::kImageAndPalette;
}

// The markers are walked once: for the checks and for the size.
void decode_jpeg(const unsigned char* data, std::size_t size, Decoding decoding,
                 DecodeRecord& record) {
  const JpegMarkers markers = walk_jpeg_markers(data, size);
  if (!has_safe_jpeg_markers(markers)) {
    record.stage = RecordStage::kRefused;
    return;
  }
  const int pixel_size = jpeg_pixel_size(markers);
  if (decoding == Decoding::kWholeImage) return decode_whole(data, size, pixel_size, record);
  decode_samples(
      [&](SampledImage& image, const SampledRowSink& take_row) {
        return decode_sampled_jpeg(data, static_cast<int>(size), pixel_size, image, take_row);
      },
      record);
}

void decode_png(unsigned char* data, std::size_t size, Decoding decoding, DecodeRecord& record) {
  if (!has_safe_png_size(data, size)) {
    record.stage = RecordStage::kRefused;
    return;
  }
  const PngLayout layout = walk_png_chunks(data, size);
  // A kWhole layout goes to stb even when samples were asked for. This test comes before the
  // kFails one, so under kWholeImage stb gets such a file too.
  if (decoding == Decoding::kWholeImage || layout.route == PngRoute::kWhole) {
    return decode_whole(data, size, kRgb, record);
  }
  // Leaves kNotDecoded, not kRefused: the size check has passed by now.
  if (layout.route == PngRoute::kFails) return;
  decode_samples(
      [&](SampledImage& image, const SampledRowSink& take_row) {
        return decode_sampled_png(data, layout, image, take_row);
      },
      record);
}

}  // namespace

int jpeg_pixel_size(const JpegMarkers& markers) {
  // Widened before multiplying, since 65535 x 65535 exceeds a 32-bit int.
  const std::int64_t pixels = std::int64_t{markers.width} * markers.height;
  // Four bytes fit up to 536,870,911 pixels. At 30000 x 20000 they would need 2,400,000,000 bytes,
  // past INT_MAX, so 3 is chosen.
  return kRgbx * pixels + 1 <= INT_MAX ? kRgbx : kRgb;
}

bool passes_structure_checks(const unsigned char* data, std::size_t size, ImageFormat format) {
  if (format == ImageFormat::kPng) return has_safe_png_size(data, size);
  if (format == ImageFormat::kJpeg) return has_safe_jpeg_markers(walk_jpeg_markers(data, size));
  return true;
}

void decode_to_record(unsigned char* data, std::size_t size, ImageFormat format, Decoding decoding,
                      DecodeRecord& record) {
  // Clears any earlier result; a format other than the two below returns with kNotDecoded.
  record = {};
  if (format == ImageFormat::kJpeg) return decode_jpeg(data, size, decoding, record);
  if (format == ImageFormat::kPng) return decode_png(data, size, decoding, record);
}
