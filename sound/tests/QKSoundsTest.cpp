// The DirectSound object and its buffers, over the DirectSound stand-in
// loaded by name, on the virtual clock.

#include "sound/QKSounds.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/Host.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "sound/Wave.h"
#include "sound/tests/LibraryPath.h"

namespace {

// Every test runs the unit on the headless host and the virtual clock and ends with no
// DirectSound object alive.
class QKSoundsTest : public ::testing::Test {
protected:
  // The host and the virtual clock come first, so that everything started after them runs on both.
  // A failed ASSERT here skips the test body but still runs TearDown, so TearDown has to cope with
  // a setup that stopped on its last line.
  void SetUp() override {
    UseHost("headless");  // the stand-in plays on the host's output device
    UseVirtualClock(1000);
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
  }
  void TearDown() override {
    // Injected failures live outside the fixture, so one that a test armed but did not use up
    // would otherwise hit the next test.
    ClearInjectedFailures();
    FUnits.reset();  // frees the driver lists, then the libraries
    UseRealClock();
    // TearDown runs after the test body has returned, so the TOwned locals of the test are already
    // gone. What is still counted here is a real leak.
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // Fills seen with the library's own record of the buffer, which lets a test check what was
  // really asked of DirectSound and not just what the wrapper reports. It returns the buffer it
  // was given, so the call can stand inside another expression.
  TDirectSoundBuffer* Inspectable(TDirectSoundBuffer* buffer, TQkDSoundTestBuffer& seen) {
    EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(buffer), seen));
    return buffer;
  }

  // Optional, so that a test can end the unit and start it again halfway through, which drops the
  // cached driver lists and the loaded libraries.
  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
};

// With 8 bits and one channel a frame is one byte, so at 22050 Hz a size of 22050 bytes is exactly
// one second of sound. The timing tests rely on that.
WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, rate, bits, channels);
  return format;
}

// A wave whose byte i is (i * 7 + 3) & 0xFF.
TOwned<TWave> PatternWave(DWORD rate, WORD bits, WORD channels, std::int32_t size) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(rate, bits, channels);
  wave->SetSize(size);
  auto* bytes = static_cast<std::uint8_t*>(wave->Data());
  // The cast keeps the low byte: byte 36 is 255 and byte 37 is 262 - 256 = 6. As 7 is odd, values
  // repeat only after 256 bytes, so a copy shifted by a few bytes or with swapped channels does
  // not compare equal.
  for (std::int32_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
  return wave;
}

// The whole buffer's bytes, read through the wrapper's lock.
std::vector<std::uint8_t> Bytes(TDirectSoundBuffer* buffer) {
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  // A lock of the whole size from offset 0 cannot wrap, so the first part holds everything and the
  // second is ignored. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  EXPECT_TRUE(buffer->Lock(0, DWORD(buffer->Size()), a, na, b, nb));
  // The bytes are copied out before UnLock, since the pointers are valid only while the lock is
  // held.
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(a) + na);
  buffer->UnLock();
  return bytes;
}

TEST_F(QKSoundsTest, MakesTheObjectOrRaises) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  EXPECT_NE(TDirectSound::IDSound(sound.get()), nullptr);
  EXPECT_EQ(sound->ISound(), TDirectSound::IDSound(sound.get()));
  // The static accessors take a null object and answer null, unlike the member functions, which
  // need an object to be called on.
  EXPECT_EQ(TDirectSound::IDSound(nullptr), nullptr);
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(nullptr), nullptr);
  EXPECT_FALSE(sound->GlobalFocus() || sound->StickyFocus());

  // No driver has this GUID, so creation fails in the library itself without an injected failure.
  GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Free is wrapped around New so that an object made against expectation is released and does not
  // upset the count in TearDown.
  EXPECT_EQ(MessageOf<EDirectSoundError>([&] { Free(New<TDirectSound>(&unknown)); }),
            "DirectSound cannot be initialized: DSERR_NODRIVER");
  InjectFailure("DirectSoundCreate", DSERR_GENERIC);
  EXPECT_EQ(MessageOf<EDirectSoundError>([&] { Free(New<TDirectSound>(nullptr)); }),
            "DirectSound cannot be initialized: DSERR_GENERIC");
}

