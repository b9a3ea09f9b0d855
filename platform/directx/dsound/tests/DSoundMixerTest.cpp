// The mixer's samples: conversion, gains, resampling, saturation, ends.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/rtl/ByteOrder.h"

namespace dsound_mixer_test {

// Each test wraps raw sample bytes in voices, runs MixVoices over them and compares the decoded
// output with values worked out by hand, with a tone from sox, or with pinned hashes. The helpers
// that encode samples, build voices and decode output sit between the tests. Mixing moves a
// voice's Position and can clear Playing, so a test that mixes the same samples again from the
// start builds its voices anew.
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

// The voice points into `data` without copying it, so the vector must outlive the voice and keep
// its size. Frequency, volume, pan and looping stay at their defaults: the format's own rate, full
// gain on both sides, played once.
TMixVoice Voice(const std::vector<BYTE>& data, TMixFormat format) {
  TMixVoice voice;
  voice.Data = data.data();
  voice.Bytes = DWORD(data.size());
  voice.Format = format;
  return voice;
}

// `voices` is a named, mutable vector because a std::span<TMixVoice*> cannot be made from a
// temporary or const one. The pointers lead to the caller's voices, which therefore come back
// moved on.
std::vector<std::int16_t> Mix16(std::vector<TMixVoice*> voices, TMixFormat output, DWORD frames) {
  std::vector<BYTE> out(frames * output.FrameBytes());
  MixVoices(voices, output, out.data(), frames);
  return Values16(out);
}

TEST(DSoundMixer, MonoFeedsBothSidesAndVolumeAndPanScaleThem) {
  // Volume and pan multiply: volume -2000 with pan 2000 gives the left side 10000 * 0.1 * 0.1 =
  // 100 and the right 10000 * 0.1 = 1000. A pan of -10000 scales the right by 10^-5, and the
  // resulting 0.1 rounds to 0.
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
  // 0x80 is the silent level of unsigned 8-bit samples; 200 lies 72 above it and 0 lies 128 below,
  // which widens to exactly -32768.
  std::vector<BYTE> eight{200, 0x80, 0};
  TMixVoice voice = Voice(eight, {22050, 1, 8});
  EXPECT_EQ(Mix16({&voice}, kMono16, 3), (std::vector<std::int16_t>{72 * 256, 0, -128 * 256}));

  // Narrowing floors instead of truncating: -0x1234 is -4660, and -4660 >> 8 is -19 (-0x13),
  // stored as 109. Truncation would give -18 and 110.
  auto sixteen = Samples16({0x1234, -0x1234, 0});
  TMixVoice wide = Voice(sixteen, kMono16);
  std::vector<BYTE> out(3);
  std::vector<TMixVoice*> voices{&wide};
  MixVoices(voices, {22050, 1, 8}, out.data(), 3);
  EXPECT_EQ(out, (std::vector<BYTE>{0x12 + 128, BYTE(-0x13 + 128), 128}));  // the sum's top byte, floored
}

TEST(DSoundMixer, StereoIntoMonoIsTheMeanOfItsSides) {
  // One stereo frame, left 1000 and right 3000, not two mono ones.
  auto data = Samples16({1000, 3000});
  TMixVoice voice = Voice(data, kStereo16);
  EXPECT_EQ(Mix16({&voice}, kMono16, 1), (std::vector<std::int16_t>{2000}));
}

TEST(DSoundMixer, SumsSaturate) {
  auto loud = Samples16({30000, -30000});
  TMixVoice a = Voice(loud, kMono16), b = Voice(loud, kMono16);
  // The sums are 60000 and -60000. They must stay whole until stored; 16-bit addition would wrap
  // 60000 to -5536.
  EXPECT_EQ(Mix16({&a, &b}, kMono16, 2), (std::vector<std::int16_t>{32767, -32768}));
  // The mix above moved both voices to their end, so they are rebuilt to sound again. Into 8 bits
  // the sums give (60000 >> 8) + 128 = 362, stored as 255, and -235 + 128 = -107, stored as 0.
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
  // The step is 11025 / 22050 = 0.5, so the positions are 0, 0.5, 1, 1.5 and then the end at 2. At
  // 1.5 there is no next frame and the last one is held, giving the second 1000; from 2 on the
  // voice adds nothing.
  EXPECT_EQ(Mix16({&once}, kMono16, 6), (std::vector<std::int16_t>{0, 500, 1000, 1000, 0, 0}));
  EXPECT_FALSE(once.Playing);  // stopped at its end

  TMixVoice looping = Voice(data, {11025, 1, 16});
  looping.Looping = true;
  // At position 1.5 the next frame is the loop's first, so the value is halfway from 1000 back to
  // 0. Position 2 then wraps to 0.
  EXPECT_EQ(Mix16({&looping}, kMono16, 6), (std::vector<std::int16_t>{0, 500, 1000, 500, 0, 500}));
  EXPECT_TRUE(looping.Playing);

  // The buffer's own frequency overrides its format's: twice the rate skips every other frame.
  auto ramp = Samples16({0, 100, 200, 300, 400, 500});
  TMixVoice fast = Voice(ramp, kMono16);
  fast.Frequency = 44100;
  // The step is 2, so frames 0, 2 and 4 are heard and position 6 is already the end.
  EXPECT_EQ(Mix16({&fast}, kMono16, 4), (std::vector<std::int16_t>{0, 200, 400, 0}));
}

// Samples of `bits` bits (16, 24 or 32), signed little-endian, 24-bit ones in three bytes.
std::vector<BYTE> SamplesOf(WORD bits, const std::vector<std::int64_t>& values) {
  const std::size_t size = bits / 8;
  std::vector<BYTE> bytes(values.size() * size);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Converting to unsigned first makes a negative value two's complement, so its low bytes are
    // the sample: -1 at 24 bits becomes FF FF FF.
    for (std::size_t b = 0; b < size; ++b) bytes[i * size + b] = BYTE(std::uint64_t(values[i]) >> (8 * b));
  }
  return bytes;
}

