// Players coming and going, messages between components of one process over
// the in-process provider, send completions, a lost session, and handlers
// that close (and open again) while the receive loop runs.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/tests/MessageOf.h"
#include "play/QKPlay.h"
#include "play/tests/PlayFixture.h"

namespace {


// Puts several play components into one process and checks the events they raise once a session is
// running. A test opens a host, adds joiners, sends typed messages and pumps synchronised calls
// until an expected line appears in a component's log. Events reach the log from a receive thread
// by way of the main thread, so nothing arrives while a test does not pump. A message sent last
// often serves as a fence: when it is logged, whatever was queued ahead of it has been handled,
// and the log can be compared as a whole.
class QKPlayMessagesTest : public PlayTest {
protected:
  // The target must be open, since its address is read from its local player, which is null after
  // Close. The default size shows up in the receiver's log: Carl sending type 1 gives "message
  // Carl 1 8".
  void Send(TCustomQKPlay* from, TCustomQKPlay* to, std::uint32_t type, std::size_t size = 8) {
    const std::vector<std::uint8_t> bytes = MessageOfType(type, size);
    from->SendMessage(to->LocalPlayer()->ID(), bytes.data(), std::int32_t(bytes.size()));
  }
  // The instance of the session a component has open.
  static GUID InstanceOf(TCustomQKPlay* play) {
    // A null buffer makes the first call report only the size needed; the second call fills the
    // buffer.
    DWORD size = 0;
    play->DirectPlay()->GetSessionDesc(nullptr, &size);
    // Eight-byte elements keep the description aligned for its pointers. The count rounds up, so a
    // size of 81 gives 11 elements, or 88 bytes.
    std::vector<std::uint64_t> buffer((size + 7) / 8);
    EXPECT_EQ(play->DirectPlay()->GetSessionDesc(buffer.data(), &size), DP_OK);
    return reinterpret_cast<const DPSESSIONDESC2*>(buffer.data())->guidInstance;
  }
};

TEST_F(QKPlayMessagesTest, APeerThatComesAndGoesIsAnnouncedOnceEachWay) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  TQKPlay* carl = Joining("Carl");
  // Taken while Bob is open, because his local player is gone after Close and the ID is still
  // needed to look for him.
  const DPID bobID = bob->LocalPlayer()->ID();
  Send(carl, ann, 1);  // behind both announcements
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Carl 1 8"); }));
  EXPECT_EQ(Log(ann).Lines, (std::vector<std::string>{"open", "add Ann local", "add Bob remote", "add Carl remote",
                                                      "message Carl 1 8"}));
  EXPECT_EQ(ann->Players()->Count(), 3) << "Ann's own announcement adds no second Ann";
  EXPECT_TRUE(ann->Players()->Find(bobID)->IsRemote());
  EXPECT_EQ(ann->Players()->Find(bobID)->Name(), "Bob");

  bob->Close();
  // The second fence: sent after Bob closed, so his removal must have been handled by the time it
  // is logged.
  Send(carl, ann, 2);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Carl 2 8"); }));
  EXPECT_EQ(Log(ann).Count("delete Bob"), 1u);
  EXPECT_FALSE(Log(ann).Has("(already gone)")) << "the player is still listed while its handler runs";
  // IndexOf answers -1 for an unknown ID, where Find would raise.
  EXPECT_EQ(ann->Players()->IndexOf(bobID), -1);
  // Carl has had no fence of his own, so his log is waited for separately.
  EXPECT_TRUE(PumpUntil([&] { return Log(carl).Has("delete Bob"); }));
  EXPECT_EQ(Log(carl).Count("add Bob remote"), 0u) << "Bob was there when Carl joined";
}

TEST_F(QKPlayMessagesTest, AMessageToOneselfIsDeliveredAtOnceAndNeverSent) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  const std::vector<std::uint8_t> bytes = MessageOfType(3, 6);
  const TQKPlayPlayer* from = nullptr;
  Log(ann).OnMessage = [&](TQKPlayPlayer* player, const void*, std::int32_t) { from = player; };
  ann->SendMessage(ann->LocalPlayer()->ID(), bytes.data(), 6);
  EXPECT_EQ(Log(ann).Count("message Ann 3 6"), 1u) << "before SendMessage returned";
  EXPECT_EQ(from, ann->LocalPlayer());
  // The result is 0 even though an asynchronous send is asked for: no send was started, so there
  // is no ID and no completion to wait for.
  EXPECT_EQ(ann->SendMessageEx(ann->LocalPlayer()->ID(), bytes.data(), 6, DPSEND_GUARANTEED | DPSEND_ASYNC), 0u);
  EXPECT_EQ(Log(ann).Count("message Ann 3 6"), 2u);

  Send(bob, ann, 4);  // what reaches Ann through DirectPlay comes behind
  Send(ann, bob, 4);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Bob 4 8") && Log(bob).Has("message Ann 4 8"); }));
  EXPECT_EQ(Log(ann).Count("message Ann 3 6"), 2u) << "nothing went through the network";
  EXPECT_FALSE(Log(bob).Has("message Ann 3 6"));
}

