/*
 * Checks the system colours and the drawing of edges, focus rectangles and frame controls pixel by
 * pixel. A test draws on a small TCanvas, reads it back as rows of letters and compares the text
 * with an expected picture, so a failure shows the two shapes side by side. Controls that differ
 * only in colour share one template picture, whose placeholder letters Substituted replaces for
 * the case at hand. The canvas starts in a colour the drawing code does not use, which makes
 * untouched pixels visible.
 */
#include "platform/win32/UserDraw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"

namespace user_draw_test {

// Pictures are rows of letters, one a pixel:
//   W white (highlight, window)   L light grey (3D light, button face)
//   S grey (button shadow)        K black (3D dark shadow, text, frame)
//   . the canvas's own colour, left alone      ? any other colour
constexpr COLORREF kCanvasColor = RGB(0x12, 0x34, 0x56);

// Only exact colours have a letter, so a shade off by one becomes '?' and fails the comparison.
// The canvas colour must stay different from the four greys, or the switch would have duplicate
// cases.
char LetterOf(COLORREF color) {
  switch (color) {
    case RGB(255, 255, 255): return 'W';
    case RGB(192, 192, 192): return 'L';
    case RGB(128, 128, 128): return 'S';
    case RGB(0, 0, 0): return 'K';
    case kCanvasColor: return '.';
    default: return '?';
  }
}

// The last row gets a line break too, matching TCanvas::Picture. A row therefore takes its width
// plus one characters, which the tests that cut rows out of a picture rely on.
std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// A memory DC over a 32-bit DIB section, filled with the canvas colour.
class TCanvas {
 public:
  TCanvas(int width, int height) : FWidth(width), FHeight(height) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    // A negative height asks for a top-down bitmap, with the first row at the top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    FDC = CreateCompatibleDC(nullptr);
    FBitmap = CreateDIBSection(FDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The bitmap that was selected before is kept so that the destructor can put it back.
    FOld = SelectObject(FDC, FBitmap);
    HBRUSH brush = CreateSolidBrush(kCanvasColor);
    RECT all{0, 0, width, height};
    FillRect(FDC, &all, brush);
    // FillRect takes the brush as an argument and it is never selected into the DC, so it can go
    // at once.
    DeleteObject(brush);
  }
  ~TCanvas() {
    // The order matters: a bitmap should not be deleted while it is selected into a DC, so the old
    // one goes back first.
    SelectObject(FDC, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  // A copy would make two destructors delete the same DC and bitmap.
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC DC() const { return FDC; }
  COLORREF At(int x, int y) const { return GetPixel(FDC, x, y); }
  // Pixels run row by row, so (x, y) lies at y * width + x; the focus rectangle test indexes them
  // that way.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < FHeight; ++y) {
      for (int x = 0; x < FWidth; ++x) pixels.push_back(At(x, y));
    }
    return pixels;
  }
  // The picture as letters, a row a line.
  std::string Picture() const {
    std::string text;
    for (int y = 0; y < FHeight; ++y) {
      for (int x = 0; x < FWidth; ++x) text += LetterOf(At(x, y));
      text += "\n";
    }
    return text;
  }

