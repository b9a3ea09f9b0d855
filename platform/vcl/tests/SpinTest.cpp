// The spin edit and its buttons: defaults and form files, OnChange by the
// program and the user, stepping by keys and buttons within the limits,
// held buttons repeating on the clock, refused characters, the correction
// on leaving, and the disabled look.

#include "platform/vcl/Spin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/RTL.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

using TLines = std::vector<std::string>;

class TSpinLog : public TObject {
  QK_CLASS(TSpinLog, TObject)
public:
  TLines Lines;
  void Change(TObject* sender) { Lines.push_back("change " + static_cast<TControl*>(sender)->Text()); }
  void Exit(TObject* sender) { Lines.push_back("exit " + static_cast<TControl*>(sender)->Text()); }

protected:
  ~TSpinLog() override = default;
};

class TEffectForm : public TForm {
  QK_CLASS(TEffectForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  TSpinEdit* PowerEdit = nullptr;
  TLines Changes;
  void ChangeEvent(TObject* sender) { Changes.push_back(static_cast<TControl*>(sender)->Text()); }

protected:
  ~TEffectForm() override = default;
};

const TPublished& TEffectForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TEffectForm::ChangeEvent>("ChangeEvent")};
  static constexpr TFieldInfo fields[] = {PublishedField<&TEffectForm::PowerEdit>("PowerEdit")};
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

class SpinTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit, &SpinUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Spin");
    FForm->SetBounds(100, 80, 300, 200);
  }
  void TearDown() override { FUnits.reset(); }

  // A spin edit with the limits, focused on a shown form, its changes logged.
  TSpinEdit* MakeSpin(std::int32_t minValue, std::int32_t maxValue, std::int32_t value = 0) {
    auto* spin = New<TSpinEdit>(FForm);
    spin->SetName("Spin");
    spin->SetBounds(10, 10, 121, 22);
    spin->SetMinValue(minValue);
    spin->SetMaxValue(maxValue);
    spin->SetValue(value);
    spin->SetParent(FForm);
    spin->SetOnChange(Method<&TSpinLog::Change>(FLog.get()));
    spin->SetOnExit(Method<&TSpinLog::Exit>(FLog.get()));
    FOther = New<TEdit>(FForm);
    FOther->SetName("Other");
    FOther->SetBounds(10, 60, 121, 21);
    FOther->SetParent(FForm);
    FForm->Show();
    Application->ProcessMessages();
    spin->SetFocus();
    return spin;
  }
  // Types digits, '-' and other characters by their keys.
  void Type(std::string_view text) {
    for (char c : text) {
      if (c == '-') {
        Press(VK_OEM_MINUS);
      } else if (c == '+') {
        Press(VK_ADD);
      } else if (c == '.') {
        Press(VK_OEM_PERIOD);
      } else if (c >= 'a' && c <= 'z') {
        Press(std::uint32_t(c - 'a' + 'A'));
      } else {
        Press(std::uint32_t(c));
      }
    }
  }
  // Where the halves of the spin edit's button are, in its coordinates.
  static TPoint UpHalf(TSpinEdit* spin) { return Point(7, spin->Button()->Height() / 4); }
  static TPoint DownHalf(TSpinEdit* spin) { return Point(7, spin->Button()->Height() * 3 / 4); }
  void ClickAt(TControl* control, TPoint at) {
    Mouse(THostEvent::MouseDown, control, at.X, at.Y);
    Mouse(THostEvent::MouseUp, control, at.X, at.Y);
  }
  // Moves the clock and lets due timers fire.
  static void Wait(std::uint64_t milliseconds) {
    AdvanceClock(milliseconds);
    Application->ProcessMessages();
  }
  std::string FocusedName() const {
    TWinControl* control = FindControl(GetFocus());
    return control ? control->Name() : "none";
  }

  std::optional<TUnitScope> FUnits;
  TOwned<TSpinLog> FLog = NewOwned<TSpinLog>();
  TEdit* FOther = nullptr;
};

