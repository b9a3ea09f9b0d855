// Controls whose setters call event handlers keep quiet while they are read
// from a form file (whatever the order of the handler and the value in the
// file) and while they sit in the form designer; once loaded and running,
// the same setters call the handlers.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Spin.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace loading_events_test {

// A form with one handler, named by the form files, that logs its sender.
class TLoggingForm : public TForm {
  QK_CLASS(TLoggingForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  std::vector<std::string> Calls;
  void Log(TObject* sender) { Calls.push_back(static_cast<TComponent*>(sender)->Name()); }

protected:
  ~TLoggingForm() override = default;
};

const TPublished& TLoggingForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TLoggingForm::Log>("Log")};
  static constexpr TPublished published{{}, methods, {}};
  return published;
}

struct TCase {
  const char* Name;
  // the control's lines in the form file: the handler before the value
  const char* Lines;
  // sets the loaded control's value again, as a program would
  void (*Change)(TComponent* control);
};

const TCase kCases[] = {
    {"TTrackBar", "OnChange = Log\n Position = 3\n",
     [](TComponent* c) { static_cast<TTrackBar*>(c)->SetPosition(5); }},
    {"TTrackBar", "OnChange = Log\n Min = 4\n",  // Min moves Position along
     [](TComponent* c) { static_cast<TTrackBar*>(c)->SetMax(2); }},
    {"TTrackBar", "OnChange = Log\n Max = -2\n",
     [](TComponent* c) { static_cast<TTrackBar*>(c)->SetMin(1); }},
    {"TCheckBox", "OnClick = Log\n State = cbChecked\n",
     [](TComponent* c) { static_cast<TCheckBox*>(c)->SetChecked(false); }},
    {"TRadioButton", "OnClick = Log\n Checked = True\n",
     [](TComponent* c) {
       static_cast<TRadioButton*>(c)->SetChecked(false);
       static_cast<TRadioButton*>(c)->SetChecked(true);
     }},
    {"TEdit", "OnChange = Log\n Text = 'read'\n", [](TComponent* c) { static_cast<TEdit*>(c)->SetText("typed"); }},
    {"TSpinEdit", "OnChange = Log\n Value = 7\n", [](TComponent* c) { static_cast<TSpinEdit*>(c)->SetValue(8); }},
};

std::string FormText(const TCase& c) {
  return std::string("object Form: TLoggingForm\n object Control: ") + c.Name + "\n " + c.Lines + " end\nend\n";
}

class LoadingEventsTest : public HeadlessFormTest<TLoggingForm> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(
        std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit, &ComCtrlsUnit, &ExtCtrlsUnit, &SpinUnit});
  }
  void TearDown() override { FUnits.reset(); }

  TLoggingForm* ReadForm(const TCase& c, bool designing) {
    auto* form = New<TLoggingForm>(Application, CreateNew);
    if (designing) form->SetDesigning(true);
    ReadFormFile(FormText(c), form);
    return form;
  }

  std::optional<TUnitScope> FUnits;
};

TEST_F(LoadingEventsTest, SettersCallNoHandlerWhileReadButDoOnceRunning) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(FormText(c));
    TLoggingForm* form = ReadForm(c, false);
    TComponent* control = form->FindComponent("Control");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(form->Calls, std::vector<std::string>{}) << "while the form was read";
    c.Change(control);
    EXPECT_EQ(form->Calls, std::vector<std::string>{"Control"}) << "a change once running";
    Free(form);
  }
}

TEST_F(LoadingEventsTest, SettersCallNoHandlerInTheDesigner) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(FormText(c));
    TLoggingForm* form = ReadForm(c, true);
    TComponent* control = form->FindComponent("Control");
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->ComponentState().Contains(csDesigning));
    c.Change(control);
    EXPECT_EQ(form->Calls, std::vector<std::string>{});
    Free(form);
  }
}

TEST_F(LoadingEventsTest, ATimerInTheDesignerCallsNoHandler) {
  auto* form = New<TLoggingForm>(Application, CreateNew);
  form->SetDesigning(true);
  ReadFormFile("object Form: TLoggingForm\n object Control: TTimer\n  Interval = 10\n  OnTimer = Log\n end\nend\n",
               form);
  // A running timer of a longer interval bounds the wait.
  TTimer* bound = New<TTimer>(Application);
  bound->SetName("Bound");
  bound->SetInterval(100);
  bound->SetOnTimer(Method<&TLoggingForm::Log>(form));
  while (form->Calls.empty()) Application->HandleMessage();
  EXPECT_EQ(form->Calls, std::vector<std::string>{"Bound"});
  Free(bound);
  Free(form);
}

}  // namespace loading_events_test
