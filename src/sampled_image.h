#pragma once

#include <functional>
#include <vector>

#include "palette.h"

/// What stb reports of an image a sampled decode gave.
struct SampledImage {
  int width;
  int height;
  int channels;  // the file's own, 1 to 4
};

/// Takes the samples of one sampled row; the rows come top to bottom.
using SampledRowSink = std::function<void(const std::vector<Pixel>& row)>;
