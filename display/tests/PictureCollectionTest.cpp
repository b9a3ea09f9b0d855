// The image list on a form with a display control, over the DirectDraw
// stand-in on the headless host: how pictures are cut into surfaces and
// patterns, drawing by pattern, following the display, the colour table,
// the image-list file and form files.

#include "display/PictureCollection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/tests/QKDrawFixture.h"
#include "foundation/DIB.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinGDI.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// The picture's pixel at (x, y): no two pixels of a 256 x 256 picture alike,
// none black, and none a key of the tests (full blue never occurs).
constexpr COLORREF PicturePixel(int x, int y) { return RGB(BYTE(x), BYTE(y), BYTE(0x80 | ((x + y) & 0x3F))); }
// COLORREF keeps red in its low byte, while the 32-bit surfaces here keep red in bits 16 to 23, so
// the outer bytes trade places and green stays. PicturePixel(1, 0) is 0x810001 as a COLORREF and
// becomes 0x010081.
constexpr std::uint32_t AsXRGB(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

// A 24-bit bitmap of PicturePixel, with `key` wherever (x + y) % 7 is 0.
TOwned<TDIB> PictureBitmap(int width, int height, COLORREF key = 0) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      // A key of 0 means no key at all, so black cannot serve as one here. With a key, the
      // diagonals where x + y is 0, 7, 14 and so on take it, which puts keyed and plain pixels
      // side by side in a cell.
      const COLORREF c = key && (x + y) % 7 == 0 ? key : PicturePixel(x, y);
      // A 24-bit row stores blue, green, red, the reverse of the byte order in a COLORREF, so blue
      // comes from the top byte.
      row[3 * x] = BYTE(c >> 16);
      row[3 * x + 1] = BYTE(c >> 8);
      row[3 * x + 2] = BYTE(c);
    }
  }
  return dib;
}

// Reads from the start of the stream's memory whatever its position is, and leaves the position
// where it was. A caller that loads from the same stream next still has to rewind it.
TBytes StreamBytes(TMemoryStream* stream) {
  const auto* data = static_cast<const std::uint8_t*>(stream->Memory());
  return TBytes(data, data + stream->Size());
}

// A form with a display control (not initialised yet) and an image list
// that follows it.
class PictureCollectionTest : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so this check keeps the
    // lines below from using a form or display that was not made.
    if (HasFatalFailure()) return;
    // The form-file tests find the control by this name: the list's reference is written as
    // "QKDraw = Draw" and looked up again on the form that is read back.
    Draw->SetName("Draw");
    List = New<TQKImageList>(Form);
    List->SetName("Images");
    List->SetQKDraw(Draw);
  }

  // A null picture leaves the item with no graphic, which several tests need. The item is not
  // restored here: on a list that is already initialised it stays without surfaces until Restore
  // is called.
  TPictureCollectionItem* AddItem(std::string_view name, TGraphic* picture) {
    auto* item = static_cast<TPictureCollectionItem*>(List->Items()->Add());
    item->SetName(name);
    if (picture) item->Picture()->SetGraphic(picture);
    return item;
  }
  TPictureCollectionItem* AddItem(std::string_view name, int width, int height, COLORREF key = 0) {
    // The bitmap's owner is a temporary that ends with this statement, so the tests rely on the
    // item not needing that TDIB object afterwards.
    return AddItem(name, PictureBitmap(width, height, key).get());
  }
  // The pixel checks compare 0xRRGGBB values, so the display has to come up in 32 bits. A failing
  // ASSERT leaves this helper only; the calling test runs on.
  void Initialize() {
    Draw->Initialize();
    ASSERT_TRUE(Draw->Initialized());
    ASSERT_EQ(Draw->Surface()->GetBitCount(), 32);
  }
  // An off-screen 32-bit surface on the display's DirectDraw, every pixel `fill`.
  TDirectDrawSurface* Target(int width, int height, std::uint32_t fill) {
    // The display must be initialised first, as the surface is made on its DirectDraw object.
    TDirectDrawSurface* surface = New<TDirectDrawSurface>(Draw->DDraw());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(surface->CreateSurface(
        OffscreenDesc(width, height, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF)));
    surface->Fill(fill);
    return surface;
  }
  // The pattern's pixels are the picture's cell at (left, top).
  static void ExpectPatternShows(TPictureCollectionItem* item, int index, int left, int top) {
    // Compares the four corners of the pattern, which a wrong offset, width or height would shift.
    // `left` and `top` count in the whole picture, while PatternRects counts within one surface.
    // The picture must be made without a key, or a corner could hold the key colour instead of
    // PicturePixel. The unused top byte of each pixel is masked off.
    TDirectDrawSurface* surface = item->PatternSurfaces(index);
    ASSERT_NE(surface, nullptr);
    const TRect r = item->PatternRects(index);
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    for (auto [dx, dy] : {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{0, h - 1}, std::pair{w - 1, h - 1}})
      EXPECT_EQ(surface->GetPixel(r.Left + dx, r.Top + dy) & 0xFFFFFF, AsXRGB(PicturePixel(left + dx, top + dy)))
          << "pattern " << index << " at " << dx << "," << dy;
  }

  TQKImageList* List = nullptr;
};

// ---------------------------------------------------------------------------
// Cutting the picture.

