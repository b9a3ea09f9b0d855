/*
 * Checks text formatting, conversions between integers and text, and the helpers for case,
 * trimming and file names. Most tests are tables that pair an input with its exact output, so a
 * new case is one more row. Malformed input is expected to raise EConvertError, or to come back as
 * false or a default from the variants made for that. The message texts are compared too, so
 * rewording one breaks a test.
 */
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace {

// Both strings are built when the table is, so an exception from any Format call ends the test
// before the comparisons start.
struct FormatCase {
  std::string Expected;
  std::string Actual;
};

TEST(Format, Conversions) {
  // The width of the argument decides how many digits appear: this 64-bit -1 prints as sixteen F
  // digits with %x, while the 32-bit literal -1 gives eight.
  const std::int64_t minus1 = -1;
  // Precision on an integer counts digits without the sign, so -7 with %.3d gives -007. An
  // asterisk takes the width or precision from the arguments, ahead of the value: %*d with {5, 42}
  // prints 42 in five columns. A prefix such as 1: picks an argument by its index, counted from 0.
  const FormatCase cases[] = {
      {"plain", Format("plain", {})},
      {"100%", Format("100%%", {})},
      {"Primary Surface cannot be made", Format("%s cannot be made", {"Primary Surface"})},
      {"Display mode cannot be changed (640x480 8bit)",
       Format("Display mode cannot be changed (%dx%d %dbit)", {640, 480, 8})},
      {"Unknown Error (-2005532671)", Format("Unknown Error (%d)", {std::int32_t(0x88760001u)})},
      {"[   42]", Format("[%5d]", {42})},
      {"[42   ]", Format("[%-5d]", {42})},
      {"[-007]", Format("[%.3d]", {-7})},
      {"Time: 01:02:03", Format("Time: %.2d:%.2d:%.2d", {1, 2, 3})},
      {"4294967295", Format("%u", {-1})},
      {"FFFFFFFF", Format("%x", {-1})},
      {"FFFFFFFFFFFFFFFF", Format("%x", {minus1})},
      {"00FF", Format("%.4x", {255})},
      {"-9223372036854775808", Format("%d", {INT64_MIN})},
      {"4294967295", Format("%d", {0xFFFFFFFFu})},
      {"ab", Format("%.2s", {"abc"})},
      {"x", Format("%s", {'x'})},
      {"b a", Format("%1:s %0:s", {"a", "b"})},
      {"a b a", Format("%s %s %0:s", {"a", "b"})},
      {"   42", Format("%*d", {5, 42})},
      {"0000000000000000", Format("%p", {nullptr})},
      {"std", Format("%s", {std::string("std")})},
      {"[  b]", Format("[%1:3s]", {"a", "b"})},
      {"[7  ]", Format("[%-*d]", {3, 7})},
      {"[007]", Format("[%.*d]", {3, 7})},
      {"18446744073709551615", Format("%u", {minus1})},
      {"2.5", Format("%s", {Format("%g", {2.5L})})},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

// The tie goes away from zero: 0.125 gives 0.13, where rounding to even would give 0.12. A result
// that rounds to zero loses its minus sign, as -0.001 does.
TEST(Format, FloatsRoundHalfAwayFromZeroOnTheirDigits) {
  // With %e the precision counts all significant digits, so %.3e gives 1.23. With %g it also
  // decides when the exponent form starts: 1234 fits four digits and stays plain, 123456 does not
  // and becomes 1.235E5. The default is 15 digits, so 1e14 stays plain and 1e15 does not. Small
  // values switch between 0.00001 and 0.000001.
  const FormatCase cases[] = {
      {"3.14", Format("%.2f", {3.14159})},
      {"0.13", Format("%.2f", {0.125})},
      {"-0.13", Format("%.2f", {-0.125})},
      {"1.00", Format("%.2f", {1.005})},  // 1.005 is stored just below the half
      {"10.0", Format("%.1f", {9.96})},
      {"1", Format("%.0f", {0.5})},
      {"0.00", Format("%.2f", {-0.001})},
      {"2.50", Format("%f", {2.5})},
      {"1,234,567", Format("%.0n", {1234567.0})},
      {"-1,234.50", Format("%n", {-1234.5})},
      {"1.23450000000000E+003", Format("%e", {1234.5})},
      {"-1.23E-004", Format("%.3e", {-0.00012345})},
      {"0.000E+000", Format("%.4e", {0.0})},
      {"1.5 sec", Format("%.4g sec", {1.5})},
      {"12.35 sec", Format("%.4g sec", {12.3456})},
      {"0.00001234", Format("%.4g", {0.00001234})},
      {"1.234E-6", Format("%.4g", {0.000001234})},
      {"1.235E5", Format("%.4g", {123456.0})},
      {"1234", Format("%.4g", {1234.0})},
      {"0.0001", Format("%g", {0.0001})},
      {"0.00001", Format("%g", {0.00001})},
      {"1E-6", Format("%g", {0.000001})},
      {"100000000000000", Format("%g", {1e14})},
      {"1E15", Format("%g", {1e15})},
      {"1.0E+001", Format("%.2e", {9.96})},
      {"0", Format("%g", {0.0})},
      {"INF", Format("%.2f", {std::numeric_limits<double>::infinity()})},
      {"NAN", Format("%.2f", {std::numeric_limits<double>::quiet_NaN()})},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

TEST(Format, RaisesOnSpecifiersThatDoNotFit) {
  const char* bad[] = {"%d", "%s", "%", "%5", "%z", "%.2f"};
  // Three of these are broken in themselves: two end before a conversion letter and one has an
  // unknown letter. The others are well formed but get an argument of the wrong kind: an integer
  // for %.2f, a null pointer for %d and %s.
  for (const char* fmt : bad) {
    SCOPED_TRACE(fmt);
    EXPECT_THROW(Format(fmt, {std::string_view(fmt) == "%.2f" ? TVarRec(1) : TVarRec(nullptr)}), EConvertError);
  }
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  try {
    Format("%d", {"text"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Format '%d' invalid or incompatible with argument");
  }
}

TEST(Integers, ToAndFromText) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum and never shortens the number. Narrow signed types widen to 32
  // bits first, so a signed char of -1 also gives eight F digits.
  EXPECT_EQ(IntToHex(-1, 4), "FFFFFFFF");
  EXPECT_EQ(IntToHex(std::int64_t(-1), 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x88760001u, 8), "88760001");
  EXPECT_EQ(IntToHex(static_cast<signed char>(-1), 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(-1LL, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToStr(18446744073709551615ull), "18446744073709551615");

  // Hexadecimal text is read as a 32-bit pattern, so $FFFFFFFF is -1, while decimal text must lie
  // in the signed range and 2147483648 fails. Leading blanks are accepted, trailing ones are not.
  struct {
    const char* Text;
    bool Valid;
    std::int32_t Value;
  } cases[] = {
      {"42", true, 42},         {"  -7", true, -7},     {"+5", true, 5},
      {"$FF", true, 255},       {"0x10", true, 16},     {"$FFFFFFFF", true, -1},
      {"-2147483648", true, INT32_MIN},                 {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0}, {"12a", false, 0},      {"", false, 0},
      {"5 ", false, 0},         {"$", false, 0},        {"$100000000", false, 0},
      {"--5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.Text, value), c.Valid);
    // What a failed TryStrToInt leaves in value is not checked.
    if (c.Valid) {
      EXPECT_EQ(value, c.Value);
      EXPECT_EQ(StrToInt(c.Text), c.Value);
    } else {
      EXPECT_THROW(StrToInt(c.Text), EConvertError);
      EXPECT_EQ(StrToIntDef(c.Text, -99), -99);
    }
  }
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
  }
}

TEST(Text, CaseTrimmingAndFileNames) {
  EXPECT_EQ(AnsiLowerCase("Wave1"), "wave1");
  EXPECT_EQ(AnsiUpperCase("VantrelPictureCollection"), "VANTRELPICTURECOLLECTION");
  // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
  // the \x84 escape.
  EXPECT_EQ(AnsiLowerCase("\xC3\x84" "B"), "\xC3\x84" "b");  // UTF-8 bytes pass unchanged
  EXPECT_TRUE(SameText("Boss", "bOSS"));
  EXPECT_FALSE(SameText("Boss", "Bos"));
  EXPECT_LT(CompareText("apple", "BANANA"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_NE(CompareStr("abc", "ABC"), 0);

  EXPECT_EQ(Trim("  a b\t\r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");

  // A dot in a directory name does not start an extension; the search stops at the last slash.
  EXPECT_EQ(ExtractFileExt("pics.d/hero.BMP"), ".BMP");
  EXPECT_EQ(ExtractFileExt("pics.d/hero"), "");
  EXPECT_EQ(ExtractFileName("a/b/c.qkg"), "c.qkg");
  EXPECT_EQ(ExtractFilePath("a/b/c.qkg"), "a/b/");
  EXPECT_EQ(ExtractFilePath("c.qkg"), "");
  EXPECT_EQ(ChangeFileExt("a.b/c", ".qkw"), "a.b/c.qkw");
  EXPECT_EQ(ChangeFileExt("c.wav", ".qkw"), "c.qkw");
}

}  // namespace
