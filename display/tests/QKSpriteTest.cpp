// The sprite tree and its engine: Z order, drawing and its culling,
// moving, dead sprites, collisions, finding sprites by point, the
// remainder functions, and the engine component following a display.

#include "display/QKSprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "display/tests/QKDrawFixture.h"
#include "display/tests/DisplayTest.h"

namespace {

using TLog = std::vector<std::string>;

// A sprite that logs what it is asked to do as "<name>:<call>" and runs a
// test's reaction to a hit.
class TLogSprite : public TSprite {
  QK_CLASS(TLogSprite, TSprite)
public:
  explicit TLogSprite(TSprite* parent) : TSprite(parent) {}
  std::string Name;
  TLog* Log = nullptr;
  bool Accepts = true;
  std::function<void(TSprite* other, bool& done)> OnHit;

protected:
  ~TLogSprite() override = default;
  void BeforeDestruction() override {
    // A sprite may still look at its engine while it goes.
    if (Log && Engine()) Log->push_back(Name + ":free with " + std::to_string(Engine()->AllCount()));
    inherited::BeforeDestruction();
  }
  void DoDraw() override { Note("draw"); }
  void DoMove(std::int32_t moveCount) override { Note("move " + std::to_string(moveCount)); }
  void DoCollision(TSprite* other, bool& done) override {
    Note("hit " + static_cast<TLogSprite*>(other)->Name);
    if (OnHit) OnHit(other, done);
  }
  bool TestCollision(TSprite*) override { return Accepts; }

private:
  void Note(const std::string& what) {
    if (Log) Log->push_back(Name + ":" + what);
  }
};

// An engine drawing on a 640 x 480 surface of the DirectDraw stand-in.
class QKSpriteTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    DDraw = NewOwned<TDirectDraw>(nullptr);
    Screen = New<TDirectDrawSurface>(DDraw.get());
    ASSERT_TRUE(Screen->CreateSurface(OffscreenDesc(640, 480, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF)));
    Engine = NewOwned<TSpriteEngine>(nullptr);
    Engine->SetSurface(Screen);
  }
  void TearDown() override {
    Engine.reset();
    DDraw.reset();
    DisplayTest::TearDown();
  }
  TLogSprite* Make(TSprite* parent, std::string name, double x = 0, double y = 0, std::int32_t z = 0,
                   std::int32_t size = 32) {
    auto* sprite = New<TLogSprite>(parent);
    sprite->Name = std::move(name);
    sprite->Log = &Log;
    sprite->SetX(x);
    sprite->SetY(y);
    sprite->SetZ(z);
    sprite->SetWidth(size);
    sprite->SetHeight(size);
    return sprite;
  }
  TLog TakeLog() { return std::exchange(Log, {}); }
  // The entries of the log that end in `call`, by name.
  static TLog Named(const TLog& log, std::string_view call) {
    TLog names;
    for (const std::string& entry : log) {
      if (entry.ends_with(call)) names.push_back(entry.substr(0, entry.size() - call.size()));
    }
    return names;
  }
  TLog Drawn() {
    TakeLog();
    Engine->Draw();
    return Named(TakeLog(), ":draw");
  }

  TOwned<TDirectDraw> DDraw;
  TDirectDrawSurface* Screen = nullptr;
  TOwned<TSpriteEngine> Engine;
  TLog Log;
};

// ---------------------------------------------------------------------------
// The remainder functions.

