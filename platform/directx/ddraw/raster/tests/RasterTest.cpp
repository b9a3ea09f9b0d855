// The triangle rasteriser: which pixels a triangle covers (pixel centres,
// the top-left rule, shared edges), the primitives' vertex orders and
// culling, flat and Gouraud colour, textures, the depth test, the target's
// formats, the clip, and coordinates that are no coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/directx/ddraw/raster/Raster.h"
#include "platform/win32/BitmapCodec.h"

namespace {

using qk_raster::ClearDepth;
using qk_raster::DrawTriangles;
using qk_raster::TCompare;
using qk_raster::TCull;
using qk_raster::TDepthBuffer;
using qk_raster::TPrimitive;
using qk_raster::TShade;
using qk_raster::TStates;
using qk_raster::TTextureBlend;
using qk_raster::TVertex;

// The colour V and Quad give by default. Mask only tells zero from nonzero, so any drawn pixel has
// to hold a value other than 0, and white does in each target format used here.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Differs from 0x00 and 0xFF, the bytes that clearing and white drawing leave, so a stray write of
// either one shows up.
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::size_t kGuard = 64;  // bytes before and after the pixel memory
// An odd number, so rows are neither packed nor aligned: a depth row of 2 values at 16 bits takes
// 4 bytes and has a pitch of 9. Stepping by the width instead of the pitch would land in the
// padding.
constexpr std::int32_t kRowPad = 5;  // bytes past each row's pixels

// Pixel memory set to 0, inside guard bytes that drawing must leave alone.
class TTarget {
public:
  // Three masks select a 16-bit layout such as 5-6-5. With the red mask 0, as in the default, all
  // three are ignored and the surface keeps the masks it was built with.
  TTarget(std::int32_t width, std::int32_t height, int bits = 32, std::array<std::uint32_t, 3> masks = {})
      : FRowBytes(qk_bitmap::RowBytes(width, bits)) {
    const std::int32_t pitch = std::int32_t(FRowBytes) + kRowPad;
    // The block holds the front guard, then `height` rows of pixels and padding, then the back
    // guard. All of it starts as guard bytes; the loop at the end of the constructor then zeroes
    // the pixel bytes alone.
    FBytes.assign(kGuard + std::size_t(pitch) * height + kGuard, kGuardByte);
    // From here on the surface points into FBytes, so the vector must not be resized or reassigned
    // while the target lives.
    FSurface.TopRow = FBytes.data() + kGuard;
    FSurface.Width = width, FSurface.Height = height, FSurface.Pitch = pitch, FSurface.BitCount = bits;
    if (masks[0]) FSurface.RedMask = masks[0], FSurface.GreenMask = masks[1], FSurface.BlueMask = masks[2];
    for (std::int32_t y = 0; y < height; ++y) std::fill_n(FSurface.Row(y), FRowBytes, 0);
  }
  // A copy's FSurface would still point into the pixel and palette memory of the object it was
  // copied from, so copying is ruled out.
  TTarget(const TTarget&) = delete;
  TTarget& operator=(const TTarget&) = delete;

  // The surface only borrows its palette. Moving the colours into FColors first keeps them alive
  // as long as the target, and the pointer and count are taken after the move because they must
  // describe the stored vector.
  void SetPalette(std::vector<RGBQUAD> colors) {
    FColors = std::move(colors);
    FSurface.Colors = FColors.data(), FSurface.ColorCount = int(FColors.size());
  }
  const qk_pixel::TSurface& Surface() const { return FSurface; }
  // Gives the raw value in the target's own format, not a colour: an index for an 8-bit target,
  // 0xFC08 for a 5-6-5 one. Tests on such targets must compare raw values.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const { return qk_pixel::ReadPixel(FSurface, x, y); }
  // Stores `rgb` as a raw value without converting it. For 32-bit targets that is the colour
  // itself; the key tests pass 5-6-5 and 1-5-5-5 values here.
  void Set(std::int32_t x, std::int32_t y, std::uint32_t rgb) { qk_pixel::WritePixel(FSurface, x, y, rgb); }

