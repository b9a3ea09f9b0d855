// The background sprite over the DirectDraw stand-in on the headless host:
// its maps, the cells a frame draws (tiled or placed once), its bounds,
// collisions with the cells under another sprite, and a frame drawn through
// the engine component compared with the same drawings made directly.

#include "display/BackgroundSprite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "display/tests/QKDrawFixture.h"
#include "foundation/DIB.h"
#include "platform/win32/WinGDI.h"

namespace background_sprite_test {

constexpr int kChip = 32;      // the chips' size in pixels
constexpr int kPatterns = 4;   // patterns of the chip item, side by side
constexpr std::uint32_t kFill = 0x123456;

// The chip picture's pixel at (x, y): none alike, none black (the key).
constexpr COLORREF PicturePixel(int x, int y) { return RGB(BYTE(x), BYTE(y * 4), 0x80); }
constexpr std::uint32_t AsXRGB(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
// What pixel (x, y) of a pattern shows on a 32-bit surface.
constexpr std::uint32_t ChipPixel(int chip, int x, int y) { return AsXRGB(PicturePixel(chip * kChip + x, y)); }

// Where two surfaces of one size first differ, as "x,y: pixel, pixel";
// empty when every pixel is alike.
std::string FirstDifference(TDirectDrawSurface* a, TDirectDrawSurface* b) {
  const std::vector<std::uint32_t> pa = PixelsOf(a), pb = PixelsOf(b);
  if (pa.empty() || pa.size() != pb.size()) return "not comparable";
  const std::size_t width = std::size_t(a->GetWidth());
  for (std::size_t i = 0; i < pa.size(); ++i) {
    if (pa[i] != pb[i])
      return std::to_string(i % width) + "," + std::to_string(i / width) + ": " + std::to_string(pa[i]) + ", " +
             std::to_string(pb[i]);
  }
  return "";
}

TOwned<TDIB> ChipPicture() {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(kPatterns * kChip, kChip, 24);
  for (int y = 0; y < kChip; ++y) {
    std::uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < kPatterns * kChip; ++x) {
      const COLORREF c = PicturePixel(x, y);
      row[3 * x] = BYTE(c >> 16);
      row[3 * x + 1] = BYTE(c >> 8);
      row[3 * x + 2] = BYTE(c);
    }
  }
  return dib;
}

// A background that tells where a frame draws its chips.
class TProbeBackground : public TBackgroundSprite {
  QK_CLASS(TProbeBackground, TBackgroundSprite)
public:
  using TBackgroundSprite::TBackgroundSprite;
  struct TDrawn {
    int X, Y, Chip;
  };
  std::vector<TDrawn> Drawn() {
    std::vector<TDrawn> drawn;
    ForEachDrawnChip([&](std::int32_t x, std::int32_t y, std::int32_t chip) { drawn.push_back({x, y, chip}); });
    return drawn;
  }

protected:
  ~TProbeBackground() override = default;
};

enum TImageKind { kNoImage, kChips, kUnrestored };

// An initialised display control with an image list of two items: "Chips",
// restored, four 32 x 32 patterns; "Unrestored", the same picture without
// patterns yet. An engine draws on a 640 x 480 surface of the display's
// DirectDraw.
class BackgroundSpriteTest : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    List = New<TQKImageList>(Form);
    List->SetQKDraw(Draw);
    Draw->Initialize();
    ASSERT_TRUE(Draw->Initialized());
    ASSERT_EQ(Draw->Surface()->GetBitCount(), 32);
    Chips = AddItem("Chips");
    Chips->Restore();
    ASSERT_EQ(Chips->PatternCount(), kPatterns);
    Unrestored = AddItem("Unrestored");
    Screen = Target(640, 480);
    Engine = NewOwned<TSpriteEngine>(nullptr);
    Engine->SetSurface(Screen);
    Background = New<TProbeBackground>(Engine.get());
  }
  void TearDown() override {
    Engine.reset();
    QKDrawFixture::TearDown();
  }

  TPictureCollectionItem* AddItem(std::string_view name) {
    auto* item = static_cast<TPictureCollectionItem*>(List->Items()->Add());
    item->SetName(name);
    item->Picture()->SetGraphic(ChipPicture().get());
    item->SetPatternWidth(kChip);
    item->SetPatternHeight(kChip);
    return item;
  }
  TPictureCollectionItem* Image(TImageKind kind) const {
    return kind == kChips ? Chips : kind == kUnrestored ? Unrestored : nullptr;
  }
  // An off-screen 32-bit surface on the display's DirectDraw, filled.
  TDirectDrawSurface* Target(int width, int height) {
    TDirectDrawSurface* surface = New<TDirectDrawSurface>(Draw->DDraw());
    EXPECT_TRUE(surface->CreateSurface(OffscreenDesc(width, height, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF)));
    surface->Fill(kFill);
    return surface;
  }
  void Place(TBackgroundSprite* background, TImageKind image, bool tiled, int width, int height, double x,
             double y) {
    background->SetImage(Image(image));
    background->SetTiled(tiled);
    background->SetMapSize(width, height);
    background->SetX(x);
    background->SetY(y);
  }
  std::uint32_t ScreenPixel(int x, int y) { return Screen->GetPixel(x, y) & 0xFFFFFF; }

  TQKImageList* List = nullptr;
  TPictureCollectionItem* Chips = nullptr;
  TPictureCollectionItem* Unrestored = nullptr;
  TDirectDrawSurface* Screen = nullptr;
  TOwned<TSpriteEngine> Engine;
  TProbeBackground* Background = nullptr;
};