std::vector<std::int64_t> ValuesOf(WORD bits, const std::vector<BYTE>& bytes) {
  const std::size_t size = bits / 8;
  std::vector<std::int64_t> values(bytes.size() / size);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint64_t value = 0;
    for (std::size_t b = 0; b < size; ++b) value |= std::uint64_t(bytes[i * size + b]) << (8 * b);
    // Flipping the sign bit and subtracting its weight extends the sign at any width. For 24 bits,
    // 0xFFFFFF ^ 0x800000 = 0x7FFFFF, less 0x800000 gives -1.
    const std::uint64_t sign = std::uint64_t(1) << (bits - 1);
    values[i] = std::int64_t(value ^ sign) - std::int64_t(sign);  // sign-extended
  }
  return values;
}

// Reads the output as signed, so it suits 16, 24 and 32-bit formats but not unsigned 8-bit output.
std::vector<std::int64_t> MixOf(std::vector<TMixVoice*> voices, TMixFormat output, DWORD frames) {
  std::vector<BYTE> out(frames * output.FrameBytes());
  MixVoices(voices, output, out.data(), frames);
  return ValuesOf(output.Bits, out);
}

constexpr std::int64_t kMax24 = 0x7FFFFF, kMin24 = -0x800000, kMax32 = INT32_MAX, kMin32 = INT32_MIN;

// Deep voices and deep outputs, sample by sample: into 16 bits a voice keeps
// its top 16 bits (floored), into 24 and 32 bits the mix works in 24-bit
// units and 32-bit output is that times 256. Each voice is played once to its
// end, so its last frame comes through the mixer's end-of-voice path.
TEST(DSoundMixer, TwentyFourAndThirtyTwoBitSamplesMixSampleBySample) {
  struct TCase {
    const char* What;
    TMixFormat Voice;
    std::vector<std::int64_t> Samples;
    TMixFormat Output;
    std::vector<std::int64_t> Expected;
  };
  // Negative values show the flooring: -0x234567 >> 8 is -0x2346, and -0x12345678 >> 8 is
  // -0x123457, which 32-bit output stores as -0x12345700. In the mean case, 0x100 becomes 1 in
  // 24-bit units and the expected (0x123456 + 1) / 2 drops the half. In the half-rate case the
  // midpoint 0x180000.5 rounds up to 0x180001.
  const TCase cases[] = {
      {"24 mono into 16 mono", {22050, 1, 24}, {0x123456, -0x234567, kMax24, kMin24},
       {22050, 1, 16}, {0x1234, -0x2346, 0x7FFF, -0x8000}},
      {"32 stereo into 16 stereo", {22050, 2, 32}, {0x12345678, -0x12345678, kMax32, kMin32},
       {22050, 2, 16}, {0x1234, -0x1235, 0x7FFF, -0x8000}},
      {"24 stereo into 24 stereo", {22050, 2, 24}, {0x123456, -0x234567, kMax24, kMin24, 1, -1},
       {22050, 2, 24}, {0x123456, -0x234567, kMax24, kMin24, 1, -1}},
      {"32 mono into 32 mono", {22050, 1, 32}, {0x12345678, -0x12345678, kMax32, kMin32},
       {22050, 1, 32}, {0x12345600, -0x12345700, 0x7FFFFF00, kMin32}},
      {"24 mono into 32 stereo", {22050, 1, 24}, {0x123456, -1},
       {22050, 2, 32}, {0x12345600, 0x12345600, -0x100, -0x100}},
      {"32 stereo into 24 mono: the mean", {22050, 2, 32}, {0x12345678, 0x100, -0x200, -0x400},
       {22050, 1, 24}, {(0x123456 + 1) / 2, -3}},
      {"16 stereo into 24 stereo", {22050, 2, 16}, {0x1234, -0x1234, 0x7FFF, -0x8000},
       {22050, 2, 24}, {0x123400, -0x123400, 0x7FFF00, -0x800000}},
      {"8 mono into 32 mono", {22050, 1, 8}, {0xFF, 0x80, 0x00},
       {22050, 1, 32}, {0x7F000000, 0, kMin32}},
      {"24 mono at half the rate into 24 mono", {11025, 1, 24}, {0x100000, 0x200001},
       {22050, 1, 24}, {0x100000, 0x180001, 0x200001, 0x200001, 0, 0}},
  };
  for (const TCase& c : cases) {
    std::vector<BYTE> data;
    if (c.Voice.Bits == 8) {
      for (std::int64_t v : c.Samples) data.push_back(BYTE(v));
    } else {
      data = SamplesOf(c.Voice.Bits, c.Samples);
    }
    TMixVoice voice = Voice(data, c.Voice);
    // Expected counts samples, not frames: six values of stereo output are three frames. Where it
    // asks for more frames than the voice has, the trailing zeros check the silence after its end.
    DWORD frames = DWORD(c.Expected.size() / c.Output.Channels);
    EXPECT_EQ(MixOf({&voice}, c.Output, frames), c.Expected) << c.What;
  }
}

