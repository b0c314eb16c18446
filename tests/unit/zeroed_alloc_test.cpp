#include "zeroed_alloc.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

bool all_bytes_are(const void* block, std::size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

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

TEST(ZeroedAlloc, GrowingKeepsContentsAndZeroesTheRest) {
  struct GrowCase {
    const char* name;
    std::size_t from, to;
  };
  const GrowCase cases[] = {
      {"heap to heap", 100, 5000},
      {"heap to mapping", 1000, kMappedBlockThreshold * 2},
      {"mapping to mapping", kMappedBlockThreshold, kMappedBlockThreshold * 3},
      {"mapping to heap", kMappedBlockThreshold * 2, 100},
      {"smaller mapping", kMappedBlockThreshold * 3, kMappedBlockThreshold + 1},
      {"smaller heap block", 5000, 100},
  };
  for (const GrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    void* block = zeroed_malloc(c.from);
    std::memset(block, 0x5C, c.from);
    block = zeroed_realloc(block, c.to);
    ASSERT_NE(nullptr, block);
    const std::size_t kept = std::min(c.from, c.to);
    EXPECT_TRUE(all_bytes_are(block, kept, 0x5C));
    EXPECT_TRUE(all_bytes_are(static_cast<unsigned char*>(block) + kept, c.to - kept, 0));
    zeroed_free(block);
  }
}

TEST(ZeroedAlloc, RegrowingAfterAShrinkFindsNoStaleBytes) {
  struct ShrinkCase {
    const char* name;
    std::size_t size, smaller;
  };
  const ShrinkCase cases[] = {
      {"heap", 5000, 100},
      {"mapping to heap", kMappedBlockThreshold * 2, 100},
      {"mapping to mapping", kMappedBlockThreshold * 3, kMappedBlockThreshold},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    void* block = zeroed_malloc(c.size);
    std::memset(block, 0x5C, c.size);
    block = zeroed_realloc(zeroed_realloc(block, c.smaller), c.size);
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(all_bytes_are(block, c.smaller, 0x5C));
    EXPECT_TRUE(
        all_bytes_are(static_cast<unsigned char*>(block) + c.smaller, c.size - c.smaller, 0));
    zeroed_free(block);
  }
}

TEST(ZeroedAlloc, MappedBlocksStartOnAHugePageBoundary) {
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

TEST(ZeroedAlloc, GrowingToGigabytesTouchesNoNewPages) {
  void* block = zeroed_malloc(1 << 20);
  for (std::size_t size = std::size_t{2} << 20; size <= std::size_t{2} << 30; size *= 2) {
    block = zeroed_realloc(block, size);
    ASSERT_NE(nullptr, block);
  }
  // Only the first MiB was ever written; a huge page may hold it, but nothing near 2 GiB is there.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_LE(resident_pages(block, std::size_t{2} << 30), (std::size_t{4} << 20) / page);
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
