// The connection wizard on a real screen: two programs (play_wizard_peer) on
// the SDL2 host of one virtual X server, on the real clock and TCP/IP over
// loopback. The first creates a session through its wizard, the second's
// wizard lists that session with its player and joins it; the test drives
// both through the X test extension, as a user would. Each wizard must show
// exactly the picture the same wizard makes on the headless host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "design/VantrelPack.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "play/QKPlayFm.h"
#include "tools/testing/PeerProcess.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"
#define Screen XlibScreen
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/host/sdl2/tests/XServerStart.h"
#undef Screen

namespace {

using SteadyClock = std::chrono::steady_clock;
// Bounds, not waits: each is left as soon as its condition holds, and is as
// long as a loaded machine running the programs under the sanitizers needs.
constexpr auto kPatience = std::chrono::seconds(60);
constexpr auto kPeerPatience = std::chrono::seconds(120);
constexpr const char* kWizardCaption = "Setting of communication";
constexpr const char* kTCPIP = "Internet TCP/IP Connection For DirectPlay";

// What the headless wizard tells of itself: its pictures and where its
// controls are, in its client coordinates.
struct THeadlessWizard {
  TScreenPicture FirstPage;
  TScreenPicture JoinPage;  // "Race" selected, its player "Ann" listed
  std::map<std::string, TPoint> Points;
};

THeadlessWizard MakeHeadlessWizard() {
  UseHost("headless");
  TUnitScope units({&VantrelUnit});
  THeadlessWizard made;
  TOwned<TQKPlay> play = NewOwned<TQKPlay>(nullptr);
  TVantrelQKPlayForm* w = New<TVantrelQKPlayForm>(Application);
  w->Play = play.get();
  w->Show();
  Application->ProcessMessages();
  made.FirstPage = FormPicture(w, true);
  auto point = [&](const char* what, TControl* control, std::int32_t x, std::int32_t y) {
    made.Points[what] = w->ScreenToClient(control->ClientToScreen(Point(x, y)));
  };
  const TRect provider = w->ProviderList->ItemRect(w->ProviderList->Items()->IndexOf(kTCPIP));
  point("provider", w->ProviderList, provider.Left + 20, provider.Top + 6);
  point("next", w->NextButton, 30, 11);
  point("join game", w->JoinGame, 6, 8);
  point("session name", w->NewGameSessionName, 20, 10);
  point("player name", w->NewGamePlayerName, 20, 10);
  point("join player name", w->JoinGamePlayerName, 20, 10);
  // The join page as the second program shows it once the players are listed.
  w->Notebook->SetActivePage("SessionJoin");
  w->JoinGameSessionList->Items()->AddObject("Race", New<TQKPlayGUIDBlock>(TGUID{}));
  w->JoinGameSessionList->SetItemIndex(0);
  w->JoinGamePlayerList->Items()->Add("Ann");
  w->JoinGameSessionList->SetFocus();
  w->NotebookPageChanged(w);
  const TRect race = w->JoinGameSessionList->ItemRect(0);
  point("race", w->JoinGameSessionList, race.Left + 20, race.Top + 6);
  Application->ProcessMessages();
  made.JoinPage = FormPicture(w, true);
  Free(w);
  Application->ProcessMessages();
  return made;
}

class WizardScreen : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Headless = MakeHeadlessWizard();
    FDisplay = ConnectToXServer();
  }
  static void TearDownTestSuite() {
    if (FDisplay) XCloseDisplay(FDisplay);
    FDisplay = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(FDisplay, nullptr) << "no X server; the test runs under xvfb-run";
    // The programs run on the SDL2 host; the session query goes to loopback.
    setenv("QK_HOST", "sdl2", 1);
    setenv("QK_DPLAY_BROADCAST", "127.0.0.1", 1);
  }

  static bool WaitUntil(const std::function<bool()>& done, SteadyClock::duration patience = kPatience) {
    for (const auto deadline = SteadyClock::now() + patience; SteadyClock::now() < deadline;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // Waits for a wizard to be shown and gives it the keyboard focus, as a
  // window manager would; its bounds on the screen.
  TRect ShowWizard() {
    if (!WaitUntil([] { return XWindowNamed(FDisplay, kWizardCaption) != 0; })) {
      ADD_FAILURE() << "no wizard on the screen";
      return {};
    }
    FocusXWindow(FDisplay, kWizardCaption);
    return XWindowBounds(FDisplay, kWizardCaption);
  }

  // Waits until the screen shows the picture inside `area`.
  static ::testing::AssertionResult Shows(const TRect& area, const TScreenPicture& picture) {
    TScreenPicture screen;
    WaitUntil([&] { return (screen = XScreenPixels(FDisplay, area)) == picture; });
    return SamePicture(screen, picture, area.Right - area.Left);
  }

  // A single click: every other one lands a few pixels to the right, beyond
  // the double-click distance, because a program that is slow to take its
  // input sees two clicks sent apart in time as one double click. The pause
  // after it lets the program take the click before the keys that follow.
  void Click(const TRect& wizard, const std::string& what) {
    const TPoint at = Headless.Points.at(what);
    FClickShift = FClickShift ? 0 : 4;
    XTestFakeMotionEvent(FDisplay, DefaultScreen(FDisplay), wizard.Left + at.X + FClickShift, wizard.Top + at.Y,
                         CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
    XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
    XSync(FDisplay, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  void Type(const std::string& text) {
    for (char c : text) {
      const bool upper = c >= 'A' && c <= 'Z';
      const KeySym key = upper ? KeySym(XK_a + (c - 'A')) : KeySym(XK_a + (c - 'a'));
      if (upper) XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, XK_Shift_L), True, CurrentTime);
      XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), True, CurrentTime);
      XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, key), False, CurrentTime);
      if (upper) XTestFakeKeyEvent(FDisplay, XKeysymToKeycode(FDisplay, XK_Shift_L), False, CurrentTime);
    }
    XSync(FDisplay, False);
  }

  std::int32_t FClickShift = 0;
  static inline THeadlessWizard Headless;
  static inline Display* FDisplay = nullptr;
};

