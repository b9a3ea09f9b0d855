/*
 * Lets one atomic flag choose whether time comes from the steady clock or from a stored counter
 * that moves only through the functions here.
 */
#include "platform/win32/Clock.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<bool> Virtual{false};
std::atomic<std::uint64_t> VirtualNow{0};

std::uint64_t RealNow() noexcept {
  using namespace std::chrono;
  return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

void UseVirtualClock(std::uint64_t start) {
  // Stored before the flag, so a thread that sees the switch also sees this start.
  VirtualNow = start;
  Virtual = true;
}

void UseRealClock() { Virtual = false; }

bool ClockIsVirtual() noexcept { return Virtual; }

std::uint64_t ClockMilliseconds() noexcept { return Virtual ? VirtualNow.load() : RealNow(); }

void AdvanceClock(std::uint64_t milliseconds) noexcept {
  if (Virtual) VirtualNow += milliseconds;
}

DWORD GetTickCount() noexcept { return DWORD(ClockMilliseconds()); }

void qk_detail::AdvanceClockTo(std::uint64_t deadline) noexcept {
  if (!Virtual) return;
  std::uint64_t now = VirtualNow.load();
  // A failed exchange reloads now, so a concurrent move past the deadline ends the loop instead of
  // being set back.
  while (now < deadline && !VirtualNow.compare_exchange_weak(now, deadline)) {
  }
}
