/*
 * Defines the result codes and the constexpr helpers that build, test and split them. A failing
 * HRESULT has its top bit set and so is negative as a signed number, which is the one thing
 * Succeeded and Failed look at. Some COM results are made from Win32 codes by HResultFromWin32, so
 * those helpers have to stand before the constants.
 */
#pragma once
// Windows and COM result codes: an HRESULT holds a severity bit, a facility
// and a code; Win32 error codes are plain numbers that HResultFromWin32 puts
// under the Win32 facility.

#include "platform/win32/WinTypes.h"

inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;

// The parts are combined without masking, so a code has to fit 16 bits or it would spill into the
// facility. Severity 1, facility 7 and code 5 give 0x80070005.
constexpr HRESULT MakeHResult(unsigned severity, unsigned facility, unsigned code) noexcept {
  return HRESULT((severity << 31) | (facility << 16) | code);
}
// Zero stays S_OK, and a value that is already negative is taken for a finished HRESULT and passes
// unchanged, so converting twice does no harm. Any other code keeps its low 16 bits: 87 (0x57)
// becomes 0x80070057.
constexpr HRESULT HResultFromWin32(DWORD error) noexcept {
  return HRESULT(error) <= 0 ? HRESULT(error) : MakeHResult(1, FACILITY_WIN32, error & 0xFFFF);
}
constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }
// Goes through DWORD so that the shift brings in zeros rather than copies of the sign bit. The
// mask keeps 13 bits and drops the severity and its neighbours: 0x80070005 gives 7.
constexpr unsigned HResultFacility(HRESULT hr) noexcept { return (DWORD(hr) >> 16) & 0x1FFF; }
constexpr unsigned HResultCode(HRESULT hr) noexcept { return DWORD(hr) & 0xFFFF; }

// Win32 error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BAD_DRIVER_LEVEL = 119;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;
inline constexpr DWORD ERROR_RMODE_APP = 1153;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_ALREADY_INITIALIZED = 1247;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline constexpr DWORD ERROR_DEVICE_IN_USE = 2404;

// COM results.
inline constexpr HRESULT S_OK = 0;
// Positive, so Succeeded accepts it; code that must tell it from S_OK has to compare the value
// itself.
inline constexpr HRESULT S_FALSE = 1;
// The cast turns the unsigned bit pattern into a negative number, as Failed requires.
inline constexpr HRESULT E_PENDING = HRESULT(0x8000000Au);
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
// Evaluates to 0x80070005, so the facility is Win32 and HResultCode gives back
// ERROR_ACCESS_DENIED.
inline constexpr HRESULT E_ACCESSDENIED = HResultFromWin32(ERROR_ACCESS_DENIED);
inline constexpr HRESULT E_HANDLE = HResultFromWin32(ERROR_INVALID_HANDLE);
inline constexpr HRESULT E_OUTOFMEMORY = HResultFromWin32(ERROR_OUTOFMEMORY);
inline constexpr HRESULT E_INVALIDARG = HResultFromWin32(ERROR_INVALID_PARAMETER);
// The upper half, 0x8004, is severity 1 with FACILITY_ITF; the same holds for the class and
// initialisation codes below.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HRESULT(0x80040154u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = HRESULT(0x800401F0u);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = HRESULT(0x800401F1u);
inline constexpr HRESULT CO_E_CLASSSTRING = HRESULT(0x800401F3u);
inline constexpr HRESULT CO_E_IIDSTRING = HRESULT(0x800401F4u);
