// The blended 2D operations: where each destination pixel's texel comes
// from (hand-computed), what it becomes (the reference evaluator), and that
// no source position ever leaves the source rectangle or the surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "render/QKRender.h"
#include "render/tests/QKRGuardedMemory.h"
#include "render/tests/QKRReference.h"

namespace {

using qkguard::TPixelFormat;

// Pixels of a format over memory of the test's own, rows padded by 3 bytes.
struct TImage {
  // A seed fixes the starting state: two images of the same format, size and seed begin with the
  // same bytes, which the reference tests use to draw on one and compute the other.
  TImage(const TPixelFormat& format, std::int32_t width, std::int32_t height, std::uint32_t seed = 1)
      : Random(seed), Bytes(std::size_t(height) * Pitch(format, width)) {
    qkguard::FillRandom(Bytes.data(), Bytes.size(), Random);
    qkguard::MakeRecord(Record, format, width, height, Bytes.data(), Pitch(format, width), Random);
  }
  // The three spare bytes of each row hold random values that Fill and Set leave alone, so a
  // comparison of whole Bytes vectors also shows a write past the end of a row.
  static std::int32_t Pitch(const TPixelFormat& format, std::int32_t width) {
    return qkguard::RowBytes(format, width) + 3;
  }
  // Coordinates are not checked here; callers keep them inside the record's width and height.
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return qkref::ReadPixel(Record, x, y); }
  void Set(std::int32_t x, std::int32_t y, std::uint32_t value) { qkref::WritePixel(Record, x, y, value); }
  void Fill(std::uint32_t value) {
    for (std::int32_t y = 0; y < Record.Height; ++y)
      for (std::int32_t x = 0; x < Record.Width; ++x) Set(x, y, value);
  }

  std::mt19937 Random;
  std::vector<std::uint8_t> Bytes;
  // Refers to the memory owned by Bytes, so Bytes must not be resized. Returning an image by value
  // works because moving a vector keeps its buffer; a copied image would still refer to the pixels
  // of the one it was copied from.
  TQKR_Surface Record{};
};

// A 32-bit source whose texel names its column and row.
constexpr std::uint32_t kUntouched = 0x00FFFFFF;
// The column takes the low 12 bits and the row the bits above, so column 5 of row 3 is 0x3005.
// Both must stay below 4095: a larger column would run into the row, and column 4095 of row 4095
// would equal kUntouched.
std::uint32_t Code(std::int32_t col, std::int32_t row) { return std::uint32_t(row) << 12 | std::uint32_t(col); }
TImage CodedSource(std::int32_t width, std::int32_t height) {
  TImage image(qkguard::kRGB32, width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) image.Set(x, y, Code(x, y));
  return image;
}

// One drawing call of an operation with the blend, alpha and key given.
using TOperation = std::function<void(TQKR_Surface& dest, TQKR_Surface& src, TQKR_Blend blend, std::int32_t alpha,
                                      bool key, std::uint32_t keyValue)>;

// The ordering is there for std::set, which collects the texels seen in the quarter turn test;
// equality serves the expectations.
struct TTexel {
  std::int32_t Col, Row;
  friend bool operator==(const TTexel&, const TTexel&) = default;
  friend auto operator<=>(const TTexel&, const TTexel&) = default;
};
// Which texel each destination pixel shows: the operation run as a plain
// copy of a coded source onto an untouched 32-bit destination.
using TTexelMap = std::vector<std::optional<TTexel>>;
// The map is in row order, so pixel (x, y) is entry y * destWidth + x, and an entry without a
// value is a pixel the operation did not touch. Blend ONE1 with alpha 255 and no key lets the code
// of a texel arrive unchanged, and the two halves of Code are then taken apart again.
TTexelMap MapOf(const TOperation& operation, std::int32_t srcWidth, std::int32_t srcHeight, std::int32_t destWidth,
                std::int32_t destHeight) {
  TImage src = CodedSource(srcWidth, srcHeight), dest(qkguard::kRGB32, destWidth, destHeight);
  dest.Fill(kUntouched);
  operation(dest.Record, src.Record, QKR_BLEND_ONE1, 255, false, 0);
  TTexelMap map;
  for (std::int32_t y = 0; y < destHeight; ++y)
    for (std::int32_t x = 0; x < destWidth; ++x) {
      const std::uint32_t value = dest.At(x, y);
      if (value == kUntouched) map.emplace_back();
      else map.push_back(TTexel{std::int32_t(value & 0xFFF), std::int32_t(value >> 12)});
    }
  return map;
}

// GoogleTest builds a new fixture for each test, so the unit scope is opened before a test body
// runs and closed after it.
class Blend2DTest : public ::testing::Test {
protected:
  TUnitScope Units{&QKRenderUnit};
};

// ---- where texels land -------------------------------------------------

TEST_F(Blend2DTest, CopyClippedAtTheDestinationEdgesShowsTheSameTexelsAsUnclipped) {
  // 100 by 50 at (-20, -10) on 64 by 64: the visible part starts 20 and 10 texels in.
  const TTexelMap map = MapOf(
      [](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        qkrCopyRectBlend(d, s, Rect(-20, -10, 80, 40), Rect(0, 0, 100, 50), b, a, k, kv);
      },
      100, 50, 64, 64);
  // Source and destination rectangles are both 100 by 50, so the copy is unscaled: pixel (0, 0)
  // shows texel (20, 10) and pixel (63, 39) shows (83, 49). The rectangle ends at row 40, and the
  // rows from there down must stay untouched.
  for (std::int32_t y = 0; y < 64; ++y)
    for (std::int32_t x = 0; x < 64; ++x) {
      const auto& texel = map[std::size_t(y * 64 + x)];
      if (y >= 40) EXPECT_FALSE(texel) << x << "," << y;
      else EXPECT_EQ(texel, (TTexel{x + 20, y + 10})) << x << "," << y;
    }
}

