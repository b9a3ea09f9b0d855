// LumaDemo's form on the headless host and the virtual clock, read from its
// form file: the full-screen display it makes, the picture it draws on each
// restore, the ramps its buttons set from the saved one, and the program
// ending when the driver has no gamma control. One case runs the built
// program and reads its screenshot.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demos/LumaDemo/Main.h"
#include "design/VantrelPack.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WindowSurface.h"

namespace {

// The ramp a primary starts with: each entry i is i * 257.
DDGAMMARAMP IdentityRamp() {
  DDGAMMARAMP ramp;
  // 257 is 0x101, so i fills both bytes of its entry and 255 gives 65535. The top byte of entry i
  // is then i itself, which makes ThroughRamp leave a colour as it was.
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(i * 257);
  return ramp;
}

bool SameRamp(const DDGAMMARAMP& a, const DDGAMMARAMP& b) {
  return std::equal(a.red, a.red + 256, b.red) && std::equal(a.green, a.green + 256, b.green) &&
         std::equal(a.blue, a.blue + 256, b.blue);
}

// A 16-bit (5-6-5) pixel as 0xRRGGBB, each channel's top bits repeated into
// its low bits.
std::uint32_t Widen565(std::uint16_t p) {
  const std::uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
  // Repeating the top bits lets the full value reach 255: red 31 becomes 248 | 7 = 255, where the
  // shift alone would stop at 248. So 0xFFFF widens to 0xFFFFFF.
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

std::uint16_t To565(const RGBQUAD& c) {
  // The low bits are cut off, not rounded: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
  return std::uint16_t((c.rgbRed >> 3) << 11 | (c.rgbGreen >> 2) << 5 | (c.rgbBlue >> 3));
}

// Each channel through the ramp's top byte, as the screen shows it.
std::uint32_t ThroughRamp(std::uint32_t p, const DDGAMMARAMP& ramp) {
  // With the Light ramp made from the identity, 0xFF0000 becomes 0xFF8080: red entry 255 stays at
  // 65535, while entry 0 of green and blue rises to 32768, whose top byte is 0x80.
  return std::uint32_t(ramp.red[(p >> 16) & 0xFF] >> 8) << 16 | std::uint32_t(ramp.green[(p >> 8) & 0xFF] >> 8) << 8 |
         std::uint32_t(ramp.blue[p & 0xFF] >> 8);
}

// Every pixel of a 16-bit surface, row by row.
std::vector<std::uint16_t> Pixels16(TDirectDrawSurface* surface) {
  std::vector<std::uint16_t> pixels;
  DDSURFACEDESC desc{};
  // A failed lock gives an empty vector, which the callers notice by comparing sizes before they
  // index it.
  if (!surface->Lock(nullptr, desc)) return pixels;
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    // lPitch counts bytes and may exceed the width's two bytes a pixel, so the row is found on a
    // byte pointer and cast afterwards. Only dwWidth pixels are taken, which leaves any padding
    // out.
    const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::ptrdiff_t(y) * desc.lPitch);
    pixels.insert(pixels.end(), row, row + desc.dwWidth);
  }
  surface->UnLock();
  return pixels;
}

// The button is a pointer to a member, so that the table can be a constant made before any form
// exists.
struct TButtonCase {
  const char* Caption;
  TButton* TForm1::*Button;
  TRampRule Rule;
};
// The order is relied on: the form file test pairs these entries with the buttons' top positions,
// and the screen test picks its clicks by index.
constexpr TButtonCase kButtons[] = {
    {"Default", &TForm1::Button1, DefaultEntry},
    {"Negative", &TForm1::Button2, NegativeEntry},
    {"Light", &TForm1::Button3, LightEntry},
    {"Dark", &TForm1::Button4, DarkEntry},
};

