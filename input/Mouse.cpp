#include "input/Mouse.h"

#include "foundation/QKConsts.h"
#include "input/QKInput.h"

TMouse::TMouse(TCustomQKInput* owner) : inherited(owner) {
  SetBindInputStates(false);
  SetEnabled(false);
}

void TMouse::Finalize() {
  FState = {};
  inherited::Finalize();
}

void TMouse::Initialize() {
  Finalize();
  if (!Enabled() || Designing()) return;
  if (!DirectInput()) throw EQKInputError(SNecessaryDirectInputUseMouse);
  if (!CreateDevice(GUID_SysMouse)) return;
  FDevice->SetDataFormat(&c_dfDIMouse);
  FButtonCount = 3;
  InitializeBase();
}

void TMouse::Update() {
  FState = {};
  FStates = {};
  if (!Initialized() || HeldBack()) return;
  if (FDevice) ReadDeviceState(sizeof(FState), &FState);
  if (FState.lX < 0) FStates += TQKInputStates{isLeft};
  if (FState.lX > 0) FStates += TQKInputStates{isRight};
  if (FState.lY < 0) FStates += TQKInputStates{isUp};
  if (FState.lY > 0) FStates += TQKInputStates{isDown};
  for (int button = 0; button < 3; ++button) {
    if (FState.rgbButtons[button] & 0x80) FStates += TQKInputStates{TQKInputState(int(isButton1) + button)};
  }
}
