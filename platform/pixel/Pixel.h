#pragma once
// The platform's one pixel engine: pixel formats of 1 to 32 bits, fills,
// copies with conversion, nearest-pixel stretches with mirroring and
// colour-key copies over plain pixel memory. It knows nothing of device
// contexts or surfaces' owners; the graphics interface's blits, and later
// the display's, call it.
//
// Every operation has a plain reference loop (namespace reference), one
// pixel at a time, and fast paths for the common format pairs, chosen once
// per call. Both give the same bytes; the reference is the tests' oracle.

#include <cstdint>

#include "platform/rtl/Types.h"
#include "platform/win32/WinGDI.h"

namespace qk_pixel {

// Pixel memory and its format.
struct TSurface {
  std::uint8_t* TopRow = nullptr;  // the first byte of the top row
  std::int32_t Width = 0, Height = 0;
  std::int32_t Pitch = 0;  // bytes from a row to the row below it (negative for bottom-up memory)
  int BitCount = 32;       // 1, 2, 4, 8, 16, 24 or 32
  std::uint32_t RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;  // 16 and 32 bits
  const RGBQUAD* Colors = nullptr;  // the palette for 8 bits or less
  int ColorCount = 0;

  std::uint8_t* Row(std::int32_t y) const noexcept { return TopRow + std::ptrdiff_t(y) * Pitch; }
};

// Pixels in the surface's own format (no bounds check).
std::uint32_t ReadPixel(const TSurface& s, std::int32_t x, std::int32_t y) noexcept;
void WritePixel(const TSurface& s, std::int32_t x, std::int32_t y, std::uint32_t value) noexcept;

// The bits a pixel value has: the index bits, 24 bits, or the channel masks.
std::uint32_t PixelMask(const TSurface& s) noexcept;
// 0x00RRGGBB of a pixel value (narrow channels widened by repeating their
// top bits; an index past the palette is black), and the value nearest to
// a colour (channels keep their top bits; the palette entry with the
// smallest sum of squared differences, the lowest index on a tie).
std::uint32_t PixelToRgb(const TSurface& s, std::uint32_t value) noexcept;
std::uint32_t RgbToPixel(const TSurface& s, std::uint32_t rgb) noexcept;
std::uint32_t NearestIndex(const RGBQUAD* colors, int count, std::uint32_t rgb) noexcept;
// True when a value means the same colour in both: the same bit count and
// masks (any for 24 bits), or the same palette (unused entries black).
bool SameFormat(const TSurface& a, const TSurface& b) noexcept;

// Mirroring flags of Stretch.
enum : unsigned { kMirrorX = 1, kMirrorY = 2 };

// A source colour key: raw source values from Low to High (both included)
// are skipped, leaving the destination pixel as it is. Low > High skips none.
struct TColorKey {
  std::uint32_t Low = 0, High = 0;
};

struct TOptions {
  // Draws only inside this rectangle of the destination (besides the
  // surface itself); nil: the whole surface.
  const TRect* Clip = nullptr;
  // The destination value of each source value below LookupCount (above:
  // 0); nil: values convert through their colour, or go through unchanged
  // between surfaces of the same format.
  const std::uint32_t* Lookup = nullptr;
  int LookupCount = 0;
};

// Sets every pixel of `rect` to `value`, or flips the bits of `bits` in
// each; both keep only the format's bits.
void Fill(const TSurface& dest, const TRect& rect, std::uint32_t value) noexcept;
void XorFill(const TSurface& dest, const TRect& rect, std::uint32_t bits) noexcept;

// Nearest-pixel stretch of `sourceRect` onto `destRect`: the i-th pixel of
// a destination row takes the k-th of the source row, k = i * source width
// / destination width, counted from the far end when mirrored (rows alike).
// Destination pixels whose source pixel lies outside the source are left
// alone. Source and destination may share memory: the result is that of
// reading the whole source first.
void Stretch(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
             unsigned mirror, const TOptions& options = {});
// Stretch without mirroring; equal sizes copy pixel for pixel.
void Copy(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
          const TOptions& options = {});
// The same, skipping source pixels inside the key.
void StretchKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  TColorKey key, unsigned mirror, const TOptions& options = {});
void CopyKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
               TColorKey key, const TOptions& options = {});

// True when copies and stretches from `source` into `dest` take a fast path
// (with a lookup table for palette sources).
bool HasFastCopy(const TSurface& dest, const TSurface& source) noexcept;

// The plain loops the fast paths must agree with.
namespace reference {
void Fill(const TSurface& dest, const TRect& rect, std::uint32_t value) noexcept;
void XorFill(const TSurface& dest, const TRect& rect, std::uint32_t bits) noexcept;
void Stretch(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
             unsigned mirror, const TOptions& options = {});
void StretchKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  TColorKey key, unsigned mirror, const TOptions& options = {});
}  // namespace reference

}  // namespace qk_pixel
