// Drawing: lines with the selected pen, shapes filled with the selected
// brush, and text with the selected font.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace qk_detail {
// The brush selected into `state` as it paints the target, from the pixel
// engine (GdiBlit.cpp): an 8x8 tile of pixel values indexed by surface
// coordinates modulo 8, and the tile's bits that it paints (bit
// 8 * (y % 8) + x % 8). False for a hollow brush.
bool BrushTile(const TGdiDCState& state, const TDCTarget& target, std::uint32_t (&values)[64],
               std::uint64_t& painted);
}  // namespace qk_detail

using namespace qk_detail;

namespace {

// The dash patterns of width-1 pens, in pixels: on, off, on, off, ...
struct TDashes {
  // Number of entries of Lengths in use. It is even in the four tables below, so a pattern ends
  // with a gap and joins its own start cleanly when it repeats.
  int Count;
  int Lengths[6];
};
constexpr TDashes kDash{2, {18, 6}};
constexpr TDashes kDot{2, {3, 3}};
constexpr TDashes kDashDot{4, {9, 6, 3, 6}};
constexpr TDashes kDashDotDot{6, {9, 3, 3, 3, 3, 3}};

// A null result means an unbroken line. PenPixel takes it that way, so solid and PS_INSIDEFRAME
// pens need no table.
const TDashes* DashesOf(UINT style) {
  switch (style) {
    case PS_DASH: return &kDash;
    case PS_DOT: return &kDot;
    case PS_DASHDOT: return &kDashDot;
    case PS_DASHDOTDOT: return &kDashDotDot;
    default: return nullptr;
  }
}

// Reduces the phase to one period, then walks the runs; runs at even indexes are drawn and those
// at odd indexes are gaps. For kDashDot the period is 24, so phase 40 becomes 16, loses 9 and 6,
// and the remaining 1 falls in run 2, which is on.
bool DashOn(const TDashes& dashes, int phase) {
  int period = 0;
  for (int i = 0; i < dashes.Count; ++i) period += dashes.Lengths[i];
  phase %= period;
  for (int i = 0; i < dashes.Count; ++i) {
    if (phase < dashes.Lengths[i]) return i % 2 == 0;
    phase -= dashes.Lengths[i];
  }
  return false;
}

// A DC made ready for drawing: its pixels and its pen and brush as values.
struct TPainter {
  TGdiDC* DC = nullptr;
  TDCTarget Target;
  std::uint32_t Mask = 0;
  bool Pen = false, Brush = false;
  std::uint32_t PenValue = 0, BkValue = 0;
  std::uint32_t BrushValues[64] = {};
  std::uint64_t BrushPainted = 0;
  int PenWidth = 1;
  const TDashes* Dashes = nullptr;
  UINT PenStyle = PS_SOLID;

  // Must succeed before another member is used, since the drawing methods read DC and Target
  // without checking. The pen and brush are copied as they are now, so a painter does not follow
  // later changes to the selection. Having no pen or brush to paint with is not a failure; it only
  // leaves Pen or Brush false.
  bool Open(HDC dc) {
    DC = FindDC(dc);
    if (!DC || !TargetOf(dc, Target)) return false;
    const TGdiDCState& s = DC->State;
    Mask = PixelMask(Target.Surface);
    BkValue = RgbToPixel(Target.Surface, ResolveColor(s, s.BkColor));
    if (TGdiObject* pen = ObjectOf(s.Pen); pen && pen->Pen.lopnStyle != PS_NULL) {
      Pen = true;
      PenStyle = pen->Pen.lopnStyle;
      PenValue = RgbToPixel(Target.Surface, ResolveColor(s, pen->Pen.lopnColor));
      // A width of 0 means the thinnest line, one pixel.
      PenWidth = std::max<int>(1, pen->Pen.lopnWidth.X);
      // Dash patterns apply to one-pixel pens only. A wider pen keeps its style in PenStyle but is
      // drawn unbroken.
      if (PenWidth == 1) Dashes = DashesOf(PenStyle);
    }
    Brush = BrushTile(s, Target, BrushValues, BrushPainted);
    return true;
  }

