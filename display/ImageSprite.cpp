#include "display/ImageSprite.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "foundation/QKClass.h"

namespace {

// The place v of a sprite of the size wrapped onto a band as wide as the
// surface's end plus the size, so that it shows once from -size + 1 to end.
// A band of 0 keeps the place (ModWrap by 0), as does one past 32 bits.
std::int32_t WrapOnBand(std::int32_t v, std::int32_t end, std::int32_t size) {
  const std::int64_t band = std::int64_t(end) + size;
  if (band < std::numeric_limits<std::int32_t>::min() || band > std::numeric_limits<std::int32_t>::max()) return v;
  v = ModWrap(v, std::int32_t(band));
  return v > end ? std::int32_t(v - band) : v;
}

// The pattern one sprite shows and where: its rectangle and surface, and
// the top left of the sprite's draw rectangle.
struct TShown {
  std::int32_t Index;
  TRect Pattern;
  TDirectDrawSurface* Surface;
  std::int64_t X, Y;
  std::int64_t Width() const noexcept { return Pattern.Right - Pattern.Left; }
  std::int64_t Height() const noexcept { return Pattern.Bottom - Pattern.Top; }
};

// Where two patterns meet, on the locked memory: the first row of each
// region, the common size, the bit count the two share and each one's key,
// and each region's top left inside its pattern.
struct TMeeting {
  const std::uint8_t* Row1;
  std::ptrdiff_t Pitch1;
  const std::uint8_t* Row2;
  std::ptrdiff_t Pitch2;
  int BitCount;
  std::uint32_t Key1, Key2;
  std::int32_t Width, Height;
  TPoint In1, In2;
};

// The first row of a region of a lock: the lock's own start when it was made
// over the region, else the region's place in the locked surface.
const std::uint8_t* RegionRow(const DDSURFACEDESC& desc, const TRect& region, bool wholeLock) {
  const auto* start = static_cast<const std::uint8_t*>(desc.lpSurface);
  if (!wholeLock) return start;
  return start + std::ptrdiff_t(region.Top) * desc.lPitch +
         std::ptrdiff_t(region.Left) * std::ptrdiff_t(desc.ddpfPixelFormat.dwRGBBitCount / 8);
}

// Pixel by pixel, row by row, until a pair of which neither is its key.
bool PixelsMeet(const TMeeting& m) {
  for (std::int32_t y = 0; y < m.Height; ++y) {
    const std::uint8_t* row1 = m.Row1 + std::ptrdiff_t(y) * m.Pitch1;
    const std::uint8_t* row2 = m.Row2 + std::ptrdiff_t(y) * m.Pitch2;
    for (std::int32_t x = 0; x < m.Width; ++x) {
      if (TPatternMask::Solid(row1, x, m.BitCount, m.Key1) && TPatternMask::Solid(row2, x, m.BitCount, m.Key2))
        return true;
    }
  }
  return false;
}

// 64 pixels of each mask at a time. The common width ends where one of the
// patterns ends, and its mask reads 0 past that: the last word needs no cut.
bool MasksMeet(const TPatternMask& mask1, const TPatternMask& mask2, const TMeeting& m) {
  for (std::int32_t y = 0; y < m.Height; ++y) {
    for (std::int32_t x = 0; x < m.Width; x += 64) {
      if (mask1.Bits(m.In1.X + x, m.In1.Y + y) & mask2.Bits(m.In2.X + x, m.In2.Y + y)) return true;
    }
  }
  return false;
}

// The mask stands for the surface as locked now.
bool MaskFits(const TPatternMask* mask, int bitCount, std::uint32_t key) {
  return mask && mask->BitCount == bitCount && mask->Key == key;
}

}  // namespace

// TImageSprite

TImageSprite::TImageSprite(TSprite* parent) : inherited(parent) {}

std::int32_t TImageSprite::DrawPatternIndex() const noexcept {
  return std::int32_t(std::int64_t(FAnimationStart) + TruncInt32(FAnimationPosition));
}

