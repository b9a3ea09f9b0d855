/*
 * Implements the standard form controls: labels, buttons, check boxes, radio buttons, group boxes,
 * edits, list boxes and combo boxes, all painted and driven here instead of by the system's own
 * window classes. Messages, keys and the mouse change a control's fields and invalidate it, and
 * Paint draws the look from those fields. The buttons share one base that tracks presses and ends
 * in UserClick; edits send text changes through ReplaceSelection and TextChanged. List box items
 * report each change to their control, which keeps the selection and scroll range in step. A combo
 * box keeps its items and index in a popup list box that it owns.
 */
#include "platform/vcl/StdCtrls.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Graphics.h"
#include "platform/win32/UserDraw.h"

namespace {
// The check box's and radio button's mark, and the room beside it.
constexpr std::int32_t kMarkSize = 13;
// The mark's 13 pixels and a gap of 4.
constexpr std::int32_t kMarkRoom = 17;
// Where a group box's caption starts.
constexpr std::int32_t kGroupCaptionLeft = 8;

// Text with the canvas's font in the colour, over what is there.
void DrawTextIn(TCanvas* canvas, std::string_view text, TRect rect, UINT format, TColor color) {
  // The font colour and the clear brush stay set on the canvas afterwards; FillWith therefore sets
  // both colour and style again before it fills.
  canvas->Font()->SetColor(color);
  canvas->Brush()->SetStyle(bsClear);
  canvas->TextRect(rect, text, format);
}

// Enabled text in the colour; disabled text embossed: highlight one pixel
// down and right under the shadow.
void DrawCaptionText(TCanvas* canvas, std::string_view text, const TRect& rect, UINT format, bool enabled,
                     TColor color) {
  if (enabled) {
    DrawTextIn(canvas, text, rect, format, color);
    return;
  }
  // The highlight goes first so that the shadow text lies over it. The color argument plays no
  // part in disabled text.
  DrawTextIn(canvas, text, Rect(rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1), format,
             clBtnHighlight);
  DrawTextIn(canvas, text, rect, format, clBtnShadow);
}

// The rectangle the text takes from rect's top left corner.
TRect MeasureText(TCanvas* canvas, std::string_view text, TRect rect, UINT format) {
  // DT_CALCRECT makes the call adjust the rectangle instead of drawing. The rectangle is a copy,
  // so the caller's stays as it was. Single-line text changes its right edge; wrapped text keeps
  // the width and moves the bottom.
  canvas->TextRect(rect, text, format | DT_CALCRECT);
  return rect;
}

void FillWith(TCanvas* canvas, const TRect& rect, TColor color) {
  canvas->Brush()->SetColor(color);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(rect);
}
}  // namespace

// TLabel

const TPublished& TLabel::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TLabel::Align, &TLabel::SetAlign>("Align").Default(alNone),
      Prop<&TLabel::Alignment, &TLabel::SetAlignment>("Alignment").Default(taLeftJustify),
      Prop<&TLabel::AutoSize, &TLabel::SetAutoSize>("AutoSize").Default(true),
      Prop<&TLabel::Caption, &TLabel::SetCaption>("Caption"),
      Prop<&TLabel::Color, &TLabel::SetColor>("Color").Default(clBtnFace),
      Prop<&TLabel::Enabled, &TLabel::SetEnabled>("Enabled").Default(true),
      Prop<&TLabel::FocusControl, &TLabel::SetFocusControl>("FocusControl"),
      Prop<&TLabel::Layout, &TLabel::SetLayout>("Layout").Default(tlTop),
      Prop<&TLabel::ShowAccelChar, &TLabel::SetShowAccelChar>("ShowAccelChar").Default(true),
      Prop<&TLabel::Transparent, &TLabel::SetTransparent>("Transparent").Default(false),
      Prop<&TLabel::Visible, &TLabel::SetVisible>("Visible").Default(true),
      Prop<&TLabel::WordWrap, &TLabel::SetWordWrap>("WordWrap").Default(false),
      Prop<&TLabel::OnClick, &TLabel::SetOnClick>("OnClick"),
      Prop<&TLabel::OnDblClick, &TLabel::SetOnDblClick>("OnDblClick"),
      Prop<&TLabel::OnMouseDown, &TLabel::SetOnMouseDown>("OnMouseDown"),
      Prop<&TLabel::OnMouseMove, &TLabel::SetOnMouseMove>("OnMouseMove"),
      Prop<&TLabel::OnMouseUp, &TLabel::SetOnMouseUp>("OnMouseUp"),
  };
  // Both constants are built at compile time, so each call returns the same object and allocates
  // nothing.
  static constexpr TPublished published{properties};
  return published;
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  FColor = clBtnFace;
  FControlStyle.Include(csReplicatable);
  FControlStyle.Include(csOpaque);
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetAlignment(TAlignment value) {
  if (FAlignment == value) return;
  FAlignment = value;
  Invalidate();
}

// Switching it off leaves the present size, because AdjustBounds then returns at once.
void TLabel::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  AdjustBounds();
}

// The label does not own the control. It asks to be told when that control is freed, so that
// Notification can drop the pointer before an accelerator uses it.
void TLabel::SetFocusControl(TWinControl* value) {
  if (FFocusControl == value) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = value;
  if (value) value->FreeNotification(this);
}

void TLabel::SetLayout(TTextLayout value) {
  if (FLayout == value) return;
  FLayout = value;
  Invalidate();
}

void TLabel::SetTransparent(bool value) {
  if (FTransparent == value) return;
  FTransparent = value;
  if (value) {
    // The style has to agree with Paint, which skips the background fill for a transparent label;
    // whatever lies behind must then be drawn first.
    FControlStyle.Exclude(csOpaque);
  } else {
    FControlStyle.Include(csOpaque);
  }
  Invalidate();
}

void TLabel::SetWordWrap(bool value) {
  if (FWordWrap == value) return;
  FWordWrap = value;
  AdjustBounds();
  // The lines may break differently while the size stays the same, so a repaint is asked for in
  // any case.
  Invalidate();
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

// A designed label keeps the size its file stores until a change of its own
// (caption, font, wrapping) measures it again on this machine.
void TLabel::Loaded() {
  inherited::Loaded();
  // AdjustBounds does nothing while the label loads, so the caption, font and flags can arrive in
  // any order and are measured together here.
  if (!ComponentState().Contains(csDesigning)) AdjustBounds();
}

void TLabel::TextChanged() {
  inherited::TextChanged();
  AdjustBounds();
}

UINT TLabel::TextFormat() const {
  // Indexed by the enum's value, so the order must follow it: left, right, centre. Measuring and
  // painting both take their flags from here, which keeps the measured size true to the drawn
  // text.
  constexpr UINT kAlignments[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  return DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) | (FShowAccelChar ? 0 : DT_NOPREFIX) | kAlignments[FAlignment];
}

void TLabel::SetShowAccelChar(bool value) {
  if (FShowAccelChar == value) return;
  FShowAccelChar = value;
  AdjustBounds();
  Invalidate();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  // Wrapped text is measured in the present width and may only grow in height; otherwise the width
  // starts at 0 and the text sets it.
  TRect rect = Rect(0, 0, FWordWrap ? Width() : 0, 0);
  const bool measured = MeasureInFont(Font(), [this, &rect](TCanvas* canvas) {
    rect = MeasureText(canvas, Caption(), rect, TextFormat());
  });
  // Without a measurement rect still has a height of 0, and the label would collapse.
  if (!measured) return;
  std::int32_t left = Left();
  // A right-aligned label keeps its right edge: at left 100 and width 65, a text of 40 moves the
  // left to 125.
  if (FAlignment == taRightJustify) left += Width() - rect.Right;
  SetBounds(left, Top(), rect.Right, rect.Bottom);
}

void TLabel::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  if (!FTransparent) FillWith(canvas, client, Color());
  TRect rect = client;
  const UINT format = TextFormat();
  // DT_VCENTER works for a single line only, so the place of possibly wrapped text is worked out
  // here. A text of 13 in a height of 40 leaves a room of 27: it starts at 13 when centred, at 27
  // when at the bottom.
  if (FLayout != tlTop) {
    const std::int32_t height = MeasureText(canvas, Caption(), client, format).Bottom;
    const std::int32_t room = client.Bottom - height;
    rect.Top += FLayout == tlCenter ? room / 2 : room;
  }
  DrawCaptionText(canvas, Caption(), rect, format, Enabled(), Font()->Color());
}

