// Fast paths for the common blits: whole rows at a time with the pixel
// format fixed at compile time. The generic pixel path in GdiBlit.cpp stays
// the reference for everything else; every value here is the one it gives.
#include "platform/win32/GdiFastBlit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/rtl/ByteOrder.h"
#include "platform/win32/BitmapCodec.h"

namespace qk_detail {

namespace {

bool gFastBlits = true;

using qk_bitmap::ReadPixel;
using qk_bitmap::WritePixel;

constexpr BYTE kSrcCopy = BYTE(SRCCOPY >> 16), kPatCopy = BYTE(PATCOPY >> 16), kPatInvert = BYTE(PATINVERT >> 16),
               kDstInvert = BYTE(DSTINVERT >> 16), kBlackness = BYTE(BLACKNESS >> 16),
               kWhiteness = BYTE(WHITENESS >> 16);

std::uint8_t* RowOf(const TGdiSurface& s, std::int32_t y) { return s.TopRow + std::ptrdiff_t(y) * s.Stride; }

// The destination span pair in surface coordinates, cut to the clip
// rectangle as the generic path cuts it.
TRect DestBox(const TDCTarget& dst, TSpan dx, TSpan dy) {
  TRect box{dx.Start + dst.Offset.X, dy.Start + dst.Offset.Y, dx.Start + dx.Length + dst.Offset.X,
            dy.Start + dy.Length + dst.Offset.Y};
  if (!IntersectRect(box, box, dst.Clip)) return {};
  return box;
}

bool HasExclusions(const TDCTarget& dst) { return dst.Excluded && !dst.Excluded->empty(); }

// Calls draw(left, right) for each run of row y within [left, right) that
// no excluded rectangle covers.
template <class Draw>
void ForEachRun(const TDCTarget& dst, std::int32_t y, std::int32_t left, std::int32_t right, Draw&& draw) {
  if (!HasExclusions(dst)) {
    if (left < right) draw(left, right);
    return;
  }
  std::int32_t x = left;
  while (x < right) {
    std::int32_t end = right;
    bool covered = false;
    for (const TRect& r : *dst.Excluded) {
      if (y < r.Top || y >= r.Bottom || r.Right <= x || r.Left >= end) continue;
      if (r.Left <= x) {
        x = r.Right;  // skip what it covers and look again from there
        covered = true;
        break;
      }
      end = r.Left;
    }
    if (covered) continue;
    draw(x, end);
    x = end;
  }
}

// ---------------------------------------------------------------------------
// Rows as bytes.

// Sixteen bytes at a time, in a vector register.
using TBlock = std::uint32_t __attribute__((vector_size(16)));

// Copies `bytes` bytes of 16 or 32-bit pixels keeping only the bits of
// `lanes` in each 32-bit lane (two 16-bit pixels or one 32-bit one).
// `dest` may be `source`, for masking in place.
void CopyMasked(std::uint8_t* dest, const std::uint8_t* source, std::size_t bytes, std::uint32_t lanes) {
  std::uint8_t pattern[16];
  for (int i = 0; i < 16; i += 4) PutLE<std::uint32_t>(pattern + i, lanes);
  TBlock mask, block;
  std::memcpy(&mask, pattern, sizeof mask);
  std::size_t i = 0;
  for (; i + sizeof block <= bytes; i += sizeof block) {
    std::memcpy(&block, source + i, sizeof block);
    block &= mask;
    std::memcpy(dest + i, &block, sizeof block);
  }
  for (; i < bytes; i += 2) {
    PutLE<std::uint16_t>(dest + i, GetLE<std::uint16_t>(source + i) & std::uint16_t(lanes >> (8 * (i & 2))));
  }
}

// Gives `count` pixels of `size` bytes from `row` on the value of the first
// one, copying what is done onto what follows, twice as much each time.
void Replicate(std::uint8_t* row, std::size_t count, std::size_t size) {
  for (std::size_t done = 1; done < count;) {
    const std::size_t step = std::min(done, count - done);
    std::memcpy(row + done * size, row, step * size);
    done += step;
  }
}

// ---------------------------------------------------------------------------
// Solid fills: every pixel set to one value, or some of its bits flipped.

struct TFill {
  bool Set = true;
  std::uint32_t Value = 0;  // Set
  std::uint32_t Flip = 0;   // otherwise: (pixel ^ Flip) & Mask
  std::uint32_t Mask = 0;
};

template <int Bits>
void FillRun(std::uint8_t* row, std::int32_t from, std::int32_t to, const TFill& fill) {
  if (fill.Set && Bits == 8) {
    std::memset(row + from, int(fill.Value), std::size_t(to - from));
  } else if (fill.Set) {
    WritePixel(row, from, Bits, fill.Value);
    Replicate(row + std::ptrdiff_t(from) * (Bits / 8), std::size_t(to - from), Bits / 8);
  } else {
    for (std::int32_t x = from; x < to; ++x) WritePixel(row, x, Bits, (ReadPixel(row, x, Bits) ^ fill.Flip) & fill.Mask);
  }
}

template <int Bits>
void FillBox(const TDCTarget& dst, const TRect& box, const TFill& fill) {
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    std::uint8_t* row = RowOf(dst.Surface, y);
    ForEachRun(dst, y, box.Left, box.Right, [&](std::int32_t a, std::int32_t b) { FillRun<Bits>(row, a, b, fill); });
  }
}

// The raster operations that ignore the destination or flip its bits, as
// the generic path computes them (masked to the format's bits).
bool FillOf(BYTE rop, const TPattern& pattern, std::uint32_t mask, TFill& fill) {
  fill.Mask = mask;
  switch (rop) {
    case kBlackness: fill.Value = 0; return true;
    case kWhiteness: fill.Value = mask; return true;
    case kPatCopy: fill.Value = pattern.Value & mask; return pattern.Present;
    case kDstInvert: fill.Set = false, fill.Flip = ~0u; return true;
    case kPatInvert: fill.Set = false, fill.Flip = pattern.Value; return pattern.Present;
    default: return false;
  }
}

bool FastFill(const TDCTarget& dst, TSpan dx, TSpan dy, BYTE rop, const TPattern& pattern) {
  TFill fill;
  if (!FillOf(rop, pattern, PixelMask(dst.Surface), fill)) return false;
  const TRect box = DestBox(dst, dx, dy);
  switch (dst.Surface.BitCount) {
    case 8: FillBox<8>(dst, box, fill); return true;
    case 16: FillBox<16>(dst, box, fill); return true;
    case 24: FillBox<24>(dst, box, fill); return true;
    case 32: FillBox<32>(dst, box, fill); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Pixel formats the conversions know.

enum class TFormat { Other, Index8, Rgb555, Rgb565, Rgb24, Rgb32 };

TFormat FormatOf(const TGdiSurface& s) {
  auto masks = [&s](DWORD r, DWORD g, DWORD b) { return s.RedMask == r && s.GreenMask == g && s.BlueMask == b; };
  switch (s.BitCount) {
    case 8: return TFormat::Index8;
    case 16:
      if (masks(0x7C00, 0x03E0, 0x001F)) return TFormat::Rgb555;
      return masks(0xF800, 0x07E0, 0x001F) ? TFormat::Rgb565 : TFormat::Other;
    case 24: return TFormat::Rgb24;  // its colour is its value, whatever masks it names
    case 32: return masks(0xFF0000, 0xFF00, 0xFF) ? TFormat::Rgb32 : TFormat::Other;
    default: return TFormat::Other;
  }
}

constexpr int BitsOf(TFormat f) {
  return f == TFormat::Index8 ? 8 : f == TFormat::Rgb24 ? 24 : f == TFormat::Rgb32 ? 32 : 16;
}

// 0x00RRGGBB of a pixel value, as PixelToRgb gives it: narrow channels
// widen by repeating their top bits.
template <TFormat F>
std::uint32_t ToRgb(std::uint32_t v) {
  using qk_bitmap::WidenChannel;
  if constexpr (F == TFormat::Rgb555) {
    return std::uint32_t(WidenChannel(v >> 10, 5)) << 16 | std::uint32_t(WidenChannel(v >> 5, 5)) << 8 |
           WidenChannel(v, 5);
  } else if constexpr (F == TFormat::Rgb565) {
    return std::uint32_t(WidenChannel(v >> 11, 5)) << 16 | std::uint32_t(WidenChannel(v >> 5, 6)) << 8 |
           WidenChannel(v, 5);
  } else {
    return v & 0xFFFFFF;
  }
}

// The pixel value of a 0x00RRGGBB colour, as RgbToPixel gives it: each
// channel keeps its top bits.
template <TFormat F>
std::uint32_t FromRgb(std::uint32_t rgb) {
  if constexpr (F == TFormat::Rgb555) {
    return (rgb >> 9 & 0x7C00) | (rgb >> 6 & 0x03E0) | (rgb >> 3 & 0x001F);
  } else if constexpr (F == TFormat::Rgb565) {
    return (rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x001F);
  } else {
    return rgb;
  }
}

// The nearest palette index of each colour one blit meets, searched once
// per colour (the search runs over the whole table).
class TNearestCache {
public:
  explicit TNearestCache(const TGdiSurface& dest) : FDest(dest), FKeys(kSize, kEmpty), FValues(kSize) {}
  std::uint32_t operator()(std::uint32_t rgb) {
    const std::size_t slot = (rgb * 0x9E3779B1u) >> (32 - kBits);
    if (FKeys[slot] != rgb) {
      FKeys[slot] = rgb;
      FValues[slot] = std::uint8_t(RgbToPixel(FDest, rgb));
    }
    return FValues[slot];
  }

private:
  static constexpr int kBits = 12;
  static constexpr std::size_t kSize = std::size_t(1) << kBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;  // no colour: colours have 24 bits
  const TGdiSurface& FDest;
  std::vector<std::uint32_t> FKeys;
  std::vector<std::uint8_t> FValues;
};

// ---------------------------------------------------------------------------
// Copies with SRCCOPY: a row at a time, converting each pixel.

struct TCopyJob {
  std::uint32_t Mask = 0;  // the destination's bits
  bool Shared = false;     // source and destination rows may overlap
  const std::uint32_t* Lut = nullptr;
  TNearestCache* Nearest = nullptr;
};

// The conversions of one source value into a destination value.
struct TKeep {
  std::uint32_t Mask;
  explicit TKeep(const TCopyJob& job) : Mask(job.Mask) {}
  std::uint32_t operator()(std::uint32_t v) const { return v & Mask; }
};
struct TLookUp {
  const std::uint32_t* Lut;
  std::uint32_t Mask;
  explicit TLookUp(const TCopyJob& job) : Lut(job.Lut), Mask(job.Mask) {}
  std::uint32_t operator()(std::uint32_t v) const { return Lut[v] & Mask; }  // 8-bit sources: v < 256
};
template <TFormat S, TFormat D>
struct TRecolour {
  explicit TRecolour(const TCopyJob&) {}
  std::uint32_t operator()(std::uint32_t v) const { return FromRgb<D>(ToRgb<S>(v)); }
};
template <TFormat S>
struct TToIndex {
  TNearestCache* Nearest;
  explicit TToIndex(const TCopyJob& job) : Nearest(job.Nearest) {}
  std::uint32_t operator()(std::uint32_t v) const { return (*Nearest)(ToRgb<S>(v)); }
};

// 32-bit pixels narrowed to 16 bits (5-6-5 or 5-5-5) as FromRgb narrows
// them, eight at a time; gives how many it did.
template <TFormat D>
std::int32_t NarrowRun(const std::uint8_t* from, std::uint8_t* dest, std::int32_t count) {
  constexpr bool wide = D == TFormat::Rgb565;
  const __m128i red = _mm_set1_epi32(wide ? 0xF800 : 0x7C00), green = _mm_set1_epi32(wide ? 0x07E0 : 0x03E0),
                blue = _mm_set1_epi32(0x001F);
  auto narrow = [&](const std::uint8_t* at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i p = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, wide ? 8 : 9), red),
                                          _mm_and_si128(_mm_srli_epi32(v, wide ? 5 : 6), green)),
                             _mm_and_si128(_mm_srli_epi32(v, 3), blue));
    return _mm_srai_epi32(_mm_slli_epi32(p, 16), 16);  // sign-extended, so the saturating pack keeps all 16 bits
  };
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i pixels = _mm_packs_epi32(narrow(from + 4 * i), narrow(from + 4 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), pixels);
  }
  return i;
}

