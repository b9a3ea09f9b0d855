// Controls: messages through WindowProc and its hooks, windows made, remade
// and moved, painting, the mouse and the keyboard, aligned children. Every
// test runs on the headless host with Application made for it.

#include "platform/vcl/Controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"

namespace controls_test {

// A control with a window that records what reaches its own WndProc.
class TProbe : public TCustomControl {
  QK_CLASS(TProbe, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  std::vector<std::string>* Log = nullptr;  // WM_USER arrivals, for hook order
  // Goes up once for each WM_CREATE, so it tells how many times this control's window has been
  // made: 1 after the first Handle(), 2 after one RecreateWnd.
  int Creates = 0;
  int Paints = 0;
  LRESULT UserResult = 0;

protected:
  ~TProbe() override = default;
  // WM_USER ends here and does not go on to the inherited procedure, so "own" is the last entry a
  // message leaves in the log after any hooks that passed it on. WM_CREATE is counted and still
  // handed on, because the inherited code has to handle it.
  void WndProc(TMessage& message) override {
    if (message.Msg == WM_CREATE) ++Creates;
    if (message.Msg == WM_USER) {
      if (Log) Log->push_back("own");
      message.Result = UserResult;
      return;
    }
    inherited::WndProc(message);
  }
  // Draws nothing; the tests need only the number of calls.
  void Paint() override { ++Paints; }
};

// A control without a window, painted by its parent.
class TSpot : public TGraphicControl {
  QK_CLASS(TSpot, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  int Paints = 0;

protected:
  ~TSpot() override = default;
  void Paint() override { ++Paints; }
};

// A control with a window that publishes Align, as descendants do, and
// counts its alignments.
class TAlignPanel : public TCustomControl {
  QK_CLASS(TAlignPanel, TCustomControl)
  QK_PUBLISHED
public:
  using TCustomControl::TCustomControl;
  int Alignments = 0;

protected:
  ~TAlignPanel() override = default;
  // Counts first and then lets the inherited code place the children, so the layout is the real
  // one and the count includes an alignment that is still running.
  void AlignControls(TRect& rect) override {
    ++Alignments;
    inherited::AlignControls(rect);
  }
};

// The table that makes Align known by name, which is what lets a form file say "Align = alTop" for
// this class. Both objects are static because the function returns a reference and the table is
// read after the call returns.
const TPublished& TAlignPanel::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TAlignPanel::Align, &TAlignPanel::SetAlign>("Align").Default(alNone),
  };
  static constexpr TPublished published{properties};
  return published;
}

// An aligned child that insists on its own height whenever its window is sized.
class TStubborn : public TCustomControl {
  QK_CLASS(TStubborn, TCustomControl)
public:
  using TCustomControl::TCustomControl;
  static constexpr std::int32_t kHeight = 33;
  int Sizes = 0;

protected:
  ~TStubborn() override = default;
  // The inherited procedure runs first so that Height() already tells the new size when it is
  // compared. SetHeight can bring a nested WM_SIZE; that one finds the height at 33 and goes no
  // further. Sizes is raised for each WM_SIZE, before the height is looked at, and the limit of
  // 100 ends the exchange if the parent keeps putting its own height back.
  void WndProc(TMessage& message) override {
    inherited::WndProc(message);
    if (message.Msg == WM_SIZE && ++Sizes < 100 && Height() != kHeight) SetHeight(kHeight);
  }
};

// Hooks a control the way components do: saves the old procedure, installs
// its own, calls the old one, and puts the old one back when freed.
class THook : public TObject {
  QK_CLASS(THook, TObject)
public:
  // The old procedure has to be read before the new one is set: the other way round FOld would be
  // Hooked itself and the first message would call it without end. The control and the log are
  // borrowed and must outlive the hook.
  THook(TControl* control, std::string name, std::vector<std::string>* log)
      : FControl(control), FName(std::move(name)), FLog(log) {
    FOld = control->WindowProc();
    control->SetWindowProc(Method<&THook::Hooked>(this));
  }
  // Logs before it calls the old procedure, so with two hooks the entries run from the last
  // installed to the first and then to the control's own.
  void Hooked(TMessage& message) {
    if (message.Msg == WM_USER) FLog->push_back(FName);
    FOld(message);
  }

protected:
  // Hands back the procedure saved at construction, whether or not another hook has been installed
  // since. It uses the control, so a hook has to be freed before the control it sits on.
  ~THook() override { FControl->SetWindowProc(FOld); }

private:
  TControl* FControl;
  std::string FName;
  std::vector<std::string>* FLog;
  TWndMethod FOld;
};

// A hook that, inside the WM_CREATE it passes on, frees itself and makes
// its successor, as a component does that starts afresh with a new window.
class TRenewingHook : public TObject {
  QK_CLASS(TRenewingHook, TObject)
public:
  // The caller's pointer is taken by reference and kept as one, so the caller can follow which
  // hook is alive while hooks replace each other. That pointer variable must outlive every hook in
  // the chain.
  TRenewingHook(TControl* control, TRenewingHook*& current, int generation, std::vector<std::string>* log)
      : FControl(control), FCurrent(current), FGeneration(generation), FLog(log) {
    current = this;
    FOld = control->WindowProc();
    control->SetWindowProc(Method<&TRenewingHook::Hooked>(this));
  }
  int Generation() const { return FGeneration; }
  // The old procedure runs first, so the control has dealt with its WM_CREATE before the hook is
  // replaced. A WM_USER is logged with the generation, which shows whether the newest hook is the
  // one in place.
  void Hooked(TMessage& message) {
    if (message.Msg == WM_USER) FLog->push_back("hook " + IntToStr(FGeneration));
    FOld(message);
    if (message.Msg == WM_CREATE) {
      // Everything the successor needs is copied to locals, since no member may be touched once
      // Free(this) has run. The reference binds to the caller's pointer and not to the member, so
      // it stays good after the hook is gone.
      TControl* control = FControl;
      TRenewingHook*& current = FCurrent;
      int next = FGeneration + 1;
      std::vector<std::string>* log = FLog;
      // Freeing comes before making: the destructor puts the old procedure back, and the new hook
      // then saves that one. Made first, the successor would have saved the procedure of a hook
      // about to go.
      Free(this);
      New<TRenewingHook>(control, current, next, log);
    }
  }

protected:
  ~TRenewingHook() override {
    FControl->SetWindowProc(FOld);
    // Clears the caller's pointer only while it still names this hook, so a pointer that has moved
    // on to another hook is left as it is.
    if (FCurrent == this) FCurrent = nullptr;
  }

private:
  TControl* FControl;
  TRenewingHook*& FCurrent;
  int FGeneration;
  std::vector<std::string>* FLog;
  TWndMethod FOld;
};

// What the events of a control report.
class TRecorder : public TObject {
  QK_CLASS(TRecorder, TObject)
public:
  std::vector<std::string> Log;

