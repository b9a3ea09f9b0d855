// Sessions over the in-process provider: two or three DirectPlay objects of
// this process create and join sessions, make players and exchange messages.

#include <thread>

#include "platform/directx/dplay/tests/DPlayTestFixture.h"
#include "platform/win32/Synch.h"

namespace {

using namespace dplay_test;

// ---------------------------------------------------------------------------
// Enumerating sessions.

// Answers the enumeration callback from a script and records its calls.
struct TEnumScript {
  std::vector<BOOL> SessionAnswers;  // the last one repeats
  // Kept apart from SessionAnswers, so that a time-out can end or restart the enumeration whatever
  // the sessions were answered: {TRUE, FALSE} asks for one more round and then stops.
  std::vector<BOOL> TimeoutAnswers;
  std::vector<std::string> Calls;  // a session's name, or "timeout"

  static BOOL Answer(LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) {
    auto* script = static_cast<TEnumScript*>(context);
    std::vector<BOOL>& answers = (flags & DPESC_TIMEDOUT) ? script->TimeoutAnswers : script->SessionAnswers;
    script->Calls.push_back((flags & DPESC_TIMEDOUT) ? "timeout" : session->lpszSessionNameA);
    BOOL answer = answers.front();
    // Used-up answers are dropped until one is left, which then serves the remaining calls: {TRUE,
    // FALSE} gives TRUE, FALSE, FALSE and so on. A list must start with at least one answer, as
    // front() needs one.
    if (answers.size() > 1) answers.erase(answers.begin());
    return answer;
  }
};

// The expected lists rely on sessions being reported in the order they were created: Arena,
// Elsewhere, Dome. Elsewhere belongs to another application, so it shows up just in the case that
// filters by GUID_NULL. The order of the hosts below and the table must change together.
TEST_F(DPlay, EnumSessionsFollowsTheCallbacksAnswers) {
  TComPtr<IDirectPlay4A> arena = Host("Arena");
  TComPtr<IDirectPlay4A> other = Host("Elsewhere", 0, kOtherGame);
  TComPtr<IDirectPlay4A> dome = Host("Dome");
  TComPtr<IDirectPlay4A> seeker = Connected();
  struct TCase {
    const char* What;
    GUID Application;
    std::vector<BOOL> SessionAnswers, TimeoutAnswers;
    std::vector<std::string> Calls;
  };
  const TCase cases[] = {
      {"every session, then stop at the time-out", kGame, {TRUE}, {FALSE}, {"Arena", "Dome", "timeout"}},
      {"stop at the first session", kGame, {FALSE}, {FALSE}, {"Arena"}},
      {"again once after the time-out", kGame, {TRUE}, {TRUE, FALSE},
       {"Arena", "Dome", "timeout", "Arena", "Dome", "timeout"}},
      {"every application", GUID_NULL, {TRUE}, {FALSE}, {"Arena", "Elsewhere", "Dome", "timeout"}},
      {"an application without sessions", kUnknownGuid, {TRUE}, {FALSE}, {"timeout"}},
  };
  for (const TCase& c : cases) {
    // Built afresh for each case, because Answer uses up the script's lists and appends to Calls.
    TEnumScript script{c.SessionAnswers, c.TimeoutAnswers, {}};
    DPSESSIONDESC2 desc = Desc(nullptr, c.Application);
    EXPECT_EQ(seeker->EnumSessions(&desc, 0, TEnumScript::Answer, &script, 0), DP_OK) << c.What;
    EXPECT_EQ(script.Calls, c.Calls) << c.What;
  }
  // An injected failure is returned before the callback runs, which the empty Calls below proves.
  InjectFailure("IDirectPlay4::EnumSessions", DPERR_USERCANCEL);
  TEnumScript script{{TRUE}, {FALSE}, {}};
  DPSESSIONDESC2 desc = Desc();
  EXPECT_EQ(seeker->EnumSessions(&desc, 0, TEnumScript::Answer, &script, 0), DPERR_USERCANCEL);
  EXPECT_TRUE(script.Calls.empty());
}

TEST_F(DPlay, EnumeratedSessionsDescribeThemselves) {
  TComPtr<IDirectPlay4A> host = Host("Arena", DPSESSION_MIGRATEHOST);
  Player(host.Get(), "Ann");
  Player(host.Get(), "Bob");
  // Returning FALSE ends the enumeration at the first session. The copy is shallow, so the checks
  // below keep to value fields and leave its name pointer alone.
  auto keep = [](LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) -> BOOL {
    if (!(flags & DPESC_TIMEDOUT)) *static_cast<DPSESSIONDESC2*>(context) = *session;
    return FALSE;
  };
  DPSESSIONDESC2 found{};
  DPSESSIONDESC2 desc = Desc();
  ASSERT_EQ(Connected()->EnumSessions(&desc, 0, keep, &found, 0), DP_OK);
  EXPECT_EQ(found.dwSize, sizeof found);
  EXPECT_EQ(found.guidInstance, Session(host.Get()).guidInstance);
  EXPECT_EQ(found.guidApplication, kGame);
  EXPECT_EQ(found.dwCurrentPlayers, 2u);
  EXPECT_TRUE(found.dwFlags & DPSESSION_MIGRATEHOST);
}

// ---------------------------------------------------------------------------
// Opening and closing.

TEST_F(DPlay, OpenCreatesOrJoinsOnceUntilClosed) {
  TComPtr<IDirectPlay4A> host = Connected();
  DPSESSIONDESC2 desc = Desc("Arena");
  DWORD size = 0;
  // Before Open there is no session to describe, and that is reported ahead of the null buffer and
  // zero size.
  EXPECT_EQ(host->GetSessionDesc(nullptr, &size), DPERR_NOSESSIONS);
  EXPECT_EQ(host->Open(&desc, 0), DPERR_INVALIDFLAGS);
  ASSERT_EQ(host->Open(&desc, DPOPEN_CREATE), DP_OK);
  EXPECT_EQ(host->Open(&desc, DPOPEN_CREATE), DPERR_ALREADYINITIALIZED);
  std::string name;
  const DPSESSIONDESC2 opened = Session(host.Get(), &name);
  EXPECT_EQ(name, "Arena");
  EXPECT_NE(opened.guidInstance, GUID_NULL);

  TComPtr<IDirectPlay4A> guest = Connected();
  DPSESSIONDESC2 unknown = Desc();
  // A join picks its session by instance GUID, so one that no host created finds nothing even
  // while Arena is open.
  unknown.guidInstance = kUnknownGuid;
  EXPECT_EQ(guest->Open(&unknown, DPOPEN_JOIN), DPERR_NOSESSIONS);
  TComPtr<IDirectPlay4A> joined = Join(host.Get());
  DPID players = 0;
  auto count = [](DPID, DWORD, LPCDPNAME, DWORD, void* context) -> BOOL {
    ++*static_cast<DPID*>(context);
    return TRUE;
  };
  EXPECT_EQ(joined->EnumPlayers(nullptr, count, &players, DPENUMPLAYERS_ALL), DP_OK);
  EXPECT_EQ(players, 0u) << "joining makes no player";

  ASSERT_EQ(host->Close(), DP_OK);
  EXPECT_EQ(host->GetSessionDesc(nullptr, &size), DPERR_NOSESSIONS);
  // Close leaves the object connected, so the same object and the same `desc` can open again
  // without another Connected().
  ASSERT_EQ(host->Open(&desc, DPOPEN_CREATE), DP_OK);
  EXPECT_NE(Session(host.Get()).guidInstance, opened.guidInstance) << "a new session";
}

TEST_F(DPlay, PlayersAreListedAsLocalOrRemote) {
  TComPtr<IDirectPlay4A> host = Host();
  DPID ann = Player(host.Get(), "Ann");
  DPID bob = Player(host.Get(), "Bob");
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  DPID cid = Player(guest.Get(), "Cid");
  // Ids are unique across the whole session, not just inside one object: Cid is made by the guest
  // and still differs from the host's two.
  EXPECT_TRUE(ann != 0 && ann != DPID_UNKNOWN && ann != bob && bob != cid && ann != cid);

  struct TListed {
    DPID Id;
    std::string Name;
    DWORD Flags;
    bool operator==(const TListed&) const = default;
  };
  auto collect = [](DPID id, DWORD type, LPCDPNAME name, DWORD flags, void* context) -> BOOL {
    EXPECT_EQ(type, DPPLAYERTYPE_PLAYER);
    static_cast<std::vector<TListed>*>(context)->push_back({id, name->lpszShortNameA, flags});
    return TRUE;
  };
  auto listed = [&](IDirectPlay4A* play, DWORD flags) {
    std::vector<TListed> players;
    EXPECT_EQ(play->EnumPlayers(nullptr, collect, &players, flags), DP_OK);
    // Sorting takes the enumeration's own order out of the comparison. The expected lists are
    // written as Ann, Bob, Cid, so they hold only while ids rise in the order the players are
    // made, also across objects.
    std::sort(players.begin(), players.end(), [](const TListed& a, const TListed& b) { return a.Id < b.Id; });
    return players;
  };
  const TListed annLocal{ann, "Ann", DPENUMPLAYERS_LOCAL}, bobLocal{bob, "Bob", DPENUMPLAYERS_LOCAL};
  const TListed cidRemote{cid, "Cid", DPENUMPLAYERS_REMOTE};
  EXPECT_EQ(listed(host.Get(), DPENUMPLAYERS_ALL), (std::vector<TListed>{annLocal, bobLocal, cidRemote}));
  EXPECT_EQ(listed(host.Get(), DPENUMPLAYERS_LOCAL), (std::vector<TListed>{annLocal, bobLocal}));
  EXPECT_EQ(listed(host.Get(), DPENUMPLAYERS_REMOTE), (std::vector<TListed>{cidRemote}));
  EXPECT_EQ(listed(guest.Get(), DPENUMPLAYERS_REMOTE),
            (std::vector<TListed>{{ann, "Ann", DPENUMPLAYERS_REMOTE}, {bob, "Bob", DPENUMPLAYERS_REMOTE}}));
  EXPECT_EQ(listed(host.Get(), DPENUMPLAYERS_GROUP).size(), 3u) << "no groups, only players";

  ASSERT_EQ(host->DestroyPlayer(bob), DP_OK);
  EXPECT_EQ(host->DestroyPlayer(cid), DPERR_INVALIDPLAYER) << "not ours";
  EXPECT_EQ(listed(guest.Get(), DPENUMPLAYERS_REMOTE), (std::vector<TListed>{{ann, "Ann", DPENUMPLAYERS_REMOTE}}));

  // The usual two calls: a null buffer with size 0 fails but sets `size` to the bytes needed, and
  // the second call fills a buffer of just that size.
  DWORD size = 0;
  ASSERT_EQ(host->GetPlayerName(ann, nullptr, &size), DPERR_BUFFERTOOSMALL);
  TBytes buffer(size);
  ASSERT_EQ(host->GetPlayerName(ann, buffer.data(), &size), DP_OK);
  const auto* name = reinterpret_cast<const DPNAME*>(buffer.data());
  EXPECT_STREQ(name->lpszShortNameA, "Ann");
  // An unknown id wins over the missing buffer: the result is DPERR_INVALIDPLAYER, not
  // DPERR_BUFFERTOOSMALL.
  EXPECT_EQ(host->GetPlayerName(0x7777, nullptr, &size), DPERR_INVALIDPLAYER);

  size = 0;
  ASSERT_EQ(host->GetPlayerAddress(cid, nullptr, &size), DPERR_BUFFERTOOSMALL);
  TBytes address(size);
  ASSERT_EQ(host->GetPlayerAddress(cid, address.data(), &size), DP_OK);
  EXPECT_EQ(Elements(address),
            (std::vector<TElement>{{DPAID_ServiceProvider, BytesOf(&DPSPGUID_INPROCESS, sizeof(GUID))}}));
  EXPECT_EQ(host->GetPlayerAddress(0x7777, nullptr, &size), DPERR_INVALIDPLAYER);
}

// ---------------------------------------------------------------------------
// Messages.

TEST_F(DPlay, MessagesArriveInOrderToOnePlayerOrAll) {
  TComPtr<IDirectPlay4A> host = Host();
  DPID ann = Player(host.Get(), "Ann");
  DPID dan = Player(host.Get(), "Dan");
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  DPID bob = Player(guest.Get(), "Bob");
  DPID cid = Player(guest.Get(), "Cid");
  // Clears the notices about Bob and Cid from the host's queue, which would otherwise come ahead
  // of the two texts it should drain. The guest needs no such step: nobody else makes a player
  // after it joined.
  SystemMessages(host.Get());

  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(Send(host.Get(), ann, bob, text), DP_OK);
  ASSERT_EQ(Send(host.Get(), ann, dan, "local"), DP_OK);
  ASSERT_EQ(Send(host.Get(), ann, DPID_ALLPLAYERS, "all"), DP_OK);
  ASSERT_EQ(Send(guest.Get(), cid, cid, "self"), DP_OK);

  struct TExpected {
    DPID From, To;
    std::string Text;
  };
  auto drain = [&](IDirectPlay4A* play) {
    std::vector<TExpected> got;
    for (TReceived m = Receive(play); m.Result == DP_OK; m = Receive(play)) got.push_back({m.From, m.To, Text(m)});
    return got;
  };
  auto same = [](const std::vector<TExpected>& a, const std::vector<TExpected>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].From != b[i].From || a[i].To != b[i].To || a[i].Text != b[i].Text) return false;
    }
    return true;
  };
  // A message to DPID_ALLPLAYERS reaches each local player as its own entry with that player's id
  // in `To`, so the guest gets six entries: three for Bob, two copies of "all" and Cid's message
  // to itself.
  EXPECT_TRUE(same(drain(guest.Get()), {{ann, bob, "one"},
                                        {ann, bob, "two"},
                                        {ann, bob, "three"},
                                        {ann, bob, "all"},
                                        {ann, cid, "all"},
                                        {cid, cid, "self"}}));
  EXPECT_TRUE(same(drain(host.Get()), {{ann, dan, "local"}, {ann, dan, "all"}})) << "never back to the sender";
  EXPECT_EQ(Receive(host.Get()).Result, DPERR_NOMESSAGES);

  // The sender must be a player of the calling object. Bob exists in the session, but he is the
  // guest's.
  EXPECT_EQ(Send(host.Get(), bob, ann, "forged"), DPERR_INVALIDPLAYER) << "from a remote player";
  EXPECT_EQ(Send(host.Get(), ann, 0x7777, "lost"), DPERR_INVALIDPLAYER) << "to nobody";
}