  // Two steps: the DC's own mapping from logical to device coordinates, then the target's offset
  // on its surface. Plot, BrushSpan and Line expect the result of both.
  TPoint Device(std::int32_t x, std::int32_t y) const {
    TPoint p = ToDevice(DC->State, x, y);
    return {p.X + Target.Offset.X, p.Y + Target.Offset.Y};
  }

  // One pixel in surface coordinates through the DC's binary raster operation.
  void Plot(std::int32_t x, std::int32_t y, std::uint32_t value) const {
    // The clip test comes before the read, so callers may pass points outside the target.
    if (!Target.Contains(x, y)) return;
    std::uint32_t d = ReadPixel(Target.Surface, x, y);
    // The operation can set bits beyond those of a pixel, for instance when it inverts, and the
    // mask cuts them off.
    WritePixel(Target.Surface, x, y, Binary(DC->State.Rop2, value, d) & Mask);
  }

  // One pixel of the brush; a transparent hatch leaves the gaps of its pattern.
  void BrushPlot(std::int32_t x, std::int32_t y) const {
    // The tile is anchored to the surface, not to the shape, so neighbouring shapes share one
    // continuous pattern. Masking with 7 gives 0 to 7 for negative coordinates too, where % would
    // give a negative index. Pixel (10, 3) uses cell 8 * 3 + 2 = 26.
    const int cell = 8 * (y & 7) + (x & 7);
    if ((BrushPainted >> cell) & 1) Plot(x, y, BrushValues[cell]);
  }

  // Paints the half-open range [left, right) of one row. Cutting it to the clip first keeps the
  // loop short for shapes that reach far outside; an empty or reversed range paints nothing.
  void BrushSpan(std::int32_t y, std::int32_t left, std::int32_t right) const {
    left = std::max(left, Target.Clip.Left), right = std::min(right, Target.Clip.Right);
    if (y < Target.Clip.Top || y >= Target.Clip.Bottom) return;
    for (std::int32_t x = left; x < right; ++x) BrushPlot(x, y);
  }

  // Paints what the pen leaves at one step of a line. The dash phase lives in the DC, not in the
  // painter, so that it survives from one LineTo call to the next.
  void PenPixel(std::int32_t x, std::int32_t y) {
    int& phase = DC->State.DashPhase;
    if (Dashes) {
      // The phase moves on before clipping is considered, so the pattern stays in place on the
      // line whatever part of it is visible.
      bool on = DashOn(*Dashes, phase++);
      if (on) Plot(x, y, PenValue);
      else if (DC->State.BkMode == OPAQUE) Plot(x, y, BkValue);
      return;
    }
    if (PenWidth == 1) return Plot(x, y, PenValue);
    // A wide pen is a square around the point. Width 3 covers offsets -1 to 1; an even width
    // reaches one further to the left and top, so width 4 covers -2 to 1.
    std::int32_t from = -(PenWidth / 2);
    for (std::int32_t dy = from; dy < from + PenWidth; ++dy) {
      for (std::int32_t dx = from; dx < from + PenWidth; ++dx) Plot(x + dx, y + dy, PenValue);
    }
  }

  // A line in surface coordinates without its end point.
  void Line(TPoint a, TPoint b) {
    // The differences are taken in 64 bits because two 32-bit coordinates can lie further apart
    // than 32 bits can hold.
    std::int64_t dx = std::int64_t(b.X) - a.X, dy = std::int64_t(b.Y) - a.Y;
    std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    // The longer axis moves one pixel a step and the other is rounded. From (0, 0) to (4, 2) there
    // are 4 steps, giving (0, 0), (1, 1), (2, 1) and (3, 2). Equal points give no steps, so the
    // divisions by 2 * steps are not reached.
    for (std::int64_t i = 0; i < steps; ++i) {
      // the nearest pixel to the exact line, halves rounded up
      std::int64_t x = a.X + FloorDiv(2 * dx * i + steps, 2 * steps);
      std::int64_t y = a.Y + FloorDiv(2 * dy * i + steps, 2 * steps);
      PenPixel(std::int32_t(x), std::int32_t(y));
    }
  }