TEST_F(PictureCollectionTest, PicturesAreCutIntoSurfacesOfWholeCells) {
  // One expected pattern: Rect is its place within the surface numbered Surface, and PictureX and
  // PictureY are the same corner in the uncut picture. In the two-block case pattern 17 is the
  // second cell of surface 1, so its Rect starts at 32 while its picture column is 512 + 32 = 544.
  struct TPattern {
    int Index;
    TRect Rect;
    int Surface;
    int PictureX, PictureY;
  };
  // Surfaces lists the expected sizes in the order of the item's own list, block row by block row.
  // Count is how many whole patterns fit; remainders at the edges get surfaces but no pattern.
  struct TCase {
    const char* What;
    int Width, Height, PatternWidth, PatternHeight, SkipWidth, SkipHeight;
    bool SystemMemory;
    std::vector<TSize> Surfaces;
    int Count;
    std::vector<TPattern> Patterns;
  };
  // A cell is pattern plus skip, and the last pattern needs no skip after it: width 110 gives (110
  // + 10) / 40 = 3 patterns, width 100 gives 2. Blocks hold whole cells and reach at least 512
  // where the picture allows: 16 cells of 32 make 512, 5 of 110 make 550. In the 600 x 1200 case
  // there are 5 columns and 11 rows; pattern 25 starts row 5, the first row of the second block
  // row, hence surface 2 at picture row 550.
  const TCase cases[] = {
      {"one surface of 16 patterns", 256, 64, 32, 32, 0, 0, false, {{256, 64}}, 16,
       {{9, Rect(32, 32, 64, 64), 0, 32, 32}, {15, Rect(224, 32, 256, 64), 0, 224, 32}}},
      {"two blocks of 512", 1024, 32, 32, 32, 0, 0, false, {{512, 32}, {512, 32}}, 32,
       {{15, Rect(480, 0, 512, 32), 0, 480, 0}, {17, Rect(32, 0, 64, 32), 1, 544, 0}}},
      {"system memory: one surface", 1024, 32, 32, 32, 0, 0, true, {{1024, 32}}, 32,
       {{17, Rect(544, 0, 576, 32), 0, 544, 0}}},
      {"no pattern size: the whole picture", 100, 40, 0, 0, 10, 10, false, {{100, 40}}, 1,
       {{0, Rect(0, 0, 100, 40), 0, 0, 0}}},
      {"the last pattern needs no gap", 110, 30, 30, 0, 10, 0, false, {{110, 30}}, 3,
       {{2, Rect(80, 0, 110, 30), 0, 80, 0}}},
      {"a gap short of the third", 100, 30, 30, 0, 10, 0, false, {{80, 30}, {20, 30}}, 2,
       {{1, Rect(40, 0, 70, 30), 0, 40, 0}}},
      {"four pixels left over", 100, 32, 32, 32, 0, 0, false, {{96, 32}, {4, 32}}, 3,
       {{2, Rect(64, 0, 96, 32), 0, 64, 0}}},
      // Cells of 110: five to a block of 550, and a block of the last 50 pixels.
      {"blocks in both directions", 600, 1200, 100, 100, 10, 10, false,
       {{550, 550}, {50, 550}, {550, 550}, {50, 550}, {550, 100}, {50, 100}}, 55,
       {{5, Rect(0, 110, 100, 210), 0, 0, 110},
        {24, Rect(440, 440, 540, 540), 0, 440, 440},
        {25, Rect(0, 0, 100, 100), 2, 0, 550},
        {54, Rect(440, 0, 540, 100), 4, 440, 1100}}},
      // Skips of minus the pattern size leave cells of 0: nothing to cut.
      {"a skip that eats the cell", 64, 64, 32, 32, -32, 0, false, {}, 0, {}},
      // Overlapping patterns come from one surface of the whole picture.
      {"overlapping patterns", 100, 32, 32, 32, -8, 0, false, {{100, 32}}, 3,
       {{2, Rect(48, 0, 80, 32), 0, 48, 0}}},
      {"a picture narrower than a pattern", 20, 32, 32, 32, 0, 0, false, {}, 0, {}},
      // Sums past 32 bits, as a hostile file may ask for.
      {"a skip past 32 bits", 100, 32, 32, 0, INT32_MAX - 10, 0, false, {{100, 32}}, 1,
       {{0, Rect(0, 0, 32, 32), 0, 0, 0}}},
      {"a skip far below 0", 100, 32, 32, 32, INT32_MIN, INT32_MIN, false, {}, 0, {}},
  };
  Initialize();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case starts from a new item, so no setting or surface of the case before carries over.
    List->Items()->Clear();
    TPictureCollectionItem* item = AddItem("Cut", c.Width, c.Height);
    item->SetPatternWidth(c.PatternWidth);
    item->SetPatternHeight(c.PatternHeight);
    item->SetSkipWidth(c.SkipWidth);
    item->SetSkipHeight(c.SkipHeight);
    item->SetSystemMemory(c.SystemMemory);
    // Before the restore there are no surfaces, so the count has to be worked out from the picture
    // and the settings. The same number is expected again after the cutting, which ties the two
    // ways of counting together.
    EXPECT_EQ(item->PatternCount(), c.Count) << "before the restore";
    // The display is already up, but an item added to a live list is cut only here, after all its
    // settings are in place.
    item->Restore();
    EXPECT_TRUE(item->Initialized());
    EXPECT_EQ(item->PatternCount(), c.Count);
    // Fatal on purpose: the loop below indexes c.Surfaces by the item's own count and would run
    // past the vector if the two differed.
    ASSERT_EQ(item->SurfaceCount(), int(c.Surfaces.size()));
    for (int i = 0; i < item->SurfaceCount(); ++i) {
      EXPECT_EQ(item->Surfaces(i)->GetWidth(), c.Surfaces[std::size_t(i)].cx) << "surface " << i;
      EXPECT_EQ(item->Surfaces(i)->GetHeight(), c.Surfaces[std::size_t(i)].cy) << "surface " << i;
      EXPECT_EQ(item->Surfaces(i)->SystemMemory(), c.SystemMemory);
    }
    // Every pattern lies inside its surface.
    for (int i = 0; i < item->PatternCount(); ++i) {
      TDirectDrawSurface* surface = item->PatternSurfaces(i);
      ASSERT_NE(surface, nullptr);
      TRect r = item->PatternRects(i);
      EXPECT_TRUE(r.Left >= 0 && r.Top >= 0 && r.Right <= surface->GetWidth() && r.Bottom <= surface->GetHeight())
          << "pattern " << i;
    }
    for (const TPattern& p : c.Patterns) {
      EXPECT_EQ(item->PatternRects(p.Index), p.Rect) << "pattern " << p.Index;
      EXPECT_EQ(item->PatternSurfaces(p.Index), item->Surfaces(p.Surface)) << "pattern " << p.Index;
      ExpectPatternShows(item, p.Index, p.PictureX, p.PictureY);
    }
    // An index outside the patterns gives an empty rectangle and no surface rather than an error.
    // For the cases with a count of 0 this makes index 0 itself an outside one.
    EXPECT_EQ(item->PatternRects(-1), TRect{});
    EXPECT_EQ(item->PatternRects(c.Count), TRect{});
    EXPECT_EQ(item->PatternSurfaces(c.Count), nullptr);
  }
}

// Covers both states: the count is 0 before the display is up and still 0 after a restore that
// finds no picture.
TEST_F(PictureCollectionTest, AnItemWithoutAPictureHasNothingToCut) {
  TPictureCollectionItem* item = AddItem("Empty", nullptr);
  item->SetPatternWidth(16);
  EXPECT_EQ(item->PatternCount(), 0);
  Initialize();
  item->Restore();
  EXPECT_EQ(item->SurfaceCount(), 0);
  EXPECT_EQ(item->PatternCount(), 0);
  // Width is the pattern width that was set, even without a picture. No pattern height was set,
  // and there is no picture to take one from, so Height is 0.
  EXPECT_EQ(item->Width(), 16);
  EXPECT_EQ(item->Height(), 0);
}

