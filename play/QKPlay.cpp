/*
 * Wraps a DirectPlay connection in a component that lists providers and sessions, opens a session
 * and keeps its players. A connection comes from a lobby launch, the wizard hook or a provider
 * name; CreateLocalPlayer then makes the local player on it, lists the remote ones, runs the open
 * events and starts the receive thread. EndSession undoes this, either wholly or only as far as
 * the players and the thread. Both raise FGeneration, so code that has just run an event handler
 * can tell whether the handler closed or reopened the component, and then leaves the newer state
 * alone.
 */
#include "play/QKPlay.h"

#include <cstring>
#include <exception>
#include <memory>

#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "foundation/QKETable.h"
#include "platform/win32/ObjBase.h"
#include "platform/win32/Synch.h"
#include "play/QKPlayAddress.h"

// DPlayX.dll's entry points

namespace {
constexpr std::string_view kDPlayLibrary = "DPlayX.dll";

// A buffer that DirectPlay fills with a record and what it points to.
std::unique_ptr<std::max_align_t[]> RecordBuffer(DWORD size) {
  // Rounds up to whole max_align_t units, so that a record cast onto the buffer is properly
  // aligned. With 16-byte units, a size of 20 gives (20 + 15) / 16 = 2 units, or 32 bytes.
  const std::size_t count = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  return std::make_unique<std::max_align_t[]>(count == 0 ? 1 : count);  // zeroed
}
}  // namespace

// The limit counts char units. substr stops at the end of a shorter name, so that one comes back
// whole.
std::string QKPlayCutName(std::string_view name) { return std::string(name.substr(0, kQKPlayMaxNameLength)); }

HRESULT QKDirectPlayCreate(const TGUID& providerGUID, TComPtr<IDirectPlay>& directPlay, IUnknown* outer) {
  // Emptied first, so that a failed call can't leave the caller holding an earlier interface.
  directPlay.Reset();
  auto create = reinterpret_cast<TDirectPlayCreate>(QKLoadLibrary(kDPlayLibrary, "DirectPlayCreate"));
  // A local copy, because the entry point takes a pointer to a non-const GUID.
  TGUID provider = providerGUID;
  return create(&provider, directPlay.Put(), outer);
}

HRESULT QKDirectPlayEnumerate(LPDPENUMDPCALLBACKA callback, void* context) {
  auto enumerate = reinterpret_cast<TDirectPlayEnumerateA>(QKLoadLibrary(kDPlayLibrary, "DirectPlayEnumerateA"));
  return enumerate(callback, context);
}

HRESULT QKDirectPlayLobbyCreate(TComPtr<IDirectPlayLobbyA>& lobby) {
  lobby.Reset();
  auto create = reinterpret_cast<TDirectPlayLobbyCreateA>(QKLoadLibrary(kDPlayLibrary, "DirectPlayLobbyCreateA"));
  return create(nullptr, lobby.Put(), nullptr, nullptr, 0);
}

// Identifiers

void QKPlayStringToGUID(std::string_view text, TGUID& guid) {
  // Widening char by char is enough, since GUID text is plain ASCII. The copy also supplies the
  // terminating zero that CLSIDFromString needs and a string_view doesn't promise.
  std::u16string wide(text.begin(), text.end());
  const HRESULT result = CLSIDFromString(wide.c_str(), &guid);
  if (result < 0) throw EQKPlayError(WindowsErrorMsg(result));
}

std::string QKPlayGUIDToString(const TGUID& guid) {
  LPOLESTR text = nullptr;
  const HRESULT result = StringFromCLSID(guid, &text);
  if (result < 0) throw EQKPlayError(WindowsErrorMsg(result));
  std::string s;
  for (LPOLESTR p = text; *p; ++p) s += char(*p);
  // StringFromCLSID allocates the text with the COM task allocator, so it has to go back through
  // CoTaskMemFree.
  CoTaskMemFree(text);
  return s;
}

