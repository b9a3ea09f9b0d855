// Bevels, shapes, images, panels and notebooks: their defaults, their
// form-file properties, and what they paint on a form of the headless host.

#include "platform/vcl/ExtCtrls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

namespace {

// Picture pixels are 0x00RRGGBB.
std::uint32_t ToPixel(COLORREF color) {
  // A COLORREF keeps red in its lowest byte, so the channels are taken apart and put back in the
  // opposite order: RGB(255, 0, 0) is 0x0000FF as a COLORREF and comes out as 0xFF0000.
  return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}
// System colours such as clBtnFace are indexes rather than colour values, so ColorToRGB has to
// resolve them before the bytes can be swapped.
std::uint32_t ToPixel(TColor color) { return ToPixel(ColorToRGB(color)); }

const std::uint32_t kShadow = ToPixel(clBtnShadow);
const std::uint32_t kHighlight = ToPixel(clBtnHighlight);
const std::uint32_t kFace = ToPixel(clBtnFace);
const std::uint32_t kWhite = 0xFFFFFF;
const std::uint32_t kBlack = 0x000000;
const std::uint32_t kRed = 0xFF0000;
const std::uint32_t kBlue = 0x0000FF;

// Carriage returns are dropped so that the text can be compared with literals whose lines end in a
// plain "\n".
std::string Written(TComponent* component) { return WithoutCarriageReturns(FormFileText(component)); }

// A pixel of the control's rectangle, given in its own coordinates.
struct TPixelCheck {
  // Zero-based, so the last column of a control 20 pixels wide is X = 19.
  std::int32_t X, Y;
  std::uint32_t Expected;
};

// Fixture for the painting and form-file tests. A test puts controls on FForm, calls Paint, and
// then reads single pixels back through PixelOf, which goes by way of FormPixel to the picture the
// window system holds.
class ExtCtrlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The host and the clock are chosen before the units are opened and the form is made, so the
    // form belongs to the headless host from the start.
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &ExtCtrlsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("ExtCtrls");
    FForm->SetBounds(50, 50, 320, 240);
  }
  void TearDown() override { FUnits.reset(); }

  // A white panel without bevels over the whole form, for graphic controls.
  TPanel* NewHost() {
    // The form owns the panel and is its parent too. With no bevel and alClient the panel's
    // coordinates match those of the form's client area, and an untouched pixel reads as kWhite,
    // so a control's own drawing stands out.
    TPanel* host = New<TPanel>(FForm);
    host->SetName("Host");
    host->SetBevelOuter(bvNone);
    host->SetColor(clWhite);
    host->SetAlign(alClient);
    host->SetParent(FForm);
    return host;
  }

  // Shows the form and lets every window paint.
  void Paint() {
    // Changes made before this call are on the screen after it, because ProcessMessages delivers
    // the pending paint messages before it returns. Once the form is visible, ProcessMessages
    // alone is enough, and several tests rely on that.
    FForm->Show();
    Application->ProcessMessages();
  }

  // A pixel of the form's client area as the window system holds it.
  std::uint32_t FormPixel(std::int32_t x, std::int32_t y) {
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(FForm->Handle(), picture));
    // Pitch is counted in bytes, so the row is found through a byte pointer and only then read as
    // 32-bit pixels. Origin shifts client coordinates to their place within the picture.
    const auto* row = reinterpret_cast<const std::uint8_t*>(picture.Pixels) + (picture.Origin.Y + y) * picture.Pitch;
    // The mask drops the top byte, which is no part of the 0x00RRGGBB value that the constants
    // hold.
    return reinterpret_cast<const std::uint32_t*>(row)[picture.Origin.X + x] & 0xFFFFFF;
  }

  // A pixel of a control, in the control's coordinates.
  std::uint32_t PixelOf(TControl* control, std::int32_t x, std::int32_t y) {
    // Left and Top are relative to the parent, so the point goes from the parent's client area to
    // the screen and back into the form's. This also works for controls without a window of their
    // own, such as bevels and shapes. For a bevel at (10, 10) on the host, its pixel (19, 9) is
    // the form's (29, 19).
    TPoint at = FForm->ScreenToClient(control->Parent()->ClientToScreen(Point(control->Left() + x, control->Top() + y)));
    return FormPixel(at.X, at.Y);
  }

  // Mismatches do not stop the loop, so one run reports all wrong pixels of a case along with
  // their coordinates.
  void ExpectPixels(TControl* control, const std::vector<TPixelCheck>& checks) {
    for (const TPixelCheck& check : checks) {
      EXPECT_EQ(PixelOf(control, check.X, check.Y), check.Expected)
          << std::hex << "at " << std::dec << check.X << "," << check.Y;
    }
  }

  // The smallest rectangle of the control's pixels inside area that differ
  // from background; empty when there are none.
  TRect InkBounds(TControl* control, const TRect& area, std::uint32_t background) {
    // The rectangle starts inside out, so the first differing pixel sets all four sides. In an
    // area of (0, 0, 10, 10) a lone pixel at (3, 4) gives (3, 4, 4, 5).
    TRect ink = Rect(area.Right, area.Bottom, area.Left, area.Top);
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        if (PixelOf(control, x, y) == background) continue;
        // Right and Bottom are exclusive, hence the + 1.
        ink = Rect(std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1));
      }
    }
    // Without a differing pixel the rectangle is still inside out, which IsRectEmpty counts as
    // empty, and a plain zero rectangle is returned instead.
    return IsRectEmpty(ink) ? TRect{} : ink;
  }

  // Optional, so that the scope can open in SetUp after the host is chosen and close in TearDown
  // rather than with the fixture object.
  std::optional<TUnitScope> FUnits;
  // Application is the owner; the fixture just points to the form.
  TForm* FForm = nullptr;
};

// -- defaults and form files

