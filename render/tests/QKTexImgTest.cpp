/*
 * Checks a texture image class, its block file format and a bitmap loader. The first tests cover
 * channel masks, pixel access, sub-images and palette lookup in memory. The file tests save images
 * and compare the bytes, or assemble block files from small byte helpers and expect a given image
 * or an error. The bitmap tests do the same with headers, colour tables and run-length data built
 * by hand. Data passes through a memory stream that has to be rewound before a reader gets it.
 * Expected values are worked out by hand, so a change of layout means new numbers here.
 */
#include "render/QKTexImg.h"

#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's order: L32(256) gives 0, 1, 0, 0. The block file
// and bitmap builders below depend on this.
TBytes L32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
TBytes L16(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Returns a stream positioned at its start, ready for a loader. An empty vector skips the write,
// since its data() may be null.
TOwned<TMemoryStream> StreamOf(const TBytes& bytes) {
  TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Leaves the stream where the save ended, so a caller that wants to load from it must first set
// the position to 0.
TOwned<TMemoryStream> Saved(const TQKTextureImage* image) {
  TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
  image->SaveToStream(s.get());
  return s;
}

// Rewinds before reading, so it gives the whole content wherever the position was, and it leaves
// the position at the end.
std::vector<std::uint8_t> Bytes(TMemoryStream* s) {
  std::vector<std::uint8_t> b(std::size_t(s->Size()));
  s->SetPosition(0);
  s->ReadBuffer(b.data(), std::int32_t(b.size()));
  return b;
}

// Does no range check: at + 4 must not go past the end of b.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return GetLE<std::uint32_t>(b.data() + at); }

TEST(QKTexImgChannel, MakeEncodeDecode) {
  TQKTextureImageChannel c;
  qktMakeChannel(0x7C00, false, c);
  EXPECT_EQ(c.BitCount, 5u);
  // The mask covers bits 10 to 14. Shifting right by 7 brings them to bits 3 to 7, the top of a
  // byte, which is why the wide mask is 0xF8 and 3 low bits remain to be filled.
  EXPECT_EQ(c.PixelShift, 7u);
  EXPECT_EQ(c.ValueShift, 0u);
  EXPECT_EQ(c.WideMask, 0xF8u);
  EXPECT_EQ(c.FillShift, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 0xFF), 0x7C00u);
  EXPECT_EQ(qktDecodeChannel(c, 0x7C00), 0xFFu);
  qktMakeChannel(0x001F, false, c);
  // Bits 0 to 4 already lie below the top of a byte, so this channel shifts the other way: 0x80 >>
  // 3 is 0x10 when encoding.
  EXPECT_EQ(c.ValueShift, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 0x80), 0x10u);
  // With true the channel holds an index: its bits move down to bit 0 instead of up to the top of
  // a byte, so 3 encodes to 0x0C and comes back as 3.
  qktMakeChannel(0x0C, true, c);
  EXPECT_EQ(c.BitCount, 2u);
  EXPECT_EQ(c.PixelShift, 2u);
  EXPECT_EQ(c.WideMask, 3u);
  EXPECT_EQ(qktEncodeChannel(c, 3), 0x0Cu);
  EXPECT_EQ(qktDecodeChannel(c, 0x0C), 3u);
  // An empty mask is valid input and describes a missing channel; whatever is encoded into it adds
  // no bits to the pixel.
  qktMakeChannel(0, false, c);
  EXPECT_EQ(c.BitCount, 0u);
  EXPECT_EQ(c.PixelShift, 23u);
  EXPECT_EQ(qktEncodeChannel(c, 0xFF), 0u);
  // The mask has two separate runs of four bits, and just one of the runs is counted.
  qktMakeChannel(0x0F0F, false, c);
  EXPECT_EQ(c.BitCount, 4u);
}

