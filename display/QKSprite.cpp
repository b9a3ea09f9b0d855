#include "display/QKSprite.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/QKDraws.h"
#include "foundation/QKClass.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/TypInfo.h"

std::int32_t ModWrap(std::int32_t i, std::int32_t n) noexcept {
  if (n == 0 || n == -1) return n == 0 ? i : 0;  // by 0: kept; by -1: INT32_MIN % -1 would trap
  const std::int32_t r = i % n;
  return r < 0 ? r + n : r;
}

double ModWrapFloat(double x, std::int32_t n) noexcept {
  if (n == 0) return x;
  // The whole turns as a 32-bit count, as the positions' callers expect.
  const std::int64_t turns = TruncInt32(x / n);
  const double r = x - double(std::int32_t(turns * n));
  return r < 0 ? r + n : r;
}

// TSprite

TSprite::TSprite(TSprite* parent) : FParent(parent) {
  if (!FParent) return;
  FParent->Add(this);
  FEngine = dynamic_cast<TSpriteEngine*>(FParent);
  if (!FEngine) FEngine = FParent->FEngine;
  if (FEngine) ++FEngine->FAllCount;
}

void TSprite::BeforeDestruction() {
  Clear();
  if (FParent) {
    if (FEngine) FEngine->SpriteGone(this);
    FParent->Remove(this);
  }
  inherited::BeforeDestruction();
}

void TSprite::Clear() {
  while (!FChildren.empty()) Free(FChildren.back());
}

void TSprite::Add(TSprite* sprite) {
  FChildren.push_back(sprite);
  InsertByZ(sprite);
}

// Before every sibling of equal or greater Z: among equals the sprite
// sorted in last is drawn first.
void TSprite::InsertByZ(TSprite* sprite) { FDrawList.insert(FirstDrawnOfZ(sprite->FZ), sprite); }

// The first sprite of the draw list whose Z is not below z.
std::vector<TSprite*>::iterator TSprite::FirstDrawnOfZ(std::int32_t z) {
  return std::lower_bound(FDrawList.begin(), FDrawList.end(), z,
                          [](const TSprite* s, std::int32_t value) { return s->FZ < value; });
}

void TSprite::Remove(TSprite* sprite) {
  // The last made goes first when a tree is cleared: look from the end.
  auto child = std::find(FChildren.rbegin(), FChildren.rend(), sprite);
  if (child != FChildren.rend()) FChildren.erase(std::next(child).base());
  RemoveDrawn(sprite);
}

void TSprite::RemoveDrawn(TSprite* sprite) {
  auto drawn = std::find(FirstDrawnOfZ(sprite->FZ), FDrawList.end(), sprite);
  if (drawn != FDrawList.end()) FDrawList.erase(drawn);
}

TSprite* TSprite::Items(std::int32_t index) const {
  if (FChildren.empty()) throw ESpriteError(SListIndexError, {index});
  if (index < 0 || index >= Count()) throw EListError(RTLConsts::SListIndexError, {index});
  return FChildren[std::size_t(index)];
}

// Children keeps the order made; only the draw list is sorted anew.
void TSprite::SetZ(std::int32_t value) {
  if (value == FZ) return;
  if (FParent) FParent->RemoveDrawn(this);
  FZ = value;
  if (FParent) FParent->InsertByZ(this);
}