TEST(ModWrapTest, RemaindersTakeThePositiveRange) {
  const struct {
    std::int32_t I, N, Wrapped;
  } ints[] = {{-1, 5, 4}, {5, 5, 0}, {12, 5, 2}, {-10, 5, 0}, {7, 0, 7}, {-3, 0, -3},
              {std::numeric_limits<std::int32_t>::min(), -1, 0}, {3, -5, 3}};
  for (const auto& c : ints) EXPECT_EQ(ModWrap(c.I, c.N), c.Wrapped) << c.I << " mod " << c.N;
  const struct {
    double X;
    std::int32_t N;
    double Wrapped;
  } floats[] = {{-0.5, 4, 3.5}, {7.25, 0, 7.25}, {9.5, 4, 1.5}, {-8, 4, 0}, {3.999, 4, 3.999}};
  for (const auto& c : floats) EXPECT_DOUBLE_EQ(ModWrapFloat(c.X, c.N), c.Wrapped) << c.X << " mod " << c.N;
  EXPECT_EQ(TruncInt32(-2.9), -2);
  EXPECT_EQ(TruncInt32(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(TruncInt32(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(TruncInt32(std::nan("")), 0);
}

// ---------------------------------------------------------------------------
// The tree.

TEST_F(QKSpriteTest, SiblingsDrawInZOrderTheLastMadeFirstAmongEquals) {
  Make(Engine.get(), "a");
  Make(Engine.get(), "b");
  TLogSprite* c = Make(Engine.get(), "c");
  EXPECT_EQ(Drawn(), (TLog{"c", "b", "a"}));
  c->SetZ(1);
  EXPECT_EQ(Drawn(), (TLog{"b", "a", "c"}));
  // The same Z again keeps the place; the order made does not change.
  TLogSprite* b = static_cast<TLogSprite*>(Engine->Items(1));
  b->SetZ(0);
  EXPECT_EQ(Drawn(), (TLog{"b", "a", "c"}));
  b->SetZ(-5);
  EXPECT_EQ(Drawn(), (TLog{"b", "a", "c"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<TLogSprite*>(Engine->Items(i))->Name, std::string(1, char('a' + i)));
  EXPECT_EQ(Engine->DrawnCount(), 3);
  // Parents before their children, each list in its own Z order.
  TLogSprite* kid = Make(b, "b.kid", 0, 0, 100);
  Make(b, "b.low", 0, 0, -100);
  EXPECT_EQ(Drawn(), (TLog{"b", "b.low", "b.kid", "a", "c"}));
  EXPECT_EQ(kid->Engine(), Engine.get());
  EXPECT_EQ(Engine->AllCount(), 5);
}

TEST_F(QKSpriteTest, InvisibleSubtreesAndSpritesOffTheSurfaceAreNotDrawn) {
  TLogSprite* hidden = Make(Engine.get(), "hidden", 10, 10);
  Make(hidden, "hidden.kid", 5, 5);
  hidden->SetVisible(false);
  // Touching an edge of the surface is not meeting it.
  const struct {
    const char* Name;
    double X, Y;
    bool Drawn;
  } places[] = {{"left edge", -32, 100, false}, {"just in at the left", -31, 100, true},
                {"right edge", 640, 100, false}, {"just in at the right", 639, 100, true},
                {"bottom edge", 100, 480, false}, {"top edge", 100, -32, false},
                {"fraction in", -31.5, 100, true}};
  for (const auto& p : places) Make(Engine.get(), p.Name, p.X, p.Y);
  TLog drawn = Drawn();
  for (const auto& p : places)
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), p.Name) != drawn.end(), p.Drawn) << p.Name;
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "hidden.kid"), drawn.end());
  EXPECT_EQ(Engine->DrawnCount(), 3);
  // A sprite outside the surface still has its children walked.
  TLogSprite* far = Make(Engine.get(), "far", -1000, 0);
  Make(far, "far.kid", 1100, 10);
  drawn = Drawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "far.kid"), drawn.end());
}

TEST_F(QKSpriteTest, WorldPositionsAddTheParentsUpToTheRoot) {
  Engine->SetX(3);
  TLogSprite* a = Make(Engine.get(), "a", 10.5, 20);
  TLogSprite* b = Make(a, "b", -4.25, 1);
  EXPECT_DOUBLE_EQ(b->WorldX(), 3 + 10.5 - 4.25);
  EXPECT_DOUBLE_EQ(b->WorldY(), 21);
  EXPECT_EQ(b->BoundsRect(), Bounds(9, 21, 32, 32));
  EXPECT_EQ(b->ClientRect(), Rect(0, 0, 32, 32));
}

TEST_F(QKSpriteTest, MovingSkipsDisabledSubtrees) {
  TLogSprite* a = Make(Engine.get(), "a");
  Make(a, "a.kid");
  TLogSprite* b = Make(Engine.get(), "b");
  Make(b, "b.kid");
  b->SetMoveEnabled(false);
  Engine->Move(3);
  EXPECT_EQ(TakeLog(), (TLog{"a:move 3", "a.kid:move 3"}));
}

TEST_F(QKSpriteTest, DeadSpritesGoWithTheEnginesDeadAndTheirChildrenWithThem) {
  TLogSprite* a = Make(Engine.get(), "a");
  Make(a, "a.kid");
  Make(a, "a.kid2");
  Make(Engine.get(), "b");
  EXPECT_EQ(Engine->AllCount(), 4);
  a->Dead();
  a->Dead();
  ASSERT_EQ(Engine->DeadList().size(), 1u);
  EXPECT_TRUE(a->IsDead());
  EXPECT_EQ(Drawn().size(), 4u) << "a dead sprite is drawn until it is freed";
  Engine->Dead();
  EXPECT_EQ(Engine->AllCount(), 1);
  EXPECT_TRUE(Engine->DeadList().empty());
  EXPECT_EQ(Engine->Count(), 1);
  // A dead sprite freed by the program leaves the dead list.
  TLogSprite* c = Make(Engine.get(), "c");
  c->Dead();
  Free(c);
  EXPECT_TRUE(Engine->DeadList().empty());
  // Without an engine nothing is marked.
  TOwned<TLogSprite> loose = NewOwned<TLogSprite>(nullptr);
  loose->Dead();
  EXPECT_FALSE(loose->IsDead());
}

