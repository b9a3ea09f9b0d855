// Conversion between binary component streams and their text form.
//
// Binary to text walks the stream value by value through TReader and renders
// each value as it comes; text to binary is a small recursive-descent parser
// over the bytes of the text that writes each value through TWriter as soon
// as it is recognised. Both directions bound the nesting of components,
// lists and collections by kMaxFilerNesting, so that neither a hostile stream
// nor a hostile text can exhaust the call stack.

#include "platform/vcl/FormText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr int kIndentStep = 2;
// Characters of a string per line before it continues with " +".
constexpr std::size_t kStringChunk = 64;
// Bytes of binary data per line; shorter data stays on the property's line.
constexpr std::size_t kBinaryLine = 32;
constexpr std::size_t kMaxShortString = 255;

// ---------------------------------------------------------------------------
// Floating-point values as text

// The digits of a value in fixed notation: 1.5, 0.001, 100.0.
std::string FixedText(const std::string& digits, int exponent) {
  if (exponent < 0) return "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
  std::size_t whole = std::size_t(exponent) + 1;
  std::string text = digits.substr(0, std::min(whole, digits.size()));
  text.append(whole - text.size(), '0');
  text += '.';
  text += digits.size() > whole ? digits.substr(whole) : "0";
  return text;
}

// The digits of a value in scientific notation: 1E20, 2.5E-7.
std::string ScientificText(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "E" + std::to_string(exponent);
}

// Renders what std::to_chars gives in scientific form ("-1.25e+02": the
// shortest digits that read back to the same value) in this format's style:
// always with '.' or 'E', so that the text reads back as a floating value.
std::string DecimalText(std::string_view scientific) {
  std::string sign;
  std::size_t i = 0;
  if (scientific[0] == '-') {
    sign = "-";
    i = 1;
  }
  std::size_t e = scientific.find('e');
  std::string digits;
  for (; i < e; i++) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  std::size_t expStart = e + 1 + (scientific[e + 1] == '+' ? 1 : 0);
  int exponent = 0;
  std::from_chars(scientific.data() + expStart, scientific.data() + scientific.size(), exponent);
  bool fixed = exponent >= -4 && exponent < 15;
  return sign + (fixed ? FixedText(digits, exponent) : ScientificText(digits, exponent));
}

// The shortest text that reads back to exactly this value at its own
// precision. Infinities and NaNs have no text form.
template <class F>
std::string FloatText(F value) {
  if (!std::isfinite(value)) throw EReadError(RTLConsts::SInvalidProperty);
  char buffer[64];
  std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return DecimalText(std::string_view(buffer, std::size_t(result.ptr - buffer)));
}

// ---------------------------------------------------------------------------
// Binary to text

bool IsObjectWord(std::string_view word) {
  return SameText(word, "object") || SameText(word, "inherited") || SameText(word, "inline");
}

// Whether a character goes inside quotes; every other one is written as #n.
// Wide strings keep only ASCII inside quotes: the text is bytes, and #n keeps
// each UTF-16 code unit exact.
bool IsLiteral(std::uint32_t code, bool wide) { return code >= 32 && code != '\'' && (!wide || code < 128); }

class TBinaryToText {
public:
  explicit TBinaryToText(TStream* input) : FInput(input), FReader(NewOwned<TReader>(input)) {}

  std::string Convert() {
    FReader->ReadSignature();
    Component(0);
    return std::move(FText);
  }

private:
  void Enter() {
    if (++FDepth > kMaxFilerNesting) throw EReadError(RTLConsts::SInvalidImage);
  }
  void Leave() { --FDepth; }

  void NewLine(int indent) {
    FText += kLineBreak;
    FText.append(std::size_t(indent), ' ');
  }

  static std::string_view Keyword(TFilerFlags flags) {
    if (flags.Contains(ffInherited)) return "inherited";
    if (flags.Contains(ffInline)) return "inline";
    return "object";
  }

  void Component(int indent) {
    TFilerFlags flags;
    std::int32_t childPos = 0;
    FReader->ReadPrefix(flags, childPos);
    std::string className = FReader->ReadName("the class name");
    std::string name = FReader->ReadName("the component name", false, true);
    Enter();
    FText.append(std::size_t(indent), ' ');
    FText += Keyword(flags);
    FText += ' ';
    if (!name.empty()) FText += name + ": ";
    FText += className;
    if (flags.Contains(ffChildPos)) FText += " [" + std::to_string(childPos) + "]";
    FText += kLineBreak;
    while (!FReader->EndOfList()) Property(indent + kIndentStep);
    FReader->ReadListEnd();
    while (!FReader->EndOfList()) Component(indent + kIndentStep);
    FReader->ReadListEnd();
    FText.append(std::size_t(indent), ' ');
    FText += "end";
    FText += kLineBreak;
    Leave();
  }