  // Gives "?" for a null sender and for one that is not a component, since the cast yields null in
  // both cases.
  static std::string Describe(TObject* sender) {
    auto* component = dynamic_cast<TComponent*>(sender);
    return component ? component->Name() : "?";
  }
  // Each flag name is followed by a space, so the text can stand directly before the coordinates:
  // "ssShift ssLeft 5,6" with two flags and plain "5,6" with none.
  static std::string Shift(TShiftState shift) {
    std::string s;
    for (TShiftStateFlag flag : shift) s += std::string(EnumInfo<TShiftStateFlag>().NameOf(flag)) + " ";
    return s;
  }
  void MouseDown(TObject* sender, TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
    Log.push_back(Format("%s down %s %s%d,%d", {Describe(sender), EnumInfo<TMouseButton>().NameOf(button),
                                                   Shift(shift), x, y}));
  }
  // Leaves the shift state out of the entry, so the expected texts for a release hold just the
  // button and the place.
  void MouseUp(TObject* sender, TMouseButton button, TShiftState, std::int32_t x, std::int32_t y) {
    Log.push_back(Format("%s up %s %d,%d", {Describe(sender), EnumInfo<TMouseButton>().NameOf(button), x, y}));
  }
  void MouseMove(TObject* sender, TShiftState, std::int32_t x, std::int32_t y) {
    Log.push_back(Format("%s move %d,%d", {Describe(sender), x, y}));
  }
  void Click(TObject* sender) { Log.push_back(Describe(sender) + " click"); }
  void DblClick(TObject* sender) { Log.push_back(Describe(sender) + " dblclick"); }
  // The key is written in hex and the shift text comes last, so 'A' with no shift keys gives
  // "keydown 41 " with a space at the end. The expected texts have to keep that space.
  void KeyDown(TObject* sender, WORD& key, TShiftState shift) {
    Log.push_back(Format("%s keydown %x %s", {Describe(sender), key, Shift(shift)}));
  }
  void KeyPress(TObject* sender, char& key) { Log.push_back(Describe(sender) + " keypress " + key); }

  // Sets just the button and click events; a test that wants moves or keys sets those itself. One
  // recorder can watch several controls, since each entry begins with the sender's name and they
  // all land in one log in order of arrival.
  void Watch(TControl* control) {
    control->SetOnMouseDown(Method<&TRecorder::MouseDown>(this));
    control->SetOnMouseUp(Method<&TRecorder::MouseUp>(this));
    control->SetOnClick(Method<&TRecorder::Click>(this));
    control->SetOnDblClick(Method<&TRecorder::DblClick>(this));
  }

protected:
  ~TRecorder() override = default;
};

class ControlsTest : public ::testing::Test {
protected:
  // The host and the clock are chosen before the units are started, because the form below needs
  // the Application that comes with them. Many expected numbers in the tests come from this form:
  // its corner at (100, 80) and its size of 400 by 300.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit});
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetName("Form");
    FForm->SetCaption("Controls");
    FForm->SetBounds(100, 80, 400, 300);
  }
  void TearDown() override { FUnits.reset(); }  // frees the application and its forms

  // The form owns each probe whatever its parent is, so a test need not free it. The bounds are
  // set before the parent, so the probe already has its place when it joins the parent.
  TProbe* NewProbe(TWinControl* parent, std::string_view name, TRect bounds) {
    TProbe* probe = New<TProbe>(FForm);
    probe->SetName(name);
    probe->SetBoundsRect(bounds);
    probe->SetParent(parent);
    return probe;
  }

  // The host's window of a shown top-level window, found by its title.
  static THostWindow HostWindowOf(std::string_view title) {
    // Goes by the title, so it relies on the caption "Controls" given in SetUp and on the form
    // having been shown.
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == title) return window;
    }
    // 0 stands for no such window; the tests assert against it before they send events there.
    return 0;
  }

  // Optional so that the units start inside SetUp, after the host is chosen, and stop inside
  // TearDown instead of with the fixture's other members.
  std::optional<TUnitScope> FUnits;
  // Owned by Application, so it is gone once TearDown has run and is not freed here.
  TForm* FForm = nullptr;
  // Lives until the fixture is destroyed, which is after TearDown has freed the controls whose
  // events point at it.
  TOwned<TRecorder> FRecorder = NewOwned<TRecorder>();
};

