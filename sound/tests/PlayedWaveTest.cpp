// What a headless output device played, written as a wave file and checked
// with sox: the sound of the DirectSound stand-in as a person would hear it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/dsound/DSoundTestHooks.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/Clock.h"
#include "sound/QKSounds.h"
#include "sound/Wave.h"
#include "sound/tests/SoxRun.h"

namespace played_wave_test {

// Writes every byte the headless device `device` played (it was opened
// while recording) as a wave file of `format`, the format it played.
void SavePlayedWave(THostAudioDevice device, const WAVEFORMATEX& format, const std::string& fileName) {
  std::vector<std::uint8_t> played = HeadlessHost().Audio().Played(device);
  TOwned<TWave> wave = NewOwned<TWave>();
  wave->SetPCMFormat(format.nSamplesPerSec, format.wBitsPerSample, format.nChannels);
  wave->SetSize(std::int32_t(played.size()));
  std::memcpy(wave->Data(), played.data(), played.size());
  wave->SaveToFile(fileName);
}

WAVEFORMATEX Pcm(DWORD rate, WORD bits, WORD channels) {
  WAVEFORMATEX format;
  MakePCMWaveFormatEx(format, rate, bits, channels);
  return format;
}

std::vector<std::uint8_t> FrameBytes16(std::int16_t left, std::int16_t right, int frames) {
  std::vector<std::uint8_t> bytes(std::size_t(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    PutLE<std::int16_t>(bytes.data() + i * 4, left);
    PutLE<std::int16_t>(bytes.data() + i * 4 + 2, right);
  }
  return bytes;
}

class PlayedWave : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    HeadlessHost().Audio().SetRecording(true);
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKSoundsUnit});
    FHooks.emplace(LoadLibraryA("DSound.dll"));
    ASSERT_TRUE(FHooks->Found());
    std::string pattern = (std::filesystem::temp_directory_path() / "played_wave_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    FUnits.reset();
    HeadlessHost().Audio().SetRecording(false);
    UseRealClock();
    if (!FDir.empty()) std::filesystem::remove_all(FDir);
    EXPECT_EQ(TDSoundTestHooks::LiveObjects(), 0) << "DirectSound objects left alive";
  }
  std::string Quoted(const std::string& path) const { return "'" + path + "'"; }

  std::optional<TUnitScope> FUnits;
  std::optional<TDSoundTestHooks> FHooks;
  std::filesystem::path FDir;
};

// Two voices on a 22050 Hz 16-bit stereo device for a tenth of a second: a
// looping 16-bit stereo one of (1000, -1000) and an 8-bit mono one of +4096
// played once for its 441 frames. The file holds exactly what was played.
TEST_F(PlayedWave, TwoVoicesWrittenAsAWaveFileThatSoxReads) {
  TOwned<TDirectSound> sound = NewOwned<TDirectSound>(nullptr);
  ASSERT_EQ(sound->ISound()->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  TOwned<TDirectSoundBuffer> primary = NewOwned<TDirectSoundBuffer>(sound.get());
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  ASSERT_TRUE(primary->CreateBuffer(desc));
  const WAVEFORMATEX output = Pcm(22050, 16, 2);
  ASSERT_TRUE(primary->SetFormat(&output));

  WAVEFORMATEX stereo16 = Pcm(22050, 16, 2), mono8 = Pcm(22050, 8, 1);
  TOwned<TDirectSoundBuffer> looping = NewOwned<TDirectSoundBuffer>(sound.get());
  std::vector<std::uint8_t> tone = FrameBytes16(1000, -1000, 100);
  looping->LoadFromMemory(&stereo16, tone.data(), std::int32_t(tone.size()));
  TOwned<TDirectSoundBuffer> once = NewOwned<TDirectSoundBuffer>(sound.get());
  std::vector<std::uint8_t> step(441, 0x90);
  once->LoadFromMemory(&mono8, step.data(), std::int32_t(step.size()));
  ASSERT_TRUE(looping->Play(true));
  ASSERT_TRUE(once->Play(false));
  AdvanceClock(100);
  EXPECT_FALSE(once->Playing());  // the device caught up: the once voice has ended

  THostAudioDevice device = FHooks->Device(TDirectSound::IDSound(sound.get()));
  std::vector<std::uint8_t> expected = FrameBytes16(5096, 3096, 441);
  std::vector<std::uint8_t> after = FrameBytes16(1000, -1000, 2205 - 441);
  expected.insert(expected.end(), after.begin(), after.end());
  ASSERT_EQ(HeadlessHost().Audio().Played(device), expected);

  const std::string file = (FDir / "played.wav").string();
  SavePlayedWave(device, output, file);
  // Back byte for byte through the library's reader.
  TOwned<TWaveFileStream> in = NewOwned<TWaveFileStream>(file, fmOpenRead | fmShareDenyWrite);
  in->Open(false);
  std::vector<std::uint8_t> read(std::size_t(in->GetSize()));
  in->ReadBuffer(read.data(), std::int32_t(read.size()));
  EXPECT_EQ(read, expected);

  if (!SoxFound()) GTEST_SKIP() << "sox was not found when the build was configured: the file is not checked with it";
  EXPECT_EQ(RunSox("--i -r " + Quoted(file)), "22050");
  EXPECT_EQ(RunSox("--i -c " + Quoted(file)), "2");
  EXPECT_EQ(RunSox("--i -b " + Quoted(file)), "16");
  EXPECT_EQ(RunSox("--i -s " + Quoted(file)), "2205");

  // And as sox reads the samples.
  const std::string raw = (FDir / "played.raw").string();
  ASSERT_EQ(RunSox(Quoted(file) + " -t raw " + Quoted(raw)), "");
  TOwned<TFileStream> rawFile = NewOwned<TFileStream>(raw, fmOpenRead);
  std::vector<std::uint8_t> bySox(std::size_t(rawFile->Size()));
  rawFile->ReadBuffer(bySox.data(), std::int32_t(bySox.size()));
  EXPECT_EQ(bySox, expected);
}

}  // namespace played_wave_test
