#pragma once
// Events, waits and sleeping.
//
// An event is signalled or not. A manual-reset event stays signalled until
// ResetEvent; an auto-reset one is reset by the wait that it ends, so that
// SetEvent lets exactly one waiter through. Waits measure their time-outs on
// the process's clock (Clock.h): on the virtual clock a wait that cannot be
// satisfied at once moves the clock to its deadline and times out, while a
// wait without time limit blocks until another thread signals.

#include "platform/win32/WinTypes.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Only unnamed events are made; a name gives nil and ERROR_NOT_SUPPORTED.
// The security attributes are ignored.
HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Closes a handle; waits already running on it finish normally.
BOOL CloseHandle(HANDLE object);

// WAIT_OBJECT_0 when the object is signalled, WAIT_TIMEOUT when the time ran
// out first, WAIT_FAILED (and the last error) for a bad handle.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Waits for any one of 1 to 64 objects (WAIT_OBJECT_0 + the lowest index of
// those signalled) or, with waitAll, for all of them at once. A handle given
// twice to a wait for all fails with ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// Gives up the processor for a time; on the virtual clock it moves the clock
// by that time and returns at once.
void Sleep(DWORD milliseconds);