void TLabel::Dispatch(TMessage& message) {
  if (message.Msg == CM_FONTCHANGED) {
    // The base handles the new font first, then the text is measured with it.
    inherited::Dispatch(message);
    AdjustBounds();
    return;
  }
  if (message.Msg == CM_DIALOGCHAR && FFocusControl && FShowAccelChar && Enabled() && IsAccel(WORD(message.WParam), Caption()) &&
      FFocusControl->CanFocus()) {
    // A label cannot take the focus itself, so its accelerator passes it to the linked control. If
    // that control cannot be focused, the message goes on to the base as not handled.
    FFocusControl->SetFocus();
    message.Result = 1;
    return;
  }
  inherited::Dispatch(message);
}

// TButtonControl

TButtonControl::TButtonControl(TComponent* owner) : TCustomControl(owner) {
  FColor = clBtnFace;
  // A release inside clicks only after a press inside: the control tracks that itself.
  FControlStyle.Exclude(csClickEvents);
  FControlStyle.Include(csOpaque);
}

// FPressed is just the pushed look. FMousePressed says that the mouse holds the button, and it
// stays set while the pointer is outside, when FPressed is false.
void TButtonControl::SetPressed(bool value) {
  if (FPressed == value) return;
  FPressed = value;
  Invalidate();
}

void TButtonControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case CM_DIALOGCHAR:
      if (IsAccel(WORD(message.WParam), Caption()) && CanFocus()) {
        // The focus moves before the click, so the control being left has finished its exit work
        // when the click's handler runs.
        SetFocus();
        UserClick();
        message.Result = 1;
        return;
      }
      break;
    case WM_KILLFOCUS:
      // While the mouse holds the button, its own move and release decide the look.
      if (!FMousePressed) SetPressed(false);  // Space let go elsewhere
      Invalidate();
      break;
    case WM_SETFOCUS: Invalidate(); break;
    default: break;
  }
  inherited::Dispatch(message);
}

void TButtonControl::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) {
      // Set only around SetFocus, so that code handling the focus message can tell a press from
      // the keyboard.
      FMouseFocusing = true;
      try {
        SetFocus();
      } catch (...) {
        // Left set after an exception, the flag would make a later focus by keyboard count as one
        // by mouse.
        FMouseFocusing = false;
        throw;
      }
      FMouseFocusing = false;
    }
    // Set after the focus has moved, so an exception from SetFocus leaves the button unpressed.
    FMousePressed = true;
    SetPressed(true);
  }
  inherited::MouseDown(button, shift, x, y);
}

void TButtonControl::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  // Dragging off the button lifts it and dragging back pushes it again; the hold itself lasts
  // until the release.
  if (FMousePressed) SetPressed(PtInRect(ClientRect(), Point(x, y)));
  inherited::MouseMove(shift, x, y);
}

void TButtonControl::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && FMousePressed) {
    // The hold and the look are both reset before UserClick, so a handler that opens a dialog or
    // throws leaves no button stuck down.
    FMousePressed = false;
    const bool inside = PtInRect(ClientRect(), Point(x, y));
    SetPressed(false);
    if (inside) UserClick();
  }
  inherited::MouseUp(button, shift, x, y);
}

void TButtonControl::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  // The key's auto-repeat comes here again and again, but SetPressed ignores a value it already
  // has. The click waits for the release.
  if (key == VK_SPACE && !FMousePressed) SetPressed(true);
}

void TButtonControl::KeyUp(WORD& key, TShiftState shift) {
  inherited::KeyUp(key, shift);
  // FPressed must still be set: a Space pressed in another control, or one whose press was
  // cancelled by losing the focus, does not click here.
  if (key == VK_SPACE && FPressed && !FMousePressed) {
    SetPressed(false);
    UserClick();
  }
}

// The window follows; the look changes too.
void TButtonControl::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

void TButtonControl::TextChanged() {
  inherited::TextChanged();
  Invalidate();
}

void TButtonControl::DrawCaption(TRect rect, UINT format) {
  DrawCaptionText(Canvas(), Caption(), rect, format, Enabled(), Font()->Color());
}

// TButton

const TPublished& TButton::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TButton::Cancel, &TButton::SetCancel>("Cancel").Default(false),
      Prop<&TButton::Caption, &TButton::SetCaption>("Caption"),
      Prop<&TButton::Default, &TButton::SetDefault>("Default").Default(false),
      Prop<&TButton::Enabled, &TButton::SetEnabled>("Enabled").Default(true),
      Prop<&TButton::ModalResult, &TButton::SetModalResult>("ModalResult").Default(mrNone),
      Prop<&TButton::TabStop, &TButton::SetTabStop>("TabStop").Default(true),
      Prop<&TButton::Visible, &TButton::SetVisible>("Visible").Default(true),
      Prop<&TButton::OnClick, &TButton::SetOnClick>("OnClick"),
      Prop<&TButton::OnEnter, &TButton::SetOnEnter>("OnEnter"),
      Prop<&TButton::OnExit, &TButton::SetOnExit>("OnExit"),
      Prop<&TButton::OnKeyDown, &TButton::SetOnKeyDown>("OnKeyDown"),
      Prop<&TButton::OnKeyPress, &TButton::SetOnKeyPress>("OnKeyPress"),
      Prop<&TButton::OnKeyUp, &TButton::SetOnKeyUp>("OnKeyUp"),
      Prop<&TButton::OnMouseDown, &TButton::SetOnMouseDown>("OnMouseDown"),
      Prop<&TButton::OnMouseMove, &TButton::SetOnMouseMove>("OnMouseMove"),
      Prop<&TButton::OnMouseUp, &TButton::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool value) {
  if (FDefault == value) return;
  FDefault = value;
  Invalidate();
}

void TButton::Click() {
  if (FModalResult != mrNone) {
    // The form's result is set before the OnClick handler runs, so the handler can still put
    // another one there.
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  }
  inherited::Click();
}

// A focused button takes Enter from the default one. With OK as the default, Enter clicks OK while
// an edit has the focus, but clicks Cancel while Cancel has it. Without a form the Default flag
// alone decides.
bool TButton::TakesEnter() {
  TCustomForm* form = GetParentForm(this);
  TWinControl* active = form ? form->ActiveControl() : nullptr;
  if (Is<TButton>(active)) return active == this;
  return FDefault;
}

void TButton::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case CM_DIALOGKEY: {
      const WORD key = WORD(message.WParam);
      const bool mine = (key == VK_RETURN && TakesEnter()) || (key == VK_ESCAPE && FCancel);
      // Enter or Escape together with Shift, Ctrl or Alt is not taken. A button that cannot be
      // focused, such as a disabled one, lets the key go on to the base.
      if (mine && KeyDataToShiftState(message.LParam).Empty() && CanFocus()) {
        Click();
        message.Result = 1;
        return;
      }
      break;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Whether the default button shows that Enter is its depends on where the focus is.
      if (TCustomForm* form = GetParentForm(this)) {
        for (std::int32_t i = 0; i < form->ComponentCount(); ++i) {
          auto* button = dynamic_cast<TButton*>(form->Components(i));
          // This button itself is left out because the base class repaints it on the same message.
          if (button && button->FDefault && button != this) button->Invalidate();
        }
      }
      break;
    default: break;
  }
  inherited::Dispatch(message);
}

