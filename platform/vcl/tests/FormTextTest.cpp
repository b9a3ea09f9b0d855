// Text form files: component streams rendered as text and parsed back.

#include "platform/vcl/FormText.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/Streams.h"

namespace {

// -- conversions through string streams

std::string BinaryToText(std::string_view binary) {
  // Both streams live for one call only, so no position or data carries over between conversions.
  // Exceptions from the converter pass through to the caller, which the refusal tests depend on.
  TOwned<TStringStream> input = NewOwned<TStringStream>(binary);
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  ObjectBinaryToText(input.get(), output.get());
  return output->DataString();
}

// The counterpart of BinaryToText. It leaves out the third argument, so text behind the root's end
// is not an error here; the tests that want it refused pass TTextEnd::File themselves.
std::string TextToBinary(std::string_view text) {
  TOwned<TStringStream> input = NewOwned<TStringStream>(text);
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  ObjectTextToBinary(input.get(), output.get());
  return output->DataString();
}

// Lines, each ended by the platform's line break.
std::string Lines(std::initializer_list<std::string> lines) {
  // The last line gets its break too, so comparing with a converter's output also checks the break
  // after the final "end".
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// -- raw bytes of a component stream

std::string Byte(int value) { return std::string(1, char(value)); }

// Copies the value's own memory, so T must be trivially copyable. An std::int16_t of 1000 (0x03E8)
// gives the bytes E8 03.
template <class T>
std::string Bytes(T value) {  // little-endian, as the machine stores it
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &value, sizeof(T));
  return s;
}

// A long double takes more than ten bytes in memory, but only the first ten carry the value.
// Cutting the rest keeps padding, whose content is not defined, out of the comparisons.
std::string Extended(long double value) { return Byte(vaExtended) + Bytes(value).substr(0, 10); }
// A length byte, then the characters. The length has to stay within 255: a size of 256 would be
// cut to a length byte of 0.
std::string Short(std::string_view s) { return Byte(int(s.size())) + std::string(s); }
// Byte keeps the low eight bits, so -5 is stored as 0xFB. Values outside -128 to 127 would
// silently turn into other numbers.
std::string Int8(int value) { return Byte(vaInt8) + Byte(value); }

// The count is four bytes wide and counts bytes, not characters: "caf\xC3\xA9" is written with a
// count of 5 though it shows four letters.
std::string Counted(TValueType type, std::string_view s) {
  return Byte(type) + Bytes(std::int32_t(s.size())) + std::string(s);
}

// Here the count is in UTF-16 units, not bytes: two units are counted as 2 and followed by four
// bytes. A character beyond U+FFFF counts as two units.
std::string Wide(std::u16string_view s) {
  std::string bytes = Byte(vaWString) + Bytes(std::int32_t(s.size()));
  for (char16_t c : s) bytes += Bytes(std::uint16_t(c));
  return bytes;
}

// The stream of "object F1: TForm" with the one property P of the value.
std::string FormWith(std::string_view value) {
  // The first closing null ends the property list and the second ends the child list. The
  // signature, class name, component name and property name take 4 + 6 + 3 + 2 bytes, so the
  // value's type byte stands at offset 15; the offsets expected in the name refusals build on
  // this.
  return "TPF0" + Short("TForm") + Short("F1") + Short("P") + std::string(value) + Byte(vaNull) + Byte(vaNull);
}

// The text twin of FormWith: a value's bytes in one and its text in the other describe the same
// form. A value that spans lines brings its own breaks and indents, since only the first line is
// indented here.
std::string FormText(std::string_view value) {
  return Lines({"object F1: TForm", "  P = " + std::string(value), "end"});
}

// The bytes count up from 0, so a lost, repeated or swapped byte shows in the comparison.
// HexText(0, count) is the matching text.
std::string HexBytes(int count) {
  std::string data;
  for (int i = 0; i < count; i++) data += char(i);
  return data;
}

// The digits of the bytes from up to, but not including, to. Byte 31 gives digit 1 (31 >> 4) and
// digit F (31 & 15), so "1F". Values must stay below 256, or the first index would run past the
// digit table.
std::string HexText(int from, int to) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = from; i < to; i++) {
    text += kDigits[i >> 4];
    text += kDigits[i & 15];
  }
  return text;
}

// -- binary to text: every value type

struct TValueCase {
  const char* Name;
  // The value with its leading type byte, but without the property name, which FormWith adds.
  std::string Binary;
  // What follows "P = ", including the line breaks and indents of values that span lines.
  std::string Text;
};

