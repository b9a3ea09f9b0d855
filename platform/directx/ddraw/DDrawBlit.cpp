#include "platform/directx/ddraw/DDrawBlit.h"

#include <utility>

#include "platform/win32/BitmapCodec.h"

using qk_pixel::TColorKey;
using qk_pixel::TSurface;

namespace {

// Blt flags this stand-in has no hardware for.
constexpr DWORD kAlphaFlags = 0x000001FF;  // DDBLT_ALPHADEST to DDBLT_ALPHASRCSURFACEOVERRIDE
constexpr DWORD kZBufferFlags = DDBLT_ZBUFFER | 0x00F00000 | DDBLT_DEPTHFILL;  // with the z-buffer overrides
constexpr DWORD kBltFlags = DDBLT_WAIT | DDBLT_ASYNC | DDBLT_DONOTWAIT | DDBLT_COLORFILL | DDBLT_DDFX |
                            DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE;
constexpr DWORD kRotations = DDBLTFX_ROTATE90 | DDBLTFX_ROTATE180 | DDBLTFX_ROTATE270;
// Mirrors, and the hints that change nothing in a nearest-pixel stretch.
constexpr DWORD kEffects = DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN | DDBLTFX_NOTEARING | DDBLTFX_ARITHSTRETCHY;
constexpr DWORD kBltFastFlags = DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT | DDBLTFAST_DONOTWAIT;

HRESULT CheckBltFlags(DWORD flags, const DDBLTFX* fx) {
  if (flags & kAlphaFlags) return DDERR_NOALPHAHW;
  if (flags & (DDBLT_ROP | DDBLT_DDROPS)) return DDERR_NORASTEROPHW;
  if (flags & kZBufferFlags) return DDERR_NOZBUFFERHW;
  if (flags & DDBLT_ROTATIONANGLE) return DDERR_NOROTATIONHW;
  if (flags & ~kBltFlags) return DDERR_UNSUPPORTED;  // destination keys among them
  if ((flags & (DDBLT_COLORFILL | DDBLT_DDFX | DDBLT_KEYSRCOVERRIDE)) && !fx) return DDERR_INVALIDPARAMS;
  if ((flags & DDBLT_KEYSRC) && (flags & DDBLT_KEYSRCOVERRIDE)) return DDERR_INVALIDPARAMS;
  if (flags & DDBLT_DDFX) {
    if (fx->dwDDFX & kRotations) return DDERR_NOROTATIONHW;
    if (fx->dwDDFX & ~kEffects) return DDERR_UNSUPPORTED;
  }
  return DD_OK;
}

TRect Whole(const TSurface& s) { return {0, 0, s.Width, s.Height}; }

bool Normal(const TRect& r) { return r.Left < r.Right && r.Top < r.Bottom; }

bool Inside(const TRect& r, const TSurface& s) {
  return Normal(r) && r.Left >= 0 && r.Top >= 0 && r.Right <= s.Width && r.Bottom <= s.Height;
}

// DirectDraw moves raw values between surfaces of one format; palette
// surfaces keep their indices whatever their palettes, so the source is
// given the destination's palette (in `withPalette`, made only for them).
// Nil when the formats differ.
[[gnu::always_inline]] inline const TSurface* RawSource(const TSurface& dest, const TSurface& source,
                                                     std::optional<TSurface>& withPalette) {
  if (source.BitCount > 8) return qk_pixel::SameFormat(dest, source) ? &source : nullptr;
  TSurface& raw = withPalette.emplace(source);
  raw.Colors = dest.Colors;
  raw.ColorCount = dest.ColorCount;
  return qk_pixel::SameFormat(dest, raw) ? &raw : nullptr;
}

TColorKey KeyOf(const DDCOLORKEY& key) { return {key.dwColorSpaceLowValue, key.dwColorSpaceHighValue}; }

// A keyed stretch (a copy at equal sizes) with `keptRuns` the source's kept
// runs (nil: none): an unstretched and unmirrored copy from another surface
// goes along them, made now when they are missing or made for another key.
[[gnu::always_inline]] inline void DrawKeyed(const TSurface& dest, const TRect& destRect, const TSurface& source,
                                             const TRect& sourceRect, TColorKey key, unsigned mirror,
                                             std::optional<qk_pixel::TKeyRuns>* keptRuns, const TRect* clip) {
  const qk_pixel::TOptions options{clip};
  const bool straight = std::int64_t(destRect.Right) - destRect.Left == std::int64_t(sourceRect.Right) - sourceRect.Left &&
                        std::int64_t(destRect.Bottom) - destRect.Top == std::int64_t(sourceRect.Bottom) - sourceRect.Top;
  if (!keptRuns || mirror || !straight || source.TopRow == dest.TopRow) {
    return qk_pixel::StretchKeyed(dest, destRect, source, sourceRect, key, mirror, options);
  }
  if (!*keptRuns || !(*keptRuns)->Fit(source, key)) keptRuns->emplace(qk_pixel::MakeKeyRuns(source, key));
  qk_pixel::CopyKeyedRuns(dest, destRect, source, sourceRect, **keptRuns, options);
}

// One blit: a nearest-pixel stretch (a copy at equal sizes), keyed or not.
struct TBlit {
  TSurface Dest;
  TRect DestRect;
  TSurface Source;
  TRect SourceRect;
  unsigned Mirror = 0;
  std::optional<TColorKey> Key;
  std::optional<qk_pixel::TKeyRuns>* KeyRuns = nullptr;  // the source's, when Key is its own

