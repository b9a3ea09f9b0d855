// The display control on a real X server (a virtual one, without a window
// manager), through the SDL2 host on the real clock: a form read from its
// form file initialises the control when it is first shown, and a flipped
// frame appears in the control's part of the window alone; full screen in a
// mode the host lists covers the screen with the frame scaled to it; back in
// a window, the form shows at its bounds again. A YUV overlay shows over
// the frame, windowed and full screen, where the frame has the key. The
// test reads the screen through its own connection to the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display/DirectDrawOverlay.h"
#include "display/QKDraw.h"
#include "display/QKDraws.h"
#include "display/tests/Scene3D.h"
#include "platform/directx/com/ComObject.h"
#include "platform/host/Host.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool. Their type
// Screen takes another name, as the framework's Screen is a variable.
#define Screen XlibScreen
#include "platform/host/sdl2/tests/XServerStart.h"
#include "platform/host/sdl2/tests/XScreenRead.h"
#undef Screen

// The form of the test, filled from kFormText.
class TScreenForm : public TForm {
  QK_CLASS(TScreenForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TQKDraw* Draw = nullptr;

protected:
  ~TScreenForm() override = default;
};

const TPublished& TScreenForm::Published() noexcept {
  static constexpr TFieldInfo fields[] = {PublishedField<&TScreenForm::Draw>("Draw")};
  static constexpr TPublished published{{}, {}, fields};
  return published;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Generous: a loaded machine may take seconds to map a window.
constexpr auto kPatience = std::chrono::seconds(60);

// A frameless form with the control inside it, initialising itself when the
// form is first shown; no waiting for the vertical blank, so that frames
// follow each other at once.
constexpr const char* kFormText = R"(object ScreenForm: TScreenForm
  Left = 120
  Top = 90
  BorderStyle = bsNone
  Caption = 'display control'
  ClientHeight = 240
  ClientWidth = 320
  object Draw: TQKDraw
    Left = 16
    Top = 12
    Width = 256
    Height = 192
    Options = [doAllowReboot, doCenter, doDirectX7Mode, doHardware, doSelectDriver]
  end
end
)";
constexpr const char* kCaption = "display control";
const TRect kFormBounds = Bounds(120, 90, 320, 240);

std::string Hex(std::uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", colour);
  return text;
}

std::string Text(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + " " + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

// Four quadrants of 32-bit device colours (0xRRGGBB) and, with `centre`, a
// block of its own colour around the middle: what the back surface is
// filled with, and what the screen must then show.
struct TPattern {
  std::uint32_t Quadrants[4];
  std::optional<std::uint32_t> Centre;

  TRect CentreBlock(int width, int height) const {
    return Rect(width / 2 - width / 10, height / 2 - height / 10, width / 2 + width / 10, height / 2 + height / 10);
  }
  std::uint32_t At(int x, int y, int width, int height) const {
    if (Centre && PtInRect(CentreBlock(width, height), TPoint{x, y})) return *Centre;
    return Quadrants[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
  }
  bool Paint(TDirectDrawSurface* surface) const {
    const int w = surface->GetWidth(), h = surface->GetHeight();
    bool done = w > 0 && h > 0;
    for (int q = 0; q < 4; ++q) {
      const int left = q % 2 ? w / 2 : 0, top = q / 2 ? h / 2 : 0;
      const int right = q % 2 ? w : w / 2, bottom = q / 2 ? h : h / 2;
      done = surface->FillRect(Rect(left, top, right, bottom), Quadrants[q]) && done;
    }
    if (Centre) done = surface->FillRect(CentreBlock(w, h), *Centre) && done;
    return done;
  }
  std::vector<std::uint32_t> Pixels(int width, int height) const {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(At(x, y, width, height));
    return pixels;
  }
  bool Has(std::uint32_t colour) const {
    return std::find(std::begin(Quadrants), std::end(Quadrants), colour) != std::end(Quadrants) || Centre == colour;
  }
};

constexpr TPattern kWindowed{{0xC02040, 0x20C060, 0x3040E0, 0xF0F0A0}, {}};
constexpr TPattern kFullScreen{{0x804010, 0x10A0F0, 0xE0E020, 0x6010C0}, 0x40F0B0};
constexpr TPattern kWindowedAgain{{0xF0F0A0, 0x3040E0, 0x20C060, 0xC02040}, {}};

class QKDrawScreen : public testing::Test {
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

  void SetUp() override {
    ASSERT_NE(FDisplay, nullptr) << "no X server; the test runs under xvfb-run";
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKDrawsUnit});
    Form = New<TScreenForm>(Application, CreateNew);
    TOwned<TStringStream> text = NewOwned<TStringStream>(std::string(kFormText));
    TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
    ObjectTextToBinary(text.get(), binary.get());
    binary->SetPosition(0);
    binary->ReadComponent(Form);
    ASSERT_NE(Form->Draw, nullptr);
    Draw = Form->Draw;
  }

  void TearDown() override {
    Free(Form);
    PumpUntil([] { return true; });
    FUnits.reset();
    EXPECT_TRUE(ComLiveObjects().empty()) << "DirectDraw objects left alive";
  }

  // Shows the form, which initialises the control, and waits until the
  // server has mapped it at its bounds.
  void ShowForm() {
    Form->Show();
    ASSERT_TRUE(PumpUntil([] { return XWindowBounds(FDisplay, kCaption) == kFormBounds; }))
        << "the form is not shown at its bounds: " << Text(XWindowBounds(FDisplay, kCaption));
    ASSERT_TRUE(Draw->Initialized()) << "showing the form did not initialise the control";
  }

  // Fills the back surface with the pattern and flips it, until `shown`
  // holds or patience runs out; the surface is filled again every time, as
  // a flip may hand back another buffer.
  bool FlipUntil(const TPattern& pattern, const std::function<bool()>& shown) {
    return PumpUntil([&] {
      if (!Draw->CanDraw() || !pattern.Paint(Draw->Surface())) return false;
      Draw->Flip();
      return shown();
    });
  }

  // The control's client area on the screen.
  TRect ControlOnScreen() {
    const TPoint origin = Draw->ClientToScreen(TPoint{0, 0});
    return Bounds(origin.X, origin.Y, Draw->Width(), Draw->Height());
  }

  // The windowed frame fills the control exactly; no pixel of it falls on
  // the rest of the form.
  void ExpectWindowedFrame(const TPattern& pattern) {
    const TRect control = ControlOnScreen();
    ASSERT_EQ(Draw->SurfaceWidth(), Draw->Width());
    ASSERT_EQ(Draw->SurfaceHeight(), Draw->Height());
    const std::vector<std::uint32_t> expected = pattern.Pixels(Draw->Width(), Draw->Height());
    EXPECT_TRUE(FlipUntil(pattern, [&] { return XScreenPixels(FDisplay, control) == expected; }))
        << "the control does not show the frame; its top left shows "
        << Hex(XScreenPixel(FDisplay, control.Left, control.Top));

    const std::vector<std::uint32_t> form = XScreenPixels(FDisplay, kFormBounds);
    const int width = kFormBounds.Right - kFormBounds.Left, height = kFormBounds.Bottom - kFormBounds.Top;
    ASSERT_EQ(form.size(), std::size_t(width * height));
    int leaked = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const TPoint at{kFormBounds.Left + x, kFormBounds.Top + y};
        if (!PtInRect(control, at) && pattern.Has(form[std::size_t(y * width + x)])) ++leaked;
      }
    EXPECT_EQ(leaked, 0) << "the frame's pixels appear outside the control";
  }

