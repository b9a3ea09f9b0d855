// The speed button: defaults and form files, clicks by the mouse, and what
// it paints: raised or sunken, the glyph with its transparent colour, the
// embossed glyph when disabled, the caption beside the glyph.

#include "platform/vcl/Buttons.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

class TButtonLog : public TObject {
  QK_CLASS(TButtonLog, TObject)
public:
  int Clicks = 0;
  void Click(TObject*) { ++Clicks; }

protected:
  ~TButtonLog() override = default;
};

class TPlayForm : public TForm {
  QK_CLASS(TPlayForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TSpeedButton* TestButton = nullptr;
  int Clicks = 0;
  void TestButtonClick(TObject*) { ++Clicks; }

protected:
  ~TPlayForm() override = default;
};

const TPublished& TPlayForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TPlayForm::TestButtonClick>("TestButtonClick")};
  static constexpr TFieldInfo fields[] = {PublishedField<&TPlayForm::TestButton>("TestButton")};
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// The glyph colours: olive is the transparent one (bottom left), a red
// square at 4..11 and a white one at 12..13 inside a 16x16 image.
constexpr TColor kBack = clOlive;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

void FillBitmap(TBitmap* bitmap, const TRect& rect, TColor color) {
  bitmap->Canvas()->Brush()->SetColor(color);
  bitmap->Canvas()->FillRect(rect);
}

// NumGlyphs images of 16x16 side by side; the second one's square is blue.
void MakeGlyph(TBitmap* glyph, std::int32_t images) {
  glyph->SetWidth(16 * images);
  glyph->SetHeight(16);
  FillBitmap(glyph, Rect(0, 0, 16 * images, 16), kBack);
  for (std::int32_t i = 0; i < images; ++i) {
    FillBitmap(glyph, Rect(16 * i + 4, 4, 16 * i + 12, 12), i == 1 ? clBlue : clRed);
    FillBitmap(glyph, Rect(16 * i + 12, 12, 16 * i + 14, 14), clWhite);
  }
}

class ButtonsTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &ExtCtrlsUnit, &ButtonsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Buttons");
    FForm->SetBounds(100, 80, 300, 200);
  }
  void TearDown() override { FUnits.reset(); }

  TSpeedButton* MakeButton(std::int32_t images = 1) {
    auto* button = New<TSpeedButton>(FForm);
    button->SetName("TestButton");
    button->SetBounds(20, 20, 25, 25);
    button->SetParent(FForm);
    button->SetOnClick(Method<&TButtonLog::Click>(FLog.get()));
    TOwned<TBitmap> glyph = NewOwned<TBitmap>();
    MakeGlyph(glyph.get(), images);
    button->SetGlyph(glyph.get());
    button->SetNumGlyphs(images);
    FForm->Show();
    Application->ProcessMessages();
    return button;
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TButtonLog> FLog = NewOwned<TButtonLog>();
};

// The glyph of a 25x25 button sits at (4, 4): (25 - 16) / 2.
constexpr std::int32_t kGlyphAt = 4;