// Copies `count` pixels into `dest` (its first pixel), from the source row's
// columns[i], or from columns[0] on along a run.
using TRowCopy = void (*)(const TCopyJob& job, const std::uint8_t* source, const std::int32_t* columns,
                          std::uint8_t* dest, std::int32_t count);

template <int SourceBits, int DestBits, class Convert, bool Run>
void CopyRow(const TCopyJob& job, const std::uint8_t* source, const std::int32_t* columns, std::uint8_t* dest,
             std::int32_t count) {
  const Convert convert(job);
  if constexpr (Run) {
    const std::uint8_t* from = source + std::ptrdiff_t(columns[0]) * (SourceBits / 8);
    std::int32_t i = 0;
    if constexpr (SourceBits == 24) {
      // four bytes hold a pixel and the next one's first byte: all but the
      // last pixel of the run are read in one load
      for (; i + 1 < count; ++i) WritePixel(dest, i, DestBits, convert(GetLE<std::uint32_t>(from + 3 * i) & 0xFFFFFF));
    } else if constexpr (std::is_same_v<Convert, TLookUp> && DestBits == 32) {
      for (; i < count; ++i) PutLE<std::uint32_t>(dest + 4 * i, convert(from[i]));
    } else if constexpr (std::is_same_v<Convert, TRecolour<TFormat::Rgb32, TFormat::Rgb565>>) {
      i = NarrowRun<TFormat::Rgb565>(from, dest, count);
    } else if constexpr (std::is_same_v<Convert, TRecolour<TFormat::Rgb32, TFormat::Rgb555>>) {
      i = NarrowRun<TFormat::Rgb555>(from, dest, count);
    }
    for (; i < count; ++i) WritePixel(dest, i, DestBits, convert(ReadPixel(from, i, SourceBits)));
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      WritePixel(dest, i, DestBits, convert(ReadPixel(source, columns[i], SourceBits)));
    }
  }
}

