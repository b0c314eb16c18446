/* The least a program can do with the decoder: decode to RGB and free. What hues costs beyond
 * this is its own overhead. Written in C so that its start is a C program's start. */
#include <stb_image.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: decode_floor IMAGE\n", stderr);
    return 2;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load(argv[1], &width, &height, &channels, 3);
  if (pixels == NULL) return 1;
  stbi_image_free(pixels);
  return 0;
}
