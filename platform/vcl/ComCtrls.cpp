/*
 * Implements a track bar and a page control with its tab sheets, and registers them together with
 * the tree view. The track bar turns mouse and key input into SetPosition calls, and maps between
 * values and pixels with PlaceOf and ValueAt; its geometry is written along and across the bar, so
 * one set of code serves both orientations. The page control keeps an ordered list of sheets
 * linked back to it, draws their tabs itself and shows the active one. User input goes through
 * SelectPage, which fires events, while SetActivePage switches without them.
 */
#include "platform/vcl/ComCtrls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/TreeView.h"
#include "platform/win32/UserDraw.h"

namespace {
// The thumb: its width along the bar, its length across (point included)
// and the point's depth.
constexpr std::int32_t kThumbWidth = 11;
// 11 / 2 = 5: the odd width leaves one centre column with five on either side.
constexpr std::int32_t kThumbHalf = kThumbWidth / 2;
constexpr std::int32_t kThumbLength = 20;
// Equal to kThumbHalf, so the point's slopes, one pixel per column, come down to zero exactly at
// the thumb's outer columns.
constexpr std::int32_t kPointDepth = 5;
// Where the thumb's centre is at Min, from the start (and at Max, from the end).
constexpr std::int32_t kEndPlace = 8;
// The channel runs to this far from the ends; its width across.
constexpr std::int32_t kChannelEnd = kEndPlace - kThumbHalf;
constexpr std::int32_t kChannelWidth = 6;
// Ticks: their length and the gap between them and the thumb.
constexpr std::int32_t kTickLength = 4;
constexpr std::int32_t kTickGap = 2;

// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TTrackBar::StaticClass, &TPageControl::StaticClass, &TTabSheet::StaticClass,
                                 &TTreeView::StaticClass};
}  // namespace

constinit const TUnit ComCtrlsUnit{.Name = "ComCtrls", .Classes = kClasses};

