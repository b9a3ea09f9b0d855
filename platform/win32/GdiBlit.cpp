// The pixel engine: pixel formats, colour matching, raster operations, the
// blits between device contexts and the transfer of DIBs.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "platform/rtl/ByteOrder.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/GdiFastBlit.h"
#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

using namespace qk_detail;

namespace qk_detail {

std::uint32_t ResolveColor(const TGdiDCState& state, COLORREF color) noexcept {
  if ((color >> 24) == 1) {
    TGdiObject* palette = ObjectOf(state.Palette);
    std::size_t index = color & 0xFFFF;
    if (!palette || palette->Palette.empty()) return 0;
    if (index >= palette->Palette.size()) index = 0;
    const PALETTEENTRY& e = palette->Palette[index];
    return (std::uint32_t(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
  }
  return (std::uint32_t(GetRValue(color)) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

std::uint32_t Ternary(BYTE rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) noexcept {
  std::uint32_t result = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((rop >> i) & 1)) continue;
    result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return result;
}

std::uint32_t Binary(int rop2, std::uint32_t p, std::uint32_t d) noexcept {
  int table = (rop2 - 1) & 0xF;
  std::uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    if ((table >> i) & 1) result |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  }
  return result;
}

namespace {

// The largest header and the masks after it: all ReadDIBHeader reads.
constexpr std::size_t kLargestInfo = 124 + 12;

}  // namespace

bool ReadDibInfo(const BITMAPINFO* info, UINT usage, const TGdiDCState* state, TDibInfo& out) {
  if (!info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) || (usage == DIB_PAL_COLORS && !state)) {
    return false;
  }
  qk_bitmap::TDIBHeader& h = out.Header;
  if (!qk_bitmap::ReadDIBHeader(qk_bitmap::MemoryReader(info, kLargestInfo), h)) return false;
  // Entries past 2^bits are never used, so they are not read either.
  const std::int32_t count =
      h.BitCount <= 8 ? std::int32_t(std::min<std::int64_t>(h.ColorCount, std::int64_t(1) << h.BitCount)) : 0;
  const std::uint8_t* entries = reinterpret_cast<const std::uint8_t*>(info) + h.Size + h.MaskBytes;
  RGBQUAD colors[256];
  if (usage == DIB_PAL_COLORS) {
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t rgb = ResolveColor(*state, PALETTEINDEX(GetLE<std::uint16_t>(entries + 2 * i)));
      colors[i] = {BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16), 0};
    }
  } else {
    qk_bitmap::ReadDIBColors(qk_bitmap::MemoryReader(entries, std::size_t(count) * h.ColorBytes), h, colors, count);
  }
  out.Colors.assign(colors, colors + count);
  for (RGBQUAD& c : out.Colors) c.rgbReserved = 0;
  if (h.BitCount <= 8) out.Colors.resize(std::size_t(1) << h.BitCount);
  return true;
}

namespace {

// The hatch patterns, a byte a row, the leftmost pixel in the high bit.
constexpr BYTE kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

}  // namespace

bool BrushTile(const TGdiDCState& state, const TDCTarget& target, std::uint32_t (&values)[64],
               std::uint64_t& painted) {
  TGdiObject* brush = ObjectOf(state.Brush);
  if (!brush || brush->Brush.lbStyle == BS_NULL) return false;
  const std::uint32_t color = RgbToPixel(target.Surface, ResolveColor(state, brush->Brush.lbColor));
  const ULONG_PTR hatch = brush->Brush.lbHatch;
  if (brush->Brush.lbStyle != BS_HATCHED || hatch >= std::size(kHatches)) {
    std::fill(std::begin(values), std::end(values), color);
    painted = ~std::uint64_t(0);
    return true;
  }
  const std::uint32_t bk = RgbToPixel(target.Surface, ResolveColor(state, state.BkColor));
  const bool opaque = state.BkMode == OPAQUE;
  painted = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // the pattern is anchored at the DC's brush origin, device (0, 0)
      const int row = (y - target.Offset.Y) & 7, column = (x - target.Offset.X) & 7;
      const bool on = (kHatches[hatch][row] >> (7 - column)) & 1;
      values[8 * y + x] = on ? color : bk;
      if (on || opaque) painted |= std::uint64_t(1) << (8 * y + x);
    }
  }
  return true;
}

}  // namespace qk_detail