TEST_F(ButtonsTest, DefaultsAndTextFormFiles) {
  auto* plain = New<TSpeedButton>(FForm);
  EXPECT_EQ(plain->BoundsRect(), Bounds(0, 0, 25, 25));
  EXPECT_EQ(plain->NumGlyphs(), 1);
  EXPECT_FALSE(plain->Flat());
  EXPECT_TRUE(plain->Glyph()->Empty());
  EXPECT_EQ(plain->Caption(), "");
  EXPECT_EQ(plain->Color(), clBtnFace);
  plain->SetNumGlyphs(7);
  EXPECT_EQ(plain->NumGlyphs(), 1);
  Free(plain);

  FreeAndNil(FForm);
  auto* form = New<TPlayForm>(Application, CreateNew);
  FForm = form;
  FForm->SetName("WaveForm");
  auto* button = New<TSpeedButton>(FForm);
  button->SetName("TestButton");
  button->SetBounds(8, 8, 23, 22);
  button->SetParent(FForm);
  button->SetEnabled(false);
  button->SetNumGlyphs(2);
  button->SetCaption("Play");
  button->SetOnClick(Method<&TPlayForm::TestButtonClick>(form));
  MakeGlyph(button->Glyph(), 2);

  const std::string written = FormFileText(FForm);
  for (const char* line : {"object TestButton: TSpeedButton", "Enabled = False", "Caption = 'Play'",
                           "NumGlyphs = 2", "Glyph.Data = {", "OnClick = TestButtonClick"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  EXPECT_EQ(written.find("Flat"), std::string::npos) << written;

  FreeAndNil(FForm);
  auto* copy = New<TPlayForm>(Application, CreateNew);
  FForm = copy;
  ReadFormFile(written, copy);
  ASSERT_NE(copy->TestButton, nullptr);
  TSpeedButton* read = copy->TestButton;
  EXPECT_EQ(read->BoundsRect(), Bounds(8, 8, 23, 22));
  EXPECT_FALSE(read->Enabled());
  EXPECT_EQ(read->NumGlyphs(), 2);
  EXPECT_EQ(read->Caption(), "Play");
  ASSERT_EQ(read->Glyph()->Width(), 32);
  EXPECT_EQ(read->Glyph()->Height(), 16);
  EXPECT_EQ(read->Glyph()->Canvas()->Pixels(5, 5), clRed);
  EXPECT_EQ(read->Glyph()->Canvas()->Pixels(21, 5), clBlue);
  EXPECT_EQ(read->Glyph()->Canvas()->Pixels(0, 15), kBack);
  EXPECT_EQ(copy->Clicks, 0);
}

TEST_F(ButtonsTest, AGlyphSetFromAPictureIsACopyAndRepaints) {
  TSpeedButton* button = MakeButton();
  auto* image = New<TImage>(FForm);
  image->SetVisible(false);
  image->SetParent(FForm);
  MakeGlyph(image->Picture()->Bitmap(), 1);
  FillBitmap(image->Picture()->Bitmap(), Rect(4, 4, 12, 12), clBlue);

  button->SetGlyph(image->Picture()->Bitmap());
  EXPECT_EQ(PixelAt(button, kGlyphAt + 6, kGlyphAt + 6), kBlue);
  // The source changes later: the glyph keeps what it took.
  FillBitmap(image->Picture()->Bitmap(), Rect(0, 0, 16, 16), clLime);
  EXPECT_EQ(button->Glyph()->Canvas()->Pixels(6, 6), clBlue);
  EXPECT_EQ(PixelAt(button, kGlyphAt + 6, kGlyphAt + 6), kBlue);
  // Drawing on the button's own glyph repaints it.
  FillBitmap(button->Glyph(), Rect(4, 4, 12, 12), clRed);
  EXPECT_EQ(PixelAt(button, kGlyphAt + 6, kGlyphAt + 6), kRed);
  // An empty picture empties the glyph: only the face is left.
  image->Picture()->SetGraphic(nullptr);
  button->SetGlyph(nullptr);
  EXPECT_TRUE(button->Glyph()->Empty());
  EXPECT_EQ(Count(button, Rect(2, 2, 23, 23), Sys(COLOR_BTNFACE)), 21 * 21);
}

TEST_F(ButtonsTest, AReleaseOverTheButtonClicksAndHeldItIsSunken) {
  TSpeedButton* button = MakeButton();
  // Raised: light top-left, dark bottom-right.
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, 24, 24), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 4, kGlyphAt + 4), kRed);

  Mouse(THostEvent::MouseDown, button, 12, 12);
  EXPECT_TRUE(button->Pressed());
  EXPECT_EQ(FLog->Clicks, 0);
  // Sunken: dark top-left, light bottom-right, the glyph a pixel down and right.
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(PixelAt(button, 24, 24), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 4, kGlyphAt + 4), Sys(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 5, kGlyphAt + 5), kRed);
  // Out of it the button rises; back over it, it sinks again.
  Mouse(THostEvent::MouseMove, button, 60, 12);
  EXPECT_FALSE(button->Pressed());
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_BTNHIGHLIGHT));
  Mouse(THostEvent::MouseMove, button, 10, 10);
  EXPECT_TRUE(button->Pressed());
  Mouse(THostEvent::MouseUp, button, 10, 10);
  EXPECT_EQ(FLog->Clicks, 1);
  EXPECT_FALSE(button->Pressed());

  // Released elsewhere: no click.
  Mouse(THostEvent::MouseDown, button, 12, 12);
  Mouse(THostEvent::MouseMove, button, 60, 12);
  Mouse(THostEvent::MouseUp, button, 60, 12);
  EXPECT_EQ(FLog->Clicks, 1);
  // Two quick presses are two clicks.
  ClickOn(button);
  ClickOn(button);
  EXPECT_EQ(FLog->Clicks, 3);

  // A disabled one takes no clicks and does not sink.
  button->SetEnabled(false);
  Mouse(THostEvent::MouseDown, button, 12, 12);
  EXPECT_FALSE(button->Pressed());
  Mouse(THostEvent::MouseUp, button, 12, 12);
  EXPECT_EQ(FLog->Clicks, 3);
}

