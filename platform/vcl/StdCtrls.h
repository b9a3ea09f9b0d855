#pragma once
// The standard controls: labels, push buttons, check boxes, radio buttons,
// group boxes and edits, painted by the framework in the window system's
// classic look (UserDraw.h).
//
// Buttons, check boxes and radio buttons take the mouse (a press captures
// it, a release inside clicks), Space (press, release clicks) and their
// caption's accelerator. A label's accelerator focuses its FocusControl.
// Form files name these classes: StdCtrlsUnit registers them.
//
// OnClick of a check box runs whenever its state changes, by the user or by
// the program; OnClick of a radio button runs when it becomes checked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

QK_ENUM(TTextLayout, tlTop, tlCenter, tlBottom);
QK_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed);

// A caption without a window. Its accelerator focuses FocusControl.
class TLabel : public TGraphicControl {
  QK_CLASS(TLabel, TGraphicControl)
  QK_PUBLISHED
public:
  explicit TLabel(TComponent* owner);

  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value);
  // The label takes the size of its text when its caption changes (with
  // WordWrap, only its height); the right-justified one keeps its right edge.
  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool value);
  TWinControl* FocusControl() const noexcept { return FFocusControl; }
  void SetFocusControl(TWinControl* value);
  TTextLayout Layout() const noexcept { return FLayout; }
  void SetLayout(TTextLayout value);
  // The parent shows through around the text.
  bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value);
  bool WordWrap() const noexcept { return FWordWrap; }
  void SetWordWrap(bool value);

protected:
  ~TLabel() override = default;
  void Paint() override;
  void Loaded() override;
  void TextChanged() override;
  void Notification(TComponent* component, TOperation operation) override;
  void Dispatch(TMessage& message) override;

private:
  // The DrawText format of the caption.
  UINT TextFormat() const;
  void AdjustBounds();

  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  TWinControl* FFocusControl = nullptr;
  TTextLayout FLayout = tlTop;
  bool FTransparent = false;
  bool FWordWrap = false;
};

// What buttons, check boxes and radio buttons share: the pressed state of
// the mouse and Space, focus painting and the accelerator.
class TButtonControl : public TCustomControl {
  QK_CLASS(TButtonControl, TCustomControl)
public:
  explicit TButtonControl(TComponent* owner);

protected:
  ~TButtonControl() override = default;
  // What a click by the user does (mouse, Space or accelerator).
  virtual void UserClick() = 0;
  // The mouse button or Space is held down over the control.
  bool Pressed() const noexcept { return FPressed; }
  void Dispatch(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyUp(WORD& key, TShiftState shift) override;
  void EnabledChanged() override;
  // The caption in the rectangle with the DrawText format, embossed when
  // disabled.
  void DrawCaption(TRect rect, UINT format);
  // The focus came by the keyboard or the program, not by a press.
  bool FocusedByMouse() const noexcept { return FMouseFocusing; }

private:
  void SetPressed(bool value);

  bool FPressed = false;
  bool FMousePressed = false;
  bool FMouseFocusing = false;
};

class TButton : public TButtonControl {
  QK_CLASS(TButton, TButtonControl)
  QK_PUBLISHED
public:
  explicit TButton(TComponent* owner);

  // Enter clicks the default button while the focus is on no other button.
  bool Default() const noexcept { return FDefault; }
  void SetDefault(bool value);
  // Escape clicks the cancel button.
  bool Cancel() const noexcept { return FCancel; }
  void SetCancel(bool value) noexcept { FCancel = value; }
  // A click sets the form's ModalResult to this one (mrNone: leaves it).
  TModalResult ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(TModalResult value) noexcept { FModalResult = value; }
  void Click() override;

protected:
  ~TButton() override = default;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void UserClick() override { Click(); }

private:
  // The button that Enter clicks now: the focused one, or the default one
  // while the focus is on no button.
  bool TakesEnter();

  bool FDefault = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
};

class TCheckBox : public TButtonControl {
  QK_CLASS(TCheckBox, TButtonControl)
  QK_PUBLISHED
public:
  explicit TCheckBox(TComponent* owner);

  // The user's clicks pass through cbGrayed too.
  bool AllowGrayed() const noexcept { return FAllowGrayed; }
  void SetAllowGrayed(bool value) noexcept { FAllowGrayed = value; }
  bool Checked() const noexcept { return FState == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  // A change runs OnClick.
  TCheckBoxState State() const noexcept { return FState; }
  void SetState(TCheckBoxState value);

protected:
  ~TCheckBox() override = default;
  void Paint() override;
  // The next state: unchecked, checked, grayed (when allowed), unchecked.
  void UserClick() override;

private:
  bool FAllowGrayed = false;
  TCheckBoxState FState = cbUnchecked;
};

// One of a group: the radio buttons with the same parent. Checking one
// unchecks the others; the checked one is the group's Tab stop, and one
// that gets the focus by the keyboard (arrows) becomes checked.
class TRadioButton : public TButtonControl {
  QK_CLASS(TRadioButton, TButtonControl)
  QK_PUBLISHED
public:
  explicit TRadioButton(TComponent* owner);

