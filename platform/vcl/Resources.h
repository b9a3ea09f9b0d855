#pragma once
// Component resources stored in the program: streams over resources, and
// the reading of a component's form from the resources of its classes.
//
// A form class's form file is stored in the program or in the library that
// defines the class (qk_add_form_resources) as an RT_RCDATA resource named by the class name in upper case. Making a
// form fills it in place from the resource of each of its classes in turn,
// the ancestor's first:
//
//   void TMainForm::AfterConstruction() {
//     inherited::AfterConstruction();
//     if (!InitInheritedComponent(this, TForm::StaticClass())) RaiseResNotFound(HInstance(), ClassName(), RT_RCDATA);
//   }

#include <cstdint>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Objects.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Resources.h"

class TComponent;

QK_EXCEPTION(EResNotFound, Exception);

namespace RTLConsts {
inline constexpr std::string_view SResNotFound = "Resource %s not found";
inline constexpr std::string_view SCantWriteResourceStreamError = "Can't write to a read-only resource stream";
}  // namespace RTLConsts

// Raises EResNotFound for a resource that the module lacks, saying why: the
// module holds no resources at all, none of the type, or none of the name.
[[noreturn]] void RaiseResNotFound(HINSTANCE instance, std::string_view resName, LPCSTR resType);

// A read-only stream over a resource of a module; EResNotFound when the
// module has no such resource.
class TResourceStream : public TCustomMemoryStream {
  QK_CLASS(TResourceStream, TCustomMemoryStream)
public:
  TResourceStream(HINSTANCE instance, std::string_view resName, LPCSTR resType);
  // EStreamError: a resource cannot be written.
  std::int32_t Write(const void* buffer, std::int32_t count) override;

protected:
  ~TResourceStream() override;

private:
  HGLOBAL FResource = nullptr;
};

// Reads into the instance the resource of each class from the one after
// rootAncestor down to the instance's own class, in that order; false when
// none of them has one. Each is the program's, or else the first library's
// that holds it (FindResourceModule): a library's forms come with it.
bool InitInheritedComponent(TComponent* instance, TClass rootAncestor);
// Reads one named resource, the program's or else a library's, into the
// instance; false when none has it.
bool InitComponentRes(std::string_view resourceName, TComponent* instance);
