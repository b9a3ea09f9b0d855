// The pixel engine. The reference loops read, convert and write one pixel
// at a time through the row accessors of Pixel.h; the fast paths do
// whole rows with the formats fixed at compile time, and every value they
// write is the one the reference writes.
#include "platform/pixel/Pixel.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/rtl/ByteOrder.h"

namespace qk_pixel {

bool UseAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

std::uint32_t ReadPixel(const TSurface& s, std::int32_t x, std::int32_t y) noexcept {
  return ReadPixel(s.Row(y), x, s.BitCount);
}

void WritePixel(const TSurface& s, std::int32_t x, std::int32_t y, std::uint32_t value) noexcept {
  WritePixel(s.Row(y), x, s.BitCount, value);
}

std::uint32_t PixelMask(const TSurface& s) noexcept {
  if (s.BitCount <= 8) return (1u << s.BitCount) - 1;
  if (s.BitCount == 24) return 0xFFFFFF;
  return s.RedMask | s.GreenMask | s.BlueMask;
}

namespace {

// The channel of `mask` in a pixel value, widened to 8 bits.
std::uint32_t Expand(std::uint32_t value, std::uint32_t mask) noexcept {
  if (!mask) return 0;
  return WidenChannel((value & mask) >> std::countr_zero(mask), std::uint32_t(std::popcount(mask)));
}

std::uint32_t Narrow(std::uint32_t c8, std::uint32_t mask) noexcept {
  if (!mask) return 0;
  int shift = std::countr_zero(mask), width = std::popcount(mask);
  std::uint32_t c = width >= 8 ? c8 << (width - 8) : c8 >> (8 - width);
  return (c << shift) & mask;
}

}  // namespace

std::uint32_t PixelToRgb(const TSurface& s, std::uint32_t v) noexcept {
  if (s.BitCount <= 8) {
    if (int(v) >= s.ColorCount || !s.Colors) return 0;
    const RGBQUAD& c = s.Colors[v];
    return (std::uint32_t(c.rgbRed) << 16) | (c.rgbGreen << 8) | c.rgbBlue;
  }
  if (s.BitCount == 24) return v & 0xFFFFFF;
  return (Expand(v, s.RedMask) << 16) | (Expand(v, s.GreenMask) << 8) | Expand(v, s.BlueMask);
}

std::uint32_t NearestIndex(const RGBQUAD* colors, int count, std::uint32_t rgb) noexcept {
  int r = int(rgb >> 16) & 0xFF, g = int(rgb >> 8) & 0xFF, b = int(rgb) & 0xFF;
  std::uint32_t best = 0;
  int bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < count; ++i) {
    int dr = colors[i].rgbRed - r, dg = colors[i].rgbGreen - g, db = colors[i].rgbBlue - b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) bestDistance = distance, best = std::uint32_t(i);
  }
  return best;
}

std::uint32_t RgbToPixel(const TSurface& s, std::uint32_t rgb) noexcept {
  if (s.BitCount <= 8) return NearestIndex(s.Colors, s.ColorCount, rgb);
  if (s.BitCount == 24) return rgb & 0xFFFFFF;
  return Narrow((rgb >> 16) & 0xFF, s.RedMask) | Narrow((rgb >> 8) & 0xFF, s.GreenMask) | Narrow(rgb & 0xFF, s.BlueMask);
}

namespace {

// SameFormat of two surfaces of one bit count above 8: no palette to compare.
[[gnu::always_inline]] inline bool SameChannels(const TSurface& a, const TSurface& b) noexcept {
  return a.BitCount == 24 || (a.RedMask == b.RedMask && a.GreenMask == b.GreenMask && a.BlueMask == b.BlueMask);
}

}  // namespace

bool SameFormat(const TSurface& a, const TSurface& b) noexcept {
  if (a.BitCount != b.BitCount) return false;
  if (a.BitCount > 8) return SameChannels(a, b);
  for (int i = 0; i < (1 << a.BitCount); ++i) {
    RGBQUAD ca = i < a.ColorCount ? a.Colors[i] : RGBQUAD{}, cb = i < b.ColorCount ? b.Colors[i] : RGBQUAD{};
    ca.rgbReserved = cb.rgbReserved = 0;
    if (!(ca == cb)) return false;
  }
  return true;
}

