#pragma once
// The stand-in's objects: the DirectPlay object, the lobby, and the address
// format and connection settings they share.
//
// The DirectPlay object holds its provider (made by InitializeConnection or
// given by DirectPlayCreate), the session it has open, the roster of the
// session's players (its own, local, and the other processes', remote) and
// one receive queue for all its local players. Its methods run on the
// program's thread; the provider's reports (TSessionEvents) may come from
// any thread and take only FLock, which guards the roster, the queue and
// the host flag. The object never calls its provider while holding FLock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/dplay/DPLobby.h"
#include "platform/directx/dplay/DPlayProvider.h"

namespace qk_dplay {

// ---------------------------------------------------------------------------
// Addresses (DPlayAddress.cpp).

// A GUID as an address element stores it: its fields little-endian.
std::vector<std::uint8_t> GuidBytes(const GUID& guid);
GUID ReadGuid(const std::uint8_t* bytes);

// The address format: DPAID_TotalSize with the whole size, then each
// element of `address` (a DPAID_TotalSize among them is left out: the
// total is always the address's own).
std::vector<std::uint8_t> EncodeAddress(const TAddress& address);
// Reads the `size` bytes of an address into its elements, without the
// DPAID_TotalSize element. False for anything malformed: a header or data
// past the end, no DPAID_TotalSize first, a total that is not `size`.
bool DecodeAddress(const void* data, std::size_t size, TAddress& address);
// The total an address says it has, read from its first element, or 0 when
// the bytes there are not readable or not a DPAID_TotalSize element.
std::size_t AddressTotal(const void* data);

// The buffer protocol of every call that hands out a record: *size becomes
// `needed`; DPERR_BUFFERTOOSMALL when the buffer is nil or smaller.
HRESULT FitBuffer(std::size_t needed, const void* data, DWORD* size);
// Copies `text` with its zero to `at` and moves `at` past it; the copy.
char* PutText(std::uint8_t*& at, const std::string& text);

// ---------------------------------------------------------------------------
// The DirectPlay object (DPlayObject.cpp, DPlayMessages.cpp).

class TDirectPlay final : public TComObject<IDirectPlay4, IDirectPlay>, public TSessionEvents {
public:
  TDirectPlay();  // uninitialised: InitializeConnection picks the provider
  explicit TDirectPlay(std::unique_ptr<TProvider> provider);

  IDirectPlay4* Interface() noexcept { return this; }