// While this is null, OpenByWizard reports failure, and Open can succeed only through a lobby.
TQKPlayWizardHook QKPlayWizardHook = nullptr;

// The modem setting

void TQKPlayModemSetting::Assign(TPersistent* source) {
  // A null source or one of another class fails the cast and is left to the inherited method. The
  // cached modem list is not copied; each setting builds its own.
  if (auto* other = dynamic_cast<TQKPlayModemSetting*>(source)) {
    FEnabled = other->FEnabled;
    FPhoneNumber = other->FPhoneNumber;
    FModemName = other->FModemName;
    return;
  }
  inherited::Assign(source);
}

namespace {
BOOL AddModemName(REFGUID dataType, DWORD dataSize, const void* data, void* context) {
  // The enumeration passes the parts of the address one at a time. Parts of other types are
  // skipped, and TRUE is returned for them too, so that the walk goes on.
  if (dataType == DPAID_Modem) {
    const auto* text = static_cast<const char*>(data);
    // The length is bounded by dataSize, so a name without a terminator is not read past its end.
    // Six bytes holding COM1, a zero and one more byte give the four characters COM1.
    static_cast<TStrings*>(context)->Add(std::string_view(text, strnlen(text, dataSize)));
  }
  return TRUE;
}
}  // namespace

TStrings* TQKPlayModemSetting::ModemNames() {
  // The list is built once and stays owned by the setting, so callers must not free it, and later
  // calls don't ask DirectPlay again.
  if (FModemNames) return FModemNames.get();
  FModemNames = NewOwned<TStringList>();
  try {
    TComPtr<IDirectPlayLobbyA> lobby1;
    TComPtr<IDirectPlay> play1;
    TComPtr<IDirectPlayLobby2A> lobby;
    TComPtr<IDirectPlay4A> play;
    if (QKDirectPlayLobbyCreate(lobby1) != DP_OK || lobby1.Query(IID_IDirectPlayLobby2A, lobby) != S_OK ||
        QKDirectPlayCreate(DPSPGUID_MODEM, play1, nullptr) != DP_OK || play1.Query(IID_IDirectPlay4A, play) != S_OK) {
      throw EQKPlayError(SCannotInitialized, {SDirectPlay});
    }
    DWORD size = 0;
    // Called without a buffer just to learn the size, so "buffer too small" is the one good answer
    // here. Even DP_OK counts as a failure, because no usable size would follow from it.
    if (play->GetPlayerAddress(0, nullptr, &size) != DPERR_BUFFERTOOSMALL) {
      throw EQKPlayError(SQKPlayModemListCannotBeAcquired);
    }
    auto address = RecordBuffer(size);
    if (play->GetPlayerAddress(0, address.get(), &size) != DP_OK) throw EQKPlayError(SQKPlayModemListCannotBeAcquired);
    if (lobby->EnumAddress(AddModemName, address.get(), size, FModemNames.get()) != DP_OK) {
      throw EQKPlayError(SQKPlayModemListCannotBeAcquired);
    }
  } catch (...) {
    // A list left here would be taken for a finished one by the next call. Dropping it makes that
    // call try again.
    FModemNames.reset();
    throw;
  }
  return FModemNames.get();
}

const TPublished& TQKPlayModemSetting::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKPlayModemSetting::Enabled, &TQKPlayModemSetting::SetEnabled>("Enabled"),
      Prop<&TQKPlayModemSetting::PhoneNumber, &TQKPlayModemSetting::SetPhoneNumber>("PhoneNumber"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The TCP/IP setting

void TQKPlayTCPIPSetting::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TQKPlayTCPIPSetting*>(source)) {
    FEnabled = other->FEnabled;
    FHostName = other->FHostName;
    FPort = other->FPort;
    return;
  }
  inherited::Assign(source);
}

