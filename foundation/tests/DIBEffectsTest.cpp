// The bitmap's effects (blur, greyscale, mirror, negative) and their
// progress reports, the bitmap component in component streams, and the
// paint box: where it shows its bitmap and what it paints.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/DIBControls.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/TypInfo.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"

namespace dib_effects_test {

using TRGBValue = std::array<int, 3>;  // red, green, blue

constexpr TRGBValue kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

// Gives a test the headless host, a virtual clock and the two units it needs, so that painting and
// timing don't depend on the machine. The aliases below exist to give the suites their own names;
// they share this one class.
class DIBFixture : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &DIBUnit});
  }
  // By the time this runs the locals of the test body are gone, so the bitmaps and components a
  // test owns are released while the units are still in scope.
  void TearDown() override { FUnits.reset(); }
  // Optional because the scope has to be built in SetUp, after the host and the clock are chosen,
  // and not when the fixture object is constructed.
  std::optional<TUnitScope> FUnits;
};

using DIBEffects = DIBFixture;
using DIBProgress = DIBFixture;
using QKDIBComponent = DIBFixture;
using QKPaintBox = DIBFixture;

// The layout matters for 16-bit images, which need one that fits: a 16-bit result requested while
// 8-8-8 is set raises an exception, as the failure cases further down show.
TDIBPixelFormat LayoutFor(int bitCount) {
  return bitCount == 16 ? MakeDIBPixelFormat(5, 6, 5) : MakeDIBPixelFormat(8, 8, 8);
}

// The colour of a pixel: through the colour table up to 8 bits, the bytes
// for 24 bits (GetPixel gives red lowest), the image's layout otherwise.
TRGBValue ColorAt(TDIB& dib, int x, int y) {
  // Up to 8 bits this is an index into the colour table; above that it is the colour itself in
  // packed form.
  const std::uint32_t v = dib.GetPixel(x, y);
  if (dib.BitCount() <= 8) {
    const RGBQUAD& q = dib.ColorTable()[v];
    return {q.rgbRed, q.rgbGreen, q.rgbBlue};
  }
  // Shifts bind tighter than the mask, so green is (v >> 8) & 255. Pure red reads as 0x0000FF here
  // and pure blue as 0xFF0000.
  if (dib.BitCount() == 24) return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255)};
  BYTE r, g, b;
  pfGetRGB(dib.NowPixelFormat(), v, r, g, b);
  return {r, g, b};
}

// The raw value GetPixel gives for a colour in a 16-, 24- or 32-bit image.
std::uint32_t Packed(int bitCount, const TDIBPixelFormat& format, const TRGBValue& c) {
  // The reverse of the 24-bit branch in ColorAt: {1, 2, 3} becomes 0x030201.
  if (bitCount == 24) return std::uint32_t(c[0] | c[1] << 8 | c[2] << 16);
  return pfRGB(format, BYTE(c[0]), BYTE(c[1]), BYTE(c[2]));
}

// A bitmap holding the colours row by row, top row first. Up to 8 bits the
// distinct colours become the first entries of the colour table; 16 bits
// use 5-6-5.
TOwned<TDIB> Picture(int bitCount, int width, int height, const std::vector<TRGBValue>& colors) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  // The layout and the colour table are set before SetSize makes the image, and the pixels after
  // it, since they need an image to land in.
  dib->SetPixelFormat(LayoutFor(bitCount));
  std::vector<TRGBValue> table;
  std::vector<std::uint32_t> values;
  // Turns the colours into pixel values in order of first appearance: red, white, red gives the
  // table {red, white} and the values 0, 1, 0.
  for (const TRGBValue& c : colors) {
    if (bitCount <= 8) {
      auto found = std::find(table.begin(), table.end(), c);
      if (found == table.end()) {
        table.push_back(c);
        // The push_back may have moved the table's storage, which leaves the old iterator invalid,
        // so it is taken afresh from the end.
        found = table.end() - 1;
      }
      values.push_back(std::uint32_t(found - table.begin()));
    } else {
      values.push_back(Packed(bitCount, LayoutFor(bitCount), c));
    }
  }
  // An indexed picture has room for 2, 16 or 256 colours. A third colour at 1 bit throws here,
  // before it could become an index the pixels can't hold.
  if (bitCount <= 8 && table.size() > (std::size_t(1) << bitCount)) throw Exception("too many colours");
  for (std::size_t i = 0; i < table.size(); ++i) {
    dib->ColorTable()[i] = RGBQuad(BYTE(table[i][0]), BYTE(table[i][1]), BYTE(table[i][2]));
  }
  dib->SetSize(width, height, bitCount);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dib->SetPixel(x, y, values[std::size_t(y * width + x)]);
  }
  return dib;
}

// Walks the pixels in the order Picture takes them, so the result compares directly with the list
// a picture was built from. At 16 bits the channels may come back rounded.
std::vector<TRGBValue> Colors(TDIB& dib) {
  std::vector<TRGBValue> colors;
  for (int y = 0; y < dib.Height(); ++y) {
    for (int x = 0; x < dib.Width(); ++x) colors.push_back(ColorAt(dib, x, y));
  }
  return colors;
}

// Gives indices rather than colours up to 8 bits. Comparing these notices a changed index even
// where two table entries have the same colour.
std::vector<std::uint32_t> RawPixels(TDIB& dib) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < dib.Height(); ++y) {
    for (int x = 0; x < dib.Width(); ++x) pixels.push_back(dib.GetPixel(x, y));
  }
  return pixels;
}

// Colours that a picture of the bit count can hold: few for indexed ones.
std::vector<TRGBValue> RandomColors(int bitCount, int count, std::mt19937& random) {
  // A braced list is evaluated from left to right, so the three draws go to red, green and blue in
  // a fixed order, and a seed gives the same colours on each run.
  auto any = [&] { return TRGBValue{int(random() % 256), int(random() % 256), int(random() % 256)}; };
  std::vector<TRGBValue> palette;
  if (bitCount <= 8) {
    // Two colours for 1 bit and sixteen for both 4 and 8 bits, which stays within the limit
    // Picture enforces.
    for (int i = 0; i < (bitCount == 1 ? 2 : 16); ++i) palette.push_back(any());
  }
  std::vector<TRGBValue> colors;
  for (int i = 0; i < count; ++i) colors.push_back(palette.empty() ? any() : palette[random() % palette.size()]);
  return colors;
}

// The grey ramp the effects give indexed results: 2^bits greys from black
// to white, every other entry zero.
void ExpectGreyRamp(TDIB& dib, int bitCount, const std::string& what) {
  const int count = 1 << bitCount;
  for (int i = 0; i < 256; ++i) {
    // The division spreads the greys over the full range: 0 and 255 at 1 bit, steps of 17 at 4
    // bits, and i itself at 8 bits.
    const BYTE grey = i < count ? BYTE(i * 255 / (count - 1)) : 0;
    const RGBQUAD& q = dib.ColorTable()[std::size_t(i)];
    // A failing ASSERT leaves this helper but not the test that called it; the test goes on with
    // its next statement.
    ASSERT_EQ((TRGBValue{q.rgbRed, q.rgbGreen, q.rgbBlue}), (TRGBValue{grey, grey, grey})) << what << ", entry " << i;
  }
}

