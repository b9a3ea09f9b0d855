// Fast paths for the common blits: the device context's part (origin,
// clip, excluded rectangles, which blits qualify) around the pixel
// engine's row operations. The generic pixel path in GdiBlit.cpp stays the
// reference for everything else; every value here is the one it gives.
#include "platform/win32/GdiFastBlit.h"

#include <algorithm>

namespace qk_detail {

namespace {

bool gFastBlits = true;

constexpr BYTE kSrcCopy = BYTE(SRCCOPY >> 16), kPatCopy = BYTE(PATCOPY >> 16), kPatInvert = BYTE(PATINVERT >> 16),
               kDstInvert = BYTE(DSTINVERT >> 16), kBlackness = BYTE(BLACKNESS >> 16),
               kWhiteness = BYTE(WHITENESS >> 16);

// The destination span pair in surface coordinates.
TRect DestRect(const TDCTarget& dst, TSpan dx, TSpan dy) {
  return {dx.Start + dst.Offset.X, dy.Start + dst.Offset.Y, dx.Start + dx.Length + dst.Offset.X,
          dy.Start + dy.Length + dst.Offset.Y};
}

bool HasExclusions(const TDCTarget& dst) { return dst.Excluded && !dst.Excluded->empty(); }

// Calls draw(left, right) for each run of row y within [left, right) that
// no excluded rectangle covers.
template <class Draw>
void ForEachRun(const TDCTarget& dst, std::int32_t y, std::int32_t left, std::int32_t right, Draw&& draw) {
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

// Calls draw(part) for the parts of the destination rectangle that lie in
// the clip and outside every excluded rectangle: bands between the excluded
// rectangles' top and bottom edges, each cut into the runs that are free.
template <class Draw>
void ForEachPart(const TDCTarget& dst, const TRect& rect, Draw&& draw) {
  TRect box;
  if (!IntersectRect(box, rect, dst.Clip)) return;
  if (!HasExclusions(dst)) return draw(box);
  std::vector<std::int32_t> edges{box.Top, box.Bottom};
  for (const TRect& r : *dst.Excluded) {
    for (std::int32_t edge : {r.Top, r.Bottom}) {
      if (edge > box.Top && edge < box.Bottom) edges.push_back(edge);
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const std::int32_t top = edges[i], bottom = edges[i + 1];
    ForEachRun(dst, top, box.Left, box.Right, [&](std::int32_t a, std::int32_t b) { draw(TRect{a, top, b, bottom}); });
  }
}

// ---------------------------------------------------------------------------
// Solid fills: every pixel set to one value, or some of its bits flipped.

struct TFill {
  bool Set = true;
  std::uint32_t Value = 0;  // Set
  std::uint32_t Flip = 0;   // otherwise
};

// The raster operations that ignore the destination or flip its bits, as
// the generic path computes them (the engine keeps the format's bits).
bool FillOf(BYTE rop, const TPattern& pattern, TFill& fill) {
  switch (rop) {
    case kBlackness: fill.Value = 0; return true;
    case kWhiteness: fill.Value = ~0u; return true;
    case kPatCopy: fill.Value = pattern.Value; return pattern.Present;
    case kDstInvert: fill.Set = false, fill.Flip = ~0u; return true;
    case kPatInvert: fill.Set = false, fill.Flip = pattern.Value; return pattern.Present;
    default: return false;
  }
}

bool FastFill(const TDCTarget& dst, TSpan dx, TSpan dy, BYTE rop, const TPattern& pattern) {
  TFill fill;
  const int bits = dst.Surface.BitCount;
  if (!FillOf(rop, pattern, fill) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  const qk_pixel::TSurface& dest = dst.Surface;
  ForEachPart(dst, DestRect(dst, dx, dy), [&](const TRect& part) {
    if (fill.Set) {
      qk_pixel::Fill(dest, part, fill.Value);
    } else {
      qk_pixel::XorFill(dest, part, fill.Flip);
    }
  });
  return true;
}

// ---------------------------------------------------------------------------
// Copies with SRCCOPY.

// No stretch and no mirror: source coordinates run on one by one.
bool Straight(TSpan d, TSpan s) { return d.Mirror == s.Mirror && d.Length == s.Length; }

bool FastCopy(const TDCTarget& dst, TSpan dx, TSpan dy, const TFastSource& src, TSpan sx, TSpan sy) {
  // within one surface only plain moves, whose rows can be ordered
  if (src.Shared && !(Straight(dx, sx) && Straight(dy, sy) && !HasExclusions(dst))) return false;
  const qk_pixel::TSurface &dest = dst.Surface, &source = *src.Surface;
  if (!qk_pixel::HasFastCopy(dest, source)) return false;
  const TRect from{sx.Start, sy.Start, sx.Start + sx.Length, sy.Start + sy.Length};
  const unsigned mirror = (dx.Mirror != sx.Mirror ? qk_pixel::kMirrorX : 0u) | (dy.Mirror != sy.Mirror ? qk_pixel::kMirrorY : 0u);
  const TRect rect = DestRect(dst, dx, dy);
  ForEachPart(dst, rect, [&](const TRect& part) {
    qk_pixel::TOptions options{&part};
    if (src.Lut) options.Lookup = src.Lut->data(), options.LookupCount = int(src.Lut->size());
    qk_pixel::Stretch(dest, rect, source, from, mirror, options);
  });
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
