#pragma once

#include <cstddef>
#include <vector>

#include "palette.h"

// The two comparison targets' test of a sampled decode against stb's whole one.

/// True when `sampled` holds exactly what sample_pixels takes from stb's `whole` decode of a
/// `width` x `height` image at `pixel_size` bytes a pixel.
inline bool same_samples(const std::vector<Pixel>& sampled, const unsigned char* whole, int width,
                         int height, int pixel_size) {
  const std::vector<Pixel> reference = sample_pixels(whole, width, height, pixel_size);
  if (reference.size() != sampled.size()) return false;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const Pixel a = reference[i];
    const Pixel b = sampled[i];
    if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
  }
  return true;
}
