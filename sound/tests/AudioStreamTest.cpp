// Streamed playback over the DirectSound stand-in on the virtual clock: what
// the headless output device played, the buffer's bytes, and the notify
// thread driven by the main thread's synchronised calls.

#include "sound/AudioStream.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Threads.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"

namespace audio_stream_test {

using TBytes = std::vector<std::uint8_t>;

WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, rate, bits, channels);
  return format;
}

// Bytes that are never silence in either sample size: 1 + (i * 7) % 250.
TBytes Pattern(std::size_t size, std::size_t from = 0) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(1 + ((from + i) * 7) % 250);
  return bytes;
}

TOwned<TWave> PatternWave(const WAVEFORMATEX& format, std::int32_t size) {
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(format.nSamplesPerSec, format.wBitsPerSample, format.nChannels);
  wave->SetSize(size);
  TBytes bytes = Pattern(std::size_t(size));
  if (size > 0) std::memcpy(wave->Data(), bytes.data(), bytes.size());
  return wave;
}

TBytes WaveBytes(TWave* wave) {
  const auto* data = static_cast<const std::uint8_t*>(wave->Data());
  return TBytes(data, data + wave->Size());
}

bool AllEqual(const TBytes& bytes, std::size_t from, std::uint8_t value) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// A wave stream of unknown length holding what the test gave it, as a
// capture stream holds what has arrived. Endless: any amount, unwritten.
class TLiveStream : public TCustomWaveStream2 {
  QK_CLASS(TLiveStream, TCustomWaveStream2)
public:
  explicit TLiveStream(const WAVEFORMATEX& format) {
    SetPCMFormat(format.nSamplesPerSec, format.wBitsPerSample, format.nChannels);
  }
  void Add(const TBytes& bytes) { FPending.insert(FPending.end(), bytes.begin(), bytes.end()); }
  bool Endless = false;
  std::int32_t GetFilledSize() override { return Endless ? -1 : std::int32_t(FPending.size()); }
  // Endless reads keep no position: the wave stream's own is 32 bits.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    return Endless ? count : inherited::Read(buffer, count);
  }

protected:
  ~TLiveStream() override = default;
  std::int32_t ReadWave(void* buffer, std::int32_t count) override {
    const std::int32_t n = std::min(count, std::int32_t(FPending.size()));
    std::copy_n(FPending.begin(), n, static_cast<std::uint8_t*>(buffer));
    FPending.erase(FPending.begin(), FPending.begin() + n);
    return n;
  }

private:
  std::deque<std::uint8_t> FPending;
};

// A finite wave stream of pattern bytes whose reads raise once Fail is set.
class TFailingStream : public TCustomWaveStream2 {
  QK_CLASS(TFailingStream, TCustomWaveStream2)
public:
  TFailingStream(const WAVEFORMATEX& format, std::int32_t size) : FSize(size) {
    SetPCMFormat(format.nSamplesPerSec, format.wBitsPerSample, format.nChannels);
  }
  bool Fail = false;
  // Stopped (and its thread switched off and on) by the next read.
  TAudioStream* StopOnRead = nullptr;
  std::int32_t GetSize() override { return FSize; }

protected:
  ~TFailingStream() override = default;
  std::int32_t ReadWave(void* buffer, std::int32_t count) override {
    if (Fail) throw Exception("The device went away");
    if (TAudioStream* audio = std::exchange(StopOnRead, nullptr)) {
      audio->Stop();
      audio->SetAutoUpdate(false);
      audio->SetAutoUpdate(true);
    }
    std::memset(buffer, 1, std::size_t(count));
    return count;
  }

private:
  std::int32_t FSize;
};

// A DirectSound object that counts the runs of its lost-buffer hook.
class TCountingSound : public TDirectSound {
  QK_CLASS(TCountingSound, TDirectSound)
public:
  TCountingSound() : inherited(nullptr) {}
  int Restores = 0;

protected:
  ~TCountingSound() override = default;
  void DoRestoreBuffer() override { ++Restores; }
};

// Keeps the messages of the exceptions the application shows.
struct TShown {
  std::vector<std::string> Messages;
  void Show(TObject*, const std::exception& error) {
    const auto* e = dynamic_cast<const Exception*>(&error);
    Messages.push_back(e ? e->Message : error.what());
  }
};

