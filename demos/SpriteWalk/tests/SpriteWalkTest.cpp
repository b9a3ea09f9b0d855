// SpriteWalk headless: the form read from its form file on the headless
// host and the virtual clock, its frames run one by one; the player moved by
// keys (through the input states), the joystick and the mouse on the
// display's edges, the view following it, the tiled ground under it; and
// the built program run with --walk, its screenshot read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "demos/SpriteWalk/Unit1.h"
#include "design/VantrelPack.h"
#include "display/BackgroundSprite.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

THeadlessHost& Headless() { return static_cast<THeadlessHost&>(Host()); }

// A 32-bit surface's pixels, 0xRRGGBB, row by row; none when it cannot be locked.
struct TPixels {
  std::int32_t Width = 0, Height = 0;
  std::vector<std::uint32_t> Colours;
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return Colours[std::size_t(y * Width + x)]; }
};

TPixels PixelsOf(TDirectDrawSurface* surface, const TRect& rect) {
  TPixels pixels;
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return pixels;
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
  pixels.Width = rect.Right - rect.Left;
  pixels.Height = rect.Bottom - rect.Top;
  for (std::int32_t y = rect.Top; y < rect.Bottom; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::size_t(y) * std::size_t(desc.lPitch));
    for (std::int32_t x = rect.Left; x < rect.Right; ++x) pixels.Colours.push_back(row[x] & 0xFFFFFF);
  }
  surface->UnLock();
  return pixels;
}

// Where the tiled chip lies on the picture: the offset (0..w-1, 0..h-1)
// at which every sampled pixel outside `skip` is the chip's, or none.
std::optional<TPoint> ChipOffset(const TPixels& picture, const TPixels& chip, const std::vector<TRect>& skip) {
  std::vector<TPoint> samples;
  for (std::int32_t y = 0; y < picture.Height; y += 7) {
    for (std::int32_t x = 0; x < picture.Width; x += 11) {
      bool skipped = false;
      for (const TRect& r : skip) skipped = skipped || PtInRect(r, TPoint{x, y});
      if (!skipped) samples.push_back({x, y});
    }
  }
  for (std::int32_t oy = 0; oy < chip.Height; ++oy) {
    for (std::int32_t ox = 0; ox < chip.Width; ++ox) {
      bool all = true;
      for (std::size_t i = 0; all && i < samples.size(); ++i) {
        const TPoint p = samples[i];
        all = picture.At(p.X, p.Y) == chip.At((p.X - ox + chip.Width * 64) % chip.Width,
                                              (p.Y - oy + chip.Height * 64) % chip.Height);
      }
      if (all) return TPoint{ox, oy};
    }
  }
  return std::nullopt;
}