namespace {

std::uint32_t Get(const std::uint8_t* row, std::int64_t x, int bits) noexcept {
  return ReadPixel(row, x, bits);
}
void Put(std::uint8_t* row, std::int64_t x, int bits, std::uint32_t v) noexcept { WritePixel(row, x, bits, v); }

// The destination pixels an operation may touch.
TRect DrawBox(const TSurface& dest, const TRect& rect, const TRect* clip) {
  TRect box;
  if (!IntersectRect(box, rect, Rect(0, 0, dest.Width, dest.Height))) return {};
  if (clip && !IntersectRect(box, box, *clip)) return {};
  return box;
}

// The bytes a surface's rows lie in, as addresses.
struct TMemory {
  std::uintptr_t First = 0, Last = 0;
};
[[gnu::always_inline]] inline TMemory MemoryOf(const TSurface& s) {
  const std::ptrdiff_t pitch = s.Pitch < 0 ? -std::ptrdiff_t(s.Pitch) : s.Pitch;
  const std::uint8_t* first = s.Pitch < 0 ? s.Row(s.Height - 1) : s.TopRow;
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  return {at, at + std::uintptr_t(pitch * s.Height)};
}
[[gnu::always_inline]] inline bool Overlap(const TSurface& a, const TSurface& b) {
  const TMemory ma = MemoryOf(a), mb = MemoryOf(b);
  return ma.First < mb.Last && mb.First < ma.Last;
}

// A copy of a source's pixels, read while the destination overwrites them.
class TSnapshot {
public:
  explicit TSnapshot(const TSurface& source) : FSurface(source) {
    const TMemory m = MemoryOf(source);
    const auto* first = reinterpret_cast<const std::uint8_t*>(m.First);
    FBytes.assign(first, first + (m.Last - m.First));
    FSurface.TopRow = FBytes.data() + (source.TopRow - first);
  }
  const TSurface& Surface() const { return FSurface; }

private:
  TSurface FSurface;
  std::vector<std::uint8_t> FBytes;
};

// One axis of a stretch: destination coordinates from Origin on, Length of
// them, take the SourceLength source coordinates from Start on.
struct TSpans {
  std::int64_t Origin = 0, Length = 0, Start = 0, SourceLength = 0;
  bool Mirror = false;
  bool Straight() const { return !Mirror && Length == SourceLength; }
  std::int64_t SourceOf(std::int64_t c) const {
    const std::int64_t i = c - Origin, k = Straight() ? i : i * SourceLength / Length;
    return Start + (Mirror ? SourceLength - 1 - k : k);
  }
};
TSpans SpansX(const TRect& d, const TRect& s, unsigned mirror) {
  return {d.Left, std::int64_t(d.Right) - d.Left, s.Left, std::int64_t(s.Right) - s.Left, (mirror & kMirrorX) != 0};
}
TSpans SpansY(const TRect& d, const TRect& s, unsigned mirror) {
  return {d.Top, std::int64_t(d.Bottom) - d.Top, s.Top, std::int64_t(s.Bottom) - s.Top, (mirror & kMirrorY) != 0};
}

// How source values become destination values.
enum class TKind { Raw, Table, Colour };

TKind KindOf(const TSurface& dest, const TSurface& source, bool lookup) {
  if (lookup) return TKind::Table;
  if (SameFormat(dest, source)) return TKind::Raw;
  return source.BitCount <= 8 ? TKind::Table : TKind::Colour;
}

class TConvert {
public:
  TConvert(const TSurface& dest, const TSurface& source, const TOptions& o)
      : Kind(KindOf(dest, source, o.Lookup)), Mask(PixelMask(dest)), FDest(dest), FSource(source) {
    if (o.Lookup) {
      Table.assign(o.Lookup, o.Lookup + std::max(o.LookupCount, 0));
    } else if (Kind == TKind::Table) {
      for (std::uint32_t i = 0; i < (1u << source.BitCount); ++i) Table.push_back(RgbToPixel(dest, PixelToRgb(source, i)));
    }
    // an 8-bit row is looked up without a bounds check: values past the table give 0
    if (Kind == TKind::Table && Table.size() < 256) Table.resize(256, 0);
  }
  std::uint32_t operator()(std::uint32_t v) const {
    switch (Kind) {
      case TKind::Raw: return v & Mask;
      case TKind::Table: return (v < Table.size() ? Table[v] : 0) & Mask;
      default: return RgbToPixel(FDest, PixelToRgb(FSource, v)) & Mask;
    }
  }

  TKind Kind;
  std::uint32_t Mask;
  std::vector<std::uint32_t> Table;

private:
  const TSurface& FDest;
  const TSurface& FSource;
};

bool Keyed(const TColorKey* key, std::uint32_t v) { return key && v >= key->Low && v <= key->High; }

// Whether a destination key (nil: none) lets (x, y) of the destination be drawn.
bool KeyAllows(const TDestKey* key, std::int32_t x, std::int32_t y) {
  if (!key) return true;
  const TSurface& keys = *key->Surface;
  const std::int64_t kx = std::int64_t(x) + key->DX, ky = std::int64_t(y) + key->DY;
  if (kx < 0 || ky < 0 || kx >= keys.Width || ky >= keys.Height) return false;
  return Keyed(&key->Key, ReadPixel(keys, std::int32_t(kx), std::int32_t(ky)));
}

void ReferenceBlit(const TSurface& dest, const TRect& destRect, const TSurface& original, const TRect& sourceRect,
                   unsigned mirror, const TColorKey* key, const TOptions& options,
                   const TDestKey* destKey = nullptr) {
  const TRect box = DrawBox(dest, destRect, options.Clip);
  if (IsRectEmpty(box) || IsRectEmpty(sourceRect)) return;
  std::optional<TSnapshot> snapshot;
  if (Overlap(dest, original)) snapshot.emplace(original);
  const TSurface& source = snapshot ? snapshot->Surface() : original;
  const TConvert convert(dest, source, options);
  const TSpans xs = SpansX(destRect, sourceRect, mirror), ys = SpansY(destRect, sourceRect, mirror);
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    const std::int64_t sy = ys.SourceOf(y);
    if (sy < 0 || sy >= source.Height) continue;
    for (std::int32_t x = box.Left; x < box.Right; ++x) {
      const std::int64_t sx = xs.SourceOf(x);
      if (sx < 0 || sx >= source.Width) continue;
      const std::uint32_t v = ReadPixel(source, std::int32_t(sx), std::int32_t(sy));
      if (!Keyed(key, v) && KeyAllows(destKey, x, y)) WritePixel(dest, x, y, convert(v));
    }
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
  TBlock mask, block, next, third, fourth;
  std::memcpy(&mask, pattern, sizeof mask);
  std::size_t i = 0;
  // four blocks a step keep a frame-sized copy as fast as memcpy
  for (; i + 4 * sizeof block <= bytes; i += 4 * sizeof block) {
    std::memcpy(&block, source + i, sizeof block);
    std::memcpy(&next, source + i + 16, sizeof block);
    std::memcpy(&third, source + i + 32, sizeof block);
    std::memcpy(&fourth, source + i + 48, sizeof block);
    block &= mask, next &= mask, third &= mask, fourth &= mask;
    std::memcpy(dest + i, &block, sizeof block);
    std::memcpy(dest + i + 16, &next, sizeof block);
    std::memcpy(dest + i + 32, &third, sizeof block);
    std::memcpy(dest + i + 48, &fourth, sizeof block);
  }
  for (; i + sizeof block <= bytes; i += sizeof block) {
    std::memcpy(&block, source + i, sizeof block);
    block &= mask;
    std::memcpy(dest + i, &block, sizeof block);
  }
  for (; i < bytes; i += 2) {
    PutLE<std::uint16_t>(dest + i, GetLE<std::uint16_t>(source + i) & std::uint16_t(lanes >> (8 * (i & 2))));
  }
}

// ---------------------------------------------------------------------------
// Fills

bool FastBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The first row is set pixel by pixel, doubling what is done each time; the
// others are copies of it.
void FillRows(const TSurface& dest, const TRect& box, std::uint32_t value) {
  const int bytes = dest.BitCount / 8;
  const std::size_t width = std::size_t(box.Right - box.Left), rowBytes = width * std::size_t(bytes);
  std::uint8_t* first = dest.Row(box.Top) + std::ptrdiff_t(box.Left) * bytes;
  if (bytes == 1) {
    std::memset(first, int(value), width);
  } else {
    Put(first, 0, dest.BitCount, value);
    for (std::size_t done = 1; done < width;) {
      const std::size_t step = std::min(done, width - done);
      std::memcpy(first + done * std::size_t(bytes), first, step * std::size_t(bytes));
      done += step;
    }
  }
  for (std::int32_t y = box.Top + 1; y < box.Bottom; ++y) {
    std::memcpy(dest.Row(y) + std::ptrdiff_t(box.Left) * bytes, first, rowBytes);
  }
}

template <int Bits>
void XorRows(const TSurface& dest, const TRect& box, std::uint32_t bits, std::uint32_t mask) {
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    std::uint8_t* row = dest.Row(y);
    for (std::int32_t x = box.Left; x < box.Right; ++x) Put(row, x, Bits, (Get(row, x, Bits) ^ bits) & mask);
  }
}

