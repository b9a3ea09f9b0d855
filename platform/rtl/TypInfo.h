#pragma once
// Published information: each class's table of published properties,
// methods and fields. The table drives component streaming and the
// design-time editors alike; there is no second description of a class.
//
//   class TQKTimer : public TComponent {
//     QK_CLASS(TQKTimer, TComponent)
//     QK_PUBLISHED
//     ...
//   };
//
//   const TPublished& TQKTimer::Published() noexcept {
//     static constexpr TPropInfo properties[] = {
//         Prop<&TQKTimer::Enabled, &TQKTimer::SetEnabled>("Enabled"),
//         Prop<&TQKTimer::Interval, &TQKTimer::SetInterval>("Interval").Default(1000),
//         Prop<&TQKTimer::FOnTimer>("OnTimer"),             // a field, read and written
//     };
//     static constexpr TPublished published{properties};
//     return published;
//   }
//
// A reader is a const or non-const member function without arguments or a
// field; a writer a member function of one argument or a field. A class
// lists the properties it adds or redeclares; its parents' come first, in
// their order, and a redeclared property keeps its parent's place.
//
// Property types and their kinds: bool and QK_ENUM enumerations
// (tkEnumeration), char (tkChar), integers up to 32 bits and integer types
// declared with QK_INTEGER_TYPE (tkInteger), int64_t (tkInt64), float,
// double and long double (tkFloat), std::string (tkLString), TSet of up to
// 32 members (tkSet), pointers to TObject descendants (tkClass) and TMethod
// (tkMethod).

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Sets.h"

QK_ENUM(TTypeKind, tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
        tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray);
QK_ENUM(TOrdType, otSByte, otUByte, otSWord, otUWord, otSLong, otULong);
QK_ENUM(TFloatType, ftSingle, ftDouble, ftExtended, ftComp, ftCurr);

// Conversions between an integer type's values and its named constants
// (colours by their names, say); false when there is no name or value.
using TIdentToInt = bool (*)(std::string_view ident, std::int32_t& value);
using TIntToIdent = bool (*)(std::int32_t value, std::string& ident);

// The type of a property.
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  std::string_view Name;
  TOrdType OrdType = otSLong;          // tkInteger, tkChar, tkEnumeration
  std::int64_t MinValue = 0;
  std::int64_t MaxValue = 0;
  const TEnumInfo* Enum = nullptr;     // tkEnumeration; the member type of a tkSet
  TFloatType FloatType = ftDouble;     // tkFloat
  TClass (*ClassRef)() noexcept = nullptr;       // tkClass: the declared class
  const std::type_info* Signature = nullptr;     // tkMethod: the event's signature
  TIdentToInt IdentToInt = nullptr;    // tkInteger with named constants
  TIntToIdent IntToIdent = nullptr;

  TClass ClassType() const noexcept { return ClassRef ? ClassRef() : nullptr; }
};

// What QK_INTEGER_TYPE records of an integer type with named constants.
struct TIntegerTypeDeclaration {
  std::string_view Name;
  TIdentToInt IdentToInt;
  TIntToIdent IntToIdent;
};