  // One "Name = value" line (or more, for values that span lines). A
  // property named like a word that begins or ends an object has no text
  // form: the text reader would take it for that word.
  void Property(int indent) {
    const std::int64_t at = FReader->Position();
    std::string name = FReader->ReadName("the property name", true);
    if (IsObjectWord(name) || SameText(name, "end")) {
      throw EReadError(std::string(RTLConsts::SInvalidImage) + ": the property name at offset " + std::to_string(at) +
                       " is the word " + name);
    }
    FText.append(std::size_t(indent), ' ');
    FText += name;
    FText += " = ";
    Value(indent, true);
    FText += kLineBreak;
  }

  // A value on a line indented by indent; afterName tells whether the line
  // begins with "Name = " or with the value itself (a list element).
  void Value(int indent, bool afterName) {
    switch (FReader->NextValue()) {
      case vaList: List(indent); break;
      case vaInt8:
      case vaInt16:
      case vaInt32: FText += std::to_string(FReader->ReadInteger()); break;
      case vaInt64: FText += std::to_string(FReader->ReadInt64()); break;
      // A double has no text form of its own: it is written at extended
      // precision, exactly, and reads back as an extended value.
      case vaExtended:
      case vaDouble: FText += FloatText(FReader->ReadFloat()); break;
      case vaSingle: FText += FloatText(FReader->ReadSingle()) + "s"; break;
      case vaCurrency: FText += std::to_string(FReader->ReadCurrency()) + "c"; break;
      case vaDate: FText += FloatText(FReader->ReadDate()) + "d"; break;
      case vaString:
      case vaLString:
      case vaUTF8String: String(FReader->ReadString(), false, indent, afterName); break;
      case vaWString: String(FReader->ReadWideString(), true, indent, afterName); break;
      case vaIdent: Ident(afterName); break;
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull: FText += FReader->ReadIdent(); break;
      case vaSet: Set(); break;
      case vaBinary: Binary(indent); break;
      case vaCollection: Collection(indent); break;
      default: throw EReadError(RTLConsts::SInvalidImage);
    }
  }

  // An identifier value, dotted for a component of another form; in a list
  // "Null" stands for the null value, which ends a list in the binary form.
  void Ident(bool afterName) {
    FReader->ReadValue();
    const std::int64_t at = FReader->Position();
    std::string ident = FReader->ReadName("the identifier", true);
    if (!afterName && SameText(ident, "Null")) {
      throw EReadError(std::string(RTLConsts::SInvalidImage) + ": the identifier at offset " + std::to_string(at) +
                       " is Null in a list");
    }
    FText += ident;
  }

  void List(int indent) {
    FReader->ReadListBegin();
    Enter();
    FText += '(';
    while (!FReader->EndOfList()) {
      NewLine(indent + kIndentStep);
      Value(indent + kIndentStep, false);
    }
    FText += ')';
    FReader->ReadListEnd();
    Leave();
  }

  // Strings of more than kStringChunk characters continue on further lines,
  // one level deeper than the line they belong to.
  template <class S>
  void String(const S& s, bool wide, int indent, bool afterName) {
    if (s.empty()) {
      FText += "''";
      return;
    }
    int lineIndent = indent + kIndentStep;
    if (s.size() > kStringChunk && afterName) NewLine(lineIndent);
    for (std::size_t start = 0; start < s.size(); start += kStringChunk) {
      if (start > 0) {
        FText += " +";
        NewLine(lineIndent);
      }
      Chunk(s, start, std::min(s.size(), start + kStringChunk), wide);
    }
  }

  template <class S>
  void Chunk(const S& s, std::size_t begin, std::size_t end, bool wide) {
    bool quoted = false;
    for (std::size_t i = begin; i < end; i++) {
      std::uint32_t code = std::uint32_t(std::make_unsigned_t<typename S::value_type>(s[i]));
      if (IsLiteral(code, wide) != quoted) {
        FText += '\'';
        quoted = !quoted;
      }
      if (quoted) {
        FText += char(code);
      } else {
        FText += '#' + std::to_string(code);
      }
    }
    if (quoted) FText += '\'';
  }

