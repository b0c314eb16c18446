// libFuzzer's mutations for JPEG files that keep their structure, so that most reach the
// decoder's entropy decoding, transforms and resampling rather than stop at its marker checks:
// the body of one segment (tables, frame or scan parameters) changed in place, or one scan's
// entropy-coded data changed and resized, with no marker in it; now and then the whole file, as
// libFuzzer would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

struct Region {
  std::size_t begin;
  std::size_t size;
  bool entropy_coded;
};

constexpr unsigned kWholeFileOneIn = 8;
constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;

bool is_marker_in_scan(const std::uint8_t* data, std::size_t pos, std::size_t size) {
  if (pos + 1 >= size || data[pos] != 0xFF) return false;
  const int next = data[pos + 1];
  return next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7);
}

// The segments' bodies and the scans' data, in file order, as far as the file is well formed.
std::vector<Region> regions_of(const std::uint8_t* data, std::size_t size) {
  std::vector<Region> regions;
  std::size_t pos = 2;  // past the start of image
  while (pos + 4 <= size && data[pos] == 0xFF && data[pos + 1] != kEndOfImage) {
    const int marker = data[pos + 1];
    const std::size_t length = static_cast<std::size_t>(data[pos + 2] << 8 | data[pos + 3]);
    if (length < 2 || pos + 2 + length > size) break;
    regions.push_back({pos + 4, length - 2, false});
    pos += 2 + length;
    if (marker != kStartOfScan) continue;
    const std::size_t scan = pos;
    while (pos < size && !is_marker_in_scan(data, pos, size)) ++pos;
    regions.push_back({scan, pos - scan, true});
  }
  return regions;
}

std::size_t mutate_segment_body(std::uint8_t* data, const Region& body) {
  std::vector<std::uint8_t> copy(data + body.begin, data + body.begin + body.size);
  const std::size_t changed = LLVMFuzzerMutate(copy.data(), copy.size(), copy.size());
  std::memcpy(data + body.begin, copy.data(), changed);
  return body.size;
}

std::size_t mutate_scan_data(std::uint8_t* data, std::size_t size, std::size_t max_size,
                             const Region& scan) {
  const std::size_t rest = size - scan.size;
  if (max_size <= rest) return size;
  std::vector<std::uint8_t> copy(data + scan.begin, data + scan.begin + scan.size);
  copy.resize(max_size - rest);
  const std::size_t changed = LLVMFuzzerMutate(copy.data(), scan.size, copy.size());
  // An FF byte would start a marker, which ends the scan and most often the decode.
  std::replace(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(changed), 0xFF, 0xFE);
  const std::size_t after = scan.begin + scan.size;
  std::memmove(data + scan.begin + changed, data + after, size - after);
  std::memcpy(data + scan.begin, copy.data(), changed);
  return rest + changed;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  const std::vector<Region> regions = regions_of(data, size);
  if (regions.empty() || random() % kWholeFileOneIn == 0) {
    return LLVMFuzzerMutate(data, size, max_size);
  }
  const Region& region = regions[random() % regions.size()];
  if (region.size == 0 && !region.entropy_coded) return LLVMFuzzerMutate(data, size, max_size);
  if (region.entropy_coded) return mutate_scan_data(data, size, max_size, region);
  return mutate_segment_body(data, region);
}