 private:
  int FWidth, FHeight;
  HDC FDC = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOld = nullptr;
};

// The picture of `rows` with each letter of `from` replaced by the one at
// the same place in `to`.
std::string Substituted(const std::vector<std::string>& rows, const std::string& from, const std::string& to) {
  // A letter is looked up once and its replacement is not looked up again, so one letter may stand
  // in both `from` and `to`. Letters not in `from`, such as '.' and the line breaks, pass through.
  // `to` must be at least as long as `from`.
  std::string text = Joined(rows);
  for (char& c : text) {
    const auto at = from.find(c);
    if (at != std::string::npos) c = to[at];
  }
  return text;
}

// ---------------------------------------------------------------------------
// System colours.

TEST(SystemColors, TheClassicSchemeAndItsBrushes) {
  const struct {
    int Index;
    COLORREF Color;
  } cases[] = {{COLOR_SCROLLBAR, RGB(192, 192, 192)}, {COLOR_BACKGROUND, RGB(0, 128, 128)},
               {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},  {COLOR_WINDOW, RGB(255, 255, 255)},
               {COLOR_HIGHLIGHT, RGB(0, 0, 128)},      {COLOR_BTNFACE, RGB(192, 192, 192)},
               {COLOR_BTNSHADOW, RGB(128, 128, 128)},  {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
               {COLOR_3DDKSHADOW, RGB(0, 0, 0)},       {COLOR_3DLIGHT, RGB(192, 192, 192)},
               {COLOR_INFOTEXT, RGB(0, 0, 0)},         {COLOR_INFOBK, RGB(255, 255, 225)}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetSysColor(c.Index), c.Color) << c.Index;
    HBRUSH brush = GetSysColorBrush(c.Index);
    LOGBRUSH record;
    // GetObjectA returns the number of bytes it filled in, here the whole LOGBRUSH.
    ASSERT_EQ(GetObjectA(brush, sizeof record, &record), int(sizeof record)) << c.Index;
    EXPECT_EQ(record.lbStyle, BS_SOLID);
    EXPECT_EQ(record.lbColor, c.Color) << c.Index;
    // Asking again gives the same handle, so callers share the brush and do not own it.
    EXPECT_EQ(GetSysColorBrush(c.Index), brush) << "one brush a colour";
  }
  // An unknown index gives 0, which is also the value of black. Only the null brush tells the two
  // apart.
  for (int unknown : {-1, 25, 1000}) {
    EXPECT_EQ(GetSysColor(unknown), 0u) << unknown;
    EXPECT_EQ(GetSysColorBrush(unknown), nullptr) << unknown;
  }
}

TEST(SystemColors, DeleteObjectLeavesASystemBrush) {
  HBRUSH brush = GetSysColorBrush(COLOR_BTNSHADOW);
  // The call reports success, yet the brush lives on: its type can still be read and it still
  // fills both pixels with the shadow colour.
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
  TCanvas canvas(2, 1);
  RECT r{0, 0, 2, 1};
  EXPECT_TRUE(FillRect(canvas.DC(), &r, brush));
  EXPECT_EQ(canvas.Picture(), "SS\n");
}

// ---------------------------------------------------------------------------
// Edges, on a 6x5 rectangle: the outer border in its outermost pixels, the
// right and bottom lines owning the top-right and bottom-left corners.

struct TEdgeCase {
  // Also used for push buttons, which leave Edge at 0 and put their whole state in Flags.
  const char* Name;
  UINT Edge, Flags;
  std::vector<std::string> Picture;
};

// An edge is up to two rings, one pixel wide each. For "raised" the outer ring is L at top and
// left and K at bottom and right, and the inner one W and S, which leaves a 2x1 middle untouched.
// BF_SOFT swaps the top and left colours of the two rings and keeps the other two sides. Where no
// right line is drawn, the top line runs on to the corner, as in "LLLLLL".
TEST(DrawEdge, EveryKindOfEdge) {
  const TEdgeCase cases[] = {
      {"raised", EDGE_RAISED, BF_RECT, {"LLLLLK", "LWWWSK", "LW..SK", "LSSSSK", "KKKKKK"}},
      {"sunken", EDGE_SUNKEN, BF_RECT, {"SSSSSW", "SKKKLW", "SK..LW", "SLLLLW", "WWWWWW"}},
      {"etched", EDGE_ETCHED, BF_RECT, {"SSSSSW", "SWWWSW", "SW..SW", "SSSSSW", "WWWWWW"}},
      {"bump", EDGE_BUMP, BF_RECT, {"LLLLLK", "LKKKLK", "LK..LK", "LLLLLK", "KKKKKK"}},
      {"raised soft", EDGE_RAISED, BF_RECT | BF_SOFT, {"WWWWWK", "WLLLSK", "WL..SK", "WSSSSK", "KKKKKK"}},
      {"sunken soft", EDGE_SUNKEN, BF_RECT | BF_SOFT, {"KKKKKW", "KSSSLW", "KS..LW", "KLLLLW", "WWWWWW"}},
      {"raised, middle", EDGE_RAISED, BF_RECT | BF_MIDDLE, {"LLLLLK", "LWWWSK", "LWLLSK", "LSSSSK", "KKKKKK"}},
      {"flat", EDGE_SUNKEN, BF_RECT | BF_FLAT | BF_MIDDLE, {"SSSSSS", "SLLLLS", "SLLLLS", "SLLLLS", "SSSSSS"}},
      {"mono", EDGE_RAISED, BF_RECT | BF_MONO | BF_MIDDLE, {"KKKKKK", "KWWWWK", "KWWWWK", "KWWWWK", "KKKKKK"}},
      {"mono outer only", BDR_SUNKENOUTER, BF_RECT | BF_MONO, {"KKKKKK", "K....K", "K....K", "K....K", "KKKKKK"}},
      {"inner only", BDR_RAISEDINNER, BF_RECT, {"WWWWWS", "W....S", "W....S", "W....S", "SSSSSS"}},
      {"top and left", EDGE_RAISED, BF_TOPLEFT, {"LLLLLL", "LWWWWW", "LW....", "LW....", "LW...."}},
      {"bottom and right", EDGE_RAISED, BF_BOTTOMRIGHT, {"....SK", "....SK", "....SK", "SSSSSK", "KKKKKK"}},
      {"top and right", EDGE_SUNKEN, BF_TOPRIGHT, {"SSSSSW", "KKKKLW", "....LW", "....LW", "....LW"}},
      {"no sides", EDGE_RAISED, 0, {"......", "......", "......", "......", "......"}},
  };
  for (const TEdgeCase& c : cases) {
    TCanvas canvas(6, 5);
    RECT r{0, 0, 6, 5};
    EXPECT_TRUE(DrawEdge(canvas.DC(), &r, c.Edge, c.Flags)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Joined(c.Picture)) << c.Name;
    EXPECT_EQ(r, (RECT{0, 0, 6, 5})) << c.Name << ": unchanged without BF_ADJUST";
  }
}

// A drawn side moves in by one pixel for each border the edge has, and sides not drawn stay put.
// From {1, 1, 9, 8}, a two-border edge on the top and left gives {3, 3, 9, 8}, while a single
// border on four sides gives {2, 2, 8, 7}. The flat and mono styles change the colours, not the
// widths.
TEST(DrawEdge, AdjustShrinksByTheBordersOnTheDrawnSides) {
  const struct {
    UINT Edge, Flags;
    RECT Inside;
  } cases[] = {
      {EDGE_RAISED, BF_RECT, {3, 3, 7, 6}},
      {EDGE_SUNKEN, BF_RECT | BF_FLAT, {3, 3, 7, 6}},
      {BDR_SUNKENOUTER, BF_RECT, {2, 2, 8, 7}},
      {BDR_RAISEDINNER, BF_RECT | BF_MONO, {2, 2, 8, 7}},
      {EDGE_ETCHED, BF_TOPLEFT, {3, 3, 9, 8}},
      {EDGE_BUMP, BF_BOTTOM | BF_RIGHT, {1, 1, 7, 6}},
      {EDGE_RAISED, BF_LEFT, {3, 1, 9, 8}},
  };
  for (const auto& c : cases) {
    TCanvas canvas(10, 9);
    RECT r{1, 1, 9, 8};
    EXPECT_TRUE(DrawEdge(canvas.DC(), &r, c.Edge, c.Flags | BF_ADJUST));
    EXPECT_EQ(r, c.Inside) << c.Edge << " " << c.Flags;
  }
  // the middle is the adjusted rectangle, drawn where the rectangle is
  TCanvas canvas(8, 7);
  RECT r{1, 1, 7, 6};
  // One border takes {1, 1, 7, 6} to {2, 2, 6, 5}. The 4x3 middle is filled, and the canvas around
  // the rectangle keeps its colour.
  DrawEdge(canvas.DC(), &r, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST | BF_MIDDLE | BF_MONO);
  EXPECT_EQ(r, (RECT{2, 2, 6, 5}));
  EXPECT_EQ(canvas.Picture(),
            Joined({"........", ".KKKKKK.", ".KWWWWK.", ".KWWWWK.", ".KWWWWK.", ".KKKKKK.", "........"}));
}

TEST(DrawEdge, TooSmallARectangleDrawsWhatFits) {
  TCanvas canvas(3, 3);
  RECT r{0, 0, 3, 3};
  // Two borders on opposite sides need four pixels and there are three. The outer ring fits, and
  // the inner one shrinks to the centre pixel, which ends up in the shadow colour. The check below
  // asks only for an empty rectangle, not for particular coordinates.
  EXPECT_TRUE(DrawEdge(canvas.DC(), &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  EXPECT_EQ(canvas.Picture(), Joined({"LLK", "LSK", "KKK"}));
  EXPECT_TRUE(r.Left >= r.Right && r.Top >= r.Bottom) << "nothing left inside";
}

TEST(DrawEdge, RefusesABadDCOrNoRectangle) {
  RECT r{0, 0, 4, 4};
  EXPECT_FALSE(DrawEdge(reinterpret_cast<HDC>(std::uintptr_t(0x1234)), &r, EDGE_RAISED, BF_RECT));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  TCanvas canvas(4, 4);
  EXPECT_FALSE(DrawEdge(canvas.DC(), nullptr, EDGE_RAISED, BF_RECT));
  EXPECT_FALSE(DrawFocusRect(canvas.DC(), nullptr));
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), nullptr, DFC_BUTTON, DFCS_BUTTONPUSH));
  // The refused calls must not have drawn anything first.
  EXPECT_EQ(canvas.Picture(), Joined({"....", "....", "....", "...."}));
}