// A DirectSound object whose output device records what it plays, with the
// primary buffer in a format the test chooses.
class AudioStreamTest : public ::testing::Test {
protected:
  void SetUp() override { Start({&QKSoundsUnit}); }
  void Start(std::initializer_list<const TUnit*> units) {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
    FUnits.emplace(units);
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    Sound = NewOwned<TCountingSound>();
    ASSERT_EQ(Sound->ISound()->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    FPrimary = New<TDirectSoundBuffer>(Sound.get());
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_TRUE(FPrimary->CreateBuffer(desc));
  }
  void TearDown() override {
    Audio.reset();
    Sound.reset();
    ClearInjectedFailures();
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    HeadlessHost().Audio().SetPullPeriod(0);
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }

  // The device plays `format` from now on; Played gives what it played.
  void OutputAs(const WAVEFORMATEX& format) {
    ASSERT_TRUE(FPrimary->SetFormat(&format));
    FDevice = FHooks->Device(TDirectSound::IDSound(Sound.get()));
  }
  TBytes Played() {
    HeadlessHost().Audio().Update();
    return HeadlessHost().Audio().Played(FDevice);
  }
  // An audio stream on the device, updated by hand unless `autoUpdate`.
  TAudioStream* MakeAudio(std::int32_t bufferLength, bool autoUpdate = false) {
    Audio = NewOwned<TAudioStream>(Sound.get());
    Audio->SetAutoUpdate(autoUpdate);
    Audio->SetBufferLength(bufferLength);
    return Audio.get();
  }
  TOwned<TWaveObjectStream> StreamOf(TWave* wave) { return NewOwned<TWaveObjectStream>(wave); }
  // The stream's buffer: the newest on the device.
  TDirectSoundBuffer* StreamBuffer() { return Sound->Buffer(Sound->BufferCount() - 1); }
  TQkDSoundTestBuffer Seen() {
    TQkDSoundTestBuffer seen{};
    EXPECT_TRUE(FHooks->Inspect(TDirectSoundBuffer::IDSBuffer(StreamBuffer()), seen));
    return seen;
  }
  TBytes BufferBytes() {
    TDirectSoundBuffer* buffer = StreamBuffer();
    void *a = nullptr, *b = nullptr;
    DWORD na = 0, nb = 0;
    EXPECT_TRUE(buffer->Lock(0, DWORD(buffer->Size()), a, na, b, nb));
    TBytes bytes(static_cast<std::uint8_t*>(a), static_cast<std::uint8_t*>(a) + na);
    buffer->UnLock();
    return bytes;
  }
  // Update every `step` ms until the stream stops, at most `limit` times;
  // the number of updates made.
  int UpdateUntilStopped(int step, int limit) {
    int updates = 0;
    while (Audio->Playing() && updates < limit) {
      AdvanceClock(std::uint64_t(step));
      Audio->Update();
      ++updates;
    }
    return updates;
  }
  // The main thread runs the notify thread's calls until the stream stops.
  int SynchronizeUntilStopped(int limit) {
    int calls = 0;
    while (Audio->Playing() && calls < limit) {
      CheckSynchronize(INFINITE);
      ++calls;
    }
    return calls;
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  TOwned<TCountingSound> Sound;
  TDirectSoundBuffer* FPrimary = nullptr;
  THostAudioDevice FDevice = 0;
  TOwned<TAudioStream> Audio;
};

const WAVEFORMATEX kStereo16 = Pcm(22050, 16, 2);

// ---------------------------------------------------------------------------
// What the device plays

// A wave of 30000 bytes through a 100 ms buffer (8820 bytes): its samples
// exactly, then silence; the update after its last byte played stops it.
TEST_F(AudioStreamTest, PlaysAWaveLongerThanTheBufferOnceByUpdate) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 30000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  Audio->Play();
  int updatesAtEnd = -1, updates = 0;
  while (Audio->Playing() && updates < 200) {
    AdvanceClock(20);
    Audio->Update();
    ++updates;
    if (updatesAtEnd < 0 && Audio->Position() == wave->Size()) updatesAtEnd = updates;
  }
  ASSERT_FALSE(Audio->Playing());
  EXPECT_EQ(updates, updatesAtEnd + 1) << "it stops one update after the end";
  EXPECT_EQ(Audio->Position(), wave->Size());
  const std::size_t playedWhilePlaying = Played().size();
  EXPECT_EQ(Audio->PlayedSize(), std::int64_t(playedWhilePlaying));
  AdvanceClock(200);
  TBytes played = Played();
  ASSERT_GT(played.size(), 30000u);
  EXPECT_EQ(TBytes(played.begin(), played.begin() + 30000), WaveBytes(wave.get()));
  EXPECT_TRUE(AllEqual(played, 30000, 0));
}

TEST_F(AudioStreamTest, PlaysAWaveLongerThanTheBufferLoopedByUpdate) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 30000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetLooped(true);
  Audio->SetWaveStream(stream.get());
  Audio->Play();
  EXPECT_EQ(UpdateUntilStopped(20, 60), 60) << "a looped stream plays until stopped";
  Audio->Stop();
  TBytes played = Played();
  ASSERT_GT(played.size(), 3 * 30000u);  // 1.2 s: three laps and more
  const TBytes samples = WaveBytes(wave.get());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < played.size(); ++i) wrong += played[i] != samples[i % samples.size()];
  EXPECT_EQ(wrong, 0u);
  AdvanceClock(100);
  EXPECT_TRUE(AllEqual(Played(), played.size(), 0)) << "silence once stopped";
}

