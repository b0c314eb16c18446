/*
 * Tells an image's format by comparing its first bytes with fixed signatures; nothing after them
 * is looked at.
 */
#include "image_sniff.h"

namespace {

template <std::size_t N>
bool starts_with(const unsigned char* data, std::size_t size, const unsigned char (&signature)[N]) {
  // Checked before any byte is read, so input shorter than the signature, even empty, simply does
  // not match.
  if (size < N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (data[i] != signature[i]) return false;
  }
  return true;
}

}  // namespace

ImageFormat sniff_format(const unsigned char* data, std::size_t size) {
  static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};
  if (starts_with(data, size, kPngSignature)) return ImageFormat::kPng;
  if (starts_with(data, size, kJpegSignature)) return ImageFormat::kJpeg;
  return ImageFormat::kUnknown;
}