namespace {

bool UsesSource(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
bool UsesPattern(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }

std::uint32_t ToRgbColorRef(std::uint32_t rgb) {
  return RGB(BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb));
}

// Source pixels as values of the destination's format.
struct TSource {
  qk_pixel::TSurface Surface;
  const qk_pixel::TSurface* Written = nullptr;    // decoded RLE: 1 bit a pixel, set where the data set it
  // decoded RLE: the image's columns and rows that Surface holds, ascending
  const std::vector<std::int32_t>* Columns = nullptr;
  const std::vector<std::int32_t>* Rows = nullptr;
  std::vector<std::uint32_t> Lut;          // palette sources: index -> destination value
  bool Raw = false;                        // the same format: values go through unchanged
  bool BkRule = false;                     // colour into monochrome: the background colour is white
  std::uint32_t BkRgb = 0;
  const qk_pixel::TSurface* Dest = nullptr;
  std::unordered_map<std::uint32_t, std::uint32_t> Cache;
  bool Shared = false;             // the destination's own pixels
  std::vector<std::uint8_t> Copy;  // of them, once Detach has made it

  // Reads from a copy of the pixels from here on, so that an overlapping
  // move reads every pixel before it is overwritten.
  void Detach() {
    qk_pixel::TSurface& s = Surface;
    const std::int32_t pitch = s.Pitch < 0 ? -s.Pitch : s.Pitch;
    Copy.resize(std::size_t(pitch) * s.Height);
    const std::uint8_t* first = s.Pitch < 0 ? s.TopRow + std::ptrdiff_t(s.Pitch) * (s.Height - 1) : s.TopRow;
    std::memcpy(Copy.data(), first, Copy.size());
    s.TopRow = s.Pitch < 0 ? Copy.data() + std::ptrdiff_t(pitch) * (s.Height - 1) : Copy.data();
    Shared = false;
  }

  // Moves the image's pixel (x, y) to where it stands in Surface: there
  // itself, or, for an image expanded only where a transfer samples it, at
  // its place among the sampled columns and rows. False where the source
  // has no pixel to give.
  bool Locate(std::int32_t& x, std::int32_t& y) const {
    if (Columns && (!Place(*Columns, x) || !Place(*Rows, y))) return false;
    if (x < 0 || y < 0 || x >= Surface.Width || y >= Surface.Height) return false;
    return !Written || ReadPixel(*Written, x, y);
  }
  static bool Place(const std::vector<std::int32_t>& sampled, std::int32_t& at) {
    auto it = std::lower_bound(sampled.begin(), sampled.end(), at);
    if (it == sampled.end() || *it != at) return false;
    at = std::int32_t(it - sampled.begin());
    return true;
  }
  std::uint32_t Get(std::int32_t x, std::int32_t y) {
    std::uint32_t v = ReadPixel(Surface, x, y);
    if (Raw) return v;
    if (!Lut.empty()) return v < Lut.size() ? Lut[v] : 0;
    auto [it, fresh] = Cache.try_emplace(v, 0);
    if (fresh) {
      std::uint32_t rgb = PixelToRgb(Surface, v);
      it->second = BkRule ? (rgb == BkRgb ? 1u : 0u) : RgbToPixel(*Dest, rgb);
    }
    return it->second;
  }
};

bool SameColors(const qk_pixel::TSurface& a, const qk_pixel::TSurface& b) {
  return qk_pixel::SameFormat(a, b);
}

// Prepares the conversion of `source` pixels into `dest`. `monoSource`: a
// monochrome bitmap whose 0 bits become the text colour and 1 bits the
// background colour; `monoDest`: a monochrome bitmap that takes the source
// DC's background colour as white and everything else as black.
void Prepare(TSource& src, const qk_pixel::TSurface& dest, bool monoSource, bool monoDest, std::uint32_t textRgb,
             std::uint32_t bkRgb, std::uint32_t sourceBkRgb) {
  src.Dest = &dest;
  if (monoSource && monoDest) {
    src.Raw = true;
  } else if (monoSource && dest.BitCount != 1) {
    src.Lut = {RgbToPixel(dest, textRgb), RgbToPixel(dest, bkRgb)};
  } else if (monoDest && src.Surface.BitCount != 1) {
    src.BkRule = true;
    src.BkRgb = sourceBkRgb;
  } else if (SameColors(src.Surface, dest)) {
    src.Raw = true;
  }
  if (!src.Raw && !src.BkRule && src.Lut.empty() && src.Surface.BitCount <= 8) {
    for (int i = 0; i < (1 << src.Surface.BitCount); ++i) {
      src.Lut.push_back(RgbToPixel(dest, PixelToRgb(src.Surface, std::uint32_t(i))));
    }
  }
}

TSpan SpanOf(std::int32_t origin, std::int32_t size) {
  if (size >= 0) return {origin, size, false};
  return {origin + size + 1, -size, true};
}

// The destination's brush as a blit's pattern: its tile, and one value for
// the fast paths when every pixel of the tile is painted alike.
struct TBlitPattern {
  TPattern Solid;  // present for every brush but a hollow one
  bool Uniform = true;
  std::uint32_t Values[64] = {};
  std::uint64_t Painted = 0;