// A device that pulls 512 frames (23 ms) at a time, as SDL does, plays the
// wave of a stream whose whole buffer is shorter (10 and 20 ms): the stream
// refills it as the clock runs, between the device's pulls.
TEST_F(AudioStreamTest, BuffersShorterThanTheDevicesPeriodPlayTheirWave) {
  HeadlessHost().Audio().SetPullPeriod(512);
  for (std::int32_t length : {10, 20}) {
    SCOPED_TRACE(length);
    OutputAs(kStereo16);
    const std::size_t before = Played().size();
    TOwned<TWave> wave = PatternWave(kStereo16, 20000);
    TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
    MakeAudio(length)->SetWaveStream(stream.get());
    ASSERT_LT(StreamBuffer()->Size(), 512 * 4);
    Audio->Play();
    UpdateUntilStopped(2, 1000);
    EXPECT_FALSE(Audio->Playing());
    AdvanceClock(100);
    TBytes played = Played();
    const TBytes samples = WaveBytes(wave.get());
    auto start = std::find_if(played.begin() + std::ptrdiff_t(before), played.end(), [](std::uint8_t b) { return b; });
    ASSERT_GE(played.end() - start, std::ptrdiff_t(samples.size()));
    EXPECT_EQ(TBytes(start, start + std::ptrdiff_t(samples.size())), samples);
    EXPECT_TRUE(AllEqual(played, std::size_t(start - played.begin()) + samples.size(), 0));
    Audio.reset();
  }
}

// A cut-off wave ends in a partial frame (16-bit stereo of 3003 bytes):
// each lap plays its 750 whole frames and the next starts on a frame.
TEST_F(AudioStreamTest, ALoopedWaveWithAPartialLastFrameLoopsOnWholeFrames) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 3003);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetLooped(true);
  Audio->SetWaveStream(stream.get());
  Audio->Play();
  UpdateUntilStopped(20, 30);
  Audio->Stop();
  TBytes played = Played();
  ASSERT_GT(played.size(), 10 * 3000u);
  const TBytes samples = WaveBytes(wave.get());
  std::size_t wrong = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (played[i] != samples[i % 3000] && wrong++ == 0) first = i;
  }
  EXPECT_EQ(wrong, 0u) << "from " << first << " of " << played.size();
}

// The notify thread of a 1000 ms buffer wakes every 50 ms and moves the
// virtual clock so; the stream stops itself through the thread's end notice.
TEST_F(AudioStreamTest, PlaysAWaveOnceAndLoopedThroughTheNotifyThread) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 200000);  // longer than the 88200-byte buffer
  const TBytes samples = WaveBytes(wave.get());
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(1000, true)->SetWaveStream(stream.get());
  Audio->Play();
  EXPECT_LT(SynchronizeUntilStopped(200), 200);
  EXPECT_FALSE(Audio->Playing());
  EXPECT_EQ(Audio->Position(), wave->Size());
  AdvanceClock(100);
  TBytes played = Played();
  ASSERT_GT(played.size(), samples.size());
  EXPECT_EQ(TBytes(played.begin(), played.begin() + std::ptrdiff_t(samples.size())), samples);
  EXPECT_TRUE(AllEqual(played, samples.size(), 0));

  // Looped, from the start again, on a new device.
  OutputAs(kStereo16);
  Audio->SetLooped(true);
  Audio->SetPosition(0);
  Audio->Play();
  for (int i = 0; i < 100; ++i) CheckSynchronize(INFINITE);  // 5 s: more than two laps
  EXPECT_TRUE(Audio->Playing());
  // The thread goes first: its next wait may move the clock meanwhile.
  Audio->SetAutoUpdate(false);
  Audio->Stop();
  played = Played();
  ASSERT_GT(played.size(), 2 * samples.size());
  std::size_t wrong = 0, first = 0;
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (played[i] != samples[i % samples.size()] && wrong++ == 0) first = i;
  }
  EXPECT_EQ(wrong, 0u) << "from " << first << " of " << played.size();
}

// ---------------------------------------------------------------------------
// The buffer and the thread's wake-up

TEST_F(AudioStreamTest, BufferOfBufferLengthAndWakeUpEveryQuarterUpTo50Ms) {
  struct TCase {
    std::int32_t BufferLength;
    DWORD Bytes;
    std::int32_t WaitMs;
  };
  for (const TCase& c : {TCase{1000, 88200, 50}, TCase{100, 8820, 25}, TCase{10, 880, 2}}) {
    SCOPED_TRACE(c.BufferLength);
    OutputAs(kStereo16);
    TOwned<TWave> wave = PatternWave(kStereo16, 400000);
    TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
    MakeAudio(c.BufferLength, true)->SetWaveStream(stream.get());
    EXPECT_EQ(Seen().Bytes, c.Bytes);
    EXPECT_EQ(Seen().Flags, 0x100E0u);
    Audio->Play();
    CheckSynchronize(INFINITE);  // the first wake-up's update
    const std::uint64_t frames = std::uint64_t(c.WaitMs) * 22050 / 1000;  // the device opened at Play
    EXPECT_EQ(Audio->Position(), std::int64_t(frames * 4));
    Audio.reset();
  }
  EXPECT_EQ(TSoundNotifyThread::WaitTimeFor(3), 0);
}

