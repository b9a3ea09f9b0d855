#pragma once
// The base of the three input devices (keyboard, mouse, joystick): the
// DirectInput device it reads, a data format built from the device's own
// objects, reading with one re-acquire, the cooperative level, and the
// switches every device has. A device belongs to one input component
// (TCustomQKInput), which makes it, starts it and reads it once a frame.
//
//   keyboard->Update();                  // reads the device, rebuilds States
//   if (keyboard->Buttons(0)) ...        // isButton1

#include <array>
#include <cstdint>

#include "input/ForceFeedbackEffects.h"
#include "input/InputStates.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dinput/DInput.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Persistent.h"

class TCustomQKInput;

QK_EXCEPTION(EQKInputError, Exception);

// The room a built data format has for the device's objects; objects past
// it are left out.
inline constexpr std::size_t kMaxFormatObjects = 256;

// A data format built from the objects a device reports: each object of a
// known type whose offset lies inside the data gets one entry.
struct TInputDataFormat {
  DIDATAFORMAT Format{};
  std::array<DIOBJECTDATAFORMAT, kMaxFormatObjects> Objects{};
  std::array<GUID, kMaxFormatObjects> ObjectTypes{};

  // Empties the table and points the format at it, keeping the flags and data size.
  void Clear() noexcept;
  // Adds the object unless it is of unknown type, lies at or past the data
  // size, or the table is full; true when added.
  bool Add(const DIDEVICEOBJECTINSTANCEA& object) noexcept;
};

// The directions the signs of a movement or position give: left and up
// below 0, right and down above.
TQKInputStates DirectionStates(LONG x, LONG y) noexcept;
// isButton1 onwards for the first `count` buttons (at most 32) whose bit 7 is set.
TQKInputStates ButtonStates(const BYTE* buttons, int count) noexcept;

class TCustomInput : public TPersistent {
  QK_CLASS(TCustomInput, TPersistent)
  QK_PUBLISHED
public:
  using TCreateArgs = TConstructorArgs<TCustomQKInput*>;
  // Joins the owner's devices, enabled and bound to its states.
  explicit TCustomInput(TCustomQKInput* owner);
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Undoes Initialize: unacquires and lets the device go, no button, no state.
  virtual void Finalize();
  // Finalises, then makes the device; a device that cannot be had stays
  // uninitialised and reports nothing.
  virtual void Initialize();
  // The DISCL_ flags the device asks for on the owner's window.
  virtual DWORD GetCooperativeLevel();
  // Reads the device and rebuilds States.
  virtual void Update() = 0;

  // Acquires the device again once the owner's window is active (with
  // ActiveOnly, only while it is the foreground window), and restarts the
  // effects that play without end. An effect started while this runs
  // that finds the device lost again does not come back here.
  void Reacquire();
  // Sets the device's cooperative level on the window, unacquiring first
  // (the level cannot change while the device is acquired); the result,
  // kept as CooperativeLevelResult (DI_OK without a device).
  HRESULT ApplyCooperativeLevel(HWND window);
  HRESULT CooperativeLevelResult() const noexcept { return FCooperativeLevelResult; }

  bool Buttons(int index) const noexcept;
  int ButtonCount() const noexcept { return FButtonCount; }
  bool Initialized() const noexcept { return FInitialized; }
  TQKInputStates States() const noexcept { return FStates; }
  TCustomQKInput* Owner() const noexcept { return FOwner; }
  IDirectInputDevice* Device() const noexcept { return FDevice.Get(); }
  IDirectInputDevice2* Device2() const noexcept { return FDevice2.Get(); }
  bool ForceFeedbackCapable() const noexcept { return FForceFeedbackCapable; }

  bool BindInputStates() const noexcept { return FBindInputStates; }
  void SetBindInputStates(bool value) noexcept { FBindInputStates = value; }
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);
  bool ForceFeedback() const noexcept { return FForceFeedback; }
  void SetForceFeedback(bool value);
  // The root of the device's effect tree; setting copies a tree into it.
  TForceFeedbackEffects* Effects() const noexcept { return FEffects.get(); }
  void SetEffects(TForceFeedbackEffects* value);

protected:
  ~TCustomInput() override = default;
  TPersistent* GetOwner() override;

  // The owner's DirectInput object, nil without one.
  IDirectInput* DirectInput() const noexcept;
  // True when the owner is in the form designer, where nothing starts.
  bool Designing() const noexcept;
  // True when ActiveOnly holds the device back: the owner's form is not the
  // foreground window.
  bool HeldBack() const noexcept;
  // Makes the device from the owner's DirectInput object; false when it cannot.
  bool CreateDevice(REFGUID instance);
  // Marks the device initialised and makes the device effects of its tree.
  void InitializeBase();

  // Zeros `size` bytes and reads the device's state into them, acquiring
  // once and reading again when the input was lost or not acquired.
  bool ReadDeviceState(DWORD size, void* buffer);
  // Builds the data format from the device's objects (the caller has set
  // its flags and data size) and hands it to the device; true without a device.
  bool BuildDataFormat();
  // Lets the device go (both interfaces).
  void ReleaseDevice() noexcept;

  TInputDataFormat FDataFormat;
  TComPtr<IDirectInputDevice> FDevice;
  TComPtr<IDirectInputDevice2> FDevice2;
  int FButtonCount = 0;
  bool FForceFeedbackCapable = false;
  TQKInputStates FStates;

  // Initialises again, unless the owner is being loaded, and sets the
  // cooperative level the device now needs.
  void Restart();
  // Sets the cooperative level the device now needs on the owner's form,
  // unless the owner is being loaded or the form has no window yet.
  void ReapplyCooperativeLevel();

private:
  TCustomQKInput* FOwner;
  TOwned<TForceFeedbackEffects> FEffects;
  bool FBindInputStates = true;
  bool FEnabled = true;
  bool FForceFeedback = false;
  bool FInitialized = false;
  bool FReacquiring = false;
  HRESULT FCooperativeLevelResult = DI_OK;
};