// ---------------------------------------------------------------------------
// Pixel formats the fast conversions know.

enum class TFormat { Other, Index8, Rgb555, Rgb565, Rgb24, Rgb32 };

TFormat FormatOf(const TSurface& s) {
  auto masks = [&s](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return s.RedMask == r && s.GreenMask == g && s.BlueMask == b;
  };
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

// 0x00RRGGBB of a pixel value, as PixelToRgb gives it.
template <TFormat F>
std::uint32_t ToRgb(std::uint32_t v) {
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

// The pixel value of a 0x00RRGGBB colour, as RgbToPixel gives it.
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

// The nearest palette index of each colour one call meets, searched once
// per colour (the search runs over the whole palette).
class TNearestCache {
public:
  explicit TNearestCache(const TSurface& dest) : FDest(dest), FKeys(kSize, kEmpty), FValues(kSize) {}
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
  const TSurface& FDest;
  std::vector<std::uint32_t> FKeys;
  std::vector<std::uint8_t> FValues;
};

// ---------------------------------------------------------------------------
// Row copies

struct TRowJob {
  std::uint32_t Mask = 0;  // the destination's bits
  bool InPlace = false;    // source and destination rows may overlap
  const std::uint32_t* Lut = nullptr;
  TNearestCache* Nearest = nullptr;
  std::uint32_t KeyLow = 1, KeyHigh = 0;  // skipped values; none by default
};

// The conversions of one source value into a destination value.
struct TKeep {
  std::uint32_t Mask;
  explicit TKeep(const TRowJob& job) : Mask(job.Mask) {}
  std::uint32_t operator()(std::uint32_t v) const { return v & Mask; }
};
struct TLookUp {
  const std::uint32_t* Lut;
  std::uint32_t Mask;
  explicit TLookUp(const TRowJob& job) : Lut(job.Lut), Mask(job.Mask) {}
  std::uint32_t operator()(std::uint32_t v) const { return Lut[v] & Mask; }  // 8-bit sources: v < 256
};
template <TFormat S, TFormat D>
struct TRecolour {
  explicit TRecolour(const TRowJob&) {}
  std::uint32_t operator()(std::uint32_t v) const { return FromRgb<D>(ToRgb<S>(v)); }
};
template <TFormat S>
struct TToIndex {
  TNearestCache* Nearest;
  explicit TToIndex(const TRowJob& job) : Nearest(job.Nearest) {}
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
using TRowCopy = void (*)(const TRowJob& job, const std::uint8_t* source, const std::int32_t* columns,
                          std::uint8_t* dest, std::int32_t count);

template <int SourceBits, int DestBits, class Convert, bool Run>
void CopyRow(const TRowJob& job, const std::uint8_t* source, const std::int32_t* columns, std::uint8_t* dest,
             std::int32_t count) {
  const Convert convert(job);
  if constexpr (Run) {
    const std::uint8_t* from = source + std::ptrdiff_t(columns[0]) * (SourceBits / 8);
    std::int32_t i = 0;
    if constexpr (SourceBits == 24) {
      // four bytes hold a pixel and the next one's first byte: all but the
      // last pixel of the run are read in one load
      for (; i + 1 < count; ++i) Put(dest, i, DestBits, convert(GetLE<std::uint32_t>(from + 3 * i) & 0xFFFFFF));
    } else if constexpr (std::is_same_v<Convert, TLookUp> && DestBits == 32) {
      for (; i < count; ++i) PutLE<std::uint32_t>(dest + 4 * i, convert(from[i]));
    } else if constexpr (std::is_same_v<Convert, TRecolour<TFormat::Rgb32, TFormat::Rgb565>>) {
      i = NarrowRun<TFormat::Rgb565>(from, dest, count);
    } else if constexpr (std::is_same_v<Convert, TRecolour<TFormat::Rgb32, TFormat::Rgb555>>) {
      i = NarrowRun<TFormat::Rgb555>(from, dest, count);
    }
    for (; i < count; ++i) Put(dest, i, DestBits, convert(Get(from, i, SourceBits)));
  } else {
    for (std::int32_t i = 0; i < count; ++i) Put(dest, i, DestBits, convert(Get(source, columns[i], SourceBits)));
  }
}

// The same format along a run: the bytes move as they are (source and
// destination may overlap), then the bits outside the format's channels
// are cleared.
template <int Bits>
void MoveRow(const TRowJob& job, const std::uint8_t* source, const std::int32_t* columns, std::uint8_t* dest,
             std::int32_t count) {
  const std::uint8_t* from = source + std::ptrdiff_t(columns[0]) * (Bits / 8);
  const std::size_t bytes = std::size_t(count) * (Bits / 8);
  constexpr std::uint32_t all = Bits == 32 ? ~0u : (1u << Bits) - 1;
  if constexpr (Bits == 16 || Bits == 32) {
    if (job.Mask != all) {
      if (job.InPlace) {
        std::memmove(dest, from, bytes);
        from = dest;
      }
      CopyMasked(dest, from, bytes, Bits == 16 ? job.Mask | job.Mask << 16 : job.Mask);
      return;
    }
  }
  std::memmove(dest, from, bytes);
}

// Sixteen bytes of `values` where `keep` is set, leaving the destination's
// bytes elsewhere.
void StoreKept(std::uint8_t* dest, __m128i keep, __m128i values) {
  auto* at = reinterpret_cast<__m128i*>(dest);
  _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keep, values), _mm_andnot_si128(keep, _mm_loadu_si128(at))));
}