  // IDirectPlay2
  HRESULT Close() override;
  HRESULT CreatePlayer(DPID* player, DPNAME* name, HANDLE event, void* data, DWORD dataSize, DWORD flags) override;
  HRESULT DestroyPlayer(DPID player) override;
  HRESULT EnumPlayers(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) override;
  HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback, void* context,
                       DWORD flags) override;
  HRESULT GetCaps(DPCAPS* caps, DWORD flags) override;
  HRESULT GetPlayerAddress(DPID player, void* data, DWORD* dataSize) override;
  HRESULT GetPlayerName(DPID player, void* data, DWORD* dataSize) override;
  HRESULT GetSessionDesc(void* data, DWORD* dataSize) override;
  HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) override;
  HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* dataSize) override;
  HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize) override;
  // IDirectPlay3
  HRESULT InitializeConnection(void* connection, DWORD flags) override;
  // IDirectPlay4
  HRESULT SendEx(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize, DWORD priority, DWORD timeout,
                 void* context, DWORD* messageID) override;

  // What the stand-in does not offer.
  HRESULT AddPlayerToGroup(DPID, DPID) override { return Unsupported("AddPlayerToGroup"); }
  HRESULT CreateGroup(DPID*, DPNAME*, void*, DWORD, DWORD) override { return Unsupported("CreateGroup"); }
  HRESULT DeletePlayerFromGroup(DPID, DPID) override { return Unsupported("DeletePlayerFromGroup"); }
  HRESULT DestroyGroup(DPID) override { return Unsupported("DestroyGroup"); }
  HRESULT EnumGroupPlayers(DPID, GUID*, LPDPENUMPLAYERSCALLBACK2, void*, DWORD) override {
    return Unsupported("EnumGroupPlayers");
  }
  HRESULT EnumGroups(GUID*, LPDPENUMPLAYERSCALLBACK2, void*, DWORD) override { return Unsupported("EnumGroups"); }
  HRESULT GetGroupData(DPID, void*, DWORD*, DWORD) override { return Unsupported("GetGroupData"); }
  HRESULT GetGroupName(DPID, void*, DWORD*) override { return Unsupported("GetGroupName"); }
  HRESULT GetMessageCount(DPID, DWORD*) override { return Unsupported("GetMessageCount"); }
  HRESULT GetPlayerCaps(DPID, DPCAPS*, DWORD) override { return Unsupported("GetPlayerCaps"); }
  HRESULT GetPlayerData(DPID, void*, DWORD*, DWORD) override { return Unsupported("GetPlayerData"); }
  HRESULT Initialize(GUID*) override { return Unsupported("Initialize"); }
  HRESULT SetGroupData(DPID, void*, DWORD, DWORD) override { return Unsupported("SetGroupData"); }
  HRESULT SetGroupName(DPID, DPNAME*, DWORD) override { return Unsupported("SetGroupName"); }
  HRESULT SetPlayerData(DPID, void*, DWORD, DWORD) override { return Unsupported("SetPlayerData"); }
  HRESULT SetPlayerName(DPID, DPNAME*, DWORD) override { return Unsupported("SetPlayerName"); }
  HRESULT SetSessionDesc(DPSESSIONDESC2*, DWORD) override { return Unsupported("SetSessionDesc"); }
  HRESULT AddGroupToGroup(DPID, DPID) override { return Unsupported("AddGroupToGroup"); }
  HRESULT CreateGroupInGroup(DPID, DPID*, DPNAME*, void*, DWORD, DWORD) override {
    return Unsupported("CreateGroupInGroup");
  }
  HRESULT DeleteGroupFromGroup(DPID, DPID) override { return Unsupported("DeleteGroupFromGroup"); }
  HRESULT EnumConnections(const GUID*, LPDPENUMCONNECTIONSCALLBACK, void*, DWORD) override {
    return Unsupported("EnumConnections");
  }
  HRESULT EnumGroupsInGroup(DPID, GUID*, LPDPENUMPLAYERSCALLBACK2, void*, DWORD) override {
    return Unsupported("EnumGroupsInGroup");
  }
  HRESULT GetGroupConnectionSettings(DWORD, DPID, void*, DWORD*) override {
    return Unsupported("GetGroupConnectionSettings");
  }
  HRESULT SecureOpen(const DPSESSIONDESC2*, DWORD, const DPSECURITYDESC*, const DPCREDENTIALS*) override {
    return Unsupported("SecureOpen");
  }
  HRESULT SendChatMessage(DPID, DPID, DWORD, DPCHAT*) override { return Unsupported("SendChatMessage"); }
  HRESULT SetGroupConnectionSettings(DWORD, DPID, DPLCONNECTION*) override {
    return Unsupported("SetGroupConnectionSettings");
  }
  HRESULT StartSession(DWORD, DPID) override { return Unsupported("StartSession"); }
  HRESULT GetGroupFlags(DPID, DWORD*) override { return Unsupported("GetGroupFlags"); }
  HRESULT GetGroupParent(DPID, DPID*) override { return Unsupported("GetGroupParent"); }
  HRESULT GetPlayerAccount(DPID, DWORD, void*, DWORD*) override { return Unsupported("GetPlayerAccount"); }
  HRESULT GetPlayerFlags(DPID, DWORD*) override { return Unsupported("GetPlayerFlags"); }
  HRESULT GetGroupOwner(DPID, DPID*) override { return Unsupported("GetGroupOwner"); }
  HRESULT SetGroupOwner(DPID, DPID) override { return Unsupported("SetGroupOwner"); }
  HRESULT GetMessageQueue(DPID, DPID, DWORD, DWORD*, DWORD*) override { return Unsupported("GetMessageQueue"); }
  HRESULT CancelMessage(DWORD, DWORD) override { return Unsupported("CancelMessage"); }
  HRESULT CancelPriority(DWORD, DWORD, DWORD) override { return Unsupported("CancelPriority"); }

  // TSessionEvents
  void PlayerCreated(const TPlayerRecord& player) override;
  void PlayerDestroyed(DPID id) override;
  void MessageReceived(DPID from, DPID to, const std::uint8_t* data, std::size_t size) override;
  void MessagesReceived(std::vector<TReceived>& messages) override;
  void BecameHost() override;
  void SessionLost() override;

