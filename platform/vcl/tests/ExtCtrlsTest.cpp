// Bevels, shapes, images and panels: their defaults, their form-file
// properties, and what they paint on a form of the headless host.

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
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

namespace {

// Picture pixels are 0x00RRGGBB.
std::uint32_t ToPixel(COLORREF color) {
  return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}
std::uint32_t ToPixel(TColor color) { return ToPixel(ColorToRGB(color)); }

const std::uint32_t kShadow = ToPixel(clBtnShadow);
const std::uint32_t kHighlight = ToPixel(clBtnHighlight);
const std::uint32_t kFace = ToPixel(clBtnFace);
const std::uint32_t kWhite = 0xFFFFFF;
const std::uint32_t kBlack = 0x000000;
const std::uint32_t kRed = 0xFF0000;
const std::uint32_t kBlue = 0x0000FF;

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

std::string ToText(TStream* binary) {
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>("");
  ObjectBinaryToText(binary, text.get());
  return WithoutCarriageReturns(text->DataString());
}

std::string Written(TComponent* component) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(component);
  return ToText(binary.get());
}

// A pixel of the control's rectangle, given in its own coordinates.
struct TPixelCheck {
  std::int32_t X, Y;
  std::uint32_t Expected;
};

class ExtCtrlsTest : public ::testing::Test {
protected:
  void SetUp() override {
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
    FForm->Show();
    Application->ProcessMessages();
  }

  // A pixel of the form's client area as the window system holds it.
  std::uint32_t FormPixel(std::int32_t x, std::int32_t y) {
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(FForm->Handle(), picture));
    const auto* row = reinterpret_cast<const std::uint8_t*>(picture.Pixels) + (picture.Origin.Y + y) * picture.Pitch;
    return reinterpret_cast<const std::uint32_t*>(row)[picture.Origin.X + x] & 0xFFFFFF;
  }

  // A pixel of a control, in the control's coordinates.
  std::uint32_t PixelOf(TControl* control, std::int32_t x, std::int32_t y) {
    TPoint at = FForm->ScreenToClient(control->Parent()->ClientToScreen(Point(control->Left() + x, control->Top() + y)));
    return FormPixel(at.X, at.Y);
  }

  void ExpectPixels(TControl* control, const std::vector<TPixelCheck>& checks) {
    for (const TPixelCheck& check : checks) {
      EXPECT_EQ(PixelOf(control, check.X, check.Y), check.Expected)
          << std::hex << "at " << std::dec << check.X << "," << check.Y;
    }
  }

  // The smallest rectangle of the control's pixels inside area that differ
  // from background; empty when there are none.
  TRect InkBounds(TControl* control, const TRect& area, std::uint32_t background) {
    TRect ink = Rect(area.Right, area.Bottom, area.Left, area.Top);
    for (std::int32_t y = area.Top; y < area.Bottom; ++y) {
      for (std::int32_t x = area.Left; x < area.Right; ++x) {
        if (PixelOf(control, x, y) == background) continue;
        ink = Rect(std::min(ink.Left, x), std::min(ink.Top, y), std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1));
      }
    }
    return IsRectEmpty(ink) ? TRect{} : ink;
  }

  std::optional<TUnitScope> FUnits;
  TForm* FForm = nullptr;
};

// -- defaults and form files

TEST_F(ExtCtrlsTest, NewControlsHaveTheirDefaultsAndWriteOnlyTheirBounds) {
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
    const std::string name = std::string(c.Class).substr(1);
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
  TOwned<TStringStream> text = NewOwned<TStringStream>("object Other: TForm\n" + children + "end\n");
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), binary.get());
  binary->SetPosition(0);
  TForm* form = New<TForm>(Application, CreateNew);
  binary->ReadComponent(form);

  auto* panel = dynamic_cast<TPanel*>(form->FindComponent("Panel1"));
  auto* bevel = dynamic_cast<TBevel*>(form->FindComponent("Bevel2"));
  auto* shape = dynamic_cast<TShape*>(form->FindComponent("Shape"));
  auto* image = dynamic_cast<TImage*>(form->FindComponent("ViewBox"));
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
  const std::size_t start = again.find("  object ");
  ASSERT_NE(start, std::string::npos) << again;
  EXPECT_EQ(again.substr(start), children + "end\n");
}

