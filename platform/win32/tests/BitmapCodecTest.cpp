/*
 * Tests the bitmap codec from its smallest pieces upward: row sizes and single pixels, then
 * run-length coding, then DIB headers and colour tables. The run-length round trip stores and
 * compares its pixels through WritePixel and ReadPixel, so a fault there shows up in it too. Some
 * encoder results are spelled out byte by byte, because an encoder and decoder sharing one mistake
 * would still round-trip. Headers are built in memory by InfoHeader and parsed through Read, which
 * gives false for a refused header and lets the reader's exception out when data ends early.
 */
#include "platform/win32/BitmapCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "platform/rtl/ByteOrder.h"

using namespace qk_bitmap;

TEST(BitmapCodec, RowBytesArePaddedAndNeverWrap) {
  EXPECT_EQ(RowBytes(1, 1), 4);
  EXPECT_EQ(RowBytes(3, 24), 12);
  EXPECT_EQ(RowBytes(33, 1), 8);
  // 2^27 pixels of 32 bits are 2^32 bits, one more than 32 unsigned bits can hold, so the bit
  // count has to be formed in 64 bits before it is divided into bytes.
  EXPECT_EQ(RowBytes(std::int64_t(1) << 27, 32), std::int64_t(1) << 29);
  EXPECT_EQ(RowBytes(0x7FFFFFFF, 32), std::int64_t(0x7FFFFFFF) * 4);
}

TEST(BitmapCodec, PixelsOfEveryWidthRoundTrip) {
  for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
    std::array<std::uint8_t, 64> row{};
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // The whole row is written before any pixel is read back, so a write that disturbs a neighbour
    // sharing its byte is caught. Thirteen pixels of 1, 2 or 4 bits also end in the middle of a
    // byte.
    for (int x = 0; x < 13; ++x) WritePixel(row.data(), x, bits, (0x9E3779B9u * std::uint32_t(x + 1)) & mask);
    for (int x = 0; x < 13; ++x) {
      EXPECT_EQ(ReadPixel(row.data(), x, bits), (0x9E3779B9u * std::uint32_t(x + 1)) & mask) << bits << " bits, x " << x;
    }
  }
  // Narrow pixels high bits first; wide ones little-endian.
  std::uint8_t row[8] = {};  // pixel 9 of 4 bits is in byte 4
  WritePixel(row, 0, 1, 1);
  WritePixel(row, 9, 4, 0xA);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1] & 0x0F, 0);
  std::uint8_t wide[3] = {0x11, 0x22, 0x33};
  EXPECT_EQ(ReadPixel(wide, 0, 24), 0x332211u);
}

TEST(BitmapCodec, WideningRepeatsTheTopBits) {
  // Every value of the 5- and 6-bit channels: full stays 255, zero stays
  // zero, the result grows with the value and is within one level of the
  // exact scale.
  for (std::uint32_t bits = 1; bits <= 8; ++bits) {
    const std::uint32_t top = (1u << bits) - 1;
    int last = -1;
    for (std::uint32_t v = 0; v <= top; ++v) {
      const int w = WidenChannel(v, bits);
      EXPECT_GT(w, last) << bits << " bits, " << v;
      // Repeating bits is not exact scaling, hence the tolerance: 51 of 63 scales to 206.4 while
      // the repeated bits give 207.
      EXPECT_NEAR(w, double(v) * 255 / top, 1.0) << bits << " bits, " << v;
      last = w;
    }
    EXPECT_EQ(WidenChannel(top, bits), 255);
    EXPECT_EQ(WidenChannel(0, bits), 0);
  }
  EXPECT_EQ(WidenChannel(51, 6), 207);  // 110011 -> 11001111
  EXPECT_EQ(WidenChannel(52, 6), 211);  // 110100 -> 11010011
  EXPECT_EQ(WidenChannel(1, 1), 255);
  EXPECT_EQ(WidenChannel(5, 3), 0xB6);  // 101 -> 10110110
}

namespace {

std::vector<std::uint8_t> Decode8(const std::vector<std::uint8_t>& data, int width, int height, int bits = 8) {
  // The rows start as zeros, so a pixel the decoder skips or drops reads as 0 in the tests.
  std::vector<std::uint8_t> rows(std::size_t(RowBytes(width, bits) * height));
  DecodeRLE(data.data(), data.size(), bits, rows.data(), width, height, RowBytes(width, bits));
  return rows;
}

}  // namespace

