/*
 * Tests the Global* heap calls on movable, fixed, empty and invalid blocks. A block goes from
 * GlobalAlloc through GlobalLock, GlobalUnlock and GlobalReAlloc to GlobalFree, and its lock count
 * decides what may happen to it on the way. Many failures share a return value with a normal
 * result, so the tests read the thread's last error right after the call, before another call can
 * change it.
 */
#include "platform/win32/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

TEST(GlobalMemory, MoveableBlocksCountTheirLocks) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  auto* first = static_cast<std::uint8_t*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first[i], 0) << "zeroed at " << i;
  EXPECT_EQ(GlobalLock(block), first);

  EXPECT_TRUE(GlobalUnlock(block)) << "one lock is left";
  // FALSE is returned both when the last lock goes and when nothing was locked. The marker value
  // proves that the successful unlock itself resets the last error to ERROR_SUCCESS.
  SetLastError(12345);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the last lock went";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, AFixedBlockIsItsOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ReallocationKeepsTheContentAndZeroesTheGrowth) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(block), "abcd", 4);

  // Locked, it may only change in place.
  EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalSize(block), 4u);
  GlobalUnlock(block);

  EXPECT_EQ(GlobalReAlloc(block, 4096, GMEM_ZEROINIT), block) << "a moveable block keeps its handle";
  EXPECT_EQ(GlobalSize(block), 4096u);
  auto* bytes = static_cast<const char*>(GlobalLock(block));
  EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[4095], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalReAlloc(block, 2, 0), block);
  EXPECT_EQ(GlobalSize(block), 2u);
  GlobalFree(block);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  std::memcpy(fixed, "wxyz", 4);
  EXPECT_EQ(GlobalReAlloc(fixed, 64, 0), nullptr) << "a fixed block grows only when it may move";
  // GMEM_MOVEABLE here permits a new address, so from now on only the returned pointer may be used
  // or freed.
  HGLOBAL moved = GlobalReAlloc(fixed, 64, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::memcmp(moved, "wxyz", 4), 0);
  EXPECT_EQ(GlobalSize(moved), 64u);
  // The block may have grown in place, and then the old address is still the live block.
  if (moved != fixed) {
    EXPECT_EQ(GlobalSize(fixed), 0u) << "the old address is no block any more";
  }
  GlobalFree(moved);
}

TEST(GlobalMemory, BadHandlesFailWithoutHarm) {
  HGLOBAL freed = GlobalAlloc(GHND, 4);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  int local = 0;
  for (HGLOBAL bad : {freed, static_cast<HGLOBAL>(&local), HGLOBAL(nullptr)}) {
    // Cleared for each handle, so that ERROR_INVALID_HANDLE must come from this GlobalLock and not
    // from the round before.
    SetLastError(0);
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
    EXPECT_EQ(GlobalReAlloc(bad, 8, 0), nullptr);
    EXPECT_EQ(GlobalFree(bad), bad) << "a failed free gives the handle back";
  }
  EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(GlobalMemory, AnEmptyMoveableBlockHasNoMemoryUntilItGrows) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 8, GMEM_ZEROINIT), block);
  EXPECT_NE(GlobalLock(block), nullptr);
  // Matches the one lock that returned an address; the earlier null lock needs no unlock.
  GlobalUnlock(block);
  GlobalFree(block);
}

}  // namespace
