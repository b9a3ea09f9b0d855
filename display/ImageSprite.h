#pragma once
// Sprites that show a pattern of an image item: TImageSprite draws it
// unscaled and centred in the sprite's box, runs an animation through the
// item's patterns, can wrap around the surface's edges and can test
// collisions pixel by pixel; TImageSpriteEx stretches the pattern over its
// box, blended by a constant alpha and rotated.
//
//   auto* ship = New<TImageSprite>(engine);
//   ship->SetImage(images->Items()->Find("Ship"));
//   ship->SetWidth(ship->Image()->Width());
//   ship->SetHeight(ship->Image()->Height());
//   ship->SetAnimationCount(ship->Image()->PatternCount());
//   ship->SetAnimationLooped(true);
//   ship->SetAnimationSpeed(0.25);              // patterns per move count
//   ship->SetPixelCollision(true);

#include <cstdint>

#include "display/PictureCollection.h"
#include "display/QKSprite.h"

class TImageSprite : public TSprite {
  QK_CLASS(TImageSprite, TSprite)
public:
  // Transparent is set; everything else starts at 0: pattern 0, no animation.
  explicit TImageSprite(TSprite* parent);

  // AnimationStart plus the animation position truncated toward zero.
  std::int32_t DrawPatternIndex() const noexcept;
  // The bounds moved so that the image's pattern sits in the middle of the
  // sprite's box.
  TRect DrawRect();

  // The pixel-exact test against another image sprite: where the two
  // patterns drawn at their draw rectangles overlap, whether a pixel of each
  // differs from its surface's colour key. Surfaces of different bit counts
  // collide; a surface that cannot be locked collides with nothing, and so
  // does a sprite without Image. It compares the patterns' masks a machine
  // word at a time, and makes a mask anew once its surface's pixels may
  // have changed; writes through the DirectDraw interface itself, past the
  // wrapper, are not seen.
  bool TestPixelOverlap(TImageSprite* other);
  // The same test reading each pixel from the locked surfaces: the one the
  // masks stand in for, taken when a mask does not match its surface's key.
  bool TestPixelOverlapByPixels(TImageSprite* other);

  std::int32_t AnimationCount() const noexcept { return FAnimationCount; }
  void SetAnimationCount(std::int32_t value) noexcept { FAnimationCount = value; }
  bool AnimationLooped() const noexcept { return FAnimationLooped; }
  void SetAnimationLooped(bool value) noexcept { FAnimationLooped = value; }
  double AnimationPosition() const noexcept { return FAnimationPosition; }
  void SetAnimationPosition(double value) noexcept { FAnimationPosition = value; }
  double AnimationSpeed() const noexcept { return FAnimationSpeed; }
  void SetAnimationSpeed(double value) noexcept { FAnimationSpeed = value; }
  std::int32_t AnimationStart() const noexcept { return FAnimationStart; }
  void SetAnimationStart(std::int32_t value) noexcept { FAnimationStart = value; }
  // Not owned.
  TPictureCollectionItem* Image() const noexcept { return FImage; }
  void SetImage(TPictureCollectionItem* value) noexcept { FImage = value; }
  bool PixelCollision() const noexcept { return FPixelCollision; }
  void SetPixelCollision(bool value) noexcept { FPixelCollision = value; }
  // The place wraps around the engine's surface; without an engine the
  // bounds are not wrapped.
  bool Tiled() const noexcept { return FTiled; }
  void SetTiled(bool value) noexcept { FTiled = value; }
  // Kept for programs; the image item's own Transparent decides the drawing.
  bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value) noexcept { FTransparent = value; }

protected:
  ~TImageSprite() override = default;
  // The image's pattern at the draw rectangle; nothing without Image.
  void DoDraw() override;
  // Advances the animation; it does not call the sprite's own DoMove.
  void DoMove(std::int32_t moveCount) override;
  TRect GetBoundsRect() override;
  // By pixels against another image sprite when PixelCollision is set.
  bool TestCollision(TSprite* other) override;
  // The box the pattern is placed in: the bounds here.
  virtual TRect Box() { return BoundsRect(); }

private:
  template <class Compare>
  bool TestPixels(TImageSprite* other, Compare compare);

  std::int32_t FAnimationCount = 0;
  bool FAnimationLooped = false;
  double FAnimationPosition = 0;
  double FAnimationSpeed = 0;
  std::int32_t FAnimationStart = 0;
  TPictureCollectionItem* FImage = nullptr;
  bool FPixelCollision = false;
  bool FTiled = false;
  bool FTransparent = true;
};

class TImageSpriteEx : public TImageSprite {
  QK_CLASS(TImageSpriteEx, TImageSprite)
public:
  // Alpha 255: no blending.
  explicit TImageSpriteEx(TSprite* parent);

  // Rotation in 256ths of a turn: the sprite is rotated unless the low 8
  // bits are 0, and then by the whole value.
  std::int32_t Angle() const noexcept { return FAngle; }
  void SetAngle(std::int32_t value) noexcept { FAngle = value; }
  // 255 and above draw without blending.
  std::int32_t Alpha() const noexcept { return FAlpha; }
  void SetAlpha(std::int32_t value) noexcept { FAlpha = value; }

protected:
  ~TImageSpriteEx() override = default;
  // Stretched over the box, or rotated about its middle, blended below
  // alpha 255. Tiled plays no part.
  void DoDraw() override;
  // The engine's surface rectangle, so that the sprite is never culled;
  // without an engine its box.
  TRect GetBoundsRect() override;
  // The boxes overlap: this sprite's against the other's box when it is an
  // extended image sprite, else against its bounds. Never by pixels.
  bool TestCollision(TSprite* other) override;
  // Bounds(Trunc(WorldX), Trunc(WorldY), Width, Height), never wrapped.
  TRect Box() override;

private:
  std::int32_t FAngle = 0;
  std::int32_t FAlpha = 255;
};
