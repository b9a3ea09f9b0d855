// The generated blend code and node code on hand-worked values: each
// operation's rounding in both code forms, the bytes each form writes,
// constant channels, and the defaults of channels a texture lacks.

#include <gtest/gtest.h>

#include <random>

#include "render/QKRMachine.h"
#include "render/QKRender.h"
#include "render/tests/QKRCodeTest.h"
#include "render/tests/QKRGuardedMemory.h"

namespace {

struct TRGBA {
  std::uint8_t R, G, B, A;
};

TQKRColor Whole(TRGBA c) {
  return {std::uint16_t(c.R << 8), std::uint16_t(c.G << 8), std::uint16_t(c.B << 8), std::uint16_t(c.A << 8)};
}

class QKRBlendCodeTest : public ::testing::Test {
protected:
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  bool SavedMMX = MMXSupported;
  std::uint32_t Pixel = 0;
  TQKR_Surface Dest{};

  void TearDown() override { MMXSupported = SavedMMX; }

  struct TMasks {
    std::uint32_t R, G, B, A;
  };
  static constexpr TMasks kARGB{0xFF0000, 0xFF00, 0xFF, 0xFF000000};

  // One pixel of op(first, second) into a 32-bit destination with the
  // given channel masks (a colour slot or a constant first, a colour slot
  // second); the pixel's channels come back by the ARGB masks.
  TRGBA Draw(bool mmx, TQKR_Blend op, TQKRColor first, TQKRColor second, TMasks masks = kARGB,
             bool constantFirst = false) {
    MMXSupported = mmx && SavedMMX;
    M->Reset();
    Pixel = 0;
    qkrMakeRGBSurface(Dest, 1, 1, 32, &Pixel, 4, masks.R, masks.G, masks.B, masks.A);
    M->Dest = &Dest;
    M->ColorSlots[0].Color = first;
    M->ColorSlots[1].Color = second;
    TQKRNode* a = constantFirst ? M->CreateConstantNode(first[0] >> 8, first[1] >> 8, first[2] >> 8, first[3] >> 8)
                                : M->CreateColorNode(0);
    EXPECT_TRUE(M->Compile(M->CreateBlendNode(op, a, M->CreateColorNode(1))));
    M->Run(1);
    return {std::uint8_t(Pixel >> 16), std::uint8_t(Pixel >> 8), std::uint8_t(Pixel), std::uint8_t(Pixel >> 24)};
  }
};

#define EXPECT_RGBA(got, r, g, b, a)                                                                             \
  do {                                                                                                           \
    const TRGBA value = (got);                                                                                   \
    EXPECT_EQ((std::vector<int>{value.R, value.G, value.B, value.A}), (std::vector<int>{r, g, b, a}));           \
  } while (0)

TEST_F(QKRBlendCodeTest, RoundingOfEveryKindOfOperationInBothForms) {
  for (const bool mmx : {true, false}) {
    SCOPED_TRACE(mmx ? "MMX" : "plain");
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE1_ADD_ONE2, Whole({200, 1, 0, 255}), Whole({100, 2, 0, 1})), 255, 3, 0, 255);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE1_SUB_ONE2, Whole({100, 9, 0, 0}), Whole({200, 2, 0, 0})), 0, 7, 0, 0);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE2_SUB_ONE1, Whole({100, 9, 0, 0}), Whole({200, 2, 0, 0})), 100, 0, 0, 0);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE1_MUL_ONE2, Whole({255, 128, 0, 255}), Whole({255, 128, 7, 255})), 254, 64, 0,
                254);
    // Source alpha: 0 clears every channel, alpha included; 255 gives 254.
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_SRCALPHA1, Whole({255, 90, 3, 0}), Whole({1, 1, 1, 1})), 0, 0, 0, 0);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_SRCALPHA1, Whole({255, 128, 3, 255}), {}), 254, 127, 2, 254);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_SRCALPHA1_ADD_ONE2, Whole({255, 100, 0, 128}), Whole({200, 10, 0, 0})), 255, 60,
                0, 64);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE2_SUB_SRCALPHA1, Whole({255, 100, 0, 128}), Whole({200, 10, 0, 0})), 73, 0, 0,
                0);
    // The mixes: roughly the first operand at alpha 255, the second at 0.
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, Whole({255, 0, 0, 255}), Whole({0, 255, 0, 0})), 254,
                0, 0, 254);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, Whole({255, 0, 0, 0}), Whole({100, 255, 0, 0})), 99,
                254, 0, 0);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2, Whole({255, 0, 0, 0}), Whole({100, 255, 0, 0})), 254,
                0, 0, 0);
    // The alpha of the result: the first operand's under modulate, the
    // second's under add and decal.
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_MODULATE, Whole({255, 128, 10, 77}), Whole({128, 128, 255, 200})), 127, 64, 9,
                77);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ADD, Whole({200, 1, 2, 77}), Whole({100, 1, 2, 200})), 255, 2, 4, 200);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_DECALALPHA, Whole({200, 1, 2, 77}), Whole({100, 1, 2, 200})), 200, 1, 2, 200);
    // A constant first operand is built into the subtraction: 200 - 50.
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE1_SUB_ONE2, Whole({200, 50, 0, 255}), Whole({50, 100, 0, 5}), kARGB, true),
                150, 0, 0, 250);
    EXPECT_RGBA(Draw(mmx, QKR_BLEND_ONE1_ADD_ONE2, Whole({200, 50, 0, 255}), Whole({50, 100, 0, 5}), kARGB, true),
                250, 150, 0, 255);
  }
}

