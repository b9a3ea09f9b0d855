/*
 * Exercises the DIB routines from the bottom up: packing of pixel values, colour record
 * conversions, the shared palette cache, the reference-counted image, the RLE coder and the reader
 * of bitmap streams. Pure functions are tested on their own, while tests that need palettes or
 * images run in a fixture that picks the headless host and then starts the DIB unit. Images travel
 * in a TImage, which gives back the reference taken when the image was made. Input for the reader
 * is put together from little-endian fields, passed through a memory stream and compared as
 * pixels, colour tables or error messages.
 */
#include "foundation/DIB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/QKConsts.h"
#include "platform/host/Host.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/Clock.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pixel layouts and colour records

TEST(DIBPixelFormat, LayoutsFromWidthsAndMasks) {
  // Red takes the top bits and blue the lowest, so 5-6-5 puts green at bits 5 to 10. The red and
  // green shifts bring a channel's top bit down to bit 7: red ends at bit 15, hence 8, and green
  // at bit 10, hence 3. Blue ends at bit 4 and needs 3 the other way. A fill is the number of bits
  // a channel lacks to make eight, 8 - 6 = 2 for green.
  TDIBPixelFormat f565 = MakeDIBPixelFormat(5, 6, 5);
  EXPECT_EQ(f565.RedMask, 0xF800u);
  EXPECT_EQ(f565.GreenMask, 0x7E0u);
  EXPECT_EQ(f565.BlueMask, 0x1Fu);
  EXPECT_EQ(f565.RedShift, 8u);
  EXPECT_EQ(f565.GreenShift, 3u);
  EXPECT_EQ(f565.BlueShift, 3u);
  EXPECT_EQ(f565.RedFill, 3u);
  EXPECT_EQ(f565.GreenFill, 2u);
  EXPECT_EQ(f565.BlueFill, 3u);
  TDIBPixelFormat f888 = MakeDIBPixelFormat(8, 8, 8);
  EXPECT_EQ(f888.RedShift, 16u);
  EXPECT_EQ(f888.GreenShift, 8u);
  EXPECT_EQ(f888.BlueShift, 0u);
  EXPECT_EQ(f888.RedFill + f888.GreenFill + f888.BlueFill, 0u);

  // The width of a mask is the length of its lowest unbroken run of ones. For 0x1F0F that is the
  // four bits of 0x0F; the five ones higher up do not count. A zero mask gives 0, and a run that
  // reaches bit 31 must still end the count.
  struct {
    std::uint32_t Mask, Width;
  } runs[] = {{0x7C00, 5}, {0x3E0, 5}, {0xF800, 5}, {0x7E0, 6}, {0xFF0000, 8}, {0, 0},
              {0x1F0F, 4}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}};
  for (const auto& c : runs) EXPECT_EQ(MakeDIBPixelFormatMask(c.Mask, 0, 0).RedBits, c.Width) << std::hex << c.Mask;
  // The given positions are not kept: the result is packed.
  EXPECT_EQ(MakeDIBPixelFormatMask(0xF8000000u, 0xFC0000, 0x1F00), f565);
}

TEST(DIBPixelFormat, PackingAndUnpacking) {
  TDIBPixelFormat f555 = MakeDIBPixelFormat(5, 5, 5);
  EXPECT_EQ(pfRGB(f555, 255, 255, 255), 0x7FFFu);
  // Each channel loses its low three bits: 0x80 becomes 16 at bit 10 (0x4000), 0x40 becomes 8 at
  // bit 5 (0x100) and 0x08 becomes 1, together 0x4101.
  EXPECT_EQ(pfRGB(f555, 0x80, 0x40, 0x08), 0x4101u);
  BYTE r, g, b;
  pfGetRGB(f555, 0x7FFF, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
  // All three channels hold 16, which widens to 16 << 3 | 16 >> 2 = 128 + 4 = 132.
  pfGetRGB(f555, 0x4210, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{132, 132, 132}));
  EXPECT_EQ(pfGetRValue(f555, 0x4000), 132);
  EXPECT_EQ(pfGetGValue(f555, 0x3E0), 255);
  EXPECT_EQ(pfGetBValue(f555, 0), 0);
  TDIBPixelFormat f888 = MakeDIBPixelFormat(8, 8, 8);
  EXPECT_EQ(pfRGB(f888, 0x12, 0x34, 0x56), 0x123456u);
  pfGetRGB(f888, 0x123456, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0x12, 0x34, 0x56}));
  EXPECT_EQ(pfGetRValue(f888, 0x123456), 0x12);
  // Narrow layouts wrap their shifts; nothing is undefined.
  TDIBPixelFormat narrow = MakeDIBPixelFormat(1, 1, 1);
  // One bit each puts blue at bit 0, green at bit 1 and red at bit 2. The results of the two calls
  // that follow are not compared; they just have to run.
  EXPECT_EQ(narrow.RedMask, 4u);
  (void)pfRGB(narrow, 255, 255, 255);
  pfGetRGB(narrow, 7, r, g, b);
}