// Gives each test the headless host, a virtual clock, the form's unit and hooks into the
// DirectDraw library. The tests do not free their forms; TearDown ends the unit scope first and
// only then expects no COM object to be alive, so that order has to stay.
class LumaDemoTest : public testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&VantrelUnit});
    FHooks.emplace(LoadLibraryA("DDraw.dll"));
    // A fatal failure in SetUp keeps the test's body from running, so the tests can use FHooks
    // without checking it.
    ASSERT_TRUE(FHooks->Found());
    FHooks->Reset();
  }
  void TearDown() override {
    // One test switches the primary's gamma off and leaves it so, hence a reset after each test as
    // well as before it.
    FHooks->Reset();
    FUnits.reset();
    EXPECT_TRUE(ComLiveObjects().empty()) << "DirectDraw objects left alive";
  }

  // The form from its form file, shown: its display initialises itself.
  TForm1* ShowForm() {
    TForm1* form = nullptr;
    Application->CreateForm(ClassOf<TForm1>(), form);
    form->Show();
    Application->ProcessMessages();
    return form;
  }
  // Goes through the primary surface, so the display must have been initialised; the result is
  // null when the driver offers no gamma control.
  IDirectDrawGammaControl* Gamma(TForm1* form) { return form->QKDraw->Primary()->GammaControl(); }
  DDGAMMARAMP RampInEffect(TForm1* form) {
    DDGAMMARAMP ramp;
    // An EXPECT, since the fatal ASSERT forms can only be used in a function that returns void.
    EXPECT_EQ(Gamma(form)->GetGammaRamp(0, &ramp), DD_OK);
    return ramp;
  }
  // What the host shows of the form's window, 0xRRGGBB.
  const std::vector<std::uint32_t>& Shown(TForm1* form) {
    return HeadlessHost().Window(GetHostWindow(form->Handle()))->Pixels;
  }
  // A click of the left mouse button on the middle of a button, through the host.
  void ClickThroughHost(TForm1* form, TButton* button) {
    // The event is addressed to the form's window, so the button's middle is taken to screen
    // coordinates and back into the form's. For the first button, at (9, 43) and 81 by 27 in size,
    // (40, 13) becomes (49, 56).
    const TPoint at = form->ScreenToClient(button->ClientToScreen(Point(button->Width() / 2, button->Height() / 2)));
    for (THostEvent::TKind kind : {THostEvent::MouseDown, THostEvent::MouseUp}) {
      THostEvent event{kind, GetHostWindow(form->Handle())};
      event.Button = 1;
      event.X = at.X;
      event.Y = at.Y;
      HeadlessHost().Inject(event);
    }
    Application->ProcessMessages();
  }
  // The back surface holds the picture stretched over it, but for the text
  // at the top left, which spans exactly the width of `text`.
  void ExpectPictureAndText(TForm1* form, const std::string& text) {
    TDirectDrawSurface* back = form->QKDraw->Surface();
    // Pixels16 and To565 both assume 16-bit pixels, so another depth has to stop the check here.
    ASSERT_EQ(back->GetBitCount(), 16);
    const std::int32_t width = back->GetWidth(), height = back->GetHeight();
    auto* dib = As<TDIB>(form->QKImageList->Items()->Items(0)->Picture()->Graphic());
    ASSERT_NE(dib, nullptr);
    const std::int32_t pictureWidth = dib->Width(), pictureHeight = dib->Height();
    const std::vector<std::uint16_t> pixels = Pixels16(back);
    ASSERT_EQ(pixels.size(), std::size_t(width * height));
    // Starts inside out, so that the first differing pixel sets all four edges: (0, 3) gives left
    // 0, top 3, right 1, bottom 4. Right and bottom lie one past the last differing pixel. If
    // nothing differs, left stays at the width and the check for 0 fails.
    TRect differs{width, height, 0, 0};
    int white = 0;
    for (std::int32_t y = 0; y < height; ++y) {
      // The same whole-number scaling picks the source row and column. With a picture 240 rows
      // high on 480, rows 0 and 1 both read row 0, and row 479 reads row 239.
      const std::uint8_t* row = dib->ScanLineReadOnly(y * pictureHeight / height);
      for (std::int32_t x = 0; x < width; ++x) {
        // Each byte of the row is an index into the bitmap's colour table, so this holds for a
        // picture of 8 bits a pixel.
        const std::uint16_t wanted = To565(dib->ColorTable()[row[x * pictureWidth / width]]);
        const std::uint16_t got = pixels[std::size_t(y * width + x)];
        if (got == wanted) continue;
        differs = {std::min(differs.Left, x), std::min(differs.Top, y), std::max(differs.Right, x + 1),
                   std::max(differs.Bottom, y + 1)};
        white += got == 0xFFFF;
      }
    }
    // Supplies the text's size from a canvas whose font has not been changed, as the form does not
    // change the font of the surface's canvas either.
    TOwned<TBitmap> measure = NewOwned<TBitmap>();
    EXPECT_EQ(differs.Left, 0);
    EXPECT_EQ(differs.Top, 0);
    EXPECT_EQ(differs.Right, measure->Canvas()->TextWidth(text)) << "the text is not \"" << text << "\"";
    // Only an upper limit, unlike the exact width: the text's lowest rows may happen to match the
    // picture.
    EXPECT_LE(differs.Bottom, measure->Canvas()->TextHeight(text));
    EXPECT_GT(white, 0) << "the text is written on the canvas's white";
  }

  // Optional, so that SetUp can make them after choosing the host, and TearDown can end the unit
  // scope at a chosen moment.
  std::optional<TUnitScope> FUnits;
  std::optional<TDDrawTestHooks> FHooks;
};