TEST_F(SpinTest, DefaultsAndTheButtonAtTheRightEnd) {
  auto* spin = New<TSpinEdit>(FForm);
  EXPECT_EQ(spin->Width(), 121);
  EXPECT_EQ(spin->Value(), 0);
  EXPECT_EQ(spin->Text(), "0");
  EXPECT_EQ(spin->MinValue(), 0);
  EXPECT_EQ(spin->MaxValue(), 0);
  EXPECT_EQ(spin->Increment(), 1);
  EXPECT_TRUE(spin->EditorEnabled());
  EXPECT_TRUE(spin->TabStop());
  EXPECT_EQ(spin->Color(), clWindow);
  TSpinButton* button = spin->Button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Parent(), spin);
  EXPECT_FALSE(button->TabStop());
  EXPECT_EQ(button->FocusControl(), spin);
  // Inside the sunken border at the right end, following the edit's size.
  spin->SetParent(FForm);
  spin->SetBounds(10, 10, 80, 30);
  EXPECT_EQ(button->BoundsRect(), Rect(63, 2, 78, 28));
  FForm->Show();
  Application->ProcessMessages();
  const std::int32_t height = spin->Height();
  EXPECT_EQ(button->BoundsRect(), Rect(63, 2, 78, height - 2));
  // A spin button of its own is 20x25.
  TOwned<TSpinButton> single = NewOwned<TSpinButton>(nullptr);
  EXPECT_EQ(single->BoundsRect(), Bounds(0, 0, 20, 25));
}

