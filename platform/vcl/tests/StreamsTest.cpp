/*
 * Checks the stream classes by driving them through small scenarios and comparing bytes, position,
 * size, capacity and raised errors. The first tests use a stream that moves a limited number of
 * bytes per call, which shows how exact transfers and copies treat short results. Memory and
 * string streams follow, checked through their own contents, then handle and file streams, whose
 * results are read back from disk by plain file access. The fixtures for files build on one that
 * makes a temporary directory before a test and removes it afterwards. The last groups hold
 * several streams open on one file, in one process and across two, so there the order in which
 * streams are opened and freed decides the result.
 */
#include "platform/vcl/Streams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ClassesConsts.h"

namespace streams_test {

// A stream that moves at most Limit bytes per call and records the count of
// every request, to see short transfers and how callers cut their work.
class TTrickleStream : public TStream {
  QK_CLASS(TTrickleStream, TStream)
public:
  explicit TTrickleStream(std::int32_t limit) : Limit(limit) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // The request is recorded before it is cut, so Requests holds what the caller asked for,
    // including zero and negative counts.
    Requests.push_back(count);
    std::int32_t n = Moved(count);
    // With nothing to move the buffer is left untouched, which lets a null buffer pass when the
    // count is 0.
    if (n > 0) std::memset(buffer, 'r', static_cast<std::size_t>(n));
    return n;
  }
  std::int32_t Write(const void*, std::int32_t count) override {
    Requests.push_back(count);
    return Moved(count);
  }
  // There is no position to keep; each seek answers 0 whatever the offset and origin.
  std::int64_t Seek(std::int64_t, std::uint16_t) override { return 0; }

  std::int32_t Limit;
  std::vector<std::int32_t> Requests;

protected:
  ~TTrickleStream() override = default;

private:
  // A negative count moves nothing, and a larger one is cut to Limit. With Limit 5, a count of 3
  // gives 3, 6 gives 5 and -1 gives 0.
  std::int32_t Moved(std::int32_t count) const { return count < 0 ? 0 : std::min(count, Limit); }
};

// Copies the bytes straight from the block, with the length taken from Size and not from a
// terminator. Zero bytes inside therefore count in comparisons, and the stream's position plays no
// part.
std::string Contents(TCustomMemoryStream* stream) {
  return std::string(static_cast<const char*>(stream->Memory()), static_cast<std::size_t>(stream->Size()));
}

// Repeats the 23 letters from a to w. Since 23 does not divide the block and chunk sizes used
// here, bytes that land a block off do not match: 8192 % 23 is 4 and 61440 % 23 is 7.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

// ---------------------------------------------------------------------------
// ReadBuffer and WriteBuffer

TEST(StreamBufferTest, TransfersExactlyOrRaises) {
  struct TCase {
    std::int32_t count;
    bool raises;
  };
  // The stream moves at most 5 bytes per call, so counts up to 5 succeed. A count of 6 or 100
  // moves 5 and falls short, and -1 moves 0, which is not the count asked for either.
  const TCase cases[] = {{0, false}, {3, false}, {4, false}, {5, false}, {6, true}, {100, true}, {-1, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.count);
    TOwned<TTrickleStream> stream = NewOwned<TTrickleStream>(5);
    std::vector<char> buffer(200);
    if (c.raises) {
      // The error is caught by hand because its message is compared as well as its class. An error
      // of another class leaves the handler unmatched and fails the test.
      try {
        stream->ReadBuffer(buffer.data(), c.count);
        ADD_FAILURE() << "ReadBuffer did not raise";
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, RTLConsts::SReadError);
      }
      try {
        stream->WriteBuffer(buffer.data(), c.count);
        ADD_FAILURE() << "WriteBuffer did not raise";
      } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, RTLConsts::SWriteError);
      }
    } else {
      EXPECT_NO_THROW(stream->ReadBuffer(buffer.data(), c.count));
      EXPECT_NO_THROW(stream->WriteBuffer(buffer.data(), c.count));
    }
  }
}

TEST(StreamBufferTest, ZeroCountNeedsNoBuffer) {
  // A limit of 0 would make a request for even one byte fall short, so success here rests on the
  // count being 0.
  TOwned<TTrickleStream> stream = NewOwned<TTrickleStream>(0);
  EXPECT_NO_THROW(stream->ReadBuffer(nullptr, 0));
  EXPECT_NO_THROW(stream->WriteBuffer(nullptr, 0));
}

// ---------------------------------------------------------------------------
// CopyFrom

TEST(StreamCopyFromTest, CountZeroCopiesWholeSourceFromItsBeginning) {
  TOwned<TStringStream> source = NewOwned<TStringStream>("abcdefgh");
  source->SetPosition(5);
  TOwned<TMemoryStream> target = NewOwned<TMemoryStream>();
  // A count of 0 stands for the whole source. The copy goes back from position 5 to the start,
  // takes 8 bytes and leaves the source at its end.
  EXPECT_EQ(target->CopyFrom(source.get(), 0), 8);
  EXPECT_EQ(Contents(target.get()), "abcdefgh");
  EXPECT_EQ(source->Position(), 8);
}

TEST(StreamCopyFromTest, CountCopiesFromSourcePosition) {
  TOwned<TStringStream> source = NewOwned<TStringStream>("abcdefgh");
  source->SetPosition(2);
  TOwned<TStringStream> target = NewOwned<TStringStream>("XY");
  target->SetPosition(1);
  EXPECT_EQ(target->CopyFrom(source.get(), 3), 3);
  // The copy starts at the target's own position 1, so "cde" overwrites the Y and extends the
  // string. The source moves from 2 to 2 + 3 = 5.
  EXPECT_EQ(target->DataString(), "Xcde");
  EXPECT_EQ(source->Position(), 5);
}