const TPublished& TTrackBar::Published() noexcept {
  // Max and Min come before Position, so a form file's Position is clamped to its own range.
  static constexpr TPropInfo properties[] = {
      Prop<&TTrackBar::Enabled, &TTrackBar::SetEnabled>("Enabled").Default(true),
      Prop<&TTrackBar::Frequency, &TTrackBar::SetFrequency>("Frequency").Default(1),
      Prop<&TTrackBar::LineSize, &TTrackBar::SetLineSize>("LineSize").Default(1),
      Prop<&TTrackBar::Max, &TTrackBar::SetMax>("Max").Default(10),
      Prop<&TTrackBar::Min, &TTrackBar::SetMin>("Min").Default(0),
      Prop<&TTrackBar::Orientation, &TTrackBar::SetOrientation>("Orientation").Default(trHorizontal),
      Prop<&TTrackBar::PageSize, &TTrackBar::SetPageSize>("PageSize").Default(2),
      Prop<&TTrackBar::Position, &TTrackBar::SetPosition>("Position").Default(0),
      Prop<&TTrackBar::TabStop, &TTrackBar::SetTabStop>("TabStop").Default(true),
      Prop<&TTrackBar::TickMarks, &TTrackBar::SetTickMarks>("TickMarks").Default(tmBottomRight),
      Prop<&TTrackBar::TickStyle, &TTrackBar::SetTickStyle>("TickStyle").Default(tsAuto),
      Prop<&TTrackBar::Visible, &TTrackBar::SetVisible>("Visible").Default(true),
      Prop<&TTrackBar::OnChange, &TTrackBar::SetOnChange>("OnChange"),
      Prop<&TTrackBar::OnEnter, &TTrackBar::SetOnEnter>("OnEnter"),
      Prop<&TTrackBar::OnExit, &TTrackBar::SetOnExit>("OnExit"),
      Prop<&TTrackBar::OnKeyDown, &TTrackBar::SetOnKeyDown>("OnKeyDown"),
      Prop<&TTrackBar::OnKeyPress, &TTrackBar::SetOnKeyPress>("OnKeyPress"),
      Prop<&TTrackBar::OnKeyUp, &TTrackBar::SetOnKeyUp>("OnKeyUp"),
      Prop<&TTrackBar::OnMouseDown, &TTrackBar::SetOnMouseDown>("OnMouseDown"),
      Prop<&TTrackBar::OnMouseMove, &TTrackBar::SetOnMouseMove>("OnMouseMove"),
      Prop<&TTrackBar::OnMouseUp, &TTrackBar::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TTrackBar::TTrackBar(TComponent* owner) : TCustomControl(owner) {
  FColor = clBtnFace;
  // A press here drags the thumb or moves it by a page, so it is not to be reported as a click.
  FControlStyle.Exclude(csClickEvents);
  FControlStyle.Include(csOpaque);
  SetTabStop(true);
  SetBounds(0, 0, 150, 45);
}

// -- values

void TTrackBar::SetMin(std::int32_t value) {
  if (FMin == value) return;
  FMin = value;
  // Drags Max along so that Min <= Max holds, which std::clamp in SetPosition requires. Min 20 on
  // a range of 0 to 10 gives 20 to 20.
  FMax = std::max(FMax, value);
  Invalidate();
  // Brings the position back into the new range; OnChange can fire only if that moves it.
  SetPosition(FPosition);
}

void TTrackBar::SetMax(std::int32_t value) {
  if (FMax == value) return;
  FMax = value;
  // The mirror of SetMin: Max -5 on a range of 0 to 10 gives -5 to -5.
  FMin = std::min(FMin, value);
  Invalidate();
  SetPosition(FPosition);
}

// Mouse, keys and range changes all end here, so clamping and the change event live in one place.
// The new value is stored before Changed, so a handler reads the new position.
void TTrackBar::SetPosition(std::int32_t value) {
  value = std::clamp(value, FMin, FMax);
  if (FPosition == value) return;
  FPosition = value;
  Invalidate();
  Changed();
}

// Zero and negative values are accepted; PaintTicks then draws just the two end ticks.
void TTrackBar::SetFrequency(std::int32_t value) {
  if (FFrequency == value) return;
  FFrequency = value;
  Invalidate();
}

// Width and height are not swapped; the caller sets the bounds that suit the new direction.
void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  if (FOrientation == value) return;
  FOrientation = value;
  Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark value) {
  if (FTickMarks == value) return;
  FTickMarks = value;
  Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  if (FTickStyle == value) return;
  FTickStyle = value;
  Invalidate();
}

void TTrackBar::Changed() {
  if (FOnChange && FiresEvents()) FOnChange(this);
}

// Steps in 64 bits: a range may take the whole of 32.
void TTrackBar::MoveBy(std::int32_t delta) {
  // Position 2147483640 plus 10 would overflow 32 bits. After clamping the result fits again,
  // since Min and Max do.
  const std::int64_t target = std::clamp<std::int64_t>(std::int64_t(FPosition) + delta, FMin, FMax);
  SetPosition(std::int32_t(target));
}

// -- geometry

std::int32_t TTrackBar::Along(std::int32_t x, std::int32_t y) const { return FOrientation == trHorizontal ? x : y; }

std::int32_t TTrackBar::Across(std::int32_t x, std::int32_t y) const {
  return FOrientation == trHorizontal ? y : x;
}

// Picks the width of a horizontal bar and the height of a vertical one.
std::int32_t TTrackBar::Length() const { return Along(Width(), Height()); }

// Gives the pixel of the thumb's centre for a value, rounded to the nearest. A bar 150 long has a
// span of 150 - 16 - 1 = 133; value 5 of 0 to 10 gives (2 * 133 * 5 + 10) / 20 = 67, so place 75.
// A bar too short or an empty range gives the start place and avoids dividing by zero.
std::int32_t TTrackBar::PlaceOf(std::int32_t value) const {
  const std::int64_t span = Length() - 2 * kEndPlace - 1;
  const std::int64_t range = std::int64_t(FMax) - FMin;
  if (span <= 0 || range <= 0) return kEndPlace;
  return kEndPlace + std::int32_t((2 * span * (std::int64_t(value) - FMin) + range) / (2 * range));
}

// The inverse of PlaceOf, also rounded: place 75 on that bar is offset 67, and (2 * 67 * 10 + 133)
// / 266 gives 5 again. Places beyond either end are clamped, so dragging past the bar yields Min
// or Max.
std::int32_t TTrackBar::ValueAt(std::int32_t along) const {
  const std::int64_t span = Length() - 2 * kEndPlace - 1;
  const std::int64_t range = std::int64_t(FMax) - FMin;
  if (span <= 0) return FMin;
  const std::int64_t offset = std::clamp<std::int64_t>(along - kEndPlace, 0, span);
  return std::int32_t(FMin + (2 * offset * range + span) / (2 * span));
}

// The ticks' side first, then the thumb pointing at them.
std::int32_t TTrackBar::ThumbStart() const {
  // Gives 8 with ticks below, 8 + 4 + 2 = 14 with ticks above, and 2 * 2 + 4 = 8 with ticks on
  // both sides, where the upper ticks then begin at 2.
  switch (FTickMarks) {
    case tmBottomRight: return kEndPlace;
    case tmTopLeft: return kEndPlace + kTickLength + kTickGap;
    case tmBoth: break;
  }
  return 2 * kTickGap + kTickLength;
}

// Tests the thumb's bounding box, so the cut corners beside the point count as thumb too.
bool TTrackBar::OnThumb(std::int32_t along, std::int32_t across) const {
  const std::int32_t start = ThumbStart();
  return std::abs(along - PlaceOf(FPosition)) <= kThumbHalf && across >= start && across < start + kThumbLength;
}

// -- mouse and keys

void TTrackBar::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    const std::int32_t along = Along(x, y);
    if (OnThumb(along, Across(x, y))) {
      FDragging = true;
      // Remembers where the thumb was gripped. Pressed at 78 with the centre at 75 it stores 3,
      // and a move to 90 asks for the value at 87, so the thumb does not jump under the mouse.
      FDragOffset = along - PlaceOf(FPosition);
    } else {
      // A press beside the thumb moves one page towards the mouse and starts no drag.
      MoveBy(along < PlaceOf(FPosition) ? -FPageSize : FPageSize);
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

void TTrackBar::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  if (FDragging) SetPosition(ValueAt(Along(x, y) - FDragOffset));
  inherited::MouseMove(shift, x, y);
}

void TTrackBar::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) FDragging = false;
  inherited::MouseUp(button, shift, x, y);
}

