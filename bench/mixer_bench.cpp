// One second of 44.1 kHz 16-bit stereo output summed from 64 looping voices
// of 16-bit stereo at 11025, 22050, 44100 and 48000 Hz, with volumes and pans
// of their own, by the DirectSound stand-in's mixer and by SDL2's
// SDL_MixAudioFormat, in device-sized blocks of 1024 frames.
//
// SDL2 mixes only samples already at the output rate and has one volume for
// both sides: each voice is converted once with SDL_AudioCVT, its pan baked
// into its samples, before anything is timed, so SDL2's case times the sums
// alone while ours resamples and gains every sample as it mixes.
//
// The table gives each one's share of one core while playing (time to mix
// one second of audio over one second) and how many times ours is faster.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/BenchTimes.h"
#include "platform/directx/dsound/DSoundMixer.h"
#include "platform/rtl/ByteOrder.h"

namespace {

constexpr int kVoices = 64;
constexpr DWORD kOutputRate = 44100, kBlockFrames = 1024;
constexpr TMixFormat kOutput{kOutputRate, 2, 16};
constexpr DWORD kRates[] = {11025, 22050, 44100, 48000};
const char* const kOursCase = "ours/64 voices, 1 s";
const char* const kSdlCase = "SDL2/64 voices, 1 s";

// A voice's half second of two detuned tones, its volume and its pan.
struct TVoiceData {
  DWORD Rate;
  LONG Volume, Pan;
  std::vector<BYTE> Samples;
};

std::vector<TVoiceData> MakeVoices() {
  std::vector<TVoiceData> voices;
  for (int i = 0; i < kVoices; ++i) {
    TVoiceData v{kRates[i % 4], -LONG(i * 37 % 1500), LONG(i * 613 % 4001) - 2000, {}};
    const DWORD frames = v.Rate / 2;
    v.Samples.resize(std::size_t(frames) * 4);
    for (DWORD f = 0; f < frames; ++f) {
      const double t = double(f) / v.Rate;
      PutLE<std::int16_t>(&v.Samples[f * 4], std::int16_t(9000 * std::sin(6.2832 * (220 + 17 * i) * t)));
      PutLE<std::int16_t>(&v.Samples[f * 4 + 2], std::int16_t(9000 * std::sin(6.2832 * (330 + 11 * i) * t)));
    }
    voices.push_back(std::move(v));
  }
  return voices;
}

const std::vector<TVoiceData>& Voices() {
  static const std::vector<TVoiceData> voices = MakeVoices();
  return voices;
}

void CountSecond(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kOutputRate * kVoices);  // voice frames mixed
}

// ---------------------------------------------------------------------------
// Ours: the mixer's voices over the same samples, block after block.

void OursSecond(benchmark::State& state) {
  std::vector<TMixVoice> voices;
  for (const TVoiceData& v : Voices()) {
    TMixVoice voice;
    voice.Data = v.Samples.data();
    voice.Bytes = DWORD(v.Samples.size());
    voice.Format = {v.Rate, 2, 16};
    voice.Volume = v.Volume;
    voice.Pan = v.Pan;
    voice.Looping = true;
    voices.push_back(voice);
  }
  std::vector<TMixVoice*> playing;
  for (TMixVoice& voice : voices) playing.push_back(&voice);
  std::vector<BYTE> out(std::size_t(kBlockFrames) * kOutput.FrameBytes());
  for (auto _ : state) {
    for (DWORD done = 0; done < kOutputRate; done += kBlockFrames) {
      MixVoices(playing, kOutput, out.data(), std::min(kBlockFrames, kOutputRate - done));
      benchmark::ClobberMemory();
    }
  }
  CountSecond(state);
}

// ---------------------------------------------------------------------------
// SDL2: each voice converted to the output format once, then summed.

struct TSdlVoice {
  std::vector<BYTE> Samples;  // one second at the output rate, pan applied
  int Volume;                 // SDL's 0..128 for the louder side
};

// The voice at the output rate, tiled to one second (it loops).
std::vector<BYTE> ConvertedSecond(const TVoiceData& v) {
  SDL_AudioCVT cvt;
  SDL_BuildAudioCVT(&cvt, AUDIO_S16LSB, 2, int(v.Rate), AUDIO_S16LSB, 2, int(kOutputRate));
  std::vector<BYTE> work(v.Samples.size() * std::size_t(std::max(cvt.len_mult, 1)) * 2);
  std::copy(v.Samples.begin(), v.Samples.end(), work.begin());
  cvt.buf = work.data();
  cvt.len = int(v.Samples.size());
  if (cvt.needed) SDL_ConvertAudio(&cvt);
  work.resize(std::size_t(cvt.needed ? cvt.len_cvt : cvt.len));
  std::vector<BYTE> second(std::size_t(kOutputRate) * 4);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = work[i % work.size()];
  return second;
}

std::vector<TSdlVoice> SdlVoices() {
  std::vector<TSdlVoice> voices;
  for (const TVoiceData& v : Voices()) {
    double left, right;
    VoiceGains(v.Volume, v.Pan, left, right);
    const double louder = std::max(left, right);
    TSdlVoice voice{ConvertedSecond(v), int(std::lround(louder * SDL_MIX_MAXVOLUME))};
    for (std::size_t i = 0; i < voice.Samples.size(); i += 2) {
      const double side = (i / 2 % 2 ? right : left) / louder;
      PutLE<std::int16_t>(&voice.Samples[i], std::int16_t(std::lround(GetLE<std::int16_t>(&voice.Samples[i]) * side)));
    }
    voices.push_back(std::move(voice));
  }
  return voices;
}

void SdlSecond(benchmark::State& state) {
  const std::vector<TSdlVoice> voices = SdlVoices();
  const DWORD blockBytes = kBlockFrames * kOutput.FrameBytes();
  std::vector<BYTE> out(blockBytes);
  for (auto _ : state) {
    for (DWORD done = 0; done < kOutputRate; done += kBlockFrames) {
      const DWORD bytes = std::min(kBlockFrames, kOutputRate - done) * kOutput.FrameBytes();
      std::fill(out.begin(), out.end(), 0);
      for (const TSdlVoice& v : voices)
        SDL_MixAudioFormat(out.data(), &v.Samples[done * kOutput.FrameBytes()], AUDIO_S16LSB, bytes, v.Volume);
      benchmark::ClobberMemory();
    }
  }
  CountSecond(state);
}

void PrintSummary(const TBenchTimes& times) {
  const double ours = times.Of(kOursCase), sdl = times.Of(kSdlCase);
  std::printf("\n%-40s %10s %10s %10s\n", "one second of 64 voices (share of a core)", "ours", "SDL2", "ours/SDL2");
  std::printf("%-40s %9.2f%% %9.2f%% %9.2fx\n", "44.1 kHz 16-bit stereo", 100 * ours, 100 * sdl,
              ours > 0 && sdl > 0 ? sdl / ours : 0.0);
  std::printf("(share: time to mix one second of audio / 1 s; ours/SDL2 above 1: ours is faster;\n"
              " SDL2's voices were converted to the output rate before timing, ours resample as they mix)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark(kOursCase, OursSecond)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(kSdlCase, SdlSecond)->Unit(benchmark::kMillisecond);
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintSummary(times);
  return 0;
}
