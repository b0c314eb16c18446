#include "png_unfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kFilterTypes = 5;
constexpr int kPixelSizes[] = {1, 2, 3, 4, 6, 8};
// One pixel; two, where a 3- or 6-byte pixel is read once with its neighbour's first bytes; a
// few; 16, whole 16-byte blocks at every pixel size; 37, which leaves part of a 16-byte block at
// every pixel size; and a long row.
constexpr std::size_t kRowPixels[] = {1, 2, 5, 16, 37, 1001};
// Bytes around the row that no filter may touch; an odd count, so that the row starts at no
// vector's alignment.
constexpr std::size_t kGuard = 9;
constexpr unsigned char kGuardByte = 0xA5;

// The byte each filter type adds, as the PNG format defines it, from the unfiltered
// bytes to the left (a), above (b) and above left (c).
int predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      const int p = a + b - c;
      const int pa = std::abs(p - a);
      const int pb = std::abs(p - b);
      const int pc = std::abs(p - c);
      if (pa <= pb && pa <= pc) return a;
      if (pb <= pc) return b;
      return c;
    }
    default:
      return 0;
  }
}

unsigned char byte(int value) { return static_cast<unsigned char>(value); }

// The PNG definitions, byte by byte; an empty `prior` reads as zeros.
Bytes reference_unfilter(int filter, const Bytes& filtered, const Bytes& prior,
                         std::size_t pixel_size) {
  const Bytes above = prior.empty() ? Bytes(filtered.size()) : prior;
  Bytes out(filtered.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int a = i >= pixel_size ? out[i - pixel_size] : 0;
    const int c = i >= pixel_size ? above[i - pixel_size] : 0;
    out[i] = byte(filtered[i] + predictor(filter, a, above[i], c));
  }
  return out;
}

Bytes reference_filter(int filter, const Bytes& unfiltered, const Bytes& prior,
                       std::size_t pixel_size) {
  const Bytes above = prior.empty() ? Bytes(unfiltered.size()) : prior;
  Bytes out(unfiltered.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int a = i >= pixel_size ? unfiltered[i - pixel_size] : 0;
    const int c = i >= pixel_size ? above[i - pixel_size] : 0;
    out[i] = byte(unfiltered[i] - predictor(filter, a, above[i], c));
  }
  return out;
}

// Unfiltered rows are drawn from `values` (any byte where empty) and filtered, so that a pattern
// chooses the neighbours each filter sees.
struct Pattern {
  const char* name;
  Bytes values;
};

const Pattern kPatterns[] = {
    {"noise", {}},
    // Few values: a, b and c often equal, and often pa == pc or pb == pc between distinct bytes,
    // where the tie order decides. (pa == pb with pa the least holds only where a == b.)
    {"ties", {0, 1, 2, 3}},
    // left + above up to 510, which Average must halve in nine bits; Paeth's widest distances.
    {"extremes", {0, 1, 254, 255}},
};

Bytes draw(const Pattern& pattern, std::size_t size, std::mt19937& random) {
  Bytes out(size);
  for (unsigned char& value : out) {
    const auto drawn = random();
    value = pattern.values.empty() ? static_cast<unsigned char>(drawn)
                                   : pattern.values[drawn % pattern.values.size()];
  }
  return out;
}

// unfilter_row on `filtered`, in place in a block with guard bytes around the row.
Bytes unfiltered_in_place(int filter, const Bytes& filtered, const Bytes& prior,
                          std::size_t pixel_size) {
  Bytes block(kGuard + filtered.size() + kGuard, kGuardByte);
  std::copy(filtered.begin(), filtered.end(), block.begin() + kGuard);
  unfilter_row(filter, block.data() + kGuard, prior.empty() ? nullptr : prior.data(),
               filtered.size(), static_cast<int>(pixel_size));
  return block;
}

void expect_unfilters_as_reference(int filter, const Bytes& filtered, const Bytes& prior,
                                   std::size_t pixel_size) {
  const Bytes expected = reference_unfilter(filter, filtered, prior, pixel_size);
  const Bytes block = unfiltered_in_place(filter, filtered, prior, pixel_size);
  const auto row = block.begin() + kGuard;
  const auto [want, got] = std::mismatch(expected.begin(), expected.end(), row);
  EXPECT_TRUE(want == expected.end())
      << "byte " << want - expected.begin() << " of " << expected.size() << " is "
      << static_cast<int>(*got) << ", not " << static_cast<int>(*want);
  const auto is_guard = [](unsigned char value) { return value == kGuardByte; };
  EXPECT_TRUE(std::all_of(block.begin(), row, is_guard)) << "a byte before the row changed";
  EXPECT_TRUE(
      std::all_of(row + static_cast<std::ptrdiff_t>(expected.size()), block.end(), is_guard))
      << "a byte after the row changed";
}

TEST(PngUnfilter, MatchesTheReferenceForEveryFilterPixelSizeAndLength) {
  std::mt19937 random(2718);
  for (const Pattern& pattern : kPatterns) {
    for (int filter = 0; filter < kFilterTypes; ++filter) {
      for (const int size : kPixelSizes) {
        const auto pixel_size = static_cast<std::size_t>(size);
        for (const std::size_t pixels : kRowPixels) {
          for (const bool has_prior : {true, false}) {
            SCOPED_TRACE(std::string(pattern.name) + ", filter " + std::to_string(filter) +
                         ", pixel size " + std::to_string(size) + ", " + std::to_string(pixels) +
                         " pixels, " + (has_prior ? "with a row above" : "first row"));
            const std::size_t length = pixels * pixel_size;
            // The prior is a block of exactly its size, so that a read past it is one the
            // sanitizers see.
            const Bytes prior = has_prior ? draw(pattern, length, random) : Bytes{};
            const Bytes wanted = draw(pattern, length, random);
            const Bytes filtered = reference_filter(filter, wanted, prior, pixel_size);
            expect_unfilters_as_reference(filter, filtered, prior, pixel_size);
          }
        }
      }
    }
  }
}

}  // namespace
