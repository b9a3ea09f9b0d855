// The connection wizard, driven through its real events while Open shows it
// modally: clicks and keys injected into its window on the headless host,
// over DirectPlay's in-process provider, where other components of the test
// host the sessions it lists and joins.

#include "play/QKPlayFm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/directx/com/ComObject.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/win32/Clock.h"
#include "play/tests/PlayFixture.h"

namespace {

using Names = std::vector<std::string>;
using TWizard = TVantrelQKPlayForm;

// Tests the wizard's pages, buttons, timer, focus and failure handling by queueing steps first and
// opening the component afterwards. Step only stores a function; OpenByWizard calls Open, whose
// modal loop runs the stored functions in order on the wizard. The To... helpers queue the steps
// that lead to a page, and the test's own steps carry on from there. The last step has to complete
// or cancel the wizard for Open to return. The outcome is then read from the component, from
// Shown, which collects the exceptions displayed, and from the other components of the test.
class WizardTest : public HeadlessFormTest<TWizard, PlayTest> {
protected:
  // The constructor runs before SetUp, which starts the units listed, so the wizard's unit has to
  // join the list here.
  WizardTest() { Units.push_back(&QKPlayFmUnit); }

  void TearDown() override {
    // Steps left over from a test that stopped early hold references to its locals, which are gone
    // by now, so they are dropped before the base class runs its queued calls.
    ClearModalActions();
    PlayTest::TearDown();
  }

  // Queues a step for the wizard's modal loop; FForm is the wizard in it.
  void Step(std::function<void(TWizard&)> step) {
    // The step is copied into the queued function, as it outlives this call. FForm is set anew
    // each time, since one test may open several wizards in turn. The cast is to a reference, so
    // any other form in the modal loop throws std::bad_cast.
    QueueModalAction([this, step](TCustomForm& form) {
      FForm = &dynamic_cast<TWizard&>(form);
      step(*FForm);
    });
  }
  // Opens the component through the wizard with the steps queued; true
  // when Open ended with a session, false when it ended silently.
  bool OpenByWizard(TCustomQKPlay* play) {
    // Only EAbort counts as a silent end; any other exception passes through and fails the test.
    try {
      play->Open();
    } catch (const EAbort&) {
      // A step still queued means that its expectations were not checked, and it would run in the
      // next wizard the test opens. Both ways out of Open therefore require an empty queue.
      EXPECT_EQ(QueuedModalActions(), 0u) << "the wizard closed before its steps ran";
      return false;
    }
    EXPECT_EQ(QueuedModalActions(), 0u) << "the wizard closed before its steps ran";
    return true;
  }

  static std::string Page(TWizard& w) { return w.Notebook->ActivePage(); }
  static Names Items(TListBox* list) {
    Names names;
    for (std::int32_t i = 0; i < list->Items()->Count(); ++i) names.push_back(list->Items()->Strings(i));
    return names;
  }
  // Clicks the row of a list box that shows the item.
  void ClickItem(TListBox* list, std::string_view item) {
    const std::int32_t index = list->Items()->IndexOf(item);
    // The assertion leaves only this helper: the step that called it goes on, so a missing item
    // can bring further failures after this one.
    ASSERT_GE(index, 0) << item;
    const TRect row = list->ItemRect(index);
    Mouse(THostEvent::MouseDown, list, row.Left + 4, row.Top + 2);
    Mouse(THostEvent::MouseUp, list, row.Left + 4, row.Top + 2);
  }
  // The steps to a page: the in-process provider, then a new or a joined game.
  void ToSessionType() {
    // Queues the step and returns; nothing is clicked until OpenByWizard runs.
    Step([this](TWizard& w) {
      ClickItem(w.ProviderList, kInProcessProviderName);
      ClickOn(w.NextButton);
    });
  }
  void ToSessionNew() {
    ToSessionType();
    // A new game is what the page has checked at first, so Next alone leads to SessionNew, while
    // ToSessionJoin has to click JoinGame before it.
    Step([this](TWizard& w) { ClickOn(w.NextButton); });
  }
  void ToSessionJoin() {
    ToSessionType();
    Step([this](TWizard& w) {
      ClickOn(w.JoinGame);
      ClickOn(w.NextButton);
    });
  }
  void TypeInto(TEdit* edit, std::string_view text) {
    edit->SetFocus();
    Type(text);
  }
  // Lets the player-list timer's 200 ms pass.
  void AfterTimer() {
    // The clock is virtual, so 250 ms pass at once. The advance is a step of its own, so that the
    // modal loop can handle the timer before the next step looks at the list.
    Step([](TWizard&) { AdvanceClock(250); });
  }