void TTrackBar::KeyDown(WORD& key, TShiftState shift) {
  // Runs first because key is passed by reference: if it is set to 0 there, the switch below does
  // nothing.
  inherited::KeyDown(key, shift);
  switch (key) {
    case VK_LEFT:
    case VK_UP: MoveBy(-FLineSize); break;
    case VK_RIGHT:
    case VK_DOWN: MoveBy(FLineSize); break;
    case VK_PRIOR: MoveBy(-FPageSize); break;
    case VK_NEXT: MoveBy(FPageSize); break;
    case VK_HOME: SetPosition(FMin); break;
    case VK_END: SetPosition(FMax); break;
    default: break;
  }
}

void TTrackBar::Dispatch(TMessage& message) {
  switch (message.Msg) {
    // Asks for the arrow keys, which dialog navigation would otherwise use to move the focus.
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS; return;
    // The release that would end the drag may go elsewhere once the focus is lost. The
    // fall-through repaints, as the focus rectangle has to go.
    case WM_KILLFOCUS: FDragging = false; [[fallthrough]];
    case WM_SETFOCUS: Invalidate(); break;
    default: break;
  }
  inherited::Dispatch(message);
}

void TTrackBar::EnabledChanged() {
  inherited::EnabledChanged();
  // The thumb's face is dithered while disabled, so its look depends on this state.
  Invalidate();
}

// -- painting

void TTrackBar::FillPart(std::int32_t along, std::int32_t across, std::int32_t alongSize, std::int32_t acrossSize,
                         int sysColor) {
  // Swaps the two axes for a vertical bar, so callers think in along and across. The brush from
  // GetSysColorBrush belongs to the system and must not be deleted.
  TRect rect = FOrientation == trHorizontal ? Bounds(along, across, alongSize, acrossSize)
                                            : Bounds(across, along, acrossSize, alongSize);
  FillRect(Canvas()->Handle(), &rect, GetSysColorBrush(sysColor));
}

