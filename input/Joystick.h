#pragma once
// The joystick as an input device: the attached joystick numbered ID (from
// 0), read through DirectInput with a dead zone and a range for each axis
// and the device's auto-centring, or, when the input component has no
// DirectInput object, through the Windows joystick functions with the axes
// scaled here alike. Left, right, up and down follow the signs of X and Y;
// buttons 1 to 32 give isButton1 to isButton32. A negative ID disables it.
//
//   joystick->SetDeadZoneX(20);     // percent of the half travel
//   joystick->SetRangeX(100);       // X then runs from -100 to 100
//   int x = joystick->X();

#include <array>

#include "input/CustomInput.h"
#include "platform/win32/MMSystem.h"

// A Windows joystick axis position scaled to -range..range around the
// middle of minimum..maximum, with `deadZone` percent of the half travel
// on either side of the middle reading 0.
std::int32_t ScaleJoystickAxis(std::int32_t position, std::int32_t minimum, std::int32_t maximum,
                               std::int32_t deadZone, std::int32_t range);

class TJoystick : public TCustomInput {
  QK_CLASS(TJoystick, TCustomInput)
  QK_PUBLISHED
public:
  // Offsets into the joystick state that settings are kept for: 0 to 270.
  static constexpr int kOffsets = sizeof(DIJOYSTATE2);

  explicit TJoystick(TCustomQKInput* owner);

  void Finalize() override;
  void Initialize() override;
  DWORD GetCooperativeLevel() override;
  void Update() override;

  // The axes of the last read.
  int X() const noexcept { return FState.lX; }
  int Y() const noexcept { return FState.lY; }
  int Z() const noexcept { return FState.lZ; }
  const DIJOYSTATE2& State() const noexcept { return FState; }
  // The Windows joystick read when there is no DirectInput object; -1 for none.
  int WindowsJoystick() const noexcept { return FWindowsID; }

  bool AutoCenter() const noexcept { return FAutoCenter; }
  void SetAutoCenter(bool value);
  int ID() const noexcept { return FID; }
  void SetID(int value);

  // By offset into the joystick state (DIJOFS_X is 0): the percentage, or
  // -1 where the device refused it; 0 for an offset outside 0 to 270.
  int GetDeadZone(int offset) const noexcept;
  void SetDeadZone(int offset, int value);
  int GetRange(int offset) const noexcept;
  void SetRange(int offset, int value);

  int DeadZoneX() const noexcept { return GetDeadZone(DIJOFS_X); }
  int DeadZoneY() const noexcept { return GetDeadZone(DIJOFS_Y); }
  int DeadZoneZ() const noexcept { return GetDeadZone(DIJOFS_Z); }
  void SetDeadZoneX(int value) { SetDeadZone(DIJOFS_X, value); }
  void SetDeadZoneY(int value) { SetDeadZone(DIJOFS_Y, value); }
  void SetDeadZoneZ(int value) { SetDeadZone(DIJOFS_Z, value); }
  int RangeX() const noexcept { return GetRange(DIJOFS_X); }
  int RangeY() const noexcept { return GetRange(DIJOFS_Y); }
  int RangeZ() const noexcept { return GetRange(DIJOFS_Z); }
  void SetRangeX(int value) { SetRange(DIJOFS_X, value); }
  void SetRangeY(int value) { SetRange(DIJOFS_Y, value); }
  void SetRangeZ(int value) { SetRange(DIJOFS_Z, value); }

protected:
  ~TJoystick() override = default;

private:
  bool InitializeDirectInput();
  void InitializeWindows();
  void ReadWindows();

  DIJOYSTATE2 FState{};
  bool FAutoCenter = true;
  int FID = 0;
  int FWindowsID = -1;
  JOYCAPSA FWindowsCaps{};
  std::array<int, kOffsets> FDeadZones{};
  std::array<int, kOffsets> FRanges{};
};
