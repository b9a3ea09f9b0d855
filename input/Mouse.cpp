/*
 * Reads the mouse's movement and buttons on each Update and turns them into input states; both are
 * cleared first, so an uninitialised or held-back mouse reports nothing.
 */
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
  // Tested after Enabled, so a disabled mouse, as the constructor leaves it, starts quietly
  // without DirectInput.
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
  // The fourth button and the wheel give no state.
  FStates = DirectionStates(FState.lX, FState.lY) + ButtonStates(FState.rgbButtons, 3);
}
