// Times extract_palette's stages on decoded-size buffers built in memory, so that the decoder
// and the disk stay out of the numbers.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "palette.h"
#include "report.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kSampleStep = 10;
// 4000 / 10 = 400 samples a row, exact because the step divides the width. The step is not passed
// to sample_pixels; here it only shapes the kAllKeys image.
constexpr int kSamplesPerRow = kWidth / kSampleStep;

enum class Pattern {
  kNoise,    // every sample its own colour: many buckets, unpredictable branches
  kFlat,     // one colour: one bucket, the cheapest case
  kAllKeys,  // the samples cycle through all 4096 bucket keys: the largest map
};

// Spreads a 12-bit key over the high four bits of the three channels, red first: 0xABC gives r
// 0xAF, g 0xB0, b 0xC8. Keys from 4096 up would repeat earlier colours, since the cast drops the
// bits above the byte.
Pixel key_pixel(int key) {
  // The low bits keep even the grey keys colourful enough to count.
  return {static_cast<std::uint8_t>((key >> 8) << 4 | 0x0F),
          static_cast<std::uint8_t>((key >> 4 & 0x0F) << 4),
          static_cast<std::uint8_t>((key & 0x0F) << 4 | 0x08)};
}

// Packs three bytes a pixel, row by row without padding, 36,000,000 bytes in all. For kAllKeys a
// block of 10 by 10 pixels shares one key: x = 25, y = 10 gives 1 * 400 + 2 = 402. The 400 * 300 =
// 120,000 blocks use each of the 4096 keys 29 or 30 times.
std::vector<unsigned char> make_image(Pattern pattern) {
  std::vector<unsigned char> rgb;
  rgb.reserve(std::size_t{kWidth} * kHeight * 3);
  // The fixed seed gives every noise benchmark the same image, so the stages' times can be set
  // side by side.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // kFlat has no branch below and keeps this colour.
      Pixel pixel{200, 40, 90};
      if (pattern == Pattern::kNoise) {
        // A braced list is evaluated left to right, so the draws go to red, green and blue in a
        // fixed order.
        pixel = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                 static_cast<std::uint8_t>(byte(random))};
      } else if (pattern == Pattern::kAllKeys) {
        // Keyed by the sample the pixel falls to, so that consecutive samples differ.
        pixel = key_pixel((y / kSampleStep * kSamplesPerRow + x / kSampleStep) % 4096);
      }
      rgb.insert(rgb.end(), {pixel.r, pixel.g, pixel.b});
    }
  }
  return rgb;
}

void BM_SamplePixels(benchmark::State& state, Pattern pattern) {
  // Built before the loop, so its cost is not timed.
  const std::vector<unsigned char> rgb = make_image(pattern);
  for (auto _ : state) benchmark::DoNotOptimize(sample_pixels(rgb.data(), kWidth, kHeight, 3));
}

void BM_BuildBuckets(benchmark::State& state, Pattern pattern) {
  // The temporary image lives until the end of this statement, long enough for the pointer from
  // data(), and is freed before timing starts.
  const std::vector<Pixel> samples = sample_pixels(make_image(pattern).data(), kWidth, kHeight, 3);
  for (auto _ : state) benchmark::DoNotOptimize(build_buckets(samples));
  // Reports the rate in samples a second rather than in calls.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void BM_RankBuckets(benchmark::State& state, Pattern pattern) {
  const BucketMap buckets =
      build_buckets(sample_pixels(make_image(pattern).data(), kWidth, kHeight, 3));
  for (auto _ : state) benchmark::DoNotOptimize(rank_buckets(buckets));
  state.counters["buckets"] = static_cast<double>(buckets.size());
}

void BM_AppendPalette(benchmark::State& state, Pattern pattern) {
  // The earlier stages run once here, untimed.
  const Palette palette = top_colours(
      rank_buckets(build_buckets(sample_pixels(make_image(pattern).data(), kWidth, kHeight, 3))));
  for (auto _ : state) {
    // A new Output each round keeps text from piling up across iterations; its construction is
    // part of the time.
    Output output;
    append_palette(output, palette);
    benchmark::DoNotOptimize(output.length);
  }
}

void BM_ExtractPalette(benchmark::State& state, Pattern pattern) {
  const std::vector<unsigned char> rgb = make_image(pattern);
  for (auto _ : state) benchmark::DoNotOptimize(extract_palette(rgb.data(), kWidth, kHeight, 3));
}

}  // namespace

// The second argument only names the case, as in BM_SamplePixels/noise; the third is passed on as
// the pattern.
BENCHMARK_CAPTURE(BM_SamplePixels, noise, Pattern::kNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SamplePixels, flat, Pattern::kFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SamplePixels, all_keys, Pattern::kAllKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildBuckets, noise, Pattern::kNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildBuckets, flat, Pattern::kFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BuildBuckets, all_keys, Pattern::kAllKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankBuckets, noise, Pattern::kNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankBuckets, flat, Pattern::kFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RankBuckets, all_keys, Pattern::kAllKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendPalette, noise, Pattern::kNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendPalette, flat, Pattern::kFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppendPalette, all_keys, Pattern::kAllKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractPalette, noise, Pattern::kNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractPalette, flat, Pattern::kFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractPalette, all_keys, Pattern::kAllKeys)->Unit(benchmark::kMicrosecond);