  void Set() {
    FReader->ReadValue();
    FText += '[';
    for (std::string name = FReader->ReadName("the set element", false, true); !name.empty();) {
      FText += name;
      name = FReader->ReadName("the set element", false, true);
      if (!name.empty()) FText += ", ";
    }
    FText += ']';
  }

  // The count of a binary value is read raw, so it is checked here against
  // what the stream still holds before anything is allocated for it.
  std::vector<std::uint8_t> BinaryData() {
    FReader->ReadValue();
    std::uint8_t countBytes[4];
    FReader->Read(countBytes, 4);
    auto count = GetLE<std::int32_t>(countBytes);
    if (count < 0 || count > FInput->Size() - FReader->Position()) throw EReadError(RTLConsts::SInvalidImage);
    std::vector<std::uint8_t> data(std::size_t(count), 0);
    if (count > 0) FReader->Read(data.data(), count);
    return data;
  }

  void Hex(const std::vector<std::uint8_t>& data, std::size_t begin, std::size_t end) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = begin; i < end; i++) {
      FText += kDigits[data[i] >> 4];
      FText += kDigits[data[i] & 15];
    }
  }

  void Binary(int indent) {
    std::vector<std::uint8_t> data = BinaryData();
    FText += '{';
    if (data.size() < kBinaryLine) {
      Hex(data, 0, data.size());
    } else {
      for (std::size_t start = 0; start < data.size(); start += kBinaryLine) {
        NewLine(indent + kIndentStep);
        Hex(data, start, std::min(data.size(), start + kBinaryLine));
      }
    }
    FText += '}';
  }

  void Collection(int indent) {
    FReader->ReadValue();
    Enter();
    FText += '<';
    while (!FReader->EndOfList()) Item(indent + kIndentStep);
    FText += '>';
    FReader->ReadListEnd();
    Leave();
  }

  // An item: an optional index, then its properties as a list.
  void Item(int indent) {
    NewLine(indent);
    FText += "item";
    TValueType next = FReader->NextValue();
    if (next == vaInt8 || next == vaInt16 || next == vaInt32) {
      FText += " [" + std::to_string(FReader->ReadInteger()) + "]";
    }
    FReader->ReadListBegin();
    FText += kLineBreak;
    while (!FReader->EndOfList()) Property(indent + kIndentStep);
    FReader->ReadListEnd();
    FText.append(std::size_t(indent), ' ');
    FText += "end";
  }

  TStream* FInput;
  TOwned<TReader> FReader;
  std::string FText;
  int FDepth = 0;
};

// ---------------------------------------------------------------------------
// Text to binary

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Appends a code point as UTF-16.
void AppendUtf16(std::u16string& out, std::uint32_t code) {
  if (code < 0x10000) {
    out += char16_t(code);
  } else {
    code -= 0x10000;
    out += char16_t(0xD800 + (code >> 10));
    out += char16_t(0xDC00 + (code & 0x3FF));
  }
}

// The length of the UTF-8 sequence at s[i] and its code point, or 0 when
// the bytes there are no well-formed sequence.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, std::uint32_t& code) {
  auto byte = [&](std::size_t k) { return std::uint8_t(s[k]); };
  std::uint8_t lead = byte(i);
  std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; k++) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  bool invalid = code > 0x10FFFF || (code >= 0xD800 && code < 0xE000);
  return overlong || invalid ? 0 : length;
}

// Literal bytes of a string that also holds characters beyond 255 are taken
// as UTF-8; a byte that starts no valid sequence stands for itself (Latin-1),
// so that nothing is lost.
void AppendUtf8(std::u16string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t code = std::uint8_t(s[i]);
    std::size_t length = code < 0x80 ? 1 : Utf8Sequence(s, i, code);
    if (length == 0) {
      code = std::uint8_t(s[i]);
      length = 1;
    }
    AppendUtf16(out, code);
    i += length;
  }
}

// A string being assembled from quoted runs and #n characters. It stays a
// byte string unless a character beyond 255 turns up.
struct TStringValue {
  std::string Narrow;
  std::u16string Wide;
  std::string Pending;  // literal bytes not yet added to Wide
  bool NeedsWide = false;

