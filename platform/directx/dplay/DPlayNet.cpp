// Plain sockets of the TCP/IP provider: name lookup, the local address and
// the enumeration query.
#include "platform/directx/dplay/DPlayNet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/directx/dplay/DPlayFrames.h"

namespace qk_dplay {

namespace {

using TClock = std::chrono::steady_clock;
// Datagrams may be lost, so the query is repeated within the time-out.
constexpr auto kResendEvery = std::chrono::milliseconds(250);

// TNetAddress is in host byte order and the socket calls want network order; both fields are
// swapped here and nowhere else on the way out.
sockaddr_in SocketAddress(const TNetAddress& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.Ip);
  s.sin_port = htons(a.Port);
  return s;
}

// Adds the answer's sessions of `application` not seen yet.
void TakeAnswer(const TFrame& frame, const sockaddr_in& from, const GUID& application,
                std::vector<TEnumAnswer>& answers) {
  for (const TSessionRecord& s : frame.Sessions) {
    // A zero `application` accepts the sessions of any program.
    if (application != GUID{} && s.Application != application) continue;
    // A resent query brings the same sessions again; the first answer for an instance stays, with
    // the address its datagram came from.
    const bool seen = std::any_of(answers.begin(), answers.end(),
                                  [&](const TEnumAnswer& a) { return a.Session.Instance == s.Instance; });
    if (!seen) answers.push_back({s, {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}});
  }
}

}  // namespace

bool ResolveIPv4(const std::string& name, std::uint32_t& ip) {
  in_addr a{};
  // Dotted text is converted directly, without a name lookup. `ip` is written only on success.
  if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
    ip = ntohl(a.s_addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type keeps getaddrinfo from listing each address once per type. Only the first
  // result is used.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

std::string IpText(std::uint32_t ip) {
  in_addr a{};
  a.s_addr = htonl(ip);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::uint32_t LocalIp() {
  // INADDR_LOOPBACK is already in host order, unlike the interface addresses below.
  std::uint32_t ip = INADDR_LOOPBACK;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return ip;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // `ifa_addr` may be nil for an interface without an address, so it is tested first.
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) {
      ip = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      break;
    }
  }
  freeifaddrs(list);
  return ip;
}

void QuerySessions(const TNetAddress& target, bool broadcast, bool firstAnswerEnds, const GUID& application,
                   std::uint32_t timeoutMs, std::vector<TEnumAnswer>& answers) {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Without a socket the answers stay as they were and the caller gets no error.
  if (sock < 0) return;
  const int on = 1;
  // The system refuses a send to a broadcast address unless this option is set.
  if (broadcast) setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  TFrame query;
  query.Kind = TFrameKind::EnumQuery;
  query.Guid = application;
  const std::vector<std::uint8_t> bytes = EncodeFrame(query);
  const sockaddr_in to = SocketAddress(target);

  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  // Due at once, so the first pass sends the query. A time-out of 0 never enters the loop and
  // sends nothing.
  TClock::time_point resend = TClock::now();
  // Larger than any IPv4 datagram's payload, so no answer is cut short.
  std::vector<std::uint8_t> buffer(65536);
  for (TClock::time_point now = TClock::now(); now < deadline; now = TClock::now()) {
    if (now >= resend) {
      sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      resend = now + kResendEvery;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(deadline, resend) - now);
    pollfd fd{sock, POLLIN, 0};
    // The cast rounds down, so 0.4 ms left would give a wait of 0 and a busy loop; the added
    // millisecond prevents that. A time-out or an interrupted poll goes back to the deadline
    // check.
    if (poll(&fd, 1, int(wait.count()) + 1) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t got = recvfrom(sock, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    TFrame answer;
    if (got <= 0 || !DecodeFrame(buffer.data(), std::size_t(got), answer)) continue;
    if (answer.Kind != TFrameKind::EnumAnswer) {
      CountDroppedFrame();
      continue;
    }
    TakeAnswer(answer, from, application, answers);
    // Any answer frame ends the wait here, even if TakeAnswer added nothing from it.
    if (firstAnswerEnds) break;
  }
  close(sock);
}

}  // namespace qk_dplay
