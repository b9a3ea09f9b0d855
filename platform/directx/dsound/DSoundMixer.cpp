// The mixer: resampling, gains, conversion and saturation.

#include "platform/directx/dsound/DSoundMixer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <emmintrin.h>
#include <vector>

#include "platform/rtl/ByteOrder.h"

namespace {

constexpr std::int32_t kMin24 = -(1 << 23), kMax24 = (1 << 23) - 1;

// Outputs of 24 and 32 bits are worked in 24-bit units, the others in 16-bit units.
bool WideUnits(const TMixFormat& output) { return output.Bits > 16; }

// One sample as the mixer reads it: 8 bits unsigned, the rest signed
// little-endian, 24 bits in three bytes; deeper samples than the units
// keep their top bits.
std::int32_t SampleOf8(const BYTE* at) { return (std::int32_t(*at) - 128) * 256; }
std::int32_t SampleOf16(const BYTE* at) { return GetLE<std::int16_t>(at); }
std::int32_t Read24(const BYTE* at) { return std::int32_t(GetLE<std::uint16_t>(at)) + std::int8_t(at[2]) * 65536; }
std::int32_t SampleOf24(const BYTE* at) { return Read24(at) >> 8; }
std::int32_t SampleOf32(const BYTE* at) { return GetLE<std::int32_t>(at) >> 16; }
// The same in 24-bit units.
std::int32_t WideOf8(const BYTE* at) { return (std::int32_t(*at) - 128) * 65536; }
std::int32_t WideOf16(const BYTE* at) { return GetLE<std::int16_t>(at) * 256; }
std::int32_t WideOf32(const BYTE* at) { return GetLE<std::int32_t>(at) >> 8; }

using TSampleReader = std::int32_t (*)(const BYTE*);

TSampleReader ReaderOf(WORD bits, bool wide) {
  switch (bits) {
    case 8: return wide ? WideOf8 : SampleOf8;
    case 24: return wide ? Read24 : SampleOf24;
    case 32: return wide ? WideOf32 : SampleOf32;
    default: return wide ? WideOf16 : SampleOf16;
  }
}

// Sample `channel` of frame `frame`, in the units of `read`.
std::int32_t SampleAt(const TMixVoice& voice, TSampleReader read, DWORD frame, WORD channel) {
  return read(voice.Data + std::size_t(frame) * voice.Format.FrameBytes() + channel * (voice.Format.Bits / 8));
}

// The point `fraction` (32 bits) of the way from a to b, rounded half up.
inline std::int32_t Lerp(std::int64_t a, std::int64_t b, std::int64_t fraction) {
  std::int64_t scaled = a * (std::int64_t(1) << 32) + (b - a) * fraction;
  return std::int32_t((scaled + (std::int64_t(1) << 31)) >> 32);
}

// Sample `channel` at the voice's position, linearly interpolated.
std::int32_t Interpolated(const TMixVoice& voice, TSampleReader read, DWORD frames, WORD channel) {
  DWORD frame = DWORD(voice.Position >> 32);
  DWORD next = frame + 1 < frames ? frame + 1 : (voice.Looping ? 0 : frame);
  return Lerp(SampleAt(voice, read, frame, channel), SampleAt(voice, read, next, channel),
              voice.Position & 0xFFFFFFFFu);
}

// std::lround of a value within 32 bits, without the library call: the
// truncation, moved one away from zero when what it dropped is half or more.
inline std::int32_t RoundHalfAway(double x) {
  std::int32_t whole = std::int32_t(x);
  double dropped = x - whole;  // exact
  return whole + (dropped >= 0.5) - (dropped <= -0.5);
}

// One voice's constants, taken once for the whole call, and what one
// output frame of its left and right adds.
struct TVoiceMix {
  const TMixVoice& Voice;
  double Left, Right;

