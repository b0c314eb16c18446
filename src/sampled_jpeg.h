#pragma once

#include "sampled_image.h"

/// Decodes the JPEG file in `data` with stb's own decoder, transforming, resampling and
/// converting only what the samples need, and gives what stbi_load_from_memory(...,
/// pixel_size) and sample_pixels would: false wherever stb fails; where it succeeds, `image`
/// and each row of the samples, to `take_row`, only once the decode can no longer fail.
/// Defined in the unit that compiles stb, whose internals it drives.
bool decode_sampled_jpeg(const unsigned char* data, int size, int pixel_size, SampledImage& image,
                         const SampledRowSink& take_row);