TEST_F(ExtCtrlsTest, NewControlsHaveTheirDefaultsAndWriteOnlyTheirBounds) {
  // The controls get no parent in this test: defaults and written text are checked without a
  // window being shown.
  TBevel* bevel = New<TBevel>(FForm);
  EXPECT_EQ(bevel->Shape(), bsBox);
  EXPECT_EQ(bevel->Style(), bsLowered);
  TShape* shape = New<TShape>(FForm);
  EXPECT_EQ(shape->Shape(), stRectangle);
  EXPECT_EQ(shape->Pen()->Color(), clBlack);
  EXPECT_EQ(shape->Pen()->Width(), 1);
  EXPECT_EQ(shape->Brush()->Color(), clWhite);
  EXPECT_EQ(shape->Brush()->Style(), bsSolid);
  TImage* image = New<TImage>(FForm);
  EXPECT_FALSE(image->Center());
  EXPECT_FALSE(image->Stretch());
  EXPECT_EQ(image->Picture()->Graphic(), nullptr);
  TPanel* panel = New<TPanel>(FForm);
  EXPECT_EQ(panel->Alignment(), taCenter);
  EXPECT_EQ(panel->BevelInner(), bvNone);
  EXPECT_EQ(panel->BevelOuter(), bvRaised);
  EXPECT_EQ(panel->BevelWidth(), 1);
  EXPECT_EQ(panel->BorderWidth(), 0);
  EXPECT_EQ(panel->BorderStyle(), bsNone);
  EXPECT_EQ(panel->Color(), clBtnFace);
  EXPECT_TRUE(panel->ControlStyle().Contains(csAcceptsControls));
  EXPECT_TRUE(panel->ControlStyle().Contains(csOpaque));

  // What a new control holds is what its table calls default: nothing else is written.
  struct TCase {
    // The expected size stands beside the class name because the bounds are the one part of the
    // text that differs between the classes.
    TControl* Control;
    const char* Class;
    std::int32_t Width, Height;
  };
  const TCase cases[] = {
      {bevel, "TBevel", 50, 50},
      {shape, "TShape", 65, 65},
      {image, "TImage", 105, 105},
      {panel, "TPanel", 185, 41},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class);
    // Drops the leading T, so "TBevel" is named "Bevel".
    const std::string name = std::string(c.Class).substr(1);
    // The whole text is compared, so a property whose initial value disagrees with its declared
    // default shows up as an extra line and fails the test. For the panel this also means that no
    // Caption or TabOrder line may appear.
    const std::string expected = Format("object %s: %s\n  Left = 0\n  Top = 0\n  Width = %d\n  Height = %d\nend\n",
                                        {name, c.Class, c.Width, c.Height});
    c.Control->SetName(name);
    EXPECT_EQ(Written(c.Control), expected);
  }
}

TEST_F(ExtCtrlsTest, FormFilesMakeTheControlsByClassNameAndWriteThemBackTheSame) {
  // Every published property of the four classes, none at its default.
  const std::string children =
      "  object Panel1: TPanel\n"
      "    Left = 16\n"
      "    Top = 16\n"
      "    Width = 241\n"
      "    Height = 241\n"
      "    TabOrder = 0\n"
      "    Align = alLeft\n"
      "    Alignment = taRightJustify\n"
      "    BevelInner = bvLowered\n"
      "    BevelOuter = bvNone\n"
      "    BevelWidth = 3\n"
      "    BorderStyle = bsSingle\n"
      "    BorderWidth = 2\n"
      "    Caption = 'Inside'\n"
      "    Color = clWhite\n"
      "    Enabled = False\n"
      "    Visible = False\n"
      "    object Bevel2: TBevel\n"
      "      Left = 7\n"
      "      Top = 232\n"
      "      Width = 227\n"
      "      Height = 2\n"
      "      Align = alBottom\n"
      "      Shape = bsTopLine\n"
      "      Style = bsRaised\n"
      "      Visible = False\n"
      "    end\n"
      "    object Shape: TShape\n"
      "      Left = 6\n"
      "      Top = 7\n"
      "      Width = 30\n"
      "      Height = 40\n"
      "      Enabled = False\n"
      "      Shape = stRoundSquare\n"
      "    end\n"
      "    object ViewBox: TImage\n"
      "      Left = 6\n"
      "      Top = 6\n"
      "      Width = 228\n"
      "      Height = 228\n"
      "      Center = True\n"
      "      Enabled = False\n"
      "      Stretch = True\n"
      "    end\n"
      "  end\n";
  // A separate form is read into, so that the components found below can have come from the text
  // alone.
  TForm* form = New<TForm>(Application, CreateNew);
  ReadFormFile("object Other: TForm\n" + children + "end\n", form);

  auto* panel = dynamic_cast<TPanel*>(form->FindComponent("Panel1"));
  auto* bevel = dynamic_cast<TBevel*>(form->FindComponent("Bevel2"));
  auto* shape = dynamic_cast<TShape*>(form->FindComponent("Shape"));
  auto* image = dynamic_cast<TImage*>(form->FindComponent("ViewBox"));
  // Stops the test before the pointers are used if a class name was not recognised or a component
  // was not found.
  ASSERT_TRUE(panel && bevel && shape && image);
  EXPECT_EQ(panel->Parent(), form);
  EXPECT_EQ(image->Parent(), panel);
  EXPECT_EQ(panel->Alignment(), taRightJustify);
  EXPECT_EQ(panel->BevelInner(), bvLowered);
  EXPECT_EQ(panel->BevelOuter(), bvNone);
  EXPECT_EQ(panel->BevelWidth(), 3);
  EXPECT_EQ(panel->BorderStyle(), bsSingle);
  EXPECT_EQ(panel->BorderWidth(), 2);
  EXPECT_EQ(panel->Caption(), "Inside");
  EXPECT_EQ(panel->Color(), clWhite);
  EXPECT_EQ(bevel->Shape(), bsTopLine);
  EXPECT_EQ(bevel->Style(), bsRaised);
  EXPECT_EQ(shape->Shape(), stRoundSquare);
  EXPECT_TRUE(image->Center());
  EXPECT_TRUE(image->Stretch());
  // The aligned bevel sits at the bottom of what the edge, the bevel and the border leave.
  EXPECT_EQ(bevel->BoundsRect(), Rect(7, 232, 234, 234));

  const std::string again = Written(form);
  // The form's own line starts without indentation, so the first match is the panel. The form's
  // own properties before it are skipped, since the text that was read did not give them.
  const std::size_t start = again.find("  object ");
  ASSERT_NE(start, std::string::npos) << again;
  // Everything from the first child to the end must match, so the order of the properties and the
  // nesting count as well as the values.
  EXPECT_EQ(again.substr(start), children + "end\n");
}

