#pragma once
// The Windows bitmap format, once for the whole library: pixels of 1 to 32
// bits in rows, row sizes, the RLE8 and RLE4 codings, and the bitmap
// information header with its masks and colour table. The graphics
// interface's DIB transfer, the framework's bitmap and the library's own
// bitmaps and texture loader all read and write through these; each keeps
// its own rules on top (which header sizes or layouts it takes).
//
// Outside data is never trusted: sizes are 64-bit, decoding never leaves
// the data or the image, and RLE images are refused past kMaxRLEImageBytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pixel/Pixel.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/WinGDI.h"

namespace qk_bitmap {

// The largest RLE image a reader expands, in bytes of uncompressed rows.
// RLE data can describe any size in a few bytes (an end-of-row escape
// skips a row, a delta up to 255 rows), so the limit is on the result.
inline constexpr std::int64_t kMaxRLEImageBytes = std::int64_t(1) << 28;  // 256 MiB

// Bytes of one row of `width` pixels of `bitCount` bits, padded to 32 bits.
constexpr std::int64_t RowBytes(std::int64_t width, std::int64_t bitCount) noexcept {
  return (width * bitCount + 31) / 32 * 4;
}

// The pixels of a row and the widening of a channel are the pixel engine's.
using qk_pixel::ReadPixel;
using qk_pixel::WidenChannel;
using qk_pixel::WritePixel;

// ---------------------------------------------------------------------------
// RLE

// The RLE8 (bitCount 8) or RLE4 (bitCount 4) form of rows stored bottom row
// first, `rowBytes` apart, ending each row with 0, 0 and the image with 0, 1.
std::vector<std::uint8_t> EncodeRLE(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                    std::int64_t rowBytes, int bitCount);

// Expands RLE8 (bitCount 8) or RLE4 (4) data, calling put(x, y, index) for
// each pixel it sets inside the image, y counting rows from the bottom row.
// Runs and moves that leave the image are cut off; data that ends early,
// or an absolute run past its end, stops the expansion.
template <class Put>
void DecodeRLE(const std::uint8_t* data, std::size_t size, int bitCount, std::int64_t width, std::int64_t height,
               Put&& put) {
  const bool four = bitCount == 4;
  // Column and row only grow, in 64 bits, so no run or move of a hostile
  // file wraps them.
  std::int64_t x = 0, y = 0;
  auto pixel = [&](std::uint8_t value) {
    put(std::int32_t(x), std::int32_t(y), value);
    ++x;
  };
  std::size_t at = 0;
  while (at + 2 <= size && y < height) {
    const std::uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      // pixels past the row's end are dropped
      for (int i = 0; i < count && x < width; ++i) pixel(four ? std::uint8_t((i & 1) ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (at + 2 > size) return;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {
      const std::size_t bytes = four ? (std::size_t(value) + 1) / 2 : value;
      if (at + bytes > size) return;
      for (int i = 0; i < value && x < width; ++i) {
        const std::uint8_t b = data[at + (four ? i / 2 : i)];
        pixel(four ? std::uint8_t((i & 1) ? b & 15 : b >> 4) : b);
      }
      at += bytes;
    }
    at += at & 1;  // items start at even offsets
  }
}

// Expands RLE data into zeroed rows of the image's own bit count, stored
// bottom row first, `rowBytes` apart.
void DecodeRLE(const std::uint8_t* data, std::size_t size, int bitCount, std::uint8_t* rows, std::int64_t width,
               std::int64_t height, std::int64_t rowBytes);

// ---------------------------------------------------------------------------
// The bitmap information header

// What a bitmap information header says, in 64 bits where sizes follow.
struct TDIBHeader {
  std::uint32_t Size = 0;  // 12 (core), 40, or a later version's 52, 56, 64, 108, 124
  bool Core = false;
  std::int64_t Width = 0;
  std::int64_t Height = 0;  // rows, always positive
  bool TopDown = false;     // the stored height was negative
  std::int32_t Planes = 1;
  std::int32_t BitCount = 0;
  std::uint32_t Compression = BI_RGB;
  std::uint32_t ImageSize = 0;
  std::uint32_t ColorsUsed = 0;
  // Masks: with BI_BITFIELDS those stored (inside a later header or in
  // the 12 bytes after a 40-byte one); else the default layout of the bit
  // count (5-5-5 for 16 bits, 8-8-8 for 24 and 32), zero for the others.
  bool HasMasks = false;
  std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
  std::int64_t MaskBytes = 0;   // bytes of masks after the header: 12 or 0
  std::int64_t ColorCount = 0;  // colour table entries stored, as many as the header says
  std::int32_t ColorBytes = 4;  // bytes of one entry: 3 after a core header

  bool RLE() const noexcept { return Compression == BI_RLE8 || Compression == BI_RLE4; }
  std::int64_t RowBytes() const noexcept { return qk_bitmap::RowBytes(Width, BitCount); }
  // Bytes of the uncompressed rows.
  std::int64_t ImageBytes() const noexcept { return RowBytes() * Height; }
  // Bytes of pixel data stored: the RLE data's size, or the rows.
  std::int64_t DataBytes() const noexcept { return RLE() ? std::int64_t(ImageSize) : ImageBytes(); }
  // Colour table entries that are used: at most 256, and only for 8 bits or less.
  std::int32_t PaletteEntries() const noexcept;
  // Bytes of the colour table stored after the entries that are used.
  std::int64_t SkippedColorBytes() const noexcept { return (ColorCount - PaletteEntries()) * ColorBytes; }
  // Bytes from the header's first byte to the end of its colour table.
  std::int64_t InfoBytes() const noexcept { return Size + MaskBytes + ColorCount * ColorBytes; }
};

// Reads into a buffer, raising when the data ends early.
using TReadBytes = std::function<void(void* buffer, std::size_t count)>;

// Reads a header and its masks, and checks what every reader refuses: an
// unknown header size, no width or height, a bit count other than 1, 4,
// 8, 16, 24 or 32, a compression other than BI_RGB, BI_RLE8 with 8 bits,
// BI_RLE4 with 4 bits or BI_BITFIELDS with 16 or 32 bits, a top-down RLE
// image, an RLE image of no data or past kMaxRLEImageBytes, and sizes past
// 64 bits. False for those, with the fields read so far in `header`; the
// reader's own errors pass through. `takes`, when given, says which header
// sizes the caller reads: any other is refused before the rest is read.
bool ReadDIBHeader(const TReadBytes& read, TDIBHeader& header, bool (*takes)(std::uint32_t size) = nullptr);

// Reads the PaletteEntries() used entries of the colour table into `table`
// (3-byte entries get a reserved byte 0). The entries stored after them,
// SkippedColorBytes() of them, are left for the caller to pass over.
void ReadDIBColors(const TReadBytes& read, const TDIBHeader& header, RGBQUAD (&table)[256]);
// The same for the first `count` entries (at most 256), for readers that
// keep a table of a bitmap of more than 8 bits too.
void ReadDIBColors(const TReadBytes& read, const TDIBHeader& header, RGBQUAD (&table)[256], std::int64_t count);

// A reader over memory that stops at its end (throws std::out_of_range).
TReadBytes MemoryReader(const void* data, std::size_t size);

// A reader over a stream's ReadBuffer, whose error passes through when the
// stream ends early.
template <class Stream>
TReadBytes StreamReader(Stream* stream) {
  return [stream](void* buffer, std::size_t count) { stream->ReadBuffer(buffer, std::int32_t(count)); };
}

}  // namespace qk_bitmap
