// DirectDraw palettes: 2, 4, 16 or 256 entries.

#include <algorithm>

#include "platform/directx/ddraw/DDrawObjects.h"

// Keeps a palette's colours in a vector whose length follows from its caps, and reads or replaces
// runs of them. The constructor copies EntryCount(caps) entries, so the caller's array must hold
// that many. GetEntries and SetEntries refuse a run outside the vector through InRange, and
// SetEntries then has the primaries using the palette presented again.
TDirectDrawPalette::TDirectDrawPalette(DWORD caps, const PALETTEENTRY* entries)
    : TComObject("IDirectDrawPalette", {IID_IDirectDrawPalette}),
      FCaps(caps & ~DDPCAPS_INITIALIZE),
      FEntries(entries, entries + EntryCount(caps)) {}

DWORD TDirectDrawPalette::EntryCount(DWORD caps) noexcept {
  switch (caps & (DDPCAPS_1BIT | DDPCAPS_2BIT | DDPCAPS_4BIT | DDPCAPS_8BIT)) {
    case DDPCAPS_1BIT: return 2;
    case DDPCAPS_2BIT: return 4;
    case DDPCAPS_4BIT: return 16;
    case DDPCAPS_8BIT: return 256;
    default: return 0;  // none, or more than one size
  }
}

bool TDirectDrawPalette::InRange(DWORD start, DWORD count) const noexcept {
  // Added in 64 bits: a start of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32 bits and pass.
  return std::uint64_t(start) + count <= FEntries.size();
}

HRESULT TDirectDrawPalette::GetCaps(DWORD* caps) {
  if (HRESULT r = InjectedFailure("IDirectDrawPalette::GetCaps")) return r;
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = FCaps;
  return DD_OK;
}

HRESULT TDirectDrawPalette::GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY* entries) {
  if (HRESULT r = InjectedFailure("IDirectDrawPalette::GetEntries")) return r;
  if (flags || !entries || !InRange(base, count)) return DDERR_INVALIDPARAMS;
  std::copy_n(FEntries.begin() + base, count, entries);
  return DD_OK;
}

HRESULT TDirectDrawPalette::SetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) {
  if (HRESULT r = InjectedFailure("IDirectDrawPalette::SetEntries")) return r;
  if (flags || !entries || !InRange(start, count)) return DDERR_INVALIDPARAMS;
  std::copy_n(entries, count, FEntries.begin() + start);
  // Comes after the copy, so the new colours are the ones shown.
  PresentPrimariesWith(this);
  return DD_OK;
}
