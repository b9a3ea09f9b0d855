#pragma once
// The process's one clock, behind GetTickCount, timeGetTime, Sleep and the
// time-outs of waits.
//
// Programs run on real time. Tests switch to the virtual clock, which stands
// still until something moves it: the test (AdvanceClock), Sleep, or a wait
// that runs out its time-out. So a loop that sleeps or waits for a time
// always ends, and what it sees of the time does not depend on the machine.

#include <cstdint>

#include "platform/win32/WinTypes.h"

// Switches to the virtual clock, standing at `start` milliseconds.
void UseVirtualClock(std::uint64_t start = 0);
void UseRealClock();
bool ClockIsVirtual() noexcept;

// Milliseconds since an arbitrary start, never going back.
std::uint64_t ClockMilliseconds() noexcept;
// Moves the virtual clock forward; the real clock cannot be moved.
void AdvanceClock(std::uint64_t milliseconds) noexcept;

// The clock in milliseconds, wrapping around every 2^32 (about 49.7 days).
DWORD GetTickCount() noexcept;

namespace qk_detail {
// Moves the virtual clock forward to `deadline` when it stands before it.
void AdvanceClockTo(std::uint64_t deadline) noexcept;
}  // namespace qk_detail
