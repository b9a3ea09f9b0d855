// Image sprites over an image list of a display control on the headless
// host: animation, tiled bounds, the centred draw rectangle, drawing
// through the image item (checked by pixels against the same draws made
// directly), the extended sprite's choices, collisions by box and by
// pixels, and the mask test against the pixel-by-pixel one.

#include "display/ImageSprite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/PictureCollection.h"
#include "display/tests/QKDrawFixture.h"
#include "foundation/DIB.h"
#include "platform/pixel/Pixel.h"

namespace {

// A 24-bit picture: pixel (x, y) is `solid(x, y)` ? a colour that is never
// black : black.
template <class Solid>
TOwned<TDIB> Picture(int width, int height, Solid solid) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const bool on = solid(x, y);
      // Bytes go in blue, green, red order. The 0x80 bit keeps a solid pixel from being black
      // whatever x and y are, and the low parts vary with the place, so a shifted draw changes the
      // pixels: (1, 2) gives 0x81, 2, 3.
      row[3 * x] = on ? std::uint8_t(0x80 | x) : 0;
      row[3 * x + 1] = on ? std::uint8_t(y) : 0;
      row[3 * x + 2] = on ? std::uint8_t(x + y) : 0;
    }
  }
  return dib;
}

// A display control initialised at 32 bits with an image list on it, and an
// engine drawing on an off-screen 640 x 480 surface of its DirectDraw.
class ImageSpriteTest : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so the failure has
    // to be looked for here before Form and Draw are used.
    if (HasFatalFailure()) return;
    List = New<TQKImageList>(Form);
    List->SetQKDraw(Draw);
    Draw->Initialize();
    ASSERT_TRUE(Draw->Initialized());
    // The background is not black: black is the key of the pictures, so a black pixel drawn by
    // mistake shows up against 0x102030.
    Screen = Target(640, 480, 0x102030);
    Engine = NewOwned<TSpriteEngine>(nullptr);
    Engine->SetSurface(Screen);
  }
  void TearDown() override {
    // Engine is a member of this class and would otherwise outlive the base teardown while still
    // pointing at Screen.
    Engine.reset();
    QKDrawFixture::TearDown();
  }

  // An item of the picture cut into patterns of the size, restored.
  template <class Solid>
  TPictureCollectionItem* AddItem(int width, int height, int patternWidth, int patternHeight, Solid solid) {
    auto* item = static_cast<TPictureCollectionItem*>(List->Items()->Add());
    item->SetName("item" + std::to_string(List->Items()->Count()));
    // The picture made here is destroyed at the end of this statement, so nothing may keep the
    // pointer passed to SetGraphic.
    item->Picture()->SetGraphic(Picture(width, height, solid).get());
    item->SetPatternWidth(patternWidth);
    item->SetPatternHeight(patternHeight);
    // Restore comes after the picture and both pattern sizes, since the patterns are made from
    // them. Tests that want the whole picture as one pattern pass 0 for both sizes.
    item->Restore();
    EXPECT_TRUE(item->Initialized());
    return item;
  }
  // 32 x 32 patterns in a row, every pixel solid but for a black frame one
  // pixel wide.
  TPictureCollectionItem* AddFramed(int patterns) {
    // Coordinates are taken within a pattern: x = 33 is column 1 of the second pattern and solid,
    // x = 63 is its column 31 and black. Each pattern keeps a solid middle of 30 x 30.
    return AddItem(32 * patterns, 32, 32, 32, [](int x, int y) { return x % 32 && x % 32 != 31 && y && y != 31; });
  }
  TDirectDrawSurface* Target(int width, int height, std::uint32_t fill) {
    TDirectDrawSurface* surface = New<TDirectDrawSurface>(Draw->DDraw());
    EXPECT_TRUE(surface->CreateSurface(OffscreenDesc(width, height, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF)));
    surface->Fill(fill);
    return surface;
  }
  template <class Sprite = TImageSprite>
  Sprite* Make(TPictureCollectionItem* image, double x, double y, std::int32_t width = 32, std::int32_t height = 32) {
    // The sprite becomes a child of the engine, so it takes part in later draws and collision
    // walks until it is freed. That is why the tests that loop over cases free their sprites at
    // the end of each round.
    auto* sprite = New<Sprite>(Engine.get());
    sprite->SetImage(image);
    sprite->SetX(x);
    sprite->SetY(y);
    sprite->SetWidth(width);
    sprite->SetHeight(height);
    return sprite;
  }

  TQKImageList* List = nullptr;
  TDirectDrawSurface* Screen = nullptr;
  TOwned<TSpriteEngine> Engine;
};

// ---------------------------------------------------------------------------
// Animation.

