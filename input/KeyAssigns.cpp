/*
 * Turns keyboard state into input states through a table of up to three virtual keys per state.
 * The ready-made tables are built row by row with AssignStateKeys, and AssignedStates checks each
 * row against a key state with KeyDown. ScanCodeToVirtualKey brings DirectInput scan codes into
 * the same key numbering, so one table can serve both sources. The reader and writer share one
 * fixed byte layout and must change together.
 */
#include "input/KeyAssigns.h"

#include <algorithm>

#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinUser.h"

void AssignStateKeys(TKeyAssigns& table, TQKInputState state, std::initializer_list<std::int32_t> keys) {
  std::array<std::int32_t, 3>& slots = table[state];
  // Slots without a key must hold 0, which KeyDown never counts as down; {VK_F2} is stored as
  // VK_F2, 0, 0.
  slots.fill(0);
  std::copy_n(keys.begin(), std::min(keys.size(), slots.size()), slots.begin());
}

namespace {

// The moves of the one-player table, which the first of two players keeps:
// letters, arrows and keypad.
void AssignMainMoves(TKeyAssigns& table) {
  // A capital letter's character code is also its virtual-key code. Small letters would name other
  // keys: 'k' is the code of the keypad's plus.
  AssignStateKeys(table, isUp, {'K', VK_UP, VK_NUMPAD8});
  AssignStateKeys(table, isDown, {'J', VK_DOWN, VK_NUMPAD2});
  AssignStateKeys(table, isLeft, {'H', VK_LEFT, VK_NUMPAD4});
  AssignStateKeys(table, isRight, {'L', VK_RIGHT, VK_NUMPAD6});
}

}  // namespace

void DefKeyAssign(TKeyAssigns& table) {
  table = {};
  AssignMainMoves(table);
  AssignStateKeys(table, isButton1, {'Z', VK_SPACE});
  AssignStateKeys(table, isButton2, {'X', VK_RETURN});
  AssignStateKeys(table, isButton9, {VK_F2});
}

void DefKeyAssign2_1(TKeyAssigns& table) {
  table = {};
  AssignMainMoves(table);
  AssignStateKeys(table, isButton1, {VK_SPACE, VK_NUMPAD0});
  AssignStateKeys(table, isButton2, {VK_RETURN, VK_NUMPAD5});
  AssignStateKeys(table, isButton9, {VK_F2});
}

// Shares only F2 with the first player's table, so that key gives isButton9 to both players while
// every other key belongs to one of them.
void DefKeyAssign2_2(TKeyAssigns& table) {
  table = {};
  AssignStateKeys(table, isUp, {'E'});
  AssignStateKeys(table, isDown, {'C'});
  AssignStateKeys(table, isLeft, {'S'});
  AssignStateKeys(table, isRight, {'F'});
  AssignStateKeys(table, isButton1, {'Z'});
  AssignStateKeys(table, isButton2, {'X'});
  AssignStateKeys(table, isButton9, {VK_F2});
}

