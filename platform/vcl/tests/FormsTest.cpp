// Forms, the application and its message loop, the screen and the window
// timer. Every test runs on the headless host, on the virtual clock, with
// Application and Screen made for it and freed after it.

#include "platform/vcl/Forms.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/Streams.h"
#include "platform/vcl/Threads.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"

namespace {

// A control the form files below put on their forms.
class TFormPanel : public TCustomControl {
  QK_CLASS(TFormPanel, TCustomControl)
public:
  using TCustomControl::TCustomControl;

protected:
  // The protected destructor keeps these objects off the stack and away from a plain delete. They
  // go through their owner, Free or TOwned.
  ~TFormPanel() override = default;
};

// A form class as programs write them: published fields for its
// components, published handlers for their events, and what it saw.
class TTestForm : public TForm {
  QK_CLASS(TTestForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  // Timer and Panel are set by no code here. Reading a form file sets each one to the component
  // whose name matches its entry in Published().
  TTimer* Timer = nullptr;
  TFormPanel* Panel = nullptr;
  std::vector<std::string> Log;
  std::vector<std::string>* DestroyLog = nullptr;  // outlives the form
  // Counts the calls of TimerTimer, so a test can tell how many ticks a modal loop needed before
  // it ended.
  int Ticks = 0;
  TCloseAction CloseAction = caHide;
  bool CanClose = true;
  TModalResult TickResult = mrNone;  // what a tick sets ModalResult to

  // The interval in the entry shows whether the form file had been read by then: "create 50" with
  // the timer of kTestFormText, "create -" while the field is still null.
  void FormCreate(TObject*) { Log.push_back(Format("create %s", {Timer ? IntToStr(Timer->Interval()) : "-"})); }
  // Writes to a vector outside the form, because Log is gone once the form is freed. Without a
  // DestroyLog it records nothing.
  void FormDestroy(TObject*) {
    if (DestroyLog) DestroyLog->push_back(Format("destroy %s", {Timer ? IntToStr(Timer->Interval()) : "-"}));
  }
  void FormShow(TObject*) { Log.push_back("show"); }
  void FormHide(TObject*) { Log.push_back("hide"); }
  void FormActivate(TObject*) { Log.push_back("activate"); }
  void FormDeactivate(TObject*) { Log.push_back("deactivate"); }
  // Answers with CloseAction, which starts as caHide. A test sets that field before closing to
  // choose what happens to the form.
  void FormClose(TObject*, TCloseAction& action) {
    Log.push_back("close");
    action = CloseAction;
  }
  void FormCloseQuery(TObject*, bool& canClose) {
    Log.push_back("closequery");
    canClose = CanClose;
  }
  // The entry carries the virtual clock's time, so a test can compare exact ticks such as "tick
  // 250". ModalResult is left alone while TickResult is mrNone; any other value asks a running
  // ShowModal to end.
  void TimerTimer(TObject*) {
    ++Ticks;
    Log.push_back(Format("tick %d", {std::int32_t(GetTickCount())}));
    if (TickResult != mrNone) SetModalResult(TickResult);
  }

  // Has the signature of a timer event, so that a second timer can lift a refusal in the middle of
  // a modal loop.
  void AllowClose(TObject*) { CanClose = true; }

  // Wires in code the handlers that Published() does not list. OnCreate and OnDestroy are left
  // out: a test that needs OnDestroy sets it itself.
  void WatchAll() {
    SetOnShow(Method<&TTestForm::FormShow>(this));
    SetOnHide(Method<&TTestForm::FormHide>(this));
    SetOnActivate(Method<&TTestForm::FormActivate>(this));
    SetOnDeactivate(Method<&TTestForm::FormDeactivate>(this));
    SetOnClose(Method<&TTestForm::FormClose>(this));
    SetOnCloseQuery(Method<&TTestForm::FormCloseQuery>(this));
  }

protected:
  ~TTestForm() override = default;
};

// The names here are what a form file can refer to. They must match the text of kTestFormText:
// "OnTimer = TimerTimer" finds its method, and "object Timer" its field, through these strings.
// Renaming a member means changing both places.
const TPublished& TTestForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&TTestForm::FormCreate>("FormCreate"),
      PublishedMethod<&TTestForm::FormDestroy>("FormDestroy"),
      PublishedMethod<&TTestForm::TimerTimer>("TimerTimer"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&TTestForm::Timer>("Timer"),
      PublishedField<&TTestForm::Panel>("Panel"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// A form class of the program's that has no form resource.
class TNoResourceForm : public TForm {
  QK_CLASS(TNoResourceForm, TForm)
public:
  using TForm::TForm;

protected:
  ~TNoResourceForm() override = default;
};

// The form file of TTestForm: what tests/forms/FormsTestForm.txt holds
// when the build stores it as the program's resource.
constexpr std::string_view kTestFormText =
    "object TestForm: TTestForm\n"
    "  Left = 40\n"
    "  Top = 30\n"
    "  BorderStyle = bsDialog\n"
    "  Caption = 'Streamed'\n"
    "  ClientHeight = 120\n"
    "  ClientWidth = 200\n"
    "  Color = clBlack\n"
    "  Position = poScreenCenter\n"
    "  OnCreate = FormCreate\n"
    "  OnDestroy = FormDestroy\n"
    "  object Timer: TTimer\n"
    "    Interval = 50\n"
    "    OnTimer = TimerTimer\n"
    "  end\n"
    "  object Panel: TFormPanel\n"
    "    Left = 8\n"
    "    Top = 9\n"
    "    Width = 30\n"
    "    Height = 20\n"
    "  end\n"
    "end\n";

// Rewinds the stream itself, so it can be called straight after writing, when the position is at
// the end.
std::string ToText(TStream* binary) {
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>("");
  ObjectBinaryToText(binary, text.get());
  return text->DataString();
}

// An object whose handlers the application's events call.
class TListener : public TObject {
  QK_CLASS(TListener, TObject)
public:
  std::vector<std::string> Log;
  int Idles = 0;
  bool IdleDone = true;
  bool ConsumeDeactivate = false;

  // Notes both activation messages but takes only CM_DEACTIVATE, and that only while
  // ConsumeDeactivate is set. The prefix "first" lets the log show the order of the two hooks.
  bool FirstHook(TMessage& message) {
    if (message.Msg == CM_ACTIVATE) Log.push_back("first activate");
    if (message.Msg == CM_DEACTIVATE) Log.push_back("first deactivate");
    return message.Msg == CM_DEACTIVATE && ConsumeDeactivate;
  }
  // Returns false whatever the message, so it cannot stop what comes after it.
  bool SecondHook(TMessage& message) {
    if (message.Msg == CM_ACTIVATE) Log.push_back("second activate");
    if (message.Msg == CM_DEACTIVATE) Log.push_back("second deactivate");
    return false;
  }
  void AppActivate(TObject*) { Log.push_back("OnActivate"); }
  void AppDeactivate(TObject*) { Log.push_back("OnDeactivate"); }
  // The answer in done decides whether the loop may wait: with IdleDone false the clock stands
  // still, with true it may move on to the next timer.
  void Idle(TObject*, bool& done) {
    ++Idles;
    Log.push_back(Format("idle %d", {std::int32_t(GetTickCount())}));
    done = IdleDone;
  }
  // Logs the name of the component that the exception came from. A sender that is null or no
  // component gives "?".
  void Exception(TObject* sender, const std::exception& e) {
    auto* component = dynamic_cast<TComponent*>(sender);
    Log.push_back(Format("exception %s: %s", {component ? component->Name() : "?", e.what()}));
  }
  // The leading colons are needed: inside this class the plain name Exception means the method
  // above.
  void Boom(TObject*) { throw ::Exception("boom"); }
  // Abort raises EAbort, the exception that ends an operation without a report.
  void Silent(TObject*) { Abort(); }
  void Tick(TObject*) { Log.push_back(Format("tick %d", {std::int32_t(GetTickCount())})); }
  // Notes whether the watched form takes input, then asks the target to close.
  void PostClose(TObject*) {
    // Read inside the handler, because the state holds only while the modal loop runs; after
    // ShowModal returns the form is enabled again.
    WatchedEnabled = IsWindowEnabled(Watched->Handle());
    // Posted, not sent, so the close is handled by the loop after this handler has returned.
    PostMessageA(CloseTarget, WM_CLOSE, 0, 0);
  }
  TWinControl* Watched = nullptr;
  HWND CloseTarget = nullptr;
  // Starts as true, so a check for false also fails when PostClose did not run at all.
  bool WatchedEnabled = true;
  // Opens the dialog once, from the first tick of the timer that calls it.
  void OpenDialog(TObject* sender) {
    // The timer must stop first. ShowModal runs a loop of its own, in which a further tick would
    // call this handler again while the dialog is open.
    static_cast<TTimer*>(sender)->SetEnabled(false);
    // The entry is added after ShowModal has returned, so whatever was logged while the dialog was
    // open stands before it. The number is the modal result, for example 2 for mrCancel.
    Log.push_back(Format("dialog %d", {Dialog->ShowModal()}));
  }
  void MainClose(TObject*, TCloseAction&) { Log.push_back("main closes"); }
  TCustomForm* Dialog = nullptr;

protected:
  ~TListener() override = default;
};

class FormsTest : public ::testing::Test {
protected:
  // The host and the clock are chosen before the unit starts, since starting it makes Application,
  // with its window, and Screen. The registered classes are those that kTestFormText names for its
  // components; the reader finds them by name.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    RegisterClasses({ClassOf<TTimer>(), ClassOf<TFormPanel>()});
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit});
  }
  // Ends the unit here and not in the fixture's destructor. Members are destroyed in reverse
  // order, so FListener would go before FUnits, and the application and its forms would still hold
  // handlers pointing at it.
  void TearDown() override { FUnits.reset(); }

