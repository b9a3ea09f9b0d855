#pragma once
// What the input tests share: a shown, active form on the headless host and
// the virtual clock, the input unit started, DInput.dll loaded by name as
// the library loads it, and no DirectInput object left alive at the end.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "input/QKInput.h"
#include "platform/directx/com/ComObject.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"

inline int LiveDirectInputObjects() {
  int count = 0;
  for (const auto& [kind, alive] : ComLiveObjects()) {
    if (std::string_view(kind).starts_with("IDirectInput")) count += alive;
  }
  return count;
}

class InputTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKInputUnit});
    Form = ShownForm();
  }
  void TearDown() override {
    ClearInjectedFailures();
    FUnits.reset();  // frees the forms, then the shared DirectInput object and the libraries
    UseRealClock();
    EXPECT_EQ(LiveDirectInputObjects(), 0) << "DirectInput objects left alive";
    EXPECT_EQ(SharedDirectInputUsers(), 0);
  }

  THeadlessHost& Headless() { return static_cast<THeadlessHost&>(Host()); }

  // A form that is shown and in the foreground.
  TForm* ShownForm() {
    TForm* form = New<TForm>(Application, CreateNew);
    form->Show();
    SetForegroundWindow(form->Handle());
    Application->ProcessMessages();
    return form;
  }
  // An input component on the form, started as loading it from a form file starts it.
  TQKInput* StartedInput(TForm* form = nullptr) {
    TQKInput* input = New<TQKInput>(form ? form : Form);
    input->StartDevices();
    return input;
  }

  // A key pressed or released on the keyboard, taken by the message queue.
  void Key(std::uint32_t virtualKey, bool down) {
    THostEvent event;
    event.Kind = down ? THostEvent::KeyDown : THostEvent::KeyUp;
    event.Window = 0;
    event.Key = virtualKey;
    Headless().Inject(event);
    Application->ProcessMessages();
  }

  // A stick with X and Y (and Z when asked), a hat and `buttons` buttons.
  TGUID AttachStick(int buttons = 8, bool z = true, bool forceFeedback = false) {
    THostJoystickInfo info;
    info.Product = TGUID{0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    info.Name = "Test pad";
    info.Axes = std::uint8_t(z ? 0b111 : 0b011);
    info.Povs = 1;
    info.Buttons = buttons;
    info.ForceFeedback = forceFeedback;
    return Headless().AttachJoystick(info);
  }

  TForm* Form = nullptr;

private:
  std::optional<TUnitScope> FUnits;
};
