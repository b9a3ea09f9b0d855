// The TCP/IP session's frames: every kind reads back as written, and the
// reader refuses (and counts) hostile bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/directx/dplay/DPlayFrames.h"
#include "platform/rtl/ByteOrder.h"

namespace qk_dplay {
namespace {

// The bytes of both GUIDs differ throughout, so a field read in the wrong order, or one GUID read
// in place of the other, shows up in the comparison.
constexpr GUID kApp{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kInstance{0xCAFEBABE, 0x1234, 0x5678, {9, 10, 11, 12, 13, 14, 15, 16}};

TSessionRecord Session() { return {kInstance, kApp, "Arena", DPSESSION_MIGRATEHOST, 8, 3}; }

// A roster that keeps the reader's rules, so that each mutation below breaks one on purpose.
// Members (2, 5) and players (3, 6, 7) draw their IDs from one number space without overlap, each
// player names a listed member, and NextId 8 lies above the highest ID in use, 7. The empty name
// is a legal one.
TRoster Roster() {
  TRoster r;
  r.Members = {{2, 0, 2300}, {5, 0x7F000001, 40000}};
  r.Players = {{3, 2, "host player"}, {6, 5, "guest"}, {7, 5, ""}};
  r.NextId = 8;
  return r;
}

TFrame Frame(TFrameKind kind) {
  TFrame f;
  f.Kind = kind;
  return f;
}

// One frame of each kind with every field it carries set.
std::vector<TFrame> EveryKind() {
  // Each kind starts again from a fresh Frame(), so no field set for one kind carries over into
  // the next.
  std::vector<TFrame> frames;
  TFrame f = Frame(TFrameKind::EnumQuery);
  f.Guid = kApp;
  frames.push_back(f);
  f = Frame(TFrameKind::EnumAnswer);
  // The second record has an empty name and zero numbers, which must read back as well as the
  // filled one. It also swaps the two GUIDs.
  f.Sessions = {Session(), {kApp, kInstance, "", 0, 0, 0}};
  frames.push_back(f);
  f = Frame(TFrameKind::Join);
  f.Guid = kInstance;
  f.Member = 5;
  frames.push_back(f);
  f = Frame(TFrameKind::JoinAnswer);
  f.Session = Session();
  f.Member = 5;
  f.Roster = Roster();
  frames.push_back(f);
  f = Frame(TFrameKind::Refused);
  f.Token = 4;
  // This must be a failure code: a refusal that carries DP_OK is itself refused, as kMutations
  // checks.
  f.Result = DPERR_CANTADDPLAYER;
  frames.push_back(f);
  f = Frame(TFrameKind::MemberJoined);
  f.Address = {9, 0x0A000002, 51234};
  frames.push_back(f);
  f = Frame(TFrameKind::MemberLeft);
  f.Member = 9;
  frames.push_back(f);
  f = Frame(TFrameKind::CreatePlayer);
  f.Token = 1;
  f.Player.Name = "newcomer";
  frames.push_back(f);
  f = Frame(TFrameKind::PlayerCreated);
  f.Token = 1;
  f.Player = {10, 9, "newcomer"};
  frames.push_back(f);
  f = Frame(TFrameKind::PlayerDestroyed);
  f.Player.Id = 10;
  frames.push_back(f);
  f = Frame(TFrameKind::Data);
  f.From = 3;
  f.To = DPID_ALLPLAYERS;
  // The zero in the middle and the 255 check that the payload goes by its length and not by a
  // terminator.
  f.Payload = {1, 2, 3, 0, 255};
  frames.push_back(f);
  f = Frame(TFrameKind::Migrate);
  f.Roster = Roster();
  frames.push_back(f);
  frames.push_back(Frame(TFrameKind::Leave));
  return frames;
}

bool Decodes(const std::vector<std::uint8_t>& bytes) {
  TFrame f;
  return DecodeFrame(bytes.data(), bytes.size(), f);
}

TEST(DPlayFrames, EveryKindReadsBackAsWritten) {
  for (const TFrame& frame : EveryKind()) {
    const std::vector<std::uint8_t> bytes = EncodeFrame(frame);
    TFrame back;
    ASSERT_TRUE(DecodeFrame(bytes.data(), bytes.size(), back)) << int(frame.Kind);
    EXPECT_TRUE(SameFrame(frame, back)) << int(frame.Kind);
  }
}

TEST(DPlayFrames, LayoutIsLittleEndian) {
  // The header takes six bytes: four of magic, then the version and the kind. The sender
  // 0x01020304 follows as 4, 3, 2, 1, then the target, a four-byte length (2, 0, 0, 0) and the
  // payload.
  const std::vector<std::uint8_t> bytes = EncodeData(0x01020304, 0x0A0B0C0D, "xy", 2);
  const std::vector<std::uint8_t> expected = {'Q', 'K', 'D', 'P', kFrameVersion, std::uint8_t(TFrameKind::Data),
                                              4,   3,   2,   1,   0x0D,          0x0C,
                                              0x0B, 0x0A, 2, 0, 0, 0, 'x', 'y'};
  EXPECT_EQ(bytes, expected);
}

// Every proper prefix and every frame with a byte added is refused.
TEST(DPlayFrames, TruncatedAndTrailingBytesAreRefused) {
  for (const TFrame& frame : EveryKind()) {
    const std::vector<std::uint8_t> bytes = EncodeFrame(frame);
    // The cuts run from the empty buffer to one byte short of the whole frame.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(Decodes({bytes.begin(), bytes.begin() + std::ptrdiff_t(n)})) << int(frame.Kind) << " cut at " << n;
    }
    std::vector<std::uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(Decodes(longer)) << int(frame.Kind);
  }
}

TEST(DPlayFrames, RefusalsAreCounted) {
  // The counter is a running total that other tests raise too, so only its growth from here is
  // compared.
  const std::uint64_t before = DroppedFrames();
  EXPECT_FALSE(Decodes({1, 2, 3}));
  EXPECT_FALSE(Decodes({}));
  EXPECT_EQ(DroppedFrames(), before + 2);
  EXPECT_TRUE(Decodes(EncodeFrame(Frame(TFrameKind::Leave))));
  // The good frame in between must leave the count as it was.
  EXPECT_EQ(DroppedFrames(), before + 2);
}

// A hostile change to a well-formed frame, and whether it must still read.
struct TMutation {
  const char* What;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  TFrame (*Make)();
  bool Reads;
};

TFrame WithPlayer(DPID id, DWORD member) {
  TFrame f = Frame(TFrameKind::PlayerCreated);
  f.Player = {id, member, "p"};
  return f;
}

TFrame DataTo(DPID from, DPID to, std::size_t size) {
  TFrame f = Frame(TFrameKind::Data);
  f.From = from;
  f.To = to;
  f.Payload.assign(size, 0x5A);
  return f;
}

// Starts from the well-formed roster, so what `change` does is the sole reason for a refusal.
TFrame MigrateWith(void (*change)(TRoster&)) {
  TFrame f = Frame(TFrameKind::Migrate);
  f.Roster = Roster();
  change(f.Roster);
  return f;
}

TFrame Named(std::string name) {
  TFrame f = Frame(TFrameKind::CreatePlayer);
  f.Token = 1;
  f.Player.Name = std::move(name);
  return f;
}

// Limits come in pairs, one row at the cap that reads and one past it that doesn't. The name with
// a zero needs its explicit length of 3, since the literal alone would end at the zero and give
// "a". In the roster rows, the player's ID becomes 5, the guest's member ID, and NextId 7 equals
// the last player's ID where it must exceed it.
const TMutation kMutations[] = {
    {"player ID 0", [] { return WithPlayer(0, 2); }, false},
    {"player ID DPID_UNKNOWN", [] { return WithPlayer(DPID_UNKNOWN, 2); }, false},
    {"member ID 0", [] { return WithPlayer(4, 0); }, false},
    {"data from 0", [] { return DataTo(0, 3, 1); }, false},
    {"data to DPID_UNKNOWN", [] { return DataTo(3, DPID_UNKNOWN, 1); }, false},
    {"data to all", [] { return DataTo(3, DPID_ALLPLAYERS, 1); }, true},
    {"data at the cap", [] { return DataTo(3, 4, kMaxMessageBytes); }, true},
    {"data past the cap", [] { return DataTo(3, 4, kMaxMessageBytes + 1); }, false},
    {"name at the cap", [] { return Named(std::string(kMaxNameBytes, 'n')); }, true},
    {"name past the cap", [] { return Named(std::string(kMaxNameBytes + 1, 'n')); }, false},
    {"name with a zero", [] { return Named(std::string("a\0b", 3)); }, false},
    {"roster without members", [] { return MigrateWith([](TRoster& r) { r.Members.clear(), r.Players.clear(); }); }, false},
    {"roster with a repeated member",
     [] { return MigrateWith([](TRoster& r) { r.Members.push_back(r.Members[0]); }); }, false},
    {"roster player ID of a member",
     [] { return MigrateWith([](TRoster& r) { r.Players[0].Id = r.Members[1].Member; }); }, false},
    {"roster player of no member", [] { return MigrateWith([](TRoster& r) { r.Players[0].Member = 77; }); }, false},
    {"roster next ID not above all", [] { return MigrateWith([](TRoster& r) { r.NextId = 7; }); }, false},
    {"roster of too many members",
     [] {
       return MigrateWith([](TRoster& r) {
         r.Players.clear();
         // Added to the two members already there, this makes kMaxMembers + 2. The IDs from 100 up
         // are distinct and stay below the NextId of 1000 while kMaxMembers is at most 900, which
         // leaves the count as the thing to refuse.
         for (DWORD i = 0; i < kMaxMembers; ++i) r.Members.push_back({100 + i, 0, 1});
         r.NextId = 1000;
       });
     },
     false},
    {"refusal with a success",
     [] {
       TFrame f = Frame(TFrameKind::Refused);
       f.Result = DP_OK;
       return f;
     },
     false},
    {"answer of too many sessions",
     [] {
       TFrame f = Frame(TFrameKind::EnumAnswer);
       f.Sessions.assign(kMaxSessions + 1, Session());
       return f;
     },
     false},
};

TEST(DPlayFrames, HostileFieldsAreRefused) {
  for (const TMutation& m : kMutations) EXPECT_EQ(Decodes(EncodeFrame(m.Make())), m.Reads) << m.What;
}

TEST(DPlayFrames, HostileHeadersAndCountsAreRefused) {
  // A leave frame carries no fields of its own and reads as it stands, so the one header byte
  // changed in each row decides the result.
  std::vector<std::uint8_t> leave = EncodeFrame(Frame(TFrameKind::Leave));
  struct THeader {
    const char* What;
    std::size_t At;
    std::uint8_t Byte;
  } const headers[] = {{"magic", 0, 'q'}, {"version", 4, 2}, {"kind 0", 5, 0}, {"unknown kind", 5, kLastFrameKind + 1}};
  for (const THeader& h : headers) {
    std::vector<std::uint8_t> bytes = leave;
    bytes[h.At] = h.Byte;
    EXPECT_FALSE(Decodes(bytes)) << h.What;
  }
  // A count that promises more than the frame holds.
  TFrame answer = Frame(TFrameKind::EnumAnswer);
  answer.Sessions = {Session()};
  std::vector<std::uint8_t> bytes = EncodeFrame(answer);
  // The session count is the first field after the header. It now says 2 with one record behind
  // it, so the reader must run out of bytes and refuse.
  PutLE<std::uint16_t>(&bytes[kFrameHeaderBytes], 2);
  EXPECT_FALSE(Decodes(bytes));
  // A payload length beyond the bytes there.
  bytes = EncodeData(3, 4, "abc", 3);
  // The length follows the two four-byte IDs, hence the 8. With this value, an end offset computed
  // in 32 bits would wrap round to a small number and seem to fit.
  PutLE<std::uint32_t>(&bytes[kFrameHeaderBytes + 8], 0xFFFFFFFF);
  EXPECT_FALSE(Decodes(bytes));
}

}  // namespace
}  // namespace qk_dplay
