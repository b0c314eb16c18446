#include "image_sniff.h"

#include <cstddef>

namespace {

template <std::size_t N>
bool starts_with(const unsigned char* header, const unsigned char (&signature)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (header[i] != signature[i]) return false;
  }
  return true;
}

}  // namespace

bool is_png(const unsigned char* header) {
  static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return starts_with(header, kPngSignature);
}

bool is_jpeg(const unsigned char* header) {
  static const unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
  return starts_with(header, kJpegSignature);
}