  void Draw(const TRect* clip) const {
    if (Key) return DrawKeyed(Dest, DestRect, Source, SourceRect, *Key, Mirror, KeyRuns, clip);
    qk_pixel::Stretch(Dest, DestRect, Source, SourceRect, Mirror, qk_pixel::TOptions{clip});
  }
  // Each clip rectangle is drawn with the whole blit's mapping, so that
  // clipping never shifts the sampled pixels. A surface drawn onto itself
  // is read from a copy: one rectangle's drawing must not change what the
  // next one reads.
  void DrawClipped(const std::vector<RECT>& clips) const {
    if (clips.size() < 2 || Source.TopRow != Dest.TopRow) {
      for (const RECT& clip : clips) Draw(&clip);
      return;
    }
    std::vector<std::uint8_t> bytes;
    TBlit fromCopy = *this;
    fromCopy.Source = CopyOfSource(bytes);
    fromCopy.SourceRect = Whole(fromCopy.Source);
    fromCopy.KeyRuns = nullptr;
    for (const RECT& clip : clips) fromCopy.Draw(&clip);
  }
  TSurface CopyOfSource(std::vector<std::uint8_t>& bytes) const {
    TSurface copy = Source;
    copy.Width = SourceRect.Right - SourceRect.Left;
    copy.Height = SourceRect.Bottom - SourceRect.Top;
    copy.Pitch = std::int32_t(qk_bitmap::RowBytes(copy.Width, copy.BitCount));
    bytes.resize(std::size_t(copy.Pitch) * std::size_t(copy.Height));
    copy.TopRow = bytes.data();
    qk_pixel::Copy(copy, Whole(copy), Source, SourceRect);
    return copy;
  }
};

// Checks the source side of a blit onto `destRect` and fills in the rest.
HRESULT Prepare(TBlit& blit, const TBlitSurface& dest, const TRect& destRect, const TBlitSurface& source,
                const RECT* sourceRect) {
  blit.DestRect = destRect;
  blit.SourceRect = sourceRect ? *sourceRect : Whole(source.Pixels);
  if (!Inside(blit.SourceRect, source.Pixels)) return DDERR_INVALIDRECT;
  std::optional<TSurface> withPalette;
  const TSurface* raw = RawSource(dest.Pixels, source.Pixels, withPalette);
  if (!raw) return DDERR_INVALIDPIXELFORMAT;
  blit.Dest = dest.Pixels;
  blit.Source = *raw;
  return DD_OK;
}

// The source's own colour key; a blit asking for it when none is set is refused.
HRESULT UseSourceKey(TBlit& blit, const TBlitSurface& source) {
  if (!source.SourceKey) return DDERR_INVALIDPARAMS;
  blit.Key = KeyOf(*source.SourceKey);
  blit.KeyRuns = source.KeyRuns;
  return DD_OK;
}

void FillClipped(const TSurface& dest, const TRect& rect, DWORD color, const std::vector<RECT>* clips) {
  if (!clips) return qk_pixel::Fill(dest, rect, color);
  for (const RECT& clip : *clips) {
    TRect part;
    if (IntersectRect(part, rect, clip)) qk_pixel::Fill(dest, part, color);
  }
}

}  // namespace