TEST_F(ExtCtrlsTest, ShapePenAndBrushGoThroughFormFiles) {
  // Properties of the pen and the brush are written under dotted names. The block is searched for
  // as one piece with its closing "end", so an additional property between these lines would fail
  // the test.
  const std::string shapeText =
      "  object Shape2: TShape\n"
      "    Left = 0\n"
      "    Top = 0\n"
      "    Width = 65\n"
      "    Height = 65\n"
      "    Brush.Color = clLime\n"
      "    Brush.Style = bsCross\n"
      "    Pen.Width = 2\n"
      "  end\n";
  TForm* form = New<TForm>(Application, CreateNew);
  ReadFormFile("object Other: TForm\n" + shapeText + "end\n", form);
  auto* shape = dynamic_cast<TShape*>(form->FindComponent("Shape2"));
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Brush()->Color(), clLime);
  EXPECT_EQ(shape->Brush()->Style(), bsCross);
  EXPECT_EQ(shape->Pen()->Width(), 2);
  const std::string again = Written(form);
  EXPECT_NE(again.find(shapeText), std::string::npos) << again;
}

TEST_F(ExtCtrlsTest, AnImagesPictureGoesThroughItsFormFileWithItsPixels) {
  TImage* image = New<TImage>(FForm);
  image->SetName("ViewBox");
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  // Unequal sides and a single marked pixel in the last column of the last row make swapped
  // dimensions or reversed rows show up after reading.
  bitmap->SetWidth(3);
  bitmap->SetHeight(2);
  bitmap->Canvas()->SetPixels(2, 1, clRed);
  image->Picture()->SetGraphic(bitmap.get());

  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  // The pixels are compared by way of the binary stream; of the text form just the presence of the
  // picture's data is checked.
  binary->WriteComponent(image);
  EXPECT_NE(Written(image).find("Picture.Data = {"), std::string::npos);
  // Writing leaves the position at the end of the stream, so it has to go back to the start before
  // reading.
  binary->SetPosition(0);
  // Made without an owner, so that the TOwned handle alone is responsible for freeing it.
  TOwned<TImage> copy = NewOwned<TImage>(nullptr);
  binary->ReadComponent(copy.get());
  // The cast also checks that the picture was rebuilt as the right class of graphic, not merely
  // that there is one.
  auto* read = dynamic_cast<TBitmap*>(copy->Picture()->Graphic());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Width(), 3);
  EXPECT_EQ(read->Height(), 2);
  EXPECT_EQ(read->Canvas()->Pixels(2, 1), clRed);
  // Pixels that were not set are black in a new bitmap and must come back black.
  EXPECT_EQ(read->Canvas()->Pixels(0, 0), clBlack);
}

TEST_F(ExtCtrlsTest, PanelBevelAndBorderWidthsKeepTheirLowerLimits) {
  TPanel* panel = New<TPanel>(FForm);
  // Values below the limit are raised to it rather than refused: a bevel width of 0 becomes 1, and
  // a border width of -4 becomes 0.
  panel->SetBevelWidth(0);
  EXPECT_EQ(panel->BevelWidth(), 1);
  panel->SetBorderWidth(-4);
  EXPECT_EQ(panel->BorderWidth(), 0);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  panel->SetBorderWidth(3);
  panel->SetBorderStyle(bsSingle);
  // The new panel measures 185 by 41, so 9 off each side leaves 176 and 32 as the right and bottom
  // edges. The outer bevel counts although it was not set, because bvRaised is the default.
  EXPECT_EQ(panel->InsideRect(), Rect(9, 9, 176, 32));  // 2 edge + 2 outer + 3 border + 2 inner
}

// -- painting

