/*
 * Implements the window timer and the drawn controls, and describes their published properties for
 * form files. Setters of visual state store the new value and ask for a repaint, so drawing
 * happens later in Paint, which reads the fields afresh. TTimer instead carries WM_TIMER from its
 * own window to a virtual method, through an object pointer kept in that window. TPanel works out
 * the room for its children from the same fields that Paint turns into frames. TNotebook keeps
 * FPageList and FPageIndex in step: pages enter through AddPage and leave through Notification,
 * and a switch after loading goes through SwitchPage before the event runs.
 */
#include "platform/vcl/ExtCtrls.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Menus.h"
#include "platform/win32/UserDraw.h"

namespace {
constexpr const char* kTimerWindowClass = "TTimerWindow";
// Timer ids are counted per window, and each TTimer has its own window, so one id serves them all.
constexpr UINT_PTR kTimerId = 1;

// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TTimer::StaticClass, &TBevel::StaticClass, &TShape::StaticClass,
                                 &TImage::StaticClass, &TPanel::StaticClass, &TNotebook::StaticClass,
                                 &TPage::StaticClass};
}  // namespace

// Constant-initialized, so the unit can be used during static start-up whatever the order of the
// source files.
constinit const TUnit ExtCtrlsUnit{.Name = "ExtCtrls", .Classes = kClasses};

// The Default values repeat what a new timer holds (Enabled true, Interval 1000). VCL streaming
// leaves a property at its default out of the form file, so a default and its field initializer
// must change together.
const TPublished& TTimer::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TTimer::Enabled, &TTimer::SetEnabled>("Enabled").Default(true),
      Prop<&TTimer::Interval, &TTimer::SetInterval>("Interval").Default(1000),
      Prop<&TTimer::OnTimer, &TTimer::SetOnTimer>("OnTimer"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  WNDCLASSA windowClass;
  windowClass.lpfnWndProc = &TTimer::TimerWindowProc;
  qk_detail::RegisterWindowClass(kTimerWindowClass, windowClass);
  // Without WS_VISIBLE and with no size the window stays unseen; it exists to receive WM_TIMER.
  FWindow = CreateWindowExA(WS_EX_TOOLWINDOW, kTimerWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr);
  if (!FWindow) throw EOutOfResources(Consts::SWindowCreate);
  // Messages sent while CreateWindowExA runs come before this pointer is stored; TimerWindowProc
  // finds null then and leaves them to DefWindowProcA.
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
  if (!FWindow) return;
  KillTimer(FWindow, kTimerId);
  // DestroyWindow sends further messages to the window procedure. With the pointer cleared first,
  // they no longer reach an object that is being destroyed.
  SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  DestroyWindow(FWindow);
}

void TTimer::SetEnabled(bool value) {
  if (FEnabled == value) return;
  FEnabled = value;
  UpdateTimer();
}

void TTimer::SetInterval(std::uint32_t value) {
  if (FInterval == value) return;
  FInterval = value;
  UpdateTimer();
}

// Has no test for an equal value, unlike the other setters: assigning the same handler again also
// restarts the current interval.
void TTimer::SetOnTimer(TNotifyEvent value) {
  FOnTimer = value;
  UpdateTimer();
}

// Kills and sets the timer again from the three fields, so the setters must store their value
// before calling it. Killing a timer that is not running does no harm, as the result is ignored. A
// new Interval counts from this call: going from 1000 to 200 after 900 ms gives the next tick
// about 200 ms later.
void TTimer::UpdateTimer() {
  KillTimer(FWindow, kTimerId);
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  if (!SetTimer(FWindow, kTimerId, FInterval, nullptr)) throw EOutOfResources(Consts::SNoTimers);
}

void TTimer::Timer() {
  if (FOnTimer && FiresEvents()) FOnTimer(this);
}

// Handles WM_TIMER alone. An exception from the handler is caught here and passed to
// HandleWindowException, because it must not unwind through the window system's code that called
// this procedure.
LRESULT TTimer::TimerWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!timer || msg != WM_TIMER) return DefWindowProcA(window, msg, wParam, lParam);
  try {
    timer->Timer();
  } catch (...) {
    qk_detail::HandleWindowException(timer);
  }
  return 0;
}