// The expected texel is given as a function of the destination pixel, so each case covers scaling,
// the source offset and clipping together.
TEST_F(Blend2DTest, CopyScalesASourceRectangleInsideALargerSurface) {
  struct TCase {
    TRect Dest, Source;
    std::function<TTexel(std::int32_t, std::int32_t)> Texel;
  };
  // In the second case 12 by 8 texels cover 24 by 16 pixels, so each texel fills a 2 by 2 square:
  // pixel (13, 11) shows texel (5 + 3 / 2, 3 + 1 / 2), which is (6, 3). Its rectangle runs to 34
  // and 26 on a destination of 30 by 20, and clipping must not change the step.
  const TCase cases[] = {
      // 10 columns onto 3: StepU 218453 samples 0, 3 and 6.
      {Rect(0, 0, 3, 1), Rect(0, 0, 10, 1), [](std::int32_t x, std::int32_t) { return TTexel{3 * x, 0}; }},
      // Twice the size, from inside a 40 by 30 surface, reaching the destination's right and bottom edges.
      {Rect(10, 10, 34, 26), Rect(5, 3, 17, 11),
       [](std::int32_t x, std::int32_t y) { return TTexel{5 + (x - 10) / 2, 3 + (y - 10) / 2}; }},
      // The whole surface to the destination's top-left corner, halved.
      {Rect(0, 0, 20, 15), Rect(0, 0, 40, 30), [](std::int32_t x, std::int32_t y) { return TTexel{2 * x, 2 * y}; }},
  };
  for (const TCase& c : cases) {
    const TTexelMap map = MapOf(
        [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) { qkrCopyRectBlend(d, s, c.Dest, c.Source, b, a, k, kv); },
        40, 30, 30, 20);
    for (std::int32_t y = 0; y < 20; ++y)
      for (std::int32_t x = 0; x < 30; ++x) {
        // Rectangles are half open: the Left column and Top row belong to them, the Right column
        // and Bottom row do not.
        const bool inside = x >= c.Dest.Left && x < c.Dest.Right && y >= c.Dest.Top && y < c.Dest.Bottom;
        const auto& texel = map[std::size_t(y * 30 + x)];
        if (!inside) EXPECT_FALSE(texel) << x << "," << y;
        else EXPECT_EQ(texel, c.Texel(x, y)) << x << "," << y;
      }
  }
}

TEST_F(Blend2DTest, CopyDrawsNothingForABadSourceRectangleOrAnEmptyDestination) {
  // On a surface of 40 by 30 these are, in order, one column too wide, empty across, starting left
  // of the surface, and with the bottom above the top. Nothing is drawn for them, not even the
  // part that would lie on the surface.
  const TRect sources[] = {Rect(0, 0, 41, 30), Rect(5, 0, 5, 30), Rect(-1, 0, 10, 10), Rect(0, 2, 10, 1)};
  for (const TRect& source : sources) {
    const TTexelMap map = MapOf([&](auto& d, auto& s, auto b, auto a, auto k,
                                    auto kv) { qkrCopyRectBlend(d, s, Rect(0, 0, 8, 8), source, b, a, k, kv); },
                                40, 30, 8, 8);
    for (const auto& texel : map) EXPECT_FALSE(texel);
  }
  // An empty rectangle, one wholly left of the destination, and one that starts on the row just
  // below its last.
  const TRect dests[] = {Rect(4, 0, 4, 8), Rect(-30, 0, -1, 8), Rect(0, 8, 8, 20)};
  for (const TRect& destRect : dests) {
    const TTexelMap map = MapOf([&](auto& d, auto& s, auto b, auto a, auto k,
                                    auto kv) { qkrCopyRectBlend(d, s, destRect, Rect(0, 0, 8, 8), b, a, k, kv); },
                                40, 30, 8, 8);
    for (const auto& texel : map) EXPECT_FALSE(texel);
  }
}

