/*
 * Looks up published properties, methods and fields by class and reads or writes property values
 * through the accessors in their table entries. Property lookups use a merged list per class,
 * built once under a lock and then shared; methods and fields are searched directly from the class
 * towards its ancestors. The value functions check the property's kind first, then whether it has
 * a writer, and only then call the accessor.
 */
#include "platform/rtl/TypInfo.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/Exceptions.h"

namespace {
constexpr std::string_view SPropertyKind = "Property %s is not of the kind asked for";
constexpr std::string_view SReadOnlyProperty = "Property %s is read-only";
constexpr std::string_view SMethodSignature = "Method %s does not fit event %s";

// The merged property lists, made once per class on first use.
struct TPropListCache {
  // Guards the lookup and the building of a list. Readers use a finished list without the lock, so
  // it must not change once GetPropList has returned it.
  std::mutex Lock;
  std::map<TClass, std::unique_ptr<std::vector<const TPropInfo*>>> Lists;
};

TPropListCache& Cache() {
  static TPropListCache cache;
  return cache;
}

// Recurses to the root first, so ancestors' entries lead the list. With a parent listing A, B and
// a class listing b, C, the result is A, b, C. The list points into the published tables, which
// must therefore stay alive as long as the cache.
void MergeProperties(TClass aClass, std::vector<const TPropInfo*>& list) {
  if (!aClass) return;
  MergeProperties(aClass->ClassParent(), list);
  const TPublished* published = aClass->Published();
  if (!published) return;
  for (const TPropInfo& prop : published->Properties) {
    bool replaced = false;
    for (const TPropInfo*& known : list) {
      if (SameText(known->Name, prop.Name)) {
        // known refers to the slot in the list, so this swaps the whole entry, accessors and
        // default included, and keeps its position.
        known = &prop;
        replaced = true;
        break;
      }
    }
    if (!replaced) list.push_back(&prop);
  }
}

// The getter marks the kind, since Prop fills in just one getter. prop itself must not be null, so
// a failed GetPropInfo has to be handled before calling the value functions.
const TPropInfo* Checked(const TPropInfo* prop, bool ok) {
  if (!ok) throw EPropertyError(SPropertyKind, {prop->Name});
  return prop;
}

// The first entry of one of the published lists, searched from the class up.
template <class T, class Match>
const T* FindPublished(TClass aClass, std::span<const T> TPublished::*list, Match match) {
  // The nearest class wins, so an entry of a descendant hides an ancestor's entry that also
  // matches.
  for (TClass c = aClass; c; c = c->ClassParent()) {
    if (const TPublished* published = c->Published()) {
      for (const T& entry : published->*list) {
        if (match(entry)) return &entry;
      }
    }
  }
  return nullptr;
}

[[noreturn]] void ReadOnly(const TPropInfo* prop) { throw EPropertyError(SReadOnlyProperty, {prop->Name}); }
}  // namespace

const std::vector<const TPropInfo*>& GetPropList(TClass aClass) {
  TPropListCache& cache = Cache();
  // The mutex is not recursive: a Published function that called GetPropList while a list is being
  // merged would lock up.
  std::lock_guard guard(cache.Lock);
  auto& slot = cache.Lists[aClass];
  if (!slot) {
    slot = std::make_unique<std::vector<const TPropInfo*>>();
    MergeProperties(aClass, *slot);
  }
  return *slot;
}

const TPropInfo* GetPropInfo(TClass aClass, std::string_view name) {
  for (const TPropInfo* prop : GetPropList(aClass)) {
    if (SameText(prop->Name, name)) return prop;
  }
  return nullptr;
}

const TMethodInfo* MethodAddress(TClass aClass, std::string_view name) {
  return FindPublished(aClass, &TPublished::Methods, [&](const TMethodInfo& m) { return SameText(m.Name, name); });
}

