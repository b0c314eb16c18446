#pragma once

#include <cstddef>

#include "png_chunks.h"
#include "sampled_image.h"

/// Decodes the PNG file in `data`, whose chunks `layout` holds (route kSamples), as far as its
/// samples need, and gives what stbi_load_from_memory(..., 3) and sample_pixels would: false
/// wherever stb fails; where it succeeds, `image` and each row of the samples, to `take_row`,
/// only once the decode can no longer fail. The IDAT chunks' data is moved together in place, so
/// the file's bytes after the first IDAT chunk change.
bool decode_sampled_png(unsigned char* data, const PngLayout& layout, SampledImage& image,
                        const SampledRowSink& take_row);