  // Dispatches the application's messages until `done` holds or patience
  // runs out.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = SteadyClock::now() + kPatience;
    for (;;) {
      Application->ProcessMessages();
      if (done()) return true;
      if (SteadyClock::now() > deadline) return false;
      Host().WaitEvent(10);
    }
  }

  TScreenForm* Form = nullptr;
  TQKDraw* Draw = nullptr;
  static inline Display* FDisplay = nullptr;

private:
  std::optional<TUnitScope> FUnits;
};

// Where a full-screen picture of the mode's size lands on the screen: as
// large as keeps its shape, centred.
TRect ScaledPlace(TSize mode, TSize screen) {
  const std::int64_t width = std::int64_t(screen.cy) * mode.cx / mode.cy;
  if (width <= screen.cx) return Bounds(int(screen.cx - width) / 2, 0, int(width), screen.cy);
  const std::int64_t height = std::int64_t(screen.cx) * mode.cy / mode.cx;
  return Bounds(0, int(screen.cy - height) / 2, screen.cx, int(height));
}

// A screen pixel that shows a pixel of the frame, and the colour it must have.
struct TSpot {
  int X, Y;
  std::uint32_t Colour;
};

// The centre, the corners and two quadrants of a frame of that size drawn
// at `at` of the mode, as the screen shows them with the mode scaled onto
// `place`: each spot in the middle of the screen pixels of its mode pixel.
std::vector<TSpot> FullScreenSpots(const TPattern& pattern, TSize frame, TPoint at, TSize mode, const TRect& place) {
  const std::int64_t w = place.Right - place.Left, h = place.Bottom - place.Top;
  auto spot = [&](int x, int y) {
    const std::int64_t mx = at.X + x, my = at.Y + y;
    return TSpot{place.Left + int((2 * mx + 1) * w / (2 * mode.cx)), place.Top + int((2 * my + 1) * h / (2 * mode.cy)),
                 pattern.At(x, y, frame.cx, frame.cy)};
  };
  const int right = frame.cx - 1, bottom = frame.cy - 1;
  return {spot(frame.cx / 2, frame.cy / 2),
          spot(0, 0),
          spot(right, 0),
          spot(0, bottom),
          spot(right, bottom),
          spot(frame.cx / 4, frame.cy / 4),
          spot(frame.cx * 3 / 4, frame.cy * 3 / 4)};
}