TEST(StreamCopyFromTest, CountBeyondSourceRaises) {
  TOwned<TStringStream> source = NewOwned<TStringStream>("abcdefgh");
  TOwned<TMemoryStream> target = NewOwned<TMemoryStream>();
  // Nine bytes are asked of a source of eight, and the shortage is an error, not a shorter copy. A
  // negative count is refused as well and does not mean the whole source, as 0 does.
  EXPECT_THROW(target->CopyFrom(source.get(), 9), EReadError);
  EXPECT_THROW(target->CopyFrom(source.get(), -1), EReadError);
}

TEST(StreamCopyFromTest, LargeCopyKeepsEveryByteInBoundedChunks) {
  // Makes 122885 bytes: two full chunks of 61440 and a rest of 5, so a copy has to handle both
  // full and partial chunks.
  const std::string data = Pattern(61440 * 2 + 5);
  TOwned<TStringStream> source = NewOwned<TStringStream>(data);
  TOwned<TMemoryStream> target = NewOwned<TMemoryStream>();
  EXPECT_EQ(target->CopyFrom(source.get(), 0), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(Contents(target.get()), data);

  // With the largest limit the recorder accepts whatever it is offered, so Requests shows how
  // CopyFrom itself divides the work.
  TOwned<TTrickleStream> recorder = NewOwned<TTrickleStream>(std::numeric_limits<std::int32_t>::max());
  // The first copy left the source at its end; the count of 0 makes this one start from the
  // beginning again.
  recorder->CopyFrom(source.get(), 0);
  std::int64_t total = 0;
  for (std::int32_t n : recorder->Requests) {
    // An empty write, for example one after the last chunk, would fail here.
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 61440);
    total += n;
  }
  EXPECT_EQ(total, static_cast<std::int64_t>(data.size()));
}

// ---------------------------------------------------------------------------
// Memory streams

TEST(MemoryStreamTest, CapacityGrowsInWholeBlocks) {
  struct TCase {
    std::size_t written;
    std::int64_t capacity;
  };
  // Capacity is the size rounded up to blocks of 8192 bytes. 8192 bytes fill one block exactly,
  // one byte more needs a second, and 20000 bytes need three, 24576. Nothing written means no
  // block at all.
  const TCase cases[] = {{0, 0}, {1, 8192}, {8192, 8192}, {8193, 16384}, {20000, 24576}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.written);
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    const std::string data = Pattern(c.written);
    stream->WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(stream->Capacity(), c.capacity);
    EXPECT_EQ(stream->Size(), static_cast<std::int64_t>(c.written));
    EXPECT_EQ(stream->Position(), static_cast<std::int64_t>(c.written));
  }
}

// A memory stream whose capacity a test can set, as a descendant may.
class TReservingMemoryStream : public TMemoryStream {
  QK_CLASS(TReservingMemoryStream, TMemoryStream)
public:
  using TMemoryStream::SetCapacity;

protected:
  ~TReservingMemoryStream() override = default;
};

TEST(MemoryStreamTest, WritingPieceByPieceGrowsTheBlockGeometrically) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  const std::string piece = Pattern(1024);
  std::int64_t capacity = 0;
  int growths = 0;
  for (int i = 0; i < 8 * 1024; ++i) {  // 8 MiB
    stream->WriteBuffer(piece.data(), 1024);
    // Writes that fit the present block are skipped, so the checks below run just after each
    // growth.
    if (stream->Capacity() == capacity) continue;
    ++growths;
    capacity = stream->Capacity();
    ASSERT_EQ(capacity % 8192, 0);
    ASSERT_GE(capacity, stream->Size());
    // A growth happens when the size has passed the old capacity, so half as much again of the old
    // capacity stays below size * 3 / 2, and rounding up adds less than one block. The second
    // growth, at size 9216, goes from 8192 to 16384, under the bound of 22016.
    ASSERT_LE(capacity, stream->Size() * 3 / 2 + 8192) << "grows far beyond what it holds";
  }
  // Steps of 8 KiB would grow 1024 times; half as much again each time,
  // fewer than 20.
  EXPECT_LE(growths, 20);
}

TEST(MemoryStreamTest, SetSizeAndSetCapacityAreExact) {
  struct TCase {
    std::int64_t asked;
    std::int64_t capacity;  // rounded up to whole blocks
  };
  // Sizes asked for outright are rounded up to blocks and get no spare room for later growth.
  // 500000 bytes take 62 blocks, 62 * 8192 = 507904.
  const TCase cases[] = {{0, 0}, {1, 8192}, {20000, 24576}, {500000, 507904}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.asked);
    TOwned<TReservingMemoryStream> stream = NewOwned<TReservingMemoryStream>();
    const std::string data = Pattern(300000);
    // Writing in 300 pieces makes the block grow step by step and end with room to spare. The
    // three smaller cases then show that this room is given back.
    for (std::size_t at = 0; at < data.size(); at += 1000) stream->WriteBuffer(data.data() + at, 1000);
    stream->SetSize(c.asked);
    EXPECT_EQ(stream->Capacity(), c.capacity) << "SetSize";
    EXPECT_EQ(stream->Size(), c.asked);
    // SetSize has already brought the capacity to this value, so asking for the same number of
    // bytes again must leave it as it is.
    stream->SetCapacity(c.asked);
    EXPECT_EQ(stream->Capacity(), c.capacity) << "SetCapacity";
  }
}