HRESULT DDrawBlt(TBlitSurface& dest, const RECT* destRect, const TBlitSurface* source, const RECT* sourceRect,
                 DWORD flags, const DDBLTFX* fx, const std::vector<RECT>* clipList) {
  if (HRESULT r = CheckBltFlags(flags, fx)) return r;
  const bool fill = (flags & DDBLT_COLORFILL) != 0;
  if (!fill && !source) return DDERR_INVALIDPARAMS;
  const TRect to = destRect ? *destRect : Whole(dest.Pixels);
  // with a clipper the destination may reach past the surface: the clip cuts it
  if (clipList ? !Normal(to) : !Inside(to, dest.Pixels)) return DDERR_INVALIDRECT;
  if (fill) {
    FillClipped(dest.Pixels, to, fx->dwFillColor, clipList);
    return DD_OK;
  }

  TBlit blit;
  if (HRESULT r = Prepare(blit, dest, to, *source, sourceRect)) return r;
  if (flags & DDBLT_KEYSRC) {
    if (HRESULT r = UseSourceKey(blit, *source)) return r;
  }
  if (flags & DDBLT_KEYSRCOVERRIDE) blit.Key = KeyOf(fx->ddckSrcColorkey);
  if (flags & DDBLT_DDFX) {
    blit.Mirror = (fx->dwDDFX & DDBLTFX_MIRRORLEFTRIGHT ? qk_pixel::kMirrorX : 0u) |
                  (fx->dwDDFX & DDBLTFX_MIRRORUPDOWN ? qk_pixel::kMirrorY : 0u);
  }
  if (clipList) {
    blit.DrawClipped(*clipList);
  } else {
    blit.Draw(nullptr);
  }
  return DD_OK;
}

HRESULT DDrawBltFast(TBlitSurface& dest, DWORD x, DWORD y, const TBlitSurface& source, const RECT* sourceRect,
                     DWORD flags) {
  if (flags & DDBLTFAST_DESTCOLORKEY) return DDERR_UNSUPPORTED;
  if (flags & ~kBltFastFlags) return DDERR_INVALIDPARAMS;
  const TRect from = sourceRect ? *sourceRect : Whole(source.Pixels);
  if (!Inside(from, source.Pixels)) return DDERR_INVALIDRECT;
  const std::int64_t right = std::int64_t(x) + (from.Right - from.Left);
  const std::int64_t bottom = std::int64_t(y) + (from.Bottom - from.Top);
  if (right > dest.Pixels.Width || bottom > dest.Pixels.Height) return DDERR_INVALIDRECT;

  const TRect to{std::int32_t(x), std::int32_t(y), std::int32_t(right), std::int32_t(bottom)};
  std::optional<TSurface> withPalette;
  const TSurface* raw = RawSource(dest.Pixels, source.Pixels, withPalette);
  if (!raw) return DDERR_INVALIDPIXELFORMAT;
  if (!(flags & DDBLTFAST_SRCCOLORKEY)) {
    qk_pixel::Copy(dest.Pixels, to, *raw, from);
  } else if (source.SourceKey) {
    DrawKeyed(dest.Pixels, to, *raw, from, KeyOf(*source.SourceKey), 0, source.KeyRuns, nullptr);
  } else {
    return DDERR_INVALIDPARAMS;
  }
  return DD_OK;
}