TEST_F(ImageSpriteTest, AnimationsRunLoopedOrStopAtTheirEnds) {
  // The position and speed expected after one more Move; the steps of a case build on each other.
  struct TStep {
    double Position, Speed;
  };
  // Each Move adds Speed * MoveCount to the position. "looped wraps" adds 3 each time within a
  // count of 4: 0, 3, 6 which wraps to 2, 5 to 1, 4 to 0. Without looping, passing an end puts the
  // position on the last or first pattern and clears the speed: 3.5 + 1 is past 4, so it becomes
  // 3, and 0.25 - 0.75 becomes 0.
  const struct TCase {
    const char* What;
    bool Looped;
    std::int32_t Count;
    double Position, Speed;
    std::int32_t MoveCount;
    std::vector<TStep> Steps;
  } cases[] = {
      {"looped wraps", true, 4, 0, 0.5, 6, {{3, 0.5}, {2, 0.5}, {1, 0.5}, {0, 0.5}}},
      {"looped backwards", true, 4, 0, -1, 1, {{3, -1}, {2, -1}}},
      {"looped without a count is held at 0", true, 0, 2.5, 1, 1, {{0, 1}, {0, 1}}},
      {"stops on the last pattern", false, 4, 3.5, 1, 1, {{3, 0}, {3, 0}}},
      {"stops on the first pattern", false, 4, 1, -0.75, 1, {{0.25, -0.75}, {0, 0}}},
      {"a speed without a count is lost", false, 0, 0, 2, 1, {{0, 0}}},
      {"not looped inside its count", false, 8, 1, 1.5, 2, {{4, 1.5}, {7, 1.5}, {7, 0}}},
  };
  TPictureCollectionItem* image = AddFramed(8);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TImageSprite* sprite = Make(image, 0, 0);
    sprite->SetAnimationLooped(c.Looped);
    sprite->SetAnimationCount(c.Count);
    sprite->SetAnimationPosition(c.Position);
    sprite->SetAnimationSpeed(c.Speed);
    // A start other than 0 shows that the start is added to the index and takes no part in the
    // wrapping or the stops.
    sprite->SetAnimationStart(2);
    for (const TStep& step : c.Steps) {
      sprite->Move(c.MoveCount);
      EXPECT_DOUBLE_EQ(sprite->AnimationPosition(), step.Position);
      EXPECT_DOUBLE_EQ(sprite->AnimationSpeed(), step.Speed);
      // The fraction of the position is dropped: 0.25 still shows pattern 2. The index is not
      // limited to the image's patterns, as the last case expects 2 + 7 = 9 from an image of
      // eight.
      EXPECT_EQ(sprite->DrawPatternIndex(), 2 + std::int32_t(step.Position));
    }
    Free(sprite);
  }
}

TEST_F(ImageSpriteTest, ANewImageSpriteShowsPatternZeroAndIsTransparent) {
  TImageSprite* sprite = Make(nullptr, 0, 0);
  EXPECT_TRUE(sprite->Transparent());
  EXPECT_EQ(sprite->DrawPatternIndex(), 0);
  EXPECT_FALSE(sprite->AnimationLooped() || sprite->PixelCollision() || sprite->Tiled());
  // Alpha 255 and angle 0 are the values of the "stretched" case further down, so a new extended
  // sprite is neither blended nor rotated.
  auto* extended = Make<TImageSpriteEx>(nullptr, 0, 0);
  EXPECT_EQ(extended->Alpha(), 255);
  EXPECT_EQ(extended->Angle(), 0);
  EXPECT_TRUE(extended->Transparent());
}

// ---------------------------------------------------------------------------
// Bounds and the draw rectangle.

TEST_F(ImageSpriteTest, TiledBoundsWrapAroundTheSurface) {
  // A place wraps by a band of the surface plus the sprite, here 640 + 32 = 672 across and 480 +
  // 32 = 512 down, into the range above -32 up to and including 640 or 480. So 700 becomes 28, 650
  // becomes -22, 640 stays, 641 becomes -31 and -32 becomes 640. Fractions are cut towards zero,
  // -10.9 to -10. With size 0 the band is the surface alone: 700 - 640 = 60.
  const struct {
    double X, Y;
    std::int32_t Width, Height;
    TPoint At;
  } cases[] = {
      {-10, 0, 32, 32, {-10, 0}},     {700, 0, 32, 32, {28, 0}},      {650, 0, 32, 32, {-22, 0}},
      {640, 480, 32, 32, {640, 480}}, {641, 481, 32, 32, {-31, -31}}, {-32, -32, 32, 32, {640, 480}},
      {1344, 0, 32, 32, {0, 0}},      {10.9, -10.9, 32, 32, {10, -10}}, {700, 500, 0, 0, {60, 20}},
  };
  for (const auto& c : cases) {
    TImageSprite* sprite = Make(nullptr, c.X, c.Y, c.Width, c.Height);
    sprite->SetTiled(true);
    EXPECT_EQ(sprite->BoundsRect(), Bounds(c.At.X, c.At.Y, c.Width, c.Height)) << c.X << ", " << c.Y;
    Free(sprite);
  }
}