TEST_F(QKPlayMessagesTest, AMessageHoldsAtLeastItsType) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  const std::vector<std::uint8_t> bytes = MessageOfType(5, 4);
  // The type takes four bytes, so 3 is the largest illegal size. The -1 catches a length compared
  // as unsigned, which would pass as a huge one.
  for (std::int32_t size : {-1, 0, 3}) {
    EXPECT_EQ(MessageOf<EQKPlayError>([&] { bob->SendMessage(ann->LocalPlayer()->ID(), bytes.data(), size); }),
              "The message form is illegal")
        << size;
    EXPECT_EQ(MessageOf<EQKPlayError>([&] { bob->SendMessageEx(ann->LocalPlayer()->ID(), bytes.data(), size, 1); }),
              "The message form is illegal")
        << size;
  }
  // Four bytes, a type with nothing behind it, is the smallest message that is accepted.
  bob->SendMessage(ann->LocalPlayer()->ID(), bytes.data(), 4);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Bob 5 4"); }));

  // Closed, a component sends nothing and raises nothing.
  bob->Close();
  // Size 3 raised while Bob was open; now it does not, so the test for being open has to come
  // before the test of the size.
  EXPECT_NO_THROW(bob->SendMessage(ann->LocalPlayer()->ID(), bytes.data(), 3));
  EXPECT_EQ(bob->SendMessageEx(ann->LocalPlayer()->ID(), bytes.data(), 4, 1), 0u);
}

TEST_F(QKPlayMessagesTest, ABurstArrivesWholeAndInOrder) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  std::vector<std::vector<std::uint8_t>> received;
  Log(ann).OnMessage = [&](TQKPlayPlayer*, const void* data, std::int32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The bytes are copied inside the handler, so the later comparison does not depend on the
    // receive buffer after the handler returns.
    received.emplace_back(bytes, bytes + size);
  };
  std::vector<std::vector<std::uint8_t>> sent;
  // Short messages also follow long ones: the 4 bytes after the 5000 must arrive with their own
  // length, not with that of the buffer.
  const std::size_t sizes[] = {8, 5000, 4, 6000, 16};  // the buffer grows twice
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    sent.push_back(MessageOfType(std::uint32_t(i), sizes[i]));
    // Marking the last byte shows a message that lost its end. In the 4-byte message this byte
    // belongs to the type, which is harmless because whole byte strings are compared, not types.
    sent.back().back() = std::uint8_t(i);
    bob->SendMessage(DPID_ALLPLAYERS, sent.back().data(), std::int32_t(sent.back().size()));
  }
  // Waiting for the number of messages rather than their content leaves the next line to show
  // which one differs.
  ASSERT_TRUE(PumpUntil([&] { return received.size() == sent.size(); }));
  EXPECT_EQ(received, sent);
}

TEST_F(QKPlayMessagesTest, ALostSessionClosesAndEndsItsEvents) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  // Bob's announcement is let through first, so that it cannot land between the last two events
  // checked below.
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  const GUID instance = InstanceOf(ann);
  Hooks->LoseSession(&instance);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("close") && Log(bob).Has("close"); }));
  for (TQKPlay* play : {ann, bob}) {
    const std::vector<std::string>& lines = Log(play).Lines;
    // Guards the step back from end() below, which needs two lines to exist.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{"lost", "close"}));
    EXPECT_FALSE(play->Opened());
    EXPECT_EQ(play->ProviderName(), "");
    EXPECT_EQ(play->Players()->Count(), 0);
  }
  // The logs are measured after "close" and again after whatever is still queued has run. Equal
  // lengths mean that no event follows the close.
  const std::size_t annLines = Log(ann).Lines.size();
  const std::size_t bobLines = Log(bob).Lines.size();
  PumpQueued();
  EXPECT_EQ(Log(ann).Lines.size(), annLines);
  EXPECT_EQ(Log(bob).Lines.size(), bobLines);
}

TEST_F(QKPlayMessagesTest, TheHostThatVanishesHandsTheSessionOn) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  TQKPlay* carl = Joining("Carl");
  EXPECT_FALSE(bob->IsHost());
  // Only Ann's player is dropped, not the session, so she is closed while Bob merely sees her go.
  Hooks->DropPlayer(ann->LocalPlayer()->ID());
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("close") && Log(bob).Has("delete Ann"); }));
  EXPECT_EQ(Log(ann).Lines.back(), "close");
  // A message between the two who are left shows that the session still carries traffic without
  // its first host.
  Send(carl, bob, 1);
  ASSERT_TRUE(PumpUntil([&] { return Log(bob).Has("message Carl 1 8"); }));
  EXPECT_TRUE(bob->IsHost()) << "the next member took over";
  EXPECT_FALSE(carl->IsHost());
  EXPECT_EQ(bob->Players()->Count(), 2);
}