// ---------------------------------------------------------------------------
// The focus rectangle.

struct TFocusCase {
  RECT Rect;
  // Covers the whole 7x6 canvas, not just the rectangle.
  std::vector<std::string> Inverted;  // x: inverted
};

// The frame pixels inverted are those whose x + y is even on the canvas, not counted from the
// rectangle's corner. That is why the one-pixel column at x = 2 starting at y = 1 skips (2, 1) and
// inverts (2, 2) and (2, 4). In such a thin rectangle the opposite sides coincide, and a pixel
// must still be inverted only once. The last case has no width: the call succeeds and changes
// nothing.
TEST(DrawFocusRect, InvertsEveryOtherFramePixelAndTwiceRestores) {
  const TFocusCase cases[] = {
      {{1, 1, 6, 5}, {".......", ".x.x.x.", ".......", ".x...x.", "..x.x..", "......."}},
      {{2, 1, 3, 5}, {".......", ".......", "..x....", ".......", "..x....", "......."}},
      {{0, 2, 7, 3}, {".......", ".......", "x.x.x.x", ".......", ".......", "......."}},
      {{0, 0, 1, 1}, {"x......", ".......", ".......", ".......", ".......", "......."}},
      {{3, 3, 3, 5}, {".......", ".......", ".......", ".......", ".......", "......."}},
  };
  for (const TFocusCase& c : cases) {
    TCanvas canvas(7, 6);
    for (int y = 0; y < 6; ++y) {
      // Neighbouring pixels differ, so a pixel changed wrongly shows up. The largest parts are 180
      // and 200, which fit a byte.
      for (int x = 0; x < 7; ++x) SetPixel(canvas.DC(), x, y, RGB(x * 30, y * 40, 7));
    }
    const std::vector<COLORREF> before = canvas.Pixels();
    EXPECT_TRUE(DrawFocusRect(canvas.DC(), &c.Rect));
    std::string inverted;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        const COLORREF was = before[std::size_t(y * 7 + x)], now = canvas.At(x, y);
        // The mask drops the top byte, which a COLORREF leaves at zero. For example (1, 1) goes
        // from RGB(30, 40, 7) to RGB(225, 215, 248). A '?' marks a pixel that changed to something
        // other than its inverse.
        inverted += now == was ? '.' : now == (~was & 0xFFFFFF) ? 'x' : '?';
      }
      inverted += "\n";
    }
    EXPECT_EQ(inverted, Joined(c.Inverted)) << c.Rect.Left << "," << c.Rect.Top;
    EXPECT_TRUE(DrawFocusRect(canvas.DC(), &c.Rect));
    EXPECT_EQ(canvas.Pixels(), before) << "drawn twice, it is gone";
  }
}

