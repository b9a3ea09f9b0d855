// 64-byte guaranteed messages between two processes on loopback: through
// the DirectPlay stand-in's interface (IDirectPlay4A Send, and Receive on the
// player's event, over the TCP/IP provider) and through a bare ENet pair
// (reliable packets on one channel, serviced in the same thread). The other
// process echoes every message back; each side checks that every echo holds
// the bytes sent, in order.
//
//   throughput: a burst of 2000 messages out and their 2000 echoes back
//   latency:    one message out and its echo back
//
// The table gives messages per second and round trips in microseconds, and
// how DirectPlay compares with bare ENet (goal: at least 0.8x).
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>


#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "tools/testing/PeerProcess.h"
#include "platform/directx/dplay/DPLobby.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/Modules.h"
#include "platform/win32/ObjBase.h"
#include "platform/win32/Synch.h"

namespace {

// Four bytes of message number followed by 60 pattern bytes, as Fill lays them out.
constexpr std::size_t kMessageBytes = 64;
// PrintSummary divides this by the time of one iteration, so a burst case must exchange exactly
// this many messages per iteration.
constexpr std::uint32_t kBurst = 2000;
constexpr GUID kApp{0xBE7C4000, 0x64B, 0x64B, {6, 4, 6, 4, 6, 4, 6, 4}};
const char* const kPlayBurst = "DirectPlay/burst of 2000";
const char* const kEnetBurst = "ENet/burst of 2000";
const char* const kPlayTrip = "DirectPlay/round trip";
const char* const kEnetTrip = "ENet/round trip";

// Shared by all cases and not reset between them; a value above zero makes main return 1.
std::uint64_t gMismatches = 0;
// It runs on across iterations and cases instead of restarting, so a late echo from an earlier
// exchange carries the wrong number and fails Check.
std::uint32_t gNext = 0;  // the number of the next message sent

// The content depends on `n` alone, so Check can rebuild it without keeping what was sent. For n =
// 3 the bytes are 3, 0, 0, 0, then 3 * 7 + 4 = 25, 26 and so on, wrapping at 256.
void Fill(std::uint8_t* message, std::uint32_t n) {
  PutLE<std::uint32_t>(message, n);
  for (std::size_t i = 4; i < kMessageBytes; ++i) message[i] = std::uint8_t(n * 7 + i);
}
// Counts an echo that differs from message `n`.
void Check(const std::uint8_t* data, std::size_t size, std::uint32_t n) {
  std::uint8_t expected[kMessageBytes];
  Fill(expected, n);
  // The size is tested first, so memcmp does not read past the end of a short message.
  if (size != kMessageBytes || std::memcmp(data, expected, kMessageBytes) != 0) ++gMismatches;
}

using qk_testing::FreePort;

// The echoing process: this program again, with --echo <kind> <port>.
pid_t StartEcho(const char* kind, std::uint16_t port) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string portText = std::to_string(port);
    // These make an argc of 4, the shape main looks for before it takes the echo role. On success
    // execl does not return.
    execl("/proc/self/exe", "play_bench", "--echo", kind, portText.c_str(), nullptr);
    // Reached only when execl failed. _exit leaves the child without running exit handlers or
    // flushing stdio buffers copied from the parent.
    _exit(127);
  }
  return pid;
}
void StopEcho(pid_t pid) {
  kill(pid, SIGTERM);
  // Reaps the child, so repeated runs leave no zombies behind.
  waitpid(pid, nullptr, 0);
}

// ---------------------------------------------------------------------------
// DirectPlay

struct TPlaySide {
  HMODULE Dll = nullptr;
  IDirectPlay4A* Play = nullptr;
  HANDLE Event = nullptr;
  // Self is filled in by CreatePlayer. Other stays 0 until ReceivePlay sees a create message, and
  // PlaySession waits on that.
  DPID Self = 0, Other = 0;
};

