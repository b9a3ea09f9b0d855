#pragma once
// What the tests that show forms on a virtual X server share: the suite's
// start on the SDL2 host with a connection of its own to the server, a form's
// picture as the host was given it, the message loop run on the real host
// until something holds, giving a window the focus as a window manager
// would, and the screen compared with a picture pixel for pixel.
//
// It brings in the X headers (XScreenRead.h) with their type Screen renamed,
// as the framework's Screen is a variable: include it after the project's
// other headers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WindowSurface.h"

#define Screen XlibScreen
#include "platform/host/sdl2/tests/XScreenRead.h"
#include "platform/host/sdl2/tests/XServerStart.h"
#undef Screen
#include "platform/win32/Clock.h"

using TScreenPicture = std::vector<std::uint32_t>;

// A suite on the X server: the SDL2 host on the real clock, and the suite's
// own connection to the server (FDisplay) for reading the screen and faking
// input. A suite that needs the headless host first does that before
// calling SetUpTestSuite.
class TXScreenTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    StartSdl2Host();
    UseRealClock();
    FDisplay = ConnectToXServer();
  }
  static void TearDownTestSuite() {
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
  }
  void SetUp() override { ASSERT_NE(FDisplay, nullptr) << "no X server; the test runs under xvfb-run"; }

  static inline Display* FDisplay = nullptr;
};

// Generous: a loaded machine may take seconds to map a window.
inline constexpr std::chrono::seconds kScreenPatience{60};

// A form window's picture, 0xRRGGBB, top row first: its client area, or
// with `whole` its frame too.
inline TScreenPicture FormPicture(TCustomForm* form, bool whole = false) {
  TScreenPicture pixels;
  TWindowPicture picture;
  const bool got = whole ? GetWholeWindowPicture(form->Handle(), picture) : GetWindowPicture(form->Handle(), picture);
  if (!got || !picture.Pixels) return pixels;
  for (std::int32_t y = 0; y < picture.Height; ++y)
    for (std::int32_t x = 0; x < picture.Width; ++x)
      pixels.push_back(picture.Pixels[std::size_t(y) * std::size_t(picture.Pitch / 4) + std::size_t(x)] & 0xFFFFFF);
  return pixels;
}

// Dispatches the application's messages on the host until `done` holds;
// false when it still does not once patience runs out.
inline bool PumpHostUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds patience = kScreenPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    Host().WaitEvent(10);
  }
}

// Gives the named window the keyboard focus, as a window manager would, and
// moves the pointer out of the way into the screen's bottom right corner.
inline void FocusXWindow(Display* display, const std::string& title) {
  XSetInputFocus(display, XWindowNamed(display, title), RevertToPointerRoot, CurrentTime);
  const int screen = DefaultScreen(display);
  XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, DisplayWidth(display, screen) - 14,
               DisplayHeight(display, screen) - 18);
  XSync(display, False);
}

// Whether the screen's pixels are the picture's, `width` pixels a row: how
// many differ and the first of them otherwise.
inline ::testing::AssertionResult SamePicture(const TScreenPicture& screen, const TScreenPicture& picture,
                                              std::int32_t width) {
  if (screen == picture) return ::testing::AssertionSuccess();
  if (screen.size() != picture.size())
    return ::testing::AssertionFailure() << "the screen shows " << screen.size() << " pixels, not " << picture.size();
  auto hex = [](std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06X", colour);
    return std::string(text);
  };
  int wrong = 0;
  std::string first;
  for (std::size_t i = 0; i < screen.size(); ++i)
    if (screen[i] != picture[i] && wrong++ == 0)
      first = "(" + std::to_string(i % std::size_t(width)) + ", " + std::to_string(i / std::size_t(width)) + ") is " +
              hex(screen[i]) + ", not " + hex(picture[i]);
  return ::testing::AssertionFailure() << wrong << " pixels differ; first " << first;
}

// Whether the screen comes to show the picture in `bounds` within patience:
// the message loop runs meanwhile, as the window may still be painting.
inline ::testing::AssertionResult ScreenShows(Display* display, const TRect& bounds, const TScreenPicture& picture) {
  TScreenPicture screen;
  PumpHostUntil([&] { return (screen = XScreenPixels(display, bounds)) == picture; });
  return SamePicture(screen, picture, bounds.Right - bounds.Left);
}