// The blur as stated: the average of the source pixels within `radius`
// rows and columns, clipped to the image; as a grey up to 8 bits.
std::vector<std::uint32_t> ExpectedBlur(const std::vector<TRGBValue>& source, int width, int height,
                                        std::int64_t radius, int bitCount, const TDIBPixelFormat& format) {
  std::vector<std::uint32_t> result;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // 64-bit sums, so that the expected values can't overflow themselves.
      std::int64_t sum[3] = {}, n = 0;
      for (int sy = 0; sy < height; ++sy) {
        for (int sx = 0; sx < width; ++sx) {
          // Going over the whole source and skipping what is too far away does the clipping by
          // itself: a pixel outside the image is never visited, and n counts just the pixels
          // added. Corner pixels at radius 1 thus divide by 4. The radius is expected to be
          // non-negative here.
          if (std::abs(sx - x) > radius || std::abs(sy - y) > radius) continue;
          for (int c = 0; c < 3; ++c) sum[c] += source[std::size_t(sy * width + sx)][c];
          ++n;
        }
      }
      // The grey comes from the full sums and not from the truncated channel averages, which can
      // differ: sums of 5, 5 and 3 over 2 pixels give 13 / 2 / 3 = 2, while the averages 2, 2 and
      // 1 would give 1.
      const std::uint32_t grey = std::uint32_t((sum[0] + sum[1] + sum[2]) / n / 3);
      const TRGBValue average{int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
      // The grey is cut to the index of the ramp entry: an average of 200 is index 1 at 1 bit, 12
      // at 4 bits (a ramp grey of 204) and 200 at 8 bits. Deeper images keep the three averages
      // apart.
      switch (bitCount) {
        case 1: result.push_back(grey > 127); break;
        case 4: result.push_back(grey >> 4); break;
        case 8: result.push_back(grey); break;
        default: result.push_back(Packed(bitCount, format, average)); break;
      }
    }
  }
  return result;
}

// Blur

TEST_F(DIBEffects, BlurAveragesTheClippedBoxAroundEveryPixel) {
  // A single white pixel in the middle of a 3 x 3 image lies within radius 1 of all nine pixels,
  // so a result shows directly how many pixels its box was divided by.
  std::vector<TRGBValue> dot(9, kBlack);
  dot[4] = kWhite;
  // The sign of the radius must not matter.
  for (int radius : {1, -1}) {
    TOwned<TDIB> dib = Picture(24, 3, 3, dot);
    dib->Blur(24, radius);
    ASSERT_EQ(dib->BitCount(), 24);
    // 255 over 9 at the centre, over 4 at the corners, over 6 at the edges.
    const int expected[3][3] = {{63, 42, 63}, {42, 28, 42}, {63, 42, 63}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const int v = expected[y][x];
        EXPECT_EQ(ColorAt(*dib, x, y), (TRGBValue{v, v, v})) << "radius " << radius << " at " << x << ", " << y;
      }
    }
  }
}

TEST_F(DIBEffects, BlurOfEverySourceIntoEveryBitCountMatchesTheBoxAverage) {
  const int width = 6, height = 5;
  // A fixed seed keeps a failure repeatable.
  std::mt19937 random(11);
  for (int sourceBits : {1, 4, 8, 16, 24, 32}) {
    const std::vector<TRGBValue> colors = RandomColors(sourceBits, width * height, random);
    for (int bitCount : {1, 4, 8, 16, 24, 32}) {
      // On a 6 x 5 image radius 50 covers everything from any pixel, while 1, 2 and -3 leave boxes
      // that are partly clipped.
      for (std::int32_t radius : {1, 2, -3, 50}) {
        TOwned<TDIB> dib = Picture(sourceBits, width, height, colors);
        const std::vector<TRGBValue> source = Colors(*dib);  // as the source holds them (16 bits round)
        // 5-5-5 for the result, where Picture used 5-6-5 for a 16-bit source. The blur therefore
        // has to read with the layout of the old image and write with the one that was set, and
        // mixing them up shows.
        const TDIBPixelFormat format = bitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
        dib->SetPixelFormat(format);
        dib->Blur(bitCount, radius);
        const std::string what =
            std::to_string(sourceBits) + " to " + std::to_string(bitCount) + " bits, radius " + std::to_string(radius);
        ASSERT_EQ(dib->BitCount(), bitCount) << what;
        ASSERT_EQ(dib->Width(), width);
        ASSERT_EQ(dib->Height(), height);
        // ExpectedBlur compares distances with the radius, so it gets the absolute value; -3 has
        // to act like 3.
        EXPECT_EQ(RawPixels(*dib), ExpectedBlur(source, width, height, std::abs(radius), bitCount, format)) << what;
        if (bitCount <= 8) ExpectGreyRamp(*dib, bitCount, what);
        // The layout is checked where it decides how a pixel is packed. Indexed results are
        // described by the ramp, and 24-bit pixels are compared byte by byte through RawPixels.
        if (bitCount == 16 || bitCount == 32) {
          EXPECT_EQ(dib->NowPixelFormat(), format) << what;
        }
      }
    }
  }
}

TEST_F(DIBEffects, ARadiusBeyondTheImageAveragesTheWholeImageInto64BitSums) {
  // All white at 24 bits with a radius far past the image: 255 everywhere.
  TOwned<TDIB> white = Picture(24, 64, 64, std::vector<TRGBValue>(64 * 64, kWhite));
  // All boxes cover the full 64 x 64 pixels, so a sum is 4096 * 255 and the average 255 again.
  white->Blur(24, 2000);
  std::vector<TRGBValue> colors = Colors(*white);
  EXPECT_EQ(colors, std::vector<TRGBValue>(64 * 64, kWhite));

  // The largest radii of either sign, on a small picture.
  const std::vector<TRGBValue> source = {{10, 20, 30}, {40, 50, 60}, {70, 80, 91}, {100, 110, 255}, {0, 0, 7}, {1, 2, 3}};
  // The smallest 32-bit integer has no positive counterpart in 32 bits, so negating it there
  // overflows. Radius 3 already covers this 3 x 2 image, where pixels are at most 2 apart, and so
  // must give the same result as the two extremes.
  for (std::int32_t radius : {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 3}) {
    TOwned<TDIB> dib = Picture(24, 3, 2, source);
    dib->Blur(24, radius);
    // Sums 221, 262, 446 over 6 pixels.
    EXPECT_EQ(Colors(*dib), std::vector<TRGBValue>(6, TRGBValue({36, 43, 74}))) << radius;
  }

  // Sums past 32 bits: 9 million white pixels add up to 2.3e9 in each
  // channel and 6.9e9 for the grey.
  TOwned<TDIB> large = NewOwned<TDIB>();
  large->SetSize(3000, 3000, 24);
  // Rows of 3000 pixels take 9000 bytes, a multiple of 4, so there is no padding and filling the
  // bytes with 255 makes each pixel white.
  std::memset(large->PBits(), 255, std::size_t(large->Size()));
  // A channel sum of 2.295e9 is too big for a signed 32-bit integer, and the grey's 6.885e9 for an
  // unsigned one too. Blurring to 8 bits needs the grey.
  large->Blur(8, 100000);
  const std::uint8_t* p = large->PBitsReadOnly();
  // At 8 bits a row is 3000 bytes, again without padding, so each byte checked is a pixel index,
  // and 255 is the white end of the ramp.
  EXPECT_TRUE(std::all_of(p, p + large->Size(), [](std::uint8_t v) { return v == 255; }));
}