const TPublished& TQKPlayTCPIPSetting::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKPlayTCPIPSetting::Enabled, &TQKPlayTCPIPSetting::SetEnabled>("Enabled"),
      Prop<&TQKPlayTCPIPSetting::HostName, &TQKPlayTCPIPSetting::SetHostName>("HostName"),
      Prop<&TQKPlayTCPIPSetting::Port, &TQKPlayTCPIPSetting::SetPort>("Port"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The component

TCustomQKPlay::TCustomQKPlay(TComponent* owner)
    : inherited(owner),
      FGUID(QKPlayGUIDToString(GUID_NULL)),
      FPlayers(NewOwned<TQKPlayPlayers>()),
      FSessions(NewOwned<TStringList>()),
      FModemSetting(NewOwned<TQKPlayModemSetting>()),
      FTCPIPSetting(NewOwned<TQKPlayTCPIPSetting>()) {}

TCustomQKPlay::~TCustomQKPlay() = default;

// Close has to come first, because it still uses the players and the session list that are
// released below. The GUID blocks attached to the provider and session lists are freed by hand
// before the lists themselves go.
void TCustomQKPlay::Destroy() {
  Close();
  FreeRetiredThreads();
  FPlayers.reset();
  if (FProviders) {
    for (std::int32_t i = 0; i < FProviders->Count(); ++i) Free(FProviders->Objects(i));
    FProviders.reset();
  }
  FModemSetting.reset();
  FTCPIPSetting.reset();
  ClearSessionList();
  FSessions.reset();
  inherited::Destroy();
}

// Callbacks keep exceptions on this side of DirectPlay: they stop the
// enumeration and are raised again once it has returned.
namespace {
// List is what a callback fills; the player enumeration leaves it null and works through Play.
// Error stays null unless a callback threw, so whoever starts an enumeration must test it
// afterwards.
struct TEnumContext {
  TCustomQKPlay* Play;
  TStrings* List;
  std::exception_ptr Error;
};
}  // namespace

BOOL TCustomQKPlay::EnumProvidersCallback(TGUID* guidSP, char* description, DWORD, DWORD, void* context) {
  auto* c = static_cast<TEnumContext*>(context);
  try {
    TOwned<TQKPlayGUIDBlock> block = NewOwned<TQKPlayGUIDBlock>(*guidSP);
    c->List->AddObject(description ? description : "", block.get());
    // Ownership is given up only after AddObject has returned. If that throws, the TOwned still
    // frees the block.
    block.release();
    return TRUE;
  } catch (...) {
    c->Error = std::current_exception();
    return FALSE;
  }
}

TStrings* TCustomQKPlay::Providers() {
  // Enumerated once and then cached. Each entry carries a TQKPlayGUIDBlock as its object, which
  // GetProviderNameFromGUID and CreateConnection rely on.
  if (FProviders) return FProviders.get();
  FProviders = NewOwned<TStringList>();
  try {
    TEnumContext context{this, FProviders.get(), nullptr};
    QKDirectPlayEnumerate(EnumProvidersCallback, &context);
    if (context.Error) std::rethrow_exception(context.Error);
  } catch (...) {
    // The blocks are freed before the list, which is then dropped so that the next call enumerates
    // afresh instead of returning a partial result.
    for (std::int32_t i = 0; i < FProviders->Count(); ++i) Free(FProviders->Objects(i));
    FProviders.reset();
    throw;
  }
  return FProviders.get();
}

std::string TCustomQKPlay::GetProviderNameFromGUID(const TGUID& guid) {
  TStrings* providers = Providers();
  for (std::int32_t i = 0; i < providers->Count(); ++i) {
    // A GUID has no padding bytes, so comparing raw memory is exact.
    if (std::memcmp(&As<TQKPlayGUIDBlock>(providers->Objects(i))->Value, &guid, sizeof(TGUID)) == 0) {
      return providers->Strings(i);
    }
  }
  throw EQKPlayError(SQKPlayProviderSpecifiedGUIDNotFound);
}

void TCustomQKPlay::SetGUID(const std::string& value) {
  if (value == FGUID) return;
  // Empty text stands for the null GUID, so FGUID always holds text that QKPlayStringToGUID can
  // parse again.
  if (value.empty()) {
    FGUID = QKPlayGUIDToString(GUID_NULL);
    return;
  }
  TGUID guid;
  // Parsing throws before FGUID is touched, so a malformed value leaves the old one in place.
  // Converting back stores one uniform spelling, with lower-case hex digits turned to upper case.
  QKPlayStringToGUID(value, guid);
  FGUID = QKPlayGUIDToString(guid);
}

void TCustomQKPlay::SetProviderName(const std::string& value) {
  // Close also clears FProviderName, so the new name can be stored only after it. Setting the same
  // name again therefore reconnects.
  Close();
  FProviderName = value;
  if (value.empty()) return;
  try {
    CreateConnection(value, FDirectPlay);
  } catch (...) {
    // Keeps the name and the connection in step: after a failure both are empty.
    FProviderName.clear();
    throw;
  }
  // Asked here too, so that Async takes effect on a connection made by name.
  ReadCaps();
}

void TCustomQKPlay::SetModemSetting(TQKPlayModemSetting* value) { FModemSetting->Assign(value); }
void TCustomQKPlay::SetTCPIPSetting(TQKPlayTCPIPSetting* value) { FTCPIPSetting->Assign(value); }

// The address

void BuildQKPlayAddress(const TGUID& provider, const TQKPlayModemSetting& modem, const TQKPlayTCPIPSetting& tcpip,
                        TQKPlayAddress& address) {
  // The elements store pointers, not copies. Those for the provider and the port point into
  // address itself, which is why both are copied there first, so address must stay in place and
  // the settings unchanged until the compound address has been made.
  address.Provider = provider;
  address.Port = tcpip.Port();
  address.Elements = {};
  address.Count = 0;
  auto add = [&](REFGUID type, const void* data, std::size_t size) {
    address.Elements[address.Count++] = {type, DWORD(size), const_cast<void*>(data)};
  };
  // Added for every provider, so Count is at least 1. An enabled TCP/IP setting with a host name
  // and port 0 ends with a Count of 2.
  add(DPAID_ServiceProvider, &address.Provider, sizeof address.Provider);
  if (provider == DPSPGUID_MODEM && modem.Enabled()) {
    // The size includes the terminating zero, so COM1 is passed as 5 bytes.
    if (!modem.ModemName().empty()) add(DPAID_Modem, modem.ModemName().c_str(), modem.ModemName().size() + 1);
    if (!modem.PhoneNumber().empty()) add(DPAID_Phone, modem.PhoneNumber().c_str(), modem.PhoneNumber().size() + 1);
  } else if (provider == DPSPGUID_TCPIP && tcpip.Enabled()) {
    if (!tcpip.HostName().empty()) add(DPAID_INet, tcpip.HostName().c_str(), tcpip.HostName().size() + 1);
    if (address.Port != 0) add(DPAID_INetPort, &address.Port, sizeof address.Port);
  }
}

void TCustomQKPlay::CreateConnection(std::string_view providerName, TComPtr<IDirectPlay4A>& directPlay) {
  directPlay.Reset();
  TStrings* providers = Providers();
  const std::int32_t index = providers->IndexOf(providerName);
  if (index < 0) throw EQKPlayError(SQKPlayProviderNotFound, {providerName});
  TGUID provider = As<TQKPlayGUIDBlock>(providers->Objects(index))->Value;
  try {
    // Built once up front, so that each step below can throw the same error.
    const EQKPlayError failure(SCannotInitialized, {SDirectPlay});
    TComPtr<IDirectPlayLobbyA> lobby1;
    TComPtr<IDirectPlayLobby2A> lobby;
    if (QKDirectPlayLobbyCreate(lobby1) != DP_OK || lobby1.Query(IID_IDirectPlayLobby2A, lobby) != S_OK) {
      throw failure;
    }

    TQKPlayAddress parts;
    BuildQKPlayAddress(provider, *FModemSetting, *FTCPIPSetting, parts);
    DWORD size = 0;
    // As in ModemNames, the first call only asks for the size, and the second one fills the
    // buffer.
    if (lobby->CreateCompoundAddress(parts.Elements.data(), parts.Count, nullptr, &size) != DPERR_BUFFERTOOSMALL) {
      throw failure;
    }
    auto address = RecordBuffer(size);
    if (lobby->CreateCompoundAddress(parts.Elements.data(), parts.Count, address.get(), &size) != DP_OK) throw failure;
    if (CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay4A,
                         reinterpret_cast<void**>(directPlay.Put())) != S_OK ||
        !directPlay) {
      throw failure;
    }
    // Until this succeeds the interface exists but is bound to no provider.
    if (directPlay->InitializeConnection(address.get(), 0) != DP_OK) throw failure;
  } catch (...) {
    // The caller's pointer may be FDirectPlay, which the other methods take as connected when it
    // isn't null. A half-made interface must not stay in it.
    directPlay.Reset();
    throw;
  }
}

