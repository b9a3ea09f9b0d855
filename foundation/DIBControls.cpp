/*
 * Gives two components a bitmap of their own and lets the paint box place and draw it. The TDIB is
 * created in the constructor and stays with its component, so a new picture is assigned into it
 * and the pointer from DIB() remains the same. In the paint box a changed setting only invalidates
 * the control; the next Paint asks PictureRect for the target, which is worked out afresh from the
 * settings, the bitmap and the client size.
 */
#include "foundation/DIBControls.h"

#include <algorithm>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/TypInfo.h"

// The bitmap component

TCustomQKDIB::TCustomQKDIB(TComponent* owner) : inherited(owner), FDIB(NewOwned<TDIB>()) {}

TCustomQKDIB::~TCustomQKDIB() = default;

const TPublished& TQKDIB::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKDIB::DIB, &TQKDIB::SetDIB>("DIB"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The paint box

TCustomQKPaintBox::TCustomQKPaintBox(TComponent* owner) : inherited(owner), FDIB(NewOwned<TDIB>()) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetBounds(Left(), Top(), 105, 105);
}

TCustomQKPaintBox::~TCustomQKPaintBox() = default;

namespace {
// An equal value returns early, so setting a property to what it already holds causes no repaint.
template <class T>
void Change(TControl* control, T& field, T value) {
  if (field == value) return;
  field = value;
  control->Invalidate();
}
}  // namespace

void TCustomQKPaintBox::SetAutoStretch(bool value) { Change(this, FAutoStretch, value); }
void TCustomQKPaintBox::SetCenter(bool value) { Change(this, FCenter, value); }
void TCustomQKPaintBox::SetKeepAspect(bool value) { Change(this, FKeepAspect, value); }
void TCustomQKPaintBox::SetStretch(bool value) { Change(this, FStretch, value); }
// A negative size is stored as 0, which PictureRect takes as the bitmap's own width.
void TCustomQKPaintBox::SetViewWidth(std::int32_t value) { Change(this, FViewWidth, std::max(value, 0)); }
void TCustomQKPaintBox::SetViewHeight(std::int32_t value) { Change(this, FViewHeight, std::max(value, 0)); }

// Null goes on to Assign and clears the bitmap; only the control's own bitmap is skipped, as it
// would be assigned to itself.
void TCustomQKPaintBox::SetDIB(TDIB* value) {
  if (value == FDIB.get()) return;
  FDIB->Assign(value);
  Invalidate();
}

// A view size takes precedence over AutoStretch, and AutoStretch over Stretch. For example, with
// AutoStretch and Center, a 200 x 50 bitmap in a 100 x 100 client has ratios 0.5 and 2, becomes
// 100 x 25 and lands at (0, 37).
TRect TCustomQKPaintBox::PictureRect() {
  if (FDIB->Empty()) return Rect(0, 0, 0, 0);
  const std::int32_t cw = ClientWidth(), ch = ClientHeight();
  const std::int32_t dw = FDIB->Width(), dh = FDIB->Height();
  // The size that fits w x h into the client: single-precision ratios, the
  // smaller one, and the sizes rounded halves to even.
  auto fit = [&](std::int32_t w, std::int32_t h) {
    const float f = std::min(float(cw) / float(w), float(ch) / float(h));
    return TSize{std::int32_t(Round(double(w) * double(f))), std::int32_t(Round(double(h) * double(f)))};
  };
  TSize size{dw, dh};
  if (FViewWidth > 0 || FViewHeight > 0) {
    // A side left at 0 keeps the bitmap's length, so the aspect can change: a view width of 50
    // shows a 200 x 100 bitmap at 50 x 100.
    const std::int32_t w = FViewWidth > 0 ? FViewWidth : dw, h = FViewHeight > 0 ? FViewHeight : dh;
    size = FAutoStretch && (w > cw || h > ch) ? fit(w, h) : TSize{w, h};
  } else if (FAutoStretch) {
    if (cw < dw || ch < dh) size = fit(dw, dh);
  } else if (FStretch) {
    // Here fit may also enlarge, whereas AutoStretch calls it only when a side is too long.
    size = FKeepAspect ? fit(dw, dh) : TSize{cw, ch};
  }
  // A picture larger than the client gets a negative offset, which cuts both sides evenly: 160 in
  // 100 starts at -30.
  const std::int32_t x = FCenter ? (cw - size.cx) / 2 : 0, y = FCenter ? (ch - size.cy) / 2 : 0;
  return Bounds(x, y, size.cx, size.cy);
}

void TCustomQKPaintBox::Paint() {
  inherited::Paint();
  // The outline comes before the test for an empty bitmap, so the control can be seen in the
  // designer without a picture.
  if (ComponentState().Contains(csDesigning)) {
    Canvas()->Pen()->SetStyle(psDash);
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->Rectangle(0, 0, Width(), Height());
  }
  if (FDIB->Empty()) return;
  const TRect r = PictureRect();
  if (r.Right - r.Left == FDIB->Width() && r.Bottom - r.Top == FDIB->Height()) {
    Canvas()->Draw(r.Left, r.Top, FDIB.get());
  } else {
    Canvas()->StretchDraw(r, FDIB.get());
  }
}

// Publishes the picture settings together with properties and events the control inherits; a new
// setting needs its entry in this table to be published.
const TPublished& TQKPaintBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKPaintBox::Align, &TQKPaintBox::SetAlign>("Align").Default(alNone),
      Prop<&TQKPaintBox::AutoStretch, &TQKPaintBox::SetAutoStretch>("AutoStretch"),
      Prop<&TQKPaintBox::Center, &TQKPaintBox::SetCenter>("Center"),
      Prop<&TQKPaintBox::DIB, &TQKPaintBox::SetDIB>("DIB"),
      Prop<&TQKPaintBox::Enabled, &TQKPaintBox::SetEnabled>("Enabled").Default(true),
      Prop<&TQKPaintBox::KeepAspect, &TQKPaintBox::SetKeepAspect>("KeepAspect"),
      Prop<&TQKPaintBox::Stretch, &TQKPaintBox::SetStretch>("Stretch"),
      Prop<&TQKPaintBox::ViewHeight, &TQKPaintBox::SetViewHeight>("ViewHeight"),
      Prop<&TQKPaintBox::ViewWidth, &TQKPaintBox::SetViewWidth>("ViewWidth"),
      Prop<&TQKPaintBox::Visible, &TQKPaintBox::SetVisible>("Visible").Default(true),
      Prop<&TQKPaintBox::OnClick, &TQKPaintBox::SetOnClick>("OnClick"),
      Prop<&TQKPaintBox::OnDblClick, &TQKPaintBox::SetOnDblClick>("OnDblClick"),
      Prop<&TQKPaintBox::OnMouseDown, &TQKPaintBox::SetOnMouseDown>("OnMouseDown"),
      Prop<&TQKPaintBox::OnMouseMove, &TQKPaintBox::SetOnMouseMove>("OnMouseMove"),
      Prop<&TQKPaintBox::OnMouseUp, &TQKPaintBox::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}
