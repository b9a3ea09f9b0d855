/*
 * Checks the virtual and the real clock through the functions that read them. The choice of clock
 * is shared by all of these, so each test selects its own before it reads the time.
 */
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include "platform/win32/MMSystem.h"

namespace {

TEST(Clock, TheVirtualClockMovesOnlyWhenMoved) {
  UseVirtualClock(5000);
  EXPECT_TRUE(ClockIsVirtual());
  EXPECT_EQ(ClockMilliseconds(), 5000u);
  EXPECT_EQ(GetTickCount(), 5000u);
  EXPECT_EQ(timeGetTime(), 5000u);
  AdvanceClock(250);
  EXPECT_EQ(timeGetTime(), 5250u);
  // Moving to a deadline never goes back.
  qk_detail::AdvanceClockTo(5100);
  EXPECT_EQ(timeGetTime(), 5250u);
  qk_detail::AdvanceClockTo(6000);
  EXPECT_EQ(timeGetTime(), 6000u);
}

TEST(Clock, TheMillisecondCountersWrapAroundAt32Bits) {
  UseVirtualClock(0xFFFFFFFFull - 9);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF6u);
  // 0xFFFFFFF6 + 15 is 0x100000005: the 64-bit clock keeps the carry, the two 32-bit counters show
  // 5.
  AdvanceClock(15);
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(timeGetTime(), 5u);
  EXPECT_EQ(ClockMilliseconds(), 0x100000005ull);
  // The difference of two readings stays right across the wrap.
  EXPECT_EQ(DWORD(timeGetTime() - 0xFFFFFFF6u), 15u);
}

TEST(Clock, TheRealClockCannotBeMovedAndNeverGoesBack) {
  UseRealClock();
  EXPECT_FALSE(ClockIsVirtual());
  std::uint64_t before = ClockMilliseconds();
  AdvanceClock(1'000'000);
  std::uint64_t after = ClockMilliseconds();
  EXPECT_GE(after, before);
  // The bound equals the attempted jump, so an advance that took effect would fail here.
  EXPECT_LT(after - before, 1'000'000u);
}

}  // namespace
