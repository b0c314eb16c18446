#pragma once

#include <cstddef>

// stb_image 2.27 turns a 16-bit greyscale PNG into the three channels hues asks for in a buffer
// whose size it multiplies out in 32 bits, unchecked: from 715,827,883 pixels on the size wraps
// and the conversion writes far past the buffer. Its own checks let such an image through up to
// 1,073,741,823 pixels. This check reads the header and refuses the file before it is decoded.

/// False when the PNG file in `data` (its signature checked) is 16-bit greyscale and its pixels at
/// three 16-bit channels take more bytes than 32 bits can count; true otherwise, damaged or cut-off
/// headers included.
bool has_safe_png_size(const unsigned char* data, std::size_t size);