// Declares an enumeration with a fixed 32-bit underlying type (enum TColor :
// std::int32_t) as a published integer type whose values have names.
#define QK_INTEGER_TYPE(Type, IdentToIntFn, IntToIdentFn)                          \
  constexpr TIntegerTypeDeclaration QKIntegerType(Type*) noexcept {                \
    return {#Type, IdentToIntFn, IntToIdentFn};                                    \
  }

// The default that marks an ordinal property as always stored.
inline constexpr std::int64_t kNoDefault = std::numeric_limits<std::int64_t>::min();

// One published property: its name, its type, its accessors (those of its
// kind; the writer is nil for a read-only property), its default and
// whether it is stored.
struct TPropInfo {
  std::string_view Name;
  const TTypeInfo* PropType = nullptr;

  std::int64_t (*GetOrd)(TObject*) = nullptr;  // integer, char, enumeration, set, Int64
  void (*SetOrd)(TObject*, std::int64_t) = nullptr;
  long double (*GetFloat)(TObject*) = nullptr;
  void (*SetFloat)(TObject*, long double) = nullptr;
  std::string (*GetStr)(TObject*) = nullptr;
  void (*SetStr)(TObject*, const std::string&) = nullptr;
  TObject* (*GetObj)(TObject*) = nullptr;
  void (*SetObj)(TObject*, TObject*) = nullptr;
  TMethodBase (*GetMethod)(TObject*) = nullptr;
  void (*SetMethod)(TObject*, const TMethodBase&) = nullptr;

  bool (*IsStoredFn)(TObject*) = nullptr;  // when nil, StoredConst decides
  bool StoredConst = true;
  std::int64_t DefaultValue = kNoDefault;  // ordinals and sets; a set as its member bits

  TTypeKind Kind() const noexcept { return PropType->Kind; }
  bool HasWriter() const noexcept { return SetOrd || SetFloat || SetStr || SetObj || SetMethod; }
  bool IsStored(TObject* instance) const { return IsStoredFn ? IsStoredFn(instance) : StoredConst; }

  // Builders for the table: Prop<...>("Interval").Default(1000).
  constexpr TPropInfo Default(std::int64_t value) const noexcept {
    TPropInfo p = *this;
    p.DefaultValue = value;
    return p;
  }
  template <class E, int N>
  constexpr TPropInfo Default(TSet<E, N> value) const noexcept {
    return Default(std::int64_t(value.ToBits()));
  }
  constexpr TPropInfo NoDefault() const noexcept { return Default(kNoDefault); }
  constexpr TPropInfo Stored(bool value) const noexcept {
    TPropInfo p = *this;
    p.StoredConst = value;
    p.IsStoredFn = nullptr;
    return p;
  }
  // Stored<&TFoo::IsBarStored>(): decided by a Boolean member function.
  template <auto Fn>
  constexpr TPropInfo Stored() const noexcept;
};

// One published method, which events of a form file name.
struct TMethodInfo {
  std::string_view Name;
  const std::type_info* Signature = nullptr;
  TMemberKey (*Key)() noexcept = nullptr;
  TMethodBase (*Make)(TObject* instance) noexcept = nullptr;
};

// One published field: a component reference that a reader fills when it
// reads an owned component of that name.
struct TFieldInfo {
  std::string_view Name;
  TClass (*FieldClass)() noexcept = nullptr;
  void (*Set)(TObject* instance, TObject* value) = nullptr;
};

// A class's own published table.
struct TPublished {
  std::span<const TPropInfo> Properties;
  std::span<const TMethodInfo> Methods = {};
  std::span<const TFieldInfo> Fields = {};
};

// The properties of a class with its parents', in streaming order.
const std::vector<const TPropInfo*>& GetPropList(TClass aClass);
// A property by name, without regard to case; nil when there is none.
const TPropInfo* GetPropInfo(TClass aClass, std::string_view name);
// A published method by name (without regard to case), searched from the
// class up; nil when none.
const TMethodInfo* MethodAddress(TClass aClass, std::string_view name);
// The name of the published method of the class (or a parent) with this
// identity; empty when none.
std::string_view MethodName(TClass aClass, const TMemberKey& key);
const TFieldInfo* FieldAddress(TClass aClass, std::string_view name);

// Property values by kind. A kind that does not fit raises EPropertyError.
QK_EXCEPTION(EPropertyError, Exception);
std::int64_t GetOrdProp(TObject* instance, const TPropInfo* prop);
void SetOrdProp(TObject* instance, const TPropInfo* prop, std::int64_t value);
long double GetFloatProp(TObject* instance, const TPropInfo* prop);
void SetFloatProp(TObject* instance, const TPropInfo* prop, long double value);
std::string GetStrProp(TObject* instance, const TPropInfo* prop);
void SetStrProp(TObject* instance, const TPropInfo* prop, const std::string& value);
TObject* GetObjectProp(TObject* instance, const TPropInfo* prop);
void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value);
TMethodBase GetMethodProp(TObject* instance, const TPropInfo* prop);
// The method must have the property's signature: EPropertyError otherwise.
void SetMethodProp(TObject* instance, const TPropInfo* prop, const TMethodInfo* method, TObject* data);
void SetMethodProp(TObject* instance, const TPropInfo* prop, std::nullptr_t);
// Enumeration values by identifier.
std::string GetEnumName(const TTypeInfo* type, std::int64_t value);
int GetEnumValue(const TTypeInfo* type, std::string_view name);  // -1 when unknown