void TCustomQKPlay::ClearSessionList() {
  // Cleared together with the entries, so that Sessions enumerates again instead of returning an
  // emptied list as current.
  FSessionsCurrent = false;
  if (!FSessions) return;
  for (std::int32_t i = 0; i < FSessions->Count(); ++i) Free(FSessions->Objects(i));
  FSessions->Clear();
}

BOOL TCustomQKPlay::EnumSessionsCallback(LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) {
  // The time-out call carries no session, so it must be recognised before session is read.
  // Returning FALSE ends the wait; TRUE would start another one.
  if (flags & DPESC_TIMEDOUT) return FALSE;
  auto* c = static_cast<TEnumContext*>(context);
  try {
    TOwned<TQKPlayGUIDBlock> block = NewOwned<TQKPlayGUIDBlock>(session->guidInstance);
    c->List->AddObject(session->lpszSessionNameA ? session->lpszSessionNameA : "", block.get());
    block.release();
    return TRUE;
  } catch (...) {
    c->Error = std::current_exception();
    return FALSE;
  }
}

void TCustomQKPlay::GetSessions() {
  if (!FDirectPlay) throw EQKPlayError(SQKPlayNotConnectedNow);
  ClearSessionList();
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  // Limits the enumeration to sessions of the application that FGUID names.
  QKPlayStringToGUID(FGUID, desc.guidApplication);
  TEnumContext context{this, FSessions.get(), nullptr};
  const HRESULT result = FDirectPlay->EnumSessions(&desc, 0, EnumSessionsCallback, &context, DPENUMSESSIONS_AVAILABLE);
  // Tested before the result, so that the callback's own exception reaches the caller rather than
  // a general error.
  if (context.Error) std::rethrow_exception(context.Error);
  if (result == DPERR_USERCANCEL) Abort();
  if (result != DP_OK) throw EQKPlayError(SQKPlaySessionListCannotBeAcquired);
  // Set only after full success. After any failure above, the next call of Sessions enumerates
  // again.
  FSessionsCurrent = true;
}

