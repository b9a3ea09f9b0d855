#pragma once
// The standard controls: labels, push buttons, check boxes, radio buttons,
// group boxes, edits, list boxes and combo boxes, painted by the framework in the window system's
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
#include "platform/vcl/Lists.h"
#include "platform/vcl/ScrollBars.h"

QK_ENUM(TTextLayout, tlTop, tlCenter, tlBottom);
QK_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed);
// Every style behaves as csDropDownList: the box shows the chosen item and
// the user picks from the list.
QK_ENUM(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable);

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
  // "&x" underlines x and makes it the accelerator; without, "&" is text.
  bool ShowAccelChar() const noexcept { return FShowAccelChar; }
  void SetShowAccelChar(bool value);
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
  bool FShowAccelChar = true;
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
  // The caption is painted: a new one repaints.
  void TextChanged() override;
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
  void TextChanged() override;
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
  // Where the text lies: the inside of the border (a control holding a
  // button at its side takes the button off).
  virtual TRect TextArea();

private:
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

// Strings with objects, one of them selected (ItemIndex; -1: none), in rows
// of ItemHeight pixels from TopIndex down, with the side scroll bar when they
// do not all fit. The selected row is in the highlight colours, framed by the
// focus rectangle while focused. A press or a drag selects the row under the
// mouse, the arrows, Page Up, Page Down, Home and End move the selection, the
// wheel scrolls; the selection is kept in view. Deleting the selected item
// or clearing the items leaves nothing selected.
class TCustomListBox : public TCustomControl {
  QK_CLASS(TCustomListBox, TCustomControl)
public:
  // 121x97, a Tab stop, clWindow.
  explicit TCustomListBox(TComponent* owner);

  TStrings* Items() const noexcept;
  // Copies the strings and their objects.
  void SetItems(TStrings* value);
  // Setting it runs no event; an index out of range selects nothing.
  std::int32_t ItemIndex() const noexcept { return FItemIndex; }
  void SetItemIndex(std::int32_t value);
  std::int32_t ItemHeight() const noexcept { return FItemHeight; }
  void SetItemHeight(std::int32_t value);
  // The first row in view.
  std::int32_t TopIndex() const noexcept { return FScrollBar.Position(); }
  void SetTopIndex(std::int32_t value);
  // The item in the row at a client point; -1 when no item is there.
  std::int32_t ItemAtPos(TPoint pos);
  // The row of an item in the client area (out of the area when scrolled away).
  TRect ItemRect(std::int32_t index);
  // The rows that fit.
  std::int32_t VisibleRows();
  // Places the scroll bar and sets its range after a change of size or items.
  void Layout();
  // The items and the selection changed: rows, scroll bar and picture follow.
  virtual void ItemsChanged();
  // Before an item goes (-1: all of them): the selection keeps its item or
  // becomes none.
  void ItemDeleted(std::int32_t index);
  // Before an item comes at index: the selection keeps its item.
  void ItemInserted(std::int32_t index);
  // Where a key moves the selection (the same index for keys that do not).
  std::int32_t IndexAfterKey(WORD key);
  void ScrollIntoView(std::int32_t index);
  TSideScrollBar& ScrollBar() noexcept { return FScrollBar; }

protected:
  ~TCustomListBox() override = default;
  // The user selected another item: it becomes ItemIndex, then Click runs.
  virtual void UserSelect(std::int32_t index);
  // The rows' area: inside the border, left of the scroll bar.
  TRect RowsArea();
  // The border: sunken here, a line in the window frame colour for a
  // drop-down list.
  virtual bool FlatBorder() const { return false; }
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void EnabledChanged() override;

private:
  void Scrolled(std::int32_t position);
  void PaintRow(std::int32_t index);

  TOwned<TStringList> FItems;
  TSideScrollBar FScrollBar;
  std::int32_t FItemIndex = -1;
  std::int32_t FItemHeight = 13;
  bool FSelecting = false;
};