namespace {

// Scan codes of the DirectInput keyboard format that have a virtual key.
// The punctuation keys give the OEM codes the Windows keyboard state holds
// for them: their character codes would be those of other keys (an
// apostrophe would press the right arrow, a period Delete).
constexpr std::array<std::uint8_t, 256> MakeScanCodeMap() {
  std::array<std::uint8_t, 256> map{};
  // Keys in a list take consecutive scan codes, so adding or dropping one shifts all that follow:
  // the run from 199 puts Home at 199, Up at 200 and Page Up at 201. Codes that no run reaches
  // stay 0.
  auto run = [&map](int firstScan, std::initializer_list<int> keys) {
    for (int key : keys) map[std::size_t(firstScan++)] = std::uint8_t(key);
  };
  run(1, {VK_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'});
  run(13, {VK_OEM_PLUS, VK_BACK, VK_TAB, 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', VK_OEM_4, VK_OEM_6,
           VK_RETURN, VK_CONTROL, 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', VK_OEM_1, VK_OEM_7});
  run(42, {VK_SHIFT});
  run(43, {VK_OEM_5, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', VK_OEM_COMMA, VK_OEM_PERIOD, VK_OEM_2, VK_SHIFT,
           VK_MULTIPLY, VK_MENU, VK_SPACE, VK_CAPITAL, VK_F1, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8,
           VK_F9, VK_F10, VK_NUMLOCK, VK_SCROLL, VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_SUBTRACT, VK_NUMPAD4,
           VK_NUMPAD5, VK_NUMPAD6, VK_ADD, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD0, VK_DECIMAL});
  run(87, {VK_F11, VK_F12});
  run(156, {VK_RETURN, VK_CONTROL});
  run(181, {VK_DIVIDE});
  run(184, {VK_MENU});
  run(199, {VK_HOME, VK_UP, VK_PRIOR});
  run(203, {VK_LEFT});
  run(205, {VK_RIGHT});
  run(207, {VK_END, VK_DOWN, VK_NEXT, VK_INSERT, VK_DELETE});
  run(219, {VK_LWIN, VK_RWIN, VK_APPS});
  return map;
}

// Built at compile time, so a run that went past 255 would stop the build.
constexpr std::array<std::uint8_t, 256> kScanCodeMap = MakeScanCodeMap();

}  // namespace

std::int32_t ScanCodeToVirtualKey(std::int32_t scanCode) {
  if (scanCode < 0 || scanCode >= std::int32_t(kScanCodeMap.size())) return 0;
  return kScanCodeMap[std::size_t(scanCode)];
}

// The lower bound skips unused slots; the upper one matters because a table read from a stream can
// hold any 32-bit number. Only the high bit is tested, as the low bit holds the toggle state of
// keys such as Caps Lock.
bool KeyDown(const TKeyboardState& keys, std::int32_t key) {
  return key >= 1 && key < std::int32_t(keys.size()) && (keys[std::size_t(key)] & 0x80) != 0;
}

TQKInputStates AssignedStates(const TKeyAssigns& table, const TKeyboardState& keys) {
  TQKInputStates states;
  // The row index is the state's ordinal, so the order of TQKInputState fixes what each row means.
  for (std::size_t state = 0; state < table.size(); ++state) {
    const auto& slots = table[state];
    if (std::any_of(slots.begin(), slots.end(), [&keys](std::int32_t key) { return KeyDown(keys, key); }))
      states.Include(TQKInputState(state));
  }
  return states;
}

void ReadKeyAssigns(TStream* stream, TKeyAssigns& table) {
  std::array<std::uint8_t, kKeyAssignsSize> bytes;
  stream->ReadBuffer(bytes.data(), kKeyAssignsSize);
  const std::uint8_t* next = bytes.data();
  for (auto& slots : table) {
    for (std::int32_t& key : slots) {
      // Row r, slot s lies at byte 12r + 4s, so isButton1, ordinal 4, begins at byte 48.
      // Reordering the enumeration would give stored keys to other states.
      key = GetLE<std::int32_t>(next);
      next += sizeof key;
    }
  }
}

void WriteKeyAssigns(TStream* stream, const TKeyAssigns& table) {
  // Left uninitialised because the loops fill it exactly: 36 rows of three 4-byte codes make 432
  // bytes.
  std::array<std::uint8_t, kKeyAssignsSize> bytes;
  std::uint8_t* next = bytes.data();
  for (const auto& slots : table) {
    for (std::int32_t key : slots) {
      PutLE(next, key);
      next += sizeof key;
    }
  }
  stream->WriteBuffer(bytes.data(), kKeyAssignsSize);
}

void DefineKeyAssignsProperties(TFiler* filer, TStreamProc readData, TStreamProc writeData) {
  // Both names use the same reader, so a form file with either one fills the same table.
  filer->DefineBinaryProperty("Aissgns", readData, nullptr, false);
  filer->DefineBinaryProperty("Assigns", readData, writeData, true);
}
