/*
 * Checks the key tables that link input states to virtual keys: filling and changing them, turning
 * scan codes into virtual keys, finding the states of the keys held down, and storing a table in a
 * stream or a form file. A table is 36 rows of three 32-bit codes, where 0 marks an empty slot.
 * Expected values are built apart from the tested functions, from literals or, in StoredForm, byte
 * by byte. CountingTable supplies old contents that a fill or a read has to overwrite. The
 * form-file tests send a holder component through binary and text form and back with TextOf and
 * ReadText.
 */
#include "input/KeyAssigns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {

using TRow = std::array<std::int32_t, 3>;
using TRows = std::map<TQKInputState, TRow>;

// A table with the given rows and every other slot 0.
TKeyAssigns TableOf(const TRows& rows) {
  TKeyAssigns table{};
  for (const auto& [state, row] : rows) table[state] = row;
  return table;
}

// A table with a different value in every slot, negative and wide ones too.
TKeyAssigns CountingTable() {
  TKeyAssigns table{};
  // The arithmetic is unsigned because signed overflow would be undefined behaviour. The first
  // slots come out as -7, then -7 * -3 + 16909060 = 16909081, then 16909081 * -3 + 16909060 =
  // -33818183.
  std::uint32_t value = 0xFFFFFFF9;  // -7
  for (TRow& row : table) {
    for (std::int32_t& key : row) {
      key = std::int32_t(value);
      value = value * 0xFFFFFFFD + 0x01020304;  // times -3, wrapping
    }
  }
  return table;
}

// ---- The ready-made tables ----

struct TDefaultCase {
  const char* Name;
  void (*Fill)(TKeyAssigns&);
  TRows Rows;
};

const std::vector<TDefaultCase>& DefaultCases() {
  static const std::vector<TDefaultCase> cases = {
      {"DefKeyAssign",
       DefKeyAssign,
       {{isUp, {75, 38, 104}},
        {isDown, {74, 40, 98}},
        {isLeft, {72, 37, 100}},
        {isRight, {76, 39, 102}},
        {isButton1, {90, 32, 0}},
        {isButton2, {88, 13, 0}},
        {isButton9, {113, 0, 0}}}},
      {"DefKeyAssign2_1",
       DefKeyAssign2_1,
       {{isUp, {75, 38, 104}},
        {isDown, {74, 40, 98}},
        {isLeft, {72, 37, 100}},
        {isRight, {76, 39, 102}},
        {isButton1, {32, 96, 0}},
        {isButton2, {13, 101, 0}},
        {isButton9, {113, 0, 0}}}},
      {"DefKeyAssign2_2",
       DefKeyAssign2_2,
       {{isUp, {69, 0, 0}},
        {isDown, {67, 0, 0}},
        {isLeft, {83, 0, 0}},
        {isRight, {70, 0, 0}},
        {isButton1, {90, 0, 0}},
        {isButton2, {88, 0, 0}},
        {isButton9, {113, 0, 0}}}},
  };
  return cases;
}

TEST(DefaultKeyAssignTest, EachTableHoldsItsRowsAndZeroElsewhere) {
  for (const TDefaultCase& c : DefaultCases()) {
    SCOPED_TRACE(c.Name);
    TKeyAssigns table = CountingTable();  // every old slot must be cleared
    c.Fill(table);
    const TKeyAssigns expected = TableOf(c.Rows);
    for (int state = 0; state < EnumCount<TQKInputState>; ++state) {
      SCOPED_TRACE(EnumInfo<TQKInputState>().NameOf(state));
      EXPECT_EQ(table[std::size_t(state)], expected[std::size_t(state)]);
    }
  }
}

TEST(DefaultKeyAssignTest, TheTwoPlayerTablesShareOnlyF2) {
  TKeyAssigns first, second;
  DefKeyAssign2_1(first);
  DefKeyAssign2_2(second);
  std::set<std::int32_t> firstKeys;
  for (const TRow& row : first) firstKeys.insert(row.begin(), row.end());
  std::set<std::int32_t> shared;
  for (const TRow& row : second) {
    for (std::int32_t key : row) {
      // Both tables have empty slots, so 0 is in firstKeys as well and has to be skipped, or the
      // result would be {0, 113}.
      if (key != 0 && firstKeys.count(key)) shared.insert(key);
    }
  }
  EXPECT_EQ(shared, std::set<std::int32_t>{113});
}

