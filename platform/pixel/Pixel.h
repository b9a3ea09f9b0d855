#pragma once
// The platform's one pixel engine: pixel formats of 1 to 32 bits, fills,
// copies with conversion, nearest-pixel stretches with mirroring,
// colour-key copies (source and destination keys) and the conversion of
// packed YUV over plain pixel memory. It knows nothing of device
// contexts or surfaces' owners; the graphics interface's blits, and later
// the display's, call it.
//
// Every operation has a plain reference loop (namespace reference), one
// pixel at a time, and fast paths for the common format pairs, chosen once
// per call. Both give the same bytes; the reference is the tests' oracle.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pixel/RgbQuad.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Types.h"

namespace qk_pixel {

// The value of pixel x of a row. 1, 2, 4 and 8 bits: the index, pixels
// narrower than a byte high bits first; 16, 24 and 32 bits: the
// little-endian value (24 bits: blue in the low byte). Inline, so that a
// loop over pixels of a constant bit count reads and writes them directly.
inline std::uint32_t ReadPixel(const std::uint8_t* row, std::int64_t x, int bitCount) noexcept {
  switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    case 8: return row[x];
    case 16: return GetLE<std::uint16_t>(row + 2 * x);
    case 24: {
      const std::uint8_t* p = row + 3 * x;
      return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
    }
    default: return GetLE<std::uint32_t>(row + 4 * x);
  }
}

inline void WritePixel(std::uint8_t* row, std::int64_t x, int bitCount, std::uint32_t value) noexcept {
  auto putBits = [](std::uint8_t& byte, int shift, std::uint32_t mask, std::uint32_t v) {
    byte = std::uint8_t((byte & ~(mask << shift)) | (v & mask) << shift);
  };
  switch (bitCount) {
    case 1: putBits(row[x >> 3], int(7 - (x & 7)), 1, value); break;
    case 2: putBits(row[x >> 2], int(6 - 2 * (x & 3)), 3, value); break;
    case 4: putBits(row[x >> 1], (x & 1) ? 0 : 4, 15, value); break;
    case 8: row[x] = std::uint8_t(value); break;
    case 16: PutLE<std::uint16_t>(row + 2 * x, std::uint16_t(value)); break;
    case 24: {
      std::uint8_t* p = row + 3 * x;
      p[0] = std::uint8_t(value);
      p[1] = std::uint8_t(value >> 8);
      p[2] = std::uint8_t(value >> 16);
      break;
    }
    default: PutLE<std::uint32_t>(row + 4 * x, value); break;
  }
}

// An n-bit channel value (1 <= bits <= 8) widened to 8 bits by repeating its
// top bits into the freed low bits: all ones gives 255, 0 gives 0, and the
// result grows with the value.
constexpr std::uint8_t WidenChannel(std::uint32_t value, std::uint32_t bits) noexcept {
  if (bits == 0) return 0;
  if (bits >= 8) return std::uint8_t(value >> (bits - 8));
  std::uint32_t v = value & ((1u << bits) - 1), out = 0;
  for (std::int32_t shift = 8 - std::int32_t(bits); shift > -std::int32_t(bits); shift -= std::int32_t(bits)) {
    out |= shift >= 0 ? v << shift : v >> -shift;
  }
  return std::uint8_t(out);
}

// Pixel memory and its format: a bitmap's, a window picture's or a
// DirectDraw surface's.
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

// A destination colour key: destination pixels (x, y) are drawn only where
// the pixel (x + DX, y + DY) of Surface, a raw value, lies inside Key, as
// an overlay shows over the colour key of the surface beneath it.
struct TDestKey {
  const TSurface* Surface = nullptr;
  std::int32_t DX = 0, DY = 0;
  TColorKey Key;
};
// Stretch (without mirroring) under a destination key.
void StretchOnKey(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  const TDestKey& key, const TOptions& options = {});

// The opaque runs of a surface under a colour key: for each row, the
// columns [Left, Right) of its pixels outside the key, left to right. They
// say which pixels a keyed copy from the surface draws, while its pixels
// stay as they were when the runs were made.
struct TKeyRuns {
  struct TRun {
    std::int32_t Left = 0, Right = 0;
  };
  TColorKey Key;
  std::int32_t Width = 0, Height = 0;
  int BitCount = 0;
  // Some opaque pixel has bits outside the format's channels, which a copy
  // clears; without them a run copies as plain bytes.
  bool SpareBits = false;
  std::vector<std::uint32_t> RowStart;  // row y's runs: Runs[RowStart[y]] up to Runs[RowStart[y + 1]]
  std::vector<TRun> Runs;
  // The same runs in bytes, for pixels of whole bytes (none for narrower
  // ones), and their pixels packed one after another: a copy of whole rows
  // walks these alone, reading from one short stretch of memory, rows
  // without runs costing nothing.
  struct TSpan {
    std::int32_t Row = 0;
    std::uint32_t At = 0, Bytes = 0;  // where in the row it starts, and its size
    std::uint32_t From = 0;           // where its bytes start in Pixels
  };
  std::vector<TSpan> Spans;
  std::vector<std::uint8_t> Pixels;
  // True when they were made for a surface of this size and bit count under this key.
  bool Fit(const TSurface& s, TColorKey key) const noexcept {
    return Width == s.Width && Height == s.Height && BitCount == s.BitCount && Key.Low == key.Low &&
           Key.High == key.High && RowStart.size() == std::size_t(std::max(Height, 0)) + 1;
  }
};
TKeyRuns MakeKeyRuns(const TSurface& source, TColorKey key);
// CopyKeyed under runs.Key, drawing the opaque runs of `runs` (those of the
// source's pixels as they are, which whole rows of whole-byte pixels read
// from the runs' own packed copy): a copy of bytes a run, nothing for the
// pixels in between. Stretches, copies between formats, with a lookup table
// or within one memory, and runs that do not fit the source, go the way of
// the other CopyKeyed.
void CopyKeyedRuns(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                   const TKeyRuns& runs, const TOptions& options = {});

// Packed YUV 4:2:2 pixels: two pixels share four bytes, Y0 U Y1 V (YUY2)
// or U Y0 V Y1 (UYVY).
enum class TYuvLayout { Yuy2, Uyvy };
// 0x00RRGGBB of studio-range BT.601 Y'CbCr (Y 16 to 235, U and V 16 to 240
// around 128), rounded and clamped to 0..255.
std::uint32_t YuvToRgb(std::int32_t y, std::int32_t u, std::int32_t v) noexcept;
// The pixels of a 4:2:2 surface (its rows as 16-bit pixels: BitCount 16,
// two bytes a pixel, an even width) as 0x00RRGGBB in a 32-bit surface, from
// the top left, as far as both reach.
void ConvertYuv422(const TSurface& dest, const TSurface& source, TYuvLayout layout) noexcept;

// The keyed copies along kept runs move their bytes 32 at a time with AVX2
// where this is set (from the start, when the processor has AVX2), 16 at a
// time with SSE2 otherwise; the tests clear it to run the SSE2 form.
extern bool UseAVX2;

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
