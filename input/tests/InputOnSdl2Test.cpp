// The input component on the SDL2 host and a virtual X server: keys typed
// through the X test extension and a virtual joystick of SDL's own reach
// the component's states through the DirectInput stand-in, as a game reads
// them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "input/QKInput.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WinUser.h"

#include <SDL.h>

// Last: the X headers define macros such as None and Bool, and their
// Screen takes another name, as the framework's Screen is a variable.
#define Screen XlibScreen
#include "platform/host/sdl2/tests/XServerStart.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Screen

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

// Runs the application's messages until `done` holds or patience runs out.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = SteadyClock::now() + kPatience;
  while (SteadyClock::now() < end) {
    Application->ProcessMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

::Window FindTopLevel(Display* display, ::Window parent, const std::string& title) {
  ::Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  ::Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = FindTopLevel(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

class InputOnSdl2Test : public ::testing::Test {
protected:
  void SetUp() override {
    StartSdl2Host();
    FDisplay = ConnectToXServer();
    ASSERT_NE(FDisplay, nullptr);
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKInputUnit});
    Form = New<TForm>(Application, CreateNew);
    Form->SetCaption("input on the desktop");
    Form->SetBounds(100, 100, 200, 150);
    Form->Show();
    ::Window window = 0;
    ASSERT_TRUE(PumpUntil([&] { return (window = FindTopLevel(FDisplay, DefaultRootWindow(FDisplay),
                                                              "input on the desktop")) != 0; }));
    XWindowAttributes attributes;
    ASSERT_TRUE(PumpUntil([&] {
      return XGetWindowAttributes(FDisplay, window, &attributes) && attributes.map_state == IsViewable;
    }));
    XSetInputFocus(FDisplay, window, RevertToPointerRoot, CurrentTime);
    XSync(FDisplay, False);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == Form->Handle(); }));
  }
  void TearDown() override {
    FUnits.reset();
    if (FDisplay) XCloseDisplay(FDisplay);
    UseHost("headless");
  }

  void Key(KeySym key, bool down) {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }

  TForm* Form = nullptr;
  Display* FDisplay = nullptr;

private:
  std::optional<TUnitScope> FUnits;
};

TEST_F(InputOnSdl2Test, TypedKeysAndAVirtualStickReachTheStates) {
  Host().Joysticks();  // starts SDL's joystick support, which attaching needs
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 6, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr);

  TQKInput* input = New<TQKInput>(Form);
  input->StartDevices();
  ASSERT_NE(input->DirectInput(), nullptr);
  ASSERT_TRUE(input->Keyboard()->Initialized());
  ASSERT_TRUE(input->Joystick()->Initialized());
  EXPECT_EQ(input->Joystick()->ButtonCount(), 6);

  Key(XK_k, true);
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return input->States() == TQKInputStates{isUp};
  })) << "K reports up";
  Key(XK_k, false);
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return input->States().Empty();
  }));

  Key(XK_Shift_R, true);  // the right Shift reads as the one Shift key
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return input->Keyboard()->Keys(VK_SHIFT);
  }));
  Key(XK_Shift_R, false);
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return !input->Keyboard()->Keys(VK_SHIFT);
  }));

  SDL_JoystickSetVirtualAxis(stick, 0, 32767);
  SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return input->States() == TQKInputStates{isRight, isButton4};
  })) << "the stick leans right with its fourth button down";
  EXPECT_EQ(input->Joystick()->X(), 1000);

  SDL_JoystickClose(stick);
  EXPECT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
  EXPECT_TRUE(PumpUntil([&] {
    input->Update();
    return input->States().Empty();
  })) << "a detached stick reports nothing";
}

}  // namespace
