/*
 * Tests the joystick calls of the multimedia API against sticks attached to a headless host. A
 * test attaches described devices, sets their state on the host, and then reads them back through
 * joyGetDevCapsA and joyGetPosEx by slot number. Host sticks and slots are separate: the host
 * knows a stick by its instance GUID, while slots are brought up to date when the API is called.
 * Structures are filled with a marker pattern before a call, so that a field left unwritten, or
 * written without being asked for, shows up in the comparison.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/MMSystem.h"

namespace {

// A product GUID laid out as the SDL host's are: little-endian words of
// bus, checksum, vendor, 0, product, 0, version, driver.
constexpr TGUID Product(WORD vendor, WORD product) {
  // Ids are stored low byte first: vendor 0x045E becomes 5E 04 at bytes 4 and 5, and product
  // 0x028E becomes 8E 02 at bytes 8 and 9.
  std::array<BYTE, 16> bytes{3,    0, 0x12, 0x34, BYTE(vendor), BYTE(vendor >> 8), 0, 0, BYTE(product),
                             BYTE(product >> 8), 0, 0, 0x10, 0x01, 0, 0};
  return std::bit_cast<TGUID>(bytes);
}

// Sets one bit per axis at the position of its enum value. The result is eight bits wide, which is
// why 0xFF stands for a stick with every axis.
constexpr std::uint8_t Axes(std::initializer_list<THostAxis> axes) {
  std::uint8_t mask = 0;
  for (THostAxis axis : axes) mask = std::uint8_t(mask | 1 << int(axis));
  return mask;
}
constexpr std::uint8_t kXY = Axes({THostAxis::X, THostAxis::Y});
constexpr std::uint8_t kAllAxes = 0xFF;

// The defaults describe a plain two-axis stick with one hat and eight buttons. Two devices made
// with the default product share it, so tests that attach several pass a different product for
// each.
THostJoystickInfo Device(std::string name, std::uint8_t axes = kXY, int povs = 1, int buttons = 8,
                         TGUID product = Product(0x1234, 1)) {
  return {.Instance = {}, .Product = product, .Name = std::move(name), .Axes = axes, .Povs = povs,
          .Buttons = buttons, .ForceFeedback = false};
}

// Views the structure as its 13 DWORDs, so that one comparison covers every field and a failure
// prints them all. The bit_cast compiles only while both types have the same size.
std::array<DWORD, 13> Fields(const JOYINFOEX& info) { return std::bit_cast<std::array<DWORD, 13>>(info); }

// A position structure whose every field but the first two shows whether it was written.
JOYINFOEX Unwritten(DWORD flags) {
  JOYINFOEX info;
  // An untouched DWORD reads 0xA5A5A5A5, which none of the expected positions, button masks or hat
  // values equals.
  std::memset(&info, 0xA5, sizeof info);
  info.dwSize = sizeof info;
  info.dwFlags = flags;
  return info;
}

// Gives each test a fresh headless host and a virtual clock, so no stick or slot carries over from
// the test before. FProducts counts the sticks made by Attach and supplies their product ids.
class Joystick : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
  }
  THeadlessHost& Host() { return HeadlessHost(); }
  // A stick of a product of its own, so that no two share an instance GUID.
  TGUID Attach(std::string name) {
    // The counter is raised before use, so the first stick has product 1. It runs on for the whole
    // test, and a stick attached after a detach is a new product, not the old one returning.
    return Host().AttachJoystick(Device(std::move(name), kXY, 1, 8, Product(0x1234, WORD(++FProducts))));
  }
  // The name in each slot up to the last one taken, "" where one is empty.
  static std::vector<std::string> Slots() {
    // Asks for the capabilities of every slot and takes a failure as an empty one. Trailing empty
    // slots are dropped, so sticks in slots 0 and 2 give three entries with "" in the middle. A
    // stick without a name could not be told from an empty slot, so the tests name theirs.
    std::vector<std::string> names;
    for (UINT id = 0; id < joyGetNumDevs(); ++id) {
      JOYCAPSA caps{};
      names.push_back(joyGetDevCapsA(id, &caps, sizeof caps) == JOYERR_NOERROR ? caps.szPname : "");
    }
    while (!names.empty() && names.back().empty()) names.pop_back();
    return names;
  }

private:
  int FProducts = 0;
};

using TNames = std::vector<std::string>;

// A stick keeps its slot while others come and go; a new one takes the
// lowest slot free, whichever order the slots were freed in.
TEST_F(Joystick, SticksKeepTheirSlotsAndNewOnesTakeTheLowestFree) {
  // This is the number of slots, not of sticks: it is 16 with nothing attached.
  EXPECT_EQ(joyGetNumDevs(), 16u);
  EXPECT_TRUE(Slots().empty());
  std::vector<TGUID> sticks;
  for (const char* name : {"a", "b", "c", "d", "e"}) sticks.push_back(Attach(name));
  EXPECT_EQ(Slots(), (TNames{"a", "b", "c", "d", "e"}));
  Host().DetachJoystick(sticks[0]);
  EXPECT_EQ(Slots(), (TNames{"", "b", "c", "d", "e"}));
  // Slot 3 is freed before slot 2, after slot 0. The order of freeing must not matter: the next
  // stick goes to slot 0, and later ones to the lowest gap left.
  Host().DetachJoystick(sticks[3]);
  Host().DetachJoystick(sticks[2]);
  EXPECT_EQ(Slots(), (TNames{"", "b", "", "", "e"}));
  Attach("f");
  EXPECT_EQ(Slots(), (TNames{"f", "b", "", "", "e"}));
  // Detached and attached between two calls: the slots are settled at each call.
  Host().DetachJoystick(sticks[1]);
  // Slots 1, 2 and 3 are free now, so "g", "h" and "i" fill them in the order they were attached,
  // while "e" stays in slot 4.
  Attach("g");
  Attach("h");
  Attach("i");
  EXPECT_EQ(Slots(), (TNames{"f", "g", "h", "i", "e"}));
  // No gap is left below "e", so the next stick extends the row to slot 5.
  Attach("j");
  EXPECT_EQ(Slots(), (TNames{"f", "g", "h", "i", "e", "j"}));
}

// A stick past the sixteenth has no slot until one is freed.
TEST_F(Joystick, AStickPastTheSixteenthWaitsForASlot) {
  std::vector<TGUID> sticks;
  // Makes "s0" to "s16". The first sixteen fill slots 0 to 15, and "s16" is attached to the host
  // but has no slot.
  for (int i = 0; i < 17; ++i) sticks.push_back(Attach("s" + std::to_string(i)));
  TNames slots = Slots();
  ASSERT_EQ(slots.size(), 16u);
  EXPECT_EQ(slots[15], "s15");
  // Frees slot 4, which the waiting "s16" takes without being attached again.
  Host().DetachJoystick(sticks[4]);
  EXPECT_EQ(Slots()[4], "s16");
}

// The slots of a host that was replaced are forgotten: what the new host
// has fills them from the first.
TEST_F(Joystick, ANewHostFillsTheSlotsAfresh) {
  Host().AttachJoystick(Device("pad", kXY, 1, 8, Product(1, 1)));
  Host().AttachJoystick(Device("wheel", kXY, 1, 8, Product(2, 2)));
  EXPECT_EQ(Slots(), (TNames{"pad", "wheel"}));
  UseHost("headless");
  // The wheel was in slot 1 under the old host. Had its GUID kept that slot, the result would be
  // an empty slot 0 followed by the wheel.
  Host().AttachJoystick(Device("wheel", kXY, 1, 8, Product(2, 2)));  // the instance GUID it had
  EXPECT_EQ(Slots(), (TNames{"wheel"}));
}

TEST_F(Joystick, CapabilitiesDescribeTheStick) {
  // Pairs a host device with the capabilities it must give. Axes is the number of axes reported,
  // not a mask, and Mid and Pid are the vendor and product ids from the GUID.
  struct TCase {
    const char* Name;
    THostJoystickInfo Device;
    UINT Axes, Caps, Buttons;
    const char* Pname;
    WORD Mid, Pid;
  };
  // One hat and four hats give the same flags, since the capabilities tell only whether there is a
  // hat.
  constexpr UINT kPovCaps = JOYCAPS_HASPOV | JOYCAPS_POV4DIR | JOYCAPS_POVCTS;
  // Forty characters with an "x" at index 30. The name field has room for 31 and the terminator,
  // so the "x" must be the last one kept; a cut one character early would lose it.
  std::string longName(40, 'n');
  longName[30] = 'x';
  // A GUID that holds the name where the ids would be.
  TGUID named = Product(0x6170, 0x6461);
  // Bytes 4 to 7 now read 70 61 64 00, the text "pad". The word after the vendor, which is 0 in a
  // GUID with ids, is not 0 here, and both ids must be reported as 0.
  named.Data3 = 0x0064;
  const TCase cases[] = {
      {"pad", Device("Pad", kXY, 1, 10, Product(0x045E, 0x028E)), 2, kPovCaps, 10, "Pad", 0x045E, 0x028E},
      {"no ids in the product GUID", Device("Pad", kXY, 1, 10, named), 2, kPovCaps, 10, "Pad", 0, 0},
      {"every axis", Device("all", kAllAxes, 0, 0), 6,
       JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV, 0, "all", 0x1234, 1},
      {"Z", Device("z", Axes({THostAxis::X, THostAxis::Y, THostAxis::Z}), 0, 2), 3, JOYCAPS_HASZ, 2, "z", 0x1234, 1},
      {"R from Rz", Device("rz", Axes({THostAxis::X, THostAxis::Y, THostAxis::Rz}), 0, 2), 3, JOYCAPS_HASR, 2,
       "rz", 0x1234, 1},
      {"U from Rx", Device("rx", Axes({THostAxis::X, THostAxis::Y, THostAxis::Rx}), 0, 2), 3, JOYCAPS_HASU, 2,
       "rx", 0x1234, 1},
      {"V from Ry", Device("ry", Axes({THostAxis::X, THostAxis::Y, THostAxis::Ry}), 0, 2), 3, JOYCAPS_HASV, 2,
       "ry", 0x1234, 1},
      {"sliders not reported", Device("sl", Axes({THostAxis::X, THostAxis::Slider0, THostAxis::Slider1}), 0, 2), 1,
       0, 2, "sl", 0x1234, 1},
      {"four hats", Device("hats", kXY, 4, 2), 2, kPovCaps, 2, "hats", 0x1234, 1},
      {"buttons capped at 32", Device("many", kXY, 0, 128), 2, 0, 32, "many", 0x1234, 1},
      {"32 buttons", Device("32", kXY, 0, 32), 2, 0, 32, "32", 0x1234, 1},
      {"name cut to 31", Device(longName, kXY, 0, 1), 2, 0, 1, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnx", 0x1234, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new host for each case puts its only stick in the first slot, which JOYSTICKID1 reads.
    UseHost("headless");
    Host().AttachJoystick(c.Device);
    JOYCAPSA caps;
    // With no zero bytes to begin with, the empty strings and zero minimums checked below must
    // have been written by the call.
    std::memset(&caps, 0xA5, sizeof caps);
    ASSERT_EQ(joyGetDevCapsA(JOYSTICKID1, &caps, sizeof caps), JOYERR_NOERROR);
    EXPECT_EQ(caps.wMid, c.Mid);
    EXPECT_EQ(caps.wPid, c.Pid);
    EXPECT_STREQ(caps.szPname, c.Pname);
    EXPECT_EQ(caps.wNumAxes, c.Axes);
    EXPECT_EQ(caps.wCaps, c.Caps);
    EXPECT_EQ(caps.wNumButtons, c.Buttons);
    // The same for every stick.
    std::array<UINT, 12> ranges{caps.wXmin, caps.wXmax, caps.wYmin, caps.wYmax, caps.wZmin, caps.wZmax,
                                caps.wRmin, caps.wRmax, caps.wUmin, caps.wUmax, caps.wVmin, caps.wVmax};
    EXPECT_EQ(ranges, (std::array<UINT, 12>{0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 65535}));
    // The maximums belong to the interface and not to the stick: they stay 6 and 32 even for a
    // stick with one axis and two buttons.
    EXPECT_EQ(caps.wMaxAxes, 6u);
    EXPECT_EQ(caps.wMaxButtons, 32u);
    EXPECT_EQ(caps.wPeriodMin, 10u);
    EXPECT_EQ(caps.wPeriodMax, 1000u);
    EXPECT_STREQ(caps.szRegKey, "");
    EXPECT_STREQ(caps.szOEMVxD, "");
  }
}

// Positions: the axes moved into 0..65535, the first 32 buttons, the first
// hat; and only what the flags ask for.
TEST_F(Joystick, PositionsFillWhatTheFlagsAskFor) {
  // Set changes a host state that starts at rest, Flags says what to ask for, and Expect writes
  // into a copy of the marked structure just the fields the call should fill.
  struct TCase {
    const char* Name;
    std::function<void(THostJoystickState&)> Set;
    DWORD Flags;
    std::function<void(JOYINFOEX&)> Expect;
  };
  auto axes = [](DWORD x, DWORD y, DWORD z, DWORD r, DWORD u, DWORD v) {
    return [=](JOYINFOEX& i) { i.dwXpos = x, i.dwYpos = y, i.dwZpos = z, i.dwRpos = r, i.dwUpos = u, i.dwVpos = v; };
  };
  // Completes an axis expectation for JOY_RETURNALL with no buttons and a centred hat. The two
  // reserved fields are left out, so they must keep their marker even then.
  auto all = [](std::function<void(JOYINFOEX&)> axes) {
    return [=](JOYINFOEX& i) { axes(i), i.dwButtons = 0, i.dwButtonNumber = 0, i.dwPOV = JOY_POVCENTERED; };
  };
  // An axis is reported as its host value plus 32768, so -32768, 0 and 32767 give 0, 32768 and
  // 65535. In the row with a different value per axis, R is 62768 from 30000 at index 5, U is
  // 42768 from index 3 and V is 52768 from index 4; the sliders, 5 and 6, appear nowhere. Buttons
  // 0, 5 and 31 make the mask 0x80000021 and the count 3; buttons 32 and 127 add to neither.
  const TCase cases[] = {
      {"lowest", [](THostJoystickState& s) { s.Axes.fill(-32768); }, JOY_RETURNALL, all(axes(0, 0, 0, 0, 0, 0))},
      {"at rest", [](THostJoystickState&) {}, JOY_RETURNALL,
       all(axes(32768, 32768, 32768, 32768, 32768, 32768))},
      {"highest", [](THostJoystickState& s) { s.Axes.fill(32767); }, JOY_RETURNALL,
       all(axes(65535, 65535, 65535, 65535, 65535, 65535))},
      {"each axis from its own",
       [](THostJoystickState& s) { s.Axes = {-30000, -20000, -10000, 10000, 20000, 30000, 5, 6}; },
       JOY_RETURNX | JOY_RETURNY | JOY_RETURNZ | JOY_RETURNR | JOY_RETURNU | JOY_RETURNV,
       axes(2768, 12768, 22768, 62768, 42768, 52768)},
      {"one axis", [](THostJoystickState& s) { s.Axes.fill(100); }, JOY_RETURNU,
       [](JOYINFOEX& i) { i.dwUpos = 32868; }},
      {"nothing asked", [](THostJoystickState& s) { s.Axes.fill(100), s.Buttons.set(), s.Povs[0] = 0; }, 0,
       [](JOYINFOEX&) {}},
      {"centred asked: the same", [](THostJoystickState& s) { s.Axes[0] = -1000; }, JOY_RETURNX | JOY_RETURNCENTERED,
       [](JOYINFOEX& i) { i.dwXpos = 31768; }},
      {"buttons", [](THostJoystickState& s) { s.Buttons.set(0).set(5).set(31).set(32).set(127); },
       JOY_RETURNBUTTONS, [](JOYINFOEX& i) { i.dwButtons = 0x80000021, i.dwButtonNumber = 3; }},
      {"buttons past 32 not reported", [](THostJoystickState& s) { s.Buttons.set().reset(0).reset(1); },
       JOY_RETURNBUTTONS, [](JOYINFOEX& i) { i.dwButtons = 0xFFFFFFFC, i.dwButtonNumber = 30; }},
      {"hat", [](THostJoystickState& s) { s.Povs[0] = 9000, s.Axes.fill(7); }, JOY_RETURNPOV,
       [](JOYINFOEX& i) { i.dwPOV = 9000; }},
  };
  // One stick serves all cases, so it needs every axis and enough buttons for number 127 to exist.
  TGUID stick = Host().AttachJoystick(Device("all", kAllAxes, 2, 128));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THostJoystickState state;
    c.Set(state);
    ASSERT_TRUE(Host().SetJoystickState(stick, state));
    // The copy is made before the call, so any field that Expect leaves alone must still hold the
    // marker afterwards.
    JOYINFOEX info = Unwritten(c.Flags), expected = info;
    c.Expect(expected);
    ASSERT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_NOERROR);
    EXPECT_EQ(Fields(info), Fields(expected));
  }
}

// The first hat, rounded to four directions or exact; the others never.
TEST_F(Joystick, PovIsTheFirstHat) {
  struct TCase {
    std::int32_t First, Second;
    DWORD Flags, Pov;
  };
  // Four-way rounding splits the circle halfway between directions, and the halfway point belongs
  // to the next one: 4499 is forward and 4500 is right. From 31500 it wraps round to forward. With
  // both flags set the exact angle wins, so 31500 stays 31500. The first two rows point the second
  // hat right while the first is centred, and it must not show through.
  const TCase cases[] = {
      {kPovCentred, 9000, JOY_RETURNPOV, JOY_POVCENTERED},
      {kPovCentred, 9000, JOY_RETURNPOVCTS, JOY_POVCENTERED},
      {0, kPovCentred, JOY_RETURNPOV, JOY_POVFORWARD},
      {4499, kPovCentred, JOY_RETURNPOV, JOY_POVFORWARD},
      {4500, kPovCentred, JOY_RETURNPOV, JOY_POVRIGHT},
      {9000, kPovCentred, JOY_RETURNPOV, JOY_POVRIGHT},
      {13500, kPovCentred, JOY_RETURNPOV, JOY_POVBACKWARD},
      {18000, kPovCentred, JOY_RETURNPOV, JOY_POVBACKWARD},
      {22499, kPovCentred, JOY_RETURNPOV, JOY_POVBACKWARD},
      {22500, kPovCentred, JOY_RETURNPOV, JOY_POVLEFT},
      {31499, kPovCentred, JOY_RETURNPOV, JOY_POVLEFT},
      {31500, kPovCentred, JOY_RETURNPOV, JOY_POVFORWARD},
      {35999, kPovCentred, JOY_RETURNPOV, JOY_POVFORWARD},
      {0, kPovCentred, JOY_RETURNPOVCTS, 0},
      {4500, kPovCentred, JOY_RETURNPOVCTS, 4500},
      {35999, kPovCentred, JOY_RETURNPOVCTS, 35999},
      {31500, kPovCentred, JOY_RETURNPOV | JOY_RETURNPOVCTS, 31500},
  };
  TGUID stick = Host().AttachJoystick(Device("hats", kXY, 2, 0));
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << " flags " << c.Flags);
    THostJoystickState state;
    state.Povs[0] = c.First;
    state.Povs[1] = c.Second;
    ASSERT_TRUE(Host().SetJoystickState(stick, state));
    JOYINFOEX info = Unwritten(c.Flags), expected = info;
    expected.dwPOV = c.Pov;
    ASSERT_EQ(joyGetPosEx(JOYSTICKID1, &info), JOYERR_NOERROR);
    EXPECT_EQ(Fields(info), Fields(expected));
  }
}

// Errors leave the structure as it was. Slot 0 holds a stick, slot 1 held
// one that was detached, slot 15 never held one.
TEST_F(Joystick, ErrorsForBadArgumentsAndEmptySlots) {
  struct TCase {
    const char* Name;
    bool Caps;  // joyGetDevCapsA, else joyGetPosEx
    UINT_PTR Id;
    bool Nil;
    UINT Size;  // the size argument, or dwSize
    MMRESULT Result;
  };
  constexpr UINT kCaps = sizeof(JOYCAPSA), kInfo = sizeof(JOYINFOEX);
  // The size is checked before the id, so id 16 with size 0 is a bad parameter and not a bad id.
  // An empty slot gives different errors by call: JOYERR_PARMS for capabilities but
  // JOYERR_UNPLUGGED for a position. An id outside the slots gives JOYERR_PARMS from both.
  const TCase cases[] = {
      {"caps", true, 0, false, kCaps, JOYERR_NOERROR},
      {"caps nil", true, 0, true, kCaps, MMSYSERR_INVALPARAM},
      {"caps size short", true, 0, false, kCaps - 1, MMSYSERR_INVALPARAM},
      {"caps size long", true, 0, false, kCaps + 1, MMSYSERR_INVALPARAM},
      {"caps size before id", true, 16, false, 0, MMSYSERR_INVALPARAM},
      {"caps id 16", true, 16, false, kCaps, JOYERR_PARMS},
      {"caps id -1", true, UINT_PTR(-1), false, kCaps, JOYERR_PARMS},
      {"caps detached", true, 1, false, kCaps, JOYERR_PARMS},
      {"caps empty", true, 15, false, kCaps, JOYERR_PARMS},
      {"position", false, 0, false, kInfo, JOYERR_NOERROR},
      {"position nil", false, 0, true, kInfo, MMSYSERR_INVALPARAM},
      {"position size 0", false, 0, false, 0, MMSYSERR_INVALPARAM},
      {"position size long", false, 0, false, kInfo + 1, MMSYSERR_INVALPARAM},
      {"position size before id", false, 16, false, 0, MMSYSERR_INVALPARAM},
      {"position id 16", false, 16, false, kInfo, JOYERR_PARMS},
      {"position detached", false, 1, false, kInfo, JOYERR_UNPLUGGED},
      {"position empty", false, 15, false, kInfo, JOYERR_UNPLUGGED},
  };
  Host().AttachJoystick(Device("one"));
  TGUID two = Host().AttachJoystick(Device("two", kXY, 1, 8, Product(0x1234, 2)));
  JOYINFOEX probe = Unwritten(JOY_RETURNALL);
  // Slots are settled only when the API is called. Without this call the second stick would be
  // gone before it ever held slot 1, and the detached cases would test a slot that was never used.
  ASSERT_EQ(joyGetPosEx(1, &probe), JOYERR_NOERROR);
  Host().DetachJoystick(two);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    JOYCAPSA caps, capsBefore;
    std::memset(&caps, 0xA5, sizeof caps);
    capsBefore = caps;
    JOYINFOEX info = Unwritten(JOY_RETURNALL);
    // Set before the copy is taken, so the wrong size counts as part of the structure that must
    // stay unchanged.
    info.dwSize = c.Size;
    JOYINFOEX infoBefore = info;
    MMRESULT result = c.Caps ? joyGetDevCapsA(c.Id, c.Nil ? nullptr : &caps, c.Size)
                             : joyGetPosEx(UINT(c.Id), c.Nil ? nullptr : &info);
    EXPECT_EQ(result, c.Result);
    // A successful call does write its structure, so only failures are compared with the copy.
    if (c.Result == JOYERR_NOERROR) continue;
    EXPECT_EQ(std::memcmp(&caps, &capsBefore, sizeof caps), 0);
    EXPECT_EQ(Fields(info), Fields(infoBefore));
  }
}

}  // namespace