TEST_F(QKSoundsTest, DriverListsAreEnumeratedOnceAndAgainAfterAFailure) {
  TDirectXDrivers* drivers = TDirectSound::Drivers();
  ASSERT_GE(drivers->Count(), 1);
  EXPECT_EQ(drivers->GetDriver(0)->GUID(), nullptr);  // the primary driver first
  EXPECT_FALSE(drivers->GetDriver(0)->Description().empty());
  // The same pointer again shows that the list is cached and not built anew. Output and capture
  // each have a cache of their own.
  EXPECT_EQ(TDirectSound::Drivers(), drivers);
  TDirectXDrivers* capture = SoundCaptureDrivers();
  EXPECT_EQ(SoundCaptureDrivers(), capture);
  EXPECT_NE(capture, drivers);

  // A list whose enumeration raised is not kept: the unit starts anew and
  // the library is missing.
  FUnits.reset();
  FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
  {
    // The search path is changed only inside this block. It has to be back before the last check,
    // which expects the same unit to find the library again.
    TLibraryPath nowhere(std::filesystem::temp_directory_path() / "qk-no-dsound-here");
    EXPECT_EQ(MessageOf<Exception>([] { TDirectSound::Drivers(); }), "DSound.dll not loaded");
  }
  // Succeeds without restarting the unit, so the failed enumeration above cannot have left an
  // empty list in the cache.
  EXPECT_GE(TDirectSound::Drivers()->Count(), 1);
}

TEST_F(QKSoundsTest, CaptureNeedsDirectX5) {
  // A marker that is not null and is not dereferenced. Starting from null, the test could not tell
  // a cleared slot from an untouched one.
  IDirectSoundCapture* capture = reinterpret_cast<IDirectSoundCapture*>(1);
  auto create = [&] { DirectSoundCaptureCreate(nullptr, &capture, nullptr); };
  auto enumerate = [] { DirectSoundCaptureEnumerate([](GUID*, const char*, const char*, void*) { return TRUE; }, nullptr); };
  struct TCase {
    std::string Folder;  // the only folder searched
    const char* Output;  // what making the output object raises
  } cases[] = {
      {QK_OLD_DSOUND_DIR, "DirectSound cannot be initialized: DSERR_NODRIVER"},  // a library without capture
      {(std::filesystem::temp_directory_path() / "qk-no-dsound-here").string(), "DSound.dll not loaded"},
  };
  // Both folders give the same message for the three capture calls, whether the library lacks the
  // entry points or is missing altogether. Only making the output object tells the two cases
  // apart.
  for (const TCase& c : cases) {
    FUnits.reset();  // the loader forgets the libraries it had
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    TLibraryPath path(c.Folder);
    EXPECT_EQ(MessageOf<EDirectXError>(create), "Necessary since DirectX 5") << c.Folder;
    EXPECT_EQ(capture, nullptr) << "the slot is cleared first";
    EXPECT_EQ(MessageOf<EDirectXError>(enumerate), "Necessary since DirectX 5");
    EXPECT_EQ(MessageOf<EDirectXError>([] { SoundCaptureDrivers(); }), "Necessary since DirectX 5");
    EXPECT_EQ(MessageOf<Exception>([] { Free(New<TDirectSound>(nullptr)); }), c.Output);
    // The call above cleared the slot, so the marker is set again for the next case.
    capture = reinterpret_cast<IDirectSoundCapture*>(1);
  }
  // The old library still lists its output driver.
  FUnits.reset();
  FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
  TLibraryPath path(QK_OLD_DSOUND_DIR);
  ASSERT_EQ(TDirectSound::Drivers()->Count(), 1);
  EXPECT_EQ(TDirectSound::Drivers()->GetDriver(0)->Description(), "Old Sound Driver");
}

