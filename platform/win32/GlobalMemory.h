#pragma once
// Global memory blocks: the kernel's movable heap, through which clipboard
// data and device-independent bitmaps change hands.
//
// A fixed block's handle is its address. A moveable block's handle stands
// for the block and stays the same when the block moves; GlobalLock pins it
// and gives its address, GlobalUnlock releases one lock. Handles are
// checked: a freed or made-up one fails with ERROR_INVALID_HANDLE.
//
//   HGLOBAL block = GlobalAlloc(GHND, text.size() + 1);
//   char* p = static_cast<char*>(GlobalLock(block));
//   std::memcpy(p, text.data(), text.size());
//   GlobalUnlock(block);

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// The last error of GlobalUnlock on a block that holds no lock.

// A new block of `bytes` (zeroed with GMEM_ZEROINIT); nil and
// ERROR_NOT_ENOUGH_MEMORY when it cannot be had, ERROR_INVALID_PARAMETER for
// unknown flags. A moveable block of 0 bytes is valid but has no memory
// until it is reallocated.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address, with one more lock on a moveable block (nil for a
// block of 0 bytes).
LPVOID GlobalLock(HGLOBAL block);
// Drops one lock: TRUE while locks remain; FALSE with the last error
// ERROR_SUCCESS when the last one went, ERROR_NOT_LOCKED when none was held.
BOOL GlobalUnlock(HGLOBAL block);
// The block's size in bytes; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL block);
// Changes the block's size, keeping its content (the new bytes zeroed with
// GMEM_ZEROINIT). A moveable block keeps its handle and may move while it is
// unlocked; a locked one changes only in place (it may shrink). A fixed
// block shrinks in place, and grows only when GMEM_MOVEABLE allows it a new
// address, which is its new handle. Nil on failure, the block unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
// Frees the block, locked or not: nil; the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);
