// The copies whose programs take a shortcut, a texture blended over a
// destination of its own format two pixels at a time and texels moved
// along a row, against the reference evaluator: every operation (those
// without a pair form show the one-pixel program beside it), alpha in the
// top or the bottom byte or absent, spans of every count from odd and even
// pixels, guards around the destination and guard pages around the texture.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "render/QKRender.h"
#include "render/tests/QKRCodeTest.h"
#include "render/tests/QKRGuardedMemory.h"

using namespace qkguard;

namespace {

constexpr TPixelFormat kRGBA32{"RGBA32", QKR_COLORTYPE_RGB, 32, {0xFF000000u, 0xFF0000, 0xFF00, 0xFF}};

std::vector<TSpan> AllCounts() {
  std::vector<TSpan> spans;
  for (std::int32_t count = 0; count <= 9; ++count)
    spans.push_back({count % 3, count % 4, count});
  spans.push_back({1, 2, 30});
  spans.push_back({0, 3, 31});
  return spans;
}
constexpr std::int32_t kLongest = 31;

class QKRPairCodeTest : public ::testing::Test {
protected:
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  std::mt19937 Random{0x9A12C0DE};

  // Slot 2 reads one texel a pixel along a row of the texture.
  void SetRowCopy(const TGuardedTexture& texture) {
    TQKRTextureSlot& slot = M->TextureSlots[2];
    slot.Surface = &texture.Record;
    slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
    slot.FixedSteps = true;
    slot.StepU = 0x10000;
    slot.StepV = 0;
    slot.U = 0x3000;
    slot.V = 0x28000;
    KeepInside(slot.U, slot.StepU, texture.Record.Width, kLongest);
  }
};

// A texture over a destination: both of one format, or a texture with
// alpha over one without and the reverse, or over 16-bit pixels; a texture
// without alpha takes its slot's defaults; keyed or not.
struct TPairFormats {
  const TPixelFormat *Texture, *Dest;
};
constexpr TPairFormats kPairFormats[] = {{&kARGB32, &kARGB32}, {&kRGBA32, &kRGBA32}, {&kRGB32, &kRGB32},
                                         {&kARGB32, &kRGB32},  {&kRGB32, &kARGB32},  {&kARGB32, &kRGB565},
                                         {&kRGB32, &kRGB565},  {&kRGBA32, &kRGB555}};
constexpr std::uint16_t kDefaultAlphas[] = {0, 77 << 8, 255 << 8};

// Every third texel of the texture's first rows made the key's colour (with
// random alpha bits where it has alpha), so keyed spans skip some pixels.
std::uint32_t PlantKey(TGuardedTexture& texture, std::mt19937& random) {
  const std::uint32_t key = 0x00123456;
  texture.Pages.MakeWritable();
  for (std::int32_t y = 0; y < texture.Record.Height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(qkrScanLine(texture.Record, y));
    for (std::int32_t x = y % 3; x < texture.Record.Width; x += 3)
      row[x] = (random() & texture.Record.AlphaChannel.Mask) | key;
  }
  texture.Pages.MakeReadOnly();
  return key;
}

void SetDefaults(TQKRTextureSlot& slot, std::uint16_t alpha) { slot.Defaults = {0x1200, 0x3400, 0x5600, alpha}; }

TEST_F(QKRPairCodeTest, BlendsOfATextureOverTheDestination) {
  for (const TPairFormats& formats : kPairFormats)
    for (const std::int32_t pitch : {4 * 40, -4 * 41})
      for (const bool keyed : {false, true})
        for (const std::uint16_t alpha : kDefaultAlphas)
          for (int op = 0; op < 15; ++op)
            for (const TFormChoice& choice : kAllForms) {
              if (formats.Texture->Masks[3] && alpha != kDefaultAlphas[0]) continue;  // defaults unread
              SCOPED_TRACE(testing::Message() << formats.Texture->Name << " over " << formats.Dest->Name << " pitch "
                                              << pitch << (keyed ? " keyed" : "") << " alpha " << (alpha >> 8)
                                              << " blend " << op << " " << choice.Name);
              const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
              TGuardedTexture texture(*formats.Texture, 40, 6, pitch, TGuardedPages::TEdge::Last, Random);
              TGuardedDest dest(*formats.Dest, 33, 4, 4, 8, false, Random);
              M->Reset();
              M->Dest = &dest.Record;
              SetRowCopy(texture);
              SetDefaults(M->TextureSlots[2], alpha);
              M->TextureSlots[2].ColorKeyEnable = keyed;
              if (keyed) M->TextureSlots[2].ColorKey = PlantKey(texture, Random);
              TQKRNode* root =
                  M->CreateBlendNode(TQKR_Blend(op), M->CreateTextureNode(2), M->CreateNode(QKR_NODEKIND_DEST));
              EXPECT_EQ(CompareSpans(*M, root, form.Form(), dest, AllCounts()), "");
            }
}

// 16-bit destinations, which the SSE2 and AVX2 forms blend eight and
// sixteen pixels a step, over spans of several steps and pixels left over:
// fields at the top, the middle and the bottom of the pixel, of 4 to 8
// bits; texels along a row and fetched one by one, and constant colours.
TEST_F(QKRPairCodeTest, BlendsOverSixteenBitPixelsInLongSpans) {
  static constexpr TPixelFormat kBGR565{"BGR565", QKR_COLORTYPE_RGB, 16, {0x001F, 0x07E0, 0xF800, 0}},
      kRGB844{"RGB844", QKR_COLORTYPE_RGB, 16, {0xFF00, 0x00F0, 0x000F, 0}};
  constexpr std::int32_t kWidth = 72, kLongSpan = 72;
  const std::vector<TSpan> spans = {{0, 0, 72}, {1, 1, 71}, {3, 2, 48}, {5, 3, 33}, {2, 0, 32}, {7, 1, 31},
                                    {0, 2, 17}, {4, 3, 16}, {9, 0, 15}, {6, 1, 47}, {0, 3, 64}, {8, 2, 9}};
  enum class TSource { Row, Stepped, Constant };
  for (const TPixelFormat* destFormat : {&kRGB565, &kRGB555, &kBGR565, &kRGB844})
    for (const TPixelFormat* textureFormat : {&kARGB32, &kRGB32, &kRGBA32})
      for (const TSource source : {TSource::Row, TSource::Stepped, TSource::Constant})
        for (const std::uint16_t alpha : {std::uint16_t(0), std::uint16_t(128 << 8), std::uint16_t(255 << 8)})
          for (int op = 0; op < 15; ++op)
            for (const TFormChoice& choice : kAllForms) {
              if (!choice.SSE2 || (source == TSource::Constant && textureFormat != &kARGB32)) continue;
              const bool keyed = source != TSource::Constant && op % 2 == 0;
              SCOPED_TRACE(testing::Message() << textureFormat->Name << " over " << destFormat->Name << " source "
                                              << int(source) << (keyed ? " keyed" : "") << " alpha " << (alpha >> 8)
                                              << " blend " << op << " " << choice.Name);
              const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
              TGuardedTexture texture(*textureFormat, kWidth + 8, 6, 4 * (kWidth + 8), TGuardedPages::TEdge::Last,
                                      Random);
              TGuardedDest dest(*destFormat, kWidth, 4, 4, 8, false, Random);
              M->Reset();
              M->Dest = &dest.Record;
              TQKRTextureSlot& slot = M->TextureSlots[2];
              slot.Surface = &texture.Record;
              slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
              slot.FixedSteps = true;
              slot.StepU = source == TSource::Stepped ? 0xF000 : 0x10000;
              slot.StepV = source == TSource::Stepped ? 0x0800 : 0;
              slot.U = 0x3000, slot.V = 0x18000;
              KeepInside(slot.U, slot.StepU, texture.Record.Width, kLongSpan);
              KeepInside(slot.V, slot.StepV, texture.Record.Height, kLongSpan);
              SetDefaults(slot, alpha);
              slot.ColorKeyEnable = keyed;
              if (keyed) slot.ColorKey = PlantKey(texture, Random);
              TQKRNode* first =
                  source == TSource::Constant
                      ? M->CreateConstantNode(std::uint8_t(Random()), 0xFF, std::uint8_t(Random()), std::uint8_t(alpha >> 8))
                      : M->CreateTextureNode(2);
              TQKRNode* root = M->CreateBlendNode(TQKR_Blend(op), first, M->CreateNode(QKR_NODEKIND_DEST));
              EXPECT_EQ(CompareSpans(*M, root, form.Form(), dest, spans), "");
            }
}

// Texels anywhere, each pixel's at the texture's own U and V (a rotated or
// scaled copy): fixed steps both ways or along a row, steps read from the
// slot, tiling.
TEST_F(QKRPairCodeTest, BlendsOfASteppedTextureOverTheDestination) {
  struct TSteps {
    bool Fixed;
    std::int32_t StepU, StepV;
    TQKR_TextureAddress Address;
  };
  const TSteps steps[] = {{true, 0x18000, 0x2000, QKR_TEXTUREADDRESS_DONOTCLIP},
                          {true, -0x14000, 0x1800, QKR_TEXTUREADDRESS_DONOTCLIP},
                          {true, 0x8000, -0x2000, QKR_TEXTUREADDRESS_DONOTCLIP},
                          {false, 0x1C000, 0x1000, QKR_TEXTUREADDRESS_DONOTCLIP},
                          {true, 0x30000, 0x3000, QKR_TEXTUREADDRESS_TILE},
                          {false, -0x50000, -0x7000, QKR_TEXTUREADDRESS_TILE},
                          // along one row, scaled: the row's texels fetched at each U
                          {true, 0x18000, 0, QKR_TEXTUREADDRESS_DONOTCLIP},
                          {true, -0xC000, 0, QKR_TEXTUREADDRESS_TILE}};
  for (const TPairFormats& formats : kPairFormats)
    for (const TSteps& step : steps)
      for (int op = 0; op < 15; ++op)
        for (const TFormChoice& choice : kAllForms) {
          if (!choice.MMX) continue;
          const bool keyed = op % 2 == 1;
          SCOPED_TRACE(testing::Message() << formats.Texture->Name << " over " << formats.Dest->Name << " steps "
                                          << step.StepU << ", " << step.StepV << (step.Fixed ? " fixed" : "")
                                          << (keyed ? " keyed" : "") << " blend " << op << " " << choice.Name);
          const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
          TGuardedTexture texture(*formats.Texture, 40, 6, 4 * 40, TGuardedPages::TEdge::Last, Random);
          TGuardedDest dest(*formats.Dest, 33, 4, 4, 8, false, Random);
          M->Reset();
          M->Dest = &dest.Record;
          TQKRTextureSlot& slot = M->TextureSlots[2];
          slot.Surface = &texture.Record;
          slot.Address = step.Address;
          slot.FixedSteps = step.Fixed;
          slot.StepU = step.StepU, slot.StepV = step.StepV;
          slot.U = 0x93000, slot.V = 0x28000;
          SetDefaults(slot, 200 << 8);
          slot.ColorKeyEnable = keyed;
          if (keyed) slot.ColorKey = PlantKey(texture, Random);
          if (step.Address == QKR_TEXTUREADDRESS_DONOTCLIP) {
            KeepInside(slot.U, slot.StepU, texture.Record.Width, kLongest);
            KeepInside(slot.V, slot.StepV, texture.Record.Height, kLongest);
          }
          TQKRNode* root = M->CreateBlendNode(TQKR_Blend(op), M->CreateTextureNode(2), M->CreateNode(QKR_NODEKIND_DEST));
          EXPECT_EQ(CompareSpans(*M, root, form.Form(), dest, AllCounts()), "");
        }
}

// A constant colour over the destination (the blended fills), its alpha at
// both ends of the range and between.
TEST_F(QKRPairCodeTest, BlendsOfAConstantOverTheDestination) {
  for (const TPixelFormat* format : {&kARGB32, &kRGBA32, &kRGB32, &kRGB565, &kRGB555})
    for (const std::uint8_t alpha : {0, 1, 128, 255})
      for (int op = 0; op < 15; ++op)
        for (const TFormChoice& choice : kAllForms) {
          SCOPED_TRACE(testing::Message() << format->Name << " alpha " << int(alpha) << " blend " << op << " "
                                          << choice.Name);
          const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
          TGuardedDest dest(*format, 33, 4, 4, 8, false, Random);
          M->Reset();
          M->Dest = &dest.Record;
          TQKRNode* colour = M->CreateConstantNode(std::uint8_t(Random()), 0xFF, std::uint8_t(Random()), alpha);
          TQKRNode* root = M->CreateBlendNode(TQKR_Blend(op), colour, M->CreateNode(QKR_NODEKIND_DEST));
          EXPECT_EQ(CompareSpans(*M, root, form.Form(), dest, AllCounts()), "");
        }
}

// The texel run reads from the row's first texel to the guard page that
// ends the texture, the last texel of the row included.
TEST_F(QKRPairCodeTest, TexelsMovedAlongARowUpToTheTexturesEnd) {
  for (const TPixelFormat* format : {&kI8, &kRGB565, &kARGB32})
    for (const bool mmx : {true, false}) {
      SCOPED_TRACE(testing::Message() << format->Name << (mmx ? " mmx" : " plain"));
      const TCodeForm form(mmx);
      TGuardedTexture texture(*format, kLongest, 3, RowBytes(*format, kLongest), TGuardedPages::TEdge::Last, Random);
      TGuardedDest dest(*format, 33, 4, 3, 5, false, Random);
      M->Reset();
      M->Dest = &dest.Record;
      SetRowCopy(texture);
      M->TextureSlots[2].V = 2 << 16;
      std::vector<TSpan> spans = AllCounts();
      for (TSpan& span : spans)
        span.X = 0;
      EXPECT_EQ(CompareSpans(*M, M->CreateTextureNode(2), form.Form(), dest, spans), "");
    }
}

TEST_F(QKRPairCodeTest, TheShortcutsAreTaken) {
  TGuardedTexture texture(kARGB32, 40, 6, 160, TGuardedPages::TEdge::Last, Random);
  TGuardedDest dest(kARGB32, 33, 4, 4, 8, false, Random);
  const auto code = [&](TQKR_Blend op, bool copy) {
    M->Reset();
    M->Dest = &dest.Record;
    SetRowCopy(texture);
    TQKRNode* tex = M->CreateTextureNode(2);
    EXPECT_TRUE(M->Compile(copy ? tex : M->CreateBlendNode(op, tex, M->CreateNode(QKR_NODEKIND_DEST))));
    return Disassemble(M->ProgramCode(), 1024);
  };
  EXPECT_NE(code(QKR_BLEND_ZERO, true).find("rep movs"), std::string::npos);
  if (!MMXSupported) return;
  {
    const TCodeForm mmx(true, false, false);
    EXPECT_NE(code(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false).find("packuswb mm2,mm0"), std::string::npos);
    EXPECT_NE(code(QKR_BLEND_ONE1_ADD_ONE2, false).find("paddusb mm0,mm1"), std::string::npos);
    M->TextureSlots[2].StepV = 0x1000;  // no longer along a row: texels fetched two by two
    TQKRNode* tex = M->CreateTextureNode(2);
    EXPECT_TRUE(M->Compile(M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, tex, M->CreateNode(QKR_NODEKIND_DEST))));
    EXPECT_NE(Disassemble(M->ProgramCode(), 1024).find("punpckldq mm0,mm2"), std::string::npos);
  }
  if (SSE2Supported) {
    const TCodeForm sse2(true, true, false);
    EXPECT_NE(code(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false).find("packuswb xmm2,xmm0"), std::string::npos);
    EXPECT_NE(code(QKR_BLEND_ONE1_ADD_ONE2, false).find("movdqu xmm0,XMMWORD PTR [r8+rdx*4]"), std::string::npos);
  }
  if (AVX2Supported) {
    EXPECT_NE(code(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, false).find("vpackuswb ymm2,ymm2,ymm0"), std::string::npos);
    EXPECT_NE(code(QKR_BLEND_ONE1_ADD_ONE2, false).find("vzeroupper"), std::string::npos);
  }
}