  // CreateNew skips the form resource, and the form does not become the main form. It belongs to
  // Application, is not shown yet, and has the bounds (10, 10, 200, 100) that several tests
  // compare with.
  TTestForm* NewForm(std::string_view caption) {
    TTestForm* form = New<TTestForm>(Application, CreateNew);
    form->SetCaption(caption);
    form->SetBounds(10, 10, 200, 100);
    return form;
  }

  // The host's window of a shown top-level window, found by its title.
  static THostWindow HostWindowOf(std::string_view title) {
    // The first window with the title wins, so forms shown at the same time need different
    // captions. A form that has not been shown is not found, and the result is 0.
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == title) return window;
    }
    return 0;
  }
  // The pointer leads into the host's own record of the window. Ask again after a change that may
  // hide or remove the window, and check for null.
  static const THostWindowInfo* HostInfoOf(std::string_view title) {
    THostWindow window = HostWindowOf(title);
    return window ? &HeadlessHost().Window(window)->Info : nullptr;
  }

  // Optional, so that a test can end the unit early, or end it and start it anew with a fresh
  // Application and Screen.
  std::optional<TUnitScope> FUnits;
  // Declared as a member so that one listener outlives a restart of the unit within a test; its
  // log then has to be cleared by hand.
  TOwned<TListener> FListener = NewOwned<TListener>();
};

TEST_F(FormsTest, TheUnitMakesTheApplicationAndTheScreenAndFreesThemWithTheirForms) {
  ASSERT_NE(Application, nullptr);
  ASSERT_NE(Screen, nullptr);
  EXPECT_EQ(Screen->Width(), 1024);  // the headless host's screen
  EXPECT_EQ(Screen->Height(), 768);
  EXPECT_TRUE(IsWindow(Application->Handle()));
  EXPECT_TRUE(IsWindowVisible(Application->Handle()));  // shown, of no size
  // The application's window counts as visible to the window functions, yet the host has no window
  // for it.
  EXPECT_TRUE(HeadlessHost().Windows().empty());
  EXPECT_FALSE(Application->Title().empty());

  std::vector<std::string> destroyed;
  TTestForm* form = NewForm("One");
  form->DestroyLog = &destroyed;
  form->SetOnDestroy(Method<&TTestForm::FormDestroy>(form));
  EXPECT_EQ(Screen->FormCount(), 1);
  EXPECT_EQ(Screen->Forms(0), form);
  // Kept in a variable because Application is null after the reset, while the handle is still
  // needed to check that the window is gone.
  HWND application = Application->Handle();
  // Ending the unit frees the form too, so the form pointer must not be used below. What OnDestroy
  // noted is read from the local vector.
  FUnits.reset();
  EXPECT_EQ(Application, nullptr);
  EXPECT_EQ(Screen, nullptr);
  EXPECT_EQ(destroyed, std::vector<std::string>{"destroy -"});
  EXPECT_FALSE(IsWindow(application));
}

