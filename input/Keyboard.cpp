/*
 * Fills a table of virtual keys on each Update, from DirectInput scan codes or from Windows, and
 * turns it into input states through the key assignments. Initialize settles the source: Update
 * takes a set FDevice to mean DirectInput.
 */
#include "input/Keyboard.h"

#include "platform/win32/WinUser.h"

TKeyboard::TKeyboard(TCustomQKInput* owner) : inherited(owner) { DefKeyAssign(KeyAssigns); }

void TKeyboard::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  DefineKeyAssignsProperties(filer, Method<&TKeyboard::ReadAssigns>(this), Method<&TKeyboard::WriteAssigns>(this));
}

void TKeyboard::Finalize() {
  FKeyState = {};
  inherited::Finalize();
}

// With a DirectInput object but no keyboard device from it, the keyboard
// stays silent rather than reading the Windows keyboard state.
void TKeyboard::Initialize() {
  Finalize();
  if (!Enabled() || Designing()) return;
  if (DirectInput()) {
    if (!CreateDevice(GUID_SysKeyboard)) return;
    FDevice->SetDataFormat(&c_dfDIKeyboard);
  }
  FButtonCount = 32;
  InitializeBase();
}

void TKeyboard::ReadScanCodes() {
  BYTE scanCodes[256];
  if (!ReadDeviceState(sizeof(scanCodes), scanCodes)) return;
  for (int code = 0; code < 256; ++code) {
    // Both sources mark a held key with the high bit, 0x80, so they share one table format. Keys
    // are only set here: where two scan codes map to one virtual key, the released one does not
    // clear the held one.
    if (scanCodes[code] & 0x80) FKeyState[std::size_t(ScanCodeToVirtualKey(code))] = 0x80;
  }
}

void TKeyboard::Update() {
  FKeyState = {};
  FStates = {};
  if (!Initialized() || HeldBack()) return;
  if (FDevice) ReadScanCodes();
  else GetKeyboardState(FKeyState.data());
  FStates = AssignedStates(KeyAssigns, FKeyState);
}
