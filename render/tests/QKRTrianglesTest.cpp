// The triangle drawer: culling, rows and spans against hand-computed
// pixels, the render states' trees against the reference evaluator, shared
// edges of meshes drawn exactly once, and textures between guard pages.

#include "render/QKRTriangles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render/QKRender.h"
#include "render/tests/QKRGuardedMemory.h"
#include "render/tests/QKRReference.h"

using namespace qkguard;

namespace {

TQKR_Vertex Vertex(double x, double y, std::uint32_t diffuse = 0xFFFFFFFF, std::uint32_t specular = 0, double u = 0,
                   double v = 0) {
  TQKR_Vertex vertex{};
  vertex.X = x, vertex.Y = y;
  vertex.DiffuseColor = diffuse, vertex.SpecularColor = specular;
  for (int i = 0; i < kQKRTextureLayerCount; ++i) vertex.TU[i] = u, vertex.TV[i] = v;
  return vertex;
}

// A 32-bit RGB destination of its own pixels, all starting at `fill`.
struct TPixels {
  TPixels(std::int32_t width, std::int32_t height, std::uint32_t fill = 0)
      : Width(width), Height(height), Pixels(std::size_t(width) * height, fill) {
    qkrMakeRGBSurface(Record, width, height, 32, Pixels.data(), width * 4, 0xFF0000, 0xFF00, 0xFF, 0);
  }
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return Pixels[std::size_t(y) * Width + x] & 0xFFFFFF; }
  bool RowTouched(std::int32_t y, std::uint32_t fill) const {
    for (std::int32_t x = 0; x < Width; ++x)
      if (At(x, y) != (fill & 0xFFFFFF)) return true;
    return false;
  }
  bool Touched(std::uint32_t fill) const {
    for (std::int32_t y = 0; y < Height; ++y)
      if (RowTouched(y, fill)) return true;
    return false;
  }

  std::int32_t Width, Height;
  std::vector<std::uint32_t> Pixels;
  TQKR_Surface Record{};
};

constexpr std::uint32_t kFill = 0x123456;

class QKRTrianglesTest : public ::testing::Test {
protected:
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  TQKR_RenderStates States{};
  std::mt19937 Random{0x7121A24};

  void SetUp() override {
    qkrDefRenderStates(States);
    States.Specular = false;
  }
  void DrawList(TQKR_Surface& dest, const std::vector<TQKR_Vertex>& v) {
    qkrDrawPrimitive(dest, States, QKR_PRIMITIVETYPE_TRIANGLELIST, v.data(), std::int32_t(v.size()));
  }
};

TEST_F(QKRTrianglesTest, DefaultsAndVertexLayout) {
  TQKR_RenderStates s;
  std::memset(&s, 0xCD, sizeof s);
  qkrDefRenderStates(s);
  EXPECT_FALSE(s.Dither);
  EXPECT_TRUE(s.Specular);
  EXPECT_EQ(s.Cull, QKR_CULL_CCW);
  EXPECT_EQ(s.ShadeMode, QKR_SHADEMODE_GOURAUD);
  EXPECT_EQ(s.TextureBlend, QKR_BLEND_MODULATE);
  EXPECT_EQ(s.FrameBlend, QKR_BLEND_ONE1);
  EXPECT_FALSE(s.TextureEnable);
  for (const TQKR_TextureLayer& layer : s.Layers) {
    EXPECT_EQ(layer.Surface, nullptr);
    EXPECT_EQ(layer.LayerBlend, QKR_TEXTURELAYERBLEND_TEXTURE);
    EXPECT_EQ(layer.Blend, QKR_BLEND_ONE1);
    EXPECT_FALSE(layer.ColorKeyEnable);
    EXPECT_EQ(layer.ColorKey, 0u);
    EXPECT_EQ(layer.TextureAddress, QKR_TEXTUREADDRESS_TILE);
  }
  EXPECT_EQ(s.TextureFilter, QKR_TEXTUREFILTER_NEAREST);
  EXPECT_EQ(s.RowMask, -1);
  EXPECT_EQ(offsetof(TQKR_Vertex, Aux), 16u);
  EXPECT_EQ(offsetof(TQKR_Vertex, DiffuseColor), 24u);
  EXPECT_EQ(offsetof(TQKR_Vertex, SpecularColor), 28u);
  EXPECT_EQ(offsetof(TQKR_Vertex, TU), 32u);
  EXPECT_EQ(offsetof(TQKR_Vertex, TV), 64u);
}

// With y growing downward, (0,0) (10,0) (0,10) runs clockwise on the screen.
TEST_F(QKRTrianglesTest, CullingByWinding) {
  const std::vector<TQKR_Vertex> clockwise = {Vertex(0, 0), Vertex(10, 0), Vertex(0, 10)};
  const std::vector<TQKR_Vertex> counter = {Vertex(0, 0), Vertex(0, 10), Vertex(10, 0)};
  struct {
    TQKR_Cull Cull;
    bool DrawsClockwise, DrawsCounter;
  } cases[] = {{QKR_CULL_CCW, true, false}, {QKR_CULL_CW, false, true}, {QKR_CULL_NONE, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Cull));
    States.Cull = c.Cull;
    TPixels cw(12, 12, kFill), ccw(12, 12, kFill);
    DrawList(cw.Record, clockwise);
    DrawList(ccw.Record, counter);
    EXPECT_EQ(cw.Touched(kFill), c.DrawsClockwise);
    EXPECT_EQ(ccw.Touched(kFill), c.DrawsCounter);
  }
}

