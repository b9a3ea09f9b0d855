// Capture played back at once: a capture stream bound to an audio stream,
// as a live monitor does. What the output device plays is the capture
// device's bytes in order, and silence where the capture ran dry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "sound/AudioStream.h"
#include "sound/QKSounds.h"
#include "sound/SoundCapture.h"
#include "sound/Wave.h"

namespace {

class LiveCapture : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());

    Sound = NewOwned<TDirectSound>(nullptr);
    ASSERT_EQ(Sound->ISound()->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    Primary = NewOwned<TDirectSoundBuffer>(Sound.get());
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_TRUE(Primary->CreateBuffer(desc));
    WAVEFORMATEX format;
    MakePCMWaveFormatEx(format, 22050, 16, 2);
    ASSERT_TRUE(Primary->SetFormat(&format));

    Capture = NewOwned<TSoundCaptureStream>(nullptr);
    const std::int32_t index = Capture->SupportedFormats()->IndexOf(22050, 16, 2);
    ASSERT_GE(index, 0);
    Capture->SetCaptureFormat(index);
    Capture->Start();
    Audio = NewOwned<TAudioStream>(Sound.get());
    Audio->SetAutoUpdate(false);
    Audio->SetBufferLength(100);
    Audio->SetWaveStream(Capture.get());
  }
  void TearDown() override {
    Audio.reset();
    Capture.reset();
    Primary.reset();
    Sound.reset();
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    UseRealClock();
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }
  // Updates the stream every `step` ms for `ms` ms.
  void PlayFor(int ms, int step) {
    for (int t = 0; t < ms; t += step) {
      AdvanceClock(DWORD(step));
      Audio->Update();
    }
  }
  // What the output device played from the first sound on.
  std::vector<std::uint8_t> PlayedSound() const {
    THostAudioDevice device = FHooks->Device(TDirectSound::IDSound(Sound.get()));
    std::vector<std::uint8_t> played = HeadlessHost().Audio().Played(device);
    auto first = std::find_if(played.begin(), played.end(), [](std::uint8_t b) { return b != 0; });
    EXPECT_EQ((first - played.begin()) % 4, 0) << "the sound starts inside a frame";
    return std::vector<std::uint8_t>(first, played.end());
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  TOwned<TDirectSound> Sound;
  TOwned<TDirectSoundBuffer> Primary;
  TOwned<TSoundCaptureStream> Capture;
  TOwned<TAudioStream> Audio;
};

// Two seconds of the capture generator through a 100 ms buffer updated every
// 20 ms: the output is the captured bytes in order, without a gap.
TEST_F(LiveCapture, TheOutputIsTheCapturedBytesInOrder) {
  Audio->Play();  // fills the buffer: waits for 100 ms of capture
  ASSERT_TRUE(Audio->Playing());
  PlayFor(2000, 20);
  Audio->Stop();
  const std::vector<std::uint8_t> sound = PlayedSound();
  ASSERT_GE(sound.size(), 88200u * 19 / 10);
  for (std::size_t k = 0; k < sound.size(); ++k) {
    ASSERT_EQ(sound[k], THeadlessAudio::GeneratedByte(k)) << "byte " << k;
  }
  EXPECT_GE(Audio->PlayedSize(), std::int64_t(sound.size()) - 88200 / 10);
}

// A capture that delivers 150 ms and then nothing: the output is those bytes
// and then silence, never the buffer's old contents again.
TEST_F(LiveCapture, ACaptureThatRunsDryPlaysSilenceNotOldBytes) {
  THostAudioDevice device = FHooks->Device(Capture->CaptureBuffer());
  std::vector<std::uint8_t> queued(13232);  // 3308 frames, about 150 ms
  for (std::size_t k = 0; k < queued.size(); ++k) queued[k] = std::uint8_t(k % 251 + 1);
  HeadlessHost().Audio().QueueCapture(device, queued);
  Audio->Play();
  PlayFor(1000, 20);
  Audio->Stop();
  const std::vector<std::uint8_t> sound = PlayedSound();
  ASSERT_GE(sound.size(), queued.size() + 88200 / 2);
  auto mismatch = std::mismatch(queued.begin(), queued.end(), sound.begin());
  EXPECT_TRUE(mismatch.first == queued.end()) << "first difference at byte " << (mismatch.first - queued.begin()) << " of "
                                          << sound.size();
  EXPECT_TRUE(std::all_of(sound.begin() + std::ptrdiff_t(queued.size()), sound.end(), [](std::uint8_t b) { return b == 0; }))
      << "old bytes played again";
}

}  // namespace