TEST_F(WizardScreen, OneProgramCreatesASessionThroughTheWizardAndAnotherListsAndJoinsIt) {
  qk_testing::TPeerProcess ann(QK_PLAY_WIZARD_PEER, {"A"}, kPeerPatience);
  TRect wizard = ShowWizard();
  ASSERT_FALSE(IsRectEmpty(wizard)) << ann.Transcript();
  EXPECT_EQ(wizard.Right - wizard.Left, 500);
  EXPECT_EQ(wizard.Bottom - wizard.Top, 282);
  EXPECT_TRUE(Shows(wizard, Headless.FirstPage));
  Click(wizard, "provider");
  Click(wizard, "next");
  Click(wizard, "next");  // a new game, as checked
  Click(wizard, "session name");
  Type("Race");
  Click(wizard, "player name");
  Type("Ann");
  Click(wizard, "next");
  ASSERT_NE(ann.WaitLine("opened"), "") << ann.Transcript();
  EXPECT_TRUE(ann.Saw("opened session=Race player=Ann host=1 players=Ann")) << ann.Transcript();
  ASSERT_TRUE(WaitUntil([] { return XWindowNamed(FDisplay, kWizardCaption) == 0; })) << "the first wizard stays on the screen";

  qk_testing::TPeerProcess bob(QK_PLAY_WIZARD_PEER, {"B"}, kPeerPatience);
  wizard = ShowWizard();
  ASSERT_FALSE(IsRectEmpty(wizard)) << bob.Transcript();
  Click(wizard, "provider");
  Click(wizard, "next");
  Click(wizard, "join game");
  Click(wizard, "next");  // lists the sessions on loopback
  // The session is clicked until its players are listed (200 ms after the
  // click), however late the program takes the clicks.
  EXPECT_TRUE(WaitUntil([&] {
    Click(wizard, "race");
    FocusXWindow(FDisplay, kWizardCaption);  // the pointer out of the way again
    return WaitUntil([&] { return XScreenPixels(FDisplay, wizard) == Headless.JoinPage; }, std::chrono::seconds(3));
  }));
  EXPECT_TRUE(Shows(wizard, Headless.JoinPage));
  Click(wizard, "join player name");
  Type("Bob");
  Click(wizard, "next");
  ASSERT_NE(bob.WaitLine("opened"), "") << bob.Transcript();
  EXPECT_TRUE(bob.Saw("opened session=Race player=Bob host=0")) << bob.Transcript();
  EXPECT_NE(ann.WaitLine("add Bob"), "") << ann.Transcript();
  EXPECT_TRUE(bob.Finish());
  EXPECT_TRUE(ann.Finish());
}

}  // namespace