// ---------------------------------------------------------------------------
// The maps.

TEST_F(BackgroundSpriteTest, ANewBackgroundHasNoMapAndTakesNoHits) {
  EXPECT_EQ(Background->MapWidth(), 0);
  EXPECT_EQ(Background->MapHeight(), 0);
  EXPECT_EQ(Background->Chips(0, 0), -1);
  EXPECT_FALSE(Background->CollisionMap(0, 0));
  EXPECT_FALSE(Background->CollisionEnabled());
  EXPECT_FALSE(Background->Tiled());
  EXPECT_EQ(Background->Image(), nullptr);
  Background->SetImage(Chips);
  EXPECT_TRUE(Background->Drawn().empty());
  Background->SetMapSize(1, 1);
  EXPECT_EQ(Background->Chips(0, 0), 0);
  EXPECT_TRUE(Background->CollisionMap(0, 0));
}

TEST_F(BackgroundSpriteTest, ANewMapSizeClearsTheMapsTheSameSizeKeepsThem) {
  const struct {
    const char* What;
    std::function<void(TBackgroundSprite*)> Resize;
    int Width, Height;
    bool Kept;
  } cases[] = {
      {"the same size", [](auto* b) { b->SetMapSize(2, 2); }, 2, 2, true},
      {"the same width", [](auto* b) { b->SetMapWidth(2); }, 2, 2, true},
      {"a new width", [](auto* b) { b->SetMapWidth(3); }, 3, 2, false},
      {"a new height", [](auto* b) { b->SetMapHeight(1); }, 2, 1, false},
      {"3 by 0", [](auto* b) { b->SetMapSize(3, 0); }, 0, 0, false},
      {"a negative height", [](auto* b) { b->SetMapSize(4, -1); }, 0, 0, false},
      {"a width of 0", [](auto* b) { b->SetMapWidth(0); }, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Background->SetMapSize(0, 0);
    Background->SetMapSize(2, 2);
    Background->SetChip(1, 1, 5);
    Background->SetCollisionMap(1, 1, false);
    c.Resize(Background);
    EXPECT_EQ(Background->MapWidth(), c.Width);
    EXPECT_EQ(Background->MapHeight(), c.Height);
    EXPECT_EQ(Background->Chips(1, 1), c.Kept ? 5 : c.Width > 1 && c.Height > 1 ? 0 : -1);
    EXPECT_EQ(Background->CollisionMap(1, 1), !c.Kept && c.Width > 1 && c.Height > 1);
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        if (c.Kept && x == 1 && y == 1) continue;
        EXPECT_EQ(Background->Chips(x, y), 0) << x << "," << y;
        EXPECT_TRUE(Background->CollisionMap(x, y)) << x << "," << y;
      }
    }
  }
}

