// Textures of the DirectX 6 and 7 devices from texture images, bitmaps and
// files: format and size choice, the pixels of every level, palettes, colour
// keys, lost surfaces, failures, video textures and drawing with one.

#include "display/Direct3DTexture2.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "display/tests/Direct3DFixture.h"
#include "foundation/DIB.h"
#include "foundation/QKConsts.h"

namespace {

// Works on its own copy and clears just the DDPF_RGB bit, so the palette flag and the bit count
// stay as they were. That leaves a format which only a check of the RGB flag can turn down.
DDPIXELFORMAT WithoutRgb(DDPIXELFORMAT format) {
  format.dwFlags &= ~DDPF_RGB;
  return format;
}
const DDPIXELFORMAT kPal8WithoutRgb = WithoutRgb(kPal8);
// What the stand-in's devices offer when a test names no list.
const std::vector<DDPIXELFORMAT> kDefaultFormats = {kPal8, k555, k565, k1555, k4444, k888, k8888};

// Compares field by field: flags, bit count and the four masks. A byte-wise comparison would also
// take in the structure's other members, which play no part in the format chosen here.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
         a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask && a.dwRGBAlphaBitMask == b.dwRGBAlphaBitMask;
}

// A colour byte in a mask: its top bits at the mask's place.
DWORD Pack(DWORD mask, std::uint32_t value) {
  // An absent channel has to leave here: countr_zero(0) is 32, and shifting a 32-bit value by 32
  // is undefined.
  if (!mask) return 0;
  // The mask must be one unbroken run of at most 8 bits, as 8 - bits would go negative for a wider
  // one. Mask 0x07E0 has 6 bits from bit 5, so the byte 0x80 becomes 0x80 >> 2 = 0x20 and then
  // 0x20 << 5 = 0x400.
  const int bits = std::popcount(mask), low = std::countr_zero(mask);
  return ((value >> (8 - bits)) << low) & mask;
}
// Joins four channel bytes into one pixel of the format. A channel with a zero mask adds nothing,
// so callers may pass whatever alpha they like for a format without alpha bits. Low bits are cut
// off, not rounded.
DWORD PackColor(const DDPIXELFORMAT& format, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return Pack(format.dwRBitMask, r) | Pack(format.dwGBitMask, g) | Pack(format.dwBBitMask, b) |
         Pack(format.dwRGBAlphaBitMask, a);
}

// One level of a texture as its memory holds it, sub-byte pixels low bits first.
struct TLevelPixels {
  // The zero sizes are what a level keeps when it could not be locked; Texels is empty then as
  // well.
  DWORD Width = 0, Height = 0, BitCount = 0;
  std::vector<std::uint32_t> Texels;
  // Texels are stored row after row without the surface's padding, so the step between rows is
  // Width and not the pitch. There is no bounds check: x and y must lie inside a level that was
  // really read.
  std::uint32_t At(DWORD x, DWORD y) const { return Texels[y * Width + x]; }
};

// Takes one pixel out of a row. Below 8 bits the pixel's place in its byte counts up from bit 0:
// at 4 bits, x = 3 is the high half of byte 1; at 1 bit, x = 10 is bit 2 of byte 1.
std::uint32_t ReadTexel(const std::uint8_t* row, DWORD x, DWORD bits) {
  switch (bits) {
    case 1: return (row[x / 8] >> (x % 8)) & 1;
    case 2: return (row[x / 4] >> (2 * (x % 4))) & 3;
    case 4: return (row[x / 2] >> (4 * (x % 2))) & 15;
    default: {
      // Puts whole-byte pixels together low byte first. Going byte by byte also serves 24 bits,
      // where pixel 2 starts at byte 6 and a four-byte read of a row's last pixel would run past
      // its end.
      std::uint32_t value = 0;
      for (DWORD i = 0; i < bits / 8; ++i) value |= std::uint32_t(row[x * bits / 8 + i]) << (8 * i);
      return value;
    }
  }
}

// Copies a locked level into plain memory, so that the tests can compare it after the lock is
// gone. When the lock fails the result has no size and no texels.
TLevelPixels ReadLevel(IDirectDrawSurface4* level) {
  TLevelPixels pixels;
  DDSURFACEDESC2 desc;
  if (level->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return pixels;
  pixels.Width = desc.dwWidth, pixels.Height = desc.dwHeight, pixels.BitCount = desc.ddpfPixelFormat.dwRGBBitCount;
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    // Rows lie lPitch bytes apart, which may be more than the pixels need. The cast keeps the
    // product signed, so that a negative pitch would step backwards instead of wrapping round.
    const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
    for (DWORD x = 0; x < desc.dwWidth; ++x) pixels.Texels.push_back(ReadTexel(row, x, pixels.BitCount));
  }
  level->Unlock(nullptr);
  return pixels;
}

// The surface and its mip levels, top first.
std::vector<TLevelPixels> ReadLevels(TDirectDrawSurface* surface) {
  std::vector<TLevelPixels> levels;
  TComPtr<IDirectDrawSurface4> level(surface->GetISurface4());
  while (level) {
    levels.push_back(ReadLevel(level.Get()));
    DDSCAPS2 caps;
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    // The next level gets a pointer of its own, because the current level must stay alive while it
    // is asked for what is attached to it. The smallest level has no such attachment, and the
    // failed call ends the walk.
    TComPtr<IDirectDrawSurface4> next;
    if (level->GetAttachedSurface(&caps, next.Put()) != DD_OK) break;
    level = next;
  }
  return levels;
}

// The index images' palettes: entry i is (i * 7, 255 - i, i * 3).
TQKTexturePaletteEntry PaletteColor(std::uint32_t i) {
  // The casts wrap modulo 256: entry 100 is red 700 - 512 = 188, green 155, blue 300 - 256 = 44.
  // As 7 and 3 are odd, no two of the 256 entries share a red, a green or a blue, so a wrong index
  // shows up as a wrong colour.
  return {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
}
std::uint32_t IndexAt(std::int32_t x, std::int32_t y, std::int32_t bits) {
  // Cuts the sum to the image's depth: (4, 2) gives 12 + 10 + 1 = 23, which stays 23 at 8 bits and
  // becomes 7 at 4 bits. The + 1 makes pixel (0, 0) index 1, which cleared memory cannot pass for.
  return std::uint32_t(x * 3 + y * 5 + 1) & ((1u << bits) - 1);
}

// An indexed image whose pixel (x, y) is IndexAt(x, y).
TQKTextureImage* IndexedImage(std::int32_t width, std::int32_t height, std::int32_t bits, bool highBitFirst = false) {
  TQKTextureImage* image = New<TQKTextureImage>();
  image->SetSize(QKTextureImageType_PaletteIndexedColor, width, height, bits);
  // SetSize has to come first, since Block and Size describe the pixel memory it sets up. Clearing
  // all of it gives any bytes between the rows a known value too.
  std::memset(image->Block, 0, std::size_t(image->Size));
  image->HighBitFirst = highBitFirst;
  // The index mask covers the whole pixel: 0xF at 4 bits, 0xFF at 8. A test that wants alpha in
  // the same pixel replaces this channel afterwards.
  qktMakeChannel((1u << bits) - 1, true, image->IndexChannel);
  // Fills the whole palette at any depth, so a 4-bit image also carries entries 16 to 255, which
  // its pixels cannot name.
  for (std::uint32_t i = 0; i < 256; ++i) image->Palette[i] = PaletteColor(i);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) image->SetPixel(x, y, IndexAt(x, y, bits));
  }
  return image;
}