// The same format along a run: the bytes move as they are (source and
// destination may overlap), then the bits outside the format's channels
// are cleared as the generic path clears them.
template <int Bits>
void MoveRow(const TCopyJob& job, const std::uint8_t* source, const std::int32_t* columns, std::uint8_t* dest,
             std::int32_t count) {
  const std::uint8_t* from = source + std::ptrdiff_t(columns[0]) * (Bits / 8);
  const std::size_t bytes = std::size_t(count) * (Bits / 8);
  constexpr std::uint32_t all = Bits == 32 ? ~0u : (1u << Bits) - 1;
  if constexpr (Bits == 16 || Bits == 32) {
    if (job.Mask != all) {
      if (job.Shared) {
        std::memmove(dest, from, bytes);
        from = dest;
      }
      CopyMasked(dest, from, bytes, Bits == 16 ? job.Mask | job.Mask << 16 : job.Mask);
      return;
    }
  }
  std::memmove(dest, from, bytes);
}

template <int Bits, bool Run>
TRowCopy KeepRow() {
  if constexpr (Run) {
    return &MoveRow<Bits>;
  } else {
    return &CopyRow<Bits, Bits, TKeep, false>;
  }
}

template <bool Run>
TRowCopy Keep(int bits) {
  switch (bits) {
    case 8: return KeepRow<8, Run>();
    case 16: return KeepRow<16, Run>();
    case 24: return KeepRow<24, Run>();
    case 32: return KeepRow<32, Run>();
    default: return nullptr;
  }
}

