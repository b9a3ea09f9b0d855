// Spans drawn by the machine's generated code against the reference
// evaluator, byte for byte, over destinations with canary guards and
// textures between PROT_NONE pages, in both code forms.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "render/QKRender.h"
#include "render/tests/QKRCodeTest.h"
#include "render/tests/QKRGuardedMemory.h"
#include "render/tests/QKRReference.h"

using namespace qkguard;

namespace {

// Blend nodes get no pixel code yet; once they do, setting this adds blend
// trees to the tables.
constexpr bool kBlendCodeBuilt = true;

constexpr bool kForms[] = {true, false};  // MMX, plain
const char* FormName(bool mmx) { return mmx ? "mmx" : "plain"; }

struct TDestGeometry {
  const char* Name;
  std::int32_t Width, Height, Lead, Trail;
  bool BottomUp;
};

// Rows 4-aligned, rows at odd and even addresses by turns, and bottom-up.
constexpr TDestGeometry kDestGeometries[] = {
    {"aligned", 24, 5, 4, 4, false}, {"odd pitch", 23, 4, 3, 2, false}, {"bottom-up", 17, 3, 4, 7, true}};

// Counts 0 to 3, 7, 8, 9 and odd ones, from odd and even X, on every row
// parity, and whole rows.
std::vector<TSpan> SpansFor(const TDestGeometry& g) {
  std::vector<TSpan> spans = {{0, 0, 0}, {3, 1, 1},  {0, 2, 2},  {1, 0, 3},  {5, 1, 7},  {2, 2, 8},
                              {1, 0, 9}, {3, 1, 13}, {0, 2, 17}, {16, 1, 1}, {15, 0, 2}, {4, 2, 11}};
  spans.push_back({1, g.Height - 1, g.Width - 1});
  spans.push_back({0, g.Height - 1, g.Width});
  return spans;
}

TQKRColor RandomColor(std::mt19937& random) {
  return {std::uint16_t(random()), std::uint16_t(random()), std::uint16_t(random()), std::uint16_t(random())};
}

class QKRSpanTest : public ::testing::Test {
 protected:
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  std::mt19937 Random{0x5EED2201};

