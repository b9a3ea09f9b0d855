// The TCP/IP session's frames: one writer and one checked reader.
#include "platform/directx/dplay/DPlayFrames.h"

#include <atomic>
#include <set>

#include "platform/rtl/ByteOrder.h"

namespace qk_dplay {

namespace {

// One count for the whole process, not for each session; atomic because frames may be decoded on
// several threads.
std::atomic<std::uint64_t> gDropped{0};

// Leaves 1 to 0xFFFFFFFE as real IDs: 0 is the system or all players, and DPID_UNKNOWN is no one.
bool ValidId(DWORD id) noexcept { return id != 0 && id != DPID_UNKNOWN; }

// Appends fields and checks no limits. The reader's limits therefore bind the caller: a frame with
// too long a name or too many players is written but refused on arrival.
class TWriter {
public:
  template <class T>
  void Put(T value) {
    // Goes through PutLE, so the frame doesn't depend on the machine's byte order: the 16-bit
    // value 0x1234 becomes 34 12.
    std::uint8_t bytes[sizeof(T)];
    PutLE<T>(bytes, value);
    PutBytes(bytes, sizeof bytes);
  }
  void PutBytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    FBytes.insert(FBytes.end(), p, p + size);
  }
  void PutGuid(const GUID& g) {
    Put<std::uint32_t>(g.Data1);
    Put<std::uint16_t>(g.Data2);
    Put<std::uint16_t>(g.Data3);
    PutBytes(g.Data4, sizeof g.Data4);
  }
  // A 16-bit length and the bytes, with no ending zero: "abc" becomes 03 00 61 62 63.
  void PutText(const std::string& text) {
    Put<std::uint16_t>(std::uint16_t(text.size()));
    PutBytes(text.data(), text.size());
  }
  void PutSession(const TSessionRecord& s) {
    PutGuid(s.Instance);
    PutGuid(s.Application);
    PutText(s.Name);
    Put<std::uint32_t>(s.Flags);
    Put<std::uint32_t>(s.MaxPlayers);
    Put<std::uint32_t>(s.CurrentPlayers);
  }
  void PutAddress(const TMemberAddress& a) {
    Put<std::uint32_t>(a.Member);
    Put<std::uint32_t>(a.Ip);
    Put<std::uint16_t>(a.Port);
  }
  void PutPlayer(const TRosterPlayer& p) {
    Put<std::uint32_t>(p.Id);
    Put<std::uint32_t>(p.Member);
    PutText(p.Name);
  }
  // Members come before players and NextId comes last, because the reader checks each player
  // against the members and NextId against both.
  void PutRoster(const TRoster& r) {
    Put<std::uint16_t>(std::uint16_t(r.Members.size()));
    for (const TMemberAddress& a : r.Members) PutAddress(a);
    Put<std::uint16_t>(std::uint16_t(r.Players.size()));
    for (const TRosterPlayer& p : r.Players) PutPlayer(p);
    Put<std::uint32_t>(r.NextId);
  }
  // Moves the bytes out, so it is the last call on a writer.
  std::vector<std::uint8_t> Take() { return std::move(FBytes); }

private:
  std::vector<std::uint8_t> FBytes;
};

// Reads within the frame; every Get fails the whole reader once past its end.
class TReader {
public:
  // Borrows the bytes, which must outlive the reader; texts and payloads are copied out.
  TReader(const std::uint8_t* data, std::size_t size) : FData(data), FLeft(size) {}

