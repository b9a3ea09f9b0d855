#pragma once
// Kernel functions: the calling thread's last error, system message texts
// and MulDiv.

#include "platform/win32/WinTypes.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x0100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x0400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x0800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x00FF;

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr LANGID MakeLangId(WORD primary, WORD sub) noexcept { return LANGID((sub << 10) | primary); }
inline constexpr LANGID LANG_USER_DEFAULT = MakeLangId(LANG_NEUTRAL, SUBLANG_DEFAULT);

DWORD GetLastError() noexcept;
void SetLastError(DWORD error) noexcept;

// Copies the system's text for a message id into the buffer, with its line
// breaks, and returns its length without the terminating zero. Only system
// messages are known (FORMAT_MESSAGE_FROM_SYSTEM, optionally with
// FORMAT_MESSAGE_IGNORE_INSERTS), in English: the language may be neutral,
// the user's or the system's default, or an English one. Inserts such as %1
// are never expanded. Returns 0 and sets the last error for an unknown id
// (ERROR_MR_MID_NOT_FOUND), a text that does not fit the buffer with its
// zero (ERROR_INSUFFICIENT_BUFFER), another language
// (ERROR_RESOURCE_LANG_NOT_FOUND) or other flags (ERROR_INVALID_PARAMETER).
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);

// a * b / c on a 64-bit product, rounded half away from zero; -1 when c is 0
// or the result does not fit 32 bits.
INT MulDiv(INT a, INT b, INT c) noexcept;
