// The in-process provider: sessions between the DirectPlay objects of one
// process, and the test hooks that script what a network does to them.
//
// One registry, guarded by one mutex, holds every session with its members
// (one per provider, in join order) and their players; a provider's own
// state is the registry's too. Reports go straight to the members'
// TSessionEvents while the registry's mutex is held, which the contract
// allows: an object's handlers take only that object's lock.

#include <algorithm>
#include <list>
#include <mutex>
#include <type_traits>

#include "platform/directx/dplay/DPlayObjects.h"
#include "platform/directx/dplay/DPlayTestHooks.h"
#include "platform/win32/ObjBase.h"

namespace qk_dplay {

namespace {

// Joins the DirectPlay objects of one process by calling straight into each other's event
// handlers, with no queue between them. Open creates a session or finds one by its instance GUID
// and enters the caller as a member; CreatePlayer, DestroyPlayer and Send then find the members
// concerned and run their handlers before returning. Close, the destructor and the drop hook all
// go through Leave, which passes the host role on or dissolves the session. A provider's Session
// pointer and its entry in that session's member list are set and cleared under the same hold of
// the lock.
class TInProcessProvider;

struct TMember {
  // Not owned: the provider's destructor closes it, which removes this entry before the pointer
  // could dangle.
  TInProcessProvider* Provider;
  TSessionEvents* Events;
  // Holds just the players made through this member's provider, so DestroyPlayer can refuse an ID
  // that belongs to another member.
  std::vector<TPlayerRecord> Players;
};

struct TSession {
  TSessionRecord Record;
  std::vector<TMember> Members;  // in join order
  TInProcessProvider* Host = nullptr;
};

struct TRegistry {
  // Not recursive: the helpers below expect it held and must not take it, and a handler that
  // called back into a provider on the same thread would deadlock.
  std::mutex Lock;
  // Providers keep the address of their session, so the container must not move elements when
  // others come or go; a list guarantees that.
  std::list<TSession> Sessions;
  // Incremented before use: the first player gets 0x1001, the next 0x1002, whichever session it is
  // in.
  DPID LastId = 0x1000;  // IDs are unique in the process, so hooks can name a player alone
  HRESULT FailResult = DP_OK;
  // Shared by the whole process: with 2 left, the next two Sends fail, whichever providers make
  // them.
  int FailsLeft = 0;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

class TInProcessProvider final : public TProvider {
public:
  ~TInProcessProvider() override { Close(); }

  void GetCaps(DPCAPS& caps) const override;
  HRESULT EnumSessions(const GUID& application, DWORD timeout, std::vector<TSessionRecord>& sessions) override;
  HRESULT Open(const TSessionRecord& desc, DWORD flags, TSessionEvents* events, TSessionRecord& opened,
               std::vector<TPlayerRecord>& present) override;
  HRESULT CreatePlayer(const std::string& shortName, DPID& id) override;
  HRESULT DestroyPlayer(DPID id) override;
  HRESULT Send(DPID from, DPID to, DWORD flags, const void* data, DWORD size) override;
  HRESULT PlayerAddress(DPID id, TAddress& address) override;
  void Close() override;