TEST_F(DIBEffects, TheOneBitGreyRampEndsInWhite) {
  TOwned<TDIB> dib = Picture(24, 2, 1, {kWhite, kBlack});
  // Both pixels lie in each other's box, so they get the same value.
  dib->Blur(1, 5);  // the average of both, 127: not above 127
  EXPECT_EQ(RawPixels(*dib), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(dib->ColorTable()[1], RGBQuad(255, 255, 255));
  // The palette handle is a second way to the same colours. Entry 1 has to be white there as well
  // as in the colour table.
  HPALETTE palette = dib->Palette();
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY entry{};
  ASSERT_EQ(GetPaletteEntries(palette, 1, 1, &entry), 1u);
  EXPECT_EQ(entry, (PALETTEENTRY{255, 255, 255, 0}));
  // One level more in the dark pixel, (255 + 1) / 2 = 128, tips the result over the threshold.
  TOwned<TDIB> bright = Picture(24, 2, 1, {kWhite, {1, 1, 1}});
  bright->Blur(1, 5);  // 128
  EXPECT_EQ(RawPixels(*bright), (std::vector<std::uint32_t>{1, 1}));
}

// Greyscale

TEST_F(DIBEffects, GreyscaleWeighsTheChannelsAndWritesEveryBitCount) {
  // Red 91, white 253 (not 255), green 102, blue 60, and a mix:
  // Trunc(71.76) + Trunc(40.2) + Trunc(11.96) = 122.
  const std::vector<TRGBValue> colors = {kRed, kWhite, kGreen, kBlue, kBlack, {200, 100, 50}};
  // Each channel is truncated before the three are added, which is why white ends at 91 + 102 + 60
  // = 253.
  const std::uint32_t greys[] = {91, 253, 102, 60, 0, 122};
  for (int bitCount : {1, 4, 8, 16, 24, 32}) {
    TOwned<TDIB> dib = Picture(24, 6, 1, colors);
    const TDIBPixelFormat format = bitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
    // Set after the 24-bit picture is made, so it applies to the result. At 16 bits it has to be a
    // layout that fits.
    dib->SetPixelFormat(format);
    dib->Greyscale(bitCount);
    ASSERT_EQ(dib->BitCount(), bitCount);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t g : greys) {
      // The mix's 122 becomes 0 at 1 bit, 7 at 4 bits and 122 at 8 bits; white's 253 becomes 1, 15
      // and 253. Deeper results repeat the grey in all three channels, rounded by the layout at 16
      // bits.
      switch (bitCount) {
        case 1: expected.push_back(g > 127); break;
        case 4: expected.push_back(g >> 4); break;
        case 8: expected.push_back(g); break;
        default: expected.push_back(Packed(bitCount, format, {int(g), int(g), int(g)})); break;
      }
    }
    EXPECT_EQ(RawPixels(*dib), expected) << bitCount << " bits";
    if (bitCount <= 8) ExpectGreyRamp(*dib, bitCount, std::to_string(bitCount) + " bits");
  }
}

TEST_F(DIBEffects, GreyscaleReadsEverySourceThroughItsColours) {
  for (int sourceBits : {1, 4, 8, 16, 24, 32}) {
    // Two colours are as many as a 1-bit picture can hold, which lets all the bit counts share one
    // expected result.
    TOwned<TDIB> dib = Picture(sourceBits, 3, 2, {kRed, kWhite, kRed, kWhite, kWhite, kRed});
    // The 16-bit source was made in 5-6-5, so setting 8-8-8 now must not change how its pixels are
    // read. Its full red also has to be widened towards 255: a plain 248 would give Trunc(88.98) =
    // 88 and not 91.
    dib->SetPixelFormat(MakeDIBPixelFormat(8, 8, 8));
    dib->Greyscale(8);
    EXPECT_EQ(RawPixels(*dib), (std::vector<std::uint32_t>{91, 253, 91, 253, 253, 91})) << sourceBits << " bits";
  }
}

// Mirror

TEST_F(DIBEffects, MirrorTurnsEveryBitCountInPlace) {
  struct TMode {
    bool X, Y;
  } modes[] = {{true, false}, {false, true}, {true, true}};
  // The widths include odd and even ones, and ones that end inside a byte: 9 and 10 pixels at 1
  // bit, 3 and 9 at 4 bits. There the turn has to move pixels across byte borders and leave the
  // padding bits out.
  const int sizes[][2] = {{3, 3}, {4, 2}, {10, 3}, {9, 4}};
  std::mt19937 random(5);
  for (int bitCount : {1, 4, 8, 16, 24, 32}) {
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that case.
    const std::uint32_t mask = bitCount == 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1;
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      std::vector<std::uint32_t> original;
      // Random raw values, not colours: a mirror moves pixels as they are, and this way all their
      // bits are compared, including those of a 32-bit pixel that no colour channel uses.
      for (int i = 0; i < w * h; ++i) original.push_back(std::uint32_t(random()) & mask);
      for (const TMode& mode : modes) {
        TOwned<TDIB> dib = NewOwned<TDIB>();
        dib->SetPixelFormat(LayoutFor(bitCount));
        dib->SetSize(w, h, bitCount);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) dib->SetPixel(x, y, original[std::size_t(y * w + x)]);
        }
        dib->Mirror(mode.X, mode.Y);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // The pixel that should arrive at (x, y) comes from the opposite column, row or both.
            // With a width of 3 and a turn in X, column 0 takes column 2 and column 1 keeps its
            // place.
            expected.push_back(original[std::size_t((mode.Y ? h - 1 - y : y) * w + (mode.X ? w - 1 - x : x))]);
          }
        }
        // A random picture could happen to be symmetrical, most easily at 1 bit, and then a mirror
        // that did nothing would pass. Changing the seed or the sizes may trip this.
        ASSERT_NE(expected, original) << "the fixture must show the turn";
        EXPECT_EQ(RawPixels(*dib), expected)
            << bitCount << " bits, " << w << " x " << h << (mode.X ? " X" : "") << (mode.Y ? " Y" : "");
      }
    }
  }
  TOwned<TDIB> dib = Picture(24, 2, 1, {kRed, kBlue});
  const std::uint8_t* before = dib->PBitsReadOnly();
  dib->Mirror(false, false);
  EXPECT_EQ(Colors(*dib), (std::vector<TRGBValue>{kRed, kBlue}));
  // The same address means that the image was not even replaced by an equal copy.
  EXPECT_EQ(dib->PBitsReadOnly(), before);
}

// Negative

