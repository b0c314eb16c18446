// stb_image's implementation with every function static, so that its inflate lives beside the one
// hues defines under the same name. Only PNG keeps its inflate compiled.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include "stb_inflate_reference.h"

#include <stb_image.h>

#include <climits>

bool stb_inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  if (size > INT_MAX) return false;
  int length = 0;
  char* inflated = stbi_zlib_decode_malloc_guesssize_headerflag(
      reinterpret_cast<const char*>(data), static_cast<int>(size), 16384, &length, 0);
  if (inflated == nullptr) return false;
  out.assign(inflated, inflated + length);
  STBI_FREE(inflated);
  return true;
}
