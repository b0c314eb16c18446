#pragma once

#include <cstddef>

/// True when the `size` bytes of `data` start with the 8-byte PNG file signature.
bool is_png(const unsigned char* data, std::size_t size);

/// True when the `size` bytes of `data` start with FF D8 FF: a start-of-image marker and the
/// start of the marker after it.
bool is_jpeg(const unsigned char* data, std::size_t size);