TEST_F(Blend2DTest, WaveShiftsEachRowByTheRoundedSineAndKeepsThePhaseOverSkippedRows) {
  struct TCase {
    std::int32_t Y, Amp, Len, Ph;
    // The entry is indexed by destination row, not by row of the box. A row shifted entirely off
    // the destination has no value either, since nothing of it can be seen.
    std::vector<std::optional<std::int32_t>> Shifts;  // per destination row; none: nothing drawn
  };
  // Phases count 256 to a full turn, so Ph 32 is an eighth of a turn, and Len is the number of
  // rows in one wave: with Len 4 each row advances by 64. In the third case box row 0 is above the
  // destination, and destination row 1 shows box row 2, whose sine is 0 again; restarting the
  // phase at the first visible row would put the drawn row elsewhere.
  const TCase cases[] = {
      // Len 0: every row by Amp times the sine of Ph (10 * 0.7071 rounds to 7).
      {0, 10, 0, 32, {7, 7, 7, 7, std::nullopt, std::nullopt}},
      // A quarter turn a row: 0, 40 (off the destination), 0, -40 (off).
      {0, 40, 4, 0, {0, std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt}},
      // The box starts a row above the destination: its second row comes first.
      {-1, 40, 4, 0, {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // No amplitude.
      {2, 0, 3, 5, {std::nullopt, std::nullopt, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Amp);
    const TTexelMap map = MapOf(
        [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
          qkrDrawWaveXBlend(d, s, 4, c.Y, 8, 4, Rect(0, 0, 8, 4), c.Amp, c.Len, c.Ph, b, a, k, kv);
        },
        8, 4, 24, 6);
    for (std::int32_t y = 0; y < 6; ++y)
      for (std::int32_t x = 0; x < 24; ++x) {
        const auto& texel = map[std::size_t(y * 24 + x)];
        const auto& shift = c.Shifts[std::size_t(y)];
        // Undoes the box position 4 and the shift: with a shift of 7, texel column 0 is expected
        // at x = 11. The value -1 stands for a row without pixels and fails the range test below.
        const std::int32_t col = shift ? x - 4 - *shift : -1;
        if (col >= 0 && col < 8) EXPECT_EQ(texel, (TTexel{col, y - c.Y})) << x << "," << y;
        else EXPECT_FALSE(texel) << x << "," << y;
      }
  }
}

TEST_F(Blend2DTest, WaveClipsRowsAtTheDestinationsLeftAndRight) {
  // Shifts of -3 and +3 alternate (Amp 3, a half turn a row from a quarter).
  const TTexelMap map = MapOf(
      [](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        qkrDrawWaveXBlend(d, s, 1, 0, 8, 4, Rect(2, 1, 10, 5), 3, 2, 64, b, a, k, kv);
      },
      12, 6, 10, 4);
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 10; ++x) {
      // Even rows move right by 3, so x = 4 shows the first column and the last two fall off the
      // right edge. Odd rows move left by 3, so x = 0 already shows column 2, which is texel 4
      // because the source rectangle starts at 2.
      const std::int32_t col = x - 1 - (y % 2 ? -3 : 3);
      const auto& texel = map[std::size_t(y * 10 + x)];
      if (col >= 0 && col < 8) EXPECT_EQ(texel, (TTexel{2 + col, 1 + y})) << x << "," << y;
      else EXPECT_FALSE(texel) << x << "," << y;
    }
}

// Draws a 64 by 64 source unscaled on a 200 by 200 destination. The point (x, y) is where the
// middle of the box lands, as the centre 0.5, 0.5 is a fraction of the box, and angles count 256
// to a turn.
TTexelMap RotationMap(std::int32_t angle, std::int32_t x = 100, std::int32_t y = 100) {
  return MapOf(
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        qkrDrawRotateBlend(d, s, x, y, 64, 64, Rect(0, 0, 64, 64), 0.5, 0.5, angle, b, a, k, kv);
      },
      64, 64, 200, 200);
}

TEST_F(Blend2DTest, QuarterTurnsShowEverySourceTexelOnce) {
  struct TCase {
    std::int32_t Angle;
    std::function<TTexel(std::int32_t, std::int32_t)> Texel;  // of an image pixel
    std::int32_t Left, Top;                                    // the image's first column and row
  };
  // The first column or row moves by one when an axis runs backwards. At angle 64 the texel row is
  // 132 - x, which gives 64 at x = 68, one past the source, and 63 at x = 69; so the image covers
  // columns 69 to 132. The last case shows that an angle beyond a full turn wraps, 320 being the
  // same as 64.
  const TCase cases[] = {
      {0, [](std::int32_t x, std::int32_t y) { return TTexel{x - 68, y - 68}; }, 68, 68},
      {64, [](std::int32_t x, std::int32_t y) { return TTexel{y - 68, 132 - x}; }, 69, 68},
      {128, [](std::int32_t x, std::int32_t y) { return TTexel{132 - x, 132 - y}; }, 69, 69},
      {192, [](std::int32_t x, std::int32_t y) { return TTexel{132 - y, x - 68}; }, 68, 69},
      {256 + 64, [](std::int32_t x, std::int32_t y) { return TTexel{y - 68, 132 - x}; }, 69, 68},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Angle);
    const TTexelMap map = RotationMap(c.Angle);
    // The image has exactly 64 * 64 pixels, so as many different texels means that none is shown
    // twice and none is left out.
    std::set<TTexel> seen;
    for (std::int32_t y = 0; y < 200; ++y)
      for (std::int32_t x = 0; x < 200; ++x) {
        const auto& texel = map[std::size_t(y * 200 + x)];
        const bool inImage = x >= c.Left && x < c.Left + 64 && y >= c.Top && y < c.Top + 64;
        if (!inImage) {
          EXPECT_FALSE(texel) << x << "," << y;
          continue;
        }
        EXPECT_EQ(texel, c.Texel(x, y)) << x << "," << y;
        if (texel) seen.insert(*texel);
      }
    EXPECT_EQ(seen.size(), 64u * 64u);
  }
}

