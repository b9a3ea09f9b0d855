/*
 * Formats values into text from a percent-style pattern, parses integers, and supplies ASCII case
 * mapping, comparison, trimming and path helpers. Format makes a formatter for one call, which
 * copies plain text through and converts arguments picked by a running index. Floating-point
 * values pass through one decimal record: the digits are produced once, rounded as text, then laid
 * out in fixed, scientific or general notation. The integer parsers share one syntax scanner and
 * differ in their range checks, with the raising and fallback variants built on the Try functions.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"

using qk_detail::HexDigits;

namespace {

[[noreturn]] void RaiseFormatError(std::string_view fmt) {
  throw EConvertError(SysConst::SInvalidFormat, {fmt});
}

// Pads with leading zeros and never cuts: 7 with 3 gives "007", 1234 with 3 stays "1234". The -1
// that stands for an unwritten precision adds nothing.
std::string DecimalDigits(std::uint64_t value, int minDigits) {
  std::string digits = std::to_string(value);
  if (int(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return digits;
}

// The decimal digits of a finite, non-negative value: 18 significant digits
// (what the original's extended-precision conversion gives) and the power of
// ten of the first one, so that value = 0.d1d2d3... * 10^(Exponent + 1).
struct TDecimal {
  std::string Digits;  // "0" for zero
  int Exponent = 0;
};

// Lets snprintf do the conversion and takes its text apart: 1234.5 prints as
// "1.23450000000000000e+03", giving Digits "123450000000000000" and Exponent 3. A minus sign would
// shift the positions read here, so callers pass fabs, and FormatFloat has already dealt with NaN
// and infinities.
TDecimal ToDecimal(double value) {
  constexpr int kSignificant = 18;
  TDecimal d;
  if (value == 0) {
    d.Digits = "0";
    return d;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", kSignificant - 1, value);
  // buffer is "d.ddddde[+-]xx"
  std::string_view text(buffer);
  std::size_t e = text.find('e');
  d.Digits = std::string(1, text[0]) + std::string(text.substr(2, e - 2));
  d.Exponent = std::atoi(buffer + e + 1);
  return d;
}

// Keeps the first `count` digits, rounding half away from zero; a carry out
// of the first digit raises the exponent. A count below zero keeps nothing.
void RoundDigits(TDecimal& d, int count) {
  // Nothing to drop; DigitAt later supplies the places missing on the right as zeros.
  if (count >= int(d.Digits.size())) return;
  // In FormatFixed a negative count means the value is below a tenth of the last decimal shown, so
  // it cannot round up: 0.004 with one decimal has Exponent -3 and count -1.
  if (count < 0) {
    d.Digits = "0";
    return;
  }
  // Only the first dropped digit decides. With count 0 that is the leading digit: 0.5 without
  // decimals loses its 5, and the carry then makes "1" with Exponent 0.
  bool up = d.Digits[count] >= '5';
  d.Digits.resize(count);
  // The carry runs left through the nines: 9.996 with count 3 goes from "999" to "000" to "1000",
  // and Exponent from 0 to 1.
  if (up) {
    int i = count - 1;
    while (i >= 0 && d.Digits[i] == '9') d.Digits[i--] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {  // 99.9 became 100: one digit more, one power of ten up
      d.Digits.insert(0, 1, '1');
      ++d.Exponent;
    }
  }
  if (d.Digits.empty()) d.Digits = "0";
}

// Treats the digits as endless by answering '0' outside the stored ones. A negative index falls on
// the zeros after the point of a small value: 0.05 has Exponent -2, so its first decimal asks for
// index -1.
char DigitAt(const TDecimal& d, int index) {
  return index >= 0 && index < int(d.Digits.size()) ? d.Digits[index] : '0';
}

std::string GroupThousands(const std::string& intPart) {
  std::string out;
  int n = int(intPart.size());
  for (int i = 0; i < n; ++i) {
    // A comma goes where a multiple of three digits remains: "1234567" gets one before index 1 and
    // one before index 4.
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += intPart[i];
  }
  return out;
}

bool IsZeroDigits(const TDecimal& d) {
  return std::all_of(d.Digits.begin(), d.Digits.end(), [](char c) { return c == '0'; });
}

// Fixed notation with `decimals` digits after the point.
std::string FormatFixed(double value, int decimals, bool thousands) {
  TDecimal d = ToDecimal(std::fabs(value));
  bool zero = value == 0;
  if (!zero) {
    // Exponent + 1 digits stand before the point, so the count ends at the last decimal wanted:
    // 1234.567 with 2 decimals keeps 3 + 1 + 2 = 6 digits, "123457".
    RoundDigits(d, d.Exponent + 1 + decimals);
    // Rounding can leave only zeros; noting it here drops the minus sign, so -0.001 with 2
    // decimals gives "0.00".
    zero = IsZeroDigits(d);
  }
  std::string intPart;
  // Exponent must be read after rounding, as a carry can raise it: 0.996 with 2 decimals goes from
  // -1 to 0 and prints "1.00".
  if (zero || d.Exponent < 0) {
    intPart = "0";
  } else {
    for (int i = 0; i <= d.Exponent; ++i) intPart += DigitAt(d, i);
  }
  if (thousands) intPart = GroupThousands(intPart);
  std::string out = (value < 0 && !zero) ? "-" : "";
  out += intPart;
  if (decimals > 0) {
    out += '.';
    for (int i = 1; i <= decimals; ++i) out += zero ? '0' : DigitAt(d, d.Exponent + i);
  }
  return out;
}

std::string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::string out = "E";
  if (exponent < 0) {
    out += '-';
  } else if (plusSign) {
    out += '+';
  }
  out += DecimalDigits(std::uint64_t(std::abs(exponent)), minDigits);
  return out;
}

// Scientific notation "-d.ddddE+ddd" with `precision` digits in all.
std::string FormatExponent(double value, int precision) {
  // The precision includes the digit before the point: 1234.5 with 4 gives "1.235E+003".
  precision = std::clamp(precision, 1, 18);
  TDecimal d = ToDecimal(std::fabs(value));
  if (value != 0) RoundDigits(d, precision);
  std::string out = value < 0 ? "-" : "";
  out += DigitAt(d, 0);
  if (precision > 1) {
    out += '.';
    for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
  }
  return out + ExponentText(value == 0 ? 0 : d.Exponent, 3, true);
}

// The shortest of fixed and scientific notation with `precision`
// significant digits, trailing zeros removed.
std::string FormatGeneral(double value, int precision) {
  precision = std::clamp(precision, 1, 18);
  if (value == 0) return "0";
  TDecimal d = ToDecimal(std::fabs(value));
  RoundDigits(d, precision);
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  int digits = int(d.Digits.size());
  // The choice rests on the rounded value: 999.9 with precision 3 becomes 1000, whose Exponent 3
  // is no longer below 3, and prints as "1E3". At the small end 0.00001 (Exponent -5) stays fixed,
  // while 0.000001 gives "1E-6".
  if (d.Exponent < precision && d.Exponent >= -5) {
    if (d.Exponent < 0) {
      out += "0.";
      // Exponent -1 means the first digit follows the point directly, so 0.00123 with Exponent -3
      // needs two zeros.
      out.append(-d.Exponent - 1, '0');
      out += d.Digits;
    } else {
      // DigitAt puts back integer zeros that were stripped above: 1200 is held as "12" with
      // Exponent 3.
      for (int i = 0; i <= d.Exponent; ++i) out += DigitAt(d, i);
      if (digits > d.Exponent + 1) out += '.' + d.Digits.substr(d.Exponent + 1);
    }
    return out;
  }
  out += d.Digits[0];
  if (digits > 1) out += '.' + d.Digits.substr(1);
  return out + ExponentText(d.Exponent, 1, false);
}

// A negative precision means none was written. For F and N the precision counts decimals, for E
// and G significant digits, hence the different defaults. NaN and infinities must leave before the
// switch because ToDecimal can only split ordinary digits.
std::string FormatFloat(char type, double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  switch (type) {
    case 'F': return FormatFixed(value, precision < 0 ? 2 : std::min(precision, 18), false);
    case 'N': return FormatFixed(value, precision < 0 ? 2 : std::min(precision, 18), true);
    case 'E': return FormatExponent(value, precision < 0 ? 15 : precision);
    default: return FormatGeneral(value, precision < 0 ? 15 : precision);
  }
}

// Walks the pattern once with a cursor that Specifier and ReadNumber advance by reference.
// FArgIndex is not reset, so an object serves one Run. The pattern and text arguments are held as
// views and must outlive it.
class TFormatter {
public:
  TFormatter(std::string_view fmt, TVarRecs args) : FFmt(fmt), FArgs(args.begin(), args.end()) {}

  std::string Run() {
    std::string out;
    std::size_t i = 0;
    while (i < FFmt.size()) {
      std::size_t percent = FFmt.find('%', i);
      if (percent == std::string_view::npos) {
        out.append(FFmt.substr(i));
        break;
      }
      out.append(FFmt.substr(i, percent - i));
      i = percent + 1;
      if (i < FFmt.size() && FFmt[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      // A lone percent at the end of the pattern also gets here and raises, since Specifier finds
      // no type letter.
      out += Specifier(i);
    }
    return out;
  }

private:
  // Reads digits or "*" at i; -1 when neither is there.
  int ReadNumber(std::size_t& i) {
    if (i < FFmt.size() && FFmt[i] == '*') {
      ++i;
      const TVarRec& arg = NextArg();
      // Only a 32-bit integer can stand behind "*"; an Int64 argument raises.
      if (arg.Kind() != TVarRec::vtInteger) RaiseFormatError(FFmt);
      return int(arg.AsInt64());
    }
    // -1 lets Specifier tell a missing number from a written 0.
    if (i >= FFmt.size() || FFmt[i] < '0' || FFmt[i] > '9') return -1;
    int value = 0;
    while (i < FFmt.size() && FFmt[i] >= '0' && FFmt[i] <= '9') {
      // The cap of 1048576 keeps the next step, at most 10485769, within int however many digits
      // follow.
      value = std::min(value * 10 + (FFmt[i] - '0'), 1 << 20);
      ++i;
    }
    return value;
  }

  // Also catches an index prefix that points past the list, because Specifier stores it untested.
  const TVarRec& NextArg() {
    if (FArgIndex >= FArgs.size()) RaiseFormatError(FFmt);
    return FArgs[FArgIndex++];
  }

  // The first number stays ambiguous until the next character: in "%5d" it is the width, in
  // "%1:5d" the argument index, and the width is read afterwards. Arguments are taken in written
  // order, so "%*.*f" consumes width, precision and then the value.
  std::string Specifier(std::size_t& i) {
    bool left = false;
    int width = ReadNumber(i);
    if (i < FFmt.size() && FFmt[i] == ':') {  // the number was an argument index
      if (width < 0) RaiseFormatError(FFmt);
      // Moves the running index itself, so later specifiers go on from there: "%1:s %s" takes
      // arguments 1 and 2.
      FArgIndex = std::size_t(width);
      ++i;
      width = -1;
    }
    if (width < 0) {
      if (i < FFmt.size() && FFmt[i] == '-') {
        left = true;
        ++i;
      }
      width = ReadNumber(i);
    }
    int precision = -1;
    if (i < FFmt.size() && FFmt[i] == '.') {
      ++i;
      // A point without digits means precision 0, which differs from the -1 of no point at all:
      // "%.s" gives an empty text.
      precision = std::max(ReadNumber(i), 0);
    }
    if (i >= FFmt.size()) RaiseFormatError(FFmt);
    char type = char(FFmt[i] >= 'a' && FFmt[i] <= 'z' ? FFmt[i] - 'a' + 'A' : FFmt[i]);
    ++i;
    std::string text = Convert(type, precision, NextArg());
    // Width only pads; a longer text is kept whole.
    if (width > int(text.size())) {
      text.insert(left ? text.size() : 0, width - text.size(), ' ');
    }
    return text;
  }

  // Each case leaves the switch by break when the argument's kind does not fit the type letter,
  // and an unknown letter does the same, so all mismatches meet at the raise below.
  std::string Convert(char type, int precision, const TVarRec& arg) {
    bool integer = arg.Kind() == TVarRec::vtInteger || arg.Kind() == TVarRec::vtInt64;
    bool is32 = arg.Kind() == TVarRec::vtInteger;
    std::int64_t v = arg.AsInt64();
    switch (type) {
      case 'D': {
        if (!integer) break;
        // Negating in unsigned arithmetic also covers the smallest 64-bit value, whose magnitude
        // 2^63 has no signed counterpart.
        std::uint64_t magnitude = v < 0 ? ~std::uint64_t(v) + 1 : std::uint64_t(v);
        return (v < 0 ? "-" : "") + DecimalDigits(magnitude, precision);
      }
      case 'U':
        if (!integer) break;
        // A 32-bit argument is stored sign-extended, so its upper half must be cut off first: -1
        // prints as 4294967295.
        return DecimalDigits(is32 ? std::uint32_t(v) : std::uint64_t(v), precision);
      case 'X':
        if (!integer) break;
        return HexDigits(is32 ? std::uint32_t(v) : std::uint64_t(v), precision);
      case 'E':
      case 'F':
      case 'G':
      case 'N':
        if (arg.Kind() != TVarRec::vtExtended) break;
        return FormatFloat(type, arg.AsFloat(), precision);
      case 'P':
        if (arg.Kind() != TVarRec::vtPointer) break;
        return HexDigits(reinterpret_cast<std::uintptr_t>(arg.AsPointer()), 16);
      case 'S': {
        std::string text;
        if (arg.Kind() == TVarRec::vtString) {
          text = std::string(arg.AsString());
        } else if (arg.Kind() == TVarRec::vtChar) {
          text = std::string(1, arg.AsChar());
        } else {
          break;
        }
        // For text the precision is a maximum length in bytes.
        if (precision >= 0 && precision < int(text.size())) text.resize(precision);
        return text;
      }
      default:
        break;
    }
    RaiseFormatError(FFmt);
  }

  std::string_view FFmt;
  std::vector<TVarRec> FArgs;
  std::size_t FArgIndex = 0;
};

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// The cast matters where char is signed: bytes from 0x80 up would be negative, count as blanks,
// and be trimmed off UTF-8 text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Parses the integer syntax of StrToInt into a 64-bit magnitude; `hex`
// tells whether it was written in hexadecimal.
bool ParseInteger(std::string_view s, bool& negative, bool& hex, std::uint64_t& magnitude) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  negative = false;
  // The sign comes before any prefix, so "-$10" is -16. A second sign fails, because from_chars
  // accepts none for an unsigned type.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    // A bare "x" works as a prefix too: "x1F" is 31.
    hex = true;
    ++i;
  }
  if (i >= s.size()) return false;
  auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, hex ? 16 : 10);
  // Both tests are needed: ec reports missing digits or a value beyond 64 bits, and end shows
  // leftovers, as in "12a".
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::string Format(std::string_view fmt, TVarRecs args) { return TFormatter(fmt, args).Run(); }

std::string qk_detail::HexDigits(std::uint64_t value, int minDigits) {
  // 64 bits need at most 16 hexadecimal digits. to_chars writes no terminator, so the string is
  // built from the range up to end.
  char buffer[17];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  std::string digits(buffer, end);
  std::transform(digits.begin(), digits.end(), digits.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  if (int(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return digits;
}


// The output is assigned only on success; on false the caller's variable keeps its content.
bool TryStrToInt64(std::string_view s, std::int64_t& value) {
  bool negative, hex;
  std::uint64_t magnitude;
  if (!ParseInteger(s, negative, hex, magnitude)) return false;
  if (hex) {  // hexadecimal gives the bits, a leading minus negates them
    value = std::int64_t(negative ? ~magnitude + 1 : magnitude);
    return true;
  }
  constexpr std::uint64_t kMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further: 9223372036854775808 passes only with a minus.
  if (magnitude > kMax + (negative ? 1 : 0)) return false;
  value = negative ? std::int64_t(~magnitude + 1) : std::int64_t(magnitude);
  return true;
}

bool TryStrToInt(std::string_view s, std::int32_t& value) {
  bool negative, hex;
  std::uint64_t magnitude;
  if (!ParseInteger(s, negative, hex, magnitude)) return false;
  if (hex) {
    // Hexadecimal input may fill all 32 bits, so "$FFFFFFFF" gives -1, while the decimal
    // 4294967295 is refused below.
    if (magnitude > 0xFFFFFFFFu) return false;
    std::uint32_t bits = std::uint32_t(magnitude);
    value = std::int32_t(negative ? ~bits + 1 : bits);
    return true;
  }
  if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return false;
  value = negative ? std::int32_t(~std::uint32_t(magnitude) + 1) : std::int32_t(magnitude);
  return true;
}

std::int32_t StrToInt(std::string_view s) {
  std::int32_t value;
  if (!TryStrToInt(s, value)) throw EConvertError(SysConst::SInvalidInteger, {s});
  return value;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t value;
  if (!TryStrToInt64(s, value)) throw EConvertError(SysConst::SInvalidInteger, {s});
  return value;
}

std::int32_t StrToIntDef(std::string_view s, std::int32_t fallback) {
  std::int32_t value;
  return TryStrToInt(s, value) ? value : fallback;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}

std::string AnsiLowerCase(std::string_view s) { return LowerCase(s); }
std::string AnsiUpperCase(std::string_view s) { return UpperCase(s); }

int CompareStr(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// Folds to lower case before comparing, which settles the order against characters between the two
// letter ranges: "_" (95) sorts before "A", compared as 97. When the common part is equal, the
// shorter text comes first.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = LowerChar(a[i]), cb = LowerChar(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return CompareStr(a, b); }
int AnsiCompareText(std::string_view a, std::string_view b) { return CompareText(a, b); }
// Folding never changes the length, so unequal sizes settle the answer without a scan.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool AnsiSameText(std::string_view a, std::string_view b) { return SameText(a, b); }

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

namespace {
// Position of the extension's dot, or npos when the last part has none.
std::size_t ExtensionDot(std::string_view fileName) {
  // Searching for both characters at once keeps a dot in a directory name from counting: in
  // "dir.d/file" the last hit is the slash, so there is no extension.
  std::size_t dot = fileName.find_last_of("./");
  return dot != std::string_view::npos && fileName[dot] == '.' ? dot : std::string_view::npos;
}
}  // namespace

std::string ExtractFileExt(std::string_view fileName) {
  std::size_t dot = ExtensionDot(fileName);
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot));
}

std::string ExtractFileName(std::string_view fileName) {
  std::size_t slash = fileName.rfind('/');
  return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view fileName) {
  std::size_t slash = fileName.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(fileName.substr(0, slash + 1));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
  std::size_t dot = ExtensionDot(fileName);
  // Without an extension dot is npos, and substr then keeps the whole name. The new extension is
  // appended as given, so it must bring its own dot.
  return std::string(fileName.substr(0, dot)) + std::string(ext);
}
