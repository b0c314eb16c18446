// The road main takes from the header on, with the file already in memory.
#include <stb_image.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode.h"
#include "image_sniff.h"

namespace {

// Larger images cost time and memory in proportion to their pixels (about 12 bytes each at worst)
// and run the same code as small ones; skipping them keeps the limits of a run meaningful.
constexpr long kMaxPixels = 1L << 20;

bool fits_budget(const unsigned char* data, int size) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return true;
  return static_cast<long>(width) * height <= kMaxPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > INT_MAX) return 0;
  const int length = static_cast<int>(size);
  // The format sniffed as main sniffs it.
  const ImageFormat format = sniff_format(data, size);
  if (format == ImageFormat::kUnknown) return 0;
  // The size is read only from a file that passed the checks, as the decoder reads it.
  if (passes_structure_checks(data, size, format) && !fits_budget(data, length)) return 0;
  // The decode moves a PNG's image data together in place, as in the child's copy of the file.
  std::vector<unsigned char> file(data, data + size);
  DecodeRecord result;
  decode_to_record(file.data(), size, format, Decoding::kSamples, result);
  // hues's parent refuses a record that fails its checks: an honest one must never fail them.
  const bool complete = result.stage == RecordStage::kImageAndPalette;
  if (!has_valid_image(result) || complete != has_valid_palette(result)) __builtin_trap();
  return 0;
}