TEST_F(ControlsTest, WindowMessagesReachTheWindowProcOfTheControlThatOwnsTheWindow) {
  TProbe* outer = NewProbe(FForm, "Outer", Bounds(0, 0, 100, 100));
  TProbe* inner = NewProbe(outer, "Inner", Bounds(10, 10, 20, 20));
  std::vector<std::string> outerLog, innerLog;
  outer->Log = &outerLog;
  inner->Log = &innerLog;
  // A value other than 0, so that the result seen by SendMessageA can be told from a default one.
  inner->UserResult = 42;

  // Asking for the inner window makes the form's and the outer one's first.
  HWND innerWindow = inner->Handle();
  EXPECT_TRUE(FForm->HandleAllocated());
  EXPECT_EQ(GetParent(innerWindow), outer->Handle());
  EXPECT_EQ(GetParent(outer->Handle()), FForm->Handle());
  EXPECT_EQ(FindControl(innerWindow), inner);
  // One WM_CREATE although the parents' windows were made on the way.
  EXPECT_EQ(inner->Creates, 1);

  EXPECT_EQ(SendMessageA(innerWindow, WM_USER, 0, 0), 42);  // the handler's Result comes back
  EXPECT_EQ(innerLog, std::vector<std::string>{"own"});
  EXPECT_TRUE(outerLog.empty());

  // A posted message waits in the queue, so the log is filled by ProcessMessages and not by this
  // call. The inner probe's message above was sent and handled at once.
  PostMessageA(outer->Handle(), WM_USER, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(outerLog, std::vector<std::string>{"own"});
  EXPECT_EQ(inner->Perform(WM_USER), 42);  // Perform goes through the same WindowProc
}

// Freeing the last hook first unwinds the chain in reverse. Freeing the first one takes out the
// middle of the chain while the second hook still has it as its old procedure; the second is then
// expected to reach the probe's own handler directly.
TEST_F(ControlsTest, HooksSeeMessagesFirstAndCanBeRemovedInEitherOrder) {
  struct TCase {
    const char* Name;
    int FirstRemoved;  // 0: the hook installed first, 1: the one installed last
    std::vector<std::string> AfterFirstRemoval;
  };
  const TCase cases[] = {
      {"last installed first", 1, {"first", "own"}},
      {"first installed first", 0, {"second", "own"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> log;
    TProbe* probe = NewProbe(FForm, "", Bounds(0, 0, 50, 50));
    probe->Log = &log;
    // The entries of a braced list are evaluated from left to right, so "first" is surely
    // installed before "second" and index 1 is the outer hook.
    THook* hooks[2] = {New<THook>(probe, "first", &log), New<THook>(probe, "second", &log)};

    SendMessageA(probe->Handle(), WM_USER, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "own"}));

    log.clear();
    Free(hooks[c.FirstRemoved]);
    SendMessageA(probe->Handle(), WM_USER, 0, 0);
    EXPECT_EQ(log, c.AfterFirstRemoval);

    log.clear();
    // 1 - FirstRemoved is the index of the hook still in place: 0 after 1, and 1 after 0.
    Free(hooks[1 - c.FirstRemoved]);
    probe->Perform(WM_USER);
    EXPECT_EQ(log, std::vector<std::string>{"own"});
    // Freed inside the loop, after both hooks, because their destructors reach into the probe and
    // because the probe holds a pointer to this round's log.
    Free(probe);
  }
}

TEST_F(ControlsTest, RecreateWndSendsWmCreateAgainToAHookThatRenewsItselfThere) {
  std::vector<std::string> log;
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(0, 0, 50, 50));
  TProbe* child = NewProbe(probe, "Child", Bounds(5, 5, 10, 10));
  probe->Log = &log;
  // The window is made before the hook is installed, so the hook does not see this first WM_CREATE
  // and is still generation 1 when the loop starts.
  HWND first = probe->Handle();
  TRenewingHook* hook = nullptr;
  // The returned pointer is not needed: the constructor stores the hook in the variable passed to
  // it, and each successor does the same.
  New<TRenewingHook>(probe, hook, 1, &log);

  // Starts at 2 because one window and one hook exist already. The first RecreateWnd then brings
  // the probe's count, the child's count and the generation to 2, the next one to 3.
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE(round);
    probe->RecreateWnd();
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->Generation(), round);
    EXPECT_EQ(probe->Creates, round);
    EXPECT_EQ(child->Creates, round);  // the child's window is made again too
    EXPECT_TRUE(child->HandleAllocated());
    EXPECT_EQ(GetParent(child->Handle()), probe->Handle());
    log.clear();
    SendMessageA(probe->Handle(), WM_USER, 0, 0);
    // Just one hook entry: the earlier generations put the old procedure back as they went, so
    // they no longer see the message.
    EXPECT_EQ(log, (std::vector<std::string>{"hook " + IntToStr(round), "own"}));
  }
  EXPECT_FALSE(IsWindow(first));
  Free(hook);
  log.clear();
  probe->Perform(WM_USER);
  EXPECT_EQ(log, std::vector<std::string>{"own"});
}