TEST_F(QKSpriteTest, ChildrenByIndex) {
  TLogSprite* a = Make(Engine.get(), "a");
  EXPECT_EQ(MessageOf<ESpriteError>([a] { a->Items(0); }), "Index of the list exceeds the range. (0)");
  TLogSprite* kid = Make(a, "kid");
  EXPECT_EQ(a->Items(0), kid);
  EXPECT_THROW(a->Items(1), EListError);
  EXPECT_THROW(a->Items(-1), EListError);
  Free(kid);
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(MessageOf<ESpriteError>([a] { a->Items(0); }), "Index of the list exceeds the range. (0)");
}

TEST_F(QKSpriteTest, AClassReferenceMakesSpritesOfItsClass) {
  const TClassOf<TSprite> sprites = ClassOf<TLogSprite>();
  TSprite* made = sprites.Create(Engine.get());
  EXPECT_TRUE(Is<TLogSprite>(made));
  EXPECT_EQ(made->Parent(), Engine.get());
  EXPECT_EQ(Engine->AllCount(), 1);
}

// ---------------------------------------------------------------------------
// Collisions.

TEST_F(QKSpriteTest, CollisionsCountTheHitsUntilTheWalkIsDone) {
  enum TReaction { kNothing, kDone, kDead, kDisable };
  const struct {
    const char* What;
    TReaction Reaction;
    std::int32_t Hits;
  } cases[] = {{"both hit", kNothing, 2}, {"done flag", kDone, 1}, {"marked dead", kDead, 1},
               {"disabled", kDisable, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Engine->Clear();
    TLogSprite* hitter = Make(Engine.get(), "hitter", 100, 100);
    // The second target lies under a sprite of its own, so that the done
    // flag must end the walk across the tree, not only in one list.
    Make(Engine.get(), "first", 110, 110);
    TLogSprite* holder = Make(Engine.get(), "holder", 400, 400);
    Make(holder, "second", -290, -290);
    Make(Engine.get(), "away", 300, 300);
    hitter->OnHit = [&](TSprite*, bool& done) {
      if (c.Reaction == kDone) done = true;
      if (c.Reaction == kDead) hitter->Dead();
      if (c.Reaction == kDisable) hitter->SetCollisionEnabled(false);
    };
    TakeLog();
    EXPECT_EQ(hitter->Collision(), c.Hits);
    EXPECT_EQ(Engine->HitCount(), c.Hits);
    const TLog log = TakeLog();
    EXPECT_EQ(Named(log, ":hit first").size(), 1u);
    EXPECT_EQ(Named(log, ":hit second").size(), c.Hits == 2 ? 1u : 0u);
    EXPECT_EQ(Engine->CollisionSprite(), hitter);
    EXPECT_EQ(Engine->CollisionRect(), Bounds(100, 100, 32, 32));
  }
}

TEST_F(QKSpriteTest, CollisionsAskBothSidesAndSkipDisabledSubtrees) {
  TLogSprite* hitter = Make(Engine.get(), "hitter", 100, 100);
  TLogSprite* refuses = Make(Engine.get(), "refuses", 110, 110);
  refuses->Accepts = false;
  TLogSprite* off = Make(Engine.get(), "off", 500, 500);
  off->SetCollisionEnabled(false);
  Make(off, "off.kid", -390, -390);  // over the hitter, but under a disabled sprite
  Make(Engine.get(), "touching", 132, 100);  // shares an edge only
  TLogSprite* hit = Make(Engine.get(), "hit", 90, 90);
  Make(hitter, "own kid", 5, 5);     // the hitter's own children are walked
  EXPECT_EQ(hitter->Collision(), 2);
  EXPECT_EQ(Named(TakeLog(), ""), (TLog{"hitter:hit own kid", "hitter:hit hit"}));
  // A dead or disabled hitter, or one without an engine, hits nothing.
  hit->Dead();
  EXPECT_EQ(hitter->Collision(), 2) << "dead sprites other than the hitter take part";
  hitter->Dead();
  EXPECT_EQ(hitter->Collision(), 0);
  TOwned<TLogSprite> loose = NewOwned<TLogSprite>(nullptr);
  EXPECT_EQ(loose->Collision(), 0);
}

// ---------------------------------------------------------------------------
// Finding a sprite by point.

TEST_F(QKSpriteTest, TheHighestZUnderThePointIsFound) {
  TLogSprite* low = Make(Engine.get(), "low", 10, 10, 1);
  TLogSprite* hidden = Make(Engine.get(), "hidden", 10, 10, 50);
  hidden->SetVisible(false);
  TLogSprite* kid = Make(hidden, "kid", 2, 2, 5);  // its parent is invisible, it is not
  // The kid covers (12, 12) to (44, 44) on the surface, over the lower Z.
  EXPECT_EQ(Engine->GetSpriteAt(11, 11), low);
  EXPECT_EQ(Engine->GetSpriteAt(12, 12), kid);
  // Edges count as inside: the right and bottom edges hit.
  EXPECT_EQ(Engine->GetSpriteAt(42, 11), low);
  EXPECT_EQ(Engine->GetSpriteAt(44, 44), kid);
  EXPECT_EQ(Engine->GetSpriteAt(45, 44), nullptr);
  // Among equal Z the first found wins.
  Make(Engine.get(), "twin1", 300, 300, 7);
  TLogSprite* twin2 = Make(Engine.get(), "twin2", 300, 300, 7);
  EXPECT_EQ(static_cast<TLogSprite*>(Engine->GetSpriteAt(301, 301))->Name, "twin1");
  twin2->SetZ(8);
  EXPECT_EQ(Engine->GetSpriteAt(301, 301), twin2);
}

// ---------------------------------------------------------------------------
// The engine component.

class QKSpriteEngineTest : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    Sprites = New<TQKSpriteEngine>(Form);
    Sprites->SetName("Sprites");
    Sprites->SetQKDraw(Draw);
    Sprite = New<TLogSprite>(Sprites->Engine());
    Sprite->Name = "s";
    Sprite->Log = &SpriteLog;
    Sprite->SetWidth(10);
    Sprite->SetHeight(10);
  }
  TQKSpriteEngine* Sprites = nullptr;
  TLogSprite* Sprite = nullptr;
  TLog SpriteLog;
};

