#pragma once
// Text routines of the runtime: Format with its argument records, integer
// conversions, case mapping and comparison, trimming and file-name parts.
//
// Strings are std::string holding bytes; indexes are 0-based. Case mapping and
// case-insensitive comparison act on ASCII letters only, which keeps UTF-8
// text intact; every name the library compares is ASCII.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

// One argument of Format: an integer, a floating-point value, a text, a
// character or a pointer. 32-bit integers and narrower keep their width, so
// that %x and %u of a negative value show 32 bits as the original does.
class TVarRec {
public:
  enum TKind : std::uint8_t { vtInteger, vtInt64, vtExtended, vtString, vtChar, vtPointer };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  constexpr TVarRec(T value) noexcept
      : FKind(Is32Bit<T>() ? vtInteger : vtInt64), FInt(static_cast<std::int64_t>(value)) {
    if constexpr (Is32Bit<T>()) FInt = static_cast<std::int32_t>(value);
  }
  template <class E>
    requires std::is_enum_v<E>
  constexpr TVarRec(E value) noexcept : TVarRec(static_cast<std::underlying_type_t<E>>(value)) {}
  constexpr TVarRec(double value) noexcept : FKind(vtExtended), FFloat(value) {}
  constexpr TVarRec(long double value) noexcept : FKind(vtExtended), FFloat(double(value)) {}
  constexpr TVarRec(std::string_view text) noexcept : FKind(vtString), FText(text) {}
  constexpr TVarRec(const char* text) noexcept : FKind(vtString), FText(text ? text : "") {}
  TVarRec(const std::string& text) noexcept : FKind(vtString), FText(text) {}
  constexpr TVarRec(char c) noexcept : FKind(vtChar), FChar(c) {}
  constexpr TVarRec(const void* p) noexcept : FKind(vtPointer), FPointer(p) {}
  constexpr TVarRec(std::nullptr_t) noexcept : FKind(vtPointer) {}
  TVarRec(bool) = delete;  // Format has no conversion for Booleans

  constexpr TKind Kind() const noexcept { return FKind; }
  constexpr std::int64_t AsInt64() const noexcept { return FInt; }
  constexpr double AsFloat() const noexcept { return FFloat; }
  constexpr std::string_view AsString() const noexcept { return FText; }
  constexpr char AsChar() const noexcept { return FChar; }
  constexpr const void* AsPointer() const noexcept { return FPointer; }

private:
  template <class T>
  static constexpr bool Is32Bit() {
    return std::is_signed_v<T> ? sizeof(T) <= 4 : sizeof(T) < 4;
  }

  TKind FKind;
  std::int64_t FInt = 0;
  double FFloat = 0;
  std::string_view FText;
  char FChar = 0;
  const void* FPointer = nullptr;
};

// A text argument refers to the caller's string, so an argument list lives
// only inside the call it is written in: Format(fmt, {IntToStr(n)}).
using TVarRecs = std::initializer_list<TVarRec>;

// Format(fmt, {args...}): "%" [index ":"] ["-"] [width] ["." precision] type,
// with type one of d u x e f g n p s (either case) and "*" taking a width,
// precision or index from the arguments; "%%" is a percent sign. Floating
// values round half away from zero on their decimal digits. A specifier that
// does not fit its argument raises EConvertError.
std::string Format(std::string_view fmt, TVarRecs args);

template <std::integral T>
std::string IntToStr(T value) {
  return std::to_string(value);
}

// Upper-case hexadecimal, at least `digits` long, of the value's bits at its
// own width: 32 bits for 32-bit values and narrower (IntToHex(-1, 1) is
// "FFFFFFFF"), 64 bits for wider ones.
namespace qk_detail {
std::string HexDigits(std::uint64_t bits, int minDigits);
}
template <std::integral T>
std::string IntToHex(T value, int digits) {
  if constexpr (sizeof(T) <= 4) {
    return qk_detail::HexDigits(static_cast<std::uint32_t>(value), digits);
  } else {
    return qk_detail::HexDigits(static_cast<std::uint64_t>(value), digits);
  }
}

// Decimal with an optional sign, or hexadecimal after "$" or "0x"; leading
// blanks are skipped, nothing may follow. Raises EConvertError otherwise.
std::int32_t StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
std::int32_t StrToIntDef(std::string_view s, std::int32_t fallback);
bool TryStrToInt(std::string_view s, std::int32_t& value);
bool TryStrToInt64(std::string_view s, std::int64_t& value);

std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);
int CompareStr(std::string_view a, std::string_view b);   // case-sensitive, <0, 0 or >0
int CompareText(std::string_view a, std::string_view b);  // without regard to case
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// Trimming removes blanks and control characters (codes up to 32).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// File-name parts; the path delimiter is "/".
std::string ExtractFileExt(std::string_view fileName);   // ".bmp", with the dot
std::string ExtractFileName(std::string_view fileName);  // the part after the last "/"
std::string ExtractFilePath(std::string_view fileName);  // up to and with the last "/"
std::string ChangeFileExt(std::string_view fileName, std::string_view ext);
