// The one translation unit that compiles stb_image's implementation, from the system's header.
// It is built with zero-initialised locals (see CMakeLists.txt): stb reads some stack arrays
// before writing them, e.g. palette entries past a PNG's PLTE.

#include "png_inflate.h"
#include "stb_assert.h"
#include "zeroed_alloc.h"

// stb's free passes no size, so each block keeps its own and realloc needs none from stb either.
#define STBI_MALLOC(size) zeroed_malloc(size)
#define STBI_REALLOC(block, new_size) zeroed_realloc(block, new_size)
#define STBI_FREE(block) zeroed_free(block)

// hues decodes PNG and JPEG from memory and nothing else: the other decoders and the file
// readers are not compiled in, so no input can reach them.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// PNG data is inflated by libdeflate (src/png_inflate.cpp), through the one function of stb's
// API that its PNG decoder calls, defined below.
#define STBI_NO_ZLIB

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

char* stbi_zlib_decode_malloc_guesssize_headerflag(const char* buffer, int len, int initial_size,
                                                   int* outlen, int parse_header) {
  return inflate_png_data(buffer, len, initial_size, outlen, parse_header != 0,
                          {zeroed_malloc, zeroed_free});
}