  // Since Line leaves out its end point, a corner belongs only to the line that starts there and
  // is not painted twice, which would show with an inverting raster operation. An open outline
  // therefore ends just short of its last point. The dash pattern starts afresh here but runs on
  // around the corners.
  void Outline(const std::vector<TPoint>& points, bool close) {
    if (!Pen || points.empty()) return;
    DC->State.DashPhase = 0;
    for (std::size_t i = 1; i < points.size(); ++i) Line(points[i - 1], points[i]);
    if (close) Line(points.back(), points.front());
  }
};

// Fills the pixels whose centres lie inside the polygon (alternate rule).
void FillPolygon(const TPainter& painter, const std::vector<TPoint>& points) {
  if (points.size() < 3) return;
  std::int32_t top = points[0].Y, bottom = points[0].Y;
  for (const TPoint& p : points) top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
  // Rows outside the clip are dropped before the scan, so a huge polygon costs no more than its
  // visible rows.
  top = std::max(top, painter.Target.Clip.Top), bottom = std::min(bottom, painter.Target.Clip.Bottom);
  std::vector<double> cuts;
  for (std::int32_t y = top; y < bottom; ++y) {
    // Vertices have whole coordinates, so a row's centre line at y + 0.5 can't pass through one.
    // An edge is thus clearly crossed or not, and a closed polygon gives an even number of cuts.
    double cy = y + 0.5;
    cuts.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      TPoint a = points[i], b = points[(i + 1) % points.size()];
      // Skips edges with both ends on the same side of the centre line. This includes horizontal
      // edges, which would divide by zero below.
      if ((a.Y <= cy) == (b.Y <= cy)) continue;
      cuts.push_back(a.X + (cy - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
    }
    std::sort(cuts.begin(), cuts.end());
    // Alternate rule: the sorted cuts pair up into inside spans, and the stretch between two pairs
    // stays unpainted.
    for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
      // Turns the cuts into the pixels whose centres lie between them. Cuts at 2.3 and 5.7 give
      // left 2 and right 6, so pixels 2 to 5 with centres 2.5 to 5.5 are painted.
      std::int32_t left = std::int32_t(std::ceil(cuts[i] - 0.5)), right = std::int32_t(std::ceil(cuts[i + 1] - 0.5));
      painter.BrushSpan(y, left, right);
    }
  }
}

// Callers may name the corners in either order, and a mapping may flip an axis, so the corners are
// sorted after conversion.
TRect Normalized(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

// PatBlt paints with the selected brush, so the brush is selected for the call and the old one put
// back afterwards. The callers check the DC and the brush first. The rectangle is in logical
// coordinates.
void FillWith(HDC dc, const RECT& rect, HBRUSH brush) {
  HGDIOBJ old = SelectObject(dc, brush);
  PatBlt(dc, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, PATCOPY);
  SelectObject(dc, old);
}

// Points into the font object itself, so it is no longer valid once that object is gone. Null when
// the DC has no font to resolve.
const LOGFONTA* FontOf(const TGdiDC& dc) {
  TGdiObject* font = ObjectOf(dc.State.Font);
  return font ? &font->Font : nullptr;
}

}  // namespace

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH brush;
  brush.lbStyle = BS_HATCHED;
  brush.lbColor = color;
  brush.lbHatch = ULONG_PTR(hatch);  // a negative style wraps and is refused
  return CreateBrushIndirect(&brush);
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!FindDC(dc) || !rect || !FindObject(brush, TGdiKind::Brush)) return 0;
  FillWith(dc, *rect, brush);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!FindDC(dc) || !rect || !FindObject(brush, TGdiKind::Brush)) return 0;
  const RECT& r = *rect;
  if (IsRectEmpty(r)) return 1;
  // Each edge is one logical unit thick and lies inside the rectangle. The top and bottom rows
  // take the corners; the sides cover the rows between them.
  FillWith(dc, {r.Left, r.Top, r.Right, r.Top + 1}, brush);
  FillWith(dc, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, brush);
  FillWith(dc, {r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1}, brush);
  FillWith(dc, {r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1}, brush);
  return 1;
}

