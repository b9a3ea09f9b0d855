// The unit's window-facing classes: the form hook, the frame timer and the
// taskbar form, in a headless application on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QKClass.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"

namespace {

// A form that logs the messages reaching its own handling.
class TLogForm : public TForm {
  // The class macro and the published tables below let the component reader find this form's
  // members by name.
  QK_CLASS(TLogForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;
  std::vector<std::string> Log;
  // Not set by any code here; the stream reader fills it through its published name when a form
  // text holds an object called Timer.
  TQKTimer* FTimer = nullptr;
  // One entry per timer call, so the size gives the number of calls and the values give the lag
  // each call reported.
  std::vector<std::int32_t> Lags;
  void TimerTimer(TObject*, std::int32_t lag) { Lags.push_back(lag); }

protected:
  ~TLogForm() override = default;
  // Logs before passing the message on. Hooks sit in front of this, so "form" shows up only if
  // each hook handed the message down.
  void Dispatch(TMessage& message) override {
    if (message.Msg == WM_USER) Log.push_back("form");
    inherited::Dispatch(message);
  }
};

// Maps the names used in form text to members: "Timer" leads to FTimer, and "TimerTimer" lets a
// line such as OnTimer = TimerTimer resolve to the method.
const TPublished& TLogForm::Published() noexcept {
  static constexpr TMethodInfo methods[] = {PublishedMethod<&TLogForm::TimerTimer>("TimerTimer")};
  static constexpr TFieldInfo fields[] = {PublishedField<&TLogForm::FTimer>("Timer")};
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

class QKWindows : public ::testing::Test {
protected:
  // The host and the clock are chosen before the units start, and the form is made after them
  // because it needs Application as its owner.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &QKClassUnit});
    FForm = New<TLogForm>(Application, CreateNew);
    FForm->SetCaption("Main");
    FForm->SetBounds(10, 10, 200, 100);
    FForm->Show();
    Application->ProcessMessages();  // the first activation
  }
  // The form is not freed by the fixture itself, since it was created with Application as its
  // owner.
  void TearDown() override { FUnits.reset(); }

  // Returns the first host window with this title, or 0 if there is none, so captions must be
  // distinct within a test.
  THostWindow HostOf(std::string_view title) {
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == title) return window;
    }
    return 0;
  }
  // Injecting only queues the host event; ProcessMessages is what lets the application react
  // before the test goes on. The window is found by its caption "Main", so a test using this must
  // not rename the form.
  void Deactivate() {
    HeadlessHost().Inject({THostEvent::Deactivate, HostOf("Main")});
    Application->ProcessMessages();
  }
  void Activate() {
    HeadlessHost().Inject({THostEvent::Activate, HostOf("Main")});
    Application->ProcessMessages();
  }
  // One call of the application's idle event after `ms` of time.
  static void Idle(std::uint64_t ms = 0) {
    // Time moves first, so that the handler sees the elapsed time. With no handler installed the
    // call just advances the clock.
    AdvanceClock(ms);
    bool done = true;
    if (TIdleEvent idle = Application->OnIdle()) idle(Application, done);
  }
  // The timer is owned by the form and reports to its Lags. Several timers made this way share
  // that one list.
  TQKTimer* RunningTimer(std::uint32_t interval) {
    TQKTimer* timer = New<TQKTimer>(FForm);
    timer->SetInterval(interval);
    timer->OnTimer = Method<&TLogForm::TimerTimer>(FForm);
    // A new timer already reads as enabled without running, so it has to be switched off first for
    // the next line to be a real change.
    timer->SetEnabled(false);
    timer->SetEnabled(true);  // starts: made by code, it was never loaded
    return timer;
  }

  std::optional<TUnitScope> FUnits;
  TLogForm* FForm = nullptr;
};

// The form hook