// One byte value per channel, each held in 32 bits so that it can go to PackColor and be shifted
// without a cast.
struct TColorBytes {
  std::uint32_t R, G, B, A;
};
// Each channel changes with x and y at a different rate, so swapped channels, rows or columns
// show. The unsigned cast makes negative sums wrap in a defined way: alpha at (7, 7) is 255 - 140
// - 350 = -235, which becomes 21. Pixel (4, 2) is red 166, green 144, blue 136, alpha 75.
TColorBytes ColorAt(std::int32_t x, std::int32_t y) {
  return {std::uint32_t(x * 40 + y * 3) & 0xFF, std::uint32_t(200 - y * 30 + x) & 0xFF, std::uint32_t(x * y * 17) & 0xFF,
          std::uint32_t(255 - x * 20 - y * 50) & 0xFF};
}

// An RGB image of the masks whose pixel (x, y) is ColorAt(x, y) in them.
TQKTextureImage* RgbImage(std::int32_t width, std::int32_t height, const DDPIXELFORMAT& format) {
  TQKTextureImage* image = New<TQKTextureImage>();
  image->SetSize(QKTextureImageType_RGBColor, width, height, std::int32_t(format.dwRGBBitCount));
  std::memset(image->Block, 0, std::size_t(image->Size));
  // The image takes its channels from the format's masks, and the pixels below are packed with the
  // same masks. A narrow format thus loses its low bits here already, before a texture sees the
  // image. A zero alpha mask gives an image without alpha.
  qktMakeChannel(format.dwRBitMask, false, image->RedChannel);
  qktMakeChannel(format.dwGBitMask, false, image->GreenChannel);
  qktMakeChannel(format.dwBBitMask, false, image->BlueChannel);
  qktMakeChannel(format.dwRGBAlphaBitMask, false, image->AlphaChannel);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const TColorBytes c = ColorAt(x, y);
      image->SetPixel(x, y, PackColor(format, c.R, c.G, c.B, c.A));
    }
  }
  return image;
}

// A flat RGB mip sub-image of 8-8-8-8 pixels of one value.
void AddFlatSubImage(TQKTextureImage* owner, std::int32_t groupType, std::int32_t side, std::uint32_t value) {
  TQKTextureImage* sub = New<TQKTextureImage>(owner);
  sub->SetSize(QKTextureImageType_RGBColor, side, side, 32);
  sub->RedChannel = owner->RedChannel, sub->GreenChannel = owner->GreenChannel;
  sub->BlueChannel = owner->BlueChannel, sub->AlphaChannel = owner->AlphaChannel;
  sub->GroupType = groupType;
  for (std::int32_t y = 0; y < side; ++y) {
    for (std::int32_t x = 0; x < side; ++x) sub->SetPixel(x, y, value);
  }
}

// Describes a hardware device that the single tests then adjust. An empty list leaves the format
// count at 0, for tests that do not care which formats are offered. A longer list is copied in its
// order, which matters because the choice of a format can depend on it.
TQkD3DTestDevice Device(std::vector<DDPIXELFORMAT> formats = {}, DWORD textureCaps = D3DPTEXTURECAPS_TRANSPARENCY) {
  TQkD3DTestDevice device;
  device.Guid = IID_IDirect3DHALDevice;
  device.Hardware = TRUE;
  device.RenderBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
  device.ZBufferBitDepths = DDBD_16;
  device.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  device.TextureCaps = textureCaps;
  device.TextureFormatCount = DWORD(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) device.TextureFormats[i] = formats[i];
  return device;
}

// Logs the textures its handler is called with.
class TRestoreLog : public TObject {
  QK_CLASS(TRestoreLog, TObject)
public:
  // Plain pointers that are compared and not followed, so they may outlive the textures they name.
  std::vector<TDirect3DTexture2*> Calls;
  void Restored(TDirect3DTexture2* texture) { Calls.push_back(texture); }

protected:
  // The protected destructor keeps instances off the stack; the tests create them through
  // NewOwned.
  ~TRestoreLog() override = default;
};

// A video texture that fills itself in its own DoRestoreSurface.
class TSelfFillingTexture : public TDirect3DTexture2 {
  QK_CLASS(TSelfFillingTexture, TDirect3DTexture2)
public:
  explicit TSelfFillingTexture(TCustomQKDraw* draw) : TDirect3DTexture2(draw) {
    // The description is filled in the constructor, so it is complete by the time the finished
    // object is built on a display that is already up. It names a size but no pixel format.
    SurfaceDesc().dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    SurfaceDesc().ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    SurfaceDesc().dwWidth = SurfaceDesc().dwHeight = 4;
  }
  int Fills = 0;

protected:
  ~TSelfFillingTexture() override = default;
  // Counts the calls and writes no pixels. That is enough to show that the display's notices reach
  // this override and not just the base class.
  void DoRestoreSurface() override { ++Fills; }
};

// The process id in the name keeps test processes running at the same time from overwriting each
// other's files. Nothing is created here, and the caller removes what it writes.
std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("texture2-" + std::to_string(getpid()) + "-" + name)).string();
}

class Direct3DTexture2Test : public Direct3DFixture {
protected:

  // The display up with Direct3D on a hardware device of that description,
  // in video memory (texture-managed textures).
  void Up(const TQkD3DTestDevice& device, bool directX7 = false) {
    // The devices and options have to be in place before Initialize, which brings the display up
    // with them. SetOptions receives the full set each time, so a loop that calls this again after
    // Finalize carries nothing over from the round before.
    D3DHooks->SetDevices(kQkD3DPrimaryDriver, &device, 1);
    TQKDrawOptions options{do3D, doHardware};
    if (directX7) options += TQKDrawOptions{doDirectX7Mode};
    Draw->SetOptions(options);
    Draw->Initialize();
    // Either generation's device will do. A fatal assertion in a helper returns from the helper
    // alone, so the calling test runs on after it has failed here.
    ASSERT_TRUE(Draw->D3DDevice7() || Draw->D3DDevice3());
  }

  // A texture of the image, which it owns.
  TOwned<TDirect3DTexture2> Texture(TObject* source) { return TOwned<TDirect3DTexture2>(New<TDirect3DTexture2>(Draw, source, true)); }
};

// Tests that loop over this run the DirectX 6 round first; the value goes straight to Up's
// directX7 argument or picks the option itself.
const bool kGenerations[] = {false, true};
const char* GenerationName(bool directX7) { return directX7 ? "DirectX 7" : "DirectX 6"; }

// ---------------------------------------------------------------------------
// Choosing the format and the size