// TPanel's frames

namespace {
// Draws width nested one-pixel frames just inside rect, each with topColor
// on the top and left and bottomColor on the right and bottom (which own
// the top-right and bottom-left corners); rect becomes what is inside them.
void Frame3D(TCanvas* canvas, TRect& rect, TColor topColor, TColor bottomColor, std::int32_t width) {
  // Set even when width is 0, so the canvas pen is changed although nothing is drawn.
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psSolid);
  // Turns the exclusive right and bottom into the last pixel inside, and the end of the function
  // turns them back. With 0,0,10,10 and width 2 the frames run along 0..9 and 1..8, and rect comes
  // back as 2,2,8,8.
  rect.Right -= 1;
  rect.Bottom -= 1;
  for (; width > 0; --width) {
    canvas->Pen()->SetColor(topColor);
    canvas->MoveTo(rect.Left, rect.Bottom);
    canvas->LineTo(rect.Left, rect.Top);
    canvas->LineTo(rect.Right, rect.Top);
    canvas->Pen()->SetColor(bottomColor);
    canvas->LineTo(rect.Right, rect.Bottom);
    // LineTo leaves out its end point, so the line aims one pixel past the left edge. That paints
    // the bottom-left corner over the topColor pixel where the frame began.
    canvas->LineTo(rect.Left - 1, rect.Bottom);
    InflateRect(rect, -1, -1);
  }
  rect.Right += 1;
  rect.Bottom += 1;
}
}  // namespace

// TBevel

const TPublished& TBevel::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TBevel::Align, &TBevel::SetAlign>("Align").Default(alNone),
      Prop<&TBevel::Shape, &TBevel::SetShape>("Shape").Default(bsBox),
      Prop<&TBevel::Style, &TBevel::SetStyle>("Style").Default(bsLowered),
      Prop<&TBevel::Visible, &TBevel::SetVisible>("Visible").Default(true),
  };
  static constexpr TPublished published{properties};
  return published;
}

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  // Keeps the position and replaces the size alone.
  SetBounds(Left(), Top(), 50, 50);
}

void TBevel::SetShape(TBevelShape value) {
  if (FShape == value) return;
  FShape = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  if (FStyle == value) return;
  FStyle = value;
  Invalidate();
}

// Picks the two colours from FStyle once; the shapes below then differ only in where they place
// them. The lines leave out their end pixel, so one drawn to w covers 0 to w - 1.
void TBevel::Paint() {
  TCanvas* canvas = Canvas();
  const TColor shadow = clBtnShadow, highlight = clBtnHighlight;
  const TColor first = FStyle == bsLowered ? shadow : highlight;  // top and left
  const TColor second = FStyle == bsLowered ? highlight : shadow;  // right and bottom
  const std::int32_t w = Width(), h = Height();
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psSolid);
  auto line = [canvas](TColor color, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    canvas->Pen()->SetColor(color);
    canvas->MoveTo(x1, y1);
    canvas->LineTo(x2, y2);
  };
  // One line all round: the first colour from the bottom-left corner up and
  // across, the second from the top-right corner down and back.
  auto box = [&line](const TRect& r, TColor topLeft, TColor bottomRight) {
    // Each line starts on the pixel the one before it left out, so the four close the box without
    // gaps. Here the bottom-left corner has the topLeft colour, unlike in Frame3D.
    line(topLeft, r.Left, r.Bottom, r.Left, r.Top);
    line(topLeft, r.Left, r.Top, r.Right, r.Top);
    line(bottomRight, r.Right, r.Top, r.Right, r.Bottom);
    line(bottomRight, r.Right, r.Bottom, r.Left, r.Bottom);
  };
  switch (FShape) {
    case bsBox: box(Rect(0, 0, w - 1, h - 1), first, second); break;
    case bsFrame:
      // The box in the second colour sits one pixel down and right and is drawn first, so the
      // other wins where they cross. At 50x50 it runs from 1 to 49 and the first-colour box from 0
      // to 48.
      box(Rect(1, 1, w - 1, h - 1), second, second);
      box(Rect(0, 0, w - 2, h - 2), first, first);
      break;
    case bsTopLine:
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    case bsBottomLine:
      // The two last rows: 48 and 49 at a height of 50.
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    case bsSpacer: break;
  }
}

