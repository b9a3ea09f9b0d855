/*
 * Finds session players by scanning the collection for a DirectPlay ID, with Find turning
 * IndexOf's -1 into an exception, and reads a message's type.
 */
#include "play/QKPlayPlayers.h"

#include "foundation/QKConsts.h"

TQKPlayPlayers::TQKPlayPlayers() : TCollection(ClassOf<TQKPlayPlayer>()) {}

std::int32_t TQKPlayPlayers::IndexOf(std::uint32_t id) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (Players(i)->ID() == id) return i;
  }
  return -1;
}

TQKPlayPlayer* TQKPlayPlayers::Find(std::uint32_t id) const {
  const std::int32_t i = IndexOf(id);
  if (i < 0) throw EQKPlayError(SQKPlayPlayerNotFound);
  return Players(i);
}

TQKPlayPlayer* TQKPlayPlayers::Players(std::int32_t index) const { return As<TQKPlayPlayer>(Items(index)); }

// Joining single bytes works at any alignment; callers must first ensure 4 bytes. Bytes 01 02 00
// 00 give 0x0201, 513.
std::uint32_t QKPlayMessageType(const void* data) noexcept {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}
