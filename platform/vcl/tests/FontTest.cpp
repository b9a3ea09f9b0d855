// Controls' fonts (their own or their parent's, through form files) and
// text laid out on a canvas by TextRect.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace font_test {

// What a canvas's font was when a control painted.
struct TPaintedFont {
  std::string Name;
  // Negative heights, as in these tests, measure the characters without the internal leading; a
  // positive one would measure the whole cell.
  std::int32_t Height = 0;
  TColor Color = clNone;
};

// Takes the values and not the TFont pointer, since the canvas's font goes on changing after the
// painting that a test wants to look at.
TPaintedFont FontOf(TCanvas* canvas) {
  return {canvas->Font()->Name(), canvas->Font()->Height(), canvas->Font()->Color()};
}

// A label-like control that notes the canvas font of each painting.
class TFontProbe : public TGraphicControl {
  QK_CLASS(TFontProbe, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  // One entry per painting. Tests read the last one, so extra paintings do no harm.
  std::vector<TPaintedFont> Painted;
  std::int32_t FontMessages = 0;
  std::int32_t ParentFontMessages = 0;

protected:
  ~TFontProbe() override = default;
  void Paint() override { Painted.push_back(FontOf(Canvas())); }
  // Counts first and then passes the message on: the base class still has to act on it, or the
  // probe would stop following its parent's font.
  void Dispatch(TMessage& message) override {
    if (message.Msg == CM_FONTCHANGED) ++FontMessages;
    if (message.Msg == CM_PARENTFONTCHANGED) ++ParentFontMessages;
    inherited::Dispatch(message);
  }
};

// The same for a control with a window.
class TWindowedProbe : public TCustomControl {
  QK_CLASS(TWindowedProbe, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  std::vector<TPaintedFont> Painted;

protected:
  ~TWindowedProbe() override = default;
  void Paint() override { Painted.push_back(FontOf(Canvas())); }
};

// Form text with line feeds alone, so that searches and the comparison of two writings don't
// depend on line ends.
std::string Written(TComponent* component) { return WithoutCarriageReturns(FormFileText(component)); }

// The checks don't stop at the first difference, so one call can report name, height and colour
// together. Failures carry this function's lines, not the caller's.
void ExpectFont(TFont* font, const std::string& name, std::int32_t height, TColor color) {
  EXPECT_EQ(font->Name(), name);
  EXPECT_EQ(font->Height(), height);
  EXPECT_EQ(font->Color(), color);
}

class FontTest : public ::testing::Test {
protected:
  // Builds form, panel and probe, one inside the other, so a font has two steps to travel. The
  // form owns both controls, but the font comes down through SetParent, not through the owner.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &ExtCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetBounds(50, 50, 320, 240);
    FPanel = New<TPanel>(FForm);
    FPanel->SetName("Panel");
    FPanel->SetBounds(10, 10, 200, 100);
    FPanel->SetParent(FForm);
    FProbe = New<TFontProbe>(FForm);
    FProbe->SetName("Probe");
    FProbe->SetBounds(5, 5, 50, 20);
    FProbe->SetParent(FPanel);
  }
  void TearDown() override { FUnits.reset(); }

  // Showing the form is not enough: the paintings that the probes note come while the messages are
  // processed.
  void Paint() {
    FForm->Show();
    Application->ProcessMessages();
  }

