#pragma once
// The sprite unit: the sprite tree and its engine, and the engine
// component that ties an engine to a display control. Image sprites are in
// ImageSprite.h, the background sprite in BackgroundSprite.h.
//
// Every sprite lives under a parent, at a position relative to it; the
// engine is the root. A frame moves the tree, frees the sprites marked
// dead and draws the tree in Z order, each sibling list kept sorted:
//
//   TSpriteEngine* engine = sprites->Engine();   // a TQKSpriteEngine's
//   auto* ship = New<TImageSprite>(engine);
//   ship->SetImage(images->Items()->Find("Ship"));
//   ...
//   sprites->Move(lagCount);                     // every frame
//   sprites->Dead();
//   sprites->Draw();
//   if (ship->Collision() > 0) ship->Dead();

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "display/DirectDrawSurface.h"
#include "display/QKDraw.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"

QK_EXCEPTION(ESpriteError, Exception);
QK_EXCEPTION(EQKSpriteEngineError, Exception);

// i mod n with the sign of n's positive range: -1 mod 5 is 4. By 0: i.
std::int32_t ModWrap(std::int32_t i, std::int32_t n) noexcept;
// x mod n in the same way, for positions; by 0: x.
double ModWrapFloat(double x, std::int32_t n) noexcept;
// x truncated toward zero into 32 bits; values past the range give its
// ends, NaN gives 0.
// Inline: bounds, animations and the sprite walks take it several times a
// sprite a frame.
inline std::int32_t TruncInt32(double x) noexcept {
  if (std::isnan(x)) return 0;
  if (x <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (x >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(x);
}

class TSpriteEngine;

class TSprite : public TObject {
  QK_CLASS(TSprite, TObject)
public:
  // Sprites of any class are made from a class reference with their parent.
  using TCreateArgs = TConstructorArgs<TSprite*>;
  // Joins the parent's children (drawn in Z order) and its engine's tree;
  // with no parent the sprite is a root, as the engine is.
  explicit TSprite(TSprite* parent);

  // Frees the children, last first.
  void Clear();
  // DoMove, then the children's Move, unless MoveEnabled is false.
  void Move(std::int32_t moveCount);
  // Marks the sprite for the engine's Dead to free; it stays in the tree
  // until then. Nothing without an engine or when marked already.
  void Dead();
  // Tests the sprite against the engine's tree and returns the hits;
  // DoCollision hears each. 0 without an engine, when dead or disabled.
  std::int32_t Collision();
  // The visible descendant under the point (relative to this sprite's
  // parent, as X and Y are) with the highest Z; nil for none.
  TSprite* GetSpriteAt(std::int32_t x, std::int32_t y);

  TSpriteEngine* Engine() const noexcept { return FEngine; }
  TSprite* Parent() const noexcept { return FParent; }
  std::int32_t Count() const noexcept { return std::int32_t(FChildren.size()); }
  // Child `index` in the order made. ESpriteError without children, the
  // list-index error outside them.
  TSprite* Items(std::int32_t index) const;
  bool IsDead() const noexcept { return FIsDead; }

  bool CollisionEnabled() const noexcept { return FCollisionEnabled; }
  void SetCollisionEnabled(bool value) noexcept { FCollisionEnabled = value; }
  bool MoveEnabled() const noexcept { return FMoveEnabled; }
  void SetMoveEnabled(bool value) noexcept { FMoveEnabled = value; }
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool value) noexcept { FVisible = value; }
  double X() const noexcept { return FX; }
  void SetX(double value) noexcept { FX = value; }
  double Y() const noexcept { return FY; }
  void SetY(double value) noexcept { FY = value; }
  std::int32_t Z() const noexcept { return FZ; }
  // Sorts the sprite anew among its siblings: it goes before every sibling
  // of equal or greater Z. The same Z again keeps its place.
  void SetZ(std::int32_t value);
  std::int32_t Width() const noexcept { return FWidth; }
  void SetWidth(std::int32_t value) noexcept { FWidth = value; }
  std::int32_t Height() const noexcept { return FHeight; }
  void SetHeight(std::int32_t value) noexcept { FHeight = value; }

  // The position on the surface: X plus the parents' X up to the root.
  double WorldX() const noexcept;
  double WorldY() const noexcept;
  TRect BoundsRect() { return GetBoundsRect(); }
  TRect ClientRect() const noexcept { return Bounds(0, 0, FWidth, FHeight); }

protected:
  ~TSprite() override = default;
  // Frees the children, then leaves the parent's lists and the engine's.
  void BeforeDestruction() override;

  // What a sprite class does: hears a hit (setting `done` ends the walk),
  // draws itself, moves itself; its extent on the surface, and whether it
  // takes a hit from `other`.
  virtual void DoCollision(TSprite* other, bool& done);
  virtual void DoDraw();
  virtual void DoMove(std::int32_t moveCount);
  virtual TRect GetBoundsRect();
  virtual bool TestCollision(TSprite* other);

private:
  friend class TSpriteEngine;
  void Add(TSprite* sprite);
  void Remove(TSprite* sprite);
  void RemoveDrawn(TSprite* sprite);
  void InsertByZ(TSprite* sprite);
  std::vector<TSprite*>::iterator FirstDrawnOfZ(std::int32_t z);
  void DrawWalk();
  void CollisionWalk(TSprite* hitter);
  void FindAt(double x, double y, TSprite*& result);

  TSpriteEngine* FEngine = nullptr;
  TSprite* FParent;
  std::vector<TSprite*> FChildren;  // in the order made
  bool FIsDead = false;
  std::vector<TSprite*> FDrawList;  // the children by ascending Z
  bool FCollisionEnabled = true;
  bool FMoveEnabled = true;
  bool FVisible = true;
  double FX = 0, FY = 0;
  std::int32_t FZ = 0;
  std::int32_t FWidth = 0, FHeight = 0;
};

// The root of a sprite tree: knows the surface its sprites draw on and
// frees the sprites marked dead.
class TSpriteEngine : public TSprite {
  QK_CLASS(TSpriteEngine, TSprite)
public:
  explicit TSpriteEngine(TSprite* parent);

  // Frees the sprites marked dead, with their children.
  void Dead();
  // Draws every visible sprite whose bounds meet the surface, in Z order
  // among siblings, parents before children. Nothing without a surface.
  void Draw();

  // Sprites of the tree, the engine not counted.
  std::int32_t AllCount() const noexcept { return FAllCount; }
  // Hits of the current or last Collision; setting CollisionDone ends it.
  std::int32_t HitCount() const noexcept { return FHitCount; }
  bool CollisionDone() const noexcept { return FCollisionDone; }
  void SetCollisionDone(bool value) noexcept { FCollisionDone = value; }
  TSprite* CollisionSprite() const noexcept { return FCollisionSprite; }
  const TRect& CollisionRect() const noexcept { return FCollisionRect; }
  // The sprites marked dead, in the order marked.
  const std::vector<TSprite*>& DeadList() const noexcept { return FDeadList; }
  // Sprites drawn by the last Draw.
  std::int32_t DrawnCount() const noexcept { return FDrawnCount; }

  TDirectDrawSurface* Surface() const noexcept { return FSurface; }
  // The surface sprites draw on; a surface also sets SurfaceRect and the
  // engine's size from its client rectangle, nil keeps them.
  void SetSurface(TDirectDrawSurface* value);
  const TRect& SurfaceRect() const noexcept { return FSurfaceRect; }

protected:
  ~TSpriteEngine() override = default;
  // Frees the tree while the dead list still exists.
  void BeforeDestruction() override;

private:
  friend class TSprite;
  void SpriteGone(TSprite* sprite);

  std::int32_t FAllCount = 0;
  std::int32_t FHitCount = 0;
  bool FCollisionDone = false;
  TRect FCollisionRect{};
  TSprite* FCollisionSprite = nullptr;
  std::vector<TSprite*> FDeadList;
  std::int32_t FDrawnCount = 0;
  TDirectDrawSurface* FSurface = nullptr;
  TRect FSurfaceRect{};
};

// A form's sprite engine: it draws on the back surface of the display
// control it follows while that control is initialised.
class TCustomQKSpriteEngine : public TComponent {
  QK_CLASS(TCustomQKSpriteEngine, TComponent)
public:
  explicit TCustomQKSpriteEngine(TComponent* owner);

  // The three calls of a frame. Draw draws only while the display control
  // is set and initialised.
  void Move(std::int32_t moveCount) { FEngine->Move(moveCount); }
  void Dead() { FEngine->Dead(); }
  void Draw();

  TSpriteEngine* Engine() const noexcept { return FEngine.get(); }
  TCustomQKDraw* QKDraw() const noexcept { return FQKDraw; }
  // Leaves the old display control and registers with the new one, which
  // hands the engine its back surface at once when it is initialised.
  void SetQKDraw(TCustomQKDraw* value);

protected:
  ~TCustomQKSpriteEngine() override = default;
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  void DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType);

  TCustomQKDraw* FQKDraw = nullptr;
  TOwned<TSpriteEngine> FEngine;
};

// The sprite engine as form files store it.
class TQKSpriteEngine : public TCustomQKSpriteEngine {
  QK_CLASS(TQKSpriteEngine, TCustomQKSpriteEngine)
  QK_PUBLISHED
public:
  using TCustomQKSpriteEngine::TCustomQKSpriteEngine;

protected:
  ~TQKSpriteEngine() override = default;
};

// Registers the sprite engine component for form files.
extern const TUnit QKSpriteUnit;
