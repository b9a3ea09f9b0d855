/*
 * Turns a Windows error code or COM result into fixed English text by binary search in a table
 * built at compile time. A code is first looked up whole; a failed COM code of the Win32 facility
 * that has no entry is looked up once more by its low code part. The search relies on the table's
 * order, which is checked during compilation, so an entry put in the wrong place stops the build.
 * Nothing is allocated or changed at run time, and the texts returned are string literals that
 * callers must not free.
 */
#include "platform/win32/SystemMessages.h"

#include <algorithm>
#include <iterator>

#include "platform/win32/WinError.h"

namespace {
struct TMessage {
  // Unsigned, so COM failure codes, which have the top bit set, sort after the plain Win32 codes.
  DWORD Id;
  // Ends in a line break, and may hold insert marks such as %1, which are handed out unfilled.
  const char* Text;
};

// Sorted by id.
constexpr TMessage kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format.\r\n"},
    {ERROR_INVALID_ACCESS, "The access code is invalid.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NOT_READY, "The device is not ready.\r\n"},
    {ERROR_READ_FAULT, "The system cannot read from the specified device.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_BAD_DRIVER_LEVEL, "The system does not support the command requested.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
    {ERROR_BUSY, "The requested resource is in use.\r\n"},
    {ERROR_NO_DATA, "The pipe is being closed.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {ERROR_NOACCESS, "Invalid access to memory location.\r\n"},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {ERROR_OLD_WIN_VERSION, "The specified program requires a newer version of Windows.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
    {ERROR_ALREADY_INITIALIZED,
     "An attempt was made to perform an initialization operation when initialization has already been "
     "completed.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists.\r\n"},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND,
     "The specified resource language ID cannot be found in the image file.\r\n"},
    {ERROR_DEVICE_IN_USE, "The device is in use by an active process and cannot be disconnected.\r\n"},
    {DWORD(E_PENDING), "The data necessary to complete this operation is not yet available.\r\n"},
    {DWORD(E_NOTIMPL), "Not implemented\r\n"},
    {DWORD(E_NOINTERFACE), "No such interface supported\r\n"},
    {DWORD(E_POINTER), "Invalid pointer\r\n"},
    {DWORD(E_ABORT), "Operation aborted\r\n"},
    {DWORD(E_FAIL), "Unspecified error\r\n"},
    {DWORD(E_UNEXPECTED), "Catastrophic failure\r\n"},
    {DWORD(CLASS_E_NOAGGREGATION), "Class does not support aggregation (or class object is remote)\r\n"},
    {DWORD(CLASS_E_CLASSNOTAVAILABLE), "ClassFactory cannot supply requested class\r\n"},
    {DWORD(REGDB_E_CLASSNOTREG), "Class not registered\r\n"},
    {DWORD(CO_E_NOTINITIALIZED), "CoInitialize has not been called.\r\n"},
    {DWORD(CO_E_ALREADYINITIALIZED), "CoInitialize has already been called.\r\n"},
    {DWORD(CO_E_CLASSSTRING), "Invalid class string\r\n"},
    {DWORD(CO_E_IIDSTRING), "Invalid interface string\r\n"},
};

constexpr bool SortedById() {
  for (std::size_t i = 1; i < std::size(kMessages); ++i) {
    // Comparing neighbours is enough to prove the whole order; >= also turns down two entries with
    // the same id, of which the search could only ever find the first.
    if (kMessages[i - 1].Id >= kMessages[i].Id) return false;
  }
  return true;
}
static_assert(SortedById(), "the message table is sorted by id, without duplicates");

const char* Find(DWORD id) {
  // Gives the first entry whose id is not below the one wanted, which may be a larger id or the
  // end of the table, hence both tests below.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                             [](const TMessage& m, DWORD value) { return m.Id < value; });
  return it != std::end(kMessages) && it->Id == id ? it->Text : nullptr;
}
}  // namespace

const char* SystemMessageText(DWORD messageId) noexcept {
  if (const char* text = Find(messageId)) return text;
  // For example, 0x80070005 has no entry of its own; it is a failure of facility 7 with code 5, so
  // it gives the text of ERROR_ACCESS_DENIED. 0x00070005 has the same facility bits but is no
  // failure, so it gives nil.
  HRESULT hr = HRESULT(messageId);
  if (Failed(hr) && HResultFacility(hr) == FACILITY_WIN32) return Find(HResultCode(hr));
  return nullptr;
}