TEST(MemoryStreamTest, AReservedCapacityHoldsUntilAWriteGoesBeyondIt) {
  TOwned<TReservingMemoryStream> stream = NewOwned<TReservingMemoryStream>();
  stream->SetCapacity(100000);
  // 100000 bytes round up to 13 blocks, 13 * 8192 = 106496.
  ASSERT_EQ(stream->Capacity(), 106496);
  const std::string data = Pattern(106496 + 1);
  // This fills the reserved block to its last byte, which must not yet make it grow; the single
  // byte written next does.
  stream->WriteBuffer(data.data(), 106496);
  EXPECT_EQ(stream->Capacity(), 106496);
  stream->WriteBuffer(data.data() + 106496, 1);
  EXPECT_EQ(stream->Capacity(), 163840);  // half as much again (159744), in whole blocks
  EXPECT_EQ(Contents(stream.get()), data);
}

TEST(MemoryStreamTest, GrowingKeepsEarlierBytes) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  const std::string data = Pattern(30000);
  for (std::size_t at = 0; at < data.size(); at += 700) {
    // The pieces do not divide the data evenly: 42 of them make 29400 bytes, and the last one is
    // cut to the remaining 600.
    std::size_t n = std::min<std::size_t>(700, data.size() - at);
    stream->WriteBuffer(data.data() + at, static_cast<std::int32_t>(n));
  }
  EXPECT_EQ(Contents(stream.get()), data);
}

TEST(MemoryStreamTest, WriteInsideOverwritesAndKeepsSize) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("abcdef", 6);
  // The write covers positions 2 and 3, which lie inside the stream, so the size stays 6 and the
  // position ends at 4.
  stream->SetPosition(2);
  stream->WriteBuffer("XY", 2);
  EXPECT_EQ(Contents(stream.get()), "abXYef");
  EXPECT_EQ(stream->Position(), 4);
}

TEST(MemoryStreamTest, WriteBeyondEndFillsGapWithZeros) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("zzzzzzzzzzzzzzzzzzzz", 20);
  stream->SetSize(3);  // the old bytes stay in the block beyond the size
  stream->Seek(10, soFromBeginning);
  stream->WriteBuffer("xy", 2);
  // Positions 3 to 9 were skipped and must read as seven zeros, not as the old z bytes: 3 + 7 + 2
  // = 12. The length is passed because the text holds zero bytes.
  EXPECT_EQ(Contents(stream.get()), std::string("zzz\0\0\0\0\0\0\0xy", 12));
}

TEST(MemoryStreamTest, SeekFromEachOrigin) {
  struct TCase {
    std::int64_t offset;
    std::uint16_t origin;
    std::int64_t position;
  };
  // From position 4 in a stream of 10 bytes.
  const TCase cases[] = {
      {3, soFromBeginning, 3}, {-3, soFromBeginning, 0}, {25, soFromBeginning, 25},
      {2, soFromCurrent, 6},   {-4, soFromCurrent, 0},   {-9, soFromCurrent, 0},
      {0, soFromEnd, 10},      {-2, soFromEnd, 8},       {5, soFromEnd, 15},
      {-11, soFromEnd, 0},     {std::numeric_limits<std::int64_t>::min(), soFromCurrent, 0},
      {std::numeric_limits<std::int64_t>::max(), soFromEnd, std::numeric_limits<std::int64_t>::max()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    stream->WriteBuffer("0123456789", 10);
    stream->SetPosition(4);
    EXPECT_EQ(stream->Seek(c.offset, c.origin), c.position);
    EXPECT_EQ(stream->Position(), c.position);
    // Seeking past the end moves the position alone; the stream grows on a later write.
    EXPECT_EQ(stream->Size(), 10);
  }
}

TEST(MemoryStreamTest, ReadStopsAtEndAndNothingBeyondIt) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("0123456789", 10);
  char buffer[16] = {};
  stream->SetPosition(7);
  // Sixteen bytes are asked for at position 7 of 10, so the read gives 3 and stops at the end.
  EXPECT_EQ(stream->Read(buffer, 16), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream->Position(), 10);
  stream->SetPosition(100);
  EXPECT_EQ(stream->Read(buffer, 16), 0);
  // A read from beyond the end gives nothing and must not pull the position back to 10.
  EXPECT_EQ(stream->Position(), 100);
  EXPECT_THROW(stream->ReadBuffer(buffer, 1), EReadError);
  stream->SetPosition(2);
  EXPECT_EQ(stream->Read(buffer, 0), 0);
  // A negative count counts as nothing to read; the position must not move backwards by it.
  EXPECT_EQ(stream->Read(buffer, -5), 0);
  EXPECT_EQ(stream->Position(), 2);
}

TEST(MemoryStreamTest, SizeKeepsPosition) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("0123456789", 10);
  stream->SetPosition(4);
  EXPECT_EQ(stream->Size(), 10);
  EXPECT_EQ(stream->Position(), 4);
}

