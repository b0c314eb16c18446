// The palette on any pixels: the first byte gives the width (1-256), the rest is RGB, row by row.
#include <cstddef>
#include <cstdint>

#include "palette.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int width = data[0] + 1;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  const std::size_t height = (size - 1) / row_bytes;
  if (height == 0) return 0;
  extract_palette(data + 1, width, static_cast<int>(height), 3);
  return 0;
}
