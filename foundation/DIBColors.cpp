/*
 * Unpacks image rows into colour triples and packs triples back into pixels; ReadColors finds its
 * row through RowOf and converts all of it, while WriteColor handles one pixel in a row the caller
 * has located, so source and target may differ in bit count.
 */
#include "foundation/DIBColors.h"

#include "platform/win32/BitmapCodec.h"

namespace qk_detail {

const std::uint8_t* RowOf(const TDIBSharedImage& image, std::int32_t y) {
  // The step to the row below is signed, so the same sum serves when the top row lies last in
  // memory.
  return image.TopPBits() + std::ptrdiff_t(y) * image.NextLine();
}

// The caller provides room for Width() entries in out.
void ReadColors(const TDIBSharedImage& image, std::int32_t y, TRGB* out) {
  const std::uint8_t* row = RowOf(image, y);
  const std::int32_t width = image.Width(), bitCount = image.BitCount();
  if (bitCount <= 8) {
    for (std::int32_t x = 0; x < width; ++x) {
      const RGBQUAD& q = image.ColorTable()[qk_bitmap::ReadPixel(row, x, bitCount)];
      out[x] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
  } else if (bitCount == 24) {
    for (std::int32_t x = 0; x < width; ++x, row += 3) out[x] = {row[2], row[1], row[0]};
  } else {
    for (std::int32_t x = 0; x < width; ++x) {
      TRGB& c = out[x];
      pfGetRGB(image.PixelFormat(), qk_bitmap::ReadPixel(row, x, bitCount), c.R, c.G, c.B);
    }
  }
}

void WriteColor(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, const TDIBPixelFormat& format,
                const TRGB& color) {
  // The codec's 24-bit value has blue in the low byte, as the bytes are stored.
  const std::uint32_t value = bitCount == 24 ? std::uint32_t(color.B | color.G << 8 | color.R << 16)
                                             : pfRGB(format, color.R, color.G, color.B);
  qk_bitmap::WritePixel(row, x, bitCount, value);
}

}  // namespace qk_detail