TEST_F(DPlay, ReceiveAsksForABigEnoughBufferAndKeepsTheMessage) {
  TComPtr<IDirectPlay4A> host = Host();
  DPID ann = Player(host.Get(), "Ann");
  DPID bob = Player(host.Get(), "Bob");
  ASSERT_EQ(Send(host.Get(), ann, bob, "hello"), DP_OK);
  ASSERT_EQ(Send(host.Get(), bob, ann, "back"), DP_OK);

  DPID from = 0, to = 0;
  DWORD size = 0;
  EXPECT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &size), DPERR_BUFFERTOOSMALL);
  // "hello" travels with its terminating zero: 5 + 1 = 6 bytes. The call reports the size and
  // leaves the message queued.
  EXPECT_EQ(size, 6u);
  char buffer[16] = {};
  // `size` is the room offered on the way in and the bytes needed on the way out, so it must be
  // set again before each call: 3 goes in, 6 comes back.
  size = 3;
  EXPECT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(buffer[0], 0) << "nothing written";

  // With DPRECEIVE_TOPLAYER `to` is an input that selects the queue entries for Ann. That skips
  // the older "hello" to Bob and finds "back", 4 + 1 = 5 bytes; DPRECEIVE_PEEK copies it without
  // removing it.
  to = ann;
  size = sizeof buffer;
  ASSERT_EQ(host->Receive(&from, &to, DPRECEIVE_TOPLAYER | DPRECEIVE_PEEK, buffer, &size), DP_OK);
  EXPECT_STREQ(buffer, "back");
  EXPECT_EQ(from, bob);
  EXPECT_EQ(size, 5u);

  // Now `from` is the filter and must be set, as the peek left Bob's id in it.
  from = ann;
  size = sizeof buffer;
  ASSERT_EQ(host->Receive(&from, &to, DPRECEIVE_FROMPLAYER, buffer, &size), DP_OK);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(to, bob);
  TReceived left = Receive(host.Get());
  EXPECT_EQ(Text(left), "back") << "the peeked message stayed";
  EXPECT_EQ(Receive(host.Get()).Result, DPERR_NOMESSAGES);
}