// Keyed 32-bit runs four pixels at a time: values compare unsigned as
// signed ones with the top bit flipped, and the kept ones are blended in.
std::int32_t KeyedRun32(const TRowJob& job, const std::uint8_t* from, std::uint8_t* dest, std::int32_t count) {
  const __m128i flip = _mm_set1_epi32(INT32_MIN), mask = _mm_set1_epi32(int(job.Mask));
  const __m128i low = _mm_set1_epi32(int(job.KeyLow ^ 0x80000000u)), high = _mm_set1_epi32(int(job.KeyHigh ^ 0x80000000u));
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i)), s = _mm_xor_si128(v, flip);
    const __m128i keep = _mm_or_si128(_mm_cmplt_epi32(s, low), _mm_cmpgt_epi32(s, high));
    StoreKept(dest + 4 * i, keep, _mm_and_si128(v, mask));
  }
  return i;
}

// The same for 16-bit runs, eight pixels at a time; keys past 16 bits are
// left to the plain loop.
std::int32_t KeyedRun16(const TRowJob& job, const std::uint8_t* from, std::uint8_t* dest, std::int32_t count) {
  if (job.KeyLow > 0xFFFF) return 0;
  const std::uint32_t top = std::min<std::uint32_t>(job.KeyHigh, 0xFFFF);
  const __m128i flip = _mm_set1_epi16(INT16_MIN), mask = _mm_set1_epi16(short(job.Mask));
  const __m128i low = _mm_set1_epi16(short(job.KeyLow ^ 0x8000u)), high = _mm_set1_epi16(short(top ^ 0x8000u));
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * i)), s = _mm_xor_si128(v, flip);
    const __m128i keep = _mm_or_si128(_mm_cmplt_epi16(s, low), _mm_cmpgt_epi16(s, high));
    StoreKept(dest + 2 * i, keep, _mm_and_si128(v, mask));
  }
  return i;
}

// Same-format pixels outside the key.
template <int Bits, bool Run>
void KeyedRow(const TRowJob& job, const std::uint8_t* source, const std::int32_t* columns, std::uint8_t* dest,
              std::int32_t count) {
  const std::uint8_t* from = source + std::ptrdiff_t(columns[0]) * (Bits / 8);
  std::int32_t i = 0;
  if constexpr (Run && Bits == 32) i = KeyedRun32(job, from, dest, count);
  if constexpr (Run && Bits == 16) i = KeyedRun16(job, from, dest, count);
  const std::uint32_t span = job.KeyHigh - job.KeyLow;
  for (; i < count; ++i) {
    const std::uint32_t v = Run ? Get(from, i, Bits) : Get(source, columns[i], Bits);
    if (v - job.KeyLow > span) Put(dest, i, Bits, v & job.Mask);
  }
}

// pick.operator()<bits>() for the whole-byte bit counts; nil for the others.
template <class Pick>
TRowCopy ForByteBits(int bits, Pick pick) {
  switch (bits) {
    case 8: return pick.template operator()<8>();
    case 16: return pick.template operator()<16>();
    case 24: return pick.template operator()<24>();
    case 32: return pick.template operator()<32>();
    default: return nullptr;
  }
}

template <bool Run>
TRowCopy Keep(int bits) {
  return ForByteBits(bits, []<int Bits>() -> TRowCopy {
    if constexpr (Run) return &MoveRow<Bits>;
    return &CopyRow<Bits, Bits, TKeep, false>;
  });
}

template <bool Run>
TRowCopy KeepKeyed(int bits) {
  return ForByteBits(bits, []<int Bits>() -> TRowCopy { return &KeyedRow<Bits, Run>; });
}