TEST_F(Direct3DTexture2Test, ChoosesTheFormatThatSuitsTheImage) {
  enum TKind { Indexed8, Indexed4, IndexedWithAlpha, Rgb888, Rgb8888 };
  // The order of the offered list is part of each case. The first two rows offer the same two
  // formats swapped and expect the second one both times, so a later format that suits equally
  // well replaces an earlier one. The two nearest-index-bits rows swap their formats as well, but
  // there the 4-bit palette wins from either place.
  struct TCase {
    const char* Name;
    TKind Image;
    std::vector<DDPIXELFORMAT> Offered;
    int Chosen;  // index into Offered; -1: none
  } cases[] = {
      {"palettised then RGB: RGB", Indexed8, {kPal8, k565}, 1},
      {"RGB then palettised: palettised", Indexed8, {k565, kPal8}, 1},
      {"too few index bits are passed over", Indexed8, {kPal4}, -1},
      {"nearest index bits, later", Indexed4, {kPal8, kPal4}, 1},
      {"nearest index bits, earlier", Indexed4, {kPal4, kPal8}, 0},
      {"alpha beside the index keeps RGB", IndexedWithAlpha, {k565, kPal8}, 0},
      {"8-8-8 over 5-6-5", Rgb888, {k565, k888Packed}, 1},
      {"8-8-8 before 5-6-5", Rgb888, {k888Packed, k565}, 0},
      {"RGB image passes palettes over", Rgb888, {kPal8}, -1},
      {"formats without RGB are passed over", Indexed8, {kPal8WithoutRgb}, -1},
      {"alpha replaces a format without", Rgb8888, {k888, k1555}, 1},
      {"alpha is kept over a format without", Rgb8888, {k4444, k888}, 0},
      {"the default list, indexed", Indexed8, kDefaultFormats, 5},
      {"the default list, alpha", Rgb8888, kDefaultFormats, 6},
  };
  for (bool directX7 : kGenerations) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(GenerationName(directX7)) + ": " + c.Name);
      Up(Device(c.Offered), directX7);
      TQKTextureImage* image = nullptr;
      switch (c.Image) {
        case Indexed8: image = IndexedImage(4, 4, 8); break;
        case Indexed4: image = IndexedImage(4, 4, 4); break;
        case IndexedWithAlpha:
          // Splits a 16-bit pixel into a low index byte and a high alpha byte, replacing the
          // 16-bit index mask set by IndexedImage. The largest value in a 4 by 4 image is 9 + 15 +
          // 1 = 25, so every alpha byte is 0: the mere presence of an alpha channel steers the
          // choice.
          image = IndexedImage(4, 4, 16);
          qktMakeChannel(0x00FF, true, image->IndexChannel);
          qktMakeChannel(0xFF00, false, image->IndexAlphaChannel);
          break;
        case Rgb888: image = RgbImage(4, 4, k888Packed); break;
        case Rgb8888: image = RgbImage(4, 4, k8888); break;
      }
      if (c.Chosen < 0) {
        try {
          // The result is not kept: a texture made against expectation is freed at once, and the
          // next line reports it.
          Texture(image);
          ADD_FAILURE() << "no format should do";
        } catch (const EDirect3DTextureError& e) {
          EXPECT_EQ(e.Message, "Texture cannot be initialized");
        }
      } else {
        TOwned<TDirect3DTexture2> texture = Texture(image);
        ASSERT_NE(texture->GetSurface(), nullptr);
        const DDPIXELFORMAT& made = texture->GetSurface()->SurfaceDesc().ddpfPixelFormat;
        // Both descriptions are checked: the one of the surface that was made, and the one the
        // texture keeps for itself.
        EXPECT_TRUE(SameFormat(made, c.Offered[std::size_t(c.Chosen)])) << made.dwRGBBitCount;
        EXPECT_TRUE(SameFormat(texture->SurfaceDesc().ddpfPixelFormat, c.Offered[std::size_t(c.Chosen)]));
      }
      // The texture is already gone at this point, freed at the end of its block or not built at
      // all. After the display goes down as well, a COM object still alive would be a reference
      // that one of the two paths had kept.
      Draw->Finalize();
      EXPECT_TRUE(ComLiveObjects().empty());
    }
  }
}

TEST_F(Direct3DTexture2Test, SizesTheSurfaceAsTheDeviceAsks) {
  // A limit of 0 means no limit. Powers of two round down, so 640 by 480 becomes 512 by 256 and a
  // side of 3 becomes 2. Square surfaces take the larger side, so 30 by 70 becomes 70 by 70, and
  // with both rules 640 by 480 becomes 512 by 512. The width limits move the width alone: 512
  // comes down to 256 and 16 goes up to 64.
  struct TCase {
    const char* Name;
    DWORD Caps, MinWidth, MaxWidth;
    std::int32_t Width, Height;
    DWORD MadeWidth, MadeHeight;
  } cases[] = {
      {"any size", 0, 0, 0, 100, 60, 100, 60},
      {"powers of two", D3DPTEXTURECAPS_POW2, 0, 0, 640, 480, 512, 256},
      {"square powers of two", D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 0, 0, 640, 480, 512, 512},
      {"square", D3DPTEXTURECAPS_SQUAREONLY, 0, 0, 30, 70, 70, 70},
      {"maximum width", 0, 0, 256, 512, 16, 256, 16},
      {"minimum width", 0, 64, 0, 16, 16, 64, 16},
      {"a power of two of an odd side", D3DPTEXTURECAPS_POW2, 0, 0, 3, 1, 2, 1},
  };
  // A software device tells its caps as well as a hardware one, in either generation.
  for (bool directX7 : kGenerations) {
    for (const TCase& c : cases) {
      for (bool software : {false, true}) {
        SCOPED_TRACE(std::string(GenerationName(directX7)) + (software ? ", software: " : ": ") + c.Name);
        TQkD3DTestDevice device = Device({k888}, c.Caps);
        device.MinTextureWidth = c.MinWidth;
        device.MaxTextureWidth = c.MaxWidth;
        // Turns the hardware description into a software one and leaves the texture caps and
        // limits alone, so the same sizes are expected of it.
        if (software) device.Guid = IID_IDirect3DRGBDevice, device.Hardware = FALSE, device.DevCaps = 0;
        Up(device, directX7);
        TOwned<TDirect3DTexture2> texture = Texture(RgbImage(c.Width, c.Height, k888));
        ASSERT_NE(texture->GetSurface(), nullptr);
        EXPECT_EQ(DWORD(texture->GetSurface()->GetWidth()), c.MadeWidth);
        EXPECT_EQ(DWORD(texture->GetSurface()->GetHeight()), c.MadeHeight);
        // The image is cut at the surface's size or read as 0 beyond its own.
        const TLevelPixels top = ReadLevels(texture->GetSurface()).front();
        // The four corners are enough to tell cutting from filling. With 640 by 480 on 512 by 512,
        // row 511 lies below the image and must read 0, while column 511 is still inside it.
        for (DWORD y : {DWORD(0), c.MadeHeight - 1}) {
          for (DWORD x : {DWORD(0), c.MadeWidth - 1}) {
            const bool inside = std::int32_t(x) < c.Width && std::int32_t(y) < c.Height;
            const TColorBytes color = ColorAt(std::int32_t(x), std::int32_t(y));
            EXPECT_EQ(top.At(x, y), inside ? PackColor(k888, color.R, color.G, color.B, 0) : 0u) << x << "," << y;
          }
        }
        Draw->Finalize();
      }
    }
  }
}

