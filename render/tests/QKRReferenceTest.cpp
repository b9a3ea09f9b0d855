/*
 * Pins the qkref pixel evaluator to values worked out by hand. The first tests call its free
 * functions directly (blends, channel packing, dithering, palettes, texel addressing, colour keys,
 * bilinear weights), mostly on small surface records over local memory. The later ones run whole
 * node trees through TQKRReference in a fixture that resets the machine and gives it a row of 16
 * pixels to draw into. A reference copies the machine's slots, Dither, X and Y when it is built,
 * so a test must set these first. The last test alone also compiles and runs the machine's code,
 * and it compares the stepped state, not the pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/QKRender.h"
#include "render/tests/QKRReference.h"

using namespace qkref;

namespace {

// Channel words are 8.8 fixed point, so 200 becomes 0xC800 with a zero fraction. Arguments must
// lie in 0 to 255: 256 would wrap to 0 in the 16-bit word.
TQKRColor Color(int r, int g, int b, int a) {
  return {std::uint16_t(r << 8), std::uint16_t(g << 8), std::uint16_t(b << 8), std::uint16_t(a << 8)};
}

// Drops the fraction, so 0x2100 and 0x21FF both read as 33; k runs from 0 to 3 for red, green,
// blue, alpha.
int Byte(const TQKRColor& c, int k) { return c[k] >> 8; }

// Products lose their low 8 bits, so full alpha still costs a step: 255 * 255 >> 8 is 254. The
// inverse of alpha 0 is 255, not 256, which turns 200 into 200 * 255 >> 8 = 199. Where alpha is
// 128 and the operands are 0 and 255, a channel in a pair gives 255 * 127 >> 8 = 126, but blue
// alone gives 255 + floor(-255 * 128 / 256) = 127.
TEST(QKRReferenceBlend, TableAtAlphaZeroHalfAndFull) {
  struct {
    TQKR_Blend Op;
    TQKRForm Form;
    TQKRColor A, B;
    // A channel mask with bit 0 for red up to bit 3 for alpha: 3 asks for red and green, 7 for the
    // three colours, 15 for alpha as well.
    std::uint8_t Needs;
    int R, G, B2, Alpha;  // expected integer bytes; -1: not written (stays 0)
  } cases[] = {
      {QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::Plain, Color(200, 10, 0, 0), Color(100, 20, 0, 0), 7, 255, 30, 0, 0},
      {QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::MMX, Color(200, 10, 0, 0), Color(100, 20, 0, 0), 7, 255, 30, 0, 0},
      {QKR_BLEND_ONE1_SUB_ONE2, TQKRForm::Plain, Color(100, 50, 0, 0), Color(200, 20, 0, 0), 7, 0, 30, 0, 0},
      {QKR_BLEND_ONE1_SUB_ONE2, TQKRForm::MMX, Color(100, 50, 0, 0), Color(200, 20, 0, 0), 7, 0, 30, 0, 0},
      {QKR_BLEND_ONE2_SUB_ONE1, TQKRForm::Plain, Color(50, 0, 0, 0), Color(200, 0, 0, 0), 1, 150, 0, 0, 0},
      {QKR_BLEND_ONE1_MUL_ONE2, TQKRForm::Plain, Color(255, 128, 0, 0), Color(255, 128, 0, 0), 3, 254, 64, 0, 0},
      {QKR_BLEND_ONE1_MUL_ONE2, TQKRForm::MMX, Color(255, 128, 0, 0), Color(255, 128, 0, 0), 3, 254, 64, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(200, 100, 50, 0), Color(9, 9, 9, 9), 15, 0, 0, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(255, 0, 0, 255), TQKRColor{}, 1, 254, 0, 0, 0},
      {QKR_BLEND_SRCALPHA1, TQKRForm::Plain, Color(200, 100, 0, 128), TQKRColor{}, 15, 100, 50, 0, 64},
      {QKR_BLEND_SRCALPHA1_ADD_ONE2, TQKRForm::Plain, Color(200, 0, 0, 128), Color(200, 7, 0, 0), 3, 255, 7, 0, 0},
      {QKR_BLEND_ONE2_SUB_SRCALPHA1, TQKRForm::Plain, Color(200, 0, 0, 128), Color(50, 7, 0, 0), 3, 0, 7, 0, 0},
      // Red and green as a pair (whole words), blue alone (rounded toward minus
      // infinity).
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::Plain, Color(0, 0, 0, 128), Color(255, 255, 255, 0), 7, 126, 126,
       127, 0},
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::Plain, Color(255, 255, 0, 255), Color(9, 9, 0, 0), 3, 254, 254,
       0, 0},
      {QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, TQKRForm::MMX, Color(0, 0, 0, 0), Color(200, 200, 0, 0), 3, 199, 199, 0,
       0},
      {QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2, TQKRForm::Plain, Color(200, 200, 0, 0), Color(0, 0, 0, 0), 3, 199, 199, 0,
       0},
      {QKR_BLEND_DECALALPHA, TQKRForm::Plain, Color(1, 2, 3, 4), Color(5, 6, 7, 8), 15, 1, 2, 3, 8},
      {QKR_BLEND_DECALALPHA, TQKRForm::Plain, Color(1, 2, 3, 4), Color(5, 6, 7, 8), 2, 0, 2, 0, 0},
      {QKR_BLEND_MODULATE, TQKRForm::Plain, Color(255, 128, 0, 77), Color(255, 128, 0, 99), 15, 254, 64, 0, 77},
      {QKR_BLEND_ADD, TQKRForm::Plain, Color(200, 1, 2, 77), Color(100, 1, 2, 99), 15, 255, 2, 4, 99},
      {QKR_BLEND_ADD, TQKRForm::MMX, Color(200, 1, 2, 77), Color(100, 1, 2, 99), 15, 255, 2, 4, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.Op) << (c.Form == TQKRForm::MMX ? " mmx" : " plain"));
    // Starts from zero for each case, so a byte the operation leaves alone reads 0. A result
    // carried over from the case before would blur written and unwritten bytes.
    TQKRColor r{};
    Blend(c.Op, c.Form, c.A, c.B, c.Needs, r);
    EXPECT_EQ(Byte(r, 0), c.R);
    EXPECT_EQ(Byte(r, 1), c.G);
    EXPECT_EQ(Byte(r, 2), c.B2);
    EXPECT_EQ(Byte(r, 3), c.Alpha);
  }
}

TEST(QKRReferenceBlend, MMXWordsCarryFractions) {
  // Red is 16.5 in both operands, green 255 and 1.5. Added as words, red gives 0x2100 and green
  // 0x10080, which no longer fits in 16 bits.
  const TQKRColor a = {0x1080, 0xFF00, 0, 0}, b = {0x1080, 0x0180, 0, 0};
  TQKRColor mmx{}, plain{};
  Blend(QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::MMX, a, b, 3, mmx);
  Blend(QKR_BLEND_ONE1_ADD_ONE2, TQKRForm::Plain, a, b, 3, plain);
  EXPECT_EQ(mmx[0], 0x2100);  // the fractions carry into the integer byte
  EXPECT_EQ(mmx[1], 0xFFFF);  // saturated as a word
  // The plain form adds integer bytes alone: 16 + 16 is 32, with both halves lost, and 255 + 1
  // stops at 255.
  EXPECT_EQ(plain[0], 0x2000);
  EXPECT_EQ(plain[1], 0xFF00);
  Blend(QKR_BLEND_ONE1_MUL_ONE2, TQKRForm::MMX, Color(200, 0, 0, 0), Color(77, 0, 0, 0), 1, mmx);
  EXPECT_EQ(mmx[0] & 3, 0);  // 14 significant bits
}

TEST(QKRReferencePixels, Decode565And555RoundTripEveryPixel) {
  TQKR_Surface s565{}, s555{};
  std::uint16_t pixel = 0;
  qkrMakeRGBSurface(s565, 1, 1, 16, &pixel, 2, 0xF800, 0x07E0, 0x001F, 0);
  qkrMakeRGBSurface(s555, 1, 1, 16, &pixel, 2, 0x7C00, 0x03E0, 0x001F, 0);
  TQKRColor c{};
  // The five and six bits of a field land at the top of the byte and the low bits stay 0: 31 << 3
  // is 248 and 63 << 2 is 252. Alpha has no field here and takes the default word, 0.
  Decode(s565, 0xFFFF, 15, TQKRColor{}, c);
  EXPECT_EQ(c, Color(248, 252, 248, 0));
  // Encoding keeps the top bits without rounding: 255 >> 3 is 31 and 255 >> 2 is 63, so all the
  // fields are full.
  EXPECT_EQ(Encode(s565, Color(255, 255, 255, 255), 7), 0xFFFFu);
  for (std::uint32_t p = 0; p < 0x10000; ++p) {
    Decode(s565, p, 7, TQKRColor{}, c);
    ASSERT_EQ(Encode(s565, c, 7), p);
    // Bit 15 belongs to no channel of 5-5-5, so a pixel with it set could not come back from the
    // round trip.
    if (p < 0x8000) {
      Decode(s555, p, 7, TQKRColor{}, c);
      ASSERT_EQ(Encode(s555, c, 7), p);
    }
  }
}

TEST(QKRReferencePixels, DecodeKeepsFractionsAndTakesDefaults) {
  TQKR_Surface s{};
  std::uint32_t pixel = 0;
  qkrMakeRGBSurface(s, 1, 1, 32, &pixel, 4, 0xFF0000, 0xFF00, 0xFF, 0);
  TQKRColor c = {0x0012, 0x0034, 0x0056, 0x0078};
  // Red goes from 0x0012 to 0xAB12: the integer byte is replaced and the fraction stays. Alpha has
  // no mask in this surface, so its whole word becomes 0x4321, fraction included, while the
  // defaults 1, 2 and 3 of the channels present are ignored.
  Decode(s, 0x00ABCDEF, 15, TQKRColor{1, 2, 3, 0x4321}, c);
  EXPECT_EQ(c, (TQKRColor{0xAB12, 0xCD34, 0xEF56, 0x4321}));
}

TEST(QKRReferencePixels, IndexedDecodeReadsThePalette) {
  TQKR_Surface s{};
  std::uint8_t pixel = 0;
  qkrMakeIndexedSurface(s, 1, 1, 8, &pixel, 1, 0xFF, 0);
  s.Palette[5] = {10, 20, 30, 99};
  TQKRColor c{};
  // The mask names red and alpha, yet green and blue are decoded too, since a palette entry is
  // taken as a whole colour. Alpha comes from the defaults, not from the entry's fourth byte, 99.
  Decode(s, 5, QKR_CHANNEL_RED | QKR_CHANNEL_ALPHA, TQKRColor{0, 0, 0, 0x7700}, c);
  EXPECT_EQ(c, Color(10, 20, 30, 0x77));
}

TEST(QKRReferencePixels, TwentyFourBitReadAndWrite) {
  std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  TQKR_Surface s{};
  qkrMakeRGBSurface(s, 1, 1, 24, bytes, 3, 0xFF0000, 0xFF00, 0xFF, 0);
  // The lowest address holds the lowest byte, and 0x44 must stay out of the value because it lies
  // past the three-byte pixel.
  EXPECT_EQ(ReadPixel(s, 0, 0), 0x332211u);
  // The value's top byte, 0xEE, has no place in a 24-bit pixel. Writing four bytes would overwrite
  // the 0x44 that follows.
  WritePixel(s, 0, 0, 0xEEAABBCC);
  EXPECT_EQ(bytes[0], 0xCC);
  EXPECT_EQ(bytes[2], 0xAA);
  EXPECT_EQ(bytes[3], 0x44);
}

TEST(QKRReferencePixels, DitherMatrixPattern) {
  // Columns: (x even, y even), (even, odd), (odd, even), (odd, odd).
  const int expected[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 0}};
  TQKR_Surface s555{};
  std::uint16_t pixel = 0;
  qkrMakeRGBSurface(s555, 1, 1, 16, &pixel, 2, 0x7C00, 0x03E0, 0x001F, 0);
  // Here f is the lost fraction in quarters. Row f of the table has f ones, so over a block of two
  // by two pixels the rounding up averages out to that fraction.
  for (int f = 0; f < 4; ++f) {
    for (int position = 0; position < 4; ++position) {
      // Positions 0 to 3 give (2, 4), (2, 9), (5, 4) and (5, 9), the same order of parities as the
      // table's columns.
      const int x = 2 + position / 2 * 3,
                y = 4 + position % 2 * 5;  // odd offsets: only the low bits count
      EXPECT_EQ(DitherBit(f, x, y), expected[f][position]);
      // Blue of 16 + 2f keeps 2 in its five bits and rounds up where the bit is
      // set.
      EXPECT_EQ(EncodeDithered(s555, Color(0, 0, 16 + 2 * f, 0), 7, x, y), 2u + expected[f][position]);
    }
  }
}

TEST(QKRReferencePixels, DitherOfFiveBitsSaturates) {
  TQKR_Surface s565{};
  std::uint16_t pixel = 0;
  qkrMakeRGBSurface(s565, 1, 1, 16, &pixel, 2, 0xF800, 0x07E0, 0x001F, 0);
  // Of 3, all three discarded bits are left over: 3 of 8 counts as one quarter, whose bit is set
  // just where x and y are both even. At (1, 0) red therefore stays 0.
  EXPECT_EQ(EncodeDithered(s565, Color(3, 0, 0, 0), 7, 0, 0),
            1u << 11);  // 3 became 11
  EXPECT_EQ(EncodeDithered(s565, Color(3, 0, 0, 0), 7, 1, 0), 0u);
  // 253 + 8 would carry out of red; it stops at 255.
  EXPECT_EQ(EncodeDithered(s565, Color(253, 0, 0, 0), 7, 0, 0), 0xF800u);
  // 253 leaves 5 of 8, counted as two quarters, and these set the bit at (1, 1) as well as at (0,
  // 0).
  EXPECT_EQ(EncodeDithered(s565, Color(253, 0, 0, 0), 7, 1, 1), 0xF800u);
}

TEST(QKRReferencePixels, IndexedStoreTakesTheNearestPaletteEntry) {
  TQKR_Surface s{};
  std::uint8_t pixel = 0;
  qkrMakeIndexedSurface(s, 1, 1, 8, &pixel, 1, 0x3F, 0xC0);
  s.Palette[1] = {200, 0, 0, 0};
  s.Palette[2] = {0, 200, 0, 0};
  s.Palette[3] = {0, 200, 0, 0};
  TUnitScope units{&QKRenderUnit};
  TQKRMachine* machine = RenderMachine();
  machine->Reset();
  // Entries 2 and 3 are equally near, off by 10, 20 and 20, while entry 1 is off by 190 in red.
  // Alpha 0x80 keeps its top two bits, which the mask 0xC0 puts in bits 7 and 6 of the pixel.
  machine->ColorSlots[0].Color = Color(10, 180, 20, 0x80);
  TQKRReference reference(*machine, machine->CreateColorNode(0), TQKRForm::Plain, s);
  reference.Run(1);
  EXPECT_EQ(pixel,
            0x80 | 2);  // the lower of two equal entries; alpha in the top bits
}

// An 8-bit texture whose texel at (col, row) is col + 16 * row (mod 256).
struct TTexture8 {
  std::vector<std::uint8_t> Bytes;
  // Points into Bytes, so a copy of the struct would go on reading the memory of the original.
  TQKR_Surface Record{};
  // The initialiser runs before the body replaces a pitch of 0, so it has to make the same choice
  // itself. With width 100 and pitch 104 the last 4 bytes of a row stay 0 and belong to no texel.
  TTexture8(int width, int height, int pitch = 0) : Bytes(std::size_t(height) * (pitch ? pitch : width)) {
    if (!pitch) pitch = width;
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) Bytes[std::size_t(row) * pitch + col] = std::uint8_t(col + 16 * row);
    qkrMakeIndexedSurface(Record, width, height, 8, Bytes.data(), pitch, 0xFF, 0);
  }
};

// Tiling masks with the largest power of two that fits the size, so a 100-wide texture repeats
// after 64: column 70 reads 70 - 64 = 6 and row 65 reads row 1. Coordinates round down, so U = -1,
// just below zero, is column -1 and wraps to 63.
TEST(QKRReferenceTexture, TilingWrapsNegativeCoordinates) {
  TTexture8 t64(64, 64), t100(100, 100, 104);
  struct {
    TTexture8* Texture;
    std::int32_t U, V;
    std::uint32_t Texel;
  } cases[] = {
      {&t64, 64 << 16, 0, 0},
      {&t64, -1, 0, 63},
      {&t64, 3 << 16, -65536, std::uint8_t(3 + 16 * 63)},
      {&t100, 70 << 16, 0, 6},
      {&t100, 5 << 16, 65 << 16, std::uint8_t(5 + 16 * 1)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FetchTexel(c.Texture->Record, QKR_TEXTUREADDRESS_TILE, c.U, c.V), c.Texel) << c.U << "," << c.V;
  // Without tiling the full width is reachable: column 70 of row 2 holds 70 + 32 = 102.
  EXPECT_EQ(FetchTexel(t100.Record, QKR_TEXTUREADDRESS_DONOTCLIP, 70 << 16, 2 << 16), std::uint8_t(70 + 32));
}

TEST(QKRReferenceTexture, NegativePitchAndSubByteTexels) {
  std::uint8_t rows[2][4] = {{0x80, 0xA5, 0xE4, 0}, {7, 0, 0, 0}};
  TQKR_Surface s{};
  // Bits points at the second row in memory and the pitch leads back, so row 1 of the surface is
  // rows[0].
  qkrMakeIndexedSurface(s, 8, 2, 8, rows[1], -4, 0xFF, 0);
  EXPECT_EQ(FetchTexel(s, QKR_TEXTUREADDRESS_DONOTCLIP, 0, 1 << 16), 0x80u);
  qkrMakeIndexedSurface(s, 8, 1, 1, rows[0], 4, 1, 0);
  // Texels smaller than a byte start at its high end: 0x80 has its one set bit in column 0.
  EXPECT_EQ(TexelAt(s, 0, 0), 1u);
  for (int col = 1; col < 8; ++col) EXPECT_EQ(TexelAt(s, col, 0), 0u);
  qkrMakeIndexedSurface(s, 8, 1, 4, rows[0], 4, 15, 0);
  // Two texels share a byte, so columns 2 and 3 come from 0xA5, high half first.
  EXPECT_EQ(TexelAt(s, 2, 0), 10u);
  EXPECT_EQ(TexelAt(s, 3, 0), 5u);
  qkrMakeIndexedSurface(s, 16, 1, 2, rows[0], 4, 3, 0);
  // With four texels to a byte, columns 8 to 11 come from 0xE4, binary 11 10 01 00, which reads 3,
  // 2, 1, 0.
  for (int col = 0; col < 4; ++col) EXPECT_EQ(TexelAt(s, 8 + col, 0), 3u - col);
}

TEST(QKRReferenceTexture, ColorKeys) {
  TQKRTextureSlot slot{};
  TQKR_Surface rgb32{}, argb32{}, argb1555{};
  qkrMakeRGBSurface(rgb32, 1, 1, 32, nullptr, 4, 0xFF0000, 0xFF00, 0xFF, 0);
  qkrMakeRGBSurface(argb32, 1, 1, 32, nullptr, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  qkrMakeRGBSurface(argb1555, 1, 1, 16, nullptr, 2, 0x7C00, 0x03E0, 0x1F, 0x8000);
  slot.ColorKeyEnable = true;
  slot.ColorKey = 0x123456;
  struct {
    const TQKR_Surface* Surface;
    std::uint32_t Texel, Key;
    bool Keyed;
    std::uint32_t Passed;
  } cases[] = {
      {&rgb32, 0xAB123456, 0x123456, true, 0x123456},
      {&rgb32, 0xAB123457, 0x123456, false, 0x123457},  // top byte cleared for the decode too
      {&argb32, 0xAB123456, 0x123456, true, 0xAB123456},
      {&argb32, 0xAB123457, 0x123456, false, 0xAB123457},
      {&argb1555, 0x8001, 1, true, 0x8001},
      {&argb1555, 0x0001, 1, true, 0x0001},
      {&argb1555, 0x0002, 1, false, 0x0002},
  };
  // The comparison leaves alpha out: 0x8001 matches key 1 in 1-5-5-5, and 0xAB123456 matches
  // 0x123456 with or without an alpha mask.
  for (const auto& c : cases) {
    slot.Surface = c.Surface;
    slot.ColorKey = c.Key;
    // IsKeyed may change the texel through its reference, so it gets a copy and the expected value
    // afterwards is checked as well.
    std::uint32_t texel = c.Texel;
    EXPECT_EQ(IsKeyed(slot, texel), c.Keyed) << std::hex << c.Texel;
    EXPECT_EQ(texel, c.Passed) << std::hex << c.Texel;
  }
  slot.ColorKeyEnable = false;
  slot.Surface = &rgb32;
  std::uint32_t texel = 0xAB123456;
  // With the key off the top byte survives, even in a 32-bit texture without alpha.
  EXPECT_FALSE(IsKeyed(slot, texel));
  EXPECT_EQ(texel, 0xAB123456u);
}

// A 32-bit texture in memory of its exact size, so that ASan sees any read past
// it.
struct TTexture32 {
  std::vector<std::uint32_t> Pixels;
  TQKR_Surface Record{};
  TTexture32(int width, std::vector<std::uint32_t> pixels) : Pixels(std::move(pixels)) {
    // Counts the member, since the parameter has been moved from. The number of pixels must be a
    // multiple of width, or the division drops the last, partial row.
    const int height = int(Pixels.size()) / width;
    qkrMakeRGBSurface(Record, width, height, 32, Pixels.data(), 4 * width, 0xFF0000, 0xFF00, 0xFF, 0);
  }
};

// The weights are f and 255 - f for the fraction byte f of U and of V, and the sum loses 16 bits.
// At U 0x8000, V 0x4000 the top row gives 100 * 128 = 12800, the bottom row 200 * 127 + 40 * 128 =
// 30520, and these are weighted by 191 and 64.
TEST(QKRReferenceTexture, BilinearWeights) {
  TTexture32 texture(2, {0, 100, 200, 40});  // blue channel only
  TQKRTextureSlot slot{};
  slot.Surface = &texture.Record;
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.Address = QKR_TEXTUREADDRESS_TILE;
  struct {
    std::int32_t U, V;
    int Blue;
  } cases[] = {
      {0, 0, 0},               // centre of T00
      {0x10000, 0, 99},        // 100 * 255 * 255 >> 16, T00 at column 1
      {0x10000, 0x10000, 39},  // 40 weighted by 255 * 255
      {0x8000, 0, 49},         // midway: 100 * 128 * 255 >> 16
      {0x8000, 0x4000, 67},    // (12800 * 191 + 30520 * 64) >> 16
  };
  for (const auto& c : cases) {
    slot.U = c.U, slot.V = c.V;
    TQKRColor r{};
    ASSERT_TRUE(SampleBilinear(slot, 7, r));
    EXPECT_EQ(Byte(r, 2), c.Blue) << c.U << "," << c.V;
  }
  TTexture32 white(1, {0xFFFFFF});
  slot.Surface = &white.Record;
  slot.U = slot.V = 0;
  TQKRColor r{};
  SampleBilinear(slot, 7, r);
  // Weights add up to 255 on each axis, not 256, so flat white darkens by two: 255 * 255 * 255 >>
  // 16 is 253. In a texture of one texel the neighbours all wrap to that texel.
  EXPECT_EQ(r, Color(253, 253, 253, 0));
}

TEST(QKRReferenceTexture, BilinearNoClipRepeatsTheEdgeTexel) {
  TTexture32 texture(2, {10, 200, 30, 90});
  TQKRTextureSlot slot{};
  slot.Surface = &texture.Record;
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.U = 0x18000, slot.V = 0x10000;  // the last texel, half way to the right
  TQKRColor r{};
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  SampleBilinear(slot, 7, r);
  // The column past the edge reads 90 again, so the fraction of U has no effect and the result is
  // 89.
  EXPECT_EQ(Byte(r, 2), 90 * 255 * 255 >> 16);
  slot.Address = QKR_TEXTUREADDRESS_TILE;  // wraps to column 0 and row 0
  SampleBilinear(slot, 7, r);
  EXPECT_EQ(Byte(r, 2), (30 * 127 + 90 * 128) * 255 >> 16);
}

TEST(QKRReferenceTexture, BilinearKeyTestsOnlyTheFirstTexel) {
  TTexture32 texture(2, {5, 7, 7, 7});
  TQKRTextureSlot slot{};
  slot.Surface = &texture.Record;
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 7;
  TQKRColor r{};
  // At U = V = 0 the first texel is 5. The three neighbours equal the key, but they do not skip
  // the pixel.
  EXPECT_TRUE(SampleBilinear(slot, 7, r));
  slot.U = 0x10000;
  EXPECT_FALSE(SampleBilinear(slot, 7, r));
}

class QKRReferenceTree : public ::testing::Test {
 protected:
  // Must stay above M: members are initialised in order, and the scope has to be in place before
  // RenderMachine is called.
  TUnitScope Units{&QKRenderUnit};
  TQKRMachine* M = RenderMachine();
  std::uint32_t Pixels[16] = {};
  TQKR_Surface Dest{};

  void SetUp() override {
    M->Reset();
    qkrMakeRGBSurface(Dest, 16, 1, 32, Pixels, 64, 0xFF0000, 0xFF00, 0xFF, 0);
    // The machine keeps this pointer, which is why Dest and Pixels are members that last as long
    // as the test body.
    M->Dest = &Dest;
  }
  // Builds a new reference for each call. The reference steps its own copies, so M->X and the
  // slots do not move and a second Draw starts at the same pixel.
  void Draw(TQKRNode* root, int count, TQKRForm form = TQKRForm::Plain) {
    TQKRReference reference(*M, root, form, Dest);
    reference.Run(count);
  }
};

TEST_F(QKRReferenceTree, AlphaMixOverTheDestination) {
  // The destination is red 0, green 255, blue 50. With alpha 128 and inverse 127, red is 200 * 128
  // = 25600 and green 100 * 128 + 255 * 127 = 45185; their high bytes, 100 and 176, and blue's 25
  // make 0x64B019.
  Pixels[1] = 0x00FF32;
  M->X = 1;
  Draw(M->CreateBlendNode(QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, M->CreateConstantNode(200, 100, 0, 128),
                          M->CreateNode(QKR_NODEKIND_DEST)),
       1);
  // Red and green in a pair: 25600 and 45185; blue alone: 50 + floor(-50 * 128
  // / 256).
  EXPECT_EQ(Pixels[1], 0x64B019u);
  EXPECT_EQ(Pixels[0], 0u);
  EXPECT_EQ(Pixels[2], 0u);
}

TEST_F(QKRReferenceTree, FractionsOfColourSlotsReachTheMMXSum) {
  M->ColorSlots[0].Color = {0x1080, 0, 0, 0};
  M->ColorSlots[1].Color = {0x1080, 0, 0, 0};
  TQKRNode* sum = M->CreateBlendNode(QKR_BLEND_ONE1_ADD_ONE2, M->CreateColorNode(0), M->CreateColorNode(1));
  // 16.5 + 16.5 is 33 (0x21) when the fractions take part, and 32 (0x20) in the plain form below.
  Draw(sum, 1, TQKRForm::MMX);
  EXPECT_EQ(Pixels[0], 0x210000u);
  Draw(sum, 1, TQKRForm::Plain);
  EXPECT_EQ(Pixels[0], 0x200000u);
}

TEST_F(QKRReferenceTree, KeyedTexelLeavesThePixelAndSteps) {
  TTexture32 texture(4, {0x10, 0x20, 0x30, 0x40});
  TQKRTextureSlot& slot = M->TextureSlots[0];
  slot.Surface = &texture.Record;
  slot.ColorKeyEnable = true;
  slot.ColorKey = 0x20;
  slot.StepU = 0x10000;
  // A fill other than 0 tells a skipped pixel from one drawn black, and the fifth pixel shows that
  // the run ends after four.
  std::fill(std::begin(Pixels), std::end(Pixels), 0x77u);
  // A blend of one operand: the texture alone; the destination is not read.
  TQKRNode* root = M->CreateBlendNode(QKR_BLEND_ONE1, M->CreateTextureNode(0), M->CreateNode(QKR_NODEKIND_DEST));
  TQKRReference reference(*M, root, TQKRForm::Plain, Dest);
  reference.Run(4);
  EXPECT_EQ(std::vector<std::uint32_t>(Pixels, Pixels + 5), (std::vector<std::uint32_t>{0x10, 0x77, 0x30, 0x40, 0x77}));
  // Four steps for three drawn pixels: a keyed pixel must still step, or the later texels would
  // shift by one place.
  EXPECT_EQ(reference.TextureSlots[0].U, 0x40000);
}

TEST_F(QKRReferenceTree, MissingAlphaComesFromTheDefaults) {
  std::uint16_t texel = 0xF800;  // 5-6-5 red
  TQKR_Surface texture{};
  qkrMakeRGBSurface(texture, 1, 1, 16, &texel, 2, 0xF800, 0x07E0, 0x001F, 0);
  M->TextureSlots[0].Surface = &texture;
  M->TextureSlots[0].Defaults = Color(0, 0, 0, 128);
  // This operation uses its first operand alone. The second names slot 1, which has no surface in
  // this test, so it has to be dropped from the tree before anything samples it.
  TQKRNode* root = M->CreateBlendNode(QKR_BLEND_SRCALPHA1, M->CreateTextureNode(0), M->CreateTextureNode(1));
  TQKRReference reference(*M, root, TQKRForm::Plain, Dest);
  reference.Run(1);
  EXPECT_EQ(Pixels[0], 124u << 16);  // 248 * 128 >> 8
  // The blend uses alpha too, but the texture has none to decode, so it is missing from Needs and
  // its word comes from Defaults.
  EXPECT_EQ(reference.TextureSlots[0].Needs, QKR_CHANNEL_RGB);
  EXPECT_FALSE(reference.TextureSlots[1].Used);  // the detached second operand
}

TEST_F(QKRReferenceTree, ZeroBlendMarksNoSlot) {
  M->TextureSlots[0].Surface = &Dest;
  Pixels[0] = 0x123456;
  TQKRReference reference(*M, M->CreateBlendNode(QKR_BLEND_ZERO, M->CreateTextureNode(0), M->CreateColorNode(0)),
                          TQKRForm::MMX, Dest);
  reference.Run(1);
  // Zero is drawn as a colour, not skipped: it replaces 0x123456.
  EXPECT_EQ(Pixels[0], 0u);
  EXPECT_FALSE(reference.TextureSlots[0].Used);
  EXPECT_FALSE(reference.ColorSlots[0].Used);
}

TEST_F(QKRReferenceTree, RawCopyOfTwentyFourBitTexels) {
  std::uint8_t bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  TQKR_Surface texture{};
  qkrMakeRGBSurface(texture, 2, 1, 24, bytes, 6, 0xFF0000, 0xFF00, 0xFF, 0);
  M->TextureSlots[0].Surface = &texture;
  M->TextureSlots[0].StepU = 0x10000;
  // Sets the top bytes too, so the result shows that a 24-bit texel is widened with zeros and the
  // whole 32-bit pixel is written.
  Pixels[0] = Pixels[1] = 0xFFFFFFFF;
  Draw(M->CreateTextureNode(0), 2);
  EXPECT_EQ(Pixels[0], 0x332211u);
  EXPECT_EQ(Pixels[1], 0x665544u);
}

TEST_F(QKRReferenceTree, SteppingMatchesTheMachine) {
  TTexture32 texture(4, {1, 2, 3, 4});
  M->Dither = true;
  M->X = 3, M->Y = 2;
  M->ColorSlots[2] = {};
  M->ColorSlots[2].Color = Color(100, 50, 0, 0);
  // Seven steps take red from 100 down to 93 and blue from 0 up to 7 * 0x80 = 0x380, or 3.5.
  M->ColorSlots[2].Step = {-0x100, 0, 0x80, 0};
  M->ColorSlots[2].Gouraud = true;
  M->TextureSlots[1].Surface = &texture.Record;
  // U starts below zero, and V passes the largest 32-bit value at its first step, so stepping has
  // to wrap: seven steps of 3 end at 0x80000014.
  M->TextureSlots[1].U = -0x8000, M->TextureSlots[1].V = 0x7FFFFFFF;
  M->TextureSlots[1].StepU = 0x4000, M->TextureSlots[1].StepV = 3;
  TQKRNode* root = M->CreateBlendNode(QKR_BLEND_MODULATE, M->CreateColorNode(2), M->CreateTextureNode(1));
  // Built before the machine runs, since Run moves the machine's X and slots: a reference taken
  // afterwards would start at X = 10, not 3.
  TQKRReference reference(*M, root, TQKRForm::Plain, Dest);
  ASSERT_TRUE(M->Compile(root));
  const int count = 7;
  M->Run(count);
  // Draws over the machine's pixels in the same row, which does no harm here because this tree
  // never reads the destination.
  reference.Run(count);
  EXPECT_EQ(reference.X, M->X);
  EXPECT_EQ(reference.ColorSlots[2].Color, M->ColorSlots[2].Color);
  // Checks against fixed numbers as well, so the machine and the reference cannot pass by agreeing
  // on a wrong step.
  EXPECT_EQ(reference.ColorSlots[2].Color, (TQKRColor{93 << 8, 50 << 8, 7 * 0x80, 0}));
  EXPECT_EQ(reference.TextureSlots[1].U, M->TextureSlots[1].U);
  EXPECT_EQ(reference.TextureSlots[1].V, M->TextureSlots[1].V);
  EXPECT_EQ(reference.TextureSlots[1].Needs, M->TextureSlots[1].Needs);
}

}  // namespace
