/*
 * Tests the pointer probes IsBadReadPtr and IsBadHugeReadPtr on real mappings. It lays out a
 * readable page, a closed page and an unmapped hole in a row, then asks both probes about ranges
 * within and across them. TRUE means the range cannot be read, and a probe that touched such
 * memory carelessly would crash the test program.
 */
#include "platform/win32/Memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

const void* At(std::uintptr_t address) { return reinterpret_cast<const void*>(address); }

TEST(Memory, TheProbeTellsReadableFromUnreadableWithoutFaulting) {
  const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  // Three pages: readable, not accessible, unmapped.
  auto* base = static_cast<std::uint8_t*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  ASSERT_EQ(munmap(base + 2 * page, page), 0);
  int onStack = 0;

  // Sixteen bytes from 16 below the page end are all readable, and a seventeenth falls in the
  // closed page. A range of no bytes is good even at nil.
  struct {
    const char* What;
    const void* Address;
    UINT_PTR Size;
    BOOL Bad;
  } cases[] = {
      {"nil", nullptr, 16, TRUE},
      {"nil, no bytes", nullptr, 0, FALSE},
      {"a small special value", At(1), 16, TRUE},
      {"the top of the lowest 64 KiB", At(0xFFFF), 1, TRUE},
      {"a local", &onStack, sizeof onStack, FALSE},
      {"a whole readable page", base, page, FALSE},
      {"the last bytes of the readable page", base + page - 16, 16, FALSE},
      {"one byte over into the closed page", base + page - 16, 17, TRUE},
      {"inside the closed page", base + page + 8, 4, TRUE},
      {"the unmapped page", base + 2 * page, 1, TRUE},
      {"across all three", base, 3 * page, TRUE},
      {"a range that wraps around", At(UINTPTR_MAX - 3), 16, TRUE},
      {"a size that wraps around", base, UINTPTR_MAX, TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBadHugeReadPtr(c.Address, c.Size), c.Bad) << c.What;
    EXPECT_EQ(IsBadReadPtr(c.Address, c.Size), c.Bad) << c.What;
  }
  // Only two pages are left to release, as the third was unmapped above.
  munmap(base, 2 * page);
}

}  // namespace