  bool Checked() const noexcept { return FChecked; }
  // Checking runs OnClick; unchecking does not.
  void SetChecked(bool value);

protected:
  ~TRadioButton() override = default;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void UserClick() override { SetChecked(true); }

private:
  void UncheckSiblings();

  bool FChecked = false;
};

// A frame with a caption around other controls.
class TGroupBox : public TCustomControl {
  QK_CLASS(TGroupBox, TCustomControl)
  QK_PUBLISHED
public:
  explicit TGroupBox(TComponent* owner);

protected:
  ~TGroupBox() override = default;
  void Paint() override;
  void EnabledChanged() override;
};

// A line of text the user edits: a sunken border (BorderStyle bsSingle),
// the text in the window colour (greyed when disabled), a caret while
// focused and the selection in the highlight colours. Arrows, Home and End
// move the caret, with Shift extending the selection; a press places the
// caret and a drag selects. Backspace and Delete delete, typed characters
// replace the selection, Ctrl+C, X, V and A copy, cut, paste and select all
// through the clipboard. The text scrolls sideways to keep the caret in
// view. Focus by the keyboard or the program selects the whole text.
//
// OnChange runs on every change of Text, by the user or the program (not
// while a form file is read). A read-only edit refuses the user's changes
// but copies; MaxLength (0: none) limits what the user types or pastes,
// not what the program sets.
class TCustomEdit : public TCustomControl {
  QK_CLASS(TCustomEdit, TCustomControl)
public:
  // 121x21, a Tab stop, clWindow.
  explicit TCustomEdit(TComponent* owner);

  // The height follows the font once the window is made.
  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool value);
  // bsNone: no border; any other style: the sunken one.
  TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  std::int32_t MaxLength() const noexcept { return FMaxLength; }
  void SetMaxLength(std::int32_t value) noexcept { FMaxLength = value < 0 ? 0 : value; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }

  // The selection, from SelStart, SelLength characters; the caret is at its
  // end. Setting SelStart empties it.
  std::int32_t SelStart() const noexcept { return FAnchor < FCaret ? FAnchor : FCaret; }
  void SetSelStart(std::int32_t value);
  std::int32_t SelLength() const noexcept { return FAnchor < FCaret ? FCaret - FAnchor : FAnchor - FCaret; }
  void SetSelLength(std::int32_t value);
  std::string SelText() const;
  // Replaces the selection (ReadOnly and MaxLength apart).
  void SetSelText(std::string_view value);
  void SelectAll();
  void CopyToClipboard();
  void CutToClipboard();
  // The clipboard's text up to its first line break.
  void PasteFromClipboard();

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }

protected:
  ~TCustomEdit() override = default;
  virtual void Change();
  void Paint() override;
  void CreateWnd() override;
  void TextChanged() override;
  void EnabledChanged() override;
  void Dispatch(TMessage& message) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

private:
  // The inside of the border.
  TRect TextArea();
  std::int32_t LineHeight();
  // Where each caret place lies from the text's start, in pixels.
  std::vector<std::int32_t> CaretEdges();
  // The caret place nearest to a client x.
  std::int32_t CaretAt(std::int32_t x);
  void MoveCaret(std::int32_t place, bool extend);
  void ScrollToCaret();
  void AdjustHeight();
  // What the user types, pastes or deletes: refused when read-only, cut to MaxLength.
  void UserReplace(std::string_view text);
  void ReplaceSelection(std::string_view text);
  void Backspace();
  void DeleteForward();

  bool FAutoSize = true;
  TFormBorderStyle FBorderStyle = bsSingle;
  std::int32_t FMaxLength = 0;
  bool FReadOnly = false;
  std::int32_t FAnchor = 0;
  std::int32_t FCaret = 0;
  // Where the caret goes after the next change of the text.
  std::int32_t FNextCaret = 0;
  // The pixels of the text scrolled out on the left.
  std::int32_t FScroll = 0;
  bool FMouseFocusing = false;
  bool FSelecting = false;
  TNotifyEvent FOnChange;
};

class TEdit : public TCustomEdit {
  QK_CLASS(TEdit, TCustomEdit)
  QK_PUBLISHED
public:
  using TCustomEdit::TCustomEdit;
  // Forms check what is typed when the focus comes in or leaves.
  using TCustomEdit::OnEnter;
  using TCustomEdit::OnExit;
  using TCustomEdit::SetOnEnter;
  using TCustomEdit::SetOnExit;

protected:
  ~TEdit() override = default;
};

// Registers the classes above for form files.
extern const TUnit StdCtrlsUnit;
