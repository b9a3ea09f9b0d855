// The DirectPlay object: its connection, its session and its players.

#include <algorithm>

#include "platform/directx/dplay/DPlayObjects.h"

namespace qk_dplay {

namespace {

// The constructor registers each of these with the same IDirectPlay4 pointer, whose interface
// extends the older ones.
constexpr IID kInterfaces[] = {IID_IDirectPlay4, IID_IDirectPlay3A, IID_IDirectPlay3, IID_IDirectPlay2A,
                               IID_IDirectPlay2};

// The record a provider opens from a program's description.
TSessionRecord RecordOf(const DPSESSIONDESC2& desc) {
  // The player count is not taken over from the program's description, and a nil name stays an
  // empty one.
  TSessionRecord record;
  record.Instance = desc.guidInstance;
  record.Application = desc.guidApplication;
  if (desc.lpszSessionNameA) record.Name = desc.lpszSessionNameA;
  record.Flags = desc.dwFlags;
  record.MaxPlayers = desc.dwMaxPlayers;
  return record;
}

// The description of a session; its name points into the record.
DPSESSIONDESC2 DescriptionOf(const TSessionRecord& record) {
  // The caller must keep the record alive and unchanged while it uses the description.
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = record.Flags;
  desc.guidInstance = record.Instance;
  desc.guidApplication = record.Application;
  desc.dwMaxPlayers = record.MaxPlayers;
  desc.dwCurrentPlayers = record.CurrentPlayers;
  desc.lpszSessionNameA = const_cast<char*>(record.Name.c_str());
  return desc;
}

std::string TextOf(const char* text) { return text ? text : ""; }

}  // namespace

TDirectPlay::TDirectPlay() : TComObject("IDirectPlay", {IID_IDirectPlay4A, IID_IDirectPlay}) {
  for (const IID& iid : kInterfaces) AddInterface(iid, static_cast<IDirectPlay4*>(this));
}

TDirectPlay::TDirectPlay(std::unique_ptr<TProvider> provider) : TDirectPlay() { FProvider = std::move(provider); }

TDirectPlay::~TDirectPlay() {
  // FOpen implies a provider: Open demands one, and nothing replaces or clears it once it is set
  // up.
  if (FOpen) FProvider->Close();
}

HRESULT TDirectPlay::Unsupported(std::string_view method) {
  if (HRESULT r = InjectedFailure(std::string("IDirectPlay4::").append(method))) return r;
  return DPERR_UNSUPPORTED;
}

// The address's service provider picks the provider; the other elements
// are the provider's.
HRESULT TDirectPlay::InitializeConnection(void* connection, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::InitializeConnection")) return r;
  if (FProvider) return DPERR_ALREADYINITIALIZED;
  if (flags) return DPERR_INVALIDFLAGS;
  TAddress address;
  // The call comes without a size, so the address's own total serves as one; a total of 0 fails
  // the decoding.
  if (!DecodeAddress(connection, AddressTotal(connection), address)) return DPERR_INVALIDPARAM;
  auto sp = std::find_if(address.begin(), address.end(), [](const TAddressElement& element) {
    return element.Type == DPAID_ServiceProvider;
  });
  if (sp == address.end() || sp->Data.size() != 16) return DPERR_INVALIDPARAM;
  // Read before the erase, which invalidates `sp`. What remains of the address goes to the
  // provider's maker.
  const GUID guid = ReadGuid(sp->Data.data());
  address.erase(sp);
  for (const TProviderInfo& info : Providers()) {
    if (info.Guid != guid) continue;
    HRESULT r = info.Make(address, FProvider);
    // A failed maker leaves no provider behind, so the program may call again with another
    // address.
    if (r != DP_OK) FProvider.reset();
    return r;
  }
  return DPERR_UNAVAILABLE;
}

// Each session, then the time-out call, whose true answer enumerates again.
HRESULT TDirectPlay::EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback,
                                  void* context, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::EnumSessions")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!desc || desc->dwSize != sizeof *desc || !callback) return DPERR_INVALIDPARAMS;
  for (;;) {
    std::vector<TSessionRecord> sessions;
    if (HRESULT r = FProvider->EnumSessions(desc->guidApplication, timeout, sessions)) return r;
    for (const TSessionRecord& session : sessions) {
      // Valid only during the callback, since its name points into `session`. FLock is not held,
      // so the callback may call this object.
      DPSESSIONDESC2 found = DescriptionOf(session);
      DWORD wait = timeout;
      if (!callback(&found, &wait, 0, context)) return DP_OK;
    }
    // Made after each round, even one that found no sessions. As long as the callback answers
    // true, the call stays in this loop on the program's thread.
    DWORD wait = timeout;
    if (!callback(nullptr, &wait, DPESC_TIMEDOUT, context)) return DP_OK;
  }
}