TEST_F(Direct3DTexture2Test, TheSurfaceLivesInVideoMemoryOnlyWithHardware) {
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "hardware" : "no hardware");
    // Both devices are offered in both rounds, so the doHardware option alone decides which one
    // the display takes.
    TQkD3DTestDevice devices[2] = {Device({k888}), Device({k888})};
    devices[1].Guid = IID_IDirect3DRGBDevice;
    devices[1].Hardware = FALSE;
    devices[1].DevCaps = 0;
    D3DHooks->SetDevices(kQkD3DPrimaryDriver, devices, 2);
    Draw->SetOptions(hardware ? TQKDrawOptions{do3D, doHardware} : TQKDrawOptions{do3D});
    Draw->Initialize();
    TOwned<TDirect3DTexture2> texture = Texture(RgbImage(4, 4, k888));
    const DDSURFACEDESC2& desc = texture->SurfaceDesc();
    // The bool casts are needed: a masked flag is the flag's own bit value, which would not equal
    // true when compared as a number.
    EXPECT_EQ(bool(desc.ddsCaps.dwCaps2 & DDSCAPS2_TEXTUREMANAGE), hardware);
    EXPECT_EQ(bool(desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY), !hardware);
    // Looks at the surface itself too, since the texture's description shows only what was asked
    // for.
    EXPECT_EQ(bool(texture->GetSurface()->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY), !hardware);
    Draw->Finalize();
  }
}

// ---------------------------------------------------------------------------
// Pixels

TEST_F(Direct3DTexture2Test, EveryFormatHoldsTheImageTexelByTexel) {
  // Level is the single format the device offers, which forces the choice and leaves the
  // conversion as the thing under test. ImageFormat is not used when Indexed is set.
  struct TCase {
    const char* Name;
    bool Indexed;
    DDPIXELFORMAT ImageFormat;  // of an RGB image
    DDPIXELFORMAT Level;
  } cases[] = {
      {"indexed as palette", true, {}, kPal8},       {"indexed as 5-5-5", true, {}, k555},
      {"indexed as 5-6-5", true, {}, k565},          {"indexed as 1-5-5-5", true, {}, k1555},
      {"indexed as 4-4-4-4", true, {}, k4444},       {"indexed as 8-8-8", true, {}, k888},
      {"indexed as 8-8-8-8", true, {}, k8888},       {"indexed as packed 8-8-8", true, {}, k888Packed},
      {"RGB as 5-5-5", false, k8888, k555},          {"RGB as 5-6-5", false, k8888, k565},
      {"RGB as 1-5-5-5", false, k8888, k1555},       {"RGB as 4-4-4-4", false, k8888, k4444},
      {"RGB as 8-8-8", false, k8888, k888},          {"RGB as 8-8-8-8, as it is", false, k8888, k8888},
      {"RGB as packed 8-8-8, as it is", false, k888Packed, k888Packed},
      {"RGB without alpha as 8-8-8-8", false, k888Packed, k8888},
  };
  // The sides are odd and unequal on purpose. At three bytes a pixel a row is 15 bytes, so code
  // that confuses the row's length with a padded pitch, or width with height, puts later rows in
  // the wrong place.
  constexpr std::int32_t kWidth = 5, kHeight = 3;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Up(Device({c.Level}));
    TOwned<TDirect3DTexture2> texture =
        Texture(c.Indexed ? IndexedImage(kWidth, kHeight, 8) : RgbImage(kWidth, kHeight, c.ImageFormat));
    ASSERT_NE(texture->GetSurface(), nullptr);
    ASSERT_TRUE(SameFormat(texture->GetSurface()->SurfaceDesc().ddpfPixelFormat, c.Level));
    // The top level is copied out by value. A reference would dangle, because the vector it
    // belongs to is gone at the end of this statement.
    const TLevelPixels top = ReadLevels(texture->GetSurface()).front();
    ASSERT_EQ(top.Width, DWORD(kWidth));
    const bool imageAlpha = !c.Indexed && c.ImageFormat.dwRGBAlphaBitMask;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        std::uint32_t expected;
        // A palettised level stores the index unchanged; its colours are checked through the
        // palette further down.
        if (c.Indexed && (c.Level.dwFlags & DDPF_PALETTEINDEXED8)) {
          expected = IndexAt(x, y, 8);
        } else if (c.Indexed) {
          const TQKTexturePaletteEntry e = PaletteColor(IndexAt(x, y, 8));
          // Palette colours count as opaque, hence alpha 255. Pixel (0, 0) has index 1 and the
          // colour (7, 254, 3): in 5-6-5 red and blue shift down to 0 and green becomes 63.
          expected = PackColor(c.Level, e.Red, e.Green, e.Blue, 255);
        } else {
          const TColorBytes color = ColorAt(x, y);
          // An image without alpha must come out opaque in a level that has alpha bits; PackColor
          // drops the 255 where the level has none.
          expected = PackColor(c.Level, color.R, color.G, color.B, imageAlpha ? color.A : 255);
        }
        EXPECT_EQ(top.At(DWORD(x), DWORD(y)), expected) << x << "," << y;
      }
    }
    if (c.Level.dwFlags & DDPF_PALETTEINDEXED8) {
      TComPtr<IDirectDrawPalette> palette;
      ASSERT_EQ(texture->GetSurface()->GetISurface()->GetPalette(palette.Put()), DD_OK);
      PALETTEENTRY entries[256];
      ASSERT_EQ(palette->GetEntries(0, 0, 256, entries), DD_OK);
      // Samples both ends of the palette and entry 100, whose red and blue have wrapped past 255.
      for (std::uint32_t i : {0u, 1u, 100u, 255u}) {
        EXPECT_EQ(entries[i].peRed, PaletteColor(i).Red) << i;
        EXPECT_EQ(entries[i].peBlue, PaletteColor(i).Blue) << i;
      }
    }
    Draw->Finalize();
  }
}

// A 5-6-5 image widens its channels by repeating their top bits.
TEST_F(Direct3DTexture2Test, NarrowChannelsWidenIntoWideOnes) {
  Up(Device({k888}));
  TOwned<TDirect3DTexture2> texture = Texture(RgbImage(2, 1, k565));
  const TLevelPixels top = ReadLevels(texture->GetSurface()).front();
  for (std::int32_t x = 0; x < 2; ++x) {
    const TColorBytes c = ColorAt(x, 0);
    // Works out the widened value from the original byte, whose top bits are also the top bits of
    // the narrow channel. At x = 1 red is 40: the five bits give 40, and 40 >> 5 adds 1, making
    // 41. Green is 201: six bits give 200, and 201 >> 6 adds 3, making 203. Repeating the top bits
    // is what takes a full 31 to 255 and not to 248.
    const std::uint32_t r = (c.R >> 3) << 3 | (c.R >> 5), g = (c.G >> 2) << 2 | (c.G >> 6),
                        b = (c.B >> 3) << 3 | (c.B >> 5);
    EXPECT_EQ(top.At(DWORD(x), 0), r << 16 | g << 8 | b) << x;
  }
}

TEST_F(Direct3DTexture2Test, SubBytePixelsSitLowBitsFirst) {
  struct TCase {
    // HighBitFirst describes the image and not the level: the texture has to turn the order round,
    // so both settings expect the same texels.
    std::int32_t Bits;
    DDPIXELFORMAT Level;
    bool HighBitFirst;
  } cases[] = {{1, kPal1, false}, {1, kPal1, true}, {2, kPal2, false},
               {2, kPal2, true},  {4, kPal4, false}, {4, kPal4, true}};
  // Eleven pixels end inside a byte at each depth: 11, 22 and 44 bits. A mistake in the last,
  // partly filled byte of a row therefore shows.
  constexpr std::int32_t kWidth = 11, kHeight = 3;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bits) + (c.HighBitFirst ? " bits, high first" : " bits"));
    Up(Device({c.Level}));
    TOwned<TDirect3DTexture2> texture = Texture(IndexedImage(kWidth, kHeight, c.Bits, c.HighBitFirst));
    ASSERT_NE(texture->GetSurface(), nullptr);
    const TLevelPixels top = ReadLevels(texture->GetSurface()).front();
    ASSERT_EQ(top.BitCount, DWORD(c.Bits));
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        EXPECT_EQ(top.At(DWORD(x), DWORD(y)), IndexAt(x, y, c.Bits)) << x << "," << y;
      }
    }
    Draw->Finalize();
  }
}