  // False where a transparent hatch leaves the pixel alone.
  bool At(std::int32_t x, std::int32_t y, std::uint32_t& value) const {
    const int cell = 8 * (y & 7) + (x & 7);
    value = Values[cell];
    return (Painted >> cell) & 1;
  }
};

TBlitPattern PatternOf(const TGdiDCState& state, const TDCTarget& dest) {
  TBlitPattern pattern;
  if (!BrushTile(state, dest, pattern.Values, pattern.Painted)) return pattern;
  pattern.Solid = {true, pattern.Values[0]};
  pattern.Uniform = pattern.Painted == ~std::uint64_t(0) &&
                    std::all_of(std::begin(pattern.Values), std::end(pattern.Values),
                                [&pattern](std::uint32_t v) { return v == pattern.Values[0]; });
  return pattern;
}

// The fast paths take what they can; sources with a mask of written
// pixels or the monochrome rule never go there.
bool TryFastPath(const TDCTarget& dst, TSpan dx, TSpan dy, TSource* src, TSpan sx, TSpan sy, BYTE rop,
                 const TPattern& pattern) {
  if (!src) return FastTransfer(dst, dx, dy, nullptr, sx, sy, rop, pattern);
  if (src->Written || src->BkRule) return false;
  const TFastSource fast{&src->Surface, src->Lut.empty() ? nullptr : &src->Lut, src->Shared};
  return FastTransfer(dst, dx, dy, &fast, sx, sy, rop, pattern);
}

// The source pixel of the j-th pixel of the destination span: the nearest
// one (in all stretch modes).
std::int32_t SourceIndex(std::int64_t j, TSpan d, TSpan s) {
  const std::int64_t k = j * s.Length / d.Length;
  return s.Start + std::int32_t(d.Mirror != s.Mirror ? s.Length - 1 - k : k);
}

// The destination pixels a transfer over the span pair visits, in the
// surface's coordinates; false when there are none.
bool TransferBox(const TDCTarget& dst, TSpan dx, TSpan dy, TRect& box) {
  if (dx.Length <= 0 || dy.Length <= 0) return false;
  box = {dx.Start + dst.Offset.X, dy.Start + dst.Offset.Y, dx.Start + dx.Length + dst.Offset.X,
         dy.Start + dy.Length + dst.Offset.Y};
  return IntersectRect(box, box, dst.Clip);
}

// The source pixels, in ascending order without repeats, that the
// destination pixels from `first` to `last` (exclusive; span positions)
// take, within the source's `size`.
std::vector<std::int32_t> SampledIndices(std::int32_t first, std::int32_t last, TSpan d, TSpan s, std::int32_t size) {
  std::vector<std::int32_t> sampled;
  for (std::int32_t j = first; j < last; ++j) {
    const std::int32_t at = SourceIndex(j, d, s);
    if (at >= 0 && at < size) sampled.push_back(at);
  }
  std::sort(sampled.begin(), sampled.end());
  sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
  return sampled;
}

// Runs the raster operation over the destination span pair. Every pixel is
// mapped to the nearest source pixel (in all stretch modes).
void Transfer(const TDCTarget& dst, TSpan dx, TSpan dy, TSource* src, TSpan sx, TSpan sy, BYTE rop,
              const TBlitPattern& pattern) {
  if (dx.Length <= 0 || dy.Length <= 0) return;
  if (src && (sx.Length <= 0 || sy.Length <= 0)) return;
  if (UsesPattern(rop) && !pattern.Solid.Present) return;  // a hollow brush paints nothing
  const bool tiled = UsesPattern(rop) && !pattern.Uniform;
  if (!tiled && TryFastPath(dst, dx, dy, src, sx, sy, rop, pattern.Solid)) return;
  if (src && src->Shared) src->Detach();
  std::uint32_t mask = PixelMask(dst.Surface);
  TRect box;
  if (!TransferBox(dst, dx, dy, box)) return;
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    const std::int32_t rowY = src ? SourceIndex(y - dst.Offset.Y - dy.Start, dy, sy) : 0;
    for (std::int32_t x = box.Left; x < box.Right; ++x) {
      if (!dst.Contains(x, y)) continue;
      std::uint32_t s = 0;
      if (src) {
        std::int32_t srcX = SourceIndex(x - dst.Offset.X - dx.Start, dx, sx), srcY = rowY;
        if (!src->Locate(srcX, srcY)) continue;
        s = src->Get(srcX, srcY);
      }
      std::uint32_t p = pattern.Solid.Value;
      if (tiled && !pattern.At(x, y, p)) continue;
      std::uint32_t d = ReadPixel(dst.Surface, x, y);
      WritePixel(dst.Surface, x, y, Ternary(rop, p, s, d) & mask);
    }
  }
}

