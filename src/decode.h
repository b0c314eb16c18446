#pragma once

#include <cstddef>

#include "decode_record.h"

/// False for a PNG or JPEG file whose structure would reach a known fault of the decoder, or
/// make its work grow past what the file's size would (a JPEG of more than kMaxJpegScans
/// scans, each of which makes the decoder walk the image again).
bool passes_structure_checks(const unsigned char* data, std::size_t size);

/// Checks the PNG or JPEG file in `data` (`size` <= INT_MAX, the most the decoder takes) for
/// what the decoder would mishandle, then decodes it to RGB and takes its palette, filling
/// `record` stage by stage, so that a run that ends early leaves what it had found. A file the
/// checks refuse is never decoded: kRefused.
void decode_to_record(const unsigned char* data, std::size_t size, DecodeRecord& record);
