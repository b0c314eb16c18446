#pragma once

#include <cstddef>
#include <vector>

/// stb_image's own inflate of the raw DEFLATE stream `data`, compiled for the inflate fuzz target
/// alone: hues no longer contains it. False where stb refuses the stream.
bool stb_inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out);