// A bitmap's pixels start at the high bits; the texture shows them in the
// bitmap's order, and a changed bitmap shows at the next restore.
TEST_F(Direct3DTexture2Test, AFourBitBitmapShowsItsPixelsInItsOrder) {
  // The two levels take different ways through the conversion: the 4-bit palette receives the
  // indices themselves, while the RGB level receives the colours looked up in the bitmap's colour
  // table.
  for (const DDPIXELFORMAT& level : {kPal4, k888}) {
    SCOPED_TRACE(level.dwRGBBitCount);
    Up(Device({level}));
    TDIB* dib = New<TDIB>();
    // Entry i has red i * 16, green 255 - i and blue i, the same formula that the expected texels
    // use below. The table is filled before the bitmap gets its size.
    for (int i = 0; i < 16; ++i) dib->ColorTable()[i] = RGBQuad(BYTE(i * 16), BYTE(255 - i), BYTE(i));
    dib->SetSize(5, 3, 4);
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) dib->SetPixel(x, y, IndexAt(x, y, 4));
    }
    TOwned<TDirect3DTexture2> texture = Texture(dib);
    // Gives the texel an index should turn into on the level at hand: the index itself, or its
    // table colour made opaque.
    const auto expected = [&](std::uint32_t index) {
      if (level.dwFlags & DDPF_PALETTEINDEXED4) return index;
      return PackColor(level, index * 16, 255 - index, index, 255);
    };
    const TLevelPixels top = ReadLevels(texture->GetSurface()).front();
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(top.At(DWORD(x), DWORD(y)), expected(dib->GetPixel(x, y))) << x << "," << y;
      }
    }
    // Pixel (4, 2) held 23 & 15 = 7, so reading back 9 means that the restore went to the bitmap's
    // pixels again and did not reuse an earlier copy.
    dib->SetPixel(4, 2, 9);
    Draw->Restore();
    EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(4, 2), expected(9));
    // A new image of the bitmap, in new memory, is taken up as well.
    dib->SetSize(6, 4, 4);
    // One value fills the whole new image, so the check below holds without knowing how the new
    // size maps onto the level. The expected vector takes its length from the texels that were
    // read.
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 6; ++x) dib->SetPixel(x, y, 11);
    }
    Draw->Restore();
    const TLevelPixels renewed = ReadLevels(texture->GetSurface()).front();
    EXPECT_EQ(renewed.Texels, std::vector<std::uint32_t>(renewed.Texels.size(), expected(11)));
    Draw->Finalize();
  }
}

// ---------------------------------------------------------------------------
// Mip levels