  template <class T>
  bool Get(T& value) {
    // A short read changes neither the value nor the position. Callers join the reads with && and
    // stop at the first failure.
    if (FLeft < sizeof(T)) return false;
    value = GetLE<T>(FData);
    Skip(sizeof(T));
    return true;
  }
  bool GetGuid(GUID& g) {
    if (!Get(g.Data1) || !Get(g.Data2) || !Get(g.Data3) || FLeft < sizeof g.Data4) return false;
    for (BYTE& b : g.Data4) b = *FData, Skip(1);
    return true;
  }
  bool GetText(std::string& text) {
    std::uint16_t size = 0;
    // The length comes from the sender, so it is held against both the limit and the bytes left
    // before anything is copied.
    if (!Get(size) || size > kMaxNameBytes || FLeft < size) return false;
    text.assign(reinterpret_cast<const char*>(FData), size);
    Skip(size);
    // A zero inside the text is refused: names are handed out as char*, where it would cut the
    // name short.
    return text.find('\0') == std::string::npos;
  }
  bool GetId(DWORD& id) { return Get(id) && ValidId(id); }
  bool GetSession(TSessionRecord& s) {
    return GetGuid(s.Instance) && GetGuid(s.Application) && GetText(s.Name) && Get(s.Flags) && Get(s.MaxPlayers) &&
           Get(s.CurrentPlayers) && s.CurrentPlayers <= kMaxPlayers;
  }
  bool GetAddress(TMemberAddress& a) { return GetId(a.Member) && Get(a.Ip) && Get(a.Port); }
  bool GetPlayer(TRosterPlayer& p) { return GetId(p.Id) && GetId(p.Member) && GetText(p.Name); }
  bool GetRoster(TRoster& r);
  bool GetPayload(std::vector<std::uint8_t>& payload) {
    std::uint32_t size = 0;
    // The limit is tested before the copy, so a false length can't cause a large allocation.
    if (!Get(size) || size > kMaxMessageBytes || FLeft < size) return false;
    payload.assign(FData, FData + size);
    Skip(size);
    return true;
  }
  bool AtEnd() const noexcept { return FLeft == 0; }

private:
  // Checks nothing; each caller has compared FLeft first, or else the unsigned count would wrap.
  void Skip(std::size_t n) noexcept { FData += n, FLeft -= n; }
  const std::uint8_t* FData;
  std::size_t FLeft;
};

// One member at least (the host); IDs unique across members and players,
// every player owned by a listed member, the next ID above all of them.
bool TReader::GetRoster(TRoster& r) {
  std::uint16_t members = 0, players = 0;
  if (!Get(members) || members == 0 || members > kMaxMembers) return false;
  // ids holds members and players together, memberIds the members alone, as possible owners.
  std::set<DWORD> ids, memberIds;
  r.Members.resize(members);
  for (TMemberAddress& a : r.Members) {
    if (!GetAddress(a) || !ids.insert(a.Member).second) return false;
    memberIds.insert(a.Member);
  }
  if (!Get(players) || players > kMaxPlayers) return false;
  r.Players.resize(players);
  for (TRosterPlayer& p : r.Players) {
    // insert reports a duplicate through second, so a player can't reuse the ID of a member or of
    // another player.
    if (!GetPlayer(p) || !memberIds.count(p.Member) || !ids.insert(p.Id).second) return false;
  }
  // The set is sorted, so rbegin is the highest ID, and it can't be empty since at least one
  // member was read. With members 1 and 2 and player 3, NextId must be 4 or more.
  return GetId(r.NextId) && r.NextId > *ids.rbegin();
}

// Reads the fields in exactly the order EncodeFrame writes them; a new kind or field has to be
// added to both.
bool DecodeBody(TReader& in, TFrame& f) {
  switch (f.Kind) {
    case TFrameKind::EnumQuery:
      return in.GetGuid(f.Guid);
    case TFrameKind::EnumAnswer: {
      std::uint16_t count = 0;
      if (!in.Get(count) || count > kMaxSessions) return false;
      f.Sessions.resize(count);
      for (TSessionRecord& s : f.Sessions) {
        if (!in.GetSession(s)) return false;
      }
      return true;
    }
    case TFrameKind::Join:
      // Uses Get rather than GetId, so a member of 0 passes here.
      return in.GetGuid(f.Guid) && in.Get(f.Member) && f.Member != DPID_UNKNOWN;
    case TFrameKind::JoinAnswer:
      return in.GetSession(f.Session) && in.GetId(f.Member) && in.GetRoster(f.Roster);
    case TFrameKind::Refused:
      // Only a negative result is accepted: a refusal that carries DP_OK would read as success.
      return in.Get(f.Token) && in.Get(f.Result) && f.Result < 0;
    case TFrameKind::MemberJoined:
      return in.GetAddress(f.Address);
    case TFrameKind::MemberLeft:
      return in.GetId(f.Member);
    case TFrameKind::CreatePlayer:
      // The token of a request must be a valid ID, while PlayerCreated below also accepts 0.
      return in.GetId(f.Token) && in.GetText(f.Player.Name);
    case TFrameKind::PlayerCreated:
      return in.Get(f.Token) && in.GetPlayer(f.Player);
    case TFrameKind::PlayerDestroyed:
      return in.GetId(f.Player.Id);
    case TFrameKind::Data:
      // The receiver may be 0, which is DPID_ALLPLAYERS. The sender may not, so a data frame can't
      // pass for a system message.
      return in.GetId(f.From) && in.Get(f.To) && f.To != DPID_UNKNOWN && in.GetPayload(f.Payload);
    case TFrameKind::Migrate:
      return in.GetRoster(f.Roster);
    case TFrameKind::Leave:
      return true;
  }
  return false;
}

// Six bytes: four of magic, one of version, one of kind.
void PutHeader(TWriter& out, TFrameKind kind) {
  out.Put<std::uint32_t>(kFrameMagic);
  out.Put<std::uint8_t>(kFrameVersion);
  out.Put<std::uint8_t>(std::uint8_t(kind));
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(const TFrame& f) {
  TWriter out;
  PutHeader(out, f.Kind);
  switch (f.Kind) {
    case TFrameKind::EnumQuery:
      out.PutGuid(f.Guid);
      break;
    case TFrameKind::EnumAnswer:
      out.Put<std::uint16_t>(std::uint16_t(f.Sessions.size()));
      for (const TSessionRecord& s : f.Sessions) out.PutSession(s);
      break;
    case TFrameKind::Join:
      out.PutGuid(f.Guid);
      out.Put<std::uint32_t>(f.Member);
      break;
    case TFrameKind::JoinAnswer:
      out.PutSession(f.Session);
      out.Put<std::uint32_t>(f.Member);
      out.PutRoster(f.Roster);
      break;
    case TFrameKind::Refused:
      out.Put<std::uint32_t>(f.Token);
      out.Put<std::int32_t>(f.Result);
      break;
    case TFrameKind::MemberJoined:
      out.PutAddress(f.Address);
      break;
    case TFrameKind::MemberLeft:
      out.Put<std::uint32_t>(f.Member);
      break;
    case TFrameKind::CreatePlayer:
      out.Put<std::uint32_t>(f.Token);
      out.PutText(f.Player.Name);
      break;
    case TFrameKind::PlayerCreated:
      out.Put<std::uint32_t>(f.Token);
      out.PutPlayer(f.Player);
      break;
    case TFrameKind::PlayerDestroyed:
      out.Put<std::uint32_t>(f.Player.Id);
      break;
    case TFrameKind::Data:
      // EncodeData writes a header of its own, so the writer begun above is dropped unused.
      return EncodeData(f.From, f.To, f.Payload.data(), f.Payload.size());
    case TFrameKind::Migrate:
      out.PutRoster(f.Roster);
      break;
    case TFrameKind::Leave:
      break;
  }
  return out.Take();
}

// Lets a caller send from its own buffer without first copying the data into a TFrame. The fields
// before the payload take 18 bytes, so 10 bytes of data make a frame of 28.
std::vector<std::uint8_t> EncodeData(DPID from, DPID to, const void* data, std::size_t size) {
  TWriter out;
  PutHeader(out, TFrameKind::Data);
  out.Put<std::uint32_t>(from);
  out.Put<std::uint32_t>(to);
  out.Put<std::uint32_t>(std::uint32_t(size));
  out.PutBytes(data, size);
  return out.Take();
}

// Looks only at the first four bytes and leaves the drop count alone; a true answer doesn't mean
// that DecodeFrame will accept the frame.
bool HasFrameMagic(const std::uint8_t* data, std::size_t size) noexcept {
  return size >= 4 && GetLE<std::uint32_t>(data) == kFrameMagic;
}

// Clears the frame first, so nothing of an earlier one remains. After a false answer it may be
// partly filled and must not be used.
bool DecodeFrame(const std::uint8_t* data, std::size_t size, TFrame& frame) {
  frame = TFrame{};
  TReader in(data, size);
  std::uint32_t magic = 0;
  std::uint8_t version = 0, kind = 0;
  // The order matters: the kind's range is checked before the cast, Kind is set before DecodeBody
  // switches on it, and AtEnd comes last to refuse bytes left over after a complete body.
  const bool ok = in.Get(magic) && magic == kFrameMagic && in.Get(version) && version == kFrameVersion &&
                  in.Get(kind) && kind >= 1 && kind <= kLastFrameKind &&
                  (frame.Kind = TFrameKind(kind), DecodeBody(in, frame)) && in.AtEnd();
  if (!ok) CountDroppedFrame();
  return ok;
}

std::uint64_t DroppedFrames() noexcept { return gDropped.load(); }
void CountDroppedFrame() noexcept { ++gDropped; }

bool SameSession(const TSessionRecord& a, const TSessionRecord& b) noexcept {
  return a.Instance == b.Instance && a.Application == b.Application && a.Name == b.Name && a.Flags == b.Flags &&
         a.MaxPlayers == b.MaxPlayers && a.CurrentPlayers == b.CurrentPlayers;
}

// Compares all fields, including those the kind doesn't send. A decoded frame thus equals its
// source only if the source left its unused fields at their defaults, as DecodeFrame does.
bool SameFrame(const TFrame& a, const TFrame& b) {
  if (a.Kind != b.Kind || a.Guid != b.Guid || a.Member != b.Member || a.Token != b.Token || a.Result != b.Result ||
      !SameSession(a.Session, b.Session) || a.Roster != b.Roster || a.Address != b.Address || a.Player != b.Player ||
      a.From != b.From || a.To != b.To || a.Payload != b.Payload || a.Sessions.size() != b.Sessions.size()) {
    return false;
  }
  // The sizes were found equal above, so one index serves both lists; the order of the sessions
  // counts.
  for (std::size_t i = 0; i < a.Sessions.size(); ++i) {
    if (!SameSession(a.Sessions[i], b.Sessions[i])) return false;
  }
  return true;
}

}  // namespace qk_dplay