void TButton::Paint() {
  TCanvas* canvas = Canvas();
  HDC dc = canvas->Handle();
  const TRect client = ClientRect();
  TRect rect = client;
  // The button that Enter clicks has a frame of its own.
  if (TakesEnter() || Pressed()) {
    FrameRect(dc, &rect, GetSysColorBrush(COLOR_WINDOWFRAME));
    // The edge is drawn inside the extra frame, not over it.
    InflateRect(rect, -1, -1);
  }
  if (Pressed()) {
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
  } else {
    DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
  }
  // Placed from the full client area, not from the shrunken rect, so the caption stays put when
  // the frame comes and goes.
  TRect text = client;
  // The caption moves with the pushed face, one pixel right and down.
  if (Pressed()) OffsetRect(text, 1, 1);
  DrawCaption(text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    TRect focus = client;
    InflateRect(focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// TCheckBox

const TPublished& TCheckBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed>("AllowGrayed").Default(false),
      Prop<&TCheckBox::Caption, &TCheckBox::SetCaption>("Caption"),
      // State says it all.
      Prop<&TCheckBox::Checked, &TCheckBox::SetChecked>("Checked").Stored(false),
      Prop<&TCheckBox::Color, &TCheckBox::SetColor>("Color").Default(clBtnFace),
      Prop<&TCheckBox::Enabled, &TCheckBox::SetEnabled>("Enabled").Default(true),
      Prop<&TCheckBox::State, &TCheckBox::SetState>("State").Default(cbUnchecked),
      Prop<&TCheckBox::TabStop, &TCheckBox::SetTabStop>("TabStop").Default(true),
      Prop<&TCheckBox::Visible, &TCheckBox::SetVisible>("Visible").Default(true),
      Prop<&TCheckBox::OnClick, &TCheckBox::SetOnClick>("OnClick"),
      Prop<&TCheckBox::OnEnter, &TCheckBox::SetOnEnter>("OnEnter"),
      Prop<&TCheckBox::OnExit, &TCheckBox::SetOnExit>("OnExit"),
      Prop<&TCheckBox::OnKeyDown, &TCheckBox::SetOnKeyDown>("OnKeyDown"),
      Prop<&TCheckBox::OnKeyPress, &TCheckBox::SetOnKeyPress>("OnKeyPress"),
      Prop<&TCheckBox::OnKeyUp, &TCheckBox::SetOnKeyUp>("OnKeyUp"),
      Prop<&TCheckBox::OnMouseDown, &TCheckBox::SetOnMouseDown>("OnMouseDown"),
      Prop<&TCheckBox::OnMouseMove, &TCheckBox::SetOnMouseMove>("OnMouseMove"),
      Prop<&TCheckBox::OnMouseUp, &TCheckBox::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) {
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCheckBox::SetState(TCheckBoxState value) {
  if (FState == value) return;
  FState = value;
  Invalidate();
  // A change by the program clicks too, as far as FiresEvents allows. That is why UserClick calls
  // SetState and not Click as well: the handler would run twice.
  if (FiresEvents()) Click();
}

void TCheckBox::UserClick() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    // The cycle is unchecked, checked, grayed, unchecked. Without AllowGrayed the program can
    // still set the grayed state, and the next click leads out of it to unchecked.
    case cbChecked: SetState(FAllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

// The mark on the left, centred in the height; the caption beside it, its
// text framed while focused.
static void PaintMarkAndCaption(TControl* control, TCanvas* canvas, UINT markState, bool focused) {
  HDC dc = canvas->Handle();
  const TRect client = control->ClientRect();
  FillWith(canvas, client, control->Color());
  // In a height of 17 the 13-pixel mark starts at 2 and ends at 15.
  const std::int32_t top = (client.Bottom - kMarkSize) / 2;
  TRect mark = Rect(0, top, kMarkSize, top + kMarkSize);
  if (!control->Enabled()) markState |= DFCS_INACTIVE;
  DrawFrameControl(dc, &mark, DFC_BUTTON, markState);
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  const TRect text = Rect(kMarkRoom, 0, client.Right, client.Bottom);
  DrawCaptionText(canvas, control->Caption(), text, format, control->Enabled(), control->Font()->Color());
  if (focused && !control->Caption().empty()) {
    TRect around = MeasureText(canvas, control->Caption(), text, format);
    // Only the height of the measured rectangle is used, and its place is worked out again to
    // match the centred text. A text of 13 in a height of 17 runs from 2 to 15, and the frame
    // around it from 1 to 16.
    const std::int32_t height = around.Bottom - around.Top;
    around.Top = (client.Bottom - height) / 2;
    around.Bottom = around.Top + height;
    InflateRect(around, 1, 1);
    // Keeps the widened frame inside the control when the text fills it.
    IntersectRect(around, around, client);
    DrawFocusRect(dc, &around);
  }
}

void TCheckBox::Paint() {
  UINT state = DFCS_BUTTONCHECK;
  if (FState != cbUnchecked) state |= DFCS_CHECKED;
  // The grayed state shows the check mark drawn inactive, so it needs both flags.
  if (FState == cbGrayed) state |= DFCS_INACTIVE;
  if (Pressed()) state |= DFCS_PUSHED;
  PaintMarkAndCaption(this, Canvas(), state, Focused());
}

// TRadioButton

const TPublished& TRadioButton::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TRadioButton::Caption, &TRadioButton::SetCaption>("Caption"),
      Prop<&TRadioButton::Checked, &TRadioButton::SetChecked>("Checked").Default(false),
      Prop<&TRadioButton::Color, &TRadioButton::SetColor>("Color").Default(clBtnFace),
      Prop<&TRadioButton::Enabled, &TRadioButton::SetEnabled>("Enabled").Default(true),
      Prop<&TRadioButton::Visible, &TRadioButton::SetVisible>("Visible").Default(true),
      Prop<&TRadioButton::OnClick, &TRadioButton::SetOnClick>("OnClick"),
      Prop<&TRadioButton::OnEnter, &TRadioButton::SetOnEnter>("OnEnter"),
      Prop<&TRadioButton::OnExit, &TRadioButton::SetOnExit>("OnExit"),
      Prop<&TRadioButton::OnKeyDown, &TRadioButton::SetOnKeyDown>("OnKeyDown"),
      Prop<&TRadioButton::OnKeyPress, &TRadioButton::SetOnKeyPress>("OnKeyPress"),
      Prop<&TRadioButton::OnKeyUp, &TRadioButton::SetOnKeyUp>("OnKeyUp"),
      Prop<&TRadioButton::OnMouseDown, &TRadioButton::SetOnMouseDown>("OnMouseDown"),
      Prop<&TRadioButton::OnMouseMove, &TRadioButton::SetOnMouseMove>("OnMouseMove"),
      Prop<&TRadioButton::OnMouseUp, &TRadioButton::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// No tab stop is set here, unlike in the check box: the button starts unchecked, and SetChecked
// moves the tab stop along with the mark.
TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  // Tab thus enters a group at its checked button.
  SetTabStop(value);
  Invalidate();
  // Unchecking ends here, without a click. It also ends the recursion, as UncheckSiblings calls
  // this method with false on the others.
  if (!value) return;
  // The others are cleared before the click, so a handler finds no second button checked in the
  // group.
  UncheckSiblings();
  if (FiresEvents()) Click();
}

void TRadioButton::UncheckSiblings() {
  // The group is the set of radio buttons with the same parent, so two independent groups need two
  // containers. A button without a parent yet has nobody to clear.
  if (!Parent()) return;
  for (std::int32_t i = 0; i < Parent()->ControlCount(); ++i) {
    auto* sibling = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
    if (sibling && sibling != this) sibling->SetChecked(false);
  }
}

void TRadioButton::Dispatch(TMessage& message) {
  // The base goes first, and Focused is then asked again, since handling the message may already
  // have moved the focus on.
  inherited::Dispatch(message);
  // Moving onto the button by the keyboard selects it; a press selects it on release.
  if (message.Msg == WM_SETFOCUS && !FocusedByMouse() && Focused()) SetChecked(true);
}

void TRadioButton::Paint() {
  UINT state = DFCS_BUTTONRADIO;
  if (FChecked) state |= DFCS_CHECKED;
  if (Pressed()) state |= DFCS_PUSHED;
  PaintMarkAndCaption(this, Canvas(), state, Focused());
}

// TGroupBox

const TPublished& TGroupBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TGroupBox::Align, &TGroupBox::SetAlign>("Align").Default(alNone),
      Prop<&TGroupBox::Caption, &TGroupBox::SetCaption>("Caption"),
      Prop<&TGroupBox::Color, &TGroupBox::SetColor>("Color").Default(clBtnFace),
      Prop<&TGroupBox::Enabled, &TGroupBox::SetEnabled>("Enabled").Default(true),
      Prop<&TGroupBox::Visible, &TGroupBox::SetVisible>("Visible").Default(true),
      Prop<&TGroupBox::OnClick, &TGroupBox::SetOnClick>("OnClick"),
      Prop<&TGroupBox::OnEnter, &TGroupBox::SetOnEnter>("OnEnter"),
      Prop<&TGroupBox::OnExit, &TGroupBox::SetOnExit>("OnExit"),
      Prop<&TGroupBox::OnMouseDown, &TGroupBox::SetOnMouseDown>("OnMouseDown"),
      Prop<&TGroupBox::OnMouseMove, &TGroupBox::SetOnMouseMove>("OnMouseMove"),
      Prop<&TGroupBox::OnMouseUp, &TGroupBox::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TGroupBox::TGroupBox(TComponent* owner) : TCustomControl(owner) {
  FColor = clBtnFace;
  FControlStyle.Include(csAcceptsControls);
  FControlStyle.Include(csOpaque);
  SetBounds(0, 0, 185, 105);
}

// An etched frame from half the caption's height down, the caption over
// its top line.
void TGroupBox::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  FillWith(canvas, client, Color());
  const UINT format = DT_LEFT | DT_SINGLELINE;
  // An empty caption is measured as "0", so the frame's top line sits at the same height with and
  // without a caption.
  const TRect caption =
      MeasureText(canvas, Caption().empty() ? std::string_view("0") : std::string_view(Caption()),
                  Rect(kGroupCaptionLeft, 0, client.Right, client.Bottom), format);
  TRect frame = client;
  // With a caption 13 pixels high the top line runs at 6, behind the middle of the letters.
  frame.Top = (caption.Bottom - caption.Top) / 2;
  DrawEdge(canvas->Handle(), &frame, EDGE_ETCHED, BF_RECT);
  if (Caption().empty()) return;
  TRect behind = caption;
  // The filled patch is a pixel wider than the text on either side and cuts the gap in the frame,
  // so it must come after the frame and before the text.
  InflateRect(behind, 1, 0);
  FillWith(canvas, behind, Color());
  DrawCaptionText(canvas, Caption(), caption, format, Enabled(), Font()->Color());
}

void TGroupBox::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

void TGroupBox::TextChanged() {
  inherited::TextChanged();
  Invalidate();
}

// TCustomEdit

namespace {
// The room between the border and the text.
constexpr std::int32_t kEditMargin = 1;
// What the height adds to the font's with and without the border.
constexpr std::int32_t kEditBorderRoom = 8;
// A font 13 pixels high gives an edit of 17 without the border and 21 with it.
constexpr std::int32_t kEditPlainRoom = 4;
// The control characters of Ctrl+A, C, V and X.
constexpr char kCtrlA = 1;
// Ctrl with a letter sends the letter's place in the alphabet: C is 3, V is 22, X is 24.
constexpr char kCtrlC = 3;
constexpr char kCtrlV = 22;
constexpr char kCtrlX = 24;
}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner) : TCustomControl(owner) {
  FColor = clWindow;
  FControlStyle.Include(csOpaque);
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
}

void TCustomEdit::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  AdjustHeight();
}

