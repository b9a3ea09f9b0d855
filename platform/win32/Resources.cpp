#include "platform/win32/Resources.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <string>
#include <vector>
#include <string_view>

#include "platform/rtl/Strings.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

constexpr const char* kTableName = "QKResources";
using TTableFn = const TResourceEntry* (*)();

template <typename T>
T Fail(DWORD error) {
  SetLastError(error);
  return T{};
}

void* ProgramHandle() {
  static void* const handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

// The table that the module itself defines: a table that the lookup finds
// in a library the module uses is that library's.
const TResourceEntry* OwnTable(void* handle) {
  void* address = dlsym(handle, kTableName);
  if (!address) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own) {
    return nullptr;
  }
  return reinterpret_cast<TTableFn>(address)();
}

// The handles of the process's libraries in load order (the program's
// excluded), as GetModuleHandleA gives them.
int CollectLibrary(dl_phdr_info* info, std::size_t, void* data) {
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return 0;
  dlclose(handle);  // RTLD_NOLOAD counted one use up
  if (handle != ProgramHandle()) static_cast<std::vector<void*>*>(data)->push_back(handle);
  return 0;
}

std::vector<void*> Libraries() {
  std::vector<void*> libraries;
  dl_iterate_phdr(CollectLibrary, &libraries);
  return libraries;
}

// The module's table; nil with the last error set when there is none.
// Any module of the process will do: those LoadLibraryA loaded and those
// the program was linked with.
const TResourceEntry* TableOf(HMODULE module) {
  if (module && module != ProgramHandle()) {
    const std::vector<void*> libraries = Libraries();
    if (std::find(libraries.begin(), libraries.end(), module) == libraries.end()) {
      return Fail<const TResourceEntry*>(ERROR_INVALID_HANDLE);
    }
  }
  const TResourceEntry* table = OwnTable(module ? module : ProgramHandle());
  return table ? table : Fail<const TResourceEntry*>(ERROR_RESOURCE_DATA_NOT_FOUND);
}

bool Matches(const TResourceKey& key, LPCSTR wanted) {
  if (IS_INTRESOURCE(wanted)) return !key.Text && key.Id == WORD(reinterpret_cast<ULONG_PTR>(wanted));
  return key.Text && SameText(key.Text, wanted);
}

struct TModuleSearch {
  std::string Wanted;  // a file name in lower case
  std::string Path;
};

int MatchModule(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<TModuleSearch*>(data);
  std::string_view path = info->dlpi_name ? info->dlpi_name : "";
  std::size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (path.empty() || LowerCase(file) != search->Wanted) return 0;
  search->Path = path;
  return 1;
}

}  // namespace

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return ProgramHandle();
  TModuleSearch search{LowerCase(moduleName), {}};
  for (char& c : search.Wanted) {
    if (c == '\\') c = '/';
  }
  search.Wanted = search.Wanted.substr(search.Wanted.rfind('/') + 1);
  if (search.Wanted.find('.') == std::string::npos) search.Wanted += ".dll";
  dl_iterate_phdr(MatchModule, &search);
  // The loaded library's own handle: the same one LoadLibraryA gave.
  void* handle = search.Path.empty() ? nullptr : dlopen(search.Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND);
  dlclose(handle);  // RTLD_NOLOAD counted one use up
  return handle;
}

HINSTANCE HInstance() { return ProgramHandle(); }

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) return Fail<HRSRC>(ERROR_INVALID_PARAMETER);
  const TResourceEntry* table = TableOf(module);
  if (!table) return nullptr;
  bool typeFound = false;
  for (const TResourceEntry* entry = table; entry->Data; ++entry) {
    if (!Matches(entry->Type, type)) continue;
    typeFound = true;
    if (Matches(entry->Name, name)) return reinterpret_cast<HRSRC>(const_cast<TResourceEntry*>(entry));
  }
  return Fail<HRSRC>(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) return Fail<HGLOBAL>(ERROR_INVALID_HANDLE);
  return const_cast<void*>(reinterpret_cast<const TResourceEntry*>(resource)->Data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return Fail<DWORD>(ERROR_INVALID_HANDLE);
  return reinterpret_cast<const TResourceEntry*>(resource)->Size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

HMODULE FindResourceModule(LPCSTR name, LPCSTR type) {
  if (FindResourceA(nullptr, name, type)) return ProgramHandle();
  for (void* library : Libraries()) {
    if (FindResourceA(library, name, type)) return library;
  }
  return Fail<HMODULE>(ERROR_RESOURCE_NAME_NOT_FOUND);
}
