// LumaDemo's form on a real X server (a virtual one, 1024 x 768, without a
// window manager), through the SDL2 host on the real clock: the display
// shows the picture in its 640 x 480 mode, and each of the four buttons, clicked
// through the X test extension, changes what the screen shows of the
// picture by its gamma ramp. The test reads the screen through its own
// connection to the server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demos/LumaDemo/Main.h"
#include "design/VantrelPack.h"
#include "platform/directx/com/ComObject.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WindowSurface.h"

// The buttons in the order clicked, with their rules: named before the X
// headers, which define Button1 to Button5.
struct TButtonCase {
  TButton* Button;
  TRampRule Rule;
};
static std::vector<TButtonCase> ButtonsToClick(TForm1* form) {
  return {{form->Button3, LightEntry}, {form->Button2, NegativeEntry}, {form->Button4, DarkEntry},
          {form->Button1, DefaultEntry}};
}

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"
#define Screen XlibScreen
#include <X11/extensions/XTest.h>
#undef Screen

namespace {

constexpr const char* kCaption = "LumaDemo";
constexpr TSize kMode{640, 480};

std::uint32_t Widen565(std::uint16_t p) {
  const std::uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

std::uint32_t ThroughRamp(std::uint32_t p, const DDGAMMARAMP& ramp) {
  return std::uint32_t(ramp.red[(p >> 16) & 0xFF] >> 8) << 16 | std::uint32_t(ramp.green[(p >> 8) & 0xFF] >> 8) << 8 |
         std::uint32_t(ramp.blue[p & 0xFF] >> 8);
}

DDGAMMARAMP IdentityRamp() {
  DDGAMMARAMP ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
  return ramp;
}

// The back surface's pixel at (x, y), 16 bits.
std::uint16_t BackPixel(TDirectDrawSurface* surface, int x, int y) {
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return 0;
  const auto* row =
      reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) + y * desc.lPitch);
  const std::uint16_t pixel = row[x];
  surface->UnLock();
  return pixel;
}

class LumaDemoScreen : public TXScreenTest {
protected:
  // The screen point that shows the middle of the mode's pixel (x, y): the
  // mode is scaled onto the form's window (which covers the screen in full
  // screen), keeping its shape.
  TPoint OnScreen(int x, int y) const {
    const std::int64_t w = FPlace.Right - FPlace.Left, h = FPlace.Bottom - FPlace.Top;
    return {FPlace.Left + int((2 * x + 1) * w / (2 * kMode.cx)), FPlace.Top + int((2 * y + 1) * h / (2 * kMode.cy))};
  }

  void Click(TPoint at) {
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), at.X, at.Y, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
    XSync(FDisplay, False);
  }

  TRect FPlace;
};

TEST_F(LumaDemoScreen, EachButtonChangesThePictureOnTheScreenByItsRamp) {
  ASSERT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
  TUnitScope units({&VantrelUnit});
  TForm1* form = nullptr;
  Application->CreateForm(ClassOf<TForm1>(), form);
  form->Show();
  ASSERT_TRUE(PumpHostUntil([] { return !IsRectEmpty(XWindowBounds(FDisplay, kCaption)); })) << "no window";
  FPlace = XWindowBounds(FDisplay, kCaption);
  const std::int64_t w = FPlace.Right - FPlace.Left, h = FPlace.Bottom - FPlace.Top;
  ASSERT_EQ(w * kMode.cy, h * kMode.cx) << "the window keeps the mode's shape";
  TQKDraw* draw = form->QKDraw;
  ASSERT_TRUE(draw->Initialized());
  ASSERT_TRUE(draw->NowOptions().Contains(doFullScreen));
  ASSERT_NE(draw->Primary()->GammaControl(), nullptr);
  FocusXWindow(FDisplay, kCaption);

  // Spots of the picture away from the buttons and the text, and spots on
  // the buttons' faces, which the window system draws over the frame: the
  // screen shows both through the ramp.
  const TPoint spots[] = {{320, 60}, {208, 112}, {500, 200}, {150, 300}, {420, 330}, {600, 460}};
  std::vector<TPoint> faces;
  for (const TButtonCase& c : ButtonsToClick(form)) faces.push_back({c.Button->Left() + 7, c.Button->Top() + 13});
  TWindowPicture drawn;
  ASSERT_TRUE(GetWindowPicture(form->Handle(), drawn));
  auto drawnPixel = [&](TPoint at) {
    return drawn.Pixels[std::size_t(drawn.Origin.Y + at.Y) * std::size_t(drawn.Width) + std::size_t(drawn.Origin.X + at.X)];
  };
  auto showsThrough = [&](const DDGAMMARAMP& ramp) {
    for (const TPoint& spot : spots) {
      const std::uint32_t wanted = ThroughRamp(Widen565(BackPixel(draw->Surface(), spot.X, spot.Y)), ramp);
      const TPoint at = OnScreen(spot.X, spot.Y);
      if (XScreenPixel(FDisplay, at.X, at.Y) != wanted) return false;
    }
    for (const TPoint& face : faces) {
      const TPoint at = OnScreen(face.X, face.Y);
      if (XScreenPixel(FDisplay, at.X, at.Y) != ThroughRamp(drawnPixel(face), ramp)) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpHostUntil([&] { return showsThrough(IdentityRamp()); })) << "the screen does not show the picture";
  for (const TPoint& face : faces) EXPECT_EQ(drawnPixel(face), 0xC0C0C0u) << "a button's face is not drawn";

  for (const TButtonCase& c : ButtonsToClick(form)) {
    SCOPED_TRACE(c.Button->Caption());
    const DDGAMMARAMP wanted = RampFrom(form->SavedRamp, c.Rule);
    const TPoint middle = form->ScreenToClient(c.Button->ClientToScreen(Point(c.Button->Width() / 2, 13)));
    Click(OnScreen(middle.X, middle.Y));
    EXPECT_TRUE(PumpHostUntil([&] {
      DDGAMMARAMP now;
      draw->Primary()->GammaControl()->GetGammaRamp(0, &now);
      return std::equal(now.red, now.red + 256, wanted.red) && std::equal(now.blue, now.blue + 256, wanted.blue);
    })) << "the click did not set the button's ramp";
    EXPECT_TRUE(PumpHostUntil([&] { return showsThrough(wanted); }))
        << "the screen does not show the picture and the buttons through the ramp";
    // Apart in time, so that two clicks are never a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  Free(form);
  PumpHostUntil([] { return true; });
}

}  // namespace
