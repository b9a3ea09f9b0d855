#pragma once
// A colour table entry, as bitmaps store their palettes: the pixel engine's
// palettes, and the graphics interface's RGBQUAD.

#include <cstdint>

struct RGBQUAD {
  std::uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  friend constexpr bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};
