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
constexpr std::int32_t kMarkRoom = 17;
// Where a group box's caption starts.
constexpr std::int32_t kGroupCaptionLeft = 8;

// Text with the canvas's font in the colour, over what is there.
void DrawTextIn(TCanvas* canvas, std::string_view text, TRect rect, UINT format, TColor color) {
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
  DrawTextIn(canvas, text, Rect(rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1), format,
             clBtnHighlight);
  DrawTextIn(canvas, text, rect, format, clBtnShadow);
}

// The rectangle the text takes from rect's top left corner.
TRect MeasureText(TCanvas* canvas, std::string_view text, TRect rect, UINT format) {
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
      Prop<&TLabel::Transparent, &TLabel::SetTransparent>("Transparent").Default(false),
      Prop<&TLabel::Visible, &TLabel::SetVisible>("Visible").Default(true),
      Prop<&TLabel::WordWrap, &TLabel::SetWordWrap>("WordWrap").Default(false),
      Prop<&TLabel::OnClick, &TLabel::SetOnClick>("OnClick"),
      Prop<&TLabel::OnDblClick, &TLabel::SetOnDblClick>("OnDblClick"),
      Prop<&TLabel::OnMouseDown, &TLabel::SetOnMouseDown>("OnMouseDown"),
      Prop<&TLabel::OnMouseMove, &TLabel::SetOnMouseMove>("OnMouseMove"),
      Prop<&TLabel::OnMouseUp, &TLabel::SetOnMouseUp>("OnMouseUp"),
  };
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

void TLabel::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  AdjustBounds();
}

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
  Invalidate();
}

void TLabel::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FFocusControl) FFocusControl = nullptr;
}

void TLabel::Loaded() {
  inherited::Loaded();
  AdjustBounds();
}

void TLabel::TextChanged() {
  inherited::TextChanged();
  AdjustBounds();
}

UINT TLabel::TextFormat() const {
  constexpr UINT kAlignments[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  return DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0) | kAlignments[FAlignment];
}

void TLabel::AdjustBounds() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  TOwned<TCanvas> canvas = NewOwned<TCanvas>();
  canvas->SetHandle(dc);
  TRect rect = Rect(0, 0, FWordWrap ? Width() : 0, 0);
  try {
    rect = MeasureText(canvas.get(), Caption(), rect, TextFormat());
  } catch (...) {
    canvas->SetHandle(nullptr);
    DeleteDC(dc);
    throw;
  }
  canvas->SetHandle(nullptr);
  DeleteDC(dc);
  std::int32_t left = Left();
  if (FAlignment == taRightJustify) left += Width() - rect.Right;
  SetBounds(left, Top(), rect.Right, rect.Bottom);
}

void TLabel::Paint() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  if (!FTransparent) FillWith(canvas, client, Color());
  TRect rect = client;
  const UINT format = TextFormat();
  if (FLayout != tlTop) {
    const std::int32_t height = MeasureText(canvas, Caption(), client, format).Bottom;
    const std::int32_t room = client.Bottom - height;
    rect.Top += FLayout == tlCenter ? room / 2 : room;
  }
  DrawCaptionText(canvas, Caption(), rect, format, Enabled(), clWindowText);
}

void TLabel::Dispatch(TMessage& message) {
  if (message.Msg == CM_DIALOGCHAR && FFocusControl && Enabled() && IsAccel(WORD(message.WParam), Caption()) &&
      FFocusControl->CanFocus()) {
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

void TButtonControl::SetPressed(bool value) {
  if (FPressed == value) return;
  FPressed = value;
  Invalidate();
}

void TButtonControl::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case CM_DIALOGCHAR:
      if (IsAccel(WORD(message.WParam), Caption()) && CanFocus()) {
        SetFocus();
        UserClick();
        message.Result = 1;
        return;
      }
      break;
    case WM_KILLFOCUS:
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
      FMouseFocusing = true;
      try {
        SetFocus();
      } catch (...) {
        FMouseFocusing = false;
        throw;
      }
      FMouseFocusing = false;
    }
    FMousePressed = true;
    SetPressed(true);
  }
  inherited::MouseDown(button, shift, x, y);
}