TEST_F(ControlsTest, BoundsGoToTheWindowAndComeBackFromIt) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(10, 20, 100, 50));
  HWND window = probe->Handle();
  RECT client;
  GetClientRect(window, &client);
  // Bounds takes a corner with a width and a height, while Rect takes two corners. A client
  // rectangle starts at (0, 0), so its right and bottom are the width and the height.
  EXPECT_EQ(client, Rect(0, 0, 100, 50));
  POINT at{0, 0};
  MapWindowPoints(window, FForm->Handle(), &at, 1);
  EXPECT_EQ(at, Point(10, 20));
  // The form's corner plus the probe's place in it: 100 + 10 and 80 + 20.
  EXPECT_EQ(probe->ClientOrigin(), Point(110, 100));  // the form's client area starts at (100, 80)

  probe->SetBounds(30, 40, 60, 70);
  // MapWindowPoints writes its result into the point it is given, so the point is set back to (0,
  // 0) before it is used again.
  MapWindowPoints(window, FForm->Handle(), &(at = {0, 0}), 1);
  GetClientRect(window, &client);
  EXPECT_EQ(at, Point(30, 40));
  EXPECT_EQ(client, Rect(0, 0, 60, 70));

  MoveWindow(window, 5, 6, 70, 80, TRUE);  // the window system moves the window
  EXPECT_EQ(probe->BoundsRect(), Bounds(5, 6, 70, 80));
  EXPECT_EQ(probe->ClientWidth(), 70);
  EXPECT_EQ(probe->ClientHeight(), 80);

  // A top-level window in screen coordinates, moved by the user through the host.
  FForm->Show();
  RECT r;
  GetWindowRect(FForm->Handle(), &r);
  EXPECT_EQ(r, Bounds(100, 80, 400, 300));
  THostWindow host = HostWindowOf("Controls");
  ASSERT_NE(host, 0u);
  // A move and a resize are separate host events, each carrying one half of the bounds. The form
  // has taken both once the queue has been worked off: the place (150, 90) from the first and the
  // size 320 by 200 from the second.
  THostEvent moved{THostEvent::Moved, host};
  moved.X = 150;
  moved.Y = 90;
  HeadlessHost().Inject(moved);
  THostEvent resized{THostEvent::Resized, host};
  resized.Width = 320;
  resized.Height = 200;
  HeadlessHost().Inject(resized);
  Application->ProcessMessages();
  EXPECT_EQ(FForm->BoundsRect(), Bounds(150, 90, 320, 200));
}

TEST_F(ControlsTest, VisibleAndEnabledFollowToTheWindow) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(0, 0, 50, 50));
  FForm->Show();
  HWND window = probe->Handle();
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(probe->Showing());
  probe->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(probe->Showing());
  // Disabled while hidden, so the test also shows that the two states reach the window
  // independently of each other.
  probe->SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(window));
  probe->SetEnabled(true);
  probe->SetVisible(true);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(IsWindowEnabled(window));

  // A hidden form hides its children with it; they stay Visible.
  FForm->Hide();
  EXPECT_FALSE(probe->Showing());
  // Visible is the control's own wish, while Showing depends on its parents too, so hiding the
  // form changes only the second.
  EXPECT_TRUE(probe->Visible());
}

// Covers three ways: a caption set before there is a window is given to it when it is made, a
// later one is passed on to the live window, and text set on the window directly is what Caption()
// then returns.
TEST_F(ControlsTest, CaptionReachesTheWindowAndTheWindowsTextTheCaption) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(0, 0, 50, 50));
  probe->SetCaption("before");
  HWND window = probe->Handle();
  char text[32];
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "before");
  probe->SetCaption("after");
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "after");
  SetWindowTextA(window, "outside");
  EXPECT_EQ(probe->Caption(), "outside");
}

// The three visible controls lie apart, at 0 to 50, 100 to 150 and 200 to 300 across, so painting
// one need not touch another. The hidden spot shares the place of the left one, which shows that
// it is skipped for being hidden and not for lying outside the area.
TEST_F(ControlsTest, PaintRunsForInvalidatedControlsAndGraphicChildrenWithinThePaintedArea) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(200, 0, 100, 100));
  TSpot* left = New<TSpot>(FForm);
  left->SetBounds(0, 0, 50, 50);
  left->SetParent(FForm);
  TSpot* right = New<TSpot>(FForm);
  right->SetBounds(100, 0, 50, 50);
  right->SetParent(FForm);
  TSpot* hidden = New<TSpot>(FForm);
  hidden->SetBounds(0, 0, 50, 50);
  hidden->SetVisible(false);
  hidden->SetParent(FForm);

  FForm->Show();
  Application->ProcessMessages();
  EXPECT_EQ(probe->Paints, 1);
  EXPECT_EQ(left->Paints, 1);
  EXPECT_EQ(right->Paints, 1);
  EXPECT_EQ(hidden->Paints, 0);

  // A graphic control has no window of its own, so this marks its rectangle on the form. The
  // form's next paint covers 0 to 50 across, and the right spot, starting at 100, stays at one
  // paint.
  left->Invalidate();
  Application->ProcessMessages();
  EXPECT_EQ(left->Paints, 2);
  EXPECT_EQ(right->Paints, 1);  // outside the invalid area
  EXPECT_EQ(probe->Paints, 1);

  probe->Repaint();  // painted at once, not at the next message
  EXPECT_EQ(probe->Paints, 2);

  // Showing the control is enough to have it painted; the test makes no call to Invalidate for it.
  hidden->SetVisible(true);
  Application->ProcessMessages();
  EXPECT_EQ(hidden->Paints, 1);
}