TEST_F(QKPlayMessagesTest, AHandlersExceptionIsShownOnceAndLaterMessagesArrive) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  Log(ann).OnMessage = [](TQKPlayPlayer*, const void* data, std::int32_t) {
    if (QKPlayMessageType(data) == 1) throw EQKPlayError("The handler failed");
  };
  // Both messages are sent before anything is pumped, so the second is already waiting when the
  // handler fails on the first.
  Send(bob, ann, 1);
  Send(bob, ann, 2);
  ASSERT_TRUE(PumpUntil([&] { return !Shown.empty(); }));
  // Sent only after the failure was shown, this one wakes the receive loop again, and message 2
  // has to come out ahead of it.
  Send(bob, ann, 3);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Bob 3 8"); }));
  EXPECT_EQ(Shown, std::vector<std::string>{"The handler failed"});
  const std::vector<std::string>& lines = Log(ann).Lines;
  // Message 3 is known to be in the log from the wait above, so only message 2 needs the check
  // against end().
  const auto two = std::find(lines.begin(), lines.end(), "message Bob 2 8");
  EXPECT_TRUE(two != lines.end() && two < std::find(lines.begin(), lines.end(), "message Bob 3 8"))
      << "the message behind the failure is delivered, in order";
  EXPECT_TRUE(ann->Opened());
}

TEST_F(QKPlayMessagesTest, AsynchronousSendsReportHowTheyEnded) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  struct TCase {
    HRESULT Failure;
    const char* Result;
  };
  // An abort has a result of its own. The last two rows show two different failures both reported
  // as crGeneric.
  const TCase cases[] = {
      {DP_OK, "crOk"},
      {DPERR_ABORTED, "crAbort"},
      {DPERR_GENERIC, "crGeneric"},
      {DPERR_SENDTOOBIG, "crGeneric"},
  };
  const std::vector<std::uint8_t> bytes = MessageOfType(7);
  for (const TCase& c : cases) {
    // The count of 1 limits the failure to the next send, so each round sets its own outcome and
    // the fence after the loop goes through.
    Hooks->FailSends(c.Failure, 1);
    const std::uint32_t id =
        bob->SendMessageEx(ann->LocalPlayer()->ID(), bytes.data(), 8, DPSEND_GUARANTEED | DPSEND_ASYNC);
    // A send that is going to fail still gets an ID, because the failure is reported later through
    // the completion and not by the call.
    EXPECT_NE(id, 0u);
    // The ID ties the completion to this very send: an aborted send numbered 12 must log "complete
    // 12 crAbort".
    const std::string expected = "complete " + std::to_string(id) + " " + c.Result;
    EXPECT_TRUE(PumpUntil([&] { return Log(bob).Has(expected); })) << expected;
  }
  // The receiver hears nothing of the sender's completions.
  Send(bob, ann, 8);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Bob 8 8"); }));
  for (const std::string& line : Log(ann).Lines) EXPECT_EQ(line.rfind("complete", 0), std::string::npos) << line;
  EXPECT_EQ(Log(ann).Count("message Bob 7 8"), 1u) << "only the send that went through arrived";
}

TEST_F(QKPlayMessagesTest, AsyncTakesEffectOnAConnectionMadeByProviderName) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  // Async is switched on after the session was opened, so it has to take effect on the existing
  // connection.
  bob->SetAsync(true);
  EXPECT_TRUE(bob->AsyncSupported()) << "the connection made by provider name is asked for its caps";
  Send(bob, ann, 1);
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("message Bob 1 8"); }));
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& line : Log(bob).Lines) {
      // SendMessage returns no ID, so the completion is recognised by its start and its result
      // alone.
      if (line.rfind("complete ", 0) == 0 && line.ends_with(" crOk")) return true;
    }
    return false;
  })) << "the send went asynchronously and completed";
  // Async is a setting of each component. Ann never turned it on, so her own send must leave no
  // completion in her log.
  Send(ann, bob, 2);
  ASSERT_TRUE(PumpUntil([&] { return Log(bob).Has("message Ann 2 8"); }));
  for (const std::string& line : Log(ann).Lines) EXPECT_EQ(line.rfind("complete", 0), std::string::npos) << line;
}