TEST_F(FormsTest, AFormReadFromItsFormFileBindsItsFieldsAndHandlers) {
  TTestForm* form = New<TTestForm>(Application, CreateNew);
  // Takes the path of a stored form: the text becomes the binary format, and the binary fills a
  // form that exists already. The stream has to be rewound between the two steps.
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string(kTestFormText));
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), binary.get());
  binary->SetPosition(0);
  binary->ReadComponent(form);

  EXPECT_EQ(form->Name(), "TestForm");
  EXPECT_EQ(form->Caption(), "Streamed");
  // The file gives the client size, 200 by 120. The bounds come out the same, so the frame adds
  // nothing here. The stored poScreenCenter has not moved the form either, as it is not shown.
  EXPECT_EQ(form->BoundsRect(), Bounds(40, 30, 200, 120));
  EXPECT_EQ(form->Color(), clBlack);
  EXPECT_EQ(form->BorderStyle(), bsDialog);
  ASSERT_NE(form->Timer, nullptr);
  EXPECT_EQ(form->Timer->Owner(), form);
  EXPECT_EQ(form->Timer->Interval(), 50u);
  // Comparing the events checks both the method and the object: the handler has to be bound to
  // this very form.
  EXPECT_TRUE(form->Timer->OnTimer() == Method<&TTestForm::TimerTimer>(form));
  EXPECT_TRUE(form->OnCreate() == Method<&TTestForm::FormCreate>(form));
  ASSERT_NE(form->Panel, nullptr);
  EXPECT_EQ(form->Panel->Parent(), form);
  EXPECT_EQ(form->Panel->BoundsRect(), Bounds(8, 9, 30, 20));

  // Written back: the client size, the components without parent after the controls.
  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(form);
  std::string again = ToText(written.get());
  EXPECT_NE(again.find("ClientWidth = 200"), std::string::npos) << again;
  // The line break and the two spaces limit the search to the form's own properties. The panel's
  // Width is indented by four spaces and does not match.
  EXPECT_EQ(again.find("\n  Width = "), std::string::npos) << again;
  // The file had the timer first, so this order comes from the writing and is not a copy of what
  // was read.
  EXPECT_LT(again.find("object Panel: TFormPanel"), again.find("object Timer: TTimer")) << again;

  // The timer runs through the message loop.
  Application->HandleMessage();  // idle: the clock moves to the timer
  // The first call found no message and let the clock go to 50; this one delivers the tick. The
  // log holds nothing else: reading into a form made with CreateNew did not call OnCreate.
  Application->HandleMessage();
  EXPECT_EQ(form->Log, std::vector<std::string>{"tick 50"});
}

TEST_F(FormsTest, AFormClassIsFilledFromItsFormResourceBeforeOnCreate) {
  // The test depends on a resource linked into the test program. A program built without it skips
  // the test instead of failing.
  if (!FindResourceA(nullptr, "TTESTFORM", RT_RCDATA)) {
    GTEST_SKIP() << "the test program stores no form file of TTestForm";
  }
  std::vector<std::string> destroyed;
  TTestForm* form = nullptr;
  // The first form made through CreateForm becomes the main form, unlike one from NewForm.
  Application->CreateForm(ClassOf<TTestForm>(), form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application->MainForm(), form);
  EXPECT_EQ(form->Log, std::vector<std::string>{"create 50"});  // OnCreate sees what was read
  EXPECT_EQ(form->Caption(), "Streamed");
  EXPECT_EQ(form->Panel->Parent(), form);
  EXPECT_FALSE(form->Visible());
  // Set only now, since the form did not exist before CreateForm. OnDestroy itself was bound by
  // the form file.
  form->DestroyLog = &destroyed;
  Free(form);
  EXPECT_EQ(destroyed, std::vector<std::string>{"destroy 50"});  // OnDestroy before its components go
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormsTest, OnlyTFormItselfAndCreateNewNeedNoFormResource) {
  EXPECT_NO_THROW(New<TForm>(Application));
  EXPECT_NO_THROW(New<TNoResourceForm>(Application, CreateNew));
  // Counted after the two forms above were made, so that the comparison below concerns only the
  // form whose constructor fails.
  std::int32_t forms = Screen->FormCount();
  try {
    New<TNoResourceForm>(Application);
    ADD_FAILURE() << "no EResNotFound";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message, "Resource TNoResourceForm not found. No form file of that class is stored in the program");
  }
  EXPECT_EQ(Screen->FormCount(), forms);  // the half-made form left the screen
  TNoResourceForm* reference = nullptr;
  // The same failure through CreateForm must leave neither a pointer in the caller's variable nor
  // a main form behind.
  EXPECT_THROW(Application->CreateForm(ClassOf<TNoResourceForm>(), reference), EResNotFound);
  EXPECT_EQ(reference, nullptr);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormsTest, FormsAreOwnedByTheApplicationsWindowAndShowWithTheirEvents) {
  TTestForm* form = NewForm("Owned");
  form->WatchAll();
  // For a window without WS_CHILD GetParent returns the owner, which is why the next check on the
  // style belongs to this one.
  EXPECT_EQ(GetParent(form->Handle()), Application->Handle());  // the owner
  EXPECT_EQ(DWORD(GetWindowLongA(form->Handle(), GWL_STYLE)) & WS_CHILD, 0u);
  // Asking for the handle has made the window, but the host gets to know of it only when it is
  // shown.
  EXPECT_EQ(HostInfoOf("Owned"), nullptr);

  form->Show();
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_TRUE(form->Active());
  EXPECT_EQ(Screen->ActiveForm(), form);
  const THostWindowInfo* info = HostInfoOf("Owned");
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->Taskbar);  // an owned window has no button of its own
  EXPECT_EQ(info->Bounds, Bounds(10, 10, 200, 100));

  form->Hide();
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  EXPECT_FALSE(form->Active());
  // The order is part of the contract: a form is shown before it is activated, and deactivated
  // before it is hidden.
  EXPECT_EQ(form->Log, (std::vector<std::string>{"show", "activate", "deactivate", "hide"}));
}

