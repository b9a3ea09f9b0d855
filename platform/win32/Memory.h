#pragma once
// Probing memory without touching it.

#include "platform/win32/WinTypes.h"

// TRUE when any of the `size` bytes at `address` cannot be read: nil, the
// lowest 64 KiB (never mapped on Windows, where small numbers stand for
// special values in pointer arguments), a range that wraps around, or a page
// not mapped readable. Nothing is read from the range itself, so the probe
// never faults. Zero bytes are always readable.
BOOL IsBadReadPtr(const void* address, UINT_PTR size) noexcept;
BOOL IsBadHugeReadPtr(const void* address, UINT_PTR size) noexcept;