// Every value of both 16-bit layouts: each channel is widened by repeating
// its top bits below them, by pfGetRGB and the single-channel routines
// alike, and packing the widened channels gives the value back.
TEST(DIBPixelFormat, SixteenBitChannelsWidenByRepeatingTheirTopBits) {
  auto widened = [](std::uint32_t v, std::uint32_t bits) { return int(bits == 5 ? v << 3 | v >> 2 : v << 2 | v >> 4); };
  struct {
    TDIBPixelFormat Format;
    std::uint32_t GreenBits, Values;
  } layouts[] = {{MakeDIBPixelFormat(5, 6, 5), 6, 0x10000}, {MakeDIBPixelFormat(5, 5, 5), 5, 0x8000}};
  for (const auto& l : layouts) {
    for (std::uint32_t v = 0; v < l.Values; ++v) {
      // The value is split by hand, without the masks of the format under test. For 5-5-5 the loop
      // stops at 0x8000, so bit 15 stays clear and red cannot exceed 31.
      const std::uint32_t red = v >> (l.GreenBits + 5), green = v >> 5 & ((1u << l.GreenBits) - 1), blue = v & 31;
      const std::vector<int> expected = {widened(red, 5), widened(green, l.GreenBits), widened(blue, 5)};
      BYTE r, g, b;
      pfGetRGB(l.Format, v, r, g, b);
      ASSERT_EQ((std::vector<int>{r, g, b}), expected) << l.GreenBits << " green bits, 0x" << std::hex << v;
      ASSERT_EQ((std::vector<int>{pfGetRValue(l.Format, v), pfGetGValue(l.Format, v), pfGetBValue(l.Format, v)}),
                expected)
          << l.GreenBits << " green bits, 0x" << std::hex << v;
      ASSERT_EQ(pfRGB(l.Format, r, g, b), v) << l.GreenBits << " green bits, 0x" << std::hex << v;
    }
  }
  // The bits above the freed ones stay: 6-bit green 51 (110011) and 52
  // (110100), which or-ing in the value shifted by the fill made 255 and 244.
  const TDIBPixelFormat f565 = MakeDIBPixelFormat(5, 6, 5);
  // 51 << 2 is 204, and the top two bits, 51 >> 4 = 3, fill the freed places: 207. In the same way
  // 52 gives 208 + 3 = 211.
  EXPECT_EQ(pfGetGValue(f565, 51 << 5), 207);
  EXPECT_EQ(pfGetGValue(f565, 52 << 5), 211);
  EXPECT_EQ(pfGetRValue(f565, 0xF800), 255);
  EXPECT_EQ(pfGetBValue(f565, 0xFFE0), 0);
}

TEST(DIBColorRecords, ConversionsDropTheFourthByte) {
  // An RGBQUAD is stored as blue, green, red and a reserved byte, a PALETTEENTRY as red, green,
  // blue and flags. A conversion therefore swaps the outer channels and zeroes the fourth byte;
  // PC_RESERVED and 99 are there to show that neither comes through.
  EXPECT_EQ(RGBQuad(1, 2, 3), (RGBQUAD{3, 2, 1, 0}));
  EXPECT_EQ(PaletteEntryToRGBQuad(PALETTEENTRY{1, 2, 3, PC_RESERVED}), (RGBQUAD{3, 2, 1, 0}));
  EXPECT_EQ(RGBQuadToPaletteEntry(RGBQUAD{3, 2, 1, 99}), (PALETTEENTRY{1, 2, 3, 0}));
  TRGBQuads table;
  // Grey entries look the same with red and blue swapped, so this round trip tests the whole-table
  // routines, while the channel order rests on the single conversions above.
  GreyscaleColorTable(table);
  EXPECT_EQ(table[0], RGBQuad(0, 0, 0));
  EXPECT_EQ(table[200], RGBQuad(200, 200, 200));
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(table, entries);
  TRGBQuads back;
  PaletteEntriesToRGBQuads(entries, back);
  EXPECT_EQ(back, table);
}

// The palette cache

