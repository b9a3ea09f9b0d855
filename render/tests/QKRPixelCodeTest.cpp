// The generated pixel code on small hand-made surfaces whose right answers
// are worked out by hand: decoding and encoding of the destination, the
// dither, texel fetches of every depth, tiling, pitches, colour keys and the
// bilinear filter. Both code forms run every case.

#include <gtest/gtest.h>

#include <vector>

#include "render/QKRMachine.h"
#include "render/QKRender.h"

namespace {

class QKRPixelCodeTest : public ::testing::TestWithParam<bool> {
protected:
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  bool SavedMMX = MMXSupported;

  void SetUp() override {
    MMXSupported = GetParam() && SavedMMX;
    M->Reset();
  }
  void TearDown() override { MMXSupported = SavedMMX; }

  std::uint8_t Integer(int k) const { return std::uint8_t(M->Results[0][k] >> 8); }

  // Draws count pixels of the tree from (x, y) into the machine's Dest.
  void Draw(TQKRNode* root, std::int32_t x, std::int32_t y, std::int32_t count) {
    ASSERT_TRUE(M->Compile(root));
    M->X = x;
    M->Y = y;
    M->Run(count);
  }
  // The texture in slot 0 drawn by its nearest texels into a 32-bit
  // destination (red in bits 16 to 23, alpha on top) of count pixels.
  std::vector<std::uint32_t> SampleRow(const TQKR_Surface& texture, std::int32_t u, std::int32_t v, std::int32_t stepU,
                                       std::int32_t count) {
    std::vector<std::uint32_t> row(std::size_t(count) + 1, 0xDEADBEEF);
    qkrMakeRGBSurface(Dest, count, 1, 32, row.data(), 4 * count, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    M->Dest = &Dest;
    TQKRTextureSlot& slot = M->TextureSlots[0];
    slot.Surface = &texture;
    slot.U = u, slot.V = v, slot.StepU = stepU;
    slot.Defaults = {0, 0, 0, 0xFF00};
    Draw(M->CreateTextureNode(0), 0, 0, count);
    EXPECT_EQ(row.back(), 0xDEADBEEF);
    row.pop_back();
    return row;
  }

  TQKR_Surface Dest{}, Texture{};
};

TEST_P(QKRPixelCodeTest, DestinationDecodesAndEncodesBack) {
  std::uint16_t pixel565 = 0xFFFF;
  qkrMakeRGBSurface(Dest, 1, 1, 16, &pixel565, 2, 0xF800, 0x07E0, 0x001F, 0);
  M->Dest = &Dest;
  Draw(M->CreateNode(QKR_NODEKIND_DEST), 0, 0, 1);
  EXPECT_EQ(Integer(0), 248);
  EXPECT_EQ(Integer(1), 252);
  EXPECT_EQ(Integer(2), 248);
  EXPECT_EQ(pixel565, 0xFFFF);

  M->Reset();
  M->Dest = &Dest;
  pixel565 = 0;
  M->ColorSlots[0].Color = {0xFFFF, 0xFF00, 0xFF80, 0};
  Draw(M->CreateColorNode(0), 0, 0, 1);
  EXPECT_EQ(pixel565, 0xFFFF);

  // 24 bits: the third byte lands in bits 16 to 23; the write leaves the
  // byte after the pixel alone.
  std::uint8_t bytes24[4] = {0x11, 0x22, 0x33, 0xAA};
  M->Reset();
  qkrMakeRGBSurface(Dest, 1, 1, 24, bytes24, 3, 0xFF0000, 0xFF00, 0xFF, 0);
  M->Dest = &Dest;
  Draw(M->CreateNode(QKR_NODEKIND_DEST), 0, 0, 1);
  EXPECT_EQ(Integer(0), 0x33);
  EXPECT_EQ(Integer(1), 0x22);
  EXPECT_EQ(Integer(2), 0x11);
  M->Reset();
  M->Dest = &Dest;
  M->ColorSlots[0].Color = {0x4400, 0x5500, 0x6600, 0xFF00};
  Draw(M->CreateColorNode(0), 0, 0, 1);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes24, bytes24 + 4)), (std::vector<std::uint8_t>{0x66, 0x55, 0x44, 0xAA}));
}

