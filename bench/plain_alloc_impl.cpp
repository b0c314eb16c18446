// stb_image with its default malloc, realloc and free, otherwise built as the decoder unit is, PNG
// data inflated by libdeflate as there: what the project's allocator costs or saves is the
// difference to decode_floor_own.

#include <cstdlib>

#include "png_inflate.h"

#define STBI_NO_ZLIB
#include <stb_image.h>

#define stbi_zlib_decode_malloc_guesssize_headerflag(data, length, guess, inflated_length, \
                                                     zlib_header)                          \
  inflate_png_image(data, static_cast<int>(length), inflated_length, zlib_header != 0,     \
                    {s->img_x, s->img_y, s->img_n, z->depth, interlace != 0},              \
                    {std::malloc, std::free})

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