// ---- AssignStateKeys ----

TEST(AssignStateKeysTest, FillsOneRowFromTheFirstThreeKeys) {
  struct TCase {
    const char* What;
    // An initializer_list doesn't own its elements. They live as long as the cases array because
    // each list is written directly in that array's braces; a TCase returned from a helper
    // function would be left pointing at dead elements.
    std::initializer_list<std::int32_t> Keys;
    TRow Row;
  };
  const TCase cases[] = {
      {"no keys clear the row", {}, {0, 0, 0}},
      {"one key", {65}, {65, 0, 0}},
      {"two keys in order", {66, 65}, {66, 65, 0}},
      {"three keys", {1, 2, 3}, {1, 2, 3}},
      {"keys past the third are ignored", {4, 5, 6, 7, 8}, {4, 5, 6}},
      {"any value is stored", {-1, 0, 0x7FFFFFFF}, {-1, 0, 0x7FFFFFFF}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The first row, one in between and the last. A write that spilled into a neighbouring row
    // would show, because expected differs from the old table in this one row and the whole tables
    // are compared.
    for (TQKInputState state : {isUp, isButton9, isButton32}) {
      SCOPED_TRACE(EnumInfo<TQKInputState>().NameOf(state));
      TKeyAssigns table = CountingTable();
      TKeyAssigns expected = table;
      expected[state] = c.Row;
      AssignStateKeys(table, state, c.Keys);
      EXPECT_EQ(table, expected);
    }
  }
}

// ---- The scan-code map ----

// Every scan code with a virtual key: the DirectInput keyboard's codes.
const std::map<int, int>& MappedScanCodes() {
  static const std::map<int, int> map = [] {
    std::map<int, int> m = {
        {1, 27},    {11, 48},   {14, 8},    {15, 9},    {28, 13},   {156, 13},  {29, 17},   {157, 17},
        {42, 16},   {54, 16},   {56, 18},   {184, 18},  {57, 32},   {58, 20},   {87, 122},  {88, 123},
        {69, 144},  {70, 145},  {71, 103},  {72, 104},  {73, 105},  {75, 100},  {76, 101},  {77, 102},
        {79, 97},   {80, 98},   {81, 99},   {82, 96},   {74, 109},  {78, 107},  {83, 110},  {181, 111},
        {199, 36},  {207, 35},  {201, 33},  {209, 34},  {200, 38},  {208, 40},  {203, 37},  {205, 39},
        {210, 45},  {211, 46},  {219, 91},  {220, 92},  {221, 93},
        // The punctuation keys give the codes Windows' keyboard state holds
        // for them.
        {13, 0xBB},  // = VK_OEM_PLUS
        {26, 0xDB},  // [ VK_OEM_4
        {27, 0xDD},  // ] VK_OEM_6
        {39, 0xBA},  // ; VK_OEM_1
        {40, 0xDE},  // ' VK_OEM_7
        {43, 0xDC},  // \ VK_OEM_5
        {51, 0xBC},  // , VK_OEM_COMMA
        {52, 0xBE},  // . VK_OEM_PERIOD
        {53, 0xBF},  // / VK_OEM_2
        {55, 0x6A},  // keypad * VK_MULTIPLY
    };
    for (int i = 0; i < 9; ++i) m[2 + i] = 49 + i;     // digits 1 to 9
    for (int i = 0; i < 10; ++i) m[59 + i] = 112 + i;  // F1 to F10
    // A letter's virtual key is its uppercase ASCII code, and the letters of one keyboard row have
    // consecutive scan codes. K, at index 7 of the second row, has scan code 30 + 7 = 37 and maps
    // to 75, the first key of isUp in DefKeyAssign.
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int firsts[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
      for (int i = 0; rows[r][i]; ++i) m[firsts[r] + i] = rows[r][i];
    }
    return m;
  }();
  return map;
}

TEST(ScanCodeMapTest, EveryScanCodeGivesItsVirtualKeyOrZero) {
  for (int scan = -1; scan <= 256; ++scan) {
    auto it = MappedScanCodes().find(scan);
    const int expected = it == MappedScanCodes().end() ? 0 : it->second;
    EXPECT_EQ(ScanCodeToVirtualKey(scan), expected) << "scan code " << scan;
  }
  EXPECT_EQ(ScanCodeToVirtualKey(12), 0);  // minus
  EXPECT_EQ(ScanCodeToVirtualKey(41), 0);  // grave accent
  // Cut down to a byte, -200 would be 56, the scan code of Alt, and 0x10000 + 40 would be 40, the
  // apostrophe. A lookup that narrowed its argument before checking the range would return a key
  // for both.
  EXPECT_EQ(ScanCodeToVirtualKey(-200), 0);
  EXPECT_EQ(ScanCodeToVirtualKey(0x10000 + 40), 0);
}

TEST(ScanCodeMapTest, KeysThatWindowsReportsAlikeShareACode) {
  const std::pair<int, int> pairs[] = {{42, 54}, {29, 157}, {56, 184}, {28, 156}};
  for (auto [left, right] : pairs) {
    // Without this check two unmapped codes would pass as alike, both giving 0.
    EXPECT_NE(ScanCodeToVirtualKey(left), 0);
    EXPECT_EQ(ScanCodeToVirtualKey(left), ScanCodeToVirtualKey(right)) << left << " and " << right;
  }
}

TEST(ScanCodeMapTest, NoOtherKeysShareAVirtualKey) {
  // The loops below turn the map round: a non-zero virtual key collects its scan codes, and a set
  // of two or more must equal one of these four. Key 17 collects {29, 157}; a third code for it
  // would make a set that isn't listed, and the test would fail.
  const std::set<std::set<int>> alike = {{42, 54}, {29, 157}, {56, 184}, {28, 156}};
  std::map<int, std::set<int>> scansOfKey;
  for (int scan = 0; scan < 256; ++scan) {
    if (int key = ScanCodeToVirtualKey(scan)) scansOfKey[key].insert(scan);
  }
  for (const auto& [key, scans] : scansOfKey) {
    if (scans.size() > 1) {
      EXPECT_TRUE(alike.count(scans)) << "virtual key " << key << " has several scan codes";
    }
  }
}

// ---- Keys down and the states they report ----

TEST(KeyDownTest, AKeyIsDownWhileBit7OfItsByteIsSet) {
  struct TCase {
    std::int32_t Key;
    std::uint8_t Byte;
    bool Down;
  };
  // Bit 7 alone decides: 0x7F has all the other bits set and still reads as up, and 0x01 is the
  // bit Windows uses for a toggled key. Keys 1 and 255 are the ends of the usable range; 0, 256
  // and -1 are up although every byte is 0x80.
  const TCase cases[] = {
      {65, 0x80, true}, {65, 0xFF, true},  {65, 0x81, true},  {65, 0x7F, false}, {65, 0x01, false},
      {1, 0x80, true},  {255, 0x80, true}, {0, 0x80, false},  {256, 0x80, false}, {-1, 0x80, false},
  };
  for (const TCase& c : cases) {
    TKeyboardState keys;
    keys.fill(c.Byte);  // every byte, so that no neighbour or wrapped index reads as down
    EXPECT_EQ(KeyDown(keys, c.Key), c.Down) << "key " << c.Key << " byte " << int(c.Byte);
  }
}

// The keyboard state with the given virtual keys down.
TKeyboardState Pressed(std::initializer_list<int> keys, std::uint8_t value = 0x80) {
  TKeyboardState state{};
  // The key is used as an index without a check, so callers must pass codes that lie inside the
  // state.
  for (int key : keys) state[std::size_t(key)] = value;
  return state;
}

TEST(AssignedStatesTest, ReportsTheStatesWithAKeyDown) {
  struct TCase {
    const char* What;
    void (*Fill)(TKeyAssigns&);
    TKeyboardState Keys;
    TQKInputStates States;
  };
  // Any one of a state's three keys is enough to report it. In the case with several states, H is
  // 72 and belongs to isLeft, 40 to isDown, 13 to isButton2 and 113 to isButton9.
  const TCase cases[] = {
      {"nothing down", DefKeyAssign, Pressed({}), {}},
      {"K", DefKeyAssign, Pressed({'K'}), {isUp}},
      {"the Up arrow", DefKeyAssign, Pressed({38}), {isUp}},
      {"keypad 8", DefKeyAssign, Pressed({104}), {isUp}},
      {"all three keys of one state", DefKeyAssign, Pressed({'K', 38, 104}), {isUp}},
      {"Z", DefKeyAssign, Pressed({'Z'}), {isButton1}},
      {"F2", DefKeyAssign, Pressed({113}), {isButton9}},
      {"several states at once", DefKeyAssign, Pressed({'H', 40, 13, 113}), {isLeft, isDown, isButton2, isButton9}},
      {"a key of no state", DefKeyAssign, Pressed({'Q', 16, 46}), {}},
      {"toggled but up", DefKeyAssign, Pressed({'K', 'Z'}, 0x01), {}},
      {"key 0 never counts for empty slots", DefKeyAssign, Pressed({0}), {}},
      {"the first player's keypad 0", DefKeyAssign2_1, Pressed({96}), {isButton1}},
      {"the first player ignores Z", DefKeyAssign2_1, Pressed({'Z', 'E', 'S'}), {}},
      {"the second player's E and X", DefKeyAssign2_2, Pressed({'E', 'X'}), {isUp, isButton2}},
      {"the second player ignores the arrows", DefKeyAssign2_2, Pressed({37, 38, 39, 40, 32}), {}},
      {"both players share F2", DefKeyAssign2_2, Pressed({113}), {isButton9}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TKeyAssigns table;
    c.Fill(table);
    EXPECT_EQ(AssignedStates(table, c.Keys), c.States);
  }
}

TEST(AssignedStatesTest, EveryStateAndSlotIsTested) {
  for (int state = 0; state < EnumCount<TQKInputState>; ++state) {
    for (std::size_t slot = 0; slot < 3; ++slot) {
      TKeyAssigns table{};
      // One filled slot per table, so the state can come from no other place; 36 states by 3 slots
      // make 108 tables. Key 201 shows that a neighbouring key doesn't count.
      table[std::size_t(state)][slot] = 200;
      EXPECT_EQ(AssignedStates(table, Pressed({200})), TQKInputStates{TQKInputState(state)})
          << "state " << state << " slot " << slot;
      EXPECT_EQ(AssignedStates(table, Pressed({201})), TQKInputStates{});
    }
  }
}

TEST(AssignedStatesTest, SlotsOutsideTheKeyRangeAreNeverDown) {
  TKeyAssigns table{};
  // Taken modulo 256, -1 would be 255 and 0x180 would be 128. Both of those bytes are set below,
  // so an index that wrapped would report isUp.
  AssignStateKeys(table, isUp, {-1, 256, 0x180});
  TKeyboardState all;
  all.fill(0xFF);
  EXPECT_EQ(AssignedStates(table, all), TQKInputStates{});
}

// A punctuation key pressed through the DirectInput keyboard reports no state
// of a ready-made table: none of them uses those keys.
TEST(AssignedStatesTest, PunctuationThroughTheScanMapReportsNothing) {
  // Scan codes and virtual keys overlap as numbers: 13, 39 and 40 are also the virtual keys of
  // isButton2, isRight and isDown in DefKeyAssign. A map that passed these codes through unchanged
  // would therefore report states here.
  const int punctuation[] = {13, 26, 27, 39, 40, 43, 51, 52, 53, 55};
  for (const TDefaultCase& c : DefaultCases()) {
    SCOPED_TRACE(c.Name);
    TKeyAssigns table;
    c.Fill(table);
    for (int scan : punctuation) {
      TKeyboardState keys{};
      keys[std::size_t(ScanCodeToVirtualKey(scan))] = 0x80;
      EXPECT_EQ(AssignedStates(table, keys), TQKInputStates{}) << "scan code " << scan;
    }
  }
}

// ---- The stored table ----

std::vector<std::uint8_t> BytesOf(TStream* stream) {
  std::vector<std::uint8_t> bytes(std::size_t(stream->Size()));
  stream->SetPosition(0);
  // The data() of an empty vector may be null, so nothing is read in that case.
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), std::int32_t(bytes.size()));
  return bytes;
}

