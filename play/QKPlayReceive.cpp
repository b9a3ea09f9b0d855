// The receive thread, the receive loop, sending, and the component's events.

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Synch.h"
#include "play/QKPlay.h"

namespace {
// What DirectPlay reports for an asynchronous send that was cancelled.

// A system message's record, read by member from the receive buffer.
template <class T>
bool ReadRecord(const std::uint8_t* message, DWORD size, T& record) {
  if (size < sizeof(T)) return false;
  std::memcpy(&record, message, sizeof(T));
  return true;
}
}  // namespace

// The receive thread

TQKPlayRecvThread::TQKPlayRecvThread(TCustomQKPlay* play, HANDLE receiveEvent, std::uint32_t generation)
    : TThread(true),
      FPlay(play),
      FReceiveEvent(receiveEvent),
      FStopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FGeneration(generation) {}

TQKPlayRecvThread::~TQKPlayRecvThread() {
  CloseHandle(FStopEvent);
  CloseHandle(FReceiveEvent);
}

void TQKPlayRecvThread::BeforeDestruction() {
  SetEvent(FStopEvent);
  inherited::BeforeDestruction();
}

// A wait for any reports the lowest index of the events set, so the stop
// event, first, ends the thread even when messages arrived with it.
void TQKPlayRecvThread::Execute() {
  const HANDLE events[2] = {FStopEvent, FReceiveEvent};
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    Synchronize(Method<&TQKPlayRecvThread::RunLoop>(this));
  }
}

// The call may come after the component let the thread go (a Close that
// waits for the thread runs the queued calls meanwhile): it then does nothing.
void TQKPlayRecvThread::RunLoop() {
  TCustomQKPlay* play = FPlay;
  if (!play || play->FGeneration != FGeneration || !play->FDirectPlay) return;
  FInLoop = true;
  play->ProcessReceivedMessages();
  FInLoop = false;
}

void TCustomQKPlay::StopReceiveThread() {
  if (TQKPlayRecvThread* thread = std::exchange(FRecvThread, nullptr)) {
    thread->FPlay = nullptr;
    SetEvent(thread->FStopEvent);
    // From inside its own loop the thread waits for this call to return: it
    // ends once the loop has, and is freed later.
    if (thread->InLoop())
      FRetiredThreads.push_back(thread);
    else
      Free(thread);
  }
  if (FReceiveEvent) {
    CloseHandle(FReceiveEvent);
    FReceiveEvent = nullptr;
  }
}

void TCustomQKPlay::FreeRetiredThreads() {
  for (;;) {
    auto it = FRetiredThreads.begin();
    while (it != FRetiredThreads.end() && (*it)->InLoop()) ++it;
    if (it == FRetiredThreads.end()) return;
    TQKPlayRecvThread* thread = *it;
    FRetiredThreads.erase(it);
    Free(thread);
  }
}

// The receive loop