// ---------------------------------------------------------------------------
// Frame controls.

TEST(DrawFrameControl, PushButtons) {
  const TEdgeCase cases[] = {
      {"up", 0, DFCS_BUTTONPUSH, {"WWWWWK", "WLLLSK", "WLLLSK", "WSSSSK", "KKKKKK"}},
      {"pushed", 0, DFCS_BUTTONPUSH | DFCS_PUSHED, {"KKKKKW", "KSSSLW", "KSLLLW", "KLLLLW", "WWWWWW"}},
      {"flat", 0, DFCS_BUTTONPUSH | DFCS_FLAT, {"SSSSSS", "SLLLLS", "SLLLLS", "SLLLLS", "SSSSSS"}},
      {"mono", 0, DFCS_BUTTONPUSH | DFCS_MONO, {"KKKKKK", "KWWWWK", "KWWWWK", "KWWWWK", "KKKKKK"}},
  };
  for (const TEdgeCase& c : cases) {
    TCanvas canvas(6, 5);
    RECT r{0, 0, 6, 5};
    EXPECT_TRUE(DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, c.Flags)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Joined(c.Picture)) << c.Name;
  }
}

// A check box: '-' its inside, 'x' its check mark.
const std::vector<std::string> kCheckBox = {
    "SSSSSSSSSSSSW",
    "SKKKKKKKKKKLW",
    "SK---------LW",
    "SK-------x-LW",
    "SK------xx-LW",
    "SK-x---xxx-LW",
    "SK-xx-xxx--LW",
    "SK-xxxxx---LW",
    "SK--xxx----LW",
    "SK---x-----LW",
    "SK---------LW",
    "SLLLLLLLLLLLW",
    "WWWWWWWWWWWWW",
};

