#include "image_sniff.h"

namespace {

bool starts_with(const unsigned char* header, const unsigned char* signature, int length) {
  for (int i = 0; i < length; ++i) {
    if (header[i] != signature[i]) return false;
  }
  return true;
}

}  // namespace

bool is_png(const unsigned char* header) {
  static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return starts_with(header, kPngSignature, 8);
}

bool is_jpeg(const unsigned char* header) {
  static const unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
  return starts_with(header, kJpegSignature, 3);
}
