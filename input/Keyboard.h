#pragma once
// The keyboard as an input device: each input state is reported while one
// of the virtual keys its row of the key-assignment table names is down.
// It reads a DirectInput keyboard, whose scan codes map to virtual keys,
// or, when the input component has no DirectInput object, the Windows
// keyboard state. The table is stored in form files as "Assigns".

#include "input/CustomInput.h"
#include "input/KeyAssigns.h"

class TKeyboard : public TCustomInput {
  QK_CLASS(TKeyboard, TCustomInput)
public:
  // Starts with the one-player table (DefKeyAssign).
  explicit TKeyboard(TCustomQKInput* owner);

  void Finalize() override;
  void Initialize() override;
  void Update() override;

  // True while the virtual key (1 to 255) was down at the last Update.
  bool Keys(int key) const noexcept { return KeyDown(FKeyState, key); }
  TKeyAssigns KeyAssigns;

protected:
  ~TKeyboard() override = default;
  void DefineProperties(TFiler* filer) override;

private:
  void ReadAssigns(TStream* stream) { ReadKeyAssigns(stream, KeyAssigns); }
  void WriteAssigns(TStream* stream) { WriteKeyAssigns(stream, KeyAssigns); }
  void ReadScanCodes();

  TKeyboardState FKeyState{};
};
