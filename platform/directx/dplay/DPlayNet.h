#pragma once
// The TCP/IP provider's plain sockets: names to IPv4 addresses, the local
// address, and the enumeration query, which runs on the caller's thread
// with a datagram socket of its own (ENet stays on the network thread).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/directx/dplay/DPlayProvider.h"

namespace qk_dplay {

// An IPv4 address and port in host byte order.
struct TNetAddress {
  std::uint32_t Ip = 0;
  std::uint16_t Port = 0;
};

// The IPv4 address of a name or dotted text; false when it has none.
bool ResolveIPv4(const std::string& name, std::uint32_t& ip);
std::string IpText(std::uint32_t ip);
// The first IPv4 address of an interface that is up and not loopback, or
// 127.0.0.1.
std::uint32_t LocalIp();

struct TEnumAnswer {
  TSessionRecord Session;
  TNetAddress From;  // where the answering host's ENet socket is
};

// Sends the query for `application` to `target` (resent every 250 ms) and
// collects the sessions answered until `timeoutMs` runs out, or until the
// first answer when `firstAnswerEnds`. Answers are deduplicated by instance.
void QuerySessions(const TNetAddress& target, bool broadcast, bool firstAnswerEnds, const GUID& application,
                   std::uint32_t timeoutMs, std::vector<TEnumAnswer>& answers);

}  // namespace qk_dplay