class THook : public TObject {
  QK_CLASS(THook, TObject)
public:
  // The log is held by reference and must outlive the hook.
  THook(TControl* control, std::string name, std::vector<std::string>& log)
      : FControl(control), FName(std::move(name)), FLog(log) {
    FSubClass = New<TControlSubClass>(control, Method<&THook::Hooked>(this));
  }
  // Like the sound component: after a window creation, hook again.
  bool RehookOnCreate = false;
  int Creates = 0;

protected:
  // Freeing the subclass object takes this hook out of the form's chain, wherever in the chain it
  // stands.
  ~THook() override { Free(FSubClass); }

private:
  // Writes its name before calling the saved procedure, so a log lists the hooks from the newest
  // inwards. WM_CREATE is handled after that call, when the rest of the chain has already seen the
  // message.
  void Hooked(TMessage& message, TWndMethod saved) {
    if (message.Msg == WM_USER) FLog.push_back(FName);
    saved(message);
    if (message.Msg == WM_CREATE) {
      ++Creates;
      if (RehookOnCreate) {
        // Replaces the subclass object from inside its own callback. This comes last because saved
        // belongs to the old link; nothing may use it afterwards. The new link goes on top of the
        // chain.
        Free(FSubClass);
        FSubClass = New<TControlSubClass>(FControl, Method<&THook::Hooked>(this));
      }
    }
  }

  TControl* FControl;
  std::string FName;
  std::vector<std::string>& FLog;
  TControlSubClass* FSubClass = nullptr;
};

TEST_F(QKWindows, FormHooksPassMessagesOnAndGoInAnyOrder) {
  // All six orders of removing three hooks, so the newest, the middle and the oldest each get
  // removed first, second and last.
  const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const std::string names[] = {"A", "B", "C"};
  for (const auto& order : orders) {
    std::vector<std::string> log;
    THook* hooks[3];
    for (int i = 0; i < 3; ++i) hooks[i] = New<THook>(FForm, names[i], log);
    std::vector<int> alive = {0, 1, 2};
    for (int removed : order) {
      Free(hooks[removed]);
      // With the order {1, 0, 2}, freeing B leaves A and C, and the expected log is C, A; then C
      // alone; then nothing, with the form still reached.
      std::erase(alive, removed);
      FForm->Log.clear();
      log.clear();
      FForm->Perform(WM_USER, 0, 0);
      // The hooks left, newest first, then the form's own handling.
      std::vector<std::string> expected;
      for (auto it = alive.rbegin(); it != alive.rend(); ++it) expected.push_back(names[*it]);
      EXPECT_EQ(log, expected) << "after freeing " << names[removed];
      EXPECT_EQ(FForm->Log, std::vector<std::string>{"form"});
    }
  }
}

TEST_F(QKWindows, AHookThatRemakesItselfOnWindowCreationKeepsTheChainWhole) {
  std::vector<std::string> log;
  THook* sound = New<THook>(FForm, "sound", log);
  sound->RehookOnCreate = true;
  THook* display = New<THook>(FForm, "display", log);
  // Each round destroys and creates the window, which sends WM_CREATE through both hooks. In the
  // first round display is on top; sound then rehooks above it and stays there.
  for (int i = 0; i < 3; ++i) FForm->RecreateWnd();
  EXPECT_EQ(sound->Creates, 3);
  EXPECT_EQ(display->Creates, 3);
  FForm->Perform(WM_USER, 0, 0);
  // The remade hook now stands above the display's.
  EXPECT_EQ(log, (std::vector<std::string>{"sound", "display"}));
  // The link freed here is the third replacement, not the one made by the constructor, so it must
  // come out without taking display along.
  Free(sound);
  log.clear();
  FForm->Perform(WM_USER, 0, 0);
  EXPECT_EQ(log, std::vector<std::string>{"display"});
  Free(display);
  FForm->Log.clear();
  FForm->Perform(WM_USER, 0, 0);
  EXPECT_EQ(FForm->Log, std::vector<std::string>{"form"});
}

// The frame timer

