// The mixer's samples: conversion, gains, resampling, saturation, ends.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr TMixFormat kMono16{22050, 1, 16};
constexpr TMixFormat kStereo16{22050, 2, 16};

std::vector<BYTE> Samples16(const std::vector<std::int16_t>& values) {
  std::vector<BYTE> bytes(values.size() * 2);
  for (std::size_t i = 0; i < values.size(); ++i) PutLE<std::int16_t>(bytes.data() + i * 2, values[i]);
  return bytes;
}

std::vector<std::int16_t> Values16(const std::vector<BYTE>& bytes) {
  std::vector<std::int16_t> values(bytes.size() / 2);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = GetLE<std::int16_t>(bytes.data() + i * 2);
  return values;
}

TMixVoice Voice(const std::vector<BYTE>& data, TMixFormat format) {
  TMixVoice voice;
  voice.Data = data.data();
  voice.Bytes = DWORD(data.size());
  voice.Format = format;
  return voice;
}

std::vector<std::int16_t> Mix16(std::vector<TMixVoice*> voices, TMixFormat output, DWORD frames) {
  std::vector<BYTE> out(frames * output.FrameBytes());
  MixVoices(voices, output, out.data(), frames);
  return Values16(out);
}

TEST(DSoundMixer, MonoFeedsBothSidesAndVolumeAndPanScaleThem) {
  struct TCase {
    LONG Volume, Pan;
    std::int16_t Left, Right;
  };
  // 10^(-2000/2000) = 0.1 and 10^(-4000/2000) = 0.01: exact in 16-bit units.
  const TCase cases[] = {{0, 0, 10000, 10000},       {-2000, 0, 1000, 1000},   {0, -2000, 10000, 1000},
                         {0, 2000, 1000, 10000},     {-2000, 2000, 100, 1000}, {0, -10000, 10000, 0},
                         {-4000, 0, 100, 100}};
  for (const TCase& c : cases) {
    auto data = Samples16({10000, 10000});
    TMixVoice voice = Voice(data, kMono16);
    voice.Volume = c.Volume;
    voice.Pan = c.Pan;
    EXPECT_EQ(Mix16({&voice}, kStereo16, 1), (std::vector<std::int16_t>{c.Left, c.Right}))
        << "volume " << c.Volume << " pan " << c.Pan;
  }
}

TEST(DSoundMixer, EightAndSixteenBitsConvertBothWays) {
  std::vector<BYTE> eight{200, 0x80, 0};
  TMixVoice voice = Voice(eight, {22050, 1, 8});
  EXPECT_EQ(Mix16({&voice}, kMono16, 3), (std::vector<std::int16_t>{72 * 256, 0, -128 * 256}));

  auto sixteen = Samples16({0x1234, -0x1234, 0});
  TMixVoice wide = Voice(sixteen, kMono16);
  std::vector<BYTE> out(3);
  std::vector<TMixVoice*> voices{&wide};
  MixVoices(voices, {22050, 1, 8}, out.data(), 3);
  EXPECT_EQ(out, (std::vector<BYTE>{0x12 + 128, BYTE(-0x13 + 128), 128}));  // the sum's top byte, floored
}

TEST(DSoundMixer, StereoIntoMonoIsTheMeanOfItsSides) {
  auto data = Samples16({1000, 3000});
  TMixVoice voice = Voice(data, kStereo16);
  EXPECT_EQ(Mix16({&voice}, kMono16, 1), (std::vector<std::int16_t>{2000}));
}

TEST(DSoundMixer, SumsSaturate) {
  auto loud = Samples16({30000, -30000});
  TMixVoice a = Voice(loud, kMono16), b = Voice(loud, kMono16);
  EXPECT_EQ(Mix16({&a, &b}, kMono16, 2), (std::vector<std::int16_t>{32767, -32768}));
  a = Voice(loud, kMono16);
  b = Voice(loud, kMono16);
  std::vector<BYTE> out(2);
  std::vector<TMixVoice*> voices{&a, &b};
  MixVoices(voices, {22050, 1, 8}, out.data(), 2);
  EXPECT_EQ(out, (std::vector<BYTE>{255, 0}));
}

TEST(DSoundMixer, ResamplesByLinearInterpolation) {
  auto data = Samples16({0, 1000});
  // Half the output rate: each source frame, then the point halfway to the next.
  TMixVoice once = Voice(data, {11025, 1, 16});
  EXPECT_EQ(Mix16({&once}, kMono16, 6), (std::vector<std::int16_t>{0, 500, 1000, 1000, 0, 0}));
  EXPECT_FALSE(once.Playing);  // stopped at its end

  TMixVoice looping = Voice(data, {11025, 1, 16});
  looping.Looping = true;
  EXPECT_EQ(Mix16({&looping}, kMono16, 6), (std::vector<std::int16_t>{0, 500, 1000, 500, 0, 500}));
  EXPECT_TRUE(looping.Playing);

  // The buffer's own frequency overrides its format's: twice the rate skips every other frame.
  auto ramp = Samples16({0, 100, 200, 300, 400, 500});
  TMixVoice fast = Voice(ramp, kMono16);
  fast.Frequency = 44100;
  EXPECT_EQ(Mix16({&fast}, kMono16, 4), (std::vector<std::int16_t>{0, 200, 400, 0}));
}