  std::size_t ShownBefore = 0;
};

// A snapshot of the two navigation buttons. Its memberwise comparison lets a test collect
// snapshots in a vector and compare the whole sequence at once.
struct TButtons {
  bool Back;
  bool Next;
  std::string Caption;
  bool operator==(const TButtons&) const = default;
};
// Lets GoogleTest print readable values when a comparison of snapshots fails.
std::ostream& operator<<(std::ostream& out, const TButtons& b) {
  return out << "Back " << b.Back << ", Next " << b.Next << " '" << b.Caption << "'";
}
TButtons Buttons(TWizard& w) { return {w.BackButton->Enabled(), w.NextButton->Enabled(), w.NextButton->Caption()}; }

TEST_F(WizardTest, ANewGameIsCreatedWithTheNamesTypedAndTheButtonsFollowThePages) {
  TQKPlay* play = NewPlay();
  // Read back at the end of the test as dwMaxPlayers of the session created.
  play->SetMaxPlayers(4);
  // Filled by the steps through a reference, which holds because Open returns before the test
  // function does.
  std::vector<TButtons> seen;
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SelectProvider");
    EXPECT_EQ(w.Tag(), 0);
    EXPECT_EQ(w.Caption(), "Setting of communication");
    EXPECT_EQ(w.ClientWidth(), 500);
    EXPECT_EQ(w.ClientHeight(), 282);
    EXPECT_EQ(Items(w.ProviderList).size(), std::size_t(play->Providers()->Count()));
    // Each provider carries the component's own GUID copy.
    for (std::int32_t i = 0; i < play->Providers()->Count(); ++i) {
      EXPECT_EQ(w.ProviderList->Items()->Objects(i), play->Providers()->Objects(i));
    }
    EXPECT_EQ(w.DirectPlay, nullptr);
    seen.push_back(Buttons(w));
    ClickItem(w.ProviderList, kInProcessProviderName);
    seen.push_back(Buttons(w));
    ClickOn(w.NextButton);
  });
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SessionType");
    EXPECT_NE(w.DirectPlay, nullptr);  // made when the first page was left
    EXPECT_TRUE(w.NewGame->Checked());
    seen.push_back(Buttons(w));
    ClickOn(w.NextButton);
  });
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SessionNew");
    seen.push_back(Buttons(w));
    TypeInto(w.NewGameSessionName, "Race");
    seen.push_back(Buttons(w));
    TypeInto(w.NewGamePlayerName, "Ann");
    seen.push_back(Buttons(w));
    ClickOn(w.NextButton);
  });
  ASSERT_TRUE(OpenByWizard(play));
  // The snapshots in order: no provider selected, provider selected, SessionType, SessionNew with
  // no name, with the session name only, and with both names. Next comes back only with the second
  // name, so one name is not enough to complete.
  EXPECT_EQ(seen, (std::vector<TButtons>{{false, false, "Next >"},
                                         {false, true, "Next >"},
                                         {true, true, "Next >"},
                                         {true, false, "Complete"},
                                         {true, false, "Complete"},
                                         {true, true, "Complete"}}));
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_TRUE(play->Opened());
  EXPECT_TRUE(play->IsHost());
  EXPECT_EQ(play->ProviderName(), kInProcessProviderName);
  EXPECT_EQ(play->SessionName(), "Race");
  ASSERT_NE(play->LocalPlayer(), nullptr);
  EXPECT_EQ(play->LocalPlayer()->Name(), "Ann");
  // The session is the component's application's, with its player limit.
  TQKPlay* other = Connected();
  other->GetSessions();
  EXPECT_EQ(other->Sessions()->Count(), 1);
  EXPECT_EQ(other->Sessions()->Strings(0), "Race");
  DWORD size = 0;
  // The first call has no buffer and only learns the size needed; the second fills a buffer of
  // that size.
  play->DirectPlay()->GetSessionDesc(nullptr, &size);
  std::vector<std::uint8_t> buffer(size);
  ASSERT_EQ(play->DirectPlay()->GetSessionDesc(buffer.data(), &size), DP_OK);
  const auto* desc = reinterpret_cast<const DPSESSIONDESC2*>(buffer.data());
  EXPECT_EQ(desc->dwMaxPlayers, 4u);
  // The mask keeps just these two flags, so both must be set while the others may be anything.
  EXPECT_EQ(desc->dwFlags & (DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE), DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
}