// The rows sit on both sides of each layout limit. A string of 64 characters stays behind the
// equals sign, while one of 65 starts on its own line and is joined with "+". Binary of 31 bytes
// stays on the line, while 32 bytes move to lines of 32 bytes each. Floats with 15 digits before
// the point are written out, and with 16 they turn to an exponent.
std::vector<TValueCase> ValueCases() {
  // As long as a quoted piece gets. A control code such as #13 counts as one character of the 64,
  // not as its three written ones: 63 letters and #13 fill a line, and #10 moves to the next.
  std::string a64(64, 'a');
  // Floats are written with the digits that identify the value at the precision the text is read
  // back with. The extended 0.1 is therefore just "0.1", but a double 0.1 is a slightly different
  // number once widened, hence 0.10000000000000000555. A single keeps its own precision through
  // the "s" suffix, so 0.1f is "0.1s".
  return {
      {"int8", Int8(-5), "-5"},
      {"int16", Byte(vaInt16) + Bytes(std::int16_t(1000)), "1000"},
      {"int32", Byte(vaInt32) + Bytes(std::int32_t(-100000)), "-100000"},
      {"int64", Byte(vaInt64) + Bytes(std::int64_t(5000000000)), "5000000000"},
      {"extended", Extended(1.5L), "1.5"},
      {"extended tenth", Extended(0.1L), "0.1"},
      {"extended large", Extended(1E20L), "1E20"},
      {"extended negative", Extended(-2.5L), "-2.5"},
      {"extended whole", Extended(2.0L), "2.0"},
      {"extended zero", Extended(0.0L), "0.0"},
      {"extended negative zero", Extended(-0.0L), "-0.0"},
      {"extended subnormal", Extended(std::numeric_limits<long double>::denorm_min()), "4E-4951"},
      {"extended small fixed", Extended(0.0001L), "0.0001"},
      {"extended small", Extended(1.5E-7L), "1.5E-7"},
      {"extended fixed limit", Extended(123456789012345.0L), "123456789012345.0"},
      {"extended scientific limit", Extended(1234567890123456.0L), "1.234567890123456E15"},
      {"double exact", Byte(vaDouble) + Bytes(0.5), "0.5"},
      {"double at extended precision", Byte(vaDouble) + Bytes(0.1), "0.10000000000000000555"},
      {"single", Byte(vaSingle) + Bytes(0.1f), "0.1s"},
      {"currency", Byte(vaCurrency) + Bytes(std::int64_t(125000)), "125000c"},
      {"date", Byte(vaDate) + Bytes(45000.25), "45000.25d"},
      {"string with quote", Byte(vaString) + Short("It's"), "'It'#39's'"},
      {"string with line break", Byte(vaString) + Short("a\r\nb"), "'a'#13#10'b'"},
      {"string of controls", Byte(vaString) + Short("\t\x01"), "#9#1"},
      {"empty string", Byte(vaString) + Short(""), "''"},
      {"long string", Counted(vaLString, "abc"), "'abc'"},
      {"utf-8 string", Counted(vaUTF8String, "caf\xC3\xA9"), "'caf\xC3\xA9'"},
      {"wide string", Wide(u"A\u00E9\u4E2D'"), "'A'#233#20013#39"},
      {"empty wide string", Wide(u""), "''"},
      {"64 characters stay on the line", Byte(vaString) + Short(a64), "'" + a64 + "'"},
      {"65 characters continue", Byte(vaString) + Short(a64 + "b"), "\r\n    '" + a64 + "' +\r\n    'b'"},
      {"codes count as characters", Byte(vaString) + Short(std::string(63, 'x') + "\r\nz"),
       "\r\n    '" + std::string(63, 'x') + "'#13 +\r\n    #10'z'"},
      {"ident", Byte(vaIdent) + Short("TimerTimer"), "TimerTimer"},
      {"false", Byte(vaFalse), "False"},
      {"true", Byte(vaTrue), "True"},
      {"nil", Byte(vaNil), "nil"},
      {"null", Byte(vaNull), "Null"},
      {"set", Byte(vaSet) + Short("fsBold") + Short("fsItalic") + Short(""), "[fsBold, fsItalic]"},
      {"empty set", Byte(vaSet) + Short(""), "[]"},
      {"empty list", Byte(vaList) + Byte(vaNull), "()"},
      {"list", Byte(vaList) + Byte(vaString) + Short("one") + Byte(vaString) + Short("two") + Byte(vaNull),
       "(\r\n    'one'\r\n    'two')"},
      {"nested list", Byte(vaList) + Int8(1) + Byte(vaList) + Int8(2) + Byte(vaNull) + Byte(vaNull),
       "(\r\n    1\r\n    (\r\n      2))"},
      {"long string in a list", Byte(vaList) + Byte(vaString) + Short(a64 + "b") + Byte(vaNull),
       "(\r\n    '" + a64 + "' +\r\n      'b')"},
      {"binary", Counted(vaBinary, "\x0A\x0B\x0C"), "{0A0B0C}"},
      {"empty binary", Counted(vaBinary, ""), "{}"},
      {"binary of 31 bytes", Counted(vaBinary, HexBytes(31)), "{" + HexText(0, 31) + "}"},
      {"binary of 32 bytes", Counted(vaBinary, HexBytes(32)), "{\r\n    " + HexText(0, 32) + "}"},
      {"binary of 70 bytes", Counted(vaBinary, HexBytes(70)),
       "{\r\n    " + HexText(0, 32) + "\r\n    " + HexText(32, 64) + "\r\n    " + HexText(64, 70) + "}"},
      {"empty collection", Byte(vaCollection) + Byte(vaNull), "<>"},
      {"collection",
       Byte(vaCollection) + Int8(3) + Byte(vaList) + Short("W") + Int8(1) + Byte(vaNull) + Byte(vaList) +
           Byte(vaNull) + Byte(vaNull),
       "<\r\n    item [3]\r\n      W = 1\r\n    end\r\n    item\r\n    end>"},
  };
}

// One direction only: the text is not parsed back here, because several rows would return as
// another type. A double, for example, is written without a suffix, and a number without one is
// parsed as an extended.
TEST(ObjectBinaryToText, WritesEveryValueType) {
  for (const TValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BinaryToText(FormWith(c.Binary)), FormText(c.Text));
  }
}