TStrings* TCustomQKPlay::Sessions() {
  if (!FSessionsCurrent) GetSessions();
  return FSessions.get();
}

void TCustomQKPlay::ReadCaps() {
  FAsyncSupported = false;
  if (!FDirectPlay) return;
  DPCAPS caps{};
  // DirectPlay requires the size to be filled in. The rest starts at zero, so if GetCaps fills in
  // nothing, asynchronous sending counts as unsupported.
  caps.dwSize = sizeof caps;
  FDirectPlay->GetCaps(&caps, 0);
  FAsyncSupported = (caps.dwFlags & DPCAPS_ASYNCSUPPORTED) != 0;
}

// Opening

bool TCustomQKPlay::OpenByLobby(std::string& playerName) {
  // Each false return lets Open go on to the wizard. FDirectPlay and the names are assigned only
  // after every step has worked, so a failed attempt leaves no trace in the component.
  TComPtr<IDirectPlayLobbyA> lobby;
  if (QKDirectPlayLobbyCreate(lobby) != DP_OK) return false;
  DWORD size = 0;
  if (lobby->GetConnectionSettings(0, nullptr, &size) != DPERR_BUFFERTOOSMALL) return false;
  auto buffer = RecordBuffer(size);
  if (lobby->GetConnectionSettings(0, buffer.get(), &size) != DP_OK) return false;
  // The session description and the names it points to lie inside buffer, which must live until
  // the last of them has been copied below.
  auto* settings = reinterpret_cast<DPLCONNECTION*>(buffer.get());
  if (settings->lpSessionDesc) {
    settings->lpSessionDesc->dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE | DPSESSION_DIRECTPLAYPROTOCOL;
    settings->lpSessionDesc->dwMaxPlayers = DWORD(FMaxPlayers);
  }
  // Connect works from the stored settings, so the changed flags and player limit have to be
  // written back before it.
  if (lobby->SetConnectionSettings(0, 0, settings) != DP_OK) return false;
  TComPtr<IDirectPlay2> play2;
  if (lobby->Connect(0, play2.Put(), nullptr) != DP_OK) return false;
  TComPtr<IDirectPlay4A> play;
  if (play2.Query(IID_IDirectPlay4A, play) != S_OK) return false;
  FDirectPlay = play;
  ReadCaps();
  if (settings->lpSessionDesc && settings->lpSessionDesc->lpszSessionNameA) {
    FSessionName = settings->lpSessionDesc->lpszSessionNameA;
  }
  if (settings->lpPlayerName && settings->lpPlayerName->lpszShortNameA) {
    playerName = settings->lpPlayerName->lpszShortNameA;
  }
  return true;
}

