#include "jpeg_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One Huffman table: class and slot, 16 counts of codes by length, then as many symbols.
Bytes table(unsigned char class_and_slot, const Bytes& counts) {
  Bytes t = {class_and_slot};
  int symbols = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const unsigned char count = i < counts.size() ? counts[i] : 0;
    t.push_back(count);
    symbols += count;
  }
  t.insert(t.end(), static_cast<std::size_t>(symbols), 0x01);
  return t;
}

Bytes joined(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes segment(unsigned char marker, const Bytes& body) {
  const std::size_t length = body.size() + 2;
  return joined({{0xFF, marker, static_cast<unsigned char>(length >> 8),
                  static_cast<unsigned char>(length & 0xFF)},
                 body});
}

Bytes jpeg(const std::vector<Bytes>& parts) { return joined({{0xFF, 0xD8}, joined(parts)}); }

bool is_safe(const Bytes& file) { return has_safe_huffman_tables(file.data(), file.size()); }

// The four tables of a usual baseline JPEG. Read from a byte too early or too late, the second
// looks over-subscribed: a guard that skips the symbols wrongly refuses the segment.
const Bytes kLuminanceDc = table(0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1});
const Bytes kLuminanceAc = table(0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125});
const Bytes kChrominanceDc = table(0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1});
const Bytes kChrominanceAc = table(0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 119});
const Bytes kGoodTable = kLuminanceDc;
const Bytes kTooManySymbols = table(0x00, {0, 0, 0, 0, 0, 0, 0, 0, 255, 2});  // 257
const Bytes kOversubscribed = table(0x00, {3});  // three codes of one bit
const Bytes kScanHeader = segment(0xDA, {1, 1, 0x00, 0, 63, 0});
const Bytes kEndOfImage = {0xFF, 0xD9};

