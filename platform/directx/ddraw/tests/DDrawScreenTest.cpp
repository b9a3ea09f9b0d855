// DDraw.dll's primary surfaces on a real X server (a virtual one, without a
// window manager), through the SDL2 host on the real clock: a windowed
// primary reaches the screen inside its clipper's window alone, and an
// 8-bit full-screen primary covers the screen through its palette. The test
// reads the screen through its own connection to the server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"
#include "platform/host/sdl2/tests/XServerStart.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/host/sdl2/tests/XScreenRead.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Generous: a loaded machine may take seconds to map a window.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr const char* kWindowClass = "DDrawScreenTest";

std::string Hex(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", colour);
  return text;
}

class DDrawScreen : public testing::Test, protected TDDrawTestObjects {
protected:
  static void SetUpTestSuite() {
    StartSdl2Host();
    UseRealClock();
    FDisplay = ConnectToXServer();
    FLibrary = LoadLibraryA("DDraw.dll");
    WNDCLASSA windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
  }

  static void TearDownTestSuite() {
    UnregisterClassA(kWindowClass, nullptr);
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(FDisplay, nullptr) << "no X server; the test runs under xvfb-run";
    ASSERT_NE(FLibrary, nullptr) << "DDraw.dll not found";
    CreateDDraw(FLibrary);
  }

  void TearDown() override {
    ReleaseDDraw();
    for (HWND window : FWindows) DestroyWindow(window);
    PumpUntil([] { return true; });
    EXPECT_EQ(ComLiveObjects(), (std::map<std::string, int>{})) << "objects left alive";
  }

  // A shown top-level window of the window system, without a frame, so that
  // its client area is its bounds.
  HWND MakeWindow(const char* title, const TRect& bounds) {
    HWND window = CreateWindowExA(0, kWindowClass, title, WS_POPUP | WS_VISIBLE, bounds.Left, bounds.Top,
                                  bounds.Right - bounds.Left, bounds.Bottom - bounds.Top, nullptr, nullptr, nullptr,
                                  nullptr);
    if (window) FWindows.push_back(window);
    return window;
  }

  static HRESULT Fill(IDirectDrawSurface7* surface, RECT rect, DWORD colour) {
    DDBLTFX fx;
    fx.dwFillColor = colour;
    return surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }

  // Dispatches the window system's messages until `done` holds or patience
  // runs out.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = SteadyClock::now() + kPatience;
    for (;;) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      if (done()) return true;
      if (SteadyClock::now() > deadline) return false;
      Host().WaitEvent(10);
    }
  }

  static std::vector<std::uint32_t> Screen(const TRect& area) { return XScreenPixels(FDisplay, area); }
  static std::uint32_t ScreenPixel(int x, int y) { return XScreenPixel(FDisplay, x, y); }
  static TRect ServerBounds(const std::string& title) { return XWindowBounds(FDisplay, title); }

private:
  static inline Display* FDisplay = nullptr;
  static inline HMODULE FLibrary = nullptr;
  std::vector<HWND> FWindows;
};

std::string Text(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// ---------------------------------------------------------------------------

TEST_F(DDrawScreen, WindowedPrimaryShowsInTheClippersWindowOnly) {
  const TRect bounds = Bounds(200, 150, 160, 120);
  HWND window = MakeWindow("windowed", bounds);
  ASSERT_NE(window, nullptr);
  // Another window of the program beside it, which the clipper does not name.
  const TRect beside = Bounds(bounds.Right + 4, bounds.Top, 8, 40);
  ASSERT_NE(MakeWindow("beside", beside), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ServerBounds("beside") == beside; }))
      << "the other window is not shown: " << Text(ServerBounds("beside"));
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  ASSERT_NE(primary, nullptr);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
  Held(clipper);
  ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);

  // A pattern of four quadrants, made off screen.
  IDirectDrawSurface7* pattern = MakePlain(160, 120);
  ASSERT_NE(pattern, nullptr);
  static constexpr std::uint32_t kQuadrants[] = {0xC02040, 0x20C060, 0x3040E0, 0xF0F0A0};
  for (int q = 0; q < 4; ++q) {
    const LONG left = q % 2 * 80, top = q / 2 * 60;
    ASSERT_EQ(Fill(pattern, RECT{left, top, left + 80, top + 60}, kQuadrants[q]), DD_OK);
  }
  std::vector<std::uint32_t> expected;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) expected.push_back(kQuadrants[(y >= 60 ? 2 : 0) + (x >= 80 ? 1 : 0)]);

  // A fill over the window and a band around it, the pattern at the window's place.
  constexpr std::uint32_t kAround = 0x00FF80;
  const TRect band{bounds.Left - 16, bounds.Top - 16, bounds.Right + 16, bounds.Bottom + 16};
  auto draw = [&] {
    RECT place{bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
    return Fill(primary, RECT{band.Left, band.Top, band.Right, band.Bottom}, kAround) == DD_OK &&
           primary->Blt(&place, pattern, nullptr, DDBLT_WAIT, nullptr) == DD_OK;
  };
  EXPECT_TRUE(PumpUntil([&] { return draw() && Screen(bounds) == expected; }))
      << "the window's client area does not show the primary";

  // What lies outside the window, the other window too, stays as it was.
  const std::vector<std::uint32_t> around = Screen(band);
  ASSERT_EQ(around.size(), std::size_t(192 * 152));
  int leaked = 0;
  for (int y = 0; y < 152; ++y)
    for (int x = 0; x < 192; ++x) {
      const bool inside = x >= 16 && x < 176 && y >= 16 && y < 136;
      if (!inside && around[std::size_t(y) * 192 + std::size_t(x)] == kAround) ++leaked;
    }
  EXPECT_EQ(leaked, 0) << "the primary's pixels appear outside the window";
}