  // True when no byte outside the pixels changed.
  bool GuardIntact() const {
    // One flag per byte of the block, set for the bytes that belong to pixels. Whatever stays
    // unset is front guard, back guard or row padding and must still hold kGuardByte.
    std::vector<bool> pixel(FBytes.size());
    for (std::int32_t y = 0; y < FSurface.Height; ++y) {
      const std::size_t start = std::size_t(FSurface.Row(y) - FBytes.data());
      std::fill_n(pixel.begin() + std::ptrdiff_t(start), FRowBytes, true);
    }
    for (std::size_t i = 0; i < FBytes.size(); ++i) {
      if (!pixel[i] && FBytes[i] != kGuardByte) return false;
    }
    return true;
  }

private:
  std::size_t FRowBytes;
  std::vector<std::uint8_t> FBytes;
  std::vector<RGBQUAD> FColors;
  // Points into FBytes and, once a palette is set, into FColors.
  qk_pixel::TSurface FSurface;
};

// A depth buffer of 16, 24 or 32 bits, its rows padded with guard bytes.
class TDepth {
public:
  // A row takes exactly width * bits / 8 bytes: 9 values at 24 bits make 27 bytes and, with the
  // padding, a pitch of 32. Unlike TTarget there is no guard before the first row; the padding is
  // the only part checked.
  TDepth(std::int32_t width, std::int32_t height, int bits) : FRowBytes(std::size_t(width) * bits / 8) {
    FBuffer.Width = width, FBuffer.Height = height, FBuffer.BitCount = bits;
    FBuffer.Pitch = std::int32_t(FRowBytes) + kRowPad;
    // The depths themselves start as guard bytes too, not as 0 or the farthest value, so a test
    // whose result depends on stored depths has to call ClearDepth first.
    FBytes.assign(std::size_t(FBuffer.Pitch) * height, kGuardByte);
    FBuffer.TopRow = FBytes.data();
  }
  const TDepthBuffer& Buffer() const { return FBuffer; }
  // Returns the stored whole number, not a depth from 0 to 1: 0.5 in a 16-bit buffer reads back as
  // 32768.
  std::uint32_t Value(std::int32_t x, std::int32_t y) const {
    return qk_bitmap::ReadPixel(FBuffer.TopRow + std::ptrdiff_t(y) * FBuffer.Pitch, x, FBuffer.BitCount);
  }
  bool PaddingIntact() const {
    for (std::size_t i = 0; i < FBytes.size(); ++i) {
      // The remainder by the pitch is the byte's column in its row; columns from FRowBytes on are
      // padding.
      if (i % std::size_t(FBuffer.Pitch) >= FRowBytes && FBytes[i] != kGuardByte) return false;
    }
    return true;
  }

private:
  std::size_t FRowBytes;
  std::vector<std::uint8_t> FBytes;
  TDepthBuffer FBuffer;
};

// The reciprocal w is fixed at 1 and specular at 0. The rasteriser reads neither, as its
// interpolation is affine, so no test loses anything by it.
TVertex V(float x, float y, std::uint32_t color = kWhite, float z = 0, float u = 0, float v = 0) {
  return {x, y, z, 1, color, 0, u, v};
}

// Two clockwise triangles covering the rectangle, texture coordinates
// running from (u0, v0) at the top left to (u1, v1) at the bottom right.
std::vector<TVertex> Quad(float left, float top, float right, float bottom, std::uint32_t color = kWhite, float z = 0,
                          float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
  const TVertex tl = V(left, top, color, z, u0, v0), tr = V(right, top, color, z, u1, v0);
  const TVertex bl = V(left, bottom, color, z, u0, v1), br = V(right, bottom, color, z, u1, v1);
  // Both triangles run clockwise and share the diagonal from the top right to the bottom left. A
  // quad therefore also survives the default culling, and its pixels on the diagonal must come
  // from exactly one of the two.
  return {tl, tr, bl, tr, br, bl};
}

// The default states cull counter-clockwise triangles, which would make the tests that pass
// vertices in any order see empty targets.
TStates NoCull() {
  TStates states;
  states.Cull = TCull::None;
  return states;
}

// The clip is the whole target, so tests of other clips call DrawTriangles themselves. With
// `depth` left out, states that ask for the depth test draw without one.
void Draw(TTarget& target, const std::vector<TVertex>& vertices, const TStates& states = NoCull(),
          TPrimitive primitive = TPrimitive::TriangleList, const TDepthBuffer* depth = nullptr) {
  const TRect all = Rect(0, 0, target.Surface().Width, target.Surface().Height);
  DrawTriangles(target.Surface(), depth, states, primitive, vertices.data(), vertices.size(), all);
}

// The target as rows of '#' (drawn) and '.' (0).
std::string Mask(const TTarget& target) {
  std::string rows;
  for (std::int32_t y = 0; y < target.Surface().Height; ++y) {
    // Looks at the raw value, so black drawn on the zeroed target would count as not drawn.
    // Callers need a colour that is not 0.
    for (std::int32_t x = 0; x < target.Surface().Width; ++x) rows += target.Pixel(x, y) ? '#' : '.';
    rows += '\n';
  }
  return rows;
}

// The target as rows of letters: 'a' for the first colour of `legend`, 'b'
// for the second...; '.' for 0, '?' for any other value.
std::string Picture(const TTarget& target, const std::vector<std::uint32_t>& legend) {
  std::string rows;
  for (std::int32_t y = 0; y < target.Surface().Height; ++y) {
    for (std::int32_t x = 0; x < target.Surface().Width; ++x) {
      const std::uint32_t value = target.Pixel(x, y);
      const auto found = std::find(legend.begin(), legend.end(), value);
      // The legend is searched before the value is compared with 0, so a legend containing 0 would
      // show untouched pixels as a letter. A '?' means something was drawn in a colour the test
      // did not foresee, for instance one rounded differently.
      rows += found != legend.end() ? char('a' + (found - legend.begin())) : value ? '?' : '.';
    }
    rows += '\n';
  }
  return rows;
}

// Rows of one character: a mask of nothing or of everything.
std::string Rows(std::int32_t width, std::int32_t height, char c) {
  std::string rows;
  for (std::int32_t y = 0; y < height; ++y) rows += std::string(std::size_t(width), c) + '\n';
  return rows;
}
std::string Blank(std::int32_t width, std::int32_t height) { return Rows(width, height, '.'); }

// ---------------------------------------------------------------- coverage

struct TCoverageCase {
  const char* Name;
  std::array<TVertex, 3> Vertices;
  std::string Expected;
};

const TCoverageCase kCoverageCases[] = {
    {"upper left half: the diagonal through pixel centres is a right edge",
     {V(0, 0), V(8, 0), V(0, 8)},
     "#######.\n######..\n#####...\n####....\n###.....\n##......\n#.......\n........\n"},
    {"lower right half takes the diagonal",
     {V(8, 0), V(8, 8), V(0, 8)},
     ".......#\n......##\n.....###\n....####\n...#####\n..######\n.#######\n########\n"},
    {"top and left edges through pixel centres are drawn",
     {V(1.5f, 1.5f), V(6.5f, 1.5f), V(1.5f, 6.5f)},
     "........\n.#####..\n.####...\n.###....\n.##.....\n.#......\n........\n........\n"},
    {"bottom and right edges through pixel centres are not",
     {V(1.5f, 1.5f), V(6.5f, 6.5f), V(1.5f, 6.5f)},
     "........\n........\n.#......\n.##.....\n.###....\n.####...\n........\n........\n"},
    {"a tiny triangle around one centre",
     {V(2.2f, 2.2f), V(3, 2.2f), V(2.2f, 3)},
     "........\n........\n..#.....\n........\n........\n........\n........\n........\n"},
    {"a sliver between two rows of centres", {V(0, 0.6f), V(8, 0.6f), V(0, 1.4f)}, Blank(8, 8)},
};

// Reordering the vertices turns three of the six orders counter-clockwise. The rasteriser swaps
// two vertices of those before it builds the edges, so every order must give the same mask.
TEST(RasterCoverage, TrianglesCoverPixelCentresByTheTopLeftRuleInAnyVertexOrder) {
  for (const TCoverageCase& c : kCoverageCases) {
    // Has to start sorted: next_permutation returns false once it wraps round to the sorted order,
    // so a later start would skip some of the six.
    std::array<int, 3> order = {0, 1, 2};
    do {
      TTarget target(8, 8);
      Draw(target, {c.Vertices[order[0]], c.Vertices[order[1]], c.Vertices[order[2]]});
      EXPECT_EQ(Mask(target), c.Expected) << c.Name << ", order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

// How often each pixel is drawn when each triangle of the list is drawn on
// its own.
std::vector<int> DrawCounts(std::int32_t width, std::int32_t height, const std::vector<TVertex>& list) {
  std::vector<int> counts(std::size_t(width) * height);
  for (std::size_t i = 0; i + 3 <= list.size(); i += 3) {
    // A fresh target for each triangle. On a shared one a pixel painted twice would look the same
    // as one painted once, and overlaps along shared edges would go unnoticed.
    TTarget target(width, height);
    Draw(target, {list[i], list[i + 1], list[i + 2]});
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) counts[std::size_t(y) * width + x] += target.Pixel(x, y) ? 1 : 0;
    }
  }
  return counts;
}

// A grid of cells of 4 pixels covering the target, each cut into two
// triangles along alternating diagonals; the inner vertices moved by
// `offset` (the same for all, or random when `seed` is not 0).
std::vector<TVertex> Mesh(int cells, float offset, unsigned seed) {
  // Only drawn from when `seed` is not 0. A fixed seed gives the same mesh on each run of a build,
  // though the standard leaves the distribution's exact numbers to the library, so the points may
  // differ between compilers.
  std::minstd_rand noise(seed);
  // Grid points are 4 pixels apart, so two neighbours in a row moved towards each other by at most
  // 1.5 each still keep at least 1 pixel between them in x; the same holds for a column in y.
  std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
  std::vector<TVertex> points;
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      // Points on the outline stay put. The mesh then fills the target exactly up to its borders,
      // which is what lets the caller expect a count of 1 for border pixels as well.
      const bool inner = i > 0 && j > 0 && i < cells && j < cells;
      // A nonzero seed takes a separate random number for x and for y and ignores `offset`; with
      // seed 0 both get `offset`.
      const float dx = !inner ? 0 : seed ? jitter(noise) : offset, dy = !inner ? 0 : seed ? jitter(noise) : offset;
      points.push_back(V(float(4 * i) + dx, float(4 * j) + dy));
    }
  }
  // Points were pushed row by row with cells + 1 in each: for 4 cells, at(1, 2) is point 2 * 5 + 1
  // = 11.
  auto at = [&](int i, int j) { return points[std::size_t(j) * (cells + 1) + i]; };
  std::vector<TVertex> list;
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const TVertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
      // Odd cells are cut from b to c, even ones from a to d. Inner points with i + j even thereby
      // have eight edges meeting in them and the others four, so the ownership of a vertex is
      // tried with both.
      if ((i + j) % 2) list.insert(list.end(), {a, b, c, b, d, c});
      else list.insert(list.end(), {a, b, d, a, d, c});
    }
  }
  return list;
}