TEST_F(ImageSpriteTest, TiledSpritesWithoutABandOrEngineKeepTheirPlace) {
  // An engine without a surface has an empty surface rectangle: a sprite of
  // size 0 has a band of 0, which keeps the place.
  TOwned<TSpriteEngine> bare = NewOwned<TSpriteEngine>(nullptr);
  // A band of 0 cannot serve as a divisor, so the wrapping has to be skipped for it; -7 and 9 must
  // come back unchanged.
  auto* zero = New<TImageSprite>(bare.get());
  zero->SetTiled(true);
  zero->SetX(-7);
  zero->SetY(9);
  EXPECT_EQ(zero->BoundsRect(), Rect(-7, 9, -7, 9));
  // A root sprite has no surface to wrap around.
  TOwned<TImageSprite> root = NewOwned<TImageSprite>(nullptr);
  root->SetTiled(true);
  root->SetX(700);
  root->SetWidth(32);
  root->SetHeight(32);
  // On the 640-wide surface the same sprite would have wrapped to 28, so 700 proves that no
  // wrapping took place.
  EXPECT_EQ(root->BoundsRect(), Bounds(700, 0, 32, 32));
}

TEST_F(ImageSpriteTest, ThePatternIsCentredInTheSpritesBox) {
  TPictureCollectionItem* image = AddFramed(1);
  // The shift is half the difference between the box and the 32 x 32 pattern, cut towards zero:
  // (40 - 32) / 2 = 4, (20 - 32) / 2 = -6, (35 - 32) / 2 = 1, (29 - 32) / 2 = -1, and a difference
  // of one gives 0.
  const struct {
    std::int32_t Width, Height;
    TPoint Moved;
  } cases[] = {{40, 40, {4, 4}}, {20, 32, {-6, 0}}, {33, 31, {0, 0}}, {35, 29, {1, -1}}, {32, 32, {0, 0}}};
  for (const auto& c : cases) {
    TImageSprite* sprite = Make(image, 100, 50, c.Width, c.Height);
    // The rectangle is moved but not resized: it keeps the sprite's width and height, not the
    // pattern's.
    EXPECT_EQ(sprite->DrawRect(), Bounds(100 + c.Moved.X, 50 + c.Moved.Y, c.Width, c.Height)) << c.Width;
    Free(sprite);
  }
  EXPECT_EQ(Make(nullptr, 3, 4, 40, 40)->DrawRect(), Bounds(3, 4, 40, 40)) << "without Image: the bounds";
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(ImageSpriteTest, AFrameDrawsWhatTheSameDirectDrawsDo) {
  TPictureCollectionItem* image = AddFramed(4);
  // At is where the pattern must land. The 40-wide box at 30 centres its pattern at 34, and the
  // tiled sprite at 700 wraps to 28. Others are cut by the right, bottom and left edges, and the
  // one at -40 ends at -8, wholly outside.
  const struct {
    double X, Y;
    std::int32_t Width, Pattern;
    bool Tiled;
    TPoint At;
  } sprites[] = {{10, 20, 32, 0, false, {10, 20}},   {30, 30, 40, 1, false, {34, 34}},
                 {620, 470, 32, 2, false, {620, 470}}, {-20, 100, 32, 3, false, {-20, 100}},
                 {700, 5, 32, 1, true, {28, 5}},     {-40, 200, 32, 2, false, {-40, 200}}};
  TDirectDrawSurface* expected = Target(640, 480, 0x102030);
  std::int32_t z = 0;
  for (const auto& s : sprites) {
    TImageSprite* sprite = Make(image, s.X, s.Y, s.Width, s.Width);
    // The order matters for the pixels: the sprites landing at (10, 20), (34, 34) and (28, 5)
    // overlap one another.
    sprite->SetZ(z++);  // drawn in the order made, as the direct draws are
    sprite->SetAnimationStart(s.Pattern);
    sprite->SetTiled(s.Tiled);
    // The last argument asks for a transparent draw, which matches the default of a new image
    // sprite.
    expected->Draw(s.At.X, s.At.Y, image->PatternRects(s.Pattern), image->PatternSurfaces(s.Pattern), true);
  }
  Make(nullptr, 50, 50);  // draws nothing
  Engine->Draw();
  // Seven sprites were made, six with an image and one without; less the one at -40 that leaves
  // six.
  EXPECT_EQ(Engine->DrawnCount(), 6) << "the one off the surface is culled, the one without Image counts";
  EXPECT_EQ(PixelsOf(Screen), PixelsOf(expected));
}

TEST_F(ImageSpriteTest, ExtendedSpritesChooseByTheLowBitsOfAngleAndByAlpha) {
  TPictureCollectionItem* image = AddFramed(2);
  using TDirect = void (*)(TPictureCollectionItem*, TDirectDrawSurface*);
  // The box's middle is (124, 80), the point the rotated cases pass. The lambdas repeat these
  // numbers because they must convert to plain function pointers and so cannot capture the box.
  const TRect box = Bounds(100, 60, 48, 40);
  // Angle picks between the stretched and the rotated draw, Alpha between the opaque and the
  // blended one. Angle 256 counts as no rotation, while 296 rotates and is handed on whole, not
  // cut down to 40. Alpha 300 draws like 255, without blending.
  const struct {
    const char* What;
    std::int32_t Angle, Alpha;
    TDirect Direct;
  } cases[] = {
      {"stretched", 0, 255,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) { i->StretchDraw(d, Bounds(100, 60, 48, 40), 1); }},
      {"angle 256 is not rotated", 256, 300,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) { i->StretchDraw(d, Bounds(100, 60, 48, 40), 1); }},
      {"blended", 0, 128,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) { i->DrawAlpha(d, Bounds(100, 60, 48, 40), 1, 128); }},
      {"rotated about the box's middle", 1, 255,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) { i->DrawRotate(d, 124, 80, 48, 40, 1, 0.5, 0.5, 1); }},
      {"rotated by the whole angle", 256 + 40, 255,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) { i->DrawRotate(d, 124, 80, 48, 40, 1, 0.5, 0.5, 296); }},
      {"rotated and blended", 64, 100,
       [](TPictureCollectionItem* i, TDirectDrawSurface* d) {
         i->DrawRotateAlpha(d, 124, 80, 48, 40, 1, 0.5, 0.5, 64, 100);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Screen->Fill(0x102030);
    // The fractions must be dropped, since the direct draws use the whole coordinates 100 and 60.
    auto* sprite = Make<TImageSpriteEx>(image, box.Left + 0.75, box.Top + 0.5, 48, 40);
    sprite->SetAnimationStart(1);
    sprite->SetAngle(c.Angle);
    sprite->SetAlpha(c.Alpha);
    sprite->SetTiled(true);  // plays no part
    // An extended sprite reports the whole surface as its bounds, so neither its place nor tiling
    // affects them; the box itself is used when drawing.
    EXPECT_EQ(sprite->BoundsRect(), Engine->SurfaceRect());
    Engine->Draw();
    TDirectDrawSurface* expected = Target(640, 480, 0x102030);
    c.Direct(image, expected);
    EXPECT_EQ(PixelsOf(Screen), PixelsOf(expected));
    // Two untouched surfaces would also compare equal, so the result is held against a blank one
    // as well.
    EXPECT_NE(PixelsOf(Screen), PixelsOf(Target(640, 480, 0x102030))) << "something was drawn";
    Free(sprite);
  }
}

