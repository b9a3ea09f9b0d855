/*
 * Wraps one DirectPlay object behind the same interface, so code under test drives a real session
 * while the test decides part of what it sees. The test steers it through public members and reads
 * back what CreatePlayer and EnumPlayers recorded. CreatePlayer must run before an injected
 * message can signal anything, because it supplies the event. From then on Receive drains the
 * injected queue first and turns to the wrapped object once that is empty. The remaining interface
 * calls are plain forwards.
 */
#pragma once
// A DirectPlay object in front of a real one, for the network play tests:
// every call goes through to the real object, but the test may run an
// action just before EnumPlayers (a peer that joins at that moment), report
// players of its own first (groups among them), and queue messages of its
// own ahead of the real ones (setting the receive event, as DirectPlay does).
// It reaches the component as the connection wizard's object.

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dplay/DPlay.h"
#include "platform/win32/Synch.h"

class TDirectPlaySpy final : public IDirectPlay4 {
public:
  // Takes over the caller's reference. The pointer must not be nil, since the forwards use it
  // unchecked.
  explicit TDirectPlaySpy(TComPtr<IDirectPlay4A> inner) : Inner(std::move(inner)) {}

  struct TListedPlayer {
    DPID Id;
    DWORD Type;  // DPPLAYERTYPE_PLAYER or DPPLAYERTYPE_GROUP
    std::string Name;
  };
  // From decides the route in the receive loop: DPID_SYSMSG sends Bytes to the system message
  // handler, while another value is looked up in the player list, where an unknown ID throws.
  // Messages under 4 bytes are not dispatched.
  struct TQueued {
    DPID From;
    std::vector<std::uint8_t> Bytes;
  };

