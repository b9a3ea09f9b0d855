/*
 * Gives each thread its own last-error value and builds two services on it and on plain
 * arithmetic. FormatMessageA checks flags, language, message id and buffer size in that order, and
 * the first check that fails decides the error that is stored. MulDiv leaves the last error alone
 * and reports failure through its result.
 */
#include "platform/win32/WinBase.h"

#include <cstdint>
#include <cstring>

#include "platform/win32/SystemMessages.h"
#include "platform/win32/WinError.h"

namespace {
thread_local DWORD LastError = ERROR_SUCCESS;

// Masks off the sublanguage above the low ten bits: 0x0409 gives 9 and passes, and
// LANG_USER_DEFAULT (0x0400) gives 0 and passes as neutral.
bool IsEnglish(DWORD languageId) {
  WORD primary = WORD(languageId & 0x3FF);
  return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

// Returns 0 so that a caller can store the error and leave in one statement.
DWORD Fail(DWORD error) {
  LastError = error;
  return 0;
}
}  // namespace

DWORD GetLastError() noexcept { return LastError; }
void SetLastError(DWORD error) noexcept { LastError = error; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size, void*) {
  if ((flags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)) != 0 ||
      !(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!IsEnglish(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND);
  const char* text = SystemMessageText(messageId);
  if (!text) return Fail(ERROR_MR_MID_NOT_FOUND);
  std::size_t length = std::strlen(text);
  if (length + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text, length + 1);
  return DWORD(length);
}

INT MulDiv(INT a, INT b, INT c) noexcept {
  if (c == 0) return -1;
  std::int64_t product = std::int64_t(a) * b;  // at most 2^62 in magnitude
  std::uint64_t magnitude = product < 0 ? std::uint64_t(-product) : std::uint64_t(product);
  std::uint64_t divisor = c < 0 ? std::uint64_t(-std::int64_t(c)) : std::uint64_t(c);
  // Works on magnitudes, as integer division truncates toward zero: -7 * 1 / 2 becomes (7 + 1) / 2
  // = 4, and the sign is put back to give -4.
  std::uint64_t quotient = (magnitude + divisor / 2) / divisor;  // halves away from zero
  bool negative = (product < 0) != (c < 0);
  std::int64_t result = negative ? -std::int64_t(quotient) : std::int64_t(quotient);
  // A true result of -1 looks the same as this failure value.
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return INT(result);
}
