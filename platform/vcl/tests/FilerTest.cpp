/*
 * Checks the component stream format from both sides against bytes worked out by hand. MakeSample
 * and ExpectedSample describe the same object, one as live components and one as bytes, so
 * writing, reading, truncation and the text form are all measured against one pair. Write and Read
 * wrap a memory stream around a component. The fixture registers the sample classes before each
 * test, because the reader finds classes by the names in the stream. Further tests feed in
 * malformed or deeply nested streams and compare the errors, and the last one covers the
 * conversion between UTF-8 and UTF-16.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/tests/FilerFixtures.h"

namespace {

class FilerTest : public ::testing::Test {
protected:
  // Children, and a root that the caller does not supply, are created from the class name in the
  // stream, which works only for registered classes.
  void SetUp() override { RegisterClasses({TSample::StaticClass(), TSampleChild::StaticClass()}); }
  // Undoes SetUp, so that the registrations do not outlast the test.
  void TearDown() override {
    UnRegisterClass(TSample::StaticClass());
    UnRegisterClass(TSampleChild::StaticClass());
  }

  // A root with every property away from its default, a child it refers to
  // and an event handler of its own.
  static TOwned<TSample> MakeSample() {
    TOwned<TSample> root = NewOwned<TSample>(nullptr);
    root->SetName("Root");
    root->SetTag(5);
    root->SetCount(300);
    root->FBig = 70000;
    root->FNegative = -1;
    root->FSmallInt = 200;
    root->FUnsigned = 0xFFFFFFFFu;
    root->FLetter = 'x';
    root->FMode = mdB;
    root->FFlag = true;
    root->FQuiet = false;
    root->FModes = {mdA, mdC};
    root->FHuge = 5000000000LL;
    root->FRatio = 1.5L;
    root->FSmall = 0.25f;
    root->FCaption = "Hi";
    root->FLongText = std::string(300, 'a');
    root->FColor = clRed;
    root->FSecond = TColor(0x123456);
    // Neither of these two values may show up in ExpectedSample: Hidden is never stored, and 4 is
    // the declared default of Defaulted.
    root->FHidden = 9;
    root->FDefaulted = 4;
    root->Font()->FSize = 12;
    static_cast<TSampleItem*>(root->Items()->Add())->FValue = 1;
    // The second item keeps its value of 0, the default, so it is written as an item without
    // properties.
    root->Items()->Add();
    root->FData = "abc";
    // The root owns the child, so GetChildren writes it and it needs no separate release.
    TSampleChild* child = New<TSampleChild>(root.get());
    child->SetName("Other");
    child->SetTag(7);
    root->FPeer = child;
    root->FOnChange = Method<&TSample::Changed>(root.get());
    return root;
  }

  // The stream of MakeSample, worked out by hand from the format.
  static std::vector<std::uint8_t> ExpectedSample() {
    B b;
    // The header is the four-byte signature, the class name and the component name, both names
    // with a length byte in front.
    b.Raw("TPF0").Str("TSample").Str("Root");
    b.Str("Tag").U8(vaInt8).U8(5);
    // Integers take the smallest width that holds the value, whatever the field's type: 300 does
    // not fit in a signed byte, so it takes two, 2C 01.
    b.Str("Count").U8(vaInt16).LE<std::int16_t>(300);
    b.Str("Big").U8(vaInt32).LE<std::int32_t>(70000);
    b.Str("Negative").U8(vaInt8).U8(0xFF);
    // The field is an unsigned byte, but a one-byte value in the stream is signed and ends at 127,
    // so 200 needs two bytes.
    b.Str("SmallInt").U8(vaInt16).LE<std::int16_t>(200);
    b.Str("Unsigned").U8(vaInt8).U8(0xFF);  // the bits of 0xFFFFFFFF as -1
    b.Str("Letter").U8(vaString).Str("x");
    b.Str("Mode").U8(vaIdent).Str("mdB");
    b.Str("Flag").U8(vaTrue);
    b.Str("Quiet").U8(vaFalse);
    // The members follow as plain strings with no type byte of their own; the zero is an empty
    // string that ends the set.
    b.Str("Modes").U8(vaSet).Str("mdA").Str("mdC").U8(0);
    b.Str("Huge").U8(vaInt64).LE<std::int64_t>(5000000000LL);
    // 1.5 in 80 bits: mantissa 0xC000000000000000, exponent 0x3FFF.
    b.Str("Ratio").U8(vaExtended).Bytes({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});
    // 0.25 as a single is 0x3E800000, low byte first.
    b.Str("Small").U8(vaSingle).Bytes({0x00, 0x00, 0x80, 0x3E});
    b.Str("Caption").U8(vaString).Str("Hi");
    // A length byte ends at 255, so 300 characters take the long form with a 32-bit length.
    b.Str("LongText").U8(vaLString).LE<std::int32_t>(300).Raw(std::string(300, 'a'));
    b.Str("Color").U8(vaIdent).Str("clRed");
    // This colour has no name, so it is written as a number, while clRed above goes out as an
    // identifier.
    b.Str("Second").U8(vaInt32).LE<std::int32_t>(0x123456);
    b.Str("Peer").U8(vaIdent).Str("Other");
    b.Str("OnChange").U8(vaIdent).Str("Changed");
    b.Str("Font.Size").U8(vaInt8).U8(12);
    b.Str("Items").U8(vaCollection);
    // An item is opened by vaList and closed by vaNull, with its properties between them. The next
    // line is the second item, empty because its value is the default, and the vaNull after it
    // closes the collection.
    b.U8(vaList).Str("Value").U8(vaInt8).U8(1).U8(vaNull);
    b.U8(vaList).U8(vaNull);
    b.U8(vaNull);
    // Data comes after the table's properties, as a 32-bit length and the raw bytes.
    b.Str("Data").U8(vaBinary).LE<std::int32_t>(3).Raw("abc");
    // Ends the root's properties; what follows are its children.
    b.U8(vaNull);
    // The child's first vaNull ends its properties and the second its own, empty, list of
    // children. The vaNull on the next line ends the root's children.
    b.Str("TSampleChild").Str("Other").Str("Tag").U8(vaInt8).U8(7).U8(vaNull).U8(vaNull);
    b.U8(vaNull);
    return b.Get();
  }

  static std::vector<std::uint8_t> Write(TComponent* root) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    stream->WriteComponent(root);
    return StreamBytes(stream.get());
  }

  // The stream is gone when this returns, but the root lives on in the caller's hands. An error
  // from the reader passes through, and the owner then releases the half-read root.
  static TOwned<TSample> Read(const std::vector<std::uint8_t>& bytes) {
    TOwned<TMemoryStream> stream = MemoryOf(bytes);
    TOwned<TSample> root = NewOwned<TSample>(nullptr);
    stream->ReadComponent(root.get());
    return root;
  }
};

TEST_F(FilerTest, WritesEveryPropertyKindInThePlatformFormat) {
  TOwned<TSample> root = MakeSample();
  EXPECT_EQ(Write(root.get()), ExpectedSample());
}

TEST_F(FilerTest, ReadsBackWhatItWrote) {
  TOwned<TSample> root = Read(ExpectedSample());
  EXPECT_EQ(root->Name(), "Root");
  EXPECT_EQ(root->Tag(), 5);
  EXPECT_EQ(root->Count(), 300);
  EXPECT_EQ(root->FBig, 70000);
  EXPECT_EQ(root->FNegative, -1);
  EXPECT_EQ(root->FSmallInt, 200);
  EXPECT_EQ(root->FUnsigned, 0xFFFFFFFFu);
  EXPECT_EQ(root->FLetter, 'x');
  EXPECT_EQ(root->FMode, mdB);
  EXPECT_TRUE(root->FFlag);
  EXPECT_FALSE(root->FQuiet);
  EXPECT_EQ(root->FModes, (TSampleModes{mdA, mdC}));
  EXPECT_EQ(root->FHuge, 5000000000LL);
  EXPECT_EQ(root->FRatio, 1.5L);
  EXPECT_EQ(root->FSmall, 0.25f);
  EXPECT_EQ(root->FCaption, "Hi");
  EXPECT_EQ(root->FLongText, std::string(300, 'a'));
  EXPECT_EQ(root->FColor, clRed);
  EXPECT_EQ(root->FSecond, TColor(0x123456));
  EXPECT_EQ(root->Font()->FSize, 12);
  // Asserted rather than expected, because the next check takes an item by index.
  ASSERT_EQ(root->Items()->Count(), 2);
  EXPECT_EQ(static_cast<TSampleItem*>(root->Items()->Items(0))->FValue, 1);
  EXPECT_EQ(root->FData, "abc");
  ASSERT_EQ(root->ComponentCount(), 1);
  TComponent* child = root->Components(0);
  EXPECT_TRUE(Is<TSampleChild>(child));
  EXPECT_EQ(child->Name(), "Other");
  EXPECT_EQ(child->Tag(), 7);
  EXPECT_EQ(root->FPeer, child);  // the reference was fixed up after loading
  // The stream holds just the name "Changed"; it has to come back bound to this root.
  EXPECT_EQ(root->FOnChange, Method<&TSample::Changed>(root.get()));
  EXPECT_FALSE(root->ComponentState().Contains(csLoading));
  EXPECT_FALSE(child->ComponentState().Contains(csLoading));
  // Writing the result again compares the stored state as a whole, including what has no check of
  // its own above.
  EXPECT_EQ(Write(root.get()), ExpectedSample());
}

TEST_F(FilerTest, DefaultsAndStoredFlagsKeepPropertiesOut) {
  TOwned<TSample> root = NewOwned<TSample>(nullptr);
  // The constructor sets this to true. Quiet declares no default, so false is written too.
  root->FQuiet = false;
  B b;
  // A root without a name still has its name field: a single zero length byte.
  b.Raw("TPF0").Str("TSample").Str("");
  // Properties without a default are always written; zero numbers, empty
  // strings, nil references and unassigned events are not.
  b.Str("Count").U8(vaInt8).U8(0);
  b.Str("Big").U8(vaInt8).U8(0);
  b.Str("Negative").U8(vaInt8).U8(0);
  b.Str("SmallInt").U8(vaInt8).U8(0);
  b.Str("Unsigned").U8(vaInt8).U8(0);
  b.Str("Letter").U8(vaString).Str("a");
  b.Str("Mode").U8(vaIdent).Str("mdA");
  b.Str("Flag").U8(vaFalse);
  b.Str("Quiet").U8(vaFalse);
  b.Str("Color").U8(vaIdent).Str("clBlack");
  b.Str("Second").U8(vaIdent).Str("clBlack");
  // An empty collection is written as its type byte and end marker. Tag, Modes, Defaulted and
  // Font.Size are missing because they equal their defaults.
  b.Str("Items").U8(vaCollection).U8(vaNull);
  b.U8(vaNull).U8(vaNull);
  EXPECT_EQ(Write(root.get()), b.Get());
}

// With no root passed in, the class name in the stream decides what is created, and the caller
// becomes the owner of the result.
TEST_F(FilerTest, ReadingCreatesTheRootWhenNoneIsGiven) {
  TOwned<TMemoryStream> stream = MemoryOf(ExpectedSample());
  TOwned<TComponent> root(stream->ReadComponent(nullptr));
  ASSERT_TRUE(Is<TSample>(root.get()));
  EXPECT_EQ(root->Name(), "Root");
  EXPECT_EQ(root->ComponentCount(), 1);
}

// A component class with a name of 240 characters: its length byte is a
// prefix byte's value.
class TLongNamedxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx : public TComponent {
  QK_CLASS(TLongNamedxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx, TComponent)
public:
  using TComponent::TComponent;

protected:
  ~TLongNamedxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx() override = default;
};

TEST_F(FilerTest, AClassNameOf240CharactersIsWrittenBehindAnEmptyPrefix) {
  using TLong = TLongNamedxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx;
  TOwned<TLong> written = NewOwned<TLong>(nullptr);
  written->SetName("Long1");
  written->SetTag(3);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(written.get());
  // 240 is 0xF0, the value that marks a prefix byte, so the length alone would be taken for a
  // prefix. The stream therefore holds 0xF0 twice: first a prefix without flags, then the length.
  std::vector<std::uint8_t> expected =
      B().Raw("TPF0").U8(0xF0).Str(written->ClassName()).Str("Long1").Str("Tag").U8(vaInt8).U8(3)
          .U8(vaNull).U8(vaNull).Get();
  EXPECT_EQ(StreamBytes(stream.get()), expected);
  stream->SetPosition(0);
  // This class is not registered here, so the test passes a ready root instead of having one
  // created by name.
  TOwned<TLong> read = NewOwned<TLong>(nullptr);
  stream->ReadComponent(read.get());
  EXPECT_EQ(read->Name(), "Long1");
  EXPECT_EQ(read->Tag(), 3);
}

TEST_F(FilerTest, ReaderLeavesTheStreamRightAfterTheComponent) {
  std::vector<std::uint8_t> bytes = ExpectedSample();
  std::size_t end = bytes.size();
  // The extra bytes stand for data that follows the component in the same stream. The position
  // must end in front of them, so that the next reader starts in the right place.
  bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
  TOwned<TMemoryStream> stream = MemoryOf(bytes);
  TOwned<TSample> root = NewOwned<TSample>(nullptr);
  stream->ReadComponent(root.get());
  EXPECT_EQ(stream->Position(), std::int64_t(end));
}

TEST_F(FilerTest, ValuesOfOtherTypesAreReadWhereTheyFit) {
  // Integers where floats are expected, wide and UTF-8 strings where
  // strings are, hexadecimal-free identifiers for colours and sets of any order.
  B b;
  b.Raw("TPF0").Str("TSample").Str("R");
  b.Str("Ratio").U8(vaInt8).U8(3);
  // Currency is an integer count of ten-thousandths: 25000 / 10000 = 2.5.
  b.Str("Small").U8(vaCurrency).LE<std::int64_t>(25000);  // 2.5
  // The length counts 16-bit units, not bytes. U+00E9 and U+20AC become two and three bytes of
  // UTF-8, the five bytes expected below.
  b.Str("Caption").U8(vaWString).LE<std::int32_t>(2).LE<std::uint16_t>(0x00E9).LE<std::uint16_t>(0x20AC);
  b.Str("LongText").U8(vaUTF8String).LE<std::int32_t>(2).Raw("ok");
  // Colour names match without regard to case, as does the property path "font.size" further down.
  b.Str("Color").U8(vaIdent).Str("CLBLUE");
  b.Str("Modes").U8(vaSet).Str("mdC").Str("mdA").U8(0);
  b.Str("Huge").U8(vaInt16).LE<std::int16_t>(-2);
  b.Str("font.size").U8(vaInt8).U8(9);
  // A nil value is accepted for an event and leaves it unassigned.
  b.Str("OnChange").U8(vaNil);
  b.U8(vaNull).U8(vaNull);
  TOwned<TSample> root = Read(b.Get());
  EXPECT_EQ(root->FRatio, 3.0L);
  EXPECT_EQ(root->FSmall, 2.5f);
  EXPECT_EQ(root->FCaption, "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(root->FLongText, "ok");
  EXPECT_EQ(root->FColor, clBlue);
  EXPECT_EQ(root->FModes, (TSampleModes{mdA, mdC}));
  EXPECT_EQ(root->FHuge, -2);
  EXPECT_EQ(root->Font()->FSize, 9);
  EXPECT_FALSE(root->FOnChange);
}

// Streams that must be refused, each with the text its error carries.
struct TBadStream {
  const char* Case;
  std::vector<std::uint8_t> Properties;  // after the root's header
  const char* Message;
};

// A property that does not exist still has its value skipped before the error is raised. That is
// why "Nope" with an oversized binary or an unknown type byte reports the stream format, not the
// missing property. The lengths are chosen to go past the stream's end or below zero; 0x40000000
// wide characters would be 0x80000000 bytes, one more than a signed 32-bit size can hold.
std::vector<TBadStream> BadStreams() {
  return {
      {"unknown property", B().Str("Nope").U8(vaInt8).U8(1).Get(), "Property Nope does not exist"},
      {"unknown enumeration name", B().Str("Mode").U8(vaIdent).Str("mdZ").Get(),
       "Invalid property value: mdZ is not a value of TSampleMode"},
      {"unknown set member", B().Str("Modes").U8(vaSet).Str("mdQ").U8(0).Get(),
       "Invalid property value: mdQ is not a value of TSampleMode"},
      {"string for an integer", B().Str("Count").U8(vaString).Str("1").Get(), "Invalid property value"},
      {"integer out of range", B().Str("SmallInt").U8(vaInt16).LE<std::int16_t>(256).Get(),
       "Invalid property value: 256 is not between 0 and 255"},
      {"unknown colour name", B().Str("Color").U8(vaIdent).Str("clPlaid").Get(),
       "Invalid property value: clPlaid is not a value of TColor"},
      {"unknown event handler", B().Str("OnChange").U8(vaIdent).Str("Missing").Get(),
       "Invalid property value: the root class TSample has no published method \"Missing\""},
      {"handler of another signature", B().Str("OnChange").U8(vaIdent).Str("Wrong").Get(),
       "Invalid property value"},
      {"path through a non-object", B().Str("Count.Size").U8(vaInt8).U8(1).Get(), "Property Count does not exist"},
      {"long string beyond the stream", B().Str("Caption").U8(vaLString).LE<std::int32_t>(0x7FFFFFF0).Get(),
       "Invalid stream format"},
      {"negative long string", B().Str("Caption").U8(vaLString).LE<std::int32_t>(-5).Get(),
       "Invalid stream format"},
      {"wide string beyond the stream", B().Str("Caption").U8(vaWString).LE<std::int32_t>(0x40000000).Get(),
       "Invalid stream format"},
      {"binary beyond the stream", B().Str("Data").U8(vaBinary).LE<std::int32_t>(0x7FFFFFFF).Get(),
       "Invalid stream format"},
      {"negative binary", B().Str("Data").U8(vaBinary).LE<std::int32_t>(-1).Get(), "Invalid stream format"},
      {"skipped binary beyond the stream", B().Str("Nope").U8(vaBinary).LE<std::int32_t>(1000000).Get(),
       "Invalid stream format"},
      {"unknown value type", B().Str("Nope").U8(0x40).Get(), "Invalid stream format"},
      {"collection for a non-collection", B().Str("Font").U8(vaCollection).U8(vaNull).Get(),
       "Invalid property value"},
  };
}

TEST_F(FilerTest, RefusesBadValuesWithTheFrameworksErrors) {
  for (const TBadStream& bad : BadStreams()) {
    SCOPED_TRACE(bad.Case);
    B b;
    // Puts the case between a valid header and the two end markers, so the property is the one
    // thing wrong in the stream.
    b.Raw("TPF0").Str("TSample").Str("R").Bytes(bad.Properties).U8(vaNull).U8(vaNull);
    try {
      Read(b.Get());
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      // The expected text may stand anywhere in the message, but the message has to begin with the
      // component's name: rfind from position 0 can match only at the start.
      EXPECT_NE(e.Message.find(bad.Message), std::string::npos) << e.Message;
      EXPECT_EQ(e.Message.rfind("Error reading R.", 0), 0u) << e.Message;
    }
  }
}

TEST_F(FilerTest, AFormTextNamingAnUnknownHandlerNamesItAndTheRootClass) {
  struct TCase {
    const char* Case;
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"root's own event", "object R: TSample\n  OnChange = ButtonClick\nend\n",
       "Error reading R.OnChange: Invalid property value: the root class TSample has no published method "
       "\"ButtonClick\""},
      // Handlers are looked up in the root, whatever the child publishes.
      {"child's event", "object R: TSampleChild\n  object C: TSample\n    OnChange = Changed\n  end\nend\n",
       "Error reading C.OnChange: Invalid property value: the root class TSampleChild has no published method "
       "\"Changed\""},
      {"handler of another signature", "object R: TSample\n  OnChange = Wrong\nend\n",
       "Error reading R.OnChange: Invalid property value"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Case);
    TOwned<TStringStream> text = NewOwned<TStringStream>(c.Text);
    TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
    // Stands outside the try block: the conversion has to accept any handler name, and the error
    // must come from reading the component.
    ObjectTextToBinary(text.get(), binary.get());
    binary->SetPosition(0);
    try {
      // If reading succeeds against expectation, the new component is freed before the failure is
      // recorded.
      Free(binary->ReadComponent(nullptr));
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
}

TEST_F(FilerTest, RefusesBadHeaders) {
  // The first stream has a wrong signature, the second ends in the middle of it.
  EXPECT_THROW(Read(B().Raw("TPF1").Str("TSample").Str("R").U8(0).U8(0).Get()), EReadError);
  EXPECT_THROW(Read(B().Raw("TP").Get()), EReadError);
  TOwned<TMemoryStream> unknown = MemoryOf(B().Raw("TPF0").Str("TNoSuchClass").Str("R").U8(0).U8(0).Get());
  // No root is passed, so the class must be looked up by name, and that lookup fails.
  EXPECT_THROW(unknown->ReadComponent(nullptr), EClassNotFound);
  // A child of an unregistered class is refused, the root keeps nothing of it.
  TOwned<TSample> root = NewOwned<TSample>(nullptr);
  TOwned<TMemoryStream> child =
      MemoryOf(B().Raw("TPF0").Str("TSample").Str("R").U8(0).Str("TNoSuchClass").Str("C").U8(0).U8(0).U8(0).Get());
  EXPECT_THROW(child->ReadComponent(root.get()), EClassNotFound);
  EXPECT_EQ(root->ComponentCount(), 0);
  // A class that is no component cannot be a root.
  RegisterClass(TSampleFont::StaticClass());
  TOwned<TMemoryStream> font = MemoryOf(B().Raw("TPF0").Str("TSampleFont").Str("R").U8(0).U8(0).Get());
  EXPECT_THROW(font->ReadComponent(nullptr), EInvalidCast);
  UnRegisterClass(TSampleFont::StaticClass());
}

// A class or component name that is no identifier is refused by every way
// of reading, with its offset and why; the root keeps nothing of a child.
TEST_F(FilerTest, RefusesNamesThatAreNotIdentifiers) {
  // Offsets point at a name's length byte. The class name starts at 4, after the signature;
  // "TSample" takes 1 + 7 bytes, so the root's name is at 12; "R" takes two more and the end of
  // the properties one, so a child's class name is at 15. The last number in a message is the
  // index within the name: the dot in "TSample.Child" is at 7.
  const std::string nul = std::string(RTLConsts::SInvalidImage) +
                          ": the class name at offset 4 is not an identifier: it holds the byte 0x00 at 0";
  struct TCase {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Message;
  } cases[] = {
      {"a class name of one NUL", B().Raw("TPF0").U8(1).U8(0).U8(0).U8(0).U8(0).Get(), nul},
      {"a root name with a blank", B().Raw("TPF0").Str("TSample").Str("R 1").U8(0).U8(0).Get(),
       std::string(RTLConsts::SInvalidImage) +
           ": the component name at offset 12 is not an identifier: it holds the byte 0x20 at 1"},
      {"a child class with a dot",
       B().Raw("TPF0").Str("TSample").Str("R").U8(0).Str("TSample.Child").Str("C").U8(0).U8(0).U8(0).Get(),
       std::string(RTLConsts::SInvalidImage) +
           ": the class name at offset 15 is not an identifier: it holds the byte 0x2E at 7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Runs each case with a supplied root and with one created from the stream, since both ways
    // must give the same message.
    for (bool intoRoot : {true, false}) {
      SCOPED_TRACE(intoRoot ? "into a root" : "making the root");
      TOwned<TSample> root = NewOwned<TSample>(nullptr);
      TOwned<TMemoryStream> stream = MemoryOf(c.Bytes);
      try {
        TComponent* read = stream->ReadComponent(intoRoot ? root.get() : nullptr);
        // Only a component created by the reader is freed here; a supplied root already has its
        // owner.
        if (!intoRoot) Free(read);
        ADD_FAILURE() << "no error";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, c.Message);
      }
      EXPECT_EQ(root->ComponentCount(), 0);
    }
  }
}

TEST_F(FilerTest, EveryTruncationRaisesAndNothingLeaks) {
  std::vector<std::uint8_t> bytes = ExpectedSample();
  // Tries each length from 0 to one byte short of the whole. The full length is left out because
  // it is valid.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + cut);
    // Expects the base class Exception, as the kind of error may depend on where the cut falls.
    EXPECT_THROW(Read(part), Exception);
    TOwned<TMemoryStream> stream = MemoryOf(part);
    EXPECT_THROW(TOwned<TComponent>(stream->ReadComponent(nullptr)), Exception);
  }
}

TEST_F(FilerTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  B lists;
  lists.Raw("TPF0").Str("TSample").Str("R").Str("Nope");
  // These lists are the value of a property that does not exist, so the reader has to skip them,
  // one level deeper for each vaList. None is closed, and the reader must give up with an error
  // before the stack runs out.
  for (int i = 0; i < 100000; ++i) lists.U8(vaList);
  EXPECT_THROW(Read(lists.Get()), EReadError);

  B children;
  children.Raw("TPF0").Str("TSample").Str("R").U8(vaNull);
  // Each header is followed by the end of its properties but not of its children, so the next one
  // is a child of the one before.
  for (int i = 0; i < 100000; ++i) children.Str("TSampleChild").Str("").U8(vaNull);
  EXPECT_THROW(Read(children.Get()), EReadError);

  // Nesting well inside the bound is fine.
  B some;
  some.Raw("TPF0").Str("TSample").Str("R").Str("Nope");
  // Fifty lists opened and fifty closed, then the two markers that end the root. The error must be
  // about the missing property, which shows that the nested value was skipped to its end.
  for (int i = 0; i < 50; ++i) some.U8(vaList);
  for (int i = 0; i < 50; ++i) some.U8(vaNull);
  some.U8(vaNull).U8(vaNull);
  try {
    Read(some.Get());
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_NE(e.Message.find("Property Nope does not exist"), std::string::npos) << e.Message;
  }
}

TEST_F(FilerTest, ReferencesResolveAcrossOwnersAndSkipWrongClasses) {
  // "Owner" is the root itself; a reference to a component of another class
  // than the property's stays nil.
  B b;
  b.Raw("TPF0").Str("TSample").Str("R").Str("Peer").U8(vaIdent).Str("Owner").U8(vaNull).U8(vaNull);
  TOwned<TSample> root = Read(b.Get());
  EXPECT_EQ(root->FPeer, root.get());

  // A name that no component has leaves the reference nil and raises no error.
  B unknown;
  unknown.Raw("TPF0").Str("TSample").Str("R").Str("Peer").U8(vaIdent).Str("Nobody").U8(vaNull).U8(vaNull);
  EXPECT_EQ(Read(unknown.Get())->FPeer, nullptr);
}

TEST_F(FilerTest, EventsOfObjectsOtherThanTheRootAreNotWritten) {
  TOwned<TSample> root = MakeSample();
  TOwned<TSample> other = NewOwned<TSample>(nullptr);
  // An event is stored as a method name that the reader looks up in the root. A method of another
  // object could not be found again that way, so the property is left out.
  root->FOnChange = Method<&TSample::Changed>(other.get());
  std::vector<std::uint8_t> bytes = Write(root.get());
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("OnChange"), std::string::npos);
}

TEST_F(FilerTest, ValueWritersPickTheSmallestWidth) {
  struct TCase {
    std::int64_t Value;
    std::vector<std::uint8_t> Bytes;
  };
  // The pairs sit on both sides of each limit. 127 is the last one-byte value and 128 becomes the
  // two bytes 80 00; -129 is 0xFF7F, stored as 7F FF; 2147483648 is one beyond the 32-bit range
  // and takes eight bytes.
  const TCase cases[] = {
      {0, {vaInt8, 0}},
      {-128, {vaInt8, 0x80}},
      {127, {vaInt8, 0x7F}},
      {128, {vaInt16, 0x80, 0}},
      {-129, {vaInt16, 0x7F, 0xFF}},
      {32768, {vaInt32, 0, 0x80, 0, 0}},
      {-2147483648LL, {vaInt32, 0, 0, 0, 0x80}},
      {2147483648LL, {vaInt64, 0, 0, 0, 0x80, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    {
      TOwned<TWriter> writer = NewOwned<TWriter>(stream.get());
      writer->WriteInteger(c.Value);
      // Moves the buffered bytes into the stream; the checks below read the stream's memory
      // directly.
      writer->FlushBuffer();
    }
    EXPECT_EQ(StreamBytes(stream.get()), c.Bytes);
    stream->SetPosition(0);
    TOwned<TReader> reader = NewOwned<TReader>(stream.get());
    // ReadInt64 has to accept each of the four widths, not just vaInt64.
    EXPECT_EQ(reader->ReadInt64(), c.Value);
  }
}

TEST_F(FilerTest, StringsAndIdentifiersTakeTheirTypes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  {
    TOwned<TWriter> writer = NewOwned<TWriter>(stream.get());
    // 255 is the longest string with a one-byte length; one character more switches to the long
    // form.
    writer->WriteString(std::string(255, 'x'));
    writer->WriteString(std::string(256, 'y'));
    // These four words, in any mix of case, are stored as bare type bytes with no text. Another
    // name, such as clRed, keeps its spelling behind vaIdent.
    writer->WriteIdent("true");
    writer->WriteIdent("False");
    writer->WriteIdent("NIL");
    writer->WriteIdent("Null");
    writer->WriteIdent("clRed");
    writer->WriteWideString(u"\u00e9");
    writer->FlushBuffer();
  }
  std::vector<std::uint8_t> bytes = StreamBytes(stream.get());
  std::vector<std::uint8_t> expected =
      B().U8(vaString).U8(255).Raw(std::string(255, 'x'))
          .U8(vaLString).LE<std::int32_t>(256).Raw(std::string(256, 'y'))
          .U8(vaTrue).U8(vaFalse).U8(vaNil).U8(vaNull).U8(vaIdent).Str("clRed")
          .U8(vaWString).LE<std::int32_t>(1).LE<std::uint16_t>(0xE9)
          .Get();
  EXPECT_EQ(bytes, expected);
}

TEST_F(FilerTest, AComponentStreamSurvivesTheTextFormByteForByte) {
  TOwned<TMemoryStream> binary = MemoryOf(ExpectedSample());
  TOwned<TMemoryStream> text = NewOwned<TMemoryStream>();
  ObjectBinaryToText(binary.get(), text.get());
  std::string form(static_cast<const char*>(text->Memory()), std::size_t(text->Size()));
  // The text is written with CRLF line ends and two blanks of indent per level, so the checks
  // spell both out.
  EXPECT_NE(form.find("object Root: TSample\r\n  Tag = 5\r\n"), std::string::npos) << form;
  EXPECT_NE(form.find("  Color = clRed\r\n"), std::string::npos) << form;
  EXPECT_NE(form.find("  Modes = [mdA, mdC]\r\n"), std::string::npos) << form;
  EXPECT_NE(form.find("  OnChange = Changed\r\n"), std::string::npos) << form;
  EXPECT_NE(form.find("  object Other: TSampleChild\r\n    Tag = 7\r\n  end\r\n"), std::string::npos) << form;

  // The conversion left the position at the end of the text, so it must go back before the text is
  // read.
  text->SetPosition(0);
  TOwned<TMemoryStream> back = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), back.get());
  // The text carries no widths, so numbers have to regain their smallest form: 300 must come back
  // as vaInt16 for the bytes to match.
  EXPECT_EQ(StreamBytes(back.get()), ExpectedSample());
}

TEST_F(FilerTest, AComponentIsReadFromItsTextForm) {
  // The lines end in LF alone, which the parser accepts as well as CRLF. Peer names a child
  // declared further down, so the reference can be resolved only once that child has been read.
  TOwned<TStringStream> text = NewOwned<TStringStream>(
      "object Main: TSample\n"
      "  Count = 12\n"
      "  Mode = mdC\n"
      "  Color = clBtnFace\n"
      "  Peer = Child\n"
      "  OnChange = Changed\n"
      "  Font.Size = 10\n"
      "  Items = <\n"
      "    item\n"
      "      Value = 3\n"
      "    end>\n"
      "  Left = 8\n"
      "  Top = 16\n"
      "  object Child: TSampleChild\n"
      "  end\n"
      "end\n");
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), binary.get());
  binary->SetPosition(0);
  TOwned<TSample> root = NewOwned<TSample>(nullptr);
  binary->ReadComponent(root.get());
  EXPECT_EQ(root->Name(), "Main");
  EXPECT_EQ(root->Count(), 12);
  EXPECT_EQ(root->FMode, mdC);
  EXPECT_EQ(root->FColor, clBtnFace);
  ASSERT_EQ(root->ComponentCount(), 1);
  EXPECT_EQ(root->FPeer, root->Components(0));
  EXPECT_EQ(root->FOnChange, Method<&TSample::Changed>(root.get()));
  EXPECT_EQ(root->Font()->FSize, 10);
  EXPECT_EQ(static_cast<TSampleItem*>(root->Items()->Items(0))->FValue, 3);
  // Left and Top are not in the property table; they come back packed in DesignInfo, Left in the
  // low 16 bits and Top above them: 8 + 16 * 65536 = 1048584.
  EXPECT_EQ(root->DesignInfo(), 8 | 16 << 16);
}

TEST(FilerTextTest, Utf16AndUtf8ConvertBothWays) {
  // One character for each length of UTF-8, from one byte to four. The last lies beyond U+FFFF, so
  // it takes two units in UTF-16.
  const std::u16string wide = u"a\u00e9\u20ac\U0001F600";
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  // What cannot be converted becomes U+FFFD rather than being dropped.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // A lead byte with nothing after it gives one replacement character.
  EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, char16_t(0xFFFD)));
  // C0 AF would decode to 0x2F, which fits in a single byte, so the pair is invalid, and each of
  // its two bytes is replaced separately.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(2, char16_t(0xFFFD)));  // overlong
}

}  // namespace
