// Each JPEG decoded both ways hues has: as far as its samples need, which hues runs, and whole
// by stb, the reference. Traps on the first difference in what the record is made of (success,
// the size and channels, every sampled pixel), and reports at exit how many files it compared.
#include <stb_image.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode.h"
#include "image_sniff.h"
#include "palette.h"
#include "same_samples.h"
#include "sampled_jpeg.h"

namespace {

// Two decodes an input, each in proportion to its pixels: larger images run the same code.
constexpr std::int64_t kMaxPixels = 1 << 20;

// Printed as the process ends: how much the run compared. The sampled decode declines no file
// stb decodes, so each of them was decoded both ways.
struct DecodedFiles {
  long alike = 0;
  long failed = 0;  // both ways
  ~DecodedFiles() {
    std::fprintf(
        stderr, "fuzz_jpeg_samples: %ld files decoded both ways, all alike; %ld failed both ways\n",
        alike, failed);
  }
};

DecodedFiles& decoded_files() {
  static DecodedFiles files;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX || sniff_format(data, size) != ImageFormat::kJpeg) return 0;
  const JpegMarkers markers = walk_jpeg_markers(data, size);
  if (!has_safe_jpeg_markers(markers)) return 0;
  if (std::int64_t{markers.width} * markers.height > kMaxPixels) return 0;
  const int length = static_cast<int>(size);
  const int pixel_size = jpeg_pixel_size(markers);

  SampledImage image{};
  std::vector<Pixel> sampled;
  const bool sampled_ok =
      decode_sampled_jpeg(data, length, pixel_size, image, [&](const std::vector<Pixel>& row) {
        sampled.insert(sampled.end(), row.begin(), row.end());
      });
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* whole =
      stbi_load_from_memory(data, length, &width, &height, &channels, pixel_size);
  if (sampled_ok != (whole != nullptr)) __builtin_trap();
  if (whole == nullptr) {
    ++decoded_files().failed;
    // Kept out of the corpus, so that the search goes on from files that decode: their
    // mutations still reach the failures.
    return -1;
  }
  if (image.width != width || image.height != height || image.channels != channels ||
      !same_samples(sampled, whole, width, height, pixel_size)) {
    __builtin_trap();
  }
  stbi_image_free(whole);
  ++decoded_files().alike;
  return 0;
}