// ---------------------------------------------------------------------------
// Collisions.

TEST_F(ImageSpriteTest, ExtendedSpritesCollideByTheirBoxesNeverByPixels) {
  // Only the top left pixel is solid, so overlapping boxes can easily have no solid pixels in
  // common.
  TPictureCollectionItem* image = AddItem(32, 32, 0, 0, [](int x, int y) { return x == 0 && y == 0; });
  auto* hitter = Make<TImageSpriteEx>(image, 100, 100);
  hitter->SetPixelCollision(true);
  auto* far = Make<TImageSpriteEx>(image, 300, 300);  // its bounds are the surface: the walk tests the boxes
  // The hitter covers columns 100 to 131, so a box that starts at 132 shares an edge with it but
  // no pixel.
  auto* touching = Make<TImageSpriteEx>(image, 132, 100);
  auto* keyedOverlap = Make<TImageSpriteEx>(image, 120, 120);  // only transparent pixels meet
  auto* plain = New<TSprite>(Engine.get());
  // The plain sprite covers 90 to 100 both ways and shares the single pixel (100, 100) with the
  // hitter.
  plain->SetX(90);
  plain->SetY(90);
  plain->SetWidth(11);
  plain->SetHeight(11);
  (void)far;
  (void)touching;
  (void)keyedOverlap;
  EXPECT_EQ(hitter->Collision(), 2) << "the keyed overlap and the plain sprite";
}

TEST_F(ImageSpriteTest, PixelCollisionsLookOnlyAtSolidPixels) {
  // Eight 16 x 16 patterns on one surface, each solid only in its left half.
  TPictureCollectionItem* image = AddItem(128, 16, 16, 16, [](int x, int) { return x % 16 < 8; });
  // With all patterns on one surface, a and b read two different rectangles of the same surface.
  ASSERT_EQ(image->SurfaceCount(), 1);
  TImageSprite* a = Make(image, 0, 0, 16, 16);
  // The boxes overlap in columns 8 to 15, which are the transparent half of a and the solid half
  // of b.
  TImageSprite* b = Make(image, 8, 4, 16, 16);
  b->SetAnimationStart(5);
  a->SetPixelCollision(true);
  EXPECT_FALSE(a->TestPixelOverlap(b));
  EXPECT_EQ(a->Collision(), 0) << "only transparent pixels overlap";
  a->SetPixelCollision(false);
  // With the pixel test off, the overlap of the boxes is enough.
  EXPECT_EQ(a->Collision(), 1);
  a->SetPixelCollision(true);
  // Column 7, the last solid one of a, now lies under column 0 of b.
  b->SetX(7);
  EXPECT_EQ(a->Collision(), 1) << "one solid column meets";
  // A sprite without Image collides with nothing by pixels.
  a->SetImage(nullptr);
  // Asked in both directions, because either sprite may be the one without an image.
  EXPECT_FALSE(a->TestPixelOverlap(b));
  EXPECT_FALSE(b->TestPixelOverlap(a));
}

