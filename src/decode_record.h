#pragma once

#include <cstdint>

#include "palette.h"

/// How far a decode got: each stage fills the fields it names.
enum class RecordStage : std::uint32_t {
  kNotDecoded = 0,
  kImage = 1,            // width, height, channels
  kImageAndPalette = 2,  // and the palette
  kRefused = 3,          // a check of the file's structure refused it before the decoder saw it
};

/// What decoding one image gives, in a form of fixed size and no pointers: the process that
/// decodes hands it to the process that prints, which trusts no field it has not checked.
struct DecodeRecord {
  RecordStage stage;
  std::int32_t width;
  std::int32_t height;
  std::int32_t channels;  // the file's own, 1 to 4
  Palette palette;
};

/// True when the record's stage is known and, from kImage on, its image is one the decoder can
/// return: width and height from 1 to 2^24, width * height * 3 bytes within an int, 1 to 4
/// channels.
bool has_valid_image(const DecodeRecord& record);

/// True when has_valid_image holds and the palette is one the palette stage gives for that
/// image: stage kImageAndPalette, the sample count of its width and height, at most five
/// colours, each of 24 bits.
bool has_valid_palette(const DecodeRecord& record);
