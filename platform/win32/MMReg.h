#pragma once
// The wave format block of the multimedia interfaces.

#include "platform/win32/WinTypes.h"

inline constexpr WORD WAVE_FORMAT_PCM = 1;

// Packed as the platform lays it out: 18 bytes, so that a block read from a
// file or written to one is this structure byte for byte.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // bytes of format-specific data after the structure
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

using PWAVEFORMATEX = WAVEFORMATEX*;
