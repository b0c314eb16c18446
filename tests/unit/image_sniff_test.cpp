/*
 * Runs sniff_format over a table of file openings and compares its answer with each row's format:
 * PNG takes all eight signature bytes, JPEG only FF D8 FF.
 */
#include "image_sniff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SniffCase {
  const char* name;
  std::vector<unsigned char> header;  // the whole file, or its first 8 bytes
  ImageFormat format;
};

// The PNG near misses differ by one byte or lack the eighth. The 3-byte JPEG row fails if the
// sniffer wants a fourth byte before it answers.
const SniffCase kSniffCases[] = {
    {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::kPng},
    {"png, last byte 0D", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0D}, ImageFormat::kUnknown},
    {"png, first byte 88", {0x88, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ImageFormat::kUnknown},
    {"png signature cut to 7 bytes",
     {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A},
     ImageFormat::kUnknown},
    {"jfif", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'}, ImageFormat::kJpeg},
    {"exif", {0xFF, 0xD8, 0xFF, 0xE1}, ImageFormat::kJpeg},
    {"ff d8 ff then any byte", {0xFF, 0xD8, 0xFF, 0x42}, ImageFormat::kJpeg},
    {"3-byte file", {0xFF, 0xD8, 0xFF}, ImageFormat::kJpeg},
    {"ff d8 then 00", {0xFF, 0xD8, 0x00, 0xE0}, ImageFormat::kUnknown},
    {"ff d8 then fe", {0xFF, 0xD8, 0xFE, 0xFF}, ImageFormat::kUnknown},
    {"gif", {'G', 'I', 'F', '8', '9', 'a'}, ImageFormat::kUnknown},
    {"bmp", {'B', 'M', 0x3A, 0x00}, ImageFormat::kUnknown},
    {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, ImageFormat::kUnknown},
    {"empty file", {}, ImageFormat::kUnknown},
};

TEST(ImageSniff, KnownHeaders) {
  for (const SniffCase& c : kSniffCases) {
    SCOPED_TRACE(c.name);
    // For the empty row data() may be null and the size is 0, so sniff_format has to check the
    // size before it reads a byte.
    EXPECT_EQ(c.format, sniff_format(c.header.data(), c.header.size()));
  }
}

}  // namespace