// ---------------------------------------------------------------------------

TEST_F(QKDrawScreen, WindowedFrameShowsInTheControlOnly) {
  ASSERT_NO_FATAL_FAILURE(ShowForm());
  ASSERT_FALSE(Draw->NowOptions().Contains(doFullScreen));
  ASSERT_EQ(Draw->Surface()->GetBitCount(), 32) << "the desktop's format is 32-bit";
  ExpectWindowedFrame(kWindowed);
}

// The 3D component's textured, z-buffered scene shows in the control pixel
// for pixel, drawn in retained mode and in immediate mode: the pixels the
// headless test sees on the back surface.
TEST_F(QKDrawScreen, The3DSceneShowsPixelForPixelInBothModes) {
  const std::vector<std::uint32_t> expected = scene3d::ScenePixels();
  const TQKDrawOptions windowed = Draw->Options() + TQKDrawOptions{do3D};
  for (bool retained : {true, false}) {
    SCOPED_TRACE(retained ? "retained mode" : "immediate mode");
    Draw->SetOptions(retained ? windowed - TQKDrawOptions{doDirectX7Mode} : windowed + TQKDrawOptions{doDirectX7Mode});
    if (retained) {
      ASSERT_NO_FATAL_FAILURE(ShowForm());
    } else {
      ASSERT_NO_THROW(Draw->Initialize());
    }
    ASSERT_EQ(Draw->SurfaceWidth(), scene3d::kWidth);
    ASSERT_EQ(Draw->SurfaceHeight(), scene3d::kHeight);
    TQK3D* view = New<TQK3D>(Form);
    view->SetOptions(retained ? TQK3DOptions{toRetainedMode, toZBuffer} : TQK3DOptions{toZBuffer});
    view->SetAutoSize(true);
    view->SetQKDraw(Draw);
    ASSERT_TRUE(view->Initialized());
    TOwned<TQKTextureImage> image = scene3d::MakeImage();
    TDirect3DTexture2* texture = New<TDirect3DTexture2>(Draw, image.get(), false);
    if (retained) {
      auto* visual = New<scene3d::TSquaresVisual>(view->D3DRM(), texture);
      ASSERT_EQ(view->Scene()->AddVisual(visual->UserVisual()), D3DRM_OK);
      visual->UserVisual()->Release();  // the scene holds the visual, which takes the object with it
    }
    const TRect control = ControlOnScreen();
    EXPECT_TRUE(PumpUntil([&] {
      if (!scene3d::DrawFrame(Draw, view, texture)) return false;
      Draw->Flip();
      return XScreenPixels(FDisplay, control) == expected;
    })) << "the control does not show the scene; its pixel at the textured square's corner is "
        << Hex(XScreenPixel(FDisplay, control.Left + scene3d::kTextured.Left, control.Top + scene3d::kTextured.Top));
    Free(texture);
    Free(view);
    Draw->Finalize();
  }
}