  void Add(std::int32_t l, std::int32_t r, WORD outputChannels, std::int32_t* sum) const {
    std::int32_t gainedL = RoundHalfAway(l * Left), gainedR = RoundHalfAway(r * Right);
    if (outputChannels == 2) {
      sum[0] += gainedL;
      sum[1] += gainedR;
    } else {
      sum[0] += Voice.Format.Channels == 2 ? (gainedL + gainedR) / 2 : gainedL;
    }
  }
};

// RoundHalfAway of both lanes, as two 32-bit integers in the low half: the
// truncation of x plus the double just below one half, signed as x. Below
// 2^52 the sum rounds up to the next whole number exactly when what x
// drops is half or more, so this is std::lround too.
inline __m128i RoundHalfAway2(__m128d x) {
  const __m128d sign = _mm_set1_pd(-0.0), nearlyHalf = _mm_set1_pd(0.49999999999999994);
  return _mm_cvttpd_epi32(_mm_add_pd(x, _mm_or_pd(_mm_and_pd(x, sign), nearlyHalf)));
}

// Stereo frames of samples, gained side by side and added to stereo sums,
// two frames to a vector.
void AddGained(const std::int32_t* samples, std::int32_t* sum, DWORD frames, double left, double right) {
  const __m128d gains = _mm_set_pd(right, left);
  auto gained = [&](__m128i frame) { return RoundHalfAway2(_mm_mul_pd(_mm_cvtepi32_pd(frame), gains)); };
  DWORD i = 0;
  for (; i + 2 <= frames; i += 2) {
    __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i * 2));
    __m128i both = _mm_unpacklo_epi64(gained(pair), gained(_mm_unpackhi_epi64(pair, pair)));
    __m128i* at = reinterpret_cast<__m128i*>(sum + i * 2);
    _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), both));
  }
  if (i < frames) {
    __m128i* at = reinterpret_cast<__m128i*>(sum + i * 2);
    __m128i frame = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + i * 2));
    _mm_storel_epi64(at, _mm_add_epi32(_mm_loadl_epi64(at), gained(frame)));
  }
}

// MixRun of 16-bit stereo into stereo, a frame to a vector: both sides of
// the frame and the next come in one load and are interpolated together,
// exactly as Lerp does (the product of difference and fraction taken in 64
// bits as (difference + 65536) * fraction - 65536 * fraction).
void MixStereo16Run(const TVoiceMix& mix, std::uint64_t& voicePosition, std::uint64_t step, std::int32_t* sum,
                    DWORD count) {
  std::uint64_t position = voicePosition;  // a local: the vector stores may alias the voice
  const BYTE* data = mix.Voice.Data;
  const __m128d gains = _mm_set_pd(mix.Right, mix.Left);
  const __m128i half = _mm_set1_epi64x(std::int64_t(1) << 31), offset = _mm_set1_epi32(65536);
  for (DWORD i = 0; i < count; ++i, position += step) {
    __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + std::size_t(position >> 32) * 4));
    __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16);  // aL aR bL bR
    __m128i a = _mm_shuffle_epi32(wide, _MM_SHUFFLE(1, 1, 0, 0));     // aL, aR in lanes 0 and 2
    __m128i b = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 3, 2, 2));
    __m128i fraction = _mm_set1_epi64x(std::int64_t(position & 0xFFFFFFFFu));
    __m128i scaled = _mm_mul_epu32(_mm_add_epi32(_mm_sub_epi32(b, a), offset), fraction);
    scaled = _mm_add_epi64(_mm_sub_epi64(scaled, _mm_slli_epi64(fraction, 16)), half);
    __m128i sides = _mm_add_epi32(wide, _mm_shuffle_epi32(scaled, _MM_SHUFFLE(3, 3, 3, 1)));  // lanes 0 and 1
    __m128i gained = RoundHalfAway2(_mm_mul_pd(_mm_cvtepi32_pd(sides), gains));
    __m128i* at = reinterpret_cast<__m128i*>(sum + std::size_t(i) * 2);
    _mm_storel_epi64(at, _mm_add_epi32(_mm_loadl_epi64(at), gained));
  }
  voicePosition = position;
}