template <bool Run>
TRowCopy LookUp(int destBits) {
  switch (destBits) {
    case 8: return &CopyRow<8, 8, TLookUp, Run>;
    case 16: return &CopyRow<8, 16, TLookUp, Run>;
    case 24: return &CopyRow<8, 24, TLookUp, Run>;
    case 32: return &CopyRow<8, 32, TLookUp, Run>;
    default: return nullptr;
  }
}

template <TFormat S, bool Run>
TRowCopy RecolourFrom(TFormat dest) {
  constexpr int bits = BitsOf(S);
  switch (dest) {
    case TFormat::Index8: return &CopyRow<bits, 8, TToIndex<S>, Run>;
    case TFormat::Rgb555: return &CopyRow<bits, 16, TRecolour<S, TFormat::Rgb555>, Run>;
    case TFormat::Rgb565: return &CopyRow<bits, 16, TRecolour<S, TFormat::Rgb565>, Run>;
    case TFormat::Rgb24: return &CopyRow<bits, 24, TRecolour<S, TFormat::Rgb24>, Run>;
    case TFormat::Rgb32: return &CopyRow<bits, 32, TRecolour<S, TFormat::Rgb32>, Run>;
    default: return nullptr;
  }
}

template <bool Run>
TRowCopy Recolour(TFormat source, TFormat dest) {
  switch (source) {
    case TFormat::Rgb555: return RecolourFrom<TFormat::Rgb555, Run>(dest);
    case TFormat::Rgb565: return RecolourFrom<TFormat::Rgb565, Run>(dest);
    case TFormat::Rgb24: return RecolourFrom<TFormat::Rgb24, Run>(dest);
    case TFormat::Rgb32: return RecolourFrom<TFormat::Rgb32, Run>(dest);
    default: return nullptr;
  }
}

// The row copy for the source's conversion, nil where no fast path has it.
template <bool Run>
TRowCopy ChooseCopy(const TFastSource& src, const TGdiSurface& dest) {
  if (src.Raw) return Keep<Run>(dest.BitCount);
  if (src.Lut) return src.Surface->BitCount == 8 && src.Lut->size() == 256 ? LookUp<Run>(dest.BitCount) : nullptr;
  return Recolour<Run>(FormatOf(*src.Surface), FormatOf(dest));
}

