// hues asks stb for four bytes a pixel of a JPEG, as only then does stb convert YCbCr with its
// SIMD kernel, and takes red, green and blue from them. That is safe only if the kernel's
// four-byte form gives every colour its three-byte row gives, which this checks for every one.
// stb's kernels are static: this unit compiles its own copy, as stb is set up on this build.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t kValues = 256;

TEST(YCbCrKernel, FourBytesGiveTheColoursOfThree) {
  stbi__jpeg jpeg{};
  stbi__setup_jpeg(&jpeg);
  // A row of every Y for one (Cb, Cr), long enough for the SIMD loop and its scalar tail.
  std::vector<stbi_uc> luma(kValues);
  for (std::size_t y = 0; y < kValues; ++y) luma[y] = static_cast<stbi_uc>(y);
  std::vector<stbi_uc> cb(kValues);
  std::vector<stbi_uc> cr(kValues);
  // The three-byte row writes a fourth byte past its last pixel, as its buffer allows.
  std::vector<stbi_uc> three(kValues * 3 + 1);
  std::vector<stbi_uc> four(kValues * 4);
  int differing = 0;
  for (std::size_t blue = 0; blue < kValues; ++blue) {
    for (std::size_t red = 0; red < kValues; ++red) {
      cb.assign(kValues, static_cast<stbi_uc>(blue));
      cr.assign(kValues, static_cast<stbi_uc>(red));
      const int count = static_cast<int>(kValues);
      jpeg.YCbCr_to_RGB_kernel(three.data(), luma.data(), cb.data(), cr.data(), count, 3);
      jpeg.YCbCr_to_RGB_kernel(four.data(), luma.data(), cb.data(), cr.data(), count, 4);
      for (std::size_t i = 0; i < kValues; ++i) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
          differing += three[i * 3 + channel] != four[i * 4 + channel];
        }
      }
    }
  }
  EXPECT_EQ(0, differing);
}

}  // namespace