TEST_F(WizardTest, AListedSessionShowsItsPlayersAndIsJoined) {
  TQKPlay* ann = Hosting("Ann", "Race");
  Joining("Cid", "Race");
  Hosting("Dee", "Other");
  TQKPlay* play = NewPlay();
  ToSessionJoin();
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SessionJoin");
    // Three components are in play but only two sessions: Cid joined Ann's and adds no row.
    EXPECT_EQ(Items(w.JoinGameSessionList), (Names{"Race", "Other"}));
    EXPECT_FALSE(w.JoinGamePlayerList->Enabled());
    EXPECT_EQ(Buttons(w), (TButtons{true, false, "Complete"}));
    ClickItem(w.JoinGameSessionList, "Race");
    EXPECT_TRUE(Items(w.JoinGamePlayerList).empty());  // listed 200 ms later
  });
  AfterTimer();
  Step([&](TWizard& w) {
    EXPECT_EQ(Items(w.JoinGamePlayerList), (Names{"Ann", "Cid"}));
    EXPECT_FALSE(w.JoinGameGetPlayerListTimer->Enabled());
    TypeInto(w.JoinGamePlayerName, "Bob");
    EXPECT_EQ(Buttons(w), (TButtons{true, true, "Complete"}));
    ClickOn(w.NextButton);
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_TRUE(play->Opened());
  EXPECT_FALSE(play->IsHost());
  EXPECT_EQ(play->SessionName(), "Race");
  EXPECT_EQ(play->LocalPlayer()->Name(), "Bob");
  // Ann, Cid and Bob; Dee is in the other session.
  EXPECT_EQ(play->Players()->Count(), 3);
  // Listing the players joined the session without making a player: the
  // host hears of Bob alone.
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  EXPECT_EQ(Log(ann).Lines, (Names{"open", "add Ann local", "add Cid remote", "add Bob remote"}));
}

// Each click restarts the wait. First is clicked at 0 ms and Second at 150, so at 300 the list is
// still empty: First's 200 ms were cut short, and Second's would end at 350. Third is clicked at
// 300 and is due at 500; AfterTimer moves the clock to 550, and only Dee, Third's player, is
// listed.
TEST_F(WizardTest, ThePlayersAreListedForTheSessionSelected200msAfterTheLastClick) {
  Hosting("Ann", "First");
  Hosting("Cid", "Second");
  Hosting("Dee", "Third");
  TQKPlay* play = NewPlay();
  ToSessionJoin();
  Step([&](TWizard& w) {
    ClickItem(w.JoinGameSessionList, "First");
    AdvanceClock(150);
  });
  Step([&](TWizard& w) {
    ClickItem(w.JoinGameSessionList, "Second");
    AdvanceClock(150);  // 300 ms after the first click, 150 after the second
  });
  Step([&](TWizard& w) {
    EXPECT_TRUE(Items(w.JoinGamePlayerList).empty());
    ClickItem(w.JoinGameSessionList, "Third");
  });
  AfterTimer();
  Step([&](TWizard& w) {
    EXPECT_EQ(Items(w.JoinGamePlayerList), (Names{"Dee"}));
    ClickOn(w.CancelButton);
  });
  EXPECT_FALSE(OpenByWizard(play));
}

TEST_F(WizardTest, BackReleasesTheConnectionOfTheLastPagesAndNextListsTheSessionsAgain) {
  Hosting("Ann", "Race");
  TQKPlay* play = NewPlay();
  ToSessionJoin();
  Step([&](TWizard& w) {
    EXPECT_EQ(Items(w.JoinGameSessionList), (Names{"Race"}));
    ClickOn(w.BackButton);
    EXPECT_EQ(Page(w), "SessionType");
    EXPECT_EQ(w.DirectPlay, nullptr);
    // Hosted while the wizard is open, so the next listing can be told from the first: a list kept
    // from before would lack Later.
    Hosting("Eve", "Later");
    ClickOn(w.NextButton);  // a new DirectPlay object lists the sessions afresh
    EXPECT_EQ(Page(w), "SessionJoin");
    EXPECT_EQ(Items(w.JoinGameSessionList), (Names{"Race", "Later"}));
    EXPECT_NE(w.DirectPlay, nullptr);
    // The first Back leaves SessionJoin and releases the object, the second goes on from
    // SessionType to the providers.
    ClickOn(w.BackButton);
    ClickOn(w.BackButton);
  });
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SelectProvider");
    EXPECT_EQ(w.DirectPlay, nullptr);  // released when SessionJoin was left
    // The provider is still selected, so Next works without another click and makes a new
    // DirectPlay object.
    ClickOn(w.NextButton);
    ClickOn(w.BackButton);
    // Back to the providers keeps the object until another one is chosen.
    EXPECT_EQ(Page(w), "SelectProvider");
    EXPECT_NE(w.DirectPlay, nullptr);
    ClickOn(w.NextButton);
    // JoinGame is still checked from the earlier steps, so NewGame has to be chosen for SessionNew
    // to follow.
    ClickOn(w.NewGame);
    ClickOn(w.NextButton);
  });
  Step([&](TWizard& w) {
    EXPECT_EQ(Page(w), "SessionNew");
    ClickOn(w.BackButton);
    EXPECT_EQ(Page(w), "SessionType");
    EXPECT_EQ(w.DirectPlay, nullptr);
    ClickOn(w.CancelButton);
  });
  EXPECT_FALSE(OpenByWizard(play));
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(WizardTest, CancelOnAnyPageEndsOpenSilentlyWithoutASession) {
  Hosting("Ann", "Race");
  struct TCase {
    const char* Page;
    std::function<void()> To;
    bool Escape;
  };
  // To queues the way to the page; it is empty for the first page, where the wizard opens.
  // SessionNew is left with Escape instead of the button, so both ways to cancel are covered.
  const TCase cases[] = {
      {"SelectProvider", [] {}, false},
      {"SessionType", [this] { ToSessionType(); }, false},
      {"SessionNew", [this] { ToSessionNew(); }, true},
      {"SessionJoin", [this] { ToSessionJoin(); }, false},
  };
  for (const TCase& c : cases) {
    TQKPlay* play = NewPlay();
    c.To();
    // The step refers to the loop's c, which works because OpenByWizard runs it within the same
    // iteration.
    Step([&](TWizard& w) {
      EXPECT_EQ(Page(w), c.Page);
      if (c.Escape) {
        Press(VK_ESCAPE);
      } else {
        ClickOn(w.CancelButton);
      }
    });
    EXPECT_FALSE(OpenByWizard(play)) << c.Page;
    EXPECT_FALSE(play->Opened()) << c.Page;
    EXPECT_EQ(play->DirectPlay(), nullptr) << c.Page;
    EXPECT_TRUE(play->SessionName().empty()) << c.Page;
  }
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(WizardTest, AProviderDialogTheUserCancelsKeepsTheWizardOnItsPage) {
  Hosting("Ann", "Race");
  TQKPlay* play = NewPlay();
  ToSessionType();
  Step([&](TWizard& w) {
    ClickOn(w.JoinGame);
    // The injected code meets one call only: later tries in this test go through. DPERR_USERCANCEL
    // is the user's own choice, so no message appears and Shown stays empty, unlike DPERR_GENERIC
    // in the next test.
    InjectFailure("IDirectPlay4::EnumSessions", DPERR_USERCANCEL);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionType");
    EXPECT_EQ(Buttons(w), (TButtons{true, true, "Next >"}));
    ClickOn(w.NewGame);
    ClickOn(w.NextButton);
    TypeInto(w.NewGameSessionName, "Mine");
    TypeInto(w.NewGamePlayerName, "Bob");
    InjectFailure("IDirectPlay4::Open", DPERR_USERCANCEL);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionNew");
    // A cancelled Open keeps the object, whereas one refused with an error releases it, as the
    // next two tests expect.
    EXPECT_NE(w.DirectPlay, nullptr);
    EXPECT_EQ(Buttons(w), (TButtons{true, true, "Complete"}));
    ClickOn(w.NextButton);  // the second try goes through
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_EQ(play->SessionName(), "Mine");
}

TEST_F(WizardTest, TheProvidersRefusalsAreShownAndTheWizardStaysOnItsPage) {
  Hosting("Ann", "Race");
  TQKPlay* play = NewPlay();
  Step([&](TWizard& w) {
    ClickItem(w.ProviderList, kInProcessProviderName);
    // Three failures follow, one at each stage: making the object, listing the sessions, opening
    // the session. After each the wizard stays on its page and the same Next click, tried again,
    // succeeds.
    InjectFailure("DirectPlayCreate", DPERR_GENERIC);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SelectProvider");
    ClickOn(w.NextButton);
    ClickOn(w.JoinGame);
    InjectFailure("IDirectPlay4::EnumSessions", DPERR_GENERIC);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionType");
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionJoin");
    ClickItem(w.JoinGameSessionList, "Race");
    // The clock does not move here, so the player list is not awaited: a session can be joined
    // without it, and its timer cannot come before the injected failure.
    TypeInto(w.JoinGamePlayerName, "Bob");
    InjectFailure("IDirectPlay4::Open", DPERR_GENERIC);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionJoin");
    EXPECT_EQ(w.DirectPlay, nullptr);  // released; the next try makes another
    ClickOn(w.NextButton);
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_EQ(Shown, (Names{"DirectPlay cannot be initialized", "Session list cannot be acquired",
                          "Session Race cannot be opened"}));
  EXPECT_EQ(play->SessionName(), "Race");
}

TEST_F(WizardTest, ASessionThatCannotBeCreatedIsNamedAndItsConnectionReleased) {
  TQKPlay* play = NewPlay();
  ToSessionNew();
  Step([&](TWizard& w) {
    TypeInto(w.NewGameSessionName, "Race");
    TypeInto(w.NewGamePlayerName, "Ann");
    InjectFailure("IDirectPlay4::Open", DPERR_CANTCREATESESSION);
    ClickOn(w.NextButton);
    EXPECT_EQ(Page(w), "SessionNew");
    EXPECT_EQ(w.DirectPlay, nullptr);
    ClickOn(w.CancelButton);
  });
  EXPECT_FALSE(OpenByWizard(play));
  // The message carries the session name typed, and has the same wording for a session to create
  // as for one to join.
  EXPECT_EQ(Shown, (Names{"Session Race cannot be opened"}));
  EXPECT_EQ(play->DirectPlay(), nullptr);
}

TEST_F(WizardTest, EnterActsAsNextOrMovesToTheEmptyName) {
  Hosting("Ann", "Race");
  TQKPlay* play = NewPlay();
  std::vector<TWinControl*> focus;
  Step([&](TWizard& w) {
    w.ProviderList->SetFocus();
    Press(VK_RETURN);  // no provider selected: nothing
    EXPECT_EQ(Page(w), "SelectProvider");
    ClickItem(w.ProviderList, kInProcessProviderName);
    Press(VK_RETURN);
    EXPECT_EQ(Page(w), "SessionType");
    w.JoinGame->SetFocus();
    ClickOn(w.JoinGame);
    Press(VK_RETURN);
    EXPECT_EQ(Page(w), "SessionJoin");
    // A session selected, no player name yet: Enter goes to the name.
    ClickItem(w.JoinGameSessionList, "Race");
    // Next is disabled while the name is empty, so Enter points to what is missing instead of
    // completing.
    Press(VK_RETURN);
    EXPECT_EQ(w.ActiveControl(), w.JoinGamePlayerName);
    ClickOn(w.BackButton);
    ClickOn(w.NewGame);
    Press(VK_RETURN);
    EXPECT_EQ(Page(w), "SessionNew");
    TypeInto(w.NewGameSessionName, "Mine");
    Press(VK_RETURN);
    EXPECT_EQ(w.ActiveControl(), w.NewGamePlayerName);
    // Typed without setting the focus first: the text arrives only if Enter really moved the focus
    // to the player name.
    Type("Bob");
    Press(VK_RETURN);
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_EQ(play->SessionName(), "Mine");
  EXPECT_EQ(play->LocalPlayer()->Name(), "Bob");
}

// The reverse of the case before: the name is there and the session is missing. Once the session
// is selected nothing is lacking, and Enter in the list completes the wizard.
TEST_F(WizardTest, EnterInTheJoinPageCompletesOrSelectsASessionFirst) {
  Hosting("Ann", "Race");
  TQKPlay* play = NewPlay();
  ToSessionJoin();
  Step([&](TWizard& w) {
    TypeInto(w.JoinGamePlayerName, "Bob");
    Press(VK_RETURN);  // no session selected: the list takes the focus
    EXPECT_EQ(w.ActiveControl(), w.JoinGameSessionList);
    ClickItem(w.JoinGameSessionList, "Race");
    Press(VK_RETURN);
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_EQ(play->SessionName(), "Race");
  EXPECT_EQ(play->LocalPlayer()->Name(), "Bob");
}

TEST_F(WizardTest, ALongSessionNameIsCreatedAndReportedWithItsFirst1024Characters) {
  TQKPlay* play = NewPlay();
  // 1030 characters, of which 1024 remain: the 1000 a's and 24 of the 30 b's. The cut falls among
  // the b's, so the result also shows that the end is dropped and not the start.
  const std::string longName = std::string(1000, 'a') + std::string(30, 'b');
  ToSessionNew();
  Step([&](TWizard& w) {
    w.NewGameSessionName->SetText(longName);
    TypeInto(w.NewGamePlayerName, "Ann");
    ClickOn(w.NextButton);
    // Read inside the step, while the form still exists; the name is already cut here, before Open
    // hands it to the component.
    EXPECT_EQ(w.SessionName, longName.substr(0, 1024));
  });
  ASSERT_TRUE(OpenByWizard(play));
  EXPECT_EQ(play->SessionName(), longName.substr(0, 1024));
  TQKPlay* other = Connected();
  other->GetSessions();
  ASSERT_EQ(other->Sessions()->Count(), 1);
  EXPECT_EQ(other->Sessions()->Strings(0), longName.substr(0, 1024));
}

TEST_F(WizardTest, ThePaintBoxShowsThePictureItsFormFileHolds) {
  TQKPlay* play = NewPlay();
  Step([&](TWizard& w) {
    TDIB* picture = w.QKPaintBox1->DIB();
    EXPECT_EQ(picture->Width(), 128);
    EXPECT_EQ(picture->Height(), 224);
    EXPECT_EQ(w.QKPaintBox1->ClientRect(), Rect(0, 0, 128, 224));
    // Every pixel the box shows is its picture's.
    const TRect at = w.QKPaintBox1->PictureRect();
    // Samples a grid of 32 rows by 26 columns, which keeps the number of pixel reads low while
    // still reaching across the whole picture.
    for (std::int32_t y = 0; y < 224; y += 7) {
      for (std::int32_t x = 0; x < 128; x += 5) {
        // The picture stores palette indexes, so the colour is looked up and packed as red, green,
        // blue from the high byte down: 0x12, 0x34 and 0x56 give 0x123456.
        const RGBQUAD c = picture->ColorTable()[picture->GetPixel(x, y)];
        const std::uint32_t expected = (std::uint32_t(c.rgbRed) << 16) | (std::uint32_t(c.rgbGreen) << 8) | c.rgbBlue;
        ASSERT_EQ(PixelAt(w.QKPaintBox1, at.Left + x, at.Top + y), expected) << x << "," << y;
      }
    }
    // Nothing is to be created here; cancelling lets Open return, which is why false is expected
    // below.
    ClickOn(w.CancelButton);
  });
  EXPECT_FALSE(OpenByWizard(play));
}

}  // namespace