template <bool Run>
TRowCopy LookUp(int destBits) {
  return ForByteBits(destBits, []<int Bits>() -> TRowCopy { return &CopyRow<8, Bits, TLookUp, Run>; });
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

// The row copy of a conversion, nil where no fast path has it. Keyed
// copies have fast paths between surfaces of one format.
template <bool Run>
TRowCopy ChooseRow(TKind kind, bool keyed, const TSurface& source, const TSurface& dest) {
  if (keyed) return kind == TKind::Raw ? KeepKeyed<Run>(dest.BitCount) : nullptr;
  switch (kind) {
    case TKind::Raw: return Keep<Run>(dest.BitCount);
    case TKind::Table: return source.BitCount == 8 ? LookUp<Run>(dest.BitCount) : nullptr;
    default: return Recolour<Run>(FormatOf(source), FormatOf(dest));
  }
}

TRowCopy ChooseRow(bool run, TKind kind, bool keyed, const TSurface& source, const TSurface& dest) {
  return run ? ChooseRow<true>(kind, keyed, source, dest) : ChooseRow<false>(kind, keyed, source, dest);
}

// The destination coordinates [From, To) of one axis whose source pixel
// lies inside the source, and that source coordinate for each: c + Shift
// along a straight axis, Source[c - From] otherwise. The mapping is
// monotonic, so those outside lie at the ends.
struct TAxis {
  std::int32_t From = 0, To = 0;
  std::int32_t Shift = 0;
  std::vector<std::int32_t> Source;
  std::int32_t SourceOf(std::int32_t c) const { return Source.empty() ? c + Shift : Source[std::size_t(c - From)]; }
};

TAxis MapAxis(std::int32_t from, std::int32_t to, const TSpans& spans, std::int32_t limit) {
  TAxis axis;
  if (spans.Straight()) {
    const std::int64_t shift = spans.Start - spans.Origin;
    const std::int64_t first = std::max<std::int64_t>(from, -shift), last = std::min<std::int64_t>(to, limit - shift);
    if (first >= last) return axis;
    axis.From = std::int32_t(first), axis.To = std::int32_t(last), axis.Shift = std::int32_t(shift);
    return axis;
  }
  for (std::int32_t c = from; c < to; ++c) {
    const std::int64_t at = spans.SourceOf(c);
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

// True when `count` rows of `width` pixels lie end to end in the surface,
// so that they can be copied as one row.
bool EndToEnd(const TSurface& s, std::int32_t width, std::int32_t count) {
  const std::int64_t bytes = std::int64_t(width) * (s.BitCount / 8);
  return s.BitCount % 8 == 0 && (s.Pitch == bytes || s.Pitch == -bytes) && std::int64_t(width) * count <= INT32_MAX;
}

// Rows a row copy at a time; the reference where no fast path has the formats.
void Blit(const TSurface& dest, const TRect& destRect, const TSurface& original, const TRect& sourceRect,
          unsigned mirror, const TColorKey* key, const TOptions& options) {
  if (key && key->Low > key->High) key = nullptr;  // skips nothing
  const TRect box = DrawBox(dest, destRect, options.Clip);
  if (IsRectEmpty(box) || IsRectEmpty(sourceRect)) return;
  const TSpans xs = SpansX(destRect, sourceRect, mirror), ys = SpansY(destRect, sourceRect, mirror);
  const TKind kind = KindOf(dest, original, options.Lookup);
  const TRowCopy copy = ChooseRow(xs.Straight(), kind, key, original, dest);
  if (!copy) return ReferenceBlit(dest, destRect, original, sourceRect, mirror, key, options);
  // within one memory, plain moves of rows go in place; anything else reads a copy
  const bool shared = Overlap(dest, original);
  const bool inPlace = shared && xs.Straight() && ys.Straight() && kind == TKind::Raw && !key && dest.Pitch == original.Pitch;
  std::optional<TSnapshot> snapshot;
  if (shared && !inPlace) snapshot.emplace(original);
  const TSurface& source = snapshot ? snapshot->Surface() : original;

  const TConvert convert(dest, source, options);
  std::optional<TNearestCache> nearest;
  TRowJob job{convert.Mask, inPlace, convert.Table.data(), nullptr};
  if (kind == TKind::Colour && dest.BitCount == 8) job.Nearest = &nearest.emplace(dest);
  if (key) job.KeyLow = key->Low, job.KeyHigh = key->High;

  const TAxis columns = MapAxis(box.Left, box.Right, xs, source.Width);
  const TAxis rows = MapAxis(box.Top, box.Bottom, ys, source.Height);
  const std::int32_t count = rows.To - rows.From, width = columns.To - columns.From, bytes = dest.BitCount / 8;
  if (count <= 0 || width <= 0) return;
  const std::ptrdiff_t left = std::ptrdiff_t(columns.From) * bytes;
  const std::int32_t firstColumn = columns.SourceOf(columns.From);
  const std::int32_t* sourceColumns = columns.Source.empty() ? &firstColumn : columns.Source.data();
  if (xs.Straight() && ys.Straight() && (dest.Pitch > 0) == (source.Pitch > 0) && EndToEnd(dest, width, count) &&
      EndToEnd(source, width, count)) {
    // whole rows without padding: one row from the lowest address of each
    const std::int32_t low = dest.Pitch > 0 ? rows.From : rows.To - 1;
    return copy(job, source.Row(rows.SourceOf(low)), sourceColumns, dest.Row(low) + left, width * count);
  }
  // in place, rows go from the highest address down when the source lies
  // below the destination, so that each is read before it is overwritten
  const bool downward = inPlace && (source.Row(rows.SourceOf(rows.From)) < dest.Row(rows.From)) == (dest.Pitch > 0);
  for (std::int32_t n = 0; n < count; ++n) {
    const std::int32_t j = downward ? count - 1 - n : n, y = rows.From + j;
    std::uint8_t* row = dest.Row(y) + left;
    if (j > 0 && !inPlace && !key && rows.SourceOf(y) == rows.SourceOf(y - 1)) {
      // stretched rows repeat: the row above is already this one
      std::memcpy(row, dest.Row(y - 1) + left, std::size_t(width) * bytes);
      continue;
    }
    copy(job, source.Row(rows.SourceOf(y)), sourceColumns, row, width);
  }
}

// ---------------------------------------------------------------------------
// Keyed copies along kept runs

// Appends the opaque runs of a row of `width` pixels, and ORs the bits of
// their values into `bits`.
template <int Bits>
void AddRowRuns(const std::uint8_t* row, std::int32_t width, TColorKey key, std::vector<TKeyRuns::TRun>& runs,
                std::uint32_t& bits) {
  std::int32_t x = 0;
  for (;;) {
    while (x < width && Keyed(&key, Get(row, x, Bits))) ++x;
    if (x == width) return;
    const std::int32_t left = x;
    for (std::uint32_t v; x < width && !Keyed(&key, v = Get(row, x, Bits)); ++x) bits |= v;
    runs.push_back({left, x});
  }
}

using TAddRowRuns = void (*)(const std::uint8_t*, std::int32_t, TColorKey, std::vector<TKeyRuns::TRun>&,
                             std::uint32_t&);

TAddRowRuns RowRunsOf(int bits) {
  switch (bits) {
    case 1: return &AddRowRuns<1>;
    case 2: return &AddRowRuns<2>;
    case 4: return &AddRowRuns<4>;
    case 8: return &AddRowRuns<8>;
    case 16: return &AddRowRuns<16>;
    case 24: return &AddRowRuns<24>;
    default: return &AddRowRuns<32>;
  }
}

// Thirty-two bytes at a time, in an AVX2 register (in code compiled for AVX2).
using TWideBlock = std::uint32_t __attribute__((vector_size(32)));

// A load and a store of Block's width.
template <class Block>
[[gnu::always_inline]] inline void MoveBlock(std::uint8_t* to, const std::uint8_t* from) {
  Block block;
  std::memcpy(&block, from, sizeof block);
  std::memcpy(to, &block, sizeof block);
}

// The bytes of a run moved inline, Block's width at a time with a last move
// that overlaps the one before; shorter runs take two moves of the widest
// fixed width that fit, overlapping when the run is shorter than both.
// Runs past two blocks of 16 bytes, and past 256 bytes with wider blocks,
// go to memcpy, whose wider moves win there (fewer instructions a byte
// where the processor has wider registers than the block).
template <class Block>
[[gnu::always_inline]] inline void CopyRunBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  constexpr std::size_t width = sizeof(Block);
  auto pair = [&]<std::size_t N>() {
    std::memcpy(to, from, N);
    std::memcpy(to + size - N, from + size - N, N);
  };
  if (size >= width) {
    if (size > 2 * width) {
      if (width == sizeof(TBlock) || size > 256) return (void)std::memcpy(to, from, size);
      // the first block unaligned, then the stores aligned to the block
      MoveBlock<Block>(to, from);
      for (std::size_t i = width - (reinterpret_cast<std::uintptr_t>(to) & (width - 1)); i + width < size; i += width)
        MoveBlock<Block>(to + i, from + i);
    } else {
      MoveBlock<Block>(to, from);
    }
    return MoveBlock<Block>(to + size - width, from + size - width);
  }
  if (width > 16 && size >= 16) return pair.template operator()<16>();
  if (size >= 8) return pair.template operator()<8>();
  if (size >= 4) return pair.template operator()<4>();
  if (size >= 2) return pair.template operator()<2>();
  if (size) *to = *from;
}

// The spans [span, last) of whole rows, their bytes from `pixels` (the
// runs' packed copy): the loop of a keyed sprite drawn uncut. `to` is where
// the destination row of source row `top` starts.
template <class Block>
[[gnu::always_inline]] inline void CopySpans(std::uint8_t* to, std::ptrdiff_t toPitch, const std::uint8_t* pixels,
                                             const TKeyRuns::TSpan* span, const TKeyRuns::TSpan* last,
                                             std::int32_t top) {
  for (; span != last; ++span) {
    CopyRunBytes<Block>(to + (span->Row - top) * toPitch + span->At, pixels + span->From, span->Bytes);
  }
}

// The SSE2 and AVX2 forms.
void CopySpansSSE2(std::uint8_t* to, std::ptrdiff_t toPitch, const std::uint8_t* pixels, const TKeyRuns::TSpan* span,
                   const TKeyRuns::TSpan* last, std::int32_t top) {
  CopySpans<TBlock>(to, toPitch, pixels, span, last, top);
}
[[gnu::target("avx2")]] void CopySpansAVX2(std::uint8_t* to, std::ptrdiff_t toPitch, const std::uint8_t* pixels,
                                           const TKeyRuns::TSpan* span, const TKeyRuns::TSpan* last,
                                           std::int32_t top) {
  CopySpans<TWideBlock>(to, toPitch, pixels, span, last, top);
}

// Copies `count` pixels of one format from column `from` of a source row to
// column `to` of a destination row: 16 or 32-bit pixels keeping the bits of
// `mask`, pixels narrower than a byte as whole bytes where both rows are at
// the same bit of a byte, pixel by pixel elsewhere.
void CopyPixels(std::uint8_t* dest, std::int64_t to, const std::uint8_t* source, std::int64_t from, std::int64_t count,
                int bits, std::uint32_t mask) {
  if (bits >= 8) {
    const int bytes = bits / 8;
    CopyMasked(dest + to * bytes, source + from * bytes, std::size_t(count) * std::size_t(bytes),
               bits == 16 ? mask | mask << 16 : mask);
    return;
  }
  const std::int64_t perByte = 8 / bits;
  std::int64_t i = 0;
  if ((to - from) % perByte == 0) {
    for (; i < count && (to + i) % perByte; ++i) Put(dest, to + i, bits, Get(source, from + i, bits));
    const std::int64_t whole = (count - i) / perByte;
    std::memcpy(dest + (to + i) / perByte, source + (from + i) / perByte, std::size_t(whole));
    i += whole * perByte;
  }
  for (; i < count; ++i) Put(dest, to + i, bits, Get(source, from + i, bits));
}

// Calls copy(to, from, column, count) for the part of each run that falls
// in `box`, whose pixels all have their source pixel (offset by `dx`, `dy`)
// inside the source: `to` and `from` are the rows, `column` is the source's.
template <class Copy>
void ForEachRun(const TSurface& dest, const TRect& box, std::int64_t dx, std::int64_t dy, const TSurface& source,
                const TKeyRuns& runs, Copy&& copy) {
  using TRun = TKeyRuns::TRun;
  const std::int64_t left = box.Left + dx, right = box.Right + dx;  // source columns
  const bool wholeRows = left == 0 && right == source.Width;
  std::uint8_t* to = dest.Row(box.Top);
  const std::uint8_t* from = source.Row(std::int32_t(box.Top + dy));
  const TRun* const first = runs.Runs.data();
  const std::uint32_t* rowStart = runs.RowStart.data() + (box.Top + dy);
  for (std::int32_t y = box.Top; y < box.Bottom; ++y, ++rowStart, to += dest.Pitch, from += source.Pitch) {
    const TRun* run = first + rowStart[0];
    const TRun* const last = first + rowStart[1];
    if (wholeRows) {
      for (; run != last; ++run) copy(to, from, run->Left, run->Right - run->Left);
      continue;
    }
    run = std::partition_point(run, last, [left](const TRun& r) { return r.Right <= left; });
    for (; run != last && run->Left < right; ++run) {
      const std::int64_t a = std::max<std::int64_t>(run->Left, left), b = std::min<std::int64_t>(run->Right, right);
      copy(to, from, a, b - a);
    }
  }
}

// True when the runs' pixels copy as plain bytes: whole-byte pixels
// without bits to clear (8 and 24-bit pixels have none outside their
// channels).
bool PlainBytes(const TKeyRuns& runs) noexcept {
  const int bits = runs.BitCount;
  return bits == 8 || bits == 24 || ((bits == 16 || bits == 32) && !runs.SpareBits);
}

// True when the runs' spans and packed pixels are made, for all the runs.
bool SpansMade(const TKeyRuns& runs) noexcept {
  return runs.Spans.size() == runs.Runs.size() &&
         (runs.Spans.empty() || std::size_t(runs.Spans.back().From) + runs.Spans.back().Bytes == runs.Pixels.size());
}

// True for a copy of the whole source, unclipped, onto a rectangle of its
// size inside the destination.
bool WholeSourceInside(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                       const TOptions& options) noexcept {
  return !options.Clip && !options.Lookup && sourceRect.Left == 0 && sourceRect.Top == 0 &&
         sourceRect.Right == source.Width && sourceRect.Bottom == source.Height && destRect.Left >= 0 &&
         destRect.Top >= 0 && std::int64_t(destRect.Left) + source.Width == destRect.Right &&
         std::int64_t(destRect.Top) + source.Height == destRect.Bottom && destRect.Right <= dest.Width &&
         destRect.Bottom <= dest.Height;
}

// Draws the runs that fall in `box` (as ForEachRun): whole-byte pixels
// without bits to clear as bytes, the others through CopyPixels.
void CopyRuns(const TSurface& dest, const TRect& box, std::int64_t dx, std::int64_t dy, const TSurface& source,
              const TKeyRuns& runs) {
  const int bits = dest.BitCount;  // the runs' own: they fit the source, whose format the destination has
  if (PlainBytes(runs)) {
    const std::int64_t bytes = bits / 8;
    if (box.Left + dx == 0 && box.Right + dx == source.Width && SpansMade(runs)) {
      const std::int32_t top = std::int32_t(box.Top + dy), bottom = std::int32_t(box.Bottom + dy);
      const TKeyRuns::TSpan* spans = runs.Spans.data();
      return (UseAVX2 ? CopySpansAVX2 : CopySpansSSE2)(dest.Row(box.Top) + box.Left * bytes, dest.Pitch,
                                                       runs.Pixels.data(), spans + runs.RowStart[top],
                                                       spans + runs.RowStart[bottom], top);
    }
    return ForEachRun(dest, box, dx, dy, source, runs,
                      [&](std::uint8_t* to, const std::uint8_t* from, std::int64_t x, std::int64_t count) {
                        CopyRunBytes<TBlock>(to + (x - dx) * bytes, from + x * bytes, std::size_t(count * bytes));
                      });
  }
  const std::uint32_t mask = PixelMask(dest);
  ForEachRun(dest, box, dx, dy, source, runs,
             [&](std::uint8_t* to, const std::uint8_t* from, std::int64_t x, std::int64_t count) {
               CopyPixels(to, x - dx, from, x, count, bits, mask);
             });
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry points.

namespace reference {

void Fill(const TSurface& dest, const TRect& rect, std::uint32_t value) noexcept {
  const TRect box = DrawBox(dest, rect, nullptr);
  const std::uint32_t mask = PixelMask(dest);
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    for (std::int32_t x = box.Left; x < box.Right; ++x) WritePixel(dest, x, y, value & mask);
  }
}

void XorFill(const TSurface& dest, const TRect& rect, std::uint32_t bits) noexcept {
  const TRect box = DrawBox(dest, rect, nullptr);
  const std::uint32_t mask = PixelMask(dest);
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    for (std::int32_t x = box.Left; x < box.Right; ++x) WritePixel(dest, x, y, (ReadPixel(dest, x, y) ^ bits) & mask);
  }
}

void Stretch(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
             unsigned mirror, const TOptions& options) {
  ReferenceBlit(dest, destRect, source, sourceRect, mirror, nullptr, options);
}

void StretchKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  TColorKey key, unsigned mirror, const TOptions& options) {
  ReferenceBlit(dest, destRect, source, sourceRect, mirror, key.Low > key.High ? nullptr : &key, options);
}

}  // namespace reference