TEST_F(QKRTrianglesTest, TrianglesThatDrawNothing) {
  States.Cull = QKR_CULL_NONE;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct {
    const char* Name;
    std::vector<TQKR_Vertex> Vertices;
  } cases[] = {
      {"one Y", {Vertex(0, 5), Vertex(10, 5), Vertex(4, 5)}},
      {"collinear", {Vertex(0, 0), Vertex(5, 5), Vertex(10, 10)}},
      {"above row 0", {Vertex(0, -10), Vertex(10, -3), Vertex(3, 0)}},
      {"at the last row", {Vertex(0, 16), Vertex(10, 16.5), Vertex(3, 30)}},
      {"left of column 0", {Vertex(-1, 0), Vertex(-0.1, 10), Vertex(-9, 5)}},
      {"right of the last column", {Vertex(16, 0), Vertex(20, 10), Vertex(30, 5)}},
      {"one column", {Vertex(5.2, 0), Vertex(5.9, 10), Vertex(5.5, 12)}},
      {"NaN X", {Vertex(nan, 0), Vertex(10, 10), Vertex(0, 10)}},
      {"NaN Y", {Vertex(0, 0), Vertex(10, nan), Vertex(0, 10)}},
      {"infinite X", {Vertex(0, 0), Vertex(inf, 10), Vertex(0, 10)}},
      {"infinite Y", {Vertex(0, -inf), Vertex(10, 10), Vertex(0, 10)}},
      {"X beyond 32 bits", {Vertex(0, 0), Vertex(1e12, 10), Vertex(0, 10)}},
      {"Y beyond the limit", {Vertex(0, 0), Vertex(10, 10), Vertex(0, kQKRMaxVertexCoordinate)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixels p(16, 16, kFill);
    DrawList(p.Record, c.Vertices);
    EXPECT_FALSE(p.Touched(kFill));
  }
  // Just inside the limit the triangle is drawn, clipped.
  TPixels p(16, 16, kFill);
  const double big = kQKRMaxVertexCoordinate - 1;
  DrawList(p.Record, {Vertex(-big, -big), Vertex(big, -big), Vertex(0, big)});
  EXPECT_EQ(p.At(0, 0), 0xFEFEFEu);
  EXPECT_EQ(p.At(15, 15), 0xFEFEFEu);
}

TEST_F(QKRTrianglesTest, RowsAreTruncated) {
  TPixels p(32, 32, kFill);
  DrawList(p.Record, {Vertex(0, 10.7), Vertex(30, 10.9), Vertex(0, 20.2)});
  for (std::int32_t y = 0; y < 32; ++y) EXPECT_EQ(p.RowTouched(y, kFill), y >= 10 && y <= 19) << "row " << y;
}

// Bit (y mod 32) of the mask decides row y, below row 32 too.
TEST_F(QKRTrianglesTest, RowMask) {
  for (std::int32_t mask : {0x55555555, std::int32_t(0x80000001u), 0}) {
    SCOPED_TRACE(mask);
    States.RowMask = mask;
    TPixels p(8, 70, kFill);
    DrawList(p.Record, {Vertex(-1, -3), Vertex(20, -3), Vertex(-1, 200)});
    for (std::int32_t y = 0; y < 70; ++y)
      EXPECT_EQ(p.RowTouched(y, kFill), (std::uint32_t(mask) >> (y % 32) & 1) != 0) << "row " << y;
  }
}

// A channel of 255: Gouraud keeps 255 * 255 = 65025 (byte 254), flat 65280.
TEST_F(QKRTrianglesTest, ShadedChannelValues) {
  struct {
    TQKR_ShadeMode Mode;
    std::uint16_t Word;
    std::uint32_t Pixel;
  } cases[] = {{QKR_SHADEMODE_GOURAUD, 65025, 0xFEFEFE}, {QKR_SHADEMODE_FLAT, 65280, 0xFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    States.ShadeMode = c.Mode;
    TPixels p(8, 8);
    DrawList(p.Record, {Vertex(0, 0), Vertex(8, 0), Vertex(0, 8)});
    EXPECT_EQ(p.At(1, 1), c.Pixel);
    EXPECT_EQ(M->ColorSlots[0].Color[0], c.Word);
    EXPECT_EQ(M->ColorSlots[0].Gouraud, c.Mode == QKR_SHADEMODE_GOURAUD);
  }
}

// Flat shading takes the first vertex passed, not the top one.
TEST_F(QKRTrianglesTest, FlatColourOfTheFirstVertex) {
  States.ShadeMode = QKR_SHADEMODE_FLAT;
  const TQKR_Vertex red = Vertex(0, 10, 0xFF0000), green = Vertex(10, 0, 0x00FF00), blue = Vertex(10, 10, 0x0000FF);
  struct {
    std::vector<TQKR_Vertex> Order;
    std::uint32_t Pixel;
  } cases[] = {{{red, green, blue}, 0xFF0000}, {{blue, red, green}, 0x0000FF}, {{green, blue, red}, 0x00FF00}};
  for (const auto& c : cases) {
    TPixels p(12, 12);
    DrawList(p.Record, c.Order);
    EXPECT_EQ(p.At(8, 8), c.Pixel);
  }
}

// Gouraud steps along edges and spans: a red ramp down the left edge and a
// blue ramp across, each by the truncated 16-bit steps.
TEST_F(QKRTrianglesTest, GouraudRamps) {
  TPixels p(8, 8);
  DrawList(p.Record, {Vertex(0, 0, 0x000000), Vertex(8, 0, 0x0000FF), Vertex(0, 8, 0xFF0000)});
  // The left edge runs black to red: red steps Trunc(255 / 8 * 255) = 8128
  // a row and stays flat across each row, since the right edge climbs alike.
  for (std::int32_t y = 0; y < 8; ++y) {
    const std::uint32_t leftRed = std::uint32_t(y * 8128) >> 8;
    EXPECT_EQ(p.At(0, y) >> 16, leftRed) << "row " << y;
    EXPECT_EQ(p.At(0, y) & 0xFF, 0u) << "row " << y;
  }
  // Row 0: span 0..8 from black to blue, step 65025 / 8 = 8128.
  for (std::int32_t x = 0; x < 8; ++x) EXPECT_EQ(p.At(x, 0), std::uint32_t(x * 8128) >> 8) << "x " << x;
}

// Strips form (i-2, i-1, i): 5 vertices give 3 triangles of alternate
// windings, so culling keeps every other one; a list of 5 gives 1.
TEST_F(QKRTrianglesTest, StripsAndLists) {
  States.ShadeMode = QKR_SHADEMODE_FLAT;
  const std::vector<TQKR_Vertex> v = {Vertex(0, 0, 0x01), Vertex(0, 10, 0x02), Vertex(10, 0, 0x03),
                                      Vertex(10, 10, 0x04), Vertex(20, 0, 0x05)};
  struct {
    TQKR_PrimitiveType Type;
    TQKR_Cull Cull;
    std::uint32_t First, Second, Third;  // at points inside triangles 0, 1, 2
  } cases[] = {{QKR_PRIMITIVETYPE_TRIANGLESTRIP, QKR_CULL_NONE, 1, 2, 3},
               {QKR_PRIMITIVETYPE_TRIANGLESTRIP, QKR_CULL_CCW, kFill, 2, kFill},
               {QKR_PRIMITIVETYPE_TRIANGLESTRIP, QKR_CULL_CW, 1, kFill, 3},
               {QKR_PRIMITIVETYPE_TRIANGLELIST, QKR_CULL_NONE, 1, kFill, kFill}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Type) * 10 + c.Cull);
    States.Cull = c.Cull;
    TPixels p(24, 12, kFill);
    qkrDrawPrimitive(p.Record, States, c.Type, v.data(), 5);
    EXPECT_EQ(p.At(2, 2), c.First);
    EXPECT_EQ(p.At(8, 8), c.Second);
    EXPECT_EQ(p.At(12, 2), c.Third);
  }
}

// The indexed and pointered forms draw what the plain list draws; a
// triangle with an index outside the vertices is left out; an unknown
// primitive type draws nothing.
TEST_F(QKRTrianglesTest, IndexedPointeredAndUnknownForms) {
  States.Cull = QKR_CULL_NONE;
  const std::vector<TQKR_Vertex> quad = {Vertex(1, 1, 0x102030), Vertex(9, 2, 0x405060), Vertex(8, 9, 0x708090),
                                         Vertex(0, 7, 0xA0B0C0)};
  const std::vector<TQKR_Vertex> list = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
  TPixels expected(10, 10, kFill), first(10, 10, kFill);
  DrawList(expected.Record, list);
  DrawList(first.Record, {list.begin(), list.begin() + 3});

  const std::int32_t indices[] = {0, 1, 2, 0, 2, 3};
  TPixels indexed(10, 10, kFill);
  qkrDrawIndexedPrimitive(indexed.Record, States, QKR_PRIMITIVETYPE_TRIANGLELIST, quad.data(), 4, indices, 6);
  EXPECT_EQ(indexed.Pixels, expected.Pixels);

  const std::int32_t stripIndices[] = {1, 2, 0, 3};  // (1,2,0) and (2,0,3)
  TPixels strip(10, 10, kFill);
  qkrDrawIndexedPrimitive(strip.Record, States, QKR_PRIMITIVETYPE_TRIANGLESTRIP, quad.data(), 4, stripIndices, 4);
  TPixels stripExpected(10, 10, kFill);
  DrawList(stripExpected.Record, {quad[1], quad[2], quad[0], quad[2], quad[0], quad[3]});
  EXPECT_EQ(strip.Pixels, stripExpected.Pixels);

  for (std::int32_t bad : {4, -1, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(bad);
    const std::int32_t withBad[] = {0, 1, 2, 0, bad, 3};
    TPixels p(10, 10, kFill);
    qkrDrawIndexedPrimitive(p.Record, States, QKR_PRIMITIVETYPE_TRIANGLELIST, quad.data(), 4, withBad, 6);
    EXPECT_EQ(p.Pixels, first.Pixels);
  }

  const TQKR_Vertex* pointers[] = {&quad[0], &quad[1], &quad[2], &quad[0], &quad[2], &quad[3]};
  TPixels pointered(10, 10, kFill);
  qkrDrawPointeredPrimitive(pointered.Record, States, QKR_PRIMITIVETYPE_TRIANGLELIST, pointers, 6);
  EXPECT_EQ(pointered.Pixels, expected.Pixels);

  TPixels unknown(10, 10, kFill);
  qkrDrawPrimitive(unknown.Record, States, TQKR_PrimitiveType(2), list.data(), 6);
  qkrDrawIndexedPrimitive(unknown.Record, States, TQKR_PrimitiveType(7), quad.data(), 4, indices, 6);
  EXPECT_FALSE(unknown.Touched(kFill));
}

// A draw call compiles at its first visible triangle; one with none leaves
// the machine uncompiled.
TEST_F(QKRTrianglesTest, CompilesOnlyForAVisibleTriangle) {
  TPixels p(8, 8);
  DrawList(p.Record, {Vertex(0, 0), Vertex(8, 0), Vertex(0, 8)});
  EXPECT_TRUE(M->Compiled);
  DrawList(p.Record, {Vertex(0, -9), Vertex(8, -9), Vertex(0, -1)});
  EXPECT_FALSE(M->Compiled);
}

// Two triangles over an 8x8 destination whose texture coordinates run with
// the pixels: u from u0 at x = 0 to u1 at x = 8, v from v0 to v1 down.
std::vector<TQKR_Vertex> Quad(std::uint32_t diffuse, std::uint32_t specular, double u0 = 0, double u1 = 1,
                              double v0 = 0, double v1 = 1) {
  auto at = [&](double x, double y) {
    return Vertex(x, y, diffuse, specular, u0 + (u1 - u0) * x / 8, v0 + (v1 - v0) * y / 8);
  };
  return {at(0, 0), at(8, 0), at(8, 8), at(0, 0), at(8, 8), at(0, 8)};
}

// The render states against a tree built here by hand: the drawer draws the
// quad, the reference evaluator draws each row as one span from texel (0, y)
// stepping a texel a pixel (8x8 tiled textures), with the vertices' colours.
TEST_F(QKRTrianglesTest, StatesAgainstTheReference) {
  using TEdge = TGuardedPages::TEdge;
  TGuardedTexture t0(kARGB32, 8, 8, 32, TEdge::Last, Random), t1(kRGB565, 8, 8, 16, TEdge::Last, Random),
      t2(kI8, 8, 8, 8, TEdge::First, Random), t3(kRGB32, 8, 8, 36, TEdge::Last, Random);
  using TBuild = std::function<TQKRNode*(TQKRMachine&)>;
  const auto blend = [](TQKRMachine& m, TQKR_Blend op, TQKRNode* a, TQKRNode* b) {
    return m.CreateBlendNode(op, a, b);
  };
  const auto over = [&](TQKRMachine& m, TQKRNode* tree) {
    return blend(m, QKR_BLEND_ONE1, tree, m.CreateNode(QKR_NODEKIND_DEST));
  };
  const auto textured = [&](TQKRMachine& m, TQKRNode* below) {
    return blend(m, QKR_BLEND_MODULATE, below, m.CreateColorNode(0));
  };
  struct {
    const char* Name;
    std::function<void(TQKR_RenderStates&)> Configure;
    TBuild Tree;
  } cases[] = {
      {"colour and specular", [](TQKR_RenderStates& s) { s.Specular = true; },
       [&](TQKRMachine& m) {
         return blend(m, QKR_BLEND_ONE1_ADD_ONE2, over(m, m.CreateColorNode(0)), m.CreateColorNode(1));
       }},
      {"flat over the destination",
       [](TQKR_RenderStates& s) {
         s.ShadeMode = QKR_SHADEMODE_FLAT;
         s.FrameBlend = QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2;
       },
       [&](TQKRMachine& m) {
         return blend(m, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, m.CreateColorNode(0), m.CreateNode(QKR_NODEKIND_DEST));
       }},
      {"one layer modulated",
       [&](TQKR_RenderStates& s) {
         s.TextureEnable = true;
         s.Layers[0].Surface = &t0.Record;
       },
       [&](TQKRMachine& m) {
         return over(m, textured(m, blend(m, QKR_BLEND_ONE1, m.CreateTextureNode(0), m.CreateNode(QKR_NODEKIND_ZERO))));
       }},
      {"texture, last and no-blend layers, flat, specular",
       [&](TQKR_RenderStates& s) {
         s.TextureEnable = true, s.Specular = true, s.ShadeMode = QKR_SHADEMODE_FLAT;
         s.Layers[0].Surface = &t0.Record;
         s.Layers[1] = {&t1.Record, QKR_TEXTURELAYERBLEND_LAST, QKR_BLEND_ADD, false, 0, QKR_TEXTUREADDRESS_TILE};
         s.Layers[2] = {&t2.Record, QKR_TEXTURELAYERBLEND_NOBLEND, QKR_BLEND_ONE1, false, 0, QKR_TEXTUREADDRESS_TILE};
         s.Layers[3] = {&t3.Record, QKR_TEXTURELAYERBLEND_TEXTURE, QKR_BLEND_ONE1_MUL_ONE2, false, 0,
                        QKR_TEXTUREADDRESS_TILE};
       },
       [&](TQKRMachine& m) {
         TQKRNode* tree = blend(m, QKR_BLEND_ONE1, m.CreateTextureNode(0), m.CreateNode(QKR_NODEKIND_ZERO));
         tree = textured(m, blend(m, QKR_BLEND_ONE1_MUL_ONE2, m.CreateTextureNode(3), tree));
         tree = over(m, blend(m, QKR_BLEND_ADD, m.CreateTextureNode(1), tree));
         return blend(m, QKR_BLEND_ONE1_ADD_ONE2, tree, m.CreateColorNode(1));
       }},
      {"indexed layer, bilinear, decal texture blend",
       [&](TQKR_RenderStates& s) {
         s.TextureEnable = true, s.TextureFilter = QKR_TEXTUREFILTER_LINEAR, s.TextureBlend = QKR_BLEND_DECALALPHA;
         s.Layers[2].Surface = &t2.Record;
       },
       [&](TQKRMachine& m) {
         TQKRNode* tree = blend(m, QKR_BLEND_ONE1, m.CreateTextureNode(2), m.CreateNode(QKR_NODEKIND_ZERO));
         return over(m, blend(m, QKR_BLEND_DECALALPHA, tree, m.CreateColorNode(0)));
       }},
      {"colour-keyed layer",
       [&](TQKR_RenderStates& s) {
         s.TextureEnable = true;
         s.Layers[0] = {&t3.Record, QKR_TEXTURELAYERBLEND_TEXTURE, QKR_BLEND_ONE1, true,
                        qkref::TexelAt(t3.Record, 3, 3) & 0xFFFFFF, QKR_TEXTUREADDRESS_TILE};
       },
       [&](TQKRMachine& m) {
         return over(m, textured(m, blend(m, QKR_BLEND_ONE1, m.CreateTextureNode(0), m.CreateNode(QKR_NODEKIND_ZERO))));
       }},
      {"texture enabled without surfaces", [](TQKR_RenderStates& s) { s.TextureEnable = true; },
       [&](TQKRMachine& m) { return over(m, textured(m, m.CreateNode(QKR_NODEKIND_ZERO))); }},
  };
  const std::vector<TQKR_Vertex> quad = Quad(0x80C04020, 0x00102030);
  for (const bool mmx : {true, false})
    for (const auto& c : cases)
      for (const TPixelFormat& format : {kRGB32, kRGB565, kARGB4444}) {
        const bool dither = format.BitCount == 16;
        SCOPED_TRACE(std::string(c.Name) + ", " + format.Name + (mmx ? ", mmx" : ", plain"));
        TCodeForm form(mmx);
        qkrDefRenderStates(States);
        States.Specular = false;
        States.Dither = dither;
        c.Configure(States);
        TGuardedDest dest(format, 8, 8, 4, 4, false, Random);
        DrawList(dest.Record, quad);

        M->Reset();
        M->Dest = &dest.Record;
        M->Dither = dither;
        for (int k = 0; k < 2; ++k) {
          TQKRColorSlot& slot = M->ColorSlots[k];
          slot.Gouraud = States.ShadeMode == QKR_SHADEMODE_GOURAUD;
          for (int ch = 0; ch < 4; ++ch) {
            static constexpr int kShifts[4] = {16, 8, 0, 24};
            const std::uint32_t value = (k ? 0x00102030u : 0x80C04020u) >> kShifts[ch] & 0xFF;
            slot.Color[ch] = std::uint16_t(value * (slot.Gouraud ? 255 : 256));
          }
        }
        for (int i = 0; i < kQKRTextureLayerCount; ++i) {
          const TQKR_TextureLayer& layer = States.Layers[i];
          TQKRTextureSlot& slot = M->TextureSlots[i];
          slot.Surface = layer.Surface;
          slot.Filter = States.TextureFilter;
          slot.ColorKeyEnable = layer.ColorKeyEnable;
          slot.ColorKey = layer.ColorKey;
          slot.StepU = 65536;
        }
        qkref::TQKRReference reference(*M, c.Tree(*M), form.Form(), dest.ReferenceRecord);
        for (std::int32_t y = 0; y < 8; ++y) {
          reference.X = 0, reference.Y = y;
          for (TQKRTextureSlot& slot : reference.TextureSlots) slot.U = 0, slot.V = y * 65536;
          reference.Run(8);
        }
        EXPECT_EQ(FirstDifference(dest), "");
      }
}

// A no-clip layer draws a span only when the first and the last position
// it samples lie inside the texture, compared signed: a mirrored span whose
// coordinate runs down to exactly 0 is drawn; spans over the last column or
// row are dropped instead of read. A tiled layer wraps. The texture lies
// between guard pages, so a read past its rows faults.
TEST_F(QKRTrianglesTest, NoClipAndTiledAddressing) {
  using TEdge = TGuardedPages::TEdge;
  TGuardedTexture texture(kARGB32, 8, 8, 32, TEdge::Last, Random), first(kARGB32, 8, 8, 32, TEdge::First, Random);
  struct {
    const char* Name;
    const TGuardedTexture& Texture;
    TQKR_TextureAddress Address;
    double U0, U1, V0, V1;
    // The texel pixel (x, y) shows; false where nothing is drawn.
    std::function<bool(int x, int y, int& col, int& row)> Expected;
  } cases[] = {
      {"mirrored", texture, QKR_TEXTUREADDRESS_DONOTCLIP, 1, 0, 0, 1,
       [](int x, int y, int& col, int& row) { return col = 7 * (8 - x) / 8, row = 7 * y / 8, true; }},
      {"U over the last column", texture, QKR_TEXTUREADDRESS_DONOTCLIP, 0, 1.5, 0, 1,
       [](int x, int y, int& col, int& row) { return col = 86016 * x >> 16, row = 7 * y / 8, x < y; }},
      {"V over the last row", texture, QKR_TEXTUREADDRESS_DONOTCLIP, 0, 1, 0, 1.5,
       [](int x, int y, int& col, int& row) { return col = 7 * x / 8, row = 86016 * y >> 16, y < 7; }},
      {"U below column 0", first, QKR_TEXTUREADDRESS_DONOTCLIP, -0.5, 1, 0, 1,
       [](int x, int y, int& col, int& row) {
         return col = (86016 * x - 229376) >> 16, row = 7 * y / 8, x >= y && y >= 3;  // spans from u >= 0 only
       }},
      {"tiled over 1", texture, QKR_TEXTUREADDRESS_TILE, 0, 1.5, 0, 1.5,
       [](int x, int y, int& col, int& row) { return col = 3 * x / 2 & 7, row = 3 * y / 2 & 7, true; }},
      {"tiled mirrored", texture, QKR_TEXTUREADDRESS_TILE, 1, 0, 0, 1,
       [](int x, int y, int& col, int& row) { return col = (8 - x) & 7, row = y, true; }},
  };
  States.TextureEnable = true;
  States.TextureBlend = QKR_BLEND_ONE1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    States.Layers[0].Surface = &c.Texture.Record;
    States.Layers[0].TextureAddress = c.Address;
    TPixels p(8, 8, kFill);
    DrawList(p.Record, Quad(0, 0, c.U0, c.U1, c.V0, c.V1));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        int col = 0, row = 0;
        const bool drawn = c.Expected(x, y, col, row);
        const std::uint32_t expected = drawn ? qkref::TexelAt(c.Texture.Record, col, row) & 0xFFFFFF : kFill;
        ASSERT_EQ(p.At(x, y), expected) << "pixel " << x << "," << y;
      }
  }
}

