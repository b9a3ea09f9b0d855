#pragma once
// The players of a network play session, the component's events and the
// form of the messages between peers.
//
// A message is the program's bytes as they are, at least 4 of them; by
// convention its first 32-bit little-endian value is its type:
//
//   void TGame::PlayMessage(TObject*, TQKPlayPlayer* from, const void* data, std::int32_t size) {
//     switch (QKPlayMessageType(data)) { case kMove: ...; }
//   }

#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinTypes.h"

QK_EXCEPTION(EQKPlayError, Exception);

// One player of the session: its DirectPlay ID, its short name (empty when
// DirectPlay reported none) and whether it belongs to another process.
class TQKPlayPlayer : public TCollectionItem {
  QK_CLASS(TQKPlayPlayer, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;

  // The DirectPlay player ID (not the collection's item ID).
  std::uint32_t ID() const noexcept { return FID; }
  void SetID(std::uint32_t value) noexcept { FID = value; }
  const std::string& Name() const noexcept { return FName; }
  void SetName(std::string_view value) { FName = value; }
  bool IsRemote() const noexcept { return FIsRemote; }
  void SetIsRemote(bool value) noexcept { FIsRemote = value; }

protected:
  ~TQKPlayPlayer() override = default;

private:
  std::uint32_t FID = 0;
  std::string FName;
  bool FIsRemote = false;
};

// The players in the order they became known: the local player first, then
// those present when the session was opened, then those that joined later.
// Freeing a player takes it out.
class TQKPlayPlayers : public TCollection {
  QK_CLASS(TQKPlayPlayers, TCollection)
public:
  TQKPlayPlayers();

  // The index of the first player with that DirectPlay ID; -1 when none.
  std::int32_t IndexOf(std::uint32_t id) const;
  // That player; EQKPlayError "The player of specified ID is not found".
  TQKPlayPlayer* Find(std::uint32_t id) const;
  // EListError outside the list.
  TQKPlayPlayer* Players(std::int32_t index) const;
  TQKPlayPlayer* GetPlayer(std::int32_t index) const { return Players(index); }

protected:
  ~TQKPlayPlayers() override = default;
};

using TQKPlayEvent = TMethod<void(TObject* Sender, TQKPlayPlayer* Player)>;
// Data belongs to the receive loop and is valid only during the call.
using TQKPlayMessageEvent =
    TMethod<void(TObject* Sender, TQKPlayPlayer* From, const void* Data, std::int32_t DataSize)>;

QK_ENUM(TQKPlaySendCompleteResult, crOk, crAbort, crGeneric);

using TQKPlaySendCompleteEvent =
    TMethod<void(TObject* Sender, std::int32_t MessageID, TQKPlaySendCompleteResult Result, std::int32_t SendTime)>;

// The type of a message: its first 32-bit little-endian value.
std::uint32_t QKPlayMessageType(const void* data) noexcept;