TEST_F(DIBEffects, NegativeInvertsTheColourTableOfIndexedPictures) {
  for (int bitCount : {1, 4, 8}) {
    // The third colour repeats the first, so the table has two entries and the picture fits into 1
    // bit.
    TOwned<TDIB> dib = Picture(bitCount, 3, 1, {{10, 20, 30}, {200, 0, 255}, {10, 20, 30}});
    // A mark in the fourth byte of an entry, to see that the inversion touches the three colours
    // and leaves this byte alone.
    dib->ColorTable()[0].rgbReserved = 7;
    // The entry was changed after the image had been made, so the change is passed on before the
    // effect runs.
    dib->UpdatePalette();
    const std::vector<std::uint32_t> indices = RawPixels(*dib);
    dib->Negative();
    EXPECT_EQ(RawPixels(*dib), indices) << bitCount;
    // RGBQUAD holds blue first: {10, 20, 30} inverts to red 245, green 235, blue 225, which reads
    // 225, 235, 245 here, followed by the kept 7.
    EXPECT_EQ(dib->ColorTable()[0], (RGBQUAD{225, 235, 245, 7})) << bitCount;
    EXPECT_EQ(dib->ColorTable()[1], (RGBQUAD{0, 255, 55, 0})) << bitCount;
    // The image itself draws with the new table.
    TOwned<TDIB> copy = NewOwned<TDIB>();
    // The copy gets its colours by assignment, so they are right only if the inverted table went
    // into what is assigned and not just into the table that was edited.
    copy->Assign(dib.get());
    EXPECT_EQ(Colors(*copy), (std::vector<TRGBValue>{{245, 235, 225}, {55, 255, 0}, {245, 235, 225}})) << bitCount;
  }
}

TEST_F(DIBEffects, NegativeInvertsEveryByteOfDeeperPictures) {
  std::mt19937 random(3);
  for (int bitCount : {16, 24, 32}) {
    TOwned<TDIB> dib = Picture(bitCount, 3, 2, RandomColors(bitCount, 6, random));
    std::vector<std::uint8_t> bytes(dib->PBitsReadOnly(), dib->PBitsReadOnly() + dib->Size());
    // Rows are padded to 4 bytes: three pixels fill 6 of 8 bytes at 16 bits and 9 of 12 at 24
    // bits. At 32 bits there is no padding, and this is the last byte of the third pixel.
    const int last = dib->WidthBytes() - 1;  // a padding byte at 16 and 24 bits
    bytes[std::size_t(last)] = 0x5A;
    // The same value goes into the expected bytes and into the image, so the padding starts out
    // known and must come back as 0xA5.
    dib->PBits()[last] = 0x5A;
    dib->Negative();
    // The complement is computed as an int, so it has to be cut back to a byte.
    for (std::uint8_t& b : bytes) b = std::uint8_t(~b);
    EXPECT_EQ(std::vector<std::uint8_t>(dib->PBitsReadOnly(), dib->PBitsReadOnly() + dib->Size()), bytes) << bitCount;
  }
}

// All effects

struct TEffect {
  const char* Name;
  std::function<void(TDIB&)> Apply;
};

// One list for the tests that make the same demands on all effects. The three that take a bit
// count or directions get values that visibly change the small coloured pictures used with them.
// The list is built on first use and then shared.
const std::vector<TEffect>& Effects() {
  static const std::vector<TEffect> effects = {
      {"Blur", [](TDIB& d) { d.Blur(24, 1); }},
      {"Greyscale", [](TDIB& d) { d.Greyscale(24); }},
      {"Mirror", [](TDIB& d) { d.Mirror(true, true); }},
      {"Negative", [](TDIB& d) { d.Negative(); }},
  };
  return effects;
}

// A progress handler that records its calls and can interfere in two ways: it moves the virtual
// clock, as a slow handler would, or raises in the middle of an effect. Tests set the fields
// first, then attach Progress to a bitmap.
class TProgressLog : public TObject {
  QK_CLASS(TProgressLog, TObject)
public:
  struct TCall {
    TObject* Sender;
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    TRect R;
    std::string Msg;
  };
  std::vector<TCall> Calls;
  // The clock moves this far at each call once the percentage reaches From.
  std::uint64_t Advance = 0;
  // Compared with the percentage of all calls, not just the running ones. With 0 the starting call
  // already moves the clock.
  int AdvanceFrom = 0;
  // Raises EAbort at that running call (counted from 0); -1 never.
  int AbortAt = -1;

  void Progress(TObject* sender, TProgressStage stage, BYTE percent, bool redraw, const TRect& r,
                const std::string& msg) {
    // Recorded before anything else happens, so the call that aborts is in the log too.
    Calls.push_back({sender, stage, percent, redraw, r, msg});
    if (percent >= AdvanceFrom) AdvanceClock(Advance);
    // The current call is already in the list, hence the + 1: AbortAt 1 raises at the second
    // running call, when the list holds two. Other stages never raise, so the ending call gets
    // through.
    if (stage == psRunning && AbortAt >= 0 && Running().size() == std::size_t(AbortAt) + 1) Abort();
  }
  std::vector<TCall> Running() const {
    std::vector<TCall> running;
    for (const TCall& c : Calls) {
      if (c.Stage == psRunning) running.push_back(c);
    }
    return running;
  }
  std::vector<TProgressStage> Stages() const {
    std::vector<TProgressStage> stages;
    for (const TCall& c : Calls) stages.push_back(c.Stage);
    return stages;
  }

protected:
  ~TProgressLog() override = default;
};

TEST_F(DIBEffects, EffectsDoNothingOnAnEmptyBitmapAndLeaveSharersAlone) {
  for (const TEffect& effect : Effects()) {
    TOwned<TDIB> empty = NewOwned<TDIB>();
    TOwned<TProgressLog> log = NewOwned<TProgressLog>();
    // The handler is attached before the effect, so even a lone starting or ending call would be
    // logged.
    empty->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
    effect.Apply(*empty);
    EXPECT_TRUE(empty->Empty()) << effect.Name;
    // An effect asked for 24 bits must not give an empty bitmap that bit count.
    EXPECT_EQ(empty->BitCount(), 0) << effect.Name;
    EXPECT_TRUE(log->Calls.empty()) << effect.Name;

    // A bitmap sharing the image keeps the old picture.
    TOwned<TDIB> dib = Picture(24, 3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, {1, 2, 3}});
    TOwned<TDIB> other = NewOwned<TDIB>();
    // Assigning shares the image, so an effect that wrote into it in place would change this
    // bitmap as well.
    other->Assign(dib.get());
    const std::vector<TRGBValue> before = Colors(*other);
    effect.Apply(*dib);
    // Shows that the effect did something to this picture; otherwise the next check would prove
    // nothing.
    EXPECT_NE(Colors(*dib), before) << effect.Name;
    EXPECT_EQ(Colors(*other), before) << effect.Name;
  }
  // Radius 0 does nothing, not even change the bit count.
  TOwned<TDIB> dib = Picture(24, 3, 1, {kRed, kGreen, kBlue});
  TOwned<TProgressLog> log = NewOwned<TProgressLog>();
  dib->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
  // The bits keep their address if the blur returns before making a new image, even though it was
  // asked for 8 bits.
  const std::uint8_t* before = dib->PBitsReadOnly();
  dib->Blur(8, 0);
  EXPECT_EQ(dib->BitCount(), 24);
  EXPECT_EQ(dib->PBitsReadOnly(), before);
  EXPECT_EQ(Colors(*dib), (std::vector<TRGBValue>{kRed, kGreen, kBlue}));
  EXPECT_TRUE(log->Calls.empty());
}

// Progress