// A count of 0 is a gap between neighbours and 2 is an overlap. Either would show as holes or as
// doubled pixels along the seams of a real model, so only 1 passes.
TEST(RasterCoverage, TrianglesSharingEdgesCoverEveryPixelExactlyOnce) {
  struct TCase {
    const char* Name;
    std::int32_t Width, Height;
    std::vector<TVertex> List;
  };
  // Both diagonals of the 13 x 9 quad pass through the centre of pixel (6, 4), since 6.5 / 13 =
  // 4.5 / 9 = 0.5. With the offset 0.5 the inner mesh vertices are themselves pixel centres, such
  // as (4.5, 4.5), and one of the four or eight triangles meeting there must take the pixel.
  const TCase cases[] = {
      {"full-viewport quad", 13, 9, Quad(0, 0, 13, 9)},
      {"full-viewport quad, the other diagonal", 13, 9, {V(0, 0), V(13, 0), V(13, 9), V(0, 0), V(13, 9), V(0, 9)}},
      {"mesh, vertices on pixel corners", 16, 16, Mesh(4, 0, 0)},
      {"mesh, vertices on pixel centres", 16, 16, Mesh(4, 0.5f, 0)},
      {"mesh, vertices at fractions", 16, 16, Mesh(4, 0.3f, 0)},
      {"mesh, random vertices", 16, 16, Mesh(4, 0, 1)},
      {"mesh, other random vertices", 16, 16, Mesh(4, 0, 2)},
      // The edge passes pixel (5, 5) closer than its products' rounding:
      // from its two ends its value rounds to 4.4e-11 and to 0.
      {"long edge grazing a pixel centre", 16, 16, {V(0x1.1eb87p-17f, -0x1.dc789cp-19f), V(0x1.4dbeecp+11f, 0x1.4dbf1cp+11f), V(0, 16),
                                                   V(0x1.1eb87p-17f, -0x1.dc789cp-19f), V(0x1.4dbeecp+11f, 0x1.4dbf1cp+11f), V(16, 0)}},
  };
  for (const TCase& c : cases) {
    const std::vector<int> counts = DrawCounts(c.Width, c.Height, c.List);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // Stops at the first wrong pixel, as a broken edge rule would otherwise report a whole line
      // of them. The index is turned back into x and y through the width.
      ASSERT_EQ(counts[i], 1) << c.Name << ", pixel " << i % std::size_t(c.Width) << "," << i / std::size_t(c.Width);
    }
  }
}

// ---------------------------------------------------------------- primitives

constexpr std::uint32_t kColors[] = {0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000};

// Flat colour gives each triangle a single value, so Picture can name the triangle that owns a
// pixel.
TStates Flat(TCull cull) {
  TStates states;
  states.Shade = TShade::Flat;
  states.Cull = cull;
  return states;
}

// A strip along a band of two cells: every triangle of it runs counter-clockwise.
std::vector<TVertex> Strip() {
  // Six vertices make four triangles, so the last two colours never start one and must not appear.
  // The first triangle, (0,0), (0,4), (4,0), has the area 0 * 0 - 4 * 4 = -16, and negative is
  // counter-clockwise with y down.
  return {V(0, 0, kColors[0]), V(0, 4, kColors[1]), V(4, 0, kColors[2]),
          V(4, 4, kColors[3]), V(8, 0, kColors[4]), V(8, 4, kColors[5])};
}

// A fan of four clockwise triangles around the centre of an 8 x 8 square.
std::vector<TVertex> Fan() {
  // The last vertex repeats the first outer one to close the square. Neither its colour nor the
  // centre's may show, since a fan triangle takes the colour of its first outer vertex.
  return {V(4, 4, kColors[0]), V(0, 0, kColors[1]), V(8, 0, kColors[2]),
          V(8, 8, kColors[3]), V(0, 8, kColors[4]), V(0, 0, kColors[5])};
}

TEST(RasterPrimitives, StripsAndFansTakeTheirVerticesInOrderAndColourEachTriangleByItsFirstVertex) {
  // Strip triangle k is flat in vertex k's colour; fan triangle k in vertex k + 1's.
  const char* strip = "aaabcccd\naabbccdd\nabbbcddd\nbbbbdddd\n";
  // The spokes between the triangles run through pixel centres. Pixel (7, 0) lies on the spoke
  // from (4, 4) to (8, 0), which is the left edge of triangle b and the right edge of triangle a,
  // so it shows b.
  const char* fan = "aaaaaaab\ndaaaaabb\nddaaabbb\ndddabbbb\ndddcbbbb\nddcccbbb\ndcccccbb\ncccccccb\n";
  struct TCase {
    const char* Name;
    TPrimitive Primitive;
    std::vector<TVertex> Vertices;
    TCull Cull;
    std::int32_t Height;
    std::vector<std::uint32_t> Legend;
    std::string Expected;
  };
  const std::vector<std::uint32_t> stripLegend = {0x110000, 0x220000, 0x330000, 0x440000};
  const std::vector<std::uint32_t> fanLegend = {0x220000, 0x330000, 0x440000, 0x550000};
  // The strip with counter-clockwise culling is the check on the swapped vertices: taken
  // unswapped, triangles 1 and 3 would come out clockwise and stay visible in an otherwise blank
  // target.
  const TCase cases[] = {
      {"strip, clockwise culled", TPrimitive::TriangleStrip, Strip(), TCull::Clockwise, 4, stripLegend, strip},
      {"strip, none culled", TPrimitive::TriangleStrip, Strip(), TCull::None, 4, stripLegend, strip},
      {"strip, counter-clockwise culled", TPrimitive::TriangleStrip, Strip(), TCull::CounterClockwise, 4, stripLegend,
       Blank(8, 4)},
      {"fan, counter-clockwise culled", TPrimitive::TriangleFan, Fan(), TCull::CounterClockwise, 8, fanLegend, fan},
      {"fan, clockwise culled", TPrimitive::TriangleFan, Fan(), TCull::Clockwise, 8, fanLegend, Blank(8, 8)},
  };
  for (const TCase& c : cases) {
    TTarget target(8, c.Height);
    Draw(target, c.Vertices, Flat(c.Cull), c.Primitive);
    EXPECT_EQ(Picture(target, c.Legend), c.Expected) << c.Name;
  }
}

// Both triangles cover pixel (0, 0) whichever way they run, so that one pixel tells whether the
// triangle was culled.
TEST(RasterPrimitives, CullingFollowsTheWindingOnTheScreen) {
  const std::vector<TVertex> clockwise = {V(0, 0), V(4, 0), V(0, 4)};  // right, then down-left: y grows down
  const std::vector<TVertex> counterClockwise = {V(0, 0), V(0, 4), V(4, 0)};
  struct TCase {
    TCull Cull;
    bool ClockwiseDrawn, CounterClockwiseDrawn;
  };
  const TCase cases[] = {
      {TCull::None, true, true}, {TCull::Clockwise, false, true}, {TCull::CounterClockwise, true, false}};
  for (const TCase& c : cases) {
    TStates states;
    states.Cull = c.Cull;
    TTarget a(4, 4), b(4, 4);
    Draw(a, clockwise, states);
    Draw(b, counterClockwise, states);
    EXPECT_EQ(a.Pixel(0, 0) != 0, c.ClockwiseDrawn) << int(c.Cull);
    EXPECT_EQ(b.Pixel(0, 0) != 0, c.CounterClockwiseDrawn) << int(c.Cull);
  }
  // Pins the default, which Quad's clockwise triangles pass but a mirrored triangle does not;
  // callers that leave Cull unset depend on it.
  EXPECT_EQ(TStates().Cull, TCull::CounterClockwise);
}

