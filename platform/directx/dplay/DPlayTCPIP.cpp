// The TCP/IP provider: the caller's side of it. The network thread's side
// is in DPlayTCPIPSession.cpp.
#include <algorithm>
#include "platform/directx/dplay/DPlayTCPIPSession.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/directx/dplay/DPLobby.h"
#include "platform/directx/dplay/DPlayNet.h"

namespace qk_dplay {

namespace {

// Longer than the network thread's own 5 s join limit, so a join that gets no answer ends with
// that thread's result and not with this one.
constexpr auto kCallWait = std::chrono::seconds(10);  // the longest a synchronous call waits

// Elements of other types are skipped, and a later host or port replaces an earlier one. A port of
// 0 counts as not given and leaves 2300.
HRESULT ReadAddress(const TAddress& address, std::string& hostName, std::uint16_t& port) {
  port = kDefaultTCPIPPort;
  for (const TAddressElement& e : address) {
    if (e.Type == DPAID_INet) {
      hostName.assign(e.Data.begin(), e.Data.end());
      hostName.resize(hostName.find('\0') == std::string::npos ? hostName.size() : hostName.find('\0'));
    } else if (e.Type == DPAID_INetPort) {
      if (e.Data.size() != 2) return DPERR_INVALIDPARAM;
      const std::uint16_t given = GetLE<std::uint16_t>(e.Data.data());
      if (given) port = given;
    }
  }
  return DP_OK;
}

}  // namespace

// The thread starts in the body, once FWake and the other members exist, because Run uses them at
// once.
TTCPIPProvider::TTCPIPProvider(std::uint32_t hostIp, bool named, std::uint16_t port)
    : FHostIp(hostIp), FNamed(named), FPort(port), FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  FThread = std::thread([this] { Run(); });
}

TTCPIPProvider::~TTCPIPProvider() {
  // The order matters: Close needs the thread still running to say goodbye, the thread must end
  // before FWake is closed, and FStop is set under FLock because Run reads it there.
  Close();
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  Wake();
  FThread.join();
  close(FWake);
}

// Each write adds 1 to the eventfd's counter, so several wakes before the thread reads it merge
// into one pass.
void TTCPIPProvider::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(FWake, &one, sizeof one);
}

// The caller holds FLock, which guards FTasks. The task runs later on the network thread, again
// under FLock.
void TTCPIPProvider::Post(std::function<void()> task) {
  FTasks.push_back(std::move(task));
  Wake();
}

void TTCPIPProvider::GetCaps(DPCAPS& caps) const {
  caps.dwFlags = DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_ASYNCSUPPORTED | DPCAPS_GUARANTEEDOPTIMIZED;
  caps.dwMaxBufferSize = DWORD(kMaxMessageBytes);
  caps.dwMaxPlayers = DWORD(kMaxPlayers);
  caps.dwLatency = 0;
  caps.dwTimeout = kDefaultEnumTimeoutMs;
  caps.dwHundredBaud = 0;
}

HRESULT TTCPIPProvider::EnumSessions(const GUID& application, DWORD timeout, std::vector<TSessionRecord>& sessions) {
  TNetAddress target{FHostIp, FPort};
  if (!FNamed) {
    const char* aim = std::getenv(kBroadcastSetting);
    // Without a usable setting the query goes to 255.255.255.255. The assignment also covers a
    // setting that fails to resolve.
    if (!aim || !*aim || !ResolveIPv4(aim, target.Ip)) target.Ip = 0xFFFFFFFF;
  }
  std::vector<TEnumAnswer> answers;
  QuerySessions(target, !FNamed, FNamed, application, timeout ? timeout : kDefaultEnumTimeoutMs, answers);
  // FLock is taken only after the query, which may block for the whole timeout and would otherwise
  // stall the network thread. FKnown keeps where each session answered from, for a later Open.
  std::lock_guard lock(FLock);
  for (const TEnumAnswer& a : answers) {
    sessions.push_back(a.Session);
    FKnown[a.Session.Instance] = a.From;
  }
  return DP_OK;
}

HRESULT TTCPIPProvider::Open(const TSessionRecord& desc, DWORD flags, TSessionEvents* events, TSessionRecord& opened,
                             std::vector<TPlayerRecord>& present) {
  std::unique_lock lock(FLock);
  if (FState != TState::Idle) return DPERR_ALREADYINITIALIZED;
  if (desc.Name.size() > kMaxNameBytes) return DPERR_INVALIDPARAM;
  // A result left by an earlier Open would end the wait below at once.
  FOpenResult.reset();
  FLost = false;
  if (flags & DPOPEN_CREATE) {
    Post([this, desc] { CreateSession(desc); });
  } else {
    auto known = FKnown.find(desc.Instance);
    // A session that was not enumerated can be tried only when the address named a host; then that
    // host is asked directly.
    if (known == FKnown.end() && !FNamed) return DPERR_NOSESSIONS;
    const TNetAddress to = known != FKnown.end() ? known->second : TNetAddress{FHostIp, FPort};
    Post([this, to, instance = desc.Instance] { StartJoin(to, instance); });
  }
  // Setting this after Post is in time: the task needs FLock, which is released only inside the
  // wait below.
  FEvents = events;
  if (!FChanged.wait_for(lock, kCallWait, [this] { return FOpenResult.has_value(); })) FOpenResult = DPERR_TIMEOUT;
  if (*FOpenResult != DP_OK) {
    FEvents = nullptr;
    // Only the network thread may destroy the ENet host, so a join still under way is ended by a
    // task that raises the flag RunWork looks at.
    if (FState != TState::Idle) Post([this] { FTeardown = true; });
    return *FOpenResult;
  }
  opened = SessionNow();
  present.clear();
  for (const TRosterPlayer& p : FPlayers) present.push_back({p.Id, p.Name});
  return DP_OK;
}