TEST(LumaDemoRamps, EachRuleMakesItsEntryWithinTheRange) {
  struct TCase {
    TRampRule Rule;
    std::int32_t Entry, Wanted;
  };
  // The values sit on both sides of the limits. Light takes 32767 to exactly 65535 without
  // cutting, and 40000 has to be cut; Dark takes 32768 to exactly 0, and 20000 has to be cut.
  const TCase cases[] = {
      {DefaultEntry, 0, 0},       {DefaultEntry, 40000, 40000}, {NegativeEntry, 0, 65535},
      {NegativeEntry, 65535, 0},  {NegativeEntry, 20000, 45535}, {LightEntry, 40000, 65535},
      {LightEntry, 32767, 65535}, {LightEntry, 20000, 52768},   {LightEntry, 0, 32768},
      {DarkEntry, 20000, 0},      {DarkEntry, 32768, 0},        {DarkEntry, 40000, 7232},
      {DarkEntry, 65535, 32767},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Rule(c.Entry), c.Wanted) << "entry " << c.Entry;
}

TEST(LumaDemoRamps, ARampTakesEveryEntryOfEachChannelThroughTheRule) {
  DDGAMMARAMP saved;
  // Each channel gets its own slope, so that a channel read from another one shows up: entry 100
  // is 25700 in red, 55535 in green and 300 in blue. All the values fit in 16 bits, green falling
  // no lower than 40035.
  for (int i = 0; i < 256; ++i) {
    saved.red[i] = WORD(i * 257);
    saved.green[i] = WORD(65535 - i * 100);
    saved.blue[i] = WORD(i * 3);
  }
  const DDGAMMARAMP light = RampFrom(saved, LightEntry);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(light.red[i], LightEntry(saved.red[i])) << i;
    EXPECT_EQ(light.green[i], LightEntry(saved.green[i])) << i;
    EXPECT_EQ(light.blue[i], LightEntry(saved.blue[i])) << i;
  }
  EXPECT_TRUE(SameRamp(RampFrom(saved, DefaultEntry), saved));
}