private:
  ~TDirectPlay() override;

  struct TPlayer {
    DPID Id;
    std::string ShortName, LongName;
    bool Local;
    HANDLE Event;  // a local player's: set whenever a message is queued for it
  };
  // A queued message: a player's data, or a system message's record (its
  // pointers nil) and the player name that follows it in the receiver's
  // buffer, pointed to from the record's field at NameField.
  struct TMessage {
    DPID From, To;
    std::vector<std::uint8_t> Bytes;
    std::string Name;
    std::size_t NameField = 0;  // 0: no name
  };
  // An asynchronous send's parameters, handed back in its DPSYS_SENDCOMPLETE.
  struct TSendParams {
    DWORD Priority = 0, Timeout = 0;
    void* Context = nullptr;
  };

  static HRESULT Unsupported(std::string_view method);
  HRESULT SendMessage(DPID from, DPID to, DWORD flags, const void* data, DWORD size, const TSendParams& params,
                      DWORD* messageID);
  HRESULT QueueSend(DPID from, DPID to, const void* data, DWORD size, bool& remote);
  void QueueSendComplete(DPID from, DPID to, DWORD flags, const TSendParams& params, HRESULT hr, DWORD id,
                         DWORD elapsed);

  // With FLock held.
  TPlayer* FindLocked(DPID id);
  void QueueLocked(TMessage message);
  // One copy of the system message for every local player.
  void QueueSystemLocked(const void* record, std::size_t size, const std::string& name = {},
                         std::size_t nameField = 0);

  std::unique_ptr<TProvider> FProvider;  // nil until initialised
  bool FOpen = false;
  TSessionRecord FSession;

  std::mutex FLock;
  bool FHost = false;
  std::vector<TPlayer> FPlayers;
  std::deque<TMessage> FQueue;
  DWORD FNextMessageID = 1;
  // While CreatePlayer waits for the provider, the new player may already
  // be sent to: messages for no player of this object are kept for it.
  int FCreatingPlayers = 0;
  std::vector<TMessage> FEarlyMessages;
};

// ---------------------------------------------------------------------------
// The lobby (DPlayLobby.cpp).

class TDirectPlayLobby final : public TComObject<IDirectPlayLobby2> {
public:
  TDirectPlayLobby();

  HRESULT Connect(DWORD flags, IDirectPlay2** out, IUnknown* outer) override;
  HRESULT CreateAddress(REFGUID guidSP, REFGUID dataType, const void* data, DWORD dataSize, void* address,
                        DWORD* addressSize) override;
  HRESULT EnumAddress(LPDPENUMADDRESSCALLBACK callback, const void* address, DWORD addressSize,
                      void* context) override;
  HRESULT GetConnectionSettings(DWORD appID, void* data, DWORD* dataSize) override;
  HRESULT SetConnectionSettings(DWORD flags, DWORD appID, DPLCONNECTION* connection) override;
  HRESULT CreateCompoundAddress(LPCDPCOMPOUNDADDRESSELEMENT elements, DWORD count, void* address,
                                DWORD* addressSize) override;

  HRESULT EnumAddressTypes(LPDPLENUMADDRESSTYPESCALLBACK, REFGUID, void*, DWORD) override {
    return Unsupported("EnumAddressTypes");
  }
  HRESULT EnumLocalApplications(LPDPLENUMLOCALAPPLICATIONSCALLBACK, void*, DWORD) override {
    return Unsupported("EnumLocalApplications");
  }
  HRESULT ReceiveLobbyMessage(DWORD, DWORD, DWORD*, void*, DWORD*) override {
    return Unsupported("ReceiveLobbyMessage");
  }
  HRESULT RunApplication(DWORD, DWORD*, DPLCONNECTION*, HANDLE) override { return Unsupported("RunApplication"); }
  HRESULT SendLobbyMessage(DWORD, DWORD, void*, DWORD) override { return Unsupported("SendLobbyMessage"); }
  HRESULT SetLobbyMessageEvent(DWORD, DWORD, HANDLE) override { return Unsupported("SetLobbyMessageEvent"); }

private:
  ~TDirectPlayLobby() override = default;
  static HRESULT Unsupported(std::string_view method);
};

// The connection settings a lobby launched the program with (nil: none),
// copied whole.
void SetLaunchSettings(const DPLCONNECTION* settings);

}  // namespace qk_dplay
