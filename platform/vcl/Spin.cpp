/*
 * Draws a pair of arrow buttons that repeat their click while held, and builds on it an edit for a
 * whole number. A press on a button half, and then each timer message, ends in OnUpClick or
 * OnDownClick, which the edit connects to its own Step. The number is kept nowhere but in the
 * text: Value parses it and SetValue limits and formats it, so a step is a read, an addition and a
 * write. The limits are applied on writing and on leaving the control, not while the user types.
 */
#include "platform/vcl/Spin.h"

#include <algorithm>
#include <string>

#include "platform/rtl/RTL.h"
#include "platform/win32/UserDraw.h"

namespace {
// The repeat of a held button: the first after a pause, then faster.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeat = 400;
constexpr UINT kRepeat = 100;
// The spin edit's button and the edit's border it sits inside.
constexpr std::int32_t kButtonWidth = 15;
constexpr std::int32_t kBorder = 2;
}  // namespace

// TSpinButton

const TPublished& TSpinButton::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TSpinButton::Align, &TSpinButton::SetAlign>("Align").Default(alNone),
      Prop<&TSpinButton::Enabled, &TSpinButton::SetEnabled>("Enabled").Default(true),
      Prop<&TSpinButton::FocusControl, &TSpinButton::SetFocusControl>("FocusControl"),
      Prop<&TSpinButton::Visible, &TSpinButton::SetVisible>("Visible").Default(true),
      Prop<&TSpinButton::OnDownClick, &TSpinButton::SetOnDownClick>("OnDownClick"),
      Prop<&TSpinButton::OnUpClick, &TSpinButton::SetOnUpClick>("OnUpClick"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TSpinButton::TSpinButton(TComponent* owner) : TCustomControl(owner) {
  FColor = clBtnFace;
  FControlStyle.Exclude(csClickEvents);
  // The two halves together cover the whole client area, so nothing behind the control shows
  // through.
  FControlStyle.Include(csOpaque);
  SetBounds(0, 0, 20, 25);
}

// The free notification lets Notification clear the pointer when that control is destroyed;
// without it the next press would call a dead object.
void TSpinButton::SetFocusControl(TWinControl* value) {
  if (FFocusControl == value) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = value;
  if (value) value->FreeNotification(this);
}

void TSpinButton::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

TSpinButton::TPart TSpinButton::PartAt(std::int32_t x, std::int32_t y) {
  if (PtInRect(PartRect(kUp), Point(x, y))) return kUp;
  if (PtInRect(PartRect(kDown), Point(x, y))) return kDown;
  return kNone;
}

// A part other than kUp gives the lower half. At a height of 25 the middle is 12, so the upper
// half has 12 rows and the lower one 13.
TRect TSpinButton::PartRect(TPart part) {
  const TRect client = ClientRect();
  const std::int32_t middle = client.Bottom / 2;
  return part == kUp ? Rect(0, 0, client.Right, middle) : Rect(0, middle, client.Right, client.Bottom);
}

// While the mouse is off the held half this does nothing, but the timer runs on, so the clicks
// resume when the mouse comes back.
void TSpinButton::ClickHeld() {
  if (!FOverHeld) return;
  TNotifyEvent event = FHeld == kUp ? FOnUpClick : FOnDownClick;
  if (event) event(this);
}

void TSpinButton::StopRepeating() {
  if (HandleAllocated()) KillTimer(Handle(), kRepeatTimer);
  FHeld = kNone;
  FOverHeld = false;
  Invalidate();
}

void TSpinButton::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  inherited::MouseDown(button, shift, x, y);
  if (button != mbLeft || FHeld != kNone) return;
  // The focus moves before a half is held: if SetFocus throws, no timer runs and no half stays
  // pushed.
  if (FFocusControl && FFocusControl->CanFocus() && !FFocusControl->Focused()) FFocusControl->SetFocus();
  FHeld = PartAt(x, y);
  if (FHeld == kNone) return;
  FOverHeld = true;
  Invalidate();
  // Started before the first click, so that a handler which ends the hold also kills the timer;
  // started afterwards, it would run with nothing held.
  SetTimer(Handle(), kRepeatTimer, kFirstRepeat, nullptr);
  ClickHeld();
}

void TSpinButton::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  inherited::MouseMove(shift, x, y);
  if (FHeld == kNone) return;
  const bool over = PartAt(x, y) == FHeld;
  if (over == FOverHeld) return;
  FOverHeld = over;
  Invalidate();
}

