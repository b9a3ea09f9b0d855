#pragma once
// The system's message table: the English text of the Windows and COM codes
// that this platform's functions and its DirectX libraries report.

#include "platform/win32/WinTypes.h"

// The text with its trailing line break, or nil when the system has none.
// A COM code of the Win32 facility reads as its Win32 error.
const char* SystemMessageText(DWORD messageId) noexcept;