class DIBUnitTest : public ::testing::Test {
protected:
  // The host and the clock are chosen before the unit starts, so whatever its start does runs
  // under them. That order is why the scope sits in an optional: it must begin here and not when
  // the fixture is built.
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&DIBUnit});
  }
  // The locals of a test body are gone before this runs, so each TImage there has released its
  // image while the unit is still up.
  void TearDown() override { FUnits.reset(); }
  std::optional<TUnitScope> FUnits;
};

using DIBPaletteCache = DIBUnitTest;

// Two requests for the same colours and count give one handle with two users, so the GDI object
// must outlive the first release and go with the second.
TEST_F(DIBPaletteCache, EqualTablesShareOnePaletteUntilTheLastRelease) {
  TRGBQuads table;
  GreyscaleColorTable(table);
  TPaletteManager& cache = SharedPaletteManager();
  HPALETTE a = cache.AcquirePalette(table, 256);
  HPALETTE b = cache.AcquirePalette(table, 256);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  PALETTEENTRY entry;
  EXPECT_EQ(GetPaletteEntries(a, 200, 1, &entry), 1u);
  EXPECT_EQ(entry, (PALETTEENTRY{200, 200, 200, 0}));
  HPALETTE sixteen = cache.AcquirePalette(table, 16);  // the same first entries, another count
  EXPECT_NE(sixteen, a);
  TRGBQuads other = table;
  // Only the last of 256 entries differs, which is enough to need a palette of its own.
  other[255] = RGBQuad(1, 2, 3);
  HPALETTE different = cache.AcquirePalette(other, 256);
  EXPECT_NE(different, a);

  cache.ReleasePalette(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(GetObjectType(b), OBJ_PAL);  // still held by the other
  // A release clears the variable it is given, so the handle value is kept aside to ask GDI about
  // it afterwards.
  HPALETTE kept = b;
  cache.ReleasePalette(b);
  EXPECT_EQ(GetObjectType(kept), 0u);  // deleted with its last user
  HPALETTE foreign = CreatePalette(reinterpret_cast<const LOGPALETTE*>("\0\3\1\0\1\2\3\0"));
  HPALETTE copy = foreign;
  cache.ReleasePalette(foreign);
  EXPECT_EQ(foreign, copy);  // not the cache's: left alone
  EXPECT_EQ(GetObjectType(foreign), OBJ_PAL);
  DeleteObject(foreign);
  cache.ReleasePalette(sixteen);
  cache.ReleasePalette(different);
}

// The shared image

TDIBSharedImage* Image(std::int32_t width, std::int32_t height, std::int32_t bitCount, bool memory = true) {
  // Hands out an image with one reference taken, which the caller must give back, most simply by
  // putting the result in a TImage. The colour table is a grey ramp, so index n shows as grey n.
  // Passing false for memory asks for a DIB section with a handle and a device context.
  TRGBQuads table;
  GreyscaleColorTable(table);
  TDIBSharedImage* image = New<TDIBSharedImage>();
  image->Reference();
  TDIBPixelFormat format = bitCount == 16 ? MakeDIBPixelFormat(5, 6, 5) : MakeDIBPixelFormat(8, 8, 8);
  image->NewImage(width, height, bitCount, format, table, memory, false);
  return image;
}

struct TReleased {
  void operator()(TDIBSharedImage* image) const { image->Release(); }
};
using TImage = std::unique_ptr<TDIBSharedImage, TReleased>;

using DIBSharedImage = DIBUnitTest;

TEST_F(DIBSharedImage, NewImagesAreLaidOutAsTheBitmapFormatSays) {
  // Rows are rounded up to four bytes: five 4-bit pixels are 20 bits and take 4 bytes, three
  // 24-bit pixels are 72 bits and take 12. The info size is the 40-byte header plus four bytes for
  // each table entry, 40 + 16 * 4 = 104 at 4 bits, or plus three 4-byte masks with BI_BITFIELDS,
  // 52.
  struct {
    std::int32_t Width, BitCount, WidthBytes, InfoSize, PaletteCount;
    DWORD Compression;
  } cases[] = {
      {1, 1, 4, 48, 2, BI_RGB},    {3, 24, 12, 40, 0, BI_RGB},        {5, 4, 4, 104, 16, BI_RGB},
      {5, 8, 8, 1064, 256, BI_RGB}, {3, 16, 8, 52, 0, BI_BITFIELDS},  {2, 32, 8, 52, 0, BI_BITFIELDS},
  };
  for (const auto& c : cases) {
    TImage image(Image(c.Width, 3, c.BitCount));
    EXPECT_EQ(image->WidthBytes(), c.WidthBytes) << c.BitCount;
    EXPECT_EQ(image->BitmapInfoSize(), c.InfoSize) << c.BitCount;
    EXPECT_EQ(image->PaletteCount(), c.PaletteCount);
    EXPECT_EQ(image->Size(), c.WidthBytes * 3);
    // A positive biHeight means the bottom row comes first in memory. Going one line down the
    // picture therefore steps back by a row, and of three rows the top one starts two rows after
    // PBits.
    EXPECT_EQ(image->NextLine(), -c.WidthBytes);
    EXPECT_EQ(image->TopPBits(), image->PBits() + 2 * c.WidthBytes);
    EXPECT_EQ(image->BitmapInfo()->bmiHeader.biCompression, c.Compression);
    EXPECT_EQ(image->BitmapInfo()->bmiHeader.biHeight, 3);
  }
  TRGBQuads table{};
  TDIBSharedImage* image = New<TDIBSharedImage>();
  image->Reference();
  // Takes over the reference before anything can go wrong, since FAIL returns from the test at
  // once.
  TImage owned(image);
  try {
    image->NewImage(4, 4, 2, MakeDIBPixelFormat(8, 8, 8), table, true, false);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message, "Bitcount in invalid (2)");
  }
  try {
    // A 32-bit image does not take a 5-6-5 layout. The object is the one whose first NewImage was
    // refused, so a refusal must leave it able to take another call.
    image->NewImage(4, 4, 32, MakeDIBPixelFormat(5, 6, 5), table, true, false);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message, SInvalidDIBPixelFormat);
  }
}