  // Queues a message ahead of the real ones and sets the receive event.
  void Inject(DPID from, std::vector<std::uint8_t> bytes) {
    // Queued before the event is set, so that a receive thread woken at once finds the message.
    // The queue has no lock: call this on the thread that runs the receive loop.
    Queued.push_back({from, std::move(bytes)});
    // Before CreatePlayer there is no event; the message then waits until something else leads to
    // a Receive call.
    if (ReceiveEvent) SetEvent(ReceiveEvent);
  }
  // Sends a whole DPMSG_ structure as a system message; the caller fills in its type field, which
  // selects the handler. The size is exactly sizeof(T), which the component's ReadRecord requires
  // at least. Pointers inside the record, such as a player's name, are copied as pointers, so
  // their targets must live until the message is handled.
  template <class T>
  void InjectRecord(const T& record) {
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    Inject(DPID_SYSMSG, std::move(bytes));
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Answers the later DirectPlay versions with the spy itself, not the wrapped object; otherwise
    // a caller asking for another version would get past the spy.
    if (iid == IID_IUnknown || iid == IID_IDirectPlay4A || iid == IID_IDirectPlay4 || iid == IID_IDirectPlay3A ||
        iid == IID_IDirectPlay3 || iid == IID_IDirectPlay2A || iid == IID_IDirectPlay2) {
      *out = static_cast<IDirectPlay4*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++FReferences; }
  ULONG Release() override {
    // The count is kept in a local because FReferences is gone after the delete.
    const ULONG left = --FReferences;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreatePlayer(DPID* player, DPNAME* name, HANDLE event, void* data, DWORD dataSize, DWORD flags) override {
    // Remembered for Inject, whatever the real call returns. A null event makes later injections
    // silent.
    ReceiveEvent = event;
    if (name && name->lpszShortNameA) CreatedName = name->lpszShortNameA;
    return Inner->CreatePlayer(player, name, event, data, dataSize, flags);
  }
  HRESULT EnumPlayers(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) override {
    EnumPlayersFlags = flags;
    // Runs before Listed is read, so the action may still add entries to it.
    if (BeforeEnumPlayers) BeforeEnumPlayers();
    for (const TListedPlayer& listed : Listed) {
      // The name points into the Listed entry and lives only for this callback, which must copy
      // what it keeps and must not change Listed during the loop.
      DPNAME name{sizeof(DPNAME), 0, const_cast<char*>(listed.Name.c_str()), nullptr};
      // A callback that returns FALSE ends the enumeration, as in DirectPlay, so the real players
      // are not reported either.
      if (!callback(listed.Id, listed.Type, &name, 0, context)) return DP_OK;
    }
    return Inner->EnumPlayers(instance, callback, context, flags);
  }
  HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* dataSize) override {
    if (Queued.empty()) return Inner->Receive(from, to, flags, data, dataSize);
    // A reference into the queue: the message stays at the front until it has been copied out. The
    // flags are not looked at for queued messages.
    const TQueued& next = Queued.front();
    const DWORD size = DWORD(next.Bytes.size());
    // Follows DirectPlay's two-step protocol. For a 10-byte message the receive loop first passes
    // no buffer and gets size 10 back; it then allocates (10 + 7) / 8 = 2 words, 16 bytes, and the
    // second call succeeds. Nothing is removed on the first call, so the retry gets the same
    // message.
    if (!data || *dataSize < size) {
      *dataSize = size;
      return DPERR_BUFFERTOOSMALL;
    }
    std::memcpy(data, next.Bytes.data(), size);
    *dataSize = size;
    *from = next.From;
    *to = 0;
    // Must come last, as it destroys the element that next refers to.
    Queued.pop_front();
    return DP_OK;
  }

  // From here on arguments and results pass unchanged. The interface's methods are pure virtual,
  // so each needs a body. The real object knows nothing of the players in Listed.
  HRESULT AddPlayerToGroup(DPID group, DPID player) override { return Inner->AddPlayerToGroup(group, player); }
  HRESULT Close() override { return Inner->Close(); }
  HRESULT CreateGroup(DPID* group, DPNAME* name, void* data, DWORD dataSize, DWORD flags) override {
    return Inner->CreateGroup(group, name, data, dataSize, flags);
  }
  HRESULT DeletePlayerFromGroup(DPID group, DPID player) override {
    return Inner->DeletePlayerFromGroup(group, player);
  }
  HRESULT DestroyGroup(DPID group) override { return Inner->DestroyGroup(group); }
  HRESULT DestroyPlayer(DPID player) override { return Inner->DestroyPlayer(player); }
  HRESULT EnumGroupPlayers(DPID group, GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                           DWORD flags) override {
    return Inner->EnumGroupPlayers(group, instance, callback, context, flags);
  }
  // Groups placed in Listed do not appear here; they are reported through EnumPlayers alone.
  HRESULT EnumGroups(GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context, DWORD flags) override {
    return Inner->EnumGroups(instance, callback, context, flags);
  }
  HRESULT EnumSessions(DPSESSIONDESC2* desc, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback, void* context,
                       DWORD flags) override {
    return Inner->EnumSessions(desc, timeout, callback, context, flags);
  }
  HRESULT GetCaps(DPCAPS* caps, DWORD flags) override { return Inner->GetCaps(caps, flags); }
  HRESULT GetGroupData(DPID group, void* data, DWORD* dataSize, DWORD flags) override {
    return Inner->GetGroupData(group, data, dataSize, flags);
  }
  HRESULT GetGroupName(DPID group, void* data, DWORD* dataSize) override {
    return Inner->GetGroupName(group, data, dataSize);
  }
  // Counts the real object's messages only, without those still in Queued.
  HRESULT GetMessageCount(DPID player, DWORD* count) override { return Inner->GetMessageCount(player, count); }
  HRESULT GetPlayerAddress(DPID player, void* data, DWORD* dataSize) override {
    return Inner->GetPlayerAddress(player, data, dataSize);
  }
  HRESULT GetPlayerCaps(DPID player, DPCAPS* caps, DWORD flags) override {
    return Inner->GetPlayerCaps(player, caps, flags);
  }
  HRESULT GetPlayerData(DPID player, void* data, DWORD* dataSize, DWORD flags) override {
    return Inner->GetPlayerData(player, data, dataSize, flags);
  }
  HRESULT GetPlayerName(DPID player, void* data, DWORD* dataSize) override {
    return Inner->GetPlayerName(player, data, dataSize);
  }
  HRESULT GetSessionDesc(void* data, DWORD* dataSize) override { return Inner->GetSessionDesc(data, dataSize); }
  HRESULT Initialize(GUID* guid) override { return Inner->Initialize(guid); }
  HRESULT Open(DPSESSIONDESC2* desc, DWORD flags) override { return Inner->Open(desc, flags); }
  HRESULT Send(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize) override {
    return Inner->Send(from, to, flags, data, dataSize);
  }
  HRESULT SetGroupData(DPID group, void* data, DWORD dataSize, DWORD flags) override {
    return Inner->SetGroupData(group, data, dataSize, flags);
  }
  HRESULT SetGroupName(DPID group, DPNAME* name, DWORD flags) override {
    return Inner->SetGroupName(group, name, flags);
  }
  HRESULT SetPlayerData(DPID player, void* data, DWORD dataSize, DWORD flags) override {
    return Inner->SetPlayerData(player, data, dataSize, flags);
  }
  HRESULT SetPlayerName(DPID player, DPNAME* name, DWORD flags) override {
    return Inner->SetPlayerName(player, name, flags);
  }
  HRESULT SetSessionDesc(DPSESSIONDESC2* desc, DWORD flags) override { return Inner->SetSessionDesc(desc, flags); }
  HRESULT AddGroupToGroup(DPID parent, DPID group) override { return Inner->AddGroupToGroup(parent, group); }
  HRESULT CreateGroupInGroup(DPID parent, DPID* group, DPNAME* name, void* data, DWORD dataSize, DWORD flags) override {
    return Inner->CreateGroupInGroup(parent, group, name, data, dataSize, flags);
  }
  HRESULT DeleteGroupFromGroup(DPID parent, DPID group) override { return Inner->DeleteGroupFromGroup(parent, group); }
  HRESULT EnumConnections(const GUID* application, LPDPENUMCONNECTIONSCALLBACK callback, void* context,
                          DWORD flags) override {
    return Inner->EnumConnections(application, callback, context, flags);
  }
  HRESULT EnumGroupsInGroup(DPID group, GUID* instance, LPDPENUMPLAYERSCALLBACK2 callback, void* context,
                            DWORD flags) override {
    return Inner->EnumGroupsInGroup(group, instance, callback, context, flags);
  }
  HRESULT GetGroupConnectionSettings(DWORD flags, DPID group, void* data, DWORD* dataSize) override {
    return Inner->GetGroupConnectionSettings(flags, group, data, dataSize);
  }
  HRESULT InitializeConnection(void* connection, DWORD flags) override {
    return Inner->InitializeConnection(connection, flags);
  }
  HRESULT SecureOpen(const DPSESSIONDESC2* desc, DWORD flags, const DPSECURITYDESC* security,
                     const DPCREDENTIALS* credentials) override {
    return Inner->SecureOpen(desc, flags, security, credentials);
  }
  HRESULT SendChatMessage(DPID from, DPID to, DWORD flags, DPCHAT* message) override {
    return Inner->SendChatMessage(from, to, flags, message);
  }
  HRESULT SetGroupConnectionSettings(DWORD flags, DPID group, DPLCONNECTION* connection) override {
    return Inner->SetGroupConnectionSettings(flags, group, connection);
  }
  HRESULT StartSession(DWORD flags, DPID group) override { return Inner->StartSession(flags, group); }
  HRESULT GetGroupFlags(DPID group, DWORD* flags) override { return Inner->GetGroupFlags(group, flags); }
  HRESULT GetGroupParent(DPID group, DPID* parent) override { return Inner->GetGroupParent(group, parent); }
  HRESULT GetPlayerAccount(DPID player, DWORD flags, void* data, DWORD* dataSize) override {
    return Inner->GetPlayerAccount(player, flags, data, dataSize);
  }
  HRESULT GetPlayerFlags(DPID player, DWORD* flags) override { return Inner->GetPlayerFlags(player, flags); }
  HRESULT GetGroupOwner(DPID group, DPID* owner) override { return Inner->GetGroupOwner(group, owner); }
  HRESULT SetGroupOwner(DPID group, DPID owner) override { return Inner->SetGroupOwner(group, owner); }
  // A completion for a real asynchronous send comes from the real object. A test can inject a
  // DPMSG_SENDCOMPLETE instead, but the component drops it unless idFrom is the local player's ID.
  HRESULT SendEx(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize, DWORD priority, DWORD timeout,
                 void* context, DWORD* messageID) override {
    return Inner->SendEx(from, to, flags, data, dataSize, priority, timeout, context, messageID);
  }
  HRESULT GetMessageQueue(DPID from, DPID to, DWORD flags, DWORD* messages, DWORD* bytes) override {
    return Inner->GetMessageQueue(from, to, flags, messages, bytes);
  }
  HRESULT CancelMessage(DWORD messageID, DWORD flags) override { return Inner->CancelMessage(messageID, flags); }
  HRESULT CancelPriority(DWORD minPriority, DWORD maxPriority, DWORD flags) override {
    return Inner->CancelPriority(minPriority, maxPriority, flags);
  }

  TComPtr<IDirectPlay4A> Inner;
  // May be left empty; it runs on every EnumPlayers call while set.
  std::function<void()> BeforeEnumPlayers;
  std::vector<TListedPlayer> Listed;
  std::deque<TQueued> Queued;
  // Borrowed from the CreatePlayer caller; the spy does not close it.
  HANDLE ReceiveEvent = nullptr;
  // The short name from the latest CreatePlayer call that gave one; a call without a name leaves
  // it as it was.
  std::string CreatedName;
  // The flags of the latest EnumPlayers call, 0 until there is one.
  DWORD EnumPlayersFlags = 0;

private:
  // Private, so that the object can be ended only through Release; it must therefore be created
  // with new.
  ~TDirectPlaySpy() = default;
  // Starts at 1: the creator already owns a reference and must release it or hand it over without
  // another AddRef.
  std::atomic<ULONG> FReferences{1};
};