// Loose vertices at the end are dropped because each loop in DrawTriangles asks for a full
// triangle: a list of 4 stops at i = 3, as 3 + 3 > 4. Degenerate triangles have an area of exactly
// 0 and return before any edge is built.
TEST(RasterPrimitives, IncompleteTrailingAndZeroAreaTrianglesDrawNothing) {
  const TVertex a = V(0, 0), b = V(8, 0), c = V(0, 8), extra = V(8, 8, 0x123456);
  // The expected mask is drawn with the plain three-vertex list, whose shape the coverage tests
  // check on its own.
  TTarget one(8, 8);
  Draw(one, {a, b, c});
  struct TCase {
    const char* Name;
    TPrimitive Primitive;
    std::vector<TVertex> Vertices;
    bool DrawsOne;  // the triangle a, b, c; otherwise nothing
  };
  // In the strip a, b, a, b both triangles repeat a vertex, (a, b, a) and then (a, b, b), so each
  // has no area.
  const TCase cases[] = {
      {"list of 4", TPrimitive::TriangleList, {a, b, c, extra}, true},
      {"list of 5", TPrimitive::TriangleList, {a, b, c, extra, extra}, true},
      {"strip of 3", TPrimitive::TriangleStrip, {a, b, c}, true},
      {"fan of 3", TPrimitive::TriangleFan, {a, b, c}, true},
      {"list of 2", TPrimitive::TriangleList, {a, b}, false},
      {"strip of 2", TPrimitive::TriangleStrip, {a, b}, false},
      {"fan of 2", TPrimitive::TriangleFan, {a, b}, false},
      {"collinear", TPrimitive::TriangleList, {V(0, 0), V(4, 4), V(8, 8)}, false},
      {"two points the same", TPrimitive::TriangleList, {V(0, 0), V(8, 8), V(0, 0)}, false},
      {"horizontal line along centres", TPrimitive::TriangleList, {V(0, 2.5f), V(4, 2.5f), V(8, 2.5f)}, false},
      {"strip turning back on itself", TPrimitive::TriangleStrip, {a, b, a, b}, false},
  };
  for (const TCase& t : cases) {
    TTarget target(8, 8);
    Draw(target, t.Vertices, NoCull(), t.Primitive);
    EXPECT_EQ(Mask(target), t.DrawsOne ? Mask(one) : Blank(8, 8)) << t.Name;
  }
  TTarget none(8, 8);
  // A null vertex pointer is allowed with a count of 0, because DrawTriangles returns for fewer
  // than 3 vertices before it reads any.
  DrawTriangles(none.Surface(), nullptr, NoCull(), TPrimitive::TriangleList, nullptr, 0, Rect(0, 0, 8, 8));
  EXPECT_EQ(Mask(none), Blank(8, 8));
}

// ---------------------------------------------------------------- shading

// The colours weighed by the weights, each channel rounded.
std::uint32_t Mix(const std::array<std::uint32_t, 3>& colors, const std::array<double, 3>& weights) {
  // Works out the expected colour from weights written by hand, apart from the rasteriser's edge
  // values. For red, green and blue weighed 2/9, 1/9 and 6/9 the channels are 56.7, 28.3 and 170,
  // which round to 0x391CAA.
  std::uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    double value = 0;
    for (int i = 0; i < 3; ++i) value += weights[i] * ((colors[i] >> shift) & 0xFF);
    result |= std::uint32_t(std::lround(value)) << shift;
  }
  return result;
}

// The legs are 9 pixels long and start on a pixel centre, so weights at the other centres are
// whole ninths: pixel (4, 1) is (4.5 - 1.5) / 9 = 1/3 of the way along the top edge.
TEST(RasterShading, GouraudIsExactAtTheVerticesAndLinearBetween) {
  // The vertex at (1.5, 1.5) is on the top and the left edge: its pixel is
  // drawn, in its colour alone. The centroid is pixel (4, 4).
  const std::array<std::uint32_t, 3> rgb = {0xFF0000, 0x00FF00, 0x0000FF};
  // Each turn hands the three primaries to other vertices, so a channel mixed with the wrong
  // vertex's weight fails in at least one turn.
  for (int turn = 0; turn < 3; ++turn) {
    const std::uint32_t c0 = rgb[turn], c1 = rgb[(turn + 1) % 3], c2 = rgb[(turn + 2) % 3];
    const TVertex a = V(1.5f, 1.5f, c0), b = V(10.5f, 1.5f, c1), c = V(1.5f, 10.5f, c2);
    // For the counter-clockwise order the rasteriser swaps two vertices. Their colours must move
    // along with the weights, or the picture would come out mirrored.
    for (const bool clockwise : {true, false}) {
      TTarget target(12, 12);
      Draw(target, clockwise ? std::vector<TVertex>{a, b, c} : std::vector<TVertex>{a, c, b});
      EXPECT_EQ(target.Pixel(1, 1), c0) << turn;
      // Each primary has the weight 1/3 at the centroid, and 255 / 3 = 85 = 0x55 in every channel.
      EXPECT_EQ(target.Pixel(4, 4), 0x555555u) << turn;
      // A third of the way along the top edge, two thirds down the left
      // edge, and (2.5, 7.5) inside.
      EXPECT_EQ(target.Pixel(4, 1), Mix({c0, c1, c2}, {2.0 / 3, 1.0 / 3, 0})) << turn;
      EXPECT_EQ(target.Pixel(1, 7), Mix({c0, c1, c2}, {1.0 / 3, 0, 2.0 / 3})) << turn;
      EXPECT_EQ(target.Pixel(2, 7), Mix({c0, c1, c2}, {2.0 / 9, 1.0 / 9, 6.0 / 9})) << turn;
    }
  }
}

// The alpha byte 0x80 of the first vertex has to be masked off: left in, pixels would not equal
// 0x123456 and Picture would show '?'.
TEST(RasterShading, FlatTakesTheFirstVertexColourAndIgnoresAlphaAndSpecular) {
  TVertex a = V(0, 0, 0x80123456), b = V(8, 0, 0xFF00FF00), c = V(0, 8, 0x000000FF);
  a.Specular = b.Specular = c.Specular = 0xFFFFFFFF;
  TTarget target(8, 8);
  Draw(target, {a, b, c}, Flat(TCull::None));
  EXPECT_EQ(Picture(target, {0x123456}),
            "aaaaaaa.\naaaaaa..\naaaaa...\naaaa....\naaa.....\naa......\na.......\n........\n");
}

// ---------------------------------------------------------------- textures

// A 4 x 4 texture, each texel a colour of its own.
class TTexture : public TTarget {
public:
  // Not qk_raster::TTexture, the description the rasteriser samples from, which is always written
  // with its namespace here. This class owns the pixel memory such a description points to.
  TTexture() : TTarget(4, 4) {
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) Set(x, y, Texel(x, y));
    }
  }
  // Red tells the column and green the row. The largest, at (3, 3), is 0xC0C033, so no channel
  // carries into the next, and the constant blue keeps each texel from being 0.
  static std::uint32_t Texel(std::int32_t x, std::int32_t y) { return 0x300000u * (x + 1) + 0x3000u * (y + 1) + 0x33; }
};

// States drawing `texture` with `blend`.
TStates Textured(const qk_raster::TTexture& texture, TTextureBlend blend) {
  TStates states = NoCull();
  // Only the address is kept, so the texture and the levels it points to must outlive the states
  // and every draw made with them. OneLevel likewise points to the surface it is given.
  states.Texture = &texture;
  states.TextureBlend = blend;
  return states;
}
// A texture of one level.
qk_raster::TTexture OneLevel(const qk_pixel::TSurface& level) { return {&level, 1, std::nullopt}; }