TEST_F(DIBSharedImage, TheEmptyImageIsSharedAndGreyAndEmpty) {
  // Each call gives the same pointer, and the test neither references nor releases it.
  TDIBSharedImage* empty = EmptyDIBImage();
  EXPECT_EQ(EmptyDIBImage(), empty);
  EXPECT_EQ(empty->Size(), 0);
  EXPECT_EQ(empty->BitCount(), 0);
  EXPECT_TRUE(empty->MemoryImage());
  EXPECT_EQ(empty->ColorTable()[77], RGBQuad(77, 77, 77));
  EXPECT_EQ(empty->PixelFormat(), MakeDIBPixelFormat(8, 8, 8));
  EXPECT_EQ(empty->GetPalette(), nullptr);
}

TEST_F(DIBSharedImage, ADIBSectionImageHasRealPixelsAndItsColourTable) {
  TImage image(Image(4, 2, 8, false));
  ASSERT_NE(image->Handle(), nullptr);
  ASSERT_NE(image->DC(), nullptr);
  // In a DIB section the bits and the device context show the same memory, so a byte written
  // through the pointer is seen by GetPixel. Index 200 is first grey, then red once the table is
  // replaced, without the pixel being written again.
  image->TopPBits()[0] = 200;
  EXPECT_EQ(GetPixel(image->DC(), 0, 0), RGB(200, 200, 200));
  TRGBQuads red{};
  red[200] = RGBQuad(255, 0, 0);
  image->SetColorTable(red);
  EXPECT_EQ(GetPixel(image->DC(), 0, 0), RGB(255, 0, 0));
  // Asked for after the table changed, so the palette has to hold the new colours.
  HPALETTE palette = image->GetPalette();
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY entry;
  GetPaletteEntries(palette, 200, 1, &entry);
  EXPECT_EQ(entry, (PALETTEENTRY{255, 0, 0, 0}));
}

// RLE

Bytes Encode8(const Bytes& row) {
  // The row is passed without padding: its length serves both as the width in pixels and as the
  // bytes per row.
  return qk_bitmap::EncodeRLE(row.data(), std::int32_t(row.size()), 1, std::int32_t(row.size()), 8);
}