// A 1 kHz tone from sox mixed at -602 hundredths of a decibel (about half
// volume) matches sox's own `vol -6.02dB` of it to within the one unit that
// their roundings of halves may differ by.
TEST(DSoundMixer, HalfVolumeToneMatchesSox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  auto dir = std::filesystem::temp_directory_path() / ("dsound_mixer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string tone = (dir / "tone.raw").string(), half = (dir / "half.raw").string();
  std::string make = "sox -D -n -r 22050 -b 16 -c 1 -e signed-integer -t raw " + tone + " synth 0.05 sine 1000 vol 0.9";
  std::string halve = "sox -D -r 22050 -b 16 -c 1 -e signed-integer -t raw " + tone +
                      " -r 22050 -b 16 -c 1 -e signed-integer -t raw " + half + " vol -6.02dB";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(std::system(halve.c_str()), 0);
  auto read = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), {});
  };
  std::vector<BYTE> source = read(tone);
  std::vector<std::int16_t> expected = Values16(read(half));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(source.size(), 2 * 1103u);

  TMixVoice voice = Voice(source, kMono16);
  voice.Volume = -602;
  std::vector<std::int16_t> mixed = Mix16({&voice}, kMono16, DWORD(expected.size()));
  ASSERT_EQ(mixed.size(), expected.size());
  int worst = 0;
  for (std::size_t i = 0; i < mixed.size(); ++i) worst = std::max(worst, std::abs(mixed[i] - expected[i]));
  EXPECT_LE(worst, 1);
}

// Noise of every depth, layout, rate, gain and ending, mixed into every
// output format in uneven blocks: the output bytes and where each voice
// stands afterwards, hashed, are pinned, so that no sample of the mixer's
// changes unnoticed (the sums saturate often; pans reach both sides).
std::uint64_t Fnv1a(std::uint64_t hash, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const BYTE*>(bytes);
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ at[i]) * 0x100000001B3u;
  return hash;
}

std::uint64_t HashOfRichMix(TMixFormat output) {
  std::uint32_t seed = 12345;
  auto random = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const TMixFormat formats[] = {{11025, 1, 8}, {22050, 2, 16}, {44100, 1, 16}, {48000, 2, 8}, {44100, 2, 16}};
  const DWORD frequencies[] = {0, 31337, 8000, 96000, 0, 44100, 0};
  std::vector<std::vector<BYTE>> data;
  std::vector<TMixVoice> voices;
  for (int i = 0; i < 14; ++i) {
    const TMixFormat& format = formats[i % 5];
    data.emplace_back(std::size_t(1 + random() % 3000) * format.FrameBytes());
    for (BYTE& b : data.back()) b = BYTE(random() >> 24);
    TMixVoice voice = Voice(data.back(), format);
    voice.Frequency = frequencies[i % 7];
    voice.Volume = -LONG(random() % 3000);
    voice.Pan = LONG(random() % 8001) - 4000;
    voice.Looping = i % 3 != 0;
    voice.Position = std::uint64_t(random() % 100) << 30;
    voices.push_back(voice);
  }
  data.emplace_back(std::vector<BYTE>{200});  // a single frame, looping far faster than its rate
  TMixVoice tiny = Voice(data.back(), {11025, 1, 8});
  tiny.Frequency = 100000;
  tiny.Looping = true;
  voices.push_back(tiny);
  std::vector<TMixVoice*> playing;
  for (TMixVoice& voice : voices) playing.push_back(&voice);
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (DWORD frames : {1000u, 37u, 4000u, 1u, 2500u}) {
    std::vector<BYTE> out(frames * output.FrameBytes());
    MixVoices(playing, output, out.data(), frames);
    hash = Fnv1a(hash, out.data(), out.size());
  }
  for (const TMixVoice& voice : voices) {
    hash = Fnv1a(hash, &voice.Position, sizeof voice.Position);
    hash = Fnv1a(hash, &voice.Playing, sizeof voice.Playing);
  }
  return hash;
}

TEST(DSoundMixer, RichMixIsPinned) {
  struct TCase {
    TMixFormat Output;
    std::uint64_t Hash;
  };
  const TCase cases[] = {{{44100, 2, 16}, 12407118410202205176u},
                         {{22050, 1, 16}, 16174033045726315711u},
                         {{22050, 2, 8}, 13648746303039075572u},
                         {{11025, 1, 8}, 2074731123520703531u}};
  for (const TCase& c : cases)
    EXPECT_EQ(HashOfRichMix(c.Output), c.Hash) << c.Output.Rate << " Hz " << c.Output.Channels << " x "
                                                << c.Output.Bits;
}

}  // namespace
