// stb_image with its default malloc, realloc and free, otherwise built as the decoder unit is:
// what the project's allocator costs or saves is the difference to decode_floor_own.

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