TOwned<TMemoryStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// The stored form of a table, built byte by byte: state-major, each code
// little-endian.
std::vector<std::uint8_t> StoredForm(const TKeyAssigns& table) {
  std::vector<std::uint8_t> bytes;
  for (const TRow& row : table) {
    for (std::int32_t key : row) {
      // Unsigned, so that shifting a negative code is well defined. 0x12345678 becomes 78 56 34 12
      // and -2 becomes FE FF FF FF.
      const auto u = std::uint32_t(key);
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(std::uint8_t(u >> shift));
    }
  }
  return bytes;
}

TEST(KeyAssignsStreamTest, WritesThe432BytesStateMajorAndLittleEndian) {
  TKeyAssigns table{};
  table[isUp] = {75, 38, 104};
  table[isButton32] = {-2, 0x12345678, 0};
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  WriteKeyAssigns(stream.get(), table);
  const std::vector<std::uint8_t> bytes = BytesOf(stream.get());
  ASSERT_EQ(bytes.size(), 432u);
  EXPECT_EQ(bytes, StoredForm(table));
  // isButton32 is the last row: its codes start at 35 * 12.
  EXPECT_EQ(bytes[420], 0xFE);
  EXPECT_EQ(bytes[423], 0xFF);
  EXPECT_EQ(bytes[424], 0x78);
  EXPECT_EQ(bytes[427], 0x12);
  // Byte 4 is the second slot of isUp, because a row's three codes lie together. Stored slot by
  // slot instead, it would begin the first code of the second state, which is 0 here.
  EXPECT_EQ(bytes[4], 38);
}