// A tiled texture 65536 texels wide scales U by 2^32: positions and steps
// are worked out in 64 bits and reduced to one period, so pixel x of a span
// across the whole texture shows column 4096 x (in 32 bits the end of the
// span wraps to its start and every pixel shows column 0).
TEST_F(QKRTrianglesTest, WideTiledTexture) {
  TGuardedTexture texture(kARGB32, 65536, 1, 65536 * 4, TGuardedPages::TEdge::Last, Random);
  States.TextureEnable = true;
  States.TextureBlend = QKR_BLEND_ONE1;
  States.Layers[0].Surface = &texture.Record;
  auto at = [](double x, double y) { return Vertex(x, y, 0, 0, x / 16, 0); };
  TPixels p(16, 2, kFill);
  DrawList(p.Record, {at(0, 0), at(16, 0), at(16, 2), at(0, 0), at(16, 2), at(0, 2)});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(p.At(x, y), qkref::TexelAt(texture.Record, 4096 * x, 0) & 0xFFFFFF) << "pixel " << x << "," << y;
}

// Texture coordinates of a layer in use that are not finite leave the
// triangle out; those of a layer not in use are not read; huge finite ones
// are clamped, with no undefined conversion. A texture the 16.16 positions
// cannot address, or one without pixels, makes the call draw nothing.
TEST_F(QKRTrianglesTest, UnusableTextureCoordinatesAndSizes) {
  TGuardedTexture texture(kRGB32, 8, 8, 32, TGuardedPages::TEdge::Last, Random);
  States.TextureEnable = true;
  States.Layers[0].Surface = &texture.Record;
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct {
    const char* Name;
    int Layer;
    double U;
    bool Drawn;
  } cases[] = {{"NaN U", 0, nan, false},          {"infinite U", 0, -inf, false}, {"NaN U of a layer off", 1, nan, true},
               {"U of 1e300", 0, 1e300, true},    {"U of -1e300", 0, -1e300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TQKR_Vertex> quad = Quad(0xFFFFFFFF, 0);
    quad[1].TU[c.Layer] = c.U;
    TPixels p(8, 8, kFill);
    DrawList(p.Record, quad);
    EXPECT_EQ(p.At(6, 1) != kFill, c.Drawn);  // inside the first triangle
    EXPECT_NE(p.At(1, 6), kFill);             // the second is drawn
  }

  std::uint32_t texel = 0;
  struct {
    const char* Name;
    std::int32_t Width, Height;
    TQKR_TextureAddress Address;
  } sizes[] = {{"tiled, 131072 wide", 131072, 1, QKR_TEXTUREADDRESS_TILE},
               {"tiled, 131072 high", 1, 131072, QKR_TEXTUREADDRESS_TILE},
               {"no clip, 32769 wide", 32769, 1, QKR_TEXTUREADDRESS_DONOTCLIP},
               {"no pixels", 0, 8, QKR_TEXTUREADDRESS_TILE}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.Name);
    TQKR_Surface record{};
    qkrMakeRGBSurface(record, c.Width, c.Height, 32, &texel, 4, 0xFF0000, 0xFF00, 0xFF, 0);
    States.Layers[0].Surface = &record;
    States.Layers[0].TextureAddress = c.Address;
    TPixels p(8, 8, kFill);
    DrawList(p.Record, Quad(0xFFFFFFFF, 0));
    EXPECT_FALSE(p.Touched(kFill));
  }
}