  void AddLiteral(char c) {
    Narrow += c;
    Pending += c;
  }
  void AddCode(std::uint32_t code) {
    AppendUtf8(Wide, Pending);
    Pending.clear();
    Wide += char16_t(code);
    if (code > 255) NeedsWide = true;
    Narrow += char(code);
  }
  void WriteTo(TWriter* writer) {
    if (!NeedsWide) {
      writer->WriteString(Narrow);
      return;
    }
    AppendUtf8(Wide, Pending);
    Pending.clear();
    writer->WriteWideString(Wide);
  }
};

template <class F>
F CLibraryFloat(const char* text) {
  if constexpr (std::is_same_v<F, float>) {
    return std::strtof(text, nullptr);
  } else if constexpr (std::is_same_v<F, double>) {
    return std::strtod(text, nullptr);
  } else {
    return std::strtold(text, nullptr);
  }
}

// A number as it is spelled: sign, digits, notation and type suffix.
struct TNumberText {
  bool Negative = false;
  bool Hex = false;
  bool Float = false;  // has '.' or an exponent
  char Suffix = 0;     // 'c', 's', 'd' or 0
  std::string Digits;
};

class TTextToBinary {
public:
  TTextToBinary(std::string text, TWriter* writer) : FText(std::move(text)), FWriter(writer) {}

  // Converts the first object of the text; returns the bytes it took.
  // A whole file's text has nothing but blanks after its object.
  std::size_t Convert(TTextEnd end) {
    FWriter->WriteSignature();
    Object();
    if (end == TTextEnd::File) {
      SkipBlanks();
      if (!AtEnd()) Error(RTLConsts::STextAfterEnd);
    }
    return FPos;
  }

private:
  // -- scanning

  char Current() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
  bool AtEnd() const { return FPos >= FText.size(); }

  void SkipBlanks() {
    while (FPos < FText.size() && std::uint8_t(FText[FPos]) <= ' ') {
      if (FText[FPos] == '\n') FLine++;
      FPos++;
    }
  }

  char PeekChar() {
    SkipBlanks();
    return Current();
  }

  // The line of the last character that is not blank: where an unexpected
  // end of the text is reported.
  int LastTextLine() const {
    std::size_t last = FText.size();
    while (last > 0 && std::uint8_t(FText[last - 1]) <= ' ') last--;
    return 1 + int(std::count(FText.begin(), FText.begin() + std::ptrdiff_t(last), '\n'));
  }

  [[noreturn]] void Error(std::string_view what) {
    throw EParserError(RTLConsts::SParseError, {what, AtEnd() ? LastTextLine() : FLine});
  }
  [[noreturn]] void CharExpected(char c) { Error(Format(RTLConsts::SCharExpected, {std::string(1, c)})); }
  [[noreturn]] void SymbolExpected(std::string_view symbol) { Error(Format(RTLConsts::SSymbolExpected, {symbol})); }

  void Expect(char c) {
    if (PeekChar() != c) CharExpected(c);
    FPos++;
  }

  // The identifier at the position, without taking it; empty when there is
  // none.
  std::string_view NextWord() {
    SkipBlanks();
    std::size_t end = FPos;
    if (end < FText.size() && IsIdentStart(FText[end])) {
      while (end < FText.size() && IsIdentChar(FText[end])) end++;
    }
    return std::string_view(FText).substr(FPos, end - FPos);
  }

  std::string Identifier() {
    std::string word(NextWord());
    if (word.empty() || word.size() > kMaxShortString) Error(RTLConsts::SIdentifierExpected);
    FPos += word.size();
    return word;
  }

  // Identifiers joined by dots, as in Font.Name.
  std::string DottedName() {
    std::string name = Identifier();
    while (Current() == '.' && FPos + 1 < FText.size() && IsIdentStart(FText[FPos + 1])) {
      FPos++;
      name += "." + Identifier();
    }
    if (name.size() > kMaxShortString) Error(RTLConsts::SIdentifierExpected);
    return name;
  }

  void Enter() {
    if (++FDepth > kMaxFilerNesting) Error(RTLConsts::SInvalidImage);
  }
  void Leave() { --FDepth; }

  // -- components

  // The word that ends a component or an item; the end of the text is
  // reported as its absence.
  bool AtEndWord() {
    std::string_view word = NextWord();
    if (AtEnd()) SymbolExpected("end");
    return SameText(word, "end");
  }