TEST_F(ExtCtrlsTest, ShapePenAndBrushGoThroughFormFiles) {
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
  TOwned<TStringStream> text = NewOwned<TStringStream>("object Other: TForm\n" + shapeText + "end\n");
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), binary.get());
  binary->SetPosition(0);
  TForm* form = New<TForm>(Application, CreateNew);
  binary->ReadComponent(form);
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
  bitmap->SetWidth(3);
  bitmap->SetHeight(2);
  bitmap->Canvas()->SetPixels(2, 1, clRed);
  image->Picture()->SetGraphic(bitmap.get());

  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(image);
  EXPECT_NE(ToText(binary.get()).find("Picture.Data = {"), std::string::npos);
  binary->SetPosition(0);
  TOwned<TImage> copy = NewOwned<TImage>(nullptr);
  binary->ReadComponent(copy.get());
  auto* read = dynamic_cast<TBitmap*>(copy->Picture()->Graphic());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Width(), 3);
  EXPECT_EQ(read->Height(), 2);
  EXPECT_EQ(read->Canvas()->Pixels(2, 1), clRed);
  EXPECT_EQ(read->Canvas()->Pixels(0, 0), clBlack);
}

TEST_F(ExtCtrlsTest, PanelBevelAndBorderWidthsKeepTheirLowerLimits) {
  TPanel* panel = New<TPanel>(FForm);
  panel->SetBevelWidth(0);
  EXPECT_EQ(panel->BevelWidth(), 1);
  panel->SetBorderWidth(-4);
  EXPECT_EQ(panel->BorderWidth(), 0);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  panel->SetBorderWidth(3);
  panel->SetBorderStyle(bsSingle);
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
    host->Invalidate();
    Paint();
    ExpectPixels(bevel, c.Checks);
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
  ExpectPixels(shape, {{0, 0, kBlack}, {19, 0, kBlack}, {0, 19, kBlack}, {19, 19, kBlack}, {10, 0, kBlack},
                       {1, 1, kRed}, {10, 10, kRed}, {18, 18, kRed}});

  // A wide pen stays inside the bounds; a clear brush leaves the inside alone.
  shape->Pen()->SetWidth(2);
  shape->Brush()->SetStyle(bsClear);
  Application->ProcessMessages();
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
  bitmap->Canvas()->SetPixels(0, 0, clRed);
  image->Picture()->SetGraphic(bitmap.get());

  struct TCase {
    const char* Name;
    bool Center, Stretch;
    std::vector<TPixelCheck> Checks;
  };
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
  Application->ProcessMessages();
  EXPECT_EQ(PixelOf(image, 0, 0), kBlue);
}

TEST_F(ExtCtrlsTest, PanelsDrawTheirEdgeBevelsAndBorderFromTheOutsideIn) {
  const std::uint32_t edgeOuterTop = ToPixel(GetSysColor(COLOR_3DSHADOW));
  const std::uint32_t edgeInnerTop = ToPixel(GetSysColor(COLOR_3DDKSHADOW));
  const std::uint32_t edgeOuterBottom = ToPixel(GetSysColor(COLOR_3DHIGHLIGHT));
  const std::uint32_t edgeInnerBottom = ToPixel(GetSysColor(COLOR_3DLIGHT));
  struct TCase {
    const char* Name;
    std::function<void(TPanel*)> Setup;
    std::vector<TPixelCheck> Checks;  // on a 100x40 panel
  };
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
    c.Setup(panel);
    panel->SetParent(FForm);
    Paint();
    ExpectPixels(panel, c.Checks);
    Free(panel);
  }
}

TEST_F(ExtCtrlsTest, PanelCaptionsAreCentredVerticallyAndPlacedByAlignment) {
  TOwned<TBitmap> measure = NewOwned<TBitmap>();
  measure->SetWidth(1);
  measure->SetHeight(1);
  const TSize cell = measure->Canvas()->TextExtent("Mid");
  if (cell.cx == 0) GTEST_SKIP() << "no font file to draw text with";

  TPanel* panel = New<TPanel>(FForm);
  panel->SetBounds(10, 100, 120, 40);
  panel->SetCaption("Mid");
  panel->SetParent(FForm);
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
    const TRect ink = InkBounds(panel, inside, kFace);
    ASSERT_FALSE(IsRectEmpty(ink));
    // The glyphs lie within the text's cell, which sits where the alignment puts it.
    EXPECT_GE(ink.Left, c.CellLeft);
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
  EXPECT_EQ(fill->BoundsRect(), Rect(1, 1, 99, 59));
  panel->SetBorderWidth(4);
  EXPECT_EQ(fill->BoundsRect(), Rect(5, 5, 95, 55));
  panel->SetBevelInner(bvLowered);
  panel->SetBorderStyle(bsSingle);
  EXPECT_EQ(fill->BoundsRect(), Rect(8, 8, 92, 52));
  panel->SetBevelOuter(bvNone);
  panel->SetBevelInner(bvNone);
  panel->SetBorderWidth(0);
  panel->SetBorderStyle(bsNone);
  EXPECT_EQ(fill->BoundsRect(), Rect(0, 0, 100, 60));
}

}  // namespace