TEST_F(LumaDemoTest, TheFormFileHoldsAFullScreenDisplayFourButtonsAndTheImageList) {
  TForm1* form = nullptr;
  // Created but not shown, so the properties are checked as the form file left them, before the
  // display initialises itself.
  Application->CreateForm(ClassOf<TForm1>(), form);
  EXPECT_EQ(form->Caption(), "LumaDemo");
  EXPECT_EQ(form->ClientWidth(), 640);
  EXPECT_EQ(form->ClientHeight(), 480);
  EXPECT_EQ(form->Font()->Height(), -12);
  EXPECT_EQ(form->Font()->Name(), "MS Sans Serif");

  TQKDraw* draw = form->QKDraw;
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(form->Components(0), draw) << "the display comes first";
  EXPECT_EQ(draw->Align(), alClient);
  EXPECT_TRUE(draw->AutoInitialize());
  EXPECT_TRUE(draw->AutoSize());
  EXPECT_EQ(draw->Color(), clBtnFace);
  EXPECT_EQ(draw->Options(), (TQKDrawOptions{doFullScreen, doAllowReboot, doWaitVBlank, doCenter, doRetainedMode,
                                             doHardware, doSelectDriver}));
  EXPECT_EQ(draw->Display()->BitCount(), 16);
  EXPECT_TRUE(draw->Display()->FixedBitCount());
  EXPECT_TRUE(draw->Display()->FixedRatio());
  EXPECT_FALSE(draw->Display()->FixedSize());
  EXPECT_EQ(draw->Display()->Width(), 640);
  EXPECT_EQ(draw->Display()->Height(), 480);
  EXPECT_EQ(draw->OnInitializeSurface, Method<&TForm1::QKDrawInitializeSurface>(form));
  EXPECT_EQ(draw->OnRestoreSurface, Method<&TForm1::QKDrawRestoreSurface>(form));

  // Written out because the steps are uneven: 35, 35, then 34.
  const std::int32_t tops[] = {43, 78, 113, 147};
  for (int i = 0; i < 4; ++i) {
    TButton* button = form->*kButtons[i].Button;
    ASSERT_NE(button, nullptr) << kButtons[i].Caption;
    EXPECT_EQ(button->Caption(), kButtons[i].Caption);
    EXPECT_EQ(button->BoundsRect(), Bounds(9, tops[i], 81, 27)) << kButtons[i].Caption;
    EXPECT_EQ(button->Parent(), form);
  }
  // The handlers of the second and third buttons are covered by the test that clicks all four.
  EXPECT_EQ(form->Button1->OnClick(), Method<&TForm1::Button1Click>(form));
  EXPECT_EQ(form->Button4->OnClick(), Method<&TForm1::Button4Click>(form));

  TQKImageList* list = form->QKImageList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->QKDraw(), draw);
  ASSERT_EQ(list->Items()->Count(), 1);
  TPictureCollectionItem* item = list->Items()->Items(0);
  EXPECT_EQ(item->PatternWidth(), 0);
  EXPECT_EQ(item->PatternHeight(), 0);
  EXPECT_FALSE(item->SystemMemory());
  EXPECT_TRUE(item->Transparent());
  EXPECT_EQ(item->TransparentColor(), clBlack);
  auto* dib = As<TDIB>(item->Picture()->Graphic());
  ASSERT_NE(dib, nullptr) << "the item stores a bitmap";
  // The item is 320 by 240, which gives the factor of two that the stretched picture shows on the
  // display.
  EXPECT_EQ(item->Width() * 2, 640) << "the picture stretches to twice its size";
  EXPECT_EQ(item->Height() * 2, 480);
}

