#pragma once

#include <cstddef>

// stb_image's PNG decoder inflates its image data through one function of stb's API,
// stbi_zlib_decode_malloc_guesssize_headerflag. hues defines it (src/png_inflate.cpp) over
// libdeflate, and stb's own inflate is not compiled in.

/// The bytes the first inflate gets for stb's guess of the output, which is the size of the
/// image's data without interlacing.
std::size_t first_inflate_capacity(int guess);