struct TStateCase {
  const char* Name;
  UINT State;
  // One letter each: the tests join them into the replacement for "-x", so a longer Inside would
  // shift the mark's letter. An unmarked state gives both the same letter, which makes the mark
  // vanish into the inside.
  std::string Inside, Mark;  // the letters of '-' and 'x'
};

// The frame is the same in these states. Pushed and inactive boxes take the light grey inside, and
// only an inactive box has a grey mark in place of a black one.
TEST(DrawFrameControl, CheckBoxes) {
  const TStateCase cases[] = {
      {"unchecked", DFCS_BUTTONCHECK, "W", "W"},
      {"checked", DFCS_BUTTONCHECK | DFCS_CHECKED, "W", "K"},
      {"pushed", DFCS_BUTTONCHECK | DFCS_PUSHED, "L", "L"},
      {"pushed, checked", DFCS_BUTTONCHECK | DFCS_PUSHED | DFCS_CHECKED, "L", "K"},
      {"inactive", DFCS_BUTTONCHECK | DFCS_INACTIVE, "L", "L"},
      {"inactive, checked", DFCS_BUTTONCHECK | DFCS_INACTIVE | DFCS_CHECKED, "L", "S"},
  };
  for (const TStateCase& c : cases) {
    TCanvas canvas(13, 13);
    RECT r{0, 0, 13, 13};
    EXPECT_TRUE(DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, c.State)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Substituted(kCheckBox, "-x", c.Inside + c.Mark)) << c.Name;
  }
}