namespace qk_detail {
template <class M>
struct TMemberOf;
template <class C, class T>
struct TMemberOf<T C::*> {
  using Class = C;
  using Value = T;  // a field's type, or a member function's type
};

template <class T>
concept QKEnum = requires { QKEnumDeclaration(static_cast<T*>(nullptr)); };
template <class T>
concept QKIntegerTypeOf = requires { QKIntegerType(static_cast<T*>(nullptr)); };

template <class T>
struct TIsSet : std::false_type {};
template <class E, int N>
struct TIsSet<TSet<E, N>> : std::true_type {
  using Member = E;
  static constexpr int Count = N;
};

template <class T>
struct TIsMethod : std::false_type {};
template <class S>
struct TIsMethod<TMethod<S>> : std::true_type {
  using Signature = S;
};

inline constexpr std::string_view kBooleanNames[] = {"False", "True"};
inline constexpr TEnumInfo kBooleanEnum{"Boolean", kBooleanNames};

template <class T>
constexpr TOrdType OrdTypeOf() {
  if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? otSByte : otUByte;
  else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? otSWord : otUWord;
  else return std::is_signed_v<T> ? otSLong : otULong;
}

template <class T>
constexpr TTypeInfo MakeTypeInfo() {
  TTypeInfo t;
  if constexpr (std::is_same_v<T, bool>) {
    t.Kind = tkEnumeration, t.Name = "Boolean", t.OrdType = otUByte, t.MaxValue = 1, t.Enum = &kBooleanEnum;
  } else if constexpr (std::is_same_v<T, char>) {
    t.Kind = tkChar, t.Name = "Char", t.OrdType = otUByte, t.MaxValue = 255;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    t.Kind = tkInt64, t.Name = "Int64";
    t.MinValue = std::numeric_limits<std::int64_t>::min(), t.MaxValue = std::numeric_limits<std::int64_t>::max();
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) <= 4, "integer properties are 32 bits wide at most, or int64_t");
    t.Kind = tkInteger, t.Name = "Integer", t.OrdType = OrdTypeOf<T>();
    t.MinValue = std::numeric_limits<T>::min(), t.MaxValue = std::numeric_limits<T>::max();
  } else if constexpr (QKEnum<T>) {
    t.Kind = tkEnumeration, t.Name = EnumInfoOf<T>.Name, t.OrdType = otUByte;
    t.MaxValue = EnumCount<T> - 1, t.Enum = &EnumInfoOf<T>;
  } else if constexpr (QKIntegerTypeOf<T>) {
    static_assert(sizeof(T) == 4 && std::is_enum_v<T>, "an integer type is an enumeration of 32 bits");
    constexpr TIntegerTypeDeclaration d = QKIntegerType(static_cast<T*>(nullptr));
    t.Kind = tkInteger, t.Name = d.Name, t.OrdType = otSLong;
    t.MinValue = std::numeric_limits<std::int32_t>::min(), t.MaxValue = std::numeric_limits<std::int32_t>::max();
    t.IdentToInt = d.IdentToInt, t.IntToIdent = d.IntToIdent;
  } else if constexpr (TIsSet<T>::value) {
    static_assert(TIsSet<T>::Count <= 32, "a published set has 32 members at most");
    using E = typename TIsSet<T>::Member;
    t.Kind = tkSet, t.Name = EnumInfoOf<E>.Name, t.Enum = &EnumInfoOf<E>;
  } else if constexpr (std::is_same_v<T, float>) {
    t.Kind = tkFloat, t.Name = "Single", t.FloatType = ftSingle;
  } else if constexpr (std::is_same_v<T, double>) {
    t.Kind = tkFloat, t.Name = "Double", t.FloatType = ftDouble;
  } else if constexpr (std::is_same_v<T, long double>) {
    t.Kind = tkFloat, t.Name = "Extended", t.FloatType = ftExtended;
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.Kind = tkLString, t.Name = "string";
  } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_pointer_t<T>>) {
    t.Kind = tkClass, t.ClassRef = &std::remove_pointer_t<T>::StaticClass;
  } else if constexpr (TIsMethod<T>::value) {
    t.Kind = tkMethod, t.Signature = &typeid(typename TIsMethod<T>::Signature);
  } else {
    static_assert(sizeof(T) == 0, "this type cannot be a published property");
  }
  return t;
}

template <class T>
inline constexpr TTypeInfo TypeInfoOf = MakeTypeInfo<T>();

// The value a reader gives, whether it is a field or a member function.
template <auto Get>
decltype(auto) ReadMember(TObject* object) {
  using M = TMemberOf<decltype(Get)>;
  auto* instance = static_cast<typename M::Class*>(object);
  if constexpr (std::is_member_function_pointer_v<decltype(Get)>) return (instance->*Get)();
  else return (instance->*Get);
}

template <auto Set, class V>
void WriteMember(TObject* object, V&& value) {
  using M = TMemberOf<decltype(Set)>;
  auto* instance = static_cast<typename M::Class*>(object);
  if constexpr (std::is_member_function_pointer_v<decltype(Set)>) (instance->*Set)(std::forward<V>(value));
  else instance->*Set = std::forward<V>(value);
}

template <auto Get>
using TPropValue = std::remove_cvref_t<decltype(ReadMember<Get>(nullptr))>;