// A surface is asked for by its index in the list; any other index gets the
// list's index error.
TEST_F(PictureCollectionTest, ASurfaceIndexOutsideTheListRaisesTheListIndexError) {
  Initialize();
  TPictureCollectionItem* cut = AddItem("Cut", 64, 32);
  cut->Restore();
  ASSERT_EQ(cut->SurfaceCount(), 1);
  EXPECT_NE(cut->Surfaces(0), nullptr);
  TPictureCollectionItem* empty = AddItem("Empty", nullptr);
  // The indices sit on both sides of the range: with one surface, -1 is just below and 1 just past
  // the end, and for the item without surfaces even 0 is outside. INT32_MIN and INT32_MAX stand
  // for the extremes.
  const struct {
    TPictureCollectionItem* Item;
    std::int32_t Index;
  } cases[] = {{cut, -1}, {cut, 1}, {cut, INT32_MIN}, {empty, 0}, {empty, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Item->Name() + " " + std::to_string(c.Index));
    try {
      c.Item->Surfaces(c.Index);
      // Reached only when no exception came, so a call that quietly returns something is reported
      // as well.
      ADD_FAILURE() << "a surface";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message, "List index out of bounds (" + std::to_string(c.Index) + ")");
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing by pattern.

// One drawing of the item, and the same drawing made on the surface directly.
struct TDrawPair {
  const char* Name;
  // The int is the pattern index, which the item turns into a surface and a rectangle by itself.
  std::function<void(TPictureCollectionItem*, TDirectDrawSurface*, int)> ByItem;
  // Takes the target, the pattern's rectangle, the surface that holds it and whether the key
  // colour is left out: the values the item would otherwise look up.
  std::function<void(TDirectDrawSurface*, const TRect&, TDirectDrawSurface*, bool)> Direct;
};

// 40 x 24, against patterns of 40 x 20 in the comparison test, so the height really is stretched.
// It lies inside the 48 x 48 targets.
const TRect kDest = Rect(4, 6, 44, 30);

// Both halves of a pair must carry the same numbers, or the comparison fails for no good reason.
// The order differs between them: the item takes one index where the surface takes a rectangle and
// a source, and the surface's transparency flag comes after the centre for the rotations but
// straight after the source for the waves.
const TDrawPair kDrawPairs[] = {
    {"Draw", [](auto* i, auto* d, int n) { i->Draw(d, 5, 7, n); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->Draw(5, 7, r, s, t); }},
    {"StretchDraw", [](auto* i, auto* d, int n) { i->StretchDraw(d, kDest, n); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->StretchDraw(kDest, r, s, t); }},
    {"DrawAdd", [](auto* i, auto* d, int n) { i->DrawAdd(d, kDest, n, 200); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawAdd(kDest, r, s, t, 200); }},
    {"DrawAlpha", [](auto* i, auto* d, int n) { i->DrawAlpha(d, kDest, n, 90); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawAlpha(kDest, r, s, t, 90); }},
    {"DrawSub", [](auto* i, auto* d, int n) { i->DrawSub(d, kDest, n, 255); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawSub(kDest, r, s, t, 255); }},
    {"DrawRotate", [](auto* i, auto* d, int n) { i->DrawRotate(d, 24, 24, 30, 20, n, 0.5, 0.25, 40); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawRotate(24, 24, 30, 20, r, s, 0.5, 0.25, t, 40); }},
    {"DrawRotateAdd", [](auto* i, auto* d, int n) { i->DrawRotateAdd(d, 24, 24, 30, 20, n, 0.5, 0.5, 70, 128); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawRotateAdd(24, 24, 30, 20, r, s, 0.5, 0.5, t, 70, 128); }},
    {"DrawRotateAlpha", [](auto* i, auto* d, int n) { i->DrawRotateAlpha(d, 20, 20, 32, 32, n, 0, 0, 200, 60); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawRotateAlpha(20, 20, 32, 32, r, s, 0, 0, t, 200, 60); }},
    {"DrawRotateSub", [](auto* i, auto* d, int n) { i->DrawRotateSub(d, 24, 24, 30, 20, n, 1, 1, 13, 255); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawRotateSub(24, 24, 30, 20, r, s, 1, 1, t, 13, 255); }},
    {"DrawWaveX", [](auto* i, auto* d, int n) { i->DrawWaveX(d, 3, 2, 36, 40, n, 4, 50, 10); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawWaveX(3, 2, 36, 40, r, s, t, 4, 50, 10); }},
    {"DrawWaveXAdd", [](auto* i, auto* d, int n) { i->DrawWaveXAdd(d, 3, 2, 36, 40, n, 6, 30, 0, 180); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawWaveXAdd(3, 2, 36, 40, r, s, t, 6, 30, 0, 180); }},
    {"DrawWaveXAlpha", [](auto* i, auto* d, int n) { i->DrawWaveXAlpha(d, 3, 2, 36, 40, n, 2, 64, 99, 100); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawWaveXAlpha(3, 2, 36, 40, r, s, t, 2, 64, 99, 100); }},
    {"DrawWaveXSub", [](auto* i, auto* d, int n) { i->DrawWaveXSub(d, 3, 2, 36, 40, n, 8, 20, 128, 140); },
     [](auto* d, const TRect& r, auto* s, bool t) { d->DrawWaveXSub(3, 2, 36, 40, r, s, t, 8, 20, 128, 140); }},
};

// Each drawing is made twice on equal targets, once through the item by index and once on the
// surface with the pattern's rectangle, and the pixels must agree. That checks the item's lookup
// and the passing on of its arguments without having to know what a blend or a wave should look
// like.
TEST_F(PictureCollectionTest, EachDrawingByPatternIsTheSurfacesOwnDrawingOfThePattern) {
  // PicturePixel never reaches a blue of 255, so no ordinary pixel can be taken for this key.
  constexpr COLORREF kKey = RGB(255, 0, 255);
  Initialize();
  // 40 x 20 patterns in blocks of 520 x 520, three blocks across: pattern
  // (row 26, column 14) lies on the second block of the second row.
  TPictureCollectionItem* item = AddItem("Frames", 1200, 600, kKey);
  item->SetPatternWidth(40);
  item->SetPatternHeight(20);
  item->SetTransparentColor(TColor(kKey));
  item->Restore();
  ASSERT_EQ(item->PatternCount(), 30 * 30);
  // Pattern 26 * 30 + 14 = 794. A block of 520 holds 13 columns of 40 and 26 rows of 20, so column
  // 14 is the second cell of block column 1 and row 26 the first of block row 1. With three blocks
  // across, that is surface 1 * 3 + 1 = 4, at (40, 0).
  const int pattern = 26 * 30 + 14;
  ASSERT_EQ(item->PatternSurfaces(pattern), item->Surfaces(4));
  ASSERT_EQ(item->PatternRects(pattern), Bounds(40, 0, 40, 20));

  // Its blue is 0x60 and a picture pixel's is at least 0x80, so a plainly copied pixel cannot be
  // mistaken for the background.
  constexpr std::uint32_t kBackground = 0x204060;
  for (bool transparent : {true, false}) {
    // No restore follows: the flag counts at drawing time, and the surfaces cut above are used for
    // both rounds.
    item->SetTransparent(transparent);
    for (const TDrawPair& pair : kDrawPairs) {
      SCOPED_TRACE(std::string(pair.Name) + (transparent ? " keyed" : " opaque"));
      TDirectDrawSurface* byItem = Target(48, 48, kBackground);
      TDirectDrawSurface* direct = Target(48, 48, kBackground);
      pair.ByItem(item, byItem, pattern);
      pair.Direct(direct, item->PatternRects(pattern), item->PatternSurfaces(pattern), transparent);
      const std::vector<std::uint32_t> drawn = PixelsOf(byItem);
      EXPECT_EQ(drawn, PixelsOf(direct));
      // Two untouched targets would also be equal, so the pair must have changed at least one
      // pixel.
      EXPECT_NE(drawn, std::vector<std::uint32_t>(drawn.size(), kBackground)) << "nothing drawn";
      // Two targets are made for each pair in each round, so they are given back at once instead
      // of piling up until the display goes down.
      Free(byItem);
      Free(direct);
    }
  }
  // The plain copy shows the picture's cell, with the key left out.
  item->SetTransparent(true);
  TDirectDrawSurface* target = Target(48, 48, kBackground);
  item->Draw(target, 5, 7, pattern);
  // The cell's corner in the picture is (560, 520), and the checks below add offsets within the
  // cell to it.
  const int cellX = 14 * 40, cellY = 26 * 20;
  EXPECT_EQ(target->GetPixel(5 + 1, 7), AsXRGB(PicturePixel(cellX + 1, cellY)));
  EXPECT_EQ(target->GetPixel(5 + 39, 7 + 19), AsXRGB(PicturePixel(cellX + 39, cellY + 19)));
  // Confirms that the pixel checked next is a keyed one: 560 + 5 + 520 = 1085 = 7 * 155. The two
  // pixels above have remainders 3 and 4, so they show the picture.
  ASSERT_EQ((cellX + 5 + cellY) % 7, 0);
  EXPECT_EQ(target->GetPixel(5 + 5, 7), kBackground);
}

// Two reasons for drawing nothing are covered, an index without a pattern and an item that has no
// surfaces yet. In both the call returns quietly and leaves the target as it was.
TEST_F(PictureCollectionTest, NothingIsDrawnWithoutAPatternOrBeforeTheRestore) {
  TPictureCollectionItem* item = AddItem("Frames", 64, 32);
  item->SetPatternWidth(16);
  item->SetPatternHeight(16);
  Initialize();
  // Bound to an initialised display, the list restored its items at once.
  ASSERT_TRUE(item->Initialized());
  // 64 / 16 = 4 columns by 32 / 16 = 2 rows, so the valid indices are 0 to 7 and the 8 below is
  // the first one outside.
  ASSERT_EQ(item->PatternCount(), 8);
  constexpr std::uint32_t kBackground = 0x112233;
  TDirectDrawSurface* target = Target(48, 48, kBackground);
  const std::vector<std::uint32_t> untouched = PixelsOf(target);
  // 1 << 30 is far past the end, where a position worked out from the index without a range check
  // would leave the surfaces altogether.
  for (int index : {-1, 8, 1 << 30}) {
    SCOPED_TRACE(index);
    for (const TDrawPair& pair : kDrawPairs) pair.ByItem(item, target, index);
    EXPECT_EQ(PixelsOf(target), untouched);
  }
  // An item added to the live list draws once it is restored.
  TPictureCollectionItem* late = AddItem("Late", 16, 16);
  EXPECT_FALSE(late->Initialized());
  // Index 0 would be valid for this picture, so the missing restore alone keeps these calls from
  // drawing.
  for (const TDrawPair& pair : kDrawPairs) pair.ByItem(late, target, 0);
  EXPECT_EQ(PixelsOf(target), untouched);
  late->Restore();
  EXPECT_TRUE(late->Initialized());
  late->Draw(target, 0, 0, 0);
  EXPECT_EQ(target->GetPixel(3, 4), AsXRGB(PicturePixel(3, 4)));
}

// ---------------------------------------------------------------------------
// Following the display control.

TEST_F(PictureCollectionTest, TheListFollowsTheDisplayControl) {
  // The item is set up while the display is down. From here on the test calls neither Initialize
  // nor Restore on the list's items; what changes in them comes from the display control or from
  // SetQKDraw.
  TPictureCollectionItem* item = AddItem("Frames", 64, 32);
  item->SetPatternWidth(32);
  EXPECT_FALSE(List->Items()->Initialized());
  Draw->Initialize();
  EXPECT_TRUE(List->Items()->Initialized());
  EXPECT_EQ(List->Items()->QKDraw(), Draw);
  ASSERT_EQ(item->SurfaceCount(), 1);
  // No pattern height is set, so a pattern is as high as the picture: two patterns of 32 x 32.
  ASSERT_EQ(item->PatternCount(), 2);
  ExpectPatternShows(item, 1, 32, 0);

  // A lost surface comes back with the picture through the restore notice.
  FHooks->LoseSurfaces();
  ASSERT_EQ(item->Surfaces(0)->GetPixel(0, 0) & 0xFFFFFF, 0u) << "lost memory reads as nothing";
  Draw->Restore();
  ASSERT_EQ(item->SurfaceCount(), 1);
  ExpectPatternShows(item, 1, 32, 0);

  Draw->Finalize();
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(item->SurfaceCount(), 0);
  // The collection lets go of the display when it is finalised, while the image list keeps its own
  // link. That is why the next Draw->Initialize brings the surfaces back without another
  // SetQKDraw.
  EXPECT_EQ(List->Items()->QKDraw(), nullptr);
  EXPECT_EQ(item->PatternCount(), 2) << "counted from the picture again";

  // Leaving an initialised display finalises the items.
  Draw->Initialize();
  ASSERT_EQ(item->SurfaceCount(), 1);
  // The display stays up here, so the surfaces must go because the link is cut and not because
  // DirectDraw went down.
  List->SetQKDraw(nullptr);
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(item->SurfaceCount(), 0);

  // Freeing the display control lets the list forget it; the list outlives it.
  List->SetQKDraw(Draw);
  // Linking to a display that is already up initialises and restores the items at once, without
  // waiting for a notice.
  EXPECT_TRUE(item->Initialized());
  Free(Draw);
  // The fixture's pointer would otherwise still name the freed control.
  Draw = nullptr;
  EXPECT_EQ(List->QKDraw(), nullptr);
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(item->SurfaceCount(), 0);
}

// Here no image list passes the display's notices on, so the item itself has to find out that its
// surfaces went away with the DirectDraw object.
TEST_F(PictureCollectionTest, ACollectionLeftBehindByItsDisplayLetsGoOfItsSurfaces) {
  // A collection that the program drives itself, not told of the finalising.
  TOwned<TPictureCollection> items = NewOwned<TPictureCollection>(nullptr);
  auto* item = static_cast<TPictureCollectionItem*>(items->Add());
  item->Picture()->SetGraphic(PictureBitmap(1024, 32).get());
  item->SetPatternWidth(32);
  Initialize();
  // Order matters: Initialize ties the collection to a display that is up, and Restore then cuts
  // the pictures on that display's DirectDraw.
  items->Initialize(Draw);
  items->Restore();
  ASSERT_EQ(item->SurfaceCount(), 2);
  Draw->Finalize();  // frees the DirectDraw object and its surfaces
  EXPECT_FALSE(item->Initialized());
  EXPECT_EQ(item->SurfaceCount(), 0);
  EXPECT_EQ(item->PatternSurfaces(0), nullptr);
  // A null target will do, because the missing pattern has to be noticed before the target is
  // used.
  TDirectDrawSurface* target = nullptr;
  item->Draw(target, 0, 0, 0);  // no pattern: nothing is drawn
  item->Restore();              // the collection's display is down: nothing is made
  EXPECT_EQ(item->SurfaceCount(), 0);
  items.reset();  // frees nothing twice
}

TEST_F(PictureCollectionTest, TheCollectionCannotFollowADisplayThatIsNotUp) {
  TPictureCollectionItem* item = AddItem("Frames", 16, 16);
  // The list was linked to Draw in SetUp, but Draw has not been initialised. The call fails, yet
  // the collection still names Draw as its display afterwards, as the next check shows.
  EXPECT_EQ(MessageOf<EPictureCollectionError>([this] { List->Items()->Initialize(Draw); }),
            "TPictureCollection cannot be initialized");
  EXPECT_EQ(List->Items()->QKDraw(), Draw);
  EXPECT_EQ(MessageOf<EPictureCollectionError>([this] { List->Items()->Initialize(nullptr); }),
            "TPictureCollection cannot be initialized");
  EXPECT_FALSE(item->Initialized());
  // Neither failed call may leave enough behind for a restore to make surfaces.
  item->Restore();
  EXPECT_EQ(item->SurfaceCount(), 0);
}

// The picture is 1024 wide so that it is cut into two surfaces; with one, an update that reached
// just the first would go unnoticed.
TEST_F(PictureCollectionTest, ANewTransparentColourRekeysEverySurfaceAtOnce) {
  TPictureCollectionItem* item = AddItem("Frames", 1024, 32, RGB(0, 255, 0));
  item->SetPatternWidth(32);
  EXPECT_TRUE(item->Transparent());
  EXPECT_EQ(item->TransparentColor(), 0);
  Initialize();
  ASSERT_EQ(item->SurfaceCount(), 2);
  // Asks the DirectDraw surface itself for its source key, so the test sees what a blit would use
  // and not a value remembered by the item.
  auto keyOf = [](TDirectDrawSurface* surface) {
    DDCOLORKEY key{};
    EXPECT_EQ(surface->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    return key.dwColorSpaceLowValue;
  };
  EXPECT_EQ(keyOf(item->Surfaces(1)), 0u);
  // No restore in between: the change goes straight to the surfaces that exist. Pure green has the
  // same value, 0x00FF00, as a COLORREF and as a surface pixel.
  item->SetTransparentColor(TColor(RGB(0, 255, 0)));
  EXPECT_EQ(keyOf(item->Surfaces(0)), 0x00FF00u);
  EXPECT_EQ(keyOf(item->Surfaces(1)), 0x00FF00u);
  // The same colour again leaves a key set by hand alone.
  item->Surfaces(0)->SetTransparentColor(0x123456);
  item->SetTransparentColor(TColor(RGB(0, 255, 0)));
  EXPECT_EQ(keyOf(item->Surfaces(0)), 0x123456u);
}

TEST_F(PictureCollectionTest, FindAssignAndTheOwningCollection) {
  TPictureCollectionItem* ship = AddItem("Ship", 64, 16);
  ship->SetPatternWidth(16);
  ship->SetSkipWidth(0);
  ship->SetSystemMemory(true);
  ship->SetTransparent(false);
  ship->SetTransparentColor(clRed);
  // The search ignores case, and a name that is not there raises an error instead of returning
  // null.
  EXPECT_EQ(List->Items()->Find("sHIP"), ship);
  EXPECT_EQ(MessageOf<EPictureCollectionError>([this] { List->Items()->Find("Shop"); }), "Image 'Shop' not found");
  EXPECT_EQ(ship->PictureCollection(), List->Items());

  TPictureCollectionItem* copy = AddItem("Copy", nullptr);
  // Done before the Assign so that the copy is already initialised when its picture arrives, which
  // is what makes Assign restore it.
  Initialize();
  ASSERT_TRUE(copy->Initialized()) << "initialised, with nothing to cut";
  // The name is copied too, so two items are now called Ship. Find then returns the copy, although
  // the original comes first in the list.
  copy->Assign(ship);
  EXPECT_EQ(copy->Name(), "Ship");
  EXPECT_EQ(List->Items()->Find("ship"), copy) << "the item named last";
  EXPECT_EQ(copy->PatternWidth(), 16);
  EXPECT_TRUE(copy->SystemMemory());
  EXPECT_FALSE(copy->Transparent());
  EXPECT_EQ(copy->TransparentColor(), clRed);
  EXPECT_EQ(copy->PatternCount(), 4);
  ASSERT_EQ(copy->SurfaceCount(), 1) << "restored, as it was initialised";
  // Pattern 3 of the 16-pixel patterns starts at column 48. Reading real pixels shows that the
  // picture was cut again, not just the settings copied.
  ExpectPatternShows(copy, 3, 48, 0);

  // An item in a collection of another class has no image list.
  TOwned<TCollection> other = NewOwned<TCollection>(ClassOf<TPictureCollectionItem>());
  auto* stray = static_cast<TPictureCollectionItem*>(other->Add());
  EXPECT_THROW(stray->PictureCollection(), EInvalidCast);
}

// ---------------------------------------------------------------------------
// The colour table.

// A bitmap of `bitCount` bits whose colour table is `colors` followed by zeros.
TOwned<TDIB> PaletteBitmap(int bitCount, const std::vector<RGBQUAD>& colors) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  // Clears any entries the new bitmap starts with, so that the colours given are the only ones
  // that are not black. `colors` may hold at most 256 entries.
  dib->ColorTable().fill(RGBQUAD{});
  for (std::size_t i = 0; i < colors.size(); ++i) dib->ColorTable()[i] = colors[i];
  dib->SetSize(4, 4, bitCount);
  return dib;
}

// RGBQUAD starts with blue, so the arguments are turned round. The reserved byte is 0, which
// matters where entries are compared with memcmp.
RGBQUAD Quad(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

// Counts the entries that are not black in slots 8 to 247, the 240 between the two groups of fixed
// colours. A black entry there counts as unused.
int UsedBeyondFixed(const TRGBQuads& table) {
  int used = 0;
  for (int i = 8; i < 248; ++i) used += table[std::size_t(i)].rgbRed || table[std::size_t(i)].rgbGreen ||
                                        table[std::size_t(i)].rgbBlue;
  return used;
}

TEST_F(PictureCollectionTest, TheColourTableStartsWithTheFixedColours) {
  TPictureCollection* items = List->Items();
  // A leftover entry from before, which MakeColorTable must clear and not keep; the last loop of
  // the test would find it in slot 100.
  items->ColorTable()[100] = Quad(1, 2, 3);
  items->MakeColorTable();
  const TRGBQuads& table = items->ColorTable();
  // Samples from both ends of the table: the fixed colours fill slots 0 to 7 and 248 to 255 and
  // leave the middle for the pictures.
  const std::pair<int, RGBQUAD> fixed[] = {
      {0, Quad(0, 0, 0)},       {1, Quad(128, 0, 0)},     {3, Quad(128, 128, 0)},   {7, Quad(192, 192, 192)},
      {248, Quad(128, 128, 128)}, {249, Quad(255, 0, 0)}, {252, Quad(0, 0, 255)},   {255, Quad(255, 255, 255)},
  };
  // Compares all four bytes of an entry, so the reserved byte has to be 0 too.
  for (const auto& [slot, color] : fixed) EXPECT_EQ(std::memcmp(&table[std::size_t(slot)], &color, 4), 0) << slot;
  for (int i = 8; i < 248; ++i) EXPECT_EQ(std::memcmp(&table[std::size_t(i)], "\0\0\0\0", 4), 0) << i;
}

TEST_F(PictureCollectionTest, PalettesAddEachNewColourOnce) {
  // Ten colours: two fixed ones (red, white) and eight new; the other 246
  // entries are black, which slot 0 has.
  std::vector<RGBQUAD> colors{Quad(255, 0, 0), Quad(255, 255, 255)};
  // Adds (1, 2, 3), (2, 4, 6) and so on to (8, 16, 24). They rise in red, so the slots can be
  // checked by their red value later.
  for (BYTE i = 1; i <= 8; ++i) colors.push_back(Quad(i, 2 * i, 3 * i));
  AddItem("A", PaletteBitmap(8, colors).get());
  AddItem("B", PaletteBitmap(8, colors).get());   // the same palette again
  AddItem("Deep", PaletteBitmap(24, {Quad(9, 9, 9)}).get());  // more than 8 bits: nothing
  AddItem("None", nullptr);
  // Another graphic gives its palette's entries.
  TOwned<TBitmap> bitmap = NewOwned<TBitmap>();
  bitmap->SetPixelFormat(pf8bit);
  bitmap->SetWidth(2);
  bitmap->SetHeight(2);
  // LOGPALETTE ends in an array declared with one entry, and any more follow it in memory. A plain
  // vector of bytes gives room for that tail; counting two on top of the declared one is more than
  // enough.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  // 0x300 is the version number that Windows expects in a logical palette.
  logical->palVersion = 0x300;
  logical->palNumEntries = 2;
  logical->palPalEntry[0] = PALETTEENTRY{1, 2, 3, 0};  // the first of A's new colours
  // The second entry lies past the declared array of one, so it is reached through a pointer
  // instead of the index 1.
  PALETTEENTRY* more = logical->palPalEntry + 1;
  *more = PALETTEENTRY{200, 100, 50, 0};
  bitmap->SetPalette(CreatePalette(logical));
  AddItem("Bitmap", bitmap.get());

  List->Items()->MakeColorTable();
  const TRGBQuads& table = List->Items()->ColorTable();
  // Eight new colours from A and one from the bitmap. B repeats A, Deep has no palette to give,
  // and the bitmap's first entry equals A's (1, 2, 3).
  EXPECT_EQ(UsedBeyondFixed(table), 9);
  // New colours are taken in the order of the items and of their tables, from slot 8 up. A fills 8
  // to 15, so the bitmap's new colour lands in 16.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(table[std::size_t(8 + i)].rgbRed, BYTE(i + 1)) << i;
  EXPECT_EQ(table[16].rgbRed, 200);
  EXPECT_EQ(table[16].rgbGreen, 100);
  EXPECT_EQ(table[16].rgbBlue, 50);
}

TEST_F(PictureCollectionTest, AFullTableTakesNoMoreItems) {
  std::vector<RGBQUAD> first, second;
  // The colours differ in red, and green tells the two palettes apart. Since green is at least 1,
  // even the entry with red 0 is not black and needs a slot of its own.
  for (int i = 0; i < 200; ++i) first.push_back(Quad(BYTE(i), 1, 1));
  for (int i = 0; i < 200; ++i) second.push_back(Quad(BYTE(i), 2, 2));
  AddItem("First", PaletteBitmap(8, first).get());
  AddItem("Second", PaletteBitmap(8, second).get());
  AddItem("Third", PaletteBitmap(8, {Quad(7, 7, 7)}).get());
  List->Items()->MakeColorTable();
  const TRGBQuads& table = List->Items()->ColorTable();
  // The 240 free slots take all 200 colours of First, in 8 to 207, and then the first 40 of
  // Second, in 208 to 247. That is why slot 247 has red 39 and the colour of Third appears
  // nowhere.
  EXPECT_EQ(UsedBeyondFixed(table), 240);
  EXPECT_EQ(table[8].rgbGreen, 1);
  EXPECT_EQ(table[207].rgbGreen, 1);
  EXPECT_EQ(table[208].rgbGreen, 2);
  EXPECT_EQ(table[247].rgbRed, 39);
  for (const RGBQUAD& q : table) EXPECT_FALSE(q.rgbRed == 7 && q.rgbGreen == 7);
}

// ---------------------------------------------------------------------------
// The image-list file.

void Append(TBytes& bytes, std::initializer_list<std::uint8_t> more) { bytes.insert(bytes.end(), more); }
// Length in one byte, then the characters without a closing zero; such a string can be at most 255
// bytes long.
void AppendStr(TBytes& bytes, std::string_view s) {
  bytes.push_back(std::uint8_t(s.size()));
  bytes.insert(bytes.end(), s.begin(), s.end());
}

// Builds the expected file by hand, so that a change of the format shows up even if the writer and
// the reader change together.
TEST_F(PictureCollectionTest, TheEmptyListsFileByteForByte) {
  constexpr std::uint8_t vaNull = 0, vaCollection = 14;
  // The signature of a binary component stream. The root's class name and its component name,
  // empty here, follow it.
  TBytes stream{'T', 'P', 'F', '0'};
  AppendStr(stream, "TPictureCollectionComponent");
  AppendStr(stream, "");
  AppendStr(stream, "List");
  // The collection value holds no items, so the mark for its end comes right after its type.
  Append(stream, {vaCollection, vaNull});
  Append(stream, {vaNull, vaNull});  // the properties, the children
  // The header of a 16-bit resource: 0xFF marks a type given as a number, and the type follows low
  // byte first. The zero-ended name, two bytes of flags and the 32-bit size of the data come after
  // it.
  TBytes expected{0xFF, 10, 0};
  std::string_view name = "VANTRELPICTURECOLLECTION";
  expected.insert(expected.end(), name.begin(), name.end());
  Append(expected, {0, 0x30, 0x10});
  // 3 bytes of type, 24 of name, then its closing zero and the 2 flag bytes. The size field
  // therefore starts at offset 30 and the stream at 34, which the tests further down rely on.
  ASSERT_EQ(expected.size(), 30u);
  // One byte is enough for the size, as the stream is 42 bytes long; a longer one would need the
  // upper bytes as well.
  Append(expected, {std::uint8_t(stream.size()), 0, 0, 0});
  expected.insert(expected.end(), stream.begin(), stream.end());

  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  List->Items()->SaveToStream(file.get());
  EXPECT_EQ(StreamBytes(file.get()), expected);

  // An item that is not in the file, there to show that loading replaces the list and does not add
  // to it.
  AddItem("Dropped", 4, 4);
  // Saving leaves the position at the end, and loading reads from the current position.
  file->SetPosition(0);
  List->Items()->LoadFromStream(file.get());
  EXPECT_EQ(List->Items()->Count(), 0);

  // Another resource name under the same mark and type loads as well.
  TBytes renamed{0xFF, 10, 0, 'X', 0, 0x30, 0x10, std::uint8_t(stream.size()), 0, 0, 0};
  renamed.insert(renamed.end(), stream.begin(), stream.end());
  TOwned<TMemoryStream> other = NewOwned<TMemoryStream>();
  other->WriteBuffer(renamed.data(), std::int32_t(renamed.size()));
  other->SetPosition(0);
  AddItem("Dropped", 4, 4);
  List->Items()->LoadFromStream(other.get());
  EXPECT_EQ(List->Items()->Count(), 0);
}

// Adds two items whose settings differ, so that a value swapped or lost on the way through a file
// can be seen. Ship is 96 wide with patterns of 32 and no gap, Tiles 70 wide with patterns of 20
// and a gap of 5: (70 + 5) / 25 = 3, so each has three patterns. The display is still down, so
// saving works from the pictures alone.
class PictureListFileTest : public PictureCollectionTest {
protected:
  void SetUp() override {
    PictureCollectionTest::SetUp();
    if (HasFatalFailure()) return;
    TPictureCollectionItem* ship = AddItem("Ship", 96, 32, RGB(255, 0, 255));
    ship->SetPatternWidth(32);
    ship->SetPatternHeight(32);
    ship->SetSkipWidth(0);
    ship->SetTransparentColor(TColor(RGB(255, 0, 255)));
    TPictureCollectionItem* tiles = AddItem("Tiles", 70, 30);
    tiles->SetPatternWidth(20);
    tiles->SetPatternHeight(30);
    tiles->SetSkipWidth(5);
    tiles->SetSystemMemory(true);
    tiles->SetTransparent(false);
  }
  void ExpectReadBack(TPictureCollection* items) {
    // Fatal, since the lines below ask for items 0 and 1. The check stops this helper and not the
    // test that called it.
    ASSERT_EQ(items->Count(), 2);
    TPictureCollectionItem* ship = items->Items(0);
    EXPECT_EQ(ship->Name(), "Ship");
    EXPECT_EQ(ship->PatternWidth(), 32);
    EXPECT_EQ(ship->PatternHeight(), 32);
    EXPECT_EQ(ship->SkipWidth(), 0);
    EXPECT_TRUE(ship->Transparent());
    EXPECT_EQ(ship->TransparentColor(), TColor(RGB(255, 0, 255)));
    // The graphic must come back as the class it was written with, which the reader finds from the
    // class name stored before the picture's data.
    ASSERT_NE(dynamic_cast<TDIB*>(ship->Picture()->Graphic()), nullptr);
    EXPECT_EQ(ship->Picture()->Width(), 96);
    TPictureCollectionItem* tiles = items->Items(1);
    EXPECT_EQ(tiles->Name(), "Tiles");
    EXPECT_EQ(tiles->SkipWidth(), 5);
    EXPECT_TRUE(tiles->SystemMemory());
    EXPECT_FALSE(tiles->Transparent());
    EXPECT_EQ(tiles->PatternCount(), 3);
  }
  // Both items' patterns drawn, side by side.
  std::vector<std::uint32_t> DrawnBy(TPictureCollection* items) {
    // Needs an initialised display, and the items must be restored, or they would draw nothing.
    TDirectDrawSurface* target = Target(100, 70, 0x010203);
    // A step of 33 leaves one column of background between patterns 32 wide, and the last ends at
    // 66 + 32 = 98, inside the 100. The second row starts at 36, below Ship's height of 32, and
    // its patterns of height 30 end at 66, inside the 70.
    for (int i = 0; i < 3; ++i) items->Items(0)->Draw(target, i * 33, 0, i);
    for (int i = 0; i < 3; ++i) items->Items(1)->Draw(target, i * 21, 36, i);
    std::vector<std::uint32_t> pixels = PixelsOf(target);
    Free(target);
    return pixels;
  }
};

TEST_F(PictureListFileTest, AListWrittenAndReadBackDrawsTheSame) {
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  List->Items()->SaveToStream(file.get());
  const TBytes bytes = StreamBytes(file.get());
  ASSERT_GE(bytes.size(), 34u);
  // The header's size field must cover exactly what follows it: 30 bytes of header and 4 of size
  // come first.
  EXPECT_EQ(GetLE<std::uint32_t>(bytes.data() + 30), bytes.size() - 34);
  const std::string text(bytes.begin(), bytes.end());
  // Property names are stored with their length in front; \x0C is 12, the length of
  // "Picture.Data".
  EXPECT_NE(text.find("\x0CPicture.Data"), std::string::npos);
  EXPECT_EQ(text.find("SkipHeight"), std::string::npos) << "a skip of 0 is not stored";

  Initialize();
  // Drawn from the original list on the same display, as the reference for the list that is read
  // back.
  const std::vector<std::uint32_t> before = DrawnBy(List->Items());
  TQKImageList* other = New<TQKImageList>(Form);
  other->SetQKDraw(Draw);
  file->SetPosition(0);
  // The new list already follows a display that is up, so the loading itself has to initialise and
  // cut the items; the test calls no restore.
  other->Items()->LoadFromStream(file.get());
  ExpectReadBack(other->Items());
  // Loaded into an initialised list, the items are drawable at once.
  EXPECT_TRUE(other->Items()->Items(0)->Initialized());
  EXPECT_EQ(other->Items()->Items(0)->SurfaceCount(), 1);
  EXPECT_EQ(DrawnBy(other->Items()), before);
}

TEST_F(PictureListFileTest, FilesAreWrittenAndReadByName) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("imagelist-" + std::to_string(getpid()) + ".qki")).string();
  List->Items()->SaveToFile(path);
  List->Items()->Clear();
  List->Items()->LoadFromFile(path);
  ExpectReadBack(List->Items());
  std::filesystem::remove(path);
  // The file has just been removed, so opening it must fail with the stream's own open error.
  EXPECT_THROW(List->Items()->LoadFromFile(path), EFOpenError);
}

TEST_F(PictureListFileTest, HostileFilesAreRefusedCleanly) {
  TOwned<TMemoryStream> good = NewOwned<TMemoryStream>();
  List->Items()->SaveToStream(good.get());
  const TBytes bytes = StreamBytes(good.get());
  // Returns a changed copy and leaves `bytes` as it was, so each case differs from a good file in
  // a single byte. at() raises if the offset is outside the file.
  auto withByte = [&bytes](std::size_t at, std::uint8_t value) {
    TBytes changed = bytes;
    changed.at(at) = value;
    return changed;
  };
  // The picture's binary value: its type and size, then the graphic's class
  // name ("TDIB") and the graphic's data.
  const std::size_t picture = std::string(bytes.begin(), bytes.end()).find("Picture.Data") + 12;
  ASSERT_EQ(std::string(bytes.begin() + std::ptrdiff_t(picture) + 6, bytes.begin() + std::ptrdiff_t(picture) + 10),
            "TDIB");
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  // Offset 34 is the first letter of the signature. Offset picture + 4 is the top byte of the
  // size, so 0x7F there claims nearly 2 GB. The cuts stop inside the 30-byte header, inside the
  // first picture's data and 3 bytes before the end, so each stage of the reading runs out of
  // bytes.
  const TCase cases[] = {
      {"empty", {}},
      {"no mark", {'T', 'P', 'F', '0', 0, 0}},
      {"another type", {0xFF, 11, 0, 'X', 0, 0x30, 0x10, 0, 0, 0, 0}},
      {"cut in the header", TBytes(bytes.begin(), bytes.begin() + 20)},
      {"cut in the first picture", TBytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(picture) + 40)},
      {"cut before the end", TBytes(bytes.begin(), bytes.end() - 3)},
      {"another signature", withByte(34, 'X')},
      {"a picture bigger than the file", withByte(picture + 4, 0x7F)},
      {"an unknown value type", withByte(picture, 0x55)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
    // An empty vector may have a null data pointer, so nothing is written and the stream stays
    // empty.
    if (!c.Bytes.empty()) file->WriteBuffer(c.Bytes.data(), std::int32_t(c.Bytes.size()));
    file->SetPosition(0);
    TQKImageList* other = New<TQKImageList>(Form);
    // The cases fail at different stages, so any error of the library's base class will do. An
    // error of another kind would not match.
    EXPECT_THROW(other->Items()->LoadFromStream(file.get()), Exception);
    // A load that breaks off may leave the items read so far, but no more than the two that the
    // file holds.
    EXPECT_LE(other->Items()->Count(), 2);
    Free(other);
  }
  // A graphic class this program does not know says so, rather than leave
  // the item without a picture.
  const TBytes unknown = withByte(picture + 6, 'X');
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  file->WriteBuffer(unknown.data(), std::int32_t(unknown.size()));
  file->SetPosition(0);
  try {
    List->Items()->LoadFromStream(file.get());
    ADD_FAILURE() << "loaded";
  } catch (const EReadError& e) {
    // The message leads to the place of the error: the class of the stream's root, the path of the
    // property and then the cause.
    EXPECT_EQ(e.Message, "Error reading TPictureCollectionComponent.List.Picture.Data: Unknown picture class XDIB");
  }
}

TEST_F(PictureListFileTest, AColourTableUnderItsPropertyPathIsRead) {
  // A form-file text that carries the table, as no writer of the library does.
  std::string table = "ColorTable = {";
  // Each entry is 8 hex digits, the 4 bytes of an RGBQUAD in memory order. Entry 7 is therefore
  // blue 0x11, green 0x22, red 0x33 and a reserved 0.
  for (int i = 0; i < 256; ++i) table += i == 7 ? "11223300" : "00000000";
  table += "}";
  // The table is named by the path Items.ColorTable, as a property of the collection inside the
  // list, so the reader has to go through Items to reach it.
  const std::string text = "object Other: TQKImageList\n  Items." + table + "\nend\n";
  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  TQKImageList* read = New<TQKImageList>(Form);
  // Reads into a list that exists already, so the object's class in the text has to suit it.
  binary->ReadComponent(read);
  EXPECT_EQ(read->Items()->ColorTable()[7].rgbBlue, 0x11);
  EXPECT_EQ(read->Items()->ColorTable()[7].rgbGreen, 0x22);
  EXPECT_EQ(read->Items()->ColorTable()[7].rgbRed, 0x33);
  // The neighbour is still 0, which a shift by a few bytes in the reading would most likely spoil.
  EXPECT_EQ(read->Items()->ColorTable()[8].rgbBlue, 0);
}

// The form file's text, from the form's component stream.
std::string FormText(TForm* form) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(form);
  // Writing leaves the position at the end, and the conversion to text has to start at the
  // signature.
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

TEST_F(PictureListFileTest, AFormFileKeepsTheListThroughItsText) {
  // Gives the table a colour of its own, so its absence from the text shows that it is left out by
  // rule and not because it was empty.
  List->Items()->ColorTable()[9] = Quad(1, 2, 3);  // not stored
  const std::string text = FormText(Form);
  EXPECT_NE(text.find("QKDraw = Draw"), std::string::npos) << text;
  EXPECT_NE(text.find("Items = <"), std::string::npos) << text;
  EXPECT_NE(text.find("Picture.Data = {"), std::string::npos) << text;
  EXPECT_NE(text.find("SkipWidth = 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("ColorTable"), std::string::npos) << text;

  TOwned<TStringStream> source = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  // CreateNew makes a bare form that loads no form resource, so whatever it holds afterwards came
  // from the stream.
  TForm* read = New<TForm>(Application, CreateNew);
  binary->ReadComponent(read);
  auto* list = As<TQKImageList>(read->FindComponent("Images"));
  ASSERT_NE(list, nullptr);
  // The reference must lead to the display control of the form that was read, not to the one with
  // the same name on the first form.
  EXPECT_EQ(list->QKDraw(), read->FindComponent("Draw"));
  ExpectReadBack(list->Items());
  // Writing the form that was read gives the same text again, which also covers the properties
  // that ExpectReadBack does not look at.
  EXPECT_EQ(FormText(read), text);
  Free(read);
}

}  // namespace
