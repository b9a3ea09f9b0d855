/*
 * Runs the part of an input device's life that does not depend on its kind. The device registers
 * with its owner once constructed. Initialising makes the effect tree's device effects, and
 * finalising stops and releases them before the DirectInput interfaces go. A changed switch
 * initialises the device again and then sets its cooperative level, which leaves it unacquired
 * until the next read or Reacquire. Button and direction helpers turn raw device values into the
 * shared state set.
 */
#include "input/CustomInput.h"

#include <cstring>

#include "input/QKInput.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WinUser.h"

// The data format

void TInputDataFormat::Clear() noexcept {
  Format.dwSize = sizeof(DIDATAFORMAT);
  Format.dwObjSize = sizeof(DIOBJECTDATAFORMAT);
  Format.dwNumObjs = 0;
  // The format points into this same object, so a copied struct would still refer to the table of
  // the one it came from.
  Format.rgodf = Objects.data();
}

bool TInputDataFormat::Add(const DIDEVICEOBJECTINSTANCEA& object) noexcept {
  // The caller must set dwDataSize first: while it is 0, no offset is below it and every object is
  // turned away.
  if (object.guidType == GUID_Unknown || object.dwOfs >= Format.dwDataSize) return false;
  if (Format.dwNumObjs >= kMaxFormatObjects) return false;
  const DWORD n = Format.dwNumObjs++;
  ObjectTypes[n] = object.guidType;
  // The entry keeps a pointer to the GUID, not a copy, hence the parallel ObjectTypes array that
  // lives as long as the table.
  Objects[n] = {&ObjectTypes[n], object.dwOfs, object.dwType, 0};
  return true;
}

TQKInputStates DirectionStates(LONG x, LONG y) noexcept {
  TQKInputStates states;
  if (x < 0) states += TQKInputStates{isLeft};
  if (x > 0) states += TQKInputStates{isRight};
  if (y < 0) states += TQKInputStates{isUp};
  if (y > 0) states += TQKInputStates{isDown};
  return states;
}

TQKInputStates ButtonStates(const BYTE* buttons, int count) noexcept {
  TQKInputStates states;
  for (int button = 0; button < count && button < 32; ++button) {
    // Relies on the button states following isButton1 without gaps: a set bit 7 in buttons[2]
    // gives the state two past isButton1.
    if (buttons[button] & 0x80) states += TQKInputStates{TQKInputState(int(isButton1) + button)};
  }
  return states;
}

// The device

TCustomInput::TCustomInput(TCustomQKInput* owner) : FOwner(owner), FEffects(NewOwned<TForceFeedbackEffects>(this)) {}

void TCustomInput::AfterConstruction() {
  inherited::AfterConstruction();
  if (FOwner) FOwner->AddDevice(this);
}

// Finalize is virtual and is called here, not in the destructor, so that a derived device's
// override still runs.
void TCustomInput::BeforeDestruction() {
  Finalize();
  if (FOwner) FOwner->RemoveDevice(this);
  inherited::BeforeDestruction();
}

TPersistent* TCustomInput::GetOwner() { return FOwner; }

IDirectInput* TCustomInput::DirectInput() const noexcept { return FOwner ? FOwner->DirectInput() : nullptr; }

bool TCustomInput::Designing() const noexcept {
  return FOwner && FOwner->ComponentState().Contains(csDesigning);
}

bool TCustomInput::HeldBack() const noexcept {
  if (!FOwner || !FOwner->ActiveOnly()) return false;
  TCustomForm* form = FOwner->Form();
  // A missing form or window also counts as held back, since neither can be in the foreground.
  return !form || !form->HandleAllocated() || form->Handle() != GetForegroundWindow();
}

bool TCustomInput::CreateDevice(REFGUID instance) {
  IDirectInput* input = DirectInput();
  if (!input) return false;
  TComPtr<IDirectInputDeviceA> device;
  if (input->CreateDevice(instance, device.Put(), nullptr) != DI_OK || !device) return false;
  FDevice = device;
  return true;
}

void TCustomInput::InitializeBase() {
  FInitialized = true;
  FEffects->CreateAllDeviceEffects();
}

void TCustomInput::Initialize() { InitializeBase(); }