TEST(QKTexImgChannel, WideAndFullMasksStayDefined) {
  TQKTextureImageChannel c;
  // A run of 32 bits is the edge case for building masks, because shifting a 32-bit value by 32 is
  // undefined in C++. The full value has to pass through both ways unchanged.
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

// Colour channels narrower than a byte are widened by repeating their top
// bits, so that a full channel is 255 and 0 stays 0 (a 1-bit alpha that
// decoded to 129 made opaque pixels half transparent).
TEST(QKTexImgChannel, NarrowColourChannelsRepeatTheirTopBits) {
  struct {
    std::uint32_t Mask, Pixel, Want;
  } cases[] = {
      {0x8000, 0x8000, 255},       // the 1-bit alpha of 5-5-5
      {0x8000, 0x0000, 0},
      {0x7C00, 0x7C00, 255},
      {0x7C00, 16u << 10, 132},    // 10000 -> 10000100
      {0x7C00, 1u << 10, 8},       // 00001 -> 00001000
      {0x001F, 0x10, 132},         // below bit 8: shifted left, not right
      {0x07E0, 32u << 5, 130},     // 100000 -> 10000010
      {0x0C, 0x08, 170},           // 10 -> 10101010
      {0x70, 0x40, 146},           // 100 -> 10010010
      {0xFF00, 0x1200, 0x12},      // 8 bits stay as they are
      {0xFFF000, 0xABC000, 0xAB},  // wider channels keep their top 8 bits
  };
  for (const auto& c : cases) {
    TQKTextureImageChannel ch;
    qktMakeChannel(c.Mask, false, ch);
    // Sets the bits outside the mask as well, so a decoder that forgot to mask would let the
    // neighbouring channels leak into the result.
    EXPECT_EQ(qktDecodeChannel(ch, c.Pixel | ~c.Mask), c.Want) << std::hex << c.Mask << " " << c.Pixel;
  }
  // Every width at a few places: 0 stays 0, full is 255, and larger values
  // never decode smaller.
  for (std::uint32_t bits = 1; bits <= 8; ++bits) {
    // The three positions make the channel shift in different directions: 5 bits at 0 must go up
    // by 3, at 3 they are already in place, and at 20 they must come down by 17.
    for (std::uint32_t low : {0u, 3u, 20u}) {
      TQKTextureImageChannel ch;
      qktMakeChannel(((1u << bits) - 1) << low, false, ch);
      std::vector<std::uint32_t> decoded;
      for (std::uint32_t v = 0; v < (1u << bits); ++v) decoded.push_back(qktDecodeChannel(ch, v << low));
      EXPECT_EQ(decoded.front(), 0u) << bits << " at " << low;
      EXPECT_EQ(decoded.back(), 255u) << bits << " at " << low;
      // adjacent_find looks for a value that is greater than or equal to the next one. Finding
      // none means the decoded values rise strictly, so two pixel values that decode alike also
      // fail.
      EXPECT_TRUE(std::adjacent_find(decoded.begin(), decoded.end(), std::greater_equal<>()) == decoded.end())
          << bits << " at " << low;
    }
  }
  TQKTextureImageChannel index;
  qktMakeChannel(0x0C, true, index);
  EXPECT_EQ(qktDecodeChannel(index, 0x08), 2u);  // an index is never widened
}

TEST(QKTexImg, SizesAndPixels) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 3, 2, 1);
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 1 bit need 1 byte and take 4, and below
  // 5 pixels of 24 bits need 15 bytes and take 16.
  EXPECT_EQ(img->RowBytes, 4);
  EXPECT_EQ(img->Size, 8);
  img->SetSize(QKTextureImageType_RGBColor, 5, 1, 24);
  EXPECT_EQ(img->RowBytes, 16);
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 4, 1, 4);
  img->HighBitFirst = true;
  // With the high bits first, pixel 0 is the upper half of the byte. Writing 0x0F there must keep
  // the lower half, so 0x03 becomes 0xF3 and pixel 1 still reads 3.
  img->GetScanLine(0)[0] = 0x03;
  img->SetPixel(0, 0, 0x0F);
  EXPECT_EQ(img->GetScanLine(0)[0], 0xF3);
  EXPECT_EQ(img->GetPixel(1, 0), 3u);
  // x equal to the width is outside the image and reads as 0, although the padded row has bytes
  // there.
  EXPECT_EQ(img->GetPixel(4, 0), 0u);
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    img->SetSize(QKTextureImageType_RGBColor, 9, 2, bits);
    std::memset(img->Block, 0, std::size_t(img->Size));
    // Cuts the pattern to the pixel width, for example 0xA for 4 bits and 0x5A for 8. The full
    // 32-bit value is chosen separately because the pattern has only 24 bits.
    std::uint32_t v = bits == 32 ? 0x89ABCDEFu : ((std::uint64_t(1) << bits) - 1) & 0x5A5A5Au;
    img->SetPixel(7, 1, v);
    EXPECT_EQ(img->GetPixel(7, 1), v) << bits;
    EXPECT_EQ(img->GetPixel(6, 1), 0u) << bits;
  }
  // 12 bits is none of the widths in the loop above; such an image can be sized, but its pixels
  // read as 0.
  img->SetSize(QKTextureImageType_RGBColor, 2, 2, 12);
  EXPECT_EQ(img->GetPixel(0, 0), 0u);
}

// Where SetPixel puts a pixel in its row: sub-byte pixels in either order,
// wider ones little-endian.
TEST(QKTexImg, PixelPlacesInTheRow) {
  // X is at least 1 in each case because the pixel to the left is checked too. Worked example:
  // pixel 9 of 1 bit is in byte 1 at position 1, which is 0x02 counted from the low bit and 0x40
  // counted from the high bit.
  struct {
    int Bits;
    bool HighBitFirst;
    std::int32_t X;
    std::uint32_t Value;
    TBytes Row;  // the row's first bytes after the write
  } cases[] = {
      {1, false, 9, 1, {0x00, 0x02}},
      {1, true, 9, 1, {0x00, 0x40}},
      {2, false, 5, 3, {0x00, 0x0C}},
      {2, true, 5, 3, {0x00, 0x30}},
      {4, false, 3, 15, {0x00, 0xF0}},
      {4, true, 3, 15, {0x00, 0x0F}},
      {4, true, 2, 0x1A, {0x00, 0xA0}},  // only the low 4 bits are kept
      {16, false, 1, 0xFF1234, {0, 0, 0x34, 0x12, 0}},
      {24, false, 1, 0xABCDEF, {0, 0, 0, 0xEF, 0xCD, 0xAB, 0}},
      {32, false, 1, 0x01020304, {0, 0, 0, 0, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
    img->SetSize(QKTextureImageType_RGBColor, 16, 1, c.Bits);
    img->HighBitFirst = c.HighBitFirst;
    std::memset(img->Block, 0, std::size_t(img->Size));
    img->SetPixel(c.X, 0, c.Value);
    // Compares as many bytes as the case lists, so a trailing 0 in Row also checks that the byte
    // after the pixel was left alone.
    EXPECT_EQ(TBytes(img->Block, img->Block + c.Row.size()), c.Row) << c.Bits << " " << c.HighBitFirst;
    // 32 bits is handled apart because 1u << 32 is undefined.
    std::uint32_t kept = c.Bits == 32 ? c.Value : c.Value & ((1u << c.Bits) - 1);
    EXPECT_EQ(img->GetPixel(c.X, 0), kept) << c.Bits;
    EXPECT_EQ(img->GetPixel(c.X - 1, 0), 0u) << c.Bits;
  }
}

TEST(QKTexImg, PaletteIndexTieTakesLower) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 1, 1, 8);
  qktMakeChannel(0xFF, true, img->IndexChannel);
  // White is far from the colour looked up, so entries 3 and 7 are the only close candidates.
  for (auto& e : img->Palette) e = {255, 255, 255, 0};
  img->Palette[3] = {10, 0, 0, 0};
  img->Palette[7] = {0, 10, 0, 0};
  // Entry 3 differs from (5, 5, 0) by 5 in two components and so does entry 7. On such a tie the
  // lower index wins, which keeps the result predictable.
  EXPECT_EQ(img->PaletteIndex(5, 5, 0), 3);
  // For a palette image the encoded colour is the index passed through the index channel; with
  // mask 0xFF that is the index itself.
  EXPECT_EQ(img->EncodeColor(5, 5, 0, 0), 3u);
}

