#include "render/QKTexImg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TOwned<TMemoryStream> Saved(const TQKTextureImage* image) {
  TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
  image->SaveToStream(s.get());
  return s;
}

std::vector<std::uint8_t> Bytes(TMemoryStream* s) {
  std::vector<std::uint8_t> b(std::size_t(s->Size()));
  s->SetPosition(0);
  s->ReadBuffer(b.data(), std::int32_t(b.size()));
  return b;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(QKTexImgChannel, MakeEncodeDecode) {
  TQKTextureImageChannel c;
  qktMakeChannel(0x7C00, false, c);
  EXPECT_EQ(c.BitCount, 5u);
  EXPECT_EQ(c.PixelShift, 7u);
  EXPECT_EQ(c.ValueShift, 0u);
  EXPECT_EQ(c.WideMask, 0xF8u);
  EXPECT_EQ(c.FillShift, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 0xFF), 0x7C00u);
  EXPECT_EQ(qktDecodeChannel(c, 0x7C00), 0xFFu);
  qktMakeChannel(0x001F, false, c);
  EXPECT_EQ(c.ValueShift, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 0x80), 0x10u);
  qktMakeChannel(0x0C, true, c);
  EXPECT_EQ(c.BitCount, 2u);
  EXPECT_EQ(c.PixelShift, 2u);
  EXPECT_EQ(c.WideMask, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 3), 0x0Cu);
  EXPECT_EQ(qktDecodeChannel(c, 0x0C), 3u);
  qktMakeChannel(0, false, c);
  EXPECT_EQ(c.BitCount, 0u);
  EXPECT_EQ(c.PixelShift, 23u);
  EXPECT_EQ(qktEncodeChannel(c, 0xFF), 0u);
  qktMakeChannel(0x0F0F, false, c);
  EXPECT_EQ(c.BitCount, 4u);
}

TEST(QKTexImgChannel, WideAndFullMasksStayDefined) {
  TQKTextureImageChannel c;
  qktMakeChannel(0xFFFFFFFF, true, c);
  EXPECT_EQ(c.BitCount, 32u);
  EXPECT_EQ(c.WideMask, 0xFFFFFFFFu);
  EXPECT_EQ(qktEncodeChannel(c, 0x12345678), 0x12345678u);
  EXPECT_EQ(qktDecodeChannel(c, 0x12345678), 0x12345678u);
  qktMakeChannel(0xFFF000, false, c);  // 12-bit colour channel
  EXPECT_EQ(c.BitCount, 12u);
  EXPECT_EQ(c.PixelShift, 16u);
  (void)qktDecodeChannel(c, 0xFFF000);
}

TEST(QKTexImg, SizesAndPixels) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 3, 2, 1);
  EXPECT_EQ(img->RowBytes, 4);
  EXPECT_EQ(img->Size, 8);
  img->SetSize(QKTextureImageType_RGBColor, 5, 1, 24);
  EXPECT_EQ(img->RowBytes, 16);
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 4, 1, 4);
  img->HighBitFirst = true;
  img->GetScanLine(0)[0] = 0x03;
  img->SetPixel(0, 0, 0x0F);
  EXPECT_EQ(img->GetScanLine(0)[0], 0xF3);
  EXPECT_EQ(img->GetPixel(1, 0), 3u);
  EXPECT_EQ(img->GetPixel(4, 0), 0u);
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    img->SetSize(QKTextureImageType_RGBColor, 9, 2, bits);
    std::memset(img->Block, 0, std::size_t(img->Size));
    std::uint32_t v = bits == 32 ? 0x89ABCDEFu : ((std::uint64_t(1) << bits) - 1) & 0x5A5A5Au;
    img->SetPixel(7, 1, v);
    EXPECT_EQ(img->GetPixel(7, 1), v) << bits;
    EXPECT_EQ(img->GetPixel(6, 1), 0u) << bits;
  }
  img->SetSize(QKTextureImageType_RGBColor, 2, 2, 12);
  EXPECT_EQ(img->GetPixel(0, 0), 0u);
}