// Full screen in one of the host's classic modes, drawn through both
// full-screen drivers: blitting into the exclusive primary, and page
// flipping.
struct TFullScreenDriver {
  const char* Name;
  TQKDrawOptions Options;
  friend void PrintTo(const TFullScreenDriver& driver, std::ostream* out) { *out << driver.Name; }
};

class QKDrawFullScreen : public QKDrawScreen, public testing::WithParamInterface<TFullScreenDriver> {};

TEST_P(QKDrawFullScreen, FrameCoversTheScreenScaledAndTheWindowComesBack) {
  ASSERT_NO_FATAL_FAILURE(ShowForm());
  const TSize screen = Host().ScreenSize();
  const TSize mode{640, 480};
  const std::vector<TSize> modes = Host().DisplayModes();
  ASSERT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << "the host lists no 640 x 480";
  ASSERT_NE(mode, screen) << "the screen is the mode itself: nothing is scaled";

  const TQKDrawOptions windowed = Draw->Options();
  Draw->SetOptions(windowed + GetParam().Options);
  Draw->Display()->SetWidth(mode.cx);
  Draw->Display()->SetHeight(mode.cy);
  Draw->Display()->SetBitCount(32);
  ASSERT_NO_THROW(Draw->Initialize());
  ASSERT_TRUE(Draw->Initialized());
  ASSERT_TRUE(Draw->NowOptions().Contains(doFullScreen));
  const DDSURFACEDESC shown = Draw->DDraw()->GetDisplayMode();
  EXPECT_EQ(shown.dwWidth, DWORD(mode.cx));
  EXPECT_EQ(shown.dwHeight, DWORD(mode.cy));
  EXPECT_EQ(shown.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_TRUE(PumpUntil([&] { return XWindowBounds(FDisplay, kCaption) == Bounds(0, 0, screen.cx, screen.cy); }))
      << "the form does not cover the screen: " << Text(XWindowBounds(FDisplay, kCaption));

  // The frame: with page flipping the whole mode; blitting, the control's
  // size at the control's place on the primary.
  const TRect place = ScaledPlace(mode, screen);
  const bool flipping = Draw->NowOptions().Contains(doFlip);
  const TPoint origin = flipping ? TPoint{0, 0} : Draw->ClientToScreen(TPoint{0, 0});
  const TSize frame = flipping ? mode : TSize{Draw->Width(), Draw->Height()};
  EXPECT_EQ(Draw->SurfaceWidth(), frame.cx);
  EXPECT_EQ(Draw->SurfaceHeight(), frame.cy);
  const std::vector<TSpot> spots = FullScreenSpots(kFullScreen, frame, origin, mode, place);
  auto showsFrame = [&] {
    return std::all_of(spots.begin(), spots.end(),
                       [](const TSpot& s) { return XScreenPixel(FDisplay, s.X, s.Y) == s.Colour; });
  };
  auto seen = [&] {
    std::string text;
    for (const TSpot& s : spots)
      text += " (" + std::to_string(s.X) + "," + std::to_string(s.Y) + ") " + Hex(XScreenPixel(FDisplay, s.X, s.Y)) +
              "/" + Hex(s.Colour);
    return text;
  };
  EXPECT_TRUE(FlipUntil(kFullScreen, showsFrame))
      << "the screen shows (seen/wanted)" << seen() << "; the form is " << (Form->Active() ? "" : "not ") << "active";
  if (place != Bounds(0, 0, screen.cx, screen.cy)) {
    EXPECT_EQ(XScreenPixel(FDisplay, 0, 0), 0u) << "no black bar beside the scaled picture";
  }

  // Windowed again: the form gets its bounds back and shows a new frame.
  Draw->SetOptions(windowed);
  ASSERT_NO_THROW(Draw->Initialize());
  ASSERT_FALSE(Draw->NowOptions().Contains(doFullScreen));
  EXPECT_TRUE(PumpUntil([] { return XWindowBounds(FDisplay, kCaption) == kFormBounds; }))
      << "the form did not get its bounds back: " << Text(XWindowBounds(FDisplay, kCaption));
  ExpectWindowedFrame(kWindowedAgain);
}

// ---------------------------------------------------------------------------
// A YUV overlay over the frame.

// The frame: the key on its left half, blue on its right. The overlay, of
// 16 x 8 YUY2 pixels, is red on its left half and white on its right.
constexpr std::uint32_t kKeyColour = 0x20C060, kOverlayLeft = 0xFF0000, kOverlayRight = 0xFFFFFF;
constexpr TPattern kKeyed{{kKeyColour, 0x3040E0, kKeyColour, 0x3040E0}, {}};
constexpr int kOverlayWidth = 16, kOverlayHeight = 8;

// An overlay on the control's primary, keyed by the frame's left half, made
// and filled.
TDirectDrawOverlay* MakeKeyedOverlay(TQKDraw* draw, const TRect& place) {
  auto* overlay = New<TDirectDrawOverlay>(draw->DDraw(), draw->Primary());
  overlay->SetOverlayColorKey(TColor(0x60C020));  // the key as a colour: blue, green, red from the top byte down
  overlay->SetOverlayRect(place);
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = kOverlayWidth, desc.dwHeight = kOverlayHeight;
  desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY;
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
  desc.ddpfPixelFormat.dwFourCC = FOURCC_YUY2;
  overlay->Initialize(desc);
  IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(overlay->Surface());
  DDSURFACEDESC locked{};
  locked.dwSize = sizeof locked;
  if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) == DD_OK) {
    // pairs of Y0 U Y1 V: red is Y 81 with U 90 and V 240, white Y 235 with U and V 128
    constexpr std::uint8_t red[4] = {81, 90, 81, 240}, white[4] = {235, 128, 235, 128};
    for (int y = 0; y < kOverlayHeight; ++y) {
      auto* row = static_cast<std::uint8_t*>(locked.lpSurface) + y * locked.lPitch;
      for (int x = 0; x < kOverlayWidth; x += 2) std::copy_n(x < kOverlayWidth / 2 ? red : white, 4, row + 2 * x);
    }
    surface->Unlock(locked.lpSurface);
  }
  return overlay;
}

