/*
 * Turns rows of 8-bit or 4-bit pixels into RLE data and back, and parses a DIB's header, masks and
 * colour table. The row encoders append to one byte buffer shared by the whole image, while
 * expansion goes through the header's template with a callback that stores each pixel. Parsing
 * pulls its bytes through a forward-only reader callback. The header has to be read first, because
 * the entry size and count of the colour table come from its fields.
 */
#include "platform/win32/BitmapCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/rtl/ByteOrder.h"

namespace qk_bitmap {

// RLE coding

namespace {

class TRLEWriter {
public:
  void Put(std::uint8_t a, std::uint8_t b) {
    FData.push_back(a);
    FData.push_back(b);
  }
  void Byte(std::uint8_t a) { FData.push_back(a); }
  // Moves the buffer out, so the writer holds nothing afterwards.
  std::vector<std::uint8_t> Take() { return std::move(FData); }

private:
  std::vector<std::uint8_t> FData;
};

// Encoded runs of two or more equal pixels, single pixels before a pair,
// and absolute runs elsewhere (they stop before four equal pixels).
void EncodeRow8(const std::uint8_t* p, std::int32_t w, TRLEWriter& out) {
  std::int32_t x = 0;
  while (x < w) {
    const std::int32_t remain = w - x;
    if (remain >= 3 && p[x + 1] == p[x]) {
      std::int32_t n = 2;
      while (x + n < w && p[x + n] == p[x] && n < 255) ++n;
      out.Put(std::uint8_t(n), p[x]);
      x += n;
    } else if (remain >= 3 && p[x + 1] == p[x + 2]) {
      // Spending one pixel lets the next pass start on the equal ones: 1 2 2 2 becomes 1,1 and
      // then the run 3,2.
      out.Put(1, p[x]);
      x += 1;
    } else if (remain < 4) {
      // Too few pixels remain for an absolute run to pay, so they go out as runs of one.
      out.Put(1, p[x]);
      if (remain == 2) out.Put(1, p[x + 1]);
      x += remain == 2 ? 2 : 1;
    } else {
      auto fourEqual = [&](std::int32_t at) {
        return w - at >= 4 && p[at] == p[at + 1] && p[at] == p[at + 2] && p[at] == p[at + 3];
      };
      // After a 0 byte, the values 0, 1 and 2 are escapes, so an absolute run needs at least three
      // pixels; at least four remain here.
      std::int32_t n = 3;
      while (x + n < w && n < 255 && !fourEqual(x + n)) ++n;
      out.Put(0, std::uint8_t(n));
      for (std::int32_t i = 0; i < n; ++i) out.Byte(p[x + i]);
      // Pads an odd run to an even length, since the decoder expects each item at an even offset.
      if (n & 1) out.Byte(0);
      x += n;
    }
  }
}

// The same over pairs of alternating colours, two pixels to a byte.
void EncodeRow4(const std::uint8_t* row, std::int32_t w, TRLEWriter& out) {
  auto p = [row](std::int32_t x) { return std::uint8_t(ReadPixel(row, x, 4)); };
  auto pair = [&](std::int32_t x) { return std::uint8_t(p(x) << 4 | p(x + 1)); };
  std::int32_t x = 0;
  while (x < w) {
    const std::int32_t remain = w - x;
    // A run repeats one pair, so each pixel is compared with the first or second by the parity of
    // its place: 1 2 1 2 1 3 gives n = 5, written as 5, 0x12.
    if (remain >= 4 && p(x + 2) == p(x)) {
      std::int32_t n = 2;
      while (x + n < w && p(x + n) == p(x + (n & 1)) && n < 255) ++n;
      out.Put(std::uint8_t(n), pair(x));
      x += n;
    } else if (remain >= 6 && p(x + 2) == p(x + 4) && p(x + 3) == p(x + 5)) {
      out.Put(2, pair(x));
      x += 2;
    } else if (remain < 4) {
      for (; w - x >= 2; x += 2) out.Put(2, pair(x));
      // A lone last pixel goes in the high half, which the decoder reads first.
      if (x < w) out.Put(1, std::uint8_t(p(x) << 4));
      x = w;
    } else {
      auto repeats = [&](std::int32_t at) { return w - at >= 4 && p(at) == p(at + 2) && p(at + 1) == p(at + 3); };
      // Steps of two keep whole bytes, and 254 is the largest even count a byte holds.
      std::int32_t n = 4;
      while (w - (x + n) >= 2 && n < 254 && !repeats(x + n)) n += 2;
      out.Put(0, std::uint8_t(n));
      for (std::int32_t i = 0; i < n; i += 2) out.Byte(pair(x + i));
      // Two pixels share a byte, so the byte count decides the padding: 6 pixels take 3 bytes and
      // need one more.
      if ((n / 2) & 1) out.Byte(0);
      x += n;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> EncodeRLE(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                    std::int64_t rowBytes, int bitCount) {
  TRLEWriter out;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rows + y * rowBytes;
    if (bitCount == 4) {
      EncodeRow4(row, width, out);
    } else {
      EncodeRow8(row, width, out);
    }
    out.Put(0, 0);
  }
  out.Put(0, 1);
  return out.Take();
}

void DecodeRLE(const std::uint8_t* data, std::size_t size, int bitCount, std::uint8_t* rows, std::int64_t width,
               std::int64_t height, std::int64_t rowBytes) {
  // The template reports only pixels inside the image, and y already counts from the bottom row,
  // so the row offset needs no flip. Skipped pixels keep what the caller put in the rows.
  DecodeRLE(data, size, bitCount, width, height, [&](std::int32_t x, std::int32_t y, std::uint8_t value) {
    WritePixel(rows + y * rowBytes, x, bitCount, value);
  });
}

// The header

namespace {

// The largest size accepted here must fit the 124-byte buffer in ReadDIBHeader.
bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:   // core
    case 40:   // information
    case 52:   // with the colour masks
    case 56:   // with the alpha mask too
    case 64:   // the second core form
    case 108:  // with colour space
    case 124:  // with the colour profile
      return true;
    default:
      return false;
  }
}

bool ValidKind(const TDIBHeader& h) {
  switch (h.BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  switch (h.Compression) {
    case BI_RGB: return true;
    case BI_RLE8: return h.BitCount == 8 && !h.TopDown;
    case BI_RLE4: return h.BitCount == 4 && !h.TopDown;
    case BI_BITFIELDS: return h.BitCount == 16 || h.BitCount == 32;
    default: return false;
  }
}

void DefaultMasks(TDIBHeader& h) {
  if (h.BitCount == 16) {
    h.RedMask = 0x7C00, h.GreenMask = 0x03E0, h.BlueMask = 0x001F;
  } else if (h.BitCount == 24 || h.BitCount == 32) {
    h.RedMask = 0xFF0000, h.GreenMask = 0x00FF00, h.BlueMask = 0x0000FF;
  }
}

}  // namespace

std::int32_t TDIBHeader::PaletteEntries() const noexcept {
  // The minimum is taken in 64 bits before narrowing, as the stored count can exceed 32 signed
  // bits.
  return BitCount <= 8 ? std::int32_t(std::min<std::int64_t>(ColorCount, 256)) : 0;
}

bool ReadDIBHeader(const TReadBytes& read, TDIBHeader& header, bool (*takes)(std::uint32_t size)) {
  header = TDIBHeader{};
  std::uint8_t b[124];
  read(b, 4);
  header.Size = GetLE<std::uint32_t>(b);
  if (!KnownHeaderSize(header.Size) || (takes && !takes(header.Size))) return false;
  read(b + 4, header.Size - 4);
  if (header.Size == 12) {
    header.Core = true;
    // Core sizes are unsigned 16-bit values, so such an image is never top-down.
    header.Width = GetLE<std::uint16_t>(b + 4);
    header.Height = GetLE<std::uint16_t>(b + 6);
    header.Planes = GetLE<std::uint16_t>(b + 8);
    header.BitCount = GetLE<std::uint16_t>(b + 10);
    header.ColorBytes = 3;
  } else {
    header.Width = GetLE<std::int32_t>(b + 4);
    const std::int32_t height = GetLE<std::int32_t>(b + 8);
    // Widened before the sign is taken off, so the most negative height
    // cannot stay negative.
    header.TopDown = height < 0;
    header.Height = header.TopDown ? -std::int64_t(height) : height;
    header.Planes = GetLE<std::uint16_t>(b + 12);
    header.BitCount = GetLE<std::uint16_t>(b + 14);
    header.Compression = GetLE<std::uint32_t>(b + 16);
    header.ImageSize = GetLE<std::uint32_t>(b + 20);
    header.ColorsUsed = GetLE<std::uint32_t>(b + 32);
  }
  // A stored height of -2147483648 has become 2147483648 by now, one past the limit, and is
  // refused.
  if (header.Width <= 0 || header.Height <= 0 || header.Height > std::numeric_limits<std::int32_t>::max()) return false;
  // Must come before the division below: a valid bit count and a positive width make RowBytes() at
  // least 4, never zero.
  if (!ValidKind(header)) return false;

  if (header.Compression == BI_BITFIELDS) {
    header.HasMasks = true;
    const std::uint8_t* masks = b + 40;
    // Longer headers have already filled the buffer from offset 40; the separate masks are read to
    // the same place, so one decoding serves both.
    if (header.Size == 40) {
      read(b + 40, 12);
      header.MaskBytes = 12;
    }
    header.RedMask = GetLE<std::uint32_t>(masks);
    header.GreenMask = GetLE<std::uint32_t>(masks + 4);
    header.BlueMask = GetLE<std::uint32_t>(masks + 8);
    if (header.Size >= 56) header.AlphaMask = GetLE<std::uint32_t>(masks + 12);
  } else {
    DefaultMasks(header);
  }

  header.ColorCount = header.ColorsUsed;
  // Zero stands for a full table, 16 entries at 4 bits; above 8 bits it stays zero.
  if (header.ColorCount == 0 && header.BitCount <= 8) header.ColorCount = std::int64_t(1) << header.BitCount;

  // Sizes that 64 bits cannot hold, and RLE images past the limit.
  if (header.Height > std::numeric_limits<std::int64_t>::max() / header.RowBytes()) return false;
  // ImageBytes() multiplies without a check of its own, so this relies on the overflow test before
  // it.
  if (header.RLE() && (header.ImageSize == 0 || header.ImageBytes() > kMaxRLEImageBytes)) return false;
  return true;
}

void ReadDIBColors(const TReadBytes& read, const TDIBHeader& header, RGBQUAD (&table)[256]) {
  ReadDIBColors(read, header, table, header.PaletteEntries());
}

void ReadDIBColors(const TReadBytes& read, const TDIBHeader& header, RGBQUAD (&table)[256], std::int64_t count) {
  count = std::clamp<std::int64_t>(count, 0, 256);
  for (std::int64_t i = 0; i < count; ++i) {
    // Cleared for each entry, because a core entry fills only three of the bytes.
    std::uint8_t e[4] = {};
    read(e, std::size_t(header.ColorBytes));
    table[i] = RGBQUAD{e[0], e[1], e[2], header.Core ? std::uint8_t(0) : e[3]};
  }
}

// Keeps the pointer without copying the data, so the memory must outlive the reader. The position
// lives in the closure and advances with each read.
TReadBytes MemoryReader(const void* data, std::size_t size) {
  return [bytes = static_cast<const std::uint8_t*>(data), size, at = std::size_t(0)](void* buffer,
                                                                                      std::size_t count) mutable {
    // Since at never passes size, the subtraction cannot wrap as at + count could. A refused read
    // copies nothing and leaves the position alone.
    if (count > size - at) throw std::out_of_range("bitmap data ends early");
    std::memcpy(buffer, bytes + at, count);
    at += count;
  };
}

}  // namespace qk_bitmap
