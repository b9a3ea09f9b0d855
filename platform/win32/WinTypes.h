#pragma once
// The Windows base types at their Windows widths: LONG and BOOL are 32 bits
// here as there; handles and pointer-sized values keep the native 64 bits.

#include <cstdint>

#include "platform/rtl/Types.h"

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
using LANGID = WORD;
using SHORT = std::int16_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Wide characters are 16-bit code units, as on Windows.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// A loaded library and the address of one of its functions, whose type the
// caller knows and casts it to.
using HMODULE = void*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

// Handles of the window system and the graphics interface: distinct types,
// each an opaque pointer, checked against their tables when used.
#define QK_DECLARE_HANDLE(Name) \
  struct Name##__;              \
  using Name = Name##__*
QK_DECLARE_HANDLE(HWND);
QK_DECLARE_HANDLE(HDC);
QK_DECLARE_HANDLE(HBITMAP);
QK_DECLARE_HANDLE(HBRUSH);
QK_DECLARE_HANDLE(HPEN);
QK_DECLARE_HANDLE(HFONT);
QK_DECLARE_HANDLE(HPALETTE);
QK_DECLARE_HANDLE(HRGN);
QK_DECLARE_HANDLE(HMENU);
QK_DECLARE_HANDLE(HICON);
QK_DECLARE_HANDLE(HCURSOR);
QK_DECLARE_HANDLE(HRSRC);
#undef QK_DECLARE_HANDLE
using HGLOBAL = HANDLE;
// Any graphics object: every graphics handle converts to it.
using HGDIOBJ = void*;

// The Windows point, size and rectangle are the runtime's.
using POINT = TPoint;
using SIZE = TSize;
using RECT = TRect;
using LPRECT = RECT*;
using LPPOINT = POINT*;

// Some system headers define these as macros; then theirs stand.
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif

// A 16-byte globally unique identifier, laid out as Windows lays it out.
struct GUID {
  DWORD Data1 = 0;
  WORD Data2 = 0;
  WORD Data3 = 0;
  BYTE Data4[8] = {};
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using TGUID = GUID;
using PGUID = GUID*;
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
