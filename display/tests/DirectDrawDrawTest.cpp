// Copying, stretching and filling surfaces through DirectDraw's own blits.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "display/DirectDrawSurface.h"
#include "display/tests/DisplayTest.h"
#include "platform/directx/com/ComObject.h"

namespace {

constexpr std::uint32_t kBackground = 0x00EEEEEE;
constexpr std::uint32_t kKey = 0x00FF00FF;

// A 32-bit surface, whatever the desktop's format.
TDirectDrawSurface* MakeSurface(TDirectDraw* draw, int width, int height) {
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw);
  EXPECT_TRUE(surface->CreateSurface(OffscreenDesc(width, height, DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF)));
  return surface;
}

// The source's value at (x, y): distinct everywhere, the key on a pattern.
std::uint32_t SourceValue(int x, int y) { return (x + y) % 3 == 0 ? kKey : std::uint32_t(0x10000 * (x + 1) + y + 1); }

class SurfaceDrawTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    Draw = NewOwned<TDirectDraw>(nullptr);
    Source = MakeSurface(Draw.get(), kSourceWidth, kSourceHeight);
    for (int y = 0; y < kSourceHeight; ++y) {
      for (int x = 0; x < kSourceWidth; ++x) Source->SetPixel(x, y, SourceValue(x, y));
    }
    Source->SetTransparentColor(kKey);
    Dest = MakeSurface(Draw.get(), kDestWidth, kDestHeight);
  }
  void TearDown() override {
    Draw.reset();
    DisplayTest::TearDown();
  }

  // What drawing `asked` (normalised) at (x, y) must leave: each pixel of
  // the image, turned over along the mirrored axes, where it lands inside
  // the destination and comes from inside the source surface. Worked out
  // in 64 bits from the destination's pixels, so any rectangle will do.
  static std::vector<std::uint32_t> Expected(std::int64_t x, std::int64_t y, const TRect& asked, bool mirrorX,
                                             bool mirrorY, bool transparent) {
    std::vector<std::uint32_t> pixels(kDestWidth * kDestHeight, kBackground);
    const std::int64_t width = std::int64_t(asked.Right) - asked.Left, height = std::int64_t(asked.Bottom) - asked.Top;
    for (int dy = 0; dy < kDestHeight; ++dy) {
      for (int dx = 0; dx < kDestWidth; ++dx) {
        const std::int64_t i = dx - x, j = dy - y;
        if (i < 0 || j < 0 || i >= width || j >= height) continue;
        const std::int64_t sx = asked.Left + (mirrorX ? width - 1 - i : i);
        const std::int64_t sy = asked.Top + (mirrorY ? height - 1 - j : j);
        if (sx < 0 || sy < 0 || sx >= kSourceWidth || sy >= kSourceHeight) continue;
        if (transparent && SourceValue(int(sx), int(sy)) == kKey) continue;
        pixels[std::size_t(dy * kDestWidth + dx)] = SourceValue(int(sx), int(sy));
      }
    }
    return pixels;
  }

  static constexpr int kSourceWidth = 10, kSourceHeight = 8, kDestWidth = 8, kDestHeight = 6;
  TOwned<TDirectDraw> Draw;
  TDirectDrawSurface* Source = nullptr;
  TDirectDrawSurface* Dest = nullptr;
};

TEST(SurfaceRects, IntersectRectInPlaceKeepsTheCommonPart) {
  TRect r = Rect(-2, 1, 5, 9);
  EXPECT_TRUE(IntersectRectInPlace(r, Rect(0, 0, 4, 4)));
  EXPECT_EQ(r, Rect(0, 1, 4, 4));
  r = Rect(5, 5, 9, 9);
  EXPECT_FALSE(IntersectRectInPlace(r, Rect(0, 0, 5, 5)));  // touching edges share nothing
  r = Rect(1, 1, 3, 3);
  EXPECT_FALSE(IntersectRectInPlace(r, Rect(1, 3, 3, 6)));
}

