#include "platform/win32/Resources.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"
#include "platform/win32/Modules.h"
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

// The program's table, when the program itself defines one: a table that
// the global lookup finds in a library the program uses is that library's.
const TResourceEntry* ProgramTable() {
  void* address = dlsym(ProgramHandle(), kTableName);
  if (!address) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(ProgramHandle(), RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(address, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own) {
    return nullptr;
  }
  return reinterpret_cast<TTableFn>(address)();
}

// The module's table; nil with the last error set when there is none.
const TResourceEntry* TableOf(HMODULE module) {
  if (!module || module == ProgramHandle()) {
    const TResourceEntry* table = ProgramTable();
    return table ? table : Fail<const TResourceEntry*>(ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  // A library's own exports are what GetProcAddress finds, for the handles it knows.
  FARPROC address = GetProcAddress(module, kTableName);
  if (!address) {
    return Fail<const TResourceEntry*>(GetLastError() == ERROR_INVALID_HANDLE ? ERROR_INVALID_HANDLE
                                                                              : ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  return reinterpret_cast<TTableFn>(address)();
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