// What the screen shows at a pixel of the primary: the overlay, scaled onto
// `place`, where the frame has the key; the frame elsewhere.
std::uint32_t Keyed(std::uint32_t frame, TPoint at, const TRect& place) {
  if (frame != kKeyColour || !PtInRect(place, at)) return frame;
  const int x = (at.X - place.Left) * kOverlayWidth / (place.Right - place.Left);
  return x < kOverlayWidth / 2 ? kOverlayLeft : kOverlayRight;
}

TEST_F(QKDrawScreen, AYuvOverlayShowsWhereTheWindowedFrameHasTheKey) {
  ASSERT_NO_FATAL_FAILURE(ShowForm());
  // four times the overlay's size, across the middle of the control: its left 48 pixels over the key
  const TRect control = ControlOnScreen();
  const TRect place =
      Bounds(control.Left + Draw->Width() / 2 - 48, control.Top + 40, 4 * kOverlayWidth, 4 * kOverlayHeight);
  TDirectDrawOverlay* overlay = MakeKeyedOverlay(Draw, place);
  ASSERT_NE(overlay->Surface(), nullptr);
  ASSERT_EQ(overlay->Surface()->QKResult(), DD_OK) << "the overlay is not shown";

  std::vector<std::uint32_t> expected;
  for (int y = 0; y < Draw->Height(); ++y)
    for (int x = 0; x < Draw->Width(); ++x)
      expected.push_back(Keyed(kKeyed.At(x, y, Draw->Width(), Draw->Height()), {control.Left + x, control.Top + y}, place));
  ASSERT_NE(std::count(expected.begin(), expected.end(), kOverlayLeft), 0);
  ASSERT_NE(std::count(expected.begin(), expected.end(), kOverlayRight), 0);
  EXPECT_TRUE(FlipUntil(kKeyed, [&] { return XScreenPixels(FDisplay, control) == expected; }))
      << "the control does not show the overlay over its key; at the overlay's top left "
      << Hex(XScreenPixel(FDisplay, place.Left, place.Top));

  // Hidden, the frame alone shows.
  overlay->SetVisible(false);
  EXPECT_TRUE(FlipUntil(kKeyed, [&] {
    return XScreenPixels(FDisplay, control) == kKeyed.Pixels(Draw->Width(), Draw->Height());
  })) << "the hidden overlay still shows";
  Free(overlay);
}