TEST_F(ExtCtrlsTest, BevelsDrawShadowAndHighlightOnTheirEdges) {
  TPanel* host = NewHost();
  struct TCase {
    const char* Name;
    TBevelShape Shape;
    TBevelStyle Style;
    std::vector<TPixelCheck> Checks;  // on a 20x10 bevel
  };
  // A box is one pixel thick, and its right edge takes the top right corner. A frame is two
  // rectangles one pixel apart, the first from (0, 0) to (18, 8) and the second from (1, 1) to
  // (19, 9), which is why (19, 0) stays white. The lines are two pixels thick: on a height of 10
  // the bottom line takes rows 8 and 9. Raised swaps the two colours.
  const TCase cases[] = {
      {"lowered box",
       bsBox,
       bsLowered,
       {{0, 0, kShadow}, {10, 0, kShadow}, {0, 5, kShadow}, {0, 9, kShadow}, {19, 0, kHighlight}, {19, 5, kHighlight},
        {10, 9, kHighlight}, {19, 9, kHighlight}, {10, 5, kWhite}, {1, 1, kWhite}}},
      {"raised box",
       bsBox,
       bsRaised,
       {{0, 0, kHighlight}, {10, 0, kHighlight}, {0, 5, kHighlight}, {19, 0, kShadow}, {19, 5, kShadow},
        {10, 9, kShadow}, {10, 5, kWhite}}},
      {"lowered frame",
       bsFrame,
       bsLowered,
       {{0, 0, kShadow}, {1, 1, kHighlight}, {18, 5, kShadow}, {19, 5, kHighlight}, {5, 8, kShadow},
        {5, 9, kHighlight}, {19, 0, kWhite}, {10, 5, kWhite}}},
      {"lowered top line", bsTopLine, bsLowered, {{5, 0, kShadow}, {19, 0, kShadow}, {5, 1, kHighlight}, {5, 2, kWhite}}},
      {"raised bottom line", bsBottomLine, bsRaised, {{5, 7, kWhite}, {5, 8, kHighlight}, {5, 9, kShadow}}},
      {"lowered left line", bsLeftLine, bsLowered, {{0, 5, kShadow}, {1, 5, kHighlight}, {2, 5, kWhite}}},
      {"raised right line", bsRightLine, bsRaised, {{17, 5, kWhite}, {18, 5, kHighlight}, {19, 5, kShadow}}},
      {"spacer", bsSpacer, bsLowered, {{0, 0, kWhite}, {19, 9, kWhite}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBevel* bevel = New<TBevel>(FForm);
    bevel->SetBounds(10, 10, 20, 10);
    bevel->SetShape(c.Shape);
    bevel->SetStyle(c.Style);
    bevel->SetParent(host);
    // The cases share one spot on the host, so the host is painted white again before the next
    // bevel is judged.
    host->Invalidate();
    Paint();
    ExpectPixels(bevel, c.Checks);
    // Removes the bevel from the host, so that it cannot paint along with the next case's bevel.
    Free(bevel);
  }
}

TEST_F(ExtCtrlsTest, ShapesDrawTheirOutlineWithThePenAndFillWithTheBrush) {
  TPanel* host = NewHost();
  TShape* shape = New<TShape>(FForm);
  shape->SetBounds(100, 10, 20, 20);
  shape->Brush()->SetColor(clRed);
  shape->SetParent(host);
  Paint();
  // The outline covers rows and columns 0 and 19, and the fill starts right next to it at 1 and
  // ends at 18.
  ExpectPixels(shape, {{0, 0, kBlack}, {19, 0, kBlack}, {0, 19, kBlack}, {19, 19, kBlack}, {10, 0, kBlack},
                       {1, 1, kRed}, {10, 10, kRed}, {18, 18, kRed}});

  // A wide pen stays inside the bounds; a clear brush leaves the inside alone.
  shape->Pen()->SetWidth(2);
  shape->Brush()->SetStyle(bsClear);
  // There is no Invalidate here: a change to the pen or the brush has to make the shape repaint by
  // itself.
  Application->ProcessMessages();
  // Two pixels of pen cover columns 0 and 1 on the left and 18 and 19 on the right. Column 2 shows
  // the host's white through the clear brush.
  ExpectPixels(shape, {{0, 10, kBlack}, {1, 10, kBlack}, {18, 10, kBlack}, {19, 10, kBlack}, {10, 0, kBlack},
                       {10, 19, kBlack}, {2, 10, kWhite}, {10, 10, kWhite}});

  // Rounded corners leave the corner pixels out.
  shape->Pen()->SetWidth(1);
  shape->Brush()->SetStyle(bsSolid);
  shape->SetShape(stRoundRect);
  Application->ProcessMessages();
  ExpectPixels(shape, {{0, 0, kWhite}, {19, 0, kWhite}, {0, 19, kWhite}, {19, 19, kWhite}, {10, 0, kBlack},
                       {0, 10, kBlack}, {19, 10, kBlack}, {10, 19, kBlack}, {10, 10, kRed}, {2, 2, kRed}});

  // A circle takes the largest centred square.
  shape->Pen()->SetWidth(1);
  shape->Brush()->SetStyle(bsSolid);
  shape->SetShape(stCircle);
  shape->SetBounds(100, 10, 40, 20);
  Application->ProcessMessages();
  // In bounds of 40 by 20 the square has a side of 20 and begins at (40 - 20) / 2 = 10, so the
  // circle touches columns 10 and 29. Pixel (11, 1) lies inside that square but outside the
  // circle.
  ExpectPixels(shape, {{5, 10, kWhite}, {34, 10, kWhite}, {10, 10, kBlack}, {29, 10, kBlack}, {20, 10, kRed},
                       {11, 1, kWhite}, {20, 0, kBlack}});
}

TEST_F(ExtCtrlsTest, ImagesDrawThePictureAtItsSizeCentredOrStretched) {
  TPanel* host = NewHost();
  TImage* image = New<TImage>(FForm);
  image->SetBounds(150, 10, 20, 20);
  image->SetParent(host);
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetWidth(4);
  bitmap->SetHeight(4);
  bitmap->Canvas()->Brush()->SetColor(clBlue);
  bitmap->Canvas()->FillRect(Rect(0, 0, 4, 4));
  // One red corner on a blue bitmap shows where the picture begins and how far a single pixel of
  // it is stretched.
  bitmap->Canvas()->SetPixels(0, 0, clRed);
  image->Picture()->SetGraphic(bitmap.get());

  struct TCase {
    const char* Name;
    bool Center, Stretch;
    std::vector<TPixelCheck> Checks;
  };
  // Centred, the 4-pixel bitmap starts at (20 - 4) / 2 = 8 and ends at 11. Stretched to 20, one
  // bitmap pixel covers 5 by 5, so red reaches from 0 to 4 and blue begins at 5.
  const TCase cases[] = {
      {"at its size", false, false, {{0, 0, kRed}, {1, 1, kBlue}, {3, 3, kBlue}, {4, 4, kWhite}, {10, 10, kWhite}}},
      {"centred", true, false, {{7, 7, kWhite}, {8, 8, kRed}, {9, 9, kBlue}, {11, 11, kBlue}, {12, 12, kWhite}}},
      {"stretched", false, true, {{0, 0, kRed}, {4, 4, kRed}, {5, 5, kBlue}, {19, 19, kBlue}, {19, 0, kBlue}}},
      {"stretched wins over centred", true, true, {{0, 0, kRed}, {4, 4, kRed}, {5, 5, kBlue}, {19, 19, kBlue}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    image->SetCenter(c.Center);
    image->SetStretch(c.Stretch);
    Paint();
    ExpectPixels(image, c.Checks);
  }

  // A picture changed in place repaints the image.
  image->Picture()->Bitmap()->Canvas()->SetPixels(0, 0, clBlue);
  // The last case left the image stretched, so its corner still shows the bitmap's pixel (0, 0).
  // With no Invalidate call, the new colour appears only if the change in the bitmap reaches the
  // image.
  Application->ProcessMessages();
  EXPECT_EQ(PixelOf(image, 0, 0), kBlue);
}

TEST_F(ExtCtrlsTest, PanelsDrawTheirEdgeBevelsAndBorderFromTheOutsideIn) {
  // The single border is a sunken edge two pixels wide, drawn in four system colours: shadow and
  // dark shadow at the top and left, highlight and light at the bottom and right, each pair named
  // from the outside in.
  const std::uint32_t edgeOuterTop = ToPixel(GetSysColor(COLOR_3DSHADOW));
  const std::uint32_t edgeInnerTop = ToPixel(GetSysColor(COLOR_3DDKSHADOW));
  const std::uint32_t edgeOuterBottom = ToPixel(GetSysColor(COLOR_3DHIGHLIGHT));
  const std::uint32_t edgeInnerBottom = ToPixel(GetSysColor(COLOR_3DLIGHT));
  struct TCase {
    const char* Name;
    std::function<void(TPanel*)> Setup;
    std::vector<TPixelCheck> Checks;  // on a 100x40 panel
  };
  // In the second case the outer bevel takes columns 0 and 1, the border 2 to 4 and the inner
  // bevel 5 and 6. From the right these are 99 and 98, 97 to 95, and 94 and 93. In the first case
  // the bottom left corner has the colour of the bottom edge, whereas a lowered TBevel gives that
  // corner the colour of its left edge.
  const TCase cases[] = {
      {"raised outer bevel",
       [](TPanel*) {},
       {{0, 0, kHighlight}, {50, 0, kHighlight}, {0, 20, kHighlight}, {99, 0, kShadow}, {99, 20, kShadow},
        {0, 39, kShadow}, {50, 39, kShadow}, {1, 1, kFace}, {98, 38, kFace}}},
      {"lowered outer, border, raised inner, two pixels each",
       [](TPanel* p) {
         p->SetBevelOuter(bvLowered);
         p->SetBevelInner(bvRaised);
         p->SetBevelWidth(2);
         p->SetBorderWidth(3);
         p->SetColor(clWhite);
       },
       {{0, 20, kShadow}, {1, 20, kShadow}, {2, 20, kWhite}, {4, 20, kWhite}, {5, 20, kHighlight},
        {6, 20, kHighlight}, {7, 20, kWhite}, {99, 20, kHighlight}, {98, 20, kHighlight}, {97, 20, kWhite},
        {94, 20, kShadow}, {93, 20, kShadow}, {92, 20, kWhite}, {50, 0, kShadow}, {50, 39, kHighlight},
        {50, 6, kHighlight}, {50, 33, kShadow}}},
      {"single border, no bevel",
       [](TPanel* p) {
         p->SetBevelOuter(bvNone);
         p->SetBorderStyle(bsSingle);
         p->SetColor(clWhite);
       },
       {{0, 20, edgeOuterTop}, {1, 20, edgeInnerTop}, {2, 20, kWhite}, {99, 20, edgeOuterBottom},
        {98, 20, edgeInnerBottom}, {97, 20, kWhite}, {50, 0, edgeOuterTop}, {50, 39, edgeOuterBottom}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPanel* panel = New<TPanel>(FForm);
    panel->SetBounds(10, 100, 100, 40);
    // The panel is set up before it gets a parent, so its first painting already shows the case's
    // settings.
    c.Setup(panel);
    panel->SetParent(FForm);
    Paint();
    ExpectPixels(panel, c.Checks);
    Free(panel);
  }
}

TEST_F(ExtCtrlsTest, PanelCaptionsAreCentredVerticallyAndPlacedByAlignment) {
  // A bitmap of one pixel is enough here, since it is needed just for a canvas to measure text on.
  // The positions worked out below hold as long as that canvas and a new panel use the same font.
  TOwned<TBitmap> measure = NewOwned<TBitmap>();
  measure->SetWidth(1);
  measure->SetHeight(1);
  const TSize cell = measure->Canvas()->TextExtent("Mid");
  if (cell.cx == 0) GTEST_SKIP() << "no font file to draw text with";

  TPanel* panel = New<TPanel>(FForm);
  panel->SetBounds(10, 100, 120, 40);
  panel->SetCaption("Mid");
  panel->SetParent(FForm);
  // With the default bevel of 1 this is (1, 1, 119, 39). A cell 20 wide and 13 high would start at
  // row (1 + 39 - 13) / 2 = 13, and at column 50 when centred, 1 on the left or 99 on the right.
  const TRect inside = panel->InsideRect();
  const std::int32_t cellTop = (inside.Top + inside.Bottom - cell.cy) / 2;
  struct TCase {
    TAlignment Alignment;
    std::int32_t CellLeft;
  };
  const TCase cases[] = {
      {taCenter, (inside.Left + inside.Right - cell.cx) / 2},
      {taLeftJustify, inside.Left},
      {taRightJustify, inside.Right - cell.cx},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(EnumInfo<TAlignment>().NameOf(c.Alignment));
    panel->SetAlignment(c.Alignment);
    Paint();
    // The search is limited to the inside, because the bevel's pixels also differ from the face
    // and would count as ink.
    const TRect ink = InkBounds(panel, inside, kFace);
    ASSERT_FALSE(IsRectEmpty(ink));
    // The glyphs lie within the text's cell, which sits where the alignment puts it.
    EXPECT_GE(ink.Left, c.CellLeft);
    // Letters need not fill their cell, so up to two blank columns are accepted at either side.
    EXPECT_LE(ink.Left, c.CellLeft + 2);
    EXPECT_LE(ink.Right, c.CellLeft + cell.cx);
    EXPECT_GE(ink.Right, c.CellLeft + cell.cx - 2);
    EXPECT_GE(ink.Top, cellTop);
    EXPECT_LE(ink.Bottom, cellTop + cell.cy);
  }
  // '&' marks an accelerator: it is not drawn, and it underlines the 'i'
  // below the baseline.
  panel->SetAlignment(taLeftJustify);
  Paint();
  const TRect plain = InkBounds(panel, inside, kFace);
  panel->SetCaption("M&id");
  Application->ProcessMessages();
  const TRect marked = InkBounds(panel, inside, kFace);
  // A drawn '&' would push the right edge outwards. The underline sits below the middle letter, so
  // it lowers the bottom edge and leaves the other three sides as they were.
  EXPECT_EQ(marked.Left, plain.Left);
  EXPECT_EQ(marked.Top, plain.Top);
  EXPECT_EQ(marked.Right, plain.Right);
  EXPECT_GT(marked.Bottom, plain.Bottom);
  // With the caption gone only the face is left inside.
  panel->SetCaption("");
  Application->ProcessMessages();
  EXPECT_TRUE(IsRectEmpty(InkBounds(panel, inside, kFace)));
}

TEST_F(ExtCtrlsTest, AlignedChildrenOfAPanelStayInsideItsFrame) {
  TPanel* panel = New<TPanel>(FForm);
  panel->SetBounds(0, 0, 100, 60);
  panel->SetParent(FForm);
  TShape* fill = New<TShape>(FForm);
  fill->SetAlign(alClient);
  fill->SetParent(panel);
  // The form is not shown and no messages are processed in this test, so each setter has to
  // realign the child before it returns.
  EXPECT_EQ(fill->BoundsRect(), Rect(1, 1, 99, 59));
  panel->SetBorderWidth(4);
  EXPECT_EQ(fill->BoundsRect(), Rect(5, 5, 95, 55));
  panel->SetBevelInner(bvLowered);
  panel->SetBorderStyle(bsSingle);
  // One pixel of outer bevel, 4 of border, 1 of inner bevel and 2 of edge make 8, which leaves 92
  // of 100 and 52 of 60.
  EXPECT_EQ(fill->BoundsRect(), Rect(8, 8, 92, 52));
  panel->SetBevelOuter(bvNone);
  panel->SetBevelInner(bvNone);
  panel->SetBorderWidth(0);
  panel->SetBorderStyle(bsNone);
  EXPECT_EQ(fill->BoundsRect(), Rect(0, 0, 100, 60));
}

}  // namespace

// -- notebooks

namespace {

// A form as programs write them, with the notebook's handler named by its form file.
class TPagesForm : public TForm {
  QK_CLASS(TPagesForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  // The active page's name at every OnPageChanged.
  std::vector<std::string> Changes;
  // Reading ActivePage inside the handler shows that the notebook has already switched when the
  // event runs. The cast requires that the handler is connected to notebooks and nothing else.
  void NotebookPageChanged(TObject* sender) { Changes.push_back(static_cast<TNotebook*>(sender)->ActivePage()); }

protected:
  // Protected, so a form of this class cannot be a local variable; the tests make it with New and
  // release it with FreeAndNil.
  ~TPagesForm() override = default;
};

const TPublished& TPagesForm::Published() noexcept {
  // The string is what the OnPageChanged line of a form file refers to, so it has to agree with
  // kWizardText. The tables are static because a reference to them is returned.
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TPagesForm::NotebookPageChanged>("NotebookPageChanged")};
  static constexpr TPublished published{{}, methods, {}};
  return published;
}

using Names = std::vector<std::string>;

// Three pages, each with an edit, and a button outside the notebook.
constexpr const char* kWizardText = R"(object Form: TPagesForm
  Left = 40
  Top = 40
  Width = 320
  Height = 240
  Caption = 'Pages'
  object Notebook: TNotebook
    Left = 8
    Top = 8
    Width = 200
    Height = 120
    PageIndex = 1
    OnPageChanged = NotebookPageChanged
    object TPage
      Left = 0
      Top = 0
      Caption = 'SelectProvider'
      object ProviderEdit: TEdit
        Left = 4
        Top = 4
        Width = 100
        Height = 21
        TabOrder = 0
      end
    end
    object TPage
      Left = 0
      Top = 0
      Caption = 'SessionType'
      object TypeEdit: TEdit
        Left = 4
        Top = 30
        Width = 100
        Height = 21
        TabOrder = 0
      end
    end
    object TPage
      Left = 0
      Top = 0
      Caption = 'SessionNew'
      object SessionEdit: TEdit
        Left = 4
        Top = 60
        Width = 100
        Height = 21
        TabOrder = 0
      end
    end
  end
  object NextButton: TButton
    Left = 220
    Top = 8
    Width = 75
    Height = 25
    Caption = 'Next'
    TabOrder = 1
  end
end
)";

// Fixture for the notebook tests, with a TPagesForm in FForm. A test either reads kWizardText
// through ReadForm or makes a notebook and stores it in FNotebook itself; the helpers below need
// FNotebook to be set.
class NotebookTest : public HeadlessFormTest<TPagesForm> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    // StdCtrlsUnit is listed as well because the form text contains edits and a button.
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit});
    FForm = New<TPagesForm>(Application, CreateNew);
  }
  void TearDown() override {
    // The form goes first, while the units that its controls' classes come from are still open.
    FreeAndNil(FForm);
    FUnits.reset();
  }

  void ReadForm(std::string_view text) {
    // Reads into the form that SetUp made, so a test that wants to read a second time has to
    // replace FForm first.
    ReadFormFile(text, FForm);
    FNotebook = dynamic_cast<TNotebook*>(FForm->FindComponent("Notebook"));
    ASSERT_TRUE(FNotebook);
  }
  // Gives null for an unknown name and for a component that is not a windowed control. The edits
  // on the pages are found here too, because the form owns them.
  TWinControl* Control(std::string_view name) { return dynamic_cast<TWinControl*>(FForm->FindComponent(name)); }
  // Names come from the Pages list while Shown asks the page objects, so tests that compare both
  // notice when the two fall out of step.
  Names PageNames() {
    Names names;
    for (std::int32_t i = 0; i < FNotebook->Pages()->Count(); ++i) names.push_back(FNotebook->Pages()->Strings(i));
    return names;
  }
  // Which pages are visible, in page order.
  std::vector<bool> Shown() {
    std::vector<bool> shown;
    for (std::int32_t i = 0; i < FNotebook->PageCount(); ++i) shown.push_back(FNotebook->Page(i)->Visible());
    return shown;
  }
  void ShowForm() {
    FForm->Show();
    Application->ProcessMessages();
  }
  TWinControl* Focus() { return FindControl(GetFocus()); }

  std::optional<TUnitScope> FUnits;
  // Not owned. It is out of date once FForm is freed, until ReadForm or the test sets it again.
  TNotebook* FNotebook = nullptr;
};

}  // namespace

