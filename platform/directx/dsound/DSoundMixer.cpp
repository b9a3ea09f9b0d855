// The mixer: resampling, gains, conversion and saturation.

#include "platform/directx/dsound/DSoundMixer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rtl/ByteOrder.h"

namespace {

// Sample `channel` of frame `frame`, in 16-bit units.
std::int32_t SampleAt(const TMixVoice& voice, DWORD frame, WORD channel) {
  const BYTE* at = voice.Data + std::size_t(frame) * voice.Format.FrameBytes();
  if (voice.Format.Bits == 8) return (std::int32_t(at[channel]) - 128) * 256;
  return GetLE<std::int16_t>(at + channel * 2);
}

// Sample `channel` at the voice's position, linearly interpolated.
std::int32_t Interpolated(const TMixVoice& voice, DWORD frames, WORD channel) {
  DWORD frame = DWORD(voice.Position >> 32);
  DWORD next = frame + 1 < frames ? frame + 1 : (voice.Looping ? 0 : frame);
  std::int64_t fraction = std::int64_t(voice.Position & 0xFFFFFFFFu);
  std::int64_t a = SampleAt(voice, frame, channel);
  std::int64_t b = SampleAt(voice, next, channel);
  std::int64_t scaled = a * (std::int64_t(1) << 32) + (b - a) * fraction;
  return std::int32_t((scaled + (std::int64_t(1) << 31)) >> 32);  // rounded half up
}

}  // namespace

double GainOfLevel(LONG hundredthsOfDecibel) noexcept { return std::pow(10.0, hundredthsOfDecibel / 2000.0); }

void VoiceGains(LONG volume, LONG pan, double& left, double& right) noexcept {
  double gain = GainOfLevel(volume);
  left = gain * (pan > 0 ? GainOfLevel(-pan) : 1.0);
  right = gain * (pan < 0 ? GainOfLevel(pan) : 1.0);
}

std::uint64_t MixStep(const TMixVoice& voice, const TMixFormat& output) noexcept {
  DWORD frequency = voice.Frequency ? voice.Frequency : voice.Format.Rate;
  return output.Rate ? (std::uint64_t(frequency) << 32) / output.Rate : 0;
}

void MixVoice(TMixVoice& voice, const TMixFormat& output, std::span<std::int32_t> sum, DWORD frames) {
  DWORD voiceFrames = voice.Format.FrameBytes() ? voice.Bytes / voice.Format.FrameBytes() : 0;
  if (!voice.Playing || voiceFrames == 0 || output.Rate == 0) return;
  std::uint64_t step = MixStep(voice, output);
  std::uint64_t end = std::uint64_t(voiceFrames) << 32;
  double left, right;
  VoiceGains(voice.Volume, voice.Pan, left, right);
  for (DWORD i = 0; i < frames; ++i) {
    std::int32_t l = Interpolated(voice, voiceFrames, 0);
    std::int32_t r = voice.Format.Channels == 2 ? Interpolated(voice, voiceFrames, 1) : l;
    std::int32_t gainedL = std::int32_t(std::lround(l * left));
    std::int32_t gainedR = std::int32_t(std::lround(r * right));
    if (output.Channels == 2) {
      sum[i * 2] += gainedL;
      sum[i * 2 + 1] += gainedR;
    } else {
      sum[i] += voice.Format.Channels == 2 ? (gainedL + gainedR) / 2 : gainedL;
    }
    voice.Position += step;
    if (voice.Position >= end) {
      if (!voice.Looping) {
        voice.Playing = false;
        voice.Position = 0;
        return;
      }
      voice.Position %= end;
    }
  }
}

void StoreMix(std::span<const std::int32_t> sum, const TMixFormat& output, BYTE* destination) {
  for (std::size_t i = 0; i < sum.size(); ++i) {
    std::int32_t value = std::clamp<std::int32_t>(sum[i], -32768, 32767);
    if (output.Bits == 8) {
      destination[i] = BYTE((value >> 8) + 128);
    } else {
      PutLE<std::int16_t>(destination + i * 2, std::int16_t(value));
    }
  }
}

void MixVoices(std::span<TMixVoice*> voices, const TMixFormat& output, BYTE* destination, DWORD frames) {
  std::vector<std::int32_t> sum(std::size_t(frames) * output.Channels);
  for (TMixVoice* voice : voices) MixVoice(*voice, output, sum, frames);
  StoreMix(sum, output, destination);
}