TEST(DrawFrameControl, FlatAndMonoCheckBoxesHaveOneFrameLine) {
  // the frame 'r', the inside '-' (the sunken box's outer ring and inside)
  std::vector<std::string> box(13, "r-----------r");
  box.front() = box.back() = "rrrrrrrrrrrrr";
  // Row 5 carries the mark in the same columns as kCheckBox. The other rows of this template leave
  // the mark out, so they cannot be compared for checked states.
  box[5] = "r--x---xxx--r";
  const struct {
    UINT State;
    // The letters stand for the frame, the inside and the mark, in that order.
    std::string Letters;
  } cases[] = {{DFCS_FLAT, "SWW"}, {DFCS_MONO, "KWW"}, {DFCS_FLAT | DFCS_CHECKED, "SWK"},
               {DFCS_MONO | DFCS_INACTIVE | DFCS_CHECKED, "KLS"}};
  for (const auto& c : cases) {
    TCanvas canvas(13, 13);
    RECT r{0, 0, 13, 13};
    DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, DFCS_BUTTONCHECK | c.State);
    const std::string picture = canvas.Picture();
    const std::string expected = Substituted(box, "r-x", c.Letters);
    // compare the frame and one row through the mark
    EXPECT_EQ(picture.substr(0, 14 * 2), expected.substr(0, 14 * 2)) << c.State;
    EXPECT_EQ(picture.substr(14 * 5, 14), expected.substr(14 * 5, 14)) << c.State;
    EXPECT_EQ(picture.substr(14 * 11), expected.substr(14 * 11)) << c.State;
  }
}

TEST(DrawFrameControl, ACheckBoxIsCentredInItsRectangle) {
  TCanvas canvas(18, 16);
  RECT r{1, 1, 18, 16};  // 17x15: the box at (3, 2)
  DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  std::vector<std::string> expected(16, std::string(18, '.'));
  // The box is 13x13 in a 17x15 rectangle. Half of the spare space is 2 across and 1 down, which
  // with the rectangle's corner at (1, 1) puts it at (3, 2). The surroundings stay '.', since only
  // the box is drawn.
  for (std::size_t y = 0; y < kCheckBox.size(); ++y) expected[y + 2].replace(3, 13, kCheckBox[y]);
  EXPECT_EQ(canvas.Picture(), Substituted(expected, "-x", "WK"));
}

// A radio button: '-' its inside, 'x' its dot.
const std::vector<std::string> kRadio = {
    "....SSSS....",
    "..SSKKKKSS..",
    ".SKK----KKW.",
    ".SK------LW.",
    "SK---xx---LW",
    "SK--xxxx--LW",
    "SK--xxxx--LW",
    "SK---xx---LW",
    ".SK------LW.",
    ".SKL----LLW.",
    "..WWLLLLWW..",
    "....WWWW....",
};

// The dots at the corners of the template are canvas pixels that the control leaves alone, because
// its frame is round.
TEST(DrawFrameControl, RadioButtons) {
  const TStateCase cases[] = {
      {"unchecked", DFCS_BUTTONRADIO, "W", "W"},
      {"checked", DFCS_BUTTONRADIO | DFCS_CHECKED, "W", "K"},
      {"pushed", DFCS_BUTTONRADIO | DFCS_PUSHED, "L", "L"},
      {"inactive, checked", DFCS_BUTTONRADIO | DFCS_INACTIVE | DFCS_CHECKED, "L", "S"},
  };
  for (const TStateCase& c : cases) {
    TCanvas canvas(12, 12);
    RECT r{0, 0, 12, 12};
    EXPECT_TRUE(DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, c.State)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Substituted(kRadio, "-x", c.Inside + c.Mark)) << c.Name;
  }
  // flat: the outer ring in the shadow, the inner one as the inside
  TCanvas canvas(14, 12);
  RECT r{0, 0, 14, 12};  // centred one pixel in
  DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_FLAT | DFCS_CHECKED);
  std::vector<std::string> flat;
  // One canvas column on either side, since the 12-wide button is centred in 14.
  for (const std::string& row : kRadio) flat.push_back("." + row + ".");
  // The outer ring's S stays and its W becomes S, while the inner ring's K and L become the white
  // of the inside. This needs the single pass of Substituted, as W is both replaced and a
  // replacement.
  EXPECT_EQ(canvas.Picture(), Substituted(flat, "-xSKWL", "WKSWSW"));
}