TEST(QKTexImg, PaletteIndexTieTakesLower) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 1, 1, 8);
  qktMakeChannel(0xFF, true, img->IndexChannel);
  for (auto& e : img->Palette) e = {255, 255, 255, 0};
  img->Palette[3] = {10, 0, 0, 0};
  img->Palette[7] = {0, 10, 0, 0};
  EXPECT_EQ(img->PaletteIndex(5, 5, 0), 3);
  EXPECT_EQ(img->EncodeColor(5, 5, 0, 0), 3u);
}

TEST(QKTexImg, SubImagesAndSelfAssign) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  TQKTextureImage* a = New<TQKTextureImage>(img.get());
  New<TQKTextureImage>(img.get())->GroupType = 1;
  New<TQKTextureImage>(img.get())->GroupType = 1;
  EXPECT_EQ(img->GetSubGroupImageCount(1), 2);
  EXPECT_EQ(img->GetSubGroupImage(1, 1), img->GetSubImage(2));
  Free(a);
  EXPECT_EQ(img->GetSubImageCount(), 2);
  img->SetSize(QKTextureImageType_RGBColor, 2, 2, 32);
  img->SetPixel(1, 1, 42);
  img->Assign(img.get());
  EXPECT_EQ(img->GetPixel(1, 1), 42u);
  img->Clear();
  EXPECT_EQ(img->GetSubImageCount(), 0);
  EXPECT_EQ(img->Size, 0);
}

TEST(QKTexImgFile, LayoutOfEmptyAndSmallImages) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  auto b = Bytes(Saved(img.get()).get());
  ASSERT_EQ(b.size(), 74u);
  EXPECT_EQ(std::memcmp(b.data(), "qkt:\0", 5), 0);
  EXPECT_EQ(U32(b, 5), 256u);
  EXPECT_EQ(U32(b, 9), 2u);
  EXPECT_EQ(U32(b, 13), 49u);
  EXPECT_EQ(U32(b, 17), 256u);
  EXPECT_EQ(U32(b, 21), 259u);
  EXPECT_EQ(U32(b, 25), 8u);
  EXPECT_EQ(U32(b, 37), 260u);
  EXPECT_EQ(U32(b, 41), 0u);
  EXPECT_EQ(U32(b, 45), 261u);
  EXPECT_EQ(U32(b, 49), 5u);
  EXPECT_EQ(U32(b, 58), 1u);
  EXPECT_EQ(U32(b, 66), 0u);
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 2, 2, 8);
  std::memset(img->Block, 7, 8);
  b = Bytes(Saved(img.get()).get());
  EXPECT_EQ(b.size(), 1147u);
  EXPECT_EQ(U32(b, 13), 1122u);
  EXPECT_EQ(U32(b, 21), 257u);
  EXPECT_EQ(U32(b, 25), 1049u);
}

TEST(QKTexImgFile, RoundTripWithSubImages) {
  for (auto type : {QKTextureImageType_PaletteIndexedColor, QKTextureImageType_RGBColor}) {
    TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
    int bits = type == QKTextureImageType_RGBColor ? 16 : 8;
    img->SetSize(type, 3, 2, bits);
    for (int i = 0; i < img->Size; ++i) img->Block[i] = std::uint8_t(i * 7);
    if (type == QKTextureImageType_RGBColor) {
      qktMakeChannel(0xF800, false, img->RedChannel);
      qktMakeChannel(0x07E0, false, img->GreenChannel);
      qktMakeChannel(0x001F, false, img->BlueChannel);
    } else {
      qktMakeChannel(0xFF, true, img->IndexChannel);
      img->Palette[5] = {1, 2, 3, 4};
    }
    img->Name = "wall";
    img->Transparent = true;
    img->TransparentColor = 9;
    img->Identifier = -3;
    for (int level = 0; level < 2; ++level) {
      TQKTextureImage* mip = New<TQKTextureImage>(img.get());
      mip->GroupType = 1;
      mip->Identifier = level;
      mip->SetSize(type, 1, 1, bits);
      std::memset(mip->Block, level + 1, std::size_t(mip->Size));
    }
    auto s = Saved(img.get());
    s->SetPosition(0);
    TOwned<TQKTextureImage> back = NewOwned<TQKTextureImage>();
    back->LoadFromStream(s.get());
    EXPECT_EQ(Bytes(Saved(back.get()).get()), Bytes(s.get()));
    EXPECT_EQ(back->Name, "wall");
    EXPECT_EQ(back->GreenChannel.BitCount, type == QKTextureImageType_RGBColor ? 6u : 0u);
    ASSERT_EQ(back->GetSubGroupImageCount(1), 2);
    EXPECT_EQ(back->GetSubGroupImage(1, 1)->Identifier, 1);
    EXPECT_EQ(back->GetSubImage(1)->GetScanLine(0)[0], 2);
  }
}