TEST_F(AudioStreamTest, BufferTakesTheDevicesFocusFlags) {
  TOwned<TWave> wave = PatternWave(kStereo16, 4000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100);
  Sound->SetGlobalFocus(true);
  Audio->SetWaveStream(stream.get());
  EXPECT_EQ(Seen().Flags, 0x100E0u | DSBCAPS_GLOBALFOCUS);
  Sound->SetStickyFocus(true);
  Audio->SetWaveStream(stream.get());
  EXPECT_EQ(Seen().Flags, 0x100E0u | DSBCAPS_STICKYFOCUS);
}

// Bytes a second x BufferLength div 1000 in 64 bits, capped, in whole
// blocks, at least one block and the smallest buffer.
TEST_F(AudioStreamTest, BufferSizeIsWorkedIn64BitsWithinTheBufferLimits) {
  struct TCase {
    WAVEFORMATEX Format;
    DWORD AverageBytes;  // 0: the format's
    std::int32_t BufferLength;
    DWORD Bytes;
  };
  const WAVEFORMATEX fast = Pcm(100000, 32, 2);  // 800000 bytes a second
  const TCase cases[] = {
      {fast, 0, 10000, 8000000},              // 8e9 before the division
      {fast, 0, 400000, DSBSIZE_MAX - 7},     // capped, whole 8-byte blocks
      {Pcm(22050, 24, 2), 0, 10, 1320},       // 1323 rounded down to 6-byte blocks
      {Pcm(22050, 8, 1), 1, 10, DSBSIZE_MIN}, // at least the smallest buffer
      {Pcm(22050, 24, 2), 1, 10, 6},          // at least one block
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bytes);
    TOwned<TWave> wave = NewOwned<TWave>();
    wave->SetPCMFormat(c.Format.nSamplesPerSec, c.Format.wBitsPerSample, c.Format.nChannels);
    if (c.AverageBytes) wave->Format()->nAvgBytesPerSec = c.AverageBytes;
    wave->SetSize(64);
    TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
    MakeAudio(c.BufferLength)->SetWaveStream(stream.get());
    EXPECT_EQ(Seen().Bytes, c.Bytes);
    Audio.reset();
  }
}

// A stream without a whole format block or without a block size makes no
// buffer, and binding it unbinds what was bound.
TEST_F(AudioStreamTest, AStreamWithoutAUsableFormatIsRefused) {
  TOwned<TWave> good = PatternWave(kStereo16, 4000);
  TOwned<TWaveObjectStream> goodStream = StreamOf(good.get());
  struct TCase {
    const char* Name;
    std::int32_t FormatSize;  // -1: no block
    WORD BlockAlign;
    const char* Reason;       // after "Sound Buffer cannot be made: "
  };
  for (const TCase& c : {TCase{"no format", -1, 4, "no format"}, TCase{"short block", 14, 4, "format block of 14 bytes"},
                         TCase{"no block size", 18, 0, "block align 0"}}) {
    SCOPED_TRACE(c.Name);
    TOwned<TLiveStream> bad = NewOwned<TLiveStream>(kStereo16);
    if (c.FormatSize < 0) bad->SetFormatSize(0);
    if (c.FormatSize > 0) bad->SetFormatSize(c.FormatSize);
    if (bad->Format()) bad->Format()->nBlockAlign = c.BlockAlign;
    MakeAudio(100)->SetWaveStream(goodStream.get());
    EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { Audio->SetWaveStream(bad.get()); }),
              "Sound Buffer cannot be made: " + std::string(c.Reason));
    EXPECT_EQ(Audio->WaveStream(), nullptr);
    EXPECT_EQ(Audio->Size(), 0);
    EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { Audio->Volume(); }), "IDirectSoundBuffer not made");
    Audio.reset();
  }
  // The PCM fields alone (16 bytes) are enough.
  TOwned<TLiveStream> pcm = NewOwned<TLiveStream>(kStereo16);
  pcm->SetFormatSize(16);
  MakeAudio(100)->SetWaveStream(pcm.get());
  EXPECT_EQ(Audio->WaveStream(), pcm.get());
  EXPECT_EQ(Seen().Format.nBlockAlign, 4);
}

TEST_F(AudioStreamTest, WithoutAWaveStream) {
  MakeAudio(100);
  EXPECT_EQ(MessageOf<EAudioStreamError>([&] { Audio->Play(); }), "WaveStream not set");
  EXPECT_EQ(MessageOf<EAudioStreamError>([&] { Audio->SetPosition(0); }), "WaveStream not set");
  EXPECT_EQ(MessageOf<EAudioStreamError>([&] { Audio->Format(); }), "WaveStream not set");
  EXPECT_EQ(MessageOf<EAudioStreamError>([&] { Audio->FormatSize(); }), "WaveStream not set");
  EXPECT_EQ(MessageOf<EDirectSoundBufferError>([&] { Audio->Frequency(); }), "IDirectSoundBuffer not made");
  EXPECT_EQ(Audio->Size(), 0);
  EXPECT_FALSE(Audio->Playing());
  Audio->Update();  // nothing while not playing
  Audio->SetLooped(true);
  EXPECT_TRUE(Audio->Looped());
}

// ---------------------------------------------------------------------------
// Position, looping, stopping

