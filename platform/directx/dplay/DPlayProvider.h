#pragma once
// The service providers under a DirectPlay object.
//
// The DirectPlay object (DPlayObjects.h) does what every connection shares:
// the address, the session's roster, the receive queue with its system
// messages, the players' events and asynchronous sends. A provider moves
// sessions, players and messages between processes: the in-process
// provider inside this process, the TCP/IP provider over the network, the
// modem provider nowhere.
//
// The object calls a provider on the thread that called the object (the
// program's main thread), never while it holds its own lock. A provider
// reports what happens to the session through TSessionEvents from any of its
// threads; the object's handlers take only the object's own lock, which is
// the innermost one, so a provider may report while holding a lock of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/directx/dplay/DPlay.h"

namespace qk_dplay {

// One element of a DirectPlay address: its data type and its bytes.
struct TAddressElement {
  GUID Type;
  std::vector<std::uint8_t> Data;
};
using TAddress = std::vector<TAddressElement>;

// A session as providers list and open it.
struct TSessionRecord {
  GUID Instance{};
  GUID Application{};
  std::string Name;
  DWORD Flags = 0;  // DPSESSION_...
  DWORD MaxPlayers = 0;  // 0: any number
  DWORD CurrentPlayers = 0;
};

// A player as providers know it.
struct TPlayerRecord {
  DPID Id = 0;
  std::string ShortName;
};

// What a provider tells the session it serves. After TProvider::Close has
// returned, a provider reports nothing more.
class TSessionEvents {
public:
  // A player of another process joined the session.
  virtual void PlayerCreated(const TPlayerRecord& player) = 0;
  // A player of another process left the session, or its process vanished.
  virtual void PlayerDestroyed(DPID id) = 0;
  // A message from a player of another process, sent to one of this
  // object's players or to DPID_ALLPLAYERS.
  virtual void MessageReceived(DPID from, DPID to, const std::uint8_t* data, std::size_t size) = 0;
  // Several such messages at once, in order: a provider that receives in
  // bursts hands each burst over in one call.
  struct TReceived {
    DPID From, To;
    std::vector<std::uint8_t> Data;
  };
  virtual void MessagesReceived(std::vector<TReceived>& messages) {
    for (const TReceived& m : messages) MessageReceived(m.From, m.To, m.Data.data(), m.Data.size());
  }
  // The host left and this process hosts the session now.
  virtual void BecameHost() = 0;
  // This process is no longer in the session (the host vanished without a
  // successor, or the network lost this process).
  virtual void SessionLost() = 0;

protected:
  ~TSessionEvents() = default;
};

class TProvider {
public:
  virtual ~TProvider() = default;

  // The capabilities: dwFlags (DPCAPS_...), dwMaxBufferSize, dwMaxPlayers,
  // dwLatency, dwTimeout, dwHundredBaud; the object sets dwSize and ISHOST.
  virtual void GetCaps(DPCAPS& caps) const = 0;

  // The sessions that can be joined now, of `application` (GUID_NULL: of
  // every application). timeout 0 is the provider's default; the call may
  // block that long. DPERR_USERCANCEL when the user cancelled.
  virtual HRESULT EnumSessions(const GUID& application, DWORD timeout, std::vector<TSessionRecord>& sessions) = 0;

  // Creates (DPOPEN_CREATE) the session `desc`, with a new instance GUID,
  // or joins (DPOPEN_JOIN) the one whose instance is desc.Instance among
  // those enumerated. `opened` is the session as opened; `present` the
  // players already in it (none when created). Events go to `events` from
  // now until Close.
  virtual HRESULT Open(const TSessionRecord& desc, DWORD flags, TSessionEvents* events, TSessionRecord& opened,
                       std::vector<TPlayerRecord>& present) = 0;

  // A player of this process: the host gives its ID, which is unique in the
  // session and never 0 or DPID_UNKNOWN. The other processes are told.
  virtual HRESULT CreatePlayer(const std::string& shortName, DPID& id) = 0;
  virtual HRESULT DestroyPlayer(DPID id) = 0;

  // Sends from a player of this process to a player of another process or
  // to DPID_ALLPLAYERS (every player of the other processes). Guaranteed
  // messages arrive once and in order; the result says whether the message
  // was taken (the object reports it as an asynchronous send's result).
  virtual HRESULT Send(DPID from, DPID to, DWORD flags, const void* data, DWORD size) = 0;

  // The address of a player (0: this process's own connection).
  virtual HRESULT PlayerAddress(DPID id, TAddress& address) = 0;

  // Leaves the session; the other processes see this one's players go.
  virtual void Close() = 0;
};

// The providers this library has, in the order DirectPlayEnumerateA lists
// them. The in-process provider is listed only while tests enable it.
struct TProviderInfo {
  GUID Guid;
  const char* Name;
  // Makes the provider for an address (its elements after the service
  // provider's), or fails with the DirectPlay result.
  HRESULT (*Make)(const TAddress& address, std::unique_ptr<TProvider>& provider);
};
std::vector<TProviderInfo> Providers();

HRESULT MakeTCPIPProvider(const TAddress& address, std::unique_ptr<TProvider>& provider);
HRESULT MakeModemProvider(const TAddress& address, std::unique_ptr<TProvider>& provider);
HRESULT MakeInProcessProvider(const TAddress& address, std::unique_ptr<TProvider>& provider);

}  // namespace qk_dplay