TEST(JpegGuard, ChecksTablesBeforeTheFrame) {
  struct GuardCase {
    const char* name;
    Bytes file;
    bool safe;
  };
  const GuardCase cases[] = {
      {"valid table", jpeg({segment(0xC4, kGoodTable), kEndOfImage}), true},
      {"256 symbols", jpeg({segment(0xC4, table(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 255, 1}))}), true},
      {"two one-bit codes fill the space", jpeg({segment(0xC4, table(0x00, {2}))}), true},
      {"257 symbols", jpeg({segment(0xC4, kTooManySymbols)}), false},
      {"over-subscribed", jpeg({segment(0xC4, kOversubscribed)}), false},
      {"four tables in one segment",
       jpeg({segment(0xC4, joined({kLuminanceDc, kLuminanceAc, kChrominanceDc, kChrominanceAc})),
             kEndOfImage}),
       true},
      {"fourth table of a segment too large",
       jpeg({segment(0xC4, joined({kLuminanceDc, kLuminanceAc, kChrominanceDc, kTooManySymbols}))}),
       false},
      {"third table of a segment over-subscribed",
       jpeg({segment(0xC4, joined({kLuminanceDc, kLuminanceAc, kOversubscribed, kChrominanceAc}))}),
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

TEST(JpegGuard, FindsTablesBetweenScans) {
  // Stuffed bytes, the first and the last restart marker, fill bytes: none starts a segment.
  const Bytes entropy = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56,
                         0xFF, 0xD7, 0x78, 0xFF, 0xFF, 0x00};
  EXPECT_FALSE(is_safe(jpeg({kScanHeader, entropy, segment(0xC4, kTooManySymbols)})));
  EXPECT_TRUE(is_safe(jpeg({kScanHeader, entropy, segment(0xC4, kGoodTable), kEndOfImage})));
}

TEST(JpegGuard, IgnoresWhatNoDecoderReadsAsATable) {
  // C4 behind a stuffed FF 00 is entropy-coded data, and after the end of the image nothing counts.
  Bytes hidden = {0xFF, 0x00, 0xC4};
  hidden.insert(hidden.end(), kTooManySymbols.begin(), kTooManySymbols.end());
  EXPECT_TRUE(is_safe(jpeg({kScanHeader, hidden, kEndOfImage})));
  EXPECT_TRUE(is_safe(jpeg({kEndOfImage, segment(0xC4, kTooManySymbols)})));
  // Zeros right after the end read as a length of no bytes: a walk past the end meets the table.
  EXPECT_TRUE(is_safe(jpeg({kEndOfImage, {0x00, 0x00}, segment(0xC4, kTooManySymbols)})));
  // Data appended after the end (phones append some), markers and segments of its own included,
  // then a table the decoder never reaches.
  const Bytes appended =
      joined({{'t', 'r', 'a', 'i', 'l', 0xFF, 0xE1, 0x00, 0x04, 0xFF, 0x00}, segment(0xFE, {'x'})});
  EXPECT_TRUE(is_safe(jpeg({segment(0xC4, kGoodTable),
                            kScanHeader,
                            {0x12, 0x34},
                            kEndOfImage,
                            appended,
                            segment(0xC4, kTooManySymbols)})));
  // A segment's declared length skips its contents, C4 bytes included.
  EXPECT_TRUE(is_safe(jpeg({segment(0xFE, {0xFF, 0xC4, 0xFF, 0xFF}), kEndOfImage})));
}

Bytes repeated(const Bytes& part, std::size_t times) {
  Bytes all;
  for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The decoder reads segments and tables by their lengths as written: a walk that counts one byte
// more or less loses its place, or skips a table the decoder reads, and lets a 300-symbol table
// through to overrun its arrays.
TEST(JpegGuard, KeepsItsPlaceAsTheDecoderReads) {
  const Bytes oversized = table(0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 150, 150});
  // One table follows another where the last one's symbols end, 17 bytes after an empty one;
  // the length declares one byte of the table after 18 empty ones, and the decoder reads it whole.
  const Bytes after_empty_tables =
      jpeg({{0xFF, 0xC4, 0x01, 0x35}, repeated(table(0x00, {}), 18), oversized});
  // A segment of one byte, FF, then stray bytes the decoder passes over to the next marker.
  const Bytes after_short_segment =
      jpeg({segment(0xE0, {0xFF}), {0xE1, 0x04, 0x00}, segment(0xC4, oversized)});
  // The declared length is shorter than its one table, which the decoder reads whole.
  const Bytes short_length = jpeg({{0xFF, 0xC4, 0x00, 0x03}, oversized});
  for (const Bytes& file : {after_empty_tables, after_short_segment, short_length}) {
    EXPECT_FALSE(is_safe(file));
  }
}

TEST(JpegGuard, ReadsCountsPastTheEndAsZero) {
  // The file ends after 8 of the 16 counts; the rest read as zero, as they do in the decoder.
  EXPECT_TRUE(is_safe(jpeg({{0xFF, 0xC4, 0x01, 0x13, 0x00, 0, 0, 0, 0, 0, 0, 0, 200}})));
  // Symbols cut off at the end do not hide counts that are too large.
  Bytes truncated = jpeg({segment(0xC4, kTooManySymbols)});
  truncated.resize(truncated.size() - 200);
  EXPECT_FALSE(is_safe(truncated));
}

bool within_limit(const Bytes& file) { return has_scans_within_limit(file.data(), file.size()); }

TEST(JpegGuard, LimitsTheScans) {
  const Bytes baseline_frame = segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  const Bytes extended_frame = segment(0xC1, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  const Bytes colour_frame =
      segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  const Bytes progressive_frame = segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  const Bytes dc_scan = segment(0xDA, {1, 1, 0x00, 0, 0, 1});
  const Bytes ac_scan = segment(0xDA, {1, 1, 0x00, 1, 63, 0});
  // Stuffed bytes, restart markers and fill bytes in a scan's data; none starts a scan.
  const Bytes entropy = {0x12, 0xFF, 0x00, 0xDA, 0xFF, 0xD0, 0xDA, 0xFF, 0xFF, 0x00, 0xDA};
  const Bytes scan_with_data = joined({kScanHeader, entropy});
  // The limits the man page gives, written out: a change of the constant must fail here. A
  // sequential file codes each component in one scan; a progressive one may take 64 scans.
  const std::size_t limit = 64;
  // The file ends on the FF of a stuffed byte, without the end of the image.
  const auto cut = [&entropy](const Bytes& scans) {
    Bytes file = jpeg({scans});
    file.resize(file.size() - (entropy.size() - 2));
    return file;
  };
  struct ScanCase {
    const char* name;
    Bytes file;
    bool within;
  };
  const ScanCase cases[] = {
      {"baseline grey, one scan", jpeg({baseline_frame, kScanHeader, kEndOfImage}), true},
      {"baseline grey, two scans", jpeg({baseline_frame, repeated(kScanHeader, 2), kEndOfImage}),
       false},
      {"extended grey, two scans", jpeg({extended_frame, repeated(kScanHeader, 2), kEndOfImage}),
       false},
      {"baseline colour, three scans", jpeg({colour_frame, repeated(kScanHeader, 3), kEndOfImage}),
       true},
      {"baseline colour, four scans", jpeg({colour_frame, repeated(kScanHeader, 4), kEndOfImage}),
       false},
      {"progressive at the limit",
       jpeg({progressive_frame, dc_scan, repeated(ac_scan, limit - 1), kEndOfImage}), true},
      {"progressive one past it",
       jpeg({progressive_frame, dc_scan, repeated(ac_scan, limit), kEndOfImage}), false},
      {"tables between the scans",
       jpeg({progressive_frame,
             repeated(joined({segment(0xC4, kGoodTable), kScanHeader}), limit + 1)}),
       false},
      {"markers in scan data at the limit",
       jpeg({progressive_frame, repeated(scan_with_data, limit), kEndOfImage}), true},
      {"markers in scan data one past it",
       jpeg({progressive_frame, repeated(scan_with_data, limit + 1), kEndOfImage}), false},
      {"markers in scan data, baseline",
       jpeg({baseline_frame, repeated(scan_with_data, 2), kEndOfImage}), false},
      {"scan markers inside a comment",
       jpeg({segment(0xFE, repeated({0xFF, 0xDA, 0x00, 0x02}, limit)), repeated(kScanHeader, limit),
             kEndOfImage}),
       true},
      {"scans after the end",
       jpeg({repeated(kScanHeader, limit), kEndOfImage, {0x00, 0x00}, kScanHeader}), true},
      {"cut in the last scan's data at the limit", cut(repeated(scan_with_data, limit)), true},
      {"cut in the last scan's data one past it", cut(repeated(scan_with_data, limit + 1)), false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.within, within_limit(c.file));
  }
}

}  // namespace

TEST(JpegGuard, ReadsTheFirstFrameSize) {
  // Precision, height 0x0102, width 0x0304, then one component.
  const Bytes frame = segment(0xC0, {8, 0x01, 0x02, 0x03, 0x04, 1, 1, 0x11, 0});
  const Bytes second_frame = segment(0xC2, {8, 0x00, 0x10, 0x00, 0x20, 1, 1, 0x11, 0});
  struct SizeCase {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
  };
  const SizeCase cases[] = {
      {"one frame", jpeg({frame, kScanHeader, kEndOfImage}), 0x0304, 0x0102},
      {"the first of two", jpeg({frame, second_frame, kEndOfImage}), 0x0304, 0x0102},
      {"after a table", jpeg({segment(0xC4, kGoodTable), second_frame}), 0x20, 0x10},
      {"no frame", jpeg({kScanHeader, kEndOfImage}), 0, 0},
      {"cut in the height", jpeg({Bytes(frame.begin(), frame.begin() + 6)}), 0, 0x0100},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const JpegMarkers markers = walk_jpeg_markers(c.file.data(), c.file.size());
    EXPECT_EQ(c.width, markers.width);
    EXPECT_EQ(c.height, markers.height);
  }
}