TEST_F(QKDrawScreen, AYuvOverlayShowsWhereTheFullScreenFrameHasTheKey) {
  ASSERT_NO_FATAL_FAILURE(ShowForm());
  const TSize screen = Host().ScreenSize(), mode{640, 480};
  Draw->SetOptions(Draw->Options() + TQKDrawOptions{doFullScreen, doFlip});
  Draw->Display()->SetWidth(mode.cx);
  Draw->Display()->SetHeight(mode.cy);
  Draw->Display()->SetBitCount(32);
  ASSERT_NO_THROW(Draw->Initialize());
  ASSERT_TRUE(Draw->NowOptions().Contains(doFullScreen));
  ASSERT_EQ(Draw->SurfaceWidth(), mode.cx);
  EXPECT_TRUE(PumpUntil([&] { return XWindowBounds(FDisplay, kCaption) == Bounds(0, 0, screen.cx, screen.cy); }));

  // four times the overlay's size, its left 48 pixels over the key
  const TRect place = Bounds(mode.cx / 2 - 48, 200, 4 * kOverlayWidth, 4 * kOverlayHeight);
  TDirectDrawOverlay* overlay = MakeKeyedOverlay(Draw, place);
  ASSERT_EQ(overlay->Surface()->QKResult(), DD_OK) << "the overlay is not shown";
  const TRect shown = ScaledPlace(mode, screen);
  const std::int64_t w = shown.Right - shown.Left, h = shown.Bottom - shown.Top;
  std::vector<TSpot> spots;
  for (const TPoint at : {TPoint{place.Left + 4, 210}, TPoint{place.Left + 36, 226}, TPoint{place.Left + 44, 204},
                          TPoint{place.Left + 52, 210}, TPoint{place.Right - 4, 228}, TPoint{place.Left - 6, 210},
                          TPoint{place.Left + 8, place.Top - 4}, TPoint{place.Left + 8, place.Bottom + 4}}) {
    const std::uint32_t colour = Keyed(kKeyed.At(at.X, at.Y, mode.cx, mode.cy), at, place);
    spots.push_back({shown.Left + int((2 * at.X + 1) * w / (2 * mode.cx)),
                     shown.Top + int((2 * at.Y + 1) * h / (2 * mode.cy)), colour});
  }
  auto seen = [&] {
    std::string text;
    for (const TSpot& s : spots) text += " " + Hex(XScreenPixel(FDisplay, s.X, s.Y)) + "/" + Hex(s.Colour);
    return text;
  };
  EXPECT_TRUE(FlipUntil(kKeyed, [&] {
    return std::all_of(spots.begin(), spots.end(),
                       [](const TSpot& s) { return XScreenPixel(FDisplay, s.X, s.Y) == s.Colour; });
  })) << "the screen shows (seen/wanted)" << seen();
  Free(overlay);
}

INSTANTIATE_TEST_SUITE_P(Drivers, QKDrawFullScreen,
                         testing::Values(TFullScreenDriver{"Blitting", {doFullScreen}},
                                         TFullScreenDriver{"PageFlipping", {doFullScreen, doFlip}}),
                         [](const testing::TestParamInfo<TFullScreenDriver>& info) { return info.param.Name; });

}  // namespace