TEST_F(QKSoundsTest, BuffersAreLoadedFromWavesOfEveryLayout) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  struct TCase {
    WORD Bits, Channels;
  } cases[] = {{8, 1}, {8, 2}, {16, 1}, {16, 2}};
  // 4000 bytes is a whole number of frames in every layout: the block sizes are 1, 2, 2 and 4
  // bytes.
  for (const TCase& c : cases) {
    TOwned<TWave> wave = PatternWave(22050, c.Bits, c.Channels, 4000);
    TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(sound.get());
    buffer->LoadFromWave(wave.get());
    ASSERT_NE(TDirectSoundBuffer::IDSBuffer(buffer.get()), nullptr);
    EXPECT_EQ(buffer->Size(), 4000);
    EXPECT_EQ(buffer->Caps().dwSize, sizeof(DSBCAPS));
    // Only these bits are compared, as the reported caps may carry further flags. The creation
    // flags the library recorded are compared exactly below.
    EXPECT_EQ(buffer->Caps().dwFlags & 0xE0u, 0xE0u);
    EXPECT_EQ(buffer->BitCount(), c.Bits);
    EXPECT_EQ(buffer->Format()->nChannels, c.Channels);
    // Evaluated from left to right: 16 / 8 * 2 gives 4 bytes for 16-bit stereo.
    EXPECT_EQ(buffer->Format()->nBlockAlign, c.Bits / 8 * c.Channels);
    EXPECT_EQ(buffer->FormatSize(), std::int32_t(sizeof(WAVEFORMATEX)));
    const auto* data = static_cast<const std::uint8_t*>(wave->Data());
    EXPECT_EQ(Bytes(buffer.get()), std::vector<std::uint8_t>(data, data + 4000)) << c.Bits << "/" << c.Channels;
    TQkDSoundTestBuffer seen{};
    Inspectable(buffer.get(), seen);
    EXPECT_EQ(seen.Flags, 0xE0u);
    EXPECT_EQ(seen.Bytes, 4000u);
  }
  // Each buffer was freed at the end of its round, and a freed buffer takes itself off the list of
  // its DirectSound object.
  EXPECT_EQ(sound->BufferCount(), 0);
}

TEST_F(QKSoundsTest, BuffersAreLoadedFromStreamsFilesAndAssignedWaves) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  TOwned<TWave> wave = PatternWave(11025, 16, 2, 1200);
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  stream->WriteBuffer("pad", 3);  // the image starts at the stream's position
  wave->SaveToStream(stream.get());
  std::string file = (std::filesystem::temp_directory_path() / "qksounds-test.wav").string();
  wave->SaveToFile(file);
  // A copy of the samples taken from the wave itself, so all three ways of loading are held
  // against the same source.
  std::vector<std::uint8_t> expected(static_cast<std::uint8_t*>(wave->Data()),
                                     static_cast<std::uint8_t*>(wave->Data()) + 1200);

  TOwned<TDirectSoundBuffer> fromStream = NewOwned<TDirectSoundBuffer>(sound.get());
  // Writing left the position at the end. Going back to 3 skips the padding, so a loader that
  // rewound the stream to 0 would meet "pad" and fail.
  stream->SetPosition(3);
  fromStream->LoadFromStream(stream.get());
  TOwned<TDirectSoundBuffer> fromFile = NewOwned<TDirectSoundBuffer>(sound.get());
  fromFile->LoadFromFile(file);
  TOwned<TDirectSoundBuffer> assigned = NewOwned<TDirectSoundBuffer>(sound.get());
  assigned->Assign(wave.get());
  for (TDirectSoundBuffer* buffer : {fromStream.get(), fromFile.get(), assigned.get()}) {
    EXPECT_EQ(buffer->Format()->nSamplesPerSec, 11025u);
    EXPECT_EQ(Bytes(buffer), expected);
  }
  std::filesystem::remove(file);

  // Nothing readable: the reader's error passes on (the wave it read into
  // is freed) and the buffer keeps what it had.
  TOwned<TMemoryStream> empty = NewOwned<TMemoryStream>();
  EXPECT_THROW(fromStream->LoadFromStream(empty.get()), Exception);
  EXPECT_EQ(Bytes(fromStream.get()), expected);
}

