#pragma once

#include <cstddef>
#include <cstdint>

#include "palette.h"

/// How far a decode got: each stage fills the fields it names.
enum class DecodeStage : std::uint32_t {
  kNotDecoded = 0,
  kDecoded = 1,  // width, height, channels
  kCounted = 2,  // and the palette
  kRefused = 3,  // a check of the file's structure refused it before the decoder saw it
};

/// What decoding one image gives, in a form of fixed size and no pointers: the process that
/// decodes hands it to the process that prints, which trusts no field it has not checked.
struct DecodeResult {
  DecodeStage stage;
  std::int32_t width;
  std::int32_t height;
  std::int32_t channels;  // the file's own, 1 to 4
  Palette palette;
};

/// False for a PNG or JPEG file whose structure would reach a known fault of the decoder, or
/// make its work grow past what the file's size would (a JPEG of more than kMaxJpegScans
/// scans, each of which makes the decoder walk the image again).
bool passes_structure_checks(const unsigned char* data, std::size_t size);

/// Checks the PNG or JPEG file in `data` (`size` <= INT_MAX, the most the decoder takes) for
/// what the decoder would mishandle, then decodes it to RGB and takes its palette, filling
/// `result` stage by stage, so that a run that ends early leaves what it had found. A file the
/// checks refuse is never decoded: kRefused.
void decode_and_count(const unsigned char* data, std::size_t size, DecodeResult& result);

/// True when the result's stage is known and, from kDecoded on, its image is one the decoder can
/// return: width and height from 1 to 2^24, width * height * 3 bytes within an int, 1 to 4
/// channels.
bool has_valid_report(const DecodeResult& result);

/// True when has_valid_report holds and the palette is one the palette stage gives for that
/// image: stage kCounted, the sample count of its width and height, at most five colours, each
/// of 24 bits.
bool has_valid_palette(const DecodeResult& result);