// Makes the IDirectPlay4A object through the DLL's class factory, then uses a lobby object just to
// build the loopback address that InitializeConnection takes. OpenPlay needs this to have
// succeeded.
bool Connect(TPlaySide& side, std::uint16_t port) {
  side.Dll = LoadLibraryA("DPlayX.dll");
  auto classObject = GetProcAddressAs<TDllGetClassObject>(side.Dll, "DllGetClassObject");
  auto lobbyCreate = GetProcAddressAs<TDirectPlayLobbyCreateA>(side.Dll, "DirectPlayLobbyCreateA");
  if (!classObject || !lobbyCreate) return false;
  IClassFactory* factory = nullptr;
  if (classObject(CLSID_DirectPlay, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return false;
  const HRESULT made = factory->CreateInstance(nullptr, IID_IDirectPlay4A, reinterpret_cast<void**>(&side.Play));
  // The factory is released whether or not CreateInstance worked; `made` is looked at afterwards.
  factory->Release();
  IDirectPlayLobbyA* lobby = nullptr;
  IDirectPlayLobby2A* lobby2 = nullptr;
  if (made != S_OK || lobbyCreate(nullptr, &lobby, nullptr, nullptr, 0) != DP_OK) return false;
  lobby->QueryInterface(IID_IDirectPlayLobby2A, reinterpret_cast<void**>(&lobby2));
  lobby->Release();
  if (!lobby2) return false;
  char host[] = "127.0.0.1";
  GUID sp = DPSPGUID_TCPIP;
  std::uint8_t portBytes[2];
  PutLE<std::uint16_t>(portBytes, port);
  const DPCOMPOUNDADDRESSELEMENT elements[] = {
      {DPAID_ServiceProvider, sizeof sp, &sp}, {DPAID_INet, sizeof host, host}, {DPAID_INetPort, 2, portBytes}};
  DWORD size = 0;
  // The first call has no buffer and just reports the size needed; the second, with the same
  // elements, fills the buffer.
  lobby2->CreateCompoundAddress(elements, 3, nullptr, &size);
  std::vector<std::uint8_t> address(size);
  HRESULT r = lobby2->CreateCompoundAddress(elements, 3, address.data(), &size);
  lobby2->Release();
  return r == DP_OK && side.Play->InitializeConnection(address.data(), 0) == DP_OK;
}

// Returning FALSE ends the enumeration, so the first session found wins. On a timeout the context
// is left untouched: its guidInstance stays zero, which makes OpenPlay's loop try again.
BOOL TakeFirst(LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) {
  if (flags & DPESC_TIMEDOUT) return FALSE;
  *static_cast<DPSESSIONDESC2*>(context) = *session;
  // The struct copy takes the name's pointer, not its text, so the pointer is dropped rather than
  // kept beyond the callback.
  static_cast<DPSESSIONDESC2*>(context)->lpszSessionNameA = nullptr;
  return FALSE;
}

bool OpenPlay(TPlaySide& side, bool create) {
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.guidApplication = kApp;
  char name[] = "bench";
  desc.lpszSessionNameA = name;
  if (!create) {
    // The query is a separate copy because TakeFirst writes its find into `desc` while the
    // enumeration is still using the query.
    DPSESSIONDESC2 query = desc;
    // A zero guidInstance means nothing has been found yet. With a 200 ms timeout, 50 tries come
    // to about 10 seconds.
    for (int tries = 0; tries < 50 && desc.guidInstance == GUID{}; ++tries)
      side.Play->EnumSessions(&query, 200, TakeFirst, &desc, 0);
    desc.dwSize = sizeof desc;
  }
  if (side.Play->Open(&desc, create ? DPOPEN_CREATE : DPOPEN_JOIN) != DP_OK) return false;
  // Auto-reset and initially unsignalled: a wait that succeeds clears it again. CreatePlayer ties
  // it to this player's messages.
  side.Event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return side.Play->CreatePlayer(&side.Self, nullptr, side.Event, nullptr, 0, 0) == DP_OK;
}

// The next message for this side's player; system messages tell of the
// other player (or of the session's end: false).
bool ReceivePlay(TPlaySide& side, std::uint8_t* data, DWORD& size) {
  // Receive is tried before waiting, so messages already queued are taken without touching the
  // event.
  for (;;) {
    DPID from = 0, to = 0;
    std::uint8_t buffer[1024];
    DWORD got = sizeof buffer;
    const HRESULT r = side.Play->Receive(&from, &to, DPRECEIVE_ALL, buffer, &got);
    if (r == DPERR_NOMESSAGES) {
      // The result does not matter: signalled or timed out, the queue is looked at again.
      WaitForSingleObject(side.Event, 1000);
      continue;
    }
    if (r != DP_OK) return false;
    if (from != DPID_SYSMSG) {
      // The copy is cut to the caller's buffer but `size` reports the full length. A 100-byte
      // message into 64 bytes copies 64 and reports 100, which Check counts as a mismatch.
      std::memcpy(data, buffer, std::min<DWORD>(got, size));
      size = got;
      return true;
    }
    const DWORD type = GetLE<std::uint32_t>(buffer);
    if (type == DPSYS_SESSIONLOST) return false;
    if (type == DPSYS_CREATEPLAYERORGROUP) side.Other = reinterpret_cast<DPMSG_CREATEPLAYERORGROUP*>(buffer)->dpId;
    // True with a size of 0 means that a player appeared and no data came; callers must test for
    // it. Other system messages keep the loop going.
    if (type == DPSYS_CREATEPLAYERORGROUP) return size = 0, true;
  }
}

int EchoPlay(std::uint16_t port) {
  TPlaySide side;
  if (!Connect(side, port)) return std::fprintf(stderr, "echo: no connection\n"), 1;
  if (!OpenPlay(side, false)) return std::fprintf(stderr, "echo: no session\n"), 1;
  std::uint8_t data[1024];
  for (;;) {
    DWORD size = sizeof data;
    if (!ReceivePlay(side, data, size)) break;
    // A size of 0 is a join notice and is not echoed. Until a create message has named the other
    // player, the reply is addressed to all players.
    if (size) side.Play->Send(side.Self, side.Other ? side.Other : DPID_ALLPLAYERS, DPSEND_GUARANTEED, data, size);
  }
  side.Play->Close();
  return 0;
}

// Both processes in the session, this one hosting; nil when it failed.
TPlaySide* PlaySession(benchmark::State& state, pid_t& echo) {
  static TPlaySide side;
  const std::uint16_t port = FreePort();
  // The static object outlives the call, so the ids and pointers of an earlier run are cleared
  // before a new session is made.
  side = TPlaySide{};
  // The session is opened before the echo process starts, so that process has something to find
  // when it enumerates.
  if (!Connect(side, port) || !OpenPlay(side, true)) return state.SkipWithError("no DirectPlay session"), nullptr;
  echo = StartEcho("dplay", port);
  std::uint8_t data[kMessageBytes];
  DWORD size = sizeof data;
  while (side.Other == 0) {
    if (!ReceivePlay(side, data, size)) return state.SkipWithError("no echo player"), nullptr;
  }
  return &side;
}

// The play object is closed and released before the event it signals is closed, and the echo
// process is stopped last.
void EndPlay(TPlaySide* side, pid_t echo) {
  side->Play->Close();
  side->Play->Release();
  CloseHandle(side->Event);
  StopEcho(echo);
}

void PlayExchange(benchmark::State& state, std::uint32_t count) {
  pid_t echo = 0;
  TPlaySide* side = PlaySession(state, echo);
  if (!side) return;
  std::uint8_t message[kMessageBytes], back[kMessageBytes];
  for (auto _ : state) {
    // Echoes come back in sending order, so echo i must be message first + i.
    const std::uint32_t first = gNext;
    for (std::uint32_t i = 0; i < count; ++i) {
      Fill(message, gNext++);
      side->Play->Send(side->Self, side->Other, DPSEND_GUARANTEED, message, kMessageBytes);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      DWORD size = sizeof back;
      if (!ReceivePlay(*side, back, size)) return state.SkipWithError("the echo went");
      // A join notice is no echo, so the count is taken back. At i = 0 the unsigned value wraps
      // and the loop's ++i brings it to 0 again.
      if (size == 0) --i;
      else Check(back, size, first + i);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  EndPlay(side, echo);
}

// ---------------------------------------------------------------------------
// Bare ENet

int EchoEnet(std::uint16_t port) {
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  // ENet keeps the host in network byte order but the port in the machine's own, hence htonl on
  // one alone.
  ENetAddress address{htonl(INADDR_LOOPBACK), port};
  enet_host_connect(host, &address, 1, 0);
  ENetEvent event;
  for (;;) {
    if (enet_host_service(host, &event, 1000) < 0) break;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
    // Every message received so far is echoed, then sent in one flush.
    do {
      // In a do-while, `continue` jumps to the condition, which fetches the next event.
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      // enet_packet_create copies the bytes, so the received packet can be destroyed right after.
      // The queued echo belongs to ENet once sent.
      ENetPacket* echo = enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
      enet_peer_send(event.peer, 0, echo);
      enet_packet_destroy(event.packet);
    } while (enet_host_check_events(host, &event) > 0);
    enet_host_flush(host);
  }
  enet_host_destroy(host);
  return 0;
}

void EnetExchange(benchmark::State& state, std::uint32_t count) {
  const std::uint16_t port = FreePort();
  ENetAddress address{ENET_HOST_ANY, port};
  // The host is bound before the echo process starts, so its connection request finds a listener.
  ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
  if (!host) return state.SkipWithError("no ENet host");
  const pid_t echo = StartEcho("enet", port);
  ENetEvent event;
  ENetPeer* peer = nullptr;
  while (!peer) {
    if (enet_host_service(host, &event, 5000) <= 0) return state.SkipWithError("no echo peer");
    if (event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
  }
  std::uint8_t message[kMessageBytes];
  for (auto _ : state) {
    const std::uint32_t first = gNext;
    for (std::uint32_t i = 0; i < count; ++i) {
      Fill(message, gNext++);
      enet_peer_send(peer, 0, enet_packet_create(message, kMessageBytes, ENET_PACKET_FLAG_RELIABLE));
    }
    // Sending only queues packets; the flush puts them on the wire before the wait for echoes
    // begins.
    enet_host_flush(host);
    // There is no increment here: `got` moves on only when a packet arrives, so timeouts and other
    // events just go round again.
    for (std::uint32_t got = 0; got < count;) {
      if (enet_host_service(host, &event, 1000) <= 0 || event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      Check(event.packet->data, event.packet->dataLength, first + got++);
      enet_packet_destroy(event.packet);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(host);
  StopEcho(echo);
}

void PrintSummary(const TBenchTimes& times) {
  const double playBurst = times.Of(kPlayBurst), enetBurst = times.Of(kEnetBurst);
  const double playTrip = times.Of(kPlayTrip), enetTrip = times.Of(kEnetTrip);
  // A burst taking 0.01 s gives 2000 / 0.01 = 200,000 messages per second; a time of zero gives 0
  // instead of a division by zero.
  auto rate = [](double seconds) { return seconds > 0 ? kBurst / seconds : 0.0; };
  // Times are compared, so theirs goes on top: 2 ms for DirectPlay against 1.6 ms for ENet gives
  // 0.80x.
  auto ratio = [](double ours, double theirs) { return ours > 0 && theirs > 0 ? theirs / ours : 0.0; };
  std::printf("\n%-34s %14s %14s %10s\n", "64-byte guaranteed messages", "DirectPlay", "bare ENet", "DP/ENet");
  std::printf("%-34s %14.0f %14.0f %9.2fx\n", "messages per second (burst, echo)", rate(playBurst), rate(enetBurst),
              ratio(playBurst, enetBurst));
  std::printf("%-34s %14.1f %14.1f %9.2fx\n", "round trip (microseconds)", playTrip * 1e6, enetTrip * 1e6,
              ratio(playTrip, enetTrip));
  std::printf("(DP/ENet above 1: DirectPlay is faster; goal at least 0.8x)\n");
  std::printf("echoes that differed from what was sent: %llu\n", static_cast<unsigned long long>(gMismatches));
}

}  // namespace

int main(int argc, char** argv) {
  enet_initialize();
  // The echo role is settled before the benchmark library sees the arguments. Any kind other than
  // "enet" runs the DirectPlay echo.
  if (argc == 4 && std::strcmp(argv[1], "--echo") == 0) {
    const auto port = std::uint16_t(std::strtoul(argv[3], nullptr, 10));
    return std::strcmp(argv[2], "enet") == 0 ? EchoEnet(port) : EchoPlay(port);
  }
  // Wall-clock time is used because much of an exchange is spent waiting for the other process,
  // which this process's CPU time would leave out.
  benchmark::RegisterBenchmark(kPlayBurst, [](benchmark::State& s) { PlayExchange(s, kBurst); })->UseRealTime();
  benchmark::RegisterBenchmark(kEnetBurst, [](benchmark::State& s) { EnetExchange(s, kBurst); })->UseRealTime();
  benchmark::RegisterBenchmark(kPlayTrip, [](benchmark::State& s) { PlayExchange(s, 1); })->UseRealTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(kEnetTrip, [](benchmark::State& s) { EnetExchange(s, 1); })->UseRealTime()->Unit(benchmark::kMicrosecond);
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintSummary(times);
  return gMismatches == 0 ? 0 : 1;
}
