/*
 * Lays out, paints and drives a vertical scroll bar along the right edge of an area in its owner
 * control. The rectangles are worked out afresh from the area, range and position, and hit testing
 * and painting share them. SetRange and SetPosition keep FPosition between 0 and MaxPosition; user
 * input goes through UserScroll, which also calls FOnChange. A press is held in FPressed from
 * MouseDown until MouseUp, or until SetRange hides the bar.
 */
#include "platform/vcl/ScrollBars.h"

#include <algorithm>

#include "platform/vcl/Controls.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/UserDraw.h"

namespace {
// The shortest thumb, and the units one wheel notch scrolls.
constexpr std::int32_t kMinThumb = 8;
constexpr std::int32_t kWheelLines = 3;
}  // namespace

void TSideScrollBar::SetArea(const TRect& area) {
  if (FArea == area) return;
  FArea = area;
  FOwner->Invalidate();
}

TRect TSideScrollBar::BoundsRect() const {
  if (!Visible()) return {};
  // In an area narrower than the bar, the left edge stops at the area's own.
  return Rect(std::max(FArea.Right - ScrollBarWidth, FArea.Left), FArea.Top, FArea.Right, FArea.Bottom);
}

// The last position still shows a full page: 100 units with a page of 20 stop at 80.
std::int32_t TSideScrollBar::MaxPosition() const noexcept { return std::max(FCount - FPage, 0); }

void TSideScrollBar::SetRange(std::int32_t count, std::int32_t page) {
  count = std::max(count, 0);
  page = std::max(page, 1);
  if (count == FCount && page == FPage) return;
  FCount = count;
  FPage = page;
  FPosition = std::clamp(FPosition, 0, MaxPosition());
  // The bar may vanish in the middle of a press; without this, MouseMove would go on claiming the
  // mouse.
  if (!Visible()) FPressed = TPart::None;
  FOwner->Invalidate();
}

void TSideScrollBar::SetPosition(std::int32_t value) {
  value = std::clamp(value, 0, MaxPosition());
  if (value == FPosition) return;
  FPosition = value;
  FOwner->Invalidate();
}

std::int32_t TSideScrollBar::ArrowHeight() const {
  const TRect bar = BoundsRect();
  // A bar too short for two full arrows is split between them, so they never overlap.
  return std::min(ScrollBarWidth, (bar.Bottom - bar.Top) / 2);
}

TRect TSideScrollBar::UpArrowRect() const {
  TRect bar = BoundsRect();
  bar.Bottom = bar.Top + ArrowHeight();
  return bar;
}

TRect TSideScrollBar::DownArrowRect() const {
  TRect bar = BoundsRect();
  bar.Top = bar.Bottom - ArrowHeight();
  return bar;
}

TRect TSideScrollBar::TrackRect() const {
  TRect bar = BoundsRect();
  bar.Top += ArrowHeight();
  bar.Bottom -= ArrowHeight();
  return bar;
}

std::int32_t TSideScrollBar::ThumbLength() const {
  const TRect track = TrackRect();
  const std::int32_t length = track.Bottom - track.Top;
  // Returning 0 means no thumb. The test also keeps the clamp's bounds in order and the divisor
  // above zero.
  if (length < kMinThumb || FCount <= 0) return 0;
  // The thumb takes the page's share of the track: 200 pixels with a page of 20 give 40 for 100
  // units, but for 1000 units the 4 is raised to kMinThumb.
  return std::clamp(length * FPage / FCount, kMinThumb, length);
}

TRect TSideScrollBar::ThumbRect() const {
  const std::int32_t thumb = ThumbLength();
  if (thumb == 0) return {};
  TRect track = TrackRect();
  const std::int32_t room = track.Bottom - track.Top - thumb;
  const std::int32_t maxPosition = MaxPosition();
  // With 160 pixels of room, position 40 of 80 puts the thumb 80 pixels down the track.
  track.Top += maxPosition > 0 ? room * FPosition / maxPosition : 0;
  track.Bottom = track.Top + thumb;
  return track;
}

bool TSideScrollBar::UserScroll(std::int32_t position) {
  const std::int32_t old = FPosition;
  SetPosition(position);
  // Compared after clamping, so a scroll against either end returns false and does not call
  // FOnChange.
  if (FPosition == old) return false;
  if (FOnChange) FOnChange(FPosition);
  return true;
}

