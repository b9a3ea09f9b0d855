/*
 * Checks resource lookup against a table that this test program itself supplies through
 * QKResources. A lookup goes from FindResourceA to LoadResource and LockResource for the bytes,
 * and to SizeofResource for the length. The other tests cover the error codes for missing types,
 * names and modules, and show that a loaded library is searched apart from the program.
 */
#include "platform/win32/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win32/Modules.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

// The test program's own resources, found through its exported table.
namespace {
// Spelled as single characters so that no terminator is added: sizeof is 5, not 6.
const unsigned char kGreeting[] = {'h', 'e', 'l', 'l', 'o'};
const unsigned char kSeven[] = {7, 7};
const unsigned char kChime[] = {1, 2, 3};
}  // namespace

extern "C" const TResourceEntry* QKResources() {
  // The table is static because the caller keeps reading it after the return. An entry gives the
  // type before the name, the reverse of FindResourceA's arguments. No count is returned, so the
  // empty entry must stay last. The entry of type 300 shares its bytes with CHIME and differs in
  // its size of 1.
  static constexpr TResourceEntry table[] = {
      {RT_RCDATA, "Greeting", kGreeting, sizeof kGreeting},
      {RT_RCDATA, MAKEINTRESOURCE(7), kSeven, sizeof kSeven},
      {"WAVE", "CHIME", kChime, sizeof kChime},
      {MAKEINTRESOURCE(300), MAKEINTRESOURCE(1), kChime, 1},
      {},
  };
  return table;
}

namespace {

TEST(Resources, AreFoundByTypeAndNameInTheProgram) {
  struct TCase {
    const char* What;
    LPCSTR Name;
    LPCSTR Type;
    const void* Data;
    DWORD Size;
  } cases[] = {
      {"a name", "Greeting", RT_RCDATA, kGreeting, sizeof kGreeting},
      {"a name in another case", "GREETING", RT_RCDATA, kGreeting, sizeof kGreeting},
      {"an id", MAKEINTRESOURCE(7), RT_RCDATA, kSeven, sizeof kSeven},
      {"a type by name in another case", "chime", "wave", kChime, sizeof kChime},
      {"a type by id", MAKEINTRESOURCE(1), MAKEINTRESOURCE(300), kChime, 1},
  };
  // A null module and the program's own handle must give the same results.
  for (HMODULE module : {HMODULE(nullptr), GetModuleHandleA(nullptr)}) {
    for (const TCase& c : cases) {
      HRSRC resource = FindResourceA(module, c.Name, c.Type);
      ASSERT_NE(resource, nullptr) << c.What;
      HGLOBAL loaded = LoadResource(module, resource);
      // This compares addresses, not contents: the pointer handed out is the table's own array.
      EXPECT_EQ(LockResource(loaded), c.Data) << c.What;
      EXPECT_EQ(SizeofResource(module, resource), c.Size) << c.What;
      // FreeResource reports success as FALSE.
      EXPECT_FALSE(FreeResource(loaded));
    }
  }
}

// A type with no entry at all gives the type error; a known type without that name gives the name
// error. The string "7" is a name and does not match the number 7.
TEST(Resources, ThatAreMissingSayWhatWasMissing) {
  struct TCase {
    const char* What;
    LPCSTR Name;
    LPCSTR Type;
    DWORD Error;
  } cases[] = {
      {"an unknown name", "Farewell", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"an unknown id", MAKEINTRESOURCE(8), RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a name given as an id's digits", "7", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a name under another type", "Greeting", "WAVE", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"an unknown type", "Greeting", "BITMAP", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"an unknown type id", "Greeting", MAKEINTRESOURCE(2), ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const TCase& c : cases) {
    // Cleared so that a code left by the case before cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(FindResourceA(nullptr, c.Name, c.Type), nullptr) << c.What;
    EXPECT_EQ(GetLastError(), c.Error) << c.What;
  }
}

TEST(Resources, TheProgramsModuleIsTheInstance) {
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), HInstance());
}

TEST(Resources, ALibraryIsSearchedOnItsOwn) {
  HMODULE library = LoadLibraryA("LoaderTest.dll");
  ASSERT_NE(library, nullptr);
  // The module name matches in another case and also without its extension.
  EXPECT_EQ(GetModuleHandleA("loadertest.DLL"), library);
  EXPECT_EQ(GetModuleHandleA("LoaderTest"), library);

  // The library has no resources of its own; the program's are not its.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindResourceA(library, "Greeting", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);

  // A library the program was linked with is searched the same way.
  HMODULE linked = GetModuleHandleA("libqkwin32.so");
  ASSERT_NE(linked, nullptr);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindResourceA(linked, "Greeting", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  // Neither holds it, so the program is where it is found.
  EXPECT_EQ(FindResourceModule("Greeting", RT_RCDATA), HInstance());

  // This gives back the one LoadLibraryA above, after which the name no longer resolves.
  ASSERT_TRUE(FreeLibrary(library));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleHandleA("LoaderTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Resources, AModuleThatIsNoneFails) {
  // The address of a local variable is a non-null handle that belongs to no module.
  int notAModule = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FindResourceA(&notAModule, "Greeting", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetModuleHandleA("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
