/*
 * Reads one stick into a DirectInput joystick record, either from a DirectInput device or through
 * the Windows joystick calls, and derives direction and button states from it. Initialize picks
 * the path by whether a DirectInput object exists, and Update follows the one that was set up.
 * Both paths fill the same record, so the states are worked out alike afterwards. Dead zones and
 * ranges are kept by offset into that record: a DirectInput device gets them as properties, while
 * the Windows path applies them in ScaleJoystickAxis. Settings made without a device are stored
 * and sent once one is created.
 */
#include "input/Joystick.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/QKConsts.h"
#include "input/QKInput.h"
#include "platform/rtl/Strings.h"
#include "platform/win32/WinBase.h"

std::int32_t ScaleJoystickAxis(std::int32_t position, std::int32_t minimum, std::int32_t maximum,
                               std::int32_t deadZone, std::int32_t range) {
  // In 64 bits: a Windows axis runs over unsigned 16 bits, but nothing
  // stops a caller's limits from spanning more.
  const std::int64_t half = (std::int64_t(maximum) - minimum) / 2;
  // Position relative to the middle. With limits 0 to 65535, a dead zone of 50 and a range of
  // 1000, half is 32767, d is 16383 and span is 16384; position 57343 lies 24576 from the middle
  // and 8193 past the dead zone, which gives 500.
  const std::int64_t p = std::int64_t(position) - (minimum + half);
  const std::int64_t d = half * deadZone / 100;
  const std::int64_t span = half - d;
  // A dead zone of 100, or limits that coincide, leaves no span; returning here keeps a zero
  // divisor away from MulDiv.
  if (span == 0 || std::llabs(p) <= d) return 0;
  // Measured from the edge of the dead zone, so the result grows from 0 there instead of jumping.
  const std::int64_t past = p > 0 ? p - d : p + d;
  return MulDiv(INT(std::clamp<std::int64_t>(past, INT32_MIN, INT32_MAX)), range,
                INT(std::clamp<std::int64_t>(span, INT32_MIN, INT32_MAX)));
}

TJoystick::TJoystick(TCustomQKInput* owner) : inherited(owner) {
  for (int offset : {DIJOFS_X, DIJOFS_Y, DIJOFS_Z}) {
    SetDeadZone(offset, 50);
    SetRange(offset, 1000);
  }
}

// Drops what was read and which Windows stick was found, but keeps the ID, dead zones and ranges
// for the next Initialize.
void TJoystick::Finalize() {
  FWindowsID = -1;
  FState = {};
  FWindowsCaps = {};
  inherited::Finalize();
}

DWORD TJoystick::GetCooperativeLevel() {
  // Turning auto-centring off needs the device exclusively.
  return FAutoCenter ? inherited::GetCooperativeLevel() : DISCL_EXCLUSIVE | DISCL_FOREGROUND;
}

// The stick gives up its centring only to a program that holds it
// exclusively, so a change at run time sets the level it needs first; that
// leaves the device unacquired, and the next read acquires it with it.
void TJoystick::SetAutoCenter(bool value) {
  // Compared before the field is overwritten: InitializeDirectInput passes the current value just
  // to send the property, and that needs no new cooperative level.
  const bool changed = value != FAutoCenter;
  FAutoCenter = value;
  if (!FDevice) return;
  if (changed) ReapplyCooperativeLevel();
  DIPROPDWORD property{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, value ? 1u : 0u};
  FDevice->SetProperty(DIPROP_AUTOCENTER, &property.diph);
}

void TJoystick::SetID(int value) {
  if (FID == value) return;
  FID = value;
  Restart();
}

namespace {
// Offset 271 is left out, so the setters ignore the last step of the loops that run up to
// kOffsets.
bool KeptOffset(int offset) noexcept { return offset >= 0 && offset < TJoystick::kOffsets - 1; }
constexpr int kFirstPov = DIJOFS_POV(0);
}  // namespace

int TJoystick::GetDeadZone(int offset) const noexcept {
  return KeptOffset(offset) ? FDeadZones[std::size_t(offset)] : 0;
}