TEST_F(QKWindows, TheTimerFiresOncePerIntervalWithTheLagCount) {
  TQKTimer* timer = RunningTimer(1000);
  // 300 calls of 10 ms make 3000 ms, which is three intervals of 1000; the calls in between must
  // not fire.
  for (int i = 0; i < 300; ++i) Idle(10);
  EXPECT_EQ(FForm->Lags, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(timer->FrameRate(), 1);
  // 3500 / 1000 gives 3 whole intervals, reported as one call with lag 3 and not as three calls.
  Idle(3500);  // a pause: one call, three intervals late
  EXPECT_EQ(FForm->Lags, (std::vector<std::int32_t>{1, 1, 1, 3}));
  // Through the application's loop: the idle handler keeps it from waiting.
  AdvanceClock(1000);
  Application->HandleMessage();
  EXPECT_EQ(FForm->Lags.size(), 5u);
}

TEST_F(QKWindows, WithIntervalZeroEveryIdleCallFiresWithTheElapsedTime) {
  TQKTimer* timer = RunningTimer(0);
  // No time has passed, yet the reported value is 1: the elapsed time has a lower limit of 1.
  Idle(0);
  Idle(7);
  Idle(250);
  EXPECT_EQ(FForm->Lags, (std::vector<std::int32_t>{1, 7, 250}));
  EXPECT_EQ(timer->FrameRate(), 0);  // no second measured yet
  // 0 + 7 + 250 + 1743 = 2000 ms, the first call at which a full second has gone by, so the rate
  // is worked out here.
  Idle(1743);
  EXPECT_EQ(timer->FrameRate(), 2);  // 4 calls in 2000 ms
  // Rounded half to even: 1 call in 2 s is 0.5 -> 0, 3 calls 1.5 -> 2.
  Idle(2000);
  EXPECT_EQ(timer->FrameRate(), 0);
  // 999 ms is short of a second, so the count goes on: 999 + 0 + 1001 = 2000 ms with three calls.
  Idle(999);
  Idle(0);
  Idle(1001);
  EXPECT_EQ(timer->FrameRate(), 2);
  // Stopped, it keeps the last rate.
  timer->SetEnabled(false);
  EXPECT_FALSE(Application->OnIdle());
  EXPECT_EQ(timer->FrameRate(), 2);
}

TEST_F(QKWindows, IntervalsOf2To31AndMoreStoreZero) {
  TQKTimer* timer = New<TQKTimer>(FForm);
  EXPECT_EQ(timer->Interval(), 1000u);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_TRUE(timer->ActiveOnly());
  EXPECT_FALSE(Application->OnIdle());  // made by code: not started
  // 2^31 is the lowest value turned into zero and 0xFFFFFFFF the highest a 32-bit interval can
  // hold, so both ends of the range are covered.
  timer->SetInterval(0x80000000u);
  EXPECT_EQ(timer->Interval(), 0u);
  timer->SetInterval(0xFFFFFFFFu);
  EXPECT_EQ(timer->Interval(), 0u);
}

class TIdleOwner : public TObject {
  QK_CLASS(TIdleOwner, TObject)
public:
  // Does nothing; the test just needs a handler it can compare with the one installed.
  void Idle(TObject*, bool&) {}

protected:
  ~TIdleOwner() override = default;
};

TEST_F(QKWindows, TimersShareTheOneIdleEvent) {
  TOwned<TIdleOwner> program = NewOwned<TIdleOwner>();
  Application->SetOnIdle(Method<&TIdleOwner::Idle>(program.get()));
  TQKTimer* first = RunningTimer(10);
  EXPECT_NE(Application->OnIdle(), Method<&TIdleOwner::Idle>(program.get()));  // the program's is lost
  // Starting the second timer overwrites the first one's handler, as the first did with the
  // program's. Both log to the same form, so a single lag proves that one of them ran.
  TQKTimer* second = RunningTimer(10);
  Idle(10);
  EXPECT_EQ(FForm->Lags.size(), 1u);  // the last resumed one runs
  first->SetEnabled(false);           // suspending either clears the event
  EXPECT_FALSE(Application->OnIdle());
  // Enabled is the timer's own setting and stays true, although no idle call reaches it any more.
  EXPECT_TRUE(second->Enabled());
}

class TActivationLog : public TObject {
  QK_CLASS(TActivationLog, TObject)
public:
  std::vector<std::string> Log;
  void Activated(TObject*) { Log.push_back("activate"); }
  void Deactivated(TObject*) { Log.push_back("deactivate"); }

protected:
  ~TActivationLog() override = default;
};

TEST_F(QKWindows, ActiveOnlyFollowsTheApplicationsActivation) {
  TOwned<TActivationLog> events = NewOwned<TActivationLog>();
  TQKTimer* timer = RunningTimer(10);
  timer->OnActivate = Method<&TActivationLog::Activated>(events.get());
  timer->OnDeactivate = Method<&TActivationLog::Deactivated>(events.get());
  ASSERT_TRUE(Application->Active());
  timer->SetActiveOnly(false);
  timer->SetActiveOnly(true);  // while active: still running
  EXPECT_TRUE(Application->OnIdle());

  Deactivate();
  EXPECT_FALSE(Application->OnIdle());
  // 100 ms pass while suspended. Had the measure not restarted on activation, the next call would
  // report (100 + 10) / 10 = 11 instead of 1.
  Idle(100);
  EXPECT_TRUE(FForm->Lags.empty());
  Activate();
  EXPECT_TRUE(Application->OnIdle());
  Idle(10);
  EXPECT_EQ(FForm->Lags, std::vector<std::int32_t>{1});  // resuming restarted the measure

  // Clearing ActiveOnly while suspended lets the timer run at once.
  Deactivate();
  EXPECT_FALSE(Application->OnIdle());
  timer->SetActiveOnly(false);
  EXPECT_TRUE(Application->OnIdle());
  Activate();
  Deactivate();
  EXPECT_TRUE(Application->OnIdle());  // no longer suspended by deactivation

  // The events come for every change, whether the timer runs or not.
  timer->SetEnabled(false);
  Activate();
  // Three deactivations and three activations, the last of them with the timer disabled.
  EXPECT_EQ(events->Log, (std::vector<std::string>{"deactivate", "activate", "deactivate", "activate", "deactivate",
                                                   "activate"}));
  // Activation resumes a timer that is enabled; it does not start a disabled one.
  EXPECT_FALSE(Application->OnIdle());
}

TEST_F(QKWindows, ATimerReadFromAFormFileStartsAfterLoadingAndStoresEverything) {
  const std::string text =
      "object Main: TLogForm\n"
      "  object Timer: TQKTimer\n"
      "    ActiveOnly = False\n"
      "    Enabled = True\n"
      "    Interval = 50\n"
      "    OnTimer = TimerTimer\n"
      "  end\n"
      "end\n";
  // The reader looks up TQKTimer by its class name, so it must be registered first. The form needs
  // no registration because it is passed in as the root.
  RegisterClass(ClassOf<TQKTimer>());
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  // The conversion leaves the position at the end of the data; reading has to begin at the start.
  binary->SetPosition(0);
  binary->ReadComponent(FForm);
  ASSERT_NE(FForm->FTimer, nullptr);
  EXPECT_EQ(FForm->FTimer->Interval(), 50u);
  EXPECT_TRUE(Application->OnIdle());  // Loaded started it
  Idle(50);
  EXPECT_EQ(FForm->Lags, std::vector<std::int32_t>{1});

  // Every property is written, defaults included.
  TQKTimer* plain = New<TQKTimer>(FForm);
  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(plain);
  written->SetPosition(0);
  TOwned<TStringStream> back = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(written.get(), back.get());
  EXPECT_NE(back->DataString().find("ActiveOnly = True"), std::string::npos) << back->DataString();
  EXPECT_NE(back->DataString().find("Enabled = True"), std::string::npos);
  EXPECT_NE(back->DataString().find("Interval = 1000"), std::string::npos);
  // Undoes the registration made above, which is not tied to the fixture.
  UnRegisterClass(ClassOf<TQKTimer>());
}

// The taskbar form

class TGameForm : public TQKForm {
  QK_CLASS(TGameForm, TQKForm)
public:
  using TQKForm::TQKForm;

protected:
  ~TGameForm() override = default;
};

TEST_F(QKWindows, TaskbarFormsTakeTheApplicationsButtonWhileTheyLive) {
  HWND app = Application->Handle();
  EXPECT_FALSE(GetWindowLongA(app, GWL_EXSTYLE) & LONG(WS_EX_TOOLWINDOW));
  TGameForm* first = New<TGameForm>(Application, CreateNew);
  TGameForm* second = New<TGameForm>(Application, CreateNew);
  // Creating the forms is enough; neither has been shown yet. The tool window style is what takes
  // the application's own button off the taskbar.
  EXPECT_TRUE(GetWindowLongA(app, GWL_EXSTYLE) & LONG(WS_EX_TOOLWINDOW));
  first->SetCaption("Game");
  first->SetBounds(0, 0, 320, 240);
  first->Show();
  EXPECT_TRUE(GetWindowLongA(first->Handle(), GWL_EXSTYLE) & LONG(WS_EX_APPWINDOW));
  THostWindow host = HostOf("Game");
  ASSERT_NE(host, 0u);
  EXPECT_TRUE(HeadlessHost().Window(host)->Info.Taskbar);  // owned, yet in the taskbar
  // One taskbar form is still alive, so the application's button must stay hidden until the second
  // is freed too.
  Free(first);
  EXPECT_TRUE(GetWindowLongA(app, GWL_EXSTYLE) & LONG(WS_EX_TOOLWINDOW));
  Free(second);
  EXPECT_FALSE(GetWindowLongA(app, GWL_EXSTYLE) & LONG(WS_EX_TOOLWINDOW));
}

TEST_F(QKWindows, ATaskbarFormMinimisesItselfNotTheApplication) {
  // The main form, read from its form resource: a plain form would
  // minimise the whole application.
  TGameForm* game = nullptr;
  // The first form made through CreateForm becomes the main form. The fixture's form was made with
  // New and does not count.
  Application->CreateForm(ClassOf<TGameForm>(), game);
  ASSERT_EQ(Application->MainForm(), game);
  EXPECT_EQ(game->Caption(), "Game");
  game->Show();
  // The same command the window's minimise button sends, so the form's own handling of it is
  // tested.
  SendMessageA(game->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(game->Handle()));
  EXPECT_EQ(game->WindowState(), wsMinimized);
  EXPECT_FALSE(IsIconic(Application->Handle()));
  EXPECT_TRUE(IsWindowVisible(FForm->Handle()));  // the other forms stay
}

TEST_F(QKWindows, ATaskbarFormStoresAndRestoresItsPlacementOnce) {
  TGameForm* game = New<TGameForm>(Application, CreateNew);
  game->SetCaption("Game");
  game->SetBounds(30, 40, 320, 240);
  game->Show();
  game->RestoreWindow();  // nothing stored: nothing happens
  EXPECT_EQ(game->BoundsRect(), Bounds(30, 40, 320, 240));
  game->StoreWindow();
  // Changes both the bounds and the window state, so that restoring has to undo the maximising as
  // well as the move.
  game->SetBounds(100, 100, 50, 50);
  game->SetWindowState(wsMaximized);
  game->RestoreWindow();
  EXPECT_FALSE(IsZoomed(game->Handle()));
  RECT rect;
  // Asks the window itself, not the form's properties. Bounds takes width and height, so the
  // expected rectangle runs from (30, 40) to (350, 280).
  GetWindowRect(game->Handle(), &rect);
  EXPECT_EQ(rect, Bounds(30, 40, 320, 240));
  game->SetBounds(5, 5, 60, 60);
  // The first restore consumed the stored placement, so this one must leave the new bounds alone.
  game->RestoreWindow();  // used up
  GetWindowRect(game->Handle(), &rect);
  EXPECT_EQ(rect, Bounds(5, 5, 60, 60));
}

}  // namespace
