// Each PNG decoded both ways hues has: as far as its samples need, which hues runs, and whole by
// stb, the reference. Traps on the first difference in what the record is made of (success, the
// size and channels, every sampled pixel), and reports at exit how many files each way took.
#include <stb_image.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "image_sniff.h"
#include "palette.h"
#include "png_chunks.h"
#include "png_size_guard.h"
#include "same_samples.h"
#include "sampled_png.h"

namespace {

// Two decodes an input, each in proportion to its pixels: larger images run the same code.
constexpr std::uint64_t kMaxPixels = 1 << 20;

// Printed as the process ends: how much the run compared, and the share the sampled decode took
// of the files stb decodes.
struct DecodedFiles {
  long alike = 0;
  long failed = 0;  // both ways
  long whole = 0;   // sent to stb, which decoded them
  ~DecodedFiles() {
    std::fprintf(stderr,
                 "fuzz_png_samples: %ld files decoded both ways, all alike; %ld failed both ways; "
                 "%ld decoded by stb alone\n",
                 alike, failed, whole);
  }
};

DecodedFiles& decoded_files() {
  static DecodedFiles files;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX || sniff_format(data, size) != ImageFormat::kPng) return 0;
  if (!has_safe_png_size(data, size)) return 0;
  const PngLayout layout = walk_png_chunks(data, size);
  const std::uint64_t pixels = std::uint64_t{layout.shape.width} * layout.shape.height;
  if (layout.route == PngRoute::kSamples && pixels > kMaxPixels) return 0;
  int width = 0;
  int height = 0;
  int channels = 0;
  // A file the walk fails is still decoded by stb, which must fail it too.
  if (layout.route != PngRoute::kSamples &&
      stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) &&
      std::uint64_t(static_cast<unsigned>(width)) * static_cast<unsigned>(height) > kMaxPixels) {
    return 0;
  }
  unsigned char* whole =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 3);
  if (layout.route == PngRoute::kWhole) {
    if (whole != nullptr) ++decoded_files().whole;
    stbi_image_free(whole);
    return 0;
  }
  SampledImage image{};
  std::vector<Pixel> sampled;
  // The sampled decode moves the image data in the file's bytes.
  std::vector<unsigned char> file(data, data + size);
  const bool sampled_ok =
      layout.route == PngRoute::kSamples &&
      decode_sampled_png(file.data(), layout, image, [&](const std::vector<Pixel>& row) {
        sampled.insert(sampled.end(), row.begin(), row.end());
      });
  if (sampled_ok != (whole != nullptr)) __builtin_trap();
  if (whole == nullptr) {
    ++decoded_files().failed;
    // Kept out of the corpus, so that the search goes on from files that decode: their
    // mutations still reach the failures.
    return -1;
  }
  if (image.width != width || image.height != height || image.channels != channels ||
      !same_samples(sampled, whole, width, height, 3)) {
    __builtin_trap();
  }
  stbi_image_free(whole);
  ++decoded_files().alike;
  return 0;
}