TEST_F(DPlay, SystemMessagesPointIntoTheReceiversBuffer) {
  TComPtr<IDirectPlay4A> host = Host();
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  DPID early = Player(guest.Get(), "Early");
  EXPECT_EQ(Receive(host.Get()).Result, DPERR_NOMESSAGES) << "no local player to tell";
  // Notices are not kept for later: Early's creation isn't in the queue when Ann appears, so the
  // first message she gets is about Bob.
  DPID ann = Player(host.Get(), "Ann");
  DPID bob = Player(guest.Get(), "Bob");

  TReceived created = Receive(host.Get());
  ASSERT_EQ(created.Result, DP_OK);
  EXPECT_EQ(created.From, DPID_SYSMSG);
  EXPECT_EQ(created.To, ann);
  ASSERT_EQ(created.SystemType(), DPSYS_CREATEPLAYERORGROUP);
  const auto& create = created.As<DPMSG_CREATEPLAYERORGROUP>();
  EXPECT_EQ(create.dwPlayerType, DPPLAYERTYPE_PLAYER);
  EXPECT_EQ(create.dpId, bob);
  EXPECT_EQ(create.dwCurrentPlayers, 3u) << "Early, Ann and Bob";
  // The pointer inside the message must aim into this buffer and not into memory of the sender or
  // the provider, so its address is checked as well as its text.
  const auto* name = reinterpret_cast<const std::uint8_t*>(create.dpnName.lpszShortNameA);
  EXPECT_EQ(name, created.Bytes.data() + sizeof create) << "the name follows the record";
  EXPECT_STREQ(create.dpnName.lpszShortNameA, "Bob");
  // The record plus "Bob" and its zero, 3 + 1 = 4 bytes, with no padding after it.
  EXPECT_EQ(created.Bytes.size(), sizeof create + 4);

  ASSERT_EQ(guest->DestroyPlayer(early), DP_OK);
  TReceived destroyed = Receive(host.Get());
  ASSERT_EQ(destroyed.SystemType(), DPSYS_DESTROYPLAYERORGROUP);
  const auto& destroy = destroyed.As<DPMSG_DESTROYPLAYERORGROUP>();
  EXPECT_EQ(destroy.dpId, early);
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(destroy.dpnName.lpszShortNameA),
            destroyed.Bytes.data() + sizeof destroy);
  EXPECT_STREQ(destroy.dpnName.lpszShortNameA, "Early");
}

