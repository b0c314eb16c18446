#pragma once

#include <cstddef>

/// The formats hues decodes, as a file's first bytes tell them.
enum class ImageFormat { kUnknown, kPng, kJpeg };

/// kPng when the `size` bytes of `data` start with the 8-byte PNG file signature, kJpeg when they
/// start with FF D8 FF (a start-of-image marker and the start of the marker after it).
ImageFormat sniff_format(const unsigned char* data, std::size_t size);
