/*
 * Puts each header in one table through both is_png and is_jpeg, so a file that one accepts is
 * also shown to be refused by the other.
 */
#include "image_sniff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SniffCase {
  const char* name;
  std::vector<unsigned char> header;  // the whole file, or its first 8 bytes
  bool png;
  bool jpeg;
};

// The PNG near misses change the first byte, the last byte or the length. The JPEG rows need FF D8
// FF and nothing more, even in a file of just those three bytes.
const SniffCase kSniffCases[] = {
    {"png signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, true, false},
    {"png, last byte 0D", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0D}, false, false},
    {"png, first byte 88", {0x88, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, false, false},
    {"png signature cut to 7 bytes", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, false, false},
    {"jfif", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'}, false, true},
    {"exif", {0xFF, 0xD8, 0xFF, 0xE1}, false, true},
    {"ff d8 ff then any byte", {0xFF, 0xD8, 0xFF, 0x42}, false, true},
    {"3-byte file", {0xFF, 0xD8, 0xFF}, false, true},
    {"ff d8 then 00", {0xFF, 0xD8, 0x00, 0xE0}, false, false},
    {"ff d8 then fe", {0xFF, 0xD8, 0xFE, 0xFF}, false, false},
    {"gif", {'G', 'I', 'F', '8', '9', 'a'}, false, false},
    {"bmp", {'B', 'M', 0x3A, 0x00}, false, false},
    {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, false, false},
    {"empty file", {}, false, false},
};

TEST(ImageSniff, KnownHeaders) {
  for (const SniffCase& c : kSniffCases) {
    SCOPED_TRACE(c.name);
    // For the empty row data() may be null, so the size has to settle the answer before a byte is
    // read.
    EXPECT_EQ(c.png, is_png(c.header.data(), c.header.size()));
    EXPECT_EQ(c.jpeg, is_jpeg(c.header.data(), c.header.size()));
  }
}

}  // namespace
