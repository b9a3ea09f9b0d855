/*
 * Checks rounding, truncation, division, wrapping arithmetic and shifts against exact expected
 * values. The tests share no state and can run in any order. Where no result can be given they
 * expect an exception: EInvalidOp from the conversions, EDivByZero or EIntOverflow from division.
 * A few static_asserts pin result types and compile-time use.
 */
#include "platform/rtl/Numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/rtl/Exceptions.h"

namespace {

// 0.49999999999999994 is the largest double below one half. Adding 0.5 to it in double arithmetic
// gives 1.0, so rounding by adding a half and cutting would return 1 instead of 0.
TEST(Numbers, RoundGoesToTheEvenNeighbourAtHalves) {
  struct {
    double Value;
    std::int64_t Expected;
  } cases[] = {
      {0.5, 0},   {1.5, 2},           {2.5, 2},   {3.5, 4},         {-0.5, 0},
      {-1.5, -2}, {-2.5, -2},         {2.4999, 2}, {2.5000001, 3},  {-2.6, -3},
      {0.0, 0},   {1e15 + 0.5, 1000000000000000}, {4503599627370497.0, 4503599627370497},
      {0.49999999999999994, 0}, {-0.49999999999999994, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.Value), c.Expected) << c.Value;
}

TEST(Numbers, TruncCutsTowardZero) {
  EXPECT_EQ(Trunc(1.7), 1);
  EXPECT_EQ(Trunc(-1.7), -1);
  EXPECT_EQ(Trunc(-0.2), 0);
}

// The valid range is lopsided: -2^63 is an INT64 value and converts, while 2^63 is one too many
// and raises.
TEST(Numbers, ConversionsOutsideAnInt64Raise) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 9223372036854775808.0, -9.3e18};
  for (double v : bad) {
    EXPECT_THROW(Round(v), EInvalidOp) << v;
    EXPECT_THROW(Trunc(v), EInvalidOp) << v;
  }
  EXPECT_EQ(Trunc(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Round(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(Round(9223372036854774784.0), 9223372036854774784);  // the largest double below 2^63
}

TEST(Numbers, DivAndModTruncateAndRaiseWhereTheProcessorTraps) {
  EXPECT_EQ(Div(-7, 2), -3);
  EXPECT_EQ(Mod(-7, 2), -1);
  EXPECT_EQ(Div(7, -2), -3);
  EXPECT_EQ(Mod(7, -2), 1);
  EXPECT_EQ(Div(std::int64_t(-9), 4), -2);
  EXPECT_EQ(Div(std::uint32_t(0xFFFFFFFFu), 2), 0x7FFFFFFF);  // a Cardinal divides in 64 bits
  static_assert(std::is_same_v<decltype(Div(1, 2)), std::int32_t>);
  static_assert(std::is_same_v<decltype(Mod(std::int64_t(1), 2)), std::int64_t>);
  EXPECT_THROW(Div(1, 0), EDivByZero);
  EXPECT_THROW(Mod(1, 0), EDivByZero);
  // The quotient would be 2147483648, one more than INT32_MAX. Mod raises as well, although the
  // mathematical remainder is 0.
  EXPECT_THROW(Div(INT32_MIN, -1), EIntOverflow);
  EXPECT_THROW(Mod(INT32_MIN, -1), EIntOverflow);
  EXPECT_THROW(Div(INT64_MIN, -1), EIntOverflow);
}

TEST(Numbers, ThirtyTwoBitArithmeticWrapsAround) {
  EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
  // The product is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(WrapMul(0x10000, 0x10000), 0);
  EXPECT_EQ(WrapMul(-1, INT32_MIN), INT32_MIN);
  EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(Wrap32(0x100000005LL), 5);
  EXPECT_EQ(Wrap32(0xFFFFFFFFLL), -1);
  static_assert(WrapAdd(INT32_MAX, 2) == INT32_MIN + 1);
}

TEST(Numbers, ShiftsUseTheLowFiveBitsAndShrIsLogical) {
  EXPECT_EQ(Shr(-1, 28), 15);
  EXPECT_EQ(Shr(-8, 1), 0x7FFFFFFC);
  EXPECT_EQ(Shl(1, 31), INT32_MIN);
  EXPECT_EQ(Shl(1, 32), 1);
  // Only the low five bits of the count matter: 33 becomes 1, so 3 turns into 6.
  EXPECT_EQ(Shl(3u, 33), 6u);
  EXPECT_EQ(Shr(0x80000000u, 31), 1u);
}

}  // namespace