// Gains apply in the output's units; sums saturate at the output format's range.
TEST(DSoundMixer, DeepSumsSaturateAtTheirFormatsRange) {
  // Both sets are the same levels in 24-bit units (0x60000000 >> 8 = 0x600000). Doubled, the first
  // two pass the range at 0xC00000 either way, while the third reaches 0x200000 and must come
  // through unclipped.
  auto loud24 = SamplesOf(24, {0x600000, -0x600000, 0x100000});
  auto loud32 = SamplesOf(32, {0x60000000, -0x60000000, 0x10000000});
  struct TCase {
    WORD VoiceBits, OutputBits;
    std::vector<std::int64_t> Expected;
  };
  const TCase cases[] = {{24, 24, {kMax24, kMin24, 0x200000}}, {24, 32, {kMax32, kMin32, 0x20000000}},
                         {24, 16, {0x7FFF, -0x8000, 0x2000}},   {32, 32, {kMax32, kMin32, 0x20000000}},
                         {32, 24, {kMax24, kMin24, 0x200000}},   {32, 16, {0x7FFF, -0x8000, 0x2000}}};
  for (const TCase& c : cases) {
    const auto& data = c.VoiceBits == 24 ? loud24 : loud32;
    TMixVoice a = Voice(data, {22050, 1, c.VoiceBits}), b = Voice(data, {22050, 1, c.VoiceBits});
    EXPECT_EQ(MixOf({&a, &b}, {22050, 1, c.OutputBits}, 3), c.Expected) << c.VoiceBits << " into " << c.OutputBits;
  }
  // A tenth of full volume: 0x100000 * 0.1 = 104857.6, rounded to 104858 in 24-bit units.
  TMixVoice quiet = Voice(loud24, {22050, 1, 24});
  quiet.Volume = -2000;
  EXPECT_EQ(MixOf({&quiet}, {22050, 1, 24}, 3), (std::vector<std::int64_t>{629146, -629146, 104858}));
  quiet = Voice(loud24, {22050, 1, 24});
  quiet.Volume = -2000;
  // Rounding comes before the scaling to 32 bits: 6291456 * 0.1 = 629145.6 becomes 629146, and
  // that is multiplied by 256.
  EXPECT_EQ(MixOf({&quiet}, {22050, 1, 32}, 3), (std::vector<std::int64_t>{629146 * 256, -629146 * 256, 104858 * 256}));
}

// Hundreds of full-scale voices saturate instead of overflowing the sums.
TEST(DSoundMixer, ManyFullScaleVoicesSaturate) {
  auto loudest = SamplesOf(32, {INT32_MAX, INT32_MIN});
  // At full scale 256 voices still fit a 32-bit sum in 24-bit units, as 256 * 0x7FFFFF is just
  // under 2^31. With 300 the total is about 2.5 * 10^9, so a plain 32-bit addition would overflow.
  // The copies share one block of samples.
  std::vector<TMixVoice> voices(300, Voice(loudest, {22050, 1, 32}));
  std::vector<TMixVoice*> all;
  for (TMixVoice& v : voices) all.push_back(&v);
  EXPECT_EQ(MixOf(all, {22050, 1, 32}, 2), (std::vector<std::int64_t>{kMax32, kMin32}));
}

