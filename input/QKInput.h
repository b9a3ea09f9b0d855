#pragma once
// The input component: a joystick, a keyboard and a mouse read once a frame
// into one set of input states that follows the devices by edges. A state
// enters States on the frame a bound device starts to report it and leaves
// when no bound device reports it any more, so a state the program takes
// out of States stays out until it is pressed again.
//
//   // in the frame handler
//   Input->Update();
//   if (Input->States().Contains(isButton1)) { Fire(); Input->SetStates(Input->States() - TQKInputStates{isButton1}); }
//   int x = Input->Joystick()->X();
//
// All input components of a process share one DirectInput object, counted
// by its users. Without DirectInput the keyboard and the joystick fall back
// to the Windows keyboard state and joystick functions; an enabled mouse
// then raises EQKInputError ("DirectInput is necessary to use the mouse").

#include <vector>

#include "input/CustomInput.h"
#include "input/Joystick.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"

class TCustomForm;
class TControlSubClass;

// The process's DirectInput object: GetSharedDirectInput hands out a
// counted reference (nil when DirectInput cannot be had), and the last
// ReleaseSharedDirectInput lets the object go.
void GetSharedDirectInput(TComPtr<IDirectInput>& reference);
void ReleaseSharedDirectInput(TComPtr<IDirectInput>& reference);
// The number of references handed out and not given back.
int SharedDirectInputUsers() noexcept;

class TCustomQKInput : public TComponent {
  QK_CLASS(TCustomQKInput, TComponent)
public:
  // Makes the devices and hooks the first form among the owners;
  // EQKInputError "Form not found" without one.
  explicit TCustomQKInput(TComponent* owner);
  void AfterConstruction() override;

  // Reads every device and moves States by the edges of what the bound
  // devices report.
  void Update();
  // Finalises the devices and starts them again, with DirectInput when
  // UseDirectInput is set, then sets their levels and reads them.
  void StartDevices();
  void FinalizeDevices();
  void SetCooperativeLevels();
  void ReacquireDevices();

  TQKInputStates States() const noexcept { return FStates; }
  void SetStates(TQKInputStates value) noexcept { FStates = value; }

  bool ActiveOnly() const noexcept { return FActiveOnly; }
  void SetActiveOnly(bool value);
  bool UseDirectInput() const noexcept { return FUseDirectInput; }
  void SetUseDirectInput(bool value);

  TJoystick* Joystick() const noexcept { return FJoystick; }
  TKeyboard* Keyboard() const noexcept { return FKeyboard; }
  TMouse* Mouse() const noexcept { return FMouse; }
  void SetJoystick(TJoystick* value);
  void SetKeyboard(TKeyboard* value);
  void SetMouse(TMouse* value);

  TCustomForm* Form() const noexcept { return FForm; }
  // True while the component is read from a form file: settings wait for Loaded.
  bool Loading() const noexcept {
    return (ComponentState() * TComponentState{csLoading, csReading}) != TComponentState{};
  }
  IDirectInput* DirectInput() const noexcept { return FDirectInput.Get(); }
  const std::vector<TCustomInput*>& Devices() const noexcept { return FDevices; }

protected:
  ~TCustomQKInput() override = default;
  void Destroy() override;
  void Loaded() override;

private:
  friend class TCustomInput;
  void AddDevice(TCustomInput* device);
  void RemoveDevice(TCustomInput* device);
  void FormHook(TMessage& message, TWndMethod defWindowProc);

  bool FActiveOnly = true;
  bool FUseDirectInput = true;
  std::vector<TCustomInput*> FDevices;
  TComPtr<IDirectInput> FDirectInput;
  TCustomForm* FForm = nullptr;
  TJoystick* FJoystick = nullptr;
  TKeyboard* FKeyboard = nullptr;
  TMouse* FMouse = nullptr;
  TQKInputStates FPreviousStates;
  TQKInputStates FStates;
  TControlSubClass* FSubClass = nullptr;
};

class TQKInput : public TCustomQKInput {
  QK_CLASS(TQKInput, TCustomQKInput)
  QK_PUBLISHED
public:
  using TCustomQKInput::TCustomQKInput;

protected:
  ~TQKInput() override = default;
};

// The unit: registers TQKInput for form files and lets the shared
// DirectInput object go when it stops.
extern const TUnit QKInputUnit;