// Paints from back to front: the thumb has to come after the channel it covers. tmBoth passes both
// tick tests, so it gets ticks on both sides.
void TTrackBar::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  FillRect(canvas->Handle(), &client, GetSysColorBrush(COLOR_BTNFACE));
  PaintChannel();
  if (FTickMarks != tmBottomRight) PaintTicks(ThumbStart() - kTickGap - kTickLength);
  if (FTickMarks != tmTopLeft) PaintTicks(ThumbStart() + kThumbLength + kTickGap);
  PaintThumb();
  if (Focused()) DrawFocusRect(canvas->Handle(), &client);
}

// A sunken groove across the middle of the thumb's square part, white inside.
void TTrackBar::PaintChannel() {
  // Finds the thumb's square part, leaving out the point. With ticks below it starts at 8 and is
  // 15 long, so the channel starts at 8 + 7 - 3 = 12; with ticks above it starts at 14 + 5 = 19,
  // and the channel at 23.
  std::int32_t body = ThumbStart();
  std::int32_t bodyLength = kThumbLength;
  if (FTickMarks != tmBoth) bodyLength -= kPointDepth;
  if (FTickMarks == tmTopLeft) body += kPointDepth;
  const std::int32_t across = body + bodyLength / 2 - kChannelWidth / 2;
  const std::int32_t length = Length() - 2 * kChannelEnd;
  FillPart(kChannelEnd, across, length, kChannelWidth, COLOR_WINDOW);
  // DrawEdge needs a real rectangle, so the axis swap of FillPart is repeated here. The edge is
  // drawn inside the area just filled, hence after it.
  TRect rect = FOrientation == trHorizontal ? Bounds(kChannelEnd, across, length, kChannelWidth)
                                            : Bounds(across, kChannelEnd, kChannelWidth, length);
  DrawEdge(Canvas()->Handle(), &rect, EDGE_SUNKEN, BF_RECT);
}

// Raised, column by column along the bar: light on the start side and the
// top, dark on the end side, the point's slopes light before the middle and
// dark after it. Disabled, the face is dithered with the highlight.
void TTrackBar::PaintThumb() {
  const std::int32_t left = PlaceOf(FPosition) - kThumbHalf;
  const std::int32_t top = ThumbStart();
  for (std::int32_t c = 0; c < kThumbWidth; ++c) {
    // How far the point reaches in this column: 0 at the outer columns, 5 in the middle one.
    const std::int32_t point = kPointDepth - std::abs(c - kThumbHalf);
    const std::int32_t start = FTickMarks == tmTopLeft ? kPointDepth - point : 0;
    // With ticks below, the columns end at 15 on the outside and at 20 in the middle. With ticks
    // on both sides they all run from 0 to 20, a plain rectangle.
    const std::int32_t end = FTickMarks == tmBottomRight ? kThumbLength - kPointDepth + point : kThumbLength;
    const std::int32_t along = left + c;
    for (std::int32_t r = start; r < end; ++r) {
      // Odd and even pixels alternate in both directions, which makes a checkerboard.
      const bool dither = !Enabled() && (c + r) % 2 == 0;
      FillPart(along, top + r, 1, 1, dither ? COLOR_BTNHIGHLIGHT : COLOR_BTNFACE);
    }
    // The middle column, 5, counts as part of the dark slope.
    const bool lightSlope = c < kThumbHalf;
    // The start edge: light unless it is the point's far slope.
    if (FTickMarks == tmTopLeft && !lightSlope) {
      FillPart(along, top + start, 1, 1, COLOR_3DDKSHADOW);
      FillPart(along, top + start + 1, 1, 1, COLOR_BTNSHADOW);
    } else {
      FillPart(along, top + start, 1, 1, COLOR_BTNHIGHLIGHT);
    }
    // The end edge: dark unless it is the point's near slope.
    if (FTickMarks == tmBottomRight && lightSlope) {
      FillPart(along, top + end - 1, 1, 1, COLOR_BTNHIGHLIGHT);
    } else {
      FillPart(along, top + end - 1, 1, 1, COLOR_3DDKSHADOW);
      FillPart(along, top + end - 2, 1, 1, COLOR_BTNSHADOW);
    }
    // The side columns come last because they overwrite the edge pixels set above. Column 9 skips
    // its first and last pixel, which keep the colours of the top and bottom edges.
    if (c == 0) FillPart(along, top + start, 1, end - start, COLOR_BTNHIGHLIGHT);
    if (c == kThumbWidth - 2) FillPart(along, top + start + 1, 1, end - start - 2, COLOR_BTNSHADOW);
    if (c == kThumbWidth - 1) FillPart(along, top + start, 1, end - start, COLOR_3DDKSHADOW);
  }
}