// The wizard is a unit of its own that plugs in through QKPlayWizardHook;
// this side only takes over what it hands back.
bool TCustomQKPlay::OpenByWizard(std::string& playerName) {
  if (!QKPlayWizardHook) return false;
  TQKPlayWizardResult result;
  const bool opened = QKPlayWizardHook(this, result);
  // Taken over even when the wizard reports failure. Open then aborts, and its Close releases the
  // connection.
  FDirectPlay = result.DirectPlay;
  ReadCaps();
  playerName = result.PlayerName;
  FProviderName = result.ProviderName;
  FSessionName = QKPlayCutName(result.SessionName);  // the wizard creates a session with at most that much
  return opened;
}

void TCustomQKPlay::Open() {
  Close();
  try {
    std::string playerName;
    // The wizard is tried only when the lobby gives no connection. Abort leaves through the
    // handler below like any other exception, so the component ends up closed.
    if (!OpenByLobby(playerName) && !OpenByWizard(playerName)) Abort();
    CreateLocalPlayer(playerName);
  } catch (...) {
    Close();
    throw;
  }
}

void TCustomQKPlay::Open2(bool newSession, std::string_view sessionName, std::string_view playerName) {
  // Needs a connection made beforehand, for instance through SetProviderName, and unlike Open
  // doesn't close first. A false result means that the user cancelled; other failures throw.
  if (!OpenSession(newSession, sessionName, playerName)) Abort();
  CreateLocalPlayer(playerName);
}

