/*
 * Checks the GUID text conversions and GUID creation, then the counting of COM initialisation and
 * the errors of in-process creation. The GUID tests mostly turn a value into text and read it
 * back. The Com tests share the initialisation count of the process, so a test has to undo its own
 * CoInitialize calls: the first one begins by expecting that nothing is initialised.
 */
#include "platform/win32/ObjBase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/directx/com/Unknwn.h"
#include "platform/win32/WinError.h"

namespace {

constexpr GUID kSample{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

// The task-memory string is copied before it is freed, so callers own a plain string. EXPECT is
// used because gtest's ASSERT macros need a function returning void.
std::u16string Text(const GUID& guid) {
  LPOLESTR text = nullptr;
  EXPECT_EQ(StringFromCLSID(guid, &text), S_OK);
  std::u16string result = text;
  CoTaskMemFree(text);
  return result;
}

TEST(Guids, TextIsTheRegistryFormAndReadsBack) {
  EXPECT_EQ(Text(kSample), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(Text(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
  OLECHAR buffer[39];
  // The text is 38 characters with its braces and dashes, and the terminator makes 39. A buffer of
  // 38 is therefore one short and gives 0.
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
  EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), Text(kSample));

  GUID read;
  EXPECT_EQ(CLSIDFromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", &read), S_OK);
  EXPECT_TRUE(IsEqualGUID(read, kSample));
  EXPECT_EQ(CLSIDFromString(u"{6b29fc40-ca47-1067-b31d-00dd010662da}", &read), S_OK);
  EXPECT_EQ(read, kSample);
  EXPECT_EQ(IIDFromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", &read), S_OK);
  EXPECT_EQ(read, kSample);
  EXPECT_FALSE(IsEqualGUID(kSample, GUID_NULL));
}

TEST(Guids, MalformedTextIsRefusedAndGivesTheNullGuid) {
  const char16_t* cases[] = {
      u"",
      u"6B29FC40-CA47-1067-B31D-00DD010662DA",      // no braces
      u"{6B29FC40-CA47-1067-B31D-00DD010662D}",     // a digit short
      u"{6B29FC40-CA47-1067-B31D-00DD010662DAA}",   // a digit over
      u"{6B29FC40-CA47-1067-B31D-00DD010662DA}x",   // trailing text
      u"{6B29FC40:CA47-1067-B31D-00DD010662DA}",    // wrong separator
      u"{6B29FC40-CA47-1067-B31D00-DD010662DA}",    // dash moved
      u"{6B29FG40-CA47-1067-B31D-00DD010662DA}",    // not hexadecimal
      u"{ 6B29FC4-CA47-1067-B31D-00DD010662DA}",    // a space
  };
  for (const char16_t* text : cases) {
    // Starting from a real GUID shows that the failing call itself wrote GUID_NULL.
    GUID read = kSample;
    EXPECT_EQ(CLSIDFromString(text, &read), CO_E_CLASSSTRING);
    EXPECT_EQ(read, GUID_NULL);
    EXPECT_EQ(IIDFromString(text, &read), CO_E_IIDSTRING);
  }
  GUID read;
  EXPECT_EQ(CLSIDFromString(nullptr, &read), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", nullptr), E_INVALIDARG);
}

TEST(Guids, NewGuidsAreRandomOfVersionFourAndVariantOne) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  for (const GUID& g : {a, b}) {
    // The version is the top four bits of Data3, so 0x4ABC gives 4. The variant is the top two
    // bits of Data4[0], binary 10, so 0x80 to 0xBF give 2.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] >> 6, 2);
    GUID back;
    LPOLESTR text;
    ASSERT_EQ(StringFromCLSID(g, &text), S_OK);
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    CoTaskMemFree(text);
    EXPECT_EQ(back, g);
  }
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}


// ---------------------------------------------------------------------------
// Initialisation and in-process servers.

constexpr CLSID kDirectPlay{0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};

HRESULT Make(REFCLSID clsid, DWORD context = CLSCTX_INPROC_SERVER) {
  // The pointer starts non-null, so finding null afterwards proves that the failed creation
  // cleared it. Use this helper only for creations expected to fail, since it never releases an
  // object.
  void* made = &made;
  HRESULT r = CoCreateInstance(clsid, nullptr, context, IID_IUnknown, &made);
  EXPECT_EQ(made, nullptr);
  return r;
}

TEST(Com, InitialisationIsCountedAndCreationNeedsIt) {
  EXPECT_EQ(Make(kSample), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // S_FALSE still counts and needs its own CoUninitialize, while the refused call below adds
  // nothing. The count runs 1, 2, 2, then 1 and 0.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  int reserved = 0;
  EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
  CoUninitialize();
  EXPECT_EQ(Make(kSample), REGDB_E_CLASSNOTREG) << "still initialised once";
  EXPECT_EQ(Make(kDirectPlay, 0), REGDB_E_CLASSNOTREG) << "only in-process servers";
  EXPECT_EQ(CoCreateInstance(kSample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  CoUninitialize();
  EXPECT_EQ(Make(kSample), CO_E_NOTINITIALIZED);
  CoUninitialize();  // one too many changes nothing
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(Com, AMissingServerLibraryGivesTheLoadersError) {
  // The process id keeps the directories of test programs running side by side apart.
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("qk-objbase-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  setenv("QK_LIBRARY_PATH", empty.c_str(), 1);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(Make(kDirectPlay), HResultFromWin32(ERROR_MOD_NOT_FOUND));
  CoUninitialize();
  unsetenv("QK_LIBRARY_PATH");
  std::filesystem::remove_all(empty);
}

}  // namespace