// The right and bottom edges are exclusive: the outline runs through Right - 1 and Bottom - 1. The
// inside is filled first so that a wide pen, which reaches inwards too, ends up on top.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  TPainter p;
  if (!p.Open(dc)) return FALSE;
  TPoint a = p.Device(left, top), b = p.Device(right, bottom);
  TRect r = Normalized(a.X, a.Y, b.X, b.Y);
  if (!p.Pen) {
    // without an outline the inside reaches one pixel less far, as on Windows
    if (p.Brush) {
      for (std::int32_t y = r.Top; y < r.Bottom - 1; ++y) p.BrushSpan(y, r.Left, r.Right - 1);
    }
    return TRUE;
  }
  // Moves the outline inwards by half the pen so that the stroke stays in the box. With width 5
  // the left line moves 2 pixels in and its square covers the box's first 5 columns. The box may
  // collapse here, which the size test before the outline catches.
  if (p.PenStyle == PS_INSIDEFRAME && p.PenWidth > 1) InflateRect(r, -(p.PenWidth / 2), -(p.PenWidth / 2));
  if (p.Brush) {
    for (std::int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) p.BrushSpan(y, r.Left + 1, r.Right - 1);
  }
  if (r.Right - r.Left >= 1 && r.Bottom - r.Top >= 1) {
    p.Outline({{r.Left, r.Top}, {r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left, r.Bottom - 1}}, true);
  }
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  TPainter p;
  if (!p.Open(dc)) return FALSE;
  TPoint a = p.Device(left, top), b = p.Device(right, bottom);
  TRect r = Normalized(a.X, a.Y, b.X, b.Y);
  // Without a pen the shape is one pixel smaller on the right and bottom, the same rule as in
  // Rectangle.
  if (!p.Pen) --r.Right, --r.Bottom;
  std::int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  // An empty box has nothing to draw and would make `inside` divide by zero.
  if (w <= 0 || h <= 0) return TRUE;
  // the pixels whose centres lie inside the ellipse that fits the box
  auto inside = [&](std::int32_t x, std::int32_t y) {
    if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
    // Scales the pixel's centre so that the ellipse becomes the unit circle. In a box 4 wide, the
    // first column gives u = (0.5 - 2) / 2 = -0.75.
    double u = (x + 0.5 - r.Left - w / 2.0) / (w / 2.0), v = (y + 0.5 - r.Top - h / 2.0) / (h / 2.0);
    return u * u + v * v <= 1.0;
  };
  // outline pixels: inside, and within the pen's width of the outside
  auto edge = [&](std::int32_t x, std::int32_t y) {
    // Looks up to the pen's width away in the four axis directions, so the stroke grows inwards
    // and doesn't leave the box.
    for (std::int32_t d = 1; d <= p.PenWidth; ++d) {
      if (!inside(x - d, y) || !inside(x + d, y) || !inside(x, y - d) || !inside(x, y + d)) return true;
    }
    return false;
  };
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    for (std::int32_t x = r.Left; x < r.Right; ++x) {
      if (!inside(x, y)) continue;
      // A pixel is painted by either the pen or the brush, not both, so the raster operation acts
      // on it once.
      if (p.Pen && edge(x, y)) p.Plot(x, y, p.PenValue);
      else if (p.Brush) p.BrushPlot(x, y);
    }
  }
  return TRUE;
}

namespace {
// Opens the painter on the device context and takes the points into device
// coordinates; false for a bad context or fewer than two points.
bool DevicePoints(TPainter& p, HDC dc, const POINT* points, int count, std::vector<TPoint>& device) {
  if (!p.Open(dc)) return false;
  // Only bad points set the last error here. Open comes first, so a bad DC is reported before the
  // points are looked at.
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  for (int i = 0; i < count; ++i) device.push_back(p.Device(points[i].X, points[i].Y));
  return true;
}
}  // namespace