TEST(KeyAssignsStreamTest, ReadsWhatWasWritten) {
  std::vector<TKeyAssigns> tables = {TKeyAssigns{}, CountingTable()};
  // The reference from emplace_back is good until the vector grows again, and the fill has
  // finished with it by then.
  for (const TDefaultCase& c : DefaultCases()) c.Fill(tables.emplace_back());
  for (const TKeyAssigns& table : tables) {
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    WriteKeyAssigns(stream.get(), table);
    stream->SetPosition(0);
    TKeyAssigns read = CountingTable();
    // One of the tables is the counting table itself. This slot makes the target differ from it,
    // so a read that did nothing would fail there too.
    read[0][0] = 12345;
    ReadKeyAssigns(stream.get(), read);
    EXPECT_EQ(read, table);
    EXPECT_EQ(stream->Position(), 432);
  }
}

TEST(KeyAssignsStreamTest, ReadsACraftedStream) {
  std::vector<std::uint8_t> bytes(432, 0);
  // A byte's offset is 12 * state + 4 * slot + its place in the code, lowest byte first. One byte
  // is enough for a small positive code, while -1 needs all four at 0xFF.
  bytes[12 * isButton9 + 0] = 113;                      // F2 in isButton9's first slot
  bytes[12 * isRight + 8] = 0x27;                       // isRight's third slot
  for (int i = 0; i < 4; ++i) bytes[12 * isDown + 4 + i] = 0xFF;  // -1 in isDown's second slot
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  TKeyAssigns table = CountingTable();
  ReadKeyAssigns(stream.get(), table);
  EXPECT_EQ(table, TableOf({{isButton9, {113, 0, 0}}, {isRight, {0, 0, 0x27}}, {isDown, {0, -1, 0}}}));
}