// A one-texel untiled axis scales coordinates by 0: however far apart they
// lie (an infinite difference times 0 is NaN), every pixel of the triangles
// shows the texel.
TEST_F(QKRTrianglesTest, AOneTexelUntiledTextureCoversTheTrianglesWhateverTheirCoordinates) {
  TGuardedTexture texture(kRGB32, 1, 1, 4, TGuardedPages::TEdge::Last, Random);
  States.TextureEnable = true;
  States.TextureBlend = QKR_BLEND_ONE1;
  States.Layers[0].Surface = &texture.Record;
  States.Layers[0].TextureAddress = QKR_TEXTUREADDRESS_DONOTCLIP;
  const std::uint32_t texel = qkref::TexelAt(texture.Record, 0, 0) & 0xFFFFFF;
  for (const double far : {1.0, 1e308, -1e308}) {
    SCOPED_TRACE(far);
    const auto at = [](double x, double y, double u, double v) { return Vertex(x, y, 0, 0, u, v); };
    TPixels p(8, 8, kFill);
    DrawList(p.Record, {at(0, 0, -far, far), at(8, 0, far, -far), at(8, 8, far, far), at(0, 0, -far, far),
                        at(8, 8, far, far), at(0, 8, -far, -far)});
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(p.At(x, y), texel) << "pixel " << x << "," << y;
  }
}