void TCustomEdit::SetBorderStyle(TFormBorderStyle value) {
  if (FBorderStyle == value) return;
  FBorderStyle = value;
  // The border changes both the height and the room for the text, so the height and the scroll are
  // worked out again.
  AdjustHeight();
  ScrollToCaret();
  Invalidate();
}

void TCustomEdit::SetSelStart(std::int32_t value) { MoveCaret(value, false); }

// Selects from the present start, so a program sets SelStart first. The end is limited to the
// text: a start of 3 and a length of 10 in a text of 5 select two characters. A negative length
// counts as 0.
void TCustomEdit::SetSelLength(std::int32_t value) {
  FAnchor = SelStart();
  MoveCaret(FAnchor + std::max(value, 0), true);
}

std::string TCustomEdit::SelText() const { return Text().substr(std::size_t(SelStart()), std::size_t(SelLength())); }

// Goes straight to ReplaceSelection, since ReadOnly and MaxLength bind the user's input and not
// the program's.
void TCustomEdit::SetSelText(std::string_view value) { ReplaceSelection(value); }

void TCustomEdit::SelectAll() {
  FAnchor = 0;
  // The caret ends up behind the last character, so a long text scrolls to its end.
  MoveCaret(std::int32_t(Text().size()), true);
}

void TCustomEdit::CopyToClipboard() {
  // Without a selection the clipboard keeps what it has.
  if (SelLength() > 0) Clipboard()->SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (FReadOnly || SelLength() == 0) return;
  CopyToClipboard();
  ReplaceSelection("");
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly || !Clipboard()->HasFormat(CF_TEXT)) return;
  // Kept in a local because the view handed on points into it.
  const std::string text = Clipboard()->AsText();
  // The edit has one line, so the paste stops before the first line break; without one the search
  // gives npos and the whole text is taken.
  UserReplace(std::string_view(text).substr(0, text.find_first_of("\r\n")));
}

void TCustomEdit::Change() {
  if (FOnChange) FOnChange(this);
}

void TCustomEdit::UserReplace(std::string_view text) {
  if (FReadOnly) return;
  if (FMaxLength > 0) {
    // The selection is about to go, so it does not count. With a MaxLength of 10, a text of 9 and
    // 2 selected, 7 are kept and the room is 3: a pasted "abcdef" inserts "abc".
    const std::int32_t kept = std::int32_t(Text().size()) - SelLength();
    const std::int32_t room = std::max(FMaxLength - kept, 0);
    // A full edit refuses the input as a whole; going on would replace the selection with nothing.
    if (room == 0 && !text.empty()) return;
    text = text.substr(0, std::size_t(room));
  }
  ReplaceSelection(text);
}

void TCustomEdit::ReplaceSelection(std::string_view text) {
  const std::int32_t start = SelStart();
  std::string changed = Text();
  changed.replace(std::size_t(start), std::size_t(SelLength()), text);
  const std::int32_t caret = start + std::int32_t(text.size());
  // Typing "a" over a selected "a" changes nothing but the caret, and OnChange does not run.
  if (changed == Text()) {
    MoveCaret(caret, false);
    return;
  }
  // Must be set before SetCaption, because TextChanged takes the caret's place from it.
  FNextCaret = caret;
  SetCaption(changed);
}

void TCustomEdit::Backspace() {
  if (FReadOnly) return;
  if (SelLength() == 0) {
    if (FCaret == 0) return;
    // Selects the character before the caret, so that one path deletes both a selection and a
    // single character. At the start of the text there is nothing to select.
    FAnchor = FCaret - 1;
  }
  ReplaceSelection("");
}

void TCustomEdit::DeleteForward() {
  if (FReadOnly) return;
  if (SelLength() == 0) {
    if (FCaret == std::int32_t(Text().size())) return;
    // The same way forward: the anchor goes behind the next character, and the caret stays at the
    // start of what is deleted.
    FAnchor = FCaret + 1;
  }
  ReplaceSelection("");
}

// A new text puts the caret where the change left it; the program's, at the start.
void TCustomEdit::TextChanged() {
  inherited::TextChanged();
  // The exchange puts FNextCaret back to 0, so the next change made by the program starts at the
  // beginning. The minimum keeps the caret inside a text that turned out shorter.
  FAnchor = FCaret = std::min(std::exchange(FNextCaret, 0), std::int32_t(Text().size()));
  FScroll = 0;
  ScrollToCaret();
  Invalidate();
  // OnChange comes last, when the caret and scroll already fit the new text, so a handler may move
  // them or set the text again.
  if (FiresEvents()) Change();
}

void TCustomEdit::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

// As a designed label, a designed edit keeps its stored height until its font
// or border changes.
void TCustomEdit::CreateWnd() {
  inherited::CreateWnd();
  if (!ComponentState().Contains(csDesigning)) AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  const std::int32_t room = FBorderStyle == bsNone ? kEditPlainRoom : kEditBorderRoom;
  SetHeight(LineHeight() + room);
}

TRect TCustomEdit::TextArea() {
  TRect area = ClientRect();
  // The 2 pixels are the width of the sunken edge that Paint draws. The two must agree, or a click
  // lands beside the character it was aimed at.
  if (FBorderStyle != bsNone) InflateRect(area, -2, -2);
  return area;
}

std::int32_t TCustomEdit::LineHeight() {
  std::int32_t height = 0;
  TCanvas* canvas = Canvas();
  canvas->SetFont(Font());
  Measuring([&height](TCanvas* measured) { height = measured->TextHeight("0"); });
  return height;
}

// Gives one entry more than there are characters: entry i is the x of a caret before character i,
// and the last is the text's full width. Widths of 7 and 6 give 0, 7, 13.
std::vector<std::int32_t> TCustomEdit::CaretEdges() {
  const std::string_view text = Text();
  std::vector<std::int32_t> edges(text.size() + 1, 0);
  TCanvas* canvas = Canvas();
  canvas->SetFont(Font());
  Measuring([text, &edges](TCanvas* measured) {
    // Each prefix is measured whole instead of adding up single characters, so the edges fit the
    // text as it is drawn in one piece. The work grows with the square of the length, on each
    // call.
    for (std::size_t i = 1; i <= text.size(); ++i) edges[i] = measured->TextWidth(text.substr(0, i));
  });
  return edges;
}

