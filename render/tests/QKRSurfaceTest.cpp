#include "render/QKRSurface.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/directx/ddraw/tests/DDrawTestFixture.h"

namespace {

bool operator==(const TQKR_Channel& a, const TQKR_Channel& b) {
  return a.Mask == b.Mask && a.BitCount == b.BitCount && a.RightShift == b.RightShift && a.LeftShift == b.LeftShift;
}

std::string Show(const TQKR_Channel& c) {
  return "{" + std::to_string(c.Mask) + ", " + std::to_string(c.BitCount) + ", " + std::to_string(c.RightShift) +
         ", " + std::to_string(c.LeftShift) + "}";
}

// The 8-bit value a colour channel gives for a pixel value.
std::uint32_t Decode(const TQKR_Channel& c, std::uint32_t pixel) {
  return (pixel & c.Mask) >> c.RightShift << c.LeftShift;
}

// An empty colour channel: no bits, lowest bit taken as 31.
constexpr TQKR_Channel kEmpty{0, 0, 23, 0};

// A record whose every byte is 0xCD, to show what a call writes or leaves.
TQKR_Surface Garbage() {
  TQKR_Surface s;
  std::memset(&s, 0xCD, sizeof s);
  return s;
}

bool SameBytes(const TQKR_Surface& a, const TQKR_Surface& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------
// Channels from masks.

struct TRGBCase {
  const char* Name;
  std::uint32_t Masks[4];  // red, green, blue, alpha
  TQKR_Channel Channels[4];
};

const TRGBCase kRGBCases[] = {
    {"5-5-5", {0x7C00, 0x03E0, 0x001F, 0}, {{0x7C00, 5, 7, 0}, {0x03E0, 5, 2, 0}, {0x001F, 5, 0, 3}, kEmpty}},
    {"5-6-5", {0xF800, 0x07E0, 0x001F, 0}, {{0xF800, 5, 8, 0}, {0x07E0, 6, 3, 0}, {0x001F, 5, 0, 3}, kEmpty}},
    {"8-8-8", {0xFF0000, 0xFF00, 0xFF, 0}, {{0xFF0000, 8, 16, 0}, {0xFF00, 8, 8, 0}, {0xFF, 8, 0, 0}, kEmpty}},
    {"8-8-8-8",
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
     {{0xFF0000, 8, 16, 0}, {0xFF00, 8, 8, 0}, {0xFF, 8, 0, 0}, {0xFF000000, 8, 24, 0}}},
    {"4-4-4-4",
     {0x0F00, 0x00F0, 0x000F, 0xF000},
     {{0x0F00, 4, 4, 0}, {0x00F0, 4, 0, 0}, {0x000F, 4, 0, 4}, {0xF000, 4, 8, 0}}},
    {"1-5-5-5 alpha",
     {0x7C00, 0x03E0, 0x001F, 0x8000},
     {{0x7C00, 5, 7, 0}, {0x03E0, 5, 2, 0}, {0x001F, 5, 0, 3}, {0x8000, 1, 8, 0}}},
    {"zero masks", {0, 0, 0, 0}, {kEmpty, kEmpty, kEmpty, kEmpty}},
    // Wider than 8 bits: the top 8 bits are kept.
    {"10-10-10-2",
     {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
     {{0x3FF00000, 10, 22, 0}, {0x000FFC00, 10, 12, 0}, {0x000003FF, 10, 2, 0}, {0xC0000000, 2, 24, 0}}},
    // A channel with gaps counts its set bits, measured from its lowest one.
    {"gaps", {0x0A0, 0x101, 0, 0x5000}, {{0x0A0, 2, 0, 1}, {0x101, 2, 0, 6}, kEmpty, {0x5000, 2, 6, 0}}},
    // Bit 31 alone, and all 32 bits: the top bit lands on bit 7 here too.
    {"bit 31 and all bits",
     {0x80000000, 0xFFFFFFFF, 1, 0},
     {{0x80000000, 1, 24, 0}, {0xFFFFFFFF, 32, 24, 0}, {1, 1, 0, 7}, kEmpty}},
};

TEST(QKRSurfaceChannels, RGBChannelsFromMasks) {
  for (const TRGBCase& c : kRGBCases) {
    SCOPED_TRACE(c.Name);
    TQKR_Surface s = Garbage();
    qkrMakeRGBSurface(s, 4, 4, 32, nullptr, 16, c.Masks[0], c.Masks[1], c.Masks[2], c.Masks[3]);
    EXPECT_EQ(s.ColorType, QKR_COLORTYPE_RGB);
    const TQKR_Channel got[4] = {s.RedChannel, s.GreenChannel, s.BlueChannel, s.AlphaChannel};
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(got[k] == c.Channels[k]) << "channel " << k << ": " << Show(got[k]) << " not " << Show(c.Channels[k]);
    }
  }
}

// A contiguous channel of up to 8 bits puts its top bit on bit 7 and leaves
// the freed low bits zero: all ones decode to 256 - 2^(8 - bits).
TEST(QKRSurfaceChannels, FullChannelDecodesWithTopBitOnBit7) {
  for (const TRGBCase& c : kRGBCases) {
    for (const TQKR_Channel& channel : c.Channels) {
      const bool contiguous = channel.Mask && std::has_single_bit((channel.Mask >> std::countr_zero(channel.Mask)) + 1);
      if (!contiguous || channel.BitCount > 8) continue;
      SCOPED_TRACE(std::string(c.Name) + " " + Show(channel));
      EXPECT_EQ(Decode(channel, channel.Mask), 256u - (1u << (8 - channel.BitCount)));
      EXPECT_EQ(Decode(channel, ~channel.Mask), 0u);
    }
  }
}

struct TIndexedCase {
  const char* Name;
  std::int32_t BitCount;
  std::uint32_t IndexMask, AlphaMask;
  TQKR_Channel Index, Alpha;
};

const TIndexedCase kIndexedCases[] = {
    {"1 bit", 1, 0x1, 0, {0x1, 1, 0, 0}, kEmpty},
    {"4 bits", 4, 0xF, 0, {0xF, 4, 0, 0}, kEmpty},
    {"8 bits", 8, 0xFF, 0, {0xFF, 8, 0, 0}, kEmpty},
    // The index is read unscaled wherever it sits; its alpha is scaled.
    {"8 bits, 4-bit index and alpha", 8, 0x0F, 0xF0, {0x0F, 4, 0, 0}, {0xF0, 4, 0, 0}},
    {"16 bits, index and alpha", 16, 0x00FF, 0xFF00, {0x00FF, 8, 0, 0}, {0xFF00, 8, 8, 0}},
    {"16 bits, high index, 1-bit alpha", 16, 0xFF00, 0x0001, {0xFF00, 8, 8, 0}, {0x0001, 1, 0, 7}},
    {"narrow index", 8, 0x3, 0, {0x3, 2, 0, 0}, kEmpty},
    // An empty index mask takes its lowest bit as 31 and shifts no further.
    {"zero masks", 8, 0, 0, {0, 0, 31, 0}, kEmpty},
    {"gaps", 8, 0x5, 0xA0, {0x5, 2, 0, 0}, {0xA0, 2, 0, 1}},
};

TEST(QKRSurfaceChannels, IndexedChannelsFromMasks) {
  for (const TIndexedCase& c : kIndexedCases) {
    SCOPED_TRACE(c.Name);
    TQKR_Surface s = Garbage();
    qkrMakeIndexedSurface(s, 4, 4, c.BitCount, nullptr, 4, c.IndexMask, c.AlphaMask);
    EXPECT_EQ(s.ColorType, QKR_COLORTYPE_INDEXED);
    EXPECT_EQ(s.BitCount, c.BitCount);
    EXPECT_TRUE(s.IndexChannel == c.Index) << Show(s.IndexChannel) << " not " << Show(c.Index);
    EXPECT_TRUE(s.IndexAlphaChannel == c.Alpha) << Show(s.IndexAlphaChannel) << " not " << Show(c.Alpha);
    for (const TQKR_PaletteEntry& e : s.Palette) {
      ASSERT_EQ(e.Red | e.Green | e.Blue | e.Reserved, 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Sizes, pitch and what the makers write.

TEST(QKRSurfaceRecord, SizeFieldsArePowerOfTwoParts) {
  struct {
    std::int32_t Size;
    std::uint32_t Log2, Pow2, Mask;
  } const cases[] = {{640, 9, 512, 511}, {480, 8, 256, 255}, {256, 8, 256, 255}, {255, 7, 128, 127},
                     {100, 6, 64, 63},   {2, 1, 2, 1},       {1, 0, 1, 0},       {0, 0, 1, 0},
                     {INT32_MAX, 30, 1u << 30, (1u << 30) - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    TQKR_Surface wide = Garbage(), tall = Garbage();
    qkrMakeRGBSurface(wide, c.Size, 3, 16, nullptr, 0, 0xF800, 0x07E0, 0x1F, 0);
    qkrMakeIndexedSurface(tall, 3, c.Size, 8, nullptr, 0, 0xFF, 0);
    EXPECT_EQ(wide.Width, c.Size);
    EXPECT_EQ(tall.Height, c.Size);
    EXPECT_EQ(std::vector<std::uint32_t>({wide.WidthLog2, wide.WidthPow2, wide.WidthMask}),
              std::vector<std::uint32_t>({c.Log2, c.Pow2, c.Mask}));
    EXPECT_EQ(std::vector<std::uint32_t>({tall.HeightLog2, tall.HeightPow2, tall.HeightMask}),
              std::vector<std::uint32_t>({c.Log2, c.Pow2, c.Mask}));
    // The other side, 3, is measured on its own.
    EXPECT_EQ(wide.HeightPow2, 2u);
    EXPECT_EQ(tall.WidthPow2, 2u);
  }
}

TEST(QKRSurfaceRecord, PitchKeepsItsSignAndLog2IsOfItsMagnitude) {
  struct {
    std::int32_t Pitch;
    std::uint32_t Log2;
  } const cases[] = {{2560, 11}, {-2560, 11}, {2048, 11}, {-2048, 11}, {3, 1},
                     {1, 0},     {0, 0},      {-1, 0},    {INT32_MIN, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Pitch);
    TQKR_Surface s = Garbage();
    qkrMakeRGBSurface(s, 640, 480, 32, nullptr, c.Pitch, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(s.Pitch, c.Pitch);
    EXPECT_EQ(s.PitchLog2, c.Log2);
  }
}

// Every byte not named by the call is cleared, the palette and the storage
// past an RGB record's channels included.
TEST(QKRSurfaceRecord, MakersClearTheWholeRecord) {
  std::uint8_t pixels[64];
  TQKR_Surface fromGarbage = Garbage(), fromZero;
  std::memset(&fromZero, 0, sizeof fromZero);
  qkrMakeRGBSurface(fromGarbage, 4, 2, 24, pixels, 12, 0xFF0000, 0xFF00, 0xFF, 0);
  qkrMakeRGBSurface(fromZero, 4, 2, 24, pixels, 12, 0xFF0000, 0xFF00, 0xFF, 0);
  EXPECT_TRUE(SameBytes(fromGarbage, fromZero));

  fromGarbage = Garbage();
  std::memset(&fromZero, 0, sizeof fromZero);
  qkrMakeIndexedSurface(fromGarbage, 8, 8, 8, pixels, 8, 0xFF, 0);
  qkrMakeIndexedSurface(fromZero, 8, 8, 8, pixels, 8, 0xFF, 0);
  EXPECT_TRUE(SameBytes(fromGarbage, fromZero));
  EXPECT_EQ(fromGarbage.Bits, pixels);
  EXPECT_EQ(fromGarbage.Palette[255].Red, 0);
}

// Sizes, bit counts and addresses are kept as given, sensible or not.
TEST(QKRSurfaceRecord, MakersKeepWhatTheyAreGiven) {
  auto* bits = reinterpret_cast<std::uint8_t*>(std::uintptr_t(0x12345678));
  TQKR_Surface s = Garbage();
  qkrMakeRGBSurface(s, -5, 7, 12, bits, -3, 0xF00, 0xF0, 0xF, 0);
  EXPECT_EQ(s.Width, -5);
  EXPECT_EQ(s.Height, 7);
  EXPECT_EQ(s.BitCount, 12);
  EXPECT_EQ(s.Bits, bits);
  EXPECT_EQ(s.Pitch, -3);
  // A negative width is measured as its 32 bits: bit 31 is the highest.
  EXPECT_EQ(s.WidthLog2, 31u);
  EXPECT_EQ(s.WidthMask, 0x7FFFFFFFu);
}

// ---------------------------------------------------------------------------
// Same format.

TQKR_Surface RGB(std::int32_t bitCount, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  TQKR_Surface s;
  qkrMakeRGBSurface(s, 8, 8, bitCount, nullptr, 32, r, g, b, a);
  return s;
}
TQKR_Surface Indexed(std::int32_t bitCount, std::uint32_t index, std::uint32_t alpha) {
  TQKR_Surface s;
  qkrMakeIndexedSurface(s, 8, 8, bitCount, nullptr, 8, index, alpha);
  return s;
}

TEST(QKRSurfaceFormat, SameFormatComparesTheTypeAndTheMasksOnly) {
  TQKR_Surface other = RGB(32, 0xFF0000, 0xFF00, 0xFF, 0);
  qkrMakeRGBSurface(other, 640, 1, 32, reinterpret_cast<void*>(std::uintptr_t(64)), -2560, 0xFF0000, 0xFF00, 0xFF, 0);
  struct {
    const char* Name;
    TQKR_Surface A, B;
    bool Same;
  } const cases[] = {
      {"8-8-8 at 24 and 32 bits", RGB(24, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), true},
      {"sizes, pitch and address differ", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), other, true},
      {"5-6-5 and 5-5-5", RGB(16, 0xF800, 0x07E0, 0x1F, 0), RGB(16, 0x7C00, 0x03E0, 0x1F, 0), false},
      {"red differs", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0x7F0000, 0xFF00, 0xFF, 0), false},
      {"green differs", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0xFF0000, 0xFE00, 0xFF, 0), false},
      {"blue differs", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0xFF0000, 0xFF00, 0x0F, 0), false},
      {"alpha differs", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), false},
      {"blue and red swapped", RGB(32, 0xFF0000, 0xFF00, 0xFF, 0), RGB(32, 0xFF, 0xFF00, 0xFF0000, 0), false},
      {"indexed at 8 and 16 bits", Indexed(8, 0xFF, 0), Indexed(16, 0xFF, 0), true},
      {"index differs", Indexed(8, 0xFF, 0), Indexed(8, 0x0F, 0), false},
      {"index alpha differs", Indexed(8, 0x0F, 0xF0), Indexed(8, 0x0F, 0), false},
      // Equal masks in the storage both layouts share, but not one type.
      {"indexed and RGB", Indexed(8, 0xFF, 0), RGB(8, 0xFF, 0, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(qkrSameSurfaceFormat(c.A, c.B), c.Same);
    EXPECT_EQ(qkrSameSurfaceFormat(c.B, c.A), c.Same);
  }
  // The palettes, which share storage with an RGB record's blue and alpha, are not compared.
  TQKR_Surface a = Indexed(8, 0xFF, 0), b = Indexed(8, 0xFF, 0);
  a.Palette[0].Red = 9, b.Palette[7].Blue = 3;
  EXPECT_TRUE(qkrSameSurfaceFormat(a, b));
}

// ---------------------------------------------------------------------------
// Scan lines.

TEST(QKRSurfaceScanLine, RowsOfTopDownAndBottomUpMemory) {
  std::vector<std::uint8_t> memory(4 * 16);
  TQKR_Surface topDown, bottomUp;
  qkrMakeRGBSurface(topDown, 4, 4, 32, memory.data(), 16, 0xFF0000, 0xFF00, 0xFF, 0);
  // Bottom-up memory: the image's top row is the last row in memory.
  qkrMakeRGBSurface(bottomUp, 4, 4, 32, memory.data() + 3 * 16, -16, 0xFF0000, 0xFF00, 0xFF, 0);
  for (std::int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(qkrScanLine(topDown, y), memory.data() + y * 16);
    EXPECT_EQ(qkrScanLine(bottomUp, y), memory.data() + (3 - y) * 16);
  }
}

// No range check, and the product is taken at the width of an address.
TEST(QKRSurfaceScanLine, RowAddressIsBitsPlusYTimesPitch) {
  const std::uintptr_t base = std::uintptr_t(1) << 40;
  struct {
    std::int32_t Pitch, Y;
    std::intptr_t Offset;
  } const cases[] = {{-2560, 1, -2560}, {2560, 1, 2560}, {2560, -1, -2560}, {-2560, -3, 7680},
                     {65536, 40000, std::intptr_t(65536) * 40000}, {-65536, 40000, -std::intptr_t(65536) * 40000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Pitch << " " << c.Y);
    TQKR_Surface s;
    qkrMakeRGBSurface(s, 640, 480, 32, reinterpret_cast<void*>(base), c.Pitch, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(std::intptr_t(reinterpret_cast<std::uintptr_t>(qkrScanLine(s, c.Y)) - base), c.Offset);
  }
}

// ---------------------------------------------------------------------------
// Locking DirectDraw surfaces of the stand-in.

struct TFormatCase {
  const char* Name;
  DWORD Flags, BitCount, Red, Green, Blue;
};

const TFormatCase kFormats[] = {
    {"1-bit indexed", DDPF_RGB | DDPF_PALETTEINDEXED1, 1, 0, 0, 0},
    {"4-bit indexed", DDPF_RGB | DDPF_PALETTEINDEXED4, 4, 0, 0, 0},
    {"8-bit indexed", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0},
    {"5-5-5", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F},
    {"5-6-5", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F},
    {"24-bit", DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF},
    {"32-bit", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF},
};

class QKRSurfaceLock : public TDDrawTest {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    if (HasFatalFailure()) return;
    auto create = reinterpret_cast<TDirectDrawCreate>(GetProcAddress(Library, "DirectDrawCreate"));
    ASSERT_TRUE(create);
    ASSERT_EQ(create(nullptr, &FDDraw, nullptr), DD_OK);
  }
  void TearDown() override {
    for (IDirectDrawSurface* surface : FSurfaces) surface->Release();
    if (FDDraw) {
      EXPECT_EQ(FDDraw->Release(), 0u);
    }
    TDDrawTest::TearDown();
  }

  // An off-screen surface in video memory, released by the fixture.
  IDirectDrawSurface* Make(const TFormatCase& format, DWORD width = 33, DWORD height = 7) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = width, desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat.dwFlags = format.Flags;
    desc.ddpfPixelFormat.dwRGBBitCount = format.BitCount;
    desc.ddpfPixelFormat.dwRBitMask = format.Red;
    desc.ddpfPixelFormat.dwGBitMask = format.Green;
    desc.ddpfPixelFormat.dwBBitMask = format.Blue;
    IDirectDrawSurface* surface = nullptr;
    EXPECT_EQ(FDDraw->CreateSurface(&desc, &surface, nullptr), DD_OK) << format.Name;
    if (surface) FSurfaces.push_back(surface);
    return surface;
  }

  // The byte at column 0 of row y, read through a lock of that row alone.
  static int ByteOfRow(IDirectDrawSurface* surface, LONG y) {
    DDSURFACEDESC desc;
    RECT row{0, y, 1, y + 1};
    if (surface->Lock(&row, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return -1;
    const int value = *static_cast<std::uint8_t*>(desc.lpSurface);
    surface->Unlock(desc.lpSurface);
    return value;
  }

  IDirectDraw* FDDraw = nullptr;
  std::vector<IDirectDrawSurface*> FSurfaces;
};

TEST_F(QKRSurfaceLock, DescribesTheLockedMemoryOfEachFormat) {
  for (const TFormatCase& format : kFormats) {
    SCOPED_TRACE(format.Name);
    IDirectDrawSurface* surface = Make(format);
    ASSERT_TRUE(surface);
    DDSURFACEDESC shape;
    ASSERT_EQ(surface->GetSurfaceDesc(&shape), DD_OK);

    TQKR_Surface record = Garbage();
    ASSERT_TRUE(qkrDDSurfaceLock(surface, record));
    EXPECT_EQ(record.Width, 33);
    EXPECT_EQ(record.Height, 7);
    EXPECT_EQ(record.WidthPow2, 32u);
    EXPECT_EQ(record.HeightMask, 3u);
    EXPECT_EQ(record.BitCount, std::int32_t(format.BitCount));
    EXPECT_EQ(record.Pitch, shape.lPitch);
    // The stand-in reports its indexed formats as RGB too: the index flags decide.
    TQKR_Surface expected;
    if (format.Flags != DDPF_RGB) {
      qkrMakeIndexedSurface(expected, 33, 7, std::int32_t(format.BitCount), record.Bits, shape.lPitch,
                            (1u << format.BitCount) - 1, 0);
    } else {
      qkrMakeRGBSurface(expected, 33, 7, std::int32_t(format.BitCount), record.Bits, shape.lPitch, format.Red,
                        format.Green, format.Blue, 0);
    }
    EXPECT_TRUE(SameBytes(record, expected));

    // Rows written through the record are the surface's rows.
    for (std::int32_t y = 0; y < record.Height; ++y) *qkrScanLine(record, y) = std::uint8_t(0x40 + y);
    qkrDDSurfaceUnLock(surface, record);
    for (LONG y = 0; y < 7; ++y) EXPECT_EQ(ByteOfRow(surface, y), 0x40 + y) << "row " << y;
  }
}

TEST_F(QKRSurfaceLock, UnlockLetsTheSurfaceBeLockedAgain) {
  IDirectDrawSurface* surface = Make(kFormats[4]);
  ASSERT_TRUE(surface);
  TQKR_Surface first, second = Garbage();
  ASSERT_TRUE(qkrDDSurfaceLock(surface, first));
  // Locked: a second lock fails and leaves its record alone.
  EXPECT_FALSE(qkrDDSurfaceLock(surface, second));
  EXPECT_TRUE(SameBytes(second, Garbage()));
  qkrDDSurfaceUnLock(surface, first);
  ASSERT_TRUE(qkrDDSurfaceLock(surface, second));
  EXPECT_EQ(second.Bits, first.Bits);
  qkrDDSurfaceUnLock(surface, second);
  EXPECT_NE(ByteOfRow(surface, 6), -1);
}

TEST_F(QKRSurfaceLock, RectangleLockHeldElsewhereMakesTheLockFail) {
  IDirectDrawSurface* surface = Make(kFormats[6]);
  ASSERT_TRUE(surface);
  DDSURFACEDESC held;
  RECT part{4, 2, 9, 5};
  ASSERT_EQ(surface->Lock(&part, &held, DDLOCK_WAIT, nullptr), DD_OK);
  TQKR_Surface record = Garbage();
  EXPECT_FALSE(qkrDDSurfaceLock(surface, record));
  EXPECT_TRUE(SameBytes(record, Garbage()));
  ASSERT_EQ(surface->Unlock(held.lpSurface), DD_OK);
  // The whole surface, from its first byte, not the rectangle last locked.
  ASSERT_TRUE(qkrDDSurfaceLock(surface, record));
  EXPECT_EQ(record.Bits + 2 * record.Pitch + 4 * 4, held.lpSurface);
  EXPECT_EQ(record.Width, 33);
  qkrDDSurfaceUnLock(surface, record);
}

TEST_F(QKRSurfaceLock, FailedLocksReturnFalseAndLeaveTheRecord) {
  IDirectDrawSurface* surface = Make(kFormats[2]);
  ASSERT_TRUE(surface);
  const HRESULT failures[] = {DDERR_SURFACEBUSY, DDERR_WASSTILLDRAWING, DDERR_GENERIC};
  for (HRESULT failure : failures) {
    InjectFailure("IDirectDrawSurface::Lock", failure, 1);
    TQKR_Surface record = Garbage();
    DDSURFACEDESC desc;
    EXPECT_FALSE(qkrDDSurfaceLock2(surface, desc, record)) << failure;
    EXPECT_TRUE(SameBytes(record, Garbage()));
  }
  // A lost surface fails until it is restored.
  Hooks->LoseSurfaces();
  TQKR_Surface record = Garbage();
  EXPECT_FALSE(qkrDDSurfaceLock(surface, record));
  EXPECT_TRUE(SameBytes(record, Garbage()));
  ASSERT_EQ(surface->Restore(), DD_OK);
  EXPECT_TRUE(qkrDDSurfaceLock(surface, record));
  EXPECT_EQ(record.IndexChannel.Mask, 0xFFu);
  qkrDDSurfaceUnLock(surface, record);
}

// The caller's description keeps what Lock put there, such as the source
// colour key, whatever size it said it had.
TEST_F(QKRSurfaceLock, Lock2KeepsTheDescription) {
  IDirectDrawSurface* surface = Make(kFormats[5]);
  ASSERT_TRUE(surface);
  DDCOLORKEY key{0x123456, 0x123456};
  ASSERT_EQ(surface->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  DDSURFACEDESC desc;
  desc.dwSize = 0;
  TQKR_Surface record;
  ASSERT_TRUE(qkrDDSurfaceLock2(surface, desc, record));
  EXPECT_EQ(desc.dwSize, sizeof(DDSURFACEDESC));
  EXPECT_EQ(desc.ddckCKSrcBlt.dwColorSpaceLowValue, 0x123456u);
  EXPECT_EQ(desc.lpSurface, record.Bits);
  EXPECT_EQ(desc.lPitch, record.Pitch);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 24u);
  qkrDDSurfaceUnLock(surface, record);
}

// A record kept from lock to lock, through surfaces of every format and
// size in turn (each twice, then one of the same layout elsewhere): it is
// always byte for byte the record a fresh lock makes.
TEST_F(QKRSurfaceLock, AKeptRecordIsWhatAFreshLockMakes) {
  TQKR_Surface kept{};
  for (const TFormatCase& format : kFormats) {
    for (DWORD width : {33u, 34u}) {
      SCOPED_TRACE(std::string(format.Name) + " " + std::to_string(width));
      IDirectDrawSurface* surfaces[] = {Make(format, width), Make(format, width)};
      for (IDirectDrawSurface* surface : {surfaces[0], surfaces[0], surfaces[1]}) {
        ASSERT_TRUE(surface);
        DDSURFACEDESC keptDesc, freshDesc;
        ASSERT_TRUE(qkrDDSurfaceLockKept(surface, keptDesc, kept));
        qkrDDSurfaceUnLock(surface, kept);
        TQKR_Surface fresh = Garbage();
        ASSERT_TRUE(qkrDDSurfaceLock2(surface, freshDesc, fresh));
        qkrDDSurfaceUnLock(surface, fresh);
        EXPECT_TRUE(SameBytes(kept, fresh));
        EXPECT_EQ(keptDesc.lpSurface, freshDesc.lpSurface);
      }
    }
  }
  // A failed lock leaves the record alone.
  IDirectDrawSurface* surface = Make(kFormats[4]);
  ASSERT_TRUE(surface);
  TQKR_Surface record = Garbage(), other = Garbage();
  DDSURFACEDESC desc;
  ASSERT_TRUE(qkrDDSurfaceLock(surface, other));
  EXPECT_FALSE(qkrDDSurfaceLockKept(surface, desc, record));
  EXPECT_TRUE(SameBytes(record, Garbage()));
  qkrDDSurfaceUnLock(surface, other);
}

}  // namespace
