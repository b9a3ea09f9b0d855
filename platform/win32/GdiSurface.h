#pragma once
// Inside the graphics interface: what a device context draws into, and the
// text renderer's entry points. Not for the library's own code.

#include <cstdint>
#include <string_view>

#include "platform/win32/WinGDI.h"

namespace qk_detail {

// Pixels of a bitmap or a window picture, in the bitmap's own format.
struct TGdiSurface {
  std::uint8_t* TopRow = nullptr;  // the first byte of the top row
  std::int32_t Width = 0, Height = 0;
  std::int32_t Stride = 0;   // bytes from a row to the row below it (negative for bottom-up memory)
  int BitCount = 32;         // 1, 4, 8, 16, 24 or 32
  DWORD RedMask = 0xFF0000, GreenMask = 0xFF00, BlueMask = 0xFF;  // 16 and 32 bits
  const RGBQUAD* Colors = nullptr;  // the colour table for 8 bits or less
  int ColorCount = 0;
};

// A line of text as the renderer draws it.
struct TTextMetrics {
  std::int32_t Ascent = 0, Descent = 0, Height = 0, InternalLeading = 0, ExternalLeading = 0;
  std::int32_t AveCharWidth = 0, MaxCharWidth = 0;
};

// The renderer (GdiText.cpp): glyphs of the installed font that best matches
// the logical font, one bit per pixel, no anti-aliasing.
TTextMetrics FontMetrics(const LOGFONTA& font);
// The advance width and the line height of the text in that font.
SIZE MeasureText(const LOGFONTA& font, std::string_view text);
// Sets every pixel of the glyphs to `pixel` (already in the surface's
// format) inside `clip` (surface coordinates); (x, y) is the top left of the
// text's cell. Gives the advance width.
std::int32_t DrawText(const TGdiSurface& surface, const TRect& clip, const LOGFONTA& font, std::int32_t x,
                      std::int32_t y, std::string_view text, std::uint32_t pixel);

}  // namespace qk_detail
