/*
 * Runs the input devices of a form and merges what the bound ones report into one set of states.
 * StartDevices takes a reference to the process-wide DirectInput object, initialises the devices,
 * sets their cooperative levels and does a first Update. A hook on the form's window procedure
 * reacquires the devices when the window or the application becomes active. SharedDirectInput and
 * SharedUsers are common to all components, and a component finalises its devices before it gives
 * its reference back.
 */
#include "input/QKInput.h"

#include <algorithm>

#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Resources.h"
#include "platform/win32/WinUser.h"

// The shared DirectInput object

namespace {
constexpr std::string_view kDInputLibrary = "DInput.dll";

TComPtr<IDirectInput> SharedDirectInput;
int SharedUsers = 0;
}  // namespace

void GetSharedDirectInput(TComPtr<IDirectInput>& reference) {
  reference.Reset();
  if (!SharedDirectInput) {
    try {
      auto create = reinterpret_cast<TDirectInputCreateA>(QKLoadLibrary(kDInputLibrary, "DirectInputCreateA"));
      create(HInstance(), DIRECTINPUT_VERSION, SharedDirectInput.Put(), nullptr);
    } catch (const Exception&) {
      SharedDirectInput.Reset();
    }
  }
  reference = SharedDirectInput;
  // Only a reference to a real object is counted, which matches the early return for an empty one
  // in ReleaseSharedDirectInput. After a failed creation SharedDirectInput stays empty, so the
  // next call tries again.
  if (reference) ++SharedUsers;
}

void ReleaseSharedDirectInput(TComPtr<IDirectInput>& reference) {
  if (!reference) return;
  reference.Reset();
  if (--SharedUsers <= 0) {
    SharedUsers = 0;
    SharedDirectInput.Reset();
  }
}

int SharedDirectInputUsers() noexcept { return SharedUsers; }

// The component

TCustomQKInput::TCustomQKInput(TComponent* owner) : inherited(owner) {
  for (TComponent* o = owner; o && !FForm; o = o->Owner()) FForm = dynamic_cast<TCustomForm*>(o);
  if (!FForm) throw EQKInputError(SNoForm);
}

void TCustomQKInput::AfterConstruction() {
  inherited::AfterConstruction();
  FJoystick = New<TJoystick>(this);
  FKeyboard = New<TKeyboard>(this);
  FMouse = New<TMouse>(this);
  FSubClass = New<TControlSubClass>(FForm, Method<&TCustomQKInput::FormHook>(this));
}

void TCustomQKInput::Destroy() {
  FinalizeDevices();
  FreeAndNil(FJoystick);
  FreeAndNil(FKeyboard);
  FreeAndNil(FMouse);
  FreeAndNil(FSubClass);
  while (!FDevices.empty()) Free(FDevices.back());
  inherited::Destroy();
}

void TCustomQKInput::Loaded() {
  inherited::Loaded();
  StartDevices();
}

void TCustomQKInput::AddDevice(TCustomInput* device) { FDevices.push_back(device); }

void TCustomQKInput::RemoveDevice(TCustomInput* device) { std::erase(FDevices, device); }

void TCustomQKInput::FinalizeDevices() {
  for (TCustomInput* device : FDevices) device->Finalize();
  ReleaseSharedDirectInput(FDirectInput);
}

void TCustomQKInput::StartDevices() {
  // Gives back the reference of an earlier start first, so a restart does not count this component
  // twice in SharedUsers.
  FinalizeDevices();
  if (ComponentState().Contains(csDesigning)) return;
  if (FUseDirectInput) GetSharedDirectInput(FDirectInput);
  for (TCustomInput* device : FDevices) device->Initialize();
  SetCooperativeLevels();
  Update();
}

void TCustomQKInput::SetCooperativeLevels() {
  HWND window = FForm->Handle();
  for (TCustomInput* device : FDevices) device->ApplyCooperativeLevel(window);
}

void TCustomQKInput::ReacquireDevices() {
  for (TCustomInput* device : FDevices) device->Reacquire();
}

void TCustomQKInput::FormHook(TMessage& message, TWndMethod defWindowProc) {
  // The form handles the message first; the devices then follow a window that has already dealt
  // with it.
  defWindowProc(message);
  switch (message.Msg) {
    case WM_CREATE:
      SetCooperativeLevels();
      break;
    case WM_ACTIVATE:
      // The low word is zero when the window is being deactivated. The high word only tells
      // whether it is minimised, so it is masked out.
      if (message.WParam & 0xFFFF) ReacquireDevices();
      break;
    case WM_ACTIVATEAPP:
      if (message.WParam) ReacquireDevices();
      break;
  }
}

void TCustomQKInput::Update() {
  TQKInputStates reported;
  for (TCustomInput* device : FDevices) {
    device->Update();
    if (device->BindInputStates()) reported += device->States();
  }
  // With isUp before and isUp and isButton1 now, only isButton1 is added. If the program then
  // takes it out of FStates, the next equal report gives an empty difference and it stays out. On
  // release, the second line removes it.
  FStates += reported - FPreviousStates;
  FStates -= FPreviousStates - reported;
  FPreviousStates = reported;
}

void TCustomQKInput::SetActiveOnly(bool value) {
  if (FActiveOnly == value) return;
  FActiveOnly = value;
  // While a form file is being read nothing is applied here, since Loaded calls StartDevices,
  // which sets the levels.
  if (!Loading()) SetCooperativeLevels();
}

void TCustomQKInput::SetUseDirectInput(bool value) {
  if (FUseDirectInput == value) return;
  FUseDirectInput = value;
  StartDevices();
}

void TCustomQKInput::SetJoystick(TJoystick* value) { FJoystick->Assign(value); }
void TCustomQKInput::SetKeyboard(TKeyboard* value) { FKeyboard->Assign(value); }
void TCustomQKInput::SetMouse(TMouse* value) { FMouse->Assign(value); }

const TPublished& TQKInput::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKInput::ActiveOnly, &TQKInput::SetActiveOnly>("ActiveOnly"),
      Prop<&TQKInput::Joystick, &TQKInput::SetJoystick>("Joystick"),
      Prop<&TQKInput::Keyboard, &TQKInput::SetKeyboard>("Keyboard"),
      Prop<&TQKInput::Mouse, &TQKInput::SetMouse>("Mouse"),
      Prop<&TQKInput::UseDirectInput, &TQKInput::SetUseDirectInput>("UseDirectInput"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The unit

namespace {
void Finalization() {
  SharedDirectInput.Reset();
  SharedUsers = 0;
}

// The loader's libraries stay until after this unit has let go of DirectInput.
constexpr const TUnit* kUses[] = {&QKConstsUnit, &QKClassUnit};
constexpr TClassFn kClasses[] = {&TQKInput::StaticClass};
}  // namespace

constinit const TUnit QKInputUnit{
    .Name = "QKInput", .Finalization = Finalization, .Uses = kUses, .Classes = kClasses};
