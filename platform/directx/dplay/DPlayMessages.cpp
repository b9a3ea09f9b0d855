// The DirectPlay object's messages: sends, the receive queue, and what the
// provider reports, which becomes system messages for the local players.

#include <algorithm>
#include <cstring>

#include "platform/directx/dplay/DPlayObjects.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace qk_dplay {

namespace {

// Each flag adds a condition of its own: with neither set any message matches, with both set
// receiver and sender must match. With DPRECEIVE_TOPLAYER and `to` 5, a message for player 7 is
// passed over.
bool Matches(DPID messageFrom, DPID messageTo, DWORD flags, DPID from, DPID to) {
  if ((flags & DPRECEIVE_TOPLAYER) && messageTo != to) return false;
  if ((flags & DPRECEIVE_FROMPLAYER) && messageFrom != from) return false;
  return true;
}

}  // namespace

// Shares SendMessage with SendEx. The empty parameters mean that an asynchronous send reports
// priority 0, time-out 0 and a nil context in its completion.
HRESULT TDirectPlay::Send(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::Send")) return r;
  return SendMessage(from, to, flags, data, dataSize, {}, nullptr);
}

HRESULT TDirectPlay::SendEx(DPID from, DPID to, DWORD flags, void* data, DWORD dataSize, DWORD priority,
                            DWORD timeout, void* context, DWORD* messageID) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::SendEx")) return r;
  return SendMessage(from, to, flags, data, dataSize, {priority, timeout, context}, messageID);
}

// Every message is guaranteed and in order: local players get it in the
// queue, the others through the provider. An asynchronous send gives
// DPERR_PENDING and reports the provider's result in DPSYS_SENDCOMPLETE.
HRESULT TDirectPlay::SendMessage(DPID from, DPID to, DWORD flags, const void* data, DWORD size,
                                 const TSendParams& params, DWORD* messageID) {
  if (!FProvider) return DPERR_UNINITIALIZED;
  // Nil data is accepted with size 0, which sends an empty message.
  if (!data && size) return DPERR_INVALIDPARAMS;
  // The difference taken below is unsigned, so it stays right when the tick count wraps: from
  // 0xFFFFFFF0 to 0x10 gives 32.
  const DWORD start = GetTickCount();
  bool remote = false;
  // QueueSend has released FLock by the time the provider is called. A refused player ends an
  // asynchronous send here too, with a plain error and no message id.
  if (HRESULT r = QueueSend(from, to, data, size, remote)) return r;
  HRESULT hr = remote ? FProvider->Send(from, to, flags, data, size) : DP_OK;
  if (!(flags & DPSEND_ASYNC)) return hr;
  DWORD id;
  {
    std::lock_guard guard(FLock);
    id = FNextMessageID++;
  }
  // Stored before the completion is queued, so the id is in place when the sender's event wakes a
  // waiting thread.
  if (messageID) *messageID = id;
  if (!(flags & DPSEND_NOSENDCOMPLETEMSG)) QueueSendComplete(from, to, flags, params, hr, id, GetTickCount() - start);
  // Returned even when `hr` is a failure, which travels only in the completion record.
  return DPERR_PENDING;
}

// Checks the players and queues the message for the local receivers;
// `remote` tells whether the provider takes it too.
HRESULT TDirectPlay::QueueSend(DPID from, DPID to, const void* data, DWORD size, bool& remote) {
  std::lock_guard guard(FLock);
  // Only a player of this object may send; a remote player's id is refused like an unknown one.
  TPlayer* sender = FindLocked(from);
  if (!sender || !sender->Local) return DPERR_INVALIDPLAYER;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Each call copies the bytes, so each receiver's message owns its data. The empty name and the
  // field 0 mark it as having no name to append.
  auto message = [&](DPID receiver) { return TMessage{from, receiver, {bytes, bytes + size}, {}, 0}; };
  // With local players 1 and 2 and remote player 3, a send from 1 to all queues one copy for 2 and
  // leaves 3 to the provider. The provider is asked even when no remote player is in the roster.
  if (to == DPID_ALLPLAYERS) {
    std::vector<DPID> locals;
    for (const TPlayer& player : FPlayers) {
      if (player.Local && player.Id != from) locals.push_back(player.Id);
    }
    for (DPID receiver : locals) QueueLocked(message(receiver));
    remote = true;
    return DP_OK;
  }
  TPlayer* receiver = FindLocked(to);
  if (!receiver) return DPERR_INVALIDPLAYER;
  // A single receiver may be the sender itself, which then gets its own message; a send to all
  // leaves the sender out.
  remote = !receiver->Local;
  if (!remote) QueueLocked(message(to));
  return DP_OK;
}

