/*
 * Tests that waves are held in memory, written as RIFF images and read back as the sound classes
 * promise. The helpers build images byte by byte and fill waves with a known pattern, so the tests
 * compare whole strings instead of trusting the writer to check the reader. Data mostly travels
 * from a filled wave through a string stream into an image, and from an image into a fresh wave.
 * Later tests drive the wave streams directly, send a wave through a component's form data, and
 * let sox judge the files. Streams are declared before the readers and writers that use them,
 * because locals are destroyed in reverse order and a writer still completes its sizes when it is
 * freed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/FormText.h"
#include "sound/Wave.h"
#include "sound/tests/SoxRun.h"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Helpers: images built by hand, little-endian fields, waves with a pattern.

std::string DWordBytes(std::uint32_t value) {
  // Four zero bytes are allocated first because PutLE writes through the pointer and cannot grow
  // the string. The value 54 comes out as "6" followed by three NULs.
  std::string s(4, '\0');
  PutLE(s.data(), value);
  return s;
}

// The little-endian value at offset, which must lie within the image.
template <class T>
T ValueAt(const std::string& s, std::size_t offset) {
  // The last byte needed is at offset + sizeof(T) - 1, so reading the DWORD at 42 takes an image
  // of at least 46 bytes. An image that is too short fails the test with an exception instead of
  // comparing stray memory.
  if (offset + sizeof(T) > s.size()) throw std::out_of_range("past the image");
  return GetLE<T>(s.data() + offset);
}

std::uint32_t DWordAt(const std::string& s, std::size_t offset) { return ValueAt<std::uint32_t>(s, offset); }
std::uint16_t WordAt(const std::string& s, std::size_t offset) { return ValueAt<std::uint16_t>(s, offset); }

// The size field counts the payload alone, without the 8 header bytes. Nothing is appended after
// an odd payload, so this also serves to build files whose writer left the pad byte out.
std::string Chunk(std::string_view id, const std::string& payload) {
  return std::string(id) + DWordBytes(std::uint32_t(payload.size())) + payload;
}

// A chunk with the pad byte that follows one of odd size in valid files.
std::string PaddedChunk(std::string_view id, const std::string& payload) {
  // The pad is added outside Chunk, so the size field keeps the odd count: 15 bytes of payload
  // give a size of 15 but take up 16. Riff counts the pad, since it measures the joined text.
  return Chunk(id, payload) + std::string(payload.size() % 2, '\0');
}

// A chunk header whose size field says what the test wants, with the payload
// that actually follows.
std::string ChunkClaiming(std::string_view id, std::uint32_t size, const std::string& payload = {}) {
  // The size is written unchecked, so a header may promise 1000 bytes and be followed by 18, or by
  // none.
  return std::string(id) + DWordBytes(size) + payload;
}

// The RIFF size covers the "WAVE" mark and the chunks but not the first 8 bytes, hence the 4 added
// here. The image is therefore 12 bytes longer than its chunks.
std::string Riff(const std::string& chunks) {
  return "RIFF" + DWordBytes(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

// Gives the 18 bytes of the structure as they lie in a file: tag at 0, channels at 2, rate at 4,
// bytes per second at 8, block align at 12, bits at 14 and extra size at 16. Tests cut it to 16
// bytes to get a block without the extra size, or patch single fields at these offsets.
std::string PCMFormat(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, rate, bits, channels);
  return std::string(reinterpret_cast<const char*>(&format), sizeof(format));
}

// A step of 7 shares no factor with 256, so the bytes run through 256 different values before they
// repeat, and data that is shifted, cut or doubled shows up in a comparison. Another seed gives
// data that differs at each position: seed 0 starts 0, 7, 14 and seed 3 starts 3, 10, 17.
std::string Pattern(std::size_t size, int seed = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 7 + seed) & 0xFF);
  return s;
}

// The length is passed along because samples may hold NUL bytes. An empty wave has a null pointer
// and a size of 0, which gives an empty string.
std::string DataOf(const TWave* wave) {
  return std::string(static_cast<const char*>(wave->Data()), std::size_t(wave->Size()));
}

// Compares the block as raw bytes, so extra bytes beyond the 18 of the structure count too.
std::string FormatOf(const TWave* wave) {
  return std::string(reinterpret_cast<const char*>(wave->Format()), std::size_t(wave->FormatSize()));
}

// The size is set before the copy because SetSize provides the memory that Data points to. With no
// data that pointer is null, so the copy is skipped.
void Fill(TWave* wave, DWORD rate, WORD bits, WORD channels, const std::string& data) {
  wave->SetPCMFormat(rate, bits, channels);
  wave->SetSize(std::int32_t(data.size()));
  if (!data.empty()) std::memcpy(wave->Data(), data.data(), data.size());
}

// The stream starts out empty, so offsets in the returned string are offsets in the image.
std::string ImageOf(TWave* wave) {
  TOwned<TStringStream> stream = NewOwned<TStringStream>();
  wave->SaveToStream(stream.get());
  return stream->DataString();
}

// Loading replaces what the wave held. An error from the reader passes through to the caller, and
// the stream is freed on the way.
void LoadImage(TWave* wave, const std::string& image) {
  TOwned<TStringStream> stream = NewOwned<TStringStream>(image);
  wave->LoadFromStream(stream.get());
}

// ---------------------------------------------------------------------------
// Formats

TEST(WaveFormat, PCMFieldsFromRateBitsAndChannels) {
  // Block align is the whole bytes per sample times the channels, and the byte rate is that times
  // the sample rate. For 24 bits and 6 channels this is 3 * 6 = 18, and 48000 * 18 = 864000. For
  // 12 bits the division by 8 rounds down to 1, so two channels give 2 and 8000 * 2 = 16000.
  struct {
    DWORD Rate;
    WORD Bits, Channels;
    DWORD AvgBytes;
    WORD Align;
  } cases[] = {
      {22050, 16, 2, 88200, 4},   {11025, 8, 1, 11025, 1},
      {44100, 16, 2, 176400, 4},  {8000, 12, 2, 16000, 2},  // 12-bit samples: one byte per channel
      {48000, 24, 6, 864000, 18},
  };
  for (const auto& c : cases) {
    TOwned<TWave> wave = NewOwned<TWave>();
    // The data goes in before the format, so that the checks at the end can tell whether setting a
    // format moves or changes the samples.
    wave->SetSize(5);
    std::memcpy(wave->Data(), "abcde", 5);
    void* data = wave->Data();
    wave->SetPCMFormat(c.Rate, c.Bits, c.Channels);
    // ASSERT is used because the lines below read through the format pointer, which is null when
    // there is no block.
    ASSERT_EQ(wave->FormatSize(), 18);
    const WAVEFORMATEX& f = *wave->Format();
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, c.Channels);
    EXPECT_EQ(f.nSamplesPerSec, c.Rate);
    EXPECT_EQ(f.nAvgBytesPerSec, c.AvgBytes) << c.Rate << "/" << c.Bits << "/" << c.Channels;
    EXPECT_EQ(f.nBlockAlign, c.Align);
    EXPECT_EQ(f.wBitsPerSample, c.Bits);
    EXPECT_EQ(f.cbSize, 0);
    // The data is left alone.
    EXPECT_EQ(wave->Data(), data);
    EXPECT_EQ(DataOf(wave.get()), "abcde");
  }
}

// Resizing the format block behaves like a reallocation: growing from 18 to 22 bytes keeps the
// first 18. The 4 new bytes are not compared, so their content is not promised. A size of -3 acts
// as 0 and releases the block, which is why Format gives null afterwards.
TEST(WaveFormat, FormatBlockKeepsBytesAndCountsNegativeAsZero) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(8000, 8, 1);
  wave->SetFormatSize(22);
  EXPECT_EQ(wave->FormatSize(), 22);
  EXPECT_EQ(FormatOf(wave.get()).substr(0, 18), PCMFormat(8000, 8, 1));
  wave->SetFormatSize(-3);
  EXPECT_EQ(wave->FormatSize(), 0);
  EXPECT_EQ(wave->Format(), nullptr);
}

// ---------------------------------------------------------------------------
// Data granules

TEST(WaveData, ReallocatesOnlyWhenTheGranuleCountChanges) {
  // Memory is handed out in granules of 8096 bytes, so sizes from 1 to 8096 share one block and
  // 8097 needs a second. Size still reports the exact count asked for, not the room behind it.
  TOwned<TWave> wave = NewOwned<TWave>();
  EXPECT_EQ(wave->Data(), nullptr);
  wave->SetSize(1);
  void* one = wave->Data();
  ASSERT_NE(one, nullptr);
  // Marks the first and the last byte of the granule, well past the size of 1, so that the growth
  // to two granules can be seen to carry over the whole old block and not just the bytes in use.
  static_cast<BYTE*>(one)[0] = 0x5A;
  static_cast<BYTE*>(one)[8095] = 0xA5;  // the whole granule is there

  wave->SetSize(8096);  // still one granule: nothing is reallocated
  EXPECT_EQ(wave->Data(), one);
  EXPECT_EQ(wave->Size(), 8096);
  // Shrinking inside the granule keeps the pointer as well, so code that holds it may go on using
  // it until the granule count changes.
  wave->SetSize(100);
  EXPECT_EQ(wave->Data(), one);
  EXPECT_EQ(wave->Size(), 100);

  wave->SetSize(8097);  // two granules: 16192 bytes, the old bytes kept
  EXPECT_EQ(wave->Size(), 8097);
  // The pointer is fetched again because growing may have moved the block, and the old one must
  // not be used any more. It is not compared with the old one, since what counts is that the bytes
  // survive.
  auto* two = static_cast<BYTE*>(wave->Data());
  EXPECT_EQ(two[0], 0x5A);
  EXPECT_EQ(two[8095], 0xA5);
  two[16191] = 1;  // the sanitizer build catches a shorter block
  // 16192 is exactly 2 * 8096, the largest size that still fits two granules, so the block stays
  // where it is.
  wave->SetSize(16192);
  EXPECT_EQ(wave->Data(), two);

  wave->SetSize(0);
  EXPECT_EQ(wave->Data(), nullptr);
  EXPECT_EQ(wave->Size(), 0);
  // Gives the wave a block again, so that the negative size has something to release.
  wave->SetSize(10);
  wave->SetSize(-5);  // counts as 0
  EXPECT_EQ(wave->Data(), nullptr);
  EXPECT_EQ(wave->Size(), 0);
}

// ---------------------------------------------------------------------------
// Assign

TEST(WaveAssign, CopiesAnotherWaveClearsOnNilAndRefusesOtherClasses) {
  TOwned<TWave> source = NewOwned<TWave>();
  Fill(source.get(), 11025, 8, 1, Pattern(300));
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->Assign(source.get());
  // Different pointers show a real copy: later changes to one wave do not reach the other.
  EXPECT_NE(wave->Data(), source->Data());
  EXPECT_EQ(DataOf(wave.get()), Pattern(300));
  EXPECT_EQ(FormatOf(wave.get()), PCMFormat(11025, 8, 1));

  // Assigning a wave to itself must not clear the target before copying, as that would throw away
  // the source too. The unchanged pointer shows that the block was not even replaced.
  void* data = wave->Data();
  wave->Assign(wave.get());  // itself: nothing changes
  EXPECT_EQ(wave->Data(), data);
  EXPECT_EQ(DataOf(wave.get()), Pattern(300));

  // A collection can be passed to Assign but is no wave. The error has to come before anything is
  // cleared, so data and format are checked again after the throw.
  TOwned<TCollection> other = NewOwned<TCollection>(ClassOf<TCollectionItem>());
  EXPECT_THROW(wave->Assign(other.get()), EConvertError);
  EXPECT_EQ(DataOf(wave.get()), Pattern(300));
  EXPECT_EQ(FormatOf(wave.get()), PCMFormat(11025, 8, 1));

  // Null is a valid source and means "clear": both data and format go, leaving null pointers and
  // sizes of 0.
  wave->Assign(nullptr);
  EXPECT_EQ(wave->Size(), 0);
  EXPECT_EQ(wave->FormatSize(), 0);
  EXPECT_EQ(wave->Data(), nullptr);
  EXPECT_EQ(wave->Format(), nullptr);
}

// ---------------------------------------------------------------------------
// The written image

TEST(WaveWriter, ImageLayoutForEachFormat) {
  // The header takes 46 bytes: 12 for RIFF, size and WAVE, 8 + 18 for the format chunk and 8 for
  // the head of the data chunk. Samples therefore start at offset 46 in each case. The 7-byte case
  // gives an image of 53 bytes, with a RIFF size of 45.
  struct {
    DWORD Rate;
    WORD Bits, Channels;
    std::size_t DataSize;
  } cases[] = {
      {11025, 8, 1, 100}, {44100, 16, 2, 1000}, {8000, 12, 1, 64}, {22050, 16, 1, 7},  // odd: no pad byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rate);
    TOwned<TWave> wave = NewOwned<TWave>();
    Fill(wave.get(), c.Rate, c.Bits, c.Channels, Pattern(c.DataSize));
    std::string image = ImageOf(wave.get());
    ASSERT_EQ(image.size(), 46 + c.DataSize);
    EXPECT_EQ(image.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own 8-byte head, so 100 sample bytes make an image of 146 and a
    // field of 138.
    EXPECT_EQ(DWordAt(image, 4), image.size() - 8);
    EXPECT_EQ(image.substr(8, 4), "WAVE");
    EXPECT_EQ(image.substr(12, 4), "fmt ");
    EXPECT_EQ(DWordAt(image, 16), 18u);
    EXPECT_EQ(WordAt(image, 20), WAVE_FORMAT_PCM);
    EXPECT_EQ(WordAt(image, 22), c.Channels);
    EXPECT_EQ(DWordAt(image, 24), c.Rate);
    EXPECT_EQ(DWordAt(image, 28), wave->Format()->nAvgBytesPerSec);
    EXPECT_EQ(WordAt(image, 32), wave->Format()->nBlockAlign);
    EXPECT_EQ(WordAt(image, 34), c.Bits);
    EXPECT_EQ(WordAt(image, 36), 0);
    EXPECT_EQ(image.substr(38, 4), "data");
    EXPECT_EQ(DWordAt(image, 42), c.DataSize);
    EXPECT_EQ(image.substr(46), Pattern(c.DataSize));
  }
}

// The same layout with its numbers written out: 46 + 1000 = 1046 bytes in all, and 1046 - 8 = 1038
// in the RIFF size.
TEST(WaveWriter, ThousandSampleBytesMakeA1046ByteFile) {
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 22050, 16, 2, Pattern(1000));
  std::string image = ImageOf(wave.get());
  EXPECT_EQ(image.size(), 1046u);
  EXPECT_EQ(DWordAt(image, 4), 1038u);
  EXPECT_EQ(DWordAt(image, 16), 18u);
  EXPECT_EQ(image.substr(38, 4), "data");
  EXPECT_EQ(DWordAt(image, 42), 1000u);
}

// A format block of odd size (PCM with one extra byte) is written with its
// pad byte and reads back whole; a file whose writer left that byte out
// reads too, although the "data" chunk's size (54, "6") starts with a letter.
TEST(WaveWriter, OddFormatBlockIsPaddedAndReadsBackWhole) {
  // Builds 19 bytes: the 16 common ones, an extra size of 1 and the extra byte "x". The s suffix
  // is needed because a plain literal would end at the NUL in the extra size.
  const std::string format = PCMFormat(22050, 16, 2).substr(0, 16) + "\1\0"s + "x";
  // In the unpadded file the byte after the format starts "data", and one byte further on stands
  // "ata6", which could pass for a chunk id as well. A length of 54 is chosen to bring about this
  // double reading.
  const std::string data = Pattern(54);
  TOwned<TWave> wave = NewOwned<TWave>();
  // The block must have its full size before the copy, since Format points straight into it.
  wave->SetFormatSize(19);
  std::memcpy(wave->Format(), format.data(), 19);
  wave->SetSize(54);
  std::memcpy(wave->Data(), data.data(), 54);
  const std::string image = ImageOf(wave.get());
  EXPECT_EQ(image, Riff(PaddedChunk("fmt ", format) + Chunk("data", data)));
  const std::string unpadded = Riff(Chunk("fmt ", format) + Chunk("data", data));
  // Both files must give the same wave, so the pad byte must not end up in the format, nor its
  // absence shift the samples.
  for (const std::string& file : {image, unpadded}) {
    TOwned<TWave> reloaded = NewOwned<TWave>();
    LoadImage(reloaded.get(), file);
    EXPECT_EQ(FormatOf(reloaded.get()), format);
    EXPECT_EQ(DataOf(reloaded.get()), data);
  }
}

TEST(WaveWriter, ImageAtAStartBeyondExistingBytes) {
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 8000, 8, 1, Pattern(50));
  // Offsets here count from the start of the stream, so each field lies 100 further on than in a
  // bare image: the RIFF size at 104 and the data size at 142. The total is 196 bytes and the RIFF
  // size 196 - 108 = 88, which leaves out the bytes in front.
  TOwned<TStringStream> stream = NewOwned<TStringStream>(std::string(100, 'x'));
  stream->Seek(0, soFromEnd);
  wave->SaveToStream(stream.get());
  const std::string& bytes = stream->DataString();
  ASSERT_EQ(bytes.size(), 100u + 46 + 50);
  EXPECT_EQ(bytes.substr(0, 100), std::string(100, 'x'));
  EXPECT_EQ(bytes.substr(100, 4), "RIFF");
  EXPECT_EQ(DWordAt(bytes, 104), bytes.size() - 108);
  EXPECT_EQ(DWordAt(bytes, 142), 50u);
  EXPECT_EQ(stream->Position(), std::int64_t(bytes.size()));  // left at the end

  TOwned<TWave> back = NewOwned<TWave>();
  // Loading starts at the current position and not at 0, so the caller has to place the stream on
  // the "RIFF" mark first.
  stream->SetPosition(100);
  back->LoadFromStream(stream.get());
  EXPECT_EQ(DataOf(back.get()), Pattern(50));
  EXPECT_EQ(FormatOf(back.get()), PCMFormat(8000, 8, 1));
}

// A wave counts as empty unless it has both a format and data. Saving it must leave the stream's
// bytes as they are, and its position too, which is why the position is moved to 1 first: a rewind
// or a jump to the end would show.
TEST(WaveWriter, EmptyWaveWritesNothing) {
  TOwned<TWave> formatOnly = NewOwned<TWave>();
  formatOnly->SetPCMFormat(8000, 8, 1);
  TOwned<TWave> dataOnly = NewOwned<TWave>();
  dataOnly->SetSize(10);
  for (TWave* wave : {formatOnly.get(), dataOnly.get()}) {
    TOwned<TStringStream> stream = NewOwned<TStringStream>("abc");
    stream->SetPosition(1);
    wave->SaveToStream(stream.get());
    EXPECT_EQ(stream->DataString(), "abc");
    EXPECT_EQ(stream->Position(), 1);
  }
}

// ---------------------------------------------------------------------------
// Reading images

TEST(WaveReader, ChunkArrangementsReadBack) {
  const std::string fmt8 = Chunk("fmt ", PCMFormat(8000, 8, 1));
  const std::string fmt44 = Chunk("fmt ", PCMFormat(44100, 16, 2));
  // Chunks may come in any order, unknown ones are skipped, and a repeated chunk wins over the
  // earlier one. In the back-to-back case "junk" has 3 bytes and no pad; the reader has to notice
  // that "data" starts right after them, while one byte further on there is "ata" and the byte 5,
  // which is no id.
  struct {
    const char* Name;
    std::string Image;
    std::string Format, Data;
  } cases[] = {
      {"LIST between fmt and data", Riff(fmt8 + Chunk("LIST", "INFOISFT\4\0\0\0abcd"s) + Chunk("data", Pattern(40))),
       PCMFormat(8000, 8, 1), Pattern(40)},
      {"fmt after data", Riff(Chunk("data", Pattern(40)) + fmt8), PCMFormat(8000, 8, 1), Pattern(40)},
      {"odd chunks back to back", Riff(fmt8 + Chunk("junk", "abc") + Chunk("data", Pattern(5)) + Chunk("zzzz", "q")),
       PCMFormat(8000, 8, 1), Pattern(5)},
      {"pad byte after odd data at the end", Riff(fmt8 + PaddedChunk("data", Pattern(5))), PCMFormat(8000, 8, 1),
       Pattern(5)},
      {"later chunks replace earlier ones",
       Riff(fmt8 + Chunk("data", Pattern(8)) + fmt44 + Chunk("data", Pattern(12, 3))), PCMFormat(44100, 16, 2),
       Pattern(12, 3)},
      // Handed out as a whole block with an extra size of 0, not the next
      // chunk's bytes nor whatever follows a 16-byte allocation.
      {"16-byte format without extra size",
       Riff(Chunk("fmt ", PCMFormat(8000, 8, 1).substr(0, 16)) + Chunk("data", "xy")), PCMFormat(8000, 8, 1), "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TWave> wave = NewOwned<TWave>();
    LoadImage(wave.get(), c.Image);
    EXPECT_EQ(FormatOf(wave.get()), c.Format);
    EXPECT_EQ(DataOf(wave.get()), c.Data);
  }
}

// Valid files follow a chunk of odd size with a pad byte. Some writers leave
// it out; that shows where the byte after the chunk starts a chunk id and
// the byte after the pad does not.
TEST(WaveReader, PadBytesAfterOddChunks) {
  const std::string fmt = Chunk("fmt ", PCMFormat(8000, 8, 1));
  // Makes 15 bytes: the list type, then an inner chunk of 3 bytes with its own 8-byte head. The
  // inner chunk is not padded either, so the pad in question is the one after the whole list.
  const std::string comment = "INFOICMT\3\0\0\0abc"s;
  const std::string six = Pattern(6), five = Pattern(5);
  // In the case where the pad starts an id as well, the pad is the letter "d", so the bytes after
  // "junk" read "ddat" from the pad and "data" from the byte behind it. Both look like ids, and
  // the pad must still be skipped. In the odd format case 17 bytes hold half of the extra size,
  // and the block still comes out as 18 with an extra size of 0.
  struct {
    const char* Name;
    std::string Image, Data;
  } cases[] = {
      {"odd LIST before fmt", Riff(PaddedChunk("LIST", comment) + fmt + Chunk("data", six)), six},
      {"odd LIST before data", Riff(fmt + PaddedChunk("LIST", comment) + Chunk("data", six)), six},
      {"odd data before fmt", Riff(PaddedChunk("data", five) + fmt), five},
      {"odd format", Riff(PaddedChunk("fmt ", PCMFormat(8000, 8, 1).substr(0, 17)) + Chunk("data", six)), six},
      {"pad that starts an id as well", Riff(fmt + Chunk("junk", "q") + "d" + Chunk("data", six)), six},
      {"pad left out before fmt", Riff(Chunk("LIST", comment) + fmt + Chunk("data", six)), six},
      {"pad left out before data", Riff(fmt + Chunk("LIST", comment) + Chunk("data", six)), six},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TWave> wave = NewOwned<TWave>();
    LoadImage(wave.get(), c.Image);
    EXPECT_EQ(FormatOf(wave.get()), PCMFormat(8000, 8, 1));
    EXPECT_EQ(DataOf(wave.get()), c.Data);
  }
}

// Streamed files carry a "data" size that was never filled in: the samples
// that are there are read, and nothing after them.
TEST(WaveReader, DataClaimingMoreThanTheStreamHoldsReadsWhatIsThere) {
  const std::string fmt = Chunk("fmt ", PCMFormat(8000, 8, 1));
  // A claim of 5 is one more than the 4 bytes present. From 0x80000000 on, the claim turns
  // negative in a signed 32-bit integer (0xFFFFFFFF becomes -1), so it has to be compared with
  // what is left in the stream before it is used as a count.
  const std::uint32_t claims[] = {5, 0x7FFFF000u, 0x80000000u, 0xFFFFFFFFu};
  for (std::uint32_t claim : claims) {
    SCOPED_TRACE(claim);
    const std::string image = Riff(fmt + ChunkClaiming("data", claim, "abcd"));
    TOwned<TWave> wave = NewOwned<TWave>();
    LoadImage(wave.get(), image);
    EXPECT_EQ(FormatOf(wave.get()), PCMFormat(8000, 8, 1));
    EXPECT_EQ(DataOf(wave.get()), "abcd");

    // Opens the same image directly, to show that the stream itself reports the 4 bytes present
    // and not the claim. Seeking from the end depends on that size.
    TOwned<TStringStream> source = NewOwned<TStringStream>(image);
    TOwned<TWaveStream> reader = NewOwned<TWaveStream>(source.get());
    reader->Open(false);
    EXPECT_EQ(reader->GetSize(), 4);
    EXPECT_EQ(reader->Seek(0, soFromEnd), 4);
  }
}

TEST(WaveReader, WrittenImagesReadBackWhole) {
  TOwned<TWave> wave = NewOwned<TWave>();
  // 20001 bytes take three granules (2 * 8096 is 16192), are odd in number and are no multiple of
  // the block align of 4. None of this may round the size up or down.
  Fill(wave.get(), 44100, 16, 2, Pattern(20001));
  TOwned<TWave> back = NewOwned<TWave>();
  LoadImage(back.get(), ImageOf(wave.get()));
  EXPECT_EQ(FormatOf(back.get()), FormatOf(wave.get()));
  EXPECT_EQ(DataOf(back.get()), Pattern(20001));
}

// Damage after the samples, as files carry it (a cut-off trailing chunk, loose
// bytes), ends the walk: what came before is read.
TEST(WaveReader, DamageAfterTheLastWholeChunkEndsTheWalk) {
  const std::string fmt = Chunk("fmt ", PCMFormat(8000, 8, 1));
  // Once format and samples are read, a broken rest is no error. The three endings are 2 loose
  // bytes, too few for a chunk head; a list that claims 100 bytes and has 4; and a list whose
  // claim is negative as a signed number.
  const std::string images[] = {
      Riff(fmt + Chunk("data", "ab") + "LI"),
      Riff(fmt + Chunk("data", "ab") + ChunkClaiming("LIST", 100, "abcd")),
      Riff(fmt + Chunk("data", "ab") + ChunkClaiming("LIST", 0x80000000u, "abcd")),
  };
  for (const std::string& image : images) {
    TOwned<TWave> wave = NewOwned<TWave>();
    LoadImage(wave.get(), image);
    EXPECT_EQ(wave->Size(), 2);
    EXPECT_EQ(std::string(static_cast<const char*>(wave->Data()), 2), "ab");
    EXPECT_EQ(wave->FormatSize(), 18);
  }
}

// Each refused image must leave no trace of the previous wave or of a half-read one. The messages
// are compared in full, so a change of wording in the reader has to be followed here.
TEST(WaveReader, HostileImagesRaiseAndLeaveTheWaveEmpty) {
  const std::string fmt = Chunk("fmt ", PCMFormat(8000, 8, 1));
  std::string zeroAlign = PCMFormat(8000, 8, 1);
  // Offsets 12 and 13 hold the block align. The bytes per second stay as they were, so this one
  // field is the reason for the refusal.
  zeroAlign[12] = zeroAlign[13] = 0;
  std::string zeroRate = PCMFormat(8000, 8, 1);
  zeroRate.replace(4, 4, DWordBytes(0));
  // Channels and bits of 0, with the other fields of a valid block.
  std::string zeroChannels = PCMFormat(8000, 8, 1);
  // Clearing one byte is enough, since the count of 1 is stored low byte first and its high byte
  // is 0 already. The same goes for the 8 bits per sample at offset 14.
  zeroChannels[2] = 0;
  std::string zeroBits = PCMFormat(8000, 8, 1);
  zeroBits[14] = 0;
  // The message, then why the image is refused.
  auto invalid = [](std::string_view message, std::string_view reason) {
    return std::string(message) + " (" + std::string(reason) + ")";
  };
  const std::string notWave = invalid(SInvalidWave, "not a wave file: no RIFF header");
  // The two kinds of oversized format chunk differ in their message. A claim of 1000 runs past the
  // end, while 2^31 and above is reported as a bad format size, printed unsigned: 0xFFFFFFF0
  // appears as 4294967280 and not as -16. The 11 given with the cut-short header is its length,
  // needed because the literal contains NULs.
  struct {
    const char* Name;
    std::string Image;
    std::string Message;
  } cases[] = {
      {"empty", "", invalid(SInvalidWave, "not a wave file: it is empty")},
      {"text", "hello\n", notWave},
      {"text longer than a header", "This is only a line of text.\n", notWave},
      {"no RIFF mark", "RIFX" + Riff(fmt).substr(4), notWave},
      {"header cut short", std::string("RIFF\4\0\0\0WAV", 11),
       invalid(SInvalidWave, "its RIFF header is cut short at 11 bytes")},
      {"no WAVE mark", Riff(fmt).replace(8, 4, "AVI "),
       invalid(SInvalidWave, "not a wave file: a RIFF file of another form than WAVE")},
      {"format past the end", Riff(ChunkClaiming("fmt ", 1000, PCMFormat(8000, 8, 1))),
       invalid(SInvalidWave, "the \"fmt \" chunk runs past the end")},
      {"data without a format", Riff(Chunk("LIST", "ab") + Chunk("data", "abcd")),
       invalid(SInvalidWave, "a \"data\" chunk without a \"fmt \" chunk")},
      {"short format", Riff(Chunk("fmt ", PCMFormat(8000, 8, 1).substr(0, 15)) + Chunk("data", "ab")),
       invalid(SInvalidWaveFormat, "a \"fmt \" chunk of 15 bytes")},
      {"format of 2^31", Riff(ChunkClaiming("fmt ", 0x80000000u, PCMFormat(8000, 8, 1))),
       invalid(SInvalidWaveFormat, "a \"fmt \" chunk of 2147483648 bytes")},
      {"negative format", Riff(ChunkClaiming("fmt ", 0xFFFFFFF0u, PCMFormat(8000, 8, 1))),
       invalid(SInvalidWaveFormat, "a \"fmt \" chunk of 4294967280 bytes")},
      {"zero block align", Riff(Chunk("fmt ", zeroAlign) + Chunk("data", "ab")),
       invalid(SInvalidWaveFormat, "a block align of 0")},
      {"zero rate", Riff(Chunk("fmt ", zeroRate) + Chunk("data", "ab")),
       invalid(SInvalidWaveFormat, "a sample rate of 0")},
      {"zero channels", Riff(Chunk("fmt ", zeroChannels) + Chunk("data", "ab")), invalid(SInvalidWave, "no channels")},
      {"zero bits per sample", Riff(Chunk("fmt ", zeroBits) + Chunk("data", "ab")),
       invalid(SInvalidWave, "no bits per sample")},
      {"zero channels in a 16-byte format", Riff(Chunk("fmt ", zeroChannels.substr(0, 16)) + Chunk("data", "ab")),
       invalid(SInvalidWave, "no channels")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TWave> wave = NewOwned<TWave>();
    // The wave starts out filled, so the checks for emptiness show that the failed load cleared
    // it.
    Fill(wave.get(), 22050, 16, 2, Pattern(10));
    try {
      LoadImage(wave.get(), c.Image);
      // Records the failure without leaving the test, so the state of the wave is still checked.
      // An exception of another type is not caught below and fails the test by itself.
      ADD_FAILURE() << "no error";
    } catch (const EWaveStreamError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
    EXPECT_EQ(wave->Size(), 0);
    EXPECT_EQ(wave->FormatSize(), 0);
    EXPECT_EQ(wave->Data(), nullptr);
    EXPECT_EQ(wave->Format(), nullptr);
  }
}

// Cuts a valid image of 46 + 10 bytes at each length from 0 to 55. From 12 to 19 bytes the RIFF
// header is whole and the head of the format chunk is not, so nothing is read and nothing raised.
// From 20 to 37 the head is there but its 18 bytes are not, which is an error. From 38 on the
// format is whole.
TEST(WaveReader, TruncatedImagesAtEveryLength) {
  TOwned<TWave> source = NewOwned<TWave>();
  Fill(source.get(), 8000, 16, 1, Pattern(10));
  const std::string image = ImageOf(source.get());
  ASSERT_EQ(image.size(), 56u);
  for (std::size_t length = 0; length < image.size(); ++length) {
    SCOPED_TRACE(length);
    TOwned<TWave> wave = NewOwned<TWave>();
    Fill(wave.get(), 22050, 16, 2, Pattern(10));
    // The RIFF header itself is short; the "fmt " chunk is cut; or what is
    // left reads: no format yet, a format without "data", or the samples
    // that are there.
    std::string message = length == 0   ? std::string(SInvalidWave) + " (not a wave file: it is empty)"
                          : length < 4  ? std::string(SInvalidWave) + " (not a wave file: no RIFF header)"
                          : length < 12 ? std::string(SInvalidWave) + " (its RIFF header is cut short at " +
                                              std::to_string(length) + " bytes)"
                          : length >= 20 && length < 38
                              ? std::string(SInvalidWave) + " (the \"fmt \" chunk runs past the end)"
                              : "";
    try {
      LoadImage(wave.get(), image.substr(0, length));
      // Reached when loading raised nothing, which is right just for the lengths with an empty
      // message. For the others this comparison fails and shows the message that was expected.
      EXPECT_EQ(message, "") << "no error";
    } catch (const EWaveStreamError& e) {
      EXPECT_EQ(e.Message, message);
    }
    EXPECT_EQ(wave->FormatSize(), length >= 38 ? 18 : 0);
    // The data chunk claims 10 bytes throughout, yet a cut at 50 gives the 4 that are there. At 46
    // the chunk has its head and no samples, which leaves the wave without a data block.
    EXPECT_EQ(DataOf(wave.get()), length > 46 ? image.substr(46, length - 46) : "");
    if (length <= 46) {
      EXPECT_EQ(wave->Data(), nullptr);
    }
  }
}

// ---------------------------------------------------------------------------
// The reader and writer as a stream

TEST(WaveStream, OpeningRules) {
  // A wave stream has to be opened once, for writing or for reading, before data can pass through
  // it, and a writer needs its format first. A refused Open for writing leaves it free to be
  // opened again, whereas a failed Open for reading uses it up.
  TOwned<TStringStream> target = NewOwned<TStringStream>();
  TOwned<TWaveStream> stream = NewOwned<TWaveStream>(target.get());
  char buffer[4] = {};
  EXPECT_EQ(stream->GetSize(), 0);
  try {
    stream->Read(buffer, 4);
    ADD_FAILURE();
  } catch (const EWaveStreamError& e) {
    EXPECT_EQ(e.Message, SStreamNotOpend);
  }
  try {
    stream->Open(true);  // no format yet: refused, the stream stays unopened
    ADD_FAILURE();
  } catch (const EWaveStreamError& e) {
    EXPECT_EQ(e.Message, SInvalidWaveFormat);
  }
  EXPECT_EQ(target->DataString(), "");
  // The same stream is used on after the refusal, which shows that the failed Open left no state
  // behind.
  stream->SetPCMFormat(8000, 8, 1);
  stream->Open(true);
  // Opening writes the whole 46-byte header at once, before the number of samples is known. The
  // sizes in it are therefore provisional until the stream is freed.
  EXPECT_EQ(target->DataString().size(), 46u);
  stream->WriteBuffer("abc", 3);
  EXPECT_EQ(stream->GetSize(), 3);
  try {
    stream->Open(false);
    ADD_FAILURE();
  } catch (const EWaveStreamError& e) {
    EXPECT_EQ(e.Message, SStreamOpend);
  }
  // The target now holds 46 + 3 = 49 bytes, so the RIFF size becomes 41 and the data size 3.
  // Reading the target before this point would show unfinished sizes.
  stream.reset();  // completes the sizes
  EXPECT_EQ(DWordAt(target->DataString(), 4), 41u);
  EXPECT_EQ(DWordAt(target->DataString(), 42), 3u);

  // A failed read still counts as opened.
  TOwned<TStringStream> junk = NewOwned<TStringStream>(std::string(20, 'j'));
  // The 20 letters are longer than a RIFF header but do not begin with its mark, so the first Open
  // fails on the content and the second on the state of the stream.
  TOwned<TWaveStream> reader = NewOwned<TWaveStream>(junk.get());
  EXPECT_THROW(reader->Open(false), EWaveStreamError);
  try {
    reader->Open(false);
    ADD_FAILURE();
  } catch (const EWaveStreamError& e) {
    EXPECT_EQ(e.Message, SStreamOpend);
  }
}

// A stream opened for reading also takes writes, but within the existing samples and without
// growing them. A chunk follows the samples so that any write past their end would show as damage
// to it.
TEST(WaveStream, WritingAnOpenedImageOverwritesOnlyItsData) {
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 8000, 8, 1, std::string(20, 'a'));
  const std::string image = ImageOf(wave.get()) + Chunk("tail", "xyz");
  TOwned<TStringStream> target = NewOwned<TStringStream>(image);
  {
    TOwned<TWaveStream> stream = NewOwned<TWaveStream>(target.get());
    stream->Open(false);
    ASSERT_EQ(stream->GetSize(), 20);
    stream->SetPosition(16);
    // The data has 20 bytes and the position is 16, so 4 of the 10 bytes fit. Write returns that
    // short count instead of raising, and at the end it returns 0.
    EXPECT_EQ(stream->Write("0123456789", 10), 4);
    EXPECT_EQ(stream->Position(), 20);
    EXPECT_EQ(stream->Write("0123456789", 10), 0);
  }  // freeing a reader writes nothing more
  std::string expected = image;
  // Positions in the stream count from the first sample, so position 16 lies at byte 46 + 16 = 62
  // of the image.
  expected.replace(46 + 16, 4, "0123");
  EXPECT_EQ(target->DataString(), expected);
}

TEST(WaveStream, FileStreamWritesAndReadsAFile) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "wave_file_stream_XXXXXX";
  std::string pattern = dir.string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and the path is taken back
  // from it afterwards. A fresh directory for each run keeps parallel runs apart.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir = pattern;
  const std::string name = (dir / "out.wav").string();
  {
    // The inner block frees the writer before the file is opened again. Until then the sizes in
    // the header are not complete.
    TOwned<TWaveFileStream> out = NewOwned<TWaveFileStream>(name, fmCreate);
    out->SetPCMFormat(11025, 8, 1);
    out->Open(true);
    out->WriteBuffer(Pattern(33).data(), 33);
  }
  {
    TOwned<TWaveFileStream> in = NewOwned<TWaveFileStream>(name, fmOpenRead | fmShareDenyWrite);
    in->Open(false);
    ASSERT_EQ(in->GetSize(), 33);
    EXPECT_EQ(in->Format()->nSamplesPerSec, 11025u);
    std::string data(33, '\0');
    in->ReadBuffer(data.data(), 33);
    EXPECT_EQ(data, Pattern(33));
  }
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 8000, 8, 1, "keep");
  // The file is opened before the wave is touched, so a missing file leaves the old sound in
  // place. This differs from a file that opens but cannot be read as a wave, which empties it.
  EXPECT_THROW(wave->LoadFromFile((dir / "missing.wav").string()), EFOpenError);
  EXPECT_EQ(DataOf(wave.get()), "keep");  // unchanged when the file cannot be opened
  TOwned<TWave> empty = NewOwned<TWave>();
  // The name still belongs to the file of 46 + 33 = 79 bytes. Saving an empty wave replaces it
  // with one of no bytes, since the file is created before it turns out that there is nothing to
  // write.
  empty->SaveToFile(name);
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  std::filesystem::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Position and size rules of every wave stream

// A stream of unknown length that records what reaches ReadWave.
class TUnknownLengthStream : public TCustomWaveStream2 {
  // Overrides nothing but the reading, so size, seeking and writing behave as the base class
  // defines them. The destructor is protected, so the object cannot be a plain local variable and
  // is made with NewOwned.
  QK_CLASS(TUnknownLengthStream, TCustomWaveStream2)
 public:
  TUnknownLengthStream() = default;
  std::int32_t LastCount = 0;

 protected:
  ~TUnknownLengthStream() override = default;
  // Reports the full count as read without touching the buffer, which lets the test ask for far
  // more than its buffer holds.
  std::int32_t ReadWave(void*, std::int32_t count) override {
    LastCount = count;
    return count;
  }
};

TEST(WaveStreamPosition, ReadAndSeekAreClampedToTheSize) {
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 8000, 8, 1, Pattern(100));
  TOwned<TWaveObjectStream> stream = NewOwned<TWaveObjectStream>(wave.get());
  std::vector<char> buffer(100);
  // A read returns the smaller of the count and what is left: at 80 of 100 a count of 60 gives 20.
  // At the end, or with a negative count, it gives 0 and the position stays.
  struct {
    std::int64_t Start;
    std::int32_t Count;
    std::int32_t Read;
  } reads[] = {{80, 60, 20}, {100, 10, 0}, {0, 100, 100}, {99, 1, 1}, {10, -5, 0}};
  for (const auto& r : reads) {
    stream->SetPosition(r.Start);
    EXPECT_EQ(stream->Read(buffer.data(), r.Count), r.Read) << r.Start << "+" << r.Count;
    EXPECT_EQ(stream->Position(), r.Start + r.Read);
    // A start of 100 is allowed here, as substr accepts a position equal to the length and then
    // gives an empty string.
    std::string expected = Pattern(100).substr(std::size_t(r.Start), std::size_t(r.Read));
    EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
  }
  // The target is worked out first and then limited to 0 to 100: 100 - 10 gives 90, while 40 - 50
  // gives -10 and ends at 0. The offset 1 << 40 has 32 low bits of zero, so cutting it to 32 bits
  // would seek to 0 instead of the end at 100.
  struct {
    std::int64_t From, Offset;
    std::uint16_t Origin;
    std::int64_t Result;
  } seeks[] = {
      {0, -10, soFromEnd, 90},
      {50, -10, soFromBeginning, 0},
      {0, 500, soFromBeginning, 100},
      {40, 5, soFromCurrent, 45},
      {40, -50, soFromCurrent, 0},
      {40, 10, 7, 40},  // unknown origin: stays
      {0, std::int64_t(1) << 40, soFromBeginning, 100},
  };
  for (const auto& s : seeks) {
    stream->SetPosition(s.From);
    EXPECT_EQ(stream->Seek(s.Offset, s.Origin), s.Result) << s.From << " " << s.Offset << " " << s.Origin;
  }
}

// A size of -1 means that the length is not known. There is then no limit to clamp a read to, so
// the count reaches ReadWave unchanged, and the position reads -1 whatever is read or set.
TEST(WaveStreamPosition, UnknownLengthHandsCountThroughAndKeepsPositionMinusOne) {
  TOwned<TUnknownLengthStream> stream = NewOwned<TUnknownLengthStream>();
  EXPECT_EQ(stream->GetSize(), -1);
  EXPECT_EQ(stream->FilledSize(), -1);
  char buffer[1234];
  EXPECT_EQ(stream->Read(buffer, 1234), 1234);
  EXPECT_EQ(stream->LastCount, 1234);
  EXPECT_EQ(stream->Seek(0, soFromCurrent), -1);
  stream->SetPosition(50);
  EXPECT_EQ(stream->Position(), -1);
  // More than 2 GiB through it (the test stream copies nothing): the
  // position is not counted, so it cannot overflow.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stream->Read(buffer, INT32_MAX), INT32_MAX);
  // This class does not supply any writing of its own, so the base takes nothing and returns 0
  // without raising.
  EXPECT_EQ(stream->Write(buffer, INT32_MAX), 0);
  EXPECT_EQ(stream->Seek(0, soFromCurrent), -1);
  stream->SetPCMFormat(8000, 16, 1);
  EXPECT_EQ(stream->FormatSize(), 18);
  EXPECT_EQ(stream->Format()->nBlockAlign, 2);
}

// Unlike a stream over an image, one over a wave object grows the wave when a write passes the
// end. From position 8 the 10 bytes replace the last 2 and add 8, which makes 18.
TEST(WaveObjectStream, WritingPastTheEndGrowsTheWaveExactly) {
  TOwned<TWave> wave = NewOwned<TWave>();
  Fill(wave.get(), 8000, 8, 1, std::string(10, 'a'));
  TOwned<TWaveObjectStream> stream = NewOwned<TWaveObjectStream>(wave.get());
  // The stream hands out the wave's own format block and not a copy, so both pointers are equal
  // and a format set through the stream changes the wave.
  EXPECT_EQ(stream->Format(), wave->Format());
  stream->SetPosition(8);
  EXPECT_EQ(stream->Write("0123456789", 10), 10);
  EXPECT_EQ(wave->Size(), 18);
  EXPECT_EQ(DataOf(wave.get()), "aaaaaaaa0123456789");
  // Writing in front of the end must not cut the wave off behind the written bytes, so the size
  // stays 18.
  stream->SetPosition(0);
  stream->WriteBuffer("zz", 2);
  EXPECT_EQ(wave->Size(), 18);
  EXPECT_EQ(DataOf(wave.get()), "zzaaaaaa0123456789");
  stream->SetPCMFormat(44100, 16, 2);
  EXPECT_EQ(wave->Format()->nSamplesPerSec, 44100u);
}

// ---------------------------------------------------------------------------
// The component in a form file

std::string FormText(TStream* binary) {
  // The stream has just been written and stands at its end, while the conversion reads from the
  // current position. It moves the position again, so callers rewind before they read the
  // component back.
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>();
  ObjectBinaryToText(binary, text.get());
  return text->DataString();
}

TEST(QKWave, WaveTravelsAsTheBinaryPropertyWAVE) {
  TOwned<TQKWave> component = NewOwned<TQKWave>(nullptr);
  component->SetName("Sound1");
  TOwned<TWave> given = NewOwned<TWave>();
  Fill(given.get(), 22050, 16, 2, Pattern(501));
  // The component keeps a wave of its own and copies into it, so the caller goes on owning the one
  // it passed.
  component->SetWave(given.get());  // copied, not taken
  EXPECT_NE(component->Wave(), given.get());
  EXPECT_EQ(DataOf(component->Wave()), Pattern(501));

  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(component.get());
  // The wave is stored under the component's Wave property as a binary value named WAVE, which the
  // text form shows in braces. Existing form files depend on this name.
  EXPECT_NE(FormText(stream.get()).find("Wave.WAVE = {"), std::string::npos);

  TOwned<TQKWave> back = NewOwned<TQKWave>(nullptr);
  stream->SetPosition(0);
  stream->ReadComponent(back.get());
  EXPECT_EQ(back->Name(), "Sound1");
  EXPECT_EQ(FormatOf(back->Wave()), PCMFormat(22050, 16, 2));
  EXPECT_EQ(DataOf(back->Wave()), Pattern(501));
}

// The property has to be written even when there is nothing to store. If it were left out, a
// component that already holds a sound would keep it on reading.
TEST(QKWave, EmptyWaveWritesNoBytesAndReadsBackEmpty) {
  TOwned<TQKWave> component = NewOwned<TQKWave>(nullptr);
  component->Wave()->SetPCMFormat(8000, 8, 1);  // a format without data is empty
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteComponent(component.get());
  std::string text = FormText(stream.get());
  std::size_t at = text.find("Wave.WAVE = {");
  ASSERT_NE(at, std::string::npos) << text;
  // The search text is 13 characters long, so at + 13 is the first one after the opening brace. If
  // the first character there that is neither blank nor line break is the closing brace, the value
  // holds no bytes.
  EXPECT_EQ(text.find_first_not_of(" \n", at + 13), text.find('}', at)) << text;

  TOwned<TQKWave> back = NewOwned<TQKWave>(nullptr);
  // Gives the target a sound first, so that an empty result can come from nothing but the stored
  // empty value.
  Fill(back->Wave(), 44100, 16, 2, Pattern(10));
  stream->SetPosition(0);
  stream->ReadComponent(back.get());
  EXPECT_EQ(back->Wave()->Size(), 0);
  EXPECT_EQ(back->Wave()->FormatSize(), 0);
}

// ---------------------------------------------------------------------------
// Files that sox writes and reads

class WaveSox : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without sox these tests fail instead of being skipped, so a build lacking it cannot pass
    // unnoticed.
    ASSERT_STRNE(QK_SOX_PATH, "") << "sox was not found when the build was configured: install it (tools/deps.sh)";
    std::string pattern = (std::filesystem::temp_directory_path() / "wave_sox_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp stopped at a failed ASSERT, and then no directory was
    // made and the path is still empty.
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
  }

  static std::string Sox(const std::string& arguments) { return RunSox(arguments); }
  // The quotes keep a path with spaces together as one argument in the command text that Sox
  // receives.
  std::string Path(const char* name) const { return "'" + (FDir / name).string() + "'"; }
  std::string ReadFile(const char* name) const {
    TOwned<TFileStream> file = NewOwned<TFileStream>((FDir / name).string(), fmOpenRead);
    std::string bytes(std::size_t(file->Size()), '\0');
    file->ReadBuffer(bytes.data(), std::int32_t(bytes.size()));
    return bytes;
  }
  void WriteFile(const char* name, const std::string& bytes) const {
    TOwned<TFileStream> file = NewOwned<TFileStream>((FDir / name).string(), fmCreate);
    file->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  }
  // The sample bytes as sox reads them from a wave file.
  std::string SamplesBySox(const char* name) const {
    // No output means that sox succeeded and wrote the bare samples. Otherwise its output is
    // returned in their place, so the comparison in the caller fails and shows what sox said.
    std::string output = Sox(Path(name) + " -t raw " + Path("samples.raw"));
    return output.empty() ? ReadFile("samples.raw") : output;
  }

  std::filesystem::path FDir;
};

TEST_F(WaveSox, SoxReadsWrittenFiles) {
  // The data length is frames * channels * bits / 8, so 2205 * 2 * 16 / 8 = 8820 bytes and 1001
  // for the second case. The odd length checks that sox accepts a data chunk at the end of the
  // file without a pad byte.
  struct {
    DWORD Rate;
    WORD Bits, Channels;
    std::int32_t Frames;
  } cases[] = {{22050, 16, 2, 2205}, {11025, 8, 1, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rate);
    TOwned<TWave> wave = NewOwned<TWave>();
    Fill(wave.get(), c.Rate, c.Bits, c.Channels, Pattern(std::size_t(c.Frames) * c.Channels * c.Bits / 8));
    wave->SaveToFile((FDir / "mine.wav").string());
    EXPECT_EQ(Sox("--i -r " + Path("mine.wav")), std::to_string(c.Rate));
    EXPECT_EQ(Sox("--i -c " + Path("mine.wav")), std::to_string(c.Channels));
    EXPECT_EQ(Sox("--i -s " + Path("mine.wav")), std::to_string(c.Frames));
    EXPECT_EQ(Sox("--i -b " + Path("mine.wav")), std::to_string(c.Bits));
  }
}

TEST_F(WaveSox, ReadsAFileSoxWrote) {
  // A tenth of a second at 8000 samples per second is 800 samples of 2 bytes, which gives the 1600
  // bytes expected below.
  ASSERT_EQ(Sox("-n -r 8000 -c 1 -b 16 " + Path("sox.wav") + " synth 0.1 sine 440"), "");
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->LoadFromFile((FDir / "sox.wav").string());
  // sox writes a 16-byte block: it is handed out whole, with no extra bytes.
  ASSERT_EQ(wave->FormatSize(), 18);
  EXPECT_EQ(wave->Format()->cbSize, 0);
  EXPECT_EQ(wave->Format()->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave->Format()->nSamplesPerSec, 8000u);
  EXPECT_EQ(wave->Format()->nChannels, 1);
  EXPECT_EQ(wave->Format()->wBitsPerSample, 16);
  EXPECT_EQ(wave->Size(), 1600);
  // A sine, not silence.
  const auto* samples = static_cast<const std::int16_t*>(wave->Data());
  // Counts samples beyond about a quarter of the 16-bit range in either direction. Silence would
  // give 0, and samples read from a wrong place or left at zero would hardly reach the limit
  // often.
  int loud = 0;
  for (int i = 0; i < 800; ++i) loud += samples[i] > 8000 || samples[i] < -8000;
  EXPECT_GT(loud, 100);
}

// sox pads odd data and, writing into a pipe, leaves the "data" size at
// 0x7FFFF000; files of other writers carry odd chunks before "data", with the
// pad byte that sox itself expects. Each reads to the samples sox reads.
TEST_F(WaveSox, ReadsTheSamplesSoxReadsFromPaddedAndStreamedFiles) {
  ASSERT_EQ(Sox("-r 8000 -n -c 1 -b 8 " + Path("odd.wav") + " synth 7s sine 440"), "");
  // Into a pipe sox cannot go back to complete the header, which leaves the placeholder size. The
  // -V1 option keeps its warnings about this out of the output, which must be empty. 50 frames of
  // 2 channels with 2 bytes each make 200 bytes.
  ASSERT_EQ(Sox("-V1 -r 8000 -n -c 2 -b 16 -t wav - synth 50s sine 440 | cat > " + Path("piped.wav")), "");
  // sox writes a 16-byte format block, so the data chunk starts at 12 + 8 + 16 = 36 and its size
  // is at 40, two bytes earlier than in images written by TWave.
  ASSERT_EQ(DWordAt(ReadFile("piped.wav"), 40), 0x7FFFF000u);
  std::string spliced = ReadFile("odd.wav");
  ASSERT_EQ(spliced.substr(36, 4), "data");
  // Puts 24 bytes in front of the data chunk: a head of 8, 15 bytes of payload and the pad.
  spliced.insert(36, PaddedChunk("LIST", "INFOICMT\3\0\0\0abc"s));
  // The RIFF size has to grow with the inserted chunk, or the file would end too early by its own
  // count.
  PutLE(spliced.data() + 4, std::uint32_t(spliced.size() - 8));
  WriteFile("spliced.wav", spliced);
  // Makes sure that sox still finds 7 samples in the spliced file, so that it can serve as the
  // yardstick below.
  ASSERT_EQ(Sox("--i -s " + Path("spliced.wav")), "7");

  struct {
    const char* Name;
    WORD Channels, Bits;
    std::int32_t Size;
  } cases[] = {{"odd.wav", 1, 8, 7}, {"piped.wav", 2, 16, 200}, {"spliced.wav", 1, 8, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->LoadFromFile((FDir / c.Name).string());
    ASSERT_EQ(wave->FormatSize(), 18);
    EXPECT_EQ(wave->Format()->nChannels, c.Channels);
    EXPECT_EQ(wave->Format()->wBitsPerSample, c.Bits);
    EXPECT_EQ(wave->Size(), c.Size);
    // Compares with the samples sox extracts from the same file, so pad bytes or header bytes
    // taken for sound would show even where the size happens to be right.
    EXPECT_EQ(DataOf(wave.get()), SamplesBySox(c.Name));
  }
}

}  // namespace