TEST(KeyAssignsStreamTest, AShortStreamRaisesAndLeavesTheTable) {
  // No bytes, less than one code, one full row, and one byte short of a table. Four 0x11 bytes
  // make a code that DefKeyAssign doesn't contain, so even a single row stored before the
  // exception would show in the comparison.
  for (std::size_t size : {0u, 1u, 12u, 431u}) {
    SCOPED_TRACE(size);
    TOwned<TMemoryStream> stream = StreamOf(std::vector<std::uint8_t>(size, 0x11));
    TKeyAssigns table;
    DefKeyAssign(table);
    const TKeyAssigns before = table;
    EXPECT_THROW(ReadKeyAssigns(stream.get(), table), EReadError);
    EXPECT_EQ(table, before);
  }
}

TEST(KeyAssignsStreamTest, ALongStreamGivesItsFirst432Bytes) {
  const TKeyAssigns table = CountingTable();
  for (std::size_t extra : {1u, 4u, 568u}) {
    SCOPED_TRACE(extra);
    std::vector<std::uint8_t> bytes = StoredForm(table);
    bytes.resize(bytes.size() + extra, 0x5A);
    TOwned<TMemoryStream> stream = StreamOf(bytes);
    TKeyAssigns read{};
    ReadKeyAssigns(stream.get(), read);
    EXPECT_EQ(read, table);
    EXPECT_EQ(stream->Position(), 432);
  }
}