// Fixes the order of events as well as their content: a click is reported before the button's
// release and a double click before its press. Only the left button clicks, and the release that
// ends a double click gives no second click.
TEST_F(ControlsTest, MouseMessagesGiveTheMouseEventsAndClicks) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(0, 0, 100, 100));
  FRecorder->Watch(probe);
  HWND window = probe->Handle();
  struct TCase {
    UINT Down, Up;
    WPARAM Keys;
    // Where the button is let go. The probe is 100 wide, so x = 150 is outside and x = 7 inside;
    // every press is at (5, 6).
    LPARAM UpAt;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON | MK_SHIFT, MakeLParam(7, 8),
       {"Probe down mbLeft ssShift ssLeft 5,6", "Probe click", "Probe up mbLeft 7,8"}},
      // Released outside: no click.
      {WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, MakeLParam(150, 8),
       {"Probe down mbLeft ssLeft 5,6", "Probe up mbLeft 150,8"}},
      {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON | MK_CONTROL, MakeLParam(7, 8),
       {"Probe down mbRight ssCtrl ssRight 5,6", "Probe up mbRight 7,8"}},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, MakeLParam(7, 8),
       {"Probe down mbMiddle ssMiddle 5,6", "Probe up mbMiddle 7,8"}},
      {WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, MakeLParam(7, 8),
       {"Probe dblclick", "Probe down mbLeft ssLeft ssDouble 5,6", "Probe up mbLeft 7,8"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected.front());
    FRecorder->Log.clear();
    SendMessageA(window, c.Down, c.Keys, MakeLParam(5, 6));
    SendMessageA(window, c.Up, 0, c.UpAt);
    EXPECT_EQ(FRecorder->Log, c.Expected);
    // The release must give the mouse capture back, also when it comes outside the control;
    // otherwise it would carry over into the next case.
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// The spot sits at (20, 30) and the messages go to the form in the form's coordinates. So (25, 35)
// is reported as 5,5 and (200, 35) as 180,5. The latter is outside the spot's width of 40, yet it
// stays the spot's because the button went down there, and the release there gives no click.
TEST_F(ControlsTest, AGraphicChildGetsTheMouseOverItAndHoldsItUntilRelease) {
  TSpot* spot = New<TSpot>(FForm);
  spot->SetName("Spot");
  spot->SetBounds(20, 30, 40, 40);
  spot->SetParent(FForm);
  FRecorder->Watch(spot);
  // The form is watched too, so that a message given to the wrong control would show up in the log
  // under the form's name.
  FRecorder->Watch(FForm);
  spot->SetOnMouseMove(Method<&TRecorder::MouseMove>(FRecorder.get()));
  HWND window = FForm->Handle();

  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(25, 35));
  EXPECT_EQ(GetCapture(), window);  // the parent's window holds the capture for it
  SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(200, 35));
  SendMessageA(window, WM_LBUTTONUP, 0, MakeLParam(200, 35));
  SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));  // beside it: the form's
  SendMessageA(window, WM_LBUTTONUP, 0, MakeLParam(5, 5));
  EXPECT_EQ(FRecorder->Log, (std::vector<std::string>{
                                "Spot down mbLeft ssLeft 5,5",
                                "Spot move 180,5",
                                "Spot up mbLeft 180,5",
                                "Form down mbLeft ssLeft 5,5",
                                "Form click",
                                "Form up mbLeft 5,5",
                            }));
}

TEST_F(ControlsTest, TheHostsMouseAndKeysReachTheControlUnderTheMouseAndTheFocus) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(50, 40, 100, 100));
  FRecorder->Watch(probe);
  probe->SetOnKeyDown(Method<&TRecorder::KeyDown>(FRecorder.get()));
  probe->SetOnKeyPress(Method<&TRecorder::KeyPress>(FRecorder.get()));
  FForm->Show();
  // Comes after Show because focus needs a visible control.
  probe->SetFocus();
  EXPECT_TRUE(probe->Focused());
  EXPECT_EQ(FForm->ActiveControl(), probe);

  THostWindow host = HostWindowOf("Controls");
  ASSERT_NE(host, 0u);
  // The host gives places in the form's client area: (60, 50) less the probe's corner (50, 40) is
  // the 10,10 in the log.
  THostEvent down{THostEvent::MouseDown, host};
  down.Button = 1;
  down.X = 60;
  down.Y = 50;
  THostEvent up = down;
  up.Kind = THostEvent::MouseUp;
  THostEvent key{THostEvent::KeyDown, host};
  // The host names the key by its capital letter, 0x41, which is what the keydown entry shows.
  // With no Shift held the character that follows is a small "a".
  key.Key = 'A';
  THostEvent keyUp = key;
  keyUp.Kind = THostEvent::KeyUp;
  // The events are queued in this order and handled by the one ProcessMessages call. The key's
  // release leaves no entry, as the recorder has no handler for it.
  for (const THostEvent& event : {down, up, key, keyUp}) HeadlessHost().Inject(event);
  Application->ProcessMessages();
  EXPECT_EQ(FRecorder->Log, (std::vector<std::string>{
                                "Probe down mbLeft ssLeft 10,10",
                                "Probe click",
                                "Probe up mbLeft 10,10",
                                "Probe keydown 41 ",
                                "Probe keypress a",
                            }));
}

TEST_F(ControlsTest, FocusNeedsAVisibleEnabledControlOnAForm) {
  TProbe* probe = NewProbe(FForm, "Probe", Bounds(0, 0, 50, 50));
  FForm->Show();
  probe->SetEnabled(false);
  EXPECT_FALSE(probe->CanFocus());
  // Asking for focus that cannot be had is an error and is not quietly ignored; CanFocus is the
  // way to ask first.
  EXPECT_THROW(probe->SetFocus(), EInvalidOperation);
  probe->SetEnabled(true);
  probe->SetFocus();
  EXPECT_TRUE(probe->Focused());
  // A control that goes takes the form's focus with it.
  Free(probe);
  EXPECT_EQ(FForm->ActiveControl(), nullptr);
  // The keyboard focus falls back to the form's own window when the focused child is freed.
  EXPECT_EQ(GetFocus(), FForm->Handle());

  // The form is this probe's owner but not its parent: an owner settles who frees a control, a
  // parent where its window goes.
  TProbe* orphan = New<TProbe>(FForm);
  orphan->SetName("Orphan");
  EXPECT_THROW(orphan->Handle(), EInvalidOperation);  // a child window needs a parent
}