bool TCustomQKPlay::OpenSession(bool newSession, std::string_view sessionName, std::string_view playerName) {
  if (!FDirectPlay) throw EQKPlayError(SQKPlayNotConnectedNow);
  if (sessionName.empty()) throw EQKPlayError(SQKPlaySessionNameIsNotSpecified);
  if (playerName.empty()) throw EQKPlayError(SQKPlayPlayerNameIsNotSpecified);
  // The description needs zero-terminated text that lasts through the Open call, and a string_view
  // guarantees no terminator.
  const std::string name(sessionName);
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  QKPlayStringToGUID(FGUID, desc.guidApplication);
  HRESULT result;
  if (newSession) {
    desc.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    desc.lpszSessionNameA = const_cast<char*>(name.c_str());
    desc.dwMaxPlayers = DWORD(FMaxPlayers);
    result = FDirectPlay->Open(&desc, DPOPEN_CREATE);
  } else {
    TStrings* sessions = Sessions();
    const std::int32_t index = sessions->IndexOf(name);
    if (index < 0) throw EQKPlayError(SQKPlaySessionNotFound, {name});
    // A session is joined by its instance GUID; the name serves only to find the entry in the
    // list.
    desc.guidInstance = As<TQKPlayGUIDBlock>(sessions->Objects(index))->Value;
    result = FDirectPlay->Open(&desc, DPOPEN_JOIN);
  }
  if (result == DPERR_USERCANCEL) return false;
  if (result != DP_OK) throw EQKPlayError(SQKPlaySessionCannotOpened, {name});
  FSessionName = name;
  return true;
}

BOOL TCustomQKPlay::EnumPlayersCallback(DPID id, DWORD playerType, LPCDPNAME name, DWORD, void* context) {
  auto* c = static_cast<TEnumContext*>(context);
  try {
    // Groups are skipped, and so is an ID that is already in the list, which keeps each player
    // there once.
    if (playerType == DPPLAYERTYPE_PLAYER && c->Play->FPlayers->IndexOf(id) < 0) {
      c->Play->AddRemotePlayer(id, name ? *name : DPNAME{});
    }
    return TRUE;
  } catch (...) {
    c->Error = std::current_exception();
    return FALSE;
  }
}

TQKPlayPlayer* TCustomQKPlay::AddRemotePlayer(DPID id, const DPNAME& name) {
  auto* player = As<TQKPlayPlayer>(FPlayers->Add());
  player->SetID(id);
  player->SetIsRemote(true);
  if (name.lpszShortNameA) player->SetName(name.lpszShortNameA);
  return player;
}

void TCustomQKPlay::CreateLocalPlayer(std::string_view playerName) {
  FreeRetiredThreads();
  try {
    // A player made before in this session goes; the connection and the
    // session it holds stay, so that the new player is made on them.
    if (FSessionFlag) {
      // Runs OnClose, whose handler may open or close the component, so both states are checked
      // again right after it.
      EndLocalSession();
      if (FSessionFlag) return;  // OnClose opened a session of its own, which stays
      if (!FDirectPlay) throw EQKPlayError(SQKPlayNotConnectedNow);  // OnClose closed the component
    }
    FSessionFlag = true;
    // Remembered so that the checks after the events can tell whether this opening is still the
    // current one.
    const std::uint32_t generation = ++FGeneration;
    std::string name = QKPlayCutName(playerName);  // what DirectPlay gets, and so what LocalPlayer reports
    DPNAME dpName{};
    dpName.dwSize = sizeof dpName;
    dpName.lpszShortNameA = name.data();
    // An auto-reset event that starts unsignalled: each signal releases a single wait and then
    // clears itself.
    FReceiveEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    FLocalPlayer = As<TQKPlayPlayer>(FPlayers->Add());
    FLocalPlayer->SetName(name);
    DPID id = 0;
    if (FDirectPlay->CreatePlayer(&id, &dpName, FReceiveEvent, nullptr, 0, 0) != DP_OK) {
      throw EQKPlayError(SCannotOpened, {FSessionName});
    }
    // A non-zero ID also tells EndSession that DirectPlay has a player to destroy.
    FLocalPlayer->SetID(id);
    TEnumContext context{this, nullptr, nullptr};
    FDirectPlay->EnumPlayers(nullptr, EnumPlayersCallback, &context, DPENUMPLAYERS_REMOTE);
    if (context.Error) std::rethrow_exception(context.Error);
    // The local player is already in the list, so a count of 1 means that nobody else is in the
    // session. One remote player makes it 2, and this side is not the host.
    FIsHost = FPlayers->Count() == 1;
    FOpened = true;
    // A handler that closes (or closes and opens again) ends this opening.
    DoOpen();
    // If this opening is number 5 and the handler calls Close, FGeneration becomes 6; reopening
    // raises it further. Returning here keeps this call from adding a player or a thread to the
    // newer state.
    if (generation != FGeneration) return;
    DoAddPlayer(FLocalPlayer);
    if (generation != FGeneration) return;
    FRecvThread = New<TQKPlayRecvThread>(this, FReceiveEvent, generation);
    // The thread was given the handle, so the field lets go of it, but only once New has
    // succeeded.
    FReceiveEvent = nullptr;
    // Started last, so that the events for opening and for the local player have run before it
    // begins to receive.
    FRecvThread->Resume();
  } catch (...) {
    Close();
    throw;
  }
}

