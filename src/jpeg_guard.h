#pragma once

#include <cstddef>
#include <cstdint>

// Two ways a JPEG's markers make stb_image 2.27 do harm, each found before the file is decoded
// by following the markers as the decoder reads them.
//
// It trusts the symbol counts of a JPEG's Huffman tables: a table that declares more than 256
// symbols overruns its arrays (CVE-2022-28042).
//
// It walks every block of a scan's components again for each scan, whatever data the scan holds,
// so a file of a few kilobytes of empty scans costs minutes. A sequential (baseline or extended)
// file codes each component in exactly one scan, so it holds at most one scan per component.
// Debian's encoders write at most 18 progressive scans (libjpeg's script: 2, then 4 for each
// component, of the 4 the decoder takes at most). TurboJPEG, asked to, refuses more than 500,
// but one scan here can cost twice the whole decode of a photograph of its size: the limit leaves
// hand-made progressive scripts more than three times what the encoders write.
constexpr std::size_t kMaxJpegScans = 64;

/// False when any DHT table of the JPEG file in `data` declares more than 256 symbols or code
/// lengths that over-subscribe the code space; true otherwise, damaged files included.
bool has_safe_huffman_tables(const unsigned char* data, std::size_t size);

/// False when the JPEG file in `data` holds more start-of-scan markers before its end than its
/// first frame allows: one per component when sequential, kMaxJpegScans when progressive or
/// without a frame (which the decoder refuses anyway); true otherwise, damaged files included.
bool has_scans_within_limit(const unsigned char* data, std::size_t size);

/// What one walk of a JPEG file's markers finds, as the decoder would meet it.
struct JpegMarkers {
  bool safe_huffman_tables;
  std::size_t scans;
  std::uint32_t width;  // of the first frame header, as are the rest, 0 without one
  std::uint32_t height;
  std::size_t components;
  bool progressive;
};

/// Walks the markers of the JPEG file in `data`.
JpegMarkers walk_jpeg_markers(const unsigned char* data, std::size_t size);

/// True when the walk found safe Huffman tables and no more scans than the frame allows.
bool has_safe_jpeg_markers(const JpegMarkers& markers);
