#include "zeroed_alloc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool all_bytes_are(const void* block, std::size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// Only s390x's mmap takes its arguments in memory, out of the filter's sight, so only there may
// every block stay on the heap; anywhere else a heap block of gigabytes is a fault, and these
// tests must run there to show it.
#if defined(__s390x__)
constexpr bool kHeapOnlyHere = true;
#else
constexpr bool kHeapOnlyHere = false;
#endif

std::size_t resident_pages(void* block, std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) / page * page;
  const std::size_t length = reinterpret_cast<std::uintptr_t>(block) + size - start;
  std::vector<unsigned char> residency((length + page - 1) / page);
  EXPECT_EQ(0, mincore(reinterpret_cast<void*>(start), length, residency.data()));
  std::size_t resident = 0;
  for (unsigned char r : residency) resident += r & 1;
  return resident;
}

TEST(ZeroedAlloc, NewBlocksReadAsZero) {
  for (std::size_t size : {std::size_t{1}, std::size_t{4096}, kMappedBlockThreshold + 1}) {
    SCOPED_TRACE(size);
    // Dirty the heap first so that a reused block would show.
    void* dirty = zeroed_malloc(size);
    std::memset(dirty, 0xAA, size);
    zeroed_free(dirty);
    void* block = zeroed_malloc(size);
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(all_bytes_are(block, size, 0));
    zeroed_free(block);
  }
}

// A block filled at its first size, then resized to each of the next in turn: the bytes every
// size kept hold the fill, all others read as zero, however the block moved between the heap and
// a mapping of its own. Regrowing after a shrink must find no stale bytes.
TEST(ZeroedAlloc, ResizingKeepsContentsAndZeroesTheRest) {
  struct ResizeCase {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  const std::size_t mapped = kMappedBlockThreshold;
  const ResizeCase cases[] = {
      {"heap to heap", {100, 5000}},
      {"heap to mapping", {1000, mapped * 2}},
      {"mapping to mapping", {mapped, mapped * 3}},
      {"mapping to heap", {mapped * 2, 100}},
      {"smaller mapping", {mapped * 3, mapped + 1}},
      {"smaller heap block", {5000, 100}},
      {"heap, shrunk and regrown", {5000, 100, 5000}},
      {"mapping, shrunk to heap and regrown", {mapped * 2, 100, mapped * 2}},
      {"mapping, shrunk and regrown", {mapped * 3, mapped, mapped * 3}},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    void* block = zeroed_malloc(c.sizes[0]);
    ASSERT_NE(nullptr, block);
    std::memset(block, 0x5C, c.sizes[0]);
    std::size_t kept = c.sizes[0];
    for (std::size_t i = 1; i < c.sizes.size(); ++i) {
      block = zeroed_realloc(block, c.sizes[i]);
      ASSERT_NE(nullptr, block);
      kept = std::min(kept, c.sizes[i]);
    }
    const std::size_t last = c.sizes.back();
    EXPECT_TRUE(all_bytes_are(block, kept, 0x5C));
    EXPECT_TRUE(all_bytes_are(static_cast<unsigned char*>(block) + kept, last - kept, 0));
    zeroed_free(block);
  }
}

TEST(ZeroedAlloc, MappedBlocksStartOnAHugePageBoundary) {
  if (kHeapOnlyHere) GTEST_SKIP() << "every block is on the heap on this architecture";
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  void* block = zeroed_malloc(kMappedBlockThreshold);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % kHugePage);
  // A page mapped right behind the block stops it growing in place: it has to move.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* end = static_cast<unsigned char*>(block) + kMappedBlockThreshold;
  void* fence =
      mmap(end, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(end, fence);
  void* moved = zeroed_realloc(block, kMappedBlockThreshold * 8);
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(block, moved);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(moved) % kHugePage);
  munmap(fence, page);
  zeroed_free(moved);
}

// Whether any mapping /proc/self/maps lists overlaps [first, last): what the process holds, as
// the kernel, or an emulator for its guest, tells it.
bool is_mapped(std::uintptr_t first, std::uintptr_t last) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && start < last && first < end) {
      return true;
    }
  }
  return false;
}

// A freed mapped block goes back to the kernel at once, so that the decoder's peak memory is what
// it holds, not what it once held.
TEST(ZeroedAlloc, FreedMappedBlocksAreUnmapped) {
  if (kHeapOnlyHere) GTEST_SKIP() << "every block is on the heap on this architecture";
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* block = zeroed_malloc(kMappedBlockThreshold * 2);
  ASSERT_NE(nullptr, block);
  // From the header's page to the block's end.
  const auto first = reinterpret_cast<std::uintptr_t>(block) - page;
  const auto last = reinterpret_cast<std::uintptr_t>(block) + kMappedBlockThreshold * 2;
  EXPECT_TRUE(is_mapped(first, last));
  zeroed_free(block);
  EXPECT_FALSE(is_mapped(first, last));
}

TEST(ZeroedAlloc, GrowingToGigabytesTouchesNoNewPages) {
  if (kHeapOnlyHere) GTEST_SKIP() << "every block is on the heap on this architecture";
  // A 32-bit address space has no 2 GiB in one piece to spare.
  const std::size_t largest = sizeof(void*) >= 8 ? std::size_t{2} << 30 : std::size_t{1} << 29;
  void* block = zeroed_malloc(1 << 20);
  for (std::size_t size = std::size_t{2} << 20; size <= largest; size *= 2) {
    block = zeroed_realloc(block, size);
    ASSERT_NE(nullptr, block);
  }
  // Only the first MiB was ever written; a huge page may hold it, but nothing near the end is.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(resident_pages(block, largest), (std::size_t{4} << 20) / page);
  zeroed_free(block);
}

TEST(ZeroedAlloc, AbsurdSizesFailInsteadOfWrapping) {
  EXPECT_EQ(nullptr, zeroed_malloc(static_cast<std::size_t>(-8)));
  void* block = zeroed_malloc(16);
  EXPECT_EQ(nullptr, zeroed_realloc(block, static_cast<std::size_t>(-8)));
  zeroed_free(block);
  zeroed_free(nullptr);
}

}  // namespace