// The program's form read from its form file, shown and in the
// foreground on the headless screen (1024 x 768), its display up.
class SpriteWalkTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    MouseX = MouseY = kNoMouse;
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
  }
  void TearDown() override {
    FUnits.reset();
    Form1 = nullptr;
    UseRealClock();
  }

  // A stick with X and Y, attached before the form's input starts.
  void AttachStick() {
    THostJoystickInfo info;
    info.Product = TGUID{0x5157414C, 0x4B31, 0x4B32, {1, 2, 3, 4, 5, 6, 7, 8}};
    info.Name = "Walk pad";
    info.Axes = 0b011;
    info.Buttons = 4;
    FStick = Headless().AttachJoystick(info);
  }
  void PushStick(std::int32_t x, std::int32_t y) {
    THostJoystickState state;
    state.Axes[std::size_t(THostAxis::X)] = x;
    state.Axes[std::size_t(THostAxis::Y)] = y;
    ASSERT_TRUE(Headless().SetJoystickState(FStick, state));
  }

  void ShowForm() {
    Application->CreateForm(ClassOf<TForm1>(), Form1);
    Form1->Show();
    SetForegroundWindow(Form1->Handle());
    Application->ProcessMessages();
    ASSERT_TRUE(Form1->QKDraw->Initialized()) << "showing the form initialises the display";
    Player = static_cast<TPlayerSprite*>(Engine()->Items(1));
  }

  TSpriteEngine* Engine() { return Form1->QKSpriteEngine->Engine(); }

  // Frames as the timer runs them, each after the input that came.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      Application->ProcessMessages();
      Form1->QKTimer(Form1->QKTimer1, 0);
    }
  }

  void Key(std::uint32_t virtualKey, bool down) {
    THostEvent event;
    event.Kind = down ? THostEvent::KeyDown : THostEvent::KeyUp;
    event.Key = virtualKey;
    Headless().Inject(event);
  }
  // The mouse at a point of the display (the form's whole client area).
  void MouseAt(std::int32_t x, std::int32_t y) {
    THostEvent event;
    event.Kind = THostEvent::MouseMove;
    event.Window = GetHostWindow(Form1->Handle());
    event.X = x;
    event.Y = y;
    Headless().Inject(event);
  }

  // The view follows: the player is drawn in the middle of the surface.
  void ExpectPlayerInTheMiddle() {
    EXPECT_DOUBLE_EQ(Engine()->X(), -Player->X() + Engine()->Width() / 2 - Player->Width() / 2);
    EXPECT_DOUBLE_EQ(Engine()->Y(), -Player->Y() + Engine()->Height() / 2 - Player->Height() / 2);
  }

  TPlayerSprite* Player = nullptr;
  TGUID FStick{};

private:
  std::optional<TUnitScope> FUnits;
};

TEST_F(SpriteWalkTest, TheFormFileMakesTheMaximisedDisplayTheGroundAndThePlayer) {
  ShowForm();
  EXPECT_EQ(Form1->WindowState(), wsMaximized);
  EXPECT_EQ(Form1->BorderStyle(), bsNone);
  EXPECT_EQ(Form1->QKDraw->SurfaceWidth(), 1024) << "AutoSize sizes the surface to the maximised window";
  EXPECT_EQ(Form1->QKDraw->SurfaceHeight(), 768);
  EXPECT_FALSE(Form1->QKDraw->NowOptions().Contains(doFullScreen));
  EXPECT_TRUE(Form1->QKTimer1->Enabled()) << "the display's start switches the timer on";

  TPictureCollection* images = Form1->QKImageList->Items();
  ASSERT_EQ(images->Count(), 2);
  EXPECT_EQ(images->Items(0)->Name(), "Hintergrund");
  EXPECT_EQ(images->Items(0)->TransparentColor(), TColor(4293238));
  EXPECT_EQ(images->Items(1)->Name(), "Bild");
  EXPECT_EQ(images->Items(1)->TransparentColor(), clWhite);
  EXPECT_EQ(images->Items(0)->Width(), 64);
  EXPECT_EQ(images->Items(1)->Width(), 32);
  EXPECT_EQ(images->Items(1)->Height(), 48);
  EXPECT_EQ(std::memcmp(&Form1->QKDraw->ColorTable(), &images->ColorTable(), sizeof(TRGBQuads)), 0);

  ASSERT_EQ(Engine()->Count(), 2);
  auto* ground = As<TBackgroundSprite>(Engine()->Items(0));
  ASSERT_NE(ground, nullptr);
  EXPECT_TRUE(ground->Tiled());
  EXPECT_EQ(ground->Z(), -2);
  EXPECT_EQ(Player->Z(), 2);
  EXPECT_EQ(Player->Width(), 32);
  EXPECT_EQ(Player->Height(), 48);

  Form1->QKDraw->Finalize();
  EXPECT_FALSE(Form1->QKTimer1->Enabled()) << "the display's end switches the timer off";
}

// One input held for five frames from the start: where the player is.
struct TMoveCase {
  const char* Name;
  std::uint32_t Key;      // 0: none
  TPoint Mouse;           // kNoMouse: not seen
  TPoint Stick;           // stick axes, -32768..32767
  double X, Y;            // after five frames
};

class SpriteWalkMoves : public SpriteWalkTest, public ::testing::WithParamInterface<TMoveCase> {};