TEST_F(FormsTest, PositionPlacesTheFormWhenItIsShown) {
  TForm* main = nullptr;
  Application->CreateForm(ClassOf<TForm>(), main);
  // The main form is placed but not shown. Its bounds alone are enough for poMainFormCenter.
  main->SetBounds(100, 100, 400, 300);
  struct TCase {
    TPosition Position;
    TRect Expected;
  };
  // Centring halves the space left over. On the screen: (1024 - 200) / 2 = 412 and (768 - 100) / 2
  // = 334. Over the main form: 100 + (400 - 200) / 2 = 200 and 100 + (300 - 100) / 2 = 200.
  const TCase cases[] = {
      {poDesigned, Bounds(10, 10, 200, 100)},
      {poScreenCenter, Bounds(412, 334, 200, 100)},   // on the 1024 x 768 screen
      {poMainFormCenter, Bounds(200, 200, 200, 100)},  // over the main form
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(EnumInfo<TPosition>().NameOf(c.Position));
    TTestForm* form = NewForm("Placed");
    form->SetPosition(c.Position);
    EXPECT_EQ(form->BoundsRect(), Bounds(10, 10, 200, 100));  // until it is shown
    form->Show();
    EXPECT_EQ(form->BoundsRect(), c.Expected);
    EXPECT_EQ(HostInfoOf("Placed")->Bounds, c.Expected);
    // Freed before the next round, so that looking up the title "Placed" finds the new form and
    // not this one.
    Free(form);
  }
}

TEST_F(FormsTest, CloseDoesWhatOnCloseAsks) {
  struct TCase {
    const char* Name;
    TCloseAction Action;
    bool CanClose;
    bool VisibleAfter;
    TWindowState StateAfter;
    bool Freed;
  };
  // In the caFree row VisibleAfter and StateAfter are not read, as there is no form left to ask.
  // In the last row CanClose is false, so the caHide beside it must have no effect.
  const TCase cases[] = {
      {"caNone", caNone, true, true, wsNormal, false},
      {"caHide", caHide, true, false, wsNormal, false},
      {"caMinimize", caMinimize, true, true, wsMinimized, false},
      {"caFree", caFree, true, true, wsNormal, true},
      {"refused", caHide, false, true, wsNormal, false},
  };
  TTestForm* main = NewForm("Main");  // not the main form: CreateNew made it
  main->Show();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> destroyed;
    TTestForm* form = NewForm(c.Name);
    form->WatchAll();
    form->DestroyLog = &destroyed;
    form->SetOnDestroy(Method<&TTestForm::FormDestroy>(form));
    form->CloseAction = c.Action;
    form->CanClose = c.CanClose;
    form->Show();
    // The handle is taken before closing, because with caFree the form is gone afterwards and only
    // the handle can still be tested.
    HWND window = form->Handle();
    PostMessageA(window, WM_CLOSE, 0, 0);  // as the user's closing comes
    Application->ProcessMessages();
    EXPECT_EQ(destroyed.size(), c.Freed ? 1u : 0u);
    // From here on form points to freed memory in this case, so the round ends without touching
    // it.
    if (c.Freed) {
      EXPECT_FALSE(IsWindow(window));
      continue;
    }
    // Entries 0 and 1 are "show" and "activate" from Show, so the first thing that closing adds
    // stands at 2.
    EXPECT_EQ(form->Log.at(2), "closequery");
    EXPECT_EQ(form->Visible(), c.VisibleAfter);
    EXPECT_EQ(form->WindowState(), c.StateAfter);
    EXPECT_EQ(IsIconic(window) != 0, c.StateAfter == wsMinimized);
    EXPECT_FALSE(Application->Terminated());
    Free(form);
  }
}

TEST_F(FormsTest, ClosingTheMainFormEndsRun) {
  TForm* main = nullptr;
  Application->CreateForm(ClassOf<TForm>(), main);
  main->SetCaption("Main");
  TForm* other = nullptr;
  // A second CreateForm leaves the main form as it was.
  Application->CreateForm(ClassOf<TForm>(), other);
  EXPECT_EQ(Application->MainForm(), main);
  EXPECT_FALSE(main->Visible());
  // The message waits in the queue until Run takes it, so Run finds its own end there and the test
  // cannot hang.
  PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
  Application->Run();  // shows the main form, then handles messages until WM_QUIT
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(main->Visible());  // caHide on the main form terminates instead
}

TEST_F(FormsTest, ShowModalRunsUntilATimerSetsModalResult) {
  TTestForm* main = NewForm("Main");
  main->Show();
  TTestForm* dialog = NewForm("Dialog");
  dialog->WatchAll();
  // The tick at 250 sets mrOk, which makes the modal loop try to close the dialog.
  dialog->TickResult = mrOk;
  TTimer* timer = New<TTimer>(dialog);
  timer->SetInterval(250);
  timer->SetOnTimer(Method<&TTestForm::TimerTimer>(dialog));

  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(GetTickCount(), 250u);
  // The result does not bypass the usual way of closing: after the tick OnCloseQuery and OnClose
  // are called, and then the dialog loses activation and is hidden.
  EXPECT_EQ(dialog->Log, (std::vector<std::string>{"show", "activate", "tick 250", "closequery", "close",
                                                   "deactivate", "hide"}));
  EXPECT_FALSE(dialog->Visible());
  EXPECT_FALSE(dialog->Modal());
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));
  EXPECT_TRUE(main->Active());  // the window active before it is active again
}