std::int32_t TCustomEdit::CaretAt(std::int32_t x) {
  const std::vector<std::int32_t> edges = CaretEdges();
  // Undoes the offset that Paint adds, turning the mouse's x into a distance from the start of the
  // text.
  const std::int32_t at = x - TextArea().Left - kEditMargin + FScroll;
  std::int32_t best = 0;
  for (std::int32_t i = 1; i < std::int32_t(edges.size()); ++i) {
    // The nearest edge wins, the left one on a tie. With edges 0, 7, 13 an x of 3 gives 0 and an x
    // of 4 gives 1; far left or right gives the start or end.
    if (std::abs(edges[i] - at) < std::abs(edges[best] - at)) best = i;
  }
  return best;
}

void TCustomEdit::MoveCaret(std::int32_t place, bool extend) {
  // Callers may pass one place before the start or behind the end; the limit here saves them the
  // check.
  FCaret = std::clamp(place, 0, std::int32_t(Text().size()));
  // Without extend the anchor joins the caret, which drops the selection.
  FAnchor = extend ? std::min(FAnchor, std::int32_t(Text().size())) : FCaret;
  ScrollToCaret();
  Invalidate();
}

// Scrolls as little as keeps the caret inside, and shows as much text as fits.
void TCustomEdit::ScrollToCaret() {
  const TRect area = TextArea();
  // At least 1, so that the lower bound of the clamp below cannot pass its upper one, the caret.
  const std::int32_t width = std::max(area.Right - area.Left - kEditMargin, 1);
  const std::vector<std::int32_t> edges = CaretEdges();
  const std::int32_t caret = edges[std::size_t(FCaret)];
  // After a deletion the text may no longer reach the right edge, and this pulls it back. At a
  // width of 50 and a text of 55 the scroll is at most 6; the extra pixel is the caret's own.
  FScroll = std::min(FScroll, std::max(edges.back() - width + 1, 0));
  // At a width of 50 a caret at 60 needs a scroll of at least 11 to be seen, and at most 60. A
  // scroll already between these stays, so the text does not jump at every step.
  FScroll = std::clamp(FScroll, std::max(caret - width + 1, 0), caret);
}

void TCustomEdit::Paint() {
  TCanvas* canvas = Canvas();
  TRect area = ClientRect();
  // BF_ADJUST shrinks area to the inside of the border, which then clips the text.
  if (FBorderStyle != bsNone) DrawEdge(canvas->Handle(), &area, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  // Lies left of the area when the text is scrolled; the drawing rectangles cut off what sticks
  // out.
  const std::int32_t left = area.Left + kEditMargin - FScroll;
  const std::int32_t top = area.Top + kEditMargin;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->Font()->SetColor(Enabled() ? clWindowText : clGrayText);
  canvas->TextRect(area, left, top, Text());
  // Without the focus neither selection nor caret is drawn, though both are kept.
  if (!Focused()) return;
  const std::vector<std::int32_t> edges = CaretEdges();
  const std::int32_t line = LineHeight();
  if (SelLength() > 0) {
    TRect selection = Rect(left + edges[std::size_t(SelStart())], top,
                           left + edges[std::size_t(SelStart() + SelLength())], top + line);
    IntersectRect(selection, selection, area);
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
    // Draws the whole text again from the same origin, clipped to the selection, so the
    // highlighted letters fall exactly on the plain ones.
    canvas->TextRect(selection, left, top, Text());
  }
  const std::int32_t x = left + edges[std::size_t(FCaret)];
  TRect caret = Rect(x, top, x + 1, top + line);
  IntersectRect(caret, caret, area);
  FillWith(canvas, caret, clWindowText);
}

// Arrows and characters are the edit's; Enter, Escape and Tab the form's.
void TCustomEdit::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    case WM_KILLFOCUS:
      // The release may go elsewhere once the focus is lost, and later moves must not go on
      // selecting.
      FSelecting = false;
      Invalidate();
      break;
    case CM_FONTCHANGED:
      inherited::Dispatch(message);
      AdjustHeight();
      ScrollToCaret();
      return;
    default: break;
  }
  inherited::Dispatch(message);
  if (message.Msg == WM_SETFOCUS && Focused()) {
    // Arriving by keyboard selects the text, ready to be typed over; a press places the caret
    // itself right after.
    if (!FMouseFocusing) SelectAll();
    Invalidate();
  }
}

void TCustomEdit::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  const bool extend = shift.Contains(ssShift);
  // Without Shift, an arrow first drops a selection by going to its end on that side: from 2 to 5
  // selected, Left goes to 2 and Right to 5.
  const bool collapse = !extend && SelLength() > 0;
  switch (key) {
    case VK_LEFT: MoveCaret(collapse ? SelStart() : FCaret - 1, extend); break;
    case VK_RIGHT: MoveCaret(collapse ? SelStart() + SelLength() : FCaret + 1, extend); break;
    case VK_HOME: MoveCaret(0, extend); break;
    case VK_END: MoveCaret(std::int32_t(Text().size()), extend); break;
    case VK_DELETE: DeleteForward(); break;
    default: break;
  }
}

void TCustomEdit::KeyPress(char& key) {
  // The base may change the key. One set to 0 falls under the control characters below and inserts
  // nothing.
  inherited::KeyPress(key);
  switch (key) {
    case kCtrlA: SelectAll(); return;
    case kCtrlC: CopyToClipboard(); return;
    case kCtrlV: PasteFromClipboard(); return;
    case kCtrlX: CutToClipboard(); return;
    case '\b': Backspace(); return;
    default: break;
  }
  // Enter, Escape, Tab and the other control characters insert nothing.
  if (static_cast<unsigned char>(key) < ' ' || key == 0x7F) return;
  // Goes through UserReplace, so ReadOnly and MaxLength hold for typing as for pasting.
  UserReplace(std::string_view(&key, 1));
}

void TCustomEdit::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) {
      FMouseFocusing = true;
      try {
        SetFocus();
      } catch (...) {
        FMouseFocusing = false;
        throw;
      }
      FMouseFocusing = false;
    }
    // Asked again because SetFocus need not have succeeded; without the focus the press neither
    // moves the caret nor starts a selection.
    if (Focused()) {
      MoveCaret(CaretAt(x), shift.Contains(ssShift));
      FSelecting = true;
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  // The anchor stays where the press put it. A move past the end of the visible text still finds
  // an edge there, and following the caret scrolls the text.
  if (FSelecting) MoveCaret(CaretAt(x), true);
  inherited::MouseMove(shift, x, y);
}

void TCustomEdit::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) FSelecting = false;
  inherited::MouseUp(button, shift, x, y);
}

// TEdit

const TPublished& TEdit::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TEdit::AutoSize, &TEdit::SetAutoSize>("AutoSize").Default(true),
      Prop<&TEdit::BorderStyle, &TEdit::SetBorderStyle>("BorderStyle").Default(bsSingle),
      Prop<&TEdit::Color, &TEdit::SetColor>("Color").Default(clWindow),
      Prop<&TEdit::Enabled, &TEdit::SetEnabled>("Enabled").Default(true),
      Prop<&TEdit::MaxLength, &TEdit::SetMaxLength>("MaxLength").Default(0),
      Prop<&TEdit::ReadOnly, &TEdit::SetReadOnly>("ReadOnly").Default(false),
      Prop<&TEdit::TabStop, &TEdit::SetTabStop>("TabStop").Default(true),
      Prop<&TEdit::Text, &TEdit::SetText>("Text"),
      Prop<&TEdit::Visible, &TEdit::SetVisible>("Visible").Default(true),
      Prop<&TEdit::OnChange, &TEdit::SetOnChange>("OnChange"),
      Prop<&TEdit::OnClick, &TEdit::SetOnClick>("OnClick"),
      Prop<&TEdit::OnDblClick, &TEdit::SetOnDblClick>("OnDblClick"),
      Prop<&TEdit::OnEnter, &TEdit::SetOnEnter>("OnEnter"),
      Prop<&TEdit::OnExit, &TEdit::SetOnExit>("OnExit"),
      Prop<&TEdit::OnKeyDown, &TEdit::SetOnKeyDown>("OnKeyDown"),
      Prop<&TEdit::OnKeyPress, &TEdit::SetOnKeyPress>("OnKeyPress"),
      Prop<&TEdit::OnKeyUp, &TEdit::SetOnKeyUp>("OnKeyUp"),
      Prop<&TEdit::OnMouseDown, &TEdit::SetOnMouseDown>("OnMouseDown"),
      Prop<&TEdit::OnMouseMove, &TEdit::SetOnMouseMove>("OnMouseMove"),
      Prop<&TEdit::OnMouseUp, &TEdit::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TCustomListBox