TEST(DIBRLE, EncodesRowsAsTheBitmapFormatDoes) {
  // The pair 3, 5 repeats pixel 5 three times; 0, 6 opens an absolute run of six pixels copied as
  // they are; 0, 0 ends the row and 0, 1 ends the image.
  EXPECT_EQ(Encode8({5, 5, 5, 7, 1, 2, 3, 4, 9}), (Bytes{3, 5, 0, 6, 7, 1, 2, 3, 4, 9, 0, 0, 0, 1}));
  EXPECT_EQ(Encode8({4, 4}), (Bytes{1, 4, 1, 4, 0, 0, 0, 1}));
  // A count is a single byte, so 300 equal pixels split into runs of 255 and 45.
  EXPECT_EQ(Encode8(Bytes(300, 9)), (Bytes{255, 9, 45, 9, 0, 0, 0, 1}));
  EXPECT_EQ(Encode8({1, 2, 3, 4, 5}), (Bytes{0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 1}));  // odd: one pad byte
  // An absolute run stops before four equal pixels.
  EXPECT_EQ(Encode8({1, 2, 3, 4, 6, 6, 6, 6}), (Bytes{0, 4, 1, 2, 3, 4, 4, 6, 0, 0, 0, 1}));

  Bytes alternating(8, 0x12);  // 16 pixels 1, 2, 1, 2, ...
  // At 4 bits a run repeats a pair of pixels, high nibble first, and its count is in pixels: 16 of
  // 0x12 covers all eight bytes.
  EXPECT_EQ(qk_bitmap::EncodeRLE(alternating.data(), 16, 1, 8, 4), (Bytes{16, 0x12, 0, 0, 0, 1}));
  Bytes three = {0x12, 0x30, 0, 0};  // 1, 2, 3: a pair and a single pixel
  EXPECT_EQ(qk_bitmap::EncodeRLE(three.data(), 3, 1, 4, 4), (Bytes{2, 0x12, 1, 0x30, 0, 0, 0, 1}));
  Bytes mixed = {0x12, 0x34, 0x56, 0, 0, 0, 0, 0};  // 1..6: one absolute run of 6 (3 bytes, padded)
  EXPECT_EQ(qk_bitmap::EncodeRLE(mixed.data(), 6, 1, 8, 4), (Bytes{0, 6, 0x12, 0x34, 0x56, 0, 0, 0, 0, 1}));
}

TEST(DIBRLE, DecodingUndoesEncodingOfAnyImage) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  for (int bitCount : {4, 8}) {
    for (int trial = 0; trial < 200; ++trial) {
      std::int32_t width = 1 + std::int32_t(random() % 40), height = 1 + std::int32_t(random() % 4);
      // Rows are padded to four bytes: nine 4-bit pixels are 36 bits and take 8 bytes.
      std::int32_t widthBytes = (width * bitCount + 31) / 32 * 4;
      Bytes rows(std::size_t(widthBytes * height), 0);
      int colours = 1 + int(random() % 4);  // few colours: many runs
      for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
          // The values are 0, 3, 6 and 9 at the most, so they also fit a 4-bit pixel.
          std::uint8_t v = std::uint8_t(random() % unsigned(colours) * 3);
          std::uint8_t* line = rows.data() + y * widthBytes;
          // Even pixels go in the high nibble. Or-ing is enough because each nibble is still zero
          // when its pixel is placed.
          if (bitCount == 8) line[x] = v;
          else line[x / 2] |= std::uint8_t((x & 1) ? v : v << 4);
        }
      }
      Bytes data = qk_bitmap::EncodeRLE(rows.data(), width, height, widthBytes, bitCount);
      // Zeroed like the source rows, so that the padding compares equal along with the pixels.
      Bytes back(rows.size(), 0);
      qk_bitmap::DecodeRLE(data.data(), data.size(), bitCount, back.data(), width, height, widthBytes);
      ASSERT_EQ(back, rows) << bitCount << " bits, " << width << " x " << height;
    }
  }
}

TEST(DIBRLE, DecodingMovesAndNeverWritesOutsideTheImage) {
  // 4 x 3 pixels of 8 bits, with guard bytes after the image.
  const std::int32_t widthBytes = 4;
  // Decodes into twelve zeroed image bytes followed by eight guard bytes of 0xEE, and returns both
  // parts. A write past the last row would change the guard bytes.
  auto decode = [&](const Bytes& data) {
    Bytes rows(12 + 8, 0xEE);
    std::fill(rows.begin(), rows.begin() + 12, 0);
    qk_bitmap::DecodeRLE(data.data(), data.size(), 8, rows.data(), 4, 3, widthBytes);
    return rows;
  };
  // The run 1, 7 leaves the position at x = 1. The delta 0, 2, 2, 1 then adds two pixels and one
  // row, so the 9 lands at x = 3 of the second row in memory.
  Bytes moved = decode({1, 7, 0, 2, 2, 1, 1, 9, 0, 1});
  EXPECT_EQ(moved[0], 7);
  EXPECT_EQ(moved[4 + 3], 9);  // three right of (0, 0) and one row up
  // These streams lead out of the image or end in the middle of a code. DecodeRLE has to return
  // from each without raising; just the guard bytes are compared, so what it leaves inside the
  // image is open.
  struct {
    const char* What;
    Bytes Data;
  } hostile[] = {
      {"a run past the row", {200, 1, 0, 1}},
      {"a run past the last row", {0, 0, 0, 0, 0, 0, 255, 1, 255, 1}},
      {"a delta out of the image", {0, 2, 255, 255, 9, 9}},
      {"an absolute run longer than the data", {0, 200, 1, 2, 3}},
      {"a delta cut short", {0, 2, 1}},
      {"no end", {3, 3, 3}},
  };
  for (const auto& c : hostile) {
    Bytes rows = decode(c.Data);
    EXPECT_EQ(Bytes(rows.begin() + 12, rows.end()), Bytes(8, 0xEE)) << c.What;
  }
  Bytes fourBits(12 + 8, 0xEE);
  std::fill(fourBits.begin(), fourBits.begin() + 12, 0);
  // A run of 255 pixels meets a row of 7, and the absolute run after it announces nine more. The
  // row has room for eight nibbles, so the last one must keep its zero.
  Bytes data = {255, 0x12, 0, 9, 1, 2, 3, 4, 5, 0};
  qk_bitmap::DecodeRLE(data.data(), data.size(), 4, fourBits.data(), 7, 3, 4);
  EXPECT_EQ(Bytes(fourBits.begin() + 12, fourBits.end()), Bytes(8, 0xEE));
  EXPECT_EQ(fourBits[0], 0x12);
  EXPECT_EQ(fourBits[3] & 0x0F, 0);  // the eighth nibble lies outside the 7-pixel row
}

