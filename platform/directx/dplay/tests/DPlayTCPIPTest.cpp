// The TCP/IP provider inside one process: several providers, each with its
// own ENet host and network thread, on real loopback sockets, each on a
// port of its own test.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/testing/PeerProcess.h"
#include "platform/directx/dplay/DPLobby.h"
#include "platform/directx/dplay/DPlayFrames.h"
#include "platform/directx/dplay/DPlayTCPIP.h"
#include "platform/rtl/ByteOrder.h"

namespace qk_dplay {
namespace dplay_tcpip_test {

constexpr GUID kApp{0x0DDBA11, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr GUID kOtherApp{0x0DDBA12, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}};
// An upper bound for failures: a wait returns as soon as its condition holds, so a passing test
// does not spend it.
constexpr auto kDeadline = std::chrono::seconds(60);

using qk_testing::FreePort;

TAddress Address(const std::string& host, std::uint16_t port) {
  TAddress address;
  if (!host.empty()) address.push_back({DPAID_INet, std::vector<std::uint8_t>(host.begin(), host.end() + 1)});
  TAddressElement p{DPAID_INetPort, std::vector<std::uint8_t>(2)};
  PutLE<std::uint16_t>(p.Data.data(), port);
  address.push_back(p);
  return address;
}

struct TMessage {
  DPID From, To;
  std::vector<std::uint8_t> Data;
};

// Records what a provider reports; tests wait on it with a deadline.
class TRecorder : public TSessionEvents {
public:
  void PlayerCreated(const TPlayerRecord& player) override { Add([&] { Created.push_back(player.Id); }); }
  void PlayerDestroyed(DPID id) override { Add([&] { Destroyed.push_back(id); }); }
  void MessageReceived(DPID from, DPID to, const std::uint8_t* data, std::size_t size) override {
    Add([&] { Messages.push_back({from, to, {data, data + size}}); });
  }
  void BecameHost() override { Add([&] { ++Hosted; }); }
  void SessionLost() override { Add([&] { ++Lost; }); }

  // `done` runs with FLock held, so it can read the fields directly but must not call Read or
  // WaitFor on the same recorder: the mutex isn't recursive and would deadlock. The result is
  // false if the condition still fails at the deadline.
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, kDeadline, done);
  }
  template <class F>
  auto Read(F f) {
    std::lock_guard lock(FLock);
    return f();
  }

  // Written by the provider's callbacks through Add; read them inside WaitFor or Read, which hold
  // the lock.
  std::vector<DPID> Created, Destroyed;
  std::vector<TMessage> Messages;
  int Hosted = 0, Lost = 0;

private:
  // Changes a field under the lock and notifies after releasing it, so a woken waiter doesn't run
  // straight into a held mutex.
  template <class F>
  void Add(F f) {
    {
      std::lock_guard lock(FLock);
      f();
    }
    FChanged.notify_all();
  }
  std::mutex FLock;
  std::condition_variable FChanged;
};

