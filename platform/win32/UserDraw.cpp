#include "platform/win32/UserDraw.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>

#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

using namespace qk_detail;

namespace {

// The classic scheme, by system colour index.
constexpr COLORREF kSystemColors[] = {
    RGB(192, 192, 192),  // scroll bar
    RGB(0, 128, 128),    // background
    RGB(0, 0, 128),      // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    RGB(192, 192, 192),  // active border
    RGB(192, 192, 192),  // inactive border
    RGB(128, 128, 128),  // application work space
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(0, 0, 0),        // 3D dark shadow
    RGB(192, 192, 192),  // 3D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
};
constexpr int kSystemColorCount = int(std::size(kSystemColors));

bool KnownColor(int index) noexcept { return index >= 0 && index < kSystemColorCount; }

HBRUSH Sys(int index) { return GetSysColorBrush(index); }
HBRUSH Stock(int index) { return static_cast<HBRUSH>(GetStockObject(index)); }

bool IsEmpty(const TRect& r) noexcept { return r.Left >= r.Right || r.Top >= r.Bottom; }

// FillRect that leaves a rectangle turned inside out alone.
void Fill(HDC dc, TRect r, HBRUSH brush) {
  if (!IsEmpty(r)) FillRect(dc, &r, brush);
}

// ---------------------------------------------------------------------------
// Edges.

// A border's two colours (system colour indexes); -1: no border.
struct TBorder {
  int TopLeft = -1, BottomRight = -1;
};

enum class TRelief { None, Raised, Sunken };

TRelief ReliefOf(UINT bits, UINT raised, UINT sunken) noexcept {
  if (bits == raised) return TRelief::Raised;
  if (bits == sunken) return TRelief::Sunken;
  return TRelief::None;
}

TBorder OuterBorder(UINT edge, UINT flags) noexcept {
  const TRelief relief = ReliefOf(edge & BDR_OUTER, BDR_RAISEDOUTER, BDR_SUNKENOUTER);
  const bool soft = flags & BF_SOFT;
  if (relief == TRelief::None) return {};
  if (flags & BF_MONO) return {COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
  if (flags & BF_FLAT) return {COLOR_BTNSHADOW, COLOR_BTNSHADOW};
  if (relief == TRelief::Raised) return {soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW};
  return {soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT};
}

TBorder InnerBorder(UINT edge, UINT flags) noexcept {
  const TRelief relief = ReliefOf(edge & BDR_INNER, BDR_RAISEDINNER, BDR_SUNKENINNER);
  const bool soft = flags & BF_SOFT;
  if (relief == TRelief::None) return {};
  if (flags & BF_MONO) return {COLOR_WINDOW, COLOR_WINDOW};
  if (flags & BF_FLAT) return {COLOR_BTNFACE, COLOR_BTNFACE};
  if (relief == TRelief::Raised) return {soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
  return {soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT};
}

// One border in the outermost pixels of `r` on the given sides; `r` then
// loses those pixels. The right and bottom lines go last, so they own the
// top-right and bottom-left corners.
void DrawBorder(HDC dc, TRect& r, UINT sides, TBorder border) {
  if (border.TopLeft < 0) return;
  if (sides & BF_TOP) Fill(dc, {r.Left, r.Top, r.Right, r.Top + 1}, Sys(border.TopLeft));
  if (sides & BF_LEFT) Fill(dc, {r.Left, r.Top, r.Left + 1, r.Bottom}, Sys(border.TopLeft));
  if (sides & BF_RIGHT) Fill(dc, {r.Right - 1, r.Top, r.Right, r.Bottom}, Sys(border.BottomRight));
  if (sides & BF_BOTTOM) Fill(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, Sys(border.BottomRight));
  if (sides & BF_LEFT) ++r.Left;
  if (sides & BF_TOP) ++r.Top;
  if (sides & BF_RIGHT) --r.Right;
  if (sides & BF_BOTTOM) --r.Bottom;
}

// ---------------------------------------------------------------------------
// Glyphs: rows of characters, each character standing for a brush; any
// other character leaves its pixel.

struct TInk {
  char Key;
  HBRUSH Brush;
};

void DrawGlyph(HDC dc, TPoint at, std::span<const char* const> rows, std::initializer_list<TInk> inks) {
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (int x = 0; rows[y][x]; ++x) {
      for (const TInk& ink : inks) {
        if (rows[y][x] != ink.Key) continue;
        const std::int32_t px = at.X + x, py = at.Y + std::int32_t(y);
        Fill(dc, {px, py, px + 1, py + 1}, ink.Brush);
      }
    }
  }
}

constexpr const char* kCheckMark[] = {
    "......x",
    ".....xx",
    "x...xxx",
    "xx.xxx.",
    "xxxxx..",
    ".xxx...",
    "..x....",
};

constexpr const char* kBullet[] = {
    ".xx.",
    "xxxx",
    "xxxx",
    ".xx.",
};

// o/O: the outer ring's upper-left and lower-right arcs, i/I: the inner
// ring's, '-': the inside.
constexpr const char* kRadio[] = {
    "....oooo....",
    "..ooiiiioo..",
    ".oii----iiO.",
    ".oi------IO.",
    "oi--------IO",
    "oi--------IO",
    "oi--------IO",
    "oi--------IO",
    ".oi------IO.",
    ".oiI----IIO.",
    "..OOIIIIOO..",
    "....OOOO....",
};

constexpr int kCheckBoxSize = 13;
constexpr int kRadioSize = 12;

// The top-left corner that centres a width x height box in `r`.
TPoint Centred(const TRect& r, int width, int height) noexcept {
  return {r.Left + (r.Right - r.Left - width) / 2, r.Top + (r.Bottom - r.Top - height) / 2};
}

// A solid triangle pointing in `direction` (a DFCS_SCROLL* value), `depth`
// pixels from its base to its point, its base 2 * depth - 1 long, centred
// in `r`.
void DrawArrow(HDC dc, const TRect& r, UINT direction, int depth, HBRUSH brush) {
  const int base = 2 * depth - 1;
  const bool vertical = direction == DFCS_SCROLLUP || direction == DFCS_SCROLLDOWN;
  const TPoint at = vertical ? Centred(r, base, depth) : Centred(r, depth, base);
  for (int i = 0; i < depth; ++i) {
    // line i has 2 * i + 1 pixels; the point is line 0
    const bool fromStart = direction == DFCS_SCROLLUP || direction == DFCS_SCROLLLEFT;
    const int step = fromStart ? i : depth - 1 - i;
    const int from = depth - 1 - i, to = depth + i;
    if (vertical) Fill(dc, {at.X + from, at.Y + step, at.X + to, at.Y + step + 1}, brush);
    else Fill(dc, {at.X + step, at.Y + from, at.X + step + 1, at.Y + to}, brush);
  }
}

// BF_FLAT or BF_MONO as a frame control's state asks.
UINT LookOf(UINT state) noexcept {
  if (state & DFCS_MONO) return BF_MONO;
  if (state & DFCS_FLAT) return BF_FLAT;
  return 0;
}

// The inside of a check box or radio button: the window colour, the face
// while pushed or inactive.
HBRUSH InsideOf(UINT state) { return Sys(state & (DFCS_PUSHED | DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW); }
HBRUSH MarkOf(UINT state) { return Sys(state & DFCS_INACTIVE ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT); }

void DrawPushButton(HDC dc, TRect r, UINT state) {
  const UINT edge = state & (DFCS_PUSHED | DFCS_CHECKED) ? EDGE_SUNKEN : EDGE_RAISED;
  DrawEdge(dc, &r, edge, BF_RECT | BF_MIDDLE | BF_SOFT | LookOf(state));
}

void DrawCheckBox(HDC dc, const TRect& r, UINT state) {
  const TPoint at = Centred(r, kCheckBoxSize, kCheckBoxSize);
  TRect box{at.X, at.Y, at.X + kCheckBoxSize, at.Y + kCheckBoxSize};
  // flat and mono boxes have one frame line, the inside reaching it
  const UINT look = LookOf(state);
  DrawEdge(dc, &box, look ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT | BF_ADJUST | look);
  Fill(dc, box, InsideOf(state));
  if (state & DFCS_CHECKED) DrawGlyph(dc, {at.X + 3, at.Y + 3}, kCheckMark, {{'x', MarkOf(state)}});
}

void DrawRadioButton(HDC dc, const TRect& r, UINT state) {
  const TPoint at = Centred(r, kRadioSize, kRadioSize);
  const HBRUSH inside = InsideOf(state);
  if (const UINT look = LookOf(state)) {
    const HBRUSH frame = Sys(look == BF_MONO ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW);
    DrawGlyph(dc, at, kRadio, {{'o', frame}, {'O', frame}, {'i', inside}, {'I', inside}, {'-', inside}});
  } else {
    DrawGlyph(dc, at, kRadio,
              {{'o', Sys(COLOR_BTNSHADOW)}, {'O', Sys(COLOR_BTNHIGHLIGHT)}, {'i', Sys(COLOR_3DDKSHADOW)},
               {'I', Sys(COLOR_3DLIGHT)}, {'-', inside}});
  }
  if (state & DFCS_CHECKED) DrawGlyph(dc, {at.X + 4, at.Y + 4}, kBullet, {{'x', MarkOf(state)}});
}

BOOL DrawButton(HDC dc, const TRect& r, UINT state) {
  switch (state & 0x1F) {
    case DFCS_BUTTONPUSH: DrawPushButton(dc, r, state); return TRUE;
    case DFCS_BUTTONCHECK: DrawCheckBox(dc, r, state); return TRUE;
    case DFCS_BUTTONRADIO: DrawRadioButton(dc, r, state); return TRUE;
    default: return FALSE;
  }
}

// A scroll arrow's button: raised, or flat and its arrow a pixel down and
// right while pushed; an inactive arrow is embossed.
BOOL DrawScrollArrow(HDC dc, const TRect& r, UINT state) {
  UINT direction = state & 0x1F;
  if (direction == DFCS_SCROLLCOMBOBOX) direction = DFCS_SCROLLDOWN;
  if (direction > DFCS_SCROLLRIGHT) return FALSE;
  const bool pushed = state & DFCS_PUSHED;
  TRect inside = r;
  DrawEdge(dc, &inside, EDGE_RAISED, BF_RECT | BF_MIDDLE | LookOf(state) | (pushed ? BF_FLAT : 0));
  const int side = std::min(r.Right - r.Left, r.Bottom - r.Top);
  const int depth = std::max(1, side / 4);
  const int shift = pushed ? 1 : 0;
  const TRect at{r.Left + shift, r.Top + shift, r.Right + shift, r.Bottom + shift};
  if (state & DFCS_INACTIVE) {
    DrawArrow(dc, {at.Left + 1, at.Top + 1, at.Right + 1, at.Bottom + 1}, direction, depth, Sys(COLOR_BTNHIGHLIGHT));
    DrawArrow(dc, at, direction, depth, Sys(COLOR_BTNSHADOW));
  } else {
    DrawArrow(dc, at, direction, depth, Sys(COLOR_BTNTEXT));
  }
  return TRUE;
}

constexpr int kMenuArrowDepth = 4;

BOOL DrawMenuGlyph(HDC dc, const TRect& r, UINT state) {
  const HBRUSH black = Stock(BLACK_BRUSH);
  switch (state & 0x1F) {
    case DFCS_MENUCHECK:
      Fill(dc, r, Stock(WHITE_BRUSH));
      DrawGlyph(dc, Centred(r, 7, 7), kCheckMark, {{'x', black}});
      return TRUE;
    case DFCS_MENUBULLET:
      Fill(dc, r, Stock(WHITE_BRUSH));
      DrawGlyph(dc, Centred(r, 4, 4), kBullet, {{'x', black}});
      return TRUE;
    case DFCS_MENUARROW:
      Fill(dc, r, Stock(WHITE_BRUSH));
      DrawArrow(dc, r, DFCS_SCROLLRIGHT, kMenuArrowDepth, black);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

COLORREF GetSysColor(int index) { return KnownColor(index) ? kSystemColors[index] : 0; }

HBRUSH GetSysColorBrush(int index) {
  if (!KnownColor(index)) return nullptr;
  // made once, marked stock so that DeleteObject leaves them
  static HBRUSH brushes[kSystemColorCount] = {};
  if (!brushes[index]) {
    brushes[index] = CreateSolidBrush(kSystemColors[index]);
    ObjectOf(brushes[index])->Stock = true;
  }
  return brushes[index];
}

BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (!FindDC(dc)) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TRect r = *rect;
  DrawBorder(dc, r, flags & BF_RECT, OuterBorder(edge, flags));
  DrawBorder(dc, r, flags & BF_RECT, InnerBorder(edge, flags));
  if (flags & BF_MIDDLE) Fill(dc, r, Sys(flags & BF_MONO ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!FindDC(dc)) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const TRect& r = *rect;
  if (IsEmpty(r)) return TRUE;
  auto dot = [dc](std::int32_t x, std::int32_t y) {
    if (((x + y) & 1) == 0) PatBlt(dc, x, y, 1, 1, DSTINVERT);
  };
  // every frame pixel once, so that a one-pixel-thin rectangle inverts cleanly
  for (std::int32_t x = r.Left; x < r.Right; ++x) {
    dot(x, r.Top);
    if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
  }
  for (std::int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) {
    dot(r.Left, y);
    if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
  }
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  if (!FindDC(dc)) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (type) {
    case DFC_BUTTON: return DrawButton(dc, *rect, state);
    case DFC_SCROLL: return DrawScrollArrow(dc, *rect, state);
    case DFC_MENU: return DrawMenuGlyph(dc, *rect, state);
    default: return FALSE;
  }
}