TEST(RasterTexture, EachPixelShowsTheNearestTexelRepeatingOutsideZeroToOne) {
  // An 8 x 8 quad; at pixel x the coordinate is u0 + (u1 - u0) * (x + 0.5) / 8.
  struct TCase {
    const char* Name;
    float From, To;
    // Applied to x and to y alike, as the quad gets the same range in u and v.
    std::int32_t (*TexelOf)(std::int32_t x);
  };
  // In \"-1 to 1\" pixel 0 has u = -1 + 2 * 0.5 / 8 = -0.875, which is -3.5 in texels. That floors
  // to -4 and wraps to texel 0; cutting towards zero would give -3 and so texel 1. In none of the
  // cases does a pixel centre fall on a border between texels, so rounding cannot change the
  // answer.
  const TCase cases[] = {
      {"0 to 1: each texel over 2 x 2 pixels", 0, 1, [](std::int32_t x) { return x / 2; }},
      {"0 to 2: twice", 0, 2, [](std::int32_t x) { return x % 4; }},
      {"-1 to 1: twice, from below zero", -1, 1, [](std::int32_t x) { return x % 4; }},
      {"3 to 4: once, far past one", 3, 4, [](std::int32_t x) { return x / 2; }},
      {"1 to 0: mirrored", 1, 0, [](std::int32_t x) { return 3 - x / 2; }},
  };
  const TTexture texture;
  const qk_raster::TTexture sampled = OneLevel(texture.Surface());
  for (const TCase& c : cases) {
    TTarget target(8, 8);
    // The black vertex colour would turn everything to 0 if it were multiplied in, so this also
    // shows that decal leaves it out.
    Draw(target, Quad(0, 0, 8, 8, 0x000000, 0, c.From, c.From, c.To, c.To), Textured(sampled, TTextureBlend::Decal));
    for (std::int32_t y = 0; y < 8; ++y) {
      for (std::int32_t x = 0; x < 8; ++x) {
        ASSERT_EQ(target.Pixel(x, y), TTexture::Texel(c.TexelOf(x), c.TexelOf(y))) << c.Name << " at " << x << "," << y;
      }
    }
  }
}

TEST(RasterTexture, ModulateMultipliesTheChannelsAndDecalTakesTheTexel) {
  TTarget texture(1, 1, 8);
  // An RGBQUAD lists blue, green, red. The single texel still holds index 0 from the constructor,
  // which picks this entry.
  texture.SetPalette({{0x32, 0x64, 0xC8, 0}});  // the texel is 0xC86432, read through the palette
  const qk_raster::TTexture sampled = OneLevel(texture.Surface());
  const auto quad = Quad(0, 0, 4, 4, 0x80FF40);
  TTarget modulated(4, 4), decal(4, 4), flat(4, 4);
  Draw(modulated, quad, Textured(sampled, TTextureBlend::Modulate));
  Draw(decal, quad, Textured(sampled, TTextureBlend::Decal));
  // All vertices share a colour, so flat shading has to give the same product as Gouraud: the
  // texel meets whichever vertex colour the shading supplies.
  TStates flatModulated = Textured(sampled, TTextureBlend::Modulate);
  flatModulated.Shade = TShade::Flat;
  Draw(flat, quad, flatModulated);
  // 0xC8 * 0x80 / 255 = 100.4, 0x64 * 0xFF / 255 = 100, 0x32 * 0x40 / 255 = 12.5: truncated.
  EXPECT_EQ(Picture(modulated, {0x64640C}), "aaaa\naaaa\naaaa\naaaa\n");
  EXPECT_EQ(Picture(flat, {0x64640C}), "aaaa\naaaa\naaaa\naaaa\n");
  EXPECT_EQ(Picture(decal, {0xC86432}), "aaaa\naaaa\naaaa\naaaa\n");
}

// A texture of 32 x 32 texels with three mip levels below it, each level
// filled with a colour of its own.
class TMipTexture {
public:
  static constexpr std::uint32_t kColors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  TMipTexture() {
    for (std::int32_t i = 0; i < 4; ++i) {
      // TTarget can be neither copied nor moved, so the vector holds pointers. The targets then
      // stay where they are while it grows.
      FLevels.push_back(std::make_unique<TTarget>(32 >> i, 32 >> i));
      for (std::int32_t y = 0; y < 32 >> i; ++y) {
        for (std::int32_t x = 0; x < 32 >> i; ++x) FLevels.back()->Set(x, y, kColors[i]);
      }
      // Levels must be one array of surfaces, so the descriptions are copied side by side here.
      // The copies still point into the pixels FLevels owns.
      FViews.push_back(FLevels.back()->Surface());
    }
    // Taken after the last push_back, since growing FViews may move its elements and leave an
    // earlier pointer dangling.
    Sampled = {FViews.data(), FViews.size(), std::nullopt};
  }
  qk_raster::TTexture Sampled;

private:
  std::vector<std::unique_ptr<TTarget>> FLevels;
  std::vector<qk_pixel::TSurface> FViews;
};

TEST(RasterTexture, MipMappingSamplesTheLevelOfTheTexelStepsOncePerTriangle) {
  // An 8 x 8 quad over `USpan` x `VSpan` of the texture: the steps per pixel
  // are 32 * span / 8 top-level texels, rho the longer of the two.
  struct TCase {
    const char* Name;
    float USpan, VSpan;
    std::size_t Level;
  };
  // The rounding of log2 rho switches levels at the square root of 2 and not at 1.5: log2 1.4 =
  // 0.49 gives level 0 and log2 1.44 = 0.53 gives 1; likewise 2.8 gives 1 and 2.9 gives 2. Sixteen
  // texels would be level 4, which is cut to 3, the last there is.
  const TCase cases[] = {
      {"a texel a pixel: the top", 0.25f, 0.25f, 0},
      {"two texels a pixel: the next", 0.5f, 0.5f, 1},
      {"four", 1, 1, 2},
      {"eight", 2, 2, 3},
      {"sixteen: the smallest there is", 4, 4, 3},
      {"half a texel a pixel: still the top", 0.125f, 0.125f, 0},
      {"rho 1.4 rounds down to the top", 0.35f, 0.35f, 0},
      {"rho 1.44 rounds up", 0.36f, 0.36f, 1},
      {"rho 2.8 rounds down", 0.7f, 0.7f, 1},
      {"rho 2.9 rounds up", 0.725f, 0.725f, 2},
      {"the longer step decides: one along x, four along y", 0.25f, 1, 2},
      {"and four along x, one along y", 1, 0.25f, 2},
      {"no step at all", 0, 0, 0},
  };
  const TMipTexture texture;
  for (const TCase& c : cases) {
    for (const bool mipmap : {true, false}) {
      TTarget target(8, 8);
      TStates states = Textured(texture.Sampled, TTextureBlend::Decal);
      states.MipMap = mipmap;
      Draw(target, Quad(0, 0, 8, 8, kWhite, 0, 0, 0, c.USpan, c.VSpan), states);
      const std::uint32_t expected = TMipTexture::kColors[mipmap ? c.Level : 0];
      EXPECT_EQ(Picture(target, {expected}), Rows(8, 8, 'a')) << c.Name << (mipmap ? "" : ", without mipmapping");
    }
  }
  // A level for each triangle: the left one of a quad is drawn at a tenth of its size.
  TTarget target(8, 8);
  TStates states = Textured(texture.Sampled, TTextureBlend::Decal);
  states.MipMap = true;
  // The first triangle steps 32 * 2.5 / 8 = 10 texels a pixel, and log2 10 = 3.3 gives level 3;
  // the second steps 1 and gets level 0. Both come from one call, so a level chosen once for the
  // whole list would paint them alike.
  const std::vector<TVertex> pair = {V(0, 0, kWhite, 0, 0, 0), V(8, 0, kWhite, 0, 2.5f, 0), V(0, 8, kWhite, 0, 0, 2.5f),
                                     V(8, 0, kWhite, 0, 0.25f, 0), V(8, 8, kWhite, 0, 0.25f, 0.25f),
                                     V(0, 8, kWhite, 0, 0, 0.25f)};
  Draw(target, pair, states);
  EXPECT_EQ(Picture(target, {TMipTexture::kColors[3], TMipTexture::kColors[0]}),
            "aaaaaaab\naaaaaabb\naaaaabbb\naaaabbbb\naaabbbbb\naabbbbbb\nabbbbbbb\nbbbbbbbb\n");
}