std::string_view MethodName(TClass aClass, const TMemberKey& key) {
  const TMethodInfo* method =
      FindPublished(aClass, &TPublished::Methods, [&](const TMethodInfo& m) { return m.Key() == key; });
  return method ? method->Name : std::string_view();
}

const TFieldInfo* FieldAddress(TClass aClass, std::string_view name) {
  return FindPublished(aClass, &TPublished::Fields, [&](const TFieldInfo& f) { return SameText(f.Name, name); });
}

std::int64_t GetOrdProp(TObject* instance, const TPropInfo* prop) {
  return Checked(prop, prop->GetOrd != nullptr)->GetOrd(instance);
}

void SetOrdProp(TObject* instance, const TPropInfo* prop, std::int64_t value) {
  // Testing the getter first makes a wrong kind report as such, and leaves the read-only error for
  // properties of the right kind.
  Checked(prop, prop->GetOrd != nullptr);
  if (!prop->SetOrd) ReadOnly(prop);
  prop->SetOrd(instance, value);
}

long double GetFloatProp(TObject* instance, const TPropInfo* prop) {
  return Checked(prop, prop->GetFloat != nullptr)->GetFloat(instance);
}

void SetFloatProp(TObject* instance, const TPropInfo* prop, long double value) {
  Checked(prop, prop->GetFloat != nullptr);
  if (!prop->SetFloat) ReadOnly(prop);
  prop->SetFloat(instance, value);
}

std::string GetStrProp(TObject* instance, const TPropInfo* prop) {
  return Checked(prop, prop->GetStr != nullptr)->GetStr(instance);
}

void SetStrProp(TObject* instance, const TPropInfo* prop, const std::string& value) {
  Checked(prop, prop->GetStr != nullptr);
  if (!prop->SetStr) ReadOnly(prop);
  prop->SetStr(instance, value);
}

TObject* GetObjectProp(TObject* instance, const TPropInfo* prop) {
  return Checked(prop, prop->GetObj != nullptr)->GetObj(instance);
}

void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value) {
  Checked(prop, prop->GetObj != nullptr);
  if (!prop->SetObj) ReadOnly(prop);
  prop->SetObj(instance, value);
}

TMethodBase GetMethodProp(TObject* instance, const TPropInfo* prop) {
  return Checked(prop, prop->GetMethod != nullptr)->GetMethod(instance);
}

void SetMethodProp(TObject* instance, const TPropInfo* prop, const TMethodInfo* method, TObject* data) {
  Checked(prop, prop->GetMethod != nullptr);
  if (!prop->SetMethod) ReadOnly(prop);
  // Compares the type_info objects and not their addresses, as one type may have several such
  // objects across shared libraries.
  if (*method->Signature != *prop->PropType->Signature) {
    throw EPropertyError(SMethodSignature, {method->Name, prop->Name});
  }
  // Make casts data statically to the class that declares the method, so data must be an instance
  // of that class.
  prop->SetMethod(instance, method->Make(data));
}

void SetMethodProp(TObject* instance, const TPropInfo* prop, std::nullptr_t) {
  Checked(prop, prop->GetMethod != nullptr);
  if (!prop->SetMethod) ReadOnly(prop);
  prop->SetMethod(instance, nullptr);
}

std::string GetEnumName(const TTypeInfo* type, std::int64_t value) {
  // Types without an enumeration and values outside 0 to Count() - 1 give an empty name and no
  // exception.
  if (!type->Enum || value < 0 || value >= type->Enum->Count()) return {};
  return std::string(type->Enum->NameOf(int(value)));
}

int GetEnumValue(const TTypeInfo* type, std::string_view name) {
  return type->Enum ? type->Enum->ValueOf(name) : -1;
}

// Null passes, so an object property can be cleared. The setters cast the result statically and
// rely on this check for the class.
TObject* qk_detail::CheckObjectClass(TObject* value, TClass required) {
  if (value && !value->InheritsFrom(required)) RaiseInvalidCast();
  return value;
}