namespace {
// The control's items: every change reaches the control, and the selection
// keeps its item when others come or go.
class TListBoxItems : public TStringList {
  QK_CLASS(TListBoxItems, TStringList)
public:
  explicit TListBoxItems(TCustomListBox* owner) : FOwner(owner) {}
  void Clear() override {
    // A negative index stands for all items, so the selection is dropped.
    FOwner->ItemDeleted(-1);
    inherited::Clear();
    // Called directly, so the scroll range follows at once even inside an update, when Changed
    // holds its report back.
    FOwner->ItemsChanged();
  }
  void Delete(std::int32_t index) override {
    // The selection has to move before the item goes. With item 4 of five selected and item 1
    // deleted afterwards, ItemsChanged would find index 4 out of range and drop a selection that
    // should become 3.
    if (index >= 0 && index < Count()) FOwner->ItemDeleted(index);
    inherited::Delete(index);
  }
  void InsertObject(std::int32_t index, std::string_view s, TObject* object) override {
    // An index equal to Count appends, which lies behind the selection and moves nothing; a bad
    // index leaves the selection alone too.
    if (index >= 0 && index < Count()) FOwner->ItemInserted(index);
    inherited::InsertObject(index, s, object);
  }

protected:
  ~TListBoxItems() override = default;
  void Changed() override {
    inherited::Changed();
    // During an update the changes are passed over, which spares a layout for each item.
    if (UpdateCount() == 0) FOwner->ItemsChanged();
  }

private:
  TCustomListBox* FOwner;
};

// The room left of a row's text.
constexpr std::int32_t kRowTextLeft = 2;
}  // namespace

// The items and the scroll bar receive this before the control is complete, which works because
// both constructors do no more than store the pointer.
TCustomListBox::TCustomListBox(TComponent* owner)
    : TCustomControl(owner), FItems(NewOwned<TListBoxItems>(this)), FScrollBar(this) {
  FColor = clWindow;
  FControlStyle.Include(csOpaque);
  FControlStyle.Exclude(csClickEvents);  // Click runs on a change of the selection
  FScrollBar.SetOnChange(Method<&TCustomListBox::Scrolled>(this));
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  Layout();
}

TStrings* TCustomListBox::Items() const noexcept { return FItems.get(); }

// Copies the strings; the caller keeps its own list.
void TCustomListBox::SetItems(TStrings* value) { FItems->Assign(value); }

void TCustomListBox::SetItemIndex(std::int32_t value) {
  // An index outside the items means no selection rather than an error.
  if (value < 0 || value >= FItems->Count()) value = -1;
  if (value == FItemIndex) return;
  // Click does not run here, so the program can select without an event; UserSelect adds it for
  // the user.
  FItemIndex = value;
  ScrollIntoView(value);
  Invalidate();
}

void TCustomListBox::SetItemHeight(std::int32_t value) {
  // The row height is a divisor in VisibleRows and ItemAtPos, so it must stay above 0.
  if (value < 1 || value == FItemHeight) return;
  FItemHeight = value;
  ItemsChanged();
}

void TCustomListBox::SetTopIndex(std::int32_t value) { FScrollBar.SetPosition(value); }

void TCustomListBox::ItemsChanged() {
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  Layout();
  Invalidate();
}

// With item 5 selected, deleting item 2 makes it 4, deleting item 5 leaves none, and deleting item
// 8 changes nothing.
void TCustomListBox::ItemDeleted(std::int32_t index) {
  if (index < 0 || index == FItemIndex) {
    FItemIndex = -1;
  } else if (index < FItemIndex) {
    --FItemIndex;
  }
}

void TCustomListBox::ItemInserted(std::int32_t index) {
  // Inserting at the selected place pushes the selected item down too, hence the equal sign.
  if (FItemIndex >= 0 && index <= FItemIndex) ++FItemIndex;
}

TRect TCustomListBox::RowsArea() {
  TRect area = ClientRect();
  InflateRect(area, -2, -2);
  // A flat border is one pixel wide, so one of the two pixels taken off is given back.
  if (FlatBorder()) InflateRect(area, 1, 1);
  if (FScrollBar.Visible()) area.Right = FScrollBar.BoundsRect().Left;
  return area;
}

std::int32_t TCustomListBox::VisibleRows() {
  const TRect area = RowsArea();
  // Counts whole rows: a height of 97 has 93 pixels inside the sunken border, which gives 7 rows
  // of 13. The minimum of 1 keeps paging and scrolling going in a very low list.
  return std::max((area.Bottom - area.Top) / FItemHeight, 1);
}

void TCustomListBox::Layout() {
  TRect inside = ClientRect();
  InflateRect(inside, FlatBorder() ? -1 : -2, FlatBorder() ? -1 : -2);
  FScrollBar.SetArea(inside);
  // Showing the bar changes the width of the rows but not their height, so the rows can be counted
  // before it is known whether the bar appears.
  FScrollBar.SetRange(FItems->Count(), VisibleRows());
}

void TCustomListBox::Scrolled(std::int32_t) { Invalidate(); }

// Scrolls no further than needed: with 7 rows from top 0, item 9 makes the top 3, and item 2 moves
// nothing.
void TCustomListBox::ScrollIntoView(std::int32_t index) {
  if (index < 0) return;
  const std::int32_t rows = VisibleRows();
  if (index < TopIndex()) {
    SetTopIndex(index);
  } else if (index >= TopIndex() + rows) {
    SetTopIndex(index - rows + 1);
  }
}

TRect TCustomListBox::ItemRect(std::int32_t index) {
  const TRect area = RowsArea();
  // The index is not checked; a row scrolled out of view gets a rectangle above or below the area.
  const std::int32_t top = area.Top + (index - TopIndex()) * FItemHeight;
  return Rect(area.Left, top, area.Right, top + FItemHeight);
}

std::int32_t TCustomListBox::ItemAtPos(TPoint pos) {
  const TRect area = RowsArea();
  if (!PtInRect(area, pos)) return -1;
  // With the area from 2 and a top index of 3, a y of 30 is 28 pixels down, the third row shown,
  // so the index is 5. Below the last item the result is -1.
  const std::int32_t index = TopIndex() + (pos.Y - area.Top) / FItemHeight;
  return index < FItems->Count() ? index : -1;
}

std::int32_t TCustomListBox::IndexAfterKey(WORD key) {
  const std::int32_t last = FItems->Count() - 1;
  if (last < 0) return -1;
  // A page is one row less than is shown, so one row stays in view as a link.
  const std::int32_t page = std::max(VisibleRows() - 1, 1);
  // Without a selection this is -1: Up and Down both lead to item 0, and the page key down counts
  // from item 0.
  const std::int32_t at = FItemIndex;
  switch (key) {
    case VK_UP:
    case VK_LEFT: return std::max(at - 1, 0);
    case VK_DOWN:
    case VK_RIGHT: return std::min(at + 1, last);
    case VK_PRIOR: return std::max(at - page, 0);
    case VK_NEXT: return std::min(std::max(at, 0) + page, last);
    case VK_HOME: return 0;
    case VK_END: return last;
    // Other keys give back the present index, which UserSelect takes as no change.
    default: return at;
  }
}

void TCustomListBox::UserSelect(std::int32_t index) {
  // A press on no item keeps the selection, and choosing the selected item again does not click.
  if (index < 0 || index == FItemIndex) return;
  SetItemIndex(index);
  Click();
}

void TCustomListBox::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

void TCustomListBox::PaintRow(std::int32_t index) {
  TCanvas* canvas = Canvas();
  const TRect row = ItemRect(index);
  // A disabled list shows no highlight, though the selection is kept.
  const bool selected = index == FItemIndex && Enabled();
  FillWith(canvas, row, selected ? TColor(clHighlight) : Color());
  const TColor text = !Enabled() ? TColor(clGrayText) : selected ? TColor(clHighlightText) : TColor(clWindowText);
  TRect textRect = row;
  textRect.Left += kRowTextLeft;
  DrawTextIn(canvas, FItems->Strings(index), textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, text);
  if (selected && Focused()) DrawFocusRect(canvas->Handle(), &row);
}