// TShape

const TPublished& TShape::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TShape::Align, &TShape::SetAlign>("Align").Default(alNone),
      Prop<&TShape::Brush, &TShape::SetBrush>("Brush"),
      Prop<&TShape::Enabled, &TShape::SetEnabled>("Enabled").Default(true),
      Prop<&TShape::Pen, &TShape::SetPen>("Pen"),
      Prop<&TShape::Shape, &TShape::SetShape>("Shape").Default(stRectangle),
      Prop<&TShape::Visible, &TShape::SetVisible>("Visible").Default(true),
      Prop<&TShape::OnMouseDown, &TShape::SetOnMouseDown>("OnMouseDown"),
      Prop<&TShape::OnMouseMove, &TShape::SetOnMouseMove>("OnMouseMove"),
      Prop<&TShape::OnMouseUp, &TShape::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TShape::TShape(TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetBounds(Left(), Top(), 65, 65);
  // The pen and brush already exist here, made by the field initializers. SetPen and SetBrush copy
  // into these same objects, so the handlers stay attached for the life of the shape and a change
  // made through Pen() or Brush() repaints too.
  FPen->SetOnChange(::Method<&TShape::StyleChanged>(this));
  FBrush->SetOnChange(::Method<&TShape::StyleChanged>(this));
}

void TShape::SetShape(TShapeType value) {
  if (FShape == value) return;
  FShape = value;
  Invalidate();
}

namespace {
// The outline of a rectangle whose corners are quarter ellipses of the
// given diameter, as a polygon.
std::vector<TPoint> RoundRectOutline(const TRect& r, std::int32_t diameter) {
  // Both ends of the arc are included, so each corner gives 9 points and the outline has 36.
  constexpr int kSteps = 8;
  // Limited by both sides, so that opposite corners cannot overlap.
  const double radius = std::min({double(diameter), double(r.Right - r.Left), double(r.Bottom - r.Top)}) / 2;
  // Listed counterclockwise from the top right, to match the angle that grows by a quarter turn
  // per corner. The 1 taken from Right and Bottom makes the outline end on the last pixel inside
  // r.
  const double centres[4][2] = {{r.Right - 1 - radius, r.Top + radius},
                                {r.Left + radius, r.Top + radius},
                                {r.Left + radius, r.Bottom - 1 - radius},
                                {r.Right - 1 - radius, r.Bottom - 1 - radius}};
  std::vector<TPoint> points;
  for (int corner = 0; corner < 4; ++corner) {
    for (int step = 0; step <= kSteps; ++step) {
      // For 0,0,65,65 and diameter 16 the radius is 8 and the first centre is 56,8: step 0 gives
      // 64,8 and step 8 gives 56,0. The sine is subtracted below because y grows downward. The
      // straight sides arise where the polygon joins one corner's last point to the next corner's
      // first.
      const double angle = (corner + double(step) / kSteps) * std::numbers::pi / 2;
      points.push_back(Point(std::int32_t(std::lround(centres[corner][0] + radius * std::cos(angle))),
                             std::int32_t(std::lround(centres[corner][1] - radius * std::sin(angle)))));
    }
  }
  return points;
}
}  // namespace