void TDirectPlay::QueueSendComplete(DPID from, DPID to, DWORD flags, const TSendParams& params, HRESULT hr,
                                    DWORD id, DWORD elapsed) {
  DPMSG_SENDCOMPLETE record{};
  record.dwType = DPSYS_SENDCOMPLETE;
  record.idFrom = from;
  record.idTo = to;
  record.dwFlags = flags;
  record.dwPriority = params.Priority;
  record.dwTimeout = params.Timeout;
  record.lpvContext = params.Context;
  record.dwMsgID = id;
  record.hr = hr;
  record.dwSendTime = elapsed;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
  std::lock_guard guard(FLock);
  // The lock was released since QueueSend checked the sender, so the player may have been
  // destroyed meanwhile. Its completion is then dropped.
  if (FindLocked(from)) QueueLocked({DPID_SYSMSG, from, {bytes, bytes + sizeof record}, {}, 0});
}

// The first queued message that the flags select; a system message's name
// follows its record and the record points to it.
HRESULT TDirectPlay::Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* dataSize) {
  if (HRESULT r = InjectedFailure("IDirectPlay4::Receive")) return r;
  if (!FProvider) return DPERR_UNINITIALIZED;
  if (!from || !to || !dataSize) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(FLock);
  // The search runs from the front, so messages that pass the same filter come out in the order
  // they were queued. `*from` and `*to` are filters here and results below.
  auto found = std::find_if(FQueue.begin(), FQueue.end(), [&](const TMessage& message) {
    return Matches(message.From, message.To, flags, *from, *to);
  });
  if (found == FQueue.end()) return DPERR_NOMESSAGES;
  const std::size_t nameSize = found->NameField ? found->Name.size() + 1 : 0;
  // A buffer that is too small leaves the message in the queue and the needed size in `*dataSize`,
  // so the call can be repeated with a larger one.
  if (HRESULT r = FitBuffer(found->Bytes.size() + nameSize, data, dataSize)) return r;
  auto* out = static_cast<std::uint8_t*>(data);
  std::copy(found->Bytes.begin(), found->Bytes.end(), out);
  // The name's address is known only now that the caller's buffer is. "Ann" takes four bytes right
  // after the record, and memcpy stores the pointer because the buffer need not be aligned for
  // one.
  if (found->NameField) {
    std::uint8_t* at = out + found->Bytes.size();
    char* name = PutText(at, found->Name);
    std::memcpy(out + found->NameField, &name, sizeof name);
  }
  *from = found->From;
  *to = found->To;
  if (!(flags & DPRECEIVE_PEEK)) FQueue.erase(found);
  return DP_OK;
}

// ---------------------------------------------------------------------------
// What the provider reports, from any thread.

void TDirectPlay::PlayerCreated(const TPlayerRecord& player) {
  std::lock_guard guard(FLock);
  // A player already in the roster is not added or announced again.
  if (FindLocked(player.Id)) return;
  FPlayers.push_back({player.Id, player.ShortName, {}, false, nullptr});
  DPMSG_CREATEPLAYERORGROUP record{};
  record.dwType = DPSYS_CREATEPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = player.Id;
  // Counted after the player was added, so the number includes the newcomer.
  record.dwCurrentPlayers = DWORD(FPlayers.size());
  record.dpnName.dwSize = sizeof(DPNAME);
  QueueSystemLocked(&record, sizeof record, player.ShortName,
                    offsetof(DPMSG_CREATEPLAYERORGROUP, dpnName) + offsetof(DPNAME, lpszShortNameA));
}