// A mix of one channel rounds toward minus infinity from the second
// operand; the pair form takes the whole products: 127 alone, 126 in a pair.
TEST_F(QKRBlendCodeTest, AlphaMixOfASingleChannelDiffersFromThePair) {
  const TQKRColor a = Whole({0, 0, 0, 128}), b = Whole({255, 255, 0, 0});
  EXPECT_EQ(Draw(false, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, a, b, {0xFF0000, 0, 0, 0}).R, 127);
  EXPECT_EQ(Draw(false, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, a, b).R, 126);
}

TEST_F(QKRBlendCodeTest, PlainFormsWriteOnlyTheNeededIntegerBytes) {
  // A destination of alpha alone: the subtraction computes alpha and
  // leaves the other words of its result as they were.
  const TMasks alphaOnly{0, 0, 0, 0xFF000000};
  Draw(false, QKR_BLEND_ONE1_SUB_ONE2, {0x9911, 0x8822, 0x7733, 0x6644}, {0x1100, 0x1100, 0x1100, 0x1100}, alphaOnly);
  EXPECT_EQ(M->Results[0], (TQKRColor{0, 0, 0, 0x5500}));
  // The MMX form computes all four words.
  Draw(true, QKR_BLEND_ONE1_SUB_ONE2, {0x9911, 0x8822, 0x7733, 0x6644}, {0x1100, 0x1100, 0x1100, 0x1100}, alphaOnly);
  if (SavedMMX) {
    EXPECT_EQ(M->Results[0], (TQKRColor{0x8811, 0x7722, 0x6633, 0x5544}));
  }
  // A decal that needs only red copies the red word alone (and alpha's
  // integer byte from the second operand).
  Draw(false, QKR_BLEND_DECALALPHA, {0x1234, 0x5678, 0x9ABC, 0xDEF0}, {0, 0, 0, 0x4400}, {0xFF0000, 0, 0, 0xFF000000});
  EXPECT_EQ(M->Results[0], (TQKRColor{0x1234, 0, 0, 0x4400}));
}

TEST_F(QKRBlendCodeTest, ConstantsAreImmediatesOfACopyAndReadInPlaceAsOperands) {
  MMXSupported = false;
  std::uint32_t pixel = 0;
  qkrMakeRGBSurface(Dest, 1, 1, 32, &pixel, 4, 0xFF0000, 0xFF00, 0xFF, 0);
  const auto compile = [&](bool asOperand) {
    M->Reset();
    M->Dest = &Dest;
    TQKRNode* constant = M->CreateConstantNode(0x12, 0x34, 0x56, 0x78);
    EXPECT_TRUE(M->Compile(asOperand ? M->CreateBlendNode(QKR_BLEND_ONE1_MUL_ONE2, constant,
                                                          M->CreateNode(QKR_NODEKIND_DEST))
                                     : constant));
    return Disassemble(M->ProgramCode(), 512);
  };
  // The copy of a constant writes all four words, blue and alpha included.
  const std::string copy = compile(false);
  EXPECT_NE(copy.find(",0x34001200"), std::string::npos) << copy;
  EXPECT_NE(copy.find(",0x78005600"), std::string::npos) << copy;
  M->Run(1);
  EXPECT_EQ(pixel, 0x123456u);
  EXPECT_EQ(compile(true).find(",0x34001200"), std::string::npos);
}

