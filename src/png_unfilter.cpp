// Each byte of a Sub, Average or Paeth row depends on the byte one pixel to its left, so a row
// cannot be taken many pixels at a time: a vector here holds one pixel, whose bytes depend on
// nothing else in it, and is taken in one step. The results equal stb_image's byte loop, byte for
// byte.

#include "png_unfilter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Where a target has no vector registers (i386's baseline), gcc warns that vectors passed to and
// returned from functions travel differently there; every such function here is internal to this
// unit, so no caller elsewhere can disagree.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kSub = 1;
constexpr int kUp = 2;
constexpr int kAverage = 3;
constexpr int kPaeth = 4;

// Lane k is byte k on either byte order: memcpy fills a byte vector in memory order, and every
// operation below, the widening to 16 bits included, works lane by lane.
using Bytes = unsigned char __attribute__((vector_size(8)));
using Words = std::uint16_t __attribute__((vector_size(8)));
using Lanes = std::int16_t __attribute__((vector_size(16)));

constexpr Lanes kByteMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

unsigned char byte(int value) { return static_cast<unsigned char>(value); }

template <std::size_t kCount>
Bytes load(const unsigned char* from) {
  Bytes pixel = {};
  std::memcpy(&pixel, from, kCount);
  return pixel;
}

template <std::size_t kCount>
void store(unsigned char* to, Bytes pixel) {
  std::memcpy(to, &pixel, kCount);
}

// Each byte shifted right by one. Shifting 16-bit lanes and clearing each byte's top bit, where
// the neighbour's low bit lands, is the same on either byte order; byte lanes have no shift on
// some targets (SSE2), and gcc 12 takes an 8-byte vector apart for one.
Bytes halve(Bytes pixel) {
  return reinterpret_cast<Bytes>(reinterpret_cast<Words>(pixel) >> 1) & 0x7F;
}

Lanes absolute(Lanes value) {
  const Lanes negative = value >> 15;
  return (value ^ negative) - negative;
}

// All ones in the lanes where x <= y, for x and y in 0..510, whose difference fits. A comparison
// would do, but clang on POWER types its result as AltiVec's vector bool and warns of it.
Lanes at_most(Lanes x, Lanes y) { return ~((y - x) >> 15); }

// `mask` lanes are all ones or all zeros: those of `when_set` where set, of `otherwise` elsewhere.
Lanes blend(Lanes mask, Lanes when_set, Lanes otherwise) {
  return otherwise ^ ((when_set ^ otherwise) & mask);
}

// Paeth's choice as stb makes it, ties included, with p = a + b - c: p - a = b - c, p - b = a - c
// and p - c = a + b - 2c. Inline: gcc 12 at -O2 would otherwise call it for every pixel.
inline Lanes paeth_predictor(Lanes a, Lanes b, Lanes c) {
  const Lanes pa = absolute(b - c);
  const Lanes pb = absolute(a - c);
  const Lanes pc = absolute(a + b - c - c);
  return blend(at_most(pa, pb) & at_most(pa, pc), a, blend(at_most(pb, pc), b, c));
}

int paeth_predictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - c - c);
  const int b_or_c = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : b_or_c;
}

// Stores `step(filtered, above)` over each pixel of the row from the left. All but a row's last
// 3- or 6-byte pixel are loaded with the next pixel's first bytes, one load rather than several;
// only a pixel's own bytes are stored.
template <std::size_t N, bool kHasPrior, typename Step>
void for_each_pixel(unsigned char* row, const unsigned char* prior, std::size_t length, Step step) {
  constexpr std::size_t kWide = N == 3 ? 4 : N == 6 ? 8 : N;
  const std::size_t wide_end = kWide > N ? length - N : length;
  std::size_t i = 0;
  for (; i < wide_end; i += N) {
    const Bytes above = kHasPrior ? load<kWide>(prior + i) : Bytes{};
    store<N>(row + i, step(load<kWide>(row + i), above));
  }
  if (i < length) {
    const Bytes above = kHasPrior ? load<N>(prior + i) : Bytes{};
    store<N>(row + i, step(load<N>(row + i), above));
  }
}

template <std::size_t N>
void sub_pixels(unsigned char* row, std::size_t length) {
  auto step = [left = Bytes{}](Bytes filtered, Bytes) mutable { return left += filtered; };
  for_each_pixel<N, false>(row, nullptr, length, step);
}

// floor((left + above) / 2) without leaving eight bits.
template <std::size_t N, bool kHasPrior>
void average_pixels(unsigned char* row, const unsigned char* prior, std::size_t length) {
  auto step = [left = Bytes{}](Bytes filtered, Bytes above) mutable {
    return left = filtered + (left & above) + halve(left ^ above);
  };
  for_each_pixel<N, kHasPrior>(row, prior, length, step);
}