TEST_F(QKSoundsTest, SetSizeTakesTheFocusFlags) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  WAVEFORMATEX format = Pcm(22050, 8, 1);
  struct TCase {
    bool Global, Sticky;
    DWORD Flags;
  } cases[] = {
      {false, false, 0xE0},
      {true, false, 0xE0 | DSBCAPS_GLOBALFOCUS},
      {false, true, 0xE0 | DSBCAPS_STICKYFOCUS},
      {true, true, 0xE0 | DSBCAPS_STICKYFOCUS},  // sticky only
  };
  // The focus settings belong to the DirectSound object and are turned into flags when a buffer is
  // made, so each case sets them first and then makes a new buffer.
  for (const TCase& c : cases) {
    sound->SetGlobalFocus(c.Global);
    sound->SetStickyFocus(c.Sticky);
    TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(sound.get());
    buffer->SetSize(&format, 100);
    TQkDSoundTestBuffer seen{};
    Inspectable(buffer.get(), seen);
    EXPECT_EQ(seen.Flags, c.Flags) << c.Global << c.Sticky;
  }
}

TEST_F(QKSoundsTest, LoadFailuresRaiseAndLeaveNoBuffer) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(sound.get());
  // Before a buffer has been made these calls raise. Lock is different: it returns false in the
  // same state.
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->IBuffer(); }), "IDirectSoundBuffer not made");
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->Play(false); }), "IDirectSoundBuffer not made");
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->Format(); }), "IDirectSoundBuffer not made");

  WAVEFORMATEX format = Pcm(22050, 8, 1);
  // An injected failure is used up by the call it hits. That is why the next SetSize gets as far
  // as the format check and reports DSERR_BADFORMAT instead.
  InjectFailure("IDirectSound::CreateSoundBuffer", DSERR_OUTOFMEMORY);
  // The message names the result and the format it was given.
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->SetSize(&format, 100); }),
            "Sound Buffer cannot be made: DSERR_OUTOFMEMORY, format tag 1, 1 channels, 22050 Hz, 8 bits, block align 1");
  // The result is recorded on both objects: the buffer that was asked and the DirectSound object
  // that made the call.
  EXPECT_EQ(buffer->QKResult(), DSERR_OUTOFMEMORY);
  EXPECT_EQ(sound->QKResult(), DSERR_OUTOFMEMORY);
  // Block align is worked out in whole bytes: 12 / 8 is 1, times 2 channels gives the 2 in the
  // message.
  WAVEFORMATEX twelveBits = Pcm(22050, 12, 2);
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->SetSize(&twelveBits, 100); }),
            "Sound Buffer cannot be made: DSERR_BADFORMAT, format tag 1, 2 channels, 22050 Hz, 12 bits, block align 2");

  std::uint8_t data[100] = {};
  InjectFailure("IDirectSoundBuffer::Lock", DSERR_GENERIC);
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { buffer->LoadFromMemory(&format, data, 100); }),
            "Sound Buffer cannot be locked");
  // The buffer had been created before the lock failed. It is given up again, so a failed load
  // does not leave a buffer with unfilled samples.
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(buffer.get()), nullptr);
  EXPECT_EQ(buffer->Size(), 0);

  // No data: a buffer of that size, left as made (8-bit silence).
  buffer->LoadFromMemory(&format, nullptr, 100);
  // 8-bit PCM is unsigned with its middle at 0x80, so silence is 0x80 and not 0.
  EXPECT_EQ(Bytes(buffer.get()), std::vector<std::uint8_t>(100, 0x80));
}

