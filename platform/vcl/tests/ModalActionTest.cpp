// Modal forms driven by queued actions: each runs when the modal loop has
// nothing waiting, on the innermost modal form; what raises is shown and
// the form goes on.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

// Holds what the dialog buttons' click handlers do, so that a test can read the clicks back from
// Lines. The handlers are bound to a raw pointer to this object, so it has to outlive the forms'
// use of it.
class TDialogLog : public TObject {
  QK_CLASS(TDialogLog, TObject)
public:
  std::vector<std::string> Lines;
  // Counts the OK clicks that are still to fail. With 1, the first click logs "OK" and raises, and
  // the second logs "OK" and closes the form.
  int FailuresLeft = 0;
  TCustomForm* Inner = nullptr;
  void OKClick(TObject* sender) {
    Lines.push_back("OK");
    if (FailuresLeft > 0) {
      --FailuresLeft;
      throw std::runtime_error("not yet");
    }
    // Tag 1 marks a form closed through OK; a form left by Cancel or Escape keeps 0.
    GetParentForm(static_cast<TControl*>(sender))->SetTag(1);
    GetParentForm(static_cast<TControl*>(sender))->Close();
  }
  // ShowModal returns only when the inner form has closed, so this line lands in Lines after
  // whatever happened inside it. Inner must be set before the click.
  void OpenInner(TObject*) {
    Lines.push_back("inner " + std::to_string(Inner->ShowModal()));
  }

protected:
  ~TDialogLog() override = default;
};

class ModalActionTest : public HeadlessFormTest<> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &StdCtrlsUnit});
    FForm = MakeDialog("Dialog", 100);
  }
  void TearDown() override {
    // The action queue is not part of the fixture, so actions left by a test that stopped early
    // would otherwise wait for a later test's modal form.
    ClearModalActions();
    FUnits.reset();
  }

  TForm* MakeDialog(std::string_view caption, std::int32_t left) {
    TForm* form = New<TForm>(Application, CreateNew);
    form->SetCaption(caption);
    form->SetBounds(left, 80, 300, 120);
    TButton* ok = New<TButton>(form);
    ok->SetName("OKButton");
    ok->SetCaption("OK");
    ok->SetBounds(10, 10, 75, 25);
    ok->SetParent(form);
    ok->SetOnClick(Method<&TDialogLog::OKClick>(FLog.get()));
    TButton* cancel = New<TButton>(form);
    cancel->SetCaption("Cancel");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    cancel->SetBounds(100, 10, 75, 25);
    cancel->SetParent(form);
    return form;
  }
  // Works for forms from MakeDialog, which gives the button this name; the cast itself checks
  // nothing.
  TButton* OKOf(TCustomForm& form) { return static_cast<TButton*>(form.FindComponent("OKButton")); }

  std::optional<TUnitScope> FUnits;
  // Made with the fixture, before SetUp runs, because MakeDialog binds its buttons to it.
  TOwned<TDialogLog> FLog = NewOwned<TDialogLog>();
};

TEST_F(ModalActionTest, ActionsClickThroughTheRealPathAndARaisingHandlerKeepsTheFormOpen) {
  FLog->FailuresLeft = 1;
  // The host may already hold boxes, so the test compares against this count instead of expecting
  // exactly one.
  std::size_t boxesBefore = HeadlessHost().MessageBoxes().size();
  QueueModalAction([this](TCustomForm& form) { ClickOn(OKOf(form)); });
  QueueModalAction([this](TCustomForm& form) {
    EXPECT_TRUE(form.Visible());
    ClickOn(OKOf(form));
  });
  FForm->ShowModal();
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"OK", "OK"}));
  EXPECT_EQ(FForm->Tag(), 1);
  EXPECT_EQ(QueuedModalActions(), 0u);
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), boxesBefore + 1);
  // The box shows the exception's text with a full stop added: "not yet" becomes "not yet."
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Text, "not yet.");
}

TEST_F(ModalActionTest, ARaisingActionIsShownAndTheNextOneRuns) {
  std::size_t boxesBefore = HeadlessHost().MessageBoxes().size();
  QueueModalAction([](TCustomForm&) { throw std::runtime_error("action failed"); });
  // Escape works through the button with Cancel set, whose modal result is mrCancel.
  QueueModalAction([this](TCustomForm&) { Press(VK_ESCAPE); });
  EXPECT_EQ(FForm->ShowModal(), mrCancel);
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), boxesBefore + 1);
  EXPECT_EQ(HeadlessHost().MessageBoxes().back().Text, "action failed.");
  EXPECT_EQ(FForm->Tag(), 0);
}

TEST_F(ModalActionTest, ANestedModalFormTakesTheActionsWhileItIsOpen) {
  FLog->Inner = MakeDialog("Inner", 150);
  std::vector<std::string> seen;
  TButton* open = New<TButton>(FForm);
  open->SetCaption("Open");
  open->SetBounds(10, 50, 75, 25);
  open->SetParent(FForm);
  open->SetOnClick(Method<&TDialogLog::OpenInner>(FLog.get()));
  // This action is still inside ClickOn while the inner form is open, since the click runs
  // OpenInner. The second action therefore runs in the inner form's loop, and the third waits
  // until the outer loop is back.
  QueueModalAction([&seen, open, this](TCustomForm& form) {
    seen.push_back(std::string(form.Caption()));
    ClickOn(open);
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    seen.push_back(std::string(form.Caption()));
    Press(VK_ESCAPE);  // the active form is the inner one
  });
  QueueModalAction([&seen, this](TCustomForm& form) {
    seen.push_back(std::string(form.Caption()));
    ClickOn(OKOf(form));
  });
  FForm->ShowModal();
  EXPECT_EQ(seen, (std::vector<std::string>{"Dialog", "Inner", "Dialog"}));
  // The 2 is mrCancel, the inner form's result after Escape.
  EXPECT_EQ(FLog->Lines, (std::vector<std::string>{"inner 2", "OK"}));
  EXPECT_EQ(FForm->Tag(), 1);
}

}  // namespace