void TDirectPlay::PlayerDestroyed(DPID id) {
  std::lock_guard guard(FLock);
  TPlayer* player = FindLocked(id);
  // Local players leave the roster through DestroyPlayer, so a report about one changes nothing
  // here.
  if (!player || player->Local) return;
  DPMSG_DESTROYPLAYERORGROUP record{};
  record.dwType = DPSYS_DESTROYPLAYERORGROUP;
  record.dwPlayerType = DPPLAYERTYPE_PLAYER;
  record.dpId = id;
  record.dpnName.dwSize = sizeof(DPNAME);
  // Copied before the erase, which invalidates `player`.
  const std::string name = player->ShortName;
  std::erase_if(FPlayers, [id](const TPlayer& p) { return p.Id == id; });
  QueueSystemLocked(&record, sizeof record, name,
                    offsetof(DPMSG_DESTROYPLAYERORGROUP, dpnName) + offsetof(DPNAME, lpszShortNameA));
}

void TDirectPlay::MessageReceived(DPID from, DPID to, const std::uint8_t* data, std::size_t size) {
  std::vector<TReceived> one{{from, to, {data, data + size}}};
  MessagesReceived(one);
}

// A burst: queued under one hold of the lock, each player's event set once.
void TDirectPlay::MessagesReceived(std::vector<TReceived>& messages) {
  std::lock_guard guard(FLock);
  std::vector<HANDLE> events;
  for (TReceived& m : messages) {
    // While a CreatePlayer call waits, a message to all or to an unknown id may be meant for the
    // new player. It is kept as a copy, since present players may need the same bytes below.
    const bool early = FCreatingPlayers > 0 && (m.To == DPID_ALLPLAYERS || !FindLocked(m.To));
    if (early) FEarlyMessages.push_back({m.From, m.To, m.Data, {}, 0});
    const TPlayer* last = nullptr;  // the last receiver takes the bytes, the others a copy
    // With receivers 1, 2 and 3, reaching 2 queues a copy for 1, reaching 3 queues a copy for 2,
    // and after the loop 3 takes the bytes by move. A message with no local receiver is not
    // queued.
    for (const TPlayer& player : FPlayers) {
      if (!player.Local || player.Id == m.From || (m.To != DPID_ALLPLAYERS && m.To != player.Id)) continue;
      if (last) FQueue.push_back({m.From, last->Id, m.Data, {}, 0});
      last = &player;
      if (player.Event && std::find(events.begin(), events.end(), player.Event) == events.end())
        events.push_back(player.Event);
    }
    if (last) FQueue.push_back({m.From, last->Id, std::move(m.Data), {}, 0});
  }
  // Set after the whole burst is queued, so a woken thread finds all of it. Players that share an
  // event cause one signal.
  for (HANDLE event : events) SetEvent(event);
}

void TDirectPlay::BecameHost() {
  std::lock_guard guard(FLock);
  FHost = true;
  const DPMSG_HOST record{DPSYS_HOST};
  QueueSystemLocked(&record, sizeof record);
}

void TDirectPlay::SessionLost() {
  // Only announces the loss: FOpen and the roster stay as they are until the program calls Close.
  std::lock_guard guard(FLock);
  const DPMSG_SESSIONLOST record{DPSYS_SESSIONLOST};
  QueueSystemLocked(&record, sizeof record);
}

// ---------------------------------------------------------------------------
// The roster and the queue, with FLock held.

TDirectPlay::TPlayer* TDirectPlay::FindLocked(DPID id) {
  // The pointer leads into FPlayers, so it holds only until the roster changes or the lock is
  // released.
  auto found = std::find_if(FPlayers.begin(), FPlayers.end(), [id](const TPlayer& p) { return p.Id == id; });
  return found == FPlayers.end() ? nullptr : &*found;
}

// FLock is not recursive: the caller holds it and this must not take it. A message for a player
// not in the roster is queued all the same, but sets no event.
void TDirectPlay::QueueLocked(TMessage message) {
  TPlayer* receiver = FindLocked(message.To);
  HANDLE event = receiver ? receiver->Event : nullptr;
  FQueue.push_back(std::move(message));
  if (event) SetEvent(event);
}

void TDirectPlay::QueueSystemLocked(const void* record, std::size_t size, const std::string& name,
                                    std::size_t nameField) {
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  // Without a local player nothing is queued, so a program that has not created one yet gets no
  // system messages.
  std::vector<DPID> locals;
  for (const TPlayer& player : FPlayers) {
    if (player.Local) locals.push_back(player.Id);
  }
  for (DPID receiver : locals) QueueLocked({DPID_SYSMSG, receiver, {bytes, bytes + size}, name, nameField});
}

}  // namespace qk_dplay
