#include "platform/win32/Modules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace fs = std::filesystem;

// The test libraries report here when they are unloaded.
static std::vector<std::string> Unloaded;
extern "C" __attribute__((visibility("default"))) void QKLoaderTestUnloaded(const char* name) {
  Unloaded.emplace_back(name);
}

namespace {

// Runs a test with QK_LIBRARY_PATH set (or unset) and a scratch directory.
class Loader : public ::testing::Test {
protected:
  void SetUp() override {
    FScratch = fs::temp_directory_path() / ("qk-loader-" + std::to_string(getpid()));
    fs::create_directories(FScratch);
    Unloaded.clear();
  }
  void TearDown() override {
    unsetenv("QK_LIBRARY_PATH");
    fs::remove_all(FScratch);
  }
  static void SearchOnly(const std::string& list) { setenv("QK_LIBRARY_PATH", list.c_str(), 1); }

  fs::path FScratch;
};

using TAdd = int (*)(int, int);

TEST_F(Loader, FindsALibraryBesideTheProgramByItsNameInAnyCase) {
  HMODULE module = LoadLibraryA("LoaderTest.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadLibraryA("LOADERTEST.DLL"), module);
  EXPECT_EQ(LoadLibraryA("loadertest"), module);  // ".dll" is implied

  auto add = reinterpret_cast<TAdd>(GetProcAddress(module, "LoaderTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);

  // Every load is matched by a free; the last one unloads the library.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(Unloaded.empty());
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(Unloaded, std::vector<std::string>{"LoaderTest.dll"});
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddress(module, "LoaderTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Loader, OnlyTheLibrarysOwnFunctionsAreFound) {
  HMODULE module = LoadLibraryA("LoaderTest.dll");
  ASSERT_NE(module, nullptr);
  struct {
    const char* What;
    LPCSTR Name;
  } cases[] = {
      {"an unknown name", "DirectDrawCreate"},
      {"a name that differs in case", "loadertestadd"},
      {"a function of a library it uses", "malloc"},
      {"an ordinal", reinterpret_cast<LPCSTR>(std::uintptr_t(1))},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(module, c.Name), nullptr) << c.What;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.What;
  }
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(std::uintptr_t(0x4000)), "LoaderTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  FreeLibrary(module);
}

// A program far from the libraries (as one built against the installed
// package is) finds them beside the library that holds the loader: a copy
// of this program in a scratch folder loads the test library.
TEST_F(Loader, FindsALibraryBesideTheLoaderItself) {
  fs::path program = FScratch / "bin" / "loader_copy";
  fs::create_directories(program.parent_path());
  fs::copy_file("/proc/self/exe", program);
  std::string command = "'" + program.string() + "' --gtest_filter=Loader.FindsALibraryBesideTheProgramByItsNameInAnyCase"
                        " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_FALSE(fs::exists(FScratch / "lib"));
}

TEST_F(Loader, TheSettingDecidesWhereLibrariesAreLookedFor) {
  // Only the listed directories are searched; an empty list finds nothing.
  SearchOnly(FScratch.string());
  EXPECT_EQ(LoadLibraryA("LoaderTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SearchOnly("");
  EXPECT_EQ(LoadLibraryA("LoaderTest.dll"), nullptr);

  SearchOnly(FScratch.string() + ":" + QK_TEST_LIBRARY_DIR);
  HMODULE module = LoadLibraryA("LoaderTest2.dll");
  ASSERT_NE(module, nullptr);
  auto name = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "LoaderTestName"));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "LoaderTest2.dll");
  FreeLibrary(module);
}

TEST_F(Loader, TheWorkingDirectoryIsNeverSearched) {
  fs::path before = fs::current_path();
  fs::current_path(QK_TEST_LIBRARY_DIR);
  SearchOnly(FScratch.string());
  HMODULE module = LoadLibraryA("LoaderTest.dll");
  fs::current_path(before);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(Loader, PathsAndBrokenFiles) {
  // A name with a directory is taken as it stands, with either slash.
  std::string path = std::string(QK_TEST_LIBRARY_DIR) + "/loadertest.dll";
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  std::string windowsPath = path;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(LoadLibraryA(windowsPath.c_str()), module);
  FreeLibrary(module);
  FreeLibrary(module);
  EXPECT_EQ(LoadLibraryA((std::string(QK_TEST_LIBRARY_DIR) + "/LoaderTest.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  std::ofstream(FScratch / "broken.dll") << "not a library";
  SearchOnly(FScratch.string());
  EXPECT_EQ(LoadLibraryA("Broken.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadLibraryA(""), nullptr);
}

}  // namespace
