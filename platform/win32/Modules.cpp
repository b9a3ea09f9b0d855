/*
 * Loads shared objects with dlopen behind the Windows library calls and keeps one table of how
 * often each handle was given out. LoadLibraryA turns a name into a path, opens it and counts the
 * handle up; GetProcAddress and FreeLibrary accept only handles that stand in the table, so a load
 * must come first. A mutex guards the table, while the file search and dlopen run outside it.
 * Failures leave their reason through SetLastError.
 */
#include "platform/win32/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace fs = std::filesystem;

namespace {

std::mutex Lock;
// An entry exists only while its count is above zero. dlopen gives the same handle for a library
// that is already open, so repeated loads meet in one entry.
std::unordered_map<void*, int> Loaded;  // dlopen handle -> times loaded

std::vector<fs::path> SearchDirectories() {
  std::vector<fs::path> result;
  if (const char* setting = std::getenv("QK_LIBRARY_PATH")) {
    std::string list = setting;
    // Empty parts are skipped: "a::b" gives "a" from 0, nothing from 2 and "b" from 3, then start
    // is 5, past the size of 4, and the loop ends.
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) result.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    return result;
  }
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    result.push_back(program.parent_path());
    result.push_back(program.parent_path().parent_path() / "lib");
  }
  // An installed library keeps its run-time libraries beside itself.
  Dl_info self;
  // The address of a function in this code tells which binary holds it. When that is the program
  // itself, its directory is already listed and is not added twice.
  if (dladdr(reinterpret_cast<void*>(&SearchDirectories), &self) && self.dli_fname) {
    fs::path own = fs::absolute(self.dli_fname, error).parent_path();
    if (!error && std::find(result.begin(), result.end(), own) == result.end()) result.push_back(own);
  }
  return result;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// The file in the directory whose name equals `name` without regard to case;
// the exact name is taken first.
fs::path FindIn(const fs::path& directory, const std::string& name) {
  std::error_code error;
  if (fs::is_regular_file(directory / name, error)) return directory / name;
  std::string wanted = Lower(name);
  // With the error argument, a directory that cannot be opened gives an empty range, so the search
  // goes on to the next one.
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (Lower(entry.path().filename().string()) == wanted && entry.is_regular_file(error)) return entry.path();
  }
  return {};
}

// A name with a directory comes back unchecked, with only its backslashes turned; LoadLibraryA
// tests that the file exists.
fs::path Locate(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (name.find('/') != std::string::npos) return name;
  if (name.find('.') == std::string::npos) name += ".dll";
  for (const fs::path& directory : SearchDirectories()) {
    fs::path found = FindIn(directory, name);
    if (!found.empty()) return found;
  }
  return {};
}

template <typename T>
T Fail(DWORD error, T result = {}) {
  SetLastError(error);
  return result;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) return Fail<HMODULE>(ERROR_INVALID_PARAMETER);
  fs::path path = Locate(fileName);
  std::error_code error;
  if (path.empty() || !fs::exists(path, error)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  // RTLD_NOW makes a missing symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail<HMODULE>(ERROR_BAD_EXE_FORMAT);
  std::lock_guard lock(Lock);
  ++Loaded[handle];
  return handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  {
    std::lock_guard lock(Lock);
    if (!Loaded.contains(module)) return Fail<FARPROC>(ERROR_INVALID_HANDLE);
  }
  // Names below 64K are ordinals on Windows.
  if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  void* address = dlsym(module, procName);
  if (!address) return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  // dlsym also finds what the libraries it depends on export; a library's
  // own exports are only those it defines itself.
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own) {
    return Fail<FARPROC>(ERROR_PROC_NOT_FOUND);
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard lock(Lock);
  auto it = Loaded.find(module);
  if (it == Loaded.end()) return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
  // The count follows dlopen's own, so dlclose runs on every call, but the handle is refused once
  // its entry is gone.
  if (--it->second == 0) Loaded.erase(it);
  dlclose(module);
  return TRUE;
}
