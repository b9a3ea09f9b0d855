/*
 * Scripts the headless host and checks what it records and answers, covering windows and pictures,
 * events, message boxes, the mouse, joysticks and force feedback. Tests put input in with calls
 * such as Inject, MoveMouse and SetJoystickState, then read it back through polling calls or the
 * host's own records. The fixture chooses the host and a virtual clock before each of its tests,
 * so time limits and effect lengths can be checked to the millisecond. Small builders further down
 * make joystick and effect descriptions, so that a case spells out only the values it is about.
 */
#include "platform/host/headless/HeadlessHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace {

class Headless : public ::testing::Test {
protected:
  void SetUp() override {
    // Choosing the host again also drops the joysticks attached to the previous one; the table
    // tests below rely on this between their cases.
    UseHost("headless");
    UseVirtualClock();
  }
  // Hides the global Host() inside the tests, so a plain Host() reaches the headless host's
  // scripting calls. The general one needs the :: in front.
  THeadlessHost& Host() { return HeadlessHost(); }
};

// Programs without a display run headless on real time; only a test switches the clock.
TEST_F(Headless, ChoosingItLeavesTheClockAlone) {
  for (bool isVirtual : {false, true}) {
    // Each clock is set before the host is chosen, so a host that switched the clock either way
    // would fail one of the two passes.
    if (isVirtual) UseVirtualClock(5); else UseRealClock();
    UseHost("headless");
    EXPECT_EQ(ClockIsVirtual(), isVirtual);
    // Compares addresses: the process-wide host must be the very object that HeadlessHost()
    // returns, or scripted input would go to a different host from the one the program reads.
    EXPECT_EQ(&HeadlessHost(), &::Host());
    EXPECT_EQ(::Host().Name(), "headless");
  }
}

// The screen switches to a full-screen window's mode and back; sizes that
// are not modes are refused.
TEST_F(Headless, FullScreenSwitchesTheScreenToTheMode) {
  EXPECT_EQ(Host().DisplayModes(), (std::vector<TSize>{{1024, 768}, {800, 600}, {640, 480}}));
  THostWindow window = Host().CreateWindow({});
  // One pixel off a listed mode is enough to be refused: sizes are matched exactly, not rounded to
  // the nearest mode.
  TSize mode{640, 480}, odd{641, 480};
  EXPECT_FALSE(Host().SetFullScreen(window, &odd));
  EXPECT_FALSE(Host().SetFullScreen(window + 1, &mode));  // no such window
  // Neither refusal may leave the screen half switched, so it still has the size it started with.
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  EXPECT_EQ(Host().Window(window)->FullScreen, mode);
  EXPECT_EQ(Host().ScreenSize(), mode);
  // A null mode means leaving full screen. It empties the window's FullScreen and gives the screen
  // its first size back.
  EXPECT_TRUE(Host().SetFullScreen(window, nullptr));
  EXPECT_EQ(Host().Window(window)->FullScreen, std::nullopt);
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
  // A window that goes away takes the screen's mode with it.
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  Host().DestroyWindow(window);
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
}

TEST_F(Headless, WindowsAreRecordsWithTheirLastPicture) {
  THostWindowInfo info;
  info.Title = "one";
  info.Bounds = Bounds(1, 2, 3, 2);
  // Both windows come from the same description, yet each needs a handle of its own. Handles are
  // not 0, which leaves 0 free to mean no window.
  THostWindow a = Host().CreateWindow(info), b = Host().CreateWindow(info);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  info.Title = "renamed";
  Host().UpdateWindow(a, info);
  EXPECT_EQ(Host().Window(a)->Info.Title, "renamed");
  // Creation does not count as an update: one CreateWindow and one UpdateWindow give 1.
  EXPECT_EQ(Host().Window(a)->Updates, 1);

  // Rows `pitch` bytes apart come back packed.
  const std::uint32_t pixels[] = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
  // The pitch of 16 bytes is four 4-byte pixels, while a row shows three. The fourth of each row,
  // 0xDEAD and 0xBEEF, is padding and must not turn up in the stored picture.
  Host().Present(a, pixels, 3, 2, 16);
  EXPECT_EQ(Host().Window(a)->Pixels, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Host().Window(a)->Presents, 1);

  Host().ActivateWindow(b);
  EXPECT_EQ(Host().Activated(), b);
  Host().DestroyWindow(a);
  // Window() gives null for a handle whose window is gone, so a caller must look before it reads
  // through the pointer.
  EXPECT_EQ(Host().Window(a), nullptr);
  EXPECT_EQ(Host().Windows(), (std::vector<THostWindow>{b}));
  Host().DestroyWindow(b);
}