void TCustomQKPlay::ProcessReceivedMessages() {
  if (!FDirectPlay) return;
  const std::uint32_t generation = FGeneration;
  std::vector<std::uint64_t> buffer;  // grows only for a message larger than the last
  try {
    while (generation == FGeneration && FDirectPlay) {
      DPID from = 0;
      DPID to = 0;
      DWORD size = DWORD(buffer.size() * sizeof(std::uint64_t));
      HRESULT result = FDirectPlay->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? nullptr : buffer.data(), &size);
      if (result == DPERR_BUFFERTOOSMALL) {
        buffer.resize((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        result = FDirectPlay->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size);
      }
      if (result != DP_OK) break;
      if (size < 4) continue;
      const auto* message = reinterpret_cast<const std::uint8_t*>(buffer.data());
      if (from != DPID_SYSMSG)
        DoMessage(FPlayers->Find(from), message, std::int32_t(size));
      else
        HandleSystemMessage(message, size, generation);
    }
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

// Each step that may run a handler looks at the generation again: a
// handler that closed, or closed and opened anew, ends what this message did.
void TCustomQKPlay::HandleSystemMessage(const std::uint8_t* message, DWORD size, std::uint32_t generation) {
  switch (QKPlayMessageType(message)) {
    case DPSYS_CREATEPLAYERORGROUP: {
      // Groups are no players; a player already listed (the local one, or
      // one that EnumPlayers reported after joining) is not added again.
      DPMSG_CREATEPLAYERORGROUP created;
      if (!ReadRecord(message, size, created) || created.dwPlayerType != DPPLAYERTYPE_PLAYER) return;
      if (FPlayers->IndexOf(created.dpId) >= 0) return;
      DoAddPlayer(AddRemotePlayer(created.dpId, created.dpnName));
      return;
    }
    case DPSYS_DESTROYPLAYERORGROUP: {
      DPMSG_DESTROYPLAYERORGROUP destroyed;
      if (!ReadRecord(message, size, destroyed) || destroyed.dwPlayerType != DPPLAYERTYPE_PLAYER) return;
      if (FLocalPlayer && destroyed.dpId == FLocalPlayer->ID()) return;
      const std::int32_t index = FPlayers->IndexOf(destroyed.dpId);
      if (index < 0) return;
      DoDeletePlayer(FPlayers->Players(index));
      if (generation != FGeneration) return;
      const std::int32_t after = FPlayers->IndexOf(destroyed.dpId);
      if (after >= 0) Free(FPlayers->Players(after));
      return;
    }
    case DPSYS_SESSIONLOST:
      DoSessionLost();
      if (generation == FGeneration) Close();
      return;
    case DPSYS_HOST:
      FIsHost = true;
      return;
    case DPSYS_SENDCOMPLETE: {
      DPMSG_SENDCOMPLETE complete;
      if (!ReadRecord(message, size, complete) || !FLocalPlayer || complete.idFrom != FLocalPlayer->ID()) return;
      const TQKPlaySendCompleteResult result = complete.hr == DP_OK          ? crOk
                                               : complete.hr == DPERR_ABORTED ? crAbort
                                                                             : crGeneric;
      DoSendComplete(std::int32_t(complete.dwMsgID), result, std::int32_t(complete.dwSendTime));
      return;
    }
    default:
      return;
  }
}

// Sending

void TCustomQKPlay::SendMessage(std::uint32_t toID, const void* data, std::int32_t dataSize) {
  if (!FSessionFlag) return;
  if (dataSize < 4) throw EQKPlayError(SQKPlayMessageIllegal);
  if (!FLocalPlayer || !FDirectPlay) return;
  if (toID == FLocalPlayer->ID()) {
    DoMessage(FLocalPlayer, data, dataSize);
    return;
  }
  void* bytes = const_cast<void*>(data);
  if (FAsync && FAsyncSupported) {
    FDirectPlay->SendEx(FLocalPlayer->ID(), toID, DPSEND_GUARANTEED | DPSEND_ASYNC, bytes, DWORD(dataSize), 0, 0,
                        nullptr, nullptr);
  } else {
    FDirectPlay->Send(FLocalPlayer->ID(), toID, DPSEND_GUARANTEED, bytes, DWORD(dataSize));
  }
}

std::uint32_t TCustomQKPlay::SendMessageEx(std::uint32_t toID, const void* data, std::int32_t dataSize,
                                           std::uint32_t flags) {
  if (!FSessionFlag) return 0;
  if (dataSize < 4) throw EQKPlayError(SQKPlayMessageIllegal);
  if (!FLocalPlayer || !FDirectPlay) return 0;
  if (toID == FLocalPlayer->ID()) {
    DoMessage(FLocalPlayer, data, dataSize);
    return 0;
  }
  DWORD messageID = 0;
  FDirectPlay->SendEx(FLocalPlayer->ID(), toID, flags, const_cast<void*>(data), DWORD(dataSize), 0, 0, nullptr,
                      &messageID);
  return messageID;
}

// The events

void TCustomQKPlay::DoAddPlayer(TQKPlayPlayer* player) {
  if (OnAddPlayer) OnAddPlayer(this, player);
}

void TCustomQKPlay::DoClose() {
  if (OnClose) OnClose(this);
}

void TCustomQKPlay::DoDeletePlayer(TQKPlayPlayer* player) {
  if (OnDeletePlayer) OnDeletePlayer(this, player);
}

void TCustomQKPlay::DoMessage(TQKPlayPlayer* from, const void* data, std::int32_t dataSize) {
  if (OnMessage) OnMessage(this, from, data, dataSize);
}

void TCustomQKPlay::DoOpen() {
  if (OnOpen) OnOpen(this);
}

void TCustomQKPlay::DoSessionLost() {
  if (OnSessionLost) OnSessionLost(this);
}

void TCustomQKPlay::DoSendComplete(std::int32_t messageID, TQKPlaySendCompleteResult result, std::int32_t sendTime) {
  if (OnSendComplete) OnSendComplete(this, messageID, result, sendTime);
}

const TPublished& TQKPlay::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKPlay::Async, &TQKPlay::SetAsync>("Async"),
      Prop<&TQKPlay::GUID, &TQKPlay::SetGUID>("GUID"),
      Prop<&TQKPlay::MaxPlayers, &TQKPlay::SetMaxPlayers>("MaxPlayers"),
      Prop<&TQKPlay::ModemSetting, &TQKPlay::SetModemSetting>("ModemSetting"),
      Prop<&TQKPlay::TCPIPSetting, &TQKPlay::SetTCPIPSetting>("TCPIPSetting"),
      Prop<&TQKPlay::OnAddPlayer>("OnAddPlayer"),
      Prop<&TQKPlay::OnClose>("OnClose"),
      Prop<&TQKPlay::OnDeletePlayer>("OnDeletePlayer"),
      Prop<&TQKPlay::OnMessage>("OnMessage"),
      Prop<&TQKPlay::OnOpen>("OnOpen"),
      Prop<&TQKPlay::OnSendComplete>("OnSendComplete"),
      Prop<&TQKPlay::OnSessionLost>("OnSessionLost"),
  };
  static constexpr TPublished published{properties};
  return published;
}