  // Optional, so that the scope begins in SetUp, after the host is chosen, and ends in TearDown.
  std::optional<TUnitScope> FUnits;
  TForm* FForm = nullptr;
  TPanel* FPanel = nullptr;
  TFontProbe* FProbe = nullptr;
};

TEST_F(FontTest, AFormHasTheDefaultFontAndItsChildrenTakeIt) {
  EXPECT_FALSE(FForm->ParentFont());
  ExpectFont(FForm->Font(), "MS Sans Serif", -11, clWindowText);
  // Size follows from the height at 96 pixels an inch: 11 * 72 / 96 = 8.25, rounded to 8.
  EXPECT_EQ(FForm->Font()->Size(), 8);
  EXPECT_EQ(FForm->Font()->Charset(), kDefaultCharset);
  EXPECT_EQ(FForm->Font()->Style(), TFontStyles{});
  EXPECT_TRUE(FPanel->ParentFont());
  EXPECT_TRUE(FProbe->ParentFont());
}

TEST_F(FontTest, ChildrenWithParentFontFollowTheirParentsFont) {
  FForm->Font()->SetName("Arial");
  FForm->Font()->SetHeight(-16);
  ExpectFont(FPanel->Font(), "Arial", -16, clWindowText);
  ExpectFont(FProbe->Font(), "Arial", -16, clWindowText);
  EXPECT_TRUE(FPanel->ParentFont());
  EXPECT_TRUE(FProbe->ParentFont());

  // The panel's own font now: the probe follows the panel, the panel no
  // longer the form.
  FPanel->Font()->SetColor(clRed);
  // Changing one property of the control's own Font object is enough to clear ParentFont; SetFont
  // isn't needed. The rest stays as last taken from the form, hence Arial and -16 beside the red.
  EXPECT_FALSE(FPanel->ParentFont());
  EXPECT_TRUE(FProbe->ParentFont());
  ExpectFont(FProbe->Font(), "Arial", -16, clRed);
  FForm->Font()->SetHeight(-20);
  EXPECT_EQ(FPanel->Font()->Height(), -16);
  EXPECT_EQ(FProbe->Font()->Height(), -16);

  // ParentFont again takes the parent's font at once.
  FPanel->SetParentFont(true);
  // The whole font is replaced: the red set above gives way to the form's colour, and the height
  // goes from -16 to the -20 that the panel had ignored.
  ExpectFont(FPanel->Font(), "Arial", -20, clWindowText);
  ExpectFont(FProbe->Font(), "Arial", -20, clWindowText);
}

TEST_F(FontTest, AControlTakesTheFontOfTheParentItIsPutOn) {
  FForm->Font()->SetName("Arial");
  TFontProbe* late = New<TFontProbe>(FForm);
  // It has an owner whose font is Arial but no parent yet, so it still has the default font.
  EXPECT_EQ(late->Font()->Name(), "MS Sans Serif");
  late->SetParent(FPanel);
  EXPECT_EQ(late->Font()->Name(), "Arial");
  EXPECT_TRUE(late->ParentFont());

  // One with a font of its own keeps it.
  TFontProbe* own = New<TFontProbe>(FForm);
  // Set before there is a parent, this already counts as a font of its own, so SetParent below
  // doesn't replace it.
  own->Font()->SetName("Courier New");
  own->SetParent(FPanel);
  EXPECT_EQ(own->Font()->Name(), "Courier New");
}

TEST_F(FontTest, SettingAControlsFontClearsParentFont) {
  TOwned<TFont> font = NewOwned<TFont>();
  font->SetName("Courier New");
  font->SetStyle({fsBold});
  FProbe->SetFont(font.get());
  EXPECT_FALSE(FProbe->ParentFont());
  EXPECT_EQ(FProbe->Font()->Name(), "Courier New");
  EXPECT_EQ(FProbe->Font()->Style(), TFontStyles{fsBold});
  // SetFont copies the values. The test owns the font it passed and releases it at the end, so the
  // control must not hold on to that pointer.
  EXPECT_NE(FProbe->Font(), font.get()) << "the control keeps its own font";

  FForm->Font()->SetName("Arial");
  EXPECT_EQ(FProbe->Font()->Name(), "Courier New");
  // The panel did follow the form, so the probe kept its font by its own choice and not because no
  // change went out.
  EXPECT_EQ(FPanel->Font()->Name(), "Arial");
}

TEST_F(FontTest, ChildrenAreToldOfTheirParentsFontByMessage) {
  // Putting the probe on its parent in SetUp may have sent messages already; only those of the
  // change below are to count.
  FProbe->FontMessages = FProbe->ParentFontMessages = 0;
  FForm->Font()->SetColor(clBlue);
  // The form's change reaches the probe through the panel, and must arrive once: a second message
  // would mean that some level tells its children twice.
  EXPECT_EQ(FProbe->ParentFontMessages, 1);
  EXPECT_EQ(FProbe->FontMessages, 1);
  EXPECT_EQ(FProbe->Font()->Color(), clBlue);

  // A font sent along with the message is taken in place of the parent's.
  TOwned<TFont> sent = NewOwned<TFont>();
  sent->SetName("Sent");
  // WParam 1 says that LParam holds a font. Perform returns after the message is handled, so the
  // pointer need only last for the call.
  FProbe->Perform(CM_PARENTFONTCHANGED, 1, reinterpret_cast<LPARAM>(sent.get()));
  EXPECT_EQ(FProbe->Font()->Name(), "Sent");
  // A font taken by message is not one the control set itself, so the flag stays although the font
  // now differs from the panel's.
  EXPECT_TRUE(FProbe->ParentFont());
}

TEST_F(FontTest, PaintingControlsDrawWithTheirOwnFont) {
  TWindowedProbe* windowed = New<TWindowedProbe>(FForm);
  windowed->SetBounds(10, 120, 50, 20);
  windowed->SetParent(FForm);
  // The form's name comes first, while both children still follow it. Set after their own changes,
  // Arial would not reach them. The probe so ends with Arial and -14 from the panel, the windowed
  // control with Arial, the default -11 and red.
  FForm->Font()->SetName("Arial");
  FPanel->Font()->SetHeight(-14);
  windowed->Font()->SetColor(clRed);
  Paint();
  ASSERT_FALSE(FProbe->Painted.empty());
  ASSERT_FALSE(windowed->Painted.empty());
  EXPECT_EQ(FProbe->Painted.back().Name, "Arial");
  EXPECT_EQ(FProbe->Painted.back().Height, -14);
  EXPECT_EQ(windowed->Painted.back().Name, "Arial");
  EXPECT_EQ(windowed->Painted.back().Height, -11);
  EXPECT_EQ(windowed->Painted.back().Color, clRed);

  // A change of font paints again, with the new one.
  FProbe->Painted.clear();
  FPanel->Font()->SetColor(clGreen);
  // Nothing here invalidates the probe; the change of font has to ask for the painting itself.
  Application->ProcessMessages();
  ASSERT_FALSE(FProbe->Painted.empty());
  EXPECT_EQ(FProbe->Painted.back().Color, clGreen);
}

TEST_F(FontTest, FormFilesHoldTheFormsFontAndAChildsOwnFont) {
  FreeAndNil(FProbe);  // panels alone, classes that form files can make
  FForm->Font()->SetHeight(-12);
  FForm->Font()->SetColor(clBlack);
  TPanel* plain = New<TPanel>(FForm);
  plain->SetName("Plain");
  plain->SetParent(FForm);
  // The panel leaves its parent's font only here, after the form got -12 and black, so its own
  // font keeps these two; the copy is checked for them below.
  FPanel->Font()->SetName("Arial");
  FPanel->Font()->SetStyle({fsBold, fsItalic});
  FPanel->Font()->SetCharset(TFontCharset(238));

  const std::string written = Written(FForm);
  // A form's own properties come before its first child, and Panel was made first, so this part
  // holds nothing of the children.
  const std::string form = written.substr(0, written.find("object Panel"));
  for (const char* line : {"Font.Charset = DEFAULT_CHARSET", "Font.Color = clBlack", "Font.Height = -12",
                           "Font.Name = 'MS Sans Serif'", "Font.Style = []"}) {
    EXPECT_NE(form.find(line), std::string::npos) << line << " in\n" << written;
  }
  const std::string panel = written.substr(written.find("object Panel"), written.find("object Plain") - written.find("object Panel"));
  for (const char* line : {"Font.Charset = EASTEUROPE_CHARSET", "Font.Name = 'Arial'", "Font.Style = [fsBold, fsItalic]",
                           "ParentFont = False"}) {
    EXPECT_NE(panel.find(line), std::string::npos) << line << " in\n" << written;
  }
  const std::string plainBlock = written.substr(written.find("object Plain"));
  // Searching for the bare word covers ParentFont as well: a control that follows its parent
  // writes neither.
  EXPECT_EQ(plainBlock.find("Font"), std::string::npos) << written;
  // Height already holds the size, so writing both would store one value twice.
  EXPECT_EQ(written.find("Font.Size"), std::string::npos) << written;
  EXPECT_EQ(form.find("ParentFont"), std::string::npos) << written;

  // The copy takes the name Form from the text, so the original has to go first.
  FreeAndNil(FForm);
  TForm* copy = New<TForm>(Application, CreateNew);
  ReadFormFile(written, copy);
  ExpectFont(copy->Font(), "MS Sans Serif", -12, clBlack);
  auto* copiedPanel = As<TPanel>(copy->FindComponent("Panel"));
  auto* copiedPlain = As<TPanel>(copy->FindComponent("Plain"));
  ASSERT_NE(copiedPanel, nullptr);
  ASSERT_NE(copiedPlain, nullptr);
  EXPECT_FALSE(copiedPanel->ParentFont());
  ExpectFont(copiedPanel->Font(), "Arial", -12, clBlack);
  EXPECT_EQ(copiedPanel->Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(copiedPanel->Font()->Charset(), TFontCharset(238));
  EXPECT_TRUE(copiedPlain->ParentFont());
  ExpectFont(copiedPlain->Font(), "MS Sans Serif", -12, clBlack);
  // Writing the copy again gives the same text, which also covers properties not checked one by
  // one above.
  EXPECT_EQ(Written(copy), written);
  Free(copy);
}

TEST_F(FontTest, AFontsSizeInAFormFileSetsItsHeight) {
  TForm* read = New<TForm>(Application, CreateNew);
  ReadFormFile("object Sized: TForm\n  Font.Size = 12\n  Font.Charset = 204\n  Font.Style = [fsUnderline]\nend\n", read);
  // 12 points at 96 pixels an inch are 12 * 96 / 72 = 16 pixels, negative as a character height.
  // Only the height is written back, and the charset read as a number returns as its name.
  EXPECT_EQ(read->Font()->Height(), -16);
  EXPECT_EQ(read->Font()->Size(), 12);
  EXPECT_EQ(read->Font()->Charset(), TFontCharset(204));
  EXPECT_EQ(read->Font()->Style(), TFontStyles{fsUnderline});
  const std::string written = Written(read);
  EXPECT_NE(written.find("Font.Height = -16"), std::string::npos) << written;
  EXPECT_NE(written.find("Font.Charset = RUSSIAN_CHARSET"), std::string::npos) << written;
  Free(read);
}

TEST(FontCharsetTest, NamedCharsetsAndOthersByNumber) {
  struct TCase {
    std::int32_t Charset;
    const char* Name;
  };
  for (const TCase& c : {TCase{0, "ANSI_CHARSET"}, TCase{1, "DEFAULT_CHARSET"}, TCase{2, "SYMBOL_CHARSET"},
                         TCase{128, "SHIFTJIS_CHARSET"}, TCase{255, "OEM_CHARSET"}}) {
    std::string ident;
    EXPECT_TRUE(CharsetToIdent(c.Charset, ident));
    EXPECT_EQ(ident, c.Name);
    // Starts at a value that no case has, so that ANSI_CHARSET's 0 can't pass without being set.
    std::int32_t back = -1;
    // The lower case name shows that identifiers are matched whatever their case.
    EXPECT_TRUE(IdentToCharset(LowerCase(c.Name), back));
    EXPECT_EQ(back, c.Charset);
  }
  std::string ident;
  EXPECT_FALSE(CharsetToIdent(3, ident));
  std::int32_t value = 0;
  EXPECT_FALSE(IdentToCharset("NO_CHARSET", value));
}

// TextRect on a bitmap's canvas.
class TextRectTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    FBitmap = NewOwned<TBitmap>();
    FBitmap->SetWidth(120);
    FBitmap->SetHeight(60);
    FCanvas = FBitmap->Canvas();
    FCanvas->Brush()->SetColor(clWhite);
    FCanvas->FillRect(Rect(0, 0, 120, 60));
    FCanvas->Font()->SetColor(clRed);
    // Measured with the canvas's first font; a test that changes the font compares against this
    // older cell. A width of 0 means there is no font to draw with, and the tests skip.
    FCell = FCanvas->TextExtent("Mid");
  }