  void ResetFor(const TGuardedDest& dest, bool dither) {
    M->Reset();
    M->Dest = &dest.Record;
    M->Dither = dither;
  }
  void SetColorSlot(int slot, bool gouraud) {
    TQKRColorSlot& s = M->ColorSlots[slot];
    s.Color = RandomColor(Random);
    for (std::int16_t& step : s.Step) step = std::int16_t(Random());
    s.Gouraud = gouraud;
  }
};

TEST_F(QKRSpanTest, GuardsAndDifferencesAreReported) {
  TGuardedDest dest(kRGB565, 5, 2, 3, 2, true, Random);
  EXPECT_EQ(FirstDifference(dest), "");
  dest.Machine[dest.RowStart(0) + 3] ^= 1;  // the top slot of memory is the last row
  EXPECT_EQ(FirstDifference(dest).substr(0, 19), "row 1 pixel 1 byte ");
  dest.Machine = dest.Initial;
  dest.Machine[dest.RowStart(1) + 10] ^= 1;
  EXPECT_EQ(FirstDifference(dest).substr(0, 23), "guard byte 0 after row ");
  dest.Machine = dest.Initial;
  dest.Machine[dest.RowStart(1) - 1] ^= 1;
  EXPECT_EQ(FirstDifference(dest).substr(0, 29), "guard 1 byte(s) before row 0:");
}

TEST_F(QKRSpanTest, TextureReadsPastEitherEndFault) {
  TGuardedTexture texture(kRGB32, 64, 64, -256, TGuardedPages::TEdge::First, Random);
  ASSERT_TRUE(texture.Pages.BothEdgesGuarded());
  const volatile std::uint8_t* first = texture.Pages.Data();
  const volatile std::uint8_t* last = first + texture.Pages.Size() - 1;
  EXPECT_EQ(texture.Record.Bits + 63 * texture.Record.Pitch,
            const_cast<const std::uint8_t*>(first));  // the last row lies lowest
  (void)*first, (void)*last;
  EXPECT_DEATH((void)first[-1], "");
  EXPECT_DEATH((void)last[1], "");
}

TEST_F(QKRSpanTest, ColorRoots) {
  for (const TPixelFormat& format : kDestFormats)
    for (const TDestGeometry& geometry : kDestGeometries)
      for (bool gouraud : {false, true})
        for (bool dither : {false, true})
          for (bool mmx : kForms) {
            SCOPED_TRACE(testing::Message()
                         << "colour root over " << format.Name << " " << geometry.Name << (gouraud ? " gouraud" : "")
                         << (dither ? " dither" : "") << " " << FormName(mmx));
            const TCodeForm form(mmx);
            TGuardedDest dest(format, geometry.Width, geometry.Height, geometry.Lead, geometry.Trail, geometry.BottomUp,
                              Random);
            ResetFor(dest, dither);
            SetColorSlot(3, gouraud);
            EXPECT_EQ(CompareSpans(*M, M->CreateColorNode(3), form.Form(), dest, SpansFor(geometry)), "");
          }
}

TEST_F(QKRSpanTest, DestinationRoots) {
  for (const TPixelFormat& format : kDestFormats)
    for (const TDestGeometry& geometry : kDestGeometries)
      for (bool dither : {false, true})
        for (bool mmx : kForms) {
          SCOPED_TRACE(testing::Message() << "destination root over " << format.Name << " " << geometry.Name
                                          << (dither ? " dither" : "") << " " << FormName(mmx));
          const TCodeForm form(mmx);
          TGuardedDest dest(format, geometry.Width, geometry.Height, geometry.Lead, geometry.Trail, geometry.BottomUp,
                            Random);
          ResetFor(dest, dither);
          EXPECT_EQ(CompareSpans(*M, M->CreateNode(QKR_NODEKIND_DEST), form.Form(), dest, SpansFor(geometry)), "");
        }
}

struct TTextureGeometry {
  const char* Name;
  std::int32_t Width, Height;
  std::int32_t Pitch;  // 0: the row's bytes; -1: odd, past the row's bytes
};

// Power-of-two sizes and pitch; sizes and pitch of neither; a power-of-two
// pitch past rows that are not; a pitch too large for the tiled shift form;
// one column and one row, where the filter's neighbours are the texel itself.
constexpr TTextureGeometry kTextureGeometries[] = {{"64x64", 64, 64, 0},
                                                   {"100x37 odd pitch", 100, 37, -1},
                                                   {"100x37 pitch 512", 100, 37, 512},
                                                   {"9x3 pitch 2^17", 9, 3, 1 << 17},
                                                   {"1x5", 1, 5, 0},
                                                   {"6x1", 6, 1, 0}};

std::int32_t PitchOf(const TTextureGeometry& g, const TPixelFormat& format) {
  const std::int32_t row = RowBytes(format, g.Width);
  if (g.Pitch == 0) return row;
  if (g.Pitch == -1) return row + (row % 2 ? 2 : 1);
  return g.Pitch;
}

struct TTextureCase {
  std::string Name;
  std::unique_ptr<TGuardedTexture> Texture;
};

// Every texture layout in every geometry, and bottom-up with 256-byte rows
// (192 for 24 bits) whose memory fills whole pages, so both its ends touch
// a guard page.
std::vector<TTextureCase> MakeTextures(std::mt19937& random) {
  std::vector<TTextureCase> textures;
  for (const TPixelFormat& format : kTextureFormats) {
    for (const TTextureGeometry& g : kTextureGeometries)
      textures.push_back({std::string(format.Name) + " " + g.Name,
                          std::make_unique<TGuardedTexture>(format, g.Width, g.Height, PitchOf(g, format),
                                                            TGuardedPages::TEdge::Last, random)});
    const std::int32_t row = format.BitCount == 24 ? 192 : 256;
    auto bottomUp = std::make_unique<TGuardedTexture>(format, row * 8 / format.BitCount, 64, -row,
                                                      TGuardedPages::TEdge::First, random);
    EXPECT_TRUE(bottomUp->Pages.BothEdgesGuarded()) << format.Name;
    textures.push_back({std::string(format.Name) + " bottom-up", std::move(bottomUp)});
  }
  return textures;
}

bool SameLayout(const TPixelFormat& a, const TPixelFormat& b) {
  return a.Type == b.Type && std::equal(std::begin(a.Masks), std::end(a.Masks), std::begin(b.Masks));
}

struct TDestUse {
  const TPixelFormat* Format;
  bool Dither;
};

// Every destination of the texture's own layout (the raw copy, or with
// dither the decoded path), and decoded stores into 5-6-5 with dither,
// 32-bit with alpha and 8-bit indexed.
std::vector<TDestUse> DestUsesFor(const TPixelFormat& texture) {
  std::vector<TDestUse> uses;
  for (const TPixelFormat& format : kDestFormats)
    if (SameLayout(format, texture)) uses.push_back({&format, false});
  if (!uses.empty()) uses.push_back({uses.front().Format, true});
  for (TDestUse use : {TDestUse{&kRGB565, true}, TDestUse{&kARGB32, false}, TDestUse{&kI8, false}})
    if (!SameLayout(*use.Format, texture)) uses.push_back(use);
  return uses;
}

struct TSteps {
  const char* Name;
  bool Fixed;
  std::int32_t U, V;
};
constexpr TSteps kSteps[] = {{"fixed steps", true, 0xC000, 0x2400},
                             {"fixed U step alone", true, 0x10000, 0},
                             {"steps", false, 0x14321, 0x0789},
                             {"negative steps", false, -0xB3C5, -0x1234}};

// One destination geometry for the texture cases; the spans' longest count
// bounds the no-clip coordinates.
constexpr TDestGeometry kTextureDest{"texture dest", 21, 3, 3, 5, false};
constexpr TSpan kTextureSpans[] = {{1, 0, 9}, {0, 2, 1}, {4, 1, 17}, {2, 2, 0}};
constexpr std::int32_t kLongestTextureSpan = 17;

// Tiled starts cross the texture's wrap within the span and carry high
// coordinate bits the mask must drop; no-clip starts run up to the last
// column and row (or down from them), where bilinear neighbours lie past the
// texture.
void PlaceCoordinates(TQKRTextureSlot& slot, const TQKR_Surface& texture) {
  if (slot.Address == QKR_TEXTUREADDRESS_TILE) {
    const std::int32_t wrapU = std::int32_t(texture.WidthPow2) << 16, wrapV = std::int32_t(texture.HeightPow2) << 16;
    slot.U = slot.StepU > 0 ? 7 * wrapU - 0x29000 : 0x27000 - 3 * wrapU;
    slot.V = slot.StepV > 0 ? 5 * wrapV - 0x1C000 : 0x14000 - 3 * wrapV;
    return;
  }
  slot.U = slot.V = INT32_MAX;
  KeepInside(slot.U, slot.StepU, texture.Width, kLongestTextureSpan);
  KeepInside(slot.V, slot.StepV, texture.Height, kLongestTextureSpan);
}

TEST_F(QKRSpanTest, TextureRoots) {
  const std::vector<TTextureCase> textures = MakeTextures(Random);
  for (const TTextureCase& texture : textures)
    for (const TDestUse& use : DestUsesFor(texture.Texture->Format))
      for (auto filter : {QKR_TEXTUREFILTER_NEAREST, QKR_TEXTUREFILTER_LINEAR})
        for (auto address : {QKR_TEXTUREADDRESS_TILE, QKR_TEXTUREADDRESS_DONOTCLIP})
          for (bool key : {false, true})
            for (const TSteps& steps : kSteps)
              for (bool mmx : kForms) {
                SCOPED_TRACE(testing::Message() << "texture root " << texture.Name << " over " << use.Format->Name
                                                << (use.Dither ? " dither" : "") << (filter ? " bilinear" : " nearest")
                                                << (address ? " donotclip" : " tile") << (key ? " key" : "") << " "
                                                << steps.Name << " " << FormName(mmx));
                const TCodeForm form(mmx);
                TGuardedDest dest(*use.Format, kTextureDest.Width, kTextureDest.Height, kTextureDest.Lead,
                                  kTextureDest.Trail, kTextureDest.BottomUp, Random);
                ResetFor(dest, use.Dither);
                TQKRTextureSlot& slot = M->TextureSlots[5];
                slot.Surface = &texture.Texture->Record;
                slot.Filter = filter;
                slot.Address = address;
                slot.FixedSteps = steps.Fixed;
                slot.StepU = steps.U, slot.StepV = steps.V;
                slot.Defaults = RandomColor(Random);
                PlaceCoordinates(slot, *slot.Surface);
                slot.ColorKeyEnable = key;
                if (key)  // a texel of the span's second pixel
                  slot.ColorKey = KeyOfTexelAt(slot, std::int32_t(std::uint32_t(slot.U) + std::uint32_t(slot.StepU)),
                                               std::int32_t(std::uint32_t(slot.V) + std::uint32_t(slot.StepV)));
                const std::string difference =
                    CompareSpans(*M, M->CreateTextureNode(5), form.Form(), dest, kTextureSpans);
                EXPECT_EQ(difference, "") << "U " << slot.U << " V " << slot.V << " key " << slot.ColorKey;
              }
}

// Blend trees over textures, colours, constants, zero and the destination,
// for every operation, as first and as second operands.
struct TBlendShape {
  const char* Name;
  bool Dither;
  TQKRNode* (*Build)(TQKRMachine& m, TQKR_Blend op);
};
constexpr TBlendShape kBlendShapes[] = {
    {"op(texture, dest)", false,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateTextureNode(0), m.CreateNode(QKR_NODEKIND_DEST));
     }},
    {"op(colour, bilinear texture)", false,
     [](TQKRMachine& m, TQKR_Blend op) { return m.CreateBlendNode(op, m.CreateColorNode(1), m.CreateTextureNode(4)); }},
    {"op(constant, modulate(bilinear texture, colour)) dithered", true,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateConstantNode(200, 100, 50, 128),
                                m.CreateBlendNode(QKR_BLEND_MODULATE, m.CreateTextureNode(4), m.CreateColorNode(1)));
     }},
    {"op(dest, keyed texture)", false,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateNode(QKR_NODEKIND_DEST), m.CreateTextureNode(2));
     }},
    {"op(zero, texture)", false,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateNode(QKR_NODEKIND_ZERO), m.CreateTextureNode(0));
     }},
    {"op(32-bit texture a texel a pixel, dest)", false,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateTextureNode(6), m.CreateNode(QKR_NODEKIND_DEST));
     }},
    {"op(32-bit texture without alpha a texel a pixel, dest)", false,
     [](TQKRMachine& m, TQKR_Blend op) {
       return m.CreateBlendNode(op, m.CreateTextureNode(7), m.CreateNode(QKR_NODEKIND_DEST));
     }},
    // The first texture's coordinates are kept in registers, the second's
    // read from its slot.
    {"op(bilinear 32-bit texture without alpha, unclipped bilinear texture)", false,
     [](TQKRMachine& m, TQKR_Blend op) { return m.CreateBlendNode(op, m.CreateTextureNode(1), m.CreateTextureNode(3)); }},
    {"op(texture, bilinear 32-bit texture without alpha)", false,
     [](TQKRMachine& m, TQKR_Blend op) { return m.CreateBlendNode(op, m.CreateTextureNode(0), m.CreateTextureNode(1)); }},
};