// Ordered dithering on a 16-bit destination: a Gouraud grey of 132 is
// 0x837C in 8.8, whose fraction the dither rounds up at some pixels only.
TEST_F(QKRTrianglesTest, DitherOnA16BitDestination) {
  std::vector<std::uint16_t> plain(64, 0), dithered(64, 0);
  TQKR_Surface a{}, b{};
  qkrMakeRGBSurface(a, 8, 8, 16, plain.data(), 16, 0xF800, 0x07E0, 0x001F, 0);
  qkrMakeRGBSurface(b, 8, 8, 16, dithered.data(), 16, 0xF800, 0x07E0, 0x001F, 0);
  const std::vector<TQKR_Vertex> quad = Quad(0x848484, 0);
  DrawList(a, quad);
  States.Dither = true;
  DrawList(b, quad);
  EXPECT_NE(plain, dithered);
  for (std::uint16_t pixel : plain) EXPECT_EQ(pixel, 0x8410);  // byte 131: 131 >> 3 = 16, 131 >> 2 = 32
  for (std::uint16_t pixel : dithered) {  // each channel rounded down or up one step
    const int red = pixel >> 11, green = pixel >> 5 & 63, blue = pixel & 31;
    EXPECT_TRUE((red == 16 || red == 17) && (green == 32 || green == 33) && (blue == 16 || blue == 17))
        << std::hex << pixel;
  }
}