TEST_F(SpinTest, TextFormFilesKeepTheLimitsAndTheValueAndRunNoOnChange) {
  FreeAndNil(FForm);
  auto* form = New<TEffectForm>(Application, CreateNew);
  FForm = form;
  FForm->SetName("EffectForm");
  auto* spin = New<TSpinEdit>(FForm);
  spin->SetName("PowerEdit");
  spin->SetParent(FForm);
  spin->SetBounds(8, 8, 73, 22);
  spin->SetMinValue(-10000);
  spin->SetMaxValue(10000);
  spin->SetValue(-2500);
  spin->SetIncrement(50);
  spin->SetEditorEnabled(false);
  spin->SetEnabled(false);
  spin->SetColor(clBtnFace);
  spin->SetOnChange(Method<&TEffectForm::ChangeEvent>(form));
  auto* plain = New<TSpinEdit>(FForm);
  plain->SetName("Plain");
  plain->SetParent(FForm);

  const std::string written = FormFileText(FForm);
  for (const char* line : {"object PowerEdit: TSpinEdit", "MinValue = -10000", "MaxValue = 10000",
                           "Value = -2500", "Increment = 50", "EditorEnabled = False", "Enabled = False",
                           "Color = clBtnFace", "OnChange = ChangeEvent"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
  }
  // The buttons belong to the spin edit, not to the form; the text is the value's.
  EXPECT_EQ(written.find("TSpinButton"), std::string::npos) << written;
  EXPECT_EQ(written.find("Text ="), std::string::npos) << written;
  // A plain one writes its limits and value, and none of the defaults.
  const std::string second = written.substr(written.find("object Plain"));
  for (const char* line : {"MinValue = 0", "MaxValue = 0", "Value = 0"}) {
    EXPECT_NE(second.find(line), std::string::npos) << line << " in\n" << written;
  }
  for (const char* line : {"Increment", "EditorEnabled", "Color", "TabStop"}) {
    EXPECT_EQ(second.find(line), std::string::npos) << line << " in\n" << written;
  }

  FreeAndNil(FForm);
  auto* copy = New<TEffectForm>(Application, CreateNew);
  FForm = copy;
  ReadFormFile(written, copy);
  ASSERT_NE(copy->PowerEdit, nullptr);
  TSpinEdit* read = copy->PowerEdit;
  EXPECT_EQ(read->MinValue(), -10000);
  EXPECT_EQ(read->MaxValue(), 10000);
  EXPECT_EQ(read->Value(), -2500);
  EXPECT_EQ(read->Text(), "-2500");
  EXPECT_EQ(read->Increment(), 50);
  EXPECT_FALSE(read->EditorEnabled() || read->Enabled());
  EXPECT_FALSE(read->Button()->Enabled());
  EXPECT_EQ(read->Color(), clBtnFace);
  EXPECT_EQ(read->BoundsRect(), Bounds(8, 8, 73, 22));
  EXPECT_EQ(read->ComponentCount(), 1);  // its own buttons only
  EXPECT_EQ(copy->Changes, TLines{});
  read->SetValue(0);
  EXPECT_EQ(copy->Changes, TLines{"0"});
}

TEST_F(SpinTest, OnChangeRunsOnEveryChangeByTheProgramOrTheUser) {
  TSpinEdit* spin = MakeSpin(0, 255, 3);
  FLog->Lines.clear();
  spin->SetValue(7);
  spin->SetValue(7);  // no change: nothing
  spin->SetValue(900);  // limited
  EXPECT_EQ(FLog->Lines, (TLines{"change 7", "change 255"}));
  FLog->Lines.clear();
  spin->SelectAll();
  Type("12");
  Press(VK_UP);
  Press(VK_END);  // the program's text put the caret at the start
  Press(VK_BACK);
  ClickAt(spin->Button(), DownHalf(spin));
  EXPECT_EQ(FLog->Lines, (TLines{"change 1", "change 12", "change 13", "change 1", "change 0"}));
  EXPECT_EQ(spin->Value(), 0);
}

TEST_F(SpinTest, KeysAndButtonsStepByTheIncrementWithinTheLimits) {
  enum TWay { UpKey, DownKey, UpButton, DownButton };
  struct TCase {
    const char* Name;
    std::int32_t Min, Max, Start, Increment;
    TWay Way;
    int Times;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {"up key", 0, 100, 5, 1, UpKey, 3, 8},
      {"down key", 0, 100, 5, 1, DownKey, 2, 3},
      {"up button", 0, 100, 5, 1, UpButton, 2, 7},
      {"down button", 0, 100, 5, 1, DownButton, 4, 1},
      {"up stops at the top", 0, 100, 98, 1, UpKey, 5, 100},
      {"down stops at the bottom", -40, 0, -38, 1, DownButton, 5, -40},
      {"an increment past the top", 0, 100, 90, 25, UpButton, 1, 100},
      {"an increment past the bottom", -1, 1000000, 10, 25, DownKey, 1, -1},
      {"the increment", -10000, 10000, 0, 250, UpKey, 3, 750},
      {"no limits when they are equal", 0, 0, 0, 1, DownKey, 3, -3},
      {"equal limits besides zero", 5, 5, 0, 10, UpButton, 2, 20},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TSpinEdit* spin = MakeSpin(row.Min, row.Max, row.Start);
    spin->SetIncrement(row.Increment);
    for (int i = 0; i < row.Times; ++i) {
      switch (row.Way) {
        case UpKey: Press(VK_UP); break;
        case DownKey: Press(VK_DOWN); break;
        case UpButton: ClickAt(spin->Button(), UpHalf(spin)); break;
        case DownButton: ClickAt(spin->Button(), DownHalf(spin)); break;
      }
    }
    EXPECT_EQ(spin->Value(), row.Expected);
    EXPECT_EQ(spin->Text(), IntToStr(row.Expected));
    // The buttons leave the focus on the edit.
    EXPECT_EQ(FocusedName(), "Spin");
    Free(spin);
    Free(FOther);
  }
}

TEST_F(SpinTest, AHeldButtonRepeatsAfterAPauseWhileTheMouseStaysOnIt) {
  TSpinEdit* spin = MakeSpin(0, 1000, 10);
  FOther->SetFocus();
  TSpinButton* button = spin->Button();
  Mouse(THostEvent::MouseDown, button, UpHalf(spin).X, UpHalf(spin).Y);
  // The press clicks once and focuses the edit.
  EXPECT_EQ(spin->Value(), 11);
  EXPECT_EQ(FocusedName(), "Spin");
  Wait(399);
  EXPECT_EQ(spin->Value(), 11);
  Wait(1);
  EXPECT_EQ(spin->Value(), 12);
  Wait(99);
  EXPECT_EQ(spin->Value(), 12);
  Wait(1);
  EXPECT_EQ(spin->Value(), 13);
  Wait(100);
  Wait(100);
  EXPECT_EQ(spin->Value(), 15);
  // Over the other half, or off the button, it waits.
  Mouse(THostEvent::MouseMove, button, DownHalf(spin).X, DownHalf(spin).Y);
  Wait(100);
  Mouse(THostEvent::MouseMove, button, 60, 5);
  Wait(100);
  EXPECT_EQ(spin->Value(), 15);
  // Back on it, it goes on.
  Mouse(THostEvent::MouseMove, button, UpHalf(spin).X, UpHalf(spin).Y);
  Wait(100);
  EXPECT_EQ(spin->Value(), 16);
  // Let go, it stops.
  Mouse(THostEvent::MouseUp, button, UpHalf(spin).X, UpHalf(spin).Y);
  Wait(1000);
  EXPECT_EQ(spin->Value(), 16);

  // The down half, held, steps down to the limit and stays there.
  spin->SetValue(3);
  Mouse(THostEvent::MouseDown, button, DownHalf(spin).X, DownHalf(spin).Y);
  Wait(400);
  Wait(100);
  Wait(100);
  Wait(100);
  EXPECT_EQ(spin->Value(), 0);
  Mouse(THostEvent::MouseUp, button, DownHalf(spin).X, DownHalf(spin).Y);
}

TEST_F(SpinTest, OnlyDigitsAndMinusAreTyped) {
  TSpinEdit* spin = MakeSpin(-100, 100, 0);
  spin->SelectAll();
  Type("-a1+x.2 ");
  EXPECT_EQ(spin->Text(), "-12");
  EXPECT_EQ(spin->Value(), -12);
  // Backspace and Delete edit as in an edit.
  Press(VK_BACK);
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(spin->Text(), "1");

  // Without the editor nothing is typed or deleted, but the arrows step.
  spin->SetEditorEnabled(false);
  Press(VK_END);
  Type("5-");
  Press(VK_BACK);
  Press(VK_HOME);
  Press(VK_DELETE);
  EXPECT_EQ(spin->Text(), "1");
  Press(VK_UP);
  EXPECT_EQ(spin->Text(), "2");

  // Read-only: no typing and no steps.
  spin->SetEditorEnabled(true);
  spin->SetReadOnly(true);
  Type("7");
  Press(VK_UP);
  ClickAt(spin->Button(), UpHalf(spin));
  EXPECT_EQ(spin->Text(), "2");
}

TEST_F(SpinTest, LeavingPutsTheLimitedValueIntoTheText) {
  struct TCase {
    const char* Typed;
    std::int32_t Value;  // read before leaving
    const char* Left;    // the text afterwards
  };
  const TCase cases[] = {
      {"500", 500, "100"},  {"-7", -7, "0"},  {"42", 42, "42"}, {"-", 0, "0"},
      {"", 0, "0"},         {"0042", 42, "0042"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Typed);
    TSpinEdit* spin = MakeSpin(0, 100, 50);
    spin->SelectAll();
    Press(VK_DELETE);
    Type(row.Typed);
    EXPECT_EQ(spin->Value(), row.Value);
    FLog->Lines.clear();
    Press(VK_TAB);
    EXPECT_EQ(FocusedName(), "Other");
    EXPECT_EQ(spin->Text(), row.Left);
    // OnExit sees the typed text; the correction is a change.
    TLines expected{"exit " + std::string(row.Typed)};
    if (std::string(row.Typed) != row.Left) expected.push_back("change " + std::string(row.Left));
    EXPECT_EQ(FLog->Lines, expected);
    Free(spin);
    Free(FOther);
  }
}

TEST_F(SpinTest, ADisabledSpinEditTakesNothingAndLooksIt) {
  TSpinEdit* spin = MakeSpin(0, 10, 5);
  TSpinButton* button = spin->Button();
  // Inside each half's edge: black arrows, embossed when disabled.
  const std::int32_t middle = button->Height() / 2;
  const TRect insides[] = {Rect(2, 2, 13, middle - 2), Rect(2, middle + 2, 13, button->Height() - 2)};
  for (const TRect& inside : insides) {
    EXPECT_GT(Count(button, inside, Sys(COLOR_BTNTEXT)), 2);
    EXPECT_EQ(Count(button, inside, Sys(COLOR_BTNSHADOW)), 0);
  }
  spin->SetEnabled(false);
  EXPECT_FALSE(button->Enabled());
  for (const TRect& inside : insides) {
    EXPECT_EQ(Count(button, inside, Sys(COLOR_BTNTEXT)), 0);
    EXPECT_GT(Count(button, inside, Sys(COLOR_BTNSHADOW)), 2);
  }
  ClickAt(button, UpHalf(spin));
  Press(VK_UP);
  EXPECT_EQ(spin->Value(), 5);
  // The program still sets it.
  spin->SetValue(6);
  EXPECT_EQ(spin->Text(), "6");
  // The colour of the text area, as an edit's.
  spin->SetColor(clBtnFace);
  EXPECT_EQ(PixelAt(spin, 60, spin->Height() / 2), Sys(COLOR_BTNFACE));
  spin->SetColor(clWindow);
  EXPECT_EQ(PixelAt(spin, 60, spin->Height() / 2), Sys(COLOR_WINDOW));
  // The held half looks pushed.
  spin->SetEnabled(true);
  const std::uint32_t before = PixelAt(button, 0, 0);
  Mouse(THostEvent::MouseDown, button, UpHalf(spin).X, UpHalf(spin).Y);
  EXPECT_NE(PixelAt(button, 0, 0), before);
  Mouse(THostEvent::MouseUp, button, UpHalf(spin).X, UpHalf(spin).Y);
  EXPECT_EQ(PixelAt(button, 0, 0), before);
}

}  // namespace
