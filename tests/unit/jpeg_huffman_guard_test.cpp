#include "jpeg_huffman_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One Huffman table: class/slot byte, 16 counts, then as many symbols as the counts declare.
Bytes table(const std::vector<int>& counts, int symbols) {
  Bytes t = {0x00};
  for (std::size_t i = 0; i < 16; ++i) {
    t.push_back(static_cast<unsigned char>(i < counts.size() ? counts[i] : 0));
  }
  t.insert(t.end(), static_cast<std::size_t>(symbols), 0x01);
  return t;
}

Bytes segment(unsigned char marker, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  Bytes s = {0xFF, marker, static_cast<unsigned char>(length >> 8),
             static_cast<unsigned char>(length & 0xFF)};
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes jpeg(const std::vector<Bytes>& parts) {
  Bytes file = {0xFF, 0xD8};
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

bool is_safe(const Bytes& file) { return has_safe_huffman_tables(file.data(), file.size()); }

const Bytes kGoodTable = table({0, 1, 5, 1, 1, 1, 1, 1, 1}, 12);  // the usual luminance DC table
const Bytes kTooManySymbols = table({0, 0, 0, 0, 0, 0, 0, 0, 255, 2}, 257);
const Bytes kOversubscribed = table({3}, 3);  // three codes of one bit
const Bytes kScanHeader = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
const Bytes kEndOfImage = {0xFF, 0xD9};

TEST(JpegHuffmanGuard, ChecksTablesBeforeTheFrame) {
  struct GuardCase {
    const char* name;
    Bytes file;
    bool safe;
  };
  const GuardCase cases[] = {
      {"valid table", jpeg({segment(0xC4, kGoodTable), kEndOfImage}), true},
      {"256 symbols", jpeg({segment(0xC4, table({0, 0, 0, 0, 0, 0, 0, 0, 256}, 256))}), true},
      {"two one-bit codes fill the space", jpeg({segment(0xC4, table({2}, 2))}), true},
      {"257 symbols", jpeg({segment(0xC4, kTooManySymbols)}), false},
      {"over-subscribed", jpeg({segment(0xC4, kOversubscribed)}), false},
      {"second table of a segment bad",
       jpeg({segment(0xC4,
                     [] {
                       Bytes both = kGoodTable;
                       both.insert(both.end(), kTooManySymbols.begin(), kTooManySymbols.end());
                       return both;
                     }())}),
       false},
      {"stray bytes before the segment", jpeg({{0x12, 0x34}, segment(0xC4, kTooManySymbols)}),
       false},
      {"fill bytes before the marker", jpeg({{0xFF, 0xFF}, segment(0xC4, kTooManySymbols)}), false},
      {"no tables", jpeg({segment(0xE0, {'J', 'F', 'I', 'F', 0}), kEndOfImage}), true},
      {"only the start marker", jpeg({}), true},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.safe, is_safe(c.file));
  }
}

TEST(JpegHuffmanGuard, FindsTablesBetweenScans) {
  const Bytes entropy = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0x00};
  EXPECT_FALSE(is_safe(jpeg({kScanHeader, entropy, segment(0xC4, kTooManySymbols)})));
  EXPECT_TRUE(is_safe(jpeg({kScanHeader, entropy, segment(0xC4, kGoodTable), kEndOfImage})));
}

TEST(JpegHuffmanGuard, IgnoresWhatNoDecoderReadsAsATable) {
  // C4 behind a stuffed FF 00 is entropy-coded data, and after the end of the image nothing counts.
  Bytes hidden = {0xFF, 0x00, 0xC4};
  hidden.insert(hidden.end(), kTooManySymbols.begin(), kTooManySymbols.end());
  EXPECT_TRUE(is_safe(jpeg({kScanHeader, hidden, kEndOfImage})));
  EXPECT_TRUE(is_safe(jpeg({kEndOfImage, segment(0xC4, kTooManySymbols)})));
  // A segment's declared length skips its contents, C4 bytes included.
  EXPECT_TRUE(is_safe(jpeg({segment(0xFE, {0xFF, 0xC4, 0xFF, 0xFF}), kEndOfImage})));
}

TEST(JpegHuffmanGuard, ReadsCountsPastTheEndAsZero) {
  // The file ends after 8 of the 16 counts; the rest read as zero, as they do in the decoder.
  EXPECT_TRUE(is_safe(jpeg({{0xFF, 0xC4, 0x01, 0x13, 0x00, 0, 0, 0, 0, 0, 0, 0, 200}})));
  // Symbols cut off at the end do not hide counts that are too large.
  Bytes truncated = jpeg({segment(0xC4, kTooManySymbols)});
  truncated.resize(truncated.size() - 200);
  EXPECT_FALSE(is_safe(truncated));
}

}  // namespace