// `count` output frames from a stretch of the voice where each position and
// the frame after it lie inside the voice, so that nothing wraps or ends:
// a loop of its own for each layout, which the compiler keeps free of
// branches on the formats. Stereo output takes the interpolated samples of
// a stretch first and gains them all after.
template <int SourceChannels, int OutputChannels, std::int32_t (*Sample)(const BYTE*)>
void MixRun(const TVoiceMix& mix, std::uint64_t& voicePosition, std::uint64_t step, std::int32_t* sum, DWORD count) {
  std::uint64_t position = voicePosition;  // a local: the vector stores may alias the voice
  constexpr DWORD kStretch = 256;
  const int sampleBytes = mix.Voice.Format.Bits / 8, frameBytes = SourceChannels * sampleBytes;
  const BYTE* data = mix.Voice.Data;
  std::int32_t samples[kStretch * 2];
  for (DWORD done = 0; done < count; done += kStretch) {
    const DWORD frames = std::min(kStretch, count - done);
    std::int32_t* out = sum + std::size_t(done) * OutputChannels;
    for (DWORD i = 0; i < frames; ++i, position += step) {
      const BYTE* frame = data + std::size_t(position >> 32) * frameBytes;
      std::int64_t fraction = std::int64_t(position & 0xFFFFFFFFu);
      std::int32_t l = Lerp(Sample(frame), Sample(frame + frameBytes), fraction);
      std::int32_t r = SourceChannels == 2
                           ? Lerp(Sample(frame + sampleBytes), Sample(frame + frameBytes + sampleBytes), fraction)
                           : l;
      if constexpr (OutputChannels == 2) {
        samples[i * 2] = l;
        samples[i * 2 + 1] = r;
      } else {
        mix.Add(l, r, 1, out + i);
      }
    }
    if constexpr (OutputChannels == 2) AddGained(samples, out, frames, mix.Left, mix.Right);
  }
  voicePosition = position;
}

// MixRun with samples read in 16-bit units (Narrow) or 24-bit units (Wide).
template <int SourceChannels, int OutputChannels, TSampleReader Narrow, TSampleReader Wide>
void MixRunIn(const TVoiceMix& mix, bool wide, std::uint64_t& position, std::uint64_t step, std::int32_t* sum,
              DWORD count) {
  if (wide)
    MixRun<SourceChannels, OutputChannels, Wide>(mix, position, step, sum, count);
  else
    MixRun<SourceChannels, OutputChannels, Narrow>(mix, position, step, sum, count);
}

template <int SourceChannels, int OutputChannels>
void MixRunOfDepth(const TVoiceMix& mix, bool wide, std::uint64_t& position, std::uint64_t step, std::int32_t* sum,
                   DWORD count) {
  constexpr int S = SourceChannels, O = OutputChannels;
  switch (mix.Voice.Format.Bits) {
    case 8: return MixRunIn<S, O, SampleOf8, WideOf8>(mix, wide, position, step, sum, count);
    case 24: return MixRunIn<S, O, SampleOf24, Read24>(mix, wide, position, step, sum, count);
    case 32: return MixRunIn<S, O, SampleOf32, WideOf32>(mix, wide, position, step, sum, count);
    default: return MixRunIn<S, O, SampleOf16, WideOf16>(mix, wide, position, step, sum, count);
  }
}