template <class T>
std::int64_t ToOrd(const T& value) {
  if constexpr (TIsSet<T>::value) return std::int64_t(value.ToBits());
  else return std::int64_t(value);
}

template <class T>
T FromOrd(std::int64_t value) {
  if constexpr (TIsSet<T>::value) return T::FromBits(std::uint64_t(value));
  else if constexpr (std::is_same_v<T, bool>) return value != 0;
  else return static_cast<T>(value);
}

TObject* CheckObjectClass(TObject* value, TClass required);

// A field given alone is read and written; a member function alone is read only.
template <auto Get>
constexpr auto DefaultWriter() {
  if constexpr (std::is_member_function_pointer_v<decltype(Get)>) return nullptr;
  else return Get;
}
}  // namespace qk_detail

template <class T>
constexpr const TTypeInfo* TypeInfo() noexcept {
  return &qk_detail::TypeInfoOf<T>;
}

// A published property read through Get and written through Set (nil for a
// read-only property); a field given alone is read and written.
template <auto Get, auto Set = qk_detail::DefaultWriter<Get>()>
constexpr TPropInfo Prop(std::string_view name) {
  using T = qk_detail::TPropValue<Get>;
  constexpr bool writable = !std::is_same_v<decltype(Set), std::nullptr_t>;
  TPropInfo p;
  p.Name = name;
  p.PropType = TypeInfo<T>();
  constexpr TTypeKind kind = qk_detail::TypeInfoOf<T>.Kind;
  if constexpr (kind == tkFloat) {
    p.GetFloat = [](TObject* o) -> long double { return qk_detail::ReadMember<Get>(o); };
    if constexpr (writable) p.SetFloat = [](TObject* o, long double v) { qk_detail::WriteMember<Set>(o, T(v)); };
  } else if constexpr (kind == tkLString) {
    p.GetStr = [](TObject* o) -> std::string { return qk_detail::ReadMember<Get>(o); };
    if constexpr (writable) p.SetStr = [](TObject* o, const std::string& v) { qk_detail::WriteMember<Set>(o, v); };
  } else if constexpr (kind == tkClass) {
    p.GetObj = [](TObject* o) -> TObject* { return qk_detail::ReadMember<Get>(o); };
    if constexpr (writable) {
      p.SetObj = [](TObject* o, TObject* v) {
        using C = std::remove_pointer_t<T>;
        qk_detail::WriteMember<Set>(o, static_cast<C*>(qk_detail::CheckObjectClass(v, C::StaticClass())));
      };
    }
  } else if constexpr (kind == tkMethod) {
    p.GetMethod = [](TObject* o) -> TMethodBase { return qk_detail::ReadMember<Get>(o); };
    if constexpr (writable) {
      p.SetMethod = [](TObject* o, const TMethodBase& v) { qk_detail::WriteMember<Set>(o, T::FromErased(v)); };
    }
  } else {
    p.GetOrd = [](TObject* o) -> std::int64_t { return qk_detail::ToOrd<T>(qk_detail::ReadMember<Get>(o)); };
    if constexpr (writable) {
      p.SetOrd = [](TObject* o, std::int64_t v) { qk_detail::WriteMember<Set>(o, qk_detail::FromOrd<T>(v)); };
    }
  }
  return p;
}

template <auto Fn>
constexpr TPropInfo TPropInfo::Stored() const noexcept {
  TPropInfo p = *this;
  p.IsStoredFn = [](TObject* o) -> bool { return qk_detail::ReadMember<Fn>(o); };
  return p;
}

// A published method: an event handler that form files name.
template <auto Member>
constexpr TMethodInfo PublishedMethod(std::string_view name) {
  using Class = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
  using Signature = typename qk_detail::TMemberTraits<decltype(Member)>::Signature;
  TMethodInfo m;
  m.Name = name;
  m.Signature = &typeid(Signature);
  m.Key = []() noexcept { return TMemberKey::Of<Member>(); };
  m.Make = [](TObject* instance) noexcept -> TMethodBase {
    return TMethod<Signature>::template Of<Member>(static_cast<Class*>(instance));
  };
  return m;
}

// A published field holding a component reference.
template <auto Field>
constexpr TFieldInfo PublishedField(std::string_view name) {
  using M = qk_detail::TMemberOf<decltype(Field)>;
  using C = std::remove_pointer_t<typename M::Value>;
  TFieldInfo f;
  f.Name = name;
  f.FieldClass = &C::StaticClass;
  f.Set = [](TObject* instance, TObject* value) {
    static_cast<typename M::Class*>(instance)->*Field = static_cast<C*>(qk_detail::CheckObjectClass(value, C::StaticClass()));
  };
  return f;
}