// A handler that closes gets nothing more from that loop; one that opens
// again at once gets the new session's events only, from the new session's
// thread: the old loop ends with its session even when the new one already
// holds messages as the handler returns. Each synchronised call that a pump
// runs was queued before it began, so the two loops show in different pumps.
TEST_F(QKPlayMessagesTest, CloseInsideOnMessageThenOpenAgainAtOnce) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  int pump = 0;
  int pumpOf5 = -1;
  int pumpOf8 = -1;
  Log(ann).OnMessage = [&](TQKPlayPlayer*, const void* data, std::int32_t) {
    const std::uint32_t type = QKPlayMessageType(data);
    if (type == 8) pumpOf8 = pump;
    if (type != 5) return;
    pumpOf5 = pump;
    ann->Close();
    // Close dropped the connection and its provider name, so a connection has to be made before
    // Open2 can succeed.
    ann->SetProviderName(kInProcessProviderName);
    ann->Open2(true, "Second", "Ann");
    // Carl joins and sends while the handler is still running, so the new session already holds
    // messages when control returns to the old loop.
    TQKPlay* carl = Joining("Carl", "Second");
    Send(carl, ann, 8);
  };
  Send(bob, ann, 5);
  // Messages 6 and 7 wait behind 5 in the old session. The comparison of the whole log below fails
  // if either one is delivered.
  Send(bob, ann, 6);
  Send(bob, ann, 7);
  // CheckSynchronize is called directly so that each pump gets a number. The limit of 1000 ends
  // the loop if message 8 does not come.
  for (pump = 0; pump < 1000 && pumpOf8 < 0; ++pump) CheckSynchronize(INFINITE);
  ASSERT_GE(pumpOf8, 0);
  EXPECT_NE(pumpOf8, pumpOf5) << "the old loop went on into the new session";
  EXPECT_EQ(ann->SessionName(), "Second");
  EXPECT_EQ(Log(ann).Lines,
            (std::vector<std::string>{"open", "add Ann local", "add Bob remote", "message Bob 5 8", "close", "open",
                                      "add Ann local", "add Carl remote", "message Carl 8 8"}));
  EXPECT_TRUE(PumpUntil([&] { return Log(bob).Has("delete Ann"); }));
}

TEST_F(QKPlayMessagesTest, CloseWhileTheThreadWaitsForTheMainThread) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  // The close races with Ann's receive thread, so it is repeated to meet the thread at different
  // points.
  for (int round = 0; round < 20; ++round) {
    Send(bob, ann, 1);  // Ann's thread wakes and asks for the main thread, which does not listen
    ann->Close();       // waits for the thread, running its call, which finds the session gone
    PumpQueued();  // Bob's thread may be waiting (Ann left), Ann's is gone
    // The log is kept over the rounds, so one delivery after a close fails that round and those
    // after it.
    EXPECT_FALSE(Log(ann).Has("message Bob 1 8")) << round;
    ann->SetProviderName(kInProcessProviderName);
    // Ann rejoins instead of creating: the session "Game" lives on with Bob, who became its host
    // when she left.
    ann->Open2(false, "Game", "Ann");
  }
}

TEST_F(QKPlayMessagesTest, HandlersThatCloseWhileAPlayerGoesOrTheSessionIsLost) {
  TQKPlay* ann = Hosting("Ann");
  TQKPlay* bob = Joining("Bob");
  ASSERT_TRUE(PumpUntil([&] { return Log(ann).Has("add Bob remote"); }));
  ann->OnDeletePlayer = nullptr;
  struct TCloser {
    TQKPlay* Play;
    // Both handlers count here, so the first part waits for 1 and the second for 2.
    int Calls = 0;
    void PlayerGone(TObject*, TQKPlayPlayer*) {
      ++Calls;
      // Closes the component from within the event of a player who is still listed, which empties
      // the list under the code that raised the event.
      Play->Close();
    }
    void Lost(TObject*) {
      ++Calls;
      Play->Close();
      // The handler replaces the lost session at once, so the code that raised the event must not
      // go on to close what it finds open afterwards.
      Play->SetProviderName(kInProcessProviderName);
      Play->Open2(true, "After", "Again");
    }
  } closer{ann};
  ann->OnDeletePlayer = Method<&TCloser::PlayerGone>(&closer);
  bob->Close();
  ASSERT_TRUE(PumpUntil([&] { return closer.Calls == 1; }));
  EXPECT_FALSE(ann->Opened());
  EXPECT_EQ(ann->Players()->Count(), 0);

  ann->SetProviderName(kInProcessProviderName);
  ann->Open2(true, "Game", "Ann");
  ann->OnSessionLost = Method<&TCloser::Lost>(&closer);
  const GUID instance = InstanceOf(ann);
  Hooks->LoseSession(&instance);
  ASSERT_TRUE(PumpUntil([&] { return closer.Calls == 2; }));
  EXPECT_TRUE(ann->Opened()) << "the session opened by the handler stays open";
  EXPECT_EQ(ann->SessionName(), "After");
  EXPECT_EQ(ann->LocalPlayer()->Name(), "Again");
}

}  // namespace
