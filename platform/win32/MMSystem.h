#pragma once
// The multimedia timer: the process's clock in milliseconds (Clock.h).

#include "platform/win32/Clock.h"

inline DWORD timeGetTime() noexcept { return DWORD(ClockMilliseconds()); }