TEST_F(QKSoundsTest, OneLockAtATimeAcrossTheWrap) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(sound.get());
  void *a = nullptr, *b = nullptr;
  DWORD na = 0, nb = 0;
  EXPECT_FALSE(buffer->Lock(0, 10, a, na, b, nb));  // no interface
  WAVEFORMATEX format = Pcm(22050, 8, 1);
  buffer->LoadFromMemory(&format, nullptr, 1000);

  // 800 + 400 runs 200 bytes past the end of 1000. The first part is therefore 800 to 999 and the
  // second 0 to 199, and the different fill values show which is which.
  ASSERT_TRUE(buffer->Lock(800, 400, a, na, b, nb));
  EXPECT_EQ(na, 200u);
  EXPECT_EQ(nb, 200u);
  std::memset(a, 1, na);
  std::memset(b, 2, nb);
  void *a2 = nullptr, *b2 = nullptr;
  DWORD na2 = 0, nb2 = 0;
  EXPECT_FALSE(buffer->Lock(0, 10, a2, na2, b2, nb2));  // the first lock is kept
  // A refused lock leaves the caller's pointers as they were, so they can be tested for null
  // afterwards.
  EXPECT_EQ(a2, nullptr);
  buffer->UnLock();
  EXPECT_EQ(buffer->QKResult(), DS_OK);
  // Works as a trap: if UnLock reached the library without a lock, the result below would be
  // DSERR_GENERIC.
  InjectFailure("IDirectSoundBuffer::Unlock", DSERR_GENERIC);
  buffer->UnLock();  // no lock held: no call
  EXPECT_EQ(buffer->QKResult(), DS_OK);
  // The trap was not sprung and is still armed. Bytes unlocks the buffer, so it must be cleared
  // before the next line.
  ClearInjectedFailures();

  std::vector<std::uint8_t> bytes = Bytes(buffer.get());
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[199], 2);
  EXPECT_EQ(bytes[200], 0x80);
  EXPECT_EQ(bytes[800], 1);
  EXPECT_EQ(bytes[999], 1);
}

TEST_F(QKSoundsTest, CursorsFollowTheClockOnceOrLooping) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  TOwned<TDirectSoundBuffer> buffer = NewOwned<TDirectSoundBuffer>(sound.get());
  WAVEFORMATEX format = Pcm(22050, 8, 1);  // 22050 bytes a second
  buffer->LoadFromMemory(&format, nullptr, 22050);
  EXPECT_EQ(buffer->Frequency(), 22050u);

  ASSERT_TRUE(buffer->Play(false));
  EXPECT_TRUE(buffer->Playing());
  EXPECT_EQ(buffer->Status(), DSBSTATUS_PLAYING);
  // 100 ms at 22050 bytes a second is 2205 bytes.
  AdvanceClock(100);
  EXPECT_EQ(buffer->Position(), 2205u);
  AdvanceClock(1000);  // past its end: stopped
  EXPECT_FALSE(buffer->Playing());

  // Doubling the frequency makes the cursor run at 44100 bytes a second, so the same samples now
  // last 500 ms.
  buffer->SetFrequency(44100);
  EXPECT_EQ(buffer->Frequency(), 44100u);
  ASSERT_TRUE(buffer->Play(true));
  EXPECT_EQ(buffer->Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  AdvanceClock(2500);
  EXPECT_TRUE(buffer->Playing());
  // 2.5 seconds cover 110250 bytes, which is exactly five rounds of 22050, so the expected
  // position is 0. This also needs Play to start from the beginning after the first run reached
  // its end.
  EXPECT_EQ(buffer->Position(), (44100u * 25 / 10) % 22050);
  buffer->Stop();
  EXPECT_FALSE(buffer->Playing());
  // The buffer is stopped, so the cursor stays where it is put.
  buffer->SetPosition(1000);
  EXPECT_EQ(buffer->Position(), 1000u);

  buffer->SetPan(-2500);
  buffer->SetVolume(-1200);
  EXPECT_EQ(buffer->Pan(), -2500);
  EXPECT_EQ(buffer->Volume(), -1200);
  // DirectSound volumes are attenuations in hundredths of a decibel, with 0 as the loudest. The
  // refused value leaves the earlier one in force.
  buffer->SetVolume(1);  // out of range: recorded, not raised
  EXPECT_EQ(buffer->QKResult(), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Volume(), -1200);
}