BOOL Polygon(HDC dc, const POINT* points, int count) {
  TPainter p;
  std::vector<TPoint> device;
  if (!DevicePoints(p, dc, points, count, device)) return FALSE;
  // The fill goes first because the outline runs over its border pixels. Outline does nothing
  // without a pen, so it needs no test here.
  if (p.Brush) FillPolygon(p, device);
  p.Outline(device, true);
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  TPainter p;
  std::vector<TPoint> device;
  if (!DevicePoints(p, dc, points, count, device)) return FALSE;
  p.Outline(device, false);
  return TRUE;
}

// Stores the position in logical coordinates; LineTo converts it when it draws. Starting a new
// figure also restarts the dash pattern.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  TGdiDC* record = FindDC(dc);
  if (!record) return FALSE;
  if (old) *old = record->State.Position;
  record->State.Position = {x, y};
  record->State.DashPhase = 0;
  return TRUE;
}

// The position moves even when there is no pen, so later lines still start in the right place.
BOOL LineTo(HDC dc, int x, int y) {
  TPainter p;
  if (!p.Open(dc)) return FALSE;
  TPoint from = p.Device(p.DC->State.Position.X, p.DC->State.Position.Y);
  if (p.Pen) p.Line(from, p.Device(x, y));  // the dash pattern goes on from the last line
  p.DC->State.Position = {x, y};
  return TRUE;
}

// ---------------------------------------------------------------------------
// Text.

namespace {

// A negative length means that the text ends at its null character. DrawTextA lets callers use
// that; the other text functions refuse it or take an unsigned length.
std::string_view TextOf(LPCSTR text, std::int64_t length) {
  if (!text) return {};
  if (length < 0) return text;
  return {text, std::size_t(length)};
}

// Draws one run of text with its top left at `cell` (surface coordinates).
void DrawRun(const TPainter& p, const LOGFONTA& font, TPoint cell, std::string_view text, const INT* dx,
             const TRect& clip) {
  std::uint32_t pixel = RgbToPixel(p.Target.Surface, ResolveColor(p.DC->State, p.DC->State.TextColor));
  if (!dx) {
    qk_detail::DrawText(p.Target.Surface, clip, font, cell.X, cell.Y, text, pixel);
    return;
  }
  // With given advances the characters are drawn one by one, and `dx` must hold an entry for each
  // of them. The font's own advances are not used then.
  std::int32_t x = cell.X;
  for (std::size_t i = 0; i < text.size(); ++i) {
    qk_detail::DrawText(p.Target.Surface, clip, font, x, cell.Y, text.substr(i, 1), pixel);
    x += dx[i];
  }
}

// Writes the value directly, without the DC's raster operation, so text backgrounds and underlines
// look the same under any of them. Contains is tested as well as `clip`, which keeps writes on the
// target.
void FillSurfaceRect(const TPainter& p, TRect r, std::uint32_t value, const TRect& clip) {
  IntersectRect(r, r, clip);
  for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
    for (std::int32_t x = r.Left; x < r.Right; ++x) {
      if (p.Target.Contains(x, y)) WritePixel(p.Target.Surface, x, y, value);
    }
  }
}

}  // namespace