int TJoystick::GetRange(int offset) const noexcept { return KeptOffset(offset) ? FRanges[std::size_t(offset)] : 0; }

void TJoystick::SetDeadZone(int offset, int value) {
  if (!KeptOffset(offset)) return;
  int& stored = FDeadZones[std::size_t(offset)];
  // The first hat has no dead zone to set; it is marked -1 without asking the device.
  if (offset == kFirstPov) {
    stored = -1;
    return;
  }
  // A -1 left by an earlier refusal becomes 0 here when the stored settings are sent again.
  stored = std::clamp(value, 0, 100);
  if (!FDevice) return;
  // DirectInput counts dead zones in hundredths of a percent, so 20 is sent as 2000.
  DIPROPDWORD property{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), DWORD(offset), DIPH_BYOFFSET},
                       DWORD(stored) * 100};
  if (FDevice->SetProperty(DIPROP_DEADZONE, &property.diph) != DI_OK) stored = -1;
}

void TJoystick::SetRange(int offset, int value) {
  if (!KeptOffset(offset)) return;
  int& stored = FRanges[std::size_t(offset)];
  if (offset == kFirstPov) {
    stored = -1;
    return;
  }
  stored = std::max(value, 0);
  if (!FDevice) return;
  DIPROPRANGE property{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), DWORD(offset), DIPH_BYOFFSET}, -stored, stored};
  if (FDevice->SetProperty(DIPROP_RANGE, &property.diph) != DI_OK) stored = -1;
}

// Finalizing first lets this run again on a live device. A disabled or design-time joystick, or a
// negative ID, then stays uninitialised.
void TJoystick::Initialize() {
  Finalize();
  if (!Enabled() || FID < 0 || Designing()) return;
  if (DirectInput()) {
    try {
      if (!InitializeDirectInput()) return;
    } catch (...) {
      // An exception can come after the device was made, so the half-built state is undone before
      // it goes on to the caller.
      Finalize();
      throw;
    }
  } else {
    InitializeWindows();
  }
  InitializeBase();
}

namespace {
struct TFindJoystick {
  int Wanted;
  int Count = 0;
  bool Found = false;
  GUID Instance{};
};

BOOL FindJoystick(const DIDEVICEINSTANCEA* device, void* context) {
  auto& find = *static_cast<TFindJoystick*>(context);
  // Counts from 0: with Wanted 2, two devices are passed over and the third ends the enumeration.
  if (find.Count++ != find.Wanted) return DIENUM_CONTINUE;
  find.Instance = device->guidInstance;
  find.Found = true;
  return DIENUM_STOP;
}
}  // namespace

// The joystick numbered ID among the attached ones, with the stored
// settings applied; false (uninitialised) when it cannot be had.
bool TJoystick::InitializeDirectInput() {
  TFindJoystick find{FID};
  DirectInput()->EnumDevices(DIDEVTYPE_JOYSTICK, FindJoystick, &find, DIEDFL_ATTACHEDONLY);
  if (!find.Found || !CreateDevice(find.Instance)) return false;

  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (FDevice->GetCapabilities(&caps) == DI_OK) {
    FButtonCount = int(caps.dwButtons);
    FForceFeedbackCapable = (caps.dwFlags & DIDC_FORCEFEEDBACK) != 0;
  }
  // Absolute axes make the device report positions; relative ones would report movement since the
  // last read.
  FDataFormat.Format.dwFlags = DIDF_ABSAXIS;
  FDataFormat.Format.dwDataSize = sizeof(DIJOYSTATE2);
  if (!BuildDataFormat()) {
    ReleaseDevice();
    return false;
  }
  SetAutoCenter(FAutoCenter);
  // Each stored value goes back through its setter, which sends it now that FDevice exists and
  // records -1 where the device refuses.
  for (int offset = 0; offset < kOffsets; ++offset) SetDeadZone(offset, GetDeadZone(offset));
  for (int offset = 0; offset < kOffsets; ++offset) SetRange(offset, GetRange(offset));
  if (FDevice.Query(IID_IDirectInputDevice2A, FDevice2) != DI_OK) {
    throw EQKInputError(Format(SNotSupported, {"IDirectInputDevice2"}));
  }
  return true;
}