// Unclipped nearest texels one a pixel along a row, as a copy of an image
// draws them.
void SetTexelPerPixel(TQKRTextureSlot& slot, const TGuardedTexture& texture, std::int32_t longestSpan) {
  slot.Surface = &texture.Record;
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  slot.FixedSteps = true;
  slot.StepU = 0x10000, slot.StepV = 0;
  slot.U = 0x2C000, slot.V = 0x51234;
  KeepInside(slot.U, slot.StepU, texture.Record.Width, longestSpan);
  KeepInside(slot.V, slot.StepV, texture.Record.Height, longestSpan);
}

TEST_F(QKRSpanTest, BlendTrees) {
  if constexpr (!kBlendCodeBuilt) GTEST_SKIP() << "blend nodes get no pixel code yet";
  TGuardedTexture argb(kARGB32, 100, 37, 401, TGuardedPages::TEdge::Last, Random);
  TGuardedTexture rgb(kRGB565, 64, 64, 128, TGuardedPages::TEdge::Last, Random);
  TGuardedTexture indexed(kI4, 16, 16, 8, TGuardedPages::TEdge::Last, Random);
  TGuardedTexture rgb32(kRGB32, 30, 9, 120, TGuardedPages::TEdge::Last, Random);
  const TDestGeometry& geometry = kDestGeometries[1];
  for (const TPixelFormat& format : kDestFormats)
    for (int op = 0; op < 15; ++op)
      for (const TBlendShape& shape : kBlendShapes)
        for (bool mmx : kForms) {
          SCOPED_TRACE(testing::Message()
                       << "blend " << op << " " << shape.Name << " over " << format.Name << " " << FormName(mmx));
          const TCodeForm form(mmx);
          TGuardedDest dest(format, geometry.Width, geometry.Height, geometry.Lead, geometry.Trail, geometry.BottomUp,
                            Random);
          ResetFor(dest, shape.Dither);
          SetColorSlot(1, true);
          const TGuardedTexture* textures[] = {&argb, &indexed, &rgb};
          for (int i = 0; i < 3; ++i) {
            TQKRTextureSlot& slot = M->TextureSlots[2 * i];
            slot.Surface = &textures[i]->Record;
            slot.Filter = i == 2 ? QKR_TEXTUREFILTER_LINEAR : QKR_TEXTUREFILTER_NEAREST;
            slot.U = 0x31234, slot.V = -0x20000, slot.StepU = 0x9000, slot.StepV = 0x1100;
            slot.Defaults = RandomColor(Random);
          }
          SetTexelPerPixel(M->TextureSlots[6], argb, geometry.Width);
          SetTexelPerPixel(M->TextureSlots[7], rgb32, geometry.Width);
          for (int i : {1, 3}) {
            TQKRTextureSlot& slot = M->TextureSlots[i];
            slot.Surface = i == 1 ? &rgb32.Record : &argb.Record;
            slot.Filter = QKR_TEXTUREFILTER_LINEAR;
            slot.U = 0x71234, slot.V = 0x3C000, slot.StepU = 0x7800, slot.StepV = -0x0A00;
            slot.Defaults = RandomColor(Random);
          }
          TQKRTextureSlot& unclipped = M->TextureSlots[3];
          unclipped.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
          KeepInside(unclipped.U, unclipped.StepU, argb.Record.Width, geometry.Width);
          KeepInside(unclipped.V, unclipped.StepV, argb.Record.Height, geometry.Width);
          TQKRTextureSlot& keyed = M->TextureSlots[2];
          keyed.ColorKeyEnable = true;
          keyed.ColorKey = KeyOfTexelAt(keyed, keyed.U + keyed.StepU, keyed.V + keyed.StepV);
          EXPECT_EQ(CompareSpans(*M, shape.Build(*M, TQKR_Blend(op)), form.Form(), dest, SpansFor(geometry)), "");
        }
}

