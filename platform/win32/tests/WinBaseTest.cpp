/*
 * These tests check the results and last-error codes of FormatMessageA and the rounding and
 * failure value of MulDiv. The FormatMessage tests go through the Message helper, which hands back
 * the text and returns the length, so text and count can be checked apart. The failure cases and
 * the MulDiv cases are tables run in one loop.
 */
#include "platform/win32/WinBase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/win32/WinError.h"

namespace {

DWORD Message(DWORD id, std::string& text, DWORD size = 256, DWORD language = LANG_USER_DEFAULT,
              DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM) {
  // The buffer starts zeroed, so a call that writes nothing leaves text empty. Its 512 bytes are
  // the upper limit for size, which is passed on unchecked.
  char buffer[512] = {};
  DWORD length = FormatMessageA(flags, nullptr, id, language, buffer, size, nullptr);
  text = buffer;
  return length;
}

TEST(FormatMessage, SystemTextsComeWithTheirLineBreak) {
  std::string text;
  // 27 characters plus CR and LF; the closing zero is not counted.
  EXPECT_EQ(Message(DWORD(E_NOINTERFACE), text), 29u);
  EXPECT_EQ(text, "No such interface supported\r\n");
  // A COM code of the Win32 facility reads as the Win32 error.
  Message(DWORD(E_INVALIDARG), text);
  EXPECT_EQ(text, "The parameter is incorrect.\r\n");
  Message(DWORD(HResultFromWin32(ERROR_FILE_NOT_FOUND)), text);
  EXPECT_EQ(text, "The system cannot find the file specified.\r\n");
  // Inserts stay as they are.
  Message(ERROR_MR_MID_NOT_FOUND, text, 256, LANG_USER_DEFAULT, FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS);
  EXPECT_NE(text.find("0x%1"), std::string::npos);
}

TEST(FormatMessage, FailuresReturnZeroAndSetTheLastError) {
  struct {
    DWORD Id, Size, Language, Flags, Error;
  } cases[] = {
      {0x88760001u, 256, LANG_USER_DEFAULT, FORMAT_MESSAGE_FROM_SYSTEM, ERROR_MR_MID_NOT_FOUND},
      {DWORD(E_NOINTERFACE), 29, LANG_USER_DEFAULT, FORMAT_MESSAGE_FROM_SYSTEM, ERROR_INSUFFICIENT_BUFFER},
      {DWORD(E_NOINTERFACE), 256, 0x407, FORMAT_MESSAGE_FROM_SYSTEM, ERROR_RESOURCE_LANG_NOT_FOUND},
      {DWORD(E_NOINTERFACE), 256, LANG_USER_DEFAULT, FORMAT_MESSAGE_FROM_STRING, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a code left by the case before cannot pass for this one.
    SetLastError(ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(Message(c.Id, text, c.Size, c.Language, c.Flags), 0u);
    EXPECT_EQ(GetLastError(), c.Error);
  }
  std::string text;
  EXPECT_EQ(Message(DWORD(E_NOINTERFACE), text, 30), 29u);  // exactly room for the zero
  EXPECT_EQ(Message(DWORD(E_NOINTERFACE), text, 256, MakeLangId(LANG_ENGLISH, SUBLANG_DEFAULT)), 29u);
}

TEST(MulDiv, RoundsHalvesAwayFromZeroAndFailsWithMinusOne) {
  struct {
    INT A, B, C, Expected;
  } cases[] = {
      {10, 3, 4, 8},           {1, 1, 2, 1},           {-1, 1, 2, -1},        {1, -1, 2, -1},
      {-1, -1, 2, 1},          {1, 1, -2, -1},         {5, 1, 3, 2},          {4, 1, 3, 1},
      {-5, 1, 3, -2},          {0, 7, -3, 0},          {INT32_MAX, 2, 2, INT32_MAX},
      {INT32_MIN, 1, 1, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {1, 1, 0, -1},           {INT32_MAX, 2, 1, -1},  {INT32_MIN, -1, 1, -1},
  };
  // 10 * 3 / 4 is 7.5 and gives 8, while -1 * 1 / 2 is -0.5 and gives -1.
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Expected) << c.A << " * " << c.B << " / " << c.C;
  }
}

}  // namespace