TEST_P(QKRPixelCodeTest, IndexedDestinationsReadThePaletteAndStoreTheNearestEntry) {
  std::uint8_t pixels[3] = {5, 0, 0};
  qkrMakeIndexedSurface(Dest, 3, 1, 8, pixels, 3, 0xFF, 0);
  Dest.Palette[5] = {10, 20, 30, 0};
  Dest.Palette[7] = {200, 100, 50, 0};
  Dest.Palette[9] = {200, 100, 50, 0};  // a tie: the lower index wins
  M->Dest = &Dest;
  Draw(M->CreateNode(QKR_NODEKIND_DEST), 0, 0, 1);
  EXPECT_EQ(Integer(0), 10);
  EXPECT_EQ(Integer(1), 20);
  EXPECT_EQ(Integer(2), 30);
  EXPECT_EQ(pixels[0], 5);

  M->Reset();
  M->Dest = &Dest;
  M->ColorSlots[0].Color = {190 << 8, 110 << 8, 40 << 8, 0};
  Draw(M->CreateColorNode(0), 1, 0, 2);
  EXPECT_EQ(pixels[1], 7);
  EXPECT_EQ(pixels[2], 7);
}

TEST_P(QKRPixelCodeTest, DitherAddsOneUnitOfTheLowestKeptBitAtItsPositions) {
  std::uint16_t pixels[2 * 2];
  qkrMakeRGBSurface(Dest, 2, 2, 16, pixels, 4, 0x7C00, 0x03E0, 0x001F, 0);
  struct {
    std::uint8_t Red;
    std::uint16_t Fields[4];  // the red field at (0,0), (1,0), (0,1), (1,1)
  } cases[] = {
      {3, {1, 0, 0, 0}},        // a quarter: only even x, even y rounds up to 11
      {253, {31, 31, 31, 31}},  // half: rounds up at two positions, kept at 255
      {4 + 2, {1, 1, 1, 0}},    // three quarters
      {8, {1, 1, 1, 1}},        // nothing discarded
  };
  for (const auto& c : cases) {
    for (int y = 0; y < 2; ++y) {
      M->Reset();
      M->Dest = &Dest;
      M->Dither = true;
      M->ColorSlots[0].Color = {std::uint16_t(c.Red << 8), 0, 0, 0};
      Draw(M->CreateColorNode(0), 0, y, 2);
      EXPECT_EQ(M->X, 2);
    }
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(pixels[i] >> 10, c.Fields[i]) << "red " << int(c.Red) << " at " << i;
  }
}

TEST_P(QKRPixelCodeTest, SubByteTexelsFillEachByteFromTheTop) {
  std::uint8_t one[1] = {0x80}, four[1] = {0xA5};
  qkrMakeIndexedSurface(Texture, 8, 1, 1, one, 1, 0x1, 0);
  Texture.Palette[1] = {0xFF, 0, 0, 0};
  EXPECT_EQ(SampleRow(Texture, 0, 0, 0x10000, 8),
            (std::vector<std::uint32_t>{0xFFFF0000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                        0xFF000000, 0xFF000000}));
  M->Reset();
  qkrMakeIndexedSurface(Texture, 2, 1, 4, four, 1, 0xF, 0);
  Texture.Palette[10] = {10, 0, 0, 0};
  Texture.Palette[5] = {5, 0, 0, 0};
  EXPECT_EQ(SampleRow(Texture, 0, 0, 0x10000, 2), (std::vector<std::uint32_t>{0xFF0A0000, 0xFF050000}));
}

TEST_P(QKRPixelCodeTest, TilingWrapsByTheLargestPowerOfTwo) {
  std::vector<std::uint8_t> texels(100 * 100);
  for (std::size_t i = 0; i < texels.size(); ++i)
    texels[i] = std::uint8_t(i % 100);
  qkrMakeIndexedSurface(Texture, 100, 100, 8, texels.data(), 100, 0xFF, 0);
  for (int i = 0; i < 100; ++i)
    Texture.Palette[i] = {std::uint8_t(i), 0, 0, 0};
  // Column 70 reads column 6 (the mask is 63); U = -1 reads column 63.
  const auto row = SampleRow(Texture, 70 << 16, 0, -(70 << 16) - 1, 2);
  EXPECT_EQ(row[0] >> 16 & 0xFF, 6u);
  EXPECT_EQ(row[1] >> 16 & 0xFF, 63u);
  M->Reset();
  qkrMakeIndexedSurface(Texture, 64, 64, 8, texels.data(), 100, 0xFF, 0);
  for (int i = 0; i < 100; ++i)
    Texture.Palette[i] = {std::uint8_t(i), 0, 0, 0};
  EXPECT_EQ(SampleRow(Texture, 64 << 16, 0, 0, 1)[0] >> 16 & 0xFF, 0u);
}