TEST(MemoryStreamTest, SetSizeClampsPositionAndZeroesGrowth) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  const std::string data = Pattern(10000);
  stream->WriteBuffer(data.data(), 10000);
  stream->SetSize(4);
  // The position was 10000 and would lie past the new end, so it is pulled back to 4. The capacity
  // falls from two blocks to one.
  EXPECT_EQ(stream->Position(), 4);
  EXPECT_EQ(stream->Capacity(), 8192);
  stream->SetPosition(2);
  // Growing from 4 to 9 bytes stays within the same block, where bytes of the old pattern may
  // still lie. The new part has to be cleared, and the position 2 is still valid and stays.
  stream->SetSize(9);
  EXPECT_EQ(stream->Position(), 2);
  EXPECT_EQ(Contents(stream.get()), data.substr(0, 4) + std::string(5, '\0'));
}

TEST(MemoryStreamTest, SizesItCannotHoldRaiseAndChangeNothing) {
  // Two negative sizes and one so large that rounding it up to whole blocks would overflow 64
  // bits.
  const std::int64_t sizes[] = {-1, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t size : sizes) {
    SCOPED_TRACE(size);
    TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
    stream->WriteBuffer("abc", 3);
    try {
      stream->SetSize(size);
      ADD_FAILURE() << "SetSize did not raise";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message, RTLConsts::SMemoryStreamError);
    }
    // The refusal has to come before the stream is altered, so contents and position are the same
    // as before the call.
    EXPECT_EQ(Contents(stream.get()), "abc");
    EXPECT_EQ(stream->Position(), 3);
  }
}

TEST(MemoryStreamTest, WriteAtAPositionItCannotReachRaises) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  // The seek itself is accepted; it is the write that fails, since the end it needs, this position
  // plus 3, does not fit in 64 bits.
  stream->Seek(std::numeric_limits<std::int64_t>::max() - 1, soFromBeginning);
  EXPECT_THROW(stream->Write("abc", 3), EStreamError);
  // The write must fail before it reserves memory.
  EXPECT_EQ(stream->Capacity(), 0);
}

TEST(MemoryStreamTest, ClearEmptiesEverything) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("abc", 3);
  stream->Clear();
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Position(), 0);
  EXPECT_EQ(stream->Capacity(), 0);
  EXPECT_EQ(stream->Memory(), nullptr);
  // The stream stays usable after Clear and begins again at position 0 with a new block.
  stream->WriteBuffer("d", 1);
  EXPECT_EQ(Contents(stream.get()), "d");
}

TEST(MemoryStreamTest, LoadFromStreamTakesWholeSource) {
  TOwned<TStringStream> source = NewOwned<TStringStream>("loaded data");
  source->SetPosition(6);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("previous contents, longer", 25);
  // The source stands at 6, yet it is loaded from its start. The 11 new bytes replace 25 older
  // ones, so a tail of the previous text would show if the size were not set.
  stream->LoadFromStream(source.get());
  EXPECT_EQ(Contents(stream.get()), "loaded data");
  EXPECT_EQ(stream->Position(), 0);

  stream->SetPosition(3);
  // Here source and target are the same stream, so the load must not discard the old block before
  // its bytes have been taken.
  stream->LoadFromStream(stream.get());
  EXPECT_EQ(Contents(stream.get()), "loaded data");
  EXPECT_EQ(stream->Position(), 0);
}

TEST(MemoryStreamTest, SaveToStreamWritesWholeBlockWhateverThePosition) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("saved", 5);
  stream->SetPosition(2);
  TOwned<TStringStream> target = NewOwned<TStringStream>();
  stream->SaveToStream(target.get());
  EXPECT_EQ(target->DataString(), "saved");
  EXPECT_EQ(stream->Position(), 2);

  TOwned<TMemoryStream> empty = NewOwned<TMemoryStream>();
  // With a limit of 0 a write of any bytes would fall short and raise. The empty list also shows
  // that an empty stream makes no Write call, not even one with count 0.
  TOwned<TTrickleStream> recorder = NewOwned<TTrickleStream>(0);
  EXPECT_NO_THROW(empty->SaveToStream(recorder.get()));
  EXPECT_TRUE(recorder->Requests.empty());
}

// ---------------------------------------------------------------------------
// The string stream

TEST(StreamStringTest, WriteOverwritesAndExtends) {
  TOwned<TStringStream> stream = NewOwned<TStringStream>("hello world");
  stream->WriteString("J");
  EXPECT_EQ(stream->DataString(), "Jello world");
  EXPECT_EQ(stream->Position(), 1);
  // The text has 11 bytes, so this goes to 9. The four bytes written there replace "ld" and add
  // two, which gives 13.
  stream->Seek(-2, soFromEnd);
  stream->WriteString("LDS!");
  EXPECT_EQ(stream->DataString(), "Jello worLDS!");
  EXPECT_EQ(stream->Position(), 13);
  // Position 15 lies two past the end. The x goes there, and the skipped positions 13 and 14 are
  // filled with zeros, which makes 16 bytes.
  stream->Seek(2, soFromEnd);
  stream->WriteString("x");
  EXPECT_EQ(stream->DataString(), std::string("Jello worLDS!\0\0x", 16));
  EXPECT_EQ(stream->Write("abc", 0), 0);
  EXPECT_EQ(stream->Write("abc", -1), 0);
  EXPECT_EQ(stream->DataString().size(), 16u);
}