TEST_F(DIBSharedImage, CompressAndDecompressRoundTrip) {
  TImage source(Image(9, 2, 8));
  const std::uint8_t row[9] = {5, 5, 5, 7, 1, 2, 3, 4, 9};
  // PBits is the bottom row, which is also the one encoded first. Only nine of its twelve bytes
  // are pixels.
  std::memcpy(source->PBits(), row, 9);
  std::memset(source->PBits() + source->WidthBytes(), 3, 9);
  TImage packed(New<TDIBSharedImage>());
  packed->Reference();
  // The target needs a reference but no NewImage first: Compress sets up its header, table and
  // data from the source.
  packed->Compress(source.get());
  EXPECT_TRUE(packed->Compressed());
  EXPECT_EQ(packed->BitmapInfo()->bmiHeader.biCompression, BI_RLE8);
  EXPECT_EQ(Bytes(packed->PBits(), packed->PBits() + packed->Size()),
            (Bytes{3, 5, 0, 6, 7, 1, 2, 3, 4, 9, 0, 0, 9, 3, 0, 0, 0, 1}));
  EXPECT_EQ(std::int32_t(packed->BitmapInfo()->bmiHeader.biSizeImage), packed->Size());
  TImage copy(New<TDIBSharedImage>());
  copy->Reference();
  copy->Duplicate(packed.get(), true);
  TImage unpacked(New<TDIBSharedImage>());
  unpacked->Reference();
  unpacked->Decompress(copy.get(), true);
  EXPECT_FALSE(unpacked->Compressed());
  // The whole size is compared, so the three padding bytes of each 12-byte row have to agree too.
  EXPECT_EQ(Bytes(unpacked->PBits(), unpacked->PBits() + unpacked->Size()),
            Bytes(source->PBits(), source->PBits() + source->Size()));
  TImage wide(Image(3, 1, 24));
  TImage wideCopy(New<TDIBSharedImage>());
  wideCopy->Reference();
  wideCopy->Compress(wide.get());  // no RLE for 24 bits: a copy
  EXPECT_FALSE(wideCopy->Compressed());
  EXPECT_EQ(wideCopy->Size(), 12);
}

// Reading bitmap data

Bytes Le32(std::uint32_t v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
Bytes Le16(std::uint32_t v) { return {BYTE(v), BYTE(v >> 8)}; }
// The left side is taken by value and grown, so a chain of + lays the fields out in the order
// written.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes InfoHeader(std::int32_t width, std::int32_t height, int bitCount, DWORD compression = BI_RGB,
                 DWORD sizeImage = 0, DWORD colorsUsed = 0) {
  // The fields add up to the 40 bytes announced in the first one. A negative height goes through
  // DWORD unchanged in its bits, which is how a top-down image is marked.
  return Le32(40) + Le32(DWORD(width)) + Le32(DWORD(height)) + Le16(1) + Le16(DWORD(bitCount)) + Le32(compression) +
         Le32(sizeImage) + Le32(0) + Le32(0) + Le32(colorsUsed) + Le32(0);
}

// A valid 1 x 1 24-bit image behind a header of a later version's size.
Bytes LaterHeader(std::uint8_t size) {
  // The four bytes at the end are the one 3-byte pixel with its padding. Overwriting the first
  // byte is enough to change the size field, as the sizes used are below 256.
  Bytes h = InfoHeader(1, 1, 24) + Bytes(size - 40, 0) + Bytes(4, 0);
  h[0] = size;
  return h;
}