TEST_F(Blend2DTest, RotationAtTheDestinationEdgesShowsWhatTheUnclippedOneShows) {
  // Centred on the destination's corners: each quarter that remains is the
  // unclipped image's, moved.
  for (const std::int32_t angle : {0, 37, 64, 101, 128, 200}) {
    SCOPED_TRACE(angle);
    const TTexelMap whole = RotationMap(angle);
    // The four corners leave one quarter of the image each, and the last point cuts it at the left
    // and at the bottom.
    for (const auto& [px, py] : {std::pair{0, 0}, {200, 0}, {0, 200}, {200, 200}, {5, 190}}) {
      const TTexelMap moved = RotationMap(angle, px, py);
      for (std::int32_t y = 0; y < 200; ++y)
        for (std::int32_t x = 0; x < 200; ++x) {
          // The pixel of the unclipped image that matches (x, y) once the centre is moved back to
          // (100, 100): with the centre at (0, 0), pixel (10, 20) is compared with (110, 120).
          const std::int32_t wx = x - px + 100, wy = y - py + 100;
          // A pixel without a counterpart in the unclipped map cannot be compared. Nothing of the
          // image is lost by this: half the diagonal of 64 by 64 is about 45.3, so the whole image
          // lies between 54 and 146.
          if (wx < 0 || wy < 0 || wx >= 200 || wy >= 200) continue;
          // ASSERT ends the test at the first difference; with EXPECT one wrong step could report
          // thousands of pixels.
          ASSERT_EQ(moved[std::size_t(y * 200 + x)], whole[std::size_t(wy * 200 + wx)]) << x << "," << y;
        }
    }
  }
}

TEST_F(Blend2DTest, OddAnglesShowTheTexelUnderEachPixelOfTheTurnedImage) {
  for (const std::int32_t angle : {1, 13, 37, 77, 150, 211, 255, -9}) {
    SCOPED_TRACE(angle);
    const TTexelMap map = RotationMap(angle);
    // Converts 256 units a turn into radians; 64 gives a quarter turn, and a negative angle such
    // as -9 turns the other way.
    const double turn = angle * 2 * M_PI / 256;
    std::size_t drawn = 0;
    for (std::int32_t y = 0; y < 200; ++y)
      for (std::int32_t x = 0; x < 200; ++x) {
        // The point of the source under the pixel's top-left corner.
        const double dx = x - 100, dy = y - 100;
        // The turn is undone here: the pixel's offset from the centre is rotated back and added to
        // the source's middle, 32. At angle 64 the cosine is 0 and the sine 1, which leaves u = 32
        // + dy and v = 32 - dx, the mapping of the quarter turn test.
        const double u = 32 + dx * std::cos(turn) + dy * std::sin(turn);
        const double v = 32 - dx * std::sin(turn) + dy * std::cos(turn);
        const auto& texel = map[std::size_t(y * 200 + x)];
        if (texel) {
          ++drawn;
          // A texel number is the whole part of its position and so can be almost 1 below it; the
          // extra 0.01 leaves room for rounding in the steps.
          EXPECT_NEAR(texel->Col, u, 1.01) << x << "," << y;
          EXPECT_NEAR(texel->Row, v, 1.01) << x << "," << y;
        } else {
          // A pixel may be missing only when its point is within 1.01 of the source's border,
          // 62.99 being 64 - 1.01. Further inside, a gap is an error.
          EXPECT_FALSE(u > 1.01 && u < 62.99 && v > 1.01 && v < 62.99) << "missing " << x << "," << y;
        }
      }
    // Turning keeps the area, so about 4096 pixels are expected; the tolerance of 256 is one pixel
    // for each texel along the four sides.
    EXPECT_NEAR(double(drawn), 64.0 * 64.0, 64.0 * 4);
  }
}

TEST_F(Blend2DTest, AQuarterTurnWithNoColumnStepDrawsNoColumnLeftOfTheSourceRectangle) {
  const TTexelMap map = MapOf(
      [](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // At a quarter turn the source column depends on the destination row alone and stays the
        // same along a row. The rectangle lies 8 texels inside a 32 by 32 surface, so a column 7
        // would be readable memory and give a valid code; only the comparison with the rectangle
        // can reveal it.
        qkrDrawRotateBlend(d, s, 20, 20, 16, 16, Rect(8, 8, 24, 24), 0.5, 0.5, 64, b, a, k, kv);
      },
      32, 32, 40, 40);
  std::size_t drawn = 0;
  for (const auto& texel : map) {
    if (!texel) continue;
    ++drawn;
    EXPECT_TRUE(texel->Col >= 8 && texel->Col < 24 && texel->Row >= 8 && texel->Row < 24);
  }
  // The 16 by 16 box is unscaled, so 256 pixels also shows that the limits on the source cut off
  // none of the image.
  EXPECT_EQ(drawn, 256u);
}