TEST_F(AudioStreamTest, PositionIsClippedAndRoundedToBlocks) {
  TOwned<TWave> wave = PatternWave(kStereo16, 4000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  for (auto [set, got] : {std::pair<std::int64_t, std::int64_t>{1001, 1000}, {4005, 3996}, {-7, 0}, {3999, 3996}}) {
    Audio->SetPosition(set);
    EXPECT_EQ(Audio->Position(), got) << set;
  }
  TOwned<TLiveStream> live = NewOwned<TLiveStream>(kStereo16);
  Audio->SetWaveStream(live.get());
  Audio->SetPosition(1000);
  EXPECT_EQ(Audio->Position(), 0) << "unknown length";
}

// A wave shorter than the buffer: the rest of the buffer is silence, 128
// for 8-bit samples.
TEST_F(AudioStreamTest, AShortWaveIsFollowedBySilence) {
  for (WORD bits : {WORD(8), WORD(16)}) {
    SCOPED_TRACE(bits);
    const WAVEFORMATEX format = Pcm(22050, bits, 1);
    OutputAs(format);
    TOwned<TWave> wave = PatternWave(format, 1000);
    TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
    MakeAudio(100)->SetWaveStream(stream.get());
    Audio->Play();
    TBytes bytes = BufferBytes();
    ASSERT_EQ(bytes.size(), 2205u * bits / 8);
    EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 1000), WaveBytes(wave.get()));
    EXPECT_TRUE(AllEqual(bytes, 1000, bits == 8 ? 128 : 0));
    EXPECT_LE(UpdateUntilStopped(20, 10), 4);
    TBytes played = Played();
    EXPECT_EQ(TBytes(played.begin(), played.begin() + 1000), WaveBytes(wave.get()));
    EXPECT_TRUE(AllEqual(played, 1000, bits == 8 ? 128 : 0));
    Audio.reset();
  }
}

TEST_F(AudioStreamTest, AnEmptyStreamDoesNotPlay) {
  TOwned<TWave> wave = PatternWave(kStereo16, 0);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100, true)->SetWaveStream(stream.get());
  Audio->Play();
  EXPECT_FALSE(Audio->Playing());
  EXPECT_FALSE(CheckSynchronize()) << "no thread";
}

// Turning Looped on while playing fills the buffer again from Position.
TEST_F(AudioStreamTest, LoopedOnWhilePlayingReadsAgainFromPosition) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 12000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  Audio->Play();
  AdvanceClock(30);
  Audio->Update();
  const std::int64_t position = Audio->Position();
  ASSERT_EQ(position, 661 * 4);
  Audio->SetLooped(true);
  EXPECT_EQ(Audio->Position(), position);
  EXPECT_EQ(Seen().PlayCursor, 0u);
  EXPECT_TRUE(Seen().Status & DSBSTATUS_LOOPING);
  const TBytes samples = WaveBytes(wave.get());
  TBytes bytes = BufferBytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], samples[(std::size_t(position) + i) % samples.size()]) << i;
  }
}

// Stop keeps Position and Play goes on from there; Position 0 rewinds.
TEST_F(AudioStreamTest, StopAndPlayResume) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 40000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  Audio->Play();
  UpdateUntilStopped(20, 3);
  Audio->Stop();
  const std::int64_t position = Audio->Position();
  EXPECT_EQ(position, 1323 * 4);
  EXPECT_FALSE(Seen().Status & DSBSTATUS_PLAYING);
  AdvanceClock(500);
  Audio->Play();
  const TBytes samples = WaveBytes(wave.get());
  EXPECT_EQ(BufferBytes(), TBytes(samples.begin() + position, samples.begin() + position + 8820));
  UpdateUntilStopped(20, 200);
  TBytes played = Played();
  // 60 ms of the wave, silence while stopped, then the rest of it.
  EXPECT_EQ(TBytes(played.begin(), played.begin() + position), TBytes(samples.begin(), samples.begin() + position));
  std::size_t resumed = std::size_t(position);
  while (resumed < played.size() && played[resumed] == 0) ++resumed;
  EXPECT_EQ(resumed, std::size_t(position) + 11025 * 4) << "500 ms of silence";
  EXPECT_EQ(TBytes(played.begin() + std::ptrdiff_t(resumed), played.begin() + std::ptrdiff_t(resumed) + 40000 - position),
            TBytes(samples.begin() + position, samples.end()));

  Audio->SetPosition(0);
  EXPECT_EQ(Audio->Position(), 0);
}

TEST_F(AudioStreamTest, AutoUpdateOffWhilePlayingKeepsPlaying) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 100000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100, true)->SetWaveStream(stream.get());
  Audio->Play();
  CheckSynchronize(INFINITE);
  Audio->SetAutoUpdate(false);
  EXPECT_TRUE(Audio->Playing());
  EXPECT_FALSE(CheckSynchronize()) << "the thread is gone";
  const std::int64_t position = Audio->Position();
  AdvanceClock(20);
  EXPECT_EQ(Audio->Position(), position) << "nothing but Update moves it";
  Audio->Update();
  EXPECT_GT(Audio->Position(), position);
  EXPECT_TRUE(Seen().Status & DSBSTATUS_PLAYING);
  // And on again: a new thread.
  Audio->SetAutoUpdate(true);
  CheckSynchronize(INFINITE);
  EXPECT_TRUE(Audio->Playing());
  Audio->Stop();
  EXPECT_FALSE(CheckSynchronize());
}