TImage Read(const Bytes& data) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  if (!data.empty()) stream->WriteBuffer(data.data(), std::int32_t(data.size()));
  // Writing leaves the position at the end, so without this the reader would find nothing.
  stream->SetPosition(0);
  TImage image(New<TDIBSharedImage>());
  image->Reference();
  // An exception from here passes to the caller, and the image and the stream are released on the
  // way out.
  image->ReadData(stream.get(), true);
  return image;
}

TEST_F(DIBSharedImage, ReadsEveryHeaderKind) {
  // An empty stream is not an error: it gives an image without pixels.
  EXPECT_EQ(Read({})->Size(), 0);
  // A core header with a 2-colour table of 3-byte entries.
  Bytes core = Le32(12) + Le16(3) + Le16(2) + Le16(1) + Le16(1) + Bytes{0, 0, 255, 255, 255, 255} +
               Bytes{0x80, 0, 0, 0, 0x40, 0, 0, 0};
  TImage coreImage = Read(core);
  EXPECT_EQ(coreImage->BitCount(), 1);
  // The table bytes 0, 0, 255 are blue, green, red, hence pure red.
  EXPECT_EQ(coreImage->ColorTable()[0], RGBQuad(255, 0, 0));
  EXPECT_EQ(coreImage->ColorTable()[1], RGBQuad(255, 255, 255));
  EXPECT_EQ(coreImage->PBits()[0], 0x80);  // the bottom row first
  EXPECT_EQ(coreImage->TopPBits()[0], 0x40);

  // Top-down rows land bottom row first.
  Bytes topDown = InfoHeader(2, -2, 8, BI_RGB, 0, 2) + Bytes{1, 2, 3, 0, 4, 5, 6, 0} + Bytes{10, 11, 0, 0, 20, 21, 0, 0};
  TImage down = Read(topDown);
  EXPECT_EQ(down->Height(), 2);
  // The data brings two entries, yet an 8-bit image counts the full 256.
  EXPECT_EQ(down->PaletteCount(), 256);
  EXPECT_EQ(down->ColorTable()[1], (RGBQUAD{4, 5, 6, 0}));
  EXPECT_EQ(down->TopPBits()[0], 10);
  EXPECT_EQ(down->PBits()[0], 20);

  // With BI_BITFIELDS the three masks follow the header, and the layout is worked out from them.
  Bytes fields = InfoHeader(1, 1, 16, BI_BITFIELDS) + Le32(0xF800) + Le32(0x7E0) + Le32(0x1F) + Bytes{0x1F, 0, 0, 0};
  TImage f565 = Read(fields);
  EXPECT_EQ(f565->PixelFormat(), MakeDIBPixelFormat(5, 6, 5));
  EXPECT_EQ(f565->PBits()[0], 0x1F);

  // The six data bytes are a run of four 7s, the end of the row and the end of the image. They are
  // kept packed as read, and Decompress turns them into pixels.
  Bytes rle = InfoHeader(4, 1, 8, BI_RLE8, 6, 1) + Bytes{1, 2, 3, 4} + Bytes{4, 7, 0, 0, 0, 1};
  TImage packed = Read(rle);
  EXPECT_TRUE(packed->Compressed());
  EXPECT_EQ(packed->Size(), 6);
  TImage plain(New<TDIBSharedImage>());
  plain->Reference();
  plain->Decompress(packed.get(), true);
  EXPECT_EQ(Bytes(plain->PBits(), plain->PBits() + 4), (Bytes{7, 7, 7, 7}));
}