TRect TImageSprite::DrawRect() {
  TRect r = Box();
  if (!FImage) return r;
  const auto dx = std::int32_t((std::int64_t(Width()) - FImage->Width()) / 2);
  const auto dy = std::int32_t((std::int64_t(Height()) - FImage->Height()) / 2);
  return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

void TImageSprite::DoDraw() {
  if (!FImage) return;
  const TRect r = DrawRect();
  FImage->Draw(Engine()->Surface(), r.Left, r.Top, DrawPatternIndex());
}

// A looped animation wraps around its count (held at 0 without one); one
// not looped stops on its last or first pattern and loses its speed there.
void TImageSprite::DoMove(std::int32_t moveCount) {
  FAnimationPosition += FAnimationSpeed * moveCount;
  if (FAnimationLooped) {
    FAnimationPosition = FAnimationCount > 0 ? ModWrapFloat(FAnimationPosition, FAnimationCount) : 0;
    return;
  }
  if (FAnimationPosition >= FAnimationCount) {
    FAnimationPosition = FAnimationCount - 1;
    FAnimationSpeed = 0;
  }
  if (FAnimationPosition < 0) {
    FAnimationPosition = 0;
    FAnimationSpeed = 0;
  }
}

TRect TImageSprite::GetBoundsRect() {
  std::int32_t x = TruncInt32(WorldX()), y = TruncInt32(WorldY());
  if (FTiled && Engine()) {
    const TRect& surface = Engine()->SurfaceRect();
    x = WrapOnBand(x, surface.Right, Width());
    y = WrapOnBand(y, surface.Bottom, Height());
  }
  return Bounds(x, y, Width(), Height());
}

bool TImageSprite::TestCollision(TSprite* other) {
  auto* image = dynamic_cast<TImageSprite*>(other);
  if (image && FPixelCollision) return TestPixelOverlap(image);
  return true;
}

// Both sprites' patterns placed at their draw rectangles, the overlap of
// the two cut out of each pattern, and the surfaces locked over it (a
// surface both patterns lie on once, whole): `compare` then looks at the
// pixels where both bit counts are equal and read. Without a surface the
// rectangles decide; sprites without Image show nothing to collide with.
template <class Compare>
bool TImageSprite::TestPixels(TImageSprite* other, Compare compare) {
  if (!FImage || !other->FImage) return false;
  auto shown = [](TImageSprite* sprite) {
    const std::int32_t index = sprite->DrawPatternIndex();
    const TRect at = sprite->DrawRect();
    return TShown{index, sprite->FImage->PatternRects(index), sprite->FImage->PatternSurfaces(index), at.Left, at.Top};
  };
  const TShown a = shown(this), b = shown(other);
  const std::int64_t ox = b.X - a.X, oy = b.Y - a.Y;
  const bool overlap = 0 < ox + b.Width() && ox < a.Width() && 0 < oy + b.Height() && oy < a.Height();
  if (!a.Surface || !b.Surface || !overlap) return overlap;
  // Each region starts where the other pattern begins inside it, or at its
  // own corner, and both take the smaller of the two sizes left.
  const TPoint in1{std::int32_t(std::max<std::int64_t>(ox, 0)), std::int32_t(std::max<std::int64_t>(oy, 0))};
  const TPoint in2{std::int32_t(std::max<std::int64_t>(-ox, 0)), std::int32_t(std::max<std::int64_t>(-oy, 0))};
  const auto width = std::int32_t(std::min(a.Width() - in1.X, b.Width() - in2.X));
  const auto height = std::int32_t(std::min(a.Height() - in1.Y, b.Height() - in2.Y));
  const TRect region1 = Bounds(a.Pattern.Left + in1.X, a.Pattern.Top + in1.Y, width, height);
  const TRect region2 = Bounds(b.Pattern.Left + in2.X, b.Pattern.Top + in2.Y, width, height);

  const bool same = a.Surface == b.Surface;
  DDSURFACEDESC desc1{}, desc2{};
  if (!a.Surface->LockForReading(same ? nullptr : &region1, desc1)) return false;
  if (same) {
    desc2 = desc1;
  } else if (!b.Surface->LockForReading(&region2, desc2)) {
    a.Surface->UnLock();
    return false;
  }
  const int bitCount = int(desc1.ddpfPixelFormat.dwRGBBitCount);
  bool result = bitCount != int(desc2.ddpfPixelFormat.dwRGBBitCount);
  if (!result && TPatternMask::Reads(bitCount)) {
    const TMeeting meeting{RegionRow(desc1, region1, same),       desc1.lPitch,
                           RegionRow(desc2, region2, same),       desc2.lPitch,
                           bitCount,
                           desc1.ddckCKSrcBlt.dwColorSpaceLowValue, desc2.ddckCKSrcBlt.dwColorSpaceLowValue,
                           width,                                 height,
                           in1,                                   in2};
    result = compare(meeting);
  }
  if (!same) b.Surface->UnLock();
  a.Surface->UnLock();
  return result;
}

// The masks are fetched before the surfaces are locked: making one locks
// its surface.
bool TImageSprite::TestPixelOverlap(TImageSprite* other) {
  const TPatternMask* mask1 = FImage ? FImage->PatternMask(DrawPatternIndex()) : nullptr;
  const TPatternMask* mask2 = other->FImage ? other->FImage->PatternMask(other->DrawPatternIndex()) : nullptr;
  return TestPixels(other, [&](const TMeeting& m) {
    if (MaskFits(mask1, m.BitCount, m.Key1) && MaskFits(mask2, m.BitCount, m.Key2)) return MasksMeet(*mask1, *mask2, m);
    return PixelsMeet(m);
  });
}

bool TImageSprite::TestPixelOverlapByPixels(TImageSprite* other) { return TestPixels(other, PixelsMeet); }

// TImageSpriteEx

TImageSpriteEx::TImageSpriteEx(TSprite* parent) : inherited(parent) {}

TRect TImageSpriteEx::Box() { return Bounds(TruncInt32(WorldX()), TruncInt32(WorldY()), Width(), Height()); }

TRect TImageSpriteEx::GetBoundsRect() { return Engine() ? Engine()->SurfaceRect() : Box(); }

void TImageSpriteEx::DoDraw() {
  TPictureCollectionItem* image = Image();
  if (!image) return;
  const TRect box = Box();
  const std::int32_t pattern = DrawPatternIndex();
  TDirectDrawSurface* dest = Engine()->Surface();
  if ((FAngle & 0xFF) == 0) {
    if (FAlpha < 255) {
      image->DrawAlpha(dest, box, pattern, FAlpha);
    } else {
      image->StretchDraw(dest, box, pattern);
    }
    return;
  }
  const auto cx = std::int32_t((std::int64_t(box.Left) + box.Right) / 2);
  const auto cy = std::int32_t((std::int64_t(box.Top) + box.Bottom) / 2);
  if (FAlpha < 255) {
    image->DrawRotateAlpha(dest, cx, cy, Width(), Height(), pattern, 0.5, 0.5, FAngle, FAlpha);
  } else {
    image->DrawRotate(dest, cx, cy, Width(), Height(), pattern, 0.5, 0.5, FAngle);
  }
}

bool TImageSpriteEx::TestCollision(TSprite* other) {
  auto* extended = dynamic_cast<TImageSpriteEx*>(other);
  return OverlapRect(Box(), extended ? extended->Box() : other->BoundsRect());
}