TEST(SurfaceRects, ClipDrawRectsMovesTheMatchingEdgeOfTheOtherRectangle) {
  struct TCase {
    TRect Dest, Source, DestBounds, SourceBounds;
    bool Result;
    TRect DestOut, SourceOut;
  } cases[] = {
      // cut by the destination on the left and top, then the right and bottom
      {{-2, -1, 4, 3}, {2, 2, 8, 6}, {0, 0, 3, 2}, {0, 0, 10, 8}, true, {0, 0, 3, 2}, {4, 3, 7, 5}},
      // cut by the source surface
      {{1, 1, 5, 5}, {-1, -2, 3, 2}, {0, 0, 8, 8}, {0, 0, 2, 1}, true, {2, 3, 4, 4}, {0, 0, 2, 1}},
      // both cut one edge: the destination's cut first, the source's cut on top of it
      {{-1, 0, 5, 2}, {-3, 0, 3, 2}, {0, 0, 8, 8}, {0, 0, 8, 8}, true, {2, 0, 5, 2}, {0, 0, 3, 2}},
      // nothing left
      {{8, 0, 10, 2}, {0, 0, 2, 2}, {0, 0, 8, 8}, {0, 0, 8, 8}, false, {8, 0, 8, 2}, {0, 0, 0, 2}},
      // cuts of more than 2^31: exact while something is left, clamped once nothing is
      {{INT32_MIN, 0, 4, 2}, {INT32_MIN, 0, 4, 2}, {0, 0, 8, 8}, {0, 0, 8, 8}, true, {0, 0, 4, 2}, {0, 0, 4, 2}},
      {{INT32_MIN, 0, 4, 2}, {0, 0, 4, 2}, {0, 0, 8, 8}, {0, 0, 8, 8}, false, {0, 0, 4, 2}, {INT32_MAX, 0, 4, 2}},
  };
  for (const TCase& c : cases) {
    TRect dest = c.Dest, source = c.Source;
    EXPECT_EQ(ClipDrawRects(dest, source, c.DestBounds, c.SourceBounds), c.Result);
    EXPECT_EQ(dest, c.DestOut);
    EXPECT_EQ(source, c.SourceOut);
  }
}

// Every edge cut, normal and turned over both ways, with and without the
// colour key, with and without a clipper, from a rectangle in the middle
// of a larger source and from one reaching past the source surface.
TEST_F(SurfaceDrawTest, DrawShowsExactlyTheImageCutWhereTheSurfacesCutIt) {
  struct TPlace {
    int X, Y;
  } places[] = {{2, 1}, {-2, -1}, {5, 4}, {-3, 3}, {4, -2}, {7, 5}, {8, 0}, {9, 0}, {0, 6}, {-4, 0}, {0, -3}};
  const TRect rects[] = {Rect(3, 2, 7, 5), Rect(-2, 6, 3, 10)};
  TDirectDrawClipper* clipper = New<TDirectDrawClipper>(Draw.get());
  const TRect whole = Dest->GetClientRect();
  clipper->SetClipRects({&whole, 1});
  for (bool withClipper : {false, true}) {
    Dest->SetClipper(withClipper ? clipper : nullptr);
    ASSERT_EQ(Dest->HasClipper(), withClipper);
    for (const TRect& asked : rects) {
      for (int mirror = 0; mirror < 4; ++mirror) {
        const bool mirrorX = mirror & 1, mirrorY = mirror & 2;
        TRect given = asked;
        if (mirrorX) std::swap(given.Left, given.Right);
        if (mirrorY) std::swap(given.Top, given.Bottom);
        for (bool transparent : {false, true}) {
          for (const TPlace& p : places) {
            SCOPED_TRACE(testing::Message() << "at " << p.X << "," << p.Y << " from " << asked.Left << ","
                                            << asked.Top << " mirror " << mirror << " transparent " << transparent
                                            << " clipper " << withClipper);
            ASSERT_TRUE(Dest->Fill(kBackground));
            Dest->Draw(p.X, p.Y, given, Source, transparent);
            EXPECT_EQ(PixelsOf(Dest), Expected(p.X, p.Y, asked, mirrorX, mirrorY, transparent));
          }
        }
      }
    }
  }
  EXPECT_TRUE(Dest->HasClipper());
}