// Polls what no event announces (the dropped-frame count).
bool WaitUntil(const std::function<bool()>& done) {
  // `done` is tested before the clock, so a condition that already holds succeeds without
  // sleeping. It runs without a lock and must do its own synchronising.
  for (auto until = std::chrono::steady_clock::now() + kDeadline; !done();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Contains(const std::vector<DPID>& ids, DPID id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A 16-byte payload that shows its number twice: the first four bytes hold it low byte first, the
// other twelve repeat its low byte. 300 (0x12C) gives 2C 01 00 00 and then twelve times 2C, so
// damage to the tail shows too.
std::vector<std::uint8_t> Numbered(std::uint32_t n) {
  std::vector<std::uint8_t> bytes(16, std::uint8_t(n));
  PutLE<std::uint32_t>(bytes.data(), n);
  return bytes;
}

// One process of a session: its provider, its events, its player.
struct TMemberSide {
  // Members are destroyed in reverse order of declaration, so this must stay above Provider.
  TRecorder Events;  // outlives the provider, which reports to it until it goes
  std::unique_ptr<TProvider> Provider;
  TSessionRecord Session;
  // Players that were in the session at Open. Later arrivals are recorded in Events.Created
  // instead, so both have to be searched.
  std::vector<TPlayerRecord> Present;
  DPID Player = 0;
};

class DPlayTCPIP : public ::testing::Test {
protected:
  // GoogleTest makes a new fixture object per test, so each test gets its own port and
  // EnumSessions there finds just the test's own session.
  std::uint16_t FPort = FreePort();

  std::unique_ptr<TProvider> Make(const std::string& host) {
    std::unique_ptr<TProvider> p;
    EXPECT_EQ(MakeTCPIPProvider(Address(host, FPort), p), DP_OK);
    return p;
  }

  // Opens first and then makes the player, since a player needs a session. An ASSERT that fails
  // here leaves this helper, not the test that called it.
  void Create(TMemberSide& m, DWORD flags = DPSESSION_MIGRATEHOST) {
    m.Provider = Make("127.0.0.1");
    TSessionRecord desc{{}, kApp, "Loopback Arena", flags, 0, 0};
    ASSERT_EQ(m.Provider->Open(desc, DPOPEN_CREATE, &m.Events, m.Session, m.Present), DP_OK);
    ASSERT_EQ(m.Provider->CreatePlayer("host", m.Player), DP_OK);
  }

  // Enumerates first because Open with DPOPEN_JOIN needs the session's record, instance included.
  // Exactly one is expected, as the port serves one host.
  void Join(TMemberSide& m, const std::string& name) {
    m.Provider = Make("127.0.0.1");
    std::vector<TSessionRecord> found;
    ASSERT_EQ(m.Provider->EnumSessions(kApp, 5000, found), DP_OK);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(m.Provider->Open(found[0], DPOPEN_JOIN, &m.Events, m.Session, m.Present), DP_OK);
    ASSERT_EQ(m.Provider->CreatePlayer(name, m.Player), DP_OK);
  }

  // Every member knows every other member's player.
  static void WaitAllKnown(std::vector<TMemberSide*> members) {
    for (TMemberSide* a : members) {
      for (TMemberSide* b : members) {
        if (a == b) continue;
        // A later joiner has the earlier players in Present, while the earlier ones learn of it by
        // an event. Looking in Present first avoids waiting a full deadline for an event that
        // won't come.
        const bool known = Contains(Ids(a->Present), b->Player) ||
                           a->Events.WaitFor([&] { return Contains(a->Events.Created, b->Player); });
        ASSERT_TRUE(known) << a->Player << " never saw " << b->Player;
      }
    }
  }
  static std::vector<DPID> Ids(const std::vector<TPlayerRecord>& players) {
    std::vector<DPID> ids;
    for (const TPlayerRecord& p : players) ids.push_back(p.Id);
    return ids;
  }
};

TEST_F(DPlayTCPIP, JoinsASessionFoundAtANamedHost) {
  TMemberSide host, guest;
  Create(host);
  EXPECT_NE(host.Session.Instance, GUID{});

  std::unique_ptr<TProvider> looking = Make("127.0.0.1");
  std::vector<TSessionRecord> found;
  // No match is not an error: the call succeeds with an empty list. An all-zero application GUID,
  // used next, lists sessions regardless of application.
  ASSERT_EQ(looking->EnumSessions(kOtherApp, 5000, found), DP_OK);
  EXPECT_TRUE(found.empty()) << "another application's session is not listed";
  ASSERT_EQ(looking->EnumSessions(GUID{}, 5000, found), DP_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Instance, host.Session.Instance);
  EXPECT_EQ(found[0].Name, "Loopback Arena");
  EXPECT_EQ(found[0].CurrentPlayers, 1u);

  Join(guest, "guest");
  EXPECT_EQ(guest.Session.Instance, host.Session.Instance);
  EXPECT_EQ(Ids(guest.Present), std::vector<DPID>{host.Player});
  EXPECT_NE(guest.Player, host.Player);
  EXPECT_NE(guest.Player, DPID_UNKNOWN);
  WaitAllKnown({&host, &guest});
}

TEST_F(DPlayTCPIP, EnumeratesByBroadcast) {
  setenv(kBroadcastSetting, "127.0.0.1", 1);
  TMemberSide host;
  Create(host);
  std::unique_ptr<TProvider> looking = Make("");
  std::vector<TSessionRecord> found;
  ASSERT_EQ(looking->EnumSessions(kApp, 0, found), DP_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Instance, host.Session.Instance);
  TMemberSide guest;
  // The provider that did the search also joins. Its address names no host, so it depends on what
  // EnumSessions found.
  guest.Provider = std::move(looking);
  ASSERT_EQ(guest.Provider->Open(found[0], DPOPEN_JOIN, &guest.Events, guest.Session, guest.Present), DP_OK);
  unsetenv(kBroadcastSetting);
}

TEST_F(DPlayTCPIP, JoiningAnUnknownInstanceFails) {
  TMemberSide host;
  Create(host);
  std::unique_ptr<TProvider> p = Make("127.0.0.1");
  TRecorder events;
  TSessionRecord desc{{0x1, 0, 0, {}}, kApp, "", 0, 0, 0}, opened;
  std::vector<TPlayerRecord> present;
  EXPECT_EQ(p->Open(desc, DPOPEN_JOIN, &events, opened, present), DPERR_NOSESSIONS);
  // With neither a host name nor an earlier enumeration there is nowhere to look for the instance,
  // and the result is the same DPERR_NOSESSIONS.
  std::unique_ptr<TProvider> nobody = Make("");
  EXPECT_EQ(nobody->Open(desc, DPOPEN_JOIN, &events, opened, present), DPERR_NOSESSIONS);
}

TEST_F(DPlayTCPIP, MessagesArriveOnceAndInOrderToOneAndToAll) {
  TMemberSide host, a, b;
  Create(host);
  Join(a, "a");
  Join(b, "b");
  WaitAllKnown({&host, &a, &b});

  constexpr std::uint32_t kEach = 300;
  // Even numbers go to b and odd ones to all, in one sequence: b must see 0 to 599 without a gap,
  // the host just 1, 3, 5 and on to 599.
  for (std::uint32_t n = 0; n < kEach; ++n) {
    const std::vector<std::uint8_t> one = Numbered(2 * n), all = Numbered(2 * n + 1);
    ASSERT_EQ(a.Provider->Send(a.Player, b.Player, DPSEND_GUARANTEED, one.data(), DWORD(one.size())), DP_OK);
    ASSERT_EQ(a.Provider->Send(a.Player, DPID_ALLPLAYERS, DPSEND_GUARANTEED, all.data(), DWORD(all.size())), DP_OK);
  }
  const std::vector<std::uint8_t> fromHost = Numbered(7);
  ASSERT_EQ(host.Provider->Send(host.Player, b.Player, DPSEND_GUARANTEED, fromHost.data(), 16), DP_OK);

  // b gets 2 * 300 messages from a and one from the host, 601 in total; the host gets the 300 sent
  // to all.
  ASSERT_TRUE(b.Events.WaitFor([&] { return b.Events.Messages.size() == 2 * kEach + 1; }));
  ASSERT_TRUE(host.Events.WaitFor([&] { return host.Events.Messages.size() == kEach; }));
  b.Events.Read([&] {
    std::uint32_t next = 0;
    for (const TMessage& m : b.Events.Messages) {
      // Order is checked per sender, so the host's single message may sit anywhere among a's and
      // doesn't advance `next`.
      if (m.From == host.Player) {
        EXPECT_EQ(m.Data, fromHost);
        continue;
      }
      EXPECT_EQ(m.From, a.Player);
      // The provider hands on DPID_ALLPLAYERS as it was sent, without replacing it by the
      // receiver's player.
      EXPECT_EQ(m.To, next % 2 ? DPID_ALLPLAYERS : b.Player);
      EXPECT_EQ(m.Data, Numbered(next)) << "message " << next;
      ++next;
    }
    return 0;
  });
  host.Events.Read([&] {
    for (std::uint32_t n = 0; n < kEach; ++n) {
      EXPECT_EQ(host.Events.Messages[n].To, DPID_ALLPLAYERS);
      EXPECT_EQ(host.Events.Messages[n].Data, Numbered(2 * n + 1));
    }
    return 0;
  });
  EXPECT_TRUE(a.Events.Read([&] { return a.Events.Messages.empty(); })) << "a sender never hears itself";
}

TEST_F(DPlayTCPIP, SendsAreChecked) {
  TMemberSide host, guest;
  Create(host);
  Join(guest, "guest");
  WaitAllKnown({&host, &guest});
  // One byte more than allowed; the cases send a part of it given by Size, so both sides of the
  // limit are tried.
  std::vector<std::uint8_t> big(kMaxMessageBytes + 1);
  struct TCase {
    const char* What;
    DPID From, To;
    DWORD Size;
    HRESULT Result;
  } const cases[] = {
      {"to the other process", guest.Player, host.Player, 8, DP_OK},
      {"to all", guest.Player, DPID_ALLPLAYERS, 8, DP_OK},
      {"at the largest size", guest.Player, host.Player, DWORD(kMaxMessageBytes), DP_OK},
      {"too large", guest.Player, host.Player, DWORD(kMaxMessageBytes + 1), DPERR_SENDTOOBIG},
      {"from a remote player", host.Player, host.Player, 8, DPERR_INVALIDPLAYER},
      {"to its own player", guest.Player, guest.Player, 8, DPERR_INVALIDPLAYER},
      {"to nobody", guest.Player, 0x7777, 8, DPERR_INVALIDPLAYER},
  };
  for (const TCase& c : cases) EXPECT_EQ(guest.Provider->Send(c.From, c.To, 0, big.data(), c.Size), c.Result) << c.What;
}

TEST_F(DPlayTCPIP, PlayersComeAndGo) {
  TMemberSide host, a, b;
  Create(host);
  Join(a, "a");
  Join(b, "b");
  WaitAllKnown({&host, &a, &b});

  DPID second = 0;
  ASSERT_EQ(a.Provider->CreatePlayer("a2", second), DP_OK);
  ASSERT_TRUE(b.Events.WaitFor([&] { return Contains(b.Events.Created, second); }));
  ASSERT_EQ(a.Provider->DestroyPlayer(second), DP_OK);
  // The host's player is remote to a, and a provider destroys just players of its own.
  EXPECT_EQ(a.Provider->DestroyPlayer(host.Player), DPERR_INVALIDPLAYER);
  for (TMemberSide* m : {&host, &b}) ASSERT_TRUE(m->Events.WaitFor([&] { return Contains(m->Events.Destroyed, second); }));

  // A member that closes: the others see its player go at once.
  a.Provider->Close();
  for (TMemberSide* m : {&host, &b}) ASSERT_TRUE(m->Events.WaitFor([&] { return Contains(m->Events.Destroyed, a.Player); }));
  // b has seen the player go by now, so the send is refused at once as one to an unknown player.
  EXPECT_EQ(b.Provider->Send(b.Player, a.Player, DPSEND_GUARANTEED, "x", 1), DPERR_INVALIDPLAYER);
  EXPECT_EQ(host.Events.Read([&] { return host.Events.Hosted + host.Events.Lost + b.Events.Lost; }), 0);
}

TEST_F(DPlayTCPIP, HostThatLeavesHandsTheSessionOn) {
  TMemberSide host, a, b;
  Create(host, DPSESSION_MIGRATEHOST);
  Join(a, "a");
  Join(b, "b");
  WaitAllKnown({&host, &a, &b});

  host.Provider->Close();
  ASSERT_TRUE(a.Events.WaitFor([&] { return a.Events.Hosted == 1; })) << "the first to join hosts next";
  for (TMemberSide* m : {&a, &b}) ASSERT_TRUE(m->Events.WaitFor([&] { return Contains(m->Events.Destroyed, host.Player); }));
  EXPECT_EQ(b.Events.Read([&] { return b.Events.Hosted + b.Events.Lost; }), 0);

  // The session goes on at the new host: messages, and new players.
  DPID later = 0;
  // b needs a working link to the new host for this, so success shows that it has moved over.
  ASSERT_EQ(b.Provider->CreatePlayer("b2", later), DP_OK);
  EXPECT_FALSE(later == a.Player || later == b.Player || later == host.Player);
  ASSERT_TRUE(a.Events.WaitFor([&] { return Contains(a.Events.Created, later); }));
  ASSERT_EQ(b.Provider->Send(b.Player, a.Player, DPSEND_GUARANTEED, "hi", 2), DP_OK);
  ASSERT_TRUE(a.Events.WaitFor([&] { return a.Events.Messages.size() == 1; }));
  EXPECT_EQ(a.Events.Read([&] { return a.Events.Messages[0].From; }), b.Player);
}

TEST_F(DPlayTCPIP, HostThatLeavesEndsASessionWithoutMigration) {
  TMemberSide host, a, b;
  Create(host, 0);
  Join(a, "a");
  Join(b, "b");
  WaitAllKnown({&host, &a, &b});
  host.Provider->Close();
  for (TMemberSide* m : {&a, &b}) ASSERT_TRUE(m->Events.WaitFor([&] { return m->Events.Lost == 1; }));
  // Once the session is lost, that outranks the check of the receiver: the answer isn't
  // DPERR_INVALIDPLAYER.
  EXPECT_EQ(a.Provider->Send(a.Player, b.Player, DPSEND_GUARANTEED, "x", 1), DPERR_SESSIONLOST);
  EXPECT_EQ(a.Events.Read([&] { return a.Events.Hosted; }), 0);
}

// Raw datagrams and ENet packets of garbage at the host's port are dropped
// and counted; the session goes on.
TEST_F(DPlayTCPIP, MalformedFramesAreDroppedAndCounted) {
  TMemberSide host, guest;
  Create(host);
  Join(guest, "guest");
  WaitAllKnown({&host, &guest});
  // The counter belongs to the process and not to a provider, so the checks compare with its value
  // at the start.
  const std::uint64_t before = DroppedFrames();

  // A plain UDP socket reaches the host's port past ENet, so its bytes need not form an ENet
  // packet.
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(FPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<std::vector<std::uint8_t>> raw = {
      {'Q', 'K', 'D', 'P', 1, 99},                                    // unknown kind
      {'Q', 'K', 'D', 'P', 1, std::uint8_t(TFrameKind::EnumQuery)},  // cut short
      EncodeData(3, 4, "no datagram data", 16),                     // a well-formed frame of the wrong kind
  };
  for (const auto& bytes : raw) sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(s);
  ASSERT_TRUE(WaitUntil([&] { return DroppedFrames() >= before + raw.size(); }));

  // An ENet peer that sends garbage and frames before it joined.
  ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
  // ENet wants the host in network byte order but the port in host byte order, hence htonl without
  // a matching htons.
  ENetAddress address{htonl(INADDR_LOOPBACK), FPort};
  ENetPeer* peer = enet_host_connect(client, &address, 1, 0);
  ENetEvent event;
  bool connected = false;
  for (auto until = std::chrono::steady_clock::now() + kDeadline; !connected && std::chrono::steady_clock::now() < until;)
    connected = enet_host_service(client, &event, 50) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
  ASSERT_TRUE(connected);
  // Two stray bytes, a data frame in the host player's name from a peer that never joined, and a
  // default-made frame.
  const std::vector<std::vector<std::uint8_t>> packets = {
      {0xDE, 0xAD}, EncodeData(host.Player, guest.Player, "spoof", 5), EncodeFrame(TFrame{})};
  for (const auto& bytes : packets)
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  const std::uint64_t expected = before + raw.size() + packets.size();
  // enet_peer_send just queues; the packets leave while enet_host_service runs. So this loop
  // services the client as it polls, where WaitUntil would only sleep. 3 raw frames and 3 packets
  // make the target `before` + 6.
  for (auto until = std::chrono::steady_clock::now() + kDeadline;
       DroppedFrames() < expected && std::chrono::steady_clock::now() < until;)
    enet_host_service(client, &event, 20);
  EXPECT_EQ(DroppedFrames(), expected);
  enet_host_destroy(client);

  ASSERT_EQ(guest.Provider->Send(guest.Player, host.Player, DPSEND_GUARANTEED, "ok", 2), DP_OK);
  ASSERT_TRUE(host.Events.WaitFor([&] { return host.Events.Messages.size() == 1; }));
  EXPECT_TRUE(guest.Events.Read([&] { return guest.Events.Messages.empty(); })) << "the spoofed message went nowhere";
}

TEST_F(DPlayTCPIP, CapsAndAddresses) {
  TMemberSide host, guest;
  Create(host);
  Join(guest, "guest");
  DPCAPS caps{};
  host.Provider->GetCaps(caps);
  // Compared as a whole, so an extra flag fails too; being host is not reported at this level,
  // unlike in IDirectPlay4::GetCaps.
  EXPECT_EQ(caps.dwFlags, DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_ASYNCSUPPORTED | DPCAPS_GUARANTEEDOPTIMIZED);
  EXPECT_EQ(caps.dwMaxBufferSize, kMaxMessageBytes);
  EXPECT_EQ(caps.dwTimeout, kDefaultEnumTimeoutMs);

  TAddress address;
  ASSERT_EQ(guest.Provider->PlayerAddress(host.Player, address), DP_OK);
  ASSERT_EQ(address.size(), 2u);
  EXPECT_EQ(address[0].Type, DPAID_INet);
  EXPECT_EQ(std::string(address[0].Data.begin(), address[0].Data.end()), std::string("127.0.0.1", 10));
  EXPECT_EQ(address[1].Type, DPAID_INetPort);
  ASSERT_EQ(address[1].Data.size(), 2u);
  EXPECT_EQ(GetLE<std::uint16_t>(address[1].Data.data()), FPort);
  ASSERT_EQ(host.Provider->PlayerAddress(guest.Player, address), DP_OK);
  EXPECT_EQ(std::string(address[0].Data.begin(), address[0].Data.end()), std::string("127.0.0.1", 10));
  EXPECT_NE(GetLE<std::uint16_t>(address[1].Data.data()), FPort) << "the guest's own ephemeral port";
  EXPECT_EQ(host.Provider->PlayerAddress(0x7777, address), DPERR_INVALIDPLAYER);
}

TEST(DPlayTCPIPAddress, ElementsAreChecked) {
  std::unique_ptr<TProvider> p;
  TAddress badPort{{DPAID_INetPort, {1, 2, 3}}};
  EXPECT_EQ(MakeTCPIPProvider(badPort, p), DPERR_INVALIDPARAM);
  // The .invalid domain is reserved for names that don't exist, so the lookup fails without
  // relying on some real host being absent.
  TAddress badHost{{DPAID_INet, {'n', 'o', '.', 's', 'u', 'c', 'h', '.', 'h', 'o', 's', 't', '.', 'i', 'n', 'v', 'a', 'l', 'i', 'd', 0}}};
  EXPECT_EQ(MakeTCPIPProvider(badHost, p), DPERR_INVALIDPARAM);
  EXPECT_EQ(MakeTCPIPProvider({}, p), DP_OK) << "no host and the default port";
  EXPECT_EQ(MakeTCPIPProvider({{DPAID_INet, {0}}}, p), DP_OK) << "an empty host name";
}

}  // namespace dplay_tcpip_test
}  // namespace qk_dplay