class TListBox : public TCustomListBox {
  QK_CLASS(TListBox, TCustomListBox)
  QK_PUBLISHED
public:
  using TCustomListBox::TCustomListBox;
  using TCustomListBox::OnEnter;
  using TCustomListBox::OnExit;
  using TCustomListBox::SetOnEnter;
  using TCustomListBox::SetOnExit;

protected:
  ~TListBox() override = default;
};

class TComboDropDown;

// A box showing the chosen item of its list, with a drop-down button. A
// press, F4 or Alt+Down opens the list in a window of its own under the box
// (DropDownCount rows at most) that follows the mouse; a release or Enter on
// a row picks it, Escape, a press outside or the focus leaving close it
// without a change. On the closed box the arrows, Page Up, Page Down, Home
// and End pick the next item. OnChange runs when the user picks another
// item, never when the program sets ItemIndex.
class TCustomComboBox : public TCustomControl {
  QK_CLASS(TCustomComboBox, TCustomControl)
public:
  // 145x21, a Tab stop, clWindow, csDropDown.
  explicit TCustomComboBox(TComponent* owner);

  TStrings* Items() const noexcept;
  // Copies the strings and their objects.
  void SetItems(TStrings* value);
  std::int32_t ItemIndex() const noexcept;
  // Runs no event; an index out of range selects nothing.
  void SetItemIndex(std::int32_t value);
  TComboBoxStyle Style() const noexcept { return FStyle; }
  void SetStyle(TComboBoxStyle value) noexcept { FStyle = value; }
  std::int32_t DropDownCount() const noexcept { return FDropDownCount; }
  void SetDropDownCount(std::int32_t value) noexcept { FDropDownCount = value < 1 ? 1 : value; }
  std::int32_t ItemHeight() const noexcept;
  void SetItemHeight(std::int32_t value);
  // The list is open.
  bool DroppedDown() const noexcept { return FDroppedDown; }
  void SetDroppedDown(bool value);
  // The open list, for tests and the list's own use.
  TComboDropDown* DropDownList() const noexcept { return FList; }

  TNotifyEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent value) noexcept { FOnChange = value; }

  // Closes the list; pick: the row it shows becomes ItemIndex (OnChange
  // when that is another item), else ItemIndex stays.
  void CloseUp(bool pick);

protected:
  ~TCustomComboBox() override = default;
  virtual void Change();
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void EnabledChanged() override;

private:
  void DropDown();
  // The user picked an item.
  void UserPick(std::int32_t index);

  TComboDropDown* FList = nullptr;
  TComboBoxStyle FStyle = csDropDown;
  std::int32_t FDropDownCount = 8;
  bool FDroppedDown = false;
  // ItemIndex when the list opened.
  std::int32_t FOpenIndex = -1;
  TNotifyEvent FOnChange;
};

class TComboBox : public TCustomComboBox {
  QK_CLASS(TComboBox, TCustomComboBox)
  QK_PUBLISHED
public:
  using TCustomComboBox::TCustomComboBox;
  using TCustomComboBox::OnEnter;
  using TCustomComboBox::OnExit;
  using TCustomComboBox::SetOnEnter;
  using TCustomComboBox::SetOnExit;

protected:
  ~TComboBox() override = default;
};

// The combo box's open list: a top-level window without activation that
// holds the mouse while it is open.
class TComboDropDown : public TCustomListBox {
  QK_CLASS(TComboDropDown, TCustomListBox)
public:
  explicit TComboDropDown(TCustomComboBox* combo);

protected:
  ~TComboDropDown() override = default;
  bool FlatBorder() const override { return true; }
  void CreateParams(TCreateParams& params) override;
  void Dispatch(TMessage& message) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

  void ItemsChanged() override;

private:
  TCustomComboBox* FCombo;
  friend class TCustomComboBox;
};

// Registers the classes above for form files.
extern const TUnit StdCtrlsUnit;