// The colour is fetched after the depth test but before either write, so a keyed texel can leave
// both buffers alone. Writing the depth first would let invisible pixels hide what is drawn behind
// them later.
TEST(RasterTexture, KeyedTexelsLeaveTheTargetAndTheDepthBufferAsTheyWere) {
  // A 5-6-5 texture of four texels, the middle two inside the key.
  TTarget texels(4, 1, 16, {0xF800, 0x07E0, 0x001F});
  const std::uint32_t values[4] = {0x0010, 0x0011, 0x0012, 0x0013};
  for (std::int32_t x = 0; x < 4; ++x) texels.Set(x, 0, values[x]);
  // The middle two are left 0 because they are never looked up: those texels are either kept or
  // reported as '?'.
  const std::uint32_t rgb[4] = {qk_pixel::PixelToRgb(texels.Surface(), 0x0010), 0, 0,
                                qk_pixel::PixelToRgb(texels.Surface(), 0x0013)};
  struct TCase {
    const char* Name;
    bool Enabled;
    std::optional<qk_pixel::TColorKey> Key;
    const char* Expected;  // a: the first texel, b: the last, c: the background; k: a kept pixel
  };
  // Both ends of the key belong to it, so 0x0011 to 0x0012 hides two texels and 0x0010 to 0x0013
  // all four. With no key the sampler's range runs from 1 down to 0 and holds nothing, even when
  // the state is on.
  const TCase cases[] = {
      {"keyed", true, qk_pixel::TColorKey{0x0011, 0x0012}, "akkb\n"},
      {"the key's ends are inside it", true, qk_pixel::TColorKey{0x0010, 0x0013}, "kkkk\n"},
      {"the key not enabled", false, qk_pixel::TColorKey{0x0011, 0x0012}, "a??b\n"},
      {"enabled without a key", true, std::nullopt, "a??b\n"},
  };
  for (const TCase& c : cases) {
    TTarget target(4, 1);
    TDepth depth(4, 1, 16);
    ClearDepth(depth.Buffer(), Rect(0, 0, 4, 1), 1);
    // A background that none of the texels turns into, so a pixel still holding it was not drawn.
    for (std::int32_t x = 0; x < 4; ++x) target.Set(x, 0, 0x123456);
    qk_raster::TTexture texture = OneLevel(texels.Surface());
    texture.Key = c.Key;
    TStates states = Textured(texture, TTextureBlend::Decal);
    states.ColorKey = c.Enabled;
    states.ZEnable = states.ZWrite = true;
    Draw(target, Quad(0, 0, 4, 1, kWhite, 0.5f), states, TPrimitive::TriangleList, &depth.Buffer());
    std::string seen;
    for (std::int32_t x = 0; x < 4; ++x) {
      const std::uint32_t pixel = target.Pixel(x, 0);
      const bool kept = pixel == 0x123456;
      seen += kept ? 'k' : pixel == rgb[0] ? 'a' : pixel == rgb[3] ? 'b' : '?';
      // A drawn pixel stores 0.5 * 65535 = 32767.5, rounded up to 0x8000; a kept one still has the
      // cleared 0xFFFF.
      EXPECT_EQ(depth.Value(x, 0), kept ? 0xFFFFu : 0x8000u) << c.Name << " at " << x;
    }
    EXPECT_EQ(seen + '\n', c.Expected) << c.Name;
  }
}

TEST(RasterTexture, AnAlphaTextureIsKeyedOnItsColourBits) {
  // 1-5-5-5: blue with and without its alpha bit, green with it.
  TTarget texels(3, 1, 16, {0x7C00, 0x03E0, 0x001F});
  // Without the top bit the first two both read 0x001F, so one key hides both. Green, 0x03E0
  // without its alpha, stays outside.
  const std::uint32_t values[3] = {0x801F, 0x001F, 0x83E0};
  for (std::int32_t x = 0; x < 3; ++x) texels.Set(x, 0, values[x]);
  // The key's own alpha bit is masked off too, so 0x001F and 0x801F must act the same.
  for (const std::uint32_t key : {0x001Fu, 0x801Fu}) {
    TTarget target(3, 1);
    qk_raster::TTexture texture = OneLevel(texels.Surface());
    texture.Key = qk_pixel::TColorKey{key, key};
    TStates states = Textured(texture, TTextureBlend::Decal);
    states.ColorKey = true;
    Draw(target, Quad(0, 0, 3, 1), states);
    EXPECT_EQ(Picture(target, {0x00FF00}), "..a\n") << std::hex << key;
  }
}

TEST(RasterTexture, TexelsNarrowerThanAByteAreReadLowBitsFirstThroughThePalette) {
  // Entries run blue, green, red within an RGBQUAD: index 1 is blue, 2 green, 3 red and 4 white.
  const std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {0xFF, 0, 0, 0}, {0, 0xFF, 0, 0}, {0, 0, 0xFF, 0},
                                        {0xFF, 0xFF, 0xFF, 0}};
  struct TCase {
    int Bits;
    std::vector<std::uint8_t> Bytes;
    const char* Expected;  // the indexes, as letters from 'a'
  };
  // The byte 0b10110010 read from its lowest bit is 0, 1, 0, 0, 1, 1, 0, 1, hence \"abaabbab\". In
  // the 4-bit case 0x21 gives index 1 and then 2, so \"bc\".
  const TCase cases[] = {
      {1, {0b10110010}, "abaabbab"},
      {2, {0b11100100, 0b00011011}, "abcddcba"},
      {4, {0x21, 0x43, 0x10, 0x32}, "bcdeabcd"},
  };
  for (const TCase& c : cases) {
    TTarget texels(8, 1, c.Bits);
    texels.SetPalette(palette);
    // The bytes go straight into the row, so the order of texels within a byte is fixed by the
    // test itself and not by any writing code.
    std::copy(c.Bytes.begin(), c.Bytes.end(), texels.Surface().TopRow);
    TTarget target(8, 1);
    const qk_raster::TTexture texture = OneLevel(texels.Surface());
    Draw(target, Quad(0, 0, 8, 1), Textured(texture, TTextureBlend::Decal));
    std::string seen;
    for (std::int32_t x = 0; x < 8; ++x) {
      const std::uint32_t pixel = target.Pixel(x, 0);
      const auto at = std::find_if(palette.begin(), palette.end(), [&](const RGBQUAD& q) {
        return pixel == (std::uint32_t(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue);
      });
      // A colour outside the palette leaves `at` at the end and becomes 'f', which no expected
      // string contains.
      seen += char('a' + (at - palette.begin()));
    }
    EXPECT_EQ(seen, c.Expected) << c.Bits << " bits";
  }
}

// ---------------------------------------------------------------- depth

TStates DepthStates(TCompare compare = TCompare::LessEqual, bool write = true) {
  // ZWrite alone has no effect; stored depths change only while ZEnable is set as well.
  TStates states = NoCull();
  states.ZEnable = true;
  states.ZWrite = write;
  states.ZFunc = compare;
  return states;
}