TEST(BitmapCodec, RLE8EncodesTheDocumentedRuns) {
  const std::uint8_t row[12] = {5, 5, 5, 7, 1, 2, 3, 4, 9};
  // The stride is 12 but the width 9, so the three padding bytes must not be coded. Three 5s
  // become the run 3, 5; the six unlike pixels follow the escape 0, 6 as they are; 0, 0 ends the
  // row and 0, 1 the image.
  EXPECT_EQ(EncodeRLE(row, 9, 1, 12, 8),
            (std::vector<std::uint8_t>{3, 5, 0, 6, 7, 1, 2, 3, 4, 9, 0, 0, 0, 1}));
  const std::uint8_t pair[4] = {8, 8};
  // Two equal pixels are expected as two runs of one. They could not be an absolute run, since 0
  // followed by 1 or 2 already means end of image or delta.
  EXPECT_EQ(EncodeRLE(pair, 2, 1, 4, 8), (std::vector<std::uint8_t>{1, 8, 1, 8, 0, 0, 0, 1}));
  std::vector<std::uint8_t> wide(300, 6);
  EXPECT_EQ(EncodeRLE(wide.data(), 300, 1, 300, 8), (std::vector<std::uint8_t>{255, 6, 45, 6, 0, 0, 0, 1}));
}

TEST(BitmapCodec, RLE4EncodesAlternatingPairsAsOneRun) {
  std::uint8_t row[8];
  std::fill(std::begin(row), std::end(row), 0x12);
  EXPECT_EQ(EncodeRLE(row, 16, 1, 8, 4), (std::vector<std::uint8_t>{16, 0x12, 0, 0, 0, 1}));
}

TEST(BitmapCodec, RLERoundTripsEveryRowShape) {
  for (int bits : {4, 8}) {
    const int width = 37, height = 5;
    const std::int64_t stride = RowBytes(width, bits);
    std::vector<std::uint8_t> rows(std::size_t(stride * height));
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245 + 12345;
        // Runs, pairs and noise mixed.
        const std::uint32_t v = (x / 5 % 2) ? (seed >> 16) : (y * 3 + x / 5);
        WritePixel(rows.data() + y * stride, x, bits, v & ((1u << bits) - 1));
      }
    }
    const auto coded = EncodeRLE(rows.data(), width, height, stride, bits);
    std::vector<std::uint8_t> back(rows.size());
    DecodeRLE(coded.data(), coded.size(), bits, back.data(), width, height, stride);
    // Pixels are compared, not bytes, because the coded data carries no row padding. With 37
    // pixels a 4-bit row also ends on half a byte.
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(ReadPixel(back.data() + y * stride, x, bits), ReadPixel(rows.data() + y * stride, x, bits))
            << bits << " bits at " << x << "," << y;
      }
    }
  }
}

TEST(BitmapCodec, RLEDecodingStaysInsideImageAndData) {
  // A delta 0, 2, 3, 1 moves three right and a row up.
  auto rows = Decode8({0, 2, 3, 1, 1, 9, 0, 1}, 4, 2);
  EXPECT_EQ(rows[4 + 3], 9);
  // Runs that leave the row, deltas far outside, an absolute run past the
  // data's end: nothing is written outside, nothing is read past the end.
  rows = Decode8({255, 1, 0, 2, 255, 0, 200, 2, 0, 0, 0, 9, 1, 2}, 4, 2);
  EXPECT_EQ(rows[0], 1);
  EXPECT_EQ(rows[3], 1);
  // The end-of-row escape puts the absolute run of nine at the start of row 1, but only two bytes
  // follow it. A zero here means the cut run is dropped whole, including the two bytes that are
  // there.
  EXPECT_EQ(rows[4], 0);
  int calls = 0;
  const std::vector<std::uint8_t> bomb = {255, 1, 255, 1, 0, 2, 255, 255, 255, 1};
  DecodeRLE(bomb.data(), bomb.size(), 8, 1, 3, [&](std::int32_t x, std::int32_t y, std::uint8_t) {
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ++calls;
  });
  EXPECT_EQ(calls, 1);  // one pixel fits the 1-wide row; the rest is dropped at once
}

namespace {

// A 40-byte information header in file order, with room after it.
std::vector<std::uint8_t> InfoHeader(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                                     std::uint32_t imageSize = 0, std::uint32_t colorsUsed = 0) {
  std::vector<std::uint8_t> h(40);
  PutLE<std::uint32_t>(&h[0], 40);
  PutLE<std::int32_t>(&h[4], width);
  PutLE<std::int32_t>(&h[8], height);
  PutLE<std::uint16_t>(&h[12], 1);
  PutLE<std::uint16_t>(&h[14], std::uint16_t(bits));
  PutLE<std::uint32_t>(&h[16], compression);
  PutLE<std::uint32_t>(&h[20], imageSize);
  PutLE<std::uint32_t>(&h[32], colorsUsed);
  return h;
}

bool Read(const std::vector<std::uint8_t>& bytes, TDIBHeader& h) {
  // The reader is a temporary, so its position after the header is lost; a test that goes on to
  // the colour table has to keep a reader of its own.
  return ReadDIBHeader(MemoryReader(bytes.data(), bytes.size()), h);
}

}  // namespace

