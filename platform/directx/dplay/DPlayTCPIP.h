#pragma once
// The TCP/IP provider over ENet.
//
// Each process of a session has one ENet host, served by the provider's
// network thread, the only thread that touches ENet; the caller's thread
// hands it work through a queue and waits where a call must be synchronous.
// The session's host binds the session's port on every interface and
// answers enumeration queries on that socket; joiners bind an ephemeral
// port and connect to the host, which hands out player IDs and relays
// everything between them (a star).
//
// All frames travel on ENet's one channel 0, so that everything between two
// processes stays in order: guaranteed messages and the session's own
// frames as reliable packets, non-guaranteed messages as unreliable ones
// (sequenced on the same channel: they may be lost, never reordered).
//
// Peers time out after 2 to 6 s without acknowledgement. When the host
// goes, a session with DPSESSION_MIGRATEHOST moves to the next member in
// join order: that member hosts, the others connect to it at the address
// the roster gave (a member's address is the one its host saw it at) and
// rejoin; whoever has not rejoined after a grace period is gone. Without
// DPSESSION_MIGRATEHOST every member loses the session.

#include <cstdint>

namespace qk_dplay {

inline constexpr std::uint16_t kDefaultTCPIPPort = 2300;
inline constexpr std::uint32_t kDefaultEnumTimeoutMs = 1000;
inline constexpr std::uint32_t kPeerTimeoutMinMs = 2000, kPeerTimeoutMaxMs = 6000;

// Set to an IPv4 address, where enumeration without a host name broadcasts
// to instead of 255.255.255.255.
inline constexpr const char* kBroadcastSetting = "QK_DPLAY_BROADCAST";

}  // namespace qk_dplay
