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

template <class Signature>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
public:
  constexpr TMethod() noexcept = default;
  constexpr TMethod(std::nullptr_t) noexcept {}

  template <auto Member, class C>
  static TMethod Of(C* object) noexcept {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    Target* target = object;  // adjusts a derived pointer to the member's class
    return TMethod(const_cast<void*>(static_cast<const void*>(target)), &Call<Member>, TMemberKey::Of<Member>());
  }

  R operator()(A... args) const {
    if (!FCode) RaiseNilMethod();
    return FCode(FData, std::forward<A>(args)...);
  }

  constexpr explicit operator bool() const noexcept { return FCode != nullptr; }
  friend constexpr bool operator==(const TMethod& a, const TMethod& b) noexcept {
    return a.FData == b.FData && a.FKey == b.FKey;
  }

  // The object the method is called on.
  constexpr void* Data() const noexcept { return FData; }

private:
  using TCode = R (*)(void* data, A... args);

  constexpr TMethod(void* data, TCode code, TMemberKey key) noexcept : FData(data), FCode(code), FKey(key) {}

  template <auto Member>
  static R Call(void* data, A... args) {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    return (static_cast<Target*>(data)->*Member)(std::forward<A>(args)...);
  }

  void* FData = nullptr;
  TCode FCode = nullptr;  // calls the member on FData
  TMemberKey FKey;
};

// Method<&TClass::Member>(object): the method pointer of that member on that
// object, its type following the member's signature.
template <auto Member, class C>
auto Method(C* object) noexcept {
  using Signature = typename qk_detail::TMemberTraits<decltype(Member)>::Signature;
  return TMethod<Signature>::template Of<Member>(object);
}

template <class Signature>
constexpr bool Assigned(const TMethod<Signature>& method) noexcept {
  return static_cast<bool>(method);
}

using TNotifyEvent = TMethod<void(TObject* Sender)>;