// A new buffer length makes a new buffer and goes on where it was, with the
// same frequency, pan and volume.
TEST_F(AudioStreamTest, BufferLengthRecreatesTheBufferWhilePlaying) {
  TOwned<TWave> wave = PatternWave(kStereo16, 100000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  Audio->Play();
  UpdateUntilStopped(20, 2);
  Audio->SetFrequency(11025);
  Audio->SetPan(-300);
  Audio->SetVolume(-600);
  const std::int64_t position = Audio->Position();
  Audio->SetBufferLength(5);
  EXPECT_EQ(Audio->BufferLength(), 10);
  EXPECT_EQ(Seen().Bytes, 880u);
  EXPECT_TRUE(Audio->Playing());
  EXPECT_EQ(Audio->Position(), position);
  EXPECT_EQ(Audio->Frequency(), 11025u);
  EXPECT_EQ(Audio->Pan(), -300);
  EXPECT_EQ(Audio->Volume(), -600);
  const TBytes samples = WaveBytes(wave.get());
  EXPECT_EQ(BufferBytes(), TBytes(samples.begin() + position, samples.begin() + position + 880));
}

// ---------------------------------------------------------------------------
// 64-bit counts

TEST_F(AudioStreamTest, PlayedSizeAndPositionGoPast32Bits) {
  OutputAs(Pcm(8000, 8, 1));  // few frames to mix
  TOwned<TLiveStream> live = NewOwned<TLiveStream>(Pcm(100000, 32, 2));
  live->Endless = true;
  MakeAudio(10000)->SetWaveStream(live.get());  // 8,000,000 bytes
  Audio->Play();
  Audio->SetPlayedSize(std::int64_t(INT32_MAX) - 1000);
  AdvanceClock(1);
  EXPECT_EQ(Audio->PlayedSize(), std::int64_t(INT32_MAX) - 1000 + 800);

  // 45 minutes at 800,000 bytes a second.
  while (Audio->Position() <= INT32_MAX) {
    AdvanceClock(9000);
    Audio->Update();
    ASSERT_TRUE(Audio->Playing());
  }
  EXPECT_EQ((Audio->Position() - 800) % 7200000, 0) << "every update read the 9 s that played";
  EXPECT_EQ(Audio->PlayedSize(), std::int64_t(INT32_MAX) - 1000 + Audio->Position());
}

// ---------------------------------------------------------------------------
// Unknown length

// Bytes that arrive in uneven chunks, late but before the cursor has played
// everything written, play without a gap.
TEST_F(AudioStreamTest, UnknownLengthPlaysUnevenArrivalsInOrder) {
  OutputAs(kStereo16);
  TOwned<TLiveStream> live = NewOwned<TLiveStream>(kStereo16);
  const TBytes all = Pattern(60000);
  std::size_t given = 6000;
  live->Add(TBytes(all.begin(), all.begin() + 6000));
  MakeAudio(100)->SetWaveStream(live.get());  // 8820 bytes
  Audio->Play();
  // 20 ms is 1764 bytes; the chunks keep at least a few ahead.
  for (std::size_t chunk : {0u, 0u, 5000u, 1000u, 0u, 3000u, 2528u, 1764u, 1764u, 100u, 3000u}) {
    live->Add(TBytes(all.begin() + std::ptrdiff_t(given), all.begin() + std::ptrdiff_t(given + chunk)));
    given += chunk;
    AdvanceClock(20);
    Audio->Update();
  }
  EXPECT_EQ(Audio->Position(), std::int64_t(given) - 6000);
  UpdateUntilStopped(20, 20);
  Audio->Stop();
  TBytes played = Played();
  ASSERT_GT(played.size(), given);
  EXPECT_EQ(TBytes(played.begin(), played.begin() + std::ptrdiff_t(given)), TBytes(all.begin(), all.begin() + std::ptrdiff_t(given)));
  EXPECT_TRUE(AllEqual(played, given, 0)) << "silence once it ran dry, never old bytes";
}

// A stream that ran dry plays silence; bytes that come later start at the
// cursor and play in order.
TEST_F(AudioStreamTest, UnknownLengthRunningDryPlaysSilenceNotOldBytes) {
  OutputAs(kStereo16);
  TOwned<TLiveStream> live = NewOwned<TLiveStream>(kStereo16);
  const TBytes first = Pattern(3000), later = Pattern(20000, 3000);
  live->Add(first);
  MakeAudio(100)->SetWaveStream(live.get());
  Audio->Play();
  EXPECT_EQ(UpdateUntilStopped(20, 12), 12);  // 240 ms: more than two laps
  live->Add(later);
  EXPECT_EQ(UpdateUntilStopped(20, 20), 20);
  Audio->Stop();
  TBytes played = Played();
  ASSERT_GT(played.size(), 23000u);
  EXPECT_EQ(TBytes(played.begin(), played.begin() + 3000), first);
  std::size_t resumed = 3000;
  while (resumed < played.size() && played[resumed] == 0) ++resumed;
  EXPECT_EQ(resumed, 260u * 22050 / 1000 * 4) << "the later bytes start at the cursor of the next update";
  ASSERT_GE(played.size(), resumed + later.size());
  EXPECT_EQ(TBytes(played.begin() + std::ptrdiff_t(resumed), played.begin() + std::ptrdiff_t(resumed + later.size())), later);
  EXPECT_TRUE(AllEqual(played, resumed + later.size(), 0));
  EXPECT_EQ(Audio->Position(), std::int64_t(later.size()));
}

// ---------------------------------------------------------------------------
// A lost buffer

TEST_F(AudioStreamTest, ALostBufferIsRestoredAndPlaysOnFromPosition) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 40000);
  const TBytes samples = WaveBytes(wave.get());
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100)->SetWaveStream(stream.get());
  Audio->Play();
  UpdateUntilStopped(20, 3);
  const std::int64_t position = Audio->Position();
  FHooks->LoseBuffers();
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, INT_MAX);
  EXPECT_EQ(UpdateUntilStopped(20, 5), 5) << "no error while the device is away";
  EXPECT_EQ(Audio->Position(), position);
  EXPECT_GE(Sound->Restores, 5) << "the device's restore hook ran";
  InjectFailure("IDirectSoundBuffer::Restore", DSERR_BUFFERLOST, 0);
  AdvanceClock(20);
  Audio->Update();
  EXPECT_TRUE(Seen().Status & DSBSTATUS_PLAYING);
  EXPECT_EQ(BufferBytes(), TBytes(samples.begin() + position, samples.begin() + position + 8820));
  UpdateUntilStopped(20, 100);
  EXPECT_FALSE(Audio->Playing());
  TBytes played = Played();
  EXPECT_EQ(TBytes(played.begin(), played.begin() + position), TBytes(samples.begin(), samples.begin() + position));
  std::size_t resumed = std::size_t(position);
  while (resumed < played.size() && played[resumed] == 0) ++resumed;
  EXPECT_EQ(resumed, std::size_t(position) + (3969 - 1323) * 4) << "silence from 60 ms, when it was lost, to 180 ms";
  EXPECT_EQ(TBytes(played.begin() + std::ptrdiff_t(resumed), played.begin() + std::ptrdiff_t(resumed) + 40000 - position),
            TBytes(samples.begin() + position, samples.end()));
}