TEST_P(SpriteWalkMoves, FiveFramesMoveThePlayerAndTheViewFollows) {
  const TMoveCase& move = GetParam();
  AttachStick();
  ShowForm();
  if (move.Key) Key(move.Key, true);
  if (move.Mouse.X != kNoMouse) MouseAt(move.Mouse.X, move.Mouse.Y);
  PushStick(move.Stick.X, move.Stick.Y);
  Frames(5);
  EXPECT_NEAR(Player->X(), move.X, 1e-9);
  EXPECT_NEAR(Player->Y(), move.Y, 1e-9);
  ExpectPlayerInTheMiddle();
  // The probes are set on every move, from the place before it: four
  // fifths of the way.
  EXPECT_NEAR(ProbeLeft, move.X * 0.8 - 1.8, 1e-6);
  EXPECT_NEAR(ProbeDown, move.Y * 0.8 + 1.8, 1e-6);
}

// Keys step 1.8 (0.3 a move count, 6 a frame); the stick moves by its
// position (-1000..1000) times 0.006. The surface is 1024 x 768.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SpriteWalkMoves,
    ::testing::Values(TMoveCase{"Nothing", 0, {kNoMouse, kNoMouse}, {0, 0}, 0, 0},
                      TMoveCase{"RightKey", VK_RIGHT, {kNoMouse, kNoMouse}, {0, 0}, 9, 0},
                      TMoveCase{"LeftKey", VK_LEFT, {kNoMouse, kNoMouse}, {0, 0}, -9, 0},
                      TMoveCase{"UpKey", VK_UP, {kNoMouse, kNoMouse}, {0, 0}, 0, -9},
                      TMoveCase{"DownKey", VK_DOWN, {kNoMouse, kNoMouse}, {0, 0}, 0, 9},
                      TMoveCase{"KeypadRight", VK_NUMPAD6, {kNoMouse, kNoMouse}, {0, 0}, 9, 0},
                      TMoveCase{"MouseInside", 0, {500, 300}, {0, 0}, 0, 0},
                      TMoveCase{"MouseLeftEdge", 0, {0, 300}, {0, 0}, -9, 0},
                      TMoveCase{"MouseTopEdge", 0, {500, 0}, {0, 0}, 0, -9},
                      TMoveCase{"MouseTopLeftCorner", 0, {0, 0}, {0, 0}, -9, -9},
                      TMoveCase{"MouseRightEdge", 0, {1023, 300}, {0, 0}, 9, 0},
                      TMoveCase{"MouseBottomEdge", 0, {500, 767}, {0, 0}, 0, 9},
                      TMoveCase{"MouseAtAnOldRightEdge", 0, {799, 599}, {0, 0}, 0, 0},
                      TMoveCase{"StickRight", 0, {kNoMouse, kNoMouse}, {32767, 0}, 30, 0},
                      TMoveCase{"StickUpLeft", 0, {kNoMouse, kNoMouse}, {-32768, -32768}, -30, -30},
                      TMoveCase{"StickAndMouse", 0, {0, 300}, {0, 32767}, -9, 30},
                      TMoveCase{"StickOverrulesKeys", VK_RIGHT, {kNoMouse, kNoMouse}, {0, 32767}, 0, 30}),
    [](const ::testing::TestParamInfo<TMoveCase>& info) { return std::string(info.param.Name); });

TEST_F(SpriteWalkTest, TheMouseOnTheLeftEdgeWalksUntilTheProbeReachesMinus306) {
  ShowForm();
  MouseAt(0, 300);
  double previous = 0;
  int moving = 0;
  for (int frame = 0; frame < 200; ++frame) {
    Frames(1);
    if (Player->X() < previous) {
      EXPECT_NEAR(previous - Player->X(), 1.8, 1e-9);
      ++moving;
    }
    previous = Player->X();
  }
  EXPECT_EQ(moving, 169);
  EXPECT_NEAR(Player->X(), -304.2, 1e-9) << "stops once X - 1.8 is -306";
  EXPECT_EQ(ProbeLeft, -306.0);
  EXPECT_EQ(Player->Y(), 0);
}