TEST(QKTexImg, SubImagesAndSelfAssign) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  // Constructing an image with another as its owner adds it to the owner's sub-images, so nothing
  // here has to add or free the later ones.
  TQKTextureImage* a = New<TQKTextureImage>(img.get());
  New<TQKTextureImage>(img.get())->GroupType = 1;
  New<TQKTextureImage>(img.get())->GroupType = 1;
  EXPECT_EQ(img->GetSubGroupImageCount(1), 2);
  // The index counts only images of the asked group. The first sub-image has another group, so
  // match 1 is sub-image 2.
  EXPECT_EQ(img->GetSubGroupImage(1, 1), img->GetSubImage(2));
  // Freeing a sub-image directly also takes it out of the owner's list, so the count falls from 3
  // to 2.
  Free(a);
  EXPECT_EQ(img->GetSubImageCount(), 2);
  img->SetSize(QKTextureImageType_RGBColor, 2, 2, 32);
  img->SetPixel(1, 1, 42);
  // Assigning an image to itself must not release the pixels before they are copied.
  img->Assign(img.get());
  EXPECT_EQ(img->GetPixel(1, 1), 42u);
  img->Clear();
  EXPECT_EQ(img->GetSubImageCount(), 0);
  EXPECT_EQ(img->Size, 0);
}

TEST(QKTexImg, SubGroupImagePastTheMatchesRaisesTheListError) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  for (std::int32_t group : {1, 0, 1}) {
    TQKTextureImage* sub = New<TQKTextureImage>(img.get());
    sub->GroupType = group;
    // The new image is already counted at this point, so the identifiers are 1, 2 and 3 in order
    // of creation.
    sub->Identifier = img->GetSubImageCount();
  }
  EXPECT_EQ(img->GetSubGroupImage(1, 0)->Identifier, 1);
  EXPECT_EQ(img->GetSubGroupImage(1, 1)->Identifier, 3);
  EXPECT_EQ(img->GetSubGroupImage(0, 0)->Identifier, 2);
  struct {
    std::int32_t Group, Index;
  } past[] = {{1, 2}, {0, 1}, {7, 0}, {7, 1}, {1, -1}};
  for (const auto& c : past) {
    EXPECT_THROW(img->GetSubGroupImage(c.Group, c.Index), EListError) << c.Group << " " << c.Index;
  }
}

TEST(QKTexImgFile, LayoutOfEmptyAndSmallImages) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  // The temporary stream lives until the end of this full expression, long enough for Bytes to
  // copy from it.
  auto b = Bytes(Saved(img.get()).get());
  // 5 bytes of signature, 4 of version, 8 for the group's id and size, 49 of group payload and 8
  // for the closing block make 74.
  ASSERT_EQ(b.size(), 74u);
  EXPECT_EQ(std::memcmp(b.data(), "qkt:\0", 5), 0);
  EXPECT_EQ(U32(b, 5), 256u);
  EXPECT_EQ(U32(b, 9), 2u);
  // The group's payload: 4 bytes of kind, then blocks of 8 + 8, 8 + 0 and 8 + 5 bytes, and an
  // empty end block of 8, together 49.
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
  // An image with pixels adds two blocks to the 74 bytes: 8 + 1049 for block 257 and 8 + 8 for two
  // rows of 4 bytes, 1073 more. The group size grows by the same amount, from 49 to 1122.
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
    // Fills the row padding too, since whole rows are written to the file and the byte comparison
    // below includes them.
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
    // Saving the loaded image again and comparing the bytes covers whatever the format stores,
    // without listing it field by field.
    EXPECT_EQ(Bytes(Saved(back.get()).get()), Bytes(s.get()));
    EXPECT_EQ(back->Name, "wall");
    EXPECT_EQ(back->GreenChannel.BitCount, type == QKTextureImageType_RGBColor ? 6u : 0u);
    ASSERT_EQ(back->GetSubGroupImageCount(1), 2);
    EXPECT_EQ(back->GetSubGroupImage(1, 1)->Identifier, 1);
    // Sub-image 1 was filled with level + 1, so 2 shows that the order of the sub-images was kept.
    EXPECT_EQ(back->GetSubImage(1)->GetScanLine(0)[0], 2);
  }
}