// ---------------------------------------------------------------------------
// The notify thread's ownership and errors

// Stop after the thread ended by itself but before its end notice ran: the
// thread is freed once (ASan sees a second free).
TEST_F(AudioStreamTest, StopWhileTheEndNoticeIsPending) {
  TOwned<TWave> wave = PatternWave(kStereo16, 4000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100, true)->SetWaveStream(stream.get());
  for (int round = 0; round < 50; ++round) {
    Audio->SetPosition(0);
    Audio->Play();
    int calls = 0;
    while (Audio->Position() < wave->Size() && calls++ < 50) CheckSynchronize(INFINITE);
    CheckSynchronize(INFINITE);  // the update that finds the end ends the thread
    ASSERT_TRUE(Audio->Playing()) << round;
    Audio->Stop();
    EXPECT_FALSE(Audio->Playing());
    EXPECT_FALSE(CheckSynchronize());
  }
}

TEST_F(AudioStreamTest, PlayAndStopManyTimesWithTheThread) {
  TOwned<TWave> wave = PatternWave(kStereo16, 100000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100, true)->SetWaveStream(stream.get());
  for (int round = 0; round < 300; ++round) {
    Audio->Play();
    if (round % 3 == 1) CheckSynchronize(INFINITE);
    if (round % 5 == 2) Audio->SetAutoUpdate(false);
    Audio->Stop();
    Audio->SetAutoUpdate(true);
  }
  EXPECT_FALSE(Audio->Playing());
  // Freed while playing, with the thread running.
  Audio->Play();
  CheckSynchronize(INFINITE);
  Audio.reset();
  EXPECT_FALSE(CheckSynchronize());
}

TEST_F(AudioStreamTest, AnErrorWhileUpdatingStopsAndPassesOn) {
  TOwned<TFailingStream> failing = NewOwned<TFailingStream>(kStereo16, 100000);
  MakeAudio(100)->SetWaveStream(failing.get());
  Audio->Play();
  failing->Fail = true;
  AdvanceClock(20);
  EXPECT_EQ(MessageOf<Exception>([&] { Audio->Update(); }), "The device went away");
  EXPECT_FALSE(Audio->Playing());
  EXPECT_EQ(MessageOf<Exception>([&] { Audio->Play(); }), "The device went away");
  EXPECT_FALSE(Audio->Playing());
}