// Works out the run's width, places its cell from the alignment, then paints from back to front:
// the opaque rectangle, the background of the cell, the characters. Last, it moves the current
// position if the alignment asks for it.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT* dx) {
  TPainter p;
  if (!p.Open(dc)) return FALSE;
  const LOGFONTA* font = FontOf(*p.DC);
  if (!font || (length && !text)) return FALSE;
  TGdiDCState& s = p.DC->State;
  std::string_view run = TextOf(text, length);
  TTextMetrics metrics = FontMetrics(*font);
  std::int32_t width = 0;
  if (dx) {
    for (std::size_t i = 0; i < run.size(); ++i) width += dx[i];
  } else {
    width = MeasureText(*font, run).cx;
  }
  // With TA_UPDATECP the arguments x and y are ignored and the current position is used.
  TPoint origin = (s.TextAlign & TA_UPDATECP) ? s.Position : TPoint{x, y};
  TPoint at = p.Device(origin.X, origin.Y);
  std::int32_t left = at.X, top = at.Y;
  // TA_CENTER contains the bit of TA_RIGHT, so it is compared whole and first. TA_BASELINE and
  // TA_BOTTOM below are related in the same way. Centring a run 41 wide at 100 starts it at 80.
  if ((s.TextAlign & TA_CENTER) == TA_CENTER) left -= width / 2;
  else if (s.TextAlign & TA_RIGHT) left -= width;
  if ((s.TextAlign & TA_BASELINE) == TA_BASELINE) top -= metrics.Ascent;
  else if (s.TextAlign & TA_BOTTOM) top -= metrics.Height;
  TRect clip = p.Target.Clip;
  TRect box;
  if (rect) {
    TPoint a = p.Device(rect->Left, rect->Top), b = p.Device(rect->Right, rect->Bottom);
    box = Normalized(a.X, a.Y, b.X, b.Y);
  }
  // ETO_CLIPPED narrows the clip for the cell background and the characters. The opaque rectangle
  // needs only the target's clip, as it can't exceed its own box.
  if (rect && (options & ETO_CLIPPED)) IntersectRect(clip, clip, box);
  if (rect && (options & ETO_OPAQUE)) FillSurfaceRect(p, box, p.BkValue, p.Target.Clip);
  if (s.BkMode == OPAQUE) FillSurfaceRect(p, {left, top, left + width, top + metrics.Height}, p.BkValue, clip);
  if (!run.empty()) DrawRun(p, *font, {left, top}, run, dx, clip);
  if (s.TextAlign & TA_UPDATECP) {
    // Centred text leaves the position alone. Right-aligned text moves it to the left, so the next
    // run ends where this one begins.
    if ((s.TextAlign & TA_CENTER) == TA_CENTER) {
    } else if (s.TextAlign & TA_RIGHT) {
      s.Position.X -= width;
    } else {
      s.Position.X += width;
    }
  }
  return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  // Refused here because the conversion to UINT would turn a negative length into a huge one.
  if (length < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutA(dc, x, y, 0, nullptr, text, UINT(length), nullptr);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size) {
  TGdiDC* record = FindDC(dc);
  if (!record || !size || length < 0 || (length && !text)) return FALSE;
  const LOGFONTA* font = FontOf(*record);
  if (!font) return FALSE;
  *size = MeasureText(*font, TextOf(text, length));
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  TGdiDC* record = FindDC(dc);
  if (!record || !metrics) return FALSE;
  const LOGFONTA* font = FontOf(*record);
  if (!font) return FALSE;
  TTextMetrics m = FontMetrics(*font);
  TEXTMETRICA t;
  t.tmHeight = m.Height, t.tmAscent = m.Ascent, t.tmDescent = m.Descent;
  t.tmInternalLeading = m.InternalLeading, t.tmExternalLeading = m.ExternalLeading;
  t.tmAveCharWidth = m.AveCharWidth, t.tmMaxCharWidth = m.MaxCharWidth;
  // A weight of 0 in a font means "don't care", so the metrics report the normal weight.
  t.tmWeight = font->lfWeight ? font->lfWeight : FW_NORMAL;
  t.tmItalic = font->lfItalic, t.tmUnderlined = font->lfUnderline, t.tmStruckOut = font->lfStrikeOut;
  t.tmPitchAndFamily = font->lfPitchAndFamily, t.tmCharSet = font->lfCharSet;
  *metrics = t;
  return TRUE;
}

namespace {

// Text as DrawTextA lays it out: prefix characters taken out, tabs
// expanded, and the characters that a prefix underlines.
struct TMarkedText {
  std::string Text;
  // Must stay as long as Text, since both are read with the same index. Add and Slice keep them in
  // step.
  std::vector<bool> Underlined;  // one a character