void TButtonControl::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  if (FMousePressed) SetPressed(PtInRect(ClientRect(), Point(x, y)));
  inherited::MouseMove(shift, x, y);
}

void TButtonControl::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft && FMousePressed) {
    FMousePressed = false;
    const bool inside = PtInRect(ClientRect(), Point(x, y));
    SetPressed(false);
    if (inside) UserClick();
  }
  inherited::MouseUp(button, shift, x, y);
}

void TButtonControl::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  if (key == VK_SPACE && !FMousePressed) SetPressed(true);
}

void TButtonControl::KeyUp(WORD& key, TShiftState shift) {
  inherited::KeyUp(key, shift);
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

void TButtonControl::DrawCaption(TRect rect, UINT format) {
  DrawCaptionText(Canvas(), Caption(), rect, format, Enabled(), clBtnText);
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
    if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(FModalResult);
  }
  inherited::Click();
}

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
    InflateRect(rect, -1, -1);
  }
  if (Pressed()) {
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
  } else {
    DrawEdge(dc, &rect, EDGE_RAISED, BF_RECT | BF_SOFT | BF_MIDDLE);
  }
  TRect text = client;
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
  Click();
}

void TCheckBox::UserClick() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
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
  const std::int32_t top = (client.Bottom - kMarkSize) / 2;
  TRect mark = Rect(0, top, kMarkSize, top + kMarkSize);
  if (!control->Enabled()) markState |= DFCS_INACTIVE;
  DrawFrameControl(dc, &mark, DFC_BUTTON, markState);
  const UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  const TRect text = Rect(kMarkRoom, 0, client.Right, client.Bottom);
  DrawCaptionText(canvas, control->Caption(), text, format, control->Enabled(), clBtnText);
  if (focused && !control->Caption().empty()) {
    TRect around = MeasureText(canvas, control->Caption(), text, format);
    const std::int32_t height = around.Bottom - around.Top;
    around.Top = (client.Bottom - height) / 2;
    around.Bottom = around.Top + height;
    InflateRect(around, 1, 1);
    IntersectRect(around, around, client);
    DrawFocusRect(dc, &around);
  }
}

void TCheckBox::Paint() {
  UINT state = DFCS_BUTTONCHECK;
  if (FState != cbUnchecked) state |= DFCS_CHECKED;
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

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool value) {
  if (FChecked == value) return;
  FChecked = value;
  SetTabStop(value);
  Invalidate();
  if (!value) return;
  UncheckSiblings();
  Click();
}

void TRadioButton::UncheckSiblings() {
  if (!Parent()) return;
  for (std::int32_t i = 0; i < Parent()->ControlCount(); ++i) {
    auto* sibling = dynamic_cast<TRadioButton*>(Parent()->Controls(i));
    if (sibling && sibling != this) sibling->SetChecked(false);
  }
}

void TRadioButton::Dispatch(TMessage& message) {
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
  const TRect caption =
      MeasureText(canvas, Caption().empty() ? std::string_view("0") : std::string_view(Caption()),
                  Rect(kGroupCaptionLeft, 0, client.Right, client.Bottom), format);
  TRect frame = client;
  frame.Top = (caption.Bottom - caption.Top) / 2;
  DrawEdge(canvas->Handle(), &frame, EDGE_ETCHED, BF_RECT);
  if (Caption().empty()) return;
  TRect behind = caption;
  InflateRect(behind, 1, 0);
  FillWith(canvas, behind, Color());
  DrawCaptionText(canvas, Caption(), caption, format, Enabled(), clWindowText);
}

void TGroupBox::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

// TCustomEdit

