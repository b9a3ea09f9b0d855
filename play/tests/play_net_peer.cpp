// One player of a network play session over TCP/IP, for the tests that run
// the component in separate processes:
//
//   play_net_peer host|join <port> <name> <players K> <messages N>
//
// Hosts (or finds and joins) the session "Arena" at 127.0.0.1:<port>, waits
// until it has K players, sends N numbered 64-byte messages to all players
// and checks that those of every other player arrive once and in order. It
// prints a line for each thing it sees and closes when its input ends:
//
//   open host=<0|1> id=<id>     add <name> / delete <name> / host / lost
//   full    received <n> (every 1000)    done received=<n> errors=<e>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "platform/host/Host.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Threads.h"
#include "play/QKPlay.h"

namespace {

constexpr const char* kApplication = "{9D1E3A52-61B7-4C08-8F3A-2B6D70C4E915}";
constexpr const char* kTCPIP = "Internet TCP/IP Connection For DirectPlay";
constexpr std::uint32_t kCounted = 1;  // message type: sender's number, then its sequence
constexpr std::int32_t kMessageBytes = 64;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class TPeer : public TObject {
  QK_CLASS(TPeer, TObject)
public:
  explicit TPeer(TQKPlay* play) : Play(play) {
    play->OnAddPlayer = Method<&TPeer::AddPlayer>(this);
    play->OnDeletePlayer = Method<&TPeer::DeletePlayer>(this);
    play->OnMessage = Method<&TPeer::Message>(this);
    play->OnSessionLost = Method<&TPeer::SessionLost>(this);
  }
  void AddPlayer(TObject*, TQKPlayPlayer* player) {
    if (player->IsRemote()) Say("add " + player->Name());
  }
  void DeletePlayer(TObject*, TQKPlayPlayer* player) { Say("delete " + player->Name()); }
  void SessionLost(TObject*) { Say("lost"); }
  void Message(TObject*, TQKPlayPlayer* from, const void* data, std::int32_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size != kMessageBytes || QKPlayMessageType(data) != kCounted) {
      ++Errors;
      return;
    }
    std::uint32_t& expected = Next[from->ID()];
    if (GetLE<std::uint32_t>(bytes + 4) != expected) ++Errors;
    expected = GetLE<std::uint32_t>(bytes + 4) + 1;
    if (++Received % 1000 == 0) Say("received " + std::to_string(Received));
  }
  TQKPlay* Play;
  std::map<std::uint32_t, std::uint32_t> Next;
  long Received = 0;
  long Errors = 0;

protected:
  ~TPeer() override = default;
};

void Pump() { CheckSynchronize(20); }

bool OpenSession(TQKPlay* play, bool host, const std::string& name) {
  if (host) {
    play->Open2(true, "Arena", name);
    return true;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    play->GetSessions();
    if (play->Sessions()->IndexOf("Arena") >= 0) {
      play->Open2(false, "Arena", name);
      return true;
    }
  }
  return false;
}

int Run(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: play_net_peer host|join <port> <name> <players> <messages>\n", stderr);
    return 2;
  }
  const bool host = std::strcmp(argv[1], "host") == 0;
  const int players = std::stoi(argv[4]);
  const long messages = std::stol(argv[5]);
  UseHost("headless");
  TUnitScope units({&FormsUnit, &QKPlayUnit});
  TOwned<TQKPlay> play = NewOwned<TQKPlay>(nullptr);
  TOwned<TPeer> peer = NewOwned<TPeer>(play.get());
  play->SetGUID(kApplication);
  play->TCPIPSetting()->SetEnabled(true);
  play->TCPIPSetting()->SetHostName("127.0.0.1");
  play->TCPIPSetting()->SetPort(std::uint16_t(std::stoi(argv[2])));
  play->SetProviderName(kTCPIP);
  if (!OpenSession(play.get(), host, argv[3])) {
    Say("no session");
    return 1;
  }
  Say("open host=" + std::to_string(play->IsHost()) + " id=" + std::to_string(play->LocalPlayer()->ID()));

  std::atomic<bool> inputEnded = false;
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    inputEnded = true;
  });
  bool full = false, done = false, wasHost = play->IsHost();
  while (!inputEnded) {
    Pump();
    if (!play->Opened()) continue;
    if (play->IsHost() && !wasHost) Say("host");
    wasHost = play->IsHost();
    if (!full && play->Players()->Count() >= players) {
      full = true;
      Say("full");
      std::uint8_t message[kMessageBytes] = {};
      PutLE<std::uint32_t>(message, kCounted);
      for (long i = 0; i < messages; ++i) {
        PutLE<std::uint32_t>(message + 4, std::uint32_t(i));
        play->SendMessage(DPID_ALLPLAYERS, message, kMessageBytes);
      }
    }
    if (full && !done && peer->Received >= messages * (players - 1)) {
      done = true;
      Say("done received=" + std::to_string(peer->Received) + " errors=" + std::to_string(peer->Errors));
    }
  }
  input.join();
  play->Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const Exception*>(&e);
    std::fprintf(stderr, "play_net_peer: %s\n", error ? error->Message.c_str() : e.what());
    return 1;
  }
}