TEST(StreamStringTest, ReadStringTakesWhatIsThereAndAdvances) {
  struct TCase {
    std::int64_t position;
    std::int32_t count;
    std::string result;
    std::int64_t after;
  };
  // A read gives what is left, so 10 bytes asked for at position 4 give "ef". At or past the end
  // the result is empty and the position stays, 9 included; zero and negative counts behave the
  // same way.
  const TCase cases[] = {
      {0, 3, "abc", 3}, {4, 10, "ef", 6}, {6, 1, "", 6}, {9, 2, "", 9}, {1, 0, "", 1}, {1, -4, "", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.count);
    TOwned<TStringStream> stream = NewOwned<TStringStream>("abcdef");
    stream->SetPosition(c.position);
    EXPECT_EQ(stream->ReadString(c.count), c.result);
    EXPECT_EQ(stream->Position(), c.after);
  }
}

TEST(StreamStringTest, ReadBufferAndSeek) {
  TOwned<TStringStream> stream = NewOwned<TStringStream>("abcdef");
  char buffer[4] = {};
  // A new string stream stands at 0, and a seek to before the start stops there.
  EXPECT_EQ(stream->Seek(-2, soFromCurrent), 0);
  stream->ReadBuffer(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Read reports the two remaining bytes as a short count, while ReadBuffer on the next line
  // raises because it must get what it asked for.
  EXPECT_EQ(stream->Read(buffer, 4), 2);
  EXPECT_THROW(stream->ReadBuffer(buffer, 1), EReadError);
  EXPECT_EQ(stream->Size(), 6);
}

TEST(StreamStringTest, SetSizeResizesAndClampsPosition) {
  TOwned<TStringStream> stream = NewOwned<TStringStream>("abcdef");
  stream->Seek(0, soFromEnd);
  // The position was 6 and is pulled back to the new end. Growing again adds zeros, not the old
  // "cd", and leaves the position at 2.
  stream->SetSize(2);
  EXPECT_EQ(stream->DataString(), "ab");
  EXPECT_EQ(stream->Position(), 2);
  stream->SetSize(4);
  EXPECT_EQ(stream->DataString(), std::string("ab\0\0", 4));
  EXPECT_EQ(stream->Position(), 2);
  EXPECT_THROW(stream->SetSize(-1), EStreamError);
  EXPECT_EQ(stream->DataString().size(), 4u);
}

// ---------------------------------------------------------------------------
// Files: each test works in a fresh directory of its own.

class TempDirTest : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "streams-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string. Dir is set after
    // it succeeds, which keeps TearDown from removing anything when no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    Dir = pattern;
  }
  void TearDown() override {
    if (!Dir.empty()) std::filesystem::remove_all(Dir);
  }

  std::string PathOf(std::string_view name) const { return Dir + "/" + std::string(name); }

  // The file is closed when the function returns, so the text has been flushed before a test opens
  // a stream on the same path.
  static void WriteText(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // Reads through a descriptor of its own and not through the stream under test, even while that
  // stream is open. A file that cannot be opened also reads as empty text.
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string Dir;
};