TEST_F(NotebookTest, ANewNotebookHasOneActivePageNamedDefault) {
  FNotebook = New<TNotebook>(FForm);
  // Bounds takes a width and a height, where Rect takes the right and bottom edges.
  EXPECT_EQ(FNotebook->BoundsRect(), Bounds(0, 0, 150, 150));
  EXPECT_EQ(FNotebook->Color(), clBtnFace);
  EXPECT_EQ(PageNames(), Names{"Default"});
  EXPECT_EQ(FNotebook->PageIndex(), 0);
  EXPECT_EQ(FNotebook->ActivePage(), "Default");
  ASSERT_EQ(FNotebook->PageCount(), 1);
  TPage* page = FNotebook->Page(0);
  EXPECT_EQ(page->Owner(), FNotebook);
  EXPECT_EQ(page->Parent(), FNotebook);
  // Pages have no component name, so form files list them as a bare "object TPage"; the name users
  // see is the caption.
  EXPECT_TRUE(page->Name().empty());
  EXPECT_TRUE(page->Visible());
  EXPECT_EQ(page->Align(), alClient);
}

TEST_F(NotebookTest, PageNamesMakeAndFreePages) {
  FNotebook = New<TNotebook>(FForm);
  FNotebook->SetOnPageChanged(Method<&TPagesForm::NotebookPageChanged>(FForm));
  // An added page is shown.
  FNotebook->Pages()->Add("First");
  FNotebook->Pages()->Add("Second");
  EXPECT_EQ(PageNames(), (Names{"Default", "First", "Second"}));
  EXPECT_EQ(FNotebook->ActivePage(), "Second");
  EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
  // An inserted page is shown too; one taken out before the active page leaves it active.
  FNotebook->SetPageIndex(1);
  // Forgets the events so far, so that the list checked further down starts with the insertion.
  FForm->Changes.clear();
  FNotebook->Pages()->Insert(0, "Zero");
  EXPECT_EQ(FNotebook->ActivePage(), "Zero");
  FNotebook->SetActivePage("First");
  // The pages are now Zero, Default, First and Second, which puts First at 2. Deleting Zero moves
  // it to 1 without a change of page.
  EXPECT_EQ(FNotebook->PageIndex(), 2);
  FNotebook->Pages()->Delete(0);
  EXPECT_EQ(FNotebook->PageIndex(), 1);
  EXPECT_EQ(FNotebook->ActivePage(), "First");
  // Renaming is the page's caption.
  FNotebook->Pages()->SetStrings(1, "Renamed");
  EXPECT_EQ(FNotebook->Page(1)->Caption(), "Renamed");
  // Deleting the active page shows the first.
  FNotebook->Pages()->Delete(1);
  EXPECT_EQ(PageNames(), (Names{"Default", "Second"}));
  EXPECT_EQ(FNotebook->PageIndex(), 0);
  EXPECT_EQ(Shown(), (std::vector<bool>{true, false}));
  // Three events from five operations: inserting Zero, choosing First, and falling back to Default
  // when the active page was deleted. Deleting an inactive page and renaming the active one ran
  // none.
  EXPECT_EQ(FForm->Changes, (Names{"Zero", "First", "Default"}));
  // Freeing a page takes it out of the names.
  Free(FNotebook->Page(1));
  // The page was freed directly and not through the list, so the page itself has to tell the
  // notebook to drop its name.
  EXPECT_EQ(PageNames(), Names{"Default"});
  // A notebook may be left without pages. It then reports index -1 and an empty name, and deleting
  // from the empty list raises an error.
  FNotebook->Pages()->Clear();
  EXPECT_EQ(FNotebook->PageCount(), 0);
  EXPECT_EQ(FNotebook->PageIndex(), -1);
  EXPECT_EQ(FNotebook->ActivePage(), "");
  EXPECT_THROW(FNotebook->Pages()->Delete(0), EStringListError);
}