TEST(RasterDepth, TheNearerOfTwoOverlappingTrianglesWinsInEitherOrderAtEveryDepthSize) {
  struct TCase {
    int Bits;
    std::uint32_t Near, Far, Cleared;  // 0.25, 0.75 and 1 scaled to the bits
  };
  // The scale is the largest value, not a power of two, and the result is rounded: 0.25 * 65535 =
  // 16383.75 becomes 16384, and 0.75 * 65535 = 49151.25 becomes 49151.
  const TCase cases[] = {
      {16, 16384, 49151, 0xFFFF},
      {24, 4194304, 12582911, 0xFFFFFF},
      {32, 1073741824, 3221225471, 0xFFFFFFFF},
  };
  // The quads overlap in columns 2 to 5. Column 8 lies outside both and must keep the cleared
  // depth.
  const auto nearQuad = Quad(0, 0, 6, 4, 0xFF0000, 0.25f), farQuad = Quad(2, 0, 8, 4, 0x0000FF, 0.75f);
  for (const TCase& c : cases) {
    // Near first, the far quad has to fail the test in the overlap; far first, the near quad has
    // to overwrite both colour and depth. The results must be identical.
    for (const bool nearFirst : {true, false}) {
      TTarget target(9, 4);
      TDepth depth(9, 4, c.Bits);
      ClearDepth(depth.Buffer(), Rect(0, 0, 9, 4), 1);
      Draw(target, nearFirst ? nearQuad : farQuad, DepthStates(), TPrimitive::TriangleList, &depth.Buffer());
      Draw(target, nearFirst ? farQuad : nearQuad, DepthStates(), TPrimitive::TriangleList, &depth.Buffer());
      const std::string where = std::to_string(c.Bits) + (nearFirst ? " bits, near first" : " bits, far first");
      EXPECT_EQ(Picture(target, {0xFF0000, 0x0000FF}), "aaaaaabb.\naaaaaabb.\naaaaaabb.\naaaaaabb.\n") << where;
      for (std::int32_t x = 0; x < 9; ++x) {
        EXPECT_EQ(depth.Value(x, 2), x < 6 ? c.Near : x < 8 ? c.Far : c.Cleared) << where << ", x " << x;
      }
      EXPECT_TRUE(depth.PaddingIntact()) << where;
    }
  }
}

TEST(RasterDepth, EachComparisonAgainstTheStoredDepth) {
  // The stored depth is 0.5; a quad at 0.25, 0.5 or 0.75 is drawn or not.
  struct TCase {
    TCompare Compare;
    std::array<bool, 3> Drawn;
  };
  const TCase cases[] = {
      {TCompare::Never, {false, false, false}},  {TCompare::Less, {true, false, false}},
      {TCompare::Equal, {false, true, false}},   {TCompare::LessEqual, {true, true, false}},
      {TCompare::Greater, {false, false, true}}, {TCompare::NotEqual, {true, false, true}},
      {TCompare::GreaterEqual, {false, true, true}}, {TCompare::Always, {true, true, true}},
  };
  const float depths[] = {0.25f, 0.5f, 0.75f};
  for (const TCase& c : cases) {
    for (int i = 0; i < 3; ++i) {
      TTarget target(2, 2);
      TDepth depth(2, 2, 16);
      // 0.5 scales to 32767.5, right on the border between two stored values. Equal can still
      // pass, because the weights at pixel (1, 1) of the 2 x 2 quad are 1/2, 1/4 and 1/4, which
      // doubles hold exactly, so drawing and clearing round alike.
      ClearDepth(depth.Buffer(), Rect(0, 0, 2, 2), 0.5f);
      Draw(target, Quad(0, 0, 2, 2, kWhite, depths[i]), DepthStates(c.Compare), TPrimitive::TriangleList,
           &depth.Buffer());
      EXPECT_EQ(target.Pixel(1, 1) != 0, c.Drawn[i]) << int(c.Compare) << " at " << depths[i];
      const std::uint32_t written = std::uint32_t(std::lround(depths[i] * 65535.0));
      // A rejected pixel must keep the stored 32768, so a depth written before the comparison is
      // noticed as well.
      EXPECT_EQ(depth.Value(1, 1), c.Drawn[i] ? written : 32768u) << int(c.Compare) << " at " << depths[i];
    }
  }
}

TEST(RasterDepth, DepthIsInterpolatedClampedAndWrittenOnlyWhenAsked) {
  // z runs from 0 at the left to 1 at the right against a stored 0.5: pixel
  // x lies at (x + 0.5) / 8.
  const std::vector<TVertex> ramp = {V(0, 0, kWhite, 0), V(8, 0, kWhite, 1), V(0, 2, kWhite, 0),
                                     V(8, 0, kWhite, 1), V(8, 2, kWhite, 1), V(0, 2, kWhite, 0)};
  TTarget target(8, 2);
  TDepth depth(8, 2, 16);
  ClearDepth(depth.Buffer(), Rect(0, 0, 8, 2), 0.5f);
  Draw(target, ramp, DepthStates(TCompare::Less), TPrimitive::TriangleList, &depth.Buffer());
  // Pixel 3 lies at 3.5 / 8 = 0.4375 and passes, pixel 4 at 4.5 / 8 = 0.5625 and fails.
  EXPECT_EQ(Mask(target), "####....\n####....\n");
  // Pixel 0 lies at 0.5 / 8 = 1/16, and 65535 / 16 = 4095.9 is stored as 4096.
  EXPECT_EQ(depth.Value(0, 0), std::uint32_t(std::lround(65535 / 16.0)));
  EXPECT_EQ(depth.Value(4, 0), 32768u);

  struct TCase {
    const char* Name;
    TStates States;
    float Z;
    bool Drawn;
    std::uint32_t Stored;
  };
  TStates noWrite = DepthStates(TCompare::Always, false), noTest = NoCull();
  noTest.ZWrite = true;  // writes only go with the test
  // Depths outside 0 to 1 are clamped, not rejected. NaN ends at 0 because it fails the `value >
  // 0` test in RoundClamped, which also keeps it from being converted to a whole number.
  const TCase cases[] = {
      {"below zero is nearest", DepthStates(TCompare::Always), -1, true, 0},
      {"past one is farthest", DepthStates(TCompare::Always), 2, true, 0xFFFF},
      {"not a number is nearest", DepthStates(TCompare::Always), std::numeric_limits<float>::quiet_NaN(), true, 0},
      {"no write keeps the stored depth", noWrite, 0.25f, true, 32768},
      {"no test draws and keeps the stored depth", noTest, 0.75f, true, 32768},
  };
  for (const TCase& c : cases) {
    TTarget t(2, 2);
    TDepth d(2, 2, 16);
    ClearDepth(d.Buffer(), Rect(0, 0, 2, 2), 0.5f);
    Draw(t, Quad(0, 0, 2, 2, kWhite, c.Z), c.States, TPrimitive::TriangleList, &d.Buffer());
    EXPECT_EQ(t.Pixel(0, 0) != 0, c.Drawn) << c.Name;
    EXPECT_EQ(d.Value(0, 0), c.Stored) << c.Name;
  }
}