void TShape::Paint() {
  TCanvas* canvas = Canvas();
  canvas->SetPen(FPen.get());
  canvas->SetBrush(FBrush.get());
  // The pen's middle runs half its width inside the bounds.
  const std::int32_t penWidth = FPen->Width();
  // At a width of 65 and a pen of 3, x is 1 and w is 63, so the figure spans 1 to 64 with 64 left
  // out. The pen then covers pixels 0..2 and 62..64, just inside the bounds.
  std::int32_t x = penWidth / 2, y = x;
  std::int32_t w = Width() - penWidth + 1, h = Height() - penWidth + 1;
  // A pen of width 0 still draws one pixel. The formula above gives one too many for it, so this
  // brings the size to that of a pen of width 1.
  if (penWidth == 0) {
    --w;
    --h;
  }
  // Taken before the square shapes change w and h, since the plain rounded rectangle needs the
  // shorter side for its corners as well.
  const std::int32_t side = std::min(w, h);
  if (FShape == stSquare || FShape == stRoundSquare || FShape == stCircle) {
    x += (w - side) / 2;
    y += (h - side) / 2;
    w = h = side;
  }
  switch (FShape) {
    case stRectangle:
    case stSquare: canvas->Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    case stRoundSquare: canvas->Polygon(RoundRectOutline(Rect(x, y, x + w, y + h), side / 4)); break;
    case stEllipse:
    case stCircle: canvas->Ellipse(x, y, x + w, y + h); break;
  }
}

// TImage

const TPublished& TImage::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TImage::Align, &TImage::SetAlign>("Align").Default(alNone),
      Prop<&TImage::Center, &TImage::SetCenter>("Center").Default(false),
      Prop<&TImage::Enabled, &TImage::SetEnabled>("Enabled").Default(true),
      Prop<&TImage::Picture, &TImage::SetPicture>("Picture"),
      Prop<&TImage::PopupMenu, &TImage::SetPopupMenu>("PopupMenu"),
      Prop<&TImage::Stretch, &TImage::SetStretch>("Stretch").Default(false),
      Prop<&TImage::Visible, &TImage::SetVisible>("Visible").Default(true),
      Prop<&TImage::OnClick, &TImage::SetOnClick>("OnClick"),
      Prop<&TImage::OnDblClick, &TImage::SetOnDblClick>("OnDblClick"),
      Prop<&TImage::OnMouseDown, &TImage::SetOnMouseDown>("OnMouseDown"),
      Prop<&TImage::OnMouseMove, &TImage::SetOnMouseMove>("OnMouseMove"),
      Prop<&TImage::OnMouseUp, &TImage::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetBounds(Left(), Top(), 105, 105);
  // SetPicture assigns into this same object, so the handler survives a new picture.
  FPicture->SetOnChange(::Method<&TImage::PictureChanged>(this));
}

void TImage::SetCenter(bool value) {
  if (FCenter == value) return;
  FCenter = value;
  Invalidate();
}

void TImage::SetStretch(bool value) {
  if (FStretch == value) return;
  FStretch = value;
  Invalidate();
}

// Centring a picture larger than the control gives a negative corner, so its middle shows: 205
// pixels in a width of 105 start at -50. Unless stretched, the result has the picture's own size
// and StretchDraw does not scale.
TRect TImage::DestRect() {
  const std::int32_t w = FPicture->Width(), h = FPicture->Height();
  if (FStretch) return ClientRect();
  if (FCenter) return Bounds((Width() - w) / 2, (Height() - h) / 2, w, h);
  return Rect(0, 0, w, h);
}

void TImage::Paint() {
  TGraphic* graphic = FPicture->Graphic();
  if (graphic && !graphic->Empty()) Canvas()->StretchDraw(DestRect(), graphic);
}

// TPanel

namespace {
// The sunken edge of a single-bordered panel.
constexpr std::int32_t kSingleBorderWidth = 2;

// Whatever is not bvLowered gets the raised colours, bvSpace included. Paint skips bvNone before
// calling this.
void PanelBevelColors(TPanelBevel bevel, TColor& top, TColor& bottom) {
  top = bevel == bvLowered ? clBtnShadow : clBtnHighlight;
  bottom = bevel == bvLowered ? clBtnHighlight : clBtnShadow;
}
}  // namespace