TEST_F(SpriteWalkTest, UpStopsWhenTheDownProbeFallsToMinus909AndTheOtherKeysNeverStop) {
  ShowForm();
  Player->SetY(-900);
  Key(VK_UP, true);
  Frames(20);
  EXPECT_NEAR(Player->Y(), -910.8, 1e-9) << "six steps: -900 - 6 x 1.8, where Y + 1.8 is -909";
  Key(VK_UP, false);

  Player->SetY(-100000);
  Key(VK_DOWN, true);
  Frames(2);
  EXPECT_NEAR(Player->Y(), -100000 + 3.6, 1e-9);
  Key(VK_DOWN, false);
  Player->SetX(-50000);
  Key(VK_LEFT, true);
  Frames(2);
  EXPECT_NEAR(Player->X(), -50000 - 3.6, 1e-9);
  Key(VK_LEFT, false);
  Player->SetX(50000);
  Key(VK_RIGHT, true);
  Frames(2);
  EXPECT_NEAR(Player->X(), 50000 + 3.6, 1e-9);
  ExpectPlayerInTheMiddle();
}

TEST_F(SpriteWalkTest, TheGroundCoversTheSurfaceWhereverThePlayerWalked) {
  ShowForm();
  TPictureCollectionItem* chipItem = Form1->QKImageList->Items()->Items(0);
  const TPixels chip = PixelsOf(chipItem->PatternSurfaces(0), chipItem->PatternRects(0));
  ASSERT_EQ(chip.Width, 64);
  const std::vector<TRect> skip = {Rect(0, 0, 1024, 60), Rect(496, 360, 528, 408)};  // the values, the player
  std::optional<TPoint> before;
  for (const TPoint at : {TPoint{0, 0}, TPoint{12345, -7777}, TPoint{-98765, 4321}}) {
    Player->SetX(at.X + 0.6);
    Player->SetY(at.Y);
    Frames(1);
    const TPixels frame = PixelsOf(Form1->QKDraw->Surface(), Form1->QKDraw->Surface()->GetClientRect());
    ASSERT_EQ(frame.Width, 1024);
    const std::optional<TPoint> offset = ChipOffset(frame, chip, skip);
    ASSERT_TRUE(offset) << "the tiled chip covers the surface with the player at " << at.X << ", " << at.Y;
    if (before) {
      EXPECT_NE(offset->X * 64 + offset->Y, before->X * 64 + before->Y) << "the ground moved with the view";
    }
    before = offset;
  }
}

TEST_F(SpriteWalkTest, ThePlayerIsDrawnInTheMiddleWithItsWhiteLeftOutAndTheValuesInWhite) {
  ShowForm();
  Frames(1);
  const TPixels frame = PixelsOf(Form1->QKDraw->Surface(), Form1->QKDraw->Surface()->GetClientRect());
  TPictureCollectionItem* figureItem = Form1->QKImageList->Items()->Items(1);
  const TPixels figure = PixelsOf(figureItem->PatternSurfaces(0), figureItem->PatternRects(0));
  ASSERT_EQ(figure.Width, 32);
  // The player's box: 1024 / 2 - 32 / 2, 768 / 2 - 48 / 2.
  int drawn = 0, keyed = 0;
  for (std::int32_t y = 0; y < 48; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      const std::uint32_t shown = frame.At(496 + x, 360 + y);
      if (figure.At(x, y) != 0xFFFFFF) {
        EXPECT_EQ(shown, figure.At(x, y)) << x << ", " << y;
        ++drawn;
      } else {
        EXPECT_NE(shown, 0xFFFFFFu) << "white is the figure's transparent colour: " << x << ", " << y;
        ++keyed;
      }
    }
  }
  EXPECT_GT(drawn, 200);
  EXPECT_GT(keyed, 200);
  // The values along the top: "y2:" at (7, 3) and "x:" at (7, 30), white.
  int white = 0;
  for (std::int32_t y = 3; y < 50; ++y)
    for (std::int32_t x = 7; x < 100; ++x) white += frame.At(x, y) == 0xFFFFFF;
  EXPECT_GT(white, 30) << "the values are written even while the player stands";
  EXPECT_NEAR(ProbeUp, -1.8, 1e-9);
  EXPECT_NEAR(ProbeRight, 1.8, 1e-9);
}