TEST_F(QKSoundsTest, DuplicatesShareSamplesButHaveTheirOwnControls) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  TOwned<TWave> wave = PatternWave(22050, 8, 1, 1000);
  TOwned<TDirectSoundBuffer> original = NewOwned<TDirectSoundBuffer>(sound.get());
  original->LoadFromWave(wave.get());
  TOwned<TDirectSoundBuffer> copy = NewOwned<TDirectSoundBuffer>(sound.get());
  // Assigning from another buffer duplicates it: a new interface over the same sample memory,
  // where assigning a wave copies the samples in.
  copy->Assign(original.get());
  ASSERT_NE(TDirectSoundBuffer::IDSBuffer(copy.get()), nullptr);
  EXPECT_NE(TDirectSoundBuffer::IDSBuffer(copy.get()), TDirectSoundBuffer::IDSBuffer(original.get()));
  EXPECT_EQ(Bytes(copy.get()), Bytes(original.get()));
  EXPECT_EQ(copy->Size(), 1000);

  copy->SetVolume(-700);
  copy->SetPan(300);
  ASSERT_TRUE(copy->Play(true));
  AdvanceClock(10);
  EXPECT_EQ(original->Volume(), 0);
  EXPECT_EQ(original->Pan(), 0);
  EXPECT_FALSE(original->Playing());
  // 10 ms at 22050 bytes a second is 220.5, cut to 220.
  EXPECT_EQ(copy->Position(), 220u);

  // The samples outlive the original.
  original.reset();
  std::vector<std::uint8_t> bytes = Bytes(copy.get());
  // Byte 1 of the pattern is 1 * 7 + 3 = 10.
  EXPECT_EQ(bytes[1], 10);

  // A source without a buffer leaves the target without one.
  TOwned<TDirectSoundBuffer> blank = NewOwned<TDirectSoundBuffer>(sound.get());
  copy->Assign(blank.get());
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(copy.get()), nullptr);
  // Armed before blank is loaded, which does no harm: loading creates a buffer and does not
  // duplicate one, so the failure waits for the Assign after it.
  InjectFailure("IDirectSound::DuplicateSoundBuffer", DSERR_OUTOFMEMORY);
  blank->LoadFromWave(wave.get());
  copy->Assign(blank.get());
  // A failed duplication is recorded and not raised, in contrast to a failed SetSize. Callers have
  // to look at the result or the interface.
  EXPECT_EQ(sound->QKResult(), DSERR_OUTOFMEMORY);
  EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(copy.get()), nullptr);

  copy->Assign(nullptr);
  // Null is accepted as a source, but an object that is neither a wave nor a buffer raises the
  // usual conversion error.
  EXPECT_THROW(copy->Assign(sound.get()), EConvertError);
}

// Restores every buffer it has, refilling each with 0x11, as an owner would.
class TRestoringSound : public TDirectSound {
  QK_CLASS(TRestoringSound, TDirectSound)
public:
  using TDirectSound::TDirectSound;
  // Counted on entry, before Raise is looked at, so restores that raise are included.
  int Restores = 0;
  bool Raise = false;

protected:
  ~TRestoringSound() override = default;
  // Runs from inside the call that found its buffer lost. It covers the whole list and not just
  // that buffer, so one loss of all buffers costs one restore.
  void DoRestoreBuffer() override {
    ++Restores;
    if (Raise) throw EDirectSoundError("restore failed");
    for (std::int32_t i = 0; i < BufferCount(); ++i) {
      TDirectSoundBuffer* buffer = Buffer(i);
      // Without a guard in the base class this call would enter DoRestoreBuffer again without end.
      // The count in the test shows that it does not.
      buffer->Play(false);  // still lost: reported, but no second restore
      // Restore gives back the memory but not the samples, so it comes before the lock and the
      // refill.
      buffer->Restore();
      void *a = nullptr, *b = nullptr;
      DWORD na = 0, nb = 0;
      if (buffer->Lock(0, DWORD(buffer->Size()), a, na, b, nb)) {
        std::memset(a, 0x11, na);
        buffer->UnLock();
      }
    }
  }
};

