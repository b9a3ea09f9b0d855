/*
 * Opens module resources as read-only streams and fills components from the form data in them.
 * InitInheritedComponent climbs the class chain and InitComponentRes takes one name, but both end
 * in ReadResource, which finds the module and streams the component in. There a missing resource
 * is just a false result, whereas constructing a TResourceStream directly raises EResNotFound.
 */
#include "platform/vcl/Resources.h"

#include <string>

#include "platform/vcl/Components.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

void RaiseResNotFound(HINSTANCE instance, std::string_view resName, LPCSTR resType) {
  std::string name(resName);
  // The lookup is repeated for its error code, as other calls may have come between the first
  // failure and this one.
  FindResourceA(instance, name.c_str(), resType);
  std::string module = !instance || instance == HInstance() ? "program" : "library";
  std::string reason;
  switch (GetLastError()) {
    case ERROR_RESOURCE_DATA_NOT_FOUND:
      reason = "The " + module + " holds no resources (qk_add_form_resources stores form files in it)";
      break;
    case ERROR_RESOURCE_TYPE_NOT_FOUND:
      reason = "The " + module + " holds no resources of that type";
      break;
    case ERROR_RESOURCE_NAME_NOT_FOUND:
      reason = resType == RT_RCDATA ? "No form file of that class is stored in the " + module
                                    : "The " + module + " holds none of that name";
      break;
    default:
      reason = "The module handle is not valid";
  }
  throw EResNotFound(Format(RTLConsts::SResNotFound, {resName}) + ". " + reason);
}

TResourceStream::TResourceStream(HINSTANCE instance, std::string_view resName, LPCSTR resType) {
  // A string_view need not end in a null character, which FindResourceA requires.
  std::string name(resName);
  HRSRC resource = FindResourceA(instance, name.c_str(), resType);
  if (!resource) RaiseResNotFound(instance, resName, resType);
  FResource = LoadResource(instance, resource);
  SetPointer(LockResource(FResource), SizeofResource(instance, resource));
}

TResourceStream::~TResourceStream() { FreeResource(FResource); }

std::int32_t TResourceStream::Write(const void*, std::int32_t) {
  throw EStreamError(RTLConsts::SCantWriteResourceStreamError);
}

namespace {

// Reads the RT_RCDATA resource of the name (in any case) into the instance,
// the program's or else a library's; false when there is none.
bool ReadResource(std::string_view resName, TComponent* instance) {
  std::string name(resName);
  HMODULE module = FindResourceModule(name.c_str(), RT_RCDATA);
  if (!module) return false;
  TOwned<TResourceStream> stream = NewOwned<TResourceStream>(module, name, RT_RCDATA);
  stream->ReadComponent(instance);
  return true;
}

// The ancestors' resources first, then the class's own.
bool InitClass(TComponent* instance, TClass aClass, TClass rootAncestor) {
  if (!aClass || aClass == rootAncestor) return false;
  // Recursing before reading puts the ancestors first: with TForm as rootAncestor, a TMainForm
  // derived from TBaseForm reads TBaseForm, then TMainForm. Both results are stored before they
  // are combined, since a short-circuiting || would skip the class's own resource once an ancestor
  // had one.
  bool ancestors = InitClass(instance, aClass->ClassParent(), rootAncestor);
  bool own = ReadResource(aClass->ClassName(), instance);
  return ancestors || own;
}

}  // namespace

bool InitInheritedComponent(TComponent* instance, TClass rootAncestor) {
  return InitClass(instance, instance->ClassType(), rootAncestor);
}

bool InitComponentRes(std::string_view resourceName, TComponent* instance) {
  return ReadResource(resourceName, instance);
}
