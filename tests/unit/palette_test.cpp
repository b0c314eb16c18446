/*
 * Checks the steps from pixels to printed colours one at a time: sampling on a ten-pixel grid,
 * grouping samples into buckets by the high bits of their channels, ranking the buckets and
 * averaging the first five. Hand-made input for each step lets a failure point at that step; the
 * last test runs an image through extract_palette as a whole.
 */
#include "palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report.h"

namespace {

// An image of width * height pixels, every one `fill`.
std::vector<unsigned char> flat_image(int width, int height, Pixel fill) {
  std::vector<unsigned char> rgb;
  for (int i = 0; i < width * height; ++i) rgb.insert(rgb.end(), {fill.r, fill.g, fill.b});
  return rgb;
}

// Marks each pixel with its own coordinates, so a sample tells where it was taken; a fourth
// byte, as the decoder's alpha, is 255.
std::vector<unsigned char> coordinate_image(int width, int height, int pixel_size) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.insert(pixels.end(),
                    {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7});
      if (pixel_size == 4) pixels.push_back(255);
    }
  }
  return pixels;
}

std::string printed_palette(const Palette& palette) {
  Output output;
  append_palette(output, palette);
  return std::string(output.text, output.length);
}

TEST(Palette, SamplesEveryTenthPixelRowByRow) {
  for (const int pixel_size : {3, 4}) {
    SCOPED_TRACE(pixel_size);
    const std::vector<unsigned char> pixels = coordinate_image(25, 12, pixel_size);
    const std::vector<Pixel> samples = sample_pixels(pixels.data(), 25, 12, pixel_size);
    // Width 25 gives x = 0, 10, 20 and height 12 gives y = 0, 10. With four-byte pixels, a step
    // that ignored pixel_size would land on other bytes and break these values.
    const int expected[][2] = {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}};
    // Stops on a wrong count, because the loop below indexes expected by the samples returned.
    ASSERT_EQ(std::size(expected), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(expected[i][0], samples[i].r);
      EXPECT_EQ(expected[i][1], samples[i].g);
      EXPECT_EQ(7, samples[i].b);
    }
  }
}

TEST(Palette, SampleCountIsCeilingOfTenths) {
  struct SizeCase {
    int width, height;
    std::size_t samples;
  };
  // Each side counts its tenths rounded up, and the two multiply: 11x11 gives 2 * 2 = 4, 101x101
  // gives 11 * 11 = 121.
  const SizeCase cases[] = {{1, 1, 1},   {10, 10, 1}, {11, 10, 2},  {10, 11, 2},
                            {11, 11, 4}, {25, 12, 6}, {100, 3, 10}, {101, 101, 121}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<unsigned char> rgb = flat_image(c.width, c.height, {1, 2, 3});
    EXPECT_EQ(c.samples, sample_pixels(rgb.data(), c.width, c.height, 3).size());
    EXPECT_EQ(c.samples, sample_count(c.width, c.height));
  }
  // The largest sides the decoder returns, where the count passes 32 bits.
  EXPECT_EQ(std::uint64_t{1677722} * 1677722, sample_count(1 << 24, 1 << 24));
}

TEST(Palette, BucketKeyUsesTopFourBits) {
  struct KeyCase {
    Pixel pixel;
    int key;
  };
  // Each channel gives one hex digit, its value divided by 16: {205, 35, 30} gives 12, 2, 1, so
  // 0xC21.
  const KeyCase cases[] = {
      {{30, 20, 20}, 0x111},    {{25, 15, 20}, 0x101},  {{0, 0, 0}, 0x000},
      {{255, 255, 255}, 0xFFF}, {{15, 16, 31}, 0x011},  {{200, 30, 30}, 0xC11},
      {{207, 20, 25}, 0xC11},   {{205, 35, 30}, 0xC21}, {{30, 60, 200}, 0x13C}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.key, bucket_key(c.pixel));
  }
}

