#include "platform/rtl/Numbers.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"

namespace {
template <class T>
void CheckDivision(T a, T b) {
  if (b == 0) throw EDivByZero(SysConst::SDivByZero);
  if (b == -1 && a == std::numeric_limits<T>::min()) throw EIntOverflow(SysConst::SIntOverflow);
}

// The doubles that convert to a 64-bit integer lie in [-2^63, 2^63).
std::int64_t ToInt64(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(value >= -kLimit && value < kLimit)) throw EInvalidOp(SysConst::SInvalidOp);
  return static_cast<std::int64_t>(value);
}
}  // namespace

std::int32_t qk_detail::Quotient(std::int32_t a, std::int32_t b) {
  CheckDivision(a, b);
  return a / b;
}

std::int32_t qk_detail::Remainder(std::int32_t a, std::int32_t b) {
  CheckDivision(a, b);
  return a % b;
}

std::int64_t qk_detail::Quotient(std::int64_t a, std::int64_t b) {
  CheckDivision(a, b);
  return a / b;
}

std::int64_t qk_detail::Remainder(std::int64_t a, std::int64_t b) {
  CheckDivision(a, b);
  return a % b;
}

// To nearest, halves to the even neighbour, whatever rounding mode is set.
// value - floor is exact: both lie within one unit of each other.
std::int64_t Round(double value) {
  double below = std::floor(value);
  double fraction = value - below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0)) below += 1;
  return ToInt64(below);
}

std::int64_t Trunc(double value) { return ToInt64(std::trunc(value)); }