void TSprite::Move(std::int32_t moveCount) {
  if (!FMoveEnabled) return;
  DoMove(moveCount);
  for (std::size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->Move(moveCount);
}

void TSprite::Dead() {
  if (!FEngine || FIsDead) return;
  FIsDead = true;
  FEngine->FDeadList.push_back(this);
}

double TSprite::WorldX() const noexcept { return FParent ? FX + FParent->WorldX() : FX; }
double TSprite::WorldY() const noexcept { return FParent ? FY + FParent->WorldY() : FY; }

TRect TSprite::GetBoundsRect() { return Bounds(TruncInt32(WorldX()), TruncInt32(WorldY()), FWidth, FHeight); }

void TSprite::DoCollision(TSprite*, bool&) {}
void TSprite::DoDraw() {}
void TSprite::DoMove(std::int32_t) {}
bool TSprite::TestCollision(TSprite*) { return true; }

// Invisible subtrees are skipped whole; a sprite is drawn when its bounds
// share area with the surface, and its children are walked either way.
void TSprite::DrawWalk() {
  if (!FVisible) return;
  if (FEngine && OverlapRect(FEngine->FSurfaceRect, GetBoundsRect())) {
    DoDraw();
    ++FEngine->FDrawnCount;
  }
  for (std::size_t i = 0; i < FDrawList.size(); ++i) FDrawList[i]->DrawWalk();
}

std::int32_t TSprite::Collision() {
  if (!FEngine || FIsDead || !FCollisionEnabled) return 0;
  TSpriteEngine* engine = FEngine;
  engine->FHitCount = 0;
  engine->FCollisionDone = false;
  engine->FCollisionRect = GetBoundsRect();
  engine->FCollisionSprite = this;
  for (std::size_t i = 0; i < engine->FChildren.size() && !engine->FCollisionDone; ++i)
    engine->FChildren[i]->CollisionWalk(this);
  return engine->FHitCount;
}

// Disabled subtrees are skipped whole. Once the done flag is set, by the
// hitter's DoCollision or because it was killed or disabled there, the
// whole walk ends.
void TSprite::CollisionWalk(TSprite* hitter) {
  if (!FCollisionEnabled) return;
  TSpriteEngine* engine = FEngine;
  if (this != hitter && OverlapRect(GetBoundsRect(), engine->FCollisionRect) && hitter->TestCollision(this) &&
      TestCollision(hitter)) {
    ++engine->FHitCount;
    hitter->DoCollision(this, engine->FCollisionDone);
    if (!hitter->FCollisionEnabled || hitter->FIsDead) engine->FCollisionDone = true;
  }
  for (std::size_t i = 0; i < FChildren.size() && !engine->FCollisionDone; ++i) FChildren[i]->CollisionWalk(hitter);
}

TSprite* TSprite::GetSpriteAt(std::int32_t x, std::int32_t y) {
  TSprite* result = nullptr;
  const double px = x - FX, py = y - FY;
  for (TSprite* child : FChildren) child->FindAt(px, py, result);
  return result;
}

namespace {
// To the nearest integer, halves to the even one, into 32 bits.
std::int32_t Round32(double x) noexcept { return TruncInt32(std::nearbyint(x)); }
}  // namespace

// (x, y) is relative to this sprite's parent. The highest Z anywhere wins;
// among equals the first found.
void TSprite::FindAt(double x, double y, TSprite*& result) {
  if (FVisible && PointInRect(Point(Round32(x), Round32(y)), Bounds(Round32(FX), Round32(FY), FWidth, FHeight)) &&
      (!result || result->FZ < FZ)) {
    result = this;
  }
  for (TSprite* child : FChildren) child->FindAt(x - FX, y - FY, result);
}

// TSpriteEngine

TSpriteEngine::TSpriteEngine(TSprite* parent) : inherited(parent) {}

void TSpriteEngine::BeforeDestruction() {
  Clear();
  inherited::BeforeDestruction();
}

void TSpriteEngine::SpriteGone(TSprite* sprite) {
  --FAllCount;
  if (FCollisionSprite == sprite) FCollisionSprite = nullptr;
  if (!sprite->FIsDead) return;
  auto it = std::find(FDeadList.rbegin(), FDeadList.rend(), sprite);
  if (it != FDeadList.rend()) FDeadList.erase(std::next(it).base());
}

void TSpriteEngine::Dead() {
  while (!FDeadList.empty()) Free(FDeadList.back());  // its destructor takes it out of the list
}

void TSpriteEngine::Draw() {
  FDrawnCount = 0;
  if (!FSurface) return;  // sprites draw on the surface without testing it
  DrawWalk();
}

void TSpriteEngine::SetSurface(TDirectDrawSurface* value) {
  FSurface = value;
  if (!FSurface) return;
  FSurfaceRect = FSurface->GetClientRect();
  SetWidth(FSurfaceRect.Right - FSurfaceRect.Left);
  SetHeight(FSurfaceRect.Bottom - FSurfaceRect.Top);
}

// TCustomQKSpriteEngine

TCustomQKSpriteEngine::TCustomQKSpriteEngine(TComponent* owner)
    : inherited(owner), FEngine(NewOwned<TSpriteEngine>(nullptr)) {}

// The display control lets go of the component first; the engine then
// frees its sprites while all they use is still there.
void TCustomQKSpriteEngine::Destroy() {
  SetQKDraw(nullptr);
  FEngine.reset();
  inherited::Destroy();
}

void TCustomQKSpriteEngine::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FQKDraw) SetQKDraw(nullptr);
}

// Setting the same control again registers anew, which replays its state.
void TCustomQKSpriteEngine::SetQKDraw(TCustomQKDraw* value) {
  if (FQKDraw) FQKDraw->UnRegisterNotifyEvent(Method<&TCustomQKSpriteEngine::DisplayNotify>(this));
  FQKDraw = value;
  if (FQKDraw) FQKDraw->RegisterNotifyEvent(Method<&TCustomQKSpriteEngine::DisplayNotify>(this));
}

void TCustomQKSpriteEngine::Draw() {
  if (FQKDraw && FQKDraw->Initialized()) FEngine->Draw();
}

void TCustomQKSpriteEngine::DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType) {
  switch (notifyType) {
    case qkntDestroying:
      SetQKDraw(nullptr);
      break;
    case qkntInitialize:
      FEngine->SetSurface(sender->Surface());
      break;
    case qkntFinalize:
      FEngine->SetSurface(nullptr);
      break;
    case qkntInitializing:
    case qkntInitializeSurface:
    case qkntFinalizeSurface:
    case qkntRestore:
    case qkntSetSurfaceSize:
      break;
  }
}

const TPublished& TQKSpriteEngine::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKSpriteEngine::QKDraw, &TQKSpriteEngine::SetQKDraw>("QKDraw"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The unit

namespace {
constexpr const TUnit* kUses[] = {&QKConstsUnit, &QKClassUnit, &QKDrawsUnit};
// Form files make sprite engines by their class name.
constexpr TClassFn kClasses[] = {&TQKSpriteEngine::StaticClass};
}  // namespace

constinit const TUnit QKSpriteUnit{.Name = "QKSprite", .Uses = kUses, .Classes = kClasses};