// The running calls of an effect working row by row, as the rule says: a
// call when the percentage changes or a redraw is due; the clock moves in
// the handler, and a redraw's time is taken after it.
std::vector<TProgressLog::TCall> ExpectedRunning(int width, int height, std::uint64_t advance, int advanceFrom) {
  std::vector<TProgressLog::TCall> calls;
  // Times count from the start of the effect. The real clock may begin anywhere, since just
  // differences are compared.
  std::uint64_t now = 0, redrawTime = 0;
  // The time spent in the starting call does count towards the first redraw, unlike the time spent
  // in a redraw's own handler.
  if (advanceFrom <= 0) now += advance;  // the starting call
  int lastPercent = 0, redrawnRow = 0;
  for (int y = 0; y < height; ++y) {
    // The report for row y comes before that row is done, so y rows are finished. The last
    // percentage is therefore below 100: row 299 of 300 gives 99.
    const int done = y;
    // Both limits are strict, so a redraw needs at least 201 ms and 33 rows. The first one must
    // also fall within the first third of the image; once there has been one, redrawnRow is no
    // longer 0 and later redraws are free of that limit.
    const bool redraw =
        now - redrawTime > 200 && done - redrawnRow > 32 && (done < height / 3 || redrawnRow != 0);
    const int percent = y * 100 / height;
    if (percent != lastPercent || redraw) {
      // The rectangle runs from the last redrawn row to the rows finished so far, also when no
      // redraw is due. The sender stays null because the comparison doesn't look at it.
      calls.push_back({nullptr, psRunning, percent, redraw, Rect(0, redrawnRow, width, done), ""});
      if (percent >= advanceFrom) now += advance;
      if (redraw) {  // the clock is read once the handler is done
        redrawnRow = done;
        // Taken after the clock has moved, so the handler's own time is left out of the wait for
        // the next redraw.
        redrawTime = now;
      }
      lastPercent = percent;
    }
  }
  return calls;
}

std::vector<TRect> Redraws(const std::vector<TProgressLog::TCall>& calls) {
  std::vector<TRect> redraws;
  for (const auto& call : calls) {
    if (call.Redraw) redraws.push_back(call.R);
  }
  return redraws;
}

TEST_F(DIBProgress, EffectsReportStartRowsAndEndWithRedrawsOnTheClock) {
  // The last field decides whether a first redraw comes in time. From 20% the clock first moves at
  // row 60 of 300 and row 61 brings the redraw; from 40% it first moves at row 120, past the limit
  // of row 100, and no redraw follows.
  struct {
    int Width, Height;
    std::uint64_t Advance;
    int AdvanceFrom;
  } cases[] = {
      {1, 300, 201, 0},   // a redraw every 33 rows
      {2, 300, 0, 0},     // time stands still: no redraws
      {1, 300, 100, 0},   // a redraw needs more than 200 ms
      {3, 1000, 201, 0},  // the percentage changes every 10 rows
      {1, 50, 201, 0},    // 33 rows lie beyond the first third: never
      {1, 300, 201, 40},  // time moves only past the first third: never
      {1, 300, 201, 20},  // time moves within the first third
      {1, 3000, 150, 0},  // the handler's time after a redraw does not count
  };
  // The effects that work row by row and so share one expected sequence. Mirror turns in X alone
  // here; turning rows over is tested separately with looser demands.
  struct {
    const char* Name;
    std::function<void(TDIB&)> Apply;
  } effects[] = {
      {"Blur", [](TDIB& d) { d.Blur(24, 1); }},
      {"Greyscale", [](TDIB& d) { d.Greyscale(24); }},
      {"Mirror", [](TDIB& d) { d.Mirror(true, false); }},
  };
  for (const auto& effect : effects) {
    for (const auto& c : cases) {
      TOwned<TDIB> dib = NewOwned<TDIB>();
      dib->SetSize(c.Width, c.Height, 24);
      TOwned<TProgressLog> log = NewOwned<TProgressLog>();
      log->Advance = c.Advance;
      log->AdvanceFrom = c.AdvanceFrom;
      dib->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
      // Restarted for each case at a time other than 0. An effect that took 0 as its starting time
      // would see 5000 ms gone by and redraw even where time stands still.
      UseVirtualClock(5000);
      effect.Apply(*dib);
      const std::string what = std::string(effect.Name) + " " + std::to_string(c.Width) + " x " +
                               std::to_string(c.Height) + ", " + std::to_string(c.Advance) + " ms from " +
                               std::to_string(c.AdvanceFrom) + "%";
      // Checked first because front and back below need calls to look at.
      ASSERT_GE(log->Calls.size(), 2u) << what;
      const TProgressLog::TCall& first = log->Calls.front();
      EXPECT_EQ(first.Stage, psStarting) << what;
      EXPECT_EQ(first.Sender, dib.get()) << what;
      EXPECT_EQ(first.Percent, 0) << what;
      EXPECT_EQ(first.R, Rect(0, 0, c.Width, c.Height)) << what;
      EXPECT_EQ(first.Msg, effect.Name) << what;
      const TProgressLog::TCall& last = log->Calls.back();
      EXPECT_EQ(last.Stage, psEnding) << what;
      EXPECT_EQ(last.Percent, 100) << what;
      EXPECT_TRUE(last.Redraw) << what;

      const std::vector<TProgressLog::TCall> expected = ExpectedRunning(c.Width, c.Height, c.Advance, c.AdvanceFrom);
      const std::vector<TProgressLog::TCall> running = log->Running();
      ASSERT_EQ(running.size(), expected.size()) << what;
      // Exactly one starting and one ending call around the running ones.
      ASSERT_EQ(running.size() + 2, log->Calls.size()) << what;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(running[i].Percent, expected[i].Percent) << what << ", call " << i;
        EXPECT_EQ(running[i].Redraw, expected[i].Redraw) << what << ", call " << i;
        EXPECT_EQ(running[i].R, expected[i].R) << what << ", call " << i;
      }
      const std::vector<TRect> redraws = Redraws(running);
      if (c.Width == 1 && c.Height == 300 && c.Advance == 201 && c.AdvanceFrom == 0) {
        ASSERT_GE(redraws.size(), 2u) << what;
        EXPECT_EQ(redraws[0], Rect(0, 0, 1, 33)) << what;
        EXPECT_EQ(redraws[1], Rect(0, 33, 1, 66)) << what;
      }
      if (c.Height == 3000) {
        // A call every 30 rows and at each redraw, 150 ms in each handler: a
        // redraw at row 33; the 150 ms of its own handler do not count, so
        // the next one is due at row 91 (counting them would give 66).
        ASSERT_GE(redraws.size(), 2u) << what;
        EXPECT_EQ(redraws[0], Rect(0, 0, 1, 33)) << what;
        EXPECT_EQ(redraws[1], Rect(0, 33, 1, 91)) << what;
      }
    }
  }
}