  void Add(char c, bool underlined) {
    Text += c;
    Underlined.push_back(underlined);
  }
  // Copies the half-open range [from, to); it needs from <= to <= the text's length.
  TMarkedText Slice(std::size_t from, std::size_t to) const {
    auto first = Underlined.begin();
    return {Text.substr(from, to - from), {first + std::ptrdiff_t(from), first + std::ptrdiff_t(to)}};
  }
};

// Runs before the text is split and measured, so that prefixes take no width. With tabs expanded,
// "&File\tA&&B" becomes "File", four spaces and "A&B", with the F marked. A lone "&" at the end
// just disappears.
TMarkedText Prepared(std::string_view text, UINT format) {
  TMarkedText out;
  bool underline = false;  // a single "&" came before
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&' && !(format & DT_NOPREFIX)) {
      bool doubled = i + 1 < text.size() && text[i + 1] == '&';
      if (!doubled) {
        underline = true;
        continue;
      }
      ++i;
    } else if (c == '\t' && (format & DT_EXPANDTABS)) {
      std::size_t line = out.Text.rfind('\n');
      std::size_t column = out.Text.size() - (line == std::string::npos ? 0 : line + 1);
      // Fills up to the next multiple of 8 columns, counted from the last line end. Column 3 gets
      // 5 spaces, and column 8 gets a full 8. A pending underline goes to the first space only.
      for (std::size_t n = 8 - column % 8; n > 0; --n, underline = false) out.Add(' ', underline);
      continue;
    }
    out.Add(c, underline);
    underline = false;
  }
  return out;
}

// The line broken between words so that each part fits the width where it
// can; words stay whole.
void BreakWords(const TMarkedText& line, const LOGFONTA& font, std::int32_t width, std::vector<TMarkedText>& lines) {
  std::size_t from = 0, to = 0, at = 0;  // the part being built, [from, to)
  while (at < line.Text.size()) {
    std::size_t space = line.Text.find(' ', at);
    std::size_t wordEnd = space == std::string::npos ? line.Text.size() : space;
    // The first word of a part is taken without measuring, so a word wider than the limit gets a
    // line of its own and the loop still moves on.
    if (to == from) {
      from = at;
    } else if (MeasureText(font, std::string_view(line.Text).substr(from, wordEnd - from)).cx > width) {
      // Closes the part before the word that did not fit. The space between them goes to neither
      // line. If 5 characters fit, "ab cd ef" gives "ab cd" and "ef".
      lines.push_back(line.Slice(from, to));
      from = at;
    }
    to = wordEnd;
    at = space == std::string::npos ? line.Text.size() : space + 1;
  }
  lines.push_back(line.Slice(from, to));
}

// The text's lines, broken at line ends and, with DT_WORDBREAK, between
// words so that each fits the width where it can.
std::vector<TMarkedText> LinesOf(const TMarkedText& text, UINT format, const LOGFONTA& font, std::int32_t width) {
  // A single line drops its line ends altogether, without a space in their place, and is not
  // broken even with DT_WORDBREAK.
  if (format & DT_SINGLELINE) {
    TMarkedText line;
    for (std::size_t i = 0; i < text.Text.size(); ++i) {
      if (text.Text[i] != '\r' && text.Text[i] != '\n') line.Add(text.Text[i], text.Underlined[i]);
    }
    return {line};
  }
  std::vector<TMarkedText> lines;
  std::size_t start = 0;
  while (true) {
    // When there is no further line end, find returns npos and the minimum turns it into the
    // text's length, which ends the loop below.
    std::size_t end = std::min(text.Text.find('\n', start), text.Text.size());
    // Takes the "\r" of a "\r\n" pair off the line; a "\r" elsewhere stays in the text.
    std::size_t last = end > start && text.Text[end - 1] == '\r' ? end - 1 : end;
    TMarkedText line = text.Slice(start, last);
    if (!(format & DT_WORDBREAK) || MeasureText(font, line.Text).cx <= width) lines.push_back(line);
    else BreakWords(line, font, width, lines);
    if (end == text.Text.size()) break;
    start = end + 1;
  }
  return lines;
}

