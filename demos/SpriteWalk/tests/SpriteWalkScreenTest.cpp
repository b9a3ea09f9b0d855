// SpriteWalk in a real window: the form read from its form file, maximised
// on a virtual X server (1024 x 768) by the SDL2 host on the real clock,
// its frame timer running. The right arrow key, pressed through the X test
// extension, walks the player; the view follows, so the ground on the
// screen moves by the player's steps. A frame drawn with the player at a
// given place shows on the screen exactly as on the headless host.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "demos/SpriteWalk/Unit1.h"
#include "design/VantrelPack.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"
#define Screen XlibScreen
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Screen

namespace {

constexpr std::int32_t kWidth = 1024, kHeight = 768;
constexpr std::int32_t kChip = 64;
// The player's box in the middle, the values along the top and the panel
// at the left: the rest of the screen is ground.
const TRect kNotGround[] = {Rect(496, 360, 528, 408), Rect(0, 0, kWidth, 60), Rect(0, 420, 260, 540)};

// The fixed frame both hosts draw: the player there, the mouse last seen there.
constexpr double kPlayerX = 90, kPlayerY = -20;
constexpr std::int32_t kMouseX = 1010, kMouseY = 750;

// The ground chip's pixels, 0xRRGGBB, from its pattern surface.
std::vector<std::uint32_t> ChipPixels() {
  std::vector<std::uint32_t> pixels;
  TPictureCollectionItem* item = Form1->QKImageList->Items()->Items(0);
  TDirectDrawSurface* surface = item->PatternSurfaces(0);
  DDSURFACEDESC desc{};
  if (!surface || !surface->Lock(nullptr, desc)) return pixels;
  for (std::int32_t y = 0; y < kChip; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::size_t(y) * std::size_t(desc.lPitch));
    for (std::int32_t x = 0; x < kChip; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  surface->UnLock();
  return pixels;
}

// Whether the screen shows the tiled chip with its corner at (ox, oy)
// everywhere outside the player, the values and the panel.
bool GroundAt(const TScreenPicture& screen, const std::vector<std::uint32_t>& chip, std::int32_t ox, std::int32_t oy) {
  if (screen.size() != std::size_t(kWidth * kHeight) || chip.size() != std::size_t(kChip * kChip)) return false;
  for (std::int32_t y = 0; y < kHeight; y += 5) {
    for (std::int32_t x = 0; x < kWidth; x += 3) {
      bool skipped = false;
      for (const TRect& r : kNotGround) skipped = skipped || PtInRect(r, TPoint{x, y});
      const std::int32_t cx = ((x - ox) % kChip + kChip) % kChip, cy = ((y - oy) % kChip + kChip) % kChip;
      if (!skipped && screen[std::size_t(y * kWidth + x)] != chip[std::size_t(cy * kChip + cx)]) return false;
    }
  }
  return true;
}

// Runs the application as its message loop does, idle time and so the
// frame timer included, until `done` holds; false when patience ran out.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kScreenPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Application->HandleMessage();
  }
  return true;
}

// The fixed frame: the player and the mouse as given, drawn and flipped.
void DrawFixedFrame() {
  TSprite* player = Form1->QKSpriteEngine->Engine()->Items(1);
  player->SetX(kPlayerX);
  player->SetY(kPlayerY);
  MouseX = kMouseX;
  MouseY = kMouseY;
  Form1->QKTimer(Form1->QKTimer1, 0);
}

class SpriteWalkScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    HeadlessPicture = MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  // The fixed frame on the headless host, before the real one starts.
  static TScreenPicture MakeHeadlessPicture() {
    UseHost("headless");
    UseVirtualClock(1000);
    TScreenPicture picture;
    {
      TUnitScope units({&VantrelUnit});
      Application->CreateForm(ClassOf<TForm1>(), Form1);
      Form1->Show();
      SetForegroundWindow(Form1->Handle());
      Application->ProcessMessages();
      DrawFixedFrame();
      picture = FormPicture(Form1, true);
    }
    Form1 = nullptr;
    return picture;
  }

  void SetUp() override {
    TXScreenTest::SetUp();
    if (HasFatalFailure()) return;
    MouseX = MouseY = kNoMouse;
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
    Application->CreateForm(ClassOf<TForm1>(), Form1);
  }
  void TearDown() override {
    Key(XK_Right, false);  // a failed walk leaves nothing pressed
    Free(Form1);
    Form1 = nullptr;
    PumpHostUntil([] { return true; });
    FUnits.reset();
  }

  // Shows the form maximised and gives it the focus, as a window manager
  // would; the pointer goes to the bottom right, inside the display but
  // on none of its edges.
  void ShowForm() {
    Form1->Show();
    ASSERT_TRUE(PumpHostUntil([] { return XWindowBounds(FDisplay, "Form1") == Rect(0, 0, kWidth, kHeight); }))
        << "the form is not maximised over the screen";
    FocusXWindow(FDisplay, "Form1");
    ASSERT_TRUE(PumpHostUntil([] { return Application->Active() && Form1->QKDraw->Initialized(); }))
        << "the form did not get the focus";
  }

  void Key(KeySym key, bool down) {
    XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), down ? True : False, CurrentTime);
    XSync(FDisplay, False);
  }

  TSprite* Player() { return Form1->QKSpriteEngine->Engine()->Items(1); }

  static inline TScreenPicture HeadlessPicture;

private:
  std::optional<TUnitScope> FUnits;
};

TEST_F(SpriteWalkScreen, TheRightKeyWalksThePlayerAndTheGroundFollowsOnTheScreen) {
  ShowForm();
  const std::vector<std::uint32_t> chip = ChipPixels();
  ASSERT_EQ(chip.size(), std::size_t(kChip * kChip));
  const TRect screenRect = Rect(0, 0, kWidth, kHeight);
  // Standing at the start: the chip's corner at the ground sprite's place,
  // the middle of the screen less half the player.
  TScreenPicture screen;
  EXPECT_TRUE(RunUntil([&] { return GroundAt(screen = XScreenPixels(FDisplay, screenRect), chip, 496, 360); }))
      << "the ground does not start under the player's place";

  Key(XK_Right, true);
  ASSERT_TRUE(RunUntil([&] { return Player()->X() >= 100; })) << "the right key did not walk the player";
  Key(XK_Right, false);
  ASSERT_TRUE(RunUntil([] { return !Form1->QKInput->States().Contains(isRight); }))
      << "letting the key go does not end the state";
  const double stopped = Player()->X();
  RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(Player()->X(), stopped) << "the player walks on without the key";
  EXPECT_EQ(Player()->Y(), 0);
  // The view followed: the ground moved left by the player's steps.
  const std::int32_t groundX = std::int32_t(496 - stopped);
  EXPECT_TRUE(RunUntil(
      [&] { return GroundAt(screen = XScreenPixels(FDisplay, screenRect), chip, groundX, 360); }))
      << "the ground did not follow the player's " << Player()->X() << " pixels";
}

TEST_F(SpriteWalkScreen, AFrameShowsAsOnTheHeadlessHost) {
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(kWidth * kHeight));
  ShowForm();
  Form1->QKTimer1->SetEnabled(false);
  TScreenPicture screen;
  PumpHostUntil([&] {
    DrawFixedFrame();
    return (screen = XScreenPixels(FDisplay, Rect(0, 0, kWidth, kHeight))) == HeadlessPicture;
  });
  EXPECT_TRUE(SamePicture(screen, HeadlessPicture, kWidth));
}

}  // namespace