TEST_F(DIBProgress, MirroringRowsReportsRisingPercentages) {
  // Turning rows, alone or together with the columns. The test asks for strictly rising
  // percentages between 0 and 100 and doesn't fix the rows at which they come.
  for (bool both : {false, true}) {
    TOwned<TDIB> dib = NewOwned<TDIB>();
    // An odd number of rows leaves a middle one without a partner to change places with.
    dib->SetSize(2, 301, 8);
    TOwned<TProgressLog> log = NewOwned<TProgressLog>();
    dib->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
    dib->Mirror(both, true);
    ASSERT_GE(log->Calls.size(), 3u);
    EXPECT_EQ(log->Calls.front().Stage, psStarting);
    EXPECT_EQ(log->Calls.front().Msg, "Mirror");
    EXPECT_EQ(log->Calls.back().Stage, psEnding);
    EXPECT_EQ(log->Calls.back().Percent, 100);
    int previous = 0;
    for (const auto& call : log->Running()) {
      EXPECT_GT(call.Percent, previous);
      EXPECT_LT(call.Percent, 100);
      previous = call.Percent;
    }
  }
}

TEST_F(DIBProgress, AFailingEffectStillEndsItsProgressAndKeepsThePicture) {
  const std::vector<TRGBValue> colors = {kRed, kGreen, kBlue, kWhite, kBlack, {1, 2, 3}};
  struct {
    const char* What;
    std::function<void(TDIB&)> Apply;
    // Message is the exact text of the exception, and Stages the calls that must have been logged
    // when it arrives. An empty list means that the effect failed before it started reporting.
    std::string Message;
    std::vector<TProgressStage> Stages;
  } cases[] = {
      // Greyscale makes its image before it starts reporting.
      {"Greyscale(16) in 8-8-8", [](TDIB& d) { d.Greyscale(16); }, "PixelFormat in invalid", {}},
      {"Blur(16) in 8-8-8", [](TDIB& d) { d.Blur(16, 1); }, "PixelFormat in invalid", {psStarting, psEnding}},
      {"Blur(2)", [](TDIB& d) { d.Blur(2, 1); }, "Bitcount in invalid (2)", {psStarting, psEnding}},
  };
  for (const auto& c : cases) {
    // A 24-bit picture has 8-8-8 set, which is the layout the two 16-bit requests fail on.
    TOwned<TDIB> dib = Picture(24, 3, 2, colors);
    TOwned<TProgressLog> log = NewOwned<TProgressLog>();
    dib->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
    try {
      c.Apply(*dib);
      ADD_FAILURE() << c.What << ": no exception";
    } catch (const EInvalidGraphicOperation& e) {
      EXPECT_EQ(e.Message, c.Message) << c.What;
    }
    // What was started must be ended even when an exception leaves the effect; the picture checked
    // below must be the old one in bit count and colours.
    EXPECT_EQ(log->Stages(), c.Stages) << c.What;
    EXPECT_EQ(dib->BitCount(), 24) << c.What;
    EXPECT_EQ(Colors(*dib), colors) << c.What;
  }

  // A handler that raises while the effect runs: the end still comes.
  for (const auto& effect : Effects()) {
    if (std::string(effect.Name) == "Negative") continue;  // no progress
    TOwned<TDIB> dib = NewOwned<TDIB>();
    // 200 rows give a new percentage every second row, so there are more than enough running calls
    // to reach the one that raises.
    dib->SetSize(4, 200, 24);
    TOwned<TProgressLog> log = NewOwned<TProgressLog>();
    log->AbortAt = 1;
    dib->SetOnProgress(Method<&TProgressLog::Progress>(log.get()));
    EXPECT_THROW(effect.Apply(*dib), EAbort) << effect.Name;
    // The second running call is the one that raises, and nothing but the ending follows it.
    EXPECT_EQ(log->Stages(), (std::vector<TProgressStage>{psStarting, psRunning, psRunning, psEnding})) << effect.Name;
  }
}

// The bitmap component

std::string AsText(TStream* binary) {
  // Rewound before the conversion, because writing left the position at the end, and again after
  // it, so the caller can still read the component from the same stream.
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>(std::string());
  ObjectBinaryToText(binary, text.get());
  binary->SetPosition(0);
  return text->DataString();
}

template <class T>
TOwned<T> ReadBack(TStream* binary) {
  // With no instance given, the stream creates the component from its class name, so the class
  // must be registered before this is called. The new component belongs to the caller.
  binary->SetPosition(0);
  return TOwned<T>(As<T>(binary->ReadComponent(nullptr)));
}

void ExpectSamePicture(TDIB& actual, TDIB& expected, const std::string& what) {
  // Bit count and size first: without them, equal pixel lists could come from pictures of
  // different shape. A failure here ends the helper, not the calling test.
  ASSERT_EQ(actual.BitCount(), expected.BitCount()) << what;
  ASSERT_EQ(actual.Width(), expected.Width()) << what;
  ASSERT_EQ(actual.Height(), expected.Height()) << what;
  EXPECT_EQ(RawPixels(actual), RawPixels(expected)) << what;
  EXPECT_EQ(actual.NowPixelFormat(), expected.NowPixelFormat()) << what;
  // Compares as many entries as the expected picture's palette has, and no entries beyond them.
  for (int i = 0; i < expected.PaletteCount(); ++i) {
    ASSERT_EQ(actual.ColorTable()[std::size_t(i)], expected.ColorTable()[std::size_t(i)]) << what << ", entry " << i;
  }
}

TEST_F(QKDIBComponent, ThePublishedBitmapSharesTheAssignedImage) {
  TOwned<TQKDIB> component = NewOwned<TQKDIB>(nullptr);
  TOwned<TDIB> source = Picture(24, 2, 1, {kRed, kBlue});
  const TPropInfo* prop = GetPropInfo(ClassOf<TQKDIB>(), "DIB");
  ASSERT_NE(prop, nullptr);
  // Goes through the published property, as a stream or a property editor would.
  SetObjectProp(component.get(), prop, source.get());
  EXPECT_EQ(GetObjectProp(component.get(), prop), component->DIB());
  EXPECT_NE(component->DIB(), source.get());  // its own bitmap ...
  EXPECT_EQ(component->DIB()->PBitsReadOnly(), source->PBitsReadOnly());  // ... with the same image
  // Writing to the source must give it an image of its own. The component keeps the red pixel.
  source->SetPixel(0, 0, 0);
  EXPECT_EQ(Colors(*component->DIB()), (std::vector<TRGBValue>{kRed, kBlue}));
}

TEST_F(QKDIBComponent, BitmapsOfEveryBitCountComeBackFromAComponentStream) {
  // Reading back creates the component by name and needs this. It is taken back at the end so that
  // other tests don't find the class registered.
  RegisterClass(ClassOf<TQKDIB>());
  std::mt19937 random(9);
  for (int bitCount : {1, 4, 8, 16, 24, 32}) {
    TOwned<TQKDIB> component = NewOwned<TQKDIB>(nullptr);
    component->SetName("Bitmap");
    TOwned<TDIB> source = Picture(bitCount, 5, 3, RandomColors(bitCount, 15, random));
    component->SetDIB(source.get());
    TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
    binary->WriteComponent(component.get());
    // The bitmap is written as binary data named Data beneath the DIB property.
    EXPECT_NE(AsText(binary.get()).find("DIB.Data = {"), std::string::npos) << bitCount;
    TOwned<TQKDIB> back = ReadBack<TQKDIB>(binary.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Name(), "Bitmap");
    ExpectSamePicture(*back->DIB(), *source, std::to_string(bitCount) + " bits");
  }
  TOwned<TQKDIB> empty = NewOwned<TQKDIB>(nullptr);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(empty.get());
  // An empty bitmap writes nothing at all, and reading such a stream has to give an empty bitmap
  // again.
  EXPECT_EQ(AsText(binary.get()).find("DIB."), std::string::npos) << AsText(binary.get());
  EXPECT_TRUE(ReadBack<TQKDIB>(binary.get())->DIB()->Empty());
  UnRegisterClass(ClassOf<TQKDIB>());
}

