#pragma once
// The spin edit: an edit of a whole number with up and down buttons.
//
// A TSpinButton is a pair of arrow buttons, up over down, without a focus
// of its own: a press focuses its FocusControl and clicks the half under
// the mouse, and held it clicks again after 400 ms and then every 100 ms
// while the mouse stays over that half.
//
// A TSpinEdit holds one at its right end. Value is the number in the text
// (MinValue when the text is none); setting it puts the value limited to
// MinValue..MaxValue into the text, unless the two are equal. Up and Down
// and the buttons step by Increment; typed characters other than digits
// and '-' are refused (all of them without EditorEnabled); leaving the
// control puts the limited value back into the text. OnChange runs on
// every change of the text, by the user or the program.
// Form files name these classes: SpinUnit registers them.

#include <cstdint>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

class TSpinButton : public TCustomControl {
  QK_CLASS(TSpinButton, TCustomControl)
  QK_PUBLISHED
public:
  // 20x25.
  explicit TSpinButton(TComponent* owner);

  // Focused by a press on the buttons.
  TWinControl* FocusControl() const noexcept { return FFocusControl; }
  void SetFocusControl(TWinControl* value);
  TNotifyEvent OnUpClick() const noexcept { return FOnUpClick; }
  void SetOnUpClick(TNotifyEvent value) noexcept { FOnUpClick = value; }
  TNotifyEvent OnDownClick() const noexcept { return FOnDownClick; }
  void SetOnDownClick(TNotifyEvent value) noexcept { FOnDownClick = value; }

protected:
  ~TSpinButton() override = default;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void Notification(TComponent* component, TOperation operation) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

private:
  enum TPart { kNone, kUp, kDown };
  TPart PartAt(std::int32_t x, std::int32_t y);
  TRect PartRect(TPart part);
  // The held half clicks, when the mouse is over it.
  void ClickHeld();
  void StopRepeating();

  TWinControl* FFocusControl = nullptr;
  TPart FHeld = kNone;
  bool FOverHeld = false;
  TNotifyEvent FOnUpClick;
  TNotifyEvent FOnDownClick;
};

class TSpinEdit : public TCustomEdit {
  QK_CLASS(TSpinEdit, TCustomEdit)
  QK_PUBLISHED
public:
  // 121 wide, the edit's height; value 0, no limits, increment 1.
  explicit TSpinEdit(TComponent* owner);

  std::int32_t MinValue() const noexcept { return FMinValue; }
  void SetMinValue(std::int32_t value) noexcept { FMinValue = value; }
  std::int32_t MaxValue() const noexcept { return FMaxValue; }
  void SetMaxValue(std::int32_t value) noexcept { FMaxValue = value; }
  std::int32_t Value() const;
  void SetValue(std::int32_t value);
  std::int32_t Increment() const noexcept { return FIncrement; }
  void SetIncrement(std::int32_t value) noexcept { FIncrement = value; }
  // The user may type; without it only the buttons and arrows change the value.
  bool EditorEnabled() const noexcept { return FEditorEnabled; }
  void SetEditorEnabled(bool value) noexcept { FEditorEnabled = value; }
  TSpinButton* Button() const noexcept { return FButton; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;

  using TCustomEdit::OnEnter;
  using TCustomEdit::OnExit;
  using TCustomEdit::SetOnEnter;
  using TCustomEdit::SetOnExit;

protected:
  ~TSpinEdit() override = default;
  void EnabledChanged() override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void DoExit() override;
  // The text stops short of the button.
  TRect TextArea() override;

private:
  // The value limited to MinValue..MaxValue, unless they are equal.
  std::int32_t CheckValue(std::int32_t value) const;
  bool IsValidChar(char key) const;
  void Step(std::int32_t by);
  void UpClick(TObject*) { Step(FIncrement); }
  void DownClick(TObject*) { Step(WrapNeg(FIncrement)); }
  void PlaceButton();

  TSpinButton* FButton = nullptr;
  std::int32_t FMinValue = 0;
  std::int32_t FMaxValue = 0;
  std::int32_t FIncrement = 1;
  bool FEditorEnabled = true;
};

extern const TUnit SpinUnit;