HRESULT TDirectPlay::Open(DPSESSIONDESC2* desc, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::Open")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!desc || desc->dwSize != sizeof *desc) return DPERR_INVALIDPARAMS;
  // The flags are compared whole, so any additional bit is refused as well.
  if (flags != DPOPEN_CREATE && flags != DPOPEN_JOIN) return DPERR_INVALIDFLAGS;
  if (FOpen) return DPERR_ALREADYINITIALIZED;
  {
    // Cleared before the provider opens, because it may report players and messages from its own
    // thread during the call; clearing afterwards would lose them.
    std::lock_guard guard(FLock);
    FHost = flags == DPOPEN_CREATE;
    FPlayers.clear();
    FQueue.clear();
  }
  TSessionRecord opened;
  std::vector<TPlayerRecord> present;
  HRESULT r = FProvider->Open(RecordOf(*desc), flags, this, opened, present);
  std::lock_guard guard(FLock);
  // Reports made during the failed attempt may have filled the roster, so it is emptied again.
  if (r != DP_OK) {
    FHost = false;
    FPlayers.clear();
    return r;
  }
  // Players the provider reported while opening are in the roster already.
  for (const TPlayerRecord& player : present) {
    // If `present` lists 3 and 5 and PlayerCreated has already added 5, only 3 is added. Players
    // added here cause no system message.
    if (!FindLocked(player.Id)) FPlayers.push_back({player.Id, player.ShortName, {}, false, nullptr});
  }
  FSession = opened;
  FOpen = true;
  return DP_OK;
}

HRESULT TDirectPlay::Close() {
  if (HRESULT r = InjectedFailure("IDirectPlay4::Close")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  // Called without FLock, which the provider's reports need. Clearing comes afterwards, so it also
  // removes what was reported while closing. The provider itself stays, so another Open may
  // follow.
  if (FOpen) FProvider->Close();
  FOpen = false;
  std::lock_guard guard(FLock);
  FHost = false;
  FPlayers.clear();
  FQueue.clear();
  return DP_OK;
}

// The calls below need an open session: DPERR_NOSESSIONS without one.

HRESULT TDirectPlay::CreatePlayer(DPID* player, DPNAME* name, HANDLE event, void*, DWORD, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::CreatePlayer")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!player) return DPERR_INVALIDPARAMS;
  if (!FOpen) return DPERR_NOSESSIONS;
  std::string shortName = name ? TextOf(name->lpszShortNameA) : "";
  std::string longName = name ? TextOf(name->lpszLongNameA) : "";
  {
    std::lock_guard guard(FLock);
    // Counted before the provider is asked, since MessagesReceived keeps early messages only while
    // the count is above 0.
    ++FCreatingPlayers;
  }
  DPID id = 0;
  const HRESULT made = FProvider->CreatePlayer(shortName, id);
  // Held to the end of the call, so the player enters the roster and gets its early messages in
  // one step, ahead of any later burst.
  std::lock_guard guard(FLock);
  if (made == DP_OK) {
    // Must precede the loop: QueueLocked finds the player's event through the roster.
    FPlayers.push_back({id, shortName, longName, true, event});
    // What reached this process for the player before the provider's
    // answer returned here is the player's too.
    for (TMessage& message : FEarlyMessages) {
      // For new player 7, an early message from 3 to all is queued for 7, while one from 3 to 9
      // and one from 7 itself are passed over.
      if (message.From != id && (message.To == DPID_ALLPLAYERS || message.To == id)) {
        message.To = id;
        QueueLocked(message);
      }
    }
  }
  // Counted down after a failure too, or early messages would go on collecting. They are dropped
  // only when no other CreatePlayer call is waiting.
  if (--FCreatingPlayers == 0) FEarlyMessages.clear();
  if (made != DP_OK) return made;
  *player = id;
  return DP_OK;
}

HRESULT TDirectPlay::DestroyPlayer(DPID player) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::DestroyPlayer")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  {
    // The lock ends with this block because the provider is called next; the player is therefore
    // found again by id afterwards.
    std::lock_guard guard(FLock);
    TPlayer* found = FindLocked(player);
    if (!found || !found->Local) return DPERR_INVALIDPLAYER;
  }
  // A failure here leaves the player and its queued messages in place.
  if (HRESULT r = FProvider->DestroyPlayer(player)) return r;
  std::lock_guard guard(FLock);
  std::erase_if(FPlayers, [player](const TPlayer& p) { return p.Id == player; });
  // Messages the player sent to others stay in the queue.
  std::erase_if(FQueue, [player](const TMessage& m) { return m.To == player; });
  return DP_OK;
}