TEST_F(ButtonsTest, TheGlyphsTransparentColourShowsTheFace) {
  TSpeedButton* button = MakeButton();
  const TRect glyph = Bounds(kGlyphAt, kGlyphAt, 16, 16);
  // 64 red, 4 white, the rest of the 256 pixels the face.
  EXPECT_EQ(Count(button, glyph, kRed), 64);
  EXPECT_EQ(Count(button, glyph, 0xFFFFFF), 4);
  EXPECT_EQ(Count(button, glyph, Sys(COLOR_BTNFACE)), 256 - 64 - 4);
  EXPECT_EQ(Count(button, glyph, 0x808000), 0);  // no olive
  // Another transparent colour: the bottom-left pixel decides.
  FillBitmap(button->Glyph(), Rect(0, 15, 1, 16), clRed);
  EXPECT_EQ(Count(button, glyph, 0x808000), 256 - 64 - 4 - 1);
  EXPECT_EQ(Count(button, glyph, kRed), 0);
}

TEST_F(ButtonsTest, ADisabledGlyphIsEmbossedOrItsOwnImage) {
  TSpeedButton* button = MakeButton();
  const TRect glyph = Bounds(kGlyphAt, kGlyphAt, 17, 17);
  button->SetEnabled(false);
  EXPECT_EQ(Count(button, glyph, kRed), 0);
  // The red square in the shadow colour, its highlight a pixel down and
  // right showing below and right of it; the white pixels draw nothing.
  EXPECT_EQ(Count(button, glyph, Sys(COLOR_BTNSHADOW)), 64);
  EXPECT_EQ(PixelAt(button, kGlyphAt + 4, kGlyphAt + 4), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 12, kGlyphAt + 12), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 12, kGlyphAt + 5), Sys(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(PixelAt(button, kGlyphAt + 13, kGlyphAt + 13), Sys(COLOR_BTNFACE));
  button->SetEnabled(true);
  EXPECT_EQ(Count(button, glyph, kRed), 64);
}

TEST_F(ButtonsTest, TheImagesOfAGlyphFollowTheState) {
  TSpeedButton* button = MakeButton(3);
  const TRect glyph = Bounds(kGlyphAt, kGlyphAt, 17, 17);
  EXPECT_EQ(Count(button, glyph, kRed), 64);
  // The second image when disabled.
  button->SetEnabled(false);
  EXPECT_EQ(Count(button, glyph, kBlue), 64);
  EXPECT_EQ(Count(button, glyph, Sys(COLOR_BTNSHADOW)), 0);
  button->SetEnabled(true);
  // The third one while held (red again here, a pixel down and right).
  FillBitmap(button->Glyph(), Rect(36, 4, 44, 12), clLime);
  Mouse(THostEvent::MouseDown, button, 12, 12);
  EXPECT_EQ(Count(button, glyph, 0x00FF00), 64);
  EXPECT_EQ(PixelAt(button, kGlyphAt + 5, kGlyphAt + 5), 0x00FF00u);
  Mouse(THostEvent::MouseUp, button, 12, 12);
  EXPECT_EQ(Count(button, glyph, kRed), 64);
}

TEST_F(ButtonsTest, TheCaptionGoesBesideTheGlyph) {
  TSpeedButton* button = MakeButton();
  button->SetBounds(20, 20, 80, 25);
  const TRect right = Rect(40, 2, 77, 22);  // inside the edge
  EXPECT_EQ(Count(button, right, Sys(COLOR_BTNTEXT)), 0);
  button->SetCaption("Play");
  // Glyph and caption together are centred: the glyph moved left.
  EXPECT_GT(Count(button, right, Sys(COLOR_BTNTEXT)), 5);
  EXPECT_EQ(Count(button, Rect(0, 0, 40, 25), kRed), 64);
  EXPECT_EQ(PixelAt(button, 32 + 4, 4 + 4), Sys(COLOR_BTNFACE));
  // Disabled, the caption is embossed.
  button->SetEnabled(false);
  EXPECT_EQ(Count(button, right, Sys(COLOR_BTNTEXT)), 0);
  EXPECT_GT(Count(button, right, Sys(COLOR_BTNSHADOW)), 5);
}

TEST_F(ButtonsTest, AFlatButtonHasNoEdgeUntilHeld) {
  TSpeedButton* button = MakeButton();
  button->SetFlat(true);
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_BTNFACE));
  EXPECT_EQ(PixelAt(button, 24, 24), Sys(COLOR_BTNFACE));
  Mouse(THostEvent::MouseDown, button, 12, 12);
  EXPECT_EQ(PixelAt(button, 0, 0), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(PixelAt(button, 24, 24), Sys(COLOR_BTNHIGHLIGHT));
  Mouse(THostEvent::MouseUp, button, 12, 12);
  EXPECT_EQ(FLog->Clicks, 1);
}

}  // namespace