// Builds a file with one image whose information block is given.
std::vector<std::uint8_t> FileWithInfo(std::uint8_t type, std::int32_t w, std::int32_t h, std::int32_t bits,
                                       std::int32_t rowBytes) {
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_RGBColor, 1, 1, 32);
  auto b = Bytes(Saved(img.get()).get());
  // 21 is 5 of signature, 4 of version, 8 for the group's id and size and 4 for its kind; the
  // other 8 are the id and size of the information block. Only five fields are overwritten, so the
  // block sizes and the 4 bytes of pixels still describe a 1 x 1 image.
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
  // Replaces the zero byte that ends the signature, so comparing only the four visible characters
  // would not be enough.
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
  // Height times row size does not fit in 32 bits, so the product must be checked in a wider type
  // or before multiplying.
  cases.push_back(FileWithInfo(1, 1, 0x7FFFFFFF, 32, 0x7FFFFFFF));
  cases.push_back(FileWithInfo(1, 1, 1000000, 32, 4));       // beyond the stream
  auto big = good;
  // Bytes 13 to 16 hold the group's size; this makes it 0x7FFFFFFF, far more than the file
  // contains.
  big[13] = 0xFF;
  big[14] = 0xFF;
  big[15] = 0xFF;
  big[16] = 0x7F;
  cases.push_back(big);
  // A valid signature and version, followed by 200 groups that open inside each other, each giving
  // its size as 0 although a kind follows.
  std::vector<std::uint8_t> deep{'q', 'k', 't', ':', 0, 0, 1, 0, 0};
  for (int i = 0; i < 200; ++i) {
    for (std::uint32_t v : {2u, 0u, 256u}) {
      for (int k = 0; k < 4; ++k) deep.push_back(std::uint8_t(v >> (8 * k)));
    }
  }
  cases.push_back(deep);
  // The file ends after two of the four bytes of a block id.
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
      // Whatever the cause, LoadFromStream reports the same error type and text. An exception of
      // another type is not caught here and fails the test.
      EXPECT_EQ(e.Message, "This format graphic not suported") << i;
    }
    // A failed load has to leave the image empty, with no half-read pixels or sub-images.
    EXPECT_EQ(img->Size, 0);
    EXPECT_EQ(img->GetSubImageCount(), 0);
    s->SetPosition(0);
    TOwned<TQKTextureImage> direct = NewOwned<TQKTextureImage>();
    // The block reader is also called directly, where only the fact that it throws is checked, not
    // the type or the text.
    EXPECT_ANY_THROW(QKTLoadBlockFile(s.get(), direct.get())) << i;
  }
  // The unchanged template must load; otherwise the cases above could fail for a reason other than
  // their altered bytes.
  TOwned<TMemoryStream> s = NewOwned<TMemoryStream>();
  s->WriteBuffer(good.data(), std::int32_t(good.size()));
  s->SetPosition(0);
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->LoadFromStream(s.get());
  EXPECT_EQ(img->Width, 1);
}

std::vector<std::uint32_t> Pixels(const TQKTextureImage* image) {
  std::vector<std::uint32_t> all;
  for (std::int32_t y = 0; y < image->Height; ++y) {
    for (std::int32_t x = 0; x < image->Width; ++x) all.push_back(image->GetPixel(x, y));
  }
  return all;
}

// Sub-byte pixels come back equal from the file and from Assign whichever
// order the source keeps them in, and into an image that had the other one.
TEST(QKTexImgFile, SubBytePixelsSurviveTheFileAndAssignInEitherOrder) {
  for (int bits : {1, 2, 4}) {
    for (bool highFirst : {false, true}) {
      TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
      // A width of 7 leaves the last used byte of a row partly filled at each of these depths, so
      // reordering also has to handle the unused bits.
      img->SetSize(QKTextureImageType_PaletteIndexedColor, 7, 3, bits);
      std::memset(img->Block, 0, std::size_t(img->Size));
      img->HighBitFirst = highFirst;
      for (std::int32_t y = 0; y < 3; ++y) {
        // The values go beyond the pixel width and SetPixel keeps their low bits, which gives a
        // varied pattern at each depth.
        for (std::int32_t x = 0; x < 7; ++x) img->SetPixel(x, y, std::uint32_t(x * 3 + y * 5 + 1));
      }
      auto s = Saved(img.get());
      s->SetPosition(0);
      TOwned<TQKTextureImage> loaded = NewOwned<TQKTextureImage>();
      // The target starts with the opposite order, so keeping its old flag together with the new
      // bytes would swap the pixels.
      loaded->HighBitFirst = !highFirst;
      loaded->LoadFromStream(s.get());
      TOwned<TQKTextureImage> assigned = NewOwned<TQKTextureImage>();
      assigned->HighBitFirst = !highFirst;
      assigned->Assign(img.get());
      EXPECT_EQ(Pixels(loaded.get()), Pixels(img.get())) << bits << " " << highFirst;
      EXPECT_EQ(Pixels(assigned.get()), Pixels(img.get())) << bits << " " << highFirst;
    }
  }
  // The file keeps the first pixel in the low bits.
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->SetSize(QKTextureImageType_PaletteIndexedColor, 2, 1, 4);
  img->HighBitFirst = true;
  // With the high bits first, pixel 0 is 1 and pixel 1 is 2. Stored with the first pixel in the
  // low bits, the same pair becomes 0x21.
  img->Block[0] = 0x12;
  auto b = Bytes(Saved(img.get()).get());
  EXPECT_EQ(b[b.size() - 8 - 8 - 4], 0x21);  // the 4-byte row, before the image's end block and block 0
  // Pixels of other widths are stored as they are.
  for (int bits : {0, 3, 8}) {
    // The row size is passed explicitly, which gives 4 bytes to fill even where the bit count is
    // 0. HighBitFirst is still set, so the test also shows that the flag does not reorder these
    // widths.
    img->SetSize(QKTextureImageType_PaletteIndexedColor, 2, 1, bits, 4);
    PutLE<std::uint32_t>(img->Block, 0x87654321);
    b = Bytes(Saved(img.get()).get());
    EXPECT_EQ(U32(b, b.size() - 8 - 8 - 4), 0x87654321u) << bits;
  }
}