class StreamHandleTest : public TempDirTest {
protected:
  // Opens the descriptor that the tests hand to their streams. The fixture owns it and closes it
  // in TearDown.
  void SetUp() override {
    TempDirTest::SetUp();
    Fd = ::open(PathOf("data").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(Fd, 0);
    // This leaves the descriptor's offset at 10, which is where a stream made on it starts.
    ASSERT_EQ(::write(Fd, "0123456789", 10), 10);
  }
  void TearDown() override {
    if (Fd >= 0) ::close(Fd);
    TempDirTest::TearDown();
  }
  // -1 means that nothing was opened, so TearDown has nothing to close.
  int Fd = -1;
};

TEST_F(StreamHandleTest, SeekOriginsAndSize) {
  TOwned<THandleStream> stream = NewOwned<THandleStream>(Fd);
  EXPECT_EQ(stream->Seek(3, soFromBeginning), 3);
  EXPECT_EQ(stream->Seek(2, soFromCurrent), 5);
  EXPECT_EQ(stream->Seek(-1, soFromEnd), 9);
  EXPECT_EQ(stream->Size(), 10);
  EXPECT_EQ(stream->Position(), 9);
  // An origin that is none of the three is answered with -1, and the position stays where it was.
  EXPECT_EQ(stream->Seek(0, 7), -1);
  EXPECT_EQ(stream->Position(), 9);
}

TEST_F(StreamHandleTest, ReadAndWriteMoveBytes) {
  TOwned<THandleStream> stream = NewOwned<THandleStream>(Fd);
  stream->SetPosition(8);
  stream->WriteBuffer("XYZ", 3);
  stream->SetPosition(6);
  char buffer[20] = {};
  // Writing three bytes at 8 replaced "89" and extended the file to 11 bytes, so five are left
  // from position 6.
  EXPECT_EQ(stream->Read(buffer, 20), 5);
  EXPECT_EQ(std::string(buffer, 5), "67XYZ");
  EXPECT_THROW(stream->ReadBuffer(buffer, 1), EReadError);
}

TEST_F(StreamHandleTest, SetSizeKeepsPositionValid) {
  TOwned<THandleStream> stream = NewOwned<THandleStream>(Fd);
  // The offset is still 10 from SetUp, past the new end, so the stream has to move it to 4. A
  // system truncation alone leaves the offset where it is.
  stream->SetSize(4);
  EXPECT_EQ(stream->Size(), 4);
  EXPECT_EQ(stream->Position(), 4);
  stream->SetPosition(1);
  stream->SetSize(6);
  EXPECT_EQ(stream->Position(), 1);
  EXPECT_EQ(ReadText(PathOf("data")), std::string("0123\0\0", 6));
  // A handle stream reports a size that cannot be set as a write error.
  EXPECT_THROW(stream->SetSize(-1), EWriteError);
}

TEST_F(StreamHandleTest, ReadFromPipeReturnsWhatCameBeforeItClosed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Three bytes fit in the pipe's buffer, so this does not block without a reader. The write end
  // is closed next; otherwise a read that waits for 10 bytes would never see the end of the data.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  ::close(fds[1]);
  TOwned<THandleStream> stream = NewOwned<THandleStream>(fds[0]);
  char buffer[10] = {};
  EXPECT_EQ(stream->Read(buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The stream does not close the descriptor, so the test drops the stream first and then closes
  // the read end itself.
  stream.reset();
  ::close(fds[0]);
}

TEST_F(StreamHandleTest, FailingDescriptorMovesNothing) {
  // The system calls fail on this descriptor with -1, but Read and Write report that as 0 bytes
  // moved. The exact transfers then see a shortfall and raise.
  TOwned<THandleStream> stream = NewOwned<THandleStream>(-1);
  char buffer[4] = {};
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_EQ(stream->Write(buffer, 4), 0);
  EXPECT_THROW(stream->ReadBuffer(buffer, 4), EReadError);
  EXPECT_THROW(stream->WriteBuffer(buffer, 4), EWriteError);
}

TEST_F(StreamHandleTest, LeavesDescriptorOpen) {
  Free(New<THandleStream>(Fd));
  // fcntl with F_GETFD fails on a closed descriptor, so any other answer shows that freeing the
  // stream left it open.
  EXPECT_NE(::fcntl(Fd, F_GETFD), -1);
}

// ---------------------------------------------------------------------------
// File streams

using FileStreamTest = TempDirTest;

TEST_F(FileStreamTest, CreateEmptiesAnExistingFile) {
  const std::string path = PathOf("existing");
  WriteText(path, "old contents");
  TOwned<TFileStream> stream = NewOwned<TFileStream>(path, fmCreate);
  EXPECT_EQ(stream->Size(), 0);
  // The file must be empty on disk at once, while the stream is still open.
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(stream->FileName(), path);
}

TEST_F(FileStreamTest, CreateMakesAFileOpenForReadingAndWriting) {
  const std::string path = PathOf("new");
  TOwned<TFileStream> stream = NewOwned<TFileStream>(path, fmCreate);
  stream->WriteBuffer("written", 7);
  stream->SetPosition(0);
  char buffer[7] = {};
  stream->ReadBuffer(buffer, 7);
  EXPECT_EQ(std::string(buffer, 7), "written");
  // The stream is still open here, so the bytes must have reached the file without waiting for it
  // to be freed.
  EXPECT_EQ(ReadText(path), "written");
}

TEST_F(FileStreamTest, AccessModesAllowWhatTheySay) {
  struct TCase {
    std::uint16_t mode;
    bool reads;
    bool writes;
  };
  const TCase cases[] = {
      {fmOpenRead | fmShareDenyNone, true, false},
      {fmOpenWrite | fmShareDenyNone, false, true},
      {fmOpenReadWrite | fmShareDenyNone, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = PathOf("access");
    WriteText(path, "abcd");
    TOwned<TFileStream> stream = NewOwned<TFileStream>(path, c.mode);
    char buffer[2] = {};
    if (c.reads) {
      EXPECT_NO_THROW(stream->ReadBuffer(buffer, 2));
      EXPECT_EQ(std::string(buffer, 2), "ab");
    } else {
      EXPECT_THROW(stream->ReadBuffer(buffer, 2), EReadError);
    }
    if (c.writes) {
      EXPECT_NO_THROW(stream->WriteBuffer("XY", 2));
    } else {
      EXPECT_THROW(stream->WriteBuffer("XY", 2), EWriteError);
    }
    stream.reset();
    // The expected text follows the position. After a read of two bytes the write lands at 2 and
    // gives "abXY"; without one it lands at 0 and gives "XYcd". A refused write leaves "abcd".
    EXPECT_EQ(ReadText(path), c.writes ? (c.reads ? "abXY" : "XYcd") : "abcd");
  }
}

// The message of the error a file stream raises for a name and mode.
std::string OpenErrorMessage(const std::string& path, std::uint16_t mode) {
  try {
    // The stream is freed at the end of this statement, so a successful open leaves nothing
    // behind. The prefix added below lets one string comparison check both the error's class and
    // its message.
    NewOwned<TFileStream>(path, mode);
  } catch (const EFCreateError& e) {
    return "create: " + e.Message;
  } catch (const EFOpenError& e) {
    return "open: " + e.Message;
  }
  return "opened";
}

TEST_F(FileStreamTest, OpenErrorsNameTheFileAndTheSystemsReason) {
  const std::string file = PathOf("file");
  WriteText(file, "abc");
  struct TCase {
    const char* Case;
    std::string Path;
    std::uint16_t Mode;
    std::string Message;
  };
  // The system lets a directory be opened for reading, so that case has to be refused by a check
  // of its own. Creating raises a different error class from opening, even where the system's
  // reason is the same.
  const TCase cases[] = {
      {"missing file", PathOf("missing"), fmOpenRead,
       "open: Cannot open file \"" + PathOf("missing") + "\". No such file or directory"},
      {"directory to read", Dir, fmOpenRead, "open: Cannot open file \"" + Dir + "\". Is a directory"},
      {"directory to write", Dir, fmOpenReadWrite, "open: Cannot open file \"" + Dir + "\". Is a directory"},
      {"mode without access", file, 0x0003, "open: Cannot open file \"" + file + "\". Invalid argument"},
      {"create in a missing directory", PathOf("no-such-dir/file"), fmCreate,
       "create: Cannot create file \"" + PathOf("no-such-dir/file") + "\". No such file or directory"},
      {"create over a directory", Dir, fmCreate, "create: Cannot create file \"" + Dir + "\". Is a directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Case);
    EXPECT_EQ(OpenErrorMessage(c.Path, c.Mode), c.Message);
  }
  // A failed open for reading must not create the file.
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing")));
}

TEST_F(FileStreamTest, AFileWithoutReadPermissionSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  const std::string path = PathOf("locked");
  WriteText(path, "abc");
  // This replaces the whole set of permissions, leaving write access for the owner. Both modes
  // tried below need to read, so both fail. The directory can still be removed, since that depends
  // on the directory's permissions and not on the file's.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write);
  EXPECT_EQ(OpenErrorMessage(path, fmOpenRead), "open: Cannot open file \"" + path + "\". Permission denied");
  EXPECT_EQ(OpenErrorMessage(path, fmOpenReadWrite), "open: Cannot open file \"" + path + "\". Permission denied");
}

TEST_F(FileStreamTest, ModesNoFileOpensWithRaiseOpenError) {
  const std::string path = PathOf("file");
  WriteText(path, "abc");
  // The first value is refused for its access part. The other two carry a usable access mode, so
  // it is the rest of the value that must be checked and refused.
  const std::uint16_t modes[] = {0x0003, fmOpenRead | 0x0050, fmOpenRead | 0x0070};
  for (std::uint16_t mode : modes) {
    SCOPED_TRACE(mode);
    EXPECT_THROW(NewOwned<TFileStream>(path, mode), EFOpenError);
  }
  EXPECT_THROW(NewOwned<TFileStream>(Dir, fmOpenRead), EFOpenError);  // a directory
}

TEST_F(FileStreamTest, DescriptorClosesOnExecAndOnFree) {
  // Made without an owner so that the test chooses when it is freed. The descriptor number is
  // fetched before that, because the stream cannot be asked afterwards.
  TFileStream* stream = New<TFileStream>(PathOf("file"), fmCreate);
  int fd = stream->Handle();
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  Free(stream);
  // This holds as long as nothing else opens a file in between, since the system hands out freed
  // descriptor numbers again.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// ---------------------------------------------------------------------------
// Share modes between two streams on one file

class FileStreamShareTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Path = PathOf("shared");
    WriteText(Path, "hello");
  }
  bool Opens(std::uint16_t mode) {
    try {
      // The stream is freed at once, so a probe leaves no claims on the file. A probe with
      // fmCreate that succeeds does empty the file, however.
      NewOwned<TFileStream>(Path, mode);
      return true;
    } catch (const EStreamError&) {
      return false;
    }
  }
  std::string Path;
};

TEST_F(FileStreamShareTest, SecondOpenAgainstFirst) {
  constexpr std::uint16_t R = fmOpenRead, W = fmOpenWrite, RW = fmOpenReadWrite;
  struct TCase {
    std::uint16_t first;
    std::uint16_t second;
    bool opens;
  };
  // Claims work both ways: the second open fails if the first denies its access, or if it denies
  // an access the first already has. A reader that denies writing keeps a writer out, and a writer
  // that denies nothing keeps out a reader that denies writing. fmCreate is refused even after a
  // reader that denies nothing, and once it holds the file a sharing reader is refused too.
  const TCase cases[] = {
      {R | fmShareDenyWrite, W | fmShareDenyNone, false},
      {R | fmShareDenyWrite, RW | fmShareDenyNone, false},
      {R | fmShareDenyWrite, R | fmShareDenyNone, true},
      {R | fmShareDenyWrite, R | fmShareDenyWrite, true},
      {R | fmShareDenyWrite, fmCreate, false},
      {R | fmShareExclusive, R | fmShareDenyNone, false},
      {R | fmShareExclusive, W | fmShareDenyNone, false},
      {R | fmShareCompat, R | fmShareDenyNone, false},
      {R | fmShareDenyRead, R | fmShareDenyNone, false},
      {R | fmShareDenyRead, W | fmShareDenyNone, true},
      {W | fmShareDenyNone, R | fmShareDenyWrite, false},
      {W | fmShareDenyNone, R | fmShareDenyRead, true},
      {W | fmShareDenyNone, W | fmShareDenyNone, true},
      {W | fmShareDenyRead, R | fmShareDenyNone, false},
      {W | fmShareDenyRead, W | fmShareDenyRead, true},
      {R | fmShareDenyNone, W | fmShareDenyNone, true},
      {R | fmShareDenyNone, R | fmShareExclusive, false},
      {R | fmShareDenyNone, R | fmShareDenyRead, false},
      {R | fmShareDenyNone, fmCreate, false},
      {RW | fmShareDenyNone, RW | fmShareDenyNone, true},
      {RW | fmShareDenyNone, R | fmShareDenyWrite, false},
      {fmCreate, R | fmShareDenyNone, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    WriteText(Path, "hello");
    TOwned<TFileStream> first = NewOwned<TFileStream>(Path, c.first);
    // Creating emptied the file, so the text is put back for the check at the end of the round.
    if (c.first == fmCreate) first->WriteBuffer("hello", 5);
    EXPECT_EQ(Opens(c.second), c.opens);
    if (!c.opens) {
      // ReadText can look at the file even under an exclusive stream, because share modes bind the
      // streams and not plain file access.
      EXPECT_EQ(ReadText(Path), "hello");  // a refused create truncates nothing
    }
  }
}

TEST_F(FileStreamShareTest, RefusedCreateRaisesCreateError) {
  // The file exists and could be opened, so the reader's claim is what stops the create. The error
  // must be the create error, with the system's text for a busy file.
  TOwned<TFileStream> reader = NewOwned<TFileStream>(Path, fmOpenRead | fmShareDenyWrite);
  try {
    NewOwned<TFileStream>(Path, fmCreate);
    ADD_FAILURE() << "the create did not raise";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, "Cannot create file \"" + Path + "\". Device or resource busy");
  }
  EXPECT_EQ(ReadText(Path), "hello");
}

TEST_F(FileStreamShareTest, FreeingAStreamLiftsOnlyItsOwnClaims) {
  TOwned<TFileStream> exclusive = NewOwned<TFileStream>(Path, fmOpenRead | fmShareExclusive);
  EXPECT_FALSE(Opens(fmOpenRead | fmShareDenyNone));
  exclusive.reset();
  EXPECT_TRUE(Opens(fmOpenRead | fmShareExclusive));

  // Two streams hold the same kind of claim on one file. Freeing one must not lift the other's, as
  // would happen with plain POSIX record locks, which a process loses when it closes any
  // descriptor of the file.
  TOwned<TFileStream> a = NewOwned<TFileStream>(Path, fmOpenRead | fmShareDenyNone);
  TOwned<TFileStream> b = NewOwned<TFileStream>(Path, fmOpenRead | fmShareDenyNone);
  a.reset();
  EXPECT_FALSE(Opens(fmOpenRead | fmShareDenyRead));  // b still reads
  b.reset();
  EXPECT_TRUE(Opens(fmOpenRead | fmShareDenyRead));

  TOwned<TFileStream> writer = NewOwned<TFileStream>(Path, fmOpenWrite | fmShareDenyNone);
  // The writer denies nothing, but it writes, so a reader that denies writing cannot join until
  // the writer is freed.
  EXPECT_FALSE(Opens(fmOpenRead | fmShareDenyWrite));
  writer.reset();
  EXPECT_TRUE(Opens(fmOpenRead | fmShareDenyWrite));
}

TEST_F(FileStreamShareTest, HoldsAgainstAnotherProcess) {
  // Through ready the child tells the parent that its stream is open; through done the parent
  // tells the child to finish. Each side closes the ends it does not use, since an end of file
  // arrives after the last copy of the write end is closed.
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    char signal = 'k';
    try {
      // The byte is sent after the open, so the parent does not probe before the claim exists. The
      // read then keeps the stream alive until the parent has finished. The child leaves by _exit,
      // so it runs neither the rest of the tests nor TearDown, which would remove the shared
      // directory.
      TOwned<TFileStream> reader = NewOwned<TFileStream>(Path, fmOpenRead | fmShareDenyWrite);
      (void)!::write(ready[1], &signal, 1);
      (void)!::read(done[0], &signal, 1);  // until the parent closes its end
    } catch (...) {
      // Tells the parent that the open failed, so that its check for k fails instead of the probes
      // giving confusing results.
      signal = 'x';
      (void)!::write(ready[1], &signal, 1);
      ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char signal = 0;
  // Waits for the child. If the child ended without sending a byte, this would return 0 and fail
  // the test instead of hanging, because the parent has closed its own copy of the write end.
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  EXPECT_EQ(signal, 'k');
  EXPECT_FALSE(Opens(fmOpenWrite | fmShareDenyNone));
  EXPECT_FALSE(Opens(fmCreate));
  EXPECT_TRUE(Opens(fmOpenRead | fmShareDenyNone));
  ::close(done[1]);
  int status = 0;
  // The child must be gone before the last probe, since its claim lasts until its stream is freed
  // or the process ends.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Opens(fmOpenWrite | fmShareDenyNone));
  EXPECT_EQ(ReadText(Path), "hello");
}

// ---------------------------------------------------------------------------
// Memory streams and files

using MemoryStreamFileTest = TempDirTest;

TEST_F(MemoryStreamFileTest, SaveAndLoadRoundTrip) {
  const std::string path = PathOf("saved");
  WriteText(path, "a much longer file that was there before");
  const std::string data = Pattern(70000);
  TOwned<TMemoryStream> saved = NewOwned<TMemoryStream>();
  saved->WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
  // The position is at 70000, the end, yet the whole block has to be saved and the file's former
  // text replaced.
  saved->SaveToFile(path);
  EXPECT_EQ(ReadText(path), data);

  TOwned<TMemoryStream> loaded = NewOwned<TMemoryStream>();
  loaded->LoadFromFile(path);
  EXPECT_EQ(Contents(loaded.get()), data);
  EXPECT_EQ(loaded->Position(), 0);
}

TEST_F(MemoryStreamFileTest, LoadFailsWhileSomeoneWrites) {
  const std::string path = PathOf("busy");
  WriteText(path, "abc");
  TOwned<TFileStream> writer = NewOwned<TFileStream>(path, fmOpenWrite | fmShareDenyNone);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  // The writer denies nothing, so the refusal comes from what the load itself demands: it does not
  // accept a file that is being written. The error class is the same as for a missing file.
  EXPECT_THROW(stream->LoadFromFile(path), EFOpenError);
  EXPECT_THROW(stream->LoadFromFile(PathOf("missing")), EFOpenError);
}

}  // namespace streams_test