// Shared edges: meshes whose union is a rectangle with whole-pixel corners,
// drawn with culling off, each triangle adding 1 to every channel of the
// pixels it covers: inside the rectangle (clipped to the destination) every
// pixel is covered once, outside none.
struct TMesh {
  std::string Name;
  std::int32_t Left, Top, Right, Bottom;
  std::vector<TQKR_Vertex> Vertices;
  TQKR_PrimitiveType Type;
};

// A jitter below half a pixel from a fixed sequence.
double Jitter(int i) { return 0.45 * std::sin(i * 12.9898 + 0.5); }

std::vector<TMesh> SharedEdgeMeshes() {
  std::vector<TMesh> meshes;
  // Grids: one strip over all rows, the rows joined by triangles of no area.
  struct TGrid {
    const char* Name;
    int Left, Top, Columns, Rows, Cell;
  };
  for (const TGrid g : {TGrid{"grid", 2, 3, 6, 5, 7}, TGrid{"grid off the destination", -13, -9, 9, 8, 9}}) {
    const int left = g.Left, top = g.Top, columns = g.Columns, rows = g.Rows, cell = g.Cell;
    TMesh mesh{g.Name, left, top, left + columns * cell, top + rows * cell, {}, QKR_PRIMITIVETYPE_TRIANGLESTRIP};
    auto at = [&](int i, int j) {
      const bool inside = i > 0 && i < columns && j > 0 && j < rows;
      const double jx = inside ? Jitter(i * 31 + j) : 0, jy = inside ? Jitter(i * 17 + j * 7 + 3) : 0;
      return Vertex(left + i * cell + jx, top + j * cell + jy, 0x010101);
    };
    for (int j = 0; j < rows; ++j) {
      // A strip row; between rows a repeated vertex pair makes triangles of
      // no area that join the strips into one.
      if (j > 0) {
        mesh.Vertices.push_back(at(columns, j));
        mesh.Vertices.push_back(at(0, j));
      }
      for (int i = 0; i <= columns; ++i) {
        mesh.Vertices.push_back(at(i, j));
        mesh.Vertices.push_back(at(i, j + 1));
      }
    }
    meshes.push_back(mesh);
  }
  // Fans around a fractional centre, rim points at fractional places along
  // the rectangle's sides and at its corners.
  struct TFan {
    const char* Name;
    int Left, Top, Right, Bottom;
    double CentreX, CentreY;
    int PerSide;
  };
  for (const TFan f : {TFan{"fan", 4, 2, 37, 29, 17.37, 13.81, 7},
                       TFan{"fan off the destination", -20, -15, 60, 50, 9.6, 30.2, 11},
                       TFan{"fan of slivers", 1, 0, 40, 3, 20.5, 1.5, 23}}) {
    const int perSide = f.PerSide;
    TMesh mesh{f.Name, f.Left, f.Top, f.Right, f.Bottom, {}, QKR_PRIMITIVETYPE_TRIANGLELIST};
    std::vector<TQKR_Vertex> rim;
    const double l = f.Left, t = f.Top, r = f.Right, b = f.Bottom;
    for (int side = 0; side < 4; ++side)
      for (int k = 0; k < perSide; ++k) {
        const double f = k == 0 ? 0 : (k + 0.5 + Jitter(side * 100 + k)) / (perSide + 0.5);
        const double points[4][2] = {{l + (r - l) * f, t}, {r, t + (b - t) * f}, {r - (r - l) * f, b}, {l, b - (b - t) * f}};
        rim.push_back(Vertex(points[side][0], points[side][1], 0x010101));
      }
    const TQKR_Vertex centre = Vertex(f.CentreX, f.CentreY, 0x010101);
    for (std::size_t k = 0; k < rim.size(); ++k) {
      mesh.Vertices.push_back(centre);
      mesh.Vertices.push_back(rim[k]);
      mesh.Vertices.push_back(rim[(k + 1) % rim.size()]);
    }
    meshes.push_back(mesh);
  }
  // A strip of long thin slivers between irregular points on the top and
  // bottom sides.
  {
    TMesh mesh{"strip of slivers", 3, 1, 45, 39, {}, QKR_PRIMITIVETYPE_TRIANGLESTRIP};
    for (int k = 0; k <= 60; ++k) {
      const double f = k == 0 || k == 60 ? k / 60.0 : (k + Jitter(k)) / 60.0;
      const double g = k == 0 || k == 60 ? k / 60.0 : (k + Jitter(k + 500)) / 60.0;
      mesh.Vertices.push_back(Vertex(3 + 42 * f, 1, 0x010101));
      mesh.Vertices.push_back(Vertex(3 + 42 * g * g, 39, 0x010101));
    }
    meshes.push_back(mesh);
  }
  return meshes;
}

TEST_F(QKRTrianglesTest, SharedEdgesAreDrawnOnce) {
  States.Cull = QKR_CULL_NONE;
  States.ShadeMode = QKR_SHADEMODE_FLAT;
  States.FrameBlend = QKR_BLEND_ONE1_ADD_ONE2;
  for (const TMesh& mesh : SharedEdgeMeshes()) {
    SCOPED_TRACE(mesh.Name);
    TPixels p(48, 40);
    qkrDrawPrimitive(p.Record, States, mesh.Type, mesh.Vertices.data(), std::int32_t(mesh.Vertices.size()));
    int wrong = 0;
    for (std::int32_t y = 0; y < p.Height; ++y)
      for (std::int32_t x = 0; x < p.Width; ++x) {
        const bool inside = x >= mesh.Left && x < mesh.Right && y >= mesh.Top && y < mesh.Bottom;
        const std::uint32_t count = p.At(x, y) & 0xFF;
        if (count != (inside ? 1u : 0u) && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " covered " << count << " times";
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
