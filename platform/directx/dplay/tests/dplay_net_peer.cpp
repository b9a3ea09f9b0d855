// One process of a TCP/IP session, for the multi-process tests and the
// benchmark's peers:
//
//   dplay_net_peer create|join <port> [--migrate] [--peers K] [--messages N]
//
// Creates (or finds and joins) the session at 127.0.0.1:<port> with one
// player, waits until the session has K players, sends N guaranteed
// numbered messages of 64 bytes to every other player and checks that every
// message it receives arrives once and in order. It prints one line for
// each thing it sees:
//
//   player <id>              its own player
//   created <id> / destroyed <id> / host / lost
//   full                     K players are in the session
//   done received=<n> errors=<e>
//
// and closes the session when its standard input ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <condition_variable>

#include "platform/directx/dplay/DPLobby.h"
#include "platform/directx/dplay/DPlayProvider.h"
#include "platform/rtl/ByteOrder.h"

namespace {

using namespace qk_dplay;
using TClock = std::chrono::steady_clock;

constexpr GUID kApp{0x5EE0F00D, 0x4242, 0x4242, {0x42, 0, 0x42, 0, 0x42, 0, 0x42, 0}};
constexpr std::size_t kMessageBytes = 64;
constexpr auto kDeadline = std::chrono::seconds(90);

std::mutex gOut;
void Say(const std::string& line) {
  std::lock_guard lock(gOut);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

std::uint8_t Filler(std::uint32_t seq, std::size_t i) { return std::uint8_t(seq * 31 + i); }

// Counts the players and checks each sender's numbers: 0, 1, 2, ...
class TPeerEvents : public TSessionEvents {
public:
  void PlayerCreated(const TPlayerRecord& p) override {
    Change([&] { FPlayers.insert(p.Id); });
    Say("created " + std::to_string(p.Id));
  }
  void PlayerDestroyed(DPID id) override {
    Change([&] { FPlayers.erase(id); });
    Say("destroyed " + std::to_string(id));
  }
  void MessageReceived(DPID from, DPID, const std::uint8_t* data, std::size_t size) override {
    Change([&] {
      ++FReceived;
      std::uint32_t& next = FNext[from];
      bool ok = size == kMessageBytes && GetLE<std::uint32_t>(data) == next && GetLE<std::uint32_t>(data + 4) == from;
      for (std::size_t i = 8; ok && i < size; ++i) ok = data[i] == Filler(next, i);
      if (!ok) ++FErrors;
      next = GetLE<std::uint32_t>(data) + 1;
    });
  }
  void BecameHost() override { Say("host"); }
  void SessionLost() override {
    Change([&] { FLost = true; });
    Say("lost");
  }

  void Know(const std::vector<TPlayerRecord>& present) {
    Change([&] {
      for (const TPlayerRecord& p : present) FPlayers.insert(p.Id);
    });
  }
  // Waits until `done` holds; false past the deadline or once the session is lost.
  template <class F>
  bool Wait(F done) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, kDeadline, [&] { return FLost || done(FPlayers, FNext, FReceived); }) && !FLost;
  }
  std::set<DPID> Players() {
    std::lock_guard lock(FLock);
    return FPlayers;
  }
  std::string Result() {
    std::lock_guard lock(FLock);
    return "done received=" + std::to_string(FReceived) + " errors=" + std::to_string(FErrors);
  }

private:
  template <class F>
  void Change(F f) {
    {
      std::lock_guard lock(FLock);
      f();
    }
    FChanged.notify_all();
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::set<DPID> FPlayers;  // the remote ones
  std::map<DPID, std::uint32_t> FNext;
  std::uint64_t FReceived = 0, FErrors = 0;
  bool FLost = false;
};

// Waits for the end of the standard input.
void WaitForInputEnd() {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
  }
}

TAddress Loopback(std::uint16_t port) {
  const char host[] = "127.0.0.1";
  TAddressElement p{DPAID_INetPort, std::vector<std::uint8_t>(2)};
  PutLE<std::uint16_t>(p.Data.data(), port);
  return {{DPAID_INet, std::vector<std::uint8_t>(host, host + sizeof host)}, p};
}

bool OpenSession(TProvider& provider, bool create, bool migrate, TPeerEvents& events) {
  TSessionRecord desc{{}, kApp, "peers", migrate ? DPSESSION_MIGRATEHOST : 0, 0, 0}, opened;
  std::vector<TPlayerRecord> present;
  if (!create) {
    std::vector<TSessionRecord> found;
    for (auto until = TClock::now() + kDeadline; found.empty() && TClock::now() < until;)
      provider.EnumSessions(kApp, 500, found);
    if (found.empty()) return false;
    desc = found[0];
  }
  if (provider.Open(desc, create ? DPOPEN_CREATE : DPOPEN_JOIN, &events, opened, present) != DP_OK) return false;
  events.Know(present);
  return true;
}

int Run(bool create, std::uint16_t port, bool migrate, std::size_t peers, std::uint32_t messages) {
  TPeerEvents events;  // outlives the provider, which reports to it until closed
  std::unique_ptr<TProvider> provider;
  if (MakeTCPIPProvider(Loopback(port), provider) != DP_OK) return 2;
  if (!OpenSession(*provider, create, migrate, events)) return Say("error open"), 3;
  DPID self = 0;
  if (provider->CreatePlayer(create ? "host" : "guest", self) != DP_OK) return Say("error player"), 4;
  Say("player " + std::to_string(self));

  if (!events.Wait([&](auto& players, auto&, auto) { return players.size() + 1 >= peers; })) {
    WaitForInputEnd();
    return 0;
  }
  Say("full");
  const std::set<DPID> others = events.Players();
  std::uint8_t message[kMessageBytes];
  for (std::uint32_t n = 0; n < messages; ++n) {
    PutLE<std::uint32_t>(message, n);
    PutLE<std::uint32_t>(message + 4, self);
    for (std::size_t i = 8; i < kMessageBytes; ++i) message[i] = Filler(n, i);
    for (DPID to : others) {
      if (provider->Send(self, to, DPSEND_GUARANTEED, message, kMessageBytes) != DP_OK) return Say("error send"), 6;
    }
  }
  events.Wait([&](auto&, auto& next, auto) {
    for (DPID from : others) {
      auto it = next.find(from);
      if (it == next.end() || it->second < messages) return false;
    }
    return true;
  });
  Say(events.Result());
  WaitForInputEnd();
  provider->Close();
  Say("closed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "create") != 0 && std::strcmp(argv[1], "join") != 0)) {
    std::fprintf(stderr, "usage: %s create|join <port> [--migrate] [--peers K] [--messages N]\n", argv[0]);
    return 2;
  }
  bool migrate = false;
  std::size_t peers = 2;
  std::uint32_t messages = 0;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--migrate") == 0) migrate = true;
    if (std::strcmp(argv[i], "--peers") == 0 && i + 1 < argc) peers = std::strtoul(argv[++i], nullptr, 10);
    if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) messages = std::strtoul(argv[++i], nullptr, 10);
  }
  return Run(std::strcmp(argv[1], "create") == 0, std::uint16_t(std::strtoul(argv[2], nullptr, 10)), migrate, peers,
             messages);
}