// The ticks of one side, from start across the bar. A range wider than the
// bar puts many ticks on one place: each place is drawn once.
void TTrackBar::PaintTicks(std::int32_t start) {
  if (FTickStyle == tsNone) return;
  if (FTickStyle == tsAuto && FFrequency > 0) {
    // No place is ever -1, since places start at kEndPlace, so the first tick is drawn.
    std::int32_t last = -1;
    // Counted in 64 bits, so a step past the largest 32-bit value still ends the loop. A range of
    // 0 to 10 with frequency 3 gives 0, 3, 6 and 9; Max gets its tick after the loop, whether or
    // not the steps land on it.
    for (std::int64_t value = FMin; value < FMax; value += FFrequency) {
      const std::int32_t place = PlaceOf(std::int32_t(value));
      if (place != last) PaintTick(std::int32_t(value), start);
      last = place;
    }
  } else {
    // Also reached with tsAuto when the frequency is zero or less, with which the loop above would
    // not advance.
    PaintTick(FMin, start);
  }
  PaintTick(FMax, start);
}

void TTrackBar::PaintTick(std::int32_t value, std::int32_t start) {
  FillPart(PlaceOf(value), start, 1, kTickLength, COLOR_BTNTEXT);
}

// TTabSheet

const TPublished& TTabSheet::Published() noexcept {
  // Visible is not published: which sheet shows follows from the page control's ActivePage.
  static constexpr TPropInfo properties[] = {
      Prop<&TTabSheet::Caption, &TTabSheet::SetCaption>("Caption"),
      Prop<&TTabSheet::Enabled, &TTabSheet::SetEnabled>("Enabled").Default(true),
  };
  static constexpr TPublished published{properties};
  return published;
}

TTabSheet::TTabSheet(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
  FColor = clBtnFace;
  // A sheet starts hidden and is shown when its page control makes it active.
  FVisible = false;
  SetAlign(alClient);
}

void TTabSheet::Destroy() {
  // Leaves the page control first, so its page list and active page do not keep a pointer to a
  // destroyed sheet.
  if (FPageControl) FPageControl->RemovePage(this);
  inherited::Destroy();
}

// Leaves the old page control before joining the new one; null just leaves. The link itself is
// written by InsertPage and RemovePage, not here.
void TTabSheet::SetPageControl(TPageControl* value) {
  if (FPageControl == value) return;
  if (FPageControl) FPageControl->RemovePage(this);
  if (value) value->InsertPage(this);
}