TEST_F(ImageSpriteTest, ThePixelTestPlacesAnExtendedSpriteAtItsBox) {
  TPictureCollectionItem* image = AddItem(32, 32, 0, 0, [](int, int) { return true; });
  TImageSprite* hitter = Make(image, 300, 200);
  hitter->SetPixelCollision(true);
  auto* extended = Make<TImageSpriteEx>(image, 310, 210);
  EXPECT_TRUE(hitter->TestPixelOverlap(extended));
  EXPECT_EQ(hitter->Collision(), 1);
  // The extended sprite's bounds start at the surface's corner. If the pixel test placed its
  // pattern there instead of at (310, 210), the hitter would now collide.
  hitter->SetX(0);
  hitter->SetY(0);
  EXPECT_FALSE(hitter->TestPixelOverlap(extended)) << "not at the surface's corner";
  EXPECT_EQ(hitter->Collision(), 0);
}

TEST_F(ImageSpriteTest, APatternOutsideTheImageCollidesByRectangle) {
  TPictureCollectionItem* image = AddFramed(2);
  TImageSprite* a = Make(image, 0, 0);
  TImageSprite* b = Make(image, 10, 10);
  b->SetAnimationStart(7);  // no such pattern: no surface, an empty rectangle
  EXPECT_TRUE(a->TestPixelOverlap(b)) << "the empty rectangle lies inside the other's";
  EXPECT_TRUE(a->TestPixelOverlapByPixels(b));
  // The empty rectangle moves to (-10, 10), left of a's box, so the rectangles no longer meet.
  b->SetX(-10);
  EXPECT_FALSE(a->TestPixelOverlap(b));
}

TEST_F(ImageSpriteTest, SurfacesThatCannotBeLockedCollideWithNothing) {
  TPictureCollectionItem* image = AddItem(32, 32, 0, 0, [](int, int) { return true; });
  TPictureCollectionItem* other = AddItem(32, 32, 0, 0, [](int, int) { return true; });
  TImageSprite* a = Make(image, 0, 0);
  TImageSprite* b = Make(other, 5, 5);
  // The pair must collide first, or the refusals below would prove nothing.
  ASSERT_TRUE(a->TestPixelOverlap(b));
  DDSURFACEDESC desc{};
  // Each surface is held locked in turn, so a second lock fails once for a's image and once for
  // b's. Whichever surface the test did manage to lock has to be released again, which the lock
  // counts confirm.
  for (TDirectDrawSurface* locked : {image->Surfaces(0), other->Surfaces(0)}) {
    ASSERT_TRUE(locked->Lock(nullptr, desc));
    EXPECT_FALSE(a->TestPixelOverlap(b));
    EXPECT_FALSE(a->TestPixelOverlapByPixels(b));
    locked->UnLock();
    EXPECT_EQ(image->Surfaces(0)->LockCount() + other->Surfaces(0)->LockCount(), 0) << "everything unlocked";
  }
  // A lost surface cannot be locked either, so the answer must again be no, whatever was found
  // while the surfaces were intact.
  FHooks->LoseSurfaces();
  EXPECT_FALSE(a->TestPixelOverlap(b));
  EXPECT_FALSE(a->TestPixelOverlapByPixels(b));
}

TEST_F(ImageSpriteTest, MasksFollowTheKey) {
  TPictureCollectionItem* image = AddItem(32, 32, 0, 0, [](int x, int) { return x >= 16; });
  TPictureCollectionItem* other = AddItem(32, 32, 0, 0, [](int, int) { return true; });
  TImageSprite* a = Make(image, 0, 0);
  TImageSprite* b = Make(other, -20, 0);  // over columns 0 to 11 of a, which are black
  EXPECT_FALSE(a->TestPixelOverlap(b));
  image->SetTransparentColor(clWhite);  // black is solid now
  EXPECT_TRUE(a->TestPixelOverlap(b));
  // Going back to black must bring the first answer back too, so a mask made for the white key may
  // not be reused.
  image->SetTransparentColor(clBlack);
  EXPECT_FALSE(a->TestPixelOverlap(b));
  // A key set on the surface itself: the mask no longer fits, the pixels decide.
  image->Surfaces(0)->SetTransparentColor(0xFFFFFF);
  EXPECT_TRUE(a->TestPixelOverlap(b));
  EXPECT_TRUE(a->TestPixelOverlapByPixels(b));
}