TEST_F(LumaDemoTest, ShowingTheFormGoesFullScreenSavesTheRampAndDrawsThePicture) {
  TForm1* form = ShowForm();
  TQKDraw* draw = form->QKDraw;
  ASSERT_TRUE(draw->Initialized());
  ASSERT_TRUE(draw->NowOptions().Contains(doFullScreen));
  const DDSURFACEDESC mode = draw->DDraw()->GetDisplayMode();
  EXPECT_EQ(mode.dwWidth, 640u);
  EXPECT_EQ(mode.dwHeight, 480u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
  EXPECT_EQ(draw->SurfaceWidth(), 640);
  EXPECT_EQ(draw->SurfaceHeight(), 480);
  ASSERT_NE(Gamma(form), nullptr);
  // No button has been clicked yet, so the ramp kept is the one the primary started with.
  EXPECT_TRUE(SameRamp(form->SavedRamp, IdentityRamp()));
  EXPECT_FALSE(Application->Terminated());
  ExpectPictureAndText(form, "640x480 16 bit color");

  // A flip shows the frame on the screen, the ramp applied.
  draw->Flip();
  const std::vector<std::uint16_t> back = Pixels16(draw->Surface());
  const std::vector<std::uint32_t>& shown = Shown(form);
  ASSERT_EQ(shown.size(), back.size());
  // A sample of about 300 pixels is enough here. The step of 997 moves 357 columns on in a row of
  // 640, so the samples spread over the columns. The identity ramp is in effect, so the widened
  // pixel is expected unchanged.
  for (std::size_t i = 0; i < back.size(); i += 997) ASSERT_EQ(shown[i], Widen565(back[i])) << "pixel " << i;
}

TEST_F(LumaDemoTest, EachButtonSetsItsRampFromTheSavedOneOnTheScreen) {
  TForm1* form = ShowForm();
  ASSERT_NE(Gamma(form), nullptr);
  // Read once for all the clicks, since a button changes the ramp and leaves the frame's pixels
  // alone.
  const std::vector<std::uint16_t> back = Pixels16(form->QKDraw->Surface());
  // The order leaves a ramp other than each button's own in effect before it.
  for (const TButtonCase& c : {kButtons[2], kButtons[1], kButtons[3], kButtons[0], kButtons[2]}) {
    SCOPED_TRACE(c.Caption);
    ClickThroughHost(form, form->*c.Button);
    // Built from the identity and not from form->SavedRamp, so a click that altered the saved ramp
    // could not alter the expectation along with it.
    const DDGAMMARAMP wanted = RampFrom(IdentityRamp(), c.Rule);
    EXPECT_TRUE(SameRamp(RampInEffect(form), wanted));
    // What the screen shows of the frame goes through the ramp.
    form->QKDraw->Flip();
    const std::vector<std::uint32_t>& shown = Shown(form);
    ASSERT_EQ(shown.size(), back.size());
    int wrong = 0;
    // Counted, so that a failure reports one number and not a line for each pixel. Under Dark a
    // white pixel is expected as 0x7F7F7F, as 65535 - 32768 = 32767 has the top byte 0x7F.
    for (std::size_t i = 0; i < back.size(); ++i) wrong += shown[i] != ThroughRamp(Widen565(back[i]), wanted);
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_TRUE(SameRamp(form->SavedRamp, IdentityRamp())) << "the buttons leave the saved ramp alone";
}

TEST_F(LumaDemoTest, LightTwiceIsLightOnceAsEachButtonStartsFromTheSavedRamp) {
  TForm1* form = ShowForm();
  form->Button3->Click();
  const DDGAMMARAMP once = RampInEffect(form);
  form->Button3->Click();
  EXPECT_TRUE(SameRamp(RampInEffect(form), once));
  // Building on the ramp in effect would have raised this entry from 32768 to 65535 on the second
  // click.
  EXPECT_EQ(once.red[0], 32768) << "from the saved ramp, not from the ramp in effect";
  form->Button4->Click();
  form->Button4->Click();
  // Two clicks that added up would give 32767 and then 0; starting from the saved ramp, the second
  // gives 32767 again.
  EXPECT_EQ(RampInEffect(form).green[255], 65535 - 32768);
}

TEST_F(LumaDemoTest, ARestoreDrawsThePictureAgainAndReReadsNoRamp) {
  TForm1* form = ShowForm();
  TQKDraw* draw = form->QKDraw;
  form->Button4->Click();  // the ramp in effect is no longer the saved one
  const DDGAMMARAMP dark = RampInEffect(form);
  // After the loss the test draws nothing itself, so the picture and text expected below have to
  // come from the form's restore handler.
  FHooks->LoseSurfaces();
  ASSERT_TRUE(draw->CanDraw()) << "the surfaces are restored";
  EXPECT_TRUE(SameRamp(form->SavedRamp, IdentityRamp()));
  EXPECT_TRUE(SameRamp(RampInEffect(form), dark)) << "the ramp chosen last stays";
  ExpectPictureAndText(form, "640x480 16 bit color");
  // Default brings the identity back only if the restore did not store the dark ramp in SavedRamp.
  form->Button1->Click();
  EXPECT_TRUE(SameRamp(RampInEffect(form), IdentityRamp()));
}

TEST_F(LumaDemoTest, WithoutGammaControlTheProgramSaysSoAndEnds) {
  // Has to come before the form is shown, because the display looks for the gamma control while it
  // makes its surfaces.
  FHooks->SetPrimaryGamma(false);
  // The boxes are counted relative to this number, so any the host already holds do not matter.
  const std::size_t boxes = HeadlessHost().MessageBoxes().size();
  TForm1* form = nullptr;
  Application->CreateForm(ClassOf<TForm1>(), form);
  Application->Run();  // shows the form, whose display finds no gamma control
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), boxes + 1);
  // The exception's own text has no full stop; it is added on the way to the box.
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Text, "Gamma control not supported.");
  EXPECT_TRUE(Application->Terminated());
  // Gamma calls through the primary surface, so this also relies on the surface having been made:
  // only its gamma control is missing.
  EXPECT_EQ(Gamma(form), nullptr);
  form->Button3->Click();  // no gamma control: nothing to set
}