// The FID-th stick among the numbers that answer, with its capabilities.
void TJoystick::InitializeWindows() {
  FWindowsID = -1;
  int count = 0;
  for (UINT number = 0; number < 256; ++number) {
    FWindowsCaps = {};
    // Numbers that do not answer are not counted: if only 0 and 3 answer, ID 1 selects number 3.
    if (joyGetDevCapsA(number, &FWindowsCaps, sizeof(FWindowsCaps)) != JOYERR_NOERROR) continue;
    if (count++ == FID) {
      FWindowsID = int(number);
      FButtonCount = int(FWindowsCaps.wNumButtons);
      return;
    }
  }
  // Clears whatever the last query left, so that no capabilities remain without a stick.
  FWindowsCaps = {};
}

// A failed query reports nothing: the record is only read once the
// function has filled it.
void TJoystick::ReadWindows() {
  JOYINFOEX info{};
  info.dwSize = sizeof(info);
  info.dwFlags = JOY_RETURNX | JOY_RETURNY | JOY_RETURNZ | JOY_RETURNPOV | JOY_RETURNBUTTONS | JOY_RETURNCENTERED;
  if (joyGetPosEx(UINT(FWindowsID), &info) != JOYERR_NOERROR) return;
  const JOYCAPSA& caps = FWindowsCaps;
  auto scale = [&](DWORD position, UINT minimum, UINT maximum, int offset) {
    return ScaleJoystickAxis(std::int32_t(position), std::int32_t(minimum), std::int32_t(maximum),
                             FDeadZones[std::size_t(offset)], FRanges[std::size_t(offset)]);
  };
  FState.lX = scale(info.dwXpos, caps.wXmin, caps.wXmax, DIJOFS_X);
  FState.lY = scale(info.dwYpos, caps.wYmin, caps.wYmax, DIJOFS_Y);
  FState.lZ = scale(info.dwZpos, caps.wZmin, caps.wZmax, DIJOFS_Z);
  FState.rgdwPOV[0] = info.dwPOV;
  // The Windows functions report 32 buttons, one bit each.
  const UINT buttons = std::min<UINT>(caps.wNumButtons, 32);
  for (UINT i = 0; i < buttons; ++i) {
    // The high bit is how DirectInput marks a pressed button, so Update can treat both paths
    // alike.
    if (info.dwButtons & (DWORD(1) << i)) FState.rgbButtons[i] = 0x80;
  }
}

void TJoystick::Update() {
  // Cleared before any test, so a joystick that is uninitialised or held back reports nothing
  // instead of its last reading.
  FState = {};
  FStates = {};
  if (!Initialized() || HeldBack()) return;
  if (FDevice) {
    // Some devices refresh their data only when polled, so this comes before the read.
    if (FDevice2) FDevice2->Poll();
    ReadDeviceState(sizeof(FState), &FState);
  } else if (FWindowsID != -1) {
    ReadWindows();
  }
  FStates = ButtonStates(FState.rgbButtons, 32) + DirectionStates(FState.lX, FState.lY);
}

const TPublished& TJoystick::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TJoystick::AutoCenter, &TJoystick::SetAutoCenter>("AutoCenter"),
      Prop<&TJoystick::DeadZoneX, &TJoystick::SetDeadZoneX>("DeadZoneX"),
      Prop<&TJoystick::DeadZoneY, &TJoystick::SetDeadZoneY>("DeadZoneY"),
      Prop<&TJoystick::DeadZoneZ, &TJoystick::SetDeadZoneZ>("DeadZoneZ"),
      Prop<&TJoystick::ID, &TJoystick::SetID>("ID"),
      Prop<&TJoystick::RangeX, &TJoystick::SetRangeX>("RangeX"),
      Prop<&TJoystick::RangeY, &TJoystick::SetRangeY>("RangeY"),
      Prop<&TJoystick::RangeZ, &TJoystick::SetRangeZ>("RangeZ"),
  };
  static constexpr TPublished published{properties};
  return published;
}