// Two sprites showing one all-transparent pattern overlap; once a program
// paints on the pattern's surface, in any way, the test sees the new pixels.
TEST_F(ImageSpriteTest, MasksFollowThePixels) {
  // Paint gets the surface both sprites show, and a second one without key pixels to use as a
  // source.
  const struct {
    const char* What;
    std::function<void(TDirectDrawSurface* painted, TDirectDrawSurface* solid)> Paint;
  } cases[] = {
      {"a fill", [](auto* painted, auto*) { painted->Fill(0xFFFFFF); }},
      {"a filled rectangle", [](auto* painted, auto*) { painted->FillRect(Rect(2, 2, 8, 8), 0xFF); }},
      {"two pixels",  // one under each sprite's corner of the overlap
       [](auto* painted, auto*) {
         // Both sprites show the same pattern, b shifted by (2, 2). At (5, 5) on the screen lie
         // pixel (5, 5) of a and pixel (3, 3) of b, so both must be solid for a hit; painting one
         // alone would not do.
         painted->SetPixel(5, 5, 0x10);
         painted->SetPixel(3, 3, 0x10);
       }},
      {"a locked write",
       [](auto* painted, auto*) {
         DDSURFACEDESC desc{};
         ASSERT_TRUE(painted->Lock(nullptr, desc));
         // Pixels (2, 2) and (4, 4) meet at (4, 4) on the screen. The pitch is in bytes, so it is
         // divided by 4 to index 32-bit pixels.
         for (int at : {2, 4}) static_cast<std::uint32_t*>(desc.lpSurface)[at * desc.lPitch / 4 + at] = 0x808080;
         painted->UnLock();
       }},
      {"the canvas",
       [](auto* painted, auto*) {
         painted->GetCanvas()->Brush()->SetColor(clWhite);
         painted->GetCanvas()->FillRect(Rect(0, 0, 8, 8));
         // DirectDraw does not lock a surface while its device context is out, so the canvas has
         // to give it back before the pixels are read.
         painted->GetCanvas()->Release();
       }},
      {"a draw", [](auto* painted, auto* solid) { painted->Draw(0, 0, Rect(0, 0, 8, 8), solid, false); }},
      {"a stretched draw",
       [](auto* painted, auto* solid) { painted->StretchDraw(Rect(0, 0, 8, 8), Rect(0, 0, 2, 2), solid, false); }},
      {"a blended fill", [](auto* painted, auto*) { painted->FillRectAdd(Rect(0, 0, 8, 8), clWhite); }},
      {"a blended draw",
       [](auto* painted, auto* solid) { painted->DrawAlpha(Rect(0, 0, 8, 8), Rect(0, 0, 8, 8), solid, false, 255); }},
      {"a restore",
       [this](auto* painted, auto*) {
         FHooks->LoseSurfaces();
         ASSERT_TRUE(painted->Restore());
       }},
  };
  TDirectDrawSurface* solid = Target(8, 8, 0xC0C0C0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TPictureCollectionItem* painted = AddItem(8, 8, 0, 0, [](int, int) { return false; });
    TImageSprite* a = Make(painted, 0, 0, 8, 8);
    TImageSprite* b = Make(painted, 2, 2, 8, 8);
    a->SetPixelCollision(true);
    // This first test must run before the painting: it looks at the old pixels, so anything
    // remembered from them would be out of date afterwards.
    ASSERT_EQ(a->Collision(), 0);
    c.Paint(painted->Surfaces(0), solid);
    EXPECT_TRUE(a->TestPixelOverlapByPixels(b));
    EXPECT_TRUE(a->TestPixelOverlap(b));
    EXPECT_EQ(a->Collision(), 1);
    Free(a);
    Free(b);
    // Losing surfaces also hits this one, which is shared by all the cases, so it is restored
    // after each.
    solid->Restore();
  }
}

// ---------------------------------------------------------------------------
// The mask test against the pixel-by-pixel one.

// Two patterns of one format: each of size w x h, with pixels random and
// about one in `solidIn` not the key, on one surface side by side or on two.
struct TMaskCase {
  // For SameSurface the two patterns share one size and one key: the surface is filled with Key1,
  // and the second values just repeat the first.
  const char* What;
  DWORD Flags, Bits, Red, Green, Blue;
  std::int32_t Width1, Height1, Width2, Height2;
  bool SameSurface;
  std::uint32_t Key1, Key2;
  int SolidIn;
};