  // The smallest rectangle of pixels that are not white.
  TRect Ink() {
    // Starts inside out, so the first pixel found sets all four sides: (15, 8) gives 15, 8, 16, 9.
    // Right and bottom lie one past the last pixel, hence the + 1 below.
    TRect ink = Rect(120, 60, 0, 0);
    for (std::int32_t y = 0; y < 60; ++y) {
      for (std::int32_t x = 0; x < 120; ++x) {
        if (FCanvas->Pixels(x, y) == clWhite) continue;
        ink = Rect(std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1));
      }
    }
    // Without ink the rectangle is still inside out and counts as empty; it is returned as zeros
    // so that tests can compare it with TRect{}.
    return IsRectEmpty(ink) ? TRect{} : ink;
  }

  TOwned<TBitmap> FBitmap;
  // Belongs to the bitmap, so it is not freed here and lasts only as long as FBitmap.
  TCanvas* FCanvas = nullptr;
  TSize FCell;
};

TEST_F(TextRectTest, CalcRectGivesTheTextsRectangleAndDrawsNothing) {
  if (FCell.cx == 0) GTEST_SKIP() << "no font file to draw text with";
  TRect r = Rect(10, 5, 110, 55);
  FCanvas->TextRect(r, "Mid", DT_SINGLELINE | DT_CALCRECT);
  // The corner stays and the far sides move in to the text: a cell of 20 by 13 would give 10, 5,
  // 30, 18.
  EXPECT_EQ(r, Rect(10, 5, 10 + FCell.cx, 5 + FCell.cy));
  EXPECT_EQ(Ink(), TRect{});

  // Broken into words where the width ends: two lines as wide as the widest.
  const std::int32_t wide = FCanvas->TextWidth("Mid Mid");
  // One pixel too narrow for both words, which forces the break. The height of 0 has to grow to
  // two lines, and the width shrinks to a single word.
  TRect wrapped = Rect(0, 0, wide - 1, 0);
  FCanvas->TextRect(wrapped, "Mid Mid", DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(wrapped.Bottom, 2 * FCell.cy);
  EXPECT_EQ(wrapped.Right, FCell.cx);

  // The font in force is the canvas's.
  FCanvas->Font()->SetHeight(-22);
  TRect bigger = Rect(0, 0, 100, 0);
  FCanvas->TextRect(bigger, "Mid", DT_SINGLELINE | DT_CALCRECT);
  EXPECT_GT(bigger.Bottom, FCell.cy);
}

TEST_F(TextRectTest, TextIsPlacedByTheFormatInTheFontsColour) {
  if (FCell.cx == 0) GTEST_SKIP() << "no font file to draw text with";
  const TRect box = Rect(10, 5, 110, 55);
  struct TCase {
    const char* Name;
    UINT Format;
    std::int32_t CellLeft;
    std::int32_t CellTop;
  };
  // The box is 100 wide and 50 high. With a cell of 20 by 13, centring gives a left of 10 + 80 / 2
  // = 50, right and bottom give 90 and 42, and vertical centring gives a top of 5 + 37 / 2 = 23.
  const TCase cases[] = {
      {"left top", DT_SINGLELINE, 10, 5},
      {"centre", DT_SINGLELINE | DT_CENTER, 10 + (100 - FCell.cx) / 2, 5},
      {"right bottom", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 110 - FCell.cx, 55 - FCell.cy},
      {"vertical centre", DT_SINGLELINE | DT_VCENTER, 10, 5 + (50 - FCell.cy) / 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The pass before left the brush clear. The loop relies on SetColor making it solid again, or
    // FillRect would not wipe out the earlier text.
    FCanvas->Brush()->SetColor(clWhite);
    FCanvas->FillRect(Rect(0, 0, 120, 60));
    FCanvas->Brush()->SetStyle(bsClear);
    TRect r = box;
    FCanvas->TextRect(r, "Mid", c.Format);
    EXPECT_EQ(r, box) << "drawing leaves the rectangle";
    const TRect ink = Ink();
    ASSERT_FALSE(IsRectEmpty(ink));
    // The ink is held within the cell and not equal to it, as the letters needn't touch the cell's
    // edges.
    EXPECT_GE(ink.Left, c.CellLeft);
    EXPECT_LE(ink.Right, c.CellLeft + FCell.cx);
    EXPECT_GE(ink.Top, c.CellTop);
    EXPECT_LE(ink.Bottom, c.CellTop + FCell.cy);
    // One pixel of pure red is enough, since smoothed edges may mix the colour with the
    // background.
    bool red = false;
    for (std::int32_t y = ink.Top; y < ink.Bottom && !red; ++y) {
      for (std::int32_t x = ink.Left; x < ink.Right && !red; ++x) red = FCanvas->Pixels(x, y) == clRed;
    }
    EXPECT_TRUE(red) << "the text is in the font's colour";
  }
}

TEST_F(TextRectTest, ASolidBrushFillsTheTextsCellAndAClearOneLeavesTheBackground) {
  if (FCell.cx == 0) GTEST_SKIP() << "no font file to draw text with";
  FCanvas->Brush()->SetColor(clBlue);
  TRect r = Rect(10, 5, 110, 55);
  FCanvas->TextRect(r, "Mid", DT_SINGLELINE);
  std::int32_t blue = 0;
  for (std::int32_t y = 5; y < 5 + FCell.cy; ++y) {
    for (std::int32_t x = 10; x < 10 + FCell.cx; ++x) blue += FCanvas->Pixels(x, y) == clBlue;
  }
  // More than half, not the whole cell, because the letters cover part of the blue.
  EXPECT_GT(blue, FCell.cx * FCell.cy / 2);
  // Two pixels right of the cell but still inside the rectangle passed, so this tells filling the
  // cell from filling the rectangle.
  EXPECT_EQ(FCanvas->Pixels(10 + FCell.cx + 2, 5), clWhite) << "only the text's cell";

  FCanvas->Brush()->SetColor(clWhite);
  FCanvas->FillRect(Rect(0, 0, 120, 60));
  FCanvas->Brush()->SetColor(clBlue);
  // Comes after the colour, as setting the colour of a clear brush would make it solid again.
  FCanvas->Brush()->SetStyle(bsClear);
  r = Rect(10, 5, 110, 55);
  FCanvas->TextRect(r, "Mid", DT_SINGLELINE);
  std::int32_t white = 0;
  for (std::int32_t y = 5; y < 5 + FCell.cy; ++y) {
    for (std::int32_t x = 10; x < 10 + FCell.cx; ++x) {
      white += FCanvas->Pixels(x, y) == clWhite;
      EXPECT_NE(FCanvas->Pixels(x, y), clBlue) << x << "," << y;
    }
  }
  EXPECT_GT(white, FCell.cx * FCell.cy / 2);
}

}  // namespace font_test