TEST(RasterDepth, ClearDepthFillsOnlyTheRectangleInsideTheBuffer) {
  for (const int bits : {16, 24, 32}) {
    // The 1 has to be 64 bits wide, as shifting a 32-bit value by 32 is undefined.
    const std::uint32_t largest = std::uint32_t((std::uint64_t(1) << bits) - 1);
    TDepth depth(5, 3, bits);
    // Clears everything to 0 first, since a new TDepth holds guard bytes and not depths.
    ClearDepth(depth.Buffer(), Rect(0, 0, 5, 3), 0);
    ClearDepth(depth.Buffer(), Rect(3, 1, 99, 99), 1);   // cut at the buffer's edges
    ClearDepth(depth.Buffer(), Rect(-9, -9, 1, 1), 2);   // clamped to the farthest
    ClearDepth(depth.Buffer(), Rect(2, 2, 1, 3), 1);     // empty
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        // The two clears to the farthest value reach x >= 3 with y >= 1 and, from Rect(-9, -9, 1,
        // 1), only the pixel (0, 0). The rectangle whose right lies left of its left side must
        // change nothing.
        const bool far = (x >= 3 && y >= 1) || (x == 0 && y == 0);
        EXPECT_EQ(depth.Value(x, y), far ? largest : 0u) << bits << " bits at " << x << "," << y;
      }
    }
    EXPECT_TRUE(depth.PaddingIntact()) << bits;
  }
}

// ---------------------------------------------------------------- targets and clipping

TEST(RasterTarget, ColoursReachTargetsOfEachFormat) {
  struct TCase {
    const char* Name;
    int Bits;
    std::array<std::uint32_t, 3> Masks;
    std::uint32_t Expected;  // of 0xFF8040
  };
  // For 5-6-5, red 0xFF fills its five bits (0xF800), green 0x80 becomes 32 (0x0400) and blue 0x40
  // becomes 8, together 0xFC08. For the palette the answer is an index: entry 2 is 0xF07030, about
  // 16 away in each channel.
  const TCase cases[] = {
      {"8-bit palette: the nearest entry", 8, {}, 2},
      {"16-bit 5-6-5", 16, {0xF800, 0x07E0, 0x001F}, 0xFC08},
      {"24-bit", 24, {}, 0xFF8040},
      {"32-bit", 32, {}, 0xFF8040},
  };
  for (const TCase& c : cases) {
    TTarget target(5, 3, c.Bits, c.Masks);
    // Set for every format, though only the 8-bit case expects a palette index.
    target.SetPalette({{0, 0, 0, 0}, {0xFF, 0, 0, 0}, {0x30, 0x70, 0xF0, 0}, {0xFF, 0xFF, 0xFF, 0}});
    Draw(target, Quad(0, 0, 5, 3, 0xFF8040));
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(target.Pixel(x, y), c.Expected) << c.Name;
    }
    EXPECT_TRUE(target.GuardIntact()) << c.Name;
  }
}

TEST(RasterTarget, DrawingStaysInsideTheClipAndTheTarget) {
  struct TCase {
    const char* Name;
    TRect Clip;
    const char* Expected;
  };
  // Right and bottom are exclusive, so Rect(2, 1, 6, 3) keeps four columns and two rows.
  const TCase cases[] = {
      {"inner clip", Rect(2, 1, 6, 3), "........\n..####..\n..####..\n........\n"},
      {"clip past the target", Rect(-5, -5, 100, 100), "########\n########\n########\n########\n"},
      {"empty clip", Rect(3, 1, 3, 3), "........\n........\n........\n........\n"},
      {"inverted clip", Rect(6, 3, 2, 1), "........\n........\n........\n........\n"},
  };
  for (const TCase& c : cases) {
    TTarget target(8, 4);
    // Reaches well past the target on every side, so only the clip and the target's own edges can
    // limit what is drawn.
    const auto quad = Quad(-20, -20, 30, 30);
    DrawTriangles(target.Surface(), nullptr, NoCull(), TPrimitive::TriangleList, quad.data(), quad.size(), c.Clip);
    EXPECT_EQ(Mask(target), c.Expected) << c.Name;
    EXPECT_TRUE(target.GuardIntact()) << c.Name;
  }
}

// Vertices that are not finite make the rasteriser skip the whole triangle. Finite ones of any
// size go through, and the bounding box is clamped to the clip while still in doubles, because
// converting a value such as 1e30 to a 32-bit integer is undefined.
TEST(RasterTarget, HostileCoordinatesDrawSafely) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  struct TCase {
    const char* Name;
    std::vector<TVertex> Vertices;
    bool CoversAll;  // otherwise draws nothing
  };
  // Products of the largest floats, about 1e77, would overflow a float but fit a double easily.
  // For the triangle far away Span clamps both ends to the same border, so its loops run over
  // nothing.
  const TCase cases[] = {
      {"huge triangle around the target", {V(-1e30f, -1e30f), V(3e30f, -1e30f), V(-1e30f, 3e30f)}, true},
      {"largest floats around the target", {V(-kMax, -kMax), V(kMax, -kMax), V(0, kMax)}, true},
      {"millions of pixels around the target", {V(-1e7f, -1e7f), V(3e7f, -1e7f), V(-1e7f, 3e7f)}, true},
      {"huge triangle far away", {V(1e30f, 1e30f), V(3e30f, 1e30f), V(1e30f, 3e30f)}, false},
      {"a vertex not a number", {V(0, 0), V(kNaN, 0), V(0, 8)}, false},
      {"a vertex at infinity", {V(0, 0), V(kInf, 0), V(0, 8)}, false},
      {"all at minus infinity", {V(-kInf, -kInf), V(-kInf, -kInf), V(-kInf, -kInf)}, false},
  };
  for (const TCase& c : cases) {
    TTarget target(8, 6);
    Draw(target, c.Vertices);
    EXPECT_EQ(Mask(target), Rows(8, 6, c.CoversAll ? '#' : '.')) << c.Name;
    EXPECT_TRUE(target.GuardIntact()) << c.Name;
  }
}

// Here the positions are good and only z, u and v are extreme, so the triangle is drawn and the
// clamping happens pixel by pixel: a depth goes to 0 or the largest value, and a texture
// coordinate that is not finite reads texel 0.
TEST(RasterTarget, HostileDepthsAndTextureCoordinatesDrawSafely) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
  const TTexture texture;
  const qk_raster::TTexture sampled = OneLevel(texture.Surface());
  TStates states = Textured(sampled, TTextureBlend::Modulate);
  states.ZEnable = states.ZWrite = true;
  // The buffer is not cleared in this test, so the comparison must pass whatever depth is stored.
  states.ZFunc = TCompare::Always;
  for (const float bad : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
    TTarget target(8, 8);
    TDepth depth(8, 8, 24);
    Draw(target, Quad(0, 0, 8, 8, kWhite, bad, bad, 0, 1, bad), states, TPrimitive::TriangleList, &depth.Buffer());
    // Which texel is hit does not matter. White modulates a texel to itself and none of them is 0,
    // so a nonzero pixel shows that something was drawn.
    EXPECT_NE(target.Pixel(3, 3), 0u) << bad;
    EXPECT_TRUE(target.GuardIntact()) << bad;
    EXPECT_TRUE(depth.PaddingIntact()) << bad;
  }
  // Mip levels for steps that are no numbers: the top level; for huge steps the smallest.
  const TMipTexture mipmap;
  TStates mipStates = Textured(mipmap.Sampled, TTextureBlend::Decal);
  mipStates.MipMap = true;
  for (const float bad : {kNaN, kInf, -kInf, 1e30f, -1e30f}) {
    TTarget target(8, 8);
    Draw(target, Quad(0, 0, 8, 8, kWhite, 0, bad, 0, 1, bad), mipStates);
    // Each level has a single colour, so the pixel names the level whichever texel is read. Steps
    // from 1e30 give a log2 of about 102, cut to level 3; NaN and infinity give no usable rho and
    // fall back to level 0.
    EXPECT_EQ(target.Pixel(3, 3), TMipTexture::kColors[std::isfinite(bad) ? 3 : 0]) << bad;
    EXPECT_TRUE(target.GuardIntact()) << bad;
  }
}

}  // namespace