const TPublished& TPanel::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TPanel::Align, &TPanel::SetAlign>("Align").Default(alNone),
      Prop<&TPanel::Alignment, &TPanel::SetAlignment>("Alignment").Default(taCenter),
      Prop<&TPanel::BevelInner, &TPanel::SetBevelInner>("BevelInner").Default(bvNone),
      Prop<&TPanel::BevelOuter, &TPanel::SetBevelOuter>("BevelOuter").Default(bvRaised),
      Prop<&TPanel::BevelWidth, &TPanel::SetBevelWidth>("BevelWidth").Default(1),
      Prop<&TPanel::BorderStyle, &TPanel::SetBorderStyle>("BorderStyle").Default(bsNone),
      Prop<&TPanel::BorderWidth, &TPanel::SetBorderWidth>("BorderWidth").Default(0),
      Prop<&TPanel::Caption, &TPanel::SetCaption>("Caption"),
      Prop<&TPanel::Color, &TPanel::SetColor>("Color").Default(clBtnFace),
      Prop<&TPanel::Enabled, &TPanel::SetEnabled>("Enabled").Default(true),
      Prop<&TPanel::Visible, &TPanel::SetVisible>("Visible").Default(true),
      Prop<&TPanel::OnClick, &TPanel::SetOnClick>("OnClick"),
      Prop<&TPanel::OnDblClick, &TPanel::SetOnDblClick>("OnDblClick"),
      Prop<&TPanel::OnEnter, &TPanel::SetOnEnter>("OnEnter"),
      Prop<&TPanel::OnExit, &TPanel::SetOnExit>("OnExit"),
      Prop<&TPanel::OnMouseDown, &TPanel::SetOnMouseDown>("OnMouseDown"),
      Prop<&TPanel::OnMouseMove, &TPanel::SetOnMouseMove>("OnMouseMove"),
      Prop<&TPanel::OnMouseUp, &TPanel::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {
  // Paint covers the whole client area with frames and the inner fill, which is what csOpaque
  // promises.
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque, csReplicatable});
  FColor = clBtnFace;
  SetBounds(Left(), Top(), 185, 41);
}

void TPanel::SetAlignment(TAlignment value) {
  if (FAlignment == value) return;
  FAlignment = value;
  Invalidate();
}

void TPanel::SetBevelInner(TPanelBevel value) {
  if (FBevelInner == value) return;
  FBevelInner = value;
  FrameChanged();
}

void TPanel::SetBevelOuter(TPanelBevel value) {
  if (FBevelOuter == value) return;
  FBevelOuter = value;
  FrameChanged();
}

void TPanel::SetBevelWidth(std::int32_t value) {
  // Limited before the comparison, so setting 0 on a bevel already 1 wide changes nothing and
  // causes no realignment.
  value = std::max(value, 1);
  if (FBevelWidth == value) return;
  FBevelWidth = value;
  FrameChanged();
}

void TPanel::SetBorderWidth(std::int32_t value) {
  value = std::max(value, 0);
  if (FBorderWidth == value) return;
  FBorderWidth = value;
  FrameChanged();
}

void TPanel::SetBorderStyle(TFormBorderStyle value) {
  if (FBorderStyle == value) return;
  FBorderStyle = value;
  FrameChanged();
}

// For the properties that move InsideRect. Alignment and the caption do not move it, so they go
// straight to Invalidate.
void TPanel::FrameChanged() {
  Realign();
  Invalidate();
}

// Must add up to the same inset that Paint reaches frame by frame, or children would cover the
// frames or leave a gap. With a single edge, BorderWidth 3 and two bevels of 2 the inset is 3 + 2
// + 2 + 2 = 9, which leaves 9,9,176,32 of a 185x41 client area.
TRect TPanel::InsideRect() {
  std::int32_t inset = FBorderWidth;
  if (FBorderStyle != bsNone) inset += kSingleBorderWidth;
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  TRect rect = ClientRect();
  InflateRect(rect, -inset, -inset);
  return rect;
}

void TPanel::AlignControls(TRect& rect) {
  // Narrowed before the inherited call, which places the aligned children in the rect it is given.
  IntersectRect(rect, rect, InsideRect());
  inherited::AlignControls(rect);
}