// A picture presented to be kept is read where it is: what the window shows
// is what it held when presented, whether it changes after PictureChanging
// or is presented again.
TEST_F(Headless, AKeptPictureShowsWhatItHeldWhenPresented) {
  THostWindow window = Host().CreateWindow({});
  std::uint32_t pixels[] = {1, 2, 0xDEAD, 3, 4, 0xBEEF};
  // A pitch of 12 bytes is three pixels for a width of two, so the third of each row is skipped.
  // The host goes on reading this array after the call, so it has to stay alive while the picture
  // is kept.
  Host().PresentKept(window, pixels, 2, 2, 12);
  EXPECT_EQ(Host().Window(window)->Pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  pixels[0] = 7;  // a frame drawn and presented again at once
  Host().PresentKept(window, pixels, 2, 2, 12);
  // Must come before the pixels are written: this is the host's chance to take what it still
  // needs. The 8 stored next is therefore not seen, while the 7 presented before it is.
  Host().PictureChanging(window);
  pixels[1] = 8;
  EXPECT_EQ(Host().Window(window)->Pixels, (std::vector<std::uint32_t>{7, 2, 3, 4}));
  // Two calls to PresentKept make 2; PictureChanging is not counted as a presentation.
  EXPECT_EQ(Host().Window(window)->Presents, 2);
  Host().PresentKept(window, pixels, 2, 2, 12);
  Host().DestroyWindow(window);  // nothing of it is read any more
  EXPECT_EQ(Host().Window(window), nullptr);
}

TEST_F(Headless, InjectedEventsComeOutInOrder) {
  THostEvent event;
  // An empty queue answers false at once instead of waiting.
  EXPECT_FALSE(Host().PollEvent(event));
  for (std::uint32_t key : {1u, 2u}) {
    THostEvent e;
    e.Kind = THostEvent::KeyDown;
    e.Key = key;
    Host().Inject(e);
  }
  ASSERT_TRUE(Host().PollEvent(event));
  EXPECT_EQ(event.Key, 1u);
  ASSERT_TRUE(Host().PollEvent(event));
  EXPECT_EQ(event.Key, 2u);
  EXPECT_FALSE(Host().PollEvent(event));
}

TEST_F(Headless, WaitingEndsWithAnotherThreadsEventOrWake) {
  for (bool wake : {false, true}) {
    SCOPED_TRACE(wake);
    // Read before the thread starts. Read inside the thread, it could already include the wait
    // below, and the thread would then spin for a further one that does not come.
    int before = Host().Waits();
    // Holds back until the main thread has entered WaitEvent, so the event or wake has to end a
    // wait already begun. This needs Waits() to rise when a wait starts: one counted only at its
    // end would leave both threads waiting for each other.
    std::thread other([&] {
      while (Host().Waits() == before) std::this_thread::yield();
      if (wake) {
        Host().Wake();
      } else {
        Host().Inject(THostEvent{});
      }
    });
    Host().WaitEvent(INFINITE);
    // The thread uses the loop's locals by reference, so it must finish before they go out of
    // scope.
    other.join();
    THostEvent event;
    // A wake ends the wait without leaving an event, while an injected event is still there to
    // fetch. Fetching it also empties the queue for the next pass.
    EXPECT_EQ(Host().PollEvent(event), !wake);
  }
  // A wake that came first is not lost.
  Host().Wake();
  // Nothing else would end this wait, so a lost wake shows up as a hang and not as a failed check.
  Host().WaitEvent(INFINITE);
}

TEST_F(Headless, ATimeLimitRunsOutOnTheProcessClock) {
  // With nothing queued, the wait itself moves the virtual clock on by its limit: 500 + 250 = 750.
  UseVirtualClock(500);
  Host().WaitEvent(250);
  EXPECT_EQ(ClockMilliseconds(), 750u);
  Host().Inject(THostEvent{});  // an event waiting: no time passes
  Host().WaitEvent(250);
  EXPECT_EQ(ClockMilliseconds(), 750u);
  THostEvent event;
  Host().PollEvent(event);
}

TEST_F(Headless, MessageBoxesAnswerFromTheQueueThenWithTheDefault) {
  // Answers are button positions counted from 0, so 2 is "Cancel".
  Host().AnswerMessageBox(2);
  std::vector<std::string> buttons{"Yes", "No", "Cancel"};
  EXPECT_EQ(Host().MessageBox("title", "text", buttons, 1, 2), 2);
  // The one queued answer was used up by the first box, so this one gets its default button, 1,
  // which is "No".
  EXPECT_EQ(Host().MessageBox("again", "more", buttons, 1, 2), 1);
  // Stops the test if a box was not recorded, as the checks below index both entries.
  ASSERT_EQ(Host().MessageBoxes().size(), 2u);
  EXPECT_EQ(Host().MessageBoxes()[0].Title, "title");
  EXPECT_EQ(Host().MessageBoxes()[0].Text, "text");
  EXPECT_EQ(Host().MessageBoxes()[0].Buttons, buttons);
  EXPECT_EQ(Host().MessageBoxes()[1].DefaultButton, 1);
  EXPECT_EQ(Host().MessageBoxes()[1].CancelButton, 2);
}

// The mouse's motion and its wheel's turn add up between looks and start
// again from nothing after each; the buttons stay as set.
TEST_F(Headless, MouseMotionIsWhatMovedSinceTheLastLook) {
  // One step of the script: what happens before a look, and what that look must report.
  struct TLook {
    std::vector<std::pair<std::int32_t, std::int32_t>> Moves;
    std::vector<std::int32_t> Spins;
    std::uint32_t Buttons;
    THostMouseMotion Expected;
  };
  // The rows run in order on the same host, so a row without moves also proves that the row before
  // it was cleared. In the third, x is 5 - 2 + 100000 = 100003 and y is 1 + 7 - 100000 = -99992.
  // The wheel comes last in the expected value and is left out where it does not turn.
  const TLook looks[] = {
      {{}, {}, 0, {0, 0, 0}},
      {{{3, -4}}, {}, 0, {3, -4, 0}},
      {{{5, 1}, {-2, 7}, {100000, -100000}}, {}, 1, {100003, -99992, 1}},
      {{}, {}, 1 | 4, {0, 0, 1 | 4}},
      {{{-1, -1}, {1, 1}}, {}, 0, {0, 0, 0}},
      {{}, {120, 120, -120}, 0, {0, 0, 0, 120}},
      {{{2, 0}}, {-360}, 2, {2, 0, 2, -360}},
  };
  for (const TLook& look : looks) {
    for (auto [dx, dy] : look.Moves) Host().MoveMouse(dx, dy);
    for (std::int32_t delta : look.Spins) Host().SpinWheel(delta);
    Host().SetMouseButtons(look.Buttons);
    // Reading the motion is what resets it, so it may be called only once for each row.
    EXPECT_EQ(Host().MouseMotion(), look.Expected);
  }
  EXPECT_FALSE(Host().MouseHeld());
  EXPECT_TRUE(Host().HoldMouse(true));
  EXPECT_TRUE(Host().MouseHeld());
  // The result says that the request was carried out, not whether the mouse is now held: letting
  // go also returns true.
  EXPECT_TRUE(Host().HoldMouse(false));
  EXPECT_FALSE(Host().MouseHeld());
}

// The two products differ only in their last byte, so instance GUIDs that ignored part of the
// product would collide.
constexpr TGUID kPad{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr TGUID kWheel{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// Axes is a bit mask, one bit for each axis, so the default 0x03 means the first two axes. With
// one hat and four buttons that makes a plain pad.
THostJoystickInfo Device(const TGUID& product, std::string name, std::uint8_t axes = 0x03, int povs = 1,
                         int buttons = 4) {
  THostJoystickInfo info;
  info.Product = product;
  info.Name = std::move(name);
  info.Axes = axes;
  info.Povs = povs;
  info.Buttons = buttons;
  return info;
}

std::vector<std::string> Names(const std::vector<THostJoystickInfo>& infos) {
  std::vector<std::string> names;
  for (const THostJoystickInfo& info : infos) names.push_back(info.Name);
  return names;
}

// Instance GUIDs follow from the product and the place among equal devices
// alone, so they are the same whenever the same devices are attached, and
// differ for every product and place.
TEST(JoystickInstanceGuid, DependsOnTheProductAndThePlaceOnly) {
  EXPECT_EQ(JoystickInstanceGuid(kPad, 0), JoystickInstanceGuid(kPad, 0));
  std::vector<TGUID> seen;
  for (const TGUID& product : {kPad, kWheel, TGUID{}}) {
    for (int index : {0, 1, 2, 255}) {
      TGUID guid = JoystickInstanceGuid(product, index);
      EXPECT_NE(guid, product);
      EXPECT_EQ(guid.Data3 >> 12, 8);           // version 8
      EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);    // the standard variant
      // Each new GUID is compared with those before it: three products at four places must give
      // twelve different ones.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), guid), 0);
      seen.push_back(guid);
    }
  }
}

// Joysticks are listed in attach order; a device detached is gone from the
// list and its state, and one attached in its place takes the GUID it had.
TEST_F(Headless, JoysticksKeepAttachOrderAndTheirGuids) {
  EXPECT_TRUE(Host().Joysticks().empty());
  TGUID pad1 = Host().AttachJoystick(Device(kPad, "pad 1"));
  TGUID wheel = Host().AttachJoystick(Device(kWheel, "wheel"));
  TGUID pad2 = Host().AttachJoystick(Device(kPad, "pad 2"));
  // The list follows the order of attaching and is not grouped by product: the wheel stays between
  // the two pads.
  EXPECT_EQ(Names(Host().Joysticks()), (std::vector<std::string>{"pad 1", "wheel", "pad 2"}));
  EXPECT_EQ(pad1, JoystickInstanceGuid(kPad, 0));
  EXPECT_EQ(pad2, JoystickInstanceGuid(kPad, 1));
  // Places are counted for each product separately, so the wheel has place 0 although it was
  // attached second.
  EXPECT_EQ(wheel, JoystickInstanceGuid(kWheel, 0));
  EXPECT_EQ(Host().Joysticks()[1].Instance, wheel);
  EXPECT_EQ(Host().Joysticks()[1].Product, kWheel);

  THostJoystickState state;
  // A marker value: a read that fails must leave the caller's state as it was, not clear it.
  state.Axes[0] = 77;
  EXPECT_TRUE(Host().DetachJoystick(pad1));
  EXPECT_FALSE(Host().DetachJoystick(pad1));
  EXPECT_FALSE(Host().JoystickState(pad1, state));
  EXPECT_EQ(state.Axes[0], 77);  // untouched
  EXPECT_FALSE(Host().SetJoystickState(pad1, state));
  EXPECT_EQ(Names(Host().Joysticks()), (std::vector<std::string>{"wheel", "pad 2"}));

  // The first pad's place is free again; a third equal pad takes the next.
  EXPECT_EQ(Host().AttachJoystick(Device(kPad, "pad 1 again")), pad1);
  EXPECT_EQ(Host().AttachJoystick(Device(kPad, "pad 3")), JoystickInstanceGuid(kPad, 2));
  // Getting the old GUID back does not bring back the old position: the pad attached again is
  // listed after "pad 2".
  EXPECT_EQ(Names(Host().Joysticks()), (std::vector<std::string>{"wheel", "pad 2", "pad 1 again", "pad 3"}));
  // The state still holds the 77 from above, so this read has to overwrite it. The device comes
  // back at rest, with nothing left from the refused SetJoystickState.
  EXPECT_TRUE(Host().JoystickState(pad1, state));
  EXPECT_EQ(state, THostJoystickState{});
}

// What a joystick reads: what was set, within the ranges, and at rest for
// what the device lacks.
TEST_F(Headless, JoystickStatesReadAsSetWithinTheDevice) {
  // Set changes a state at rest into what is written, and Expect changes another into what must be
  // read back. An Expect therefore names only the values that differ from rest.
  struct TCase {
    const char* Name;
    THostJoystickInfo Device;
    std::function<void(THostJoystickState&)> Set, Expect;
  };
  // An axis's bit in the mask is its number in THostAxis. The casts are needed because a shift
  // yields an int.
  auto axisZ = std::uint8_t(1 << int(THostAxis::Z)), slider = std::uint8_t(1 << int(THostAxis::Slider1));
  // Out-of-range values are treated in two ways. Axes are clamped: -40000 reads as -32768, and 1
  // << 20 as 32767. Hats are centred instead: 35999 is still a direction, but 36000 and -2 read as
  // kPovCentred. For a device with 32 buttons, setting them all leaves just the low 32 bits, (1 <<
  // 32) - 1.
  const TCase cases[] = {
      {"axes in range", Device(kPad, "", 0xFF),
       [](THostJoystickState& s) { s.Axes = {-32768, 32767, 0, 1, -1, 1000, -1000, 12345}; },
       [](THostJoystickState& s) { s.Axes = {-32768, 32767, 0, 1, -1, 1000, -1000, 12345}; }},
      {"axes clamped", Device(kPad, "", 0x03),
       [](THostJoystickState& s) { s.Axes[0] = -40000, s.Axes[1] = 1 << 20; },
       [](THostJoystickState& s) { s.Axes[0] = -32768, s.Axes[1] = 32767; }},
      {"absent axes rest", Device(kPad, "", std::uint8_t(axisZ | slider)),
       [](THostJoystickState& s) { s.Axes = {5, 5, 5, 5, 5, 5, 5, 5}; },
       [](THostJoystickState& s) { s.Axes[int(THostAxis::Z)] = 5, s.Axes[int(THostAxis::Slider1)] = 5; }},
      {"hats", Device(kPad, "", 0, 4),
       [](THostJoystickState& s) { s.Povs = {0, 35999, 9000, kPovCentred}; },
       [](THostJoystickState& s) { s.Povs = {0, 35999, 9000, kPovCentred}; }},
      {"hat values out of range centre", Device(kPad, "", 0, 4),
       [](THostJoystickState& s) { s.Povs = {36000, -2, 100000, 4500}; },
       [](THostJoystickState& s) { s.Povs[3] = 4500; }},
      {"absent hats centre", Device(kPad, "", 0, 1),
       [](THostJoystickState& s) { s.Povs = {18000, 18000, 18000, 18000}; },
       [](THostJoystickState& s) { s.Povs[0] = 18000; }},
      {"buttons", Device(kPad, "", 0, 0, 128),
       [](THostJoystickState& s) { s.Buttons.set(0).set(31).set(32).set(127); },
       [](THostJoystickState& s) { s.Buttons.set(0).set(31).set(32).set(127); }},
      {"absent buttons up", Device(kPad, "", 0, 0, 32),
       [](THostJoystickState& s) { s.Buttons.set(); },
       [](THostJoystickState& s) { s.Buttons = (1ull << 32) - 1; }},
      {"counts past what is presented", Device(kPad, "", 0, 9, 500),
       [](THostJoystickState& s) { s.Buttons.set(), s.Povs = {0, 0, 0, 0}; },
       [](THostJoystickState& s) { s.Buttons.set(), s.Povs = {0, 0, 0, 0}; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removes the previous case's joystick, so each device is attached to an empty host.
    UseHost("headless");
    TGUID joystick = Host().AttachJoystick(c.Device);
    THostJoystickState state, expected;
    ASSERT_TRUE(Host().JoystickState(joystick, state));
    EXPECT_EQ(state, THostJoystickState{});  // at rest when attached
    c.Set(state);
    ASSERT_TRUE(Host().SetJoystickState(joystick, state));
    c.Expect(expected);
    ASSERT_TRUE(Host().JoystickState(joystick, state));
    EXPECT_EQ(state, expected);
  }
  UseHost("headless");
  Host().AttachJoystick(Device(kPad, "", 0, 9, 500));
  // The listed counts are cut to the limits as well, so a program that sizes its loops by them
  // stays within the state's hats and buttons.
  EXPECT_EQ(Host().Joysticks()[0].Povs, kHostPovs);
  EXPECT_EQ(Host().Joysticks()[0].Buttons, kHostButtons);
}

THostJoystickInfo ForceFeedbackDevice(const TGUID& product, std::string name) {
  THostJoystickInfo info = Device(product, std::move(name));
  info.ForceFeedback = true;
  return info;
}

// Fields not given here keep their defaults. Tests build the same effect a second time to compare
// it with what the host reports as playing.
THostHapticEffect Effect(std::int32_t magnitude, std::uint32_t duration, std::uint32_t delay = 0) {
  THostHapticEffect effect;
  effect.Magnitude = magnitude;
  effect.Duration = duration;
  effect.Delay = delay;
  return effect;
}

// Started, an effect plays its delay and its duration times its iterations
// on the process clock; a pause holds that clock still.
TEST_F(Headless, HapticsPlayForTheirTimeOnTheClock) {
  struct TCase {
    const char* Name;
    std::uint32_t Duration, Delay, Iterations;
    // The last millisecond at which the effect still plays, so one less than its whole time: 20 +
    // 100 - 1 = 119 with the delay, and 3 * 100 - 1 = 299 for three rounds.
    std::uint64_t LastPlaying;  // milliseconds after the start; 0: never ends
  };
  const TCase cases[] = {
      {"once", 100, 0, 1, 99},
      {"after a delay", 100, 20, 1, 119},
      {"three times", 100, 0, 3, 299},
      {"without end", kHostHapticInfinite, 0, 1, 0},
      {"repeated without end", 10, 0, kHostHapticInfinite, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseHost("headless");
    // Starting at 500 and not at 0 shows that playing time is measured from the effect's start and
    // not from the clock's zero.
    UseVirtualClock(500);
    TGUID wheel = Host().AttachJoystick(ForceFeedbackDevice(kWheel, "wheel"));
    // An effect handle of 0 asks for a new effect; the handle returned is what later calls use.
    THostHaptic effect = Host().UploadHaptic(wheel, 0, Effect(5000, c.Duration, c.Delay));
    ASSERT_NE(effect, 0u);
    EXPECT_FALSE(Host().HapticPlaying(wheel, effect)) << "not started";
    ASSERT_TRUE(Host().StartHaptic(wheel, effect, c.Iterations));
    // An endless effect has no last millisecond, so it is checked after a jump of 100000000 ms,
    // more than a day.
    const std::uint64_t last = c.LastPlaying ? c.LastPlaying : 100000000;
    AdvanceClock(last);
    EXPECT_TRUE(Host().HapticPlaying(wheel, effect));
    EXPECT_EQ(Host().PlayingHaptics(wheel), std::vector<THostHapticEffect>{Effect(5000, c.Duration, c.Delay)});
    // One millisecond further the end is reached: an effect of 100 ms plays at 99 and no longer at
    // 100.
    AdvanceClock(1);
    EXPECT_EQ(Host().HapticPlaying(wheel, effect), c.LastPlaying == 0);
  }

  // 40 ms of a 100 ms effect played, a pause of a second, then the other 60.
  UseHost("headless");
  TGUID wheel = Host().AttachJoystick(ForceFeedbackDevice(kWheel, "wheel"));
  THostHaptic effect = Host().UploadHaptic(wheel, 0, Effect(1, 100));
  ASSERT_TRUE(Host().StartHaptic(wheel, effect, 1));
  AdvanceClock(40);
  ASSERT_TRUE(Host().PauseHaptics(wheel, true));
  // While paused an effect counts as not playing, although its remaining time is kept.
  EXPECT_FALSE(Host().HapticPlaying(wheel, effect));
  EXPECT_TRUE(Host().PlayingHaptics(wheel).empty());
  AdvanceClock(500);
  THostHaptic late = Host().UploadHaptic(wheel, 0, Effect(2, 100));
  ASSERT_TRUE(Host().StartHaptic(wheel, late, 1));  // starts when the pause ends
  AdvanceClock(500);
  ASSERT_TRUE(Host().PauseHaptics(wheel, false));
  // 40 + 59 = 99 ms played. The 1000 ms of the pause do not count, so the effect is in its last
  // millisecond.
  AdvanceClock(59);
  EXPECT_TRUE(Host().HapticPlaying(wheel, effect));
  AdvanceClock(1);
  EXPECT_FALSE(Host().HapticPlaying(wheel, effect));
  // The late effect's time began with the end of the pause: it has played 60 of its 100 ms, and
  // the 40 below finish it.
  EXPECT_TRUE(Host().HapticPlaying(wheel, late));
  AdvanceClock(40);
  EXPECT_FALSE(Host().HapticPlaying(wheel, late));
}

// Effects belong to their stick: made, changed, stopped and freed there,
// and gone with it.
TEST_F(Headless, HapticsBelongToTheirStick) {
  TGUID wheel = Host().AttachJoystick(ForceFeedbackDevice(kWheel, "wheel"));
  TGUID pad = Host().AttachJoystick(Device(kPad, "pad"));
  EXPECT_EQ(Host().UploadHaptic(pad, 0, Effect(1, 10)), 0u) << "no force feedback";
  // A stick without force feedback has no haptic record, so the pointer must be checked before
  // use.
  EXPECT_EQ(Host().Haptics(pad), nullptr);
  EXPECT_FALSE(Host().SetHapticGain(pad, 5000));
  THostHaptic a = Host().UploadHaptic(wheel, 0, Effect(1, kHostHapticInfinite));
  THostHaptic b = Host().UploadHaptic(wheel, 0, Effect(2, kHostHapticInfinite));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, a);
  // A handle other than 0 means changing that effect. An unknown one is refused with 0 and does
  // not create a new effect.
  EXPECT_EQ(Host().UploadHaptic(wheel, b + 1, Effect(3, 10)), 0u) << "no such effect";
  EXPECT_FALSE(Host().StartHaptic(pad, a, 1)) << "another stick's effect";

  // Changed while it plays, it goes on with the new description.
  ASSERT_TRUE(Host().StartHaptic(wheel, a, 1));
  ASSERT_TRUE(Host().StartHaptic(wheel, b, 1));
  // Uploading under an existing handle replaces the description and returns the same handle. The
  // effect keeps playing without another StartHaptic.
  ASSERT_EQ(Host().UploadHaptic(wheel, a, Effect(7, kHostHapticInfinite)), a);
  EXPECT_EQ(Host().PlayingHaptics(wheel),
            (std::vector<THostHapticEffect>{Effect(7, kHostHapticInfinite), Effect(2, kHostHapticInfinite)}));
  // The first upload and the change make 2.
  EXPECT_EQ(Host().Haptics(wheel)->Effects.at(a).Uploads, 2);
  Host().StopHaptic(wheel, b);
  EXPECT_EQ(Host().PlayingHaptics(wheel), std::vector<THostHapticEffect>{Effect(7, kHostHapticInfinite)});
  Host().FreeHaptic(wheel, a);
  EXPECT_TRUE(Host().PlayingHaptics(wheel).empty());
  // The one left is b: stopping only ends its playing and keeps it stored, while freeing removed a
  // altogether.
  EXPECT_EQ(Host().Haptics(wheel)->Effects.size(), 1u);
  EXPECT_FALSE(Host().StartHaptic(wheel, a, 1));

  EXPECT_EQ(Host().Haptics(wheel)->Gain, 10000u);
  EXPECT_TRUE(Host().Haptics(wheel)->Autocenter);
  EXPECT_TRUE(Host().SetHapticGain(wheel, 2500));
  // 10000 is the highest gain. The refused 10001 does not disturb the 2500 set before it, as the
  // check below shows.
  EXPECT_FALSE(Host().SetHapticGain(wheel, 10001));
  EXPECT_TRUE(Host().SetHapticAutocenter(wheel, false));
  EXPECT_EQ(Host().Haptics(wheel)->Gain, 2500u);
  EXPECT_FALSE(Host().Haptics(wheel)->Autocenter);

  ASSERT_TRUE(Host().DetachJoystick(wheel));
  EXPECT_EQ(Host().Haptics(wheel), nullptr);
  EXPECT_FALSE(Host().HapticPlaying(wheel, b));
  // The wheel's place was free again, so it gets the same GUID. Its haptic record is new all the
  // same: b is gone and the gain is back at 10000.
  ASSERT_EQ(Host().AttachJoystick(ForceFeedbackDevice(kWheel, "wheel")), wheel);
  EXPECT_TRUE(Host().Haptics(wheel)->Effects.empty()) << "attached again, it starts with nothing";
  EXPECT_EQ(Host().Haptics(wheel)->Gain, 10000u);
}

}  // namespace
