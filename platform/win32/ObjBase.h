#pragma once
// GUIDs and the task memory of the COM functions that hand out strings.
//
// The text form of a GUID is the registry form: braces, upper-case
// hexadecimal digits, groups of 8-4-4-4-12, as in
// {6B29FC40-CA47-1067-B31D-00DD010662DA}.

#include "platform/win32/WinTypes.h"

class IUnknown;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) noexcept { return a == b; }

// A new random GUID (version 4, variant 1).
HRESULT CoCreateGuid(GUID* guid) noexcept;

// Writes the registry form with its terminating zero into the buffer; the
// number of characters written with the zero (39), or 0 when it does not fit.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int size) noexcept;
// The registry form in task memory, to be freed with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) noexcept;
HRESULT StringFromIID(REFIID iid, LPOLESTR* text) noexcept;
// Reads the registry form; hexadecimal digits may be of either case, the
// braces are required. Anything else gives CO_E_CLASSSTRING (CO_E_IIDSTRING
// for IIDFromString) and GUID_NULL.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) noexcept;
HRESULT IIDFromString(LPCOLESTR text, IID* iid) noexcept;

void* CoTaskMemAlloc(SIZE_T size) noexcept;
void CoTaskMemFree(void* memory) noexcept;

// COM's use count in this process: the first CoInitialize gives S_OK, the
// others S_FALSE; each is matched by a CoUninitialize. The reserved
// argument must be nil (E_INVALIDARG).
HRESULT CoInitialize(void* reserved) noexcept;
void CoUninitialize() noexcept;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;

// Makes an object of an in-process server registered on this machine: the
// server's library is loaded (and stays loaded) and its DllGetClassObject's
// factory makes the object. CO_E_NOTINITIALIZED before CoInitialize,
// REGDB_E_CLASSNOTREG for a class no server registers (or a context
// without CLSCTX_INPROC_SERVER), the loader's error (as an HRESULT) when
// the library is missing or exports no DllGetClassObject.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) noexcept;

extern "C" {
// The entry point an in-process server's library exports.
using TDllGetClassObject = HRESULT (*)(REFCLSID clsid, REFIID iid, void** out);
}