template <std::size_t N>
void paeth_pixels(unsigned char* row, const unsigned char* prior, std::size_t length) {
  auto step = [left = Lanes{}, above_left = Lanes{}](Bytes filtered, Bytes above) mutable {
    const Lanes wide_above = __builtin_convertvector(above, Lanes);
    const Lanes predicted = paeth_predictor(left, wide_above, above_left);
    left = (__builtin_convertvector(filtered, Lanes) + predicted) & kByteMask;
    above_left = wide_above;
    return __builtin_convertvector(left, Bytes);
  };
  for_each_pixel<N, true>(row, prior, length, step);
}

template <std::size_t N>
void unfilter_pixels(int filter, unsigned char* row, const unsigned char* prior,
                     std::size_t length) {
  if (filter == kSub) return sub_pixels<N>(row, length);
  if (filter == kPaeth) return paeth_pixels<N>(row, prior, length);
  if (prior == nullptr) return average_pixels<N, false>(row, nullptr, length);
  average_pixels<N, true>(row, prior, length);
}

// One- and two-byte pixels leave a vector too little: a byte loop that keeps each byte's left
// and upper left neighbours at hand rather than reading them back.
template <std::size_t N, bool kHasPrior, typename Predict>
void for_each_byte(unsigned char* row, const unsigned char* prior, std::size_t length,
                   Predict predict) {
  unsigned char left[N] = {};
  int above_left[N] = {};
  for (std::size_t i = 0; i < length; i += N) {
    for (std::size_t k = 0; k < N; ++k) {
      const int above = kHasPrior ? prior[i + k] : 0;
      left[k] = byte(row[i + k] + predict(left[k], above, above_left[k]));
      row[i + k] = left[k];
      above_left[k] = above;
    }
  }
}

template <std::size_t N>
void unfilter_bytes(int filter, unsigned char* row, const unsigned char* prior,
                    std::size_t length) {
  const auto sub = [](int left, int, int) { return left; };
  const auto average = [](int left, int above, int) { return (left + above) >> 1; };
  const auto paeth = [](int left, int above, int above_left) {
    return paeth_predictor(left, above, above_left);
  };
  if (filter == kSub) return for_each_byte<N, false>(row, nullptr, length, sub);
  if (filter == kPaeth) return for_each_byte<N, true>(row, prior, length, paeth);
  if (prior == nullptr) return for_each_byte<N, false>(row, nullptr, length, average);
  for_each_byte<N, true>(row, prior, length, average);
}

// No byte of Up depends on another: sixteen at a time, then the rest.
void add_above(unsigned char* row, const unsigned char* prior, std::size_t length) {
  using Block = unsigned char __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + sizeof(Block) <= length; i += sizeof(Block)) {
    Block current;
    Block above;
    std::memcpy(&current, row + i, sizeof current);
    std::memcpy(&above, prior + i, sizeof above);
    current += above;
    std::memcpy(row + i, &current, sizeof current);
  }
  for (; i < length; ++i) row[i] = byte(row[i] + prior[i]);
}

// The vectors pay only where the target has vector registers: elsewhere (i386, armel, mipsel and
// s390x at their Debian baselines among them) the compiler takes each apart into scalar code
// slower than the byte loop, five times for Paeth on i386.
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__)
constexpr bool kHasVectorRegisters = true;
#else
constexpr bool kHasVectorRegisters = false;
#endif

template <std::size_t N>
void unfilter_wide(int filter, unsigned char* row, const unsigned char* prior, std::size_t length) {
  if (kHasVectorRegisters) return unfilter_pixels<N>(filter, row, prior, length);
  unfilter_bytes<N>(filter, row, prior, length);
}

}  // namespace

void unfilter_row(int filter, unsigned char* row, const unsigned char* prior, std::size_t length,
                  int pixel_size) {
  if (filter == kUp && prior != nullptr) return add_above(row, prior, length);
  if (filter != kSub && filter != kAverage && filter != kPaeth) return;
  // Over a row of zeros, paeth(a, 0, 0) = a: Paeth is Sub.
  const int effective = filter == kPaeth && prior == nullptr ? kSub : filter;
  switch (pixel_size) {
    case 1:
      return unfilter_bytes<1>(effective, row, prior, length);
    case 2:
      return unfilter_bytes<2>(effective, row, prior, length);
    case 3:
      return unfilter_wide<3>(effective, row, prior, length);
    case 4:
      return unfilter_wide<4>(effective, row, prior, length);
    case 6:
      return unfilter_wide<6>(effective, row, prior, length);
    default:
      return unfilter_wide<8>(effective, row, prior, length);
  }
}