// The players of the open session (never groups), local, remote or both.
HRESULT TDirectPlay::EnumPlayers(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::EnumPlayers")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (instance || (flags & DPENUMPLAYERS_SESSION)) return DPERR_UNSUPPORTED;
  if (!callback) return DPERR_INVALIDPARAMS;
  if (!FOpen) return DPERR_NOSESSIONS;
  std::vector<TPlayer> players;
  {
    std::lock_guard guard(FLock);
    // The callback works on a copy, without FLock, so it may call methods such as GetPlayerName,
    // which take the lock, or change the roster.
    players = FPlayers;
  }
  for (TPlayer& player : players) {
    if ((flags & DPENUMPLAYERS_LOCAL) && !player.Local) continue;
    if ((flags & DPENUMPLAYERS_REMOTE) && player.Local) continue;
    DPNAME name{sizeof(DPNAME), 0, player.ShortName.data(), player.LongName.data()};
    DWORD kind = player.Local ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE;
    // A false answer ends the enumeration early, and the call still succeeds.
    if (!callback(player.Id, DPPLAYERTYPE_PLAYER, &name, kind, context)) break;
  }
  return DP_OK;
}

HRESULT TDirectPlay::GetCaps(DPCAPS* caps, DWORD) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::GetCaps")) return r;
  if (!caps || caps->dwSize != sizeof *caps) return DPERR_INVALIDPARAMS;
  if (!FProvider) return DPERR_UNINITIALIZED;
  // Filled in a local record, so the caller's is written only once the result is complete.
  DPCAPS got{};
  FProvider->GetCaps(got);
  got.dwSize = sizeof got;
  // The host flag comes from FHost alone, which Open and BecameHost set, whatever the provider put
  // there.
  got.dwFlags &= ~DPCAPS_ISHOST;
  std::lock_guard guard(FLock);
  if (FHost) got.dwFlags |= DPCAPS_ISHOST;
  *caps = got;
  return DP_OK;
}

// The provider's address of the player (0: this object's connection).
HRESULT TDirectPlay::GetPlayerAddress(DPID player, void* data, DWORD* dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::GetPlayerAddress")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!dataSize) return DPERR_INVALIDPARAMS;
  // Player 0 is in no roster, so it skips the check. The lock is released before the provider is
  // asked.
  if (player != 0) {
    std::lock_guard guard(FLock);
    if (!FindLocked(player)) return DPERR_INVALIDPLAYER;
  }
  TAddress address;
  if (HRESULT r = FProvider->PlayerAddress(player, address)) return r;
  std::vector<std::uint8_t> bytes = EncodeAddress(address);
  if (HRESULT r = FitBuffer(bytes.size(), data, dataSize)) return r;
  std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(data));
  return DP_OK;
}

// A DPNAME with its two texts after it.
HRESULT TDirectPlay::GetPlayerName(DPID player, void* data, DWORD* dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::GetPlayerName")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!dataSize) return DPERR_INVALIDPARAMS;
  // Held until both names are copied, since `found` points into the roster.
  std::lock_guard guard(FLock);
  TPlayer* found = FindLocked(player);
  if (!found) return DPERR_INVALIDPLAYER;
  // Each text brings its own zero: "Ann" with an empty long name needs 4 + 1 bytes beyond the
  // DPNAME.
  std::size_t needed = sizeof(DPNAME) + found->ShortName.size() + 1 + found->LongName.size() + 1;
  if (HRESULT r = FitBuffer(needed, data, dataSize)) return r;
  auto* name = static_cast<DPNAME*>(data);
  auto* at = static_cast<std::uint8_t*>(data) + sizeof(DPNAME);
  *name = {sizeof(DPNAME), 0, nullptr, nullptr};
  // PutText moves `at` past the copy, so the long name follows the short one directly.
  name->lpszShortNameA = PutText(at, found->ShortName);
  name->lpszLongNameA = PutText(at, found->LongName);
  return DP_OK;
}

// A DPSESSIONDESC2 with the session's name after it.
HRESULT TDirectPlay::GetSessionDesc(void* data, DWORD* dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::GetSessionDesc")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!dataSize) return DPERR_INVALIDPARAMS;
  if (!FOpen) return DPERR_NOSESSIONS;
  if (HRESULT r = FitBuffer(sizeof(DPSESSIONDESC2) + FSession.Name.size() + 1, data, dataSize)) return r;
  TSessionRecord session = FSession;
  {
    std::lock_guard guard(FLock);
    // FSession keeps the count from the time of opening; the roster has the current one.
    session.CurrentPlayers = DWORD(FPlayers.size());
  }
  auto* desc = static_cast<DPSESSIONDESC2*>(data);
  auto* at = static_cast<std::uint8_t*>(data) + sizeof(DPSESSIONDESC2);
  *desc = DescriptionOf(session);
  // Points the name into the caller's buffer; until here it points into `session`, which ends with
  // this call.
  desc->lpszSessionNameA = PutText(at, session.Name);
  return DP_OK;
}

}  // namespace qk_dplay
