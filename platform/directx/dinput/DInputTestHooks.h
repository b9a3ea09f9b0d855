#pragma once
// Test hooks of the DirectInput stand-in.
//
// Tests load DInput.dll as the library does (LoadLibraryA) and reach its
// hooks through GetProcAddress; objects alive and failure injection are the
// COM base's (ComObject.h), shared by every stand-in. The devices' input
// comes from the headless host itself: keys (Inject, taken by the message
// queue), the mouse (MoveMouse, SpinWheel, SetMouseButtons) and the
// joysticks (AttachJoystick, SetJoystickState, DetachJoystick). What a
// force-feedback stick plays is read there too (Haptics, PlayingHaptics);
// an effect's parameters through its own GetParameters.

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/win32/Modules.h"

extern "C" {
// Every acquired device of every DirectInput object loses its acquisition,
// as when another program takes the devices: the next GetDeviceState or
// Poll gives DIERR_INPUTLOST, later ones DIERR_NOTACQUIRED, until Acquire.
using TQkDInputTestLoseInput = void (*)();
}

class TDInputTestHooks {
public:
  explicit TDInputTestHooks(HMODULE dinput)
      : FLoseInput(GetProcAddressAs<TQkDInputTestLoseInput>(dinput, "QkDInputTestLoseInput")) {}

  bool Found() const noexcept { return FLoseInput != nullptr; }
  void LoseInput() const { FLoseInput(); }

  // The stand-in's objects (DirectInput objects, devices and effects) alive now.
  static int LiveObjects() {
    return ComLiveObjectCount("IDirectInput") + ComLiveObjectCount("IDirectInputDevice") +
           ComLiveObjectCount("IDirectInputEffect");
  }

private:
  TQkDInputTestLoseInput FLoseInput;
};
