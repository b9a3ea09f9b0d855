/*
 * Pins down the byte layout of a component resource record: a header of mark, type, name, flags
 * and size, followed by a component stream. The tests write a collection through a throwaway
 * carrier component and compare the bytes with ones built by hand, or feed hand-built bytes to the
 * reader. WriteList and ReadList are the two directions; CarrierStream and Header supply the
 * expected halves. SetUp puts two items into FList before each test, and CarrierStream spells out
 * the same two, so they must change together.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/vcl/ClassesConsts.h"
#include "platform/vcl/tests/FilerFixtures.h"

namespace {

// Carries one string and one integer, so a stream of items exercises both kinds of value. The
// protected destructor means an item can't be a local variable or be deleted from outside.
class TNamedItem : public TCollectionItem {
  QK_CLASS(TNamedItem, TCollectionItem)
  QK_PUBLISHED
public:
  explicit TNamedItem(TCollection* collection) : TCollectionItem(collection) {}
  std::string FName;
  std::int32_t FSize = 0;

protected:
  ~TNamedItem() override = default;
};

const TPublished& TNamedItem::Published() noexcept {
  // These names are what identifies the values in the stream. CarrierStream writes the same two in
  // the same order, so a change here has to be made there too.
  static constexpr TPropInfo properties[] = {
      Prop<&TNamedItem::FName>("Name"),
      Prop<&TNamedItem::FSize>("Size"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// A carrier as the list files use: a component whose published collection
// property points at the collection to fill.
class TCarrier : public TComponent {
  QK_CLASS(TCarrier, TComponent)
  QK_PUBLISHED
public:
  using TComponent::TComponent;
  TCollection* List() const { return FList; }
  // Keeps the bare pointer and frees nothing, so the collection must stay alive while the carrier
  // is in use. Reading fills this same collection in place, which is how callers of ReadList get
  // their items.
  void SetList(TCollection* value) { FList = value; }

protected:
  ~TCarrier() override = default;

private:
  TCollection* FList = nullptr;
};

const TPublished& TCarrier::Published() noexcept {
  static constexpr TPropInfo properties[] = {Prop<&TCarrier::List, &TCarrier::SetList>("List")};
  static constexpr TPublished published{properties};
  return published;
}

class ComponentResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The collection is given its item class so that Add makes TNamedItem objects; the static_cast
    // in AddItem relies on it.
    FList = NewOwned<TCollection>(ClassOf<TNamedItem>());
    // The two sizes need different integer widths in the stream: 1 fits the one-byte form, while
    // 300 is past 127 and takes the two-byte form.
    AddItem("One", 1);
    AddItem("Two", 300);
  }

  void AddItem(std::string_view name, std::int32_t size) {
    auto* item = static_cast<TNamedItem*>(FList->Add());
    item->FName = name;
    item->FSize = size;
  }

  // Writes the list as the list files do: a carrier made for the call.
  std::vector<std::uint8_t> WriteList(std::string_view resName, TCollection* list, std::int64_t at = 0) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    // Puts the start of the record `at` bytes into the stream. With the default of 0 the stream
    // stays empty and the record begins at its start.
    stream->SetSize(at);
    stream->SetPosition(at);
    TOwned<TCarrier> carrier = NewOwned<TCarrier>(nullptr);
    carrier->SetList(list);
    stream->WriteComponentRes(resName, carrier.get());
    // After the size in the header has been fixed up, the position must be back at the end, or the
    // next write would land inside the record.
    EXPECT_EQ(stream->Position(), stream->Size());
    return StreamBytes(stream.get());
  }

  // Errors pass straight through to the caller. The stream and the carrier are freed on the way
  // out, while `list` keeps whatever was read before the error.
  static void ReadList(const std::vector<std::uint8_t>& bytes, TCollection* list) {
    TOwned<TMemoryStream> stream = MemoryOf(bytes);
    TOwned<TCarrier> carrier = NewOwned<TCarrier>(nullptr);
    carrier->SetList(list);
    stream->ReadComponentRes(carrier.get());
  }

  // The component stream of a carrier holding the two items.
  static std::vector<std::uint8_t> CarrierStream(std::string_view className = "TCarrier") {
    B b;
    // The empty string is the component's name: the carrier is never given one.
    b.Raw("TPF0").Str(className).Str("");
    b.Str("List").U8(vaCollection);
    b.U8(vaList).Str("Name").U8(vaString).Str("One").Str("Size").U8(vaInt8).U8(1).U8(vaNull);
    // 300 is 0x012C and goes in low byte first, as 2C 01.
    b.U8(vaList).Str("Name").U8(vaString).Str("Two").Str("Size").U8(vaInt16).LE<std::int16_t>(300).U8(vaNull);
    // Ends the collection. The two on the next line end the carrier's properties and its list of
    // child components.
    b.U8(vaNull);
    b.U8(vaNull).U8(vaNull);
    return b.Get();
  }

  static std::vector<std::uint8_t> Header(std::string_view storedName, std::uint32_t size) {
    // The name is stored as given, so a caller comparing with written output passes upper case.
    // Header("NAME", 0) gives FF 0A 00, the four letters, 00, 30 10 and four zero bytes: 14 in
    // all.
    return B().U8(0xFF).LE<std::uint16_t>(10).Raw(storedName).U8(0).LE<std::uint16_t>(0x1030).LE(size).Get();
  }

  TOwned<TCollection> FList;
};

TEST_F(ComponentResourceTest, HeaderIsTheNameInUpperCaseAndTheExactStreamSize) {
  struct TCase {
    std::string_view Given;
    std::string_view Stored;
  };
  const TCase cases[] = {
      {"VantrelPictureCollection", "VANTRELPICTURECOLLECTION"},
      {"VantrelWaveCollection", "VANTRELWAVECOLLECTION"},
      {"VantrelForceFeedbackEffect", "VANTRELFORCEFEEDBACKEFFECT"},
      {"", ""},
  };
  std::vector<std::uint8_t> body = CarrierStream();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    std::vector<std::uint8_t> bytes = WriteList(c.Given, FList.get());
    std::vector<std::uint8_t> expected = Header(c.Stored, std::uint32_t(body.size()));
    // Checks the expected bytes themselves: one for the mark, two for the type, the zero behind
    // the name, two for the flags and four for the size make 10 besides the name.
    ASSERT_EQ(expected.size(), c.Given.size() + 10);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(ComponentResourceTest, ThePictureListHeaderIs34BytesWithTheSizeAtOffset30) {
  std::vector<std::uint8_t> bytes = WriteList("VantrelPictureCollection", FList.get());
  std::uint32_t size;
  // The name has 24 characters, so the size starts at 3 + 24 + 1 + 2 = 30 and the component stream
  // at 34.
  std::memcpy(&size, bytes.data() + 30, 4);
  EXPECT_EQ(size, bytes.size() - 34);
  EXPECT_EQ(std::string(bytes.begin() + 34, bytes.begin() + 38), "TPF0");
}

TEST_F(ComponentResourceTest, NamesLongerThan63CharactersAreCut) {
  std::string longName(70, 'q');
  std::vector<std::uint8_t> bytes = WriteList(longName, FList.get());
  // The 63 kept characters fill offsets 3 to 65, which puts the zero byte at 66.
  EXPECT_EQ(std::string(bytes.begin() + 3, bytes.begin() + 66), std::string(63, 'Q'));
  EXPECT_EQ(bytes[66], 0);
  TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
  ReadList(bytes, back.get());
  EXPECT_EQ(back->Count(), 2);
}

TEST_F(ComponentResourceTest, AHeaderIsFixedUpWhereTheRecordBegins) {
  std::vector<std::uint8_t> bytes = WriteList("VantrelWaveCollection", FList.get(), 17);
  std::uint32_t size;
  // With 21 characters the size lies 27 bytes into the record, here at 17 + 27 = 44. A fix-up
  // counted from the start of the stream would hit offset 27, in the middle of the name.
  std::memcpy(&size, bytes.data() + 17 + 27, 4);
  EXPECT_EQ(size, bytes.size() - 17 - 31);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 17), std::vector<std::uint8_t>(17, 0));
}

TEST_F(ComponentResourceTest, ReadsItemsBackWhateverTheNameTheFlagsAndTheClass) {
  // Only the first byte and the type word are tested: another name, other
  // flags, a wrong size and another class name in the stream are all read.
  std::vector<std::uint8_t> bytes =
      B().U8(0xFF).LE<std::uint16_t>(10).Raw("SOMETHINGELSE").U8(0).LE<std::uint16_t>(0x0000).LE<std::uint32_t>(7)
          .Bytes(CarrierStream("TAnotherCarrier"))
          .Get();
  TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
  ReadList(bytes, back.get());
  // The header claims 7 bytes, far fewer than the body has, so getting both items back shows that
  // the size does not limit the reading.
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(back->Items(0))->FName, "One");
  EXPECT_EQ(static_cast<TNamedItem*>(back->Items(1))->FSize, 300);
}

TEST_F(ComponentResourceTest, AStreamWithoutTheMarkOrTypeIsRefusedBeforeReading) {
  std::vector<std::uint8_t> good = WriteList("VantrelWaveCollection", FList.get());
  struct TCase {
    const char* Case;
    std::size_t Offset;
    std::uint8_t Byte;
  };
  // Each case spoils one of the first three bytes; a high byte of 1 turns the type word from 10
  // into 0x010A.
  const TCase cases[] = {{"first byte", 0, 0xFE}, {"type low byte", 1, 11}, {"type high byte", 2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Case);
    std::vector<std::uint8_t> bad = good;
    bad[c.Offset] = c.Byte;
    TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
    // An item put in beforehand shows that the refusal comes before the collection is changed: it
    // must still be there, alone, afterwards.
    static_cast<TNamedItem*>(back->Add())->FName = "Kept";
    try {
      ReadList(bad, back.get());
      ADD_FAILURE() << "no error";
    } catch (const EFilerError& e) {
      EXPECT_EQ(e.Message, RTLConsts::SInvalidImage);
    }
    ASSERT_EQ(back->Count(), 1);
    EXPECT_EQ(static_cast<TNamedItem*>(back->Items(0))->FName, "Kept");
  }
  // Two bytes end in the middle of the type word, and an empty stream lacks even the mark.
  EXPECT_THROW(ReadList({0xFF, 10}, FList.get()), EFilerError);
  EXPECT_THROW(ReadList({}, FList.get()), EFilerError);
  // A name that never ends cannot be skipped.
  EXPECT_THROW(ReadList(B().U8(0xFF).LE<std::uint16_t>(10).Raw(std::string(100, 'A')).Get(), FList.get()),
               EFilerError);
}

// Another writer's names may be longer than the 63 characters written here;
// the reader finds their zero byte wherever it is.
TEST_F(ComponentResourceTest, ForeignHeadersWithLongNamesAreRead) {
  for (std::size_t length : {std::size_t(69), std::size_t(70), std::size_t(255), std::size_t(1000)}) {
    SCOPED_TRACE(length);
    // The size is 0 although a body follows, so the reader has to find the component stream from
    // where the header ends.
    std::vector<std::uint8_t> bytes =
        B().Bytes(Header(std::string(length, 'N'), 0)).Bytes(CarrierStream()).Get();
    TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
    ReadList(bytes, back.get());
    ASSERT_EQ(back->Count(), 2);
    EXPECT_EQ(static_cast<TNamedItem*>(back->Items(1))->FName, "Two");
  }
}

TEST_F(ComponentResourceTest, ReadingAHeaderStopsRightBehindIt) {
  struct TCase {
    const char* Case;
    std::size_t NameLength;
    std::size_t Before;  // bytes in front of the record
    std::size_t After;   // bytes behind the header
  };
  const TCase cases[] = {
      {"empty name, nothing behind", 0, 0, 0},
      {"long name, nothing behind", 300, 0, 0},
      {"long name inside a file", 300, 17, 5},
      {"name across the reader's chunks", 260, 3, 400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Case);
    std::vector<std::uint8_t> bytes = B()
                                          .Raw(std::string(c.Before, 'x'))
                                          .Bytes(Header(std::string(c.NameLength, 'N'), 0))
                                          .Raw(std::string(c.After, 'y'))
                                          .Get();
    TOwned<TMemoryStream> stream = MemoryOf(bytes);
    stream->SetPosition(std::int64_t(c.Before));
    stream->ReadResHeader();
    // For the long name inside a file this is 17 + 300 + 10 = 327. Reading ahead while looking for
    // the zero byte must not show in the final position.
    EXPECT_EQ(stream->Position(), std::int64_t(c.Before + c.NameLength + 10));
  }
}

TEST_F(ComponentResourceTest, AHeaderCutShortOrWithoutItsZeroIsRefused) {
  const std::vector<std::uint8_t> whole = Header("NAME", 0);
  struct TCase {
    const char* Case;
    std::vector<std::uint8_t> Bytes;
  };
  // `whole` has 14 bytes, and its first 8 end with the zero byte, leaving out flags and size. The
  // last case does contain a zero, but more than 100000 bytes in, so the search must have a limit.
  const TCase cases[] = {
      {"cut after the zero byte", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 8)},
      {"one byte of the size missing", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
      {"no zero byte in a long stream", B().U8(0xFF).LE<std::uint16_t>(10).Raw(std::string(100000, 'A')).Get()},
      {"zero byte too far", B().U8(0xFF).LE<std::uint16_t>(10).Raw(std::string(100000, 'A')).Bytes(whole).Get()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Case);
    TOwned<TMemoryStream> stream = MemoryOf(c.Bytes);
    try {
      stream->ReadResHeader();
      ADD_FAILURE() << "no error";
    } catch (const EInvalidImage& e) {
      EXPECT_EQ(e.Message, RTLConsts::SInvalidImage);
    }
    EXPECT_LE(stream->Position(), stream->Size());
  }
}

TEST_F(ComponentResourceTest, ADamagedStreamRaisesAndKeepsWhatWasRead) {
  std::vector<std::uint8_t> good = WriteList("VantrelWaveCollection", FList.get());
  // Cut inside the second item: the first stays in the collection.
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 12);
  // The 12 bytes cut off are the name Size with its length byte (5), a type byte, two value bytes
  // and four end marks, so the second item breaks off right after its own name.
  TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
  EXPECT_THROW(ReadList(cut, back.get()), EReadError);
  ASSERT_GE(back->Count(), 1);
  EXPECT_EQ(static_cast<TNamedItem*>(back->Items(0))->FName, "One");
}

TEST_F(ComponentResourceTest, FilesRoundTrip) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/qkresXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/list.qkw";
  TOwned<TCarrier> carrier = NewOwned<TCarrier>(nullptr);
  carrier->SetList(FList.get());
  WriteComponentResFile(file, carrier.get());

  TOwned<TCollection> back = NewOwned<TCollection>(ClassOf<TNamedItem>());
  TOwned<TCarrier> reader = NewOwned<TCarrier>(nullptr);
  reader->SetList(back.get());
  ReadComponentResFile(file, reader.get());
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(back->Items(1))->FName, "Two");

  TOwned<TFileStream> stream = NewOwned<TFileStream>(file, fmOpenRead | fmShareDenyWrite);
  std::uint8_t header[12] = {};
  stream->ReadBuffer(header, 12);
  // No resource name was passed, so the file carries the component's class name in upper case. The
  // 12 bytes read are the mark, the type, these 8 letters and the zero byte.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header + 3), 8), "TCARRIER");
  stream.reset();
  // rmdir removes nothing but an empty directory, so the file has to go first.
  std::remove(file.c_str());
  rmdir(dir);
}

}  // namespace