// A turn by 0 about the box's top-left corner is the copy of the same
// rectangles, whether the scale is exact or not: the box bounds the pixels,
// although truncated steps still find the source's last texel past it.
TEST_F(Blend2DTest, ATurnBy0IsTheCopyOfTheSameRectangles) {
  // X and Y are the box's top-left corner here, because the calls pass 0, 0 as the centre. Pixels
  // is Width times Height, and each box fits entirely on the 24 by 16 destination.
  const struct {
    std::int32_t X, Y, Width, Height;
    TRect Source;
    std::size_t Pixels;
  } cases[] = {
      {2, 3, 3, 3, Rect(0, 0, 10, 10), 9},     // 10 texels onto 3 pixels: steps of 3.33
      {2, 3, 7, 4, Rect(0, 0, 10, 10), 28},    // 1.43 across, exactly 2.5 down
      {1, 1, 20, 10, Rect(0, 0, 10, 10), 200}, // exact scales
      {4, 2, 5, 5, Rect(0, 0, 10, 10), 25},
      {0, 0, 13, 6, Rect(3, 2, 10, 9), 78},    // from inside the source
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
    const TTexelMap turned = MapOf(
        [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
          qkrDrawRotateBlend(d, s, c.X, c.Y, c.Width, c.Height, c.Source, 0, 0, 0, b, a, k, kv);
        },
        10, 10, 24, 16);
    const TTexelMap copied = MapOf(
        [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
          qkrCopyRectBlend(d, s, Rect(c.X, c.Y, c.X + c.Width, c.Y + c.Height), c.Source, b, a, k, kv);
        },
        10, 10, 24, 16);
    EXPECT_EQ(turned, copied);
    // Two empty maps would be equal as well, so the number of drawn pixels is checked on its own.
    EXPECT_EQ(std::size_t(std::count_if(turned.begin(), turned.end(), [](const auto& t) { return t.has_value(); })),
              c.Pixels);
  }
}

TEST_F(Blend2DTest, RotationRefusesNonFiniteAndHugeCentres) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Besides the values that are not finite, 1e300 and -1e19 are finite numbers that no 64-bit
  // integer can hold. Each bad value is tried in one coordinate while the other stays at 0.5, so
  // both coordinates are covered.
  for (const auto& centre : {std::pair{nan, 0.5}, {0.5, nan}, {inf, 0.5}, {0.5, -inf}, {1e300, 0.5}, {0.5, -1e19}}) {
    const double cx = centre.first, cy = centre.second;
    const TTexelMap map = MapOf(
        [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
          qkrDrawRotateBlend(d, s, 10, 10, 16, 16, Rect(0, 0, 16, 16), cx, cy, 30, b, a, k, kv);
        },
        16, 16, 32, 32);
    for (const auto& texel : map) EXPECT_FALSE(texel) << cx << "," << cy;
  }
  // A far but finite centre moves the image off the destination: nothing,
  // and no wrapped coordinate brings it back.
  const TTexelMap far = MapOf(
      [](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // The centre is in units of the box, so 2.0e8 boxes of 16 pixels are 3.2e9 pixels, more
        // than 32 bits with a sign can hold.
        qkrDrawRotateBlend(d, s, 10, 10, 16, 16, Rect(0, 0, 16, 16), 2.0e8, -3.0e8, 30, b, a, k, kv);
      },
      16, 16, 32, 32);
  for (const auto& texel : far) EXPECT_FALSE(texel);
}