  void Object() {
    std::string keyword = Identifier();
    TFilerFlags flags;
    if (SameText(keyword, "inherited")) flags.Include(ffInherited);
    if (SameText(keyword, "inline")) flags.Include(ffInline);
    if (!IsObjectWord(keyword)) SymbolExpected("object");
    Enter();
    ObjectHeader(flags);
    while (!AtEndWord() && !IsObjectWord(NextWord())) Property();
    FWriter->WriteListEnd();
    while (!AtEndWord()) Object();
    FPos += 3;
    FWriter->WriteListEnd();
    Leave();
  }

  // "Name: TClass [n]" or "TClass".
  void ObjectHeader(TFilerFlags flags) {
    std::string name;
    std::string className = Identifier();
    if (PeekChar() == ':') {
      FPos++;
      name = className;
      className = Identifier();
    }
    std::int32_t childPos = 0;
    if (PeekChar() == '[') {
      FPos++;
      childPos = IntegerIndex();
      flags.Include(ffChildPos);
    }
    FWriter->WriteComponentHeader(flags, childPos, className, name);
  }

  // The n of "[n]" after its '['.
  std::int32_t IntegerIndex() {
    TNumberText number = Number();
    std::int64_t value = 0;
    if (number.Float || number.Suffix) Error(RTLConsts::SNumberExpected);
    if (!ToInteger(number, value) || value != std::int32_t(value)) OutOfRange(number, "-2147483648", "2147483647");
    Expect(']');
    return std::int32_t(value);
  }

  void Property() {
    std::string name = DottedName();
    Expect('=');
    FWriter->WritePropName(name);
    Value();
  }

  // -- values

  // A value; inList tells whether it is an element of a list, where the
  // null value cannot stand: its byte is the one that ends the list.
  void Value(bool inList = false) {
    char c = PeekChar();
    if (c == '\'' || c == '#') {
      String();
    } else if (IsDigit(c) || c == '-' || c == '+' || c == '$') {
      NumberValue();
    } else if (c == '[') {
      Set();
    } else if (c == '(') {
      List();
    } else if (c == '{') {
      Binary();
    } else if (c == '<') {
      Collection();
    } else if (IsIdentStart(c)) {
      std::string ident = DottedName();
      if (inList && SameText(ident, "Null")) Error(RTLConsts::SInvalidProperty);
      FWriter->WriteIdent(ident);
    } else {
      Error(RTLConsts::SInvalidProperty);
    }
  }

  // Quoted runs and #n characters written next to each other form one part;
  // parts joined by '+' form the string.
  void String() {
    TStringValue value;
    for (;;) {
      while (Current() == '\'' || Current() == '#') {
        if (Current() == '\'') {
          QuotedRun(value);
        } else {
          value.AddCode(CharCode());
        }
      }
      if (PeekChar() != '+') break;
      FPos++;
      char next = PeekChar();
      if (next != '\'' && next != '#') Error(RTLConsts::SStringExpected);
    }
    value.WriteTo(FWriter);
  }

  // 'text', in which a doubled quote stands for one quote.
  void QuotedRun(TStringValue& value) {
    FPos++;
    for (;;) {
      char c = Current();
      if (AtEnd() || c == '\r' || c == '\n') Error(RTLConsts::SInvalidString);
      FPos++;
      if (c == '\'') {
        if (Current() != '\'') return;
        FPos++;
      }
      value.AddLiteral(c);
    }
  }

  // #n or #$n: one character by its code, up to 65535.
  std::uint32_t CharCode() {
    FPos++;
    bool hex = Current() == '$';
    if (hex) FPos++;
    std::size_t start = FPos;
    while (hex ? IsHexDigit(Current()) : IsDigit(Current())) FPos++;
    std::uint32_t code = 0;
    const char* first = FText.data() + start;
    const char* last = FText.data() + FPos;
    std::from_chars_result result = std::from_chars(first, last, code, hex ? 16 : 10);
    if (start == FPos || result.ec != std::errc() || code > 0xFFFF) Error(RTLConsts::SInvalidString);
    return code;
  }

  void Digits(bool hex, TNumberText& number) {
    std::size_t start = FPos;
    while (hex ? IsHexDigit(Current()) : IsDigit(Current())) FPos++;
    if (start == FPos) Error(RTLConsts::SNumberExpected);
    number.Digits.append(FText, start, FPos - start);
  }