// The underlines of a line drawn with its cell's top left at (left, top):
// one pixel below the baseline, in the text colour, across each underlined
// character's advance; cut to `clipTo` when given (logical coordinates).
void DrawUnderlines(HDC dc, const TMarkedText& line, std::int32_t left, std::int32_t top, const RECT* clipTo) {
  TPainter p;
  if (!p.Open(dc)) return;
  // The caller must have checked that the DC has a font, as DrawTextA does.
  const LOGFONTA& font = *FontOf(*p.DC);
  TRect clip = p.Target.Clip;
  if (clipTo) {
    TPoint a = p.Device(clipTo->Left, clipTo->Top), b = p.Device(clipTo->Right, clipTo->Bottom);
    IntersectRect(clip, clip, Normalized(a.X, a.Y, b.X, b.Y));
  }
  std::uint32_t pixel = RgbToPixel(p.Target.Surface, ResolveColor(p.DC->State, p.DC->State.TextColor));
  TPoint at = p.Device(left, top + FontMetrics(font).Ascent + 1);
  std::string_view text = line.Text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!line.Underlined[i]) continue;
    // The start comes from measuring the text before the character, so the underline falls where
    // the whole run places it.
    std::int32_t x = at.X + MeasureText(font, text.substr(0, i)).cx;
    FillSurfaceRect(p, {x, at.Y, x + MeasureText(font, text.substr(i, 1)).cx, at.Y + 1}, pixel, clip);
  }
}

}  // namespace

// Prepares the text, splits it into lines and stacks them one font height apart from the
// rectangle's top. Characters go through ExtTextOutA and prefix underlines are added after each
// line. Returns the height of all lines, or 0 for bad arguments.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format) {
  TGdiDC* record = FindDC(dc);
  if (!record || !rect || (length && !text)) return 0;
  const LOGFONTA* font = FontOf(*record);
  if (!font) return 0;
  std::vector<TMarkedText> lines = LinesOf(Prepared(TextOf(text, length), format), format, *font,
                                           rect->Right - rect->Left);
  std::int32_t lineHeight = FontMetrics(*font).Height;
  std::int32_t height = lineHeight * std::int32_t(lines.size());
  // Measures without drawing. The left and top stay; the right and bottom move to fit. The old
  // width has already served as the limit for DT_WORDBREAK, so the caller must set it beforehand.
  if (format & DT_CALCRECT) {
    std::int32_t widest = 0;
    for (const TMarkedText& line : lines) widest = std::max(widest, MeasureText(*font, line.Text).cx);
    rect->Right = rect->Left + widest;
    rect->Bottom = rect->Top + height;
    return height;
  }
  std::int32_t top = rect->Top;
  // Vertical placement applies to single lines only. In a rectangle 30 high, a line of 16 starts
  // (30 - 16) / 2 = 7 below the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = rect->Top + (rect->Bottom - rect->Top - lineHeight) / 2;
    else if (format & DT_BOTTOM) top = rect->Bottom - lineHeight;
  }
  UINT align = record->State.TextAlign;
  // The positions below are top left corners, so the DC's own alignment must not shift them again.
  // This also switches off TA_UPDATECP, which would make ExtTextOutA ignore them. The old value
  // has to be put back before returning.
  record->State.TextAlign = TA_LEFT | TA_TOP;
  UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (const TMarkedText& line : lines) {
    std::int32_t width = MeasureText(*font, line.Text).cx, left = rect->Left;
    if (format & DT_CENTER) left = rect->Left + (rect->Right - rect->Left - width) / 2;
    else if (format & DT_RIGHT) left = rect->Right - width;
    // DT_PREFIXONLY draws just the underlines and DT_HIDEPREFIX just the characters. Lines are
    // placed the same way in both cases, so the two calls together match a normal one.
    if (!(format & DT_PREFIXONLY)) {
      ExtTextOutA(dc, left, top, options, rect, line.Text.data(), UINT(line.Text.size()), nullptr);
    }
    if (!(format & DT_HIDEPREFIX)) DrawUnderlines(dc, line, left, top, options ? rect : nullptr);
    top += lineHeight;
  }
  record->State.TextAlign = align;
  return height;
}
