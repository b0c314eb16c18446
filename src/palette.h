#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

/// One sampled pixel.
struct Pixel {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

/// The running sums of one colour group; `count` >= 1 for every bucket in a map.
struct Bucket {
  std::int64_t r_sum = 0;
  std::int64_t g_sum = 0;
  std::int64_t b_sum = 0;
  std::int32_t count = 0;
};

/// Bucket key (0..4095) to the bucket of the samples that share it.
using BucketMap = std::unordered_map<int, Bucket>;

/// Prints the sample count and at most five palette lines for a decoded image.
/// `rgb` holds width * height pixels of 3 bytes (red, green, blue), row by row; width, height >= 1.
void extract_palette(const unsigned char* rgb, int width, int height);

/// Samples on a 10-pixel grid from the top-left pixel, row by row. Same needs as extract_palette.
std::vector<Pixel> sample_pixels(const unsigned char* rgb, int width, int height);

/// The top four bits of red, green and blue as one 12-bit key, red highest.
int bucket_key(Pixel pixel);

/// Groups the samples that are bright and colourful enough by bucket key.
BucketMap build_buckets(const std::vector<Pixel>& samples);

/// The buckets, most samples first; equal counts in ascending key order.
std::vector<Bucket> rank_buckets(const BucketMap& buckets);

/// Prints "#RRGGBB" with each bucket's mean colour for the first five buckets.
void print_palette(const std::vector<Bucket>& ranked);