void TSpinButton::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && FHeld != kNone) StopRepeating();
  inherited::MouseUp(button, shift, x, y);
}

void TSpinButton::Dispatch(TMessage& message) {
  if (message.Msg == WM_TIMER && message.WParam == kRepeatTimer) {
    // KillTimer does not take back a WM_TIMER already in the queue, so one may still arrive after
    // the release.
    if (FHeld == kNone) return;
    // Setting the same timer id again replaces the first long pause: the clicks come at 0, 400,
    // 500, 600 ms.
    SetTimer(Handle(), kRepeatTimer, kRepeat, nullptr);
    ClickHeld();
    return;
  }
  inherited::Dispatch(message);
  // A cancelled mouse mode may bring no button release, and the half would go on clicking.
  if (message.Msg == WM_CANCELMODE && FHeld != kNone) StopRepeating();
}

// Two scroll arrows, the held one pushed while the mouse is over it,
// embossed when disabled.
void TSpinButton::Paint() {
  HDC dc = Canvas()->Handle();
  for (TPart part : {kUp, kDown}) {
    TRect rect = PartRect(part);
    UINT state = part == kUp ? DFCS_SCROLLUP : DFCS_SCROLLDOWN;
    if (FHeld == part && FOverHeld) state |= DFCS_PUSHED;
    if (!Enabled()) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &rect, DFC_SCROLL, state);
  }
}

// TSpinEdit

const TPublished& TSpinEdit::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TSpinEdit::AutoSize, &TSpinEdit::SetAutoSize>("AutoSize").Default(true),
      Prop<&TSpinEdit::Color, &TSpinEdit::SetColor>("Color").Default(clWindow),
      Prop<&TSpinEdit::EditorEnabled, &TSpinEdit::SetEditorEnabled>("EditorEnabled").Default(true),
      Prop<&TSpinEdit::Enabled, &TSpinEdit::SetEnabled>("Enabled").Default(true),
      Prop<&TSpinEdit::Increment, &TSpinEdit::SetIncrement>("Increment").Default(1),
      Prop<&TSpinEdit::MaxLength, &TSpinEdit::SetMaxLength>("MaxLength").Default(0),
      // The limits come before the value, which reading limits by them.
      Prop<&TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue>("MaxValue"),
      Prop<&TSpinEdit::MinValue, &TSpinEdit::SetMinValue>("MinValue"),
      Prop<&TSpinEdit::ReadOnly, &TSpinEdit::SetReadOnly>("ReadOnly").Default(false),
      Prop<&TSpinEdit::TabStop, &TSpinEdit::SetTabStop>("TabStop").Default(true),
      Prop<&TSpinEdit::Value, &TSpinEdit::SetValue>("Value"),
      Prop<&TSpinEdit::Visible, &TSpinEdit::SetVisible>("Visible").Default(true),
      Prop<&TSpinEdit::OnChange, &TSpinEdit::SetOnChange>("OnChange"),
      Prop<&TSpinEdit::OnClick, &TSpinEdit::SetOnClick>("OnClick"),
      Prop<&TSpinEdit::OnDblClick, &TSpinEdit::SetOnDblClick>("OnDblClick"),
      Prop<&TSpinEdit::OnEnter, &TSpinEdit::SetOnEnter>("OnEnter"),
      Prop<&TSpinEdit::OnExit, &TSpinEdit::SetOnExit>("OnExit"),
      Prop<&TSpinEdit::OnKeyDown, &TSpinEdit::SetOnKeyDown>("OnKeyDown"),
      Prop<&TSpinEdit::OnKeyPress, &TSpinEdit::SetOnKeyPress>("OnKeyPress"),
      Prop<&TSpinEdit::OnKeyUp, &TSpinEdit::SetOnKeyUp>("OnKeyUp"),
      Prop<&TSpinEdit::OnMouseDown, &TSpinEdit::SetOnMouseDown>("OnMouseDown"),
      Prop<&TSpinEdit::OnMouseMove, &TSpinEdit::SetOnMouseMove>("OnMouseMove"),
      Prop<&TSpinEdit::OnMouseUp, &TSpinEdit::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TSpinEdit::TSpinEdit(TComponent* owner) : TCustomEdit(owner) {
  FButton = New<TSpinButton>(this);
  FButton->SetWidth(kButtonWidth);
  FButton->SetFocusControl(this);
  FButton->SetOnUpClick(::Method<&TSpinEdit::UpClick>(this));
  FButton->SetOnDownClick(::Method<&TSpinEdit::DownClick>(this));
  FButton->SetParent(this);
  SetText("0");
  // The base constructor's SetBounds ran its own version, not the override here, so the new button
  // has to be placed once by hand.
  PlaceButton();
}

