// The multimedia joystick functions, over the host's polled joysticks.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/Host.h"
#include "platform/win32/MMSystem.h"

namespace {

constexpr UINT kSlots = 16;
constexpr UINT kMaxButtons = 32;
constexpr UINT kAxisMax = 65535;

// The six axes reported, each with the host axis it reads, the flag that
// asks for it, the capability that tells it is there (X and Y have none)
// and where its position goes.
struct TAxisMap {
  THostAxis Axis;
  DWORD Return;
  UINT Caps;
  DWORD JOYINFOEX::*Position;
};
constexpr TAxisMap kAxes[] = {
    {THostAxis::X, JOY_RETURNX, 0, &JOYINFOEX::dwXpos},
    {THostAxis::Y, JOY_RETURNY, 0, &JOYINFOEX::dwYpos},
    {THostAxis::Z, JOY_RETURNZ, JOYCAPS_HASZ, &JOYINFOEX::dwZpos},
    {THostAxis::Rz, JOY_RETURNR, JOYCAPS_HASR, &JOYINFOEX::dwRpos},
    {THostAxis::Rx, JOY_RETURNU, JOYCAPS_HASU, &JOYINFOEX::dwUpos},
    {THostAxis::Ry, JOY_RETURNV, JOYCAPS_HASV, &JOYINFOEX::dwVpos},
};

// The joystick in slot `id` (below kSlots), after bringing the slots in line
// with the host: a stick keeps its slot while it stays attached, a stick
// gone frees its slot, and a stick new takes the lowest free one (past the
// sixteenth it waits for one). Main thread only, as the host's joysticks.
std::optional<THostJoystickInfo> InSlot(UINT id) {
  static std::array<std::optional<TGUID>, kSlots> slots;
  static std::uint64_t generation = 0;
  std::vector<THostJoystickInfo> attached = Host().Joysticks();
  // A new host has none of the old one's sticks.
  if (generation != HostGeneration()) {
    slots = {};
    generation = HostGeneration();
  }
  auto find = [&](const TGUID& instance) {
    return std::find_if(attached.begin(), attached.end(),
                        [&](const THostJoystickInfo& info) { return info.Instance == instance; });
  };
  for (std::optional<TGUID>& slot : slots) {
    if (slot && find(*slot) == attached.end()) slot.reset();
  }
  for (const THostJoystickInfo& info : attached) {
    if (std::find(slots.begin(), slots.end(), info.Instance) != slots.end()) continue;
    auto free = std::find(slots.begin(), slots.end(), std::nullopt);
    if (free != slots.end()) *free = info.Instance;
  }
  if (!slots[id]) return std::nullopt;
  return *find(*slots[id]);
}

// The vendor and product ids in a host's product GUID. The SDL host's GUIDs
// are SDL's: little-endian words of bus, checksum, vendor, 0, product, 0,
// version, driver; one whose fourth or sixth word is not 0 holds part of the
// device's name there instead, and no ids.
void DeviceIds(const TGUID& product, WORD& vendor, WORD& id) {
  auto bytes = std::bit_cast<std::array<BYTE, 16>>(product);
  auto word = [&](int n) { return WORD(bytes[2 * n] | bytes[2 * n + 1] << 8); };
  bool ids = word(3) == 0 && word(5) == 0;
  vendor = ids ? word(2) : 0;
  id = ids ? word(4) : 0;
}

// A hat's hundredths of a degree as JOYINFOEX gives them: exact, or rounded
// to the nearest of the four directions (a diagonal goes clockwise).
DWORD Pov(std::int32_t hundredths, bool exact) {
  if (hundredths < 0) return JOY_POVCENTERED;
  if (exact) return DWORD(hundredths);
  return DWORD((hundredths + 4500) / 9000 % 4 * 9000);
}

}  // namespace

UINT joyGetNumDevs() noexcept { return kSlots; }

MMRESULT joyGetDevCapsA(UINT_PTR id, JOYCAPSA* caps, UINT size) {
  if (!caps || size != sizeof(JOYCAPSA)) return MMSYSERR_INVALPARAM;
  if (id >= kSlots) return JOYERR_PARMS;
  std::optional<THostJoystickInfo> stick = InSlot(UINT(id));
  if (!stick) return JOYERR_PARMS;
  *caps = {};
  DeviceIds(stick->Product, caps->wMid, caps->wPid);
  stick->Name.copy(caps->szPname, sizeof caps->szPname - 1);
  for (UINT* max : {&caps->wXmax, &caps->wYmax, &caps->wZmax, &caps->wRmax, &caps->wUmax, &caps->wVmax}) {
    *max = kAxisMax;
  }
  caps->wNumButtons = std::min(UINT(stick->Buttons), kMaxButtons);
  caps->wMaxButtons = kMaxButtons;
  caps->wPeriodMin = 10;
  caps->wPeriodMax = 1000;
  caps->wMaxAxes = UINT(std::size(kAxes));
  for (const TAxisMap& axis : kAxes) {
    if (!stick->HasAxis(axis.Axis)) continue;
    ++caps->wNumAxes;
    caps->wCaps |= axis.Caps;
  }
  if (stick->Povs > 0) caps->wCaps |= JOYCAPS_HASPOV | JOYCAPS_POV4DIR | JOYCAPS_POVCTS;
  return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info) {
  if (!info || info->dwSize != sizeof(JOYINFOEX)) return MMSYSERR_INVALPARAM;
  if (id >= kSlots) return JOYERR_PARMS;
  std::optional<THostJoystickInfo> stick = InSlot(id);
  THostJoystickState state;
  if (!stick || !Host().JoystickState(stick->Instance, state)) return JOYERR_UNPLUGGED;
  // Host axes rest at 0, the middle of the range, so JOY_RETURNCENTERED has
  // nothing to re-centre; nor is there calibration for JOY_RETURNRAWDATA to skip.
  DWORD flags = info->dwFlags;
  for (const TAxisMap& axis : kAxes) {
    if (flags & axis.Return) info->*axis.Position = DWORD(state.Axis(axis.Axis) + 32768);
  }
  if (flags & JOY_RETURNBUTTONS) {
    DWORD buttons = 0;
    for (UINT button = 0; button < kMaxButtons; ++button) {
      if (state.Buttons[button]) buttons |= DWORD(1) << button;
    }
    info->dwButtons = buttons;
    info->dwButtonNumber = DWORD(std::popcount(buttons));
  }
  if (flags & (JOY_RETURNPOV | JOY_RETURNPOVCTS)) info->dwPOV = Pov(state.Povs[0], flags & JOY_RETURNPOVCTS);
  return JOYERR_NOERROR;
}