// ---------------------------------------------------------------------------
// DIBs handed in by the caller.

struct TDib {
  qk_pixel::TSurface Surface;
  std::vector<RGBQUAD> Colors;
  bool Rle = false;
  // RLE images: the data, and what of it a transfer samples, decoded in
  // the image's own bit count with a mask of the pixels the data set.
  qk_bitmap::TDIBHeader Header;
  const void* RleData = nullptr;
  std::vector<std::int32_t> Columns, Rows;
  std::vector<std::uint8_t> Decoded, WrittenBits;
  qk_pixel::TSurface Written;
  std::int32_t Height = 0;  // of the whole image
  bool TopDown = false;
};

// Rows of `bitCount` bits over bottom-up memory, as a surface.
qk_pixel::TSurface BottomUp(std::vector<std::uint8_t>& rows, std::int64_t width, std::int64_t height, int bitCount) {
  const std::int64_t rowBytes = qk_bitmap::RowBytes(width, bitCount);
  rows.assign(std::size_t(rowBytes * height), 0);
  qk_pixel::TSurface s;
  s.Width = std::int32_t(width), s.Height = std::int32_t(height), s.BitCount = bitCount;
  s.Pitch = -std::int32_t(rowBytes);
  s.TopRow = rows.data() + rowBytes * (height - 1);
  return s;
}

// Expands the RLE data where a transfer samples it, the image's columns
// and rows (top row 0) given ascending: Surface holds those pixels alone,
// so that drawing a huge image into a small target costs what the target
// holds. The pixels the data skips stay unwritten.
void DecodeRle(TDib& dib, std::vector<std::int32_t> columns, std::vector<std::int32_t> rows) {
  dib.Columns = std::move(columns), dib.Rows = std::move(rows);
  const qk_bitmap::TDIBHeader& h = dib.Header;
  qk_pixel::TSurface& s = dib.Surface;
  const std::int64_t width = std::int64_t(dib.Columns.size()), height = std::int64_t(dib.Rows.size());
  s.Width = std::int32_t(width), s.Height = std::int32_t(height);
  if (width == 0 || height == 0) return;  // nothing sampled: Locate finds no pixel
  const qk_pixel::TSurface image = BottomUp(dib.Decoded, width, height, h.BitCount);
  s.TopRow = image.TopRow, s.Pitch = image.Pitch;
  dib.Written = BottomUp(dib.WrittenBits, width, height, 1);
  const std::int32_t top = std::int32_t(h.Height) - 1;
  // The data runs along rows, so the last row's place serves the next pixels.
  std::int32_t lastRow = -1, place = -1;
  qk_bitmap::DecodeRLE(static_cast<const std::uint8_t*>(dib.RleData), h.ImageSize, h.BitCount, h.Width, h.Height,
                       [&](std::int32_t x, std::int32_t yFromBottom, std::uint8_t index) {
                         std::int32_t y = top - yFromBottom;
                         if (y != lastRow) {
                           lastRow = y;
                           place = TSource::Place(dib.Rows, y) ? y : -1;
                         }
                         if (place < 0 || !TSource::Place(dib.Columns, x)) return;
                         WritePixel(s, x, place, index);
                         WritePixel(dib.Written, x, place, 1);
                       });
}