void Fill(const TSurface& dest, const TRect& rect, std::uint32_t value) noexcept {
  if (!FastBits(dest.BitCount)) return reference::Fill(dest, rect, value);
  const TRect box = DrawBox(dest, rect, nullptr);
  if (!IsRectEmpty(box)) FillRows(dest, box, value & PixelMask(dest));
}

void XorFill(const TSurface& dest, const TRect& rect, std::uint32_t bits) noexcept {
  const TRect box = DrawBox(dest, rect, nullptr);
  const std::uint32_t mask = PixelMask(dest);
  switch (dest.BitCount) {
    case 8: return XorRows<8>(dest, box, bits, mask);
    case 16: return XorRows<16>(dest, box, bits, mask);
    case 24: return XorRows<24>(dest, box, bits, mask);
    case 32: return XorRows<32>(dest, box, bits, mask);
    default: return reference::XorFill(dest, rect, bits);
  }
}

void Stretch(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
             unsigned mirror, const TOptions& options) {
  Blit(dest, destRect, source, sourceRect, mirror, nullptr, options);
}

void Copy(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
          const TOptions& options) {
  Blit(dest, destRect, source, sourceRect, 0, nullptr, options);
}

void StretchKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  TColorKey key, unsigned mirror, const TOptions& options) {
  Blit(dest, destRect, source, sourceRect, mirror, &key, options);
}

void CopyKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
               TColorKey key, const TOptions& options) {
  Blit(dest, destRect, source, sourceRect, 0, &key, options);
}

// Destination keys are rare (overlays shown over a key): the reference draws them.
void StretchOnKey(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                  const TDestKey& key, const TOptions& options) {
  ReferenceBlit(dest, destRect, source, sourceRect, 0, nullptr, options, &key);
}

TKeyRuns MakeKeyRuns(const TSurface& source, TColorKey key) {
  TKeyRuns runs;
  runs.Key = key;
  runs.Width = source.Width, runs.Height = source.Height, runs.BitCount = source.BitCount;
  const TAddRowRuns add = RowRunsOf(source.BitCount);
  std::uint32_t bits = 0;
  runs.RowStart.push_back(0);
  for (std::int32_t y = 0; y < source.Height; ++y) {
    add(source.Row(y), source.Width, key, runs.Runs, bits);
    runs.RowStart.push_back(std::uint32_t(runs.Runs.size()));
  }
  runs.SpareBits = (bits & ~PixelMask(source)) != 0;
  if (source.BitCount % 8 == 0) {
    // the spans, then their pixels packed in one block of the size they add up to
    const std::uint32_t bytes = std::uint32_t(source.BitCount / 8);
    runs.Spans.resize(runs.Runs.size());
    std::uint32_t packed = 0;
    for (std::int32_t y = 0; y < source.Height; ++y) {
      for (std::uint32_t i = runs.RowStart[std::size_t(y)]; i < runs.RowStart[std::size_t(y) + 1]; ++i) {
        const TKeyRuns::TRun& run = runs.Runs[i];
        TKeyRuns::TSpan& span = runs.Spans[i];
        span = {y, std::uint32_t(run.Left) * bytes, std::uint32_t(run.Right - run.Left) * bytes, packed};
        packed += span.Bytes;
      }
    }
    runs.Pixels.resize(packed);
    for (const TKeyRuns::TSpan& span : runs.Spans) {
      CopyRunBytes<TBlock>(runs.Pixels.data() + span.From, source.Row(span.Row) + span.At, span.Bytes);
    }
  }
  return runs;
}