// Block files written by hand.
TBytes Block(std::uint32_t id, const TBytes& payload) {
  // A block is its id, the length of its payload and the payload; the length does not include
  // these 8 bytes.
  return Cat({L32(id), L32(std::uint32_t(payload.size())), payload});
}
// An image group is block 2, whose payload opens with kind 256 and closes with an empty block 1.
// Both count towards the group's size.
TBytes ImageGroup(const TBytes& blocks) { return Block(2, Cat({L32(256), blocks, Block(1, {})})); }
// The signature with its zero byte, version 256, the given blocks and an empty block 0 that ends
// the file.
TBytes QKTFile(const TBytes& blocks) { return Cat({{'q', 'k', 't', ':', 0}, L32(256), blocks, Block(0, {})}); }
// The 33-byte payload for an RGB image: type, four sizes, then the masks of red, green, blue and
// no alpha. The sizes are not checked, so a test can pass impossible ones.
TBytes RGBInfo(std::int32_t w, std::int32_t h, std::int32_t bits, std::int32_t rowBytes) {
  return Block(257, Cat({{1}, L32(std::uint32_t(w)), L32(std::uint32_t(h)), L32(std::uint32_t(bits)),
                         L32(std::uint32_t(rowBytes)), L32(0xFF0000), L32(0xFF00), L32(0xFF), L32(0)}));
}

// A memory stream that notes a read of bytes it gave before, and stops a
// reader that reads far more than it holds, so that a runaway reader fails
// the test instead of hanging it.
class TProbeStream : public TMemoryStream {
  QK_CLASS(TProbeStream, TMemoryStream)
public:
  TProbeStream() = default;
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // Seeking back is not noted by itself; only a read that starts before the furthest point
    // already reached counts as reading again.
    if (FPosition < FFurthest) ReadAgain = true;
    // Adds the bytes asked for, not those delivered, so repeated reads at the end of the stream
    // also run into the limit.
    BytesRead += count;
    // The exception is not the image error the tests expect, so a runaway reader shows up as a
    // failure and not as a refused file.
    if (BytesRead > 4 * FSize + 64) throw std::runtime_error("read far more than the stream holds");
    std::int32_t n = inherited::Read(buffer, count);
    FFurthest = std::max(FFurthest, FPosition);
    return n;
  }
  bool ReadAgain = false;
  std::int64_t BytesRead = 0;

protected:
  // A protected destructor rules out a local variable of this type, so the test holds it through
  // TOwned.
  ~TProbeStream() override = default;

private:
  std::int64_t FFurthest = 0;
};

// Tiny files that made the reader do work out of all proportion to them: a
// group whose size covers only its kind was read again by every level
// around it, and rows of no bytes were looped over 2^31 times.
TEST(QKTexImgFile, ReaderWorkFollowsTheInput) {
  TBytes nested, ends;
  for (int i = 0; i < 12; ++i) {
    // Each group gives its size as 4, just enough for its kind, yet the next group follows at
    // once. The matching end blocks come after all twelve.
    nested = Cat({nested, L32(2), L32(4), L32(256)});
    ends = Cat({ends, Block(1, {})});
  }
  struct {
    const char* What;
    TBytes File;
  } cases[] = {
      {"groups sized to their kind", QKTFile(Cat({nested, ends}))},
      {"rows of no bytes", QKTFile(ImageGroup(Cat({RGBInfo(0, 0x7FFFFFFF, 32, 0), Block(258, {})})))},
  };
  for (const auto& c : cases) {
    TOwned<TProbeStream> s = NewOwned<TProbeStream>();
    s->WriteBuffer(c.File.data(), std::int32_t(c.File.size()));
    s->SetPosition(0);
    TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
    EXPECT_THROW(QKTLoadBlockFile(s.get(), img.get()), EQKTextureImageError) << c.What;
    EXPECT_FALSE(s->ReadAgain) << c.What;
    // Together with the check above: the reader goes forward only and asks for no more bytes than
    // the file has.
    EXPECT_LE(s->BytesRead, s->Size()) << c.What;
  }
  // 9 bytes of start, 12 groups of 12, 12 end blocks of 8 and the closing 8 make 257. The two size
  // checks keep the inputs tiny, which is the point of the test.
  EXPECT_LT(cases[0].File.size(), 260u);
  EXPECT_EQ(cases[1].File.size(), 86u);
}

// What the reader refuses: blocks whose contents run past their own end or
// their group's, and pixels that together claim more bytes than the file.
TEST(QKTexImgFile, BlocksThatOverrunTheirSizeAreRefused) {
  const TBytes pixels = Cat({RGBInfo(1, 1, 32, 4), Block(258, L32(0x11223344))});
  // Three images claiming 120 bytes each, each within what follows it.
  const TBytes claims = Cat({ImageGroup(Cat({RGBInfo(30, 1, 32, 120), ImageGroup(RGBInfo(30, 1, 32, 120)),
                                             ImageGroup(RGBInfo(30, 1, 32, 120))})),
                             Block(7, TBytes(130, 0))});
  struct {
    const char* What;
    TBytes File;
  } cases[] = {
      {"pixel claims past the file", QKTFile(claims)},
      {"identifier block of size 0", QKTFile(ImageGroup(Cat({Block(259, {}), Block(260, {'a', 'b', 'c', 'd'})})))},
      {"pixel block shorter than the pixels", QKTFile(ImageGroup(Cat({RGBInfo(1, 1, 32, 4), Block(258, {1, 2}),
                                                                     Block(260, {'a', 'b'})})))},
      {"a block past its group's end", QKTFile(Cat({L32(2), L32(12), L32(256), Block(260, {'a', 'b', 'c', 'd'}),
                                                     Block(1, {})}))},
      {"group of size 2", QKTFile(Cat({L32(2), L32(2), L32(256), Block(1, {})}))},
      {"empty pixels", QKTFile(ImageGroup(RGBInfo(0, 0, 32, 0)))},
  };
  for (const auto& c : cases) {
    TOwned<TMemoryStream> s = StreamOf(c.File);
    TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
    EXPECT_THROW(QKTLoadBlockFile(s.get(), img.get()), EQKTextureImageError) << c.What;
  }
  // The positive case: the same helpers with consistent sizes give a file that loads, so the
  // refusals above come from the sizes.
  TOwned<TMemoryStream> s = StreamOf(QKTFile(ImageGroup(pixels)));
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  QKTLoadBlockFile(s.get(), img.get());
  EXPECT_EQ(img->GetPixel(0, 0), 0x11223344u);
}