TEST(Palette, FloorsDropDarkAndGreySamplesAtTheirEdges) {
  struct FloorCase {
    const char* name;
    Pixel pixel;
    bool kept;
  };
  // A sample needs a channel sum of at least 60 and a gap of at least 10 between its largest and
  // smallest channel. {26, 17, 17} reaches 60 but spreads only 9, and white fails on spread alone.
  const FloorCase cases[] = {
      {"sum 59", {20, 20, 19}, false},           {"sum 60, spread 0", {20, 20, 20}, false},
      {"sum 70, spread 10", {30, 20, 20}, true}, {"sum 60, spread 10", {25, 15, 20}, true},
      {"sum 60, spread 9", {26, 17, 17}, false}, {"spread 10, sum 59", {29, 15, 15}, false},
      {"white", {255, 255, 255}, false},         {"black", {0, 0, 0}, false},
      {"pure red", {255, 0, 0}, true},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kept ? 1u : 0u, build_buckets({c.pixel}).size());
  }
}

TEST(Palette, BucketsSumTheirSamples) {
  // The first two share key 0xC11 and add up to 407, 50, 55; green 35 puts the third in 0xC21,
  // close as its colour is.
  const BucketMap buckets = build_buckets({{200, 30, 30}, {207, 20, 25}, {205, 35, 30}});
  ASSERT_EQ(2u, buckets.size());
  const Bucket& shared = buckets.at(0xC11);
  EXPECT_EQ(407, shared.r_sum);
  EXPECT_EQ(50, shared.g_sum);
  EXPECT_EQ(55, shared.b_sum);
  EXPECT_EQ(2, shared.count);
  EXPECT_EQ(1, buckets.at(0xC21).count);
}

TEST(Palette, RanksByCountThenKey) {
  BucketMap buckets;
  // Each r_sum is a distinct tag that identifies its bucket after ranking, when the key is gone;
  // three counts tie at 1 to bring the key order into play.
  buckets[0x300] = {3, 0, 0, 1};
  buckets[0x100] = {1, 0, 0, 1};
  buckets[0x200] = {2, 0, 0, 5};
  buckets[0x050] = {4, 0, 0, 1};
  const std::vector<Bucket> ranked = rank_buckets(buckets);
  ASSERT_EQ(4u, ranked.size());
  const std::int64_t expected_r_sums[] = {2, 4, 1, 3};  // count 5, then keys 0x050, 0x100, 0x300
  for (std::size_t i = 0; i < ranked.size(); ++i) EXPECT_EQ(expected_r_sums[i], ranked[i].r_sum);
}

TEST(Palette, TakesTruncatedMeansOfTheFirstFive) {
  // 407 / 2 is 203.5, cut to 203 or 0xCB; 50 / 2 is 25 or 0x19; 55 / 2 is 27.5, cut to 27 or 0x1B.
  const Palette three = top_colours({{407, 50, 55, 2}, {205, 35, 30, 1}, {30, 60, 200, 1}});
  ASSERT_EQ(3u, three.size);
  EXPECT_EQ(0xCB191Bu, three.colours[0]);
  EXPECT_EQ(0xCD231Eu, three.colours[1]);
  EXPECT_EQ(0x1E3CC8u, three.colours[2]);
  const Palette five = top_colours({{255, 0, 0, 1},
                                    {0, 255, 0, 1},
                                    {0, 0, 255, 1},
                                    {16, 16, 16, 1},
                                    {1, 2, 3, 1},
                                    {9, 9, 9, 1}});
  ASSERT_EQ(5u, five.size);
  const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x101010, 0x010203};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], five.colours[i]);
  EXPECT_EQ(0u, top_colours({}).size);
}

TEST(Palette, PrintsSampleCountThenSixDigitsPerColour) {
  EXPECT_EQ("Sampled pixels: 6\n#CB191B\n#00FF00\n#010203\n",
            printed_palette({6, 3, {0xCB191B, 0x00FF00, 0x010203}}));
  // Above 2,147,483,647, so a count narrowed to a signed 32-bit int would not print like this.
  EXPECT_EQ("Sampled pixels: 2900000000\n", printed_palette({2900000000u, 0, {}}));
}

TEST(Palette, ExtractCountsEverySampleAndRanksItsColours) {
  const std::vector<unsigned char> rgb = flat_image(25, 12, {200, 30, 30});
  const Palette palette = extract_palette(rgb.data(), 25, 12, 3);
  EXPECT_EQ(6u, palette.sampled);
  ASSERT_EQ(1u, palette.size);
  // All six samples land in one bucket, whose mean is the fill: 200 is 0xC8 and 30 is 0x1E.
  EXPECT_EQ(0xC81E1Eu, palette.colours[0]);
}

}  // namespace
