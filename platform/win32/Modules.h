#pragma once
// Libraries loaded at run time.
//
// A library is named as on Windows, by its file name ("DDraw.dll"). Each
// such library is built here as a shared object under that name in lower
// case ("ddraw.dll"), exporting its functions by their names. A name without
// a directory is looked for, without regard to case, in:
//   - the directories listed in the environment variable QK_LIBRARY_PATH
//     (separated by ':'), and only there when it is set;
//   - otherwise the program's own directory, then the "lib" directory beside
//     it (the build puts programs into bin/ and libraries into lib/), then
//     the directory of the library that holds this loader (where an
//     installed package keeps them).
// The working directory is never searched, so a file planted there cannot
// stand in for a library. A name with a directory ('/' or '\') is loaded
// from exactly that path. A name without an extension gets ".dll".

#include "platform/win32/WinTypes.h"

// What a library loaded at run time exports: its entry points, looked up by
// name. Everything else in such a library is its own (qk_add_dll builds it
// with hidden symbols), so its classes never meet a program's classes of the
// same name.
#define QK_DLL_EXPORT __attribute__((visibility("default")))

// The library's handle, or nil with the last error set: ERROR_MOD_NOT_FOUND
// when no such file is found, ERROR_BAD_EXE_FORMAT when it cannot be loaded.
// Loading a library again counts up its use and gives the same handle.
HMODULE LoadLibraryA(LPCSTR fileName);
// The address of a function that the library itself exports, or nil with
// ERROR_PROC_NOT_FOUND (also for ordinals, which are not supported) or
// ERROR_INVALID_HANDLE for a handle LoadLibraryA did not give.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// The same, typed as the function pointer T.
template <class T>
T GetProcAddressAs(HMODULE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

// Counts down a library's use and unloads it at zero.
BOOL FreeLibrary(HMODULE module);