// Blocks the reader does not use, and blocks longer than what it reads of
// them, are skipped forward and reading goes on.
TEST(QKTexImgFile, UnusedAndLongBlocksAreSkipped) {
  // Five bytes follow the fields the reader takes. It must go on from the block's stated end, or
  // it would read 0xEE as the next id.
  const TBytes longInfo = Block(257, Cat({{1}, L32(1), L32(1), L32(32), L32(4), L32(0xFF0000), L32(0xFF00), L32(0xFF),
                                          L32(0), TBytes(5, 0xEE)}));
  // An image group inside a group of unknown kind. The outer group is skipped as a whole, so the
  // inner one must not turn into a sub-image.
  const TBytes otherGroup = Block(2, Cat({L32(300), ImageGroup({}), Block(1, {})}));
  const TBytes file = QKTFile(Cat({Block(1, {}), Block(99, {1, 2, 3}),
                                   ImageGroup(Cat({Block(999, {9, 9, 9}), longInfo, otherGroup,
                                                   Block(258, L32(0xAABBCCDD)), Block(260, {'s', 'k', 'y'})}))}));
  TOwned<TMemoryStream> s = StreamOf(file);
  TOwned<TQKTextureImage> img = NewOwned<TQKTextureImage>();
  img->LoadFromStream(s.get());
  EXPECT_EQ(img->Width, 1);
  EXPECT_EQ(img->GetPixel(0, 0), 0xAABBCCDDu);
  EXPECT_EQ(img->Name, "sky");
  EXPECT_EQ(img->GetSubImageCount(), 0);  // the group of kind 300 made none
}

// The bitmap loader

TBytes FileHeader() { return Cat({{'B', 'M'}, L32(0), L32(0), L32(0)}); }
// The file header plus a 40-byte information header. Compression is 0 for none, 1 for RLE8, 2 for
// RLE4 and 3 for bit fields; a negative height means the rows are stored from the top.
TBytes Info(std::int32_t w, std::int32_t h, int bits, std::uint32_t compression = 0, std::uint32_t imageSize = 0,
           std::uint32_t colors = 0) {
  return Cat({FileHeader(), L32(40), L32(std::uint32_t(w)), L32(std::uint32_t(h)), L16(1), L16(std::uint32_t(bits)),
              L32(compression), L32(imageSize), L32(0), L32(0), L32(colors), L32(0)});
}

// The caller owns the returned image and wraps it in TOwned. If the loader throws, the image is
// freed here and the exception goes on, so the refusal tests do not leak.
TQKTextureImage* LoadBitmap(const TBytes& file) {
  TOwned<TMemoryStream> stream = StreamOf(file);
  TQKTextureImage* image = New<TQKTextureImage>();
  try {
    QKTLoadBitmapFile(stream.get(), image);
  } catch (...) {
    Free(image);
    throw;
  }
  return image;
}

TEST(QKTBitmapLoader, TrueColourBitmapsKeepTheirLayout) {
  // 2 x 2, 24 bits, bottom-up: the file's last row is the image's row 0.
  TBytes rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  TOwned<TQKTextureImage> up(LoadBitmap(Cat({Info(2, 2, 24), rows})));
  EXPECT_EQ(up->ImageType, QKTextureImageType_RGBColor);
  EXPECT_EQ(up->RowBytes, 8);
  EXPECT_EQ(up->RedChannel.Mask, 0xFF0000u);
  EXPECT_EQ(up->GreenChannel.Mask, 0x00FF00u);
  EXPECT_EQ(up->BlueChannel.Mask, 0x0000FFu);
  EXPECT_EQ(up->AlphaChannel.Mask, 0u);
  EXPECT_FALSE(up->HighBitFirst);
  // The file's second row starts with 7 and is the top one, so it has to end up as row 0.
  EXPECT_EQ(up->GetScanLine(0)[0], 7);
  TBytes flipped = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  TOwned<TQKTextureImage> down(LoadBitmap(Cat({Info(2, -2, 24), flipped})));
  // Compares 8 bytes per row, the 6 of the pixels and the 2 of padding.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(down->GetScanLine(y), up->GetScanLine(y), 8), 0);

  TOwned<TQKTextureImage> wide(LoadBitmap(Cat({Info(1, 1, 32), L32(0x11223344)})));
  EXPECT_EQ(wide->AlphaChannel.Mask, 0xFF000000u);
  TOwned<TQKTextureImage> f555(LoadBitmap(Cat({Info(2, 1, 16), L32(0)})));
  // Without bit fields, 16-bit pixels use 5-5-5 with the top bit as alpha; with compression 3 the
  // three masks after the header replace that, and no alpha remains.
  EXPECT_EQ(f555->RedChannel.Mask, 0x7C00u);
  EXPECT_EQ(f555->AlphaChannel.Mask, 0x8000u);
  TOwned<TQKTextureImage> f565(LoadBitmap(Cat({Info(2, 1, 16, 3), L32(0xF800), L32(0x07E0), L32(0x001F), L32(0)})));
  EXPECT_EQ(f565->GreenChannel.Mask, 0x07E0u);
  EXPECT_EQ(f565->AlphaChannel.Mask, 0u);
}