TEST_F(Direct3DTexture2Test, EveryMipSubImageReachesALevelOfItsSize) {
  // Levels counts the image itself plus the sub-images that find a place. A side of 4 halves to 2
  // and 1, which makes three levels, so the two surplus 1 by 1 images go unused. Without the
  // driver's mip-map cap just the top level is left.
  struct TCase {
    const char* Name;
    std::int32_t Side;
    std::vector<std::int32_t> SubSides;  // mip sub-images
    DWORD DriverCaps;
    bool Mipmap;
    DWORD Levels;
  } cases[] = {
      {"a full chain", 8, {4, 2, 1}, DDSCAPS_MIPMAP, true, 4},
      {"four sub-images give five levels", 16, {8, 4, 2, 1}, DDSCAPS_MIPMAP, true, 5},
      {"part of a chain", 16, {8, 4}, DDSCAPS_MIPMAP, true, 3},
      {"more sub-images than halvings", 4, {2, 1, 1, 1}, DDSCAPS_MIPMAP, true, 3},
      {"a driver without mip-maps", 8, {4, 2, 1}, 0, false, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The driver's caps must be set before Up, because the display is initialised there.
    TQkD3DTestDriver driver;
    driver.SurfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE | c.DriverCaps;
    D3DHooks->SetDriver(kQkD3DPrimaryDriver, driver);
    Up(Device({k8888}));
    TQKTextureImage* image = RgbImage(c.Side, c.Side, k8888);
    // A sub-image of another group is no mip level.
    AddFlatSubImage(image, 0, 4, 0x12345678);
    for (std::size_t i = 0; i < c.SubSides.size(); ++i) {
      // Each sub-image has its own flat colour, so a level filled from the wrong one is noticed.
      // Sub-image i belongs to level i + 1, and the colour is counted the same way: the second one
      // is 0xFF202020 and is looked for at n = 2.
      AddFlatSubImage(image, 1, c.SubSides[i], 0xFF000000u | std::uint32_t(0x101010 * (i + 1)));
    }
    TOwned<TDirect3DTexture2> texture = Texture(image);
    EXPECT_EQ(texture->IsMipmap(), c.Mipmap);
    if (c.Mipmap) {
      EXPECT_EQ(texture->SurfaceDesc().dwMipMapCount, c.Levels);
    }
    const std::vector<TLevelPixels> levels = ReadLevels(texture->GetSurface());
    ASSERT_EQ(levels.size(), c.Levels);
    // Starts at 1, as level 0 is the image itself and has its own check after the loop.
    for (std::size_t n = 1; n < levels.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(levels[n].Width, DWORD(c.SubSides[n - 1]));
      const std::uint32_t value = 0xFF000000u | std::uint32_t(0x101010 * n);
      EXPECT_EQ(levels[n].Texels, std::vector<std::uint32_t>(levels[n].Texels.size(), value));
    }
    // The far corner of the top level must still show the image's pattern, which proves that no
    // sub-image was written over it.
    const TColorBytes corner = ColorAt(c.Side - 1, c.Side - 1);
    EXPECT_EQ(levels[0].At(DWORD(c.Side - 1), DWORD(c.Side - 1)),
              PackColor(k8888, corner.R, corner.G, corner.B, corner.A));
    Draw->Finalize();
  }
}

TEST_F(Direct3DTexture2Test, PalettisedTexturesHaveNoMipLevels) {
  Up(Device({kPal8}));
  TQKTextureImage* image = IndexedImage(8, 8, 8);
  // IndexedImage makes only free-standing images, so the half-size one is built apart and copied
  // into a real sub-image. GroupType is set after Assign, so it holds 1 whatever the copy brought
  // along. The test frees the half-size image itself.
  TOwned<TQKTextureImage> half(IndexedImage(4, 4, 8));
  TQKTextureImage* sub = New<TQKTextureImage>(image);
  sub->Assign(half.get());
  sub->GroupType = 1;
  TOwned<TDirect3DTexture2> texture = Texture(image);
  EXPECT_FALSE(texture->IsMipmap());
  EXPECT_EQ(ReadLevels(texture->GetSurface()).size(), 1u);
  Draw->Finalize();
  EXPECT_TRUE(texture->IsMipmap());  // asked for, while no surface says otherwise
}

// ---------------------------------------------------------------------------
// Colour keys

TEST_F(Direct3DTexture2Test, TheTransparentColorBecomesTheSurfaceKey) {
  // In a TColor red is the low byte, and a high byte of 1 marks a palette index. 0x3DEA8D is thus
  // (141, 234, 61), one step per channel away from entry 20, (140, 235, 60). Index 3 on an RGB
  // level stands for its colour, (21, 252, 9). On 8-8-8-8 the key has no alpha bits.
  struct TCase {
    const char* Name;
    bool Indexed;
    DDPIXELFORMAT Level;
    DWORD Caps;
    std::uint32_t Color;
    bool Keyed;
    DWORD Key;
  } cases[] = {
      {"a plain colour keys the nearest index", true, kPal8, D3DPTEXTURECAPS_TRANSPARENCY, 0x3DEA8D, true, 20},
      {"a palette index keys itself", true, kPal8, D3DPTEXTURECAPS_TRANSPARENCY, 0x01000007, true, 7},
      {"a palette index of an indexed image on RGB", true, k565, D3DPTEXTURECAPS_TRANSPARENCY, 0x01000003, true,
       PackColor(k565, 21, 252, 9, 0)},
      {"a plain colour on RGB", false, k565, D3DPTEXTURECAPS_TRANSPARENCY, 0x4080FF, true,
       PackColor(k565, 0xFF, 0x80, 0x40, 0)},
      {"a plain colour on RGB with alpha", false, k8888, D3DPTEXTURECAPS_TRANSPARENCY, 0x4080FF, true, 0xFF8040},
      {"a palette index of an RGB image keys nothing", false, k565, D3DPTEXTURECAPS_TRANSPARENCY, 0x01000003, false, 0},
      {"a system colour keys nothing", false, k565, D3DPTEXTURECAPS_TRANSPARENCY, 0x80000005, false, 0},
      {"a device without transparency", true, kPal8, 0, 0x01000007, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Up(Device({c.Level}, c.Caps));
    TOwned<TDirect3DTexture2> texture = Texture(c.Indexed ? IndexedImage(4, 4, 8) : RgbImage(4, 4, k8888));
    EXPECT_FALSE(texture->Transparent());
    texture->SetTransparentColor(TColor(c.Color));
    texture->SetTransparent(true);
    // Transparent() answers for the surface while there is one, so it stays false where no key
    // could be set, even though transparency was asked for.
    EXPECT_EQ(texture->Transparent(), c.Keyed);
    DDCOLORKEY key;
    const HRESULT got = texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key);
    if (c.Keyed) {
      ASSERT_EQ(got, DD_OK);
      // Low and high are the same value because the key is a single colour and not a range.
      EXPECT_EQ(key.dwColorSpaceLowValue, c.Key);
      EXPECT_EQ(key.dwColorSpaceHighValue, c.Key);
    }
    Draw->Finalize();
    EXPECT_TRUE(texture->Transparent());  // asked for
  }
}

TEST_F(Direct3DTexture2Test, TheImageGivesTheTransparentColorAndANewColorRekeys) {
  // With this list an indexed image ends up on the 8-bit palette, so its keys are indices, while
  // the RGB image further down gets 5-6-5.
  Up(Device({k565, kPal8}));
  TQKTextureImage* image = IndexedImage(4, 4, 8);
  // Set before the texture is made, since the texture takes both from the image. For an indexed
  // image the colour is a bare index, and it comes back as a TColor with the palette mark,
  // 0x01000005.
  image->Transparent = true;
  image->TransparentColor = 5;
  TOwned<TDirect3DTexture2> texture = Texture(image);
  EXPECT_EQ(std::uint32_t(texture->TransparentColor()), 0x01000005u);
  EXPECT_TRUE(texture->Transparent());
  DDCOLORKEY key;
  ASSERT_EQ(texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 5u);
  // The new key must be on the surface at once, without a restore in between.
  texture->SetTransparentColor(TColor(0x01000009));
  ASSERT_EQ(texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 9u);
  // No longer transparent, the surface keeps no key, so every texel draws.
  texture->SetTransparent(false);
  EXPECT_FALSE(texture->Transparent());
  EXPECT_EQ(texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_NOCOLORKEY);
  // Switching transparency back on brings the key 9 again, so the colour was kept while the
  // surface had no key.
  texture->SetTransparent(true);
  ASSERT_EQ(texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  EXPECT_EQ(key.dwColorSpaceLowValue, 9u);

  TQKTextureImage* rgb = RgbImage(2, 2, k565);
  rgb->Transparent = true;
  // The colour is given as a pixel in the image's own masks and comes back as a TColor: both 5-bit
  // values of 31 widen to 255, which gives 0xFF00FF.
  rgb->TransparentColor = 0xF81F;  // full red and blue
  TOwned<TDirect3DTexture2> second = Texture(rgb);
  EXPECT_EQ(std::uint32_t(second->TransparentColor()), 0xFF00FFu);
  Draw->Finalize();
}

// ---------------------------------------------------------------------------
// The display's notices

TEST_F(Direct3DTexture2Test, FollowsTheDisplayThroughItsLife) {
  // The texture is made while the display is down. It belongs to the display but has no surface
  // until Up initialises it.
  TOwned<TDirect3DTexture2> texture = Texture(RgbImage(4, 4, k888));
  EXPECT_EQ(texture->QKDraw(), Draw);
  EXPECT_EQ(texture->GetSurface(), nullptr);
  Up(Device({k888}));
  ASSERT_NE(texture->GetSurface(), nullptr);
  const TColorBytes c = ColorAt(3, 3);
  EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(3, 3), PackColor(k888, c.R, c.G, c.B, 0));
  // A new surface size makes the surfaces anew without a restore: the
  // texture loads itself when asked for its surface.
  Draw->SetSize(200, 100);
  ASSERT_NE(texture->GetSurface(), nullptr);
  EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(3, 3), PackColor(k888, c.R, c.G, c.B, 0));
  Draw->Finalize();
  EXPECT_EQ(texture->GetSurface(), nullptr);
  EXPECT_TRUE(ComLiveObjects().empty());
  // The same texture object comes back with the display; it does not have to be created again.
  Draw->Initialize();
  EXPECT_NE(texture->GetSurface(), nullptr);
  // Frees the display while the texture still lives and clears the pointer, so nothing can reach
  // the freed object through it. The texture has to let go of its display and its surface by
  // itself.
  FreeAndNil(Draw);
  EXPECT_EQ(texture->QKDraw(), nullptr);
  EXPECT_EQ(texture->GetSurface(), nullptr);
  EXPECT_TRUE(ComLiveObjects().empty());
}

TEST_F(Direct3DTexture2Test, MovesToAnotherDisplay) {
  Up(Device({k888}));
  TOwned<TDirect3DTexture2> texture = Texture(RgbImage(4, 4, k888));
  ASSERT_NE(texture->GetSurface(), nullptr);
  TQKDraw* other = New<TQKDraw>(Form);
  other->SetBounds(0, 0, 64, 64);
  // Switched off before the display gets its parent, so that it stays down until Initialize is
  // called below. The check in between needs a display that is not up.
  other->SetAutoInitialize(false);
  other->SetParent(Form);
  texture->SetQKDraw(other);
  EXPECT_EQ(texture->GetSurface(), nullptr);  // the other one is not up
  other->SetOptions({do3D, doHardware});
  other->Initialize();
  ASSERT_NE(texture->GetSurface(), nullptr);
  // Having a surface is not enough: it must come from the new display's DirectDraw object, not
  // from the first one, which is still up.
  EXPECT_EQ(texture->GetSurface()->DDraw(), other->DDraw());
  texture->SetQKDraw(nullptr);
  EXPECT_EQ(texture->GetSurface(), nullptr);
}