std::int32_t TSpinEdit::CheckValue(std::int32_t value) const {
  if (FMaxValue == FMinValue) return value;
  if (value < FMinValue) return FMinValue;
  if (value > FMaxValue) return FMaxValue;
  return value;
}

// The result is not limited: with a MaxValue of 10 a typed 12 reads as 12 until SetValue or DoExit
// puts 10 in its place.
std::int32_t TSpinEdit::Value() const {
  std::int32_t value = 0;
  return TryStrToInt(Text(), value) ? value : FMinValue;
}

void TSpinEdit::SetValue(std::int32_t value) { SetText(IntToStr(CheckValue(value))); }

// Read-only stops the buttons and keys, not SetValue. With a MaxValue of 10, a step of 5 from 8
// gives 13, which SetValue cuts to 10.
void TSpinEdit::Step(std::int32_t by) {
  if (ReadOnly()) return;
  SetValue(WrapAdd(Value(), by));
}

void TSpinEdit::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  inherited::SetBounds(left, top, width, height);
  PlaceButton();
}

void TSpinEdit::PlaceButton() {
  if (!FButton) return;
  const std::int32_t inset = BorderStyle() == bsNone ? 0 : kBorder;
  // A bordered edit of 121 by 21 puts the button at left 104 and top 2, 17 pixels high.
  FButton->SetBounds(Width() - inset - kButtonWidth, inset, kButtonWidth, Height() - 2 * inset);
}

TRect TSpinEdit::TextArea() {
  TRect area = inherited::TextArea();
  // In an edit narrower than its button the area becomes empty instead of turning inside out.
  if (FButton) area.Right = std::max(area.Left, FButton->Left());
  return area;
}

void TSpinEdit::EnabledChanged() {
  inherited::EnabledChanged();
  if (FButton) FButton->SetEnabled(Enabled());
}

void TSpinEdit::KeyDown(WORD& key, TShiftState shift) {
  // Without the editor, Delete deletes nothing; OnKeyDown still sees it.
  if (key == VK_DELETE && !FEditorEnabled) {
    // Goes past TCustomEdit::KeyDown, which would delete the character.
    TWinControl::KeyDown(key, shift);
    return;
  }
  // The key is passed by reference and tested afterwards, so a handler that sets it to 0 also
  // stops the step.
  inherited::KeyDown(key, shift);
  if (key == VK_UP) {
    Step(FIncrement);
  } else if (key == VK_DOWN) {
    Step(WrapNeg(FIncrement));
  }
}

// Digits, '-' and the edit's control keys but Enter; without the editor
// only the control keys that change nothing.
bool TSpinEdit::IsValidChar(char key) const {
  constexpr char kCtrlV = 22;
  constexpr char kCtrlX = 24;
  if (key >= '0' && key <= '9') return FEditorEnabled;
  if (key == '-') return FEditorEnabled;
  // The cast matters where char is signed: a character above 127 would be negative and pass as a
  // control key.
  if (static_cast<unsigned char>(key) >= ' ' || key == '\r') return false;
  // Without the editor Ctrl+A and Ctrl+C still pass, so the number can be selected and copied.
  return FEditorEnabled || (key != '\b' && key != kCtrlV && key != kCtrlX);
}

void TSpinEdit::KeyPress(char& key) {
  if (!IsValidChar(key)) key = 0;
  if (key != 0) inherited::KeyPress(key);
}

// The text takes the limited value, also when it was no number.
void TSpinEdit::DoExit() {
  inherited::DoExit();
  const std::int32_t value = CheckValue(Value());
  std::int32_t typed = 0;
  // A text that already reads as the limited value is left alone, so merely leaving the control
  // does not run OnChange. With limits 1 to 10, "25" becomes "10".
  if (!TryStrToInt(Text(), typed) || typed != value) SetValue(value);
}

namespace {
// Form files make these classes by their names; the unit registers them as it starts.
constexpr TClassFn kClasses[] = {&TSpinButton::StaticClass, &TSpinEdit::StaticClass};
}  // namespace

// Initialised at compile time, so other static objects may refer to it whatever the order of
// start-up.
constinit const TUnit SpinUnit{.Name = "Spin", .Classes = kClasses};