// ---- The form-file properties ----

// A component that stores a table as a keyboard does.
class TKeyTableHolder : public TComponent {
  QK_CLASS(TKeyTableHolder, TComponent)
public:
  using TComponent::TComponent;
  TKeyAssigns Table{};

  void DefineProperties(TFiler* filer) override {
    inherited::DefineProperties(filer);
    // One pair of methods serves loading and saving; the filer passes the stream to the one it
    // needs. An exception from ReadKeyAssigns passes out through ReadTable, which is how a short
    // property makes the whole component read fail.
    DefineKeyAssignsProperties(filer, Method<&TKeyTableHolder::ReadTable>(this),
                               Method<&TKeyTableHolder::WriteTable>(this));
  }

protected:
  ~TKeyTableHolder() override = default;

private:
  void ReadTable(TStream* stream) { ReadKeyAssigns(stream, Table); }
  void WriteTable(TStream* stream) { WriteKeyAssigns(stream, Table); }
};

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  std::string hex;
  char digits[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

std::string TextOf(TComponent* component) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(component);
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

// Reads a form-file text into a holder whose table starts as DefKeyAssign.
TOwned<TKeyTableHolder> ReadText(const std::string& text) {
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  TOwned<TKeyTableHolder> holder = NewOwned<TKeyTableHolder>(nullptr);
  // A known start: if the property were not read, the table would still hold these rows and the
  // comparison with the expected table would fail.
  DefKeyAssign(holder->Table);
  binary->ReadComponent(holder.get());
  return holder;
}

std::string HolderText(const std::string& properties) {
  // The properties go in as they are, so each line needs its own line break; without it "end"
  // would land on the last property's line.
  return "object Holder: TKeyTableHolder\n" + properties + "end\n";
}

TEST(KeyAssignsPropertyTest, IsWrittenAsAssignsOnlyAndReadBack) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "an empty table" : "a full table");
    TOwned<TKeyTableHolder> written = NewOwned<TKeyTableHolder>(nullptr);
    written->SetName("Holder");
    if (!empty) written->Table = CountingTable();
    const std::string text = TextOf(written.get());
    // This holds for the all-zero table too: it is written out in full, not left out as a default
    // value.
    EXPECT_NE(text.find("Assigns = {"), std::string::npos) << text;
    EXPECT_EQ(text.find("Aissgns"), std::string::npos) << text;
    EXPECT_EQ(ReadText(text)->Table, written->Table);
  }
}

TEST(KeyAssignsPropertyTest, ReadsEitherNameAndTheLongForm) {
  const TKeyAssigns table = CountingTable();
  std::vector<std::uint8_t> longForm = StoredForm(table);
  longForm.resize(500, 0xEE);
  struct TCase {
    const char* What;
    std::string Properties;
  };
  // Both names load the same table, and properties are read in the order of the text. In the last
  // case the 0x33 bytes of Aissgns are loaded first and then replaced by Assigns.
  const TCase cases[] = {
      {"Assigns", "  Assigns = {" + HexOf(StoredForm(table)) + "}\n"},
      {"the older Aissgns", "  Aissgns = {" + HexOf(StoredForm(table)) + "}\n"},
      {"bytes past the table", "  Assigns = {" + HexOf(longForm) + "}\n"},
      {"the older name first", "  Aissgns = {" + HexOf(std::vector<std::uint8_t>(432, 0x33)) + "}\n  Assigns = {" +
                                   HexOf(StoredForm(table)) + "}\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ReadText(HolderText(c.Properties))->Table, table);
  }
}

TEST(KeyAssignsPropertyTest, AShortFormFailsTheRead) {
  for (const char* name : {"Assigns", "Aissgns"}) {
    // Size 0 gives an empty pair of braces, which must fail like the other short forms and not
    // count as an empty table.
    for (std::size_t size : {0u, 4u, 431u}) {
      SCOPED_TRACE(std::string(name) + " of " + std::to_string(size) + " bytes");
      const std::string text = HolderText(std::string("  ") + name + " = {" +
                                          HexOf(std::vector<std::uint8_t>(size, 0x22)) + "}\n");
      EXPECT_THROW(ReadText(text), EReadError);
    }
  }
}

}  // namespace
