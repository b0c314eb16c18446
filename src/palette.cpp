/*
 * Reduces decoded pixels to at most five mean colours: grid samples are filtered, grouped by the
 * top bits of their channels, ranked by group size and averaged. extract_palette runs the whole
 * path. A caller that samples piecemeal can fill one map through repeated add_to_buckets calls and
 * finish with palette_of_buckets, passing the sample count itself, because the buckets hold no
 * trace of rejected samples.
 */
#include "palette.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

constexpr int kBrightnessFloor = 60;     // r + g + b must reach this
constexpr int kColourfulnessFloor = 10;  // max - min channel must reach this
constexpr int kBitsPerChannel = 4;

// Both floors are inclusive: (30, 20, 10) passes with sum 60 and spread 20, while the grey (20,
// 20, 20) reaches the sum but has spread 0.
bool is_bright_and_colourful(Pixel pixel) {
  const int sum = pixel.r + pixel.g + pixel.b;
  const int spread = std::max({pixel.r, pixel.g, pixel.b}) - std::min({pixel.r, pixel.g, pixel.b});
  return sum >= kBrightnessFloor && spread >= kColourfulnessFloor;
}

std::uint32_t mean(std::int64_t sum, std::int32_t count) {
  return static_cast<std::uint32_t>(sum / count);
}

// Counts grid positions from 0: length 20 gives 19 / 10 + 1 = 2, length 21 gives 3. The length
// must be at least 1, since 0 would make -1 a huge unsigned value.
std::uint64_t steps(int length) { return static_cast<std::uint64_t>(length - 1) / kSampleStep + 1; }

}  // namespace

Palette extract_palette(const unsigned char* pixels, int width, int height, int pixel_size) {
  const std::vector<Pixel> samples = sample_pixels(pixels, width, height, pixel_size);
  return palette_of_buckets(build_buckets(samples), samples.size());
}

Palette palette_of_buckets(const BucketMap& buckets, std::uint64_t sampled) {
  Palette palette = top_colours(rank_buckets(buckets));
  palette.sampled = sampled;
  return palette;
}

std::uint64_t sample_count(int width, int height) { return steps(width) * steps(height); }

std::vector<Pixel> sample_pixels(const unsigned char* pixels, int width, int height,
                                 int pixel_size) {
  std::vector<Pixel> samples;
  samples.reserve(static_cast<std::size_t>(sample_count(width, height)));
  for (int y = 0; y < height; y += kSampleStep) {
    for (int x = 0; x < width; x += kSampleStep) {
      // In int the offset overflows past about 715 megapixels.
      const std::size_t offset = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) *
                                 static_cast<std::size_t>(pixel_size);
      samples.push_back({pixels[offset], pixels[offset + 1], pixels[offset + 2]});
    }
  }
  return samples;
}

int bucket_key(Pixel pixel) {
  constexpr int kShift = 8 - kBitsPerChannel;
  // For (200, 100, 50) the channels shift down to 12, 6 and 3, giving 12 * 256 + 6 * 16 + 3 =
  // 3171.
  return (pixel.r >> kShift) << (2 * kBitsPerChannel) | (pixel.g >> kShift) << kBitsPerChannel |
         (pixel.b >> kShift);
}

BucketMap build_buckets(const std::vector<Pixel>& samples) {
  BucketMap buckets;
  add_to_buckets(samples, buckets);
  return buckets;
}

void add_to_buckets(const std::vector<Pixel>& samples, BucketMap& buckets) {
  for (const Pixel pixel : samples) {
    if (!is_bright_and_colourful(pixel)) continue;
    // A new key starts from a zeroed bucket whose count rises at once, so no bucket is left with
    // count 0 for mean to divide by.
    Bucket& bucket = buckets[bucket_key(pixel)];
    bucket.r_sum += pixel.r;
    bucket.g_sum += pixel.g;
    bucket.b_sum += pixel.b;
    bucket.count += 1;
  }
}

std::vector<Bucket> rank_buckets(const BucketMap& buckets) {
  std::vector<std::pair<int, Bucket>> keyed(buckets.begin(), buckets.end());
  // The key breaks ties so that the output does not depend on the hash map's iteration order.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  std::vector<Bucket> ranked;
  ranked.reserve(keyed.size());
  for (const auto& entry : keyed) ranked.push_back(entry.second);
  return ranked;
}

Palette top_colours(const std::vector<Bucket>& ranked) {
  // Zeroed, so unused colour slots read 0 and sampled stays 0 until palette_of_buckets sets it.
  Palette palette{};
  palette.size = static_cast<std::uint32_t>(std::min(ranked.size(), kMaxPaletteLines));
  for (std::size_t i = 0; i < palette.size; ++i) {
    const Bucket& bucket = ranked[i];
    // A mean of 8-bit values is at most 255, so the shifted channels cannot overlap.
    palette.colours[i] = mean(bucket.r_sum, bucket.count) << 16 |
                         mean(bucket.g_sum, bucket.count) << 8 | mean(bucket.b_sum, bucket.count);
  }
  return palette;
}