TEST_F(QKSoundsTest, ALostBufferRunsOneRestore) {
  TOwned<TRestoringSound> sound = NewOwned<TRestoringSound>(nullptr);
  WAVEFORMATEX format = Pcm(22050, 8, 1);
  TOwned<TDirectSoundBuffer> first = NewOwned<TDirectSoundBuffer>(sound.get());
  TOwned<TDirectSoundBuffer> second = NewOwned<TDirectSoundBuffer>(sound.get());
  first->LoadFromMemory(&format, nullptr, 100);
  second->LoadFromMemory(&format, nullptr, 100);

  FHooks->LoseBuffers();
  // Asking for the status must not start a restore, as the count on the next line confirms.
  EXPECT_EQ(second->Status(), DSBSTATUS_BUFFERLOST);  // a status is no failure
  EXPECT_EQ(sound->Restores, 0);
  // The refused Play ran the restore, whose calls recorded their own results.
  first->Play(false);
  EXPECT_FALSE(first->Playing());
  EXPECT_EQ(sound->Restores, 1);
  EXPECT_EQ(Bytes(first.get()), std::vector<std::uint8_t>(100, 0x11));
  // The second buffer was not touched by the test, yet it is refilled, because the restore walks
  // every buffer of the object.
  EXPECT_EQ(Bytes(second.get()), std::vector<std::uint8_t>(100, 0x11));
  EXPECT_TRUE(first->Play(false));

  // A restore that raises lets the next lost buffer restore again.
  FHooks->LoseBuffers();
  sound->Raise = true;
  // The exception reaches the caller of Play. It must also clear the mark that a restore is
  // running, or the Play on the second buffer would start none and the count would stay at 2.
  EXPECT_THROW(first->Play(false), EDirectSoundError);
  sound->Raise = false;
  second->Play(false);
  // One from the first loss, one that raised and one that succeeded.
  EXPECT_EQ(sound->Restores, 3);
  EXPECT_TRUE(second->Play(false));
}

// A buffer that writes its name into a log when it is freed.
class TLoggedBuffer : public TDirectSoundBuffer {
  QK_CLASS(TLoggedBuffer, TDirectSoundBuffer)
public:
  // The log is held by reference and written from the destructor, so it must be declared before,
  // and outlive, whatever frees the buffer.
  TLoggedBuffer(TDirectSound* sound, std::string name, std::vector<std::string>& log)
      : TDirectSoundBuffer(sound), FName(std::move(name)), FLog(log) {}

protected:
  ~TLoggedBuffer() override { FLog.push_back(FName); }

private:
  std::string FName;
  std::vector<std::string>& FLog;
};

// Another owner of a buffer (as a stream or a wave item is): it frees its
// buffer when it goes, and learns when the DirectSound object goes first.
class TBufferOwner : public TObject {
  QK_CLASS(TBufferOwner, TObject)
public:
  TBufferOwner(TDirectSound* sound, std::vector<std::string>& log, bool freeOnDetach)
      : FBuffer(New<TLoggedBuffer>(sound, "owned", log)), FFreeOnDetach(freeOnDetach) {
    // The handler is bound to this object, so the buffer must not keep it longer than the owner
    // lives. The destructor sees to that by freeing the buffer.
    FBuffer->OnDetach = Method<&TBufferOwner::BufferDetached>(this);
    WAVEFORMATEX format;
    MakePCMWaveFormatEx(format, 22050, 8, 1);
    FBuffer->LoadFromMemory(&format, nullptr, 100);
  }
  TDirectSoundBuffer* Buffer() const { return FBuffer; }
  int Detaches = 0;

protected:
  // After a detach that already freed the buffer, FBuffer is null and this does nothing.
  ~TBufferOwner() override { Free(FBuffer); }

private:
  // Called while the DirectSound object is being freed. A buffer with this handler is left to its
  // owner; one without it is freed by the DirectSound object.
  void BufferDetached(TDirectSoundBuffer* buffer) {
    EXPECT_EQ(buffer, FBuffer);
    ++Detaches;
    // Frees the buffer from inside its own event, so the caller must not touch the buffer
    // afterwards. Setting the field to null keeps the destructor from freeing it a second time.
    if (FFreeOnDetach) FreeAndNil(FBuffer);
  }

