#pragma once

#include <cstddef>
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

constexpr std::size_t kMaxPaletteLines = 5;

/// The palette samples every kSampleStep-th pixel of every kSampleStep-th row, from the first.
constexpr int kSampleStep = 10;

/// What the palette stage finds in an image: the number of samples, and the mean colours of the
/// largest groups as 0xRRGGBB, most samples first. Fixed in size, so that it can cross from the
/// process that decodes to the one that prints.
struct Palette {
  std::uint64_t sampled;
  std::uint32_t size;  // colours in use
  std::uint32_t colours[kMaxPaletteLines];
};

/// The palette of a decoded image. `pixels` holds width * height pixels of `pixel_size` bytes
/// (3 or 4), red, green and blue first, row by row; width, height >= 1.
Palette extract_palette(const unsigned char* pixels, int width, int height, int pixel_size);

/// The palette of `sampled` samples, of which those bright and colourful enough are in
/// `buckets`.
Palette palette_of_buckets(const BucketMap& buckets, std::uint64_t sampled);

/// How many pixels sample_pixels takes from an image of that size: ceil(w / 10) * ceil(h / 10).
std::uint64_t sample_count(int width, int height);

/// Samples on a 10-pixel grid from the top-left pixel, row by row. Same needs as extract_palette.
std::vector<Pixel> sample_pixels(const unsigned char* pixels, int width, int height,
                                 int pixel_size);

/// The top four bits of red, green and blue as one 12-bit key, red highest.
int bucket_key(Pixel pixel);

/// Groups the samples that are bright and colourful enough by bucket key.
BucketMap build_buckets(const std::vector<Pixel>& samples);

/// Adds the samples that are bright and colourful enough to their buckets, so that samples
/// taken a row at a time need not be kept.
void add_to_buckets(const std::vector<Pixel>& samples, BucketMap& buckets);

/// The buckets, most samples first; equal counts in ascending key order.
std::vector<Bucket> rank_buckets(const BucketMap& buckets);

/// Each of the first five buckets' mean colour, its sums divided by its count, rounded down.
Palette top_colours(const std::vector<Bucket>& ranked);