HRESULT TTCPIPProvider::CreatePlayer(const std::string& shortName, DPID& id) {
  std::unique_lock lock(FLock);
  if (FState != TState::Open) return FLost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION;
  if (shortName.size() > kMaxNameBytes || shortName.find('\0') != std::string::npos) return DPERR_INVALIDPARAM;
  // The token ties the answer to this request. RequestPlayer files the answer at the host; at a
  // member it arrives later in a PlayerCreated or Refused frame.
  const DWORD token = ++FLastToken;
  Post([this, token, shortName] { RequestPlayer(token, shortName); });
  if (!FChanged.wait_for(lock, kCallWait, [&] { return FAnswers.count(token) != 0; })) return DPERR_TIMEOUT;
  const auto [result, given] = FAnswers[token];
  FAnswers.erase(token);
  if (result == DP_OK) id = given;
  return result;
}

// The player leaves the local roster at once, unreported because the caller asked for it. The
// other processes hear of it from the posted task, which is not waited for.
HRESULT TTCPIPProvider::DestroyPlayer(DPID id) {
  std::lock_guard lock(FLock);
  if (FState != TState::Open) return FLost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION;
  if (OwnerOf(id) != FSelf) return DPERR_INVALIDPLAYER;
  RemovePlayer(id, false);
  PublishSendState();
  Post([this, id] { TellPlayerDestroyed(id); });
  return DP_OK;
}

// Sends take only FSendLock, so that the caller never waits for the network
// thread's servicing; they are checked against the roster it last published.
HRESULT TTCPIPProvider::Send(DPID from, DPID to, DWORD flags, const void* data, DWORD size) {
  if (size > kMaxMessageBytes) return DPERR_SENDTOOBIG;
  std::vector<std::uint8_t> bytes = EncodeData(from, to, data, size);
  bool wake;
  {
    std::lock_guard lock(FSendLock);
    const TSendState& state = FSendState;
    if (!state.Open) return state.Lost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION;
    auto owner = [&](DPID player) { return OwnerIn(state.Players, player); };
    // OwnerIn gives 0 for an unknown player, which is no member's number, so an unknown sender is
    // refused here too.
    if (owner(from) != state.Self) return DPERR_INVALIDPLAYER;
    if (to != DPID_ALLPLAYERS && (owner(to) == 0 || owner(to) == state.Self)) return DPERR_INVALIDPLAYER;
    // Only the first message in an empty outbox needs a wake: the thread takes the whole outbox at
    // once, so later ones go along with it.
    wake = FOutbox.empty();
    FOutbox.push_back({to, (flags & DPSEND_GUARANTEED) != 0, std::move(bytes)});
  }
  if (wake) Wake();
  return DP_OK;
}

// Called with FLock held; the order is FLock, then FSendLock. The roster is copied only when it
// changed, which keeps Send's wait short.
void TTCPIPProvider::PublishSendState() {
  std::lock_guard lock(FSendLock);
  FSendState.Open = FState == TState::Open && !FTeardown;
  FSendState.Lost = FLost;
  FSendState.Self = FSelf;
  if (FSendState.Players != FPlayers) FSendState.Players = FPlayers;
}

HRESULT TTCPIPProvider::PlayerAddress(DPID id, TAddress& address) {
  std::lock_guard lock(FLock);
  if (FState != TState::Open) return DPERR_NOCONNECTION;
  const DWORD member = id == 0 ? FSelf : OwnerOf(id);
  const TMember* m = FindMember(member);
  if (!m) return DPERR_INVALIDPLAYER;
  // An Ip of 0 marks the entry a host keeps for itself, as it has not been seen from outside. The
  // local address and the bound port stand in for it.
  const std::string ip = IpText(m->Address.Ip ? m->Address.Ip : LocalIp());
  TAddressElement host{DPAID_INet, std::vector<std::uint8_t>(ip.begin(), ip.end())};
  host.Data.push_back(0);
  TAddressElement port{DPAID_INetPort, std::vector<std::uint8_t>(2)};
  PutLE<std::uint16_t>(port.Data.data(), m->Address.Ip ? m->Address.Port : FBoundPort);
  address = {host, port};
  return DP_OK;
}

void TTCPIPProvider::Close() {
  std::unique_lock lock(FLock);
  // The network thread reports while holding FLock, so once this is cleared under the lock no
  // further event can reach the session.
  FEvents = nullptr;
  if (FState == TState::Idle) return;
  Post([this] { StartLeaving(); });
  FChanged.wait_for(lock, kCallWait, [this] { return FState == TState::Idle; });
}

HRESULT MakeTCPIPProvider(const TAddress& address, std::unique_ptr<TProvider>& provider) {
  std::string hostName;
  std::uint16_t port = 0;
  if (HRESULT r = ReadAddress(address, hostName, port); r != DP_OK) return r;
  std::uint32_t ip = 0;
  // An empty host name is valid and leaves the provider unnamed, which makes enumeration
  // broadcast; a name that does not resolve is an error.
  if (!hostName.empty() && !ResolveIPv4(hostName, ip)) return DPERR_INVALIDPARAM;
  provider = std::make_unique<TTCPIPProvider>(ip, !hostName.empty(), port);
  return DP_OK;
}

}  // namespace qk_dplay