namespace {
// The room between the border and the text.
constexpr std::int32_t kEditMargin = 1;
// What the height adds to the font's with and without the border.
constexpr std::int32_t kEditBorderRoom = 8;
constexpr std::int32_t kEditPlainRoom = 4;
// The control characters of Ctrl+A, C, V and X.
constexpr char kCtrlA = 1;
constexpr char kCtrlC = 3;
constexpr char kCtrlV = 22;
constexpr char kCtrlX = 24;

// Runs measure with the canvas on a device context: the one it paints on,
// or a memory one for the call.
template <class F>
void Measuring(TCanvas* canvas, F measure) {
  if (canvas->HandleAllocated()) {
    measure();
    return;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  canvas->SetHandle(dc);
  try {
    measure();
  } catch (...) {
    canvas->SetHandle(nullptr);
    DeleteDC(dc);
    throw;
  }
  canvas->SetHandle(nullptr);
  DeleteDC(dc);
}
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
  AdjustHeight();
  ScrollToCaret();
  Invalidate();
}

void TCustomEdit::SetSelStart(std::int32_t value) { MoveCaret(value, false); }

void TCustomEdit::SetSelLength(std::int32_t value) {
  FAnchor = SelStart();
  MoveCaret(FAnchor + std::max(value, 0), true);
}

std::string TCustomEdit::SelText() const { return Text().substr(std::size_t(SelStart()), std::size_t(SelLength())); }

void TCustomEdit::SetSelText(std::string_view value) { ReplaceSelection(value); }

void TCustomEdit::SelectAll() {
  FAnchor = 0;
  MoveCaret(std::int32_t(Text().size()), true);
}

void TCustomEdit::CopyToClipboard() {
  if (SelLength() > 0) Clipboard()->SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (FReadOnly || SelLength() == 0) return;
  CopyToClipboard();
  ReplaceSelection("");
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly || !Clipboard()->HasFormat(CF_TEXT)) return;
  const std::string text = Clipboard()->AsText();
  UserReplace(std::string_view(text).substr(0, text.find_first_of("\r\n")));
}

void TCustomEdit::Change() {
  if (FOnChange) FOnChange(this);
}

