#include "jpeg_guard.h"

#include <cstring>

namespace {

constexpr int kNoMarker = -1;
constexpr int kDefineHuffmanTables = 0xC4;
constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;
// The frame types the decoder takes: baseline, extended and progressive, all Huffman-coded.
constexpr int kFirstFrameType = 0xC0;
constexpr int kLastFrameType = 0xC2;
constexpr int kProgressiveFrame = 0xC2;
constexpr int kMaxSymbols = 256;
constexpr int kMaxCodeLength = 16;

struct Reader {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;

  // Past the end reads zero, as the decoder's own reader does.
  int next() { return pos < size ? data[pos++] : (++pos, 0); }
};

bool has_no_length(int marker) { return marker == 0x01 || marker == 0xD8; }

// Scans to the next marker the decoder could act on. Stuffed FF 00 bytes and restart markers
// inside entropy-coded data are passed over, as is any stray byte between segments, which the
// decoder itself resynchronises on before the first frame.
int next_marker(Reader& in) {
  while (in.pos < in.size) {
    const void* fill = std::memchr(in.data + in.pos, 0xFF, in.size - in.pos);
    if (fill == nullptr) break;
    in.pos = static_cast<std::size_t>(static_cast<const unsigned char*>(fill) - in.data) + 1;
    while (in.pos < in.size && in.data[in.pos] == 0xFF) ++in.pos;
    if (in.pos == in.size) break;
    const int marker = in.data[in.pos++];
    if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7)) return marker;
  }
  return kNoMarker;
}

// Follows the decoder's own reading: tables follow each other while the declared length lasts,
// and each one is as long as its counts say, whatever the length field claims.
bool has_safe_tables_in_segment(Reader in, long remaining) {
  while (remaining > 0) {
    in.next();  // table class and slot
    int symbols = 0;
    long codes = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      const int count = in.next();
      symbols += count;
      codes += count;
      if (codes > (1L << length)) return false;
      codes <<= 1;
    }
    if (symbols > kMaxSymbols) return false;
    in.pos += static_cast<std::size_t>(symbols);
    remaining -= 17 + symbols;
  }
  return true;
}

bool is_frame_header(int marker) { return marker >= kFirstFrameType && marker <= kLastFrameType; }

// The decoder reads the first frame header only.
void read_frame(int marker, Reader in, JpegMarkers& walk) {
  in.next();  // sample precision
  const std::uint32_t height_high = static_cast<std::uint32_t>(in.next());
  walk.height = height_high << 8 | static_cast<std::uint32_t>(in.next());
  const std::uint32_t width_high = static_cast<std::uint32_t>(in.next());
  walk.width = width_high << 8 | static_cast<std::uint32_t>(in.next());
  walk.components = static_cast<std::size_t>(in.next());
  walk.progressive = marker == kProgressiveFrame;
}

std::size_t scans_allowed(const JpegMarkers& walk) {
  const bool sequential = walk.components > 0 && !walk.progressive;
  return sequential ? walk.components : kMaxJpegScans;
}

}  // namespace

JpegMarkers walk_jpeg_markers(const unsigned char* data, std::size_t size) {
  JpegMarkers walk{true, 0, 0, 0, 0, false};
  bool framed = false;
  Reader in{data, size, 2};  // past the start-of-image marker
  for (int marker = next_marker(in); marker != kNoMarker && marker != kEndOfImage;
       marker = next_marker(in)) {
    if (has_no_length(marker)) continue;
    const long high = in.next();
    const long length = high << 8 | in.next();
    if (marker == kDefineHuffmanTables && !has_safe_tables_in_segment(in, length - 2)) {
      walk.safe_huffman_tables = false;
    }
    if (marker == kStartOfScan) ++walk.scans;
    if (is_frame_header(marker) && !framed) {
      read_frame(marker, in, walk);
      framed = true;
    }
    // After a scan header, next_marker passes over the entropy-coded data.
    if (length > 2) in.pos += static_cast<std::size_t>(length - 2);
  }
  return walk;
}

bool has_safe_huffman_tables(const unsigned char* data, std::size_t size) {
  return walk_jpeg_markers(data, size).safe_huffman_tables;
}

bool has_scans_within_limit(const unsigned char* data, std::size_t size) {
  const JpegMarkers walk = walk_jpeg_markers(data, size);
  return walk.scans <= scans_allowed(walk);
}

bool has_safe_jpeg_markers(const JpegMarkers& markers) {
  return markers.safe_huffman_tables && markers.scans <= scans_allowed(markers);
}