// The filter against its formula for every pair of fractions, over texel
// values at the ends and the middle of their range in every arrangement of
// the four texels: where its sums cross 2^15 and 2^16 a scheme in 16-bit
// words breaks. Block b of the texture (columns 2b and 2b + 1) holds in
// byte j of its texels the arrangement 4b + j; a span of 256 pixels runs
// U's fraction over a block. Every form with MMX: the SSE2 and AVX2 ones
// filter several pixels at a time along the unclipped row.
TEST_F(QKRSpanTest, BilinearIsExactForEveryFractionOverEdgeValues) {
  constexpr std::uint8_t kValues[] = {0, 1, 127, 128, 254, 255};
  constexpr std::uint32_t kBase = std::size(kValues), kArrangements = kBase * kBase * kBase * kBase;
  constexpr std::int32_t kBlocks = (kArrangements + 3) / 4, kWidth = 1024;  // a power of two, for the tiled run
  static_assert(2 * kBlocks <= kWidth);
  std::vector<std::array<std::uint32_t, 4>> arranged(4 * kBlocks);  // T00, T10, T01, T11 of each
  for (std::uint32_t a = 0; a < arranged.size(); ++a)
    for (std::uint32_t t = 0, digits = a % kArrangements; t < 4; ++t, digits /= kBase)
      arranged[a][t] = kValues[digits % kBase];
  std::vector<std::uint8_t> texels(std::size_t(kWidth) * 2 * 4);
  for (std::int32_t b = 0; b < kBlocks; ++b)
    for (int t = 0; t < 4; ++t)
      for (int j = 0; j < 4; ++j) {
        const std::size_t texel = std::size_t(t / 2) * kWidth + std::size_t(2 * b + t % 2);
        texels[4 * texel + std::size_t(j)] = std::uint8_t(arranged[4 * std::size_t(b) + std::size_t(j)][t]);
      }
  TQKR_Surface texture{}, dest{};
  qkrMakeRGBSurface(texture, kWidth, 2, 32, texels.data(), 4 * kWidth, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  std::vector<std::uint8_t> pixels(256 * 4);
  qkrMakeRGBSurface(dest, 256, 1, 32, pixels.data(), 256 * 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  for (const TFormChoice& choice : kAllForms) {
    if (!choice.MMX) continue;  // the MMX form's integer filter is the plain one
    const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
    for (auto address : {QKR_TEXTUREADDRESS_DONOTCLIP, QKR_TEXTUREADDRESS_TILE}) {
      M->Reset();
      M->Dest = &dest;
      TQKRTextureSlot& slot = M->TextureSlots[0];
      slot.Surface = &texture;
      slot.Filter = QKR_TEXTUREFILTER_LINEAR;
      slot.Address = address;
      slot.FixedSteps = true;
      slot.StepU = 0x100, slot.StepV = 0;
      ASSERT_TRUE(M->Compile(M->CreateTextureNode(0)));
      int failures = 0;
      for (std::int32_t b = 0; b < kBlocks && failures < 5; ++b)
        for (std::uint32_t fy = 0; fy < 256 && failures < 5; ++fy) {
          slot.U = 2 * b << 16, slot.V = std::int32_t(fy << 8);
          M->X = M->Y = 0;
          M->Run(256);
          for (std::size_t j = 0; j < 4; ++j) {
            // The formula's sum, taken by columns: the same integer.
            const std::array<std::uint32_t, 4>& t = arranged[4 * std::size_t(b) + j];
            const std::uint32_t left = t[0] * (255 - fy) + t[2] * fy, right = t[1] * (255 - fy) + t[3] * fy;
            const std::uint8_t* got = pixels.data() + j;
            for (std::uint32_t fx = 0; fx < 256; ++fx) {
              const std::uint32_t want = (left * (255 - fx) + right * fx) >> 16;
              if (got[4 * fx] != want && failures++ < 5)
                ADD_FAILURE() << choice.Name << (address ? " unclipped" : " tiled") << " texels " << t[0] << " "
                              << t[1] << " " << t[2] << " " << t[3] << " fx " << fx << " fy " << fy << ": "
                              << int(got[4 * fx]) << ", not " << want;
            }
          }
        }
    }
  }
}

// An unclipped bilinear texture along a row, with a fixed U step.
void SetBilinearRow(TQKRTextureSlot& slot, const TQKR_Surface& texture, std::int32_t stepU) {
  slot.Surface = &texture;
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  slot.FixedSteps = true;
  slot.StepU = stepU, slot.StepV = 0;
}

// The bilinear texture along a row, several pixels at a time in the SSE2 and
// AVX2 forms and one at a time in the others, against the reference: texels
// in the destination's layout, in another order, without alpha, over a
// destination without alpha, and layouts the wide forms leave to the
// one-pixel program; steps that enlarge, shrink, mirror or hold still;
// starts at the last column and row, where the edge texel repeats, and
// inside; spans of every count around the step widths; both row orders,
// with the texture's last byte against its guard page.
TEST_F(QKRSpanTest, BilinearAlongARowInEveryForm) {
  static constexpr TPixelFormat kABGR32{"ABGR32", QKR_COLORTYPE_RGB, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000u}};
  struct TLayouts {
    const TPixelFormat *Texture, *Dest;
  };
  constexpr TLayouts kLayouts[] = {{&kARGB32, &kARGB32}, {&kRGB32, &kARGB32}, {&kARGB32, &kRGB32},
                                   {&kABGR32, &kARGB32}, {&kRGB24, &kARGB32}, {&kARGB32, &kRGB565}};
  constexpr std::int32_t kStepsU[] = {0xC000, 0x10000, 0x18000, 0x2A3B5, 0x100, 0, -0xC000, -0x10000};
  struct TStart {
    const char* Name;
    std::int32_t U, V;
  };
  constexpr TStart kStarts[] = {{"last column and row", INT32_MAX, INT32_MAX},
                                {"last column, first row", INT32_MAX, 0},
                                {"inside", 0x2C8F0, 0x18000}};
  std::vector<TSpan> spans;
  for (std::int32_t count = 0; count <= 18; ++count) spans.push_back({count % 3, count % 4, count});
  for (std::int32_t count : {23, 24, 25, 31, 33}) spans.push_back({1, 2, count});
  constexpr std::int32_t kLongest = 33;
  for (const TLayouts& layouts : kLayouts)
    for (const std::int32_t pitchSign : {1, -1})
      for (const std::int32_t stepU : kStepsU)
        for (const TStart& start : kStarts)
          for (const TFormChoice& choice : kAllForms) {
            SCOPED_TRACE(testing::Message() << layouts.Texture->Name << " over " << layouts.Dest->Name << " pitch "
                                            << (pitchSign > 0 ? "down" : "up") << " step " << stepU << " from "
                                            << start.Name << " " << choice.Name);
            const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
            const std::int32_t width = 90, height = 5;
            TGuardedTexture texture(*layouts.Texture, width, height, pitchSign * RowBytes(*layouts.Texture, width),
                                    TGuardedPages::TEdge::Last, Random);
            TGuardedDest dest(*layouts.Dest, 36, 4, 4, 8, false, Random);
            ResetFor(dest, false);
            TQKRTextureSlot& slot = M->TextureSlots[3];
            SetBilinearRow(slot, texture.Record, stepU);
            slot.U = start.U, slot.V = start.V;
            slot.Defaults = RandomColor(Random);
            KeepInside(slot.U, slot.StepU, width, kLongest);
            KeepInside(slot.V, slot.StepV, height, kLongest);
            EXPECT_EQ(CompareSpans(*M, M->CreateTextureNode(3), form.Form(), dest, spans), "");
          }
}

// The wide forms are the ones generated where the processor has them.
TEST_F(QKRSpanTest, BilinearAlongARowTakesTheWideForms) {
  TGuardedTexture texture(kARGB32, 40, 6, 160, TGuardedPages::TEdge::Last, Random);
  TGuardedDest dest(kARGB32, 33, 4, 4, 8, false, Random);
  const auto code = [&] {
    ResetFor(dest, false);
    SetBilinearRow(M->TextureSlots[0], texture.Record, 0xC000);
    EXPECT_TRUE(M->Compile(M->CreateTextureNode(0)));
    return Disassemble(M->ProgramCode(), 2048);
  };
  if (!MMXSupported || !SSE2Supported) GTEST_SKIP() << "no SSE2";
  {
    const TCodeForm sse2(true, true, false);
    const std::string text = code();
    EXPECT_NE(text.find("pextrw ebp,xmm6,0x7"), std::string::npos) << text;
    EXPECT_NE(text.find("pmaddwd xmm2,xmm3"), std::string::npos);
  }
  if (AVX2Supported) {
    const std::string text = code();
    EXPECT_NE(text.find("vpminsd ymm6,ymm5,ymm12"), std::string::npos) << text;
    EXPECT_NE(text.find("vpmaddwd ymm2,ymm2,ymm3"), std::string::npos);
  }
}

}  // namespace