// The position in the page control's list, counted from 0, or -1 for a sheet that belongs to none.
std::int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  const auto& pages = FPageControl->FPages;
  return std::int32_t(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetParentComponent(TComponent* value) {
  // A page control must take the sheet through InsertPage; merely setting the parent would leave
  // it without a tab.
  if (auto* pageControl = dynamic_cast<TPageControl*>(value)) {
    SetPageControl(pageControl);
  } else {
    inherited::SetParentComponent(value);
  }
}

void TTabSheet::TextChanged() {
  inherited::TextChanged();
  // The caption is drawn on the tab by the page control, and its length shifts the tabs after it.
  if (FPageControl) FPageControl->Invalidate();
}

void TTabSheet::Paint() {
  const TRect client = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->Brush()->SetStyle(bsSolid);
  Canvas()->FillRect(client);
}

// TPageControl

namespace {
// Unselected tabs start this far from the top and the left; the selected
// one grows by it on the top and both sides.
constexpr std::int32_t kTabInset = 2;
// Text to tab edge, across and along.
constexpr std::int32_t kTabPadding = 6;
constexpr std::int32_t kTabTextSpace = 5;
// The pages' distance from the control's frame edges.
constexpr std::int32_t kPageMargin = 4;

// The extent of text in a font, outside of painting.
TSize MeasureText(TFont* font, std::string_view text) {
  TSize size{0, 0};
  MeasureInFont(font, [text, &size](TCanvas* canvas) { size = canvas->TextExtent(text); });
  return size;
}

void FillPixels(HDC dc, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, int sysColor) {
  const TRect rect = Bounds(left, top, width, height);
  FillRect(dc, &rect, GetSysColorBrush(sysColor));
}
}  // namespace

const TPublished& TPageControl::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TPageControl::ActivePage, &TPageControl::SetActivePage>("ActivePage"),
      Prop<&TPageControl::Align, &TPageControl::SetAlign>("Align").Default(alNone),
      Prop<&TPageControl::Enabled, &TPageControl::SetEnabled>("Enabled").Default(true),
      Prop<&TPageControl::TabStop, &TPageControl::SetTabStop>("TabStop").Default(true),
      Prop<&TPageControl::Visible, &TPageControl::SetVisible>("Visible").Default(true),
      Prop<&TPageControl::OnChange, &TPageControl::SetOnChange>("OnChange"),
      Prop<&TPageControl::OnChanging, &TPageControl::SetOnChanging>("OnChanging"),
      Prop<&TPageControl::OnEnter, &TPageControl::SetOnEnter>("OnEnter"),
      Prop<&TPageControl::OnExit, &TPageControl::SetOnExit>("OnExit"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
  FControlStyle.Exclude(csClickEvents);
  FColor = clBtnFace;
  SetTabStop(true);
  SetBounds(Left(), Top(), 289, 193);
}

// -- pages

void TPageControl::InsertPage(TTabSheet* page) {
  // The list entry and the back link come before SetActivePage, which ignores a page whose link
  // points elsewhere. The first page inserted becomes the active one.
  FPages.push_back(page);
  page->FPageControl = this;
  page->SetParent(this);
  if (!FActivePage) SetActivePage(page);
  Invalidate();
}

void TPageControl::RemovePage(TTabSheet* page) {
  // Erased first, so that the front page chosen below is a different one: removing active B from
  // A, B, C activates A.
  std::erase(FPages, page);
  // While the page control itself is being destroyed, unlinking is enough: no other page is shown
  // and nothing is repainted.
  if (ComponentState().Contains(csDestroying)) {
    page->FPageControl = nullptr;
    return;
  }
  // Hidden before it leaves: a shown control without a parent has no window to go in.
  if (FActivePage == page) SetActivePage(FPages.empty() ? nullptr : FPages.front());
  page->FPageControl = nullptr;
  // Skipped if the sheet has already been given another parent.
  if (page->Parent() == this) page->SetParent(nullptr);
  Invalidate();
}

// Null is allowed and leaves no page active; a sheet of another page control is ignored. Neither
// OnChanging nor OnChange fires here, so code can switch pages without asking.
void TPageControl::SetActivePage(TTabSheet* value) {
  if (value && value->FPageControl != this) return;
  if (value == FActivePage) return;
  TTabSheet* oldPage = FActivePage;
  FActivePage = value;
  qk_detail::SwitchPage(oldPage, value, this);
  Invalidate();
}

std::int32_t TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(std::int32_t value) {
  // An index out of range deactivates the current page rather than raising an error.
  SetActivePage(value >= 0 && value < PageCount() ? Pages(value) : nullptr);
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* current, bool goForward) const {
  if (FPages.empty()) return nullptr;
  const std::int32_t count = PageCount();
  std::int32_t index = current ? current->PageIndex() : -1;
  if (index < 0) return goForward ? FPages.front() : FPages.back();
  // Going back adds count - 1 instead of subtracting 1, because a negative remainder would be no
  // valid index: from page 0 of 3, (0 + 2) % 3 = 2.
  return Pages((index + (goForward ? 1 : count - 1)) % count);
}

// The switch made on the user's behalf: OnChanging may refuse it, and OnChange follows once the
// page is switched. The active page is ruled out before asking, so choosing it again fires
// nothing.
void TPageControl::SelectPage(TTabSheet* page) {
  if (!page || page == FActivePage || !CanChange()) return;
  SetActivePage(page);
  Change();
}

bool TPageControl::CanChange() {
  // Starts true, so a missing handler, or one that leaves it alone, permits the change.
  bool allow = true;
  if (FOnChanging) FOnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (FOnChange && FiresEvents()) FOnChange(this);
}

void TPageControl::GetChildren(TGetChildProc proc, TComponent* root) {
  // Walks a copy, so that a callback which adds or removes pages does not disturb the loop.
  for (TTabSheet* page : std::vector<TTabSheet*>(FPages)) {
    if (page->Owner() == root) proc(page);
  }
}

// -- geometry

std::int32_t TPageControl::TabHeight() { return MeasureText(Font(), "Wg").cy + kTabTextSpace; }

// Painting code may pass its canvas; with null the text is measured outside of painting. A caption
// 30 wide makes a tab of 30 + 2 * 6 = 42.
std::int32_t TPageControl::TabWidth(TCanvas* canvas, std::int32_t index) {
  const std::string& text = Pages(index)->Caption();
  return (canvas ? canvas->TextWidth(text) : MeasureText(Font(), text).cx) + 2 * kTabPadding;
}

// Adds up the widths of the tabs before it: with widths 42 and 50 the second tab runs from 44 to
// 94. This is the unselected size; callers enlarge it for the active page.
TRect TPageControl::TabRect(std::int32_t index) {
  std::int32_t left = kTabInset;
  for (std::int32_t i = 0; i < index; ++i) left += TabWidth(nullptr, i);
  return Rect(left, kTabInset, left + TabWidth(nullptr, index), kTabInset + TabHeight());
}

std::int32_t TPageControl::IndexOfTabAt(std::int32_t x, std::int32_t y) {
  const TPoint at = Point(x, y);
  for (std::int32_t i = 0; i < PageCount(); ++i) {
    TRect rect = TabRect(i);
    // The active tab is drawn larger, so the area that answers to the mouse grows too.
    if (Pages(i) == FActivePage) InflateRect(rect, kTabInset, kTabInset);
    if (PtInRect(rect, at)) return i;
  }
  return -1;
}

// The area left for the pages. With a tab height of 18 the frame starts at 20, and the margin puts
// the page's top at 24. AlignControls lays the sheets out in it.
TRect TPageControl::DisplayRect() {
  TRect rect = ClientRect();
  rect.Top = kTabInset + TabHeight();
  InflateRect(rect, -kPageMargin, -kPageMargin);
  return rect;
}

void TPageControl::AlignControls(TRect& rect) {
  const TRect display = DisplayRect();
  // Narrowing the rectangle before the inherited alignment makes a client-aligned sheet fill the
  // page area instead of covering the tabs.
  IntersectRect(rect, rect, display);
  inherited::AlignControls(rect);
  // Hidden sheets too, so that each has its size when shown and in form files.
  const std::int32_t width = display.Right - display.Left, height = display.Bottom - display.Top;
  for (TTabSheet* page : FPages) {
    if (!page->Visible()) page->SetBounds(display.Left, display.Top, width, height);
  }
}

// -- mouse and keys

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    const std::int32_t index = IndexOfTabAt(x, y);
    if (index >= 0) {
      if (CanFocus() && !Focused()) SetFocus();
      SelectPage(Pages(index));
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

// Unlike Ctrl+Tab, the arrows stop at the first and last page. With no active page the index is
// -1: right or down picks page 0, left or up does nothing.
void TPageControl::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  const std::int32_t index = ActivePageIndex();
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      if (index > 0) SelectPage(Pages(index - 1));
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if (index + 1 < PageCount()) SelectPage(Pages(index + 1));
      break;
    default: break;
  }
}