// Positions and rectangles whose sizes or cuts pass 32 bits land where
// exact arithmetic puts them, turned over or not.
TEST_F(SurfaceDrawTest, DrawPlacesRectanglesSpanningMoreThan32BitsExactly) {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const struct {
    std::int32_t X, Y;
    TRect Given;
  } cases[] = {
      {kMin, kMin, Rect(0, 0, 4, 4)},               // cut by more than 2^31
      {kMin, 0, Rect(2, 1, 6, 5)},
      {kMin + 2, 1, Rect(kMin, 0, kMax, 8)},        // 2^32 - 1 wide
      {-1, kMin + 1, Rect(0, kMin, 10, kMax)},      // 2^32 - 1 high
      {kMin + 2, kMin, Rect(kMin, kMin, kMax, kMax)},
      {-(kMax - 1) + 3, 0, Rect(kMax, 0, kMin, 8)},  // turned over left to right
      {0, -(kMax - 1) + 2, Rect(0, kMax, 10, kMin)},  // and top to bottom
      {3, 2, Rect(kMax, kMax, kMin, kMin)},
      {kMin, kMin, Rect(kMax, kMax, kMin, kMin)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.X << "," << c.Y << " from " << c.Given.Left << "," << c.Given.Top
                                    << "," << c.Given.Right << "," << c.Given.Bottom);
    const bool mirrorX = c.Given.Left > c.Given.Right, mirrorY = c.Given.Top > c.Given.Bottom;
    TRect asked = c.Given;
    if (mirrorX) std::swap(asked.Left, asked.Right);
    if (mirrorY) std::swap(asked.Top, asked.Bottom);
    ASSERT_TRUE(Dest->Fill(kBackground));
    Dest->Draw(c.X, c.Y, c.Given, Source, false);
    EXPECT_EQ(PixelsOf(Dest), Expected(c.X, c.Y, asked, mirrorX, mirrorY, false));
  }
}

TEST_F(SurfaceDrawTest, DrawFallsBackToBltOnceAClipperRefusesTheFastCopyAndRemembers) {
  const TRect asked = Rect(3, 2, 7, 5);
  // Without a clipper the fast copy does the work: its failure ends the draw.
  ASSERT_TRUE(Dest->Fill(kBackground));
  InjectFailure("IDirectDrawSurface::BltFast", DDERR_GENERIC);
  Dest->Draw(1, 1, asked, Source, false);
  EXPECT_EQ(Dest->QKResult(), DDERR_GENERIC);
  EXPECT_EQ(PixelsOf(Dest), std::vector<std::uint32_t>(kDestWidth * kDestHeight, kBackground));

  // A clipper attached behind the wrapper's back.
  TDirectDrawClipper* clipper = New<TDirectDrawClipper>(Draw.get());
  const TRect left = Rect(0, 0, 3, kDestHeight);
  clipper->SetClipRects({&left, 1});
  ASSERT_EQ(Dest->GetISurface()->SetClipper(clipper->GetIClipper()), DD_OK);
  ASSERT_FALSE(Dest->HasClipper());
  Dest->Draw(1, 1, asked, Source, false);
  EXPECT_EQ(Dest->QKResult(), DD_OK);
  EXPECT_TRUE(Dest->HasClipper());
  std::vector<std::uint32_t> expected = Expected(1, 1, asked, false, false, false);
  for (int y = 0; y < kDestHeight; ++y) {
    for (int x = 3; x < kDestWidth; ++x) expected[std::size_t(y * kDestWidth + x)] = kBackground;
  }
  EXPECT_EQ(PixelsOf(Dest), expected);

  // From now on Blt alone: a failing fast copy no longer matters.
  ASSERT_TRUE(Dest->Fill(kBackground));
  InjectFailure("IDirectDrawSurface::BltFast", DDERR_GENERIC);
  Dest->Draw(1, 1, asked, Source, false);
  EXPECT_EQ(Dest->QKResult(), DD_OK);
  EXPECT_EQ(PixelsOf(Dest), expected);
  ClearInjectedFailures();
}

TEST_F(SurfaceDrawTest, DrawWithoutASourceOrASurfaceDoesNothing) {
  ASSERT_TRUE(Dest->Fill(kBackground));
  Dest->Draw(0, 0, Rect(0, 0, 4, 4), nullptr, false);
  Dest->Draw(0, 0, Rect(4, 4, 0, 0), nullptr, true);
  EXPECT_EQ(PixelsOf(Dest), std::vector<std::uint32_t>(kDestWidth * kDestHeight, kBackground));
  TDirectDrawSurface* empty = New<TDirectDrawSurface>(Draw.get());
  empty->Draw(0, 0, Rect(0, 0, 4, 4), Source, false);
  Dest->Draw(0, 0, Rect(0, 0, 4, 4), empty, false);
  EXPECT_EQ(PixelsOf(Dest), std::vector<std::uint32_t>(kDestWidth * kDestHeight, kBackground));
}