  // Optional sign, then $hex or decimal digits with an optional fraction
  // and exponent, then an optional type suffix.
  TNumberText Number() {
    TNumberText number;
    char c = PeekChar();
    if (c == '-' || c == '+') {
      number.Negative = c == '-';
      FPos++;
    }
    number.Hex = Current() == '$';
    if (number.Hex) FPos++;
    Digits(number.Hex, number);
    if (!number.Hex) Fraction(number);
    char suffix = char(Current() | 0x20);
    if (!number.Hex && (suffix == 'c' || suffix == 's' || suffix == 'd')) {
      number.Suffix = suffix;
      FPos++;
    }
    if (IsIdentChar(Current()) || Current() == '.') Error(RTLConsts::SNumberExpected);
    return number;
  }

  void Fraction(TNumberText& number) {
    if (Current() == '.') {
      number.Float = true;
      number.Digits += '.';
      FPos++;
      if (IsDigit(Current())) Digits(false, number);
    }
    if (Current() == 'e' || Current() == 'E') {
      number.Float = true;
      number.Digits += 'e';
      FPos++;
      if (Current() == '-' || Current() == '+') number.Digits += FText[FPos++];
      Digits(false, number);
    }
  }

  // A number well spelled that its type cannot hold, with the type's range.
  [[noreturn]] void OutOfRange(const TNumberText& number, std::string_view low, std::string_view high) {
    const std::string spelled = (number.Negative ? "-" : "") + std::string(number.Hex ? "$" : "") + number.Digits;
    Error(Format(RTLConsts::SNumberOutOfRange, {spelled, low, high}));
  }
  template <class F>
  [[noreturn]] void FloatOutOfRange(const TNumberText& number) {
    char high[64];
    const auto end = std::to_chars(high, high + sizeof high, std::numeric_limits<F>::max()).ptr;
    OutOfRange(number, "-" + std::string(high, end), std::string(high, end));
  }

  // Decimal integers must fit 64 signed bits; hexadecimal ones are 64-bit
  // patterns, so $FFFFFFFFFFFFFFFF is -1.
  static bool ToInteger(const TNumberText& number, std::int64_t& value) {
    std::uint64_t magnitude = 0;
    const char* first = number.Digits.data();
    const char* last = first + number.Digits.size();
    if (std::from_chars(first, last, magnitude, number.Hex ? 16 : 10).ec != std::errc()) return false;
    std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (number.Negative ? 1 : 0);
    if (!number.Hex && magnitude > limit) return false;
    value = std::int64_t(number.Negative ? 0 - magnitude : magnitude);
    return true;
  }