// Without an application nothing is shown; the thread ends and stops it.
TEST_F(AudioStreamTest, AnErrorInTheThreadStopsTheStream) {
  TOwned<TFailingStream> failing = NewOwned<TFailingStream>(kStereo16, 100000);
  MakeAudio(100, true)->SetWaveStream(failing.get());
  Audio->Play();
  CheckSynchronize(INFINITE);
  failing->Fail = true;
  EXPECT_LE(SynchronizeUntilStopped(5), 2);
  EXPECT_FALSE(Audio->Playing());
}

// Stopping from inside the thread's own update (here the stream's read)
// cannot wait for the thread, which waits for that update: the thread is
// let go and ends by itself.
TEST_F(AudioStreamTest, StoppingFromInsideTheThreadsUpdateLetsTheThreadEnd) {
  TOwned<TFailingStream> stopping = NewOwned<TFailingStream>(kStereo16, 100000);
  MakeAudio(100, true)->SetWaveStream(stopping.get());
  Audio->Play();
  stopping->StopOnRead = Audio.get();
  CheckSynchronize(INFINITE);
  EXPECT_FALSE(Audio->Playing());
  CheckSynchronize(INFINITE);  // the let-go thread's end notice, which touches nothing
  EXPECT_FALSE(Audio->Playing());
  Audio->SetAutoUpdate(false);
  Audio->Play();
  AdvanceClock(20);
  Audio->Update();
  EXPECT_TRUE(Audio->Playing());
}

// With an application the error is shown through its exception display,
// once. (The thread is freed by Stop here, after the error ended it: a
// thread that frees itself may still be waking the application's message
// loop while the application goes.)
class AudioStreamWithApplication : public AudioStreamTest {
protected:
  void SetUp() override { Start({&FormsUnit, &QKSoundsUnit}); }
};

TEST_F(AudioStreamWithApplication, AnErrorInTheThreadIsShown) {
  TShown shown;
  Application->SetOnException(Method<&TShown::Show>(&shown));
  TOwned<TFailingStream> failing = NewOwned<TFailingStream>(kStereo16, 100000);
  MakeAudio(100, true)->SetWaveStream(failing.get());
  Audio->Play();
  CheckSynchronize(INFINITE);
  failing->Fail = true;
  CheckSynchronize(INFINITE);
  EXPECT_EQ(shown.Messages, std::vector<std::string>{"The device went away"});
  Audio->Stop();
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_EQ(shown.Messages.size(), 1u);
  Application->SetOnException(nullptr);
}

// The DirectSound object freed first takes the buffer's interface; the
// stream stops and holds nothing.
TEST_F(AudioStreamTest, TheDeviceFreedFirst) {
  TOwned<TWave> wave = PatternWave(kStereo16, 100000);
  TOwned<TWaveObjectStream> stream = StreamOf(wave.get());
  MakeAudio(100, true)->SetWaveStream(stream.get());
  Audio->Play();
  CheckSynchronize(INFINITE);
  Sound.reset();
  EXPECT_FALSE(Audio->Playing());
  EXPECT_EQ(Audio->WaveStream(), nullptr);
  EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0);
  EXPECT_EQ(MessageOf<EDirectSoundError>([&] { Audio->SetWaveStream(stream.get()); }), "IDirectSound not made");
}

// ---------------------------------------------------------------------------
// The file stream

class AudioFileStreamTest : public AudioStreamTest {
protected:
  void SetUp() override {
    AudioStreamTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "audio_stream_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    File.reset();
    AudioStreamTest::TearDown();
    std::filesystem::remove_all(FDir);
  }
  std::filesystem::path FDir;
  TOwned<TAudioFileStream> File;
};

TEST_F(AudioFileStreamTest, PlaysAFileAndRefusesWhatIsNotOne) {
  OutputAs(kStereo16);
  TOwned<TWave> wave = PatternWave(kStereo16, 20000);
  const std::string good = (FDir / "good.wav").string(), text = (FDir / "text.wav").string();
  wave->SaveToFile(good);
  {
    TOwned<TFileStream> out = NewOwned<TFileStream>(text, fmCreate);
    out->WriteBuffer("not a wave at all, only text", 28);
  }
  File = NewOwned<TAudioFileStream>(Sound.get());
  File->SetAutoUpdate(false);
  File->SetFileName(good);
  EXPECT_EQ(File->FileName(), good);
  EXPECT_EQ(File->Size(), 20000);
  File->Play();
  while (File->Playing()) {
    AdvanceClock(100);
    File->Update();
  }
  TBytes played = Played();
  EXPECT_EQ(TBytes(played.begin(), played.begin() + 20000), WaveBytes(wave.get()));

  for (const std::string& bad : {text, (FDir / "missing.wav").string()}) {
    SCOPED_TRACE(bad);
    File->SetFileName(good);
    EXPECT_THROW(File->SetFileName(bad), Exception);
    EXPECT_EQ(File->FileName(), "");
    EXPECT_EQ(File->WaveStream(), nullptr);
  }
  File->SetFileName(good);
  File->Play();
  File->SetFileName("");
  EXPECT_FALSE(File->Playing());
  EXPECT_EQ(File->WaveStream(), nullptr);
  File->SetFileName(good);
  File->Play();  // freed while playing its own file
}

}  // namespace audio_stream_test