TEST_F(Direct3DTexture2Test, ALostDisplayGivesTheTexturesBackTheirPixels) {
  Up(Device({k8888, kPal8}));
  TQKTextureImage* image = RgbImage(8, 8, k8888);
  // Gives the texture a second level, half the size of the first, with a flat colour. A restore
  // that reloads only the top surface would fail on it.
  AddFlatSubImage(image, 1, 4, 0x80402010);
  TOwned<TDirect3DTexture2> rgb = Texture(image);
  TOwned<TDirect3DTexture2> indexed = Texture(IndexedImage(8, 8, 8));
  // The pixels are read before the loss, so the later comparison is with what the texture really
  // held and not with a computed value.
  const std::vector<TLevelPixels> rgbBefore = ReadLevels(rgb->GetSurface());
  const std::vector<TLevelPixels> indexedBefore = ReadLevels(indexed->GetSurface());
  ASSERT_EQ(rgbBefore.size(), 2u);
  FHooks->LoseSurfaces();
  EXPECT_EQ(rgb->GetSurface()->GetISurface()->IsLost(), DDERR_SURFACELOST);
  Draw->Restore();
  const std::vector<TLevelPixels> rgbAfter = ReadLevels(rgb->GetSurface());
  ASSERT_EQ(rgbAfter.size(), 2u);
  for (std::size_t n = 0; n < 2; ++n) EXPECT_EQ(rgbAfter[n].Texels, rgbBefore[n].Texels) << n;
  EXPECT_EQ(ReadLevels(indexed->GetSurface()).front().Texels, indexedBefore.front().Texels);
  Draw->Finalize();
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(Direct3DTexture2Test, AFailedBuildLeavesNothingBehind) {
  // Failing names the call that is made to fail, or is null where the setup alone prevents the
  // texture: no Direct3D in the options, or just a palette format for an RGB image.
  struct TCase {
    const char* Name;
    TQKDrawOptions Options;
    std::vector<DDPIXELFORMAT> Offered;
    const char* Failing;
  } cases[] = {
      {"no Direct3D device", {}, {k888}, nullptr},
      {"no usable format", {do3D, doHardware}, {kPal8}, nullptr},
      {"no surface", {do3D, doHardware}, {k888}, "IDirectDraw::CreateSurface"},
  };
  for (bool directX7 : kGenerations) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(GenerationName(directX7)) + ": " + c.Name);
      const TQkD3DTestDevice device = Device(c.Offered);
      D3DHooks->SetDevices(kQkD3DPrimaryDriver, &device, 1);
      Draw->SetOptions(c.Options + (directX7 ? TQKDrawOptions{doDirectX7Mode} : TQKDrawOptions{}));
      // Up is not used here, because it insists on a Direct3D device and the first case has none.
      Draw->Initialize();
      // Taken after the display has made its own surfaces, so the later comparison sees only what
      // the failed texture left. The failure is injected after this point for the same reason:
      // earlier it could hit the display's surfaces.
      const std::int32_t surfaces = Draw->DDraw()->GetSurfaceCount();
      if (c.Failing) InjectFailure(c.Failing, DDERR_OUTOFVIDEOMEMORY, 1);
      try {
        Texture(RgbImage(4, 4, k888));
        ADD_FAILURE() << "the texture should fail";
      } catch (const EDirect3DTextureError& e) {
        EXPECT_EQ(e.Message, "Texture cannot be initialized");
      }
      if (c.Failing) {
        // The exception carries only a general message; the actual reason is found in the
        // DirectDraw object's result.
        EXPECT_EQ(Draw->DDraw()->QKResult(), DDERR_OUTOFVIDEOMEMORY);
      }
      EXPECT_EQ(Draw->DDraw()->GetSurfaceCount(), surfaces);
      // Cleared before the display goes down, so that an unused injected failure cannot reach the
      // next case.
      ClearInjectedFailures();
      Draw->Finalize();
      EXPECT_TRUE(ComLiveObjects().empty());
    }
  }
}

// Without its palette the surface waits for the next restore notice.
TEST_F(Direct3DTexture2Test, AFailedPaletteLeavesTheSurfaceForTheNextRestore) {
  Up(Device({kPal8}));
  InjectFailure("IDirectDraw::CreatePalette", DDERR_OUTOFMEMORY, 1);
  // Built without a display, so no surface is attempted yet. SetQKDraw then registers the texture
  // on a display that is up, and the injected failure meets the palette made at that moment.
  TOwned<TDirect3DTexture2> texture(New<TDirect3DTexture2>(nullptr, IndexedImage(4, 4, 8), true));
  texture->SetQKDraw(Draw);
  ASSERT_NE(texture->GetSurface(), nullptr);
  // The registration's restore notice loads it, palette or not.
  EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(1, 0), IndexAt(1, 0, 8));
  Draw->Finalize();
  Draw->Initialize();
  // This time the failure meets the texture's own Initialize, which no restore notice follows.
  // Pixel (1, 0) should be index 4, so the 0 read below shows a surface that exists but has not
  // been loaded.
  InjectFailure("IDirectDraw::CreatePalette", DDERR_OUTOFMEMORY, 1);
  texture->Initialize();
  ASSERT_NE(texture->GetSurface(), nullptr);
  EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(1, 0), 0u);  // GetSurface did not load it
  TComPtr<IDirectDrawPalette> palette;
  EXPECT_EQ(texture->GetSurface()->GetISurface()->GetPalette(palette.Put()), DDERR_NOPALETTEATTACHED);
  Draw->Restore();
  EXPECT_EQ(ReadLevels(texture->GetSurface()).front().At(1, 0), IndexAt(1, 0, 8));
  Draw->Finalize();
  EXPECT_TRUE(ComLiveObjects().empty());
}

TEST_F(Direct3DTexture2Test, TakesGraphicsAndRefusesOtherObjects) {
  Up(Device({k888}));
  TBitmap* bitmap = New<TBitmap>();
  bitmap->SetWidth(3);
  bitmap->SetHeight(2);
  bitmap->Canvas()->SetPixels(2, 1, TColor(0x336699));
  TOwned<TDirect3DTexture2> fromBitmap = Texture(bitmap);  // frees the bitmap, owns a TDIB
  EXPECT_TRUE(fromBitmap->AutoFreeGraphic());
  ASSERT_NE(fromBitmap->GetSurface(), nullptr);
  // The TColor 0x336699 has red 0x99 in its low byte, while the level has red on top, so the bytes
  // come out in reverse order.
  EXPECT_EQ(ReadLevels(fromBitmap->GetSurface()).front().At(2, 1), 0x996633u);

  // The test keeps ownership here and passes false to the texture. Reading the width after the
  // texture is gone shows that the bitmap was not freed with it.
  TOwned<TDIB> kept = NewOwned<TDIB>();
  kept->SetSize(2, 2, 24);
  TOwned<TDirect3DTexture2> borrowed(New<TDirect3DTexture2>(Draw, kept.get(), false));
  EXPECT_FALSE(borrowed->AutoFreeGraphic());
  borrowed.reset();
  EXPECT_EQ(kept->Width(), 2);  // still there

  try {
    Texture(New<TList>());  // freed, as the texture would have owned it
    ADD_FAILURE() << "a list is no graphic";
  } catch (const EDirect3DTextureError&) {
    ADD_FAILURE() << "the base exception is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Can't Load this Graphic");
  }
  Draw->Finalize();
}

