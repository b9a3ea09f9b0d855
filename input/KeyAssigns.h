#pragma once
// The keyboard's key assignments: up to three Windows virtual-key codes for
// each input state, reported while any of them is down; the ready-made
// tables for one player and for two sharing a keyboard; the mapping of
// DirectInput keyboard scan codes to virtual-key codes; and the table's
// form-file property.
//
//   TKeyAssigns table;
//   DefKeyAssign(table);
//   AssignStateKeys(table, isButton3, {VK_SHIFT});
//   TQKInputStates states = AssignedStates(table, keyState);
//
//   // in a DefineProperties override, with readers over ReadKeyAssigns
//   // and WriteKeyAssigns:
//   DefineKeyAssignsProperties(filer, Method<&TKeyboard::ReadAssigns>(this),
//                              Method<&TKeyboard::WriteAssigns>(this));

#include <array>
#include <cstdint>
#include <initializer_list>

#include "input/InputStates.h"
#include "platform/vcl/Filer.h"

class TStream;

// Row i holds the three key slots of the input state of ordinal i; 0 marks
// an unused slot.
using TKeyAssigns = std::array<std::array<std::int32_t, 3>, EnumCount<TQKInputState>>;
// Its stored form: 36 rows of three little-endian signed 32-bit codes.
inline constexpr std::int32_t kKeyAssignsSize = 432;
static_assert(sizeof(TKeyAssigns) == kKeyAssignsSize);

// Key states indexed by virtual-key code, as GetKeyboardState fills them:
// a key is down while bit 7 of its byte is set.
using TKeyboardState = std::array<std::uint8_t, 256>;

// Clears the state's three slots and fills them with the first three keys
// given, in order; further keys are ignored.
void AssignStateKeys(TKeyAssigns& table, TQKInputState state, std::initializer_list<std::int32_t> keys);

// Each clears the whole table and fills in its ready-made assignment.
void DefKeyAssign(TKeyAssigns& table);     // one player: letters, arrows, keypad
void DefKeyAssign2_1(TKeyAssigns& table);  // first of two players: the same moves, buttons by the arrows
void DefKeyAssign2_2(TKeyAssigns& table);  // second of two players: letters on the left

// The virtual-key code of a DirectInput keyboard scan code; 0 for a code
// without one. Left and right Shift, Control and Alt, and Return and the
// keypad's Enter, give one code each, as Windows reports them.
std::int32_t ScanCodeToVirtualKey(std::int32_t scanCode);

// True when key is 1 to 255 and down in the state.
bool KeyDown(const TKeyboardState& keys, std::int32_t key);
// The states with a key down among their slots.
TQKInputStates AssignedStates(const TKeyAssigns& table, const TKeyboardState& keys);

// Reads exactly kKeyAssignsSize bytes from the stream's position into the
// table: fewer raise EReadError and leave the table as it was; bytes after
// them are left unread.
void ReadKeyAssigns(TStream* stream, TKeyAssigns& table);
void WriteKeyAssigns(TStream* stream, const TKeyAssigns& table);

// The table's form-file properties: "Assigns", always written, and
// "Aissgns", an older name that is read the same way but never written.
void DefineKeyAssignsProperties(TFiler* filer, TStreamProc readData, TStreamProc writeData);