TEST_F(NotebookTest, ProgramChangesOfThePageRunOnPageChangedOncePerChange) {
  ReadForm(kWizardText);
  struct TStep {
    const char* What;
    std::function<void()> Change;
    std::int32_t PageIndex;
    Names Changes;
  };
  // The steps run in order on one notebook, so a step starts from the page the previous one left;
  // the form file starts at index 1. Indexes outside 0 to 2 and unknown names are ignored: the
  // page stays and no event runs.
  const TStep steps[] = {
      {"the next page by index", [this] { FNotebook->SetPageIndex(FNotebook->PageIndex() + 1); }, 2, {"SessionNew"}},
      {"the same page again", [this] { FNotebook->SetPageIndex(2); }, 2, {}},
      {"an index past the end", [this] { FNotebook->SetPageIndex(3); }, 2, {}},
      {"a negative index", [this] { FNotebook->SetPageIndex(-1); }, 2, {}},
      {"a page by name, in any case", [this] { FNotebook->SetActivePage("selectprovider"); }, 0, {"SelectProvider"}},
      {"a name no page has", [this] { FNotebook->SetActivePage("SessionJoin"); }, 0, {}},
      {"the previous page from the last", [this] { FNotebook->SetPageIndex(1); }, 1, {"SessionType"}},
  };
  for (const TStep& step : steps) {
    FForm->Changes.clear();
    step.Change();
    EXPECT_EQ(FNotebook->PageIndex(), step.PageIndex) << step.What;
    EXPECT_EQ(FForm->Changes, step.Changes) << step.What;
    // Exactly one page may be visible, the active one.
    std::vector<bool> expected(3, false);
    expected[std::size_t(step.PageIndex)] = true;
    EXPECT_EQ(Shown(), expected) << step.What;
  }
}