// ---------------------------------------------------------------------------
// Video textures and files

TEST_F(Direct3DTexture2Test, AVideoTextureIsMadeFromTheProgramsDescriptionAndFilledByIt) {
  for (bool directX7 : kGenerations) {
    SCOPED_TRACE(GenerationName(directX7));
    // Declared before the texture, so it is destroyed after it: the texture's event points at this
    // object for as long as the texture lives.
    TOwned<TRestoreLog> log = NewOwned<TRestoreLog>();
    TOwned<TDirect3DTexture2> texture(TDirect3DTexture2::CreateVideoTexture(Draw));
    EXPECT_EQ(texture->Image(), nullptr);
    texture->OnRestoreSurface = Method<&TRestoreLog::Restored>(log.get());
    // A reference to the texture's own description, not a copy. It has to be complete before Up,
    // which builds the surface from it.
    DDSURFACEDESC2& desc = texture->SurfaceDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    desc.dwWidth = 16, desc.dwHeight = 8;
    desc.ddpfPixelFormat = k565;
    Up(Device(), directX7);
    ASSERT_EQ(log->Calls.size(), 1u);
    EXPECT_EQ(log->Calls.front(), texture.get());
    ASSERT_NE(texture->GetSurface(), nullptr);
    EXPECT_EQ(texture->GetSurface()->GetWidth(), 16);
    EXPECT_TRUE(SameFormat(texture->GetSurface()->SurfaceDesc().ddpfPixelFormat, k565));
    // Load asks the program to fill the surface again, so the handler is called a second time
    // without any notice from the display.
    texture->Load();
    EXPECT_EQ(log->Calls.size(), 2u);
    Draw->Finalize();
  }
}

// Made while the display is up, the texture registers once it is whole, so
// the display's notices reach the class that was made.
TEST_F(Direct3DTexture2Test, ATextureMadeOnAnUpDisplayIsBuiltAsItsOwnClass) {
  Up(Device());
  TOwned<TSelfFillingTexture> texture(New<TSelfFillingTexture>(Draw));
  // Exactly one call by now shows that the fill happened after construction. A virtual call made
  // from the base constructor would not reach this class's override.
  EXPECT_EQ(texture->Fills, 1);
  ASSERT_NE(texture->GetSurface(), nullptr);
  EXPECT_EQ(texture->GetSurface()->GetWidth(), 4);
  Draw->Restore();
  EXPECT_EQ(texture->Fills, 2);
  Draw->Finalize();
}

TEST_F(Direct3DTexture2Test, LoadsFilesThatAnyReaderTakes) {
  Up(Device({k888}));
  const std::string block = TempFile("image.qkt"), bitmap = TempFile("image.bmp"), unknown = TempFile("image.xyz");
  TOwned<TQKTextureImage> image(RgbImage(3, 2, k888));
  image->SaveToFile(block);
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(3, 2, 24);
  // Sets every pixel to black, so the bitmap's content does not rest on what SetSize leaves in its
  // memory.
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) dib->SetPixel(x, y, 0);
  }
  dib->SetPixel(1, 1, 0x123456);  // red in the low byte
  dib->SaveToFile(bitmap);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // file is opened for reading.
  std::ofstream(unknown) << "nothing reads this";

  TOwned<TDirect3DTexture2> fromBlock(TDirect3DTexture2::CreateFromFile(Draw, block));
  EXPECT_TRUE(fromBlock->AutoFreeGraphic());
  const TColorBytes c = ColorAt(2, 1);
  EXPECT_EQ(ReadLevels(fromBlock->GetSurface()).front().At(2, 1), PackColor(k888, c.R, c.G, c.B, 0));
  TOwned<TDirect3DTexture2> fromBitmap(TDirect3DTexture2::CreateFromFile(Draw, bitmap));
  EXPECT_EQ(ReadLevels(fromBitmap->GetSurface()).front().At(1, 1), 0x563412u);
  // The file exists and can be read, so the exception comes from its content, which no reader
  // accepts, and not from a missing file.
  EXPECT_ANY_THROW(TDirect3DTexture2::CreateFromFile(Draw, unknown));
  for (const std::string& file : {block, bitmap, unknown}) std::filesystem::remove(file);
  Draw->Finalize();
}

// ---------------------------------------------------------------------------
// Drawing

// The display's DirectX 7 device draws a quad with the texture: each corner
// shows its texel.
TEST_F(Direct3DTexture2Test, TheTextureRendersThroughTheDisplaysDevice) {
  // The second argument asks for the DirectX 7 device, which the drawing calls below need.
  Up(Device({k888}), true);
  TQKTextureImage* image = RgbImage(2, 2, k888);
  const std::uint32_t texels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Walks the four texels row by row: i = 2 is x = 0, y = 1, the lower left one, which is blue.
  for (int i = 0; i < 4; ++i) image->SetPixel(i % 2, i / 2, texels[i]);
  TOwned<TDirect3DTexture2> texture = Texture(image);
  IDirect3DDevice7* device = Draw->D3DDevice7();
  // Takes the colour from the first argument alone, by default the texture. The grey of the
  // vertices would otherwise darken the texels.
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, texture->GetSurface()->GetISurface7()), D3D_OK);
  const auto vertex = [](float x, float y, float u, float v) {
    D3DTLVERTEX vertex;
    // The vertices are already in screen coordinates, so no transform is set up; an rhw of 1 keeps
    // the texture mapping free of perspective.
    vertex.sx = x, vertex.sy = y, vertex.sz = 0, vertex.rhw = 1;
    vertex.color = 0xFF808080;
    vertex.tu = u, vertex.tv = v;
    return vertex;
  };
  // Two triangles that share the diagonal from (8, 0) to (0, 8). The 2 by 2 texture is stretched
  // over 8 by 8 pixels, so each texel covers a 4 by 4 quarter.
  D3DTLVERTEX quad[6] = {vertex(0, 0, 0, 0), vertex(8, 0, 1, 0), vertex(0, 8, 0, 1),
                         vertex(8, 0, 1, 0), vertex(8, 8, 1, 1), vertex(0, 8, 0, 1)};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, quad, 6, 0), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  // Takes the texture off the stage again, since the device holds a reference to the surface for
  // as long as it is set.
  ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
  const std::vector<std::uint32_t> pixels = PixelsOf(Draw->Surface());
  // Masks off the top byte, so only the colour is compared with the texels.
  const auto at = [&](int x, int y) { return pixels[std::size_t(y * Draw->Surface()->GetWidth() + x)] & 0xFFFFFF; };
  // The four points lie inside their quarters, away from the seams at x = 4 and y = 4, so small
  // differences in rounding do not matter.
  EXPECT_EQ(at(1, 1), texels[0]);
  EXPECT_EQ(at(6, 1), texels[1]);
  EXPECT_EQ(at(1, 6), texels[2]);
  EXPECT_EQ(at(6, 6), texels[3]);
  Draw->Finalize();
}

}  // namespace