// Builds a file with one image whose information block is given.
std::vector<std::uint8_t> FileWithInfo(std::uint8_t type, std::int32_t w, std::int32_t h, std::int32_t bits,
                                       std::int32_t rowBytes) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_RGBColor, 1, 1, 32);
  auto b = Bytes(Saved(img.get()).get());
  std::size_t info = 21 + 8;  // first block's payload inside the group
  b[info] = type;
  std::memcpy(&b[info + 1], &w, 4);
  std::memcpy(&b[info + 5], &h, 4);
  std::memcpy(&b[info + 9], &bits, 4);
  std::memcpy(&b[info + 13], &rowBytes, 4);
  return b;
}

TEST(QKTexImgFile, HostileFilesRaiseCleanly) {
  std::vector<std::vector<std::uint8_t>> cases;
  auto good = FileWithInfo(1, 1, 1, 32, 4);
  auto sig = good;
  sig[4] = 'x';
  cases.push_back(sig);
  auto ver = good;
  ver[5] = 1;
  ver[6] = 1;  // 257
  cases.push_back(ver);
  cases.push_back(FileWithInfo(2, 1, 1, 32, 4));
  cases.push_back(FileWithInfo(1, 100, 1, 32, 4));           // row too short
  cases.push_back(FileWithInfo(1, -1, 1, 32, 4));
  cases.push_back(FileWithInfo(1, 1, 1, 32, -4));
  cases.push_back(FileWithInfo(1, 1, 0x7FFFFFFF, 32, 0x7FFFFFFF));
  cases.push_back(FileWithInfo(1, 1, 1000000, 32, 4));       // beyond the stream
  auto big = good;
  big[13] = 0xFF;
  big[14] = 0xFF;
  big[15] = 0xFF;
  big[16] = 0x7F;
  cases.push_back(big);
  std::vector<std::uint8_t> deep{'q', 'k', 't', ':', 0, 0, 1, 0, 0};
  for (int i = 0; i < 200; ++i) {
    for (std::uint32_t v : {2u, 0u, 256u}) {
      for (int k = 0; k < 4; ++k) deep.push_back(std::uint8_t(v >> (8 * k)));
    }
  }
  cases.push_back(deep);
  cases.push_back({'q', 'k', 't', ':', 0, 0, 1, 0, 0, 2, 0});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
    s->WriteBuffer(cases[i].data(), std::int32_t(cases[i].size()));
    s->SetPosition(0);
    TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
    try {
      img->LoadFromStream(s.get());
      ADD_FAILURE() << "case " << i;
    } catch (const EQKTextureImageError& e) {
      EXPECT_EQ(e.Message, "This format graphic not suported") << i;
    }
    EXPECT_EQ(img->Size, 0);
    EXPECT_EQ(img->GetSubImageCount(), 0);
    s->SetPosition(0);
    TOwned<TQKTextureImage> direct = NewOwned<TQKTextureImage>();
    EXPECT_ANY_THROW(QKTLoadBlockFile(s.get(), direct.get())) << i;
  }
  TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
  s->WriteBuffer(good.data(), std::int32_t(good.size()));
  s->SetPosition(0);
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->LoadFromStream(s.get());
  EXPECT_EQ(img->Width, 1);
}

}  // namespace