// Used for the menu glyphs as well as the scroll arrows.
struct TArrowCase {
  const char* Name;
  UINT State;
  std::vector<std::string> Picture;
};

// At 12x12 the arrow is 5 long and 3 deep; "up" has its tip at (5, 4). Pushed moves that tip to
// (6, 5). Inactive draws the arrow in grey over a white copy one pixel down and right, so the
// white shows only where the grey does not cover it, here in row 7. The frame is the plain raised
// edge, with light grey outermost, unlike the soft edge of a push button.
TEST(DrawFrameControl, ScrollArrows) {
  const TArrowCase cases[] = {
      {"up", DFCS_SCROLLUP,
       {"LLLLLLLLLLLK", "LWWWWWWWWWSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LWLLLKLLLLSK", "LWLLKKKLLLSK",
        "LWLKKKKKLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LSSSSSSSSSSK", "KKKKKKKKKKKK"}},
      {"down", DFCS_SCROLLDOWN,
       {"LLLLLLLLLLLK", "LWWWWWWWWWSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LWLKKKKKLLSK", "LWLLKKKLLLSK",
        "LWLLLKLLLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LSSSSSSSSSSK", "KKKKKKKKKKKK"}},
      {"left", DFCS_SCROLLLEFT,
       {"LLLLLLLLLLLK", "LWWWWWWWWWSK", "LWLLLLLLLLSK", "LWLLLLKLLLSK", "LWLLLKKLLLSK", "LWLLKKKLLLSK",
        "LWLLLKKLLLSK", "LWLLLLKLLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LSSSSSSSSSSK", "KKKKKKKKKKKK"}},
      {"right", DFCS_SCROLLRIGHT,
       {"LLLLLLLLLLLK", "LWWWWWWWWWSK", "LWLLLLLLLLSK", "LWLLKLLLLLSK", "LWLLKKLLLLSK", "LWLLKKKLLLSK",
        "LWLLKKLLLLSK", "LWLLKLLLLLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LSSSSSSSSSSK", "KKKKKKKKKKKK"}},
      {"pushed: flat, the arrow a pixel down and right", DFCS_SCROLLUP | DFCS_PUSHED,
       {"SSSSSSSSSSSS", "SLLLLLLLLLLS", "SLLLLLLLLLLS", "SLLLLLLLLLLS", "SLLLLLLLLLLS", "SLLLLLKLLLLS",
        "SLLLLKKKLLLS", "SLLLKKKKKLLS", "SLLLLLLLLLLS", "SLLLLLLLLLLS", "SLLLLLLLLLLS", "SSSSSSSSSSSS"}},
      {"inactive: embossed", DFCS_SCROLLUP | DFCS_INACTIVE,
       {"LLLLLLLLLLLK", "LWWWWWWWWWSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LWLLLSLLLLSK", "LWLLSSSLLLSK",
        "LWLSSSSSLLSK", "LWLLWWWWWLSK", "LWLLLLLLLLSK", "LWLLLLLLLLSK", "LSSSSSSSSSSK", "KKKKKKKKKKKK"}},
  };
  for (const TArrowCase& c : cases) {
    TCanvas canvas(12, 12);
    RECT r{0, 0, 12, 12};
    EXPECT_TRUE(DrawFrameControl(canvas.DC(), &r, DFC_SCROLL, c.State)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Joined(c.Picture)) << c.Name;
  }
}

TEST(DrawFrameControl, AScrollArrowGrowsWithItsButton) {
  // 16x16: an arrow 7 wide and 4 deep, centred
  TCanvas canvas(16, 16);
  RECT r{0, 0, 16, 16};
  DrawFrameControl(canvas.DC(), &r, DFC_SCROLL, DFCS_SCROLLDOWN);
  const std::string picture = canvas.Picture();
  std::vector<std::string> middle;
  // A row is 16 letters and a line break, hence 17. The arrow fills rows 6 to 9; rows 5 and 10 are
  // taken along to show that it stops there.
  for (int y = 5; y <= 10; ++y) middle.push_back(picture.substr(std::size_t(y) * 17, 16));
  EXPECT_EQ(Joined(middle), Joined({"LWLLLLLLLLLLLLSK", "LWLLKKKKKKKLLLSK", "LWLLLKKKKKLLLLSK", "LWLLLLKKKLLLLLSK",
                                    "LWLLLLLKLLLLLLSK", "LWLLLLLLLLLLLLSK"}));
}

