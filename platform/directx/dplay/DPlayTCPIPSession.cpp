// The TCP/IP provider's network thread: the ENet host, the session's frames,
// relaying at the host, migration.
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/directx/dplay/DPlayTCPIPSession.h"
#include "platform/win32/ObjBase.h"

namespace qk_dplay {

namespace {

// Members and players draw from one counter: the creating host is member 2, and the next member or
// player gets 3.
constexpr DPID kFirstId = 2;  // after DPID_SYSMSG and DPID_SERVERPLAYER
// The spare peers let a process connect to a full session and be told that it is refused.
constexpr std::size_t kPeers = kMaxMembers + 8;
constexpr std::size_t kMaxPacketBytes = 2 << 20;  // a full roster fits
constexpr auto kJoinWait = std::chrono::seconds(5);
// Members notice a vanished host each after its own peer timeout, up to
// kPeerTimeoutMaxMs apart: the new host waits longer than that for them.
constexpr auto kRejoinWait = std::chrono::milliseconds(kPeerTimeoutMaxMs + 4000);
// 12 s against the 10 s a member waits for its candidate, so the new host does not give up on a
// member that may still be trying.
constexpr auto kRejoinGrace = std::chrono::milliseconds(kPeerTimeoutMaxMs + 6000);
constexpr auto kLeaveWait = std::chrono::milliseconds(1000);
constexpr int kPollMs = 10;  // ENet's timers are tens of milliseconds

// The provider whose ENet host is being serviced on this thread.
thread_local TTCPIPProvider* tServing = nullptr;

// ENet calls this for each datagram it receives. Returning 1 keeps an enumeration frame from ENet;
// 0 lets ENet handle the datagram as its own.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
  if (!HasFrameMagic(host->receivedData, host->receivedDataLength)) return 0;
  if (tServing) tServing->AnswerQuery(host->receivedData, host->receivedDataLength, host->receivedAddress);
  return 1;
}

void InitializeENet() {
  // A static local is initialized once per process, even when the threads of several providers get
  // here together.
  static const bool done = enet_initialize() == 0;
  (void)done;
}

// The member's number is stored in the peer's data pointer itself. 0, also the value of a null
// pointer, means the peer is not a member.
DWORD MemberOf(const ENetPeer* peer) { return DWORD(reinterpret_cast<std::uintptr_t>(peer->data)); }
void SetMember(ENetPeer* peer, DWORD member) { peer->data = reinterpret_cast<void*>(std::uintptr_t(member)); }

TFrame FrameOf(TFrameKind kind) {
  TFrame f;
  f.Kind = kind;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// The roster

DWORD OwnerIn(const std::vector<TRosterPlayer>& players, DPID player) {
  for (const TRosterPlayer& p : players) {
    if (p.Id == player) return p.Member;
  }
  return 0;
}

DWORD TTCPIPProvider::OwnerOf(DPID player) const { return OwnerIn(FPlayers, player); }

// The pointer goes into FMembers and is invalid once a member is added or removed.
TTCPIPProvider::TMember* TTCPIPProvider::FindMember(DWORD member) {
  for (TMember& m : FMembers) {
    if (m.Address.Member == member) return &m;
  }
  return nullptr;
}

TSessionRecord TTCPIPProvider::SessionNow() const {
  TSessionRecord s = FSession;
  s.CurrentPlayers = DWORD(FPlayers.size());
  return s;
}

// The members keep their join order with the host first. Joined, Rejoined and the migration rely
// on that order.
TRoster TTCPIPProvider::RosterNow() const {
  TRoster r;
  for (const TMember& m : FMembers) r.Members.push_back(m.Address);
  r.Players = FPlayers;
  r.NextId = FNextId;
  return r;
}

// Members track the counter as well, so that one that becomes host gives out unused IDs. With
// FNextId 5, seeing 7 makes it 8, while seeing 3 leaves it at 5.
void TTCPIPProvider::NoteId(DWORD id) { FNextId = std::max(FNextId, id + 1); }

void TTCPIPProvider::AddPlayer(const TRosterPlayer& player, bool report) {
  // An ID already in the roster is ignored, so a player that is announced twice is reported once.
  if (OwnerOf(player.Id)) return;
  FPlayers.push_back(player);
  NoteId(player.Id);
  PublishSendState();  // a player that is reported can be sent to at once
  if (report && FEvents) FlushDeliveries(), FEvents->PlayerCreated({player.Id, player.Name});
}

void TTCPIPProvider::RemovePlayer(DPID id, bool report) {
  auto it = std::find_if(FPlayers.begin(), FPlayers.end(), [&](const TRosterPlayer& p) { return p.Id == id; });
  if (it == FPlayers.end()) return;
  FPlayers.erase(it);
  PublishSendState();
  if (report && FEvents) FlushDeliveries(), FEvents->PlayerDestroyed(id);
}

// The member and its players leave the roster; each player is reported.
void TTCPIPProvider::RemoveMember(DWORD member, bool report) {
  // The IDs are collected first because RemovePlayer erases from the vector being walked.
  std::vector<DPID> gone;
  for (const TRosterPlayer& p : FPlayers) {
    if (p.Member == member) gone.push_back(p.Id);
  }
  for (DPID id : gone) RemovePlayer(id, report);
  auto it = std::find_if(FMembers.begin(), FMembers.end(), [&](const TMember& m) { return m.Address.Member == member; });
  if (it == FMembers.end()) return;
  // The connection may outlive the member. With 0 its later disconnection does not drop the member
  // a second time, and its frames count as a stranger's.
  if (it->Peer) SetMember(it->Peer, 0);
  FMembers.erase(it);
}

// ---------------------------------------------------------------------------
// The thread

void TTCPIPProvider::Run() {
  InitializeENet();
  for (;;) {
    // poll ignores an fd of -1, so without an ENet host the thread sleeps until it is woken.
    pollfd fds[2] = {{FWake, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard lock(FLock);
      if (FHost) fds[1].fd = FHost->socket;
    }
    poll(fds, 2, fds[1].fd >= 0 ? kPollMs : -1);
    std::uint64_t count;
    // The read sets the eventfd's counter back to 0; otherwise every later poll would return at
    // once.
    if ((fds[0].revents & POLLIN) && read(FWake, &count, sizeof count) < 0) count = 0;
    {
      std::lock_guard lock(FLock);
      if (FStop) break;
      RunWork();
    }
    // Callers waiting in Open, CreatePlayer or Close recheck their own conditions after every
    // pass, so no step has to notify by itself.
    FChanged.notify_all();
  }
  std::lock_guard lock(FLock);
  Teardown();
}

// Runs with FLock held. The tasks are swapped out first and run in the order they were posted.
void TTCPIPProvider::RunWork() {
  std::deque<std::function<void()>> tasks;
  tasks.swap(FTasks);
  for (auto& task : tasks) task();
  SendOutbox();
  if (FHost) {
    ServiceHost();
    CheckTimers();
    SendOutbox();  // what the caller sent meanwhile goes in the same flush
    if (FHost) enet_host_flush(FHost);
  }
  // Handlers only set the flag, because they run while ENet's events are being read and the host
  // must not be destroyed under them.
  if (FTeardown) Teardown();
  PublishSendState();
}

void TTCPIPProvider::SendOutbox() {
  std::vector<TOutgoing> outbox;
  {
    std::lock_guard lock(FSendLock);
    // Emptying the outbox under FSendLock is also what makes the next Send wake the thread again.
    outbox.swap(FOutbox);
  }
  for (const TOutgoing& o : outbox) {
    if (FState != TState::Open) break;
    if (FIsHost) {
      Route(FSelf, o.To, o.Bytes.data(), o.Bytes.size(), o.Reliable);
    } else if (FHostPeer) {
      SendBytes(FHostPeer, o.Bytes, o.Reliable);
    } else {
      FHeld.push_back(o);  // migrating: sent once rejoined
    }
  }
}

void TTCPIPProvider::ServiceHost() {
  // Intercept gets no pointer to the provider and finds it here; ENet calls it from within
  // enet_host_service.
  tServing = this;
  ENetEvent event;
  // One receive of everything waiting, then its events: each further
  // enet_host_service would send a datagram of acknowledgements.
  for (int got = enet_host_service(FHost, &event, 0); got > 0 && FHost && !FTeardown;
       got = enet_host_check_events(FHost, &event)) {
    HandleEvent(event);
  }
  FlushDeliveries();
  tServing = nullptr;
}

void TTCPIPProvider::CheckTimers() {
  const TClock::time_point now = TClock::now();
  // A deadline fires once: due clears it when it has passed. An empty one is never due.
  auto due = [&](std::optional<TClock::time_point>& at) {
    if (!at || now < *at) return false;
    at.reset();
    return true;
  };
  if (due(FJoinDeadline) && FState == TState::Joining) {
    FOpenResult = DPERR_TIMEOUT;
    FTeardown = true;
  }
  if (due(FCandidateDeadline) && FCandidatePeer) {
    // A reset peer raises no disconnect event, so the failure is handled here instead of in
    // PeerGone.
    enet_peer_reset(FCandidatePeer);
    FCandidatePeer = nullptr;
    CandidateFailed();
  }
  if (due(FGraceDeadline) && FIsHost) {
    // DropMember erases from FMembers, so the members that have not rejoined are collected first.
    std::vector<DWORD> missing;
    for (const TMember& m : FMembers) {
      if (!m.Peer && m.Address.Member != FSelf) missing.push_back(m.Address.Member);
    }
    for (DWORD member : missing) DropMember(member);
  }
  if (FState == TState::Leaving && (FHost->connectedPeers == 0 || due(FLeaveDeadline))) FTeardown = true;
}

// FLost is left as it is, so calls made after a lost session still answer DPERR_SESSIONLOST when
// the state is Idle again.
void TTCPIPProvider::Teardown() {
  FTeardown = false;
  if (FHost) enet_host_destroy(FHost);
  FHost = nullptr;
  FHostPeer = FCandidatePeer = nullptr;
  FPendingRejoins.clear();
  FJoinDeadline.reset(), FCandidateDeadline.reset(), FGraceDeadline.reset(), FLeaveDeadline.reset();
  FMembers.clear();
  FPlayers.clear();
  {
    std::lock_guard lock(FSendLock);
    FOutbox.clear();
  }
  FHeld.clear();
  FHeldFrames.clear();
  FIsHost = false;
  FState = TState::Idle;
}

bool TTCPIPProvider::MakeHost(std::uint16_t port) {
  ENetAddress address{ENET_HOST_ANY, port};
  FHost = enet_host_create(&address, kPeers, 1, 0, 0);
  if (!FHost) return false;
  FHost->intercept = Intercept;
  FHost->maximumPacketSize = kMaxPacketBytes;
  // For a joiner the port asked for is 0 and the system picks one, so the real port is read back
  // from ENet.
  FBoundPort = FHost->address.port;
  return true;
}

ENetPeer* TTCPIPProvider::Connect(const TNetAddress& to) {
  // ENet wants the IP in network byte order but the port in host order, so only the IP is
  // converted.
  ENetAddress address{htonl(to.Ip), to.Port};
  ENetPeer* peer = enet_host_connect(FHost, &address, 1, 0);
  if (peer) enet_peer_timeout(peer, 0, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
  return peer;
}

void TTCPIPProvider::SendBytes(ENetPeer* peer, const std::uint8_t* data, std::size_t size, bool reliable) {
  ENetPacket* packet = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet owns the packet once it is queued; after a failed send it still belongs to this function
  // and must be destroyed.
  if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

void TTCPIPProvider::SendBytes(ENetPeer* peer, const std::vector<std::uint8_t>& bytes, bool reliable) {
  SendBytes(peer, bytes.data(), bytes.size(), reliable);
}

void TTCPIPProvider::SendFrame(ENetPeer* peer, const TFrame& frame) { SendBytes(peer, EncodeFrame(frame), true); }

// No member has the number 0, so an `except` of 0 leaves nobody out.
void TTCPIPProvider::SendToMembers(const TFrame& frame, DWORD except) {
  const std::vector<std::uint8_t> bytes = EncodeFrame(frame);
  for (const TMember& m : FMembers) {
    if (m.Peer && m.Address.Member != except) SendBytes(m.Peer, bytes, true);
  }
}

// Token 0 refuses the connection itself, which closes once the frame has been sent. Any other
// token refuses one player request and the connection stays.
void TTCPIPProvider::Refuse(ENetPeer* peer, DWORD token, HRESULT result) {
  TFrame f = FrameOf(TFrameKind::Refused);
  f.Token = token;
  f.Result = result;
  SendFrame(peer, f);
  if (token == 0) enet_peer_disconnect_later(peer, 0);
}

void TTCPIPProvider::Deliver(const TFrame& data) {
  if (FEvents) FDeliveries.push_back({data.From, data.To, data.Payload});
}

// The messages of one service pass go to the session in one call; anything
// else reported flushes them first, so that the order holds.
void TTCPIPProvider::FlushDeliveries() {
  if (FDeliveries.empty()) return;
  if (FEvents) FEvents->MessagesReceived(FDeliveries);
  FDeliveries.clear();
}

// The host sends a data frame on towards its addressee; `source` is the
// member it came from, which never gets it back.
void TTCPIPProvider::Route(DWORD source, DPID to, const std::uint8_t* data, std::size_t size, bool reliable) {
  // An unknown addressee also gives 0, which matches no member, so the frame goes nowhere. A
  // broadcast from member 3 in a session of 2, 3, 4 and 5 goes from host 2 to 4 and 5.
  const DWORD owner = to == DPID_ALLPLAYERS ? 0 : OwnerOf(to);
  for (const TMember& m : FMembers) {
    if (m.Peer && m.Address.Member != source && (to == DPID_ALLPLAYERS || m.Address.Member == owner))
      SendBytes(m.Peer, data, size, reliable);
  }
}

// The session is marked lost before it is reported, so that a send made
// once the loss is known is refused as lost.
void TTCPIPProvider::Lose() {
  FlushDeliveries();
  FLost = true;
  FTeardown = true;
  PublishSendState();
  if (FEvents) FEvents->SessionLost();
}

// ---------------------------------------------------------------------------
// Work from the caller's thread

void TTCPIPProvider::CreateSession(const TSessionRecord& desc) {
  if (!MakeHost(FPort)) {
    FOpenResult = DPERR_CANNOTCREATESERVER;
    return;
  }
  FSession = desc;
  // This replaces whatever instance the caller's description held.
  CoCreateGuid(&FSession.Instance);
  FSelf = kFirstId;
  FNextId = kFirstId + 1;
  FMembers = {{{FSelf, 0, FBoundPort}, nullptr}};
  FIsHost = true;
  FState = TState::Open;
  FOpenResult = DP_OK;
}

// Success only starts the connection. The Join frame follows on ENet's connect event, and Open's
// result comes with the host's answer, a refusal, a disconnection or the deadline.
void TTCPIPProvider::StartJoin(const TNetAddress& to, const GUID& instance) {
  if (!MakeHost(0) || !(FHostPeer = Connect(to))) {
    FOpenResult = DPERR_NOCONNECTION;
    FTeardown = true;
    return;
  }
  FSession = {};
  FSession.Instance = instance;
  // Kept because the host lists itself with Ip 0; Joined puts this address in its place.
  FCandidateAddress = to;
  FState = TState::Joining;
  FJoinDeadline = TClock::now() + kJoinWait;
}

void TTCPIPProvider::RequestPlayer(DWORD token, const std::string& name) {
  if (FState != TState::Open) {
    FAnswers[token] = {FLost ? DPERR_SESSIONLOST : DPERR_NOCONNECTION, 0};
    return;
  }
  if (!FIsHost) {
    TFrame f = FrameOf(TFrameKind::CreatePlayer);
    f.Token = token;
    f.Player.Name = name;
    if (FHostPeer) {
      SendFrame(FHostPeer, f);
    } else {
      FHeldFrames.push_back(f);  // migrating: asked once rejoined
    }
    return;
  }
  // A MaxPlayers of 0 sets no limit of the session's own, and kMaxPlayers still applies.
  if (FPlayers.size() >= kMaxPlayers || (FSession.MaxPlayers && FPlayers.size() >= FSession.MaxPlayers)) {
    FAnswers[token] = {DPERR_CANTADDPLAYER, 0};
    return;
  }
  TFrame f = FrameOf(TFrameKind::PlayerCreated);
  f.Player = {FNextId, FSelf, name};
  // AddPlayer also moves FNextId on through NoteId: a player given 3 leaves 4 for the next. It is
  // not reported, since CreatePlayer returns the ID.
  AddPlayer(f.Player, false);
  SendToMembers(f, 0);
  FAnswers[token] = {DP_OK, f.Player.Id};
}

void TTCPIPProvider::TellPlayerDestroyed(DPID id) {
  TFrame f = FrameOf(TFrameKind::PlayerDestroyed);
  f.Player.Id = id;
  if (FIsHost) {
    SendToMembers(f, 0);
  } else if (FHostPeer) {
    SendFrame(FHostPeer, f);
  } else {
    FHeldFrames.push_back(f);
  }
}

void TTCPIPProvider::StartLeaving() {
  if (!FHost || FState == TState::Idle) {
    Teardown();
    return;
  }
  const std::vector<std::uint8_t> leave = EncodeFrame(FrameOf(TFrameKind::Leave));
  // This walks ENet's peers and not the roster, so connections that are not members yet are told
  // too. The disconnection waits until the queued frames are out.
  for (std::size_t i = 0; i < FHost->peerCount; ++i) {
    ENetPeer* peer = &FHost->peers[i];
    if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
    SendBytes(peer, leave, true);
    enet_peer_disconnect_later(peer, 0);
  }
  // From here on HandleFrame and PeerGone ignore what arrives, and CheckTimers tears down once no
  // peer is connected or the deadline passes.
  FState = TState::Leaving;
  FLeaveDeadline = TClock::now() + kLeaveWait;
}

// ---------------------------------------------------------------------------
// ENet's events

void TTCPIPProvider::HandleEvent(const ENetEvent& event) {
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      enet_peer_timeout(event.peer, 0, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
      if (event.peer == FHostPeer && FState == TState::Joining) {
        TFrame join = FrameOf(TFrameKind::Join);
        join.Guid = FSession.Instance;
        SendFrame(FHostPeer, join);
      } else if (event.peer == FCandidatePeer) {
        TFrame join = FrameOf(TFrameKind::Join);
        join.Guid = FSession.Instance;
        // The member's old number marks this as a rejoin; AcceptJoin then looks for its existing
        // entry instead of adding one.
        join.Member = FSelf;
        SendFrame(FCandidatePeer, join);
      } else {
        // ENet reuses peer slots, so the number of an earlier connection must not carry over to
        // this one.
        SetMember(event.peer, 0);
      }
      break;
    case ENET_EVENT_TYPE_RECEIVE: {
      TFrame frame;
      if (DecodeFrame(event.packet->data, event.packet->dataLength, frame))
        HandleFrame(event.peer, frame, *event.packet);
      // The packet is released only after HandleFrame, because the host relays its bytes directly.
      enet_packet_destroy(event.packet);
      break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
      PeerGone(event.peer);
      break;
    case ENET_EVENT_TYPE_NONE:
      break;
  }
}

void TTCPIPProvider::HandleFrame(ENetPeer* peer, const TFrame& frame, const ENetPacket& packet) {
  if (FState == TState::Leaving) return;
  // The peer decides the role: frames from the host go to AtMember, those from a candidate can
  // only settle the rejoin, and all others are treated as coming to a host.
  if (peer == FHostPeer) {
    AtMember(frame);
  } else if (peer == FCandidatePeer) {
    if (frame.Kind == TFrameKind::Migrate) {
      Rejoined(frame);
    } else if (frame.Kind == TFrameKind::Refused) {
      Lose();
    } else {
      CountDroppedFrame();
    }
  } else {
    AtHost(peer, MemberOf(peer), frame, packet);
  }
}

// A frame from a member, or from a process that is not one yet.
void TTCPIPProvider::AtHost(ENetPeer* peer, DWORD member, const TFrame& f, const ENetPacket& packet) {
  if (member == 0) {
    if (f.Kind != TFrameKind::Join) {
      CountDroppedFrame();
    } else if (FIsHost && FState == TState::Open) {
      AcceptJoin(peer, f);
    } else if (f.Member != 0 && FState == TState::Open && f.Guid == FSession.Instance) {
      FPendingRejoins.push_back({peer, f.Member});  // this member hosts once it sees the host go
    } else {
      Refuse(peer, 0, DPERR_NOSESSIONS);
    }
    return;
  }
  switch (f.Kind) {
    case TFrameKind::CreatePlayer: {
      if (FPlayers.size() >= kMaxPlayers || (FSession.MaxPlayers && FPlayers.size() >= FSession.MaxPlayers)) {
        Refuse(peer, f.Token, DPERR_CANTADDPLAYER);
        break;
      }
      TFrame created = FrameOf(TFrameKind::PlayerCreated);
      // The token travels in the frame every member gets, but only the player's owner uses it, to
      // match its waiting CreatePlayer.
      created.Token = f.Token;
      created.Player = {FNextId, member, f.Player.Name};
      AddPlayer(created.Player, true);
      SendToMembers(created, 0);
      break;
    }
    case TFrameKind::PlayerDestroyed:
      if (OwnerOf(f.Player.Id) != member) return CountDroppedFrame();
      RemovePlayer(f.Player.Id, true);
      SendToMembers(f, member);
      break;
    case TFrameKind::Data:
      // A member can send only for players it owns; a frame with another sender is counted and
      // dropped.
      if (OwnerOf(f.From) != member) return CountDroppedFrame();
      if (f.To == DPID_ALLPLAYERS || OwnerOf(f.To) == FSelf) Deliver(f);
      // The received bytes are passed on unchanged and as reliably as they came.
      Route(member, f.To, packet.data, packet.dataLength, (packet.flags & ENET_PACKET_FLAG_RELIABLE) != 0);
      break;
    case TFrameKind::Leave:
      DropMember(member);
      break;
    default:
      CountDroppedFrame();
  }
}

void TTCPIPProvider::AcceptJoin(ENetPeer* peer, const TFrame& join) {
  if (join.Guid != FSession.Instance) return Refuse(peer, 0, DPERR_NOSESSIONS);
  // The address is the one the connection comes from, in host byte order. After a migration the
  // other members connect to it.
  const TMemberAddress seen{join.Member, ntohl(peer->address.host), peer->address.port};
  if (join.Member != 0) {
    TMember* m = FindMember(join.Member);
    // A rejoin needs an entry that is still in the roster and has no connection. A member dropped
    // after the grace period therefore cannot come back under its old number.
    if (!m || m->Peer || join.Member == FSelf) return Refuse(peer, 0, DPERR_SESSIONLOST);
    m->Peer = peer;
    m->Address = seen;
    SetMember(peer, join.Member);
    TFrame migrate = FrameOf(TFrameKind::Migrate);
    migrate.Roster = RosterNow();
    SendFrame(peer, migrate);
    return;
  }
  if (FMembers.size() >= kMaxMembers || (FSession.Flags & DPSESSION_JOINDISABLED))
    return Refuse(peer, 0, DPERR_CANTADDPLAYER);
  TFrame joined = FrameOf(TFrameKind::MemberJoined);
  joined.Address = seen;
  joined.Address.Member = FNextId++;
  // Sent before the newcomer is in FMembers, so only the others get it; the newcomer finds itself
  // in the roster of its answer.
  SendToMembers(joined, 0);
  FMembers.push_back({joined.Address, peer});
  SetMember(peer, joined.Address.Member);
  TFrame answer = FrameOf(TFrameKind::JoinAnswer);
  answer.Session = SessionNow();
  answer.Member = joined.Address.Member;
  answer.Roster = RosterNow();
  SendFrame(peer, answer);
}

// A frame from this member's host.
void TTCPIPProvider::AtMember(const TFrame& f) {
  if (FState == TState::Joining) {
    if (f.Kind == TFrameKind::JoinAnswer) return Joined(f);
    if (f.Kind == TFrameKind::Refused && f.Token == 0) {
      FOpenResult = f.Result;
      FTeardown = true;
      return;
    }
    return CountDroppedFrame();
  }
  switch (f.Kind) {
    case TFrameKind::Refused:
      FAnswers[f.Token] = {f.Result, 0};
      break;
    case TFrameKind::MemberJoined:
      // Peer stays null because a member is connected to the host alone.
      if (!FindMember(f.Address.Member)) FMembers.push_back({f.Address, nullptr});
      NoteId(f.Address.Member);
      break;
    case TFrameKind::MemberLeft:
      if (f.Member == FSelf) return Lose();
      RemoveMember(f.Member, true);
      break;
    case TFrameKind::PlayerCreated:
      // The process's own player is not reported as an event; its ID goes to the waiting
      // CreatePlayer through FAnswers.
      AddPlayer(f.Player, f.Player.Member != FSelf);
      if (f.Player.Member == FSelf && f.Token) FAnswers[f.Token] = {DP_OK, f.Player.Id};
      break;
    case TFrameKind::PlayerDestroyed:
      // DestroyPlayer has already taken this process's own players out, so only those of others
      // are removed and reported here.
      if (OwnerOf(f.Player.Id) != FSelf) RemovePlayer(f.Player.Id, true);
      break;
    case TFrameKind::Data:
      if (f.To == DPID_ALLPLAYERS || OwnerOf(f.To) == FSelf) Deliver(f);
      break;
    case TFrameKind::Leave:
      FHostPeer = nullptr;  // its disconnection that follows is no second loss
      HostGone();
      break;
    default:
      CountDroppedFrame();
  }
}

void TTCPIPProvider::Joined(const TFrame& answer) {
  const auto& members = answer.Roster.Members;
  // Finding its own number also proves that the roster is not empty, which the use of FMembers[0]
  // below depends on.
  if (std::none_of(members.begin(), members.end(), [&](const TMemberAddress& m) { return m.Member == answer.Member; }))
    return CountDroppedFrame();
  FJoinDeadline.reset();
  FSession = answer.Session;
  FSelf = answer.Member;
  FMembers.clear();
  for (const TMemberAddress& m : members) FMembers.push_back({m, nullptr});
  FMembers[0].Address.Ip = FCandidateAddress.Ip;
  FMembers[0].Address.Port = FCandidateAddress.Port;
  // These players are not reported as events, since Open returns them as already present.
  FPlayers = answer.Roster.Players;
  FNextId = answer.Roster.NextId;
  FIsHost = false;
  FState = TState::Open;
  FOpenResult = DP_OK;
}

// The new host took this member back: its roster is the session's now.
void TTCPIPProvider::Rejoined(const TFrame& migrate) {
  FCandidateDeadline.reset();
  FHostPeer = FCandidatePeer;
  FCandidatePeer = nullptr;
  const TRoster& r = migrate.Roster;
  std::vector<DPID> gone;
  for (const TRosterPlayer& p : FPlayers) {
    const bool kept = std::any_of(r.Players.begin(), r.Players.end(), [&](const TRosterPlayer& q) { return q.Id == p.Id; });
    // Players of others that the new host no longer lists are reported as gone; this process's own
    // are left alone.
    if (!kept && p.Member != FSelf) gone.push_back(p.Id);
  }
  for (DPID id : gone) RemovePlayer(id, true);
  for (const TRosterPlayer& p : r.Players) {
    // AddPlayer ignores the players already known, so only those created meanwhile are reported.
    if (p.Member != FSelf || OwnerOf(p.Id)) AddPlayer(p, true);  // not the ones destroyed meanwhile
  }
  FMembers.clear();
  for (const TMemberAddress& m : r.Members) FMembers.push_back({m, nullptr});
  FMembers[0].Address.Ip = FCandidateAddress.Ip;
  FMembers[0].Address.Port = FCandidateAddress.Port;
  // NoteId adds 1 itself: for a NextId of 9 it gets 8, and FNextId becomes at least 9.
  NoteId(r.NextId - 1);
  // Messages go out before the held frames, so the host still knows a sender whose destruction is
  // among those frames.
  std::vector<TOutgoing> held;
  held.swap(FHeld);
  for (const TOutgoing& o : held) SendBytes(FHostPeer, o.Bytes, o.Reliable);
  std::vector<TFrame> frames;
  frames.swap(FHeldFrames);
  for (const TFrame& f : frames) SendFrame(FHostPeer, f);
}

void TTCPIPProvider::PeerGone(ENetPeer* peer) {
  if (FState == TState::Leaving) return;
  if (peer == FHostPeer) {
    FHostPeer = nullptr;
    if (FState == TState::Joining) {
      FOpenResult = DPERR_NOCONNECTION;
      FTeardown = true;
    } else if (FState == TState::Open) {
      HostGone();
    }
  } else if (peer == FCandidatePeer) {
    FCandidatePeer = nullptr;
    CandidateFailed();
  } else if (DWORD member = MemberOf(peer); member && FIsHost) {
    DropMember(member);
  } else {
    // BecomeHost will use these peers, so one that disconnects before that must be forgotten.
    std::erase_if(FPendingRejoins, [&](const auto& p) { return p.first == peer; });
  }
}

// The host tells the others that a member and its players are gone.
void TTCPIPProvider::DropMember(DWORD member) {
  RemoveMember(member, true);
  TFrame left = FrameOf(TFrameKind::MemberLeft);
  left.Member = member;
  SendToMembers(left, member);
}

// FMembers[0] is the host that went. Its players are reported as gone before a successor is looked
// for.
void TTCPIPProvider::HostGone() {
  if (FMembers.empty() || !(FSession.Flags & DPSESSION_MIGRATEHOST)) return Lose();
  RemoveMember(FMembers[0].Address.Member, true);
  NextCandidate();
}

// The first member left in join order hosts next.
void TTCPIPProvider::NextCandidate() {
  // With members 2, 3, 5 and 7, when host 2 goes, 3 hosts and 5 and 7 connect to it. If 3 fails as
  // well, 5 hosts and 7 connects to 5.
  if (FMembers.empty() || FMembers[0].Address.Member == FSelf) return BecomeHost();
  FCandidateAddress = {FMembers[0].Address.Ip, FMembers[0].Address.Port};
  FCandidatePeer = Connect(FCandidateAddress);
  if (!FCandidatePeer) return CandidateFailed();
  FCandidateDeadline = TClock::now() + kRejoinWait;
}

void TTCPIPProvider::CandidateFailed() {
  FCandidateDeadline.reset();
  // Each failure removes one member, so the calls between this and NextCandidate end at the latest
  // when this process is first.
  if (!FMembers.empty()) RemoveMember(FMembers[0].Address.Member, true);
  NextCandidate();
}

void TTCPIPProvider::BecomeHost() {
  FIsHost = true;
  if (FMembers.empty() || FMembers[0].Address.Member != FSelf) FMembers.insert(FMembers.begin(), {{FSelf, 0, 0}, nullptr});
  FMembers[0].Address.Ip = 0;
  FMembers[0].Address.Port = FBoundPort;
  // The old connections mean nothing now. A null Peer marks a member that has yet to rejoin, which
  // is what the grace timer looks for.
  for (TMember& m : FMembers) m.Peer = nullptr;
  FGraceDeadline = TClock::now() + kRejoinGrace;
  FlushDeliveries();
  if (FEvents) FEvents->BecameHost();
  std::vector<TOutgoing> held;
  held.swap(FHeld);
  for (const TOutgoing& o : held) Route(FSelf, o.To, o.Bytes.data(), o.Bytes.size(), o.Reliable);
  std::vector<TFrame> frames;
  frames.swap(FHeldFrames);
  for (const TFrame& f : frames) {
    // A request meant for the old host is now decided here, and its waiting CreatePlayer gets the
    // answer under the same token.
    if (f.Kind == TFrameKind::CreatePlayer) {
      RequestPlayer(f.Token, f.Player.Name);
    } else {
      SendToMembers(f, 0);
    }
  }
  // These members saw the host go before this one did. They are accepted last, so the roster they
  // get already holds the players just created.
  std::vector<std::pair<ENetPeer*, DWORD>> pending;
  pending.swap(FPendingRejoins);
  for (const auto& [peer, member] : pending) {
    TFrame join = FrameOf(TFrameKind::Join);
    join.Guid = FSession.Instance;
    join.Member = member;
    AcceptJoin(peer, join);
  }
}

// ---------------------------------------------------------------------------
// Enumeration queries on the ENet socket

void TTCPIPProvider::AnswerQuery(const std::uint8_t* data, std::size_t size, const ENetAddress& from) {
  TFrame query;
  if (!DecodeFrame(data, size, query)) return;
  if (query.Kind != TFrameKind::EnumQuery) return CountDroppedFrame();
  if (!FIsHost || FState != TState::Open) return;
  TFrame answer = FrameOf(TFrameKind::EnumAnswer);
  // A query for another application still gets an answer, with an empty list of sessions.
  if (query.Guid == GUID{} || query.Guid == FSession.Application) answer.Sessions.push_back(SessionNow());
  const std::vector<std::uint8_t> bytes = EncodeFrame(answer);
  ENetBuffer buffer;
  buffer.data = const_cast<std::uint8_t*>(bytes.data());
  buffer.dataLength = bytes.size();
  // The answer leaves from the session's own socket, outside any ENet connection, so its source is
  // the address and port a joiner connects to.
  enet_socket_send(FHost->socket, &from, &buffer, 1);
}

}  // namespace qk_dplay