TEST_F(ControlsTest, ChildrenAreListedInZOrderAndFreedWithTheirParent) {
  TProbe* panel = NewProbe(FForm, "Panel", Bounds(0, 0, 100, 100));
  TSpot* a = New<TSpot>(nullptr);  // owned by nobody: the parent frees it
  a->SetParent(panel);
  TSpot* b = New<TSpot>(FForm);
  b->SetParent(panel);
  ASSERT_EQ(panel->ControlCount(), 2);
  EXPECT_EQ(panel->Controls(0), a);
  a->BringToFront();
  // The front control is last in the list, so bringing "a" forward moves it from index 0 to 1.
  EXPECT_EQ(panel->Controls(1), a);
  EXPECT_THROW(panel->Controls(2), EListError);
  // Holds through nested parents: "a" is a child of the panel, and the panel of the form.
  EXPECT_TRUE(FForm->ContainsControl(a));

  std::int32_t owned = FForm->ComponentCount();
  Free(panel);
  // Two and not three, since "a" has no owner and was not in the form's count to begin with.
  EXPECT_EQ(FForm->ComponentCount(), owned - 2);  // the panel and b left their owner
  EXPECT_EQ(FForm->ControlCount(), 0);
}

}  // namespace controls_test

namespace controls_test {

struct TAlignedChild {
  TAlign Align;
  TRect Bounds;    // before aligning
  TRect Expected;  // after
  // These defaults let a case leave out the last two values for a visible child without a window.
  bool Visible = true;
  bool Windowed = false;
};

TEST_F(ControlsTest, AlignedChildrenTakeTheEdgesInTurnAndTheClientTheRest) {
  struct TCase {
    const char* Name;
    std::vector<TAlignedChild> Children;  // in z-order
  };
  // The panel is 200 by 100. Tops go first, then bottoms, lefts, rights and the client, whatever
  // the z-order. In the first case the top takes 10 and the bottom 20, leaving 70 in height; the
  // left takes 30 and the right 40, leaving 130 in width. In the last case two tops of 60 reach
  // 120, past the bottom, so what is left has height 0 and not -20.
  const TCase cases[] = {
      {"one of each",
       {{alClient, Bounds(1, 2, 3, 4), Bounds(30, 10, 130, 70)},
        {alRight, Bounds(0, 0, 40, 5), Bounds(160, 10, 40, 70), true, true},
        {alLeft, Bounds(90, 90, 30, 5), Bounds(0, 10, 30, 70)},
        {alBottom, Bounds(0, 0, 5, 20), Bounds(0, 80, 200, 20), true, true},
        {alTop, Bounds(50, 50, 5, 10), Bounds(0, 0, 200, 10)}}},
      {"two tops stacked by their Top, not their z-order",
       {{alTop, Bounds(0, 50, 5, 10), Bounds(0, 20, 200, 10)}, {alTop, Bounds(0, 0, 5, 20), Bounds(0, 0, 200, 20)}}},
      {"two bottoms stacked by their bottom edge",
       {{alBottom, Bounds(0, 80, 5, 20), Bounds(0, 80, 200, 20)},
        {alBottom, Bounds(0, 0, 5, 10), Bounds(0, 70, 200, 10)}}},
      {"lefts by Left, rights by their right edge",
       {{alLeft, Bounds(50, 0, 10, 5), Bounds(20, 0, 10, 100)},
        {alRight, Bounds(150, 0, 10, 5), Bounds(170, 0, 10, 100)},
        {alLeft, Bounds(0, 0, 20, 5), Bounds(0, 0, 20, 100)},
        {alRight, Bounds(180, 0, 20, 5), Bounds(180, 0, 20, 100)}}},
      {"invisible and unaligned children are left alone",
       {{alTop, Bounds(5, 5, 10, 10), Bounds(5, 5, 10, 10), false},
        {alNone, Bounds(5, 6, 7, 8), Bounds(5, 6, 7, 8)},
        {alLeft, Bounds(5, 5, 10, 10), Bounds(5, 5, 10, 10), false, true},
        {alClient, Bounds(1, 2, 3, 4), Bounds(0, 0, 200, 100)}}},
      {"edges taking more than there is leave the client nothing",
       {{alTop, Bounds(0, 0, 5, 60), Bounds(0, 0, 200, 60)},
        {alTop, Bounds(0, 1, 5, 60), Bounds(0, 60, 200, 60)},
        {alLeft, Bounds(0, 0, 30, 5), Bounds(0, 120, 30, 0)},
        {alClient, Bounds(1, 2, 3, 4), Bounds(30, 120, 170, 0)}}},
  };
  // Each case runs first with a panel that has no window and then with one, since the layout must
  // come out the same and the windows must follow it.
  for (bool withWindows : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (withWindows ? ", with windows" : ""));
      TAlignPanel* panel = New<TAlignPanel>(FForm);
      panel->SetBounds(10, 10, 200, 100);
      panel->SetParent(FForm);
      if (withWindows) panel->HandleNeeded();
      std::vector<TControl*> children;
      for (const TAlignedChild& child : c.Children) {
        // The two classes are siblings, so one side of the conditional is cast to the common base
        // to give the expression a type.
        TControl* control = child.Windowed ? static_cast<TControl*>(New<TProbe>(FForm)) : New<TSpot>(FForm);
        control->SetBoundsRect(child.Bounds);
        control->SetVisible(child.Visible);
        control->SetParent(panel);
        // Set last, when the child has its bounds and its parent, so the alignment starts from the
        // bounds the case gives. Nothing after the loop asks for a layout: setting Align is
        // enough.
        control->SetAlign(child.Align);
        children.push_back(control);
      }
      for (std::size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(children[i]->BoundsRect(), c.Children[i].Expected);
        auto* windowed = dynamic_cast<TWinControl*>(children[i]);
        // Spots have no window, and a probe on a panel without a window has not been given one, so
        // there is nothing more to compare.
        if (!windowed || !windowed->HandleAllocated()) continue;
        RECT r;
        GetWindowRect(windowed->Handle(), &r);
        // GetWindowRect gives screen coordinates, and a null source window stands for the screen.
        // A RECT is laid out as two points, so both corners are mapped in one call.
        MapWindowPoints(nullptr, panel->Handle(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r, c.Children[i].Expected);  // the window went there too
      }
      Free(panel);
    }
  }
}