// A menu glyph has no frame: the whole rectangle turns white and the shape black. The check mark
// lies on the same pixels as the one in kCheckBox, and the bullet on those of the dot in kRadio.
TEST(DrawFrameControl, MenuGlyphsAreBlackOnWhite) {
  const TArrowCase cases[] = {
      {"check", DFCS_MENUCHECK,
       {"WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWKWWW", "WWWWWWWWKKWWW", "WWWKWWWKKKWWW",
        "WWWKKWKKKWWWW", "WWWKKKKKWWWWW", "WWWWKKKWWWWWW", "WWWWWKWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW",
        "WWWWWWWWWWWWW"}},
      {"bullet", DFCS_MENUBULLET,
       {"WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWKKWWWWWW", "WWWWKKKKWWWWW",
        "WWWWKKKKWWWWW", "WWWWWKKWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW",
        "WWWWWWWWWWWWW"}},
      {"arrow", DFCS_MENUARROW,
       {"WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW", "WWWWKWWWWWWWW", "WWWWKKWWWWWWW", "WWWWKKKWWWWWW",
        "WWWWKKKKWWWWW", "WWWWKKKWWWWWW", "WWWWKKWWWWWWW", "WWWWKWWWWWWWW", "WWWWWWWWWWWWW", "WWWWWWWWWWWWW",
        "WWWWWWWWWWWWW"}},
  };
  for (const TArrowCase& c : cases) {
    TCanvas canvas(13, 13);
    RECT r{0, 0, 13, 13};
    EXPECT_TRUE(DrawFrameControl(canvas.DC(), &r, DFC_MENU, c.State)) << c.Name;
    EXPECT_EQ(canvas.Picture(), Joined(c.Picture)) << c.Name;
  }
}

TEST(DrawFrameControl, AComboBoxButtonIsTheDownArrow) {
  // The casts give the list a single element type, which the loop needs. Comparing two drawings
  // instead of a fixed picture ties the combo box button to the down arrow in the pushed and
  // inactive states too.
  for (UINT state : {0u, UINT(DFCS_PUSHED), UINT(DFCS_INACTIVE)}) {
    TCanvas combo(17, 17), down(17, 17);
    RECT r{0, 0, 17, 17};
    EXPECT_TRUE(DrawFrameControl(combo.DC(), &r, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | state));
    EXPECT_TRUE(DrawFrameControl(down.DC(), &r, DFC_SCROLL, DFCS_SCROLLDOWN | state));
    EXPECT_EQ(combo.Picture(), down.Picture()) << state;
  }
}

// An unsupported type or state fails instead of drawing something similar. The calls share one
// canvas, so the single check at the end shows that none of them left a mark before refusing.
TEST(DrawFrameControl, RefusesWhatItDoesNotDraw) {
  TCanvas canvas(13, 13);
  RECT r{0, 0, 13, 13};
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), &r, DFC_CAPTION, 0));
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), &r, DFC_POPUPMENU, 0));
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), &r, DFC_BUTTON, 0x0008));  // three-state
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), &r, DFC_SCROLL, 0x0008));  // a size grip
  EXPECT_FALSE(DrawFrameControl(canvas.DC(), &r, DFC_MENU, 0x0004));
  EXPECT_FALSE(DrawFrameControl(reinterpret_cast<HDC>(std::uintptr_t(0x1234)), &r, DFC_BUTTON, DFCS_BUTTONPUSH));
  EXPECT_EQ(canvas.Picture(), Joined(std::vector<std::string>(13, std::string(13, '.'))));
}

}  // namespace user_draw_test