class PixelOverlapTest : public ImageSpriteTest {
protected:
  // The pattern surface made anew in the case's format and filled: the
  // item's rectangles stay. Pixels are the key or, one in SolidIn, random.
  void Refill(TDirectDrawSurface* surface, const TMaskCase& c, std::uint32_t key, std::mt19937& random) {
    // The size is read before the surface is made anew, because the new one must match it for the
    // item's pattern rectangles to stay valid.
    const int width = surface->GetWidth(), height = surface->GetHeight();
    ASSERT_TRUE(surface->CreateSurface(OffscreenDesc(width, height, c.Flags, c.Bits, c.Red, c.Green, c.Blue)));
    surface->SetTransparentColor(key);
    // All the bits a pixel can hold, such as 0xFFFF for 16. The case of 32 is kept apart because
    // shifting a 32-bit value by 32 is undefined.
    const std::uint32_t values = c.Bits == 32 ? 0xFFFFFFFFu : (1u << c.Bits) - 1;
    DDSURFACEDESC desc{};
    ASSERT_TRUE(surface->Lock(nullptr, desc));
    for (int y = 0; y < height; ++y) {
      // Rows are stepped by the pitch, which can be larger than the bytes of the visible pixels.
      auto* row = static_cast<std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
      for (int x = 0; x < width; ++x) {
        // A random value can happen to equal the key, so SolidIn gives a rough share of solid
        // pixels, not an exact one.
        std::uint32_t value = key;
        // A key with bits above 24 in a 32-bit pixel still leaves it solid:
        // write such pixels too.
        if (random() % std::uint32_t(c.SolidIn) == 0) value = random() & values;
        else if (c.Bits == 32 && random() % 4 == 0) value = key | 0xAB000000u;
        qk_pixel::WritePixel(row, x, int(c.Bits), value);
      }
    }
    // The tests lock this surface themselves, and one still locked here would make them report no
    // collision.
    surface->UnLock();
  }
};

TEST_F(PixelOverlapTest, MasksAnswerAsThePixelsDoAtEveryOffset) {
  // The widths include 64 itself and sizes just past 32, 64 and 128, so mask rows of uneven length
  // get compared. Where the patterns have surfaces of their own the keys differ, so each pattern
  // must be judged by its own key.
  const TMaskCase cases[] = {
      {"8 bits", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, 21, 13, 17, 9, false, 0, 5, 12},
      {"16 bits", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 64, 8, 64, 8, false, 0xF81F, 0, 10},
      {"24 bits", DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 70, 5, 9, 12, false, 0xFF00FF, 0x123456, 5},
      {"32 bits", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 130, 6, 67, 7, false, 0xFF00FF, 0, 8},
      {"32 bits, same surface", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 65, 6, 65, 6, true, 0xFF00FF, 0xFF00FF, 10},
      {"16 bits, same surface", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 40, 7, 40, 7, true, 0x1F, 0x1F, 20},
      {"32 bits, key with its top bits set", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 33, 4, 30, 5, false,
       0x01000000, 0x00FF00, 8},
  };
  // The fixed seed gives the same pixels on each run. One generator serves all the cases in turn,
  // so adding or moving a case changes the pixels of those after it.
  std::mt19937 random(0x5EED);
  for (const TMaskCase& c : cases) {
    SCOPED_TRACE(c.What);
    TPictureCollectionItem* item1 = nullptr;
    TPictureCollectionItem* item2 = nullptr;
    auto solid = [](int, int) { return true; };
    if (c.SameSurface) {
      // The picture is twice as wide as a pattern, which puts patterns 0 and 1 side by side; one
      // Refill then covers both.
      item1 = item2 = AddItem(c.Width1 * 2, c.Height1, c.Width1, c.Height1, solid);
      ASSERT_EQ(item1->SurfaceCount(), 1);
      Refill(item1->Surfaces(0), c, c.Key1, random);
    } else {
      item1 = AddItem(c.Width1, c.Height1, 0, 0, solid);
      item2 = AddItem(c.Width2, c.Height2, 0, 0, solid);
      Refill(item1->Surfaces(0), c, c.Key1, random);
      Refill(item2->Surfaces(0), c, c.Key2, random);
    }
    TImageSprite* a = Make(item1, 0, 0, c.Width1, c.Height1);
    TImageSprite* b = Make(item2, 0, 0, c.Width2, c.Height2);
    if (c.SameSurface) b->SetAnimationStart(1);
    int hits = 0, misses = 0;
    // The offsets run one step beyond the point where the edges touch, on all sides. For 21 x 13
    // against 17 x 9 that is -10 to 14 down and -18 to 22 across, 25 * 41 = 1025 places.
    for (int oy = -c.Height2 - 1; oy <= c.Height1 + 1; ++oy) {
      for (int ox = -c.Width2 - 1; ox <= c.Width1 + 1; ++ox) {
        b->SetX(ox);
        b->SetY(oy);
        // The pixel-by-pixel answer is the reference, and the mask test must agree with it
        // whichever sprite asks.
        const bool want = a->TestPixelOverlapByPixels(b);
        ASSERT_EQ(a->TestPixelOverlap(b), want) << "at " << ox << ", " << oy;
        ASSERT_EQ(b->TestPixelOverlap(a), want) << "the other way, at " << ox << ", " << oy;
        (want ? hits : misses) += 1;
      }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 2 * (c.Width1 + c.Width2 + c.Height1 + c.Height2)) << "more than the edges miss";
    Free(a);
    Free(b);
  }
}