// A size whose cells cannot be held is refused, every time it is asked for,
// and the map keeps its size and cells.
TEST_F(BackgroundSpriteTest, ASizeTooLargeToHoldIsRefusedAndKeepsTheMap) {
  Background->SetMapSize(2, 2);
  Background->SetChip(1, 1, 5);
  Background->SetCollisionMap(1, 0, false);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      Background->SetMapSize(INT32_MAX, INT32_MAX);
      ADD_FAILURE() << "the size was taken";
    } catch (const EOutOfMemory& e) {
      EXPECT_EQ(e.Message, "Out of memory");
    }
    EXPECT_EQ(Background->MapWidth(), 2);
    EXPECT_EQ(Background->MapHeight(), 2);
    Background->SetChip(INT32_MAX - 1, INT32_MAX - 1, 9);
    EXPECT_EQ(Background->Chips(INT32_MAX - 1, INT32_MAX - 1), -1);
    EXPECT_EQ(Background->Chips(1, 1), 5);
    EXPECT_FALSE(Background->CollisionMap(1, 0));
    EXPECT_TRUE(Background->CollisionMap(0, 0));
  }
}

TEST_F(BackgroundSpriteTest, CellsOutsideTheMapReadAsEmptyAndIgnoreWrites) {
  Background->SetMapSize(3, 2);
  const TPoint outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {3, 2}, {INT32_MIN, INT32_MAX}};
  for (const TPoint& p : outside) {
    Background->SetChip(p.X, p.Y, 7);
    Background->SetCollisionMap(p.X, p.Y, true);
    EXPECT_EQ(Background->Chips(p.X, p.Y), -1) << p.X << "," << p.Y;
    EXPECT_FALSE(Background->CollisionMap(p.X, p.Y)) << p.X << "," << p.Y;
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Background->Chips(x, y), 0) << "the write went into the map";
  }
  Background->SetChip(2, 1, 3);
  Background->SetCollisionMap(2, 1, false);
  EXPECT_EQ(Background->Chips(2, 1), 3);
  EXPECT_FALSE(Background->CollisionMap(2, 1));
  EXPECT_EQ(Background->Chips(1, 1), 0);
}

// ---------------------------------------------------------------------------
// Drawing.

TEST_F(BackgroundSpriteTest, AFrameDrawsOnlyTheCellsThatCoverTheSurface) {
  const struct {
    const char* What;
    TImageKind Image;
    bool Tiled;
    int Width, Height;
    double X, Y;
    std::vector<TPoint> Holes;
    int Drawn;
  } cases[] = {
      // 22 columns and 17 rows, each with one more on both sides.
      {"tiled 1 x 1", kChips, true, 1, 1, 0, 0, {}, 24 * 19},
      {"tiled, scrolled", kChips, true, 1, 1, -5.5, 13.9, {}, 24 * 19},
      {"tiled 3 x 2, far off", kChips, true, 3, 2, 1000.5, -777, {}, 24 * 19},
      // Map cell (0, 0) shows in the even columns -1 to 22 of the even rows.
      {"tiled with a hole", kChips, true, 2, 2, 0, 0, {{0, 0}}, 24 * 19 - 12 * 9},
      {"tiled, only a hole", kChips, true, 1, 1, 7, 7, {{0, 0}}, 0},
      {"placed 3 x 2", kChips, false, 3, 2, 0, 0, {}, 6},
      {"placed with holes", kChips, false, 3, 2, 10, 10, {{0, 0}, {2, 1}}, 4},
      // Columns 0 and 1 lie left of the surface's cell 0.
      {"placed at -70", kChips, false, 30, 20, -70, 0, {}, 22 * 17},
      {"placed at 70", kChips, false, 30, 20, 70, 0, {}, 20 * 17},
      {"placed off to the left", kChips, false, 3, 2, -2000, 0, {}, 0},
      {"placed off below", kChips, false, 3, 2, 0, 1e12, {}, 0},
      {"without image", kNoImage, true, 1, 1, 0, 0, {}, 0},
      {"image not restored", kUnrestored, true, 1, 1, 0, 0, {}, 0},
      {"without map", kChips, true, 0, 0, 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Background->SetMapSize(0, 0);
    Place(Background, c.Image, c.Tiled, c.Width, c.Height, c.X, c.Y);
    for (const TPoint& hole : c.Holes) Background->SetChip(hole.X, hole.Y, -1);
    const auto drawn = Background->Drawn();
    EXPECT_EQ(int(drawn.size()), c.Drawn);
    for (const auto& d : drawn) EXPECT_EQ(d.Chip, 0);
  }
}

TEST_F(BackgroundSpriteTest, APlacedMapLiesWithItsFirstCellAtTheSpritesPlace) {
  const struct {
    double X;
    int FirstX, FirstColumn;
  } cases[] = {{-70, -6, 2}, {-64, 0, 2}, {-10.9, -10, 0}, {70, 70, 0}, {0.5, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.X);
    Background->SetMapSize(0, 0);
    Place(Background, kChips, false, 4, 1, c.X, 3);
    for (int column = 0; column < 4; ++column) Background->SetChip(column, 0, column);
    const auto drawn = Background->Drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].X, c.FirstX);
    EXPECT_EQ(drawn[0].Y, 3);
    EXPECT_EQ(drawn[0].Chip, c.FirstColumn);
    EXPECT_EQ(drawn.back().Chip, 3);
    // On the surface: the first cell drawn, and the fill left of the map.
    Screen->Fill(kFill);
    Engine->Draw();
    const int shownX = c.FirstX < 0 ? 0 : c.FirstX;
    EXPECT_EQ(ScreenPixel(shownX, 3), ChipPixel(c.FirstColumn, shownX - c.FirstX, 0));
    if (c.FirstX > 0) {
      EXPECT_EQ(ScreenPixel(c.FirstX - 1, 3), kFill);
    }
    EXPECT_EQ(ScreenPixel(shownX, 2), kFill);
  }
}