// Onto 16-bit pixels the wide forms take the texels' bytes apart as words
// (for AVX2 sixteen texels a step loaded in quarters, then eight in the
// registers' lower halves).
TEST_F(QKRPairCodeTest, SixteenBitDestinationsTakeTheWideForms) {
  if (!SSE2Supported) return;
  TGuardedTexture texture(kARGB32, 40, 6, 160, TGuardedPages::TEdge::Last, Random);
  TGuardedDest dest(kRGB565, 33, 4, 4, 8, false, Random);
  const auto code = [&] {
    M->Reset();
    M->Dest = &dest.Record;
    SetRowCopy(texture);
    TQKRNode* root = M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, M->CreateTextureNode(2),
                                        M->CreateNode(QKR_NODEKIND_DEST));
    EXPECT_TRUE(M->Compile(root));
    return Disassemble(M->ProgramCode(), 1500);
  };
  {
    const TCodeForm sse2(true, true, false);
    const std::string text = code();
    EXPECT_NE(text.find("packuswb xmm0,xmm1"), std::string::npos) << text;
    EXPECT_NE(text.find("movdqu XMMWORD PTR [rdi+rdx*2]"), std::string::npos) << text;
  }
  if (AVX2Supported) {
    const std::string text = code();
    EXPECT_NE(text.find("vinserti128 ymm1,ymm1,XMMWORD PTR [r8+rdx*4+0x30],0x1"), std::string::npos) << text;
    EXPECT_NE(text.find("vmovdqu YMMWORD PTR [rdi+rdx*2]"), std::string::npos) << text;
    EXPECT_NE(text.find("vpshufb xmm0,xmm0,xmm8"), std::string::npos) << text;
    EXPECT_NE(text.find("vmovdqu XMMWORD PTR [rdi]"), std::string::npos) << text;
  }
}
}  // namespace