TEST_F(DIBSharedImage, ColourEntriesTheImageDoesNotUseArePassedOver) {
  // A true-colour image with a table of 300 entries: the pixel follows them.
  Bytes table;
  // BYTE wraps at 256, so entries 256 to 299 hold 0 to 43.
  for (int i = 0; i < 300; ++i) table = table + Bytes{BYTE(i), BYTE(i), BYTE(i), 0};
  TImage truecolour = Read(InfoHeader(1, 1, 24, BI_RGB, 0, 300) + table + Bytes{1, 2, 3, 0});
  EXPECT_EQ(Bytes(truecolour->PBits(), truecolour->PBits() + 4), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(truecolour->PaletteCount(), 0);
  // An 8-bit image with 300: the first 256 are its table.
  TImage indexed = Read(InfoHeader(2, 1, 8, BI_RGB, 0, 300) + table + Bytes{7, 9, 0, 0});
  // The 44 entries beyond the table, 176 bytes, have to be skipped before the pixels are read.
  EXPECT_EQ(Bytes(indexed->PBits(), indexed->PBits() + 4), (Bytes{7, 9, 0, 0}));
  EXPECT_EQ(indexed->ColorTable()[255], RGBQuad(255, 255, 255));
  EXPECT_EQ(indexed->ColorTable()[9], RGBQuad(9, 9, 9));
}

TEST_F(DIBSharedImage, HostileDataIsRefusedBeforeAnythingIsAllocated) {
  // Each case breaks one rule of the reader. Some are about arithmetic: INT32_MIN has no positive
  // counterpart to flip to, 50000 x 50000 is 2,500,000,000 and exceeds a signed 32-bit size, and
  // 0xFFFFFFFF table entries of four bytes overflow 32 bits. Others announce more than the stream
  // holds, such as 3,000,000 bytes of pixels behind a bare header.
  struct {
    const char* What;
    Bytes Data;
    std::string_view Message;
  } cases[] = {
      {"two bytes", {40, 0}, SInvalidDIB},
      {"a later header version", Le32(108) + Bytes(104, 0), SInvalidDIB},
      {"a later header version cut short", Le32(108) + Bytes(8, 0), SInvalidDIB},
      {"no width", InfoHeader(0, 1, 8, BI_RGB, 0, 1) + Bytes(8, 0), SInvalidDIB},
      {"no height", InfoHeader(1, 0, 8, BI_RGB, 0, 1) + Bytes(8, 0), SInvalidDIB},
      {"the lowest height", InfoHeader(1, INT32_MIN, 8, BI_RGB, 0, 1) + Bytes(8, 0), SInvalidDIB},
      {"rows wider than 2 GiB", InfoHeader(0x7FFFFFFF, 1, 32), SInvalidDIB},
      {"pixels beyond the stream", InfoHeader(1000, 1000, 24), SInvalidDIB},
      {"RLE data beyond the stream", InfoHeader(4, 4, 8, BI_RLE8, 0x7FFFFFF0, 1) + Bytes(4, 0), SInvalidDIB},
      {"RLE8 on 4 bits", InfoHeader(4, 4, 4, BI_RLE8, 2, 1) + Bytes{0, 0, 0, 0, 0, 1}, SInvalidDIB},
      {"an unknown compression", InfoHeader(1, 1, 8, 5, 0, 1) + Bytes(8, 0), SInvalidDIB},
      {"a bit count of 2", InfoHeader(1, 1, 2, BI_RGB, 0, 1) + Bytes(8, 0), "Bitcount in invalid (2)"},
      // Later header versions that other readers take: this one takes 12 and 40 only.
      {"a header of 52 bytes", LaterHeader(52), SInvalidDIB},
      {"a header of 56 bytes", LaterHeader(56), SInvalidDIB},
      {"a header of 124 bytes", LaterHeader(124), SInvalidDIB},
      {"an RLE image of no bytes", InfoHeader(5, 1, 8, BI_RLE8, 0, 1) + Bytes(8, 0), SInvalidDIB},
      {"an RLE image past the limit", InfoHeader(50000, 50000, 8, BI_RLE8, 2, 1) + Bytes{0, 0, 0, 0, 0, 1}, SInvalidDIB},
      {"a top-down RLE image", InfoHeader(2, -2, 8, BI_RLE8, 2, 1) + Bytes{0, 0, 0, 0, 0, 1}, SInvalidDIB},
      {"a colour table past the stream", InfoHeader(1, 1, 24, BI_RGB, 0, 0xFFFFFFFF) + Bytes(8, 0), SInvalidDIB},
      {"32 bits of 5-6-5", InfoHeader(1, 1, 32, BI_BITFIELDS) + Le32(0xF800) + Le32(0x7E0) + Le32(0x1F) + Bytes(4, 0),
       SInvalidDIBPixelFormat},
  };
  for (const auto& c : cases) {
    try {
      Read(c.Data);
      // Does not leave the loop, so the remaining cases still run.
      ADD_FAILURE() << c.What << ": no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, c.Message) << c.What;
    }
  }
  // A header cut short is the stream's read error.
  Bytes header = InfoHeader(1, 1, 8);
  // The size field still says 40 but 20 bytes are there, so reading the rest of the header fails.
  // With two bytes, as in the first case above, even the size field is incomplete, and that is
  // reported as an invalid DIB.
  header.resize(20);
  EXPECT_THROW(Read(header), EReadError);
}

}  // namespace