TEST_F(SpriteWalkTest, TheTimerRunsTheFramesWhileTheApplicationIsActive) {
  ShowForm();
  Key(VK_RIGHT, true);
  Application->ProcessMessages();
  for (int i = 0; i < 40 && Player->X() < 9; ++i) {
    AdvanceClock(1);
    Application->HandleMessage();  // idle time runs the timer
  }
  EXPECT_GE(Player->X(), 9) << "the frame timer moved the player";
}

TEST(SpriteWalkReal48, KeepsFortySignificantBits) {
  EXPECT_EQ(Real48(-306.0L), -306.0);
  EXPECT_EQ(Real48(-304.2L - 1.8L), -306.0) << "the few bits past the 40th are rounded away";
  EXPECT_NE(Real48(1.0L + 0x1p-38L), 1.0);
  EXPECT_EQ(Real48(1.0L + 0x1p-41L), 1.0);
  EXPECT_EQ(Real48(0x1p-140L), 0.0) << "below the smallest 6-byte real";
  EXPECT_EQ(Real48(0), 0.0);
}

// The built program on the headless host, walking by itself: 40 frames to
// the right, then down; its last frame read back from the file.
TEST_F(SpriteWalkTest, TheProgramWalksHeadlessAndWritesItsLastFrame) {
  const std::string shot = testing::TempDir() + "spritewalk_walk.bmp";
  std::remove(shot.c_str());
  const std::string command = "QK_HOST=headless '" QK_SPRITEWALK "' --walk --frames 70 --screenshot '" + shot + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->LoadFromFile(shot);
  ASSERT_EQ(bitmap->Width(), 1024);
  ASSERT_EQ(bitmap->Height(), 768);
  TPixels picture{1024, 768, {}};
  for (std::int32_t y = 0; y < 768; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(bitmap->ScanLine(y));
    for (std::int32_t x = 0; x < 1024; ++x)
      picture.Colours.push_back(std::uint32_t(row[3 * x + 2]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x]);
  }
  // The keys come in after the frame that pressed them: right for frames
  // 1 to 40 (X 72), down for 41 to 69 (Y 52.2). The ground lies at the
  // middle less half the player less the walk: (424, 307.8), so the chip's
  // corner is at (40, 51) in every cell.
  ShowForm();
  TPictureCollectionItem* chipItem = Form1->QKImageList->Items()->Items(0);
  const TPixels chip = PixelsOf(chipItem->PatternSurfaces(0), chipItem->PatternRects(0));
  const std::optional<TPoint> offset =
      ChipOffset(picture, chip, {Rect(0, 0, 1024, 60), Rect(496, 360, 528, 408), Rect(0, 420, 260, 540)});
  ASSERT_TRUE(offset) << "the ground covers the display";
  EXPECT_EQ(offset->X, 40);
  EXPECT_EQ(offset->Y, 51);
  EXPECT_EQ(picture.At(512, 383), 0x2C60C4u) << "the figure's shirt in the middle";
  int white = 0;
  for (std::int32_t y = 3; y < 50; ++y)
    for (std::int32_t x = 7; x < 100; ++x) white += picture.At(x, y) == 0xFFFFFF;
  EXPECT_GT(white, 30) << "the values are written";

  // The picture is an ordinary bitmap file.
  if (std::system("command -v convert > /dev/null") == 0) {
    const std::string identify = "convert '" + shot + "' -format '%w %h' info: > '" + shot + ".txt'";
    ASSERT_EQ(std::system(identify.c_str()), 0);
    std::FILE* file = std::fopen((shot + ".txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    char text[32] = {};
    ASSERT_NE(std::fgets(text, sizeof text, file), nullptr);
    std::fclose(file);
    EXPECT_STREQ(text, "1024 768");
  }
}

}  // namespace