void TPanel::TextChanged() {
  inherited::TextChanged();
  Invalidate();
}

void TPanel::Paint() {
  TCanvas* canvas = Canvas();
  TRect rect = ClientRect();
  // BF_ADJUST shrinks rect by the edge just drawn; kSingleBorderWidth has to match that amount.
  if (FBorderStyle != bsNone) DrawEdge(canvas->Handle(), &rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  TColor top, bottom;
  if (FBevelOuter != bvNone) {
    PanelBevelColors(FBevelOuter, top, bottom);
    Frame3D(canvas, rect, top, bottom, FBevelWidth);
  }
  // The same colour on both sides makes this a plain border. It draws nothing at width 0 and
  // otherwise moves rect inward for the inner bevel.
  Frame3D(canvas, rect, Color(), Color(), FBorderWidth);
  if (FBevelInner != bvNone) {
    PanelBevelColors(FBevelInner, top, bottom);
    Frame3D(canvas, rect, top, bottom, FBevelWidth);
  }
  canvas->Brush()->SetColor(Color());
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(rect);
  canvas->Brush()->SetStyle(bsClear);
  PaintCaption(rect);
}

void TPanel::PaintCaption(TRect inside) {
  if (Caption().empty()) return;
  // One line's height in the middle; '&' marks an accelerator, "&&" is '&'.
  TCanvas* canvas = Canvas();
  const std::int32_t height = canvas->TextHeight("W");
  // With an inside from 1 to 40 and a line of 13 pixels, the text runs from 14 to 27.
  inside.Top = (inside.Top + inside.Bottom - height) / 2;
  inside.Bottom = inside.Top + height;
  // Indexed by the TAlignment value, so the order here has to follow that enumeration: left,
  // right, centre.
  static constexpr UINT kAlignments[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  canvas->Brush()->SetStyle(bsClear);
  canvas->TextRect(inside, Caption(), DT_EXPANDTABS | kAlignments[FAlignment]);
}

// Pages

void qk_detail::SwitchPage(TWinControl* oldPage, TWinControl* newPage, TWinControl* fallback) {
  TCustomForm* form = GetParentForm(fallback);
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  // Read before any page is shown or hidden, since hiding the page with the focus can change the
  // form's active control. Without a parent form this is false and the focus is left alone.
  const bool hadFocus = oldPage && active && (active == oldPage || oldPage->ContainsControl(active));
  // The new page is in place before the old one goes, so the background behind them is not exposed
  // in between.
  if (newPage) {
    newPage->BringToFront();
    newPage->SetVisible(true);
  }
  if (oldPage) oldPage->SetVisible(false);
  if (!hadFocus) return;
  // Searches forward from the start of the page for a control that takes part in the tab order.
  TWinControl* next = newPage ? newPage->FindNextControl(nullptr, true, true, false) : nullptr;
  if (!next && fallback->CanFocus()) next = fallback;
  if (next) next->SetFocus();
}

// TPage

const TPublished& TPage::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TPage::Caption, &TPage::SetCaption>("Caption"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TPage::TPage(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
  FColor = clBtnFace;
  // A page starts hidden and AddPage does not show it; that is left to SwitchPage or to the
  // notebook's Loaded.
  FVisible = false;
  SetAlign(alClient);
}

void TPage::SetParentComponent(TComponent* value) {
  if (auto* notebook = dynamic_cast<TNotebook*>(value)) {
    // Appending keeps the pages in the order in which the form file lists them. Any other parent,
    // or none, is handled as for an ordinary control.
    notebook->AddPage(this, notebook->PageCount());
  } else {
    inherited::SetParentComponent(value);
  }
}

void TPage::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->Brush()->SetStyle(bsSolid);
  Canvas()->FillRect(ClientRect());
}

// The names of a notebook's pages, which make and free the pages.
class TNotebook::TPageNames : public TStrings {
  QK_CLASS(TPageNames, TStrings)
public:
  TPageNames() = default;
  // Must be set before the first use, as the methods go straight to the notebook. The list stores
  // no strings of its own: a name is its page's Caption.
  TNotebook* FNotebook = nullptr;

  std::int32_t Count() override { return FNotebook->PageCount(); }
  void Insert(std::int32_t index, std::string_view s) override {
    // An index equal to Count() is allowed here and appends; CheckIndex, for pages that must
    // exist, refuses it.
    if (index < 0 || index > Count()) Error(RTLConsts::SListIndexError, index);
    TPage* page = New<TPage>(FNotebook);
    page->SetCaption(s);
    FNotebook->AddPage(page, index);
    FNotebook->SetPageIndex(index);
  }
  void Delete(std::int32_t index) override {
    CheckIndex(index);
    FNotebook->DeletePage(index);
  }
  void Clear() override { FNotebook->ClearPages(); }

protected:
  ~TPageNames() override = default;
  std::string Get(std::int32_t index) override {
    CheckIndex(index);
    return FNotebook->Page(index)->Caption();
  }
  void Put(std::int32_t index, std::string_view s) override {
    CheckIndex(index);
    FNotebook->Page(index)->SetCaption(s);
  }

private:
  void CheckIndex(std::int32_t index) {
    if (index < 0 || index >= Count()) Error(RTLConsts::SListIndexError, index);
  }
};

// TNotebook

const TPublished& TNotebook::Published() noexcept {
  // ActivePage and Pages are not stored because a form file already carries them as PageIndex and
  // as the child pages. The default PageIndex of 0 matches the constructor, which adds one page
  // and makes it active.
  static constexpr TPropInfo properties[] = {
      Prop<&TNotebook::ActivePage, &TNotebook::SetActivePage>("ActivePage").Stored(false),
      Prop<&TNotebook::Align, &TNotebook::SetAlign>("Align").Default(alNone),
      Prop<&TNotebook::Color, &TNotebook::SetColor>("Color").Default(clBtnFace),
      Prop<&TNotebook::Enabled, &TNotebook::SetEnabled>("Enabled").Default(true),
      Prop<&TNotebook::PageIndex, &TNotebook::SetPageIndex>("PageIndex").Default(0),
      Prop<&TNotebook::Pages, &TNotebook::SetPages>("Pages").Stored(false),
      Prop<&TNotebook::Visible, &TNotebook::SetVisible>("Visible").Default(true),
      Prop<&TNotebook::OnPageChanged, &TNotebook::SetOnPageChanged>("OnPageChanged"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TNotebook::TNotebook(TComponent* owner) : TCustomControl(owner) {
  SetControlStyle(ControlStyle() + TControlStyle{csAcceptsControls, csOpaque});
  FColor = clBtnFace;
  SetBounds(Left(), Top(), 150, 150);
  auto* names = New<TPageNames>();
  // Add below reaches Insert, which needs the notebook.
  names->FNotebook = this;
  FPageNames = names;
  FPageNames->Add("Default");
}

// Frees the list of names, whose destructor does not touch the pages; those belong to the notebook
// as components.
TNotebook::~TNotebook() { Free(FPageNames); }

// Needs an index from 0 to PageCount(). Moving FPageIndex along keeps the same page active.
// Inserting at 0 while page 0 is active makes it 1, so the SetPageIndex(0) that follows in Insert
// sees a change and shows the new page; otherwise it would return at once.
void TNotebook::AddPage(TPage* page, std::int32_t index) {
  FPageList.insert(FPageList.begin() + index, page);
  // A form file's PageIndex counts the pages it has yet to read.
  if (FPageIndex >= index && !ComponentState().Contains(csLoading)) ++FPageIndex;
  page->SetParent(this);
}

void TNotebook::DeletePage(std::int32_t index) {
  // Must be read before the page is freed, because Notification then sets FPageIndex to -1. That
  // same -1 lets SetPageIndex(0) see a change and show the first remaining page.
  const bool wasActive = index == FPageIndex;
  Free(Page(index));  // leaves FPageList through Notification
  if (wasActive && !FPageList.empty()) SetPageIndex(0);
}

void TNotebook::ClearPages() {
  // Ends because freeing a page takes it out of FPageList through Notification. No page is
  // activated in between, so OnPageChanged does not run.
  while (!FPageList.empty()) {
    TPage* page = FPageList.back();
    Free(page);
  }
  // Also discards an index stored while loading that matched no page.
  FPageIndex = -1;
}

void TNotebook::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  // Called for other components too, which are not found. The search compares addresses and does
  // not look into the component, which may be partly destroyed already.
  auto found = std::find(FPageList.begin(), FPageList.end(), component);
  if (found == FPageList.end()) return;
  const std::int32_t index = std::int32_t(found - FPageList.begin());
  FPageList.erase(found);
  // With page 2 active, removing page 0 makes the index 1, still the same page. Removing page 2
  // itself leaves -1, and DeletePage then chooses another.
  if (index < FPageIndex) {
    --FPageIndex;
  } else if (index == FPageIndex) {
    FPageIndex = -1;
  }
}

void TNotebook::SetPageIndex(std::int32_t value) {
  // The pages may not have been read yet, so the value is stored unchecked and Loaded puts it in
  // range.
  if (ComponentState().Contains(csLoading)) {
    FPageIndex = value;
    return;
  }
  if (value == FPageIndex || value < 0 || value >= PageCount()) return;
  TPage* oldPage = FPageIndex >= 0 && FPageIndex < PageCount() ? Page(FPageIndex) : nullptr;
  // Set before the switch, so that focus handlers run by SwitchPage already read the new index;
  // OnPageChanged follows once the pages have changed places.
  FPageIndex = value;
  qk_detail::SwitchPage(oldPage, Page(value), this);
  PageChanged();
}

std::string TNotebook::ActivePage() const {
  // The range test matters while loading, when FPageIndex may name a page still to be read.
  return FPageIndex >= 0 && FPageIndex < PageCount() ? Page(FPageIndex)->Caption() : std::string();
}

// An unknown name gives -1 from IndexOf, which SetPageIndex refuses as out of range.
void TNotebook::SetActivePage(std::string_view value) { SetPageIndex(FPageNames->IndexOf(value)); }

void TNotebook::PageChanged() {
  if (FOnPageChanged && FiresEvents()) FOnPageChanged(this);
}

void TNotebook::GetChildren(TGetChildProc proc, TComponent*) {
  // Goes through a copy, so a callback that adds or removes pages does not invalidate the loop's
  // iterators.
  for (TPage* page : std::vector<TPage*>(FPageList)) proc(page);
}

void TNotebook::ReadState(TReader* reader) {
  // Has to come before the inherited call, which reads the file's pages; they would otherwise be
  // added after "Default".
  ClearPages();
  inherited::ReadState(reader);
}

void TNotebook::Loaded() {
  inherited::Loaded();
  // A file without PageIndex arrives here with the -1 from ClearPages and gets page 0. An index
  // past the last page also falls back to 0, and a notebook without pages stays at -1.
  if (FPageIndex < 0 || FPageIndex >= PageCount()) FPageIndex = PageCount() > 0 ? 0 : -1;
  // Sets Visible directly instead of going through SetPageIndex, so neither the focus nor
  // OnPageChanged is involved in loading.
  for (std::int32_t i = 0; i < PageCount(); ++i) Page(i)->SetVisible(i == FPageIndex);
  if (FPageIndex >= 0) Page(FPageIndex)->BringToFront();
}

void TNotebook::AlignControls(TRect& rect) {
  inherited::AlignControls(rect);
  // Hidden pages too, so that each has its size when shown and in form files.
  const TRect client = ClientRect();
  for (TPage* page : FPageList) {
    // SetBounds takes a width and a height; Right and Bottom serve as these because the client
    // area starts at 0,0.
    if (!page->Visible()) page->SetBounds(client.Left, client.Top, client.Right, client.Bottom);
  }
}

// Seen where no page covers the notebook, as when it has none.
void TNotebook::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->Brush()->SetStyle(bsSolid);
  Canvas()->FillRect(ClientRect());
}
