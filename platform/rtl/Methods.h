#pragma once
// Method pointers: an object and one of its member functions, the type of
// every event. Two method pointers are equal when they name the same member
// function of the same object, so a listener can be found again and removed.
// Two members with identical bodies stay apart unless the linker folds the
// functions themselves (identical-code folding of all functions is not used).
//
//   class TGame : public TObject { ... void Tick(TObject* Sender); };
//   TNotifyEvent OnTimer = Method<&TGame::Tick>(game);
//   if (OnTimer) OnTimer(timer);
//   OnTimer == Method<&TGame::Tick>(game);   // true
//
// A parameter passed by reference (bool& Done) is the original's var
// parameter. Calling an unassigned method pointer raises EAccessViolation.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

class TObject;

[[noreturn]] void RaiseNilMethod();

namespace qk_detail {
template <class M>
struct TMemberTraits;
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Signature = R(A...);
};
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...) const> {
  using Class = const C;
  using Signature = R(A...);
};
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...) noexcept> : TMemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct TMemberTraits<R (C::*)(A...) const noexcept> : TMemberTraits<R (C::*)(A...) const> {};
}  // namespace qk_detail

// The identity of a member function: the bytes of its member pointer, which
// name the function itself (or its slot, for a virtual one) whichever library
// made the method pointer, and whether a virtual member is named through its
// own class or a descendant.
struct TMemberKey {
  std::uintptr_t Words[2] = {0, 0};
  friend constexpr bool operator==(const TMemberKey&, const TMemberKey&) = default;

  template <auto Member>
  static TMemberKey Of() noexcept {
    static_assert(sizeof(Member) <= sizeof(Words));
    TMemberKey key;
    auto member = Member;
    std::memcpy(key.Words, &member, sizeof member);
    return key;
  }
};

// What every method pointer holds, whatever its signature: the object, the
// code that calls the member on it, and the member's identity. The published
// tables keep event values in this form together with their signature.
class TMethodBase {
public:
  constexpr TMethodBase() noexcept = default;
  constexpr TMethodBase(std::nullptr_t) noexcept {}

  constexpr explicit operator bool() const noexcept { return FCode != nullptr; }
  friend constexpr bool operator==(const TMethodBase& a, const TMethodBase& b) noexcept {
    return a.FData == b.FData && a.FKey == b.FKey;
  }

  // The object the method is called on, and the member called.
  constexpr void* Data() const noexcept { return FData; }
  constexpr const TMemberKey& Key() const noexcept { return FKey; }

protected:
  using TErasedCode = void (*)();
  constexpr TMethodBase(void* data, TErasedCode code, TMemberKey key) noexcept : FData(data), FCode(code), FKey(key) {}

  void* FData = nullptr;
  TErasedCode FCode = nullptr;  // a TMethod's caller, its signature erased
  TMemberKey FKey;
};

template <class Signature>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> : public TMethodBase {
public:
  constexpr TMethod() noexcept = default;
  constexpr TMethod(std::nullptr_t) noexcept {}

  template <auto Member, class C>
  static TMethod Of(C* object) noexcept {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    Target* target = object;  // adjusts a derived pointer to the member's class
    return TMethod(const_cast<void*>(static_cast<const void*>(target)), &Call<Member>, TMemberKey::Of<Member>());
  }

  // The method pointer held by an erased one. The caller vouches that it was
  // made with this signature (the published tables check signatures first).
  static TMethod FromErased(const TMethodBase& erased) noexcept {
    TMethod method;
    static_cast<TMethodBase&>(method) = erased;
    return method;
  }

  R operator()(A... args) const {
    if (!FCode) RaiseNilMethod();
    return reinterpret_cast<TCode>(FCode)(FData, std::forward<A>(args)...);
  }

private:
  using TCode = R (*)(void* data, A... args);

  TMethod(void* data, TCode code, TMemberKey key) noexcept
      : TMethodBase(data, reinterpret_cast<TErasedCode>(code), key) {}

  template <auto Member>
  static R Call(void* data, A... args) {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    return (static_cast<Target*>(data)->*Member)(std::forward<A>(args)...);
  }
};

// Method<&TClass::Member>(object): the method pointer of that member on that
// object, its type following the member's signature.
template <auto Member, class C>
auto Method(C* object) noexcept {
  using Signature = typename qk_detail::TMemberTraits<decltype(Member)>::Signature;
  return TMethod<Signature>::template Of<Member>(object);
}

constexpr bool Assigned(const TMethodBase& method) noexcept { return static_cast<bool>(method); }

using TNotifyEvent = TMethod<void(TObject* Sender)>;