int LiveClippers() {
  for (const auto& [kind, alive] : ComLiveObjects()) {
    if (std::string(kind) == "IDirectDrawClipper") return alive;
  }
  return 0;
}

TEST_F(SurfaceDrawTest, StretchDrawIsCutAtTheSurfacesEdgeThroughOneClipperOfItsOwn) {
  const TRect asked = Rect(3, 2, 7, 5);  // 4 x 3, drawn three times as large
  const TRect to = Rect(-2, -1, 10, 8);
  std::vector<std::uint32_t> expected(kDestWidth * kDestHeight);
  for (int y = 0; y < kDestHeight; ++y) {
    for (int x = 0; x < kDestWidth; ++x) {
      expected[std::size_t(y * kDestWidth + x)] = SourceValue(asked.Left + (x + 2) / 3, asked.Top + (y + 1) / 3);
    }
  }
  ASSERT_TRUE(Dest->Fill(kBackground));
  Dest->StretchDraw(to, asked, Source, false);
  EXPECT_EQ(Dest->QKResult(), DD_OK);
  EXPECT_EQ(PixelsOf(Dest), expected);
  // The clipper went back off the surface but stays made for the next time.
  IDirectDrawClipper* attached = nullptr;
  EXPECT_EQ(Dest->GetISurface()->GetClipper(&attached), DDERR_NOCLIPPERATTACHED);
  EXPECT_FALSE(Dest->HasClipper());
  EXPECT_EQ(LiveClippers(), 1);

  for (std::uint32_t& pixel : expected) {
    if (pixel == kKey) pixel = kBackground;
  }
  ASSERT_TRUE(Dest->Fill(kBackground));
  Dest->StretchDraw(to, asked, Source, true);
  EXPECT_EQ(PixelsOf(Dest), expected);
  EXPECT_EQ(LiveClippers(), 1);

  // A new surface interface forgets it.
  Dest->SetSize(4, 4);
  EXPECT_EQ(LiveClippers(), 0);
}

TEST_F(SurfaceDrawTest, StretchDrawNeedsASourceAndTwoRectanglesWithArea) {
  ASSERT_TRUE(Dest->Fill(kBackground));
  Dest->StretchDraw(Rect(0, 0, 4, 4), Rect(0, 0, 2, 2), nullptr, false);
  Dest->StretchDraw(Rect(0, 0, 0, 4), Rect(0, 0, 2, 2), Source, false);
  Dest->StretchDraw(Rect(0, 0, 4, 4), Rect(2, 0, 0, 2), Source, false);
  EXPECT_EQ(PixelsOf(Dest), std::vector<std::uint32_t>(kDestWidth * kDestHeight, kBackground));
  EXPECT_EQ(LiveClippers(), 0);
}

TEST_F(SurfaceDrawTest, FillsColourTheSurfaceOrTheRectangleCutToIt) {
  ASSERT_TRUE(Dest->Fill(0x123456));
  EXPECT_EQ(PixelsOf(Dest), std::vector<std::uint32_t>(kDestWidth * kDestHeight, 0x123456));

  EXPECT_TRUE(Dest->FillRect(Rect(-3, 4, 2, 100), 0xABCDEF));
  std::vector<std::uint32_t> expected(kDestWidth * kDestHeight, 0x123456);
  for (int y = 4; y < kDestHeight; ++y) {
    for (int x = 0; x < 2; ++x) expected[std::size_t(y * kDestWidth + x)] = 0xABCDEF;
  }
  EXPECT_EQ(PixelsOf(Dest), expected);

  InjectFailure("IDirectDrawSurface::Blt", DDERR_GENERIC, 100);
  EXPECT_FALSE(Dest->FillRect(Rect(kDestWidth, 0, kDestWidth + 4, 4), 0));  // wholly outside: no blit at all
  EXPECT_EQ(Dest->QKResult(), DD_OK);
  EXPECT_FALSE(Dest->FillRect(Rect(0, 0, 1, 1), 0));
  EXPECT_EQ(Dest->QKResult(), DDERR_GENERIC);
  EXPECT_FALSE(Dest->Fill(0));
  ClearInjectedFailures();
  EXPECT_EQ(PixelsOf(Dest), expected);

  TDirectDrawSurface* empty = New<TDirectDrawSurface>(Draw.get());
  EXPECT_FALSE(empty->Fill(0));
  EXPECT_FALSE(empty->FillRect(Rect(0, 0, 1, 1), 0));
}

}  // namespace