namespace {

// CopyKeyedRuns of any sprite but an uncut one.
[[gnu::noinline]] void CopyKeyedRunsCut(const TSurface& dest, const TRect& destRect, const TSurface& source,
                                        const TRect& sourceRect, const TKeyRuns& runs, const TOptions& options) {
  const bool straight = std::int64_t(destRect.Right) - destRect.Left == std::int64_t(sourceRect.Right) - sourceRect.Left &&
                        std::int64_t(destRect.Bottom) - destRect.Top == std::int64_t(sourceRect.Bottom) - sourceRect.Top;
  if (!straight || options.Lookup || !runs.Fit(source, runs.Key) || !SameFormat(dest, source) || Overlap(dest, source)) {
    return CopyKeyed(dest, destRect, source, sourceRect, runs.Key, options);
  }
  // the destination pixels of the rectangle, the surface and the clip whose
  // source pixel lies inside the source
  const std::int64_t dx = std::int64_t(sourceRect.Left) - destRect.Left, dy = std::int64_t(sourceRect.Top) - destRect.Top;
  std::int64_t left = std::max<std::int64_t>({destRect.Left, 0, -dx}), top = std::max<std::int64_t>({destRect.Top, 0, -dy});
  std::int64_t right = std::min<std::int64_t>({destRect.Right, dest.Width, source.Width - dx});
  std::int64_t bottom = std::min<std::int64_t>({destRect.Bottom, dest.Height, source.Height - dy});
  if (const TRect* clip = options.Clip) {
    left = std::max<std::int64_t>(left, clip->Left), top = std::max<std::int64_t>(top, clip->Top);
    right = std::min<std::int64_t>(right, clip->Right), bottom = std::min<std::int64_t>(bottom, clip->Bottom);
  }
  if (left >= right || top >= bottom) return;
  CopyRuns(dest, Rect(std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)), dx, dy, source,
           runs);
}

}  // namespace

void CopyKeyedRuns(const TSurface& dest, const TRect& destRect, const TSurface& source, const TRect& sourceRect,
                   const TKeyRuns& runs, const TOptions& options) {
  // An uncut sprite, the most common draw, goes straight to its spans: the
  // formats (without a palette, whose check is longer) and memories checked
  // here, with no call before the copy's.
  const bool sameFormat = dest.BitCount == source.BitCount && dest.BitCount > 8 && SameChannels(dest, source);
  if (sameFormat && WholeSourceInside(dest, destRect, source, sourceRect, options) && runs.Fit(source, runs.Key) &&
      PlainBytes(runs) && SpansMade(runs) && !Overlap(dest, source)) {
    const TKeyRuns::TSpan* spans = runs.Spans.data();
    return (UseAVX2 ? CopySpansAVX2 : CopySpansSSE2)(dest.Row(destRect.Top) + destRect.Left * (dest.BitCount / 8),
                                                     dest.Pitch, runs.Pixels.data(), spans,
                                                     spans + runs.Spans.size(), 0);
  }
  CopyKeyedRunsCut(dest, destRect, source, sourceRect, runs, options);
}

std::uint32_t YuvToRgb(std::int32_t y, std::int32_t u, std::int32_t v) noexcept {
  // the coefficients in 8.8 fixed point: 1.164, 1.596, 0.391, 0.813, 2.018
  const std::int32_t c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
  auto clamp = [](std::int32_t x) { return std::uint32_t(std::clamp(x >> 8, 0, 255)); };
  return clamp(c + 409 * e) << 16 | clamp(c - 100 * d - 208 * e) << 8 | clamp(c + 516 * d);
}

void ConvertYuv422(const TSurface& dest, const TSurface& source, TYuvLayout layout) noexcept {
  // byte offsets of Y0, U, Y1 and V in a pair
  const int y0 = layout == TYuvLayout::Yuy2 ? 0 : 1, u = layout == TYuvLayout::Yuy2 ? 1 : 0;
  const std::int32_t width = std::min(dest.Width, source.Width), height = std::min(dest.Height, source.Height);
  for (std::int32_t row = 0; row < height; ++row) {
    const std::uint8_t* from = source.Row(row);
    std::uint8_t* to = dest.Row(row);
    for (std::int32_t x = 0; x < width; x += 2) {
      const std::uint8_t* pair = from + 2 * std::ptrdiff_t(x);
      PutLE<std::uint32_t>(to + 4 * std::ptrdiff_t(x), YuvToRgb(pair[y0], pair[u], pair[u + 2]));
      if (x + 1 < width) PutLE<std::uint32_t>(to + 4 * std::ptrdiff_t(x + 1), YuvToRgb(pair[y0 + 2], pair[u], pair[u + 2]));
    }
  }
}

bool HasFastCopy(const TSurface& dest, const TSurface& source) noexcept {
  return ChooseRow(false, KindOf(dest, source, false), false, source, dest) != nullptr;
}

}  // namespace qk_pixel
