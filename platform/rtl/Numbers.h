#pragma once
// The original's integer and floating-point semantics, made explicit.
//
// - 32-bit arithmetic wraps around: WrapAdd(0x7FFFFFFF, 1) is -0x80000000.
//   Plain C++ arithmetic on int32_t is used only where it cannot overflow.
// - div and mod truncate toward zero (as C++ / and % do); Div and Mod also
//   raise where the processor would trap: EDivByZero for a zero divisor,
//   EIntOverflow for the lowest value divided by -1.
// - shl and shr shift 32-bit values by the count's low five bits; shr is a
//   logical shift, also of negative values.
// - Round rounds halves to the even neighbour, Trunc cuts toward zero; both
//   raise EInvalidOp for values that fit no 64-bit integer.

#include <concepts>
#include <cstdint>
#include <type_traits>

constexpr std::int32_t Wrap32(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapNeg(std::int32_t a) noexcept { return WrapSub(0, a); }

// a / b rounded toward minus infinity (b not 0).
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr std::int32_t Shl(std::int32_t value, int count) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << (count & 31));
}
constexpr std::int32_t Shr(std::int32_t value, int count) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) >> (count & 31));
}
constexpr std::uint32_t Shl(std::uint32_t value, int count) noexcept { return value << (count & 31); }
constexpr std::uint32_t Shr(std::uint32_t value, int count) noexcept { return value >> (count & 31); }

namespace qk_detail {
std::int32_t Quotient(std::int32_t a, std::int32_t b);
std::int64_t Quotient(std::int64_t a, std::int64_t b);
std::int32_t Remainder(std::int32_t a, std::int32_t b);
std::int64_t Remainder(std::int64_t a, std::int64_t b);

// Operands that fit a 32-bit integer divide in 32 bits, others in 64.
template <class T>
concept Fits32 = std::integral<T> && (std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4);
template <class A, class B>
using TDivision = std::conditional_t<Fits32<A> && Fits32<B>, std::int32_t, std::int64_t>;
}  // namespace qk_detail

template <std::integral A, std::integral B>
auto Div(A a, B b) {
  using T = qk_detail::TDivision<A, B>;
  return qk_detail::Quotient(static_cast<T>(a), static_cast<T>(b));
}

template <std::integral A, std::integral B>
auto Mod(A a, B b) {
  using T = qk_detail::TDivision<A, B>;
  return qk_detail::Remainder(static_cast<T>(a), static_cast<T>(b));
}

std::int64_t Round(double value);
std::int64_t Trunc(double value);