  // Reads a floating value at F's own precision, so that it is rounded
  // once. Values below F's normal range come back from from_chars as out of
  // range; the C library reads those (a subnormal value or zero) and
  // overflows to infinity, which is refused.
  template <class F>
  F ToFloat(const TNumberText& number) {
    F value = 0;
    const char* first = number.Digits.data();
    std::from_chars_result result = std::from_chars(first, first + number.Digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = CLibraryFloat<F>(first);
    if (result.ec == std::errc::invalid_argument) Error(RTLConsts::SNumberExpected);
    if (!std::isfinite(value)) FloatOutOfRange<F>(number);
    return number.Negative ? -value : value;
  }

  // A currency is its raw count of 1/10000; a count with a fraction is
  // rounded to the nearest count, halves to even.
  std::int64_t ToCurrency(const TNumberText& number) {
    std::int64_t count = 0;
    if (!number.Float) {
      if (!ToInteger(number, count)) Error(RTLConsts::SNumberExpected);
      return count;
    }
    long double rounded = std::nearbyint(ToFloat<long double>(number));
    if (!(rounded >= -0x1p63L && rounded < 0x1p63L)) Error(RTLConsts::SNumberExpected);
    return std::int64_t(rounded);
  }

  void NumberValue() {
    TNumberText number = Number();
    std::int64_t integer = 0;
    switch (number.Suffix) {
      case 'c': FWriter->WriteCurrency(ToCurrency(number)); break;
      case 's': FWriter->WriteSingle(ToFloat<float>(number)); break;
      case 'd': FWriter->WriteDate(ToFloat<double>(number)); break;
      default:
        if (number.Float) {
          FWriter->WriteFloat(ToFloat<long double>(number));
        } else if (ToInteger(number, integer)) {
          FWriter->WriteInteger(integer);
        } else if (number.Hex) {
          OutOfRange(number, "$0", "$FFFFFFFFFFFFFFFF");
        } else {
          OutOfRange(number, "-9223372036854775808", "9223372036854775807");
        }
    }
  }

  void Set() {
    FPos++;
    FWriter->WriteValue(vaSet);
    bool more = PeekChar() != ']';
    while (more) {
      FWriter->WriteStr(Identifier());
      more = PeekChar() == ',';
      if (more) FPos++;
    }
    Expect(']');
    FWriter->WriteStr("");
  }

  void List() {
    FPos++;
    Enter();
    FWriter->WriteListBegin();
    while (PeekChar() != ')') {
      if (AtEnd()) CharExpected(')');
      Value(true);
    }
    FPos++;
    FWriter->WriteListEnd();
    Leave();
  }

  // Hex digit pairs with any blanks between them.
  void Binary() {
    FPos++;
    std::vector<std::uint8_t> data;
    std::string digits;
    while (PeekChar() != '}') {
      if (AtEnd() || !IsHexDigit(Current())) Error(RTLConsts::SInvalidBinary);
      digits += FText[FPos++];
      if (digits.size() == 2) {
        data.push_back(std::uint8_t(HexValue(digits[0]) << 4 | HexValue(digits[1])));
        digits.clear();
      }
    }
    if (!digits.empty() || data.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) {
      Error(RTLConsts::SInvalidBinary);
    }
    FPos++;
    FWriter->WriteBinaryData(data.data(), std::int32_t(data.size()));
  }

  void Collection() {
    FPos++;
    Enter();
    FWriter->WriteValue(vaCollection);
    while (PeekChar() != '>') {
      if (!SameText(NextWord(), "item")) CharExpected('>');
      Item();
    }
    FPos++;
    FWriter->WriteListEnd();
    Leave();
  }

  // "item" or "item [n]", its properties, "end".
  void Item() {
    FPos += 4;
    if (PeekChar() == '[') {
      FPos++;
      FWriter->WriteInteger(IntegerIndex());
    }
    FWriter->WriteListBegin();
    while (!AtEndWord()) Property();
    FPos += 3;
    FWriter->WriteListEnd();
  }

  std::string FText;
  TWriter* FWriter;
  std::size_t FPos = 0;
  int FLine = 1;
  int FDepth = 0;
};

// The rest of a stream from its position.
std::string ReadRest(TStream* input) {
  std::int64_t left = std::max<std::int64_t>(0, input->Size() - input->Position());
  std::string text;
  while (left > 0) {
    std::int32_t count = std::int32_t(std::min<std::int64_t>(left, 1 << 20));
    std::size_t at = text.size();
    text.resize(at + std::size_t(count));
    input->ReadBuffer(text.data() + at, count);
    left -= count;
  }
  return text;
}

// The class name of the root component of a component stream.
std::string RootClassName(TStream* binary) {
  binary->SetPosition(0);
  TOwned<TReader> reader = NewOwned<TReader>(binary);
  reader->ReadSignature();
  TFilerFlags flags;
  std::int32_t childPos = 0;
  reader->ReadPrefix(flags, childPos);
  return reader->ReadStr();
}

}  // namespace

void ObjectBinaryToText(TStream* input, TStream* output) {
  std::string text = TBinaryToText(input).Convert();
  output->WriteBuffer(text.data(), std::int32_t(text.size()));
}

void ObjectTextToBinary(TStream* input, TStream* output, TTextEnd end) {
  std::int64_t start = input->Position();
  std::size_t used = 0;
  {
    TOwned<TWriter> writer = NewOwned<TWriter>(output);
    used = TTextToBinary(ReadRest(input), writer.get()).Convert(end);
    writer->FlushBuffer();  // here, where a failing write can still be reported
  }
  // The input is left just after the object's "end".
  input->SetPosition(start + std::int64_t(used));
}

void ObjectResourceToText(TStream* input, TStream* output) {
  input->ReadResHeader();
  ObjectBinaryToText(input, output);
}

void ObjectTextToResource(TStream* input, TStream* output, TTextEnd end) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(input, binary.get(), end);
  std::string className = RootClassName(binary.get());
  std::int64_t fixup = 0;
  output->WriteResourceHeader(className, fixup);
  output->CopyFrom(binary.get(), 0);
  output->FixupResourceHeader(fixup);
}
