#pragma once
// The colours of an image's rows, as the bit-count conversion and the
// effects read and write them: through the colour table up to 8 bits, the
// bytes for 24 bits, and the pixel layout for 16 and 32 bits.

#include <cstdint>

#include "foundation/DIBImage.h"

namespace qk_detail {

struct TRGB {
  std::uint8_t R, G, B;
};

// Row y, counted from the top, of an uncompressed image.
const std::uint8_t* RowOf(const TDIBSharedImage& image, std::int32_t y);

// The colours of row y (from the top) of an uncompressed image, one for
// each of its pixels.
void ReadColors(const TDIBSharedImage& image, std::int32_t y, TRGB* out);

// Writes a colour into pixel x of a 16-, 24- or 32-bit row.
void WriteColor(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, const TDIBPixelFormat& format,
                const TRGB& color);

}  // namespace qk_detail