  TDirectSoundBuffer* FBuffer;
  bool FFreeOnDetach;
};

TEST_F(QKSoundsTest, FreeingTheObjectFreesItsOwnBuffersNewestFirst) {
  std::vector<std::string> log;
  TDirectSound* sound = New<TDirectSound>(nullptr);
  WAVEFORMATEX format = Pcm(22050, 8, 1);
  // The pointers are dropped on purpose: with no OnDetach set, the DirectSound object owns these
  // buffers through its list.
  for (const char* name : {"a", "b", "c", "d"}) New<TLoggedBuffer>(sound, name, log)->SetSize(&format, 100);
  // The list is in order of creation, so index 1 is "b".
  Free(sound->Buffer(1));  // freed early by its user: it left the list
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
  EXPECT_EQ(sound->BufferCount(), 3);
  Free(sound);
  // After "b", the remaining a, c, d are freed from the end of the list.
  EXPECT_EQ(log, (std::vector<std::string>{"b", "d", "c", "a"}));
}

TEST_F(QKSoundsTest, EveryBufferIsFreedOnceWhateverGoesFirst) {
  enum TOrder { kOwnerFirst, kSoundFirstOwnerLater, kSoundFirstOwnerFreesAtOnce };
  // Each round has one buffer that belongs to the DirectSound object and one that belongs to
  // another owner, and changes only who goes first.
  for (TOrder order : {kOwnerFirst, kSoundFirstOwnerLater, kSoundFirstOwnerFreesAtOnce}) {
    std::vector<std::string> log;
    TDirectSound* sound = New<TDirectSound>(nullptr);
    WAVEFORMATEX format = Pcm(22050, 8, 1);
    New<TLoggedBuffer>(sound, "own", log)->SetSize(&format, 100);
    TBufferOwner* owner = New<TBufferOwner>(sound, log, order == kSoundFirstOwnerFreesAtOnce);
    ASSERT_EQ(sound->BufferCount(), 2);
    if (order == kOwnerFirst) {
      Free(owner);
      EXPECT_EQ(sound->BufferCount(), 1);
      Free(sound);
    } else {
      // Fetched before the DirectSound object goes. If the owner frees at once this pointer is
      // dangling afterwards, so only the branch for the later owner uses it.
      TDirectSoundBuffer* buffer = owner->Buffer();
      Free(sound);
      EXPECT_EQ(owner->Detaches, 1);
      if (order == kSoundFirstOwnerLater) {
        // Still the owner's: no DirectSound behind it, and calls say so.
        EXPECT_EQ(buffer->DSound(), nullptr);
        EXPECT_EQ(TDirectSoundBuffer::IDSBuffer(buffer), nullptr);
        // The wrapper is still alive here, but detaching has released its interface, so nothing
        // keeps the DirectSound object in memory.
        EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
        void *a = nullptr, *b = nullptr;
        DWORD na = 0, nb = 0;
        EXPECT_FALSE(buffer->Lock(0, 1, a, na, b, nb));
        WAVEFORMATEX again = Pcm(22050, 8, 1);
        // SetSize misses the DirectSound object before it gets to a buffer, hence this message and
        // not the one about IDirectSoundBuffer.
        EXPECT_EQ(MessageOf<EDirectSoundError>([&] { buffer->SetSize(&again, 10); }), "IDirectSound not made");
      }
      Free(owner);
    }
    // The order of freeing differs between the cases, so the log is sorted. A buffer freed twice
    // would show as an extra name and a leaked one as a missing name.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"own", "owned"})) << int(order);
  }
}

}  // namespace