TEST(ObjectBinaryToText, WritesComponentHeaders) {
  struct TCase {
    const char* Name;
    // The bytes between the signature and the property list. The low bits of a prefix byte are
    // flags: 1 for inherited, 2 for a child position that follows, 4 for inline. 0xF3 is thus an
    // inherited component with a position, and the position comes before the class name as an
    // integer with its own type byte.
    std::string Header;
    std::string Line;
  } cases[] = {
      {"plain", Short("TForm") + Short("F1"), "object F1: TForm"},
      {"no name", Short("TForm") + Short(""), "object TForm"},
      {"inherited", Byte(0xF1) + Short("TForm") + Short("F1"), "inherited F1: TForm"},
      {"inline", Byte(0xF4) + Short("TForm") + Short("F1"), "inline F1: TForm"},
      {"child position", Byte(0xF2) + Int8(3) + Short("TForm") + Short("F1"), "object F1: TForm [3]"},
      {"inherited child", Byte(0xF3) + Byte(vaInt16) + Bytes(std::int16_t(300)) + Short("TForm") + Short("F1"),
       "inherited F1: TForm [300]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The two nulls are an empty property list and an empty child list, so the header is the only
    // thing that varies.
    EXPECT_EQ(BinaryToText("TPF0" + c.Header + Byte(vaNull) + Byte(vaNull)), Lines({c.Line, "end"}));
  }
}

TEST(ObjectBinaryToText, NestsChildrenAfterProperties) {
  // A child has the same layout as the root but no signature. Its two nulls end its own properties
  // and its own children.
  std::string child = Short("TButton") + Short("B1") + Short("Tag") + Int8(7) + Byte(vaNull) + Byte(vaNull);
  // The null after Left ends the root's properties, which is what makes the next bytes a child and
  // not another property. The last null ends the root's child list.
  std::string binary = "TPF0" + Short("TForm") + Short("F1") + Short("Left") + Int8(1) + Byte(vaNull) + child +
                       Byte(vaNull);
  EXPECT_EQ(BinaryToText(binary),
            Lines({"object F1: TForm", "  Left = 1", "  object B1: TButton", "    Tag = 7", "  end", "end"}));
}

// -- text to binary: what each value becomes

TEST(ObjectTextToBinary, WritesEachValueAsItsType) {
  // One character more than a length byte can count, so the parser has to choose the string type
  // with a four-byte count.
  std::string s256(256, 'q');
  // Integers take the smallest type that holds them: -128 fits int8 and -129 needs int16. Hex
  // digits fill 64 bits and are then read as signed, so $FFFFFFFFFFFFFFFF is -1 and fits int8.
  // Currency is rounded to a whole count, and a half goes to the even neighbour: 12.6c gives 13
  // and 2.5c gives 2.
  struct TCase {
    std::string Text;
    // One code above 255 makes the whole string wide. Its quoted bytes are then decoded as UTF-8
    // where they are valid, so C3 A9 becomes U+00E9. Invalid ones, such as a lone E9, the overlong
    // E0 80 80 or the encoded surrogate ED A0 80, become one unit per byte.
    std::string Binary;
  } cases[] = {
      {"5", Int8(5)},
      {"-128", Int8(-128)},
      {"-129", Byte(vaInt16) + Bytes(std::int16_t(-129))},
      {"$1F", Int8(31)},
      {"-$10", Int8(-16)},
      {"70000", Byte(vaInt32) + Bytes(std::int32_t(70000))},
      {"5000000000", Byte(vaInt64) + Bytes(std::int64_t(5000000000))},
      {"-9223372036854775808", Byte(vaInt64) + Bytes(std::numeric_limits<std::int64_t>::min())},
      {"$FFFFFFFFFFFFFFFF", Int8(-1)},
      {"1.5", Extended(1.5L)},
      {"1e3", Extended(1000.0L)},
      {"1.", Extended(1.0L)},
      {"-0.0", Extended(-0.0L)},
      {"4E-4951", Extended(std::numeric_limits<long double>::denorm_min())},
      {"1E-99999", Extended(0.0L)},
      {"0.1s", Byte(vaSingle) + Bytes(0.1f)},
      {"2S", Byte(vaSingle) + Bytes(2.0f)},
      {"45000.25d", Byte(vaDate) + Bytes(45000.25)},
      {"125000c", Byte(vaCurrency) + Bytes(std::int64_t(125000))},
      {"12.6c", Byte(vaCurrency) + Bytes(std::int64_t(13))},
      {"-12.6c", Byte(vaCurrency) + Bytes(std::int64_t(-13))},
      {"2.5c", Byte(vaCurrency) + Bytes(std::int64_t(2))},
      {"'abc'", Byte(vaString) + Short("abc")},
      {"'a' +\r\n    'b'", Byte(vaString) + Short("ab")},
      {"'It''s'", Byte(vaString) + Short("It's")},
      {"#$41#66", Byte(vaString) + Short("AB")},
      {"#255", Byte(vaString) + Short("\xFF")},
      {"'" + s256 + "'", Counted(vaLString, s256)},
      {"'x'#300", Wide(u"x\u012C")},
      {"#256", Wide(u"\u0100")},
      {"'\xC3\xA9'#300", Wide(u"\u00E9\u012C")},
      {"'\xE9'#300", Wide(u"\u00E9\u012C")},
      {"'\xE0\x80\x80'#300", Wide(u"\u00E0\u0080\u0080\u012C")},
      {"'\xED\xA0\x80'#300", Wide(u"\u00ED\u00A0\u0080\u012C")},
      {"'\xF0\x9F\x98\x80' + #300", Wide(u"\U0001F600\u012C")},
      {"False", Byte(vaFalse)},
      {"true", Byte(vaTrue)},
      {"nil", Byte(vaNil)},
      {"Null", Byte(vaNull)},
      {"< item X = Null end >", Byte(vaCollection) + Byte(vaList) + Short("X") + Byte(vaNull) + Byte(vaNull) +
                                   Byte(vaNull)},
      {"(Null.Owner)", Byte(vaList) + Byte(vaIdent) + Short("Null.Owner") + Byte(vaNull)},
      {"Form1.Button1", Byte(vaIdent) + Short("Form1.Button1")},
      {"[a,b ]", Byte(vaSet) + Short("a") + Short("b") + Short("")},
      {"[ ]", Byte(vaSet) + Short("")},
      {"{0a 0B\r\n 0c}", Counted(vaBinary, "\x0A\x0B\x0C")},
      {"( 1 'x' )", Byte(vaList) + Int8(1) + Byte(vaString) + Short("x") + Byte(vaNull)},
      {"< item end item [2] W = 1 end >",
       Byte(vaCollection) + Byte(vaList) + Byte(vaNull) + Int8(2) + Byte(vaList) + Short("W") + Int8(1) +
           Byte(vaNull) + Byte(vaNull)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The text is framed by FormText and the bytes by FormWith, so a mismatch can only come from
    // the value under test.
    EXPECT_EQ(TextToBinary(FormText(c.Text)), FormWith(c.Binary));
  }
}

// A class name's length byte of 240 or more reads as a prefix byte, so the
// binary form gives such a name an empty prefix (0xF0: no flags) in front.
TEST(ObjectTextToBinary, LongClassNamesRoundTripBehindAnEmptyPrefix) {
  struct TCase {
    // 239 (0xEF) is the longest length that cannot be taken for a prefix, 240 (0xF0) is the first
    // that can, and 255 is the most a length byte holds.
    std::size_t Length;
    const char* Keyword;
    // What must stand before the class name. An inherited component has its 0xF1 prefix anyway, so
    // no empty one is added to it.
    std::string Prefix;
  } cases[] = {
      {239, "object", ""},
      {240, "object", Byte(0xF0)},
      {255, "object", Byte(0xF0)},
      {255, "inherited", Byte(0xF1)},
  };
  for (const TCase& c : cases) {
    // The leading T is part of the length, hence one x fewer.
    std::string className = "T" + std::string(c.Length - 1, 'x');
    SCOPED_TRACE(testing::Message() << c.Keyword << " of " << c.Length);
    std::string header = c.Prefix + Short(className) + Short("C1") + Byte(vaNull) + Byte(vaNull);
    std::string line = std::string(c.Keyword) + " C1: " + className;
    // As the root and as a child.
    std::string root = Lines({line, "end"});
    EXPECT_EQ(TextToBinary(root), "TPF0" + header);
    // The empty prefix leaves no trace in the text: the line comes back as a plain "object".
    EXPECT_EQ(BinaryToText(TextToBinary(root)), root);
    std::string parent = Lines({"object F1: TForm", "  " + line, "  end", "end"});
    // The child's header sits between the null that ends the parent's properties and the null that
    // ends its child list. The prefix rule has to hold there too, as the position is read by the
    // same kind of byte test.
    EXPECT_EQ(TextToBinary(parent), "TPF0" + Short("TForm") + Short("F1") + Byte(vaNull) + header + Byte(vaNull));
    EXPECT_EQ(BinaryToText(TextToBinary(parent)), parent);
  }
}

TEST(ObjectTextToBinary, AcceptsLineFeedsAndLooseBlanks) {
  // Bare line feeds, a tab, no blanks around "=", blanks inside the brackets and an "end" on the
  // line of its object: line breaks only separate words here, they carry no meaning of their own.
  std::string loose = "object F1 : TForm\n\tP=1\n  object B1:TButton [ 2 ] end\nend";
  // The position [ 2 ] turns into the 0xF2 prefix followed by the integer 2, ahead of the class
  // name.
  std::string child = Byte(0xF2) + Int8(2) + Short("TButton") + Short("B1") + Byte(vaNull) + Byte(vaNull);
  std::string expected = "TPF0" + Short("TForm") + Short("F1") + Short("P") + Int8(1) + Byte(vaNull) + child +
                         Byte(vaNull);
  EXPECT_EQ(TextToBinary(loose), expected);
}

TEST(ObjectTextToBinary, ReadsOneObjectAndStopsAfterIt) {
  TOwned<TStringStream> input = NewOwned<TStringStream>(Lines({"object A: TA", "end", "object B: TB", "end"}));
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  // The call has to leave the input just behind the first object, without losing text it read
  // ahead, or the second call would start in the middle of object B. The output is appended to, so
  // both streams end up one after the other.
  ObjectTextToBinary(input.get(), output.get());
  ObjectTextToBinary(input.get(), output.get());
  std::string a = "TPF0" + Short("TA") + Short("A") + Byte(vaNull) + Byte(vaNull);
  std::string b = "TPF0" + Short("TB") + Short("B") + Byte(vaNull) + Byte(vaNull);
  EXPECT_EQ(output->DataString(), a + b);
}

// A whole form file: blanks may follow its object, nothing else.
TEST(ObjectTextToBinary, AFileRefusesTextAfterItsObjectNamingTheLine) {
  struct TCase {
    std::string Name, Text;
    // Counted from 1 over all line breaks, empty lines included: in "a second object" the two
    // empty lines are 3 and 4, so the error is on 5.
    int Line;  // 0: taken
  };
  const TCase cases[] = {
      {"blanks and line ends", Lines({"object A: TA", "end", "", "  \t"}), 0},
      {"no line end", "object A: TA\nend", 0},
      {"test output", Lines({"object A: TA", "end", "[       OK ] Dump.Form (109 ms)", ""}), 3},
      {"a second object", "object A: TA\nend\n\n\nobject B: TB\nend\n", 5},
      {"one character", "object A: TA\nend x", 2},
      {"a letter beyond ASCII", "object A: TA\nend\n\n\xC3\xA9", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TStringStream> input = NewOwned<TStringStream>(c.Text);
    TOwned<TStringStream> output = NewOwned<TStringStream>();
    if (c.Line == 0) {
      // TTextEnd::File makes the converter look on after the root's end; without it the same
      // trailing text would be left unread in the input.
      ObjectTextToBinary(input.get(), output.get(), TTextEnd::File);
      EXPECT_EQ(output->DataString(), "TPF0" + Short("TA") + Short("A") + Byte(vaNull) + Byte(vaNull));
      continue;
    }
    // Both entry points that take text must apply the rule, so each refused text goes through the
    // two of them.
    for (bool resource : {false, true}) {
      // The refused attempt before has moved the position, and without the rewind the second one
      // would start behind the object.
      input->SetPosition(0);
      try {
        if (resource) {
          ObjectTextToResource(input.get(), output.get(), TTextEnd::File);
        } else {
          ObjectTextToBinary(input.get(), output.get(), TTextEnd::File);
        }
        // Reached only if the converter returned normally.
        ADD_FAILURE() << "taken";
      } catch (const EParserError& e) {
        EXPECT_EQ(e.Message, Format(RTLConsts::SParseError, {RTLConsts::STextAfterEnd, c.Line}));
      }
    }
  }
}

TEST(ObjectBinaryToText, ReadsOneStreamAndStopsAfterIt) {
  // The binary form has no total length. The null that ends the root's child list is the only sign
  // that a stream is over, and the second call has to start exactly behind it.
  std::string a = "TPF0" + Short("TA") + Short("A") + Byte(vaNull) + Byte(vaNull);
  std::string b = "TPF0" + Short("TB") + Short("B") + Byte(vaNull) + Byte(vaNull);
  TOwned<TStringStream> input = NewOwned<TStringStream>(a + b);
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  ObjectBinaryToText(input.get(), output.get());
  ObjectBinaryToText(input.get(), output.get());
  EXPECT_EQ(output->DataString(), Lines({"object A: TA", "end", "object B: TB", "end"}));
}

// -- round trips

// A form with every kind of value, in exactly the text the converter writes.
std::string RepresentativeForm() {
  // Hint uses two of these and 'end', 131 characters in all, which still fits a short string.
  std::string a64(64, 'a');
  std::string longLines;
  // Five pieces, from a to e, of 64 characters each. With the final 'xyz' Memo has 323 characters,
  // more than a length byte can count.
  for (char c = 'a'; c < 'f'; c++) longLines += "    '" + std::string(64, c) + "' +\r\n";
  // Has to be the converter's own spelling, since the round trips compare whole texts. The parser
  // would also take 1e3 or a doubled quote, but they come back spelled differently and would break
  // the tests. The blank after "Hint =" belongs to that spelling as well. In Wide, 55357 and 56832
  // are the surrogate pair of U+1F600, written as two codes. The properties come before the child
  // objects because the parser refuses them afterwards.
  return Lines({
      "object MainForm: TMainForm",
      "  Left = 10",
      "  Top = -20",
      "  Width = 70000",
      "  Big = 5000000000",
      "  Lowest = -9223372036854775808",
      "  Caption = 'It'#39's a form'",
      "  Lines = 'a'#13#10'b'",
      "  Empty = ''",
      "  Accent = 'caf\xC3\xA9'",
      "  Wide = 'W'#233#20013#55357#56832",
      "  Ratio = 0.1",
      "  Huge = 1E20",
      "  Negative = -2.5",
      "  Tiny = 1.5E-7",
      "  Whole = 2.0",
      "  Scale = 0.1s",
      "  Price = 125000c",
      "  When = 45000.25d",
      "  Enabled = True",
      "  Visible = False",
      "  Link = nil",
      "  Nothing = Null",
      "  OnTimer = TimerTimer",
      "  Font.Name = 'Arial'",
      "  Font.Style = [fsBold, fsItalic]",
      "  Anchors = []",
      "  Hint = ",
      "    '" + a64 + "' +",
      "    '" + a64 + "' +",
      "    'end'",
      "  Memo = ",
      longLines + "    'xyz'",
      "  Items.Strings = (",
      "    'one'",
      "    'two'",
      "    (",
      "      1",
      "      'three')",
      "    ())",
      "  Data31 = {" + HexText(0, 31) + "}",
      "  Data32 = {",
      "    " + HexText(0, 32) + "}",
      "  Picture.Data = {",
      "    " + HexText(0, 32),
      "    " + HexText(32, 64),
      "    " + HexText(64, 70) + "}",
      "  NoData = {}",
      "  Columns = <",
      "    item",
      "      Width = 10",
      "      Title = 'Name'",
      "    end",
      "    item [3]",
      "      Sub = <",
      "        item",
      "          X = 1",
      "        end>",
      "    end>",
      "  NoColumns = <>",
      "  object Panel1: TPanel",
      "    Align = alClient",
      "    object Button1: TButton [2]",
      "      Caption = 'OK'",
      "    end",
      "  end",
      "  inherited Base: TBase",
      "  end",
      "  inline Frame1: TFrame",
      "  end",
      "  object TTimer",
      "    Interval = 20",
      "  end",
      "end",
  });
}

TEST(ObjectTextToBinary, TextRoundTripsThroughBinary) {
  std::string text = RepresentativeForm();
  // Text equality shows that nothing is lost on the way and that the layout is reproduced down to
  // breaks and indents.
  EXPECT_EQ(BinaryToText(TextToBinary(text)), text);
}

TEST(ObjectTextToBinary, BinaryRoundTripsThroughText) {
  std::string binary = TextToBinary(RepresentativeForm());
  // Equal bytes also mean equal type bytes, so a value that changed its type on the way through
  // text would show here.
  EXPECT_EQ(TextToBinary(BinaryToText(binary)), binary);
}

TEST(ObjectTextToBinary, KeepsTheValueTypesOfTheForm) {
  std::string binary = TextToBinary(RepresentativeForm());
  // Searches the entire stream. The patterns join a property's name, with its length byte, to the
  // type byte behind it, which ties the match to that property.
  auto contains = [&](const std::string& bytes) { return binary.find(bytes) != std::string::npos; };
  EXPECT_TRUE(contains(Short("Big") + Byte(vaInt64)));
  EXPECT_TRUE(contains(Short("Wide") + Byte(vaWString)));
  // Memo's 323 characters need the four-byte count, while Hint's 131 stay with the one-byte
  // length.
  EXPECT_TRUE(contains(Short("Memo") + Byte(vaLString)));
  EXPECT_TRUE(contains(Short("Hint") + Byte(vaString)));
  EXPECT_TRUE(contains(Short("Ratio") + Extended(0.1L)));
  // The count is that of the three text lines together: 32 + 32 + 6 bytes.
  EXPECT_TRUE(contains(Short("Picture.Data") + Byte(vaBinary) + Bytes(std::int32_t(70))));
}

// Text of components nested count deep.
std::string NestedObjects(int count) {
  // The components have no names, only a class. The second loop runs from the deepest level
  // outwards, so each "end" gets the indent of its object; a count of 2 gives object, indented
  // object, indented end, end.
  std::string text;
  for (int i = 0; i < count; i++) text += std::string(std::size_t(2 * i), ' ') + "object TPanel\r\n";
  for (int i = count - 1; i >= 0; i--) text += std::string(std::size_t(2 * i), ' ') + "end\r\n";
  return text;
}

// A form whose property holds lists nested count deep.
std::string NestedLists(int count) {
  // The opening bytes come first and then as many nulls, so the innermost list is empty and each
  // null closes one level. FormWith adds the two nulls of the form itself.
  return FormWith(std::string(std::size_t(count), char(vaList)) + std::string(std::size_t(count), char(vaNull)));
}

TEST(ObjectTextToBinary, NestingUpToTheLimitRoundTrips) {
  // The root counts as the first level, so this is the deepest tree that is still accepted.
  std::string text = NestedObjects(kMaxFilerNesting);
  EXPECT_EQ(BinaryToText(TextToBinary(text)), text);
  std::string lists = NestedLists(kMaxFilerNesting - 1);  // the root is one level
  EXPECT_EQ(TextToBinary(BinaryToText(lists)), lists);
}

// -- parser errors

TEST(ObjectTextToBinary, ReportsErrorsWithTheirLine) {
  struct TCase {
    const char* Name;
    std::string Text;
    // The message without its position; SParseError puts it together with the line.
    std::string What;
    // Where the text runs out, the error names the last line that holds something, not the empty
    // one after the final break: "missing end before blank lines" expects 2. For objects nested
    // too deep it is the line of the first object beyond the limit, as each object has a line of
    // its own.
    int Line;
  } cases[] = {
      {"missing =", Lines({"object F1: TForm", "  Left 10", "end"}), Format(RTLConsts::SCharExpected, {"="}), 2},
      {"unterminated string", Lines({"object F1: TForm", "  Left = 1", "  Caption = 'abc", "end"}),
       std::string(RTLConsts::SInvalidString), 3},
      {"unterminated string, line feeds", "object F1: TForm\n\n  Caption = 'abc\nend\n",
       std::string(RTLConsts::SInvalidString), 3},
      {"character code too large", Lines({"object F1: TForm", "  Caption = 'a'#65536", "end"}),
       std::string(RTLConsts::SInvalidString), 2},
      {"string expected after +", Lines({"object F1: TForm", "  Caption = 'a' +", "    12", "end"}),
       std::string(RTLConsts::SStringExpected), 3},
      {"bad hex", Lines({"object F1: TForm", "  Data = {", "    0A0G}", "end"}),
       std::string(RTLConsts::SInvalidBinary), 3},
      {"odd hex count", Lines({"object F1: TForm", "  Data = {0A0}", "end"}), std::string(RTLConsts::SInvalidBinary),
       2},
      {"unterminated binary", Lines({"object F1: TForm", "  Data = {0A0B"}), std::string(RTLConsts::SInvalidBinary),
       2},
      {"bad number", Lines({"object F1: TForm", "  Left = 12px", "end"}), std::string(RTLConsts::SNumberExpected),
       2},
      // A number only out of range says the range.
      {"integer too large", Lines({"object F1: TForm", "  Left = 9223372036854775808", "end"}),
       "Number 9223372036854775808 out of range (-9223372036854775808 to 9223372036854775807)", 2},
      {"integer too small", Lines({"object F1: TForm", "  Left = -99999999999999999999", "end"}),
       "Number -99999999999999999999 out of range (-9223372036854775808 to 9223372036854775807)", 2},
      {"hex too large", Lines({"object F1: TForm", "  Left = $1FFFFFFFFFFFFFFFF", "end"}),
       "Number $1FFFFFFFFFFFFFFFF out of range ($0 to $FFFFFFFFFFFFFFFF)", 2},
      {"float too large", Lines({"object F1: TForm", "  Left = 1E99999", "end"}),
       "Number 1e99999 out of range (-1.189731495357231765e+4932 to 1.189731495357231765e+4932)", 2},
      {"single too large", Lines({"object F1: TForm", "  Left = 1E39s", "end"}),
       "Number 1e39 out of range (-3.4028235e+38 to 3.4028235e+38)", 2},
      {"index too large", Lines({"object F1: TForm", "  object B: TB [2147483648]", "  end", "end"}),
       "Number 2147483648 out of range (-2147483648 to 2147483647)", 2},
      {"index with a fraction", Lines({"object F1: TForm", "  object B: TB [2.5]", "  end", "end"}),
       std::string(RTLConsts::SNumberExpected), 2},
      {"missing value", Lines({"object F1: TForm", "  Left = )", "end"}), std::string(RTLConsts::SInvalidProperty),
       2},
      {"set element", Lines({"object F1: TForm", "  Style = [a, ]", "end"}),
       std::string(RTLConsts::SIdentifierExpected), 2},
      {"unterminated list", Lines({"object F1: TForm", "  Items = (", "    1"}),
       Format(RTLConsts::SCharExpected, {")"}), 3},
      {"not an item", Lines({"object F1: TForm", "  Columns = <", "    Width = 1", "  >", "end"}),
       Format(RTLConsts::SCharExpected, {">"}), 3},
      {"missing end", Lines({"object F1: TForm", "  object B1: TButton", "  end"}),
       Format(RTLConsts::SSymbolExpected, {"end"}), 3},
      {"missing end before blank lines", "object F1: TForm\r\n  Left = 1\r\n\r\n  \r\n",
       Format(RTLConsts::SSymbolExpected, {"end"}), 2},
      {"missing item end", Lines({"object F1: TForm", "  Columns = <", "    item", "      Width = 1"}),
       Format(RTLConsts::SSymbolExpected, {"end"}), 4},
      {"not an object", Lines({"thing F1: TForm", "end"}), Format(RTLConsts::SSymbolExpected, {"object"}), 1},
      {"property after a child", Lines({"object F1: TForm", "  object B1: TButton", "  end", "  Left = 1", "end"}),
       Format(RTLConsts::SSymbolExpected, {"object"}), 4},
      {"no class name", Lines({"object F1: 5", "end"}), std::string(RTLConsts::SIdentifierExpected), 1},
      {"class name beyond a short string", Lines({"object F1: T" + std::string(255, 'x'), "end"}),
       std::string(RTLConsts::SIdentifierExpected), 1},
      {"empty text", "", std::string(RTLConsts::SIdentifierExpected), 1},
      {"objects nested too deep", NestedObjects(kMaxFilerNesting + 1), std::string(RTLConsts::SInvalidImage),
       kMaxFilerNesting + 1},
      {"lists nested too deep", FormText(std::string(std::size_t(kMaxFilerNesting), '(')),
       std::string(RTLConsts::SInvalidImage), 2},
      // The null value's byte ends a list, so no list can hold it.
      {"null in a list", Lines({"object F1: TForm", "  X = (Null)", "end"}), std::string(RTLConsts::SInvalidProperty),
       2},
      {"null after an element", Lines({"object F1: TForm", "  X = (", "    1", "    null)", "end"}),
       std::string(RTLConsts::SInvalidProperty), 4},
      {"null in a nested list", Lines({"object F1: TForm", "  X = ((NULL))", "end"}),
       std::string(RTLConsts::SInvalidProperty), 2},
      {"null in a list of an item",
       Lines({"object F1: TForm", "  C = <", "    item", "      X = (Null)", "    end>", "end"}),
       std::string(RTLConsts::SInvalidProperty), 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      // Only the exception matters. One of another type is not caught below and fails the test.
      TextToBinary(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, Format(RTLConsts::SParseError, {c.What, c.Line}));
    }
  }
}

TEST(ObjectTextToBinary, EveryTruncatedTextIsAnError) {
  std::string text = RepresentativeForm();
  // Leaves out the two characters of the last line break, which the parser does not need.
  std::size_t complete = text.size() - 2;  // up to the root's "end"
  // Each shorter text lacks at least the last letter of the root's "end", so none of them is a
  // complete object, wherever the cut falls: in a name, a string, a number or between lines.
  for (std::size_t cut = 0; cut < complete; cut++) {
    EXPECT_THROW(TextToBinary(text.substr(0, cut)), EParserError) << "cut at " << cut;
  }
  // Shows that the bound above is exact: the text that stops right at "end" is accepted.
  EXPECT_NO_THROW(TextToBinary(text.substr(0, complete)));
}

// -- hostile binary

TEST(ObjectBinaryToText, EveryTruncatedStreamIsAnError) {
  std::string binary = TextToBinary(RepresentativeForm());
  // The last byte is the null that ends the root's child list, so even a stream short of that one
  // byte is incomplete.
  for (std::size_t cut = 0; cut < binary.size(); cut++) {
    try {
      // The cut may fall in a length, a name or a value. The test asks only that each ends in an
      // Exception, not for a certain message.
      BinaryToText(binary.substr(0, cut));
      ADD_FAILURE() << "no error at cut " << cut;
    } catch (const Exception&) {
    }
  }
}

// A stream the converter refuses, and its EReadError's message.
struct TRefusal {
  const char* Name;
  std::string Binary;
  // Compared in full, so the reason for the refusal is checked and not merely that there was one.
  std::string Message;
};

// Catches EReadError alone: another exception type leaves the loop and fails the test, with the
// remaining cases not run.
void ExpectRefusals(const std::vector<TRefusal>& cases) {
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      BinaryToText(c.Binary);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

TEST(ObjectBinaryToText, RefusesDamagedStreams) {
  // Has no closing nulls, unlike FormWith, so a value added to it ends exactly at the end of the
  // stream. The two count cases need this: with four bytes left, a count of 5 is refused as an
  // invalid image, while a count of 4 is read and the failure comes only afterwards, when the next
  // property name is missing.
  std::string header = "TPF0" + Short("TForm") + Short("F1") + Short("P");
  const std::string invalidImage(RTLConsts::SInvalidImage), invalidProperty(RTLConsts::SInvalidProperty);
  ExpectRefusals({
      {"huge binary count", FormWith(Byte(vaBinary) + Bytes(std::int32_t(0x7FFFFFFF)) + "abc"),
       invalidImage},
      {"negative binary count", FormWith(Byte(vaBinary) + Bytes(std::int32_t(-1)) + "abc"), invalidImage},
      {"binary count one past the end", header + Byte(vaBinary) + Bytes(std::int32_t(5)) + "abcd",
       invalidImage},
      {"binary count up to the end", header + Byte(vaBinary) + Bytes(std::int32_t(4)) + "abcd",
       std::string(RTLConsts::SReadError)},
      {"huge string length", FormWith(Byte(vaLString) + Bytes(std::int32_t(0x7FFFFFFF)) + "abc"),
       invalidImage},
      {"unknown value type", FormWith(Byte(0x7F)), invalidImage},
      {"infinite float", FormWith(Extended(std::numeric_limits<long double>::infinity())),
       invalidProperty},
      {"not a number", FormWith(Extended(std::numeric_limits<long double>::quiet_NaN())),
       invalidProperty},
      {"wrong signature", "TPF1" + Short("TForm") + Short("F1") + Byte(vaNull) + Byte(vaNull),
       invalidImage},
      {"lists nested too deep", NestedLists(kMaxFilerNesting), invalidImage},
  });
}

// Names the text form could not hold, or that would read back as other
// names: the error gives the offset of the name's length byte and why.
TEST(ObjectBinaryToText, RefusesNamesThatAreNotIdentifiers) {
  // Builds the full message, for instance SInvalidImage followed by ": the class name at offset 4
  // is not an identifier: it is empty".
  auto refused = [](std::string_view what, int offset, std::string_view why) {
    return std::string(RTLConsts::SInvalidImage) + ": " + std::string(what) + " at offset " + std::to_string(offset) +
           " is " + std::string(why);
  };
  const std::string ends = Byte(vaNull) + Byte(vaNull);
  // The offsets follow from the sizes before them: the class name is at 4, behind the signature,
  // the component name at 4 + 6 = 10 and the property name at 10 + 3 = 13. An identifier's length
  // byte is at 16, behind its type byte at 15, and at 17 inside a list. The child's name is at 21,
  // after the null at 13 and the seven bytes of "TPanel". The first case gives its size of 9
  // because the literal contains NULs.
  ExpectRefusals({
      {"a class name of one NUL", std::string("TPF0\x01\x00\x00\x00\x00", 9),
       refused("the class name", 4, "not an identifier: it holds the byte 0x00 at 0")},
      {"an empty class name", "TPF0" + Short("") + Short("F1") + ends,
       refused("the class name", 4, "not an identifier: it is empty")},
      {"a blank in the class name", "TPF0" + Short("T Form") + Short("F1") + ends,
       refused("the class name", 4, "not an identifier: it holds the byte 0x20 at 1")},
      {"a dotted class name", "TPF0" + Short("TForm.X") + Short("F1") + ends,
       refused("the class name", 4, "not an identifier: it holds the byte 0x2E at 5")},
      {"a name that begins with a digit", "TPF0" + Short("TForm") + Short("1F") + ends,
       refused("the component name", 10, "not an identifier: a name begins with a digit at 0")},
      {"a child's name with a dot", "TPF0" + Short("TForm") + Short("F1") + Byte(vaNull) + Short("TPanel") +
                                        Short("P.1") + ends + Byte(vaNull),
       refused("the component name", 21, "not an identifier: it holds the byte 0x2E at 1")},
      {"two dots in a property name", "TPF0" + Short("TForm") + Short("F1") + Short("Font..Size") + Int8(1) + ends,
       refused("the property name", 13, "not a name: it holds the byte 0x2E at 5")},
      {"a property name ending in a dot", "TPF0" + Short("TForm") + Short("F1") + Short("Font.") + Int8(1) + ends,
       refused("the property name", 13, "not a name: it ends with a dot")},
      {"a property named end", "TPF0" + Short("TForm") + Short("F1") + Short("End") + Int8(1) + ends,
       refused("the property name", 13, "the word End")},
      {"a property named object", "TPF0" + Short("TForm") + Short("F1") + Short("object") + Int8(1) + ends,
       refused("the property name", 13, "the word object")},
      {"an identifier with a blank", FormWith(Byte(vaIdent) + Short("a b")),
       refused("the identifier", 16, "not a name: it holds the byte 0x20 at 1")},
      {"Null as an identifier in a list", FormWith(Byte(vaList) + Byte(vaIdent) + Short("Null") + Byte(vaNull)),
       refused("the identifier", 17, "Null in a list")},
      {"a set element with a dot", FormWith(Byte(vaSet) + Short("m.d") + Short("")),
       refused("the set element", 16, "not an identifier: it holds the byte 0x2E at 1")},
  });
}

TEST(ObjectBinaryToText, RefusesComponentsNestedTooDeep) {
  std::string binary = "TPF0";
  // Runs once more than the limit allows. The null ends the component's properties, so the next
  // component becomes its child.
  for (int i = 0; i <= kMaxFilerNesting; i++) binary += Short("TPanel") + Short("") + Byte(vaNull);
  // One null for each component's child list. The stream is complete this way, and the depth is
  // the only reason to refuse it.
  binary += std::string(std::size_t(kMaxFilerNesting + 1), char(vaNull));
  EXPECT_THROW(BinaryToText(binary), EReadError);
}

// -- component resources

std::string TextToResource(std::string_view text) {
  TOwned<TStringStream> input = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> output = NewOwned<TMemoryStream>();
  ObjectTextToResource(input.get(), output.get());
  // The size is passed on because the data contains zero bytes, where a plain C string would stop.
  // The characters are copied before the stream that holds them is released.
  return std::string(static_cast<const char*>(output->Memory()), std::size_t(output->Size()));
}

std::string ResourceToText(std::string_view resource) {
  TOwned<TStringStream> input = NewOwned<TStringStream>(resource);
  TOwned<TStringStream> output = NewOwned<TStringStream>();
  ObjectResourceToText(input.get(), output.get());
  return output->DataString();
}

TEST(ObjectTextToResource, FramesTheComponentStream) {
  std::string text = RepresentativeForm();
  std::string resource = TextToResource(text);
  std::string binary = TextToBinary(text);
  // An assertion that ends the test, as the subtraction below would wrap around if the resource
  // were the shorter one.
  ASSERT_GT(resource.size(), binary.size());
  // The cast is needed where char is signed: there the byte would compare as -1, not 0xFF.
  EXPECT_EQ(std::uint8_t(resource[0]), 0xFF);
  // The component stream stands unchanged at the very end, with the resource header in front of
  // it.
  EXPECT_EQ(resource.substr(resource.size() - binary.size()), binary);
  EXPECT_EQ(ResourceToText(resource), text);
}

TEST(ObjectTextToResource, NamesTheResourceAfterTheRootClass) {
  // "inherited" and the position put a prefix and an integer before the class name, so the
  // converter has to step over them to find it. The name appears in the resource in capitals.
  std::string resource = TextToResource(Lines({"inherited Child: TChildForm [4]", "end"}));
  EXPECT_NE(resource.find("TCHILDFORM"), std::string::npos);
}

TEST(ObjectTextToResource, ResourceToTextRefusesAPlainStream) {
  // A plain component stream begins with its signature and not with the 0xFF of a resource header,
  // so it must not pass as one.
  EXPECT_THROW(ResourceToText(TextToBinary(Lines({"object F1: TForm", "end"}))), Exception);
}

// -- the formconv tool

#ifdef QK_FORMCONV
class FormTextTool : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    FDir = std::filesystem::temp_directory_path() / ("formconv_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string Path(std::string_view name) const { return (FDir / name).string(); }

  // Runs the tool with the arguments; returns its exit code.
  int Run(const std::string& arguments) const {
    // The single quotes keep blanks in paths from splitting an argument. The error output goes to
    // a file that each run overwrites, so ReadFile("stderr") tells about the latest run only.
    std::string command = std::string("'") + QK_FORMCONV + "' " + arguments + " 2>'" + Path("stderr") + "'";
    int status = std::system(command.c_str());
    // The status holds an exit code only if the process ended by itself. Otherwise -1 is returned,
    // which no expected code equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void WriteFile(std::string_view name, std::string_view data) const {
    // The stream is a temporary that is closed at the end of the statement, so the data is in the
    // file before the tool runs. Binary mode keeps line breaks and zero bytes as they are.
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  std::string ReadFile(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string and not as an error, so the tests
    // check the exit code or the file's existence besides.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path FDir;
};

TEST_F(FormTextTool, ConvertsEachFormToTheOther) {
  std::string text = RepresentativeForm();
  WriteFile("form.txt", text);
  // The command line names just the two files and no direction. The assertion stops the test if
  // the run fails, since the steps after it read its output, and the tool's own message is shown.
  ASSERT_EQ(Run("'" + Path("form.txt") + "' '" + Path("form.res") + "'"), 0) << ReadFile("stderr");
  EXPECT_EQ(ReadFile("form.res"), TextToResource(text));
  ASSERT_EQ(Run("'" + Path("form.res") + "' '" + Path("back.txt") + "'"), 0) << ReadFile("stderr");
  EXPECT_EQ(ReadFile("back.txt"), text);
  // A bare component stream is taken as input too, though from text the tool writes the resource
  // form.
  WriteFile("form.bin", TextToBinary(text));
  ASSERT_EQ(Run("'" + Path("form.bin") + "' '" + Path("bin.txt") + "'"), 0) << ReadFile("stderr");
  EXPECT_EQ(ReadFile("bin.txt"), text);
}

TEST_F(FormTextTool, ReportsFailuresAndWritesNothing) {
  WriteFile("bad.txt", Lines({"object F1: TForm", "  Left 10", "end"}));
  EXPECT_EQ(Run("'" + Path("bad.txt") + "' '" + Path("out") + "'"), 1);
  EXPECT_EQ(ReadFile("stderr"), "formconv: " + Format(RTLConsts::SParseError,
                                                      {Format(RTLConsts::SCharExpected, {"="}), 2}) + "\n");
  // A failed conversion must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  WriteFile("trailing.txt", Lines({"object F1: TForm", "end", "", "PASSED"}));
  EXPECT_EQ(Run("'" + Path("trailing.txt") + "' '" + Path("out") + "'"), 1);
  EXPECT_EQ(ReadFile("stderr"), "formconv: " + Format(RTLConsts::SParseError, {RTLConsts::STextAfterEnd, 4}) + "\n");
  EXPECT_FALSE(std::filesystem::exists(Path("out")));
  EXPECT_EQ(Run("'" + Path("missing") + "' '" + Path("out") + "'"), 1);
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // and leaves the rest of the message open.
  EXPECT_EQ(ReadFile("stderr").rfind("formconv: ", 0), 0u);
}

TEST_F(FormTextTool, ShowsUsageForWrongArguments) {
  // Wrong arguments give 2, apart from the 1 of a failed conversion. One argument too few and one
  // too many are both tried.
  EXPECT_EQ(Run("one"), 2);
  EXPECT_EQ(ReadFile("stderr"), "usage: formconv <in> <out>\n");
  EXPECT_EQ(Run("one two three"), 2);
}
#endif

}  // namespace
