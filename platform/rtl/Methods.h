#pragma once
// Method pointers: an object and one of its member functions, the type of
// every event. Two method pointers are equal when they name the same member
// function of the same object, so a listener can be found again and removed.
//
//   class TGame : public TObject { ... void Tick(TObject* Sender); };
//   TNotifyEvent OnTimer = Method<&TGame::Tick>(game);
//   if (OnTimer) OnTimer(timer);
//   OnTimer == Method<&TGame::Tick>(game);   // true
//
// A parameter passed by reference (bool& Done) is the original's var
// parameter. Calling an unassigned method pointer raises EAccessViolation.

#include <cstddef>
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

template <class Signature>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
public:
  // The code half: a function that calls the member on the data half.
  using TCode = R (*)(void* data, A... args);

  constexpr TMethod() noexcept = default;
  constexpr TMethod(std::nullptr_t) noexcept {}
  constexpr TMethod(void* data, TCode code) noexcept : FData(data), FCode(code) {}

  template <auto Member, class C>
  static TMethod Of(C* object) noexcept {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    Target* target = object;  // adjusts a derived pointer to the member's class
    return TMethod(const_cast<void*>(static_cast<const void*>(target)), &Call<Member>);
  }

  R operator()(A... args) const {
    if (!FCode) RaiseNilMethod();
    return FCode(FData, std::forward<A>(args)...);
  }

  constexpr explicit operator bool() const noexcept { return FCode != nullptr; }
  friend constexpr bool operator==(const TMethod&, const TMethod&) = default;

  constexpr void* Data() const noexcept { return FData; }
  constexpr TCode Code() const noexcept { return FCode; }

private:
  template <auto Member>
  static R Call(void* data, A... args) {
    using Target = typename qk_detail::TMemberTraits<decltype(Member)>::Class;
    return (static_cast<Target*>(data)->*Member)(std::forward<A>(args)...);
  }

  void* FData = nullptr;
  TCode FCode = nullptr;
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