TEST_F(QKDIBComponent, AWholeBitmapFileInATextFormIsReadAndWrittenBackAsData) {
  TOwned<TDIB> source = Picture(8, 3, 2, {kRed, kGreen, kBlue, kWhite, kBlack, {9, 8, 7}});
  TOwned<TMemoryStream> file = NewOwned<TMemoryStream>();
  // The stream receives the bitmap in its file form, and those bytes are spelled out below as they
  // would stand in a form's text.
  source->SaveToStream(file.get());
  std::string hex;
  const auto* bytes = static_cast<const std::uint8_t*>(file->Memory());
  for (std::int64_t i = 0; i < file->Size(); ++i) {
    // High half of the byte first, then the low half: 0x4D becomes "4D". After 32 bytes a new line
    // starts, as the text form allows within braces.
    hex += "0123456789ABCDEF"[bytes[i] >> 4];
    hex += "0123456789ABCDEF"[bytes[i] & 15];
    if (i % 32 == 31) hex += "\n      ";
  }
  // The data is named DIB here, while the component writes it as Data. Reading has to accept this
  // name as well.
  const std::string text = "object Bitmap: TQKDIB\n  DIB.DIB = {\n      " + hex + "}\nend\n";
  RegisterClass(ClassOf<TQKDIB>());
  TOwned<TStringStream> textStream = NewOwned<TStringStream>(text);
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(textStream.get(), binary.get());
  TOwned<TQKDIB> read = ReadBack<TQKDIB>(binary.get());
  ExpectSamePicture(*read->DIB(), *source, "from the file");

  TOwned<TMemoryStream> written = NewOwned<TMemoryStream>();
  written->WriteComponent(read.get());
  const std::string back = AsText(written.get());
  EXPECT_NE(back.find("DIB.Data = {"), std::string::npos) << back;
  // The name accepted for reading must not be written again.
  EXPECT_EQ(back.find("DIB.DIB"), std::string::npos) << back;
  UnRegisterClass(ClassOf<TQKDIB>());
}

// The paint box

TEST_F(QKPaintBox, PublishesItsSettingsAndAlwaysWritesTheViewSize) {
  TOwned<TQKPaintBox> box = NewOwned<TQKPaintBox>(nullptr);
  EXPECT_EQ(box->Width(), 105);
  EXPECT_EQ(box->Height(), 105);
  for (const char* name : {"Align", "AutoStretch", "Center", "DIB", "Enabled", "KeepAspect", "Stretch", "ViewHeight",
                           "ViewWidth", "Visible", "OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"}) {
    EXPECT_NE(GetPropInfo(ClassOf<TQKPaintBox>(), name), nullptr) << name;
  }
  box->SetName("Box");
  TOwned<TMemoryStream> plain = NewOwned<TMemoryStream>();
  plain->WriteComponent(box.get());
  const std::string text = AsText(plain.get());
  // Both view sizes are 0 on a new box and still appear in the text, whereas an Align that was
  // never set is left out.
  EXPECT_NE(text.find("ViewWidth = 0"), std::string::npos) << text;
  EXPECT_NE(text.find("ViewHeight = 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("Align = "), std::string::npos) << text;
  EXPECT_EQ(text.find("DIB."), std::string::npos) << text;

  // Settings and the bitmap come back.
  TOwned<TDIB> picture = Picture(8, 2, 2, {kRed, kGreen, kBlue, kWhite});
  box->SetDIB(picture.get());
  box->SetAlign(alTop);
  box->SetStretch(true);
  box->SetKeepAspect(true);
  box->SetCenter(true);
  box->SetAutoStretch(true);
  box->SetViewWidth(40);
  box->SetViewHeight(30);
  TOwned<TMemoryStream> set = NewOwned<TMemoryStream>();
  // Written after all the settings differ from those of a new box, so a value that fails to be
  // stored or read shows up in the copy.
  set->WriteComponent(box.get());
  EXPECT_NE(AsText(set.get()).find("Align = alTop"), std::string::npos) << AsText(set.get());
  RegisterClass(ClassOf<TQKPaintBox>());
  TOwned<TQKPaintBox> back = ReadBack<TQKPaintBox>(set.get());
  UnRegisterClass(ClassOf<TQKPaintBox>());
  EXPECT_EQ(back->Align(), alTop);
  EXPECT_TRUE(back->Stretch() && back->KeepAspect() && back->Center() && back->AutoStretch());
  EXPECT_EQ(back->ViewWidth(), 40);
  EXPECT_EQ(back->ViewHeight(), 30);
  ExpectSamePicture(*back->DIB(), *picture, "the paint box's bitmap");

  // Negative view sizes are taken as 0.
  box->SetViewWidth(-5);
  box->SetViewHeight(-1);
  EXPECT_EQ(box->ViewWidth(), 0);
  EXPECT_EQ(box->ViewHeight(), 0);
}

TEST_F(QKPaintBox, ThePictureRectanglePlacesTheBitmapInTheClient) {
  // ViewW and ViewH replace the bitmap's width and height where they are not 0, each by itself.
  // Centring halves the free space and drops the fraction towards zero: (100 - 21) / 2 is 39, and
  // a bitmap too wide by 7 starts at -3, not -4. Auto-stretch shrinks 400 x 300 into 200 x 200 by
  // the smaller scale, 0.5, to 200 x 150.
  struct {
    const char* What;
    int ClientW, ClientH, DibW, DibH;
    bool Center, AutoStretch, Stretch, KeepAspect;
    int ViewW, ViewH;
    TRect Expected;
  } cases[] = {
      {"plain", 100, 100, 30, 20, false, false, false, false, 0, 0, Rect(0, 0, 30, 20)},
      {"plain and larger", 100, 100, 130, 120, false, false, false, false, 0, 0, Rect(0, 0, 130, 120)},
      {"centred", 100, 100, 30, 21, true, false, false, false, 0, 0, Rect(35, 39, 65, 60)},
      {"centred and larger", 100, 100, 107, 109, true, false, false, false, 0, 0, Rect(-3, -4, 104, 105)},
      {"auto-stretched", 200, 200, 400, 300, false, true, false, false, 0, 0, Rect(0, 0, 200, 150)},
      {"auto-stretched and centred", 200, 200, 400, 300, true, true, false, false, 0, 0, Rect(0, 25, 200, 175)},
      {"auto-stretch never enlarges", 200, 200, 50, 40, false, true, false, false, 0, 0, Rect(0, 0, 50, 40)},
      {"auto-stretch of a tall picture (12.5)", 200, 100, 50, 400, false, true, false, false, 0, 0, Rect(0, 0, 12, 100)},
      {"view size auto-stretched", 100, 100, 30, 20, false, true, false, false, 200, 150, Rect(0, 0, 100, 75)},
      {"view size as it is", 100, 100, 30, 20, false, false, false, false, 200, 150, Rect(0, 0, 200, 150)},
      {"view width alone", 100, 100, 30, 20, false, false, false, false, 60, 0, Rect(0, 0, 60, 20)},
      {"view height alone", 100, 100, 30, 20, true, false, false, false, 0, 50, Rect(35, 25, 65, 75)},
      {"stretched", 100, 80, 30, 20, false, false, true, false, 0, 0, Rect(0, 0, 100, 80)},
      {"stretched keeping the aspect up", 200, 200, 50, 25, false, false, true, true, 0, 0, Rect(0, 0, 200, 100)},
      {"stretched keeping the aspect, centred", 200, 200, 50, 25, true, false, true, true, 0, 0,
       Rect(0, 50, 200, 150)},
      {"stretched keeping the aspect down", 200, 200, 400, 100, false, false, true, true, 0, 0, Rect(0, 0, 200, 50)},
      // A scale of exactly 0.5: 2.5 rounds to 2, 3.5 to 4.
      {"half of 5", 100, 4, 5, 8, false, true, false, false, 0, 0, Rect(0, 0, 2, 4)},
      {"half of 7", 100, 4, 7, 8, false, true, false, false, 0, 0, Rect(0, 0, 4, 4)},
      {"half of 5 stretched", 100, 4, 5, 8, false, false, true, true, 0, 0, Rect(0, 0, 2, 4)},
  };
  for (const auto& c : cases) {
    TOwned<TQKPaintBox> box = NewOwned<TQKPaintBox>(nullptr);
    box->SetBounds(0, 0, c.ClientW, c.ClientH);
    // Sizes the box's own bitmap directly. Its content plays no part in where it is placed.
    box->DIB()->SetSize(c.DibW, c.DibH, 8);
    box->SetCenter(c.Center);
    box->SetAutoStretch(c.AutoStretch);
    box->SetStretch(c.Stretch);
    box->SetKeepAspect(c.KeepAspect);
    box->SetViewWidth(c.ViewW);
    box->SetViewHeight(c.ViewH);
    EXPECT_EQ(box->PictureRect(), c.Expected) << c.What;
  }
}

// A shown form with paint boxes on it.
class QKPaintBoxOnForm : public DIBFixture {
protected:
  void SetUp() override {
    // First, because the form needs the host and the units that the base fixture sets up.
    DIBFixture::SetUp();
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetCaption("Boxes");
    FForm->SetBounds(0, 0, 120, 80);
    FForm->SetColor(clBlack);
    FBox = New<TQKPaintBox>(FForm);
    FBox->SetBounds(10, 10, 40, 20);
    FBox->SetParent(FForm);
    FForm->Show();
    // Handles the messages left from showing the form, so a test starts with the first painting
    // done.
    Application->ProcessMessages();
  }
  // Finds the window by its caption, so no other window may be called "Boxes". Gives null when the
  // form has no window, which the caller has to check.
  const THeadlessHost::TWindowState* Shown() {
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == "Boxes") return HeadlessHost().Window(window);
    }
    return nullptr;
  }
  TForm* FForm = nullptr;
  // Created with the form as its owner, and the form with Application as its own, so the fixture
  // doesn't free either.
  TQKPaintBox* FBox = nullptr;
};