TEST_F(QKSpriteEngineTest, TheEngineDrawsOnTheBackSurfaceWhileTheDisplayIsUp) {
  Sprites->Draw();  // no display yet: nothing, and nothing raised
  Sprites->Move(2);
  EXPECT_EQ(SpriteLog, (TLog{"s:move 2"}));
  EXPECT_EQ(Sprites->Engine()->Surface(), nullptr);

  Draw->Initialize();
  EXPECT_EQ(Sprites->Engine()->Surface(), Draw->Surface());
  EXPECT_EQ(Sprites->Engine()->Width(), Draw->SurfaceWidth());
  EXPECT_EQ(Sprites->Engine()->SurfaceRect(), Draw->Surface()->GetClientRect());
  SpriteLog.clear();
  Sprites->Draw();
  EXPECT_EQ(SpriteLog, (TLog{"s:draw"}));

  // Lost surfaces restored keep the surface; finalising takes it away and
  // keeps the last size.
  FHooks->LoseSurfaces();
  Draw->Restore();
  EXPECT_EQ(Sprites->Engine()->Surface(), Draw->Surface());
  Draw->Finalize();
  EXPECT_EQ(Sprites->Engine()->Surface(), nullptr);
  EXPECT_EQ(Sprites->Engine()->Width(), 320);
  SpriteLog.clear();
  Sprites->Draw();
  EXPECT_TRUE(SpriteLog.empty());

  // Set again, the engine loses its surface and gets it back.
  Draw->Initialize();
  Sprites->SetQKDraw(Draw);
  EXPECT_EQ(Sprites->Engine()->Surface(), Draw->Surface());
}

TEST_F(QKSpriteEngineTest, EitherMayBeFreedFirst) {
  Draw->Initialize();
  // The display control first: the component forgets it.
  Free(Draw);
  Draw = nullptr;
  EXPECT_EQ(Sprites->QKDraw(), nullptr);
  EXPECT_EQ(Sprites->Engine()->Surface(), nullptr);
  Sprites->Draw();
  // The component: its engine frees the sprites, which may still use it.
  Free(Sprites);
  EXPECT_EQ(SpriteLog, (TLog{"s:free with 1"}));
}

TEST_F(QKSpriteEngineTest, FreedFirstTheComponentLeavesNoListener) {
  Draw->Initialize();
  Free(Sprites);
  SpriteLog.clear();
  Draw->Finalize();  // would reach the freed component
  Draw->Initialize();
  EXPECT_TRUE(Draw->Initialized());
}

}  // namespace
