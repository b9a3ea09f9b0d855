// The lobby object: addresses, the connection settings a lobby launched the
// program with, and Connect, which opens their session.
//
// EnumAddress lists the elements an address was made of, without its
// DPAID_TotalSize element: that one belongs to the format, and leaving it
// out makes EnumAddress give back exactly what CreateCompoundAddress took.

#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/directx/dplay/DPlayObjects.h"
#include "platform/directx/dplay/DPlayTestHooks.h"

namespace qk_dplay {

namespace {

// Keeps one process-wide set of launch settings as a deep copy, hands it out flattened into a
// single caller buffer, and opens a DirectPlay session from it. Copy takes the caller's records in
// and Write lays them out again, with null texts kept apart from empty ones all the way.
// SetLaunchSettings installs or clears the set, while SetConnectionSettings can only replace one
// that exists. Readers take their own copy under the lock, so writing out and connecting run
// without holding it. The address methods are independent of this state and only encode or decode
// element lists.
std::optional<std::string> TextOf(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// The connection settings, copied out of the caller's records.
struct TSettings {
  DWORD Flags = 0;
  DPSESSIONDESC2 Session{};  // its pointers nil
  std::optional<std::string> SessionName, Password;
  // Kept apart from the two names, since a caller may pass a DPNAME whose names are both null and
  // should get one back.
  bool HasPlayerName = false;
  DWORD PlayerNameFlags = 0;
  std::optional<std::string> ShortName, LongName;
  GUID ServiceProvider{};
  // The encoded bytes just as the caller gave them, empty when there is no address.
  std::vector<std::uint8_t> Address;

  // The size of the settings in the one buffer GetConnectionSettings fills.
  std::size_t Size() const;
  void Write(std::uint8_t* buffer) const;
};

// A null text takes 0 bytes, an empty one 1 for its terminator, and "abc" takes 4.
std::size_t TextSize(const std::optional<std::string>& text) { return text ? text->size() + 1 : 0; }

// Must count exactly what Write puts down, because the caller's buffer is checked against this
// number alone. With no player name or address, a session name "abc" and no password, it is the
// two fixed records plus 4.
std::size_t TSettings::Size() const {
  return sizeof(DPLCONNECTION) + sizeof(DPSESSIONDESC2) + (HasPlayerName ? sizeof(DPNAME) : 0) + Address.size() +
         TextSize(SessionName) + TextSize(Password) + TextSize(ShortName) + TextSize(LongName);
}

// The write position is passed by reference, so each text lands behind the one before; a null text
// leaves it where it was and yields a null pointer.
char* PutOptional(std::uint8_t*& at, const std::optional<std::string>& text) {
  return text ? PutText(at, *text) : nullptr;
}

// The records first (they hold pointers and stay aligned), then the
// address, then the texts.
void TSettings::Write(std::uint8_t* buffer) const {
  // The buffer must hold Size() bytes. The pointers written into the records lead into this same
  // buffer, so moving its bytes elsewhere would leave them pointing at the old place.
  auto* connection = reinterpret_cast<DPLCONNECTION*>(buffer);
  auto* session = reinterpret_cast<DPSESSIONDESC2*>(buffer + sizeof(DPLCONNECTION));
  std::uint8_t* at = buffer + sizeof(DPLCONNECTION) + sizeof(DPSESSIONDESC2);
  DPNAME* name = HasPlayerName ? reinterpret_cast<DPNAME*>(at) : nullptr;
  if (name) at += sizeof(DPNAME);
  *connection = {sizeof(DPLCONNECTION), Flags, session, name, ServiceProvider, nullptr, DWORD(Address.size())};
  // Without an address, lpAddress stays the null set above, matching the size of 0.
  if (!Address.empty()) connection->lpAddress = std::memcpy(at, Address.data(), Address.size());
  at += Address.size();
  *session = Session;
  // The stored description has null text pointers, so both must be set after it is copied in.
  session->lpszSessionNameA = PutOptional(at, SessionName);
  session->lpszPasswordA = PutOptional(at, Password);
  if (name) {
    *name = {sizeof(DPNAME), PlayerNameFlags, nullptr, nullptr};
    name->lpszShortNameA = PutOptional(at, ShortName);
    name->lpszLongNameA = PutOptional(at, LongName);
  }
}

// Settings from the caller's records, which must be whole: sizes set, a
// session description, an address (when any) that reads.
std::optional<TSettings> Copy(const DPLCONNECTION& connection) {
  const DPSESSIONDESC2* session = connection.lpSessionDesc;
  if (connection.dwSize != sizeof connection || !session || session->dwSize != sizeof *session) return std::nullopt;
  TSettings settings;
  settings.Flags = connection.dwFlags;
  settings.Session = *session;
  // The caller's strings may be gone after the call, so their pointers are dropped and the texts
  // kept in the optionals.
  settings.Session.lpszSessionNameA = settings.Session.lpszPasswordA = nullptr;
  settings.SessionName = TextOf(session->lpszSessionNameA);
  settings.Password = TextOf(session->lpszPasswordA);
  if (const DPNAME* name = connection.lpPlayerName) {
    settings.HasPlayerName = true;
    settings.PlayerNameFlags = name->dwFlags;
    settings.ShortName = TextOf(name->lpszShortNameA);
    settings.LongName = TextOf(name->lpszLongNameA);
  }
  settings.ServiceProvider = connection.guidSP;
  if (connection.dwAddressSize) {
    TAddress address;
    // Decoded only to check that it reads; the elements are discarded and the original bytes
    // stored. A size of 0 means no address, and the pointer is then not looked at.
    if (!DecodeAddress(connection.lpAddress, connection.dwAddressSize, address)) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(connection.lpAddress);
    settings.Address.assign(bytes, bytes + connection.dwAddressSize);
  }
  return settings;
}

struct TLaunch {
  std::mutex Lock;
  // Empty means that no lobby launched the program, which the lobby's methods report as
  // DPERR_NOTLOBBIED.
  std::optional<TSettings> Settings;
};

TLaunch& Launch() {
  static TLaunch launch;
  return launch;
}

// Returns a copy made while the lock is held, so a later replacement cannot change settings that a
// caller is still using.
std::optional<TSettings> LaunchSettings() {
  std::lock_guard guard(Launch().Lock);
  return Launch().Settings;
}

HRESULT CopyAddress(const TAddress& elements, void* address, DWORD* addressSize) {
  std::vector<std::uint8_t> bytes = EncodeAddress(elements);
  // Any result but DP_OK, which is 0, ends the call before a byte is copied.
  if (HRESULT r = FitBuffer(bytes.size(), address, addressSize)) return r;
  std::memcpy(address, bytes.data(), bytes.size());
  return DP_OK;
}

struct TSessionSearch {
  GUID Instance;
  bool Found = false;
};

BOOL FindSession(LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) {
  auto* search = static_cast<TSessionSearch*>(context);
  // Must come before session is read, since DirectPlay passes no description with the timeout
  // call. Returning FALSE ends the enumeration instead of waiting for another round.
  if (flags & DPESC_TIMEDOUT) return FALSE;
  search->Found = search->Found || session->guidInstance == search->Instance;
  // TRUE asks for the next session, so the search stops at the first matching instance.
  return !search->Found;
}

// Connects the object through the settings' address and opens their
// session: created under its name, or joined once enumerated.
HRESULT ConnectObject(TDirectPlay& play, const TSettings& settings) {
  if (HRESULT r = play.InitializeConnection(const_cast<std::uint8_t*>(settings.Address.data()), 0)) return r;
  DPSESSIONDESC2 session = settings.Session;
  // The pointers borrow from settings, which outlives every call made with this local description.
  session.lpszSessionNameA = settings.SessionName ? const_cast<char*>(settings.SessionName->c_str()) : nullptr;
  session.lpszPasswordA = settings.Password ? const_cast<char*>(settings.Password->c_str()) : nullptr;
  if (settings.Flags & DPLCONNECTION_CREATESESSION) return play.Open(&session, DPOPEN_CREATE);
  TSessionSearch search{session.guidInstance};
  // FindSession writes to the local search through the context pointer, and Found is read as soon
  // as the enumeration returns.
  if (HRESULT r = play.EnumSessions(&session, 0, FindSession, &search, 0)) return r;
  if (!search.Found) return DPERR_NOSESSIONS;
  return play.Open(&session, DPOPEN_JOIN);
}

}  // namespace

void SetLaunchSettings(const DPLCONNECTION* settings) {
  // Null settings and settings that Copy refuses both end up clearing the stored ones. The copy is
  // made before locking, to keep the lock short.
  std::optional<TSettings> copy = settings ? Copy(*settings) : std::nullopt;
  std::lock_guard guard(Launch().Lock);
  Launch().Settings = std::move(copy);
}

TDirectPlayLobby::TDirectPlayLobby() : TComObject("IDirectPlayLobby", {IID_IDirectPlayLobby2A}) {
  // The older interface's IIDs can share this pointer because IDirectPlayLobby2 extends
  // IDirectPlayLobby.
  for (const IID& iid : {IID_IDirectPlayLobby2, IID_IDirectPlayLobby, IID_IDirectPlayLobbyA}) {
    AddInterface(iid, static_cast<IDirectPlayLobby2*>(this));
  }
}

// Builds the full name for the failure hook, so "Connect" would be looked up as
// "IDirectPlayLobby2::Connect"; an injected failure wins over DPERR_UNSUPPORTED.
HRESULT TDirectPlayLobby::Unsupported(std::string_view method) {
  if (HRESULT r = InjectedFailure(std::string("IDirectPlayLobby2::").append(method))) return r;
  return DPERR_UNSUPPORTED;
}

HRESULT TDirectPlayLobby::CreateCompoundAddress(LPCDPCOMPOUNDADDRESSELEMENT elements, DWORD count, void* address,
                                                DWORD* addressSize) {
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::CreateCompoundAddress")) return r;
  // No elements with a count of 0 is valid and encodes an empty list.
  if ((!elements && count) || !addressSize) return DPERR_INVALIDPARAMS;
  TAddress parts;
  for (DWORD i = 0; i < count; ++i) {
    const DPCOMPOUNDADDRESSELEMENT& element = elements[i];
    // Null data is accepted for a size of 0, where the range below is simply empty.
    if (!element.lpData && element.dwDataSize) return DPERR_INVALIDPARAMS;
    const auto* data = static_cast<const std::uint8_t*>(element.lpData);
    parts.push_back({element.guidDataType, {data, data + element.dwDataSize}});
  }
  return CopyAddress(parts, address, addressSize);
}

// The service provider's element, then the one element given.
HRESULT TDirectPlayLobby::CreateAddress(REFGUID guidSP, REFGUID dataType, const void* data, DWORD dataSize,
                                        void* address, DWORD* addressSize) {
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::CreateAddress")) return r;
  if ((!data && dataSize) || !addressSize) return DPERR_INVALIDPARAMS;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const TAddress parts = {{DPAID_ServiceProvider, GuidBytes(guidSP)}, {dataType, {bytes, bytes + dataSize}}};
  return CopyAddress(parts, address, addressSize);
}

HRESULT TDirectPlayLobby::EnumAddress(LPDPENUMADDRESSCALLBACK callback, const void* address, DWORD addressSize,
                                      void* context) {
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::EnumAddress")) return r;
  TAddress elements;
  // The whole address is decoded before the first callback, so a malformed one is refused without
  // reporting any element.
  if (!callback || !DecodeAddress(address, addressSize, elements)) return DPERR_INVALIDPARAMS;
  for (const TAddressElement& element : elements) {
    // A callback that returns FALSE ends the listing early, and the call still succeeds.
    if (!callback(element.Type, DWORD(element.Data.size()), element.Data.data(), context)) break;
  }
  return DP_OK;
}

HRESULT TDirectPlayLobby::GetConnectionSettings(DWORD appID, void* data, DWORD* dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::GetConnectionSettings")) return r;
  if (appID || !dataSize) return DPERR_INVALIDPARAMS;
  std::optional<TSettings> settings = LaunchSettings();
  if (!settings) return DPERR_NOTLOBBIED;
  // Size and Write work on the same local copy, so they agree even if another thread replaces the
  // stored settings meanwhile.
  if (HRESULT r = FitBuffer(settings->Size(), data, dataSize)) return r;
  settings->Write(static_cast<std::uint8_t*>(data));
  return DP_OK;
}

HRESULT TDirectPlayLobby::SetConnectionSettings(DWORD flags, DWORD appID, DPLCONNECTION* connection) {
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::SetConnectionSettings")) return r;
  if (flags || appID || !connection) return DPERR_INVALIDPARAMS;
  std::optional<TSettings> copy = Copy(*connection);
  // Leaves the stored settings as they were, unlike SetLaunchSettings, which clears them when the
  // copy fails.
  if (!copy) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(Launch().Lock);
  // Checked under the same lock as the assignment, so settings cleared by another thread are not
  // brought back.
  if (!Launch().Settings) return DPERR_NOTLOBBIED;
  Launch().Settings = std::move(copy);
  return DP_OK;
}

HRESULT TDirectPlayLobby::Connect(DWORD flags, IDirectPlay2** out, IUnknown* outer) {
  if (!out) return DPERR_INVALIDPARAMS;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirectPlayLobby2::Connect")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (flags) return DPERR_INVALIDFLAGS;
  std::optional<TSettings> settings = LaunchSettings();
  if (!settings) return DPERR_NOTLOBBIED;
  auto* play = new TDirectPlay;
  if (HRESULT r = ConnectObject(*play, *settings)) {
    // Gives up the new object's reference on failure, with *out still null; on success that
    // reference passes to the caller.
    play->Interface()->Release();
    return r;
  }
  *out = play->Interface();
  return DP_OK;
}

}  // namespace qk_dplay

extern "C" QK_DLL_EXPORT void QkDPlayTestSetLobbyLaunch(const DPLCONNECTION* settings) {
  qk_dplay::SetLaunchSettings(settings);
}

static_assert(std::is_same_v<decltype(&QkDPlayTestSetLobbyLaunch), TQkDPlayTestSetLobbyLaunch>);