TEST_F(DPlay, EveryQueuedMessageSetsThePlayersEvent) {
  // Auto-reset and unsignalled: a wait that succeeds also clears the event, so each later check
  // sees just what was queued since.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    TComPtr<IDirectPlay4A> host = Host();
    DPID ann = Player(host.Get(), "Ann", event);
    TComPtr<IDirectPlay4A> guest = Join(host.Get());
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    DPID bob = Player(guest.Get(), "Bob");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a system message";
    ASSERT_EQ(Send(guest.Get(), bob, ann, "remote"), DP_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a remote message";
    DPID cid = Player(host.Get(), "Cid");
    ASSERT_EQ(Send(host.Get(), cid, ann, "local"), DP_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "a local message";
    ASSERT_EQ(Send(host.Get(), ann, cid, "to someone else"), DP_OK);
    // Cid gets the message, so Ann's event stays clear; the wait before has already used up its
    // last signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "another player's message";
  }
  CloseHandle(event);
}

TEST_F(DPlay, AsynchronousSendsReportTheirCompletion) {
  TComPtr<IDirectPlay4A> host = Host();
  DPID ann = Player(host.Get(), "Ann");
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  DPID bob = Player(guest.Get(), "Bob");
  // Bob's creation is also a message from DPID_SYSMSG and would be taken for the first completion
  // if it stayed in the queue.
  SystemMessages(host.Get());
  int context = 0;

  struct TCase {
    const char* What;
    HRESULT Fail;  // what the provider's send gives
    DPID To;
    DWORD Flags;
  };
  const TCase cases[] = {
      {"delivered", DP_OK, bob, DPSEND_ASYNC},
      {"aborted", DPERR_ABORTED, bob, DPSEND_ASYNC},
      {"failed", DPERR_GENERIC, DPID_ALLPLAYERS, DPSEND_ASYNC | DPSEND_GUARANTEED},
      {"to oneself", DP_OK, ann, DPSEND_ASYNC},
  };
  // Message ids start at 1 for this object and grow by one per asynchronous send, whether it
  // succeeds, fails or stays local: 1 to 4 for the four cases.
  DWORD expectedID = 1;
  for (const TCase& c : cases) {
    Hooks->FailSends(c.Fail, 1);
    DWORD id = 0;
    char data[] = "payload";
    // SendEx answers DPERR_PENDING even when the provider refuses the message; the real result
    // arrives in the completion's `hr`. Priority 7, timeout 500 and the address of `context` must
    // come back unchanged.
    ASSERT_EQ(host->SendEx(ann, c.To, c.Flags, data, sizeof data, 7, 500, &context, &id), DPERR_PENDING) << c.What;
    EXPECT_EQ(id, expectedID++) << c.What;
    // Filtering by DPID_SYSMSG matters for the last case, where Ann's queue holds both the payload
    // to herself and its completion. The payload stays behind for the check after the loop.
    TReceived done = Receive(host.Get(), DPRECEIVE_FROMPLAYER, DPID_SYSMSG);
    ASSERT_EQ(done.SystemType(), DPSYS_SENDCOMPLETE) << c.What;
    EXPECT_EQ(done.To, ann);
    const auto& complete = done.As<DPMSG_SENDCOMPLETE>();
    EXPECT_EQ(complete.hr, c.Fail) << c.What;
    EXPECT_EQ(complete.idFrom, ann);
    EXPECT_EQ(complete.idTo, c.To);
    EXPECT_EQ(complete.dwMsgID, id);
    EXPECT_EQ(complete.dwPriority, 7u);
    EXPECT_EQ(complete.dwTimeout, 500u);
    EXPECT_EQ(complete.lpvContext, &context);
    Hooks->FailSends(DP_OK, 0);
  }
  EXPECT_EQ(Receive(guest.Get()).Result, DP_OK) << "the delivered one";
  EXPECT_EQ(Receive(guest.Get()).Result, DPERR_NOMESSAGES) << "nothing from the failed ones";
  TReceived self = Receive(host.Get());
  EXPECT_EQ(self.From, ann);
  EXPECT_EQ(Text(self), "payload") << "the one to oneself";

  // DPSEND_NOSENDCOMPLETEMSG drops the notice but not the asynchronous result: still
  // DPERR_PENDING, and the queue stays empty.
  char data[] = "quiet";
  EXPECT_EQ(host->Send(ann, bob, DPSEND_ASYNC | DPSEND_NOSENDCOMPLETEMSG, data, sizeof data), DPERR_PENDING);
  EXPECT_EQ(Receive(host.Get()).Result, DPERR_NOMESSAGES);
  // The next two sends fail and the third goes through. Without DPSEND_ASYNC the provider's error
  // is the return value itself.
  Hooks->FailSends(DPERR_GENERIC, 2);
  EXPECT_EQ(host->Send(ann, bob, DPSEND_GUARANTEED, data, sizeof data), DPERR_GENERIC) << "a synchronous send";
  EXPECT_EQ(host->Send(ann, bob, DPSEND_GUARANTEED, data, sizeof data), DPERR_GENERIC);
  EXPECT_EQ(host->Send(ann, bob, DPSEND_GUARANTEED, data, sizeof data), DP_OK) << "only `count` sends fail";
}

// ---------------------------------------------------------------------------
// What the network does to a session.

TEST_F(DPlay, ALostSessionIsToldToEveryMember) {
  TComPtr<IDirectPlay4A> host = Host();
  Player(host.Get(), "Ann");
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  Player(guest.Get(), "Bob");
  // Removes the notice of Bob's creation, so that the exact comparison below sees the loss alone.
  SystemMessages(host.Get());
  GUID instance = Session(host.Get()).guidInstance;
  Hooks->LoseSession(&instance);
  EXPECT_EQ(SystemMessages(host.Get()), std::vector<DWORD>{DPSYS_SESSIONLOST});
  EXPECT_EQ(SystemMessages(guest.Get()), std::vector<DWORD>{DPSYS_SESSIONLOST});
  auto none = [](LPCDPSESSIONDESC2, DWORD*, DWORD flags, void*) -> BOOL {
    EXPECT_TRUE(flags & DPESC_TIMEDOUT) << "the session is gone";
    return FALSE;
  };
  DPSESSIONDESC2 desc = Desc();
  EXPECT_EQ(Connected()->EnumSessions(&desc, 0, none, nullptr, 0), DP_OK);
}

TEST_F(DPlay, TheHostLeavingMigratesOrEndsTheSession) {
  struct TCase {
    const char* What;
    DWORD Flags;
    bool Drop;  // the host's process vanishes instead of closing
    std::vector<DWORD> Second, Third;
  };
  // What the remaining members hear, in order. The player's destruction comes first, then either
  // the new role or the loss; a member that stays a guest hears the destruction alone.
  const std::vector<DWORD> migrated = {DPSYS_DESTROYPLAYERORGROUP, DPSYS_HOST};
  const std::vector<DWORD> stayed = {DPSYS_DESTROYPLAYERORGROUP};
  const std::vector<DWORD> lost = {DPSYS_DESTROYPLAYERORGROUP, DPSYS_SESSIONLOST};
  const TCase cases[] = {
      {"closed, migrating", DPSESSION_MIGRATEHOST, false, migrated, stayed},
      {"dropped, migrating", DPSESSION_MIGRATEHOST, true, migrated, stayed},
      {"closed, not migrating", 0, false, lost, lost},
      {"dropped, not migrating", 0, true, lost, lost},
  };
  for (const TCase& c : cases) {
    TComPtr<IDirectPlay4A> host = Host("Arena", c.Flags);
    DPID ann = Player(host.Get(), "Ann");
    TComPtr<IDirectPlay4A> second = Join(host.Get());
    Player(second.Get(), "Bob");
    TComPtr<IDirectPlay4A> third = Join(host.Get());
    Player(third.Get(), "Cid");
    SystemMessages(second.Get());
    SystemMessages(third.Get());
    SystemMessages(host.Get());
    // A dropped host still has its object and is told that the session is lost. After Close there
    // is no session left to report on, so just the others are asked.
    if (c.Drop) {
      Hooks->DropPlayer(ann);
      EXPECT_EQ(SystemMessages(host.Get()), std::vector<DWORD>{DPSYS_SESSIONLOST}) << c.What;
    } else {
      ASSERT_EQ(host->Close(), DP_OK);
    }
    EXPECT_EQ(SystemMessages(second.Get()), c.Second) << c.What;
    EXPECT_EQ(SystemMessages(third.Get()), c.Third) << c.What;
    // The second member becomes host exactly where it expects DPSYS_HOST, so comparing with
    // `migrated` saves a further column in the table.
    EXPECT_EQ(IsHost(second.Get()), c.Second == migrated) << c.What;
    EXPECT_FALSE(IsHost(third.Get())) << c.What;
  }
}

TEST_F(DPlay, ADroppedGuestLeavesTheOthersTheSession) {
  TComPtr<IDirectPlay4A> host = Host();
  DPID ann = Player(host.Get(), "Ann");
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  DPID bob = Player(guest.Get(), "Bob");
  SystemMessages(host.Get());
  // The process to drop is named by one of its players. Bob's side then loses the session, while
  // the host sees no more than a player leaving.
  Hooks->DropPlayer(bob);
  TReceived gone = Receive(host.Get());
  ASSERT_EQ(gone.SystemType(), DPSYS_DESTROYPLAYERORGROUP);
  EXPECT_EQ(gone.As<DPMSG_DESTROYPLAYERORGROUP>().dpId, bob);
  EXPECT_EQ(SystemMessages(guest.Get()), std::vector<DWORD>{DPSYS_SESSIONLOST});
  EXPECT_TRUE(IsHost(host.Get()));
  EXPECT_EQ(Send(host.Get(), ann, bob, "gone"), DPERR_INVALIDPLAYER);
}

TEST_F(DPlay, CapsNeedTheirSizeAndTellTheHost) {
  TComPtr<IDirectPlay4A> host = Host();
  TComPtr<IDirectPlay4A> guest = Join(host.Get());
  // dwSize is 0 here, and GetCaps refuses a record whose size isn't filled in. It must be set
  // before the second call.
  DPCAPS caps{};
  EXPECT_EQ(host->GetCaps(&caps, 0), DPERR_INVALIDPARAMS);
  caps.dwSize = sizeof caps;
  ASSERT_EQ(host->GetCaps(&caps, 0), DP_OK);
  EXPECT_TRUE(caps.dwFlags & DPCAPS_ISHOST);
  EXPECT_TRUE(caps.dwFlags & DPCAPS_ASYNCSUPPORTED);
  EXPECT_FALSE(IsHost(guest.Get()));
  EXPECT_EQ(Uninitialised()->GetCaps(&caps, 0), DPERR_UNINITIALIZED);
}

// The provider reports from its own threads: a sender on another thread
// while this one waits on the player's event and drains the queue.
TEST_F(DPlay, MessagesFromAnotherThreadAllArrive) {
  // Auto-reset, so several messages may fold into a single signal. That is why each wake-up drains
  // the queue until it is empty; a message queued after the last Receive sets the event again, so
  // the next wait can't miss it.
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  {
    TComPtr<IDirectPlay4A> host = Host();
    DPID ann = Player(host.Get(), "Ann", event);
    TComPtr<IDirectPlay4A> guest = Join(host.Get());
    DPID bob = Player(guest.Get(), "Bob");
    // Bob's creation notice must go, or the first text would not be "0". Its signal may remain;
    // the first wait then returns early, finds nothing and the loop waits again.
    SystemMessages(host.Get());
    constexpr int kCount = 500;
    // The lambda uses the locals by reference, so the thread has to be joined before this scope
    // releases the objects.
    std::thread sender([&] {
      for (int i = 0; i < kCount; ++i) Send(guest.Get(), bob, ann, std::to_string(i));
    });
    int next = 0;
    while (next < kCount) {
      ASSERT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      for (TReceived m = Receive(host.Get()); m.Result == DP_OK; m = Receive(host.Get())) {
        // Messages carry their own index, so a lost, doubled or reordered one shows at once as a
        // mismatch with `next`.
        ASSERT_EQ(Text(m), std::to_string(next++));
      }
    }
    sender.join();
  }
  CloseHandle(event);
}

}  // namespace
