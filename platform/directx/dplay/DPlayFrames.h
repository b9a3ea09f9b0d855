#pragma once
// The frames that the processes of a TCP/IP session exchange.
//
// Every frame starts with the magic "QKDP", the version and its kind; all
// integers are little-endian, a GUID is its four fields in order, a text is
// a 16-bit length and its bytes (no zero among them). The same frames travel
// in ENet packets between members and as raw datagrams for enumeration.
//
// DecodeFrame is the one reader of network bytes. It refuses, and counts in
// DroppedFrames, anything that is not exactly one well-formed frame within
// the caps below: unknown magic, version or kind, lengths or counts beyond
// their caps, player or member IDs of 0 or DPID_UNKNOWN, a roster whose IDs
// repeat or whose players name no member, trailing bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/directx/dplay/DPlayProvider.h"

namespace qk_dplay {

inline constexpr std::uint32_t kFrameMagic = 0x50444B51;  // "QKDP" in memory
inline constexpr std::uint8_t kFrameVersion = 1;
inline constexpr std::size_t kFrameHeaderBytes = 6;

inline constexpr std::size_t kMaxNameBytes = 1024;      // session and player names
inline constexpr std::size_t kMaxMessageBytes = 65536;  // a data message: DPCAPS dwMaxBufferSize
inline constexpr std::size_t kMaxMembers = 64;          // processes in a session
inline constexpr std::size_t kMaxPlayers = 1024;        // players in a session: DPCAPS dwMaxPlayers
inline constexpr std::size_t kMaxSessions = 16;         // sessions in one enumeration answer

enum class TFrameKind : std::uint8_t {
  EnumQuery = 1,    // Guid: the application (GUID_NULL: any)
  EnumAnswer,       // Sessions
  Join,             // Guid: the instance; Member: 0 for a new member, else the one rejoining after migration
  JoinAnswer,       // Session, Member: the joiner's, Roster
  Refused,          // Token: the request's (0: the join), Result: a failure
  MemberJoined,     // Address
  MemberLeft,       // Member: its players are gone with it
  CreatePlayer,     // Token, Player.Name
  PlayerCreated,    // Token: the requester's, Player
  PlayerDestroyed,  // Player.Id
  Data,             // From, To (0: every player), Payload
  Migrate,          // Roster: the new host first
  Leave,            // nothing: the sender leaves the session
};
inline constexpr std::uint8_t kLastFrameKind = std::uint8_t(TFrameKind::Leave);

// A process of the session and the address others reach its ENet host at:
// an IPv4 address in host byte order (0 in a host's own entry) and a port.
struct TMemberAddress {
  DWORD Member = 0;
  std::uint32_t Ip = 0;
  std::uint16_t Port = 0;
  friend bool operator==(const TMemberAddress&, const TMemberAddress&) = default;
};

struct TRosterPlayer {
  DPID Id = 0;
  DWORD Member = 0;
  std::string Name;
  friend bool operator==(const TRosterPlayer&, const TRosterPlayer&) = default;
};

// The members in join order (the host first), their players and the next
// ID the host hands out (members and players draw from one sequence).
struct TRoster {
  std::vector<TMemberAddress> Members;
  std::vector<TRosterPlayer> Players;
  DPID NextId = 0;
  friend bool operator==(const TRoster&, const TRoster&) = default;
};

// One frame; each kind uses the fields its comment names.
struct TFrame {
  TFrameKind Kind = TFrameKind::Leave;
  GUID Guid{};
  DWORD Member = 0;
  DWORD Token = 0;
  HRESULT Result = 0;
  std::vector<TSessionRecord> Sessions;
  TSessionRecord Session;
  TRoster Roster;
  TMemberAddress Address;
  TRosterPlayer Player;
  DPID From = 0, To = 0;
  std::vector<std::uint8_t> Payload;
};

std::vector<std::uint8_t> EncodeFrame(const TFrame& frame);
// A data frame, without building a TFrame.
std::vector<std::uint8_t> EncodeData(DPID from, DPID to, const void* data, std::size_t size);

// False (and counted) for anything but one well-formed frame.
bool DecodeFrame(const std::uint8_t* data, std::size_t size, TFrame& frame);
// Whether the bytes start as a frame does: raw datagrams that do are ours.
bool HasFrameMagic(const std::uint8_t* data, std::size_t size) noexcept;

// Frames refused in this process since it started: those DecodeFrame
// refused and those a provider dropped for what they said.
std::uint64_t DroppedFrames() noexcept;
void CountDroppedFrame() noexcept;

bool SameSession(const TSessionRecord& a, const TSessionRecord& b) noexcept;
bool SameFrame(const TFrame& a, const TFrame& b);

}  // namespace qk_dplay