TEST_F(FormsTest, ShowModalEndsWithAPostedCloseAndKeepsTheOtherFormsDisabledMeanwhile) {
  TTestForm* main = NewForm("Main");
  main->Show();
  TTestForm* dialog = NewForm("Dialog");
  TTimer* timer = New<TTimer>(dialog);
  timer->SetInterval(100);
  FListener->Watched = main;
  // Reading Handle here makes the window before ShowModal, so the listener has a target for its
  // WM_CLOSE.
  FListener->CloseTarget = dialog->Handle();
  timer->SetOnTimer(Method<&TListener::PostClose>(FListener.get()));

  // Nobody set a result; closing a modal form by message gives mrCancel.
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_FALSE(FListener->WatchedEnabled);
  EXPECT_TRUE(IsWindowEnabled(main->Handle()));

  // A visible form cannot be made modal.
  dialog->Show();
  EXPECT_THROW(dialog->ShowModal(), EInvalidOperation);
}

TEST_F(FormsTest, ShowModalGoesOnWhileOnCloseQueryRefuses) {
  TTestForm* dialog = NewForm("Dialog");
  dialog->TickResult = mrYes;
  // The refusal lasts until the second timer calls AllowClose at 250. The tick at 300 is the first
  // one to find CanClose true, so ShowModal returns at 300 after three ticks.
  dialog->CanClose = false;
  dialog->SetOnCloseQuery(Method<&TTestForm::FormCloseQuery>(dialog));
  TTimer* timer = New<TTimer>(dialog);
  timer->SetInterval(100);
  timer->SetOnTimer(Method<&TTestForm::TimerTimer>(dialog));
  TTimer* later = New<TTimer>(dialog);
  later->SetInterval(250);
  later->SetOnTimer(Method<&TTestForm::AllowClose>(dialog));

  EXPECT_EQ(dialog->ShowModal(), mrYes);
  EXPECT_EQ(dialog->Ticks, 3);  // at 100 and 200 refused; at 300 allowed
  EXPECT_EQ(GetTickCount(), 300u);
}

TEST_F(FormsTest, MainWindowHooksSeeTheApplicationsActivationInOrder) {
  TTestForm* form = NewForm("Active");
  form->Show();
  // Has to come before the hooks are set. Otherwise the activation still queued from Show would
  // appear in the log.
  Application->ProcessMessages();  // the first activation's CM_ACTIVATE
  ASSERT_TRUE(Application->Active());
  Application->HookMainWindow(Method<&TListener::FirstHook>(FListener.get()));
  Application->HookMainWindow(Method<&TListener::SecondHook>(FListener.get()));
  Application->SetOnActivate(Method<&TListener::AppActivate>(FListener.get()));
  Application->SetOnDeactivate(Method<&TListener::AppDeactivate>(FListener.get()));
  // Host events name the host's window, which is not the same as the form's HWND.
  THostWindow host = HostWindowOf("Active");
  ASSERT_NE(host, 0u);

  HeadlessHost().Inject({THostEvent::Deactivate, host});
  Application->ProcessMessages();
  EXPECT_FALSE(Application->Active());
  EXPECT_FALSE(form->Active());
  HeadlessHost().Inject({THostEvent::Activate, host});
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Active());
  EXPECT_TRUE(form->Active());
  // Both hooks run in the order they were added, and the application's own event follows them.
  EXPECT_EQ(FListener->Log, (std::vector<std::string>{"first deactivate", "second deactivate", "OnDeactivate",
                                                      "first activate", "second activate", "OnActivate"}));

  // A hook that answers true takes the message; unhooked ones see nothing.
  FListener->Log.clear();
  FListener->ConsumeDeactivate = true;
  Application->UnhookMainWindow(Method<&TListener::SecondHook>(FListener.get()));
  HeadlessHost().Inject({THostEvent::Deactivate, host});
  Application->ProcessMessages();
  // OnDeactivate is missing as well, so a taken message does not reach the application's event.
  // The next check shows that the application is inactive all the same: the hook stops the notice,
  // not the change.
  EXPECT_EQ(FListener->Log, std::vector<std::string>{"first deactivate"});
  EXPECT_FALSE(Application->Active());
  Application->UnhookMainWindow(Method<&TListener::FirstHook>(FListener.get()));
}

TEST_F(FormsTest, OnIdleRunsAgainAndAgainUntilItLetsTheLoopWait) {
  Application->SetOnIdle(Method<&TListener::Idle>(FListener.get()));
  TTimer* timer = New<TTimer>(Application);
  timer->SetInterval(40);
  timer->SetOnTimer(Method<&TListener::Tick>(FListener.get()));

  FListener->IdleDone = false;  // a game loop: no waiting
  // Each call finds no message, asks OnIdle once and returns without waiting. So five calls give
  // five entries, and the clock stays at 0.
  for (int i = 0; i < 5; ++i) Application->HandleMessage();
  EXPECT_EQ(FListener->Idles, 5);
  EXPECT_EQ(GetTickCount(), 0u);

  FListener->IdleDone = true;  // waits: the clock moves to the timer
  Application->HandleMessage();
  Application->HandleMessage();
  // The sixth "idle 0" comes from the call that was allowed to wait: it logs first, then the clock
  // moves to 40. The call after it delivers the tick.
  EXPECT_EQ(FListener->Log, (std::vector<std::string>{"idle 0", "idle 0", "idle 0", "idle 0", "idle 0", "idle 0",
                                                      "tick 40"}));
}