void TSideScrollBar::DragTo(std::int32_t y) {
  const TRect track = TrackRect();
  const std::int32_t room = track.Bottom - track.Top - ThumbLength();
  if (room <= 0) return;
  const std::int32_t offset = std::clamp(y - FDragOffset - track.Top, 0, room);
  // The inverse of ThumbRect, rounded to the nearest position by adding room / 2: with 160 pixels
  // of room and a maximum of 80, offset 81 gives 6560 / 160 = 41.
  UserScroll((offset * MaxPosition() + room / 2) / room);
}

bool TSideScrollBar::MouseDown(TPoint at) {
  if (!Visible() || !PtInRect(BoundsRect(), at)) return false;
  const TRect thumb = ThumbRect();
  if (PtInRect(UpArrowRect(), at)) {
    FPressed = TPart::UpArrow;
    UserScroll(FPosition - 1);
  } else if (PtInRect(DownArrowRect(), at)) {
    FPressed = TPart::DownArrow;
    UserScroll(FPosition + 1);
  } else if (PtInRect(thumb, at)) {
    FPressed = TPart::Thumb;
    // Remembers where the thumb was grabbed, so that DragTo moves it without a jump.
    FDragOffset = at.Y - thumb.Top;
  } else if (!IsRectEmpty(thumb)) {
    // A press on the bare track moves one page towards the mouse. When there is no thumb the press
    // is still claimed but scrolls nothing.
    const bool above = at.Y < thumb.Top;
    FPressed = above ? TPart::PageUp : TPart::PageDown;
    UserScroll(FPosition + (above ? -FPage : FPage));
  }
  FPressedOver = true;
  FOwner->Invalidate();
  return true;
}

bool TSideScrollBar::MouseMove(TPoint at) {
  switch (FPressed) {
    case TPart::None: return false;
    case TPart::Thumb: DragTo(at.Y); break;
    case TPart::UpArrow:
    case TPart::DownArrow: {
      const bool over = PtInRect(FPressed == TPart::UpArrow ? UpArrowRect() : DownArrowRect(), at);
      // Repaints only when the mouse crosses the arrow's edge, as that is when its pushed look
      // changes.
      if (over != FPressedOver) FOwner->Invalidate();
      FPressedOver = over;
      break;
    }
    default: break;
  }
  return true;
}

bool TSideScrollBar::MouseUp(TPoint at) {
  if (FPressed == TPart::None) return false;
  // The release point may differ from the last move, so the thumb is brought there first.
  if (FPressed == TPart::Thumb) DragTo(at.Y);
  FPressed = TPart::None;
  FOwner->Invalidate();
  return true;
}

bool TSideScrollBar::Wheel(std::int32_t delta) {
  // Whole notches only: a delta smaller than WHEEL_DELTA gives 0 and returns false. A positive
  // delta scrolls towards 0, two notches by 6 units.
  const std::int32_t notches = delta / WHEEL_DELTA;
  if (notches == 0) return false;
  return UserScroll(FPosition - notches * kWheelLines);
}

// The classic track: every other pixel (device x + y odd) in the highlight
// colour over the button face.
void TSideScrollBar::PaintTrack(TCanvas* canvas, const TRect& track) const {
  HDC dc = canvas->Handle();
  FillRect(dc, &track, GetSysColorBrush(COLOR_BTNFACE));
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (std::int32_t y = track.Top; y < track.Bottom; ++y) {
    // The start is shifted by parity: from Left 10, row 4 begins at x 11 and row 5 at x 10, both
    // with an odd sum.
    for (std::int32_t x = track.Left + ((track.Left + y + 1) & 1); x < track.Right; x += 2) SetPixel(dc, x, y, light);
  }
}

void TSideScrollBar::Paint(TCanvas* canvas) const {
  if (!Visible()) return;
  HDC dc = canvas->Handle();
  const UINT inactive = FOwner->Enabled() ? 0 : DFCS_INACTIVE;
  // An arrow held down looks raised again while the mouse is off it.
  const auto arrowState = [this](TPart part) { return FPressed == part && FPressedOver ? DFCS_PUSHED : 0u; };
  TRect up = UpArrowRect();
  TRect down = DownArrowRect();
  DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | inactive | arrowState(TPart::UpArrow));
  DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | inactive | arrowState(TPart::DownArrow));
  const TRect track = TrackRect();
  if (IsRectEmpty(track)) return;
  PaintTrack(canvas, track);
  // A disabled owner gets greyed arrows and an empty track.
  if (!FOwner->Enabled()) return;
  TRect thumb = ThumbRect();
  if (!IsRectEmpty(thumb)) DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}
