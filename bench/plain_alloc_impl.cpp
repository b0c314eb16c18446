// stb_image with its default malloc, realloc and free, otherwise built as the decoder unit is, PNG
// data inflated by libdeflate as there: what the project's allocator costs or saves is the
// difference to decode_floor_own.

#include <cstdlib>

#include "png_inflate.h"

#define STBI_NO_ZLIB
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

char* stbi_zlib_decode_malloc_guesssize_headerflag(const char* buffer, int len, int initial_size,
                                                   int* outlen, int parse_header) {
  return inflate_png_data(buffer, len, initial_size, outlen, parse_header != 0,
                          {std::malloc, std::free});
}