TEST_F(FormsTest, MinimisingTheMainFormMinimisesTheApplicationAndHidesEveryForm) {
  TForm* mainForm = nullptr;
  Application->CreateForm(ClassOf<TForm>(), mainForm);
  mainForm->SetCaption("Main");
  mainForm->SetBounds(0, 0, 200, 100);
  mainForm->Show();
  TTestForm* other = NewForm("Other");
  other->Show();
  ASSERT_NE(HostInfoOf("Main"), nullptr);

  // Sent, not posted, so the effect is complete when the call returns and no message loop is
  // needed.
  SendMessageA(mainForm->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(Application->Handle()));
  EXPECT_FALSE(IsIconic(mainForm->Handle()));
  EXPECT_EQ(mainForm->WindowState(), wsNormal);
  EXPECT_FALSE(IsWindowVisible(mainForm->Handle()));
  EXPECT_FALSE(IsWindowVisible(other->Handle()));
  // Visible keeps what the program asked for, although the window itself is hidden. Restoring the
  // application below shows both windows again.
  EXPECT_TRUE(mainForm->Visible());
  const THostWindowInfo* info = HostInfoOf("Main");
  EXPECT_TRUE(!info || info->Show == THostShow::Hidden);  // nothing shown on the desktop

  Application->Restore();
  EXPECT_FALSE(IsIconic(Application->Handle()));
  EXPECT_TRUE(IsWindowVisible(mainForm->Handle()));
  EXPECT_TRUE(IsWindowVisible(other->Handle()));

  // Another form's SC_MINIMIZE minimises that form.
  SendMessageA(other->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(other->Handle()));
  EXPECT_EQ(other->WindowState(), wsMinimized);
  EXPECT_FALSE(IsIconic(Application->Handle()));
}

TEST_F(FormsTest, WindowStateGoesToTheWindowAndFollowsIt) {
  TTestForm* form = NewForm("State");
  form->SetWindowState(wsMaximized);  // kept until shown
  form->Show();
  EXPECT_TRUE(IsZoomed(form->Handle()));
  EXPECT_EQ(HostInfoOf("State")->Show, THostShow::Maximized);
  struct TCase {
    TWindowState State;
    bool Iconic, Zoomed;
  };
  // Starts from the maximised form, so the round covers maximised to minimised, to normal and back
  // to maximised. The last state is what SW_RESTORE below works on.
  for (TCase c : {TCase{wsMinimized, true, false}, TCase{wsNormal, false, false}, TCase{wsMaximized, false, true}}) {
    SCOPED_TRACE(EnumInfo<TWindowState>().NameOf(c.State));
    form->SetWindowState(c.State);
    EXPECT_EQ(IsIconic(form->Handle()) != 0, c.Iconic);
    EXPECT_EQ(IsZoomed(form->Handle()) != 0, c.Zoomed);
  }
  // Changed by the window system (the user), the state follows.
  ShowWindow(form->Handle(), SW_RESTORE);
  EXPECT_EQ(form->WindowState(), wsNormal);
  // The bounds from before the first maximising have survived every change of state.
  EXPECT_EQ(form->BoundsRect(), Bounds(10, 10, 200, 100));
  // This change comes from the host's side as an event, so it reaches the form only once messages
  // are processed.
  THostEvent minimized{THostEvent::Minimized, HostWindowOf("State")};
  HeadlessHost().Inject(minimized);
  Application->ProcessMessages();
  EXPECT_EQ(form->WindowState(), wsMinimized);
}

// A form in design state is shown at the bounds its file stores: the window
// state and the position are for the running program, and stay as stored.
TEST_F(FormsTest, ADesignedFormKeepsItsBoundsWhateverItsStateAndPosition) {
  struct TCase {
    TWindowState State;
    TPosition Position;
  };
  // The rows vary the state alone, the position alone and, once, both together.
  const TCase cases[] = {
      {wsMaximized, poDesigned}, {wsMinimized, poDesigned}, {wsNormal, poScreenCenter},
      {wsMaximized, poScreenCenter}, {wsNormal, poDesktopCenter}, {wsNormal, poMainFormCenter},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(EnumInfo<TWindowState>().NameOf(c.State)) + " " +
                 std::string(EnumInfo<TPosition>().NameOf(c.Position)));
    TTestForm* form = NewForm("Designed");
    // Set before the state, the position and Show, since it is what keeps these from acting on the
    // window.
    form->SetDesigning(true);
    form->SetWindowState(c.State);
    form->SetPosition(c.Position);
    form->Show();
    EXPECT_EQ(form->BoundsRect(), Bounds(10, 10, 200, 100));
    EXPECT_EQ(HostInfoOf("Designed")->Show, THostShow::Normal);
    // The stored value is still read back, although the host shows the window as normal.
    EXPECT_EQ(form->WindowState(), c.State);
    // A state set meanwhile is stored, not shown.
    form->SetWindowState(wsMaximized);
    EXPECT_FALSE(IsZoomed(form->Handle()));
    EXPECT_EQ(form->WindowState(), wsMaximized);
    EXPECT_EQ(form->BoundsRect(), Bounds(10, 10, 200, 100));
    Free(form);
  }
}

TEST_F(FormsTest, TimersFireOnTheVirtualClockAsTheirSettingsSay) {
  TTimer* timer = New<TTimer>(Application);
  EXPECT_TRUE(timer->Enabled());
  // A new timer is enabled at once with 1000 ms, but gives nothing to see until it has a handler.
  EXPECT_EQ(timer->Interval(), 1000u);
  timer->SetInterval(100);
  timer->SetOnTimer(Method<&TListener::Tick>(FListener.get()));
  // Runs the loop until the log holds `count` entries.
  auto runUntilLogged = [&](std::size_t count) {
    while (FListener->Log.size() < count) Application->HandleMessage();
  };
  runUntilLogged(3);
  EXPECT_EQ(FListener->Log, (std::vector<std::string>{"tick 100", "tick 200", "tick 300"}));

  FListener->Log.clear();
  // The third tick left the clock at 300, so this makes it 320. The new interval counts from
  // there: 320 + 30 = 350, then 380 and 410.
  AdvanceClock(20);
  timer->SetInterval(30);  // starts anew from now (320)
  runUntilLogged(3);
  EXPECT_EQ(FListener->Log, (std::vector<std::string>{"tick 350", "tick 380", "tick 410"}));

  // While stopped it gives nothing; a second timer bounds the waits.
  TTimer* stop = New<TTimer>(Application);
  // Made at 410, it fires at 910, 1410 and 1910, once in each round below. The loop would not end
  // without it while the other timer is silent.
  stop->SetInterval(500);
  stop->SetOnTimer(Method<&TListener::AppActivate>(FListener.get()));  // logs "OnActivate"
  struct TChange {
    const char* Name;
    void (*Apply)(TTimer*);
  };
  const TChange changes[] = {
      {"disabled", [](TTimer* t) { t->SetEnabled(false); }},
      {"interval 0", [](TTimer* t) { t->SetInterval(0); }},
      {"no OnTimer", [](TTimer* t) { t->SetOnTimer(nullptr); }},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    FListener->Log.clear();
    change.Apply(timer);
    runUntilLogged(1);
    // In the 500 ms of a round a timer still running at 30 ms would have logged a tick long
    // before. A log of one entry therefore proves that it was silent.
    EXPECT_EQ(FListener->Log, std::vector<std::string>{"OnActivate"});
    // Puts back all three settings whichever of them was changed, so each round starts from a
    // running timer.
    timer->SetEnabled(true);
    timer->SetInterval(30);
    timer->SetOnTimer(Method<&TListener::Tick>(FListener.get()));
  }
  FListener->Log.clear();
  // The timer was set up again at this same moment, so its next tick is due after one full
  // interval: 1910 + 30 = 1940.
  DWORD now = GetTickCount();
  runUntilLogged(1);
  EXPECT_EQ(FListener->Log, std::vector<std::string>{Format("tick %d", {std::int32_t(now + 30)})});
}