bool TPageControl::PageKey(WORD key) {
  // GetKeyState is negative while a key is down, so >= 0 means Ctrl is not held.
  if (key != VK_TAB || GetKeyState(VK_CONTROL) >= 0 || FPages.empty()) return false;
  TCustomForm* form = GetParentForm(this);
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  // The form's dialog keys concern this control only when the focus is on it or inside one of its
  // pages.
  if (!Focused() && !ContainsControl(active)) return false;
  // Ctrl+Tab goes forward and Ctrl+Shift+Tab back, wrapping at the ends. The key counts as handled
  // even if OnChanging refuses the switch.
  SelectPage(FindNextPage(FActivePage, GetKeyState(VK_SHIFT) >= 0));
  return true;
}

void TPageControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS; return;
    case CM_DIALOGKEY:
      if (PageKey(WORD(message.WParam))) {
        // A result of 1 marks the key as used; returning early keeps it from the inherited
        // handling.
        message.Result = 1;
        return;
      }
      break;
    case WM_KILLFOCUS:
    case WM_SETFOCUS: Invalidate(); break;
    default: break;
  }
  inherited::Dispatch(message);
}

// -- painting

// The frame of the pages, then the tabs, the selected one last: raised on
// its top and sides, two pixels larger, and open at the bottom onto the
// frame, whose top line it covers.
void TPageControl::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  FillRect(canvas->Handle(), &client, GetSysColorBrush(COLOR_BTNFACE));
  TRect frame = client;
  // The same top as in DisplayRect; the two must stay in step for the pages to sit inside the
  // frame.
  frame.Top = kTabInset + TabHeight();
  DrawEdge(canvas->Handle(), &frame, EDGE_RAISED, BF_RECT | BF_SOFT);
  for (std::int32_t i = 0; i < PageCount(); ++i) {
    if (Pages(i) != FActivePage) PaintTab(i);
  }
  if (FActivePage) PaintTab(FActivePage->PageIndex());
}