TEST_F(QKPaintBoxOnForm, PaintsTheBitmapStretchedOrCentredIntoTheFormsPicture) {
  TOwned<TDIB> picture = Picture(24, 2, 2, {kRed, kGreen, kBlue, kWhite});
  FBox->SetDIB(picture.get());
  FBox->SetStretch(true);
  TQKPaintBox* centred = New<TQKPaintBox>(FForm);
  centred->SetBounds(60, 10, 10, 10);
  centred->SetParent(FForm);
  TOwned<TDIB> small = Picture(8, 2, 1, {kBlue, kGreen});
  centred->SetDIB(small.get());
  centred->SetCenter(true);
  // Painting waits for messages, so the pixels are up to date once these are handled.
  Application->ProcessMessages();

  const THeadlessHost::TWindowState* shown = Shown();
  ASSERT_NE(shown, nullptr);
  ASSERT_GT(shown->Presents, 0);
  // The window's pixels lie row by row with red highest, 0xRRGGBB, the other way round from what
  // GetPixel gives for a 24-bit bitmap.
  auto at = [&](int x, int y) { return shown->Pixels[std::size_t(y * shown->Width + x)]; };
  // 2 x 2 onto 40 x 20 at (10, 10): quarters of 20 x 10.
  EXPECT_EQ(at(10, 10), 0xFF0000u);
  EXPECT_EQ(at(29, 19), 0xFF0000u);
  EXPECT_EQ(at(30, 10), 0x00FF00u);
  EXPECT_EQ(at(49, 19), 0x00FF00u);
  EXPECT_EQ(at(10, 20), 0x0000FFu);
  EXPECT_EQ(at(49, 29), 0xFFFFFFu);
  EXPECT_EQ(at(50, 10), 0x000000u);  // beside the box: the form's colour
  EXPECT_EQ(at(10, 30), 0x000000u);
  // 2 x 1 centred in 10 x 10 at (60, 10): at (64, 14).
  EXPECT_EQ(at(64, 14), 0x0000FFu);
  EXPECT_EQ(at(65, 14), 0x00FF00u);
  // The neighbours to the left and below keep the form's black: the box paints its bitmap and not
  // the rest of its area.
  EXPECT_EQ(at(63, 14), 0x000000u);
  EXPECT_EQ(at(64, 15), 0x000000u);
}

TEST_F(QKPaintBoxOnForm, SettersInvalidateOnlyOnAChange) {
  HWND form = FForm->Handle();
  struct {
    const char* What;
    // Same sets the value a new box already has, Changed a different one. For ViewWidth it passes
    // -3, which counts as 0 and therefore as no change.
    std::function<void()> Same, Changed;
  } setters[] = {
      {"AutoStretch", [&] { FBox->SetAutoStretch(false); }, [&] { FBox->SetAutoStretch(true); }},
      {"Center", [&] { FBox->SetCenter(false); }, [&] { FBox->SetCenter(true); }},
      {"KeepAspect", [&] { FBox->SetKeepAspect(false); }, [&] { FBox->SetKeepAspect(true); }},
      {"Stretch", [&] { FBox->SetStretch(false); }, [&] { FBox->SetStretch(true); }},
      {"ViewWidth", [&] { FBox->SetViewWidth(-3); }, [&] { FBox->SetViewWidth(3); }},
      {"ViewHeight", [&] { FBox->SetViewHeight(0); }, [&] { FBox->SetViewHeight(3); }},
  };
  for (const auto& s : setters) {
    // Empties the update region, which still holds what the previous setter invalidated; without
    // this the check after Same would fail from the second setter on.
    ValidateRect(form, nullptr);
    RECT update{};
    s.Same();
    EXPECT_FALSE(GetUpdateRect(form, &update, FALSE)) << s.What;
    s.Changed();
    EXPECT_TRUE(GetUpdateRect(form, &update, FALSE)) << s.What;
    // The whole box is invalidated, in the form's coordinates: left 10, top 10, 40 wide and 20
    // high. This holds even with the empty bitmap the box has here.
    EXPECT_EQ(update, Bounds(10, 10, 40, 20)) << s.What;
  }
}

}  // namespace dib_effects_test