void TCustomListBox::Paint() {
  TCanvas* canvas = Canvas();
  TRect frame = ClientRect();
  if (FlatBorder()) {
    FrameRect(canvas->Handle(), &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
  } else {
    DrawEdge(canvas->Handle(), &frame, EDGE_SUNKEN, BF_RECT);
  }
  const TRect area = RowsArea();
  FillWith(canvas, area, Color());
  // The rows are clipped to the area by their own rectangles; the last may be cut.
  const std::int32_t end = std::min(FItems->Count(), TopIndex() + VisibleRows() + 1);
  for (std::int32_t i = TopIndex(); i < end; ++i) {
    TRect row = ItemRect(i);
    // A row that would reach below the area ends the loop; its strip keeps the background filled
    // above.
    if (row.Bottom > area.Bottom) break;
    PaintRow(i);
  }
  FScrollBar.Paint(canvas);
}

void TCustomListBox::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS; return;
    case WM_MOUSEWHEEL:
      // The delta is the signed upper half of the parameter. The 16-bit cast keeps its sign:
      // 0xFF88 is -120, not 65416.
      FScrollBar.Wheel(std::int16_t(message.WParam >> 16));
      message.Result = 0;
      return;
    case WM_SIZE: Layout(); break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      FSelecting = false;
      Invalidate();
      break;
    default: break;
  }
  inherited::Dispatch(message);
}

void TCustomListBox::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  UserSelect(IndexAfterKey(key));
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    // The bar is asked first, so a press on it scrolls and starts no selection.
    if (!FScrollBar.MouseDown(Point(x, y))) {
      FSelecting = true;
      UserSelect(ItemAtPos(Point(x, y)));
      // Called by hand because the control's own click events are off, and after the selection so
      // that the handler finds the pressed item.
      if (shift.Contains(ssDouble)) DblClick();
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

void TCustomListBox::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  // A drag past the top or bottom selects the rows beyond, which scrolls them in.
  if (!FScrollBar.MouseMove(Point(x, y)) && FSelecting && FItems->Count() > 0) {
    const std::int32_t offset = y - RowsArea().Top;
    // Rounds down also above the area, where plain division goes towards 0: at a height of 13, an
    // offset of -1 gives row -1 and one of -14 gives row -2.
    const std::int32_t rows = offset >= 0 ? offset / FItemHeight : (offset - FItemHeight + 1) / FItemHeight;
    // The clamp needs at least one item, which the condition above makes sure of.
    UserSelect(std::clamp(TopIndex() + rows, 0, FItems->Count() - 1));
  }
  inherited::MouseMove(shift, x, y);
}

void TCustomListBox::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    // Passed on for each left release, so that a drag of the thumb ends wherever the mouse is.
    FScrollBar.MouseUp(Point(x, y));
    FSelecting = false;
  }
  inherited::MouseUp(button, shift, x, y);
}

// TListBox

const TPublished& TListBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TListBox::Align, &TListBox::SetAlign>("Align").Default(alNone),
      Prop<&TListBox::Color, &TListBox::SetColor>("Color").Default(clWindow),
      Prop<&TListBox::Enabled, &TListBox::SetEnabled>("Enabled").Default(true),
      Prop<&TListBox::ItemHeight, &TListBox::SetItemHeight>("ItemHeight").Default(13),
      Prop<&TListBox::Items, &TListBox::SetItems>("Items"),
      Prop<&TListBox::TabStop, &TListBox::SetTabStop>("TabStop").Default(true),
      Prop<&TListBox::Visible, &TListBox::SetVisible>("Visible").Default(true),
      Prop<&TListBox::OnClick, &TListBox::SetOnClick>("OnClick"),
      Prop<&TListBox::OnDblClick, &TListBox::SetOnDblClick>("OnDblClick"),
      Prop<&TListBox::OnEnter, &TListBox::SetOnEnter>("OnEnter"),
      Prop<&TListBox::OnExit, &TListBox::SetOnExit>("OnExit"),
      Prop<&TListBox::OnKeyDown, &TListBox::SetOnKeyDown>("OnKeyDown"),
      Prop<&TListBox::OnKeyPress, &TListBox::SetOnKeyPress>("OnKeyPress"),
      Prop<&TListBox::OnKeyUp, &TListBox::SetOnKeyUp>("OnKeyUp"),
      Prop<&TListBox::OnMouseDown, &TListBox::SetOnMouseDown>("OnMouseDown"),
      Prop<&TListBox::OnMouseMove, &TListBox::SetOnMouseMove>("OnMouseMove"),
      Prop<&TListBox::OnMouseUp, &TListBox::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TCustomComboBox

TCustomComboBox::TCustomComboBox(TComponent* owner) : TCustomControl(owner) {
  FColor = clWindow;
  FControlStyle.Include(csOpaque);
  FControlStyle.Exclude(csClickEvents);
  SetTabStop(true);
  SetBounds(0, 0, 145, 21);
  // The items, their height and the index live in this list, so most of the properties below just
  // pass through to it.
  FList = New<TComboDropDown>(this);
}

TStrings* TCustomComboBox::Items() const noexcept { return FList->Items(); }

void TCustomComboBox::SetItems(TStrings* value) { FList->SetItems(value); }

// While the list is open its own index is merely the row being shown; the chosen one is kept in
// FOpenIndex until the list closes.
std::int32_t TCustomComboBox::ItemIndex() const noexcept { return FDroppedDown ? FOpenIndex : FList->ItemIndex(); }

void TCustomComboBox::SetItemIndex(std::int32_t value) {
  FList->SetItemIndex(value);
  // Read back from the list, which turns an index out of range into -1.
  if (FDroppedDown) FOpenIndex = FList->ItemIndex();
  Invalidate();
}

std::int32_t TCustomComboBox::ItemHeight() const noexcept { return FList->ItemHeight(); }

void TCustomComboBox::SetItemHeight(std::int32_t value) { FList->SetItemHeight(value); }

void TCustomComboBox::SetDroppedDown(bool value) {
  if (value) {
    DropDown();
  } else {
    CloseUp(false);
  }
}

void TCustomComboBox::Change() {
  if (FOnChange) FOnChange(this);
}

void TCustomComboBox::UserPick(std::int32_t index) {
  // OnChange is run from here, so it reports the user's picks and not values set by the program.
  if (index < 0 || index == ItemIndex()) return;
  SetItemIndex(index);
  Change();
}

void TCustomComboBox::DropDown() {
  // The list is placed by the box's position on screen, so the box needs its window first.
  if (FDroppedDown || !HandleAllocated()) return;
  FOpenIndex = FList->ItemIndex();
  FList->SetFont(Font());
  FList->SetColor(Color());
  // Twenty items with a DropDownCount of 8 give 8 rows, and an empty list still shows one. The
  // clamp needs a DropDownCount of at least 1.
  const std::int32_t rows = std::clamp(Items()->Count(), 1, FDropDownCount);
  // The list is a popup window, so its bounds are in screen coordinates.
  const TPoint at = ClientToScreen(Point(0, Height()));
  FList->SetBounds(at.X, at.Y, Width(), rows * FList->ItemHeight() + 2);
  // The range must fit the new height before a row can be scrolled into view.
  FList->Layout();
  FList->ScrollIntoView(FOpenIndex);
  FDroppedDown = true;
  FList->SetVisible(true);
  // With the capture the list also gets presses outside its window, which is how they close it.
  FList->SetMouseCapture(true);
  Invalidate();
}

void TCustomComboBox::CloseUp(bool pick) {
  if (!FDroppedDown) return;
  // Cleared first, so a second call that comes in through the steps below returns at once.
  FDroppedDown = false;
  if (FList->MouseCapture()) FList->SetMouseCapture(false);
  FList->SetVisible(false);
  const std::int32_t picked = FList->ItemIndex();
  // The list goes back to the old choice in either case, and UserPick then compares against that.
  // Opened at 2 and closed on row 5, a cancel leaves 2, and a pick sets 5 and runs OnChange once.
  FList->SetItemIndex(FOpenIndex);
  Invalidate();
  if (pick) UserPick(picked);
}

