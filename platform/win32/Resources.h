#pragma once
// Resources: named blocks of data stored in a module (the program or a
// shared library), found by type and name.
//
// A module that has resources defines one C function, QKResources, that
// gives its table, ended by an entry without data. Modules export their
// symbols, so the resource functions look it up in the module itself, and
// nothing has to be registered at start-up. (A function rather than the
// table itself: every module's table has the same name, and the address
// sanitizer takes exported data of one name in two modules for an error.)
// The build writes the table of a program's form files
// (qk_add_form_resources, cmake/FormResources.cmake); one written by hand:
//
//   const unsigned char kLogo[] = {...};
//   extern "C" const TResourceEntry* QKResources() {
//     static constexpr TResourceEntry table[] = {
//         {RT_RCDATA, "LOGO", kLogo, sizeof kLogo},
//         {RT_RCDATA, MAKEINTRESOURCE(7), kLogo, sizeof kLogo},
//         {},   // the end
//     };
//     return table;
//   }
//
// Types and names are either strings, compared without regard to case, or
// integer ids below 0x10000 passed as MAKEINTRESOURCE(id), as on Windows.

#include "platform/win32/WinError.h"
#include "platform/win32/WinTypes.h"

// An integer id in the place of a resource type or name; it converts to the
// LPCSTR that the resource functions take.
struct TIntResource {
  WORD Id;
  operator LPCSTR() const noexcept { return reinterpret_cast<LPCSTR>(ULONG_PTR(Id)); }
};
constexpr TIntResource MAKEINTRESOURCE(WORD id) noexcept { return {id}; }
// Whether a type or name is an integer id rather than a string.
inline bool IS_INTRESOURCE(LPCSTR name) noexcept { return reinterpret_cast<ULONG_PTR>(name) < 0x10000; }

// Data of the program's own format; forms are stored as this type.
inline constexpr TIntResource RT_RCDATA = MAKEINTRESOURCE(10);

// A resource type or name in a table: a string, or an id when Text is nil.
struct TResourceKey {
  const char* Text = nullptr;
  WORD Id = 0;
  constexpr TResourceKey() noexcept = default;
  constexpr TResourceKey(const char* text) noexcept : Text(text) {}
  constexpr TResourceKey(TIntResource id) noexcept : Id(id.Id) {}
};

// One resource of a module's table.
struct TResourceEntry {
  TResourceKey Type;
  TResourceKey Name;
  const void* Data = nullptr;  // nil ends the table
  DWORD Size = 0;
};

// The table of a module's resources, which the module defines when it has any.
extern "C" __attribute__((visibility("default"))) const TResourceEntry* QKResources();

// The handle of a module: nil gives the program itself; a name gives a
// library loaded already, found by its file name without regard to case
// (".dll" is implied), or nil with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The program's module, where the framework finds its forms.
HINSTANCE HInstance();

// Finds a resource in the program (module nil or GetModuleHandleA(nullptr))
// or in a library of the process (loaded by LoadLibraryA, or linked). Nil when not there, with the last
// error ERROR_RESOURCE_TYPE_NOT_FOUND (no resource of the type),
// ERROR_RESOURCE_NAME_NOT_FOUND (none of the name), ERROR_RESOURCE_DATA_NOT_FOUND
// (the module has no resources) or ERROR_INVALID_HANDLE (no such module).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The data of a found resource stays in the module's image while the module
// is loaded: loading and locking give its address, freeing does nothing.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);

// The module that holds the resource: the program when it has it, else the
// first library of the process, in load order, that has it; nil with
// ERROR_RESOURCE_NAME_NOT_FOUND when none has it. The framework looks up a
// form class's form file this way, so that a library's forms come with it
// and a program may still store its own in their place.
HMODULE FindResourceModule(LPCSTR name, LPCSTR type);