TEST_F(QKRBlendCodeTest, ATextureOperandAskedOnlyForChannelsItLacksGetsNoCode) {
  // A texture operand asked only for alpha, which its surface lacks: no
  // fetch and no colour-key test, the defaults' alpha in every pixel.
  std::uint16_t texels[2] = {0x1234, 0x1234};
  TQKR_Surface texture{};
  qkrMakeRGBSurface(texture, 2, 1, 16, texels, 4, 0xF800, 0x07E0, 0x001F, 0);
  std::uint32_t row[2] = {0, 0};
  M->Reset();
  MMXSupported = false;
  qkrMakeRGBSurface(Dest, 2, 1, 32, row, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  M->Dest = &Dest;
  M->ColorSlots[0].Color = Whole({1, 2, 3, 4});
  TQKRTextureSlot& slot = M->TextureSlots[0];
  slot.Surface = &texture;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 0x1234;
  slot.Defaults = Whole({9, 9, 9, 0xAB});
  ASSERT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_DECALALPHA, M->CreateColorNode(0), M->CreateTextureNode(0))));
  EXPECT_FALSE(slot.Used);
  M->Run(2);
  EXPECT_EQ(row[0], 0xAB010203u);
  EXPECT_EQ(row[1], 0xAB010203u);
  EXPECT_EQ(M->Results[0][3], 0xAB00);
}

}  // namespace

// Whole trees as deep as the node pool allows (127 nodes: every blend over
// every kind of leaf) against the reference evaluator, in both forms.
namespace deep {

using namespace qkguard;

TQKRNode* RandomTree(TQKRMachine& m, std::mt19937& random, int depth) {
  if (depth == 0) {
    switch (random() % 6) {
    case 0: return m.CreateNode(QKR_NODEKIND_ZERO);
    case 1: return m.CreateConstantNode(std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()),
                                        std::uint8_t(random()));
    case 2: return m.CreateNode(QKR_NODEKIND_DEST);
    case 3: return m.CreateColorNode(std::int32_t(random() % 3));
    default: return m.CreateTextureNode(std::int32_t(random() % 3));
    }
  }
  TQKRNode* first = RandomTree(m, random, depth - 1);
  TQKRNode* second = RandomTree(m, random, depth - 1);
  return m.CreateBlendNode(TQKR_Blend(random() % 15), first, second);
}

TEST(QKRDeepTrees, TreesAsLargeAsThePoolAgreeWithTheReference) {
  TUnitScope units{&QKRenderUnit};
  TQKRMachine* m = RenderMachine();
  std::mt19937 random(0xDEE9);
  TGuardedTexture argb(kARGB32, 20, 9, 80, TGuardedPages::TEdge::Last, random);
  TGuardedTexture rgb(kRGB565, 16, 16, 34, TGuardedPages::TEdge::First, random);
  TGuardedTexture indexed(kI8, 13, 7, -13, TGuardedPages::TEdge::Last, random);
  const TSpan spans[] = {{1, 0, 9}, {0, 2, 16}, {5, 1, 1}};
  for (const TPixelFormat* format : {&kARGB32, &kRGB565, &kI8, &kRGB24})
    for (int tree = 0; tree < 6; ++tree)
      for (const bool mmx : {true, false}) {
        SCOPED_TRACE(testing::Message() << format->Name << " tree " << tree << (mmx ? " mmx" : " plain"));
        const TCodeForm form(mmx);
        TGuardedDest dest(*format, 17, 3, 2, 3, tree % 2 == 1, random);
        m->Reset();
        m->Dest = &dest.Record;
        m->Dither = tree % 3 == 2;
        const TGuardedTexture* textures[] = {&argb, &rgb, &indexed};
        for (int i = 0; i < 3; ++i) {
          TQKRColorSlot& color = m->ColorSlots[i];
          color.Color = {std::uint16_t(random()), std::uint16_t(random()), std::uint16_t(random()),
                         std::uint16_t(random())};
          for (std::int16_t& step : color.Step)
            step = std::int16_t(random());
          color.Gouraud = i != 1;
          TQKRTextureSlot& slot = m->TextureSlots[i];
          slot.Surface = &textures[i]->Record;
          slot.Filter = i == 1 ? QKR_TEXTUREFILTER_LINEAR : QKR_TEXTUREFILTER_NEAREST;
          slot.Address = i == 2 ? QKR_TEXTUREADDRESS_DONOTCLIP : QKR_TEXTUREADDRESS_TILE;
          slot.FixedSteps = i == 0;
          slot.StepU = 0x9876 * (i + 1), slot.StepV = i == 2 ? 0 : -0x1234;
          slot.U = 0x12345, slot.V = 0x23456;
          if (slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP) {
            KeepInside(slot.U, slot.StepU, slot.Surface->Width, 16);
            KeepInside(slot.V, slot.StepV, slot.Surface->Height, 16);
          }
          slot.Defaults = {std::uint16_t(random()), std::uint16_t(random()), std::uint16_t(random()),
                           std::uint16_t(random())};
        }
        TQKRNode* root = RandomTree(*m, random, 6);
        ASSERT_EQ(m->NodeCount, 127);
        EXPECT_EQ(CompareSpans(*m, root, form.Form(), dest, spans), "");
      }
}

}  // namespace deep