// Reads the header, the masks and the colour table of a DIB the caller
// hands in, and points the surface at its pixels (or keeps the RLE data for
// PrepareDib).
bool ReadDib(TDib& dib, const TGdiDCState& state, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!bits || !info) return false;
  TDibInfo read;
  if (!ReadDibInfo(info, usage, &state, read)) return false;
  const qk_bitmap::TDIBHeader& h = read.Header;
  // Rows must be addressable by the surface's 32-bit pitch.
  if (h.RowBytes() > INT32_MAX) return false;
  qk_pixel::TSurface& s = dib.Surface;
  s.Width = std::int32_t(h.Width);
  dib.Height = s.Height = std::int32_t(h.Height);
  dib.TopDown = h.TopDown;
  s.BitCount = h.BitCount;
  s.RedMask = h.RedMask, s.GreenMask = h.GreenMask, s.BlueMask = h.BlueMask;
  dib.Colors = std::move(read.Colors);
  s.Colors = dib.Colors.data();
  s.ColorCount = int(dib.Colors.size());
  if (h.RLE()) {
    // decoded by the transfer, which knows the pixels it samples
    dib.Rle = true;
    dib.Header = h;
    dib.RleData = bits;
    return true;
  }
  const std::int32_t pitch = std::int32_t(h.RowBytes());
  auto* data = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(bits));  // only read
  s.TopRow = dib.TopDown ? data : data + std::ptrdiff_t(pitch) * (s.Height - 1);
  s.Pitch = dib.TopDown ? pitch : -pitch;
  return true;
}

// Keeps `rows` rows of an uncompressed DIB whose memory holds only those
// (a band handed to SetDIBitsToDevice).
void Band(TDib& dib, std::int32_t rows) {
  qk_pixel::TSurface& s = dib.Surface;
  std::int32_t pitch = s.Pitch < 0 ? -s.Pitch : s.Pitch;
  std::uint8_t* memory = dib.TopDown ? s.TopRow : s.TopRow - std::ptrdiff_t(pitch) * (s.Height - 1);
  s.Height = rows;
  s.TopRow = dib.TopDown ? memory : memory + std::ptrdiff_t(pitch) * (rows - 1);
}