// ---------------------------------------------------------------------------
// Bounds.

TEST_F(BackgroundSpriteTest, APlacedMapIsBoundByItsAreaATiledOneByTheSurface) {
  const struct {
    const char* What;
    TImageKind Image;
    bool Tiled;
    double X, Y;
    TRect Bounds;
    bool Drawn;
  } cases[] = {
      {"placed", kChips, false, 10.7, -3.2, Bounds(10, -3, 3 * kChip, 2 * kChip), true},
      {"placed, not restored", kUnrestored, false, 10.7, -3.2, Bounds(10, -3, 3 * kChip, 2 * kChip), true},
      {"placed off the surface", kChips, false, 640, 0, Bounds(640, 0, 3 * kChip, 2 * kChip), false},
      {"placed without image", kNoImage, false, 10, 10, TRect{}, false},
      {"tiled far off", kChips, true, 5000, -5000, Rect(0, 0, 640, 480), true},
      {"tiled without image", kNoImage, true, 0, 0, Rect(0, 0, 640, 480), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Place(Background, c.Image, c.Tiled, 3, 2, c.X, c.Y);
    EXPECT_EQ(Background->BoundsRect(), c.Bounds);
    Engine->Draw();
    EXPECT_EQ(Engine->DrawnCount(), c.Drawn ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Collisions.

// A 3 x 2 map of 32-pixel cells whose open cells are (1, 0) and (2, 1):
//   solid  open   solid
//   solid  solid  open
TEST_F(BackgroundSpriteTest, SpritesCollideWithTheSolidCellsUnderThem) {
  const struct {
    const char* What;
    TImageKind Image;
    bool Tiled;
    double MapX, MapY;
    double X, Y;  // of a 10 x 10 sprite
    int Hits;
  } cases[] = {
      {"on a solid cell", kChips, false, 100, 50, 105, 55, 1},
      {"on an open cell", kChips, false, 100, 50, 140, 55, 0},
      {"across an open and a solid cell", kChips, false, 100, 50, 125, 55, 1},
      {"partly left of the map, on a solid cell", kChips, false, 100, 50, 95, 87, 1},
      // Only the cells under the part inside the map count, not those that
      // the rest would wrap to.
      {"partly right of the map, on an open cell", kChips, false, 100, 50, 190, 87, 0},
      {"partly below the map, on an open cell", kChips, false, 100, 50, 170, 108, 0},
      {"partly above the map, on an open cell", kChips, false, 100, 50, 140, 45, 0},
      {"past the corner, on an open cell", kChips, false, 100, 50, 190, 108, 0},
      {"touching the map's edge", kChips, false, 100, 50, 196, 55, 0},
      // The collision map repeats with the tiles.
      {"tiled, one map to the right", kChips, true, 0, 0, 96 + 5, 5, 1},
      {"tiled, an open cell a map away", kChips, true, 0, 0, 160 + 5, 96 + 5, 0},
      {"tiled, scrolled onto an open cell", kChips, true, -40, -10, 0, 0, 0},
      {"tiled, scrolled onto a solid cell", kChips, true, -40, -10, 20, 0, 1},
      {"tiled, off the surface", kChips, true, 0, 0, -20, 5, 0},
      // Map cells left of the map's place: column -2 is column 1.
      {"tiled, moved right, over an open cell", kChips, true, 50, 0, 0, 0, 0},
      {"tiled, moved right, over a solid cell", kChips, true, 50, 0, 20, 0, 1},
      {"image not restored", kUnrestored, false, 100, 50, 105, 55, 0},
      {"image not restored, tiled", kUnrestored, true, 0, 0, 5, 5, 0},
      {"without image", kNoImage, false, 100, 50, 105, 55, 0},
      {"without image, tiled: like any sprite", kNoImage, true, 0, 0, 5, 5, 1},
  };
  Background->SetCollisionEnabled(true);
  TSprite* sprite = New<TSprite>(Engine.get());
  sprite->SetWidth(10);
  sprite->SetHeight(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Place(Background, c.Image, c.Tiled, 3, 2, c.MapX, c.MapY);
    Background->SetCollisionMap(1, 0, false);
    Background->SetCollisionMap(2, 1, false);
    sprite->SetX(c.X);
    sprite->SetY(c.Y);
    EXPECT_EQ(sprite->Collision(), c.Hits);
    // Asked the other way round the background gives the same answer.
    EXPECT_EQ(Background->Collision(), c.Hits);
  }
  Background->SetCollisionEnabled(false);
  sprite->SetX(105);
  sprite->SetY(55);
  Place(Background, kChips, false, 3, 2, 100, 50);
  EXPECT_EQ(sprite->Collision(), 0) << "a background takes no hits until its collisions are enabled";
}

// ---------------------------------------------------------------------------
// A frame on the display.

TEST_F(BackgroundSpriteTest, AFrameOnTheDisplayIsTheItemsOwnDrawingOfEachCell) {
  const struct {
    const char* What;
    bool Tiled;
    double X, Y;
  } cases[] = {{"tiled", true, -45.5, 17.25}, {"tiled, far", true, 12345, -999}, {"placed", false, 50, 30},
               {"placed across the corner", false, -40.5, -20}};
  // A chip beyond the item's patterns draws nothing, as a hole does.
  const int map[2][3] = {{0, 1, 2}, {3, -1, kPatterns}};
  TQKSpriteEngine* sprites = New<TQKSpriteEngine>(Form);
  sprites->SetQKDraw(Draw);
  auto* background = New<TBackgroundSprite>(sprites->Engine());
  TDirectDrawSurface* screen = Draw->Surface();
  const int width = screen->GetWidth(), height = screen->GetHeight();
  TDirectDrawSurface* expected = Target(width, height);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Place(background, kChips, c.Tiled, 3, 2, c.X, c.Y);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) background->SetChip(x, y, map[y][x]);
    }
    screen->Fill(kFill);
    sprites->Draw();
    EXPECT_EQ(sprites->Engine()->DrawnCount(), 1);
    // Every cell of the map, repeated when tiled, that shows on the surface.
    expected->Fill(kFill);
    const int left = int(c.X), top = int(c.Y);
    const int turns = c.Tiled ? 500 : 0;
    for (int row = -2 * turns; row < 2 + 2 * turns; ++row) {
      for (int column = -3 * turns; column < 3 + 3 * turns; ++column) {
        const int x = left + column * kChip, y = top + row * kChip;
        const int chip = map[ModWrap(row, 2)][ModWrap(column, 3)];
        if (chip >= 0 && x > -kChip && x < width && y > -kChip && y < height) Chips->Draw(expected, x, y, chip);
      }
    }
    EXPECT_EQ(FirstDifference(screen, expected), "");
  }
}

}  // namespace background_sprite_test