TEST_F(DDrawScreen, FullScreenPalettedPrimaryCoversTheScreen) {
  const TRect bounds = Bounds(100, 100, 200, 150);
  HWND window = MakeWindow("full screen", bounds);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ServerBounds("full screen") == bounds; }))
      << "the window is not shown at its bounds: " << Text(ServerBounds("full screen"));
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(DDraw7->SetDisplayMode(640, 480, 8, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  ASSERT_NE(primary, nullptr);
  std::vector<PALETTEENTRY> entries(256);
  entries[1] = {0xC0, 0x20, 0x40, 0};
  entries[2] = {0x20, 0xC0, 0x60, 0};
  entries[3] = {0x30, 0x40, 0xE0, 0};
  entries[4] = {0xF0, 0xF0, 0xA0, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DDraw7->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries.data(), &palette, nullptr), DD_OK);
  Held(palette);
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);

  // Quadrant q holds palette index q + 1.
  auto fill = [&] {
    bool done = true;
    for (LONG q = 0; q < 4; ++q) {
      const LONG left = q % 2 * 320, top = q / 2 * 240;
      done = done && Fill(primary, RECT{left, top, left + 320, top + 240}, DWORD(q + 1)) == DD_OK;
    }
    return done;
  };
  auto colour = [&](int index) {
    const PALETTEENTRY& e = entries[std::size_t(index)];
    return std::uint32_t(e.peRed) << 16 | std::uint32_t(e.peGreen) << 8 | e.peBlue;
  };
  // The screen is 1024 x 768: the mode's shape, so the picture fills it.
  struct TSpot {
    int X, Y;
  } spots[] = {{256, 192}, {768, 192}, {256, 576}, {768, 576}};
  auto showsPalette = [&] {
    for (int q = 0; q < 4; ++q)
      if (ScreenPixel(spots[q].X, spots[q].Y) != colour(q + 1)) return false;
    return true;
  };
  auto seen = [&] {
    std::string text;
    for (const TSpot& s : spots) text += " " + Hex(ScreenPixel(s.X, s.Y));
    return text;
  };
  EXPECT_TRUE(PumpUntil([&] { return fill() && ServerBounds("full screen") == Bounds(0, 0, 1024, 768); }))
      << "the window does not cover the screen: " << Text(ServerBounds("full screen"));
  EXPECT_TRUE(PumpUntil([&] { return fill() && showsPalette(); })) << "the screen shows" << seen();

  // A new colour for one entry reaches the screen; the others stay.
  entries[2] = {0x90, 0x10, 0xD0, 0};
  EXPECT_TRUE(PumpUntil([&] { return palette->SetEntries(0, 2, 1, &entries[2]) == DD_OK && showsPalette(); }))
      << "the screen shows" << seen();

  ASSERT_EQ(DDraw7->RestoreDisplayMode(), DD_OK);
  DDSURFACEDESC2 mode;
  ASSERT_EQ(DDraw7->GetDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 1024u);
  EXPECT_EQ(mode.dwHeight, 768u);
  EXPECT_TRUE(PumpUntil([&] { return ServerBounds("full screen") == bounds; }))
      << "the window did not get its bounds back: " << Text(ServerBounds("full screen"));
}

}  // namespace