TEST(QKTBitmapLoader, IndexedBitmapsReadTheirColourTables) {
  struct {
    int Bits;
    std::uint32_t Colors;
    int Read;
  } cases[] = {{4, 0, 16}, {1, 0, 2}, {8, 300, 256}, {8, 3, 3}};
  // Colors of 0 means a full table of 2 to the power of the bit count. A count of 300 is cut to
  // the 256 the palette holds, but the other 44 entries still have to be stepped over.
  for (const auto& c : cases) {
    // Every entry the header counts is stored; the pixels follow them all.
    TBytes table;
    for (int i = 0; i < std::max<int>(c.Read, int(c.Colors)); ++i) table.insert(table.end(), {std::uint8_t(i), 0, 0, 0});
    TOwned<TQKTextureImage> image(LoadBitmap(Cat({Info(1, 1, c.Bits, 0, 0, c.Colors), table, L32(0x80)})));
    EXPECT_EQ(image->ImageType, QKTextureImageType_PaletteIndexedColor);
    EXPECT_TRUE(image->HighBitFirst);
    EXPECT_EQ(image->IndexChannel.Mask, (1u << c.Bits) - 1);
    EXPECT_EQ(image->Palette[std::size_t(c.Read - 1)].Blue, c.Read - 1) << c.Bits;
    // The pixel byte 0x80 gives 1, 8 or 128 at 1, 4 or 8 bits. Starting too early, inside the
    // table, would read a different byte: entry 256 of the long table starts with 0.
    EXPECT_EQ(image->GetPixel(0, 0), 0x80u >> (8 - c.Bits)) << c.Bits;
  }
  // More than 8 bits keep a table when colours used says so; pixels follow it.
  TOwned<TQKTextureImage> rgb(LoadBitmap(Cat({Info(1, 1, 24, 0, 0, 2), L32(0), L32(0x00112233), L32(0x00ABCDEF)})));
  EXPECT_EQ(rgb->Palette[1].Red, 0x11);
  EXPECT_EQ(rgb->Palette[1].Blue, 0x33);
  EXPECT_EQ(rgb->GetPixel(0, 0), 0xABCDEFu);
  // Indexed pixels narrower than a byte come first in the high bits.
  TOwned<TQKTextureImage> bilevel(LoadBitmap(Cat({Info(3, 1, 1), L32(0), L32(0xFFFFFF), {0xA0, 0, 0, 0}})));
  EXPECT_EQ(Pixels(bilevel.get()), (std::vector<std::uint32_t>{1, 0, 1}));
  // A core header: 3-byte entries, blue green red in the file.
  TBytes core = Cat({FileHeader(), L32(12), L16(1), L16(1), L16(1), L16(8)});
  TBytes table;
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {std::uint8_t(10), std::uint8_t(20), std::uint8_t(30)});
  TOwned<TQKTextureImage> image(LoadBitmap(Cat({core, table, L32(0)})));
  EXPECT_EQ(image->Palette[5].Red, 30);
  EXPECT_EQ(image->Palette[5].Green, 20);
  EXPECT_EQ(image->Palette[5].Blue, 10);
}

TEST(QKTBitmapLoader, RunLengthDataFillsTheImageFromTheBottomClipped) {
  // Three pixels of 7, end of line, two pixels of 5, end of bitmap. The first line goes to the
  // bottom row, and pixels that no run reaches stay 0.
  TBytes data = {3, 7, 0, 0, 2, 5, 0, 1};
  TOwned<TQKTextureImage> image(LoadBitmap(Cat({Info(4, 2, 8, 1, std::uint32_t(data.size()), 1), L32(0), data})));
  EXPECT_EQ(TBytes(image->GetScanLine(1), image->GetScanLine(1) + 4), (TBytes{7, 7, 7, 0}));
  EXPECT_EQ(TBytes(image->GetScanLine(0), image->GetScanLine(0) + 4), (TBytes{5, 5, 0, 0}));
  TBytes delta = {1, 9, 0, 2, 3, 1, 1, 4, 200, 6, 0, 1};  // a delta, then a run far past the row
  TOwned<TQKTextureImage> moved(LoadBitmap(Cat({Info(8, 2, 8, 1, std::uint32_t(delta.size()), 1), L32(0), delta})));
  EXPECT_EQ(moved->GetScanLine(1)[0], 9);
  EXPECT_EQ(moved->GetScanLine(0)[4], 4);  // three right of (1, bottom) and one row up
  // After the single 4 at x = 4 the run of 200 starts at x = 5; only three pixels fit in the row
  // and the rest is dropped.
  EXPECT_EQ(moved->GetScanLine(0)[7], 6);
  // A run of four alternates the two halves of 0x12, giving 1, 2, 1, 2. Then three literal pixels,
  // 3, 4 and 5, take two bytes, and the last half byte is unused.
  TBytes four = {4, 0x12, 0, 3, 0x34, 0x50, 0, 1};
  TOwned<TQKTextureImage> nibbles(LoadBitmap(Cat({Info(8, 1, 4, 2, std::uint32_t(four.size()), 16), TBytes(64, 0), four})));
  EXPECT_EQ(TBytes(nibbles->GetScanLine(0), nibbles->GetScanLine(0) + 4), (TBytes{0x12, 0x12, 0x34, 0x50}));
}