// One axis of a copy: the destination coordinates [From, To) whose source
// pixel lies inside the source, and that source coordinate for each.
struct TAxis {
  std::int32_t From = 0, To = 0;
  std::vector<std::int32_t> Source;
};

// No stretch and no mirror: source coordinates run on one by one.
bool Straight(TSpan d, TSpan s) { return d.Mirror == s.Mirror && d.Length == s.Length; }

// Maps destination coordinates [from, to) as the generic path does: the
// i-th pixel of the destination span takes the k-th of the source span,
// k = i * source length / destination length, counted from the far end
// when exactly one of the two mirrors. Coordinates that map outside
// [0, limit) are cut off; the mapping is monotonic, so they lie at the ends.
TAxis MapAxis(std::int32_t from, std::int32_t to, std::int64_t origin, TSpan d, TSpan s, std::int32_t limit) {
  const bool straight = Straight(d, s), mirror = d.Mirror != s.Mirror;
  TAxis axis;
  for (std::int32_t c = from; c < to; ++c) {
    const std::int64_t i = c - origin;
    const std::int64_t k = straight ? i : i * s.Length / d.Length;
    const std::int64_t at = s.Start + (mirror ? s.Length - 1 - k : k);
    if (at >= 0 && at < limit) {
      if (axis.Source.empty()) axis.From = c;
      axis.Source.push_back(std::int32_t(at));
    } else if (!axis.Source.empty()) {
      break;
    }
  }
  axis.To = axis.From + std::int32_t(axis.Source.size());
  return axis;
}

bool FastCopy(const TDCTarget& dst, TSpan dx, TSpan dy, const TFastSource& src, TSpan sx, TSpan sy) {
  const bool run = Straight(dx, sx);
  // within one surface only plain moves, whose rows can be ordered
  if (src.Shared && !(run && Straight(dy, sy) && !HasExclusions(dst))) return false;
  const TRowCopy copy = run ? ChooseCopy<true>(src, dst.Surface) : ChooseCopy<false>(src, dst.Surface);
  if (!copy) return false;
  const TGdiSurface& source = *src.Surface;
  const TRect box = DestBox(dst, dx, dy);
  const TAxis columns = MapAxis(box.Left, box.Right, std::int64_t(dx.Start) + dst.Offset.X, dx, sx, source.Width);
  const TAxis rows = MapAxis(box.Top, box.Bottom, std::int64_t(dy.Start) + dst.Offset.Y, dy, sy, source.Height);
  std::optional<TNearestCache> nearest;
  TCopyJob job{PixelMask(dst.Surface), src.Shared, src.Lut ? src.Lut->data() : nullptr, nullptr};
  if (!src.Raw && !src.Lut && dst.Surface.BitCount == 8) job.Nearest = &nearest.emplace(dst.Surface);
  const std::int32_t count = rows.To - rows.From, bytes = dst.Surface.BitCount / 8;
  // a move down within one surface goes from the bottom row up, so that
  // each source row is read before it is overwritten
  const bool upward = src.Shared && count > 0 && rows.Source[0] < rows.From;
  for (std::int32_t n = 0; n < count; ++n) {
    const std::int32_t j = upward ? count - 1 - n : n;
    std::uint8_t* row = RowOf(dst.Surface, rows.From + j);
    if (j > 0 && !src.Shared && !HasExclusions(dst) && rows.Source[j] == rows.Source[j - 1]) {
      // stretched rows repeat: the row above is already this one
      const std::ptrdiff_t at = std::ptrdiff_t(columns.From) * bytes;
      std::memcpy(row + at, RowOf(dst.Surface, rows.From + j - 1) + at, std::size_t(columns.To - columns.From) * bytes);
      continue;
    }
    const std::uint8_t* from = RowOf(source, rows.Source[j]);
    ForEachRun(dst, rows.From + j, columns.From, columns.To, [&](std::int32_t a, std::int32_t b) {
      copy(job, from, columns.Source.data() + (a - columns.From), row + std::ptrdiff_t(a) * bytes, b - a);
    });
  }
  return true;
}

}  // namespace

bool FastTransfer(const TDCTarget& dst, TSpan dx, TSpan dy, const TFastSource* src, TSpan sx, TSpan sy, BYTE rop,
                  const TPattern& pattern) {
  if (!gFastBlits) return false;
  if (!src) return FastFill(dst, dx, dy, rop, pattern);
  return rop == kSrcCopy && FastCopy(dst, dx, dy, *src, sx, sy);
}

void SetFastBlits(bool on) noexcept { gFastBlits = on; }
bool FastBlits() noexcept { return gFastBlits; }

}  // namespace qk_detail