TEST_F(NotebookTest, AFormFileKeepsThePagesTheirControlsAndTheActivePage) {
  ReadForm(kWizardText);
  // Reading runs no OnPageChanged.
  EXPECT_EQ(FForm->Changes, Names{});
  // Used for the form as first read and again for the one read back from its own text. Form and
  // notebook are parameters because both objects are replaced in between.
  auto check = [](TPagesForm* form, TNotebook* notebook) {
    ASSERT_EQ(notebook->PageCount(), 3);
    EXPECT_EQ(notebook->PageIndex(), 1);
    EXPECT_EQ(notebook->ActivePage(), "SessionType");
    const char* edits[] = {"ProviderEdit", "TypeEdit", "SessionEdit"};
    for (std::int32_t i = 0; i < 3; ++i) {
      TPage* page = notebook->Page(i);
      EXPECT_EQ(page->Owner(), notebook);
      EXPECT_EQ(page->Parent(), notebook);
      EXPECT_EQ(page->Visible(), i == 1);
      // The form text gives the pages no width or height; they get 200 by 120 by filling the
      // notebook.
      EXPECT_EQ(page->BoundsRect(), Bounds(0, 0, 200, 120));
      auto* edit = dynamic_cast<TEdit*>(form->FindComponent(edits[i]));
      ASSERT_TRUE(edit) << edits[i];
      EXPECT_EQ(edit->Parent(), page);
    }
    // The notebook is the edit's ancestor on the screen but not its owner, so searching the
    // notebook's own components finds nothing.
    EXPECT_EQ(notebook->FindComponent("ProviderEdit"), nullptr);
  };
  check(FForm, FNotebook);

  const std::string written = Written(FForm);
  // The line break after TPage makes sure that no name follows the class.
  for (const char* line : {"object Notebook: TNotebook", "PageIndex = 1", "OnPageChanged = NotebookPageChanged",
                           "object TPage\n", "Caption = 'SessionNew'", "object SessionEdit: TEdit"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // The page names and the active name follow from the page objects and PageIndex, so they are not
  // written a second time. The page 'Default' that a new notebook starts with must have given way
  // to the pages read.
  for (const char* absent : {"Pages =", "ActivePage =", "'Default'"}) {
    EXPECT_EQ(written.find(absent), std::string::npos) << absent << " in\n" << written;
  }
  FreeAndNil(FForm);
  FForm = New<TPagesForm>(Application, CreateNew);
  ReadForm(written);
  check(FForm, FNotebook);
  // Writing what was read must give the same text again, so repeated loading and saving changes
  // nothing.
  EXPECT_EQ(Written(FForm), written);
}

TEST_F(NotebookTest, OnlyTheActivePagesControlsTakeTheFocus) {
  ReadForm(kWizardText);
  ShowForm();
  TWinControl* typeEdit = Control("TypeEdit");
  TWinControl* next = Control("NextButton");
  // Windows have to be visible to take the focus, so the form is shown before this call.
  typeEdit->SetFocus();
  // Tab goes round the active page's edit and the button, never to a hidden page.
  std::vector<TWinControl*> visited;
  // There are two stops, so four presses go round twice and show that the cycle closes.
  for (int i = 0; i < 4; ++i) {
    Press(VK_TAB);
    visited.push_back(Focus());
  }
  EXPECT_EQ(visited, (std::vector<TWinControl*>{next, typeEdit, next, typeEdit}));
  // The edit itself was not hidden; it is refused because its page is.
  EXPECT_FALSE(Control("ProviderEdit")->CanFocus());
  // The focus on a page that is hidden goes to the new page's first control.
  FNotebook->SetPageIndex(2);
  EXPECT_EQ(Focus(), Control("SessionEdit"));
  EXPECT_EQ(FForm->ActiveControl(), Control("SessionEdit"));
  // Focus outside the notebook stays where it is.
  next->SetFocus();
  // Page 0 has an edit that could take the focus, but the switch must not pull it away from the
  // button.
  FNotebook->SetPageIndex(0);
  EXPECT_EQ(Focus(), next);
  // A page without a control leaves the focus on the notebook.
  Control("ProviderEdit")->SetFocus();
  // Adding a page also makes it the active one, so the focused edit is hidden at this moment and
  // the new page has nothing to offer in its place.
  FNotebook->Pages()->Add("Empty");
  EXPECT_EQ(Focus(), FNotebook);
}

TEST_F(NotebookTest, TheActivePageIsPaintedWithoutTabs) {
  ReadForm(kWizardText);
  // Notebook and pages get different colours, so a pixel tells which of the two painted it.
  FNotebook->SetColor(clWhite);
  for (std::int32_t i = 0; i < FNotebook->PageCount(); ++i) FNotebook->Page(i)->SetColor(clRed);
  ShowForm();
  // The page fills the notebook to its very corners.
  for (TPoint at : {Point(0, 0), Point(199, 0), Point(0, 119), Point(199, 119), Point(150, 100)}) {
    // On a notebook of 200 by 120 the last pixel is (199, 119). The point (150, 100) is clear of
    // the active page's edit, which ends at column 104 and row 51.
    EXPECT_EQ(PixelAt(FNotebook, at.X, at.Y), 0xFF0000u) << at.X << "," << at.Y;
  }
  // Without pages nothing covers the notebook, so its own white must appear.
  FNotebook->Pages()->Clear();
  EXPECT_EQ(PixelAt(FNotebook, 100, 60), 0xFFFFFFu);
}