void MixInnerRun(const TVoiceMix& mix, const TMixFormat& output, std::uint64_t& position, std::uint64_t step,
                 std::int32_t* sum, DWORD count) {
  const bool stereo = mix.Voice.Format.Channels == 2, wide = WideUnits(output);
  if (output.Channels == 2)
    if (stereo && mix.Voice.Format.Bits == 16 && !wide)
      MixStereo16Run(mix, position, step, sum, count);
    else if (stereo)
      MixRunOfDepth<2, 2>(mix, wide, position, step, sum, count);
    else
      MixRunOfDepth<1, 2>(mix, wide, position, step, sum, count);
  else if (stereo)
    MixRunOfDepth<2, 1>(mix, wide, position, step, sum, count);
  else
    MixRunOfDepth<1, 1>(mix, wide, position, step, sum, count);
}

// How many steps from `position` stay below `limit` (all of them when the
// voice does not move).
std::uint64_t StepsBelow(std::uint64_t position, std::uint64_t limit, std::uint64_t step) {
  if (position >= limit) return 0;
  return step ? (limit - position + step - 1) / step : ~std::uint64_t(0);
}

// Sums in 24-bit units as 24 or 32-bit samples.
void StoreWideMix(std::span<const std::int32_t> sum, const TMixFormat& output, BYTE* destination) {
  for (std::size_t i = 0; i < sum.size(); ++i) {
    if (output.Bits == 32) {
      std::int64_t value = std::int64_t(sum[i]) * 256;
      PutLE<std::int32_t>(destination + i * 4, std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX)));
    } else {
      std::int32_t value = std::clamp(sum[i], kMin24, kMax24);
      PutLE<std::uint16_t>(destination + i * 3, std::uint16_t(value));
      destination[i * 3 + 2] = BYTE(value >> 16);
    }
  }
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
  std::uint64_t inner = std::uint64_t(voiceFrames - 1) << 32;  // below it the next frame is the voice's own
  TVoiceMix mix{voice, 0, 0};
  VoiceGains(voice.Volume, voice.Pan, mix.Left, mix.Right);
  const TSampleReader read = ReaderOf(voice.Format.Bits, WideUnits(output));
  for (DWORD i = 0; i < frames;) {
    DWORD run = DWORD(std::min<std::uint64_t>(frames - i, StepsBelow(voice.Position, inner, step)));
    if (run) {
      MixInnerRun(mix, output, voice.Position, step, &sum[std::size_t(i) * output.Channels], run);
      i += run;
    } else {  // the last frame: the next one is the first (looping) or itself
      std::int32_t l = Interpolated(voice, read, voiceFrames, 0);
      std::int32_t r = voice.Format.Channels == 2 ? Interpolated(voice, read, voiceFrames, 1) : l;
      mix.Add(l, r, output.Channels, &sum[std::size_t(i) * output.Channels]);
      ++i;
      voice.Position += step;
    }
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
  if (WideUnits(output)) return StoreWideMix(sum, output, destination);
  for (std::size_t i = 0; i < sum.size(); ++i) {
    std::int32_t value = std::clamp<std::int32_t>(sum[i], -32768, 32767);
    if (output.Bits == 8) {
      destination[i] = BYTE((value >> 8) + 128);
    } else {
      PutLE<std::int16_t>(destination + i * 2, std::int16_t(value));
    }
  }
}

// A voice adds at most 2^23 to a sum (full scale in 24-bit units), so a sum
// held within 2^30 takes 127 more voices without overflowing; every 127
// voices the sums are held there, far beyond anything the output keeps.
constexpr std::size_t kVoicesBetweenHolds = 127;
constexpr std::int32_t kSumHold = 1 << 30;

void MixVoices(std::span<TMixVoice*> voices, const TMixFormat& output, BYTE* destination, DWORD frames) {
  std::vector<std::int32_t> sum(std::size_t(frames) * output.Channels);
  for (std::size_t k = 0; k < voices.size(); ++k) {
    if (k && k % kVoicesBetweenHolds == 0)
      for (std::int32_t& value : sum) value = std::clamp(value, -kSumHold, kSumHold);
    MixVoice(*voices[k], output, sum, frames);
  }
  StoreMix(sum, output, destination);
}
