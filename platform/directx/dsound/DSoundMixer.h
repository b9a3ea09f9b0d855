#pragma once
// The stand-in's mixer: pure functions over memory that sum the playing
// secondary buffers ("voices") into one block of the primary format.
//
// Samples are 8-bit unsigned or 16, 24 (three bytes) or 32-bit signed
// little-endian. Into 8 and 16-bit output they are worked in 16-bit units:
// 8-bit samples are widened by (s - 128) * 256, 24 and 32-bit ones keep
// their top 16 bits (s >> 8, s >> 16); the sum is kept in 32 bits and
// saturated only when stored, to [-32768, 32767] (8-bit output: (sum >> 8)
// + 128, saturated to [0, 255]). Into 24 and 32-bit output they are worked
// in 24-bit units: (s - 128) * 65536, s * 256, s, s >> 8; the sum is
// saturated to [-2^23, 2^23 - 1] for 24-bit output and stored as sum * 256
// saturated to [-2^31, 2^31 - 1] for 32-bit output.
//
// Resampling: a voice steps through its frames by frequency / output rate
// in 32.32 fixed point and takes the linear interpolation of the two frames
// around its position (the one at or before it and the next), rounded to
// the nearest 16-bit unit. At the end of a looping voice the next frame is
// its first; a voice played once holds its last frame there and stops once
// its position passes the end.
//
// Gains: volume v (hundredths of a decibel, -10000..0) gives 10^(v / 2000)
// on both sides; pan p < 0 also scales the right side by 10^(p / 2000),
// p > 0 the left by 10^(-p / 2000). A mono voice feeds both sides of stereo
// output; a stereo voice mixed into mono output gives the mean of its gained
// sides.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/win32/WinTypes.h"

struct TMixFormat {
  DWORD Rate = 0;     // frames a second
  WORD Channels = 0;  // 1 or 2
  WORD Bits = 0;      // 8, 16, 24 or 32
  DWORD FrameBytes() const noexcept { return DWORD(Channels) * Bits / 8; }
};

struct TMixVoice {
  const BYTE* Data = nullptr;
  DWORD Bytes = 0;
  TMixFormat Format;
  DWORD Frequency = 0;  // frames a second to play at; 0: the format's rate
  LONG Volume = 0;
  LONG Pan = 0;
  bool Looping = false;
  bool Playing = true;          // cleared when a voice played once ends
  std::uint64_t Position = 0;  // in frames, 32.32 fixed point
};

// The gain of a level in hundredths of a decibel: 10^(level / 2000).
double GainOfLevel(LONG hundredthsOfDecibel) noexcept;
// The left and right gains of a voice's volume and pan.
void VoiceGains(LONG volume, LONG pan, double& left, double& right) noexcept;

// How far the voice moves for each output frame: frequency / output rate,
// in frames, 32.32 fixed point.
std::uint64_t MixStep(const TMixVoice& voice, const TMixFormat& output) noexcept;
// Adds `frames` output frames of the voice to `sum` (Channels of `output`
// values a frame) and moves the voice on.
void MixVoice(TMixVoice& voice, const TMixFormat& output, std::span<std::int32_t> sum, DWORD frames);
// Stores a sum as samples of the output format, saturated.
void StoreMix(std::span<const std::int32_t> sum, const TMixFormat& output, BYTE* destination);
// Every playing voice summed into `frames` frames of the output format.
void MixVoices(std::span<TMixVoice*> voices, const TMixFormat& output, BYTE* destination, DWORD frames);