// The header gets its Align before its parent and the body after, so both orders are covered. The
// body starts with the form's 400 by 300 less the header's 30.
TEST_F(ControlsTest, AlignedChildrenFollowTheFormWhenItIsResized) {
  TSpot* header = New<TSpot>(FForm);
  header->SetBounds(0, 0, 10, 30);
  header->SetAlign(alTop);
  header->SetParent(FForm);
  TProbe* body = NewProbe(FForm, "Body", Bounds(0, 0, 10, 10));
  body->SetAlign(alClient);
  EXPECT_EQ(body->BoundsRect(), Bounds(0, 30, 400, 270));
  FForm->Show();
  THostWindow host = HostWindowOf("Controls");
  ASSERT_NE(host, 0u);

  struct TCase {
    const char* Name;
    std::function<void()> Resize;
    TSize Client;
  };
  // The cases build on each other: SetClientWidth keeps the height of 350 from the case before,
  // and restoring brings back the 250 by 150 set by MoveWindow, not the form's first size.
  const TCase cases[] = {
      {"SetBounds", [&] { FForm->SetBounds(100, 80, 500, 350); }, {500, 350}},
      {"SetClientWidth", [&] { FForm->SetClientWidth(450); }, {450, 350}},
      {"the user, through the host",
       [&] {
         THostEvent resized{THostEvent::Resized, host};
         resized.Width = 320;
         resized.Height = 200;
         HeadlessHost().Inject(resized);
         Application->ProcessMessages();
       },
       {320, 200}},
      {"MoveWindow", [&] { MoveWindow(FForm->Handle(), 0, 0, 250, 150, TRUE); }, {250, 150}},
      {"maximised", [&] { FForm->SetWindowState(wsMaximized); }, {1024, 768}},
      {"restored", [&] { FForm->SetWindowState(wsNormal); }, {250, 150}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Resize();
    // Asserted and not just expected, because the bounds below are worked out from this size.
    ASSERT_EQ(FForm->ClientWidth(), c.Client.cx);
    ASSERT_EQ(FForm->ClientHeight(), c.Client.cy);
    EXPECT_EQ(header->BoundsRect(), Bounds(0, 0, c.Client.cx, 30));
    EXPECT_EQ(body->BoundsRect(), Bounds(0, 30, c.Client.cx, c.Client.cy - 30));
    RECT client;
    GetClientRect(body->Handle(), &client);
    EXPECT_EQ(client, Rect(0, 0, c.Client.cx, c.Client.cy - 30));
  }
}

TEST_F(ControlsTest, SiblingsMakeRoomAndTakeItBackAsAlignedChildrenChange) {
  TProbe* body = NewProbe(FForm, "Body", Bounds(0, 0, 10, 10));
  body->SetAlign(alClient);
  TSpot* header = New<TSpot>(FForm);
  header->SetBounds(0, 0, 10, 30);
  header->SetParent(FForm);
  header->SetAlign(alTop);
  const TRect belowHeader = Bounds(0, 30, 400, 270);
  const TRect whole = Bounds(0, 0, 400, 300);
  EXPECT_EQ(body->BoundsRect(), belowHeader);

  struct TCase {
    const char* Name;
    std::function<void()> Change;
    TRect Body;
  };
  // Made in one case and freed in a later one, so the cases capture the variable by reference and
  // must run in order.
  TSpot* footer = nullptr;
  // Each case starts from the state the last one left. The header keeps its height of 50 while it
  // is unaligned, so aligning it again gives the body 250 and not 270. The footer takes 20 from
  // the bottom: 300 - 20 = 280.
  const TCase cases[] = {
      {"header hidden", [&] { header->Hide(); }, whole},
      {"header shown", [&] { header->Show(); }, belowHeader},
      {"header grown", [&] { header->SetHeight(50); }, Bounds(0, 50, 400, 250)},
      {"header unaligned", [&] { header->SetAlign(alNone); }, whole},
      {"header aligned again", [&] { header->SetAlign(alTop); }, Bounds(0, 50, 400, 250)},
      {"header taken off", [&] { header->SetParent(nullptr); }, whole},
      {"footer put on",
       [&] {
         footer = New<TSpot>(FForm);
         footer->SetBounds(0, 0, 10, 20);
         footer->SetAlign(alBottom);
         footer->SetParent(FForm);
       },
       Bounds(0, 0, 400, 280)},
      {"footer freed", [&] { Free(footer); }, whole},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    EXPECT_EQ(body->BoundsRect(), c.Body);
  }
  EXPECT_EQ(header->BoundsRect(), Bounds(0, 0, 400, 50));  // off the form it keeps its last place
  Free(header);
}

// The first child is 10 high, so the second is placed at 10 whatever Top it was given, as long as
// that lies below the first.
TEST_F(ControlsTest, MovingAnAlignedChildPutsItBackWithoutFightingIt) {
  TAlignPanel* panel = New<TAlignPanel>(FForm);
  panel->SetBounds(0, 0, 200, 100);
  panel->SetParent(FForm);
  TProbe* first = NewProbe(panel, "First", Bounds(0, 0, 10, 10));
  first->SetAlign(alTop);
  TProbe* second = NewProbe(panel, "Second", Bounds(0, 50, 10, 20));
  second->SetAlign(alTop);
  // The panel needs a window so that its children get theirs, which MoveWindow and the WM_SIZE
  // handling further on rely on.
  panel->HandleNeeded();

  // Its own height stays, the aligned edges go back: one alignment each time.
  panel->Alignments = 0;
  // Of these four numbers the height of 25 is kept, the Top of 80 serves only to rank the child
  // after its sibling, and the Left and the width give way to the panel's 0 and 200.
  second->SetBounds(70, 80, 30, 25);
  EXPECT_EQ(second->BoundsRect(), Bounds(0, 10, 200, 25));
  EXPECT_EQ(panel->Alignments, 1);
  MoveWindow(second->Handle(), 5, 60, 40, 15, TRUE);  // the window system moves it
  EXPECT_EQ(second->BoundsRect(), Bounds(0, 10, 200, 15));
  RECT r;
  GetClientRect(second->Handle(), &r);
  EXPECT_EQ(r, Rect(0, 0, 200, 15));
  EXPECT_EQ(panel->Alignments, 2);

  // Moved onto its sibling's place it goes before the sibling.
  second->SetTop(0);
  // Both tops now ask for 0, and the child that was moved wins the tie. The other is pushed down
  // by its height of 15.
  EXPECT_EQ(second->BoundsRect(), Bounds(0, 0, 200, 15));
  EXPECT_EQ(first->BoundsRect(), Bounds(0, 15, 200, 10));

  // A child that resizes itself while it is being placed ends the alignment
  // with its own height instead of starting another one.
  TStubborn* stubborn = New<TStubborn>(FForm);
  stubborn->SetParent(panel);
  stubborn->SetAlign(alClient);
  // The tops take 15 + 10 = 25, so the client would get a height of 75. The child answers that
  // size with 33 and keeps it, while its place and width are those of the client area.
  EXPECT_EQ(stubborn->BoundsRect(), Bounds(0, 25, 200, TStubborn::kHeight));
  // Far below the 100 at which the child itself gives up, so the exchange ended on its own.
  EXPECT_LT(stubborn->Sizes, 5);
}

// The form file of an aligned layout: each child gives Align before its bounds.
constexpr std::string_view kAlignedFormText =
    "object AlignForm: TForm\n"
    "  Left = 10\n"
    "  Top = 20\n"
    "  ClientHeight = 200\n"
    "  ClientWidth = 300\n"
    "  object Header: TAlignPanel\n"
    "    Align = alTop\n"
    "    Left = 50\n"
    "    Top = 40\n"
    "    Width = 10\n"
    "    Height = 25\n"
    "  end\n"
    "  object Body: TAlignPanel\n"
    "    Align = alClient\n"
    "    Left = 1\n"
    "    Top = 2\n"
    "    Width = 3\n"
    "    Height = 4\n"
    "    object Status: TAlignPanel\n"
    "      Align = alBottom\n"
    "      Left = 7\n"
    "      Top = 8\n"
    "      Width = 9\n"
    "      Height = 15\n"
    "    end\n"
    "  end\n"
    "end\n";

TEST_F(ControlsTest, AFormReadFromItsFormFileIsAlignedOnceLoaded) {
  // The form text names the class, and reading has to find it by that name to make the children.
  RegisterClasses({ClassOf<TAlignPanel>()});
  TForm* form = New<TForm>(Application, CreateNew);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string(kAlignedFormText));
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(text.get(), binary.get());
  // Writing leaves the stream at its end, so it is set back to the start before the form is read
  // from it.
  binary->SetPosition(0);
  binary->ReadComponent(form);

  auto* header = dynamic_cast<TAlignPanel*>(form->FindComponent("Header"));
  auto* body = dynamic_cast<TAlignPanel*>(form->FindComponent("Body"));
  // Found through the form although it lies inside Body, since the form owns all the components
  // read from its file.
  auto* status = dynamic_cast<TAlignPanel*>(form->FindComponent("Status"));
  ASSERT_NE(header, nullptr);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(header->Align(), alTop);
  EXPECT_EQ(header->BoundsRect(), Bounds(0, 0, 300, 25));
  EXPECT_EQ(body->BoundsRect(), Bounds(0, 25, 300, 175));
  // Measured within Body and not the form: Body is 200 - 25 = 175 high, and 175 - 15 = 160.
  EXPECT_EQ(status->BoundsRect(), Bounds(0, 160, 300, 15));
  // The file gives Align before the bounds, so aligning during the read would have worked with a
  // height not yet known. One alignment after loading sees all the values.
  EXPECT_EQ(body->Alignments, 1);  // not while its children were read

  // And written back, Align is stored by the class that publishes it.
  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(form);
  written->SetPosition(0);
  TOwned<TStringStream> again = NewOwned<TStringStream>("");
  ObjectBinaryToText(written.get(), again.get());
  EXPECT_NE(again->DataString().find("Align = alClient"), std::string::npos) << again->DataString();

  form->SetClientHeight(300);
  // The change passes through two levels: Body grows to 300 - 25 = 275, and its own child moves to
  // 275 - 15 = 260.
  EXPECT_EQ(status->BoundsRect(), Bounds(0, 260, 300, 15));
}

}  // namespace controls_test