TEST_F(FormsTest, MessageBoxIsAnsweredByTheHostAndShownOverTheActiveForm) {
  TTestForm* form = NewForm("Owner");
  form->Show();
  // The answer must be laid down before the call, because MessageBox returns only when it has one.
  // The index counts from zero.
  HeadlessHost().AnswerMessageBox(1);  // the second button: No
  EXPECT_EQ(Application->MessageBox("Save the game?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), 1u);
  const auto& box = HeadlessHost().MessageBoxes()[0];
  EXPECT_EQ(box.Title, "Question");
  EXPECT_EQ(box.Text, "Save the game?");
  EXPECT_EQ(box.Buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_TRUE(form->Active());
}

TEST_F(FormsTest, ExceptionsInEventHandlersReachOnExceptionOrAMessageBox) {
  TTestForm* form = NewForm("Thrower");
  // OnException is given the component as its sender, and the listener logs this name.
  form->SetName("Thrower");
  form->SetOnClick(Method<&TListener::Boom>(FListener.get()));
  form->Show();
  // Press and release at the same point inside the form make one click. Both are posted, so the
  // handler runs from within the message loop, where its exception has to be caught.
  auto click = [&] {
    PostMessageA(form->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
    PostMessageA(form->Handle(), WM_LBUTTONUP, 0, MakeLParam(5, 5));
    Application->ProcessMessages();
  };

  Application->SetOnException(Method<&TListener::Exception>(FListener.get()));
  click();
  EXPECT_EQ(FListener->Log, std::vector<std::string>{"exception Thrower: boom"});
  // The press captured the mouse. The capture has to be released although the handler threw.
  EXPECT_EQ(GetCapture(), nullptr);

  // Without OnException: a message box with the message and the title.
  // Nobody sees it headless, so it is written to standard error too.
  Application->SetOnException(nullptr);
  Application->SetTitle("Game");
  testing::internal::CaptureStderr();
  click();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Game: boom.\n");
  ASSERT_EQ(HeadlessHost().MessageBoxes().size(), 1u);
  // The message gets a full stop for display; the exception's own text is "boom", as the log above
  // shows.
  EXPECT_EQ(HeadlessHost().MessageBoxes()[0].Text, "boom.");
  EXPECT_EQ(HeadlessHost().MessageBoxes()[0].Title, "Game");

  // EAbort is silent.
  form->SetOnClick(Method<&TListener::Silent>(FListener.get()));
  click();
  // Still the one box from before: EAbort added none.
  EXPECT_EQ(HeadlessHost().MessageBoxes().size(), 1u);

  // An exception of a timer's handler in the loop too.
  Application->SetOnException(Method<&TListener::Exception>(FListener.get()));
  FListener->Log.clear();
  TTimer* timer = New<TTimer>(form);
  timer->SetName("Timer");
  timer->SetInterval(10);
  timer->SetOnTimer(Method<&TListener::Boom>(FListener.get()));
  // As with other timers, one call lets the clock move to the tick and the next delivers it.
  Application->HandleMessage();
  Application->HandleMessage();
  EXPECT_EQ(FListener->Log, std::vector<std::string>{"exception Timer: boom"});
}

// The framework's box shown as its form: each action runs on the innermost
// modal form. Before the box is closed the clock moves over five ticks of a
// timer whose handler raises each time; the box stays the only one.
TEST_F(FormsTest, ATimerThatRaisesAtEveryTickShowsOneBoxAtATime) {
  // With this on, a message box is a form of its own, so Screen->FormCount() counts it and modal
  // actions can work on it.
  HeadlessHost().SetShowMessageBoxes(true);
  Application->SetTitle("Game");
  TTestForm* main = NewForm("Main");
  main->Show();
  TTimer* timer = New<TTimer>(main);
  timer->SetInterval(100);
  timer->SetOnTimer(Method<&TListener::Boom>(FListener.get()));
  std::vector<std::int32_t> formsShown;  // forms on the screen at each action
  // The clock reaches one more tick at each action, and the handler raises again while the first
  // box is still open.
  for (int i = 0; i < 5; ++i) {
    QueueModalAction([&](TCustomForm&) {
      formsShown.push_back(Screen->FormCount());
      AdvanceClock(100);
    });
  }
  QueueModalAction([&](TCustomForm& box) {
    formsShown.push_back(Screen->FormCount());
    // Stopped before the box closes, so that no later tick opens another one.
    timer->SetEnabled(false);
    box.SetModalResult(mrOk);
  });
  // Runs only if a further modal form is left after the first box has closed. The check of
  // Terminated below would then fail, instead of the loop hanging.
  QueueModalAction([](TCustomForm&) { Application->Terminate(); });  // ends boxes that stacked
  testing::internal::CaptureStderr();
  while (formsShown.size() < 6) Application->HandleMessage();
  // Six actions, each with two forms on the screen. A box per exception would make the numbers
  // grow.
  EXPECT_EQ(formsShown, (std::vector<std::int32_t>(6, 2)));  // the main form and one box
  // The first exception opened the box; the five raised meanwhile are reported together as one
  // number.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Game: Exceptions held back while the last one was shown: 5.\n");
  EXPECT_FALSE(Application->Terminated());
  // The last action is expected to be still waiting. Left in the queue it would run on the modal
  // form of another test.
  ClearModalActions();
}

// SIGTERM and SIGINT close the main form, as the user closing it would,
// from whichever loop takes the next message: here a modal dialog's, which
// ends with mrCancel as the application terminates.
TEST_F(FormsTest, EndSignalsCloseTheMainFormFromAModalLoop) {
  struct TCase {
    const char* Name;
    std::function<void()> Send;
  };
  // Declared outside the table because the last case starts it from its lambda, which holds a
  // reference to it.
  std::thread sender;
  const TCase cases[] = {
      {"SIGTERM raised", [] { std::raise(SIGTERM); }},
      {"SIGINT killed", [] { kill(getpid(), SIGINT); }},
      // The loop is waiting, with no timer left: the signal must wake it.
      {"SIGTERM from another thread", [&] { sender = std::thread([] { kill(getpid(), SIGTERM); }); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case ends with the application terminated, so the next one needs a new Application. The
    // forms of the round before go with the old one.
    FUnits.reset();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit});
    FListener->Log.clear();
    TForm* main = nullptr;
    Application->CreateForm(ClassOf<TForm>(), main);
    main->SetOnClose(Method<&TListener::MainClose>(FListener.get()));
    // Made anew in each round, since the dialog of the last round was freed with its application.
    FListener->Dialog = NewForm("Dialog");
    TTimer* timer = New<TTimer>(main);
    timer->SetInterval(100);
    timer->SetOnTimer(Method<&TListener::OpenDialog>(FListener.get()));
    // Waits until the dialog is modal, so the signal arrives while the inner loop is the one
    // taking messages.
    QueueModalAction([&](TCustomForm&) { c.Send(); });
    Application->Run();
    // A thread that is still joinable when it is destroyed or assigned to ends the program, so it
    // is joined in the round that started it.
    if (sender.joinable()) sender.join();
    // The main form closes while the dialog is still open; only then does ShowModal return, with 2
    // for mrCancel.
    EXPECT_EQ(FListener->Log, (std::vector<std::string>{"main closes", "dialog 2"}));
    EXPECT_TRUE(Application->Terminated());
  }
}

TEST_F(FormsTest, AFormFileNamingAControlOfAUnitNotStartedSaysWhichUnitRegistersIt) {
  // The fixture starts FormsUnit and registers TTimer and TFormPanel, so the class TListBox is
  // known by name but not registered.
  TForm* form = New<TForm>(Application, CreateNew);
  try {
    ReadFormFile("object Form: TForm\n  object List: TListBox\n  end\nend\n", form);
    ADD_FAILURE() << "read";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message,
              "Class TListBox not found. It is registered by the unit StdCtrls (StdCtrlsUnit), which the program "
              "has not started");
  }
}

// An exception that nothing catches is shown and ends the program with a
// failure code instead of aborting it.
TEST_F(FormsTest, AnUncaughtExceptionIsShownAndTheProgramFails) {
  // In this style the child process runs the test program anew up to the checked statement,
  // instead of going on from a plain fork. That matters here because the statement starts a
  // thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Application->SetTitle("Game");
  // An exception that leaves a thread's function ends in std::terminate, and no catch around the
  // test can take it before that. The join keeps the child waiting until then.
  auto escape = [] { std::thread([] { throw EFOpenError("Cannot open file \"level1.map\". No such file"); }).join(); };
  // The pattern is a regular expression, hence the escaped full stop at the end, which is added to
  // the exception's message.
  EXPECT_EXIT(escape(), testing::ExitedWithCode(EXIT_FAILURE), "Game: Cannot open file \"level1.map\". No such file\\.");
}

// A worker that hands one call to the main thread.
class TWorker : public TThread {
  QK_CLASS(TWorker, TThread)
public:
  // Created suspended, so that OnTerminate can be set before the thread runs; Resume starts it.
  TWorker() : TThread(true) {}
  // Needs no lock: OnMain writes it on the main thread, and the test reads it there.
  std::thread::id RanOn;
  std::atomic<bool> Synchronised = false;

protected:
  ~TWorker() override = default;
  void Execute() override {
    // Returns only after the main thread has run OnMain, so the flag below cannot be set before
    // the call has been carried out.
    Synchronize(Method<&TWorker::OnMain>(this));
    Synchronised = true;
  }

private:
  void OnMain() { RanOn = std::this_thread::get_id(); }
};

class TDone : public TObject {
  QK_CLASS(TDone, TObject)
public:
  // A plain bool is enough, because the handler is run on the thread that also tests it in the
  // loop.
  bool Done = false;
  void Terminated(TObject*) { Done = true; }

protected:
  ~TDone() override = default;
};

TEST_F(FormsTest, SynchronizeRunsOnTheMainThreadWhileTheLoopRuns) {
  struct TCase {
    const char* Name;
    void (*Loop)();
  };
  const TCase cases[] = {
      {"HandleMessage", [] { Application->HandleMessage(); }},
      {"ProcessMessages", [] { Application->ProcessMessages(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the worker and so destroyed after it: the worker's OnTerminate points at
    // this object.
    TOwned<TDone> done = NewOwned<TDone>();
    TOwned<TWorker> worker = NewOwned<TWorker>();
    worker->SetOnTerminate(Method<&TDone::Terminated>(done.get()));  // synchronised too: it wakes the loop
    worker->Resume();
    while (!done->Done) c.Loop();
    // Done is set after Execute has ended, so this flag must be set by the time the loop stops.
    EXPECT_TRUE(worker->Synchronised);
    EXPECT_EQ(worker->RanOn, std::this_thread::get_id());
    // Done only says that OnTerminate was called. The thread itself may still be finishing, so it
    // is waited for before the worker is freed.
    worker->WaitFor();
  }
}

}  // namespace