TEST_F(PixelOverlapTest, SinglePixelsMeetOnlyWhereTheyCoincide) {
  // Each pattern is key everywhere but at one pixel; the sprites collide
  // exactly when the two pixels land on one place.
  const struct {
    DWORD Flags, Bits, Red, Green, Blue;
    TPoint Pixel1, Pixel2, Offset;
    bool Meet;
  } cases[] = {
      {DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, {3, 2}, {0, 0}, {3, 2}, true},
      {DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, {3, 2}, {0, 0}, {2, 2}, false},
      {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, {70, 1}, {5, 3}, {65, -2}, true},
      {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, {64, 0}, {63, 0}, {1, 0}, true},
      {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, {64, 0}, {63, 0}, {0, 0}, false},
      {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, {0, 4}, {79, 0}, {-79, 4}, true},
      {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, {0, 4}, {79, 0}, {-79, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bits);
    TPictureCollectionItem* item1 = AddItem(80, 5, 0, 0, [](int, int) { return true; });
    TPictureCollectionItem* item2 = AddItem(80, 5, 0, 0, [](int, int) { return true; });
    for (auto [item, pixel] : {std::pair{item1, c.Pixel1}, std::pair{item2, c.Pixel2}}) {
      TDirectDrawSurface* surface = item->Surfaces(0);
      ASSERT_TRUE(surface->CreateSurface(OffscreenDesc(80, 5, c.Flags, c.Bits, c.Red, c.Green, c.Blue)));
      surface->Fill(0);
      // 0x55 fits in 8 bits and is not 0, so the same value makes a solid pixel in each of the
      // formats used.
      surface->SetPixel(pixel.X, pixel.Y, 0x55);
    }
    // Only the distance between the sprites counts. Starting from 100 keeps their places positive
    // even with an offset of -79.
    TImageSprite* a = Make(item1, 100, 100, 80, 5);
    TImageSprite* b = Make(item2, 100 + c.Offset.X, 100 + c.Offset.Y, 80, 5);
    EXPECT_EQ(a->TestPixelOverlap(b), c.Meet) << c.Offset.X << ", " << c.Offset.Y;
    EXPECT_EQ(a->TestPixelOverlapByPixels(b), c.Meet);
    Free(a);
    Free(b);
  }
}

TEST_F(PixelOverlapTest, SurfacesOfDifferentBitCountsCollideWhereTheRectanglesOverlap) {
  TPictureCollectionItem* item1 = AddItem(16, 16, 0, 0, [](int, int) { return false; });
  TPictureCollectionItem* item2 = AddItem(16, 16, 0, 0, [](int, int) { return false; });
  ASSERT_TRUE(item2->Surfaces(0)->CreateSurface(OffscreenDesc(16, 16, DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F)));
  item2->Surfaces(0)->Fill(0);
  TImageSprite* a = Make(item1, 0, 0, 16, 16);
  // The boxes share the single pixel (15, 15), the smallest overlap there can be.
  TImageSprite* b = Make(item2, 15, 15, 16, 16);
  EXPECT_TRUE(a->TestPixelOverlap(b)) << "every pixel is the key, but the bit counts differ";
  EXPECT_TRUE(a->TestPixelOverlapByPixels(b));
  b->SetX(16);
  EXPECT_FALSE(a->TestPixelOverlap(b)) << "edges that only touch";
}

TEST_F(PixelOverlapTest, OtherBitCountsNeverCollideByPixels) {
  TPictureCollectionItem* item1 = AddItem(16, 4, 0, 0, [](int, int) { return true; });
  TPictureCollectionItem* item2 = AddItem(16, 4, 0, 0, [](int, int) { return true; });
  for (TPictureCollectionItem* item : {item1, item2}) {
    ASSERT_TRUE(item->Surfaces(0)->CreateSurface(OffscreenDesc(16, 4, DDPF_RGB | DDPF_PALETTEINDEXED4, 4)));
    // Each 4-bit pixel becomes 7, not 0, and the boxes overlap, so the refusal below comes from
    // the format and not from the key or the place. Equal but unsupported bit counts thus differ
    // from the mismatched ones above, which fall back to the rectangles.
    item->Surfaces(0)->Fill(0x77777777);
  }
  TImageSprite* a = Make(item1, 0, 0, 16, 4);
  TImageSprite* b = Make(item2, 3, 1, 16, 4);
  EXPECT_EQ(item1->PatternMask(0), nullptr);
  EXPECT_FALSE(a->TestPixelOverlap(b));
  EXPECT_FALSE(a->TestPixelOverlapByPixels(b));
}

}  // namespace