// Prepares the transfer of the DIB over the span pairs; an RLE image is
// decoded here, only where the transfer samples it.
void PrepareDib(TSource& src, TDib& dib, const TDCTarget& dst, const TGdiDCState& state, TSpan dx, TSpan dy,
                TSpan sx, TSpan sy) {
  if (dib.Rle) {
    TRect box;
    std::vector<std::int32_t> columns, rows;
    if (TransferBox(dst, dx, dy, box) && sx.Length > 0 && sy.Length > 0) {
      columns = SampledIndices(box.Left - dst.Offset.X - dx.Start, box.Right - dst.Offset.X - dx.Start, dx, sx,
                               dib.Surface.Width);
      rows = SampledIndices(box.Top - dst.Offset.Y - dy.Start, box.Bottom - dst.Offset.Y - dy.Start, dy, sy,
                            dib.Surface.Height);
    }
    DecodeRle(dib, std::move(columns), std::move(rows));
    src.Written = &dib.Written;
    src.Columns = &dib.Columns;
    src.Rows = &dib.Rows;
  }
  src.Surface = dib.Surface;
  std::uint32_t text = ResolveColor(state, state.TextColor), bk = ResolveColor(state, state.BkColor);
  // a DIB is never a monochrome bitmap: its colour table stands, even into one
  Prepare(src, dst.Surface, false, false, text, bk, bk);
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry points.

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
  TGdiDC* dc = FindDC(dest);
  TDCTarget dst;
  if (!dc || !TargetOf(dest, dst)) return FALSE;
  BYTE code = BYTE(rop >> 16);
  TPoint at = ToDevice(dc->State, x, y);
  TBlitPattern pattern = PatternOf(dc->State, dst);
  if (!UsesSource(code)) {
    Transfer(dst, SpanOf(at.X, width), SpanOf(at.Y, height), nullptr, {}, {}, code, pattern);
    return TRUE;
  }
  TGdiDC* sdc = FindDC(source);
  TDCTarget srcTarget;
  if (!sdc || !TargetOf(source, srcTarget)) return FALSE;
  TSource src;
  src.Surface = srcTarget.Surface;
  src.Shared = src.Surface.TopRow && src.Surface.TopRow == dst.Surface.TopRow;
  std::uint32_t text = ResolveColor(dc->State, dc->State.TextColor), bk = ResolveColor(dc->State, dc->State.BkColor);
  Prepare(src, dst.Surface, srcTarget.MonoDDB, dst.MonoDDB, text, bk, ResolveColor(sdc->State, sdc->State.BkColor));
  TPoint from = ToDevice(sdc->State, sx, sy);
  TSpan spanX = SpanOf(from.X + srcTarget.Offset.X, sw), spanY = SpanOf(from.Y + srcTarget.Offset.Y, sh);
  Transfer(dst, SpanOf(at.X, width), SpanOf(at.Y, height), &src, spanX, spanY, code, pattern);
  return TRUE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  BYTE code = BYTE(rop >> 16);
  if (UsesSource(code)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return StretchBlt(dc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  TGdiDC* record = FindDC(dc);
  TDCTarget dst;
  if (!record || !TargetOf(dc, dst)) return 0;
  TDib dib;
  if (!ReadDib(dib, record->State, bits, info, usage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  TSpan spanX = SpanOf(sx, sw), spanY = SpanOf(sy, sh);
  // a bottom-up image counts its source rows from the bottom
  if (!dib.TopDown) spanY.Start = dib.Height - spanY.Start - spanY.Length;
  TPoint at = ToDevice(record->State, x, y);
  const TSpan spanToX = SpanOf(at.X, width), spanToY = SpanOf(at.Y, height);
  TSource src;
  PrepareDib(src, dib, dst, record->State, spanToX, spanToY, spanX, spanY);
  Transfer(dst, spanToX, spanToY, &src, spanX, spanY, BYTE(rop >> 16), PatternOf(record->State, dst));
  return sh < 0 ? -sh : sh;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan, UINT scanLines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  TGdiDC* record = FindDC(dc);
  TDCTarget dst;
  if (!record || !TargetOf(dc, dst)) return 0;
  TDib dib;
  if (!ReadDib(dib, record->State, bits, info, usage) || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::int32_t w = std::int32_t(width), h = std::int32_t(height);
  std::int32_t first = 0, rows = dib.Height;
  if (!dib.Rle) {
    if (startScan >= UINT(dib.Height) || scanLines == 0) return 0;
    first = std::int32_t(startScan);
    rows = std::int32_t(std::min<UINT>(scanLines, UINT(dib.Height) - startScan));
    Band(dib, rows);
  }
  // the band's rows where they fall in the source rectangle
  TSpan spanY{dib.TopDown ? sy - first : rows - (sy - first) - h, h, false};
  TPoint at = ToDevice(record->State, x, y);
  const TSpan spanToX{at.X, w, false}, spanToY{at.Y, h, false}, spanX{sx, w, false};
  TSource src;
  PrepareDib(src, dib, dst, record->State, spanToX, spanToY, spanX, spanY);
  Transfer(dst, spanToX, spanToY, &src, spanX, spanY, BYTE(SRCCOPY >> 16), {});
  return rows;
}

namespace {
// The device context's surface and the surface point of logical (x, y);
// false for a bad context or a point outside.
bool PixelAt(HDC dc, int x, int y, TGdiDC*& record, TDCTarget& dst, TPoint& p) {
  record = FindDC(dc);
  if (!record || !TargetOf(dc, dst)) return false;
  p = ToDevice(record->State, x, y);
  p.X += dst.Offset.X, p.Y += dst.Offset.Y;
  return dst.Contains(p.X, p.Y);
}
}  // namespace

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  TGdiDC* record;
  TDCTarget dst;
  TPoint p;
  if (!PixelAt(dc, x, y, record, dst, p)) return CLR_INVALID;
  std::uint32_t value = RgbToPixel(dst.Surface, ResolveColor(record->State, color));
  WritePixel(dst.Surface, p.X, p.Y, value);
  return ToRgbColorRef(PixelToRgb(dst.Surface, value));
}

COLORREF GetPixel(HDC dc, int x, int y) {
  TGdiDC* record;
  TDCTarget dst;
  TPoint p;
  if (!PixelAt(dc, x, y, record, dst, p)) return CLR_INVALID;
  return ToRgbColorRef(PixelToRgb(dst.Surface, ReadPixel(dst.Surface, p.X, p.Y)));
}