// A pixel as red, green and blue, through the palette or the channels.
std::vector<std::uint32_t> Colour(const TQKTextureImage* image, std::int32_t x, std::int32_t y) {
  const std::uint32_t p = image->GetPixel(x, y);
  if (image->ImageType == QKTextureImageType_PaletteIndexedColor) {
    // The pixel goes through the index channel before it selects an entry, so a mask that covers
    // only part of the pixel would work as well.
    const TQKTexturePaletteEntry& e = image->Palette[qktDecodeChannel(image->IndexChannel, p)];
    return {e.Red, e.Green, e.Blue};
  }
  return {qktDecodeChannel(image->RedChannel, p), qktDecodeChannel(image->GreenChannel, p),
          qktDecodeChannel(image->BlueChannel, p)};
}

// Bitmaps whose colours another reader (ImageMagick 6) gave as listed here.
TEST(QKTBitmapLoader, ColoursAgreeWithAnotherReader) {
  // Entries 0 to 3 are black, red, green and blue. The rest are a dark grey that no expected row
  // contains, so a stray index shows up.
  TBytes rle4Palette = Cat({L32(0), L32(0xFF0000), L32(0x00FF00), L32(0x0000FF)});
  for (int i = 4; i < 16; ++i) rle4Palette = Cat({rle4Palette, L32(0x090909)});
  // a run of alternating pixels, a delta, an odd literal run with its pad byte
  const TBytes rle4 = {5, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x31, 0x20, 0, 0, 6, 0x33, 0, 1};
  // Three 2-byte pixels take 6 bytes, so the fourth value in each row is padding. The first row is
  // the bottom one: 0x8410 widens to 132, 130, 132 and 0x0821 to 8, 4, 8.
  const TBytes rows565 = Cat({L16(0xFFFF), L16(0x8410), L16(0x0821), L16(0), L16(0xF800), L16(0x07E0), L16(0x001F), L16(0)});
  struct {
    const char* What;
    TBytes File;
    std::vector<std::vector<std::uint32_t>> Colours;  // rows from the top, pixels left to right
  } cases[] = {
      {"5-6-5 bit fields",
       Cat({Info(3, 2, 16, 3, 16), L32(0xF800), L32(0x07E0), L32(0x001F), rows565}),
       {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 255, 255, 132, 130, 132, 8, 4, 8}}},
      {"RLE4",
       Cat({Info(6, 3, 4, 2, std::uint32_t(rle4.size()), 16), rle4Palette, rle4}),
       {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0},
        {255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    TOwned<TQKTextureImage> image(LoadBitmap(c.File));
    for (std::int32_t y = 0; y < image->Height; ++y) {
      std::vector<std::uint32_t> row;
      for (std::int32_t x = 0; x < image->Width; ++x) {
        for (std::uint32_t v : Colour(image.get(), x, y)) row.push_back(v);
      }
      EXPECT_EQ(row, c.Colours[std::size_t(y)]) << c.What << " row " << y;
    }
  }
}

TEST(QKTBitmapLoader, RefusalsAndTheEmptyStream) {
  // A stream with no bytes is not an error: the loader returns and the image stays empty. A stream
  // of five bytes, in the first case below, is refused.
  TOwned<TQKTextureImage> empty(LoadBitmap({}));
  EXPECT_EQ(empty->Width, 0);
  // The inputs fail for different reasons, such as a cut header, an unknown header size or bit
  // count, sizes beyond the data, and a compression that does not fit the bit count or row order.
  struct {
    const char* What;
    TBytes File;
  } cases[] = {
      {"five bytes", {'B', 'M', 0, 0, 0}},
      {"not BM", Cat({{'B', 'A'}, TBytes(12, 0), L32(40), TBytes(36, 0)})},
      {"a 108-byte header", Cat({FileHeader(), L32(108), TBytes(104, 0)})},
      {"bit count 2", Cat({Info(1, 1, 2, 0, 0, 1), L32(0), L32(0)})},
      {"no width", Cat({Info(0, 1, 24), L32(0)})},
      {"rows over 2 GiB", Cat({Info(0x7FFFFFFF, 2, 32), L32(0)})},
      {"pixels past the end", Cat({Info(100, 100, 24), L32(0)})},
      {"RLE data past the end", Cat({Info(4, 4, 8, 1, 0x7FFFFFFF, 1), L32(0), TBytes(4, 0)})},
      {"RLE8 on 4 bits", Cat({Info(4, 4, 4, 1, 2, 1), L32(0), TBytes(2, 0)})},
      {"compression 4", Cat({Info(1, 1, 24, 4), L32(0)})},
      {"header size cut short", Cat({FileHeader(), {40, 0}})},
      {"RLE image past the codec's limit", Cat({Info(65536, 4097, 8, 1, 2, 1), L32(0), {0, 1}})},
      {"RLE without a data size", Cat({Info(4, 4, 8, 1, 0, 1), L32(0)})},
      {"top-down RLE", Cat({Info(4, -4, 8, 1, 2, 1), L32(0), {0, 1}})},
      {"bit fields on 24 bits", Cat({Info(1, 1, 24, 3), L32(0xFF0000), L32(0xFF00), L32(0xFF), L32(0)})},
  };
  for (const auto& c : cases) {
    try {
      TOwned<TQKTextureImage> image(LoadBitmap(c.File));
      ADD_FAILURE() << c.What << ": no error";
    } catch (const EQKTextureImageError& e) {
      // The type and the text are both checked, so callers can rely on one error for a bitmap that
      // cannot be read.
      EXPECT_EQ(e.Message, SInvalidDIB) << c.What;
    }
  }
}

}  // namespace
