/* The least a program can do with the decoder: read the file, decode it to RGB from memory and
 * free, as hues does. What hues costs beyond this is its own overhead. Written in C so that its
 * start is a C program's start. */
#include <stb_image.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: decode_floor IMAGE\n", stderr);
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = ftell(file);
  unsigned char* bytes = malloc(size > 0 ? (size_t)size : 1);
  rewind(file);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, file) != (size_t)size) return 1;
  fclose(file);
  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes, (int)size, &width, &height, &channels, 3);
  free(bytes);
  if (pixels == NULL) return 1;
  stbi_image_free(pixels);
  return 0;
}
