#pragma once
// Inside the graphics interface: the fast paths of the blits. They hand the
// common cases (copies, conversions and nearest-pixel stretches with
// SRCCOPY, solid fills) to the pixel engine, cut to the device context's
// clip and excluded rectangles, and give exactly the pixels the generic
// path in GdiBlit.cpp gives, which stays the reference and does everything
// else.

#include <cstdint>
#include <vector>

#include "platform/pixel/Pixel.h"
#include "platform/win32/GdiSurface.h"

namespace qk_detail {

// A rectangle given by an origin and a size whose negative sign mirrors:
// then the origin is its last pixel.
struct TSpan {
  std::int32_t Start = 0, Length = 0;
  bool Mirror = false;
};

// The pattern of a brush as a pixel value of the destination; absent for a
// hollow brush.
struct TPattern {
  bool Present = false;
  std::uint32_t Value = 0;
};

// A blit's source as the fast paths see it. Sources with a mask of written
// pixels (decoded RLE) or a monochrome rule are never handed in.
struct TFastSource {
  const qk_pixel::TSurface* Surface = nullptr;
  const std::vector<std::uint32_t>* Lut = nullptr;  // palette sources: index -> destination value
  bool Shared = false;  // the destination's own pixels
  // Without Lut: values go through unchanged between surfaces of the same
  // format, else convert through their colour.
};

// Runs the raster operation `rop` over the destination spans (device
// coordinates; lengths positive) when a fast path takes it, mapping every
// destination pixel to the source pixel the generic path takes. False,
// with nothing drawn, leaves the blit to the generic path.
bool FastTransfer(const TDCTarget& dst, TSpan dx, TSpan dy, const TFastSource* src, TSpan sx, TSpan sy, BYTE rop,
                  const TPattern& pattern);

// On by default; tests turn the fast paths off to run the generic path as
// the reference.
void SetFastBlits(bool on) noexcept;
bool FastBlits() noexcept;

}  // namespace qk_detail
