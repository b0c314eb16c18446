#pragma once

#include <cstddef>

#include "decode_record.h"
#include "image_sniff.h"
#include "jpeg_guard.h"

/// False for a PNG or JPEG file, of the `format` its signature gave, whose structure would reach a
/// known fault of the decoder, or make its work grow past what the file's size would (a JPEG of
/// more than kMaxJpegScans scans, each of which makes the decoder walk the image again).
bool passes_structure_checks(const unsigned char* data, std::size_t size, ImageFormat format);

/// How an image is decoded: as far as its samples need (what hues runs), or whole by stb, the
/// reference the first is held to.
enum class Decoding { kSamples, kWholeImage };

/// Checks the PNG or JPEG file in `data` (`size` <= INT_MAX, the most the decoder takes), of the
/// `format` its signature gave (kUnknown decodes nothing), for what the decoder would mishandle,
/// then decodes it and takes its palette, filling `record` stage by stage, so that a run that ends
/// early leaves what it had found. A file the checks refuse is never decoded: kRefused. Both ways
/// of decoding give the same record. A PNG's image data is moved together in `data` when its
/// samples are decoded.
void decode_to_record(unsigned char* data, std::size_t size, ImageFormat format, Decoding decoding,
                      DecodeRecord& record);

/// The bytes a pixel stb is asked for to decode a JPEG whole: 4, where it converts YCbCr with
/// its SIMD kernel, unless that buffer would pass stb's size limit and one of 3 would not.
int jpeg_pixel_size(const JpegMarkers& markers);