  // Null outside a session. Another member's leaving or a test hook can clear it, so methods test
  // it only after taking the lock.
  TSession* Session = nullptr;  // guarded by the registry's lock
};

// With the registry's lock held from here on.

DWORD PlayerCount(const TSession& session) {
  // Counted from the lists each time, because the stored record's CurrentPlayers stays at the 0
  // that Open gave it.
  std::size_t count = 0;
  for (const TMember& member : session.Members) count += member.Players.size();
  return DWORD(count);
}

// The result points into the Members vector, so it is valid only until a member is added or
// removed.
TMember* MemberOf(TSession& session, const TInProcessProvider* provider) {
  for (TMember& member : session.Members) {
    if (member.Provider == provider) return &member;
  }
  return nullptr;
}

TMember* OwnerOf(TSession& session, DPID player) {
  for (TMember& member : session.Members) {
    for (const TPlayerRecord& record : member.Players) {
      if (record.Id == player) return &member;
    }
  }
  return nullptr;
}

// Matches by address, not by content. The reference is dead afterwards, so callers return without
// touching the session again.
void Forget(TSession& session) {
  Registry().Sessions.remove_if([&session](const TSession& s) { return &s == &session; });
}

// Every member sees the session lost; the session goes.
void Dissolve(TSession& session) {
  for (TMember& member : session.Members) {
    // Cleared before the session is destroyed, so that a later Close finds no session and does
    // nothing.
    member.Provider->Session = nullptr;
    member.Events->SessionLost();
  }
  Forget(session);
}

// The member goes: the others see its players go, and a host's leaving
// migrates the session to the next member or ends it.
void Leave(TSession& session, TInProcessProvider* provider) {
  auto gone = std::find_if(session.Members.begin(), session.Members.end(),
                           [provider](const TMember& m) { return m.Provider == provider; });
  if (gone == session.Members.end()) return;
  // Copied because the erase below destroys the member's list, while the others still have to be
  // told of each player.
  const std::vector<TPlayerRecord> players = gone->Players;
  session.Members.erase(gone);
  provider->Session = nullptr;
  for (TMember& member : session.Members) {
    for (const TPlayerRecord& player : players) member.Events->PlayerDestroyed(player.Id);
  }
  if (session.Members.empty()) return Forget(session);
  // With members A (host), B and C, B's leaving stops here. When A leaves, B becomes host if the
  // session migrates; otherwise B and C both get SessionLost, after hearing that A's players are
  // gone.
  if (session.Host != provider) return;
  if (!(session.Record.Flags & DPSESSION_MIGRATEHOST)) return Dissolve(session);
  session.Host = session.Members.front().Provider;
  session.Members.front().Events->BecameHost();
}

void TInProcessProvider::GetCaps(DPCAPS& caps) const {
  caps.dwFlags = DPCAPS_GUARANTEEDSUPPORTED | DPCAPS_GUARANTEEDOPTIMIZED | DPCAPS_ASYNCSUPPORTED;
  caps.dwMaxBufferSize = 0xFFFF;
  caps.dwMaxPlayers = 0;
  caps.dwLatency = 0;
  caps.dwTimeout = 0;
  caps.dwHundredBaud = 0;
}

HRESULT TInProcessProvider::EnumSessions(const GUID& application, DWORD, std::vector<TSessionRecord>& sessions) {
  std::lock_guard guard(Registry().Lock);
  for (const TSession& session : Registry().Sessions) {
    // GUID_NULL lists the sessions of every application. Results are appended, so entries already
    // in the vector stay.
    if (application != GUID_NULL && session.Record.Application != application) continue;
    sessions.push_back(session.Record);
    sessions.back().CurrentPlayers = PlayerCount(session);
  }
  return DP_OK;
}

HRESULT TInProcessProvider::Open(const TSessionRecord& desc, DWORD flags, TSessionEvents* events,
                                 TSessionRecord& opened, std::vector<TPlayerRecord>& present) {
  std::lock_guard guard(Registry().Lock);
  if (Session) return DPERR_ALREADYINITIALIZED;
  if (flags == DPOPEN_CREATE) {
    TSession& session = Registry().Sessions.emplace_back();
    session.Record = desc;
    session.Record.CurrentPlayers = 0;
    // Replaces whatever instance desc carried; the creator learns the new GUID from opened.
    CoCreateGuid(&session.Record.Instance);
    session.Host = this;
    Session = &session;
  } else {
    auto found = std::find_if(Registry().Sessions.begin(), Registry().Sessions.end(),
                              [&desc](const TSession& s) { return s.Record.Instance == desc.Instance; });
    if (found == Registry().Sessions.end()) return DPERR_NOSESSIONS;
    Session = &*found;
    // The joiner gets the existing players here, as a list, and hears only of later ones through
    // PlayerCreated.
    for (const TMember& member : Session->Members) {
      present.insert(present.end(), member.Players.begin(), member.Players.end());
    }
  }
  Session->Members.push_back({this, events, {}});
  opened = Session->Record;
  opened.CurrentPlayers = PlayerCount(*Session);
  return DP_OK;
}

HRESULT TInProcessProvider::CreatePlayer(const std::string& shortName, DPID& id) {
  std::lock_guard guard(Registry().Lock);
  if (!Session) return DPERR_SESSIONLOST;
  const TPlayerRecord player{++Registry().LastId, shortName};
  // MemberOf cannot return null here, since a set Session implies an entry in its member list.
  MemberOf(*Session, this)->Players.push_back(player);
  for (TMember& member : Session->Members) {
    // The creating provider is skipped: its caller gets the ID through the out parameter instead.
    if (member.Provider != this) member.Events->PlayerCreated(player);
  }
  id = player.Id;
  return DP_OK;
}

HRESULT TInProcessProvider::DestroyPlayer(DPID id) {
  std::lock_guard guard(Registry().Lock);
  if (!Session) return DPERR_SESSIONLOST;
  TMember* own = MemberOf(*Session, this);
  if (!std::erase_if(own->Players, [id](const TPlayerRecord& p) { return p.Id == id; })) return DPERR_INVALIDPLAYER;
  for (TMember& member : Session->Members) {
    if (member.Provider != this) member.Events->PlayerDestroyed(id);
  }
  return DP_OK;
}

HRESULT TInProcessProvider::Send(DPID from, DPID to, DWORD, const void* data, DWORD size) {
  std::lock_guard guard(Registry().Lock);
  // Tested before the session, so a scripted failure is returned and used up even by a provider
  // that has none open.
  if (Registry().FailsLeft > 0) {
    --Registry().FailsLeft;
    return Registry().FailResult;
  }
  if (!Session) return DPERR_SESSIONLOST;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (to == DPID_ALLPLAYERS) {
    for (TMember& member : Session->Members) {
      if (member.Provider != this) member.Events->MessageReceived(from, to, bytes, size);
    }
    return DP_OK;
  }
  TMember* owner = OwnerOf(*Session, to);
  // A player of the sending provider itself is refused just like an unknown ID; nothing is looped
  // back.
  if (!owner || owner->Provider == this) return DPERR_INVALIDPLAYER;
  owner->Events->MessageReceived(from, to, bytes, size);
  return DP_OK;
}

HRESULT TInProcessProvider::PlayerAddress(DPID id, TAddress& address) {
  std::lock_guard guard(Registry().Lock);
  // ID 0 is answered even without a session; any other ID must name a player of the current one.
  if (id != 0 && (!Session || !OwnerOf(*Session, id))) return DPERR_INVALIDPLAYER;
  address = {{DPAID_ServiceProvider, GuidBytes(DPSPGUID_INPROCESS)}};
  return DP_OK;
}

void TInProcessProvider::Close() {
  std::lock_guard guard(Registry().Lock);
  if (Session) Leave(*Session, this);
}

}  // namespace

HRESULT MakeInProcessProvider(const TAddress&, std::unique_ptr<TProvider>& provider) {
  provider = std::make_unique<TInProcessProvider>();
  return DP_OK;
}

}  // namespace qk_dplay

using namespace qk_dplay;

extern "C" {

QK_DLL_EXPORT void QkDPlayTestDropPlayer(DPID player) {
  std::lock_guard guard(Registry().Lock);
  for (TSession& session : Registry().Sessions) {
    if (TMember* owner = OwnerOf(session, player)) {
      // Saved first, because Leave erases the member that owner points to. Leave tells only the
      // remaining members, so the dropped one gets its SessionLost here.
      TSessionEvents* events = owner->Events;
      Leave(session, owner->Provider);
      events->SessionLost();
      return;
    }
  }
}

QK_DLL_EXPORT void QkDPlayTestLoseSession(const GUID* instance) {
  std::lock_guard guard(Registry().Lock);
  for (TSession& session : Registry().Sessions) {
    // A null instance matches nothing. Returning at once matters, as Dissolve removes the element
    // the loop stands on.
    if (instance && session.Record.Instance == *instance) return Dissolve(session);
  }
}

QK_DLL_EXPORT void QkDPlayTestFailSends(HRESULT result, int count) {
  std::lock_guard guard(Registry().Lock);
  Registry().FailResult = result;
  // DP_OK or a negative count turns the failures off, and each call replaces what was left of the
  // previous one.
  Registry().FailsLeft = result == DP_OK ? 0 : std::max(count, 0);
}

}  // extern "C"

// Ties each exported hook to the function type declared for its callers, so changing only one of
// them breaks the build.
static_assert(std::is_same_v<decltype(&QkDPlayTestDropPlayer), TQkDPlayTestDropPlayer>);
static_assert(std::is_same_v<decltype(&QkDPlayTestLoseSession), TQkDPlayTestLoseSession>);
static_assert(std::is_same_v<decltype(&QkDPlayTestFailSends), TQkDPlayTestFailSends>);