TEST_F(Blend2DTest, ExtremeSizesAndPositionsNeverWrapIntoTheImage) {
  // Positions and scales whose 32-bit products overflow: what is drawn is
  // what the exact arithmetic gives, or nothing.
  const std::int32_t big = std::numeric_limits<std::int32_t>::max(), low = std::numeric_limits<std::int32_t>::min();
  // The first entry is used again after the loop by its index, so it has to stay in front.
  const TOperation operations[] = {
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // The rectangle is 2^32 - 1 pixels wide and high, a size that does not fit the signed type
        // of its own corners.
        qkrCopyRectBlend(d, s, Rect(low, low, big, big), Rect(0, 0, 16, 16), b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // 262144 columns lie left of the destination; in 16.16 that distance is 2^34, beyond 32
        // bits, although the rectangle itself looks harmless.
        qkrCopyRectBlend(d, s, Rect(-65536 * 4, 0, 8, 8), Rect(0, 0, 16, 16), b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // The top plus the height is -1, so the box ends above the first row, while amplitude and
        // phase are at the largest value.
        qkrDrawWaveXBlend(d, s, 0, low, 8, big, Rect(0, 0, 16, 16), big, 1, big, b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // The left edge plus the width overflows 32 bits, and the amplitude is the one value whose
        // negation does not fit either.
        qkrDrawWaveXBlend(d, s, big, 0, big, 8, Rect(0, 0, 16, 16), low, 3, 0, b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        qkrDrawRotateBlend(d, s, low, big, 1, 1, Rect(0, 0, 16, 16), 0.5, 0.5, 17, b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // The lowest 32-bit integer is a multiple of 256, so this angle is a turn by 0 of an
        // enormous box.
        qkrDrawRotateBlend(d, s, 16, 16, big, big, Rect(0, 0, 16, 16), 0.5, 0.5, low, b, a, k, kv);
      },
      [&](auto& d, auto& s, auto b, auto a, auto k, auto kv) {
        // A negative height together with a centre a billion boxes away.
        qkrDrawRotateBlend(d, s, 16, 16, 1, -1, Rect(0, 0, 16, 16), 1e9, -1e9, 99, b, a, k, kv);
      },
  };
  for (const TOperation& operation : operations) {
    const TTexelMap map = MapOf(operation, 16, 16, 32, 32);
    for (const auto& texel : map) {
      // An untouched pixel is always accepted here; a drawn one must name a texel of the 16 by 16
      // source. The upper limits suffice, as MapOf's decoding cannot produce negative numbers for
      // 24-bit codes.
      if (texel) {
        EXPECT_TRUE(texel->Col < 16 && texel->Row < 16);
      }
    }
  }
  // A quarter of the enormous box lands on the destination, unscaled: the
  // step is 16 * 65536 / (2^32 - 1), 0 in 16.16, so every pixel shows texel 0.
  const TTexelMap huge = MapOf(operations[0], 16, 16, 32, 32);
  for (const auto& texel : huge) EXPECT_EQ(texel, (TTexel{0, 0}));
}

// Sources of 32768 texels and more: positions past 2^31 as the machine's
// unsigned coordinates, and nothing beyond what they reach.
TEST_F(Blend2DTest, WideSourcesAreAddressedExactly) {
  // Wider than the 4096 columns that Code can name, so this test writes its own values: each texel
  // holds its column plus 1, and the largest, 70000, is still far from kUntouched.
  const std::int32_t width = 70000;
  TImage src(qkguard::kRGB32, width, 1), dest(qkguard::kRGB32, 4, 1);
  for (std::int32_t x = 0; x < width; ++x) src.Set(x, 0, std::uint32_t(x + 1));
  struct TCase {
    std::int32_t Left;
    std::vector<std::uint32_t> Expected;
  };
  // A column is held in 16.16, so column 32768 is 2^31 and column 65535 is the last one whose
  // position fits 32 unsigned bits. The last case would need column 65536 for its fourth pixel,
  // and the whole call then draws nothing instead of the three columns it could reach.
  const TCase cases[] = {
      {32766, {32767, 32768, 32769, 32770}},   // across 2^31
      {65532, {65533, 65534, 65535, 65536}},   // the last columns the machine reaches
      {65533, {kUntouched, kUntouched, kUntouched, kUntouched}},  // one beyond: nothing
  };
  for (const TCase& c : cases) {
    dest.Fill(kUntouched);
    qkrCopyRectBlend(dest.Record, src.Record, Rect(0, 0, 4, 1), Rect(c.Left, 0, c.Left + 4, 1), QKR_BLEND_ONE1, 255,
                     false, 0);
    for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(dest.At(x, 0), c.Expected[std::size_t(x)]) << c.Left << " " << x;
  }
  // Scaled: 40000 texels onto 4 pixels step 10000 texels (655360000 in 16.16).
  dest.Fill(kUntouched);
  qkrCopyRectBlend(dest.Record, src.Record, Rect(0, 0, 4, 1), Rect(20000, 0, 60000, 1), QKR_BLEND_ONE1, 255, false, 0);
  // The four pixels show columns 20000, 30000, 40000 and 50000, each stored as one more. The last
  // position sampled stays below 65536, as the rule above requires.
  for (std::int32_t x = 0; x < 4; ++x) EXPECT_EQ(dest.At(x, 0), std::uint32_t(20000 + 10000 * x + 1));
}

// ---- what the pixels become --------------------------------------------

TEST_F(Blend2DTest, FillsCombineTheColourInsideTheClippedRectangle) {
  TImage dest(qkguard::kARGB32, 8, 6);
  dest.Fill(0x11223344);
  // COLORREF order: 0x80FF0000 is blue 255, alpha 128.
  qkrFillRectColorBlend(dest.Record, Rect(-2, 4, 3, 9), QKR_BLEND_ONE1, 0x80FF0000);
  qkrFillRectColorBlend(dest.Record, Rect(-9, 0, 0, 6), QKR_BLEND_ONE1, 0x80FF0000);  // left of it: nothing
  // In COLORREF order 0x00010203 is red 3, green 2 and blue 1. Added to 0x11223344 this gives red
  // 0x25, green 0x35 and blue 0x45, with alpha still 0x11, hence 0x11253545 below.
  qkrFillRectColorBlend(dest.Record, Rect(6, 0, 20, 2), QKR_BLEND_ONE1_ADD_ONE2, 0x00010203);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 8; ++x) {
      // The two visible fills do not overlap, so their order does not matter and at most one of
      // the conditions replaces the background.
      std::uint32_t expected = 0x11223344;
      if (x < 3 && y >= 4) expected = 0x800000FF;
      if (x >= 6 && y < 2) expected = 0x11253545;
      EXPECT_EQ(dest.At(x, y), expected) << x << "," << y;
    }
}

TEST_F(Blend2DTest, FillAlphaMatchesTheReferenceOnEveryDepth) {
  for (const TPixelFormat& format : {qkguard::kI8, qkguard::kRGB565, qkguard::kRGB24, qkguard::kRGB32}) {
    SCOPED_TRACE(format.Name);
    // The same seed gives both images the same starting bytes, which the blend needs because it
    // reads the destination.
    TImage dest(format, 9, 5, 7), expected(format, 9, 5, 7);
    expected.Record.Palette[0] = dest.Record.Palette[0];
    // The reference must blend with the same colours as the drawing call, so the expected image
    // takes over the palette.
    std::copy(std::begin(dest.Record.Palette), std::end(dest.Record.Palette), std::begin(expected.Record.Palette));
    qkrFillRectColorBlend(dest.Record, Rect(1, 1, 20, 4), QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 0x80336699);
    TOwned<TQKRMachine> m = NewOwned<TQKRMachine>();
    m->Dest = &expected.Record;
    // The same colour as the fill above, written by channel: 0x80336699 in COLORREF order is alpha
    // 0x80, blue 0x33, green 0x66 and red 0x99.
    TQKRNode* root = m->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, m->CreateConstantNode(0x99, 0x66, 0x33, 0x80),
                                        m->CreateNode(QKR_NODEKIND_DEST));
    // The results are compared byte for byte, so the reference takes its form from MMXSupported
    // and not from a fixed choice.
    qkref::TQKRReference reference(*m, root, MMXSupported ? qkref::TQKRForm::MMX : qkref::TQKRForm::Plain,
                                   expected.Record);
    for (std::int32_t y = 1; y < 4; ++y) {
      // The rectangle from column 1 to 20 is cut at the width of 9, which leaves columns 1 to 8, a
      // run of 8 pixels on rows 1 to 3. X is set again for each row.
      reference.X = 1, reference.Y = y;
      reference.Run(8);
    }
    // Comparing all bytes also covers the pixels around the rectangle and the padding, which must
    // be as the seed left them.
    EXPECT_EQ(dest.Bytes, expected.Bytes);
  }
}

struct TNamedOperation {
  const char* Name;
  TOperation Draw;
};

// On a 20 by 14 destination from 16 by 12 texels, each reaching past edges.
const TNamedOperation kOperations[] = {
    {"copy", [](auto& d, auto& s, auto b, auto a, auto k,
                auto kv) { qkrCopyRectBlend(d, s, Rect(-3, -2, 19, 15), Rect(2, 1, 14, 11), b, a, k, kv); }},
    {"wave", [](auto& d, auto& s, auto b, auto a, auto k,
                auto kv) { qkrDrawWaveXBlend(d, s, 2, -1, 17, 13, Rect(0, 0, 16, 12), 6, 7, 3, b, a, k, kv); }},
    {"rotate 37", [](auto& d, auto& s, auto b, auto a, auto k,
                     auto kv) { qkrDrawRotateBlend(d, s, 10, 7, 20, 14, Rect(1, 1, 15, 11), 0.4, 0.6, 37, b, a, k, kv); }},
    {"rotate 192", [](auto& d, auto& s, auto b, auto a, auto k,
                      auto kv) { qkrDrawRotateBlend(d, s, 18, 2, 12, 12, Rect(0, 0, 16, 12), 0.5, 0.5, 192, b, a, k, kv); }},
};

// Every operation, blend and depth, keyed and not: each pixel the texel map
// names becomes the reference's blend of that texel with what it held; all
// others stay as they were.
TEST_F(Blend2DTest, EveryPixelIsTheReferenceBlendOfItsTexel) {
  const TPixelFormat formats[] = {qkguard::kI8, qkguard::kRGB565, qkguard::kRGB24, qkguard::kRGB32, qkguard::kARGB32};
  const TQKR_Blend blends[] = {QKR_BLEND_ONE1, QKR_BLEND_ONE1_ADD_ONE2, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2,
                               QKR_BLEND_ONE2_SUB_SRCALPHA1, QKR_BLEND_SRCALPHA1_ADD_ONE2};
  const qkref::TQKRForm form = MMXSupported ? qkref::TQKRForm::MMX : qkref::TQKRForm::Plain;
  for (const TNamedOperation& operation : kOperations) {
    // The map depends on the geometry alone, so one per operation serves all formats and blends.
    // Its sizes must be those of the images below. It is taken without a key, so keyed texels are
    // in it too, and leaving them out is up to the reference.
    const TTexelMap map = MapOf(operation.Draw, 16, 12, 20, 14);
    for (const TPixelFormat& format : formats)
      for (const TQKR_Blend blend : blends)
        for (const bool keyed : {false, true}) {
          SCOPED_TRACE(testing::Message() << operation.Name << " " << format.Name << " blend " << int(blend)
                                          << (keyed ? " keyed" : ""));
          // The destination and the expected image share seed 5, so pixels that no texel reaches
          // agree from the start.
          TImage src(format, 16, 12, 3), dest(format, 20, 14, 5), expected(format, 20, 14, 5);
          TQKRTextureSlot keySlot{};
          keySlot.Surface = &src.Record;
          // The key is read from texel (5, 4), given in 16.16, so a keyed run is certain to have a
          // texel that matches. The loop below copies that texel to columns 0, 3, 6, 9, 12 and 15
          // of the row.
          const std::uint32_t key = qkguard::KeyOfTexelAt(keySlot, 5 << 16, 4 << 16);
          for (std::int32_t x = 0; x < 16; x += 3) src.Set(x, 4, src.At(5, 4));  // more keyed texels
          operation.Draw(dest.Record, src.Record, blend, 100, keyed, key);

          TOwned<TQKRMachine> m = NewOwned<TQKRMachine>();
          m->Dest = &expected.Record;
          TQKRTextureSlot& slot = m->TextureSlots[0];
          slot.Surface = &src.Record;
          slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
          slot.ColorKeyEnable = keyed;
          slot.ColorKey = key;
          // Matches the alpha of 100 passed to the drawing call, here scaled by 256.
          slot.Defaults.fill(100 * 256);
          TQKRNode* root = m->CreateBlendNode(blend, m->CreateTextureNode(0), m->CreateNode(QKR_NODEKIND_DEST));
          qkref::TQKRReference reference(*m, root, form, expected.Record);
          std::size_t drawn = 0;
          for (std::int32_t y = 0; y < 14; ++y)
            for (std::int32_t x = 0; x < 20; ++x) {
              const auto& texel = map[std::size_t(y * 20 + x)];
              if (!texel) continue;
              ++drawn;
              reference.X = x, reference.Y = y;
              // Adding 0x8000 aims at the middle of the texel: column 5 becomes 0x58000, which is
              // 5.5, so the position does not sit on a border between texels.
              reference.TextureSlots[0].U = texel->Col << 16 | 0x8000;
              reference.TextureSlots[0].V = texel->Row << 16 | 0x8000;
              // One pixel at a time, because the position is set from the map for each pixel; the
              // reference thus checks the blend without depending on any stepping through the
              // source.
              reference.Run(1);
            }
          // Guards against a geometry that draws almost nothing, for which the comparison would
          // pass without testing much.
          ASSERT_GT(drawn, 50u);
          ASSERT_EQ(dest.Bytes, expected.Bytes);
        }
  }
}

// ---- safety --------------------------------------------------------------

// A source between PROT_NONE pages whose texels outside the source rectangle
// carry a marker: many operations with random geometry must neither fault
// nor show the marker.
TEST_F(Blend2DTest, NoOperationReadsOutsideTheSourceRectangleOrSurface) {
  // A fixed seed repeats the same sequence of random numbers in each run.
  std::mt19937 random(2024);
  const TPixelFormat formats[] = {qkguard::kI8, qkguard::kRGB565, qkguard::kRGB24, qkguard::kRGB32};
  // One marker per entry of formats, in the same order and within the pixel size of that format.
  const std::uint32_t markers[] = {0xEE, 0xF81F, 0xFF00FF, 0xFF00FF};
  for (std::size_t f = 0; f < std::size(formats); ++f) {
    const TPixelFormat& format = formats[f];
    SCOPED_TRACE(format.Name);
    // The pixels are placed against one end of the guarded pages and then the other, so that reads
    // past the last byte and reads before the first are both caught.
    for (const auto edge : {qkguard::TGuardedPages::TEdge::Last, qkguard::TGuardedPages::TEdge::First}) {
      for (int trial = 0; trial < 60; ++trial) {
        const std::int32_t width = 1 + std::int32_t(random() % 40), height = 1 + std::int32_t(random() % 30);
        TRect inner = Rect(0, 0, width, height);
        // Every third trial uses the whole surface, where a stray read meets the guard pages; the
        // others use a smaller rectangle, where it finds a marker.
        if (trial % 3) {
          inner.Left = std::int32_t(random() % width), inner.Top = std::int32_t(random() % height);
          // Gives at least one column and does not pass the surface: with width 10 and Left 7 the
          // remainder is 0 to 2, so Right is 8 to 10. Bottom is found in the same way.
          inner.Right = inner.Left + 1 + std::int32_t(random() % (width - inner.Left));
          inner.Bottom = inner.Top + 1 + std::int32_t(random() % (height - inner.Top));
        }
        // Unlike TImage this adds no padding, so the last pixel's bytes can lie directly against
        // the protected page.
        const std::int32_t rowBytes = qkguard::RowBytes(format, width);
        qkguard::TGuardedPages pages(std::size_t(height - 1) * rowBytes + rowBytes, edge);
        TQKR_Surface src{};
        qkguard::MakeRecord(src, format, width, height, pages.Data(), rowBytes, random);
        for (std::int32_t y = 0; y < height; ++y)
          for (std::int32_t x = 0; x < width; ++x) {
            const bool in = x >= inner.Left && x < inner.Right && y >= inner.Top && y < inner.Bottom;
            // Inside texels run from 1 to the marker less 1, so none of them can be mistaken for
            // the marker.
            qkref::WritePixel(src, x, y, in ? 1 + random() % (markers[f] - 1) : markers[f]);
          }
        // This has to follow the loop that writes the texels; from here on a write to the source
        // faults as well.
        pages.MakeReadOnly();
        TImage dest(format, 48, 40, trial);
        // The random bytes of a new image could contain the marker by chance, so they are cleared
        // first.
        dest.Fill(0);
        // Sizes start at -8, so empty and negative boxes occur among the draws, and angles go
        // beyond a full turn both ways.
        std::uniform_int_distribution<std::int32_t> position(-60, 100), size(-8, 90), angle(-300, 300);
        for (int draw = 0; draw < 12; ++draw) {
          const std::int32_t x = position(random), y = position(random), w = size(random), h = size(random);
          // Centres outside 0 to 1 lie outside the box, so the image swings around a point it does
          // not contain.
          const double cx = std::uniform_real_distribution<double>(-1.5, 2.5)(random);
          const double cy = std::uniform_real_distribution<double>(-1.5, 2.5)(random);
          switch (draw % 3) {
          case 0: qkrCopyRectBlend(dest.Record, src, Rect(x, y, x + w, y + h), inner, QKR_BLEND_ONE1, 255, false, 0); break;
          case 1:
            qkrDrawWaveXBlend(dest.Record, src, x, y, w, h, inner, size(random), size(random), angle(random),
                              QKR_BLEND_ONE1, 255, false, 0);
            break;
          default:
            qkrDrawRotateBlend(dest.Record, src, x, y, w, h, inner, cx, cy, angle(random), QKR_BLEND_ONE1, 255, false,
                               0);
          }
        }
        // Checked after all twelve draws, four of each operation. The blend is a plain copy
        // between images of the same format, and the destination began at 0, which is no marker.
        for (std::int32_t y = 0; y < 40; ++y)
          for (std::int32_t x = 0; x < 48; ++x) ASSERT_NE(dest.At(x, y), markers[f]) << x << "," << y;
      }
    }
  }
}

}  // namespace