void TCustomComboBox::EnabledChanged() {
  inherited::EnabledChanged();
  if (!Enabled()) CloseUp(false);
  Invalidate();
}

void TCustomComboBox::Paint() {
  TCanvas* canvas = Canvas();
  HDC dc = canvas->Handle();
  TRect inside = ClientRect();
  DrawEdge(dc, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  TRect button = inside;
  // As wide as the system's scroll bars, but limited to the inside of a very narrow box.
  button.Left = std::max(inside.Right - GetSystemMetrics(SM_CXVSCROLL), inside.Left);
  const UINT state = (FDroppedDown ? DFCS_PUSHED : 0) | (Enabled() ? 0 : DFCS_INACTIVE);
  DrawFrameControl(dc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | state);
  TRect field = inside;
  field.Right = button.Left;
  FillWith(canvas, field, Color());
  TRect text = field;
  InflateRect(text, -1, -1);
  const bool highlighted = Focused() && Enabled();
  if (highlighted) FillWith(canvas, text, clHighlight);
  const std::int32_t index = FList->ItemIndex();
  // The field goes on showing the chosen item while the mouse moves over the rows of the open
  // list.
  if (FDroppedDown ? FOpenIndex >= 0 : index >= 0) {
    const TColor color = !Enabled() ? TColor(clGrayText) : highlighted ? TColor(clHighlightText) : TColor(clWindowText);
    TRect line = text;
    // The rectangle is already one pixel in, so the text starts as far from the edge as in the
    // list's rows.
    line.Left += kRowTextLeft - 1;
    DrawTextIn(canvas, Items()->Strings(FDroppedDown ? FOpenIndex : index), line,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, color);
  }
  if (highlighted) DrawFocusRect(dc, &text);
}

void TCustomComboBox::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS; return;
    case CM_WANTSPECIALKEY:
      // Enter and Escape close the open list.
      if (FDroppedDown && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
        // Claims the key, so that it reaches KeyDown instead of the form's default or cancel
        // button.
        message.Result = 1;
        return;
      }
      break;
    case WM_MOUSEWHEEL:
      // The wheel scrolls the open list. Over a closed box it does nothing, so the choice cannot
      // change by accident.
      if (FDroppedDown) FList->ScrollBar().Wheel(std::int16_t(message.WParam >> 16));
      return;
    case WM_KILLFOCUS:
      // Losing the focus counts as a cancel, not as a pick.
      CloseUp(false);
      Invalidate();
      break;
    case WM_SETFOCUS: Invalidate(); break;
    default: break;
  }
  inherited::Dispatch(message);
}

void TCustomComboBox::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  // F4 with Alt is left out because Windows uses it to close the window.
  const bool toggle = (key == VK_F4 && !shift.Contains(ssAlt)) ||
                      ((key == VK_DOWN || key == VK_UP) && shift.Contains(ssAlt));
  if (toggle) {
    if (FDroppedDown) {
      CloseUp(true);
    } else {
      DropDown();
    }
  } else if (FDroppedDown) {
    if (key == VK_RETURN) {
      CloseUp(true);
    } else if (key == VK_ESCAPE) {
      CloseUp(false);
    } else {
      // In the open list the keys just move the shown row; OnChange waits for the pick.
      FList->SetItemIndex(FList->IndexAfterKey(key));
    }
  } else {
    // With the list closed each arrow key picks at once, and OnChange runs for each change.
    UserPick(FList->IndexAfterKey(key));
  }
}

void TCustomComboBox::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    // Opens only if the box did get the focus, as losing it is what closes the list. A press on
    // the box while the list is open goes to the list by its capture, and closes it there.
    if (Focused()) DropDown();
  }
  inherited::MouseDown(button, shift, x, y);
}

// TComboBox

const TPublished& TComboBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TComboBox::Color, &TComboBox::SetColor>("Color").Default(clWindow),
      Prop<&TComboBox::DropDownCount, &TComboBox::SetDropDownCount>("DropDownCount").Default(8),
      Prop<&TComboBox::Enabled, &TComboBox::SetEnabled>("Enabled").Default(true),
      Prop<&TComboBox::ItemHeight, &TComboBox::SetItemHeight>("ItemHeight").Default(13),
      Prop<&TComboBox::Items, &TComboBox::SetItems>("Items"),
      Prop<&TComboBox::Style, &TComboBox::SetStyle>("Style").Default(csDropDown),
      Prop<&TComboBox::TabStop, &TComboBox::SetTabStop>("TabStop").Default(true),
      Prop<&TComboBox::Visible, &TComboBox::SetVisible>("Visible").Default(true),
      Prop<&TComboBox::OnChange, &TComboBox::SetOnChange>("OnChange"),
      Prop<&TComboBox::OnEnter, &TComboBox::SetOnEnter>("OnEnter"),
      Prop<&TComboBox::OnExit, &TComboBox::SetOnExit>("OnExit"),
      Prop<&TComboBox::OnKeyDown, &TComboBox::SetOnKeyDown>("OnKeyDown"),
      Prop<&TComboBox::OnKeyPress, &TComboBox::SetOnKeyPress>("OnKeyPress"),
      Prop<&TComboBox::OnKeyUp, &TComboBox::SetOnKeyUp>("OnKeyUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// TComboDropDown

TComboDropDown::TComboDropDown(TCustomComboBox* combo) : TCustomListBox(combo), FCombo(combo) {
  FControlStyle.Exclude(csCaptureMouse);  // the combo box sets the capture while the list is open
  // The focus stays on the combo box, whose KeyDown moves the row in this list.
  SetTabStop(false);
  SetVisible(false);
}

void TComboDropDown::CreateParams(TCreateParams& params) {
  inherited::CreateParams(params);
  // A popup instead of a child window, so the list can reach beyond the edges of the form.
  params.Style = WS_POPUP | WS_CLIPSIBLINGS;
  params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  // Owned by the form's window, the list stays above it.
  if (TCustomForm* form = GetParentForm(FCombo)) params.WndParent = form->Handle();
}

void TComboDropDown::ItemsChanged() {
  inherited::ItemsChanged();
  // The field of the box shows one of the items, so it may be out of date too.
  FCombo->Invalidate();
}

void TComboDropDown::Dispatch(TMessage& message) {
  switch (message.Msg) {
    // A press must not activate the list: the box would lose the focus and close the list before
    // the release could pick a row.
    case WM_MOUSEACTIVATE: message.Result = MA_NOACTIVATE; return;
    case WM_CANCELMODE: FCombo->CloseUp(false); break;
    default: break;
  }
  inherited::Dispatch(message);
}

// A press outside closes the list; inside, it scrolls or shows the row.
void TComboDropDown::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    // The captured mouse reports positions outside the list as well, in the list's own
    // coordinates.
    if (!PtInRect(ClientRect(), Point(x, y))) {
      FCombo->CloseUp(false);
    } else if (!ScrollBar().MouseDown(Point(x, y))) {
      SetItemIndex(ItemAtPos(Point(x, y)));
    }
  }
  // Skips the list box's version, which would take the focus and click on a selection; the same
  // holds for the move and release below.
  TCustomControl::MouseDown(button, shift, x, y);
}

// The row under the mouse is the one shown.
void TComboDropDown::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  if (!ScrollBar().MouseMove(Point(x, y))) {
    const std::int32_t index = ItemAtPos(Point(x, y));
    // Off the rows the last one stays shown, so the mouse can leave the list without losing it.
    if (index >= 0) SetItemIndex(index);
  }
  TCustomControl::MouseMove(shift, x, y);
}

// A release on a row picks it (after a press there, or a drag from the box).
void TComboDropDown::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && !ScrollBar().MouseUp(Point(x, y))) {
    const std::int32_t index = ItemAtPos(Point(x, y));
    // The release that follows the opening press on the box finds no row here and leaves the list
    // open.
    if (index >= 0) {
      // Set before closing, because CloseUp takes the picked row from the list's index.
      SetItemIndex(index);
      FCombo->CloseUp(true);
    }
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

// The unit

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TLabel::StaticClass, &TButton::StaticClass, &TCheckBox::StaticClass,
                                 &TRadioButton::StaticClass, &TGroupBox::StaticClass, &TEdit::StaticClass,
                                 &TListBox::StaticClass, &TComboBox::StaticClass};
}  // namespace

// The shared base classes and the combo box's popup list are left out of the table, as forms do
// not name them.
constinit const TUnit StdCtrlsUnit{.Name = "StdCtrls", .Classes = kClasses};