TEST(BitmapCodec, HeaderReadsEveryForm) {
  TDIBHeader h;
  // A height of -3 means three rows, top row first. The three masks add 12 bytes to the 40 of the
  // header, giving 52, and five 16-bit pixels take 10 bytes, padded to 12 a row.
  auto info = InfoHeader(5, -3, 16, BI_BITFIELDS);
  for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) {
    info.resize(info.size() + 4);
    PutLE<std::uint32_t>(&info[info.size() - 4], m);
  }
  ASSERT_TRUE(Read(info, h));
  EXPECT_EQ(h.Width, 5);
  EXPECT_EQ(h.Height, 3);
  EXPECT_TRUE(h.TopDown);
  EXPECT_EQ(h.GreenMask, 0x07E0u);
  EXPECT_EQ(h.MaskBytes, 12);
  EXPECT_EQ(h.ImageBytes(), 12 * 3);
  EXPECT_EQ(h.InfoBytes(), 52);

  const std::vector<std::uint8_t> core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0};
  ASSERT_TRUE(Read(core, h));
  EXPECT_TRUE(h.Core);
  EXPECT_EQ(h.ColorCount, 2);
  EXPECT_EQ(h.ColorBytes, 3);

  // A true-colour image with a table: the entries are skipped, not used.
  ASSERT_TRUE(Read(InfoHeader(1, 1, 24, BI_RGB, 0, 300), h));
  EXPECT_EQ(h.PaletteEntries(), 0);
  EXPECT_EQ(h.SkippedColorBytes(), 1200);
  ASSERT_TRUE(Read(InfoHeader(1, 1, 8, BI_RGB, 0, 300), h));
  EXPECT_EQ(h.PaletteEntries(), 256);
  EXPECT_EQ(h.SkippedColorBytes(), 44 * 4);
}

TEST(BitmapCodec, HeaderRefusesWhatNoReaderTakes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto sized = [](std::uint32_t size) {
    auto h = InfoHeader(1, 1, 8, BI_RGB);
    PutLE<std::uint32_t>(&h[0], size);
    h.resize(200);
    return h;
  };
  const Case cases[] = {
      {"header size 41", sized(41)},
      {"header size 0", sized(0)},
      {"no width", InfoHeader(0, 1, 8, BI_RGB)},
      {"negative width", InfoHeader(-4, 1, 8, BI_RGB)},
      {"no height", InfoHeader(1, 0, 8, BI_RGB)},
      {"most negative height", InfoHeader(1, INT32_MIN, 8, BI_RGB)},
      {"bit count 2", InfoHeader(1, 1, 2, BI_RGB)},
      {"bit count 0", InfoHeader(1, 1, 0, BI_RGB)},
      {"RLE8 of 4 bits", InfoHeader(1, 1, 4, BI_RLE8, 2)},
      {"RLE4 of 8 bits", InfoHeader(1, 1, 8, BI_RLE4, 2)},
      {"top-down RLE", InfoHeader(1, -1, 8, BI_RLE8, 2)},
      {"RLE of no bytes", InfoHeader(1, 1, 8, BI_RLE8, 0)},
      {"RLE past the limit", InfoHeader(1 << 15, 1 << 14, 8, BI_RLE8, 2)},
      {"bit fields of 8 bits", InfoHeader(1, 1, 8, BI_BITFIELDS)},
      {"JPEG", InfoHeader(1, 1, 24, 4)},
  };
  for (const Case& c : cases) {
    TDIBHeader h;
    std::vector<std::uint8_t> bytes = c.bytes;
    // Short data would throw instead of returning false, so each case gets at least 64 bytes and
    // the refusal can come only from the values in the header.
    bytes.resize(std::max<std::size_t>(bytes.size(), 64));
    EXPECT_FALSE(Read(bytes, h)) << c.what;
  }
  // The largest sizes stay exact in 64 bits.
  TDIBHeader h;
  ASSERT_TRUE(Read(InfoHeader(0x7FFFFFFF, 0x7FFFFFFF, 8, BI_RGB), h));
  // The row of 2^31 - 1 bytes is padded to 2^31; times 2^31 - 1 rows this is just under 2^62 and
  // still fits a signed 64-bit count.
  EXPECT_EQ(h.ImageBytes(), std::int64_t(0x80000000) * 0x7FFFFFFF);
  EXPECT_FALSE(Read(InfoHeader(0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB), h));  // more bytes than 64 bits count
  // Data that ends inside the header raises the reader's error.
  auto cut = InfoHeader(1, 1, 8, BI_RGB);
  cut.resize(30);
  EXPECT_THROW(Read(cut, h), std::out_of_range);
}

TEST(BitmapCodec, ColorTablesOfBothEntrySizes) {
  TDIBHeader h;
  const std::vector<std::uint8_t> core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6};
  auto read = MemoryReader(core.data(), core.size());
  ASSERT_TRUE(ReadDIBHeader(read, h));
  RGBQUAD table[256] = {};
  // The same reader goes on from the byte after the 12-byte header. Core entries are three bytes,
  // blue first, so 1, 2, 3 is the first colour and 4 starts the second.
  ReadDIBColors(read, h, table);
  EXPECT_EQ(table[0].rgbBlue, 1);
  EXPECT_EQ(table[0].rgbRed, 3);
  EXPECT_EQ(table[1].rgbBlue, 4);
  EXPECT_EQ(table[1].rgbReserved, 0);
}
