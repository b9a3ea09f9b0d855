/*
 * Answers class tests by walking parent links, guards the type-erased constructors and keeps the
 * name registry. Each class's TMetaClass is a function-local static, so comparing addresses
 * compares classes. CreateInstance passes through CheckedFactory before it calls a constructor.
 * RegisterClass and FindClass both look names up through GetClass, which scans the registry in
 * order.
 */
#include "platform/rtl/Objects.h"

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Units.h"

// A class counts as its own descendant; a null ancestor gives false.
bool TMetaClass::InheritsFrom(TClass ancestor) const noexcept {
  for (TClass c = this; c; c = c->FParent) {
    if (c == ancestor) return true;
  }
  return false;
}

bool TMetaClass::ClassNameIs(std::string_view name) const noexcept { return SameText(FName, name); }

TMetaClass::TErasedFn TMetaClass::CheckedFactory(const std::type_info& args) const {
  // CreateInstance casts the erased pointer back to the signature Args implies, so a mismatch must
  // stop here, before the call.
  if (!FFactory || *FArgs != args) throw EAbstractError(RTLConsts::SAbstractClass, {FName});
  return FFactory;
}

TClass TObject::StaticClass() noexcept {
  using Args = TConstructorArgs<>;
  // The null parent ends the InheritsFrom walk.
  static const TMetaClass meta("TObject", nullptr,
                               reinterpret_cast<TMetaClass::TErasedFn>(qk_detail::TFactory<Args>::For<TObject>()),
                               typeid(Args), nullptr);
  return &meta;
}

void RaiseInvalidCast() { throw EInvalidCast(SysConst::SInvalidCast); }

void RaiseNilClass() { throw EAccessViolation(RTLConsts::SNilClass); }

namespace {
// Registered classes in order of registration; a handful, searched by name.
std::vector<TClass>& Registry() {
  // Built on first call, so registration during static initialisation finds it ready.
  static std::vector<TClass> classes;
  return classes;
}
}  // namespace

void RegisterClass(TClass aClass) {
  TClass known = GetClass(aClass->ClassName());
  if (known == aClass) return;
  if (known) throw EFilerError(RTLConsts::SDuplicateClass, {aClass->ClassName()});
  Registry().push_back(aClass);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  // If one raises, those before it stay registered.
  for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass aClass) { std::erase(Registry(), aClass); }

TClass GetClass(std::string_view name) {
  for (TClass c : Registry()) {
    if (c->ClassNameIs(name)) return c;
  }
  return nullptr;
}

TClass FindClass(std::string_view name) {
  TClass c = GetClass(name);
  if (c) return c;
  std::string message = Format(RTLConsts::SClassNotFound, {name});
  // A class the program names but whose unit it did not start: say which.
  if (const TUnit* unit = UnitRegistering(name)) message += ". " + Format(RTLConsts::SClassOfUnit, {unit->Name});
  throw EClassNotFound(message);
}

std::vector<TClass> RegisteredClasses() { return Registry(); }