// Row addresses are row times the pitch, exactly: a pitch that is a power of
// two in absolute value, negative, not a power of two, or far beyond 16 bits.
TEST_P(QKRPixelCodeTest, RowsLieAPitchApartForEveryPitch) {
  for (const std::int32_t pitch : {64, -64, 100, -100, 3 << 17, 1 << 20, -(1 << 20)}) {
    const std::size_t span = std::size_t(std::abs(pitch));
    std::vector<std::uint8_t> memory(3 * span + 1);
    std::uint8_t* row0 = pitch < 0 ? memory.data() + 2 * span : memory.data();
    row0[0] = 1, row0[pitch] = 2, row0[2 * std::ptrdiff_t(pitch)] = 3;
    M->Reset();
    qkrMakeIndexedSurface(Texture, 1, 3, 8, row0, pitch, 0xFF, 0);
    Texture.Palette[1] = {1, 0, 0, 0}, Texture.Palette[2] = {2, 0, 0, 0}, Texture.Palette[3] = {3, 0, 0, 0};
    TQKRTextureSlot& slot = M->TextureSlots[0];
    slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
    slot.StepV = 0x10000;
    std::vector<std::uint32_t> row = SampleRow(Texture, 0, 0, 0, 3);
    for (std::uint32_t& p : row)
      p = p >> 16 & 0xFF;
    EXPECT_EQ(row, (std::vector<std::uint32_t>{1, 2, 3})) << "pitch " << pitch;
  }
}

TEST_P(QKRPixelCodeTest, ColorKeysIgnoreAlphaAndTheTopByteOfTexelsWithoutIt) {
  // 32 bits without alpha: only the low 24 bits are compared, and the raw
  // copy writes the texel without its top byte.
  std::uint32_t texels[3] = {0xAA123456, 0x00123456, 0xBB654321};
  qkrMakeRGBSurface(Texture, 3, 1, 32, texels, 12, 0xFF0000, 0xFF00, 0xFF, 0);
  std::uint32_t row[3] = {7, 7, 7};
  qkrMakeRGBSurface(Dest, 3, 1, 32, row, 12, 0xFF0000, 0xFF00, 0xFF, 0);
  M->Dest = &Dest;
  TQKRTextureSlot& slot = M->TextureSlots[0];
  slot.Surface = &Texture;
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;  // three columns would tile by two
  slot.StepU = 0x10000;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 0x123456;
  Draw(M->CreateTextureNode(0), 0, 0, 3);
  EXPECT_EQ((std::vector<std::uint32_t>(row, row + 3)), (std::vector<std::uint32_t>{7, 7, 0x654321}));

  // 1-5-5-5: texels that differ only in the alpha bit are keyed alike.
  std::uint16_t texels16[3] = {0x8001, 0x0001, 0x0002};
  M->Reset();
  qkrMakeRGBSurface(Texture, 3, 1, 16, texels16, 6, 0x7C00, 0x03E0, 0x001F, 0x8000);
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 0x0001;
  const auto drawn = SampleRow(Texture, 0, 0, 0x10000, 3);
  EXPECT_EQ(drawn[0], 0xDEADBEEF);
  EXPECT_EQ(drawn[1], 0xDEADBEEF);
  EXPECT_EQ(drawn[2], 0x00000010u);  // blue 2 decodes to 16; no alpha set in the texel
}

TEST_P(QKRPixelCodeTest, BilinearWeightsAndItsColorKey) {
  // Weights 255 - f and f with a shift of 16: 200 filters to 198.
  std::uint8_t texels[4] = {1, 1, 1, 1};
  qkrMakeIndexedSurface(Texture, 2, 2, 8, texels, 2, 0xFF, 0);
  Texture.Palette[1] = {200, 255, 0, 0};
  Texture.Palette[2] = {0, 0, 0, 0};
  M->TextureSlots[0].Filter = QKR_TEXTUREFILTER_LINEAR;
  EXPECT_EQ(SampleRow(Texture, 0, 0, 0, 1)[0] & 0xFFFFFF, 0xC6FD00u);

  // Only the texel at (col, row) is tested against the key: a keyed
  // neighbour still filters in.
  texels[0] = 2;
  M->Reset();
  TQKRTextureSlot& slot = M->TextureSlots[0];
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 2;
  const auto row = SampleRow(Texture, 0x8000, 0, 0x8000, 2);  // columns 0 (keyed) and 1
  EXPECT_EQ(row[0], 0xDEADBEEF);
  EXPECT_NE(row[1], 0xDEADBEEF);
}

INSTANTIATE_TEST_SUITE_P(Forms, QKRPixelCodeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MMX" : "Plain"; });

}  // namespace