// Closing

void TCustomQKPlay::Close() { EndSession(false); }

// The local player goes; the connection and its session stay.
void TCustomQKPlay::EndLocalSession() { EndSession(true); }

void TCustomQKPlay::EndSession(bool keepConnection) {
  // Cleared before OnClose runs, so that CreateLocalPlayer can tell by the flag whether the
  // handler opened a session of its own.
  FSessionFlag = false;
  if (!keepConnection) FSessionsCurrent = false;
  const std::uint32_t generation = ++FGeneration;
  // Whatever OnClose does, the rest follows, unless the handler itself
  // closed on its way to a new session, which is then left alone.
  TryFinally(
      [&] {
        if (FOpened) {
          // Cleared before the event, so that a Close called from the handler doesn't raise
          // OnClose a second time.
          FOpened = false;
          DoClose();
        }
      },
      [&] {
        // Suppose this call is number 8 and the handler calls Close, which becomes 9. The inner
        // call finds 9 unchanged and does the cleanup; this one sees that 8 is no longer current
        // and stops.
        if (generation != FGeneration) return;
        // Has to come before the connection is closed. An ID of 0 means that CreatePlayer never
        // succeeded.
        if (FDirectPlay && FLocalPlayer && FLocalPlayer->ID() != 0) FDirectPlay->DestroyPlayer(FLocalPlayer->ID());
        if (!keepConnection) {
          if (FDirectPlay) FDirectPlay->Close();
          FProviderName.clear();
          FSessionName.clear();
          FAsyncSupported = false;
          ClearSessionList();
          FDirectPlay.Reset();
          // With the interface gone, this only sets FAsyncSupported to false.
          ReadCaps();
        }
        // Players go before the thread is waited for: the wait runs other
        // threads' synchronised calls, whose handlers may open anew.
        FPlayers->Clear();
        // It pointed to an entry of the list that has just been cleared.
        FLocalPlayer = nullptr;
        StopReceiveThread();
        // When the connection is kept, retired threads wait for the next CreateLocalPlayer, a full
        // close or Destroy.
        if (!keepConnection) FreeRetiredThreads();
      });
}

// The component's unit

namespace {
// COM is set up per thread, so this serves the thread that runs the unit's initialization.
// Finalization has to run on that same thread to balance it.
void Initialization() { CoInitialize(nullptr); }
void Finalization() { CoUninitialize(); }

constexpr const TUnit* kUses[] = {&QKConstsUnit, &QKClassUnit, &QKETableUnit};
constexpr TClassFn kClasses[] = {&TQKPlay::StaticClass};
}  // namespace

// constinit has the record ready before any dynamic initialization runs, so other units can refer
// to it whatever the order of start-up.
constinit const TUnit QKPlayUnit{.Name = "QKPlay",
                                 .Initialization = Initialization,
                                 .Finalization = Finalization,
                                 .Uses = kUses,
                                 .Classes = kClasses};