void TCustomInput::Finalize() {
  if (FDevice) FDevice->Unacquire();
  FInitialized = false;
  FButtonCount = 0;
  // The effects must be stopped and released while the device that made them still exists.
  FEffects->ReleaseAllDeviceEffects();
  ReleaseDevice();
  FForceFeedbackCapable = false;
  FStates = {};
}

void TCustomInput::ReleaseDevice() noexcept {
  FDevice2.Reset();
  FDevice.Reset();
}

DWORD TCustomInput::GetCooperativeLevel() {
  const DWORD exclusive = FForceFeedbackCapable && FForceFeedback ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE;
  const DWORD foreground = FOwner && FOwner->ActiveOnly() ? DISCL_FOREGROUND : DISCL_BACKGROUND;
  return exclusive | foreground;
}

HRESULT TCustomInput::ApplyCooperativeLevel(HWND window) {
  FCooperativeLevelResult = DI_OK;
  if (!FDevice) return DI_OK;
  FDevice->Unacquire();
  FCooperativeLevelResult = FDevice->SetCooperativeLevel(window, GetCooperativeLevel());
  return FCooperativeLevelResult;
}

void TCustomInput::Reacquire() {
  // Restarting an effect can find the input lost and call Reacquire again; the flag ends that
  // recursion at the first level.
  if (FReacquiring || HeldBack()) return;
  FReacquiring = true;
  TryFinally(
      [&] {
        if (FDevice) FDevice->Acquire();
        FEffects->RestartAfterAcquire();
      },
      [&] { FReacquiring = false; });
}

void TCustomInput::SetEffects(TForceFeedbackEffects* value) { FEffects->Assign(value); }

bool TCustomInput::ReadDeviceState(DWORD size, void* buffer) {
  std::memset(buffer, 0, size);
  if (!FDevice) return false;
  HRESULT result = FDevice->GetDeviceState(size, buffer);
  if (result == DIERR_INPUTLOST || result == DIERR_NOTACQUIRED) {
    // The result of Acquire is not needed: if it fails, the second read fails too and the buffer
    // is cleared.
    FDevice->Acquire();
    result = FDevice->GetDeviceState(size, buffer);
  }
  // A failed read may have written part of the buffer, so callers see all zeros, meaning nothing
  // pressed.
  if (result != DI_OK) std::memset(buffer, 0, size);
  return result == DI_OK;
}

namespace {
BOOL AddFormatObject(const DIDEVICEOBJECTINSTANCEA* object, void* context) {
  static_cast<TInputDataFormat*>(context)->Add(*object);
  return DIENUM_CONTINUE;
}
}  // namespace

bool TCustomInput::BuildDataFormat() {
  if (!FDevice) return true;
  FDataFormat.Clear();
  FDevice->EnumObjects(AddFormatObject, &FDataFormat, DIDFT_ALL);
  return FDevice->SetDataFormat(&FDataFormat.Format) == DI_OK;
}

bool TCustomInput::Buttons(int index) const noexcept {
  if (index < 0 || index > 31) return false;
  return FStates.Contains(TQKInputState(int(isButton1) + index));
}

// A device started again at run time gets the level it now needs at once:
// a joystick switched to force feedback must be exclusive for its effects.
void TCustomInput::Restart() {
  if (FOwner && FOwner->Loading()) return;
  Initialize();
  // The level belongs to the device object, which Initialize may just have replaced, so it is set
  // afterwards.
  ReapplyCooperativeLevel();
}

void TCustomInput::ReapplyCooperativeLevel() {
  if (FOwner && FOwner->Loading()) return;
  TCustomForm* form = FOwner ? FOwner->Form() : nullptr;
  if (form && form->HandleAllocated()) ApplyCooperativeLevel(form->Handle());
}

void TCustomInput::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  Restart();
}

void TCustomInput::SetForceFeedback(bool value) {
  if (FForceFeedback == value) return;
  FForceFeedback = value;
  Restart();
}

const TPublished& TCustomInput::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TCustomInput::BindInputStates, &TCustomInput::SetBindInputStates>("BindInputStates"),
      Prop<&TCustomInput::Effects, &TCustomInput::SetEffects>("Effects"),
      Prop<&TCustomInput::Enabled, &TCustomInput::SetEnabled>("Enabled"),
      Prop<&TCustomInput::ForceFeedback, &TCustomInput::SetForceFeedback>("ForceFeedback"),
  };
  static constexpr TPublished published{properties};
  return published;
}