// A 1 kHz tone from sox mixed at -602 hundredths of a decibel (about half
// volume) matches sox's own `vol -6.02dB` of it to within the one unit that
// their roundings of halves may differ by.
TEST(DSoundMixer, HalfVolumeToneMatchesSox) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox not installed";
  // The process id keeps test runs going on at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("dsound_mixer_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string tone = (dir / "tone.raw").string(), half = (dir / "half.raw").string();
  // -D turns off sox's dither, whose noise would spoil a comparison to within one unit. Raw files
  // have no header, so rate, depth, channels and encoding are spelled out for each file.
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
  // 0.05 s at 22050 Hz is 1102.5 frames, which sox makes 1103, each of two bytes.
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
  // Takes the running hash and returns the new one, so calls chain and their order counts. The
  // multiplication wraps modulo 2^64.
  const auto* at = static_cast<const BYTE*>(bytes);
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ at[i]) * 0x100000001B3u;
  return hash;
}

std::uint64_t HashOfRichMix(TMixFormat output) {
  std::uint32_t seed = 12345;
  // A fixed seed and 32-bit wraparound give the same sequence on each run. Adding, removing or
  // reordering a call shifts all later values and so changes the pinned hashes.
  auto random = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const TMixFormat formats[] = {{11025, 1, 8}, {22050, 2, 16}, {44100, 1, 16}, {48000, 2, 8}, {44100, 2, 16}};
  const DWORD frequencies[] = {0, 31337, 8000, 96000, 0, 44100, 0};
  std::vector<std::vector<BYTE>> data;
  std::vector<TMixVoice> voices;
  for (int i = 0; i < 14; ++i) {
    const TMixFormat& format = formats[i % 5];
    // Between 1 and 3000 frames. When `data` grows, its inner vectors are moved but their sample
    // storage stays where it is, so the Data pointers of earlier voices remain valid.
    data.emplace_back(std::size_t(1 + random() % 3000) * format.FrameBytes());
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    for (BYTE& b : data.back()) b = BYTE(random() >> 24);
    TMixVoice voice = Voice(data.back(), format);
    voice.Frequency = frequencies[i % 7];
    voice.Volume = -LONG(random() % 3000);
    voice.Pan = LONG(random() % 8001) - 4000;
    voice.Looping = i % 3 != 0;
    // In 32.32 fixed point 1 << 30 is a quarter of a frame, so voices start at 0 to 24.75 frames,
    // often between two frames.
    voice.Position = std::uint64_t(random() % 100) << 30;
    voices.push_back(voice);
  }
  data.emplace_back(std::vector<BYTE>{200});  // a single frame, looping far faster than its rate
  TMixVoice tiny = Voice(data.back(), {11025, 1, 8});
  // At 44100 Hz output the step is 100000 / 44100, about 2.27 frames, so this one-frame loop
  // passes its end more than once for each output frame.
  tiny.Frequency = 100000;
  tiny.Looping = true;
  voices.push_back(tiny);
  std::vector<TMixVoice*> playing;
  // The pointers are taken once `voices` is complete, since a later push_back could move its
  // elements.
  for (TMixVoice& voice : voices) playing.push_back(&voice);
  std::uint64_t hash = 0xCBF29CE484222325u;
  // Positions carry over from block to block, so an error at a block's edge changes the hash.
  // Blocks of 1 and 37 frames put such edges at odd places.
  for (DWORD frames : {1000u, 37u, 4000u, 1u, 2500u}) {
    std::vector<BYTE> out(frames * output.FrameBytes());
    MixVoices(playing, output, out.data(), frames);
    hash = Fnv1a(hash, out.data(), out.size());
  }
  for (const TMixVoice& voice : voices) {
    // Position is hashed as it lies in memory, so the pinned values hold for a little-endian host.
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
  // These outputs are 8 and 16 bits deep, at several rates and in mono and stereo. An intended
  // change to rounding, gains or interpolation alters the hashes, which must then be pinned again;
  // the tests with worked values help tell such a change from a mistake.
  const TCase cases[] = {{{44100, 2, 16}, 12407118410202205176u},
                         {{22050, 1, 16}, 16174033045726315711u},
                         {{22050, 2, 8}, 13648746303039075572u},
                         {{11025, 1, 8}, 2074731123520703531u}};
  for (const TCase& c : cases)
    EXPECT_EQ(HashOfRichMix(c.Output), c.Hash) << c.Output.Rate << " Hz " << c.Output.Channels << " x "
                                                << c.Output.Bits;
}

}  // namespace dsound_mixer_test