// ---------------------------------------------------------------------------
// The program itself.

// The bitmap file's pixels as 0xRRGGBB, top row first, through ImageMagick
// when it is installed (another reader than the library's), else the
// library's bitmap.
std::vector<std::uint32_t> ReadBitmapFile(const std::string& fileName, std::int32_t& width, std::int32_t& height) {
  std::vector<std::uint32_t> pixels;
  // Loaded in either build, as the size comes from here even when the pixels are read by the other
  // tool.
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->LoadFromFile(fileName);
  width = bitmap->Width(), height = bitmap->Height();
#ifdef QK_CONVERT
  // The tool writes bare red, green and blue bytes without a header, three to a pixel. Its error
  // output is dropped, so a failure shows only as missing pixels.
  FILE* out = popen((std::string(QK_CONVERT) + " '" + fileName + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r");
  if (!out) return pixels;
  // Ends at the first incomplete triple, so a cut-off stream gives fewer pixels, which the
  // caller's comparison rejects by size.
  for (std::uint8_t rgb[3]; std::fread(rgb, 1, 3, out) == 3;) {
    pixels.push_back(std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2]);
  }
  pclose(out);
#else
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) pixels.push_back(ColorToRGB(bitmap->Canvas()->Pixels(x, y)) & 0xFFFFFF);
#endif
  return pixels;
}

TEST_F(LumaDemoTest, TheProgramRunsHeadlessAndItsScreenshotIsWhatTheScreenShows) {
  // The process number in the name keeps test runs going on at the same time from sharing a file.
  const std::filesystem::path shot =
      std::filesystem::temp_directory_path() / ("lumademo-" + std::to_string(getpid()) + ".bmp");
  // Error output is joined to the normal output, so the exact comparison below also fails on an
  // unexpected warning.
  const std::string command =
      "QK_HOST=headless '" + std::string(QK_LUMADEMO) + "' --frames 3 --screenshot '" + shot.string() + "' 2>&1";
  FILE* run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  // fgets returns a longer line in pieces of at most 255 characters; appending them puts the line
  // together again.
  for (char line[256]; std::fgets(line, sizeof line, run);) said += line;
  // pclose gives the wait status, which is 0 only when the program ended normally with exit code
  // 0.
  EXPECT_EQ(pclose(run), 0) << said;
  EXPECT_EQ(said, "the last frame is in " + shot.string() + "\n");

  std::int32_t width = 0, height = 0;
  const std::vector<std::uint32_t> pixels = ReadBitmapFile(shot.string(), width, height);
  std::filesystem::remove(shot);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // The same form here, shown as the program showed it.
  TForm1* form = ShowForm();
  // Compared as one truth value, so that a failure prints the message and not the contents of two
  // vectors of 307200 pixels.
  EXPECT_TRUE(pixels == Shown(form)) << "the screenshot is not what the form shows";
}

}  // namespace
