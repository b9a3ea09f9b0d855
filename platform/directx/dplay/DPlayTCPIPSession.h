#pragma once
// The TCP/IP provider's object: the calls of the DirectPlay object on the
// caller's thread (DPlayTCPIP.cpp) and the network thread that owns the
// ENet host (DPlayTCPIPSession.cpp). One lock guards the session's state;
// the network thread holds it while it handles work and ENet's events, and
// reports to the session's events under it.

#include <enet/enet.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/directx/dplay/DPlayFrames.h"
#include "platform/directx/dplay/DPlayNet.h"
#include "platform/directx/dplay/DPlayTCPIP.h"
#include "platform/rtl/ByteOrder.h"

namespace qk_dplay {

// The member whose player `player` is in a roster; 0 when none is.
DWORD OwnerIn(const std::vector<TRosterPlayer>& players, DPID player);

class TTCPIPProvider final : public TProvider {
public:
  TTCPIPProvider(std::uint32_t hostIp, bool named, std::uint16_t port);
  ~TTCPIPProvider() override;

  void GetCaps(DPCAPS& caps) const override;
  HRESULT EnumSessions(const GUID& application, DWORD timeout, std::vector<TSessionRecord>& sessions) override;
  HRESULT Open(const TSessionRecord& desc, DWORD flags, TSessionEvents* events, TSessionRecord& opened,
               std::vector<TPlayerRecord>& present) override;
  HRESULT CreatePlayer(const std::string& shortName, DPID& id) override;
  HRESULT DestroyPlayer(DPID id) override;
  HRESULT Send(DPID from, DPID to, DWORD flags, const void* data, DWORD size) override;
  HRESULT PlayerAddress(DPID id, TAddress& address) override;
  void Close() override;

  // The network thread's answer to a raw datagram on the ENet socket.
  void AnswerQuery(const std::uint8_t* data, std::size_t size, const ENetAddress& from);

private:
  using TClock = std::chrono::steady_clock;
  enum class TState { Idle, Joining, Open, Leaving };

  struct TMember {
    TMemberAddress Address;
    ENetPeer* Peer = nullptr;  // the host's link to the member
  };
  struct TOutgoing {
    DPID To;
    bool Reliable;
    std::vector<std::uint8_t> Bytes;
  };

  // Wakes the network thread; any thread, with or without FLock.
  void Wake();
  // Copies what Send checks for its own lock (FLock held).
  void PublishSendState();
  // Caller's thread (FLock held).
  void Post(std::function<void()> task);

  // The roster (FLock held, either thread).
  DWORD OwnerOf(DPID player) const;
  TMember* FindMember(DWORD member);
  TSessionRecord SessionNow() const;
  TRoster RosterNow() const;
  void AddPlayer(const TRosterPlayer& player, bool report);
  void RemovePlayer(DPID id, bool report);
  void RemoveMember(DWORD member, bool report);
  void NoteId(DWORD id);

  // The network thread (FLock held).
  void Run();
  void RunWork();
  void SendOutbox();
  void ServiceHost();
  void CheckTimers();
  void Teardown();
  bool MakeHost(std::uint16_t port);
  ENetPeer* Connect(const TNetAddress& to);
  void SendBytes(ENetPeer* peer, const std::vector<std::uint8_t>& bytes, bool reliable);
  void SendBytes(ENetPeer* peer, const std::uint8_t* data, std::size_t size, bool reliable);
  void SendFrame(ENetPeer* peer, const TFrame& frame);
  void SendToMembers(const TFrame& frame, DWORD except);
  void Refuse(ENetPeer* peer, DWORD token, HRESULT result);
  void Deliver(const TFrame& data);
  void FlushDeliveries();
  void Route(DWORD source, DPID to, const std::uint8_t* data, std::size_t size, bool reliable);
  void Lose();

  void CreateSession(const TSessionRecord& desc);
  void StartJoin(const TNetAddress& to, const GUID& instance);
  void RequestPlayer(DWORD token, const std::string& name);
  void TellPlayerDestroyed(DPID id);
  void StartLeaving();

  void HandleEvent(const ENetEvent& event);
  void HandleFrame(ENetPeer* peer, const TFrame& frame, const ENetPacket& packet);
  void AtHost(ENetPeer* peer, DWORD member, const TFrame& frame, const ENetPacket& packet);
  void AcceptJoin(ENetPeer* peer, const TFrame& join);
  void AtMember(const TFrame& frame);
  void Joined(const TFrame& answer);
  void Rejoined(const TFrame& migrate);
  void PeerGone(ENetPeer* peer);
  void DropMember(DWORD member);
  void HostGone();
  void NextCandidate();
  void CandidateFailed();
  void BecomeHost();

  // Set once.
  const std::uint32_t FHostIp;
  const bool FNamed;
  const std::uint16_t FPort;
  const int FWake;
  std::thread FThread;

  std::mutex FLock;
  std::condition_variable FChanged;
  // What Send needs, apart from FLock (taken after it, never before it).
  struct TSendState {
    bool Open = false, Lost = false;
    DWORD Self = 0;
    std::vector<TRosterPlayer> Players;
  };
  std::mutex FSendLock;
  TSendState FSendState;
  std::vector<TOutgoing> FOutbox;
  bool FStop = false;
  std::deque<std::function<void()>> FTasks;
  std::vector<TOutgoing> FHeld;  // sent while migrating, sent on once rejoined
  std::vector<TFrame> FHeldFrames;        // requests made while migrating
  std::map<GUID, TNetAddress, bool (*)(const GUID&, const GUID&)> FKnown{
      [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) < 0; }};

  TState FState = TState::Idle;
  bool FLost = false, FTeardown = false, FIsHost = false;
  std::optional<HRESULT> FOpenResult;
  std::map<DWORD, std::pair<HRESULT, DPID>> FAnswers;  // token: the created player's result and ID
  DWORD FLastToken = 0;
  TSessionEvents* FEvents = nullptr;
  std::vector<TSessionEvents::TReceived> FDeliveries;  // this service pass's messages

  TSessionRecord FSession;
  DWORD FSelf = 0;
  std::vector<TMember> FMembers;  // join order, the host first
  std::vector<TRosterPlayer> FPlayers;
  DPID FNextId = 0;

  // The ENet host and its links: the network thread's only.
  ENetHost* FHost = nullptr;
  std::uint16_t FBoundPort = 0;  // read by PlayerAddress
  ENetPeer* FHostPeer = nullptr;       // a member's link to its host
  ENetPeer* FCandidatePeer = nullptr;  // the link to the member that should host next
  TNetAddress FCandidateAddress;
  std::vector<std::pair<ENetPeer*, DWORD>> FPendingRejoins;  // before this member knows it hosts
  std::optional<TClock::time_point> FJoinDeadline, FCandidateDeadline, FGraceDeadline, FLeaveDeadline;
};

}  // namespace qk_dplay