void TPageControl::PaintTab(std::int32_t index) {
  TCanvas* canvas = Canvas();
  HDC dc = canvas->Handle();
  const bool selected = Pages(index) == FActivePage;
  TRect rect = TabRect(index);
  // A tab from 44 to 94 becomes 42 to 96 and starts at 0 instead of 2; the extra row at the bottom
  // covers the frame's top line.
  if (selected) {
    rect.Left -= kTabInset;
    rect.Right += kTabInset;
    rect.Top -= kTabInset;
    rect.Bottom += 1;
  }
  const std::int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  // Clears what the neighbouring tabs and the frame have drawn under the selected tab's larger
  // area.
  FillPixels(dc, rect.Left, rect.Top, w, h, COLOR_BTNFACE);
  // Light on the left and the top, the corners cut.
  FillPixels(dc, rect.Left, rect.Top + 2, 1, h - 2, COLOR_BTNHIGHLIGHT);
  FillPixels(dc, rect.Left + 1, rect.Top + 1, 1, 1, COLOR_BTNHIGHLIGHT);
  FillPixels(dc, rect.Left + 2, rect.Top, w - 4, 1, COLOR_BTNHIGHLIGHT);
  // Dark on the right.
  FillPixels(dc, rect.Right - 2, rect.Top + 1, 1, h - 1, COLOR_BTNSHADOW);
  FillPixels(dc, rect.Right - 1, rect.Top + 2, 1, h - 2, COLOR_3DDKSHADOW);
  // Comes after the shadow line, whose topmost pixel it replaces to round the corner.
  FillPixels(dc, rect.Right - 2, rect.Top + 1, 1, 1, COLOR_3DDKSHADOW);
  // Uses the plain tab height from the tab's own top, so the selected caption sits two pixels
  // higher than the others.
  TRect text = Rect(rect.Left, rect.Top, rect.Right, rect.Top + TabHeight());
  canvas->Brush()->SetStyle(bsClear);
  canvas->TextRect(text, Pages(index)->Caption(), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (selected && Focused()) {
    TRect focus = text;
    InflateRect(focus, -3, -2);
    DrawFocusRect(dc, &focus);
  }
}