void TCustomEdit::UserReplace(std::string_view text) {
  if (FReadOnly) return;
  if (FMaxLength > 0) {
    const std::int32_t kept = std::int32_t(Text().size()) - SelLength();
    const std::int32_t room = std::max(FMaxLength - kept, 0);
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
  if (changed == Text()) {
    MoveCaret(caret, false);
    return;
  }
  FNextCaret = caret;
  SetCaption(changed);
}

void TCustomEdit::Backspace() {
  if (FReadOnly) return;
  if (SelLength() == 0) {
    if (FCaret == 0) return;
    FAnchor = FCaret - 1;
  }
  ReplaceSelection("");
}

void TCustomEdit::DeleteForward() {
  if (FReadOnly) return;
  if (SelLength() == 0) {
    if (FCaret == std::int32_t(Text().size())) return;
    FAnchor = FCaret + 1;
  }
  ReplaceSelection("");
}

// A new text puts the caret where the change left it; the program's, at the start.
void TCustomEdit::TextChanged() {
  inherited::TextChanged();
  FAnchor = FCaret = std::min(std::exchange(FNextCaret, 0), std::int32_t(Text().size()));
  FScroll = 0;
  ScrollToCaret();
  Invalidate();
  if (!ComponentState().Contains(csLoading)) Change();
}

void TCustomEdit::EnabledChanged() {
  inherited::EnabledChanged();
  Invalidate();
}

void TCustomEdit::CreateWnd() {
  inherited::CreateWnd();
  AdjustHeight();
}

void TCustomEdit::AdjustHeight() {
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  const std::int32_t room = FBorderStyle == bsNone ? kEditPlainRoom : kEditBorderRoom;
  SetHeight(LineHeight() + room);
}

TRect TCustomEdit::TextArea() {
  TRect area = ClientRect();
  if (FBorderStyle != bsNone) InflateRect(area, -2, -2);
  return area;
}

std::int32_t TCustomEdit::LineHeight() {
  std::int32_t height = 0;
  TCanvas* canvas = Canvas();
  Measuring(canvas, [canvas, &height] { height = canvas->TextHeight("0"); });
  return height;
}

std::vector<std::int32_t> TCustomEdit::CaretEdges() {
  const std::string_view text = Text();
  std::vector<std::int32_t> edges(text.size() + 1, 0);
  TCanvas* canvas = Canvas();
  Measuring(canvas, [canvas, text, &edges] {
    for (std::size_t i = 1; i <= text.size(); ++i) edges[i] = canvas->TextWidth(text.substr(0, i));
  });
  return edges;
}

std::int32_t TCustomEdit::CaretAt(std::int32_t x) {
  const std::vector<std::int32_t> edges = CaretEdges();
  const std::int32_t at = x - TextArea().Left - kEditMargin + FScroll;
  std::int32_t best = 0;
  for (std::int32_t i = 1; i < std::int32_t(edges.size()); ++i) {
    if (std::abs(edges[i] - at) < std::abs(edges[best] - at)) best = i;
  }
  return best;
}

void TCustomEdit::MoveCaret(std::int32_t place, bool extend) {
  FCaret = std::clamp(place, 0, std::int32_t(Text().size()));
  FAnchor = extend ? std::min(FAnchor, std::int32_t(Text().size())) : FCaret;
  ScrollToCaret();
  Invalidate();
}

// Scrolls as little as keeps the caret inside, and shows as much text as fits.
void TCustomEdit::ScrollToCaret() {
  const TRect area = TextArea();
  const std::int32_t width = std::max(area.Right - area.Left - kEditMargin, 1);
  const std::vector<std::int32_t> edges = CaretEdges();
  const std::int32_t caret = edges[std::size_t(FCaret)];
  FScroll = std::min(FScroll, std::max(edges.back() - width + 1, 0));
  FScroll = std::clamp(FScroll, std::max(caret - width + 1, 0), caret);
}

void TCustomEdit::Paint() {
  TCanvas* canvas = Canvas();
  TRect area = ClientRect();
  if (FBorderStyle != bsNone) DrawEdge(canvas->Handle(), &area, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  const std::int32_t left = area.Left + kEditMargin - FScroll;
  const std::int32_t top = area.Top + kEditMargin;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->Font()->SetColor(Enabled() ? clWindowText : clGrayText);
  canvas->TextRect(area, left, top, Text());
  if (!Focused()) return;
  const std::vector<std::int32_t> edges = CaretEdges();
  const std::int32_t line = LineHeight();
  if (SelLength() > 0) {
    TRect selection = Rect(left + edges[std::size_t(SelStart())], top,
                           left + edges[std::size_t(SelStart() + SelLength())], top + line);
    IntersectRect(selection, selection, area);
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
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
      FSelecting = false;
      Invalidate();
      break;
    default: break;
  }
  inherited::Dispatch(message);
  if (message.Msg == WM_SETFOCUS && Focused()) {
    if (!FMouseFocusing) SelectAll();
    Invalidate();
  }
}

void TCustomEdit::KeyDown(WORD& key, TShiftState shift) {
  inherited::KeyDown(key, shift);
  const bool extend = shift.Contains(ssShift);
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
    if (Focused()) {
      MoveCaret(CaretAt(x), shift.Contains(ssShift));
      FSelecting = true;
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

void TCustomEdit::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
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

// The unit

namespace {
// Form files make the standard controls by their class names.
void Initialization() {
  RegisterClasses({ClassOf<TLabel>(), ClassOf<TButton>(), ClassOf<TCheckBox>(), ClassOf<TRadioButton>(),
                   ClassOf<TGroupBox>(), ClassOf<TEdit>()});
}
}  // namespace

constinit const TUnit StdCtrlsUnit{"StdCtrls", Initialization, nullptr};
