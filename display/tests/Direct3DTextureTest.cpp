// Textures from pictures: the colour depth, sizes and format chosen, the
// loaded texels in every format, the palettes, the handle and the colour
// key, and following the display through finalising and lost surfaces.

#include "display/Direct3DTexture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "display/PictureCollection.h"
#include "display/QK3D.h"
#include "display/tests/Direct3DFixture.h"
#include "foundation/DIB.h"
#include "platform/pixel/Pixel.h"
#include "platform/win32/WinGDI.h"

namespace direct3d_texture_test {

// Checks how a texture built from a picture settles its depth, size and format, fills its texels
// and follows its display. The usual path is that Initialize3D registers two test devices with a
// list of formats and starts the display, Picture paints a bitmap from a short colour list,
// Texture builds the texture, and TexelColors reads the surface back to be compared with Expected.
// Colours travel as 0x00RRGGBB whatever the surface format is. The fixture owns the pictures and
// textures in two vectors, and the textures must go before the display does. Tests that change the
// formats from case to case finalise the display between them.
constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A bitmap whose palette has a given number of entries (none: no palette).
class TPaletteBitmap : public TBitmap {
  QK_CLASS(TPaletteBitmap, TBitmap)
public:
  explicit TPaletteBitmap(int entries) {
    // FOwnPalette stays null here, so GetPalette reports no palette and the destructor has nothing
    // to delete.
    if (entries == 0) return;
    // LOGPALETTE already contains one entry, so the buffer has room for one more than is used. The
    // vector zeroes it, which makes the entries black with no flags; only their number matters to
    // the test.
    std::vector<std::uint8_t> memory(sizeof(LOGPALETTE) + std::size_t(entries) * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(memory.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(entries);
    FOwnPalette = CreatePalette(logical);
  }

protected:
  ~TPaletteBitmap() override {
    if (FOwnPalette) DeleteObject(FOwnPalette);
  }
  // The handle still belongs to this object, which deletes it in its destructor, so a caller must
  // not delete it.
  HPALETTE GetPalette() override { return FOwnPalette; }

private:
  HPALETTE FOwnPalette = nullptr;
};


// A software and a hardware device that render at every depth and offer
// these formats (none: the default list).
std::array<TQkD3DTestDevice, 2> DevicesWith(const std::vector<DDPIXELFORMAT>& formats) {
  std::array<TQkD3DTestDevice, 2> devices;
  for (TQkD3DTestDevice& device : devices) {
    device.RenderBitDepths = DDBD_8 | DDBD_16 | DDBD_24 | DDBD_32;
    device.ZBufferBitDepths = DDBD_16;
    // A count of 0 leaves the device on its default list, which is how Initialize3D works when
    // called without formats.
    device.TextureFormatCount = DWORD(formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) device.TextureFormats[i] = formats[i];
  }
  devices[0].Guid = IID_IDirect3DRGBDevice;
  devices[1].Guid = IID_IDirect3DHALDevice;
  devices[1].Hardware = TRUE;
  devices[1].DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  return devices;
}

// 0x00RRGGBB of a channel mask's part of a pixel, widened to 8 bits.
std::uint32_t Channel(std::uint32_t pixel, DWORD mask) {
  // A zero mask has no lowest set bit and would make top 0, so the division below would be by
  // zero.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  // Scaling by 255 / top maps a full channel to 255 at any width. With mask 0xF800 the shift is 11
  // and top is 31, so a pixel of 0xF800 gives 31 * 255 / 31 = 255, while a channel value of 16
  // gives 131. The multiplication comes first because the integer division would otherwise lose
  // the fraction.
  return ((pixel & mask) >> shift) * 255 / top;
}

// The colours of a texture surface's texels, row by row, through its
// palette or its channel masks; none when it cannot be locked.
std::vector<std::uint32_t> TexelColors(TDirectDrawSurface* surface) {
  std::vector<std::uint32_t> colors;
  PALETTEENTRY entries[256]{};
  const DDPIXELFORMAT& format = surface->SurfaceDesc().ddpfPixelFormat;
  const bool indexed = format.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8);
  if (indexed) {
    TComPtr<IDirectDrawPalette> palette;
    // The early returns hand back an empty list, which cannot equal a non-empty Expected, so a
    // surface that cannot be read fails the comparison instead of passing unnoticed.
    if (surface->GetISurface()->GetPalette(palette.Put()) != DD_OK) return colors;
    // The entry count follows from the depth: 2, 16 or 256 for 1, 4 or 8 bits, so entries can be
    // indexed by any pixel value of that depth.
    palette->GetEntries(0, 0, 1u << format.dwRGBBitCount, entries);
  }
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return colors;
  const int bits = int(format.dwRGBBitCount);
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    // Rows are found through lPitch and not through the width, since a locked surface may pad its
    // rows.
    const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
    for (DWORD x = 0; x < desc.dwWidth; ++x) {
      const std::uint32_t pixel = qk_pixel::ReadPixel(row, x, bits);
      if (indexed) {
        const PALETTEENTRY& e = entries[pixel];
        colors.push_back(std::uint32_t(e.peRed) << 16 | std::uint32_t(e.peGreen) << 8 | e.peBlue);
      } else {
        colors.push_back(Channel(pixel, format.dwRBitMask) << 16 | Channel(pixel, format.dwGBitMask) << 8 |
                         Channel(pixel, format.dwBBitMask));
      }
    }
  }
  surface->UnLock();
  return colors;
}

class Direct3DTextureTest : public Direct3DFixture {
protected:
  void TearDown() override {
    // Pictures go after the textures that were built from them, and the base class takes down the
    // display last.
    Textures.clear();  // before the display control
    Pictures.clear();
    Direct3DFixture::TearDown();
  }

  // The display with Direct3D on a hardware device offering the formats.
  void Initialize3D(const std::vector<DDPIXELFORMAT>& formats = {}, TQKDrawOptions options = {do3D, doHardware}) {
    // Both devices get the same formats, so the format a test expects does not depend on which of
    // the two is picked. They are registered before Initialize, which is when the display looks
    // for its device.
    const auto devices = DevicesWith(formats);
    D3DHooks->SetDevices(kQkD3DPrimaryDriver, devices.data(), DWORD(devices.size()));
    Draw->SetOptions(options);
    Draw->Initialize();
  }
  // A true-colour picture of the colours, repeated row by row.
  TDIB* Picture(std::int32_t width, std::int32_t height, const std::vector<std::uint32_t>& colors,
                std::int32_t bitCount = 24) {
    Pictures.push_back(NewOwned<TDIB>());
    TDIB* dib = Pictures.back().get();
    dib->SetSize(width, height, bitCount);
    for (std::int32_t i = 0; i < width * height; ++i) {
      // The colour index runs on across row ends instead of starting again. With 7 colours and a
      // width of 16, the second row starts at 16 % 7 = 2, so a texture that mixed up its rows or
      // pitch would not match.
      const std::uint32_t c = colors[std::size_t(i) % colors.size()];
      // SetPixel takes a COLORREF, which has red in the low byte, so red and blue change places:
      // kRed 0xFF0000 is passed as 0x0000FF.
      dib->SetPixel(i % width, i / width, (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16);  // red low
    }
    return dib;
  }
  TDirect3DTexture* Texture(TGraphic* graphic, TComponent* owner) {
    // When the constructor throws, nothing is added to the vector. The failure tests rely on this
    // when they expect Textures to be empty. The returned pointer is valid until Textures is
    // cleared.
    Textures.push_back(NewOwned<TDirect3DTexture>(graphic, owner));
    return Textures.back().get();
  }
  // The colours the picture's pixels were given, row by row.
  static std::vector<std::uint32_t> Expected(std::int32_t count, const std::vector<std::uint32_t>& colors) {
    std::vector<std::uint32_t> expected;
    // Uses the same modulo as Picture, so the two agree for a texture that has the size of its
    // picture. Tests comparing texels therefore use sides that are powers of two, which are not
    // scaled.
    for (std::int32_t i = 0; i < count; ++i) expected.push_back(colors[std::size_t(i) % colors.size()]);
    return expected;
  }

  std::vector<TOwned<TDIB>> Pictures;
  std::vector<TOwned<TDirect3DTexture>> Textures;
};

// ---------------------------------------------------------------------------
// What the texture takes from the picture.

TEST_F(Direct3DTextureTest, TheBitCountFollowsTheNumberOfPaletteEntries) {
  // The pairs sit on both sides of each step: up to 2 entries give 1 bit, up to 16 give 4, and
  // more give 8, even past 256. No palette at all means 24 bits.
  const std::pair<int, std::int32_t> cases[] = {{0, 24},  {1, 1},   {2, 1},   {3, 4},
                                                {16, 4},  {17, 8},  {256, 8}, {300, 8}};
  Initialize3D();
  for (const auto& [entries, bitCount] : cases) {
    SCOPED_TRACE(entries);
    // Declared before the texture, so that the texture is destroyed first in each round.
    TOwned<TPaletteBitmap> picture = NewOwned<TPaletteBitmap>(entries);
    picture->SetWidth(4);
    picture->SetHeight(4);
    TOwned<TDirect3DTexture> texture = NewOwned<TDirect3DTexture>(picture.get(), Draw);
    EXPECT_EQ(texture->BitCount(), bitCount);
  }
  // Pictures of each depth.
  const std::pair<std::int32_t, std::int32_t> depths[] = {{1, 1}, {4, 4}, {8, 8}, {24, 24}};
  for (const auto& [depth, bitCount] : depths) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(Texture(Picture(4, 4, {kBlack}, depth), Draw)->BitCount(), bitCount);
  }
}

TEST_F(Direct3DTextureTest, EachSideBecomesAPowerOfTwo) {
  // A side that is a power of two is kept. Any other side becomes half of the largest power of two
  // below it: 640 has 512 below it and gives 256, and 33 has 32 and gives 16. A side of 0 still
  // gives 1, so a texture never has an empty side in these cases.
  const std::pair<std::int32_t, std::int32_t> sides[] = {{640, 256}, {512, 512}, {100, 32}, {33, 16}, {17, 8},
                                                         {64, 64},   {3, 1},     {2, 2},    {1, 1},   {0, 1}};
  for (const auto& [side, texture] : sides) EXPECT_EQ(TDirect3DTexture::TextureSide(side), texture) << side;

  struct TCase {
    std::int32_t Width, Height, TextureWidth, TextureHeight;
  } cases[] = {{640, 480, 256, 128}, {64, 64, 64, 64}, {33, 17, 16, 8}, {512, 100, 512, 32}};
  Initialize3D({k565});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    TDirectDrawSurface* surface = Texture(Picture(c.Width, c.Height, {kRed}), Draw)->GetSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetWidth(), c.TextureWidth);
    EXPECT_EQ(surface->GetHeight(), c.TextureHeight);
  }
}

// The first format without alpha, replaced by a later RGB one of fewer bits
// that still holds the picture.
TEST_F(Direct3DTextureTest, TheFormatIsChosenFromWhatTheDeviceOffers) {
  struct TCase {
    const char* Name;
    std::vector<DDPIXELFORMAT> Offered;
    std::int32_t PictureBits;
    DWORD Bits;
    bool Indexed;
  } cases[] = {
      {"the default list: 8-bit palette first", {}, 24, 8, true},
      {"fewer bits but above 8", {k888, k565, kPal8}, 24, 16, false},
      {"8 bits for a picture of 8", {k888, k565, kPal8}, 8, 8, true},
      {"never below 8 bits", {k888, kPal4}, 4, 32, false},
      {"alpha is passed over", {k1555, k4444, k888Packed}, 24, 24, false},
      {"the first one when nothing is smaller", {k555, k888}, 24, 16, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Initialize3D(c.Offered);
    TDirectDrawSurface* surface = Texture(Picture(8, 8, {kWhite}, c.PictureBits), Draw)->GetSurface();
    ASSERT_NE(surface, nullptr);
    const DDPIXELFORMAT& format = surface->SurfaceDesc().ddpfPixelFormat;
    EXPECT_EQ(format.dwRGBBitCount, c.Bits);
    EXPECT_EQ((format.dwFlags & DDPF_PALETTEINDEXED8) != 0, c.Indexed);
    // The texture goes before its display is finalised, and the next round then initialises with
    // its own list of formats.
    Textures.clear();
    Draw->Finalize();
  }
}

// Each format a device may offer holds the picture's pixels after loading.
TEST_F(Direct3DTextureTest, EveryOfferedFormatHoldsThePictureTexelByTexel) {
  // Each channel of these colours is either 0 or 255, so even 3-3-2, 1-2-1 and 5-6-5 give them
  // back exactly and the texels can be compared without a tolerance. The 1-bit format can only
  // show black and white and has its own list.
  const std::vector<std::uint32_t> colors{kBlack, kWhite, kRed, kGreen, kBlue, kRed, kBlue};
  const std::vector<std::uint32_t> blackWhite{kBlack, kWhite, kWhite};
  struct TCase {
    const char* Name;
    DDPIXELFORMAT Format;
    // A reference to one of the two vectors above, which outlive the cases.
    const std::vector<std::uint32_t>& Colors;
  } cases[] = {
      {"8-bit palette", kPal8, colors}, {"4-bit palette", kPal4, colors},
      {"1-bit palette", kPal1, blackWhite}, {"5-5-5", k555, colors},
      {"5-6-5", k565, colors},              {"8-8-8 in 24 bits", k888Packed, colors},
      {"8-8-8 in 32 bits", k888, colors},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Initialize3D({c.Format});
    TDirect3DTexture* texture = Texture(Picture(16, 8, c.Colors), Draw);
    ASSERT_NE(texture->GetHandle(), 0u);
    TDirectDrawSurface* surface = texture->GetSurface();
    EXPECT_EQ(surface->SurfaceDesc().ddpfPixelFormat.dwRGBBitCount, c.Format.dwRGBBitCount);
    EXPECT_TRUE(surface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) << "a hardware device";
    EXPECT_EQ(TexelColors(surface), Expected(16 * 8, c.Colors));
    Textures.clear();
    Draw->Finalize();
  }
}

TEST_F(Direct3DTextureTest, PalettesComeFromThePictureOrAreFixedTables) {
  struct TCase {
    const char* Name;
    DDPIXELFORMAT Format;
    std::vector<std::pair<int, std::uint32_t>> Entries;  // index, 0x00RRGGBB
  } cases[] = {
      {"3-3-2", kPal8, {{0xE0, kRed}, {0x1C, kGreen}, {0x03, kBlue}, {0xFF, kWhite}, {0x49, 0x484855}}},
      {"1-2-1", kPal4, {{8, kRed}, {6, kGreen}, {1, kBlue}, {2, 0x005500}, {15, kWhite}}},
      {"black and white", kPal1, {{0, kBlack}, {1, kWhite}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Initialize3D({c.Format});
    // The picture has 24 bits and so no colours of its own to offer, which is what brings in the
    // fixed tables.
    TDirectDrawSurface* surface = Texture(Picture(4, 4, {kRed}), Draw)->GetSurface();
    TComPtr<IDirectDrawPalette> palette;
    ASSERT_EQ(surface->GetISurface()->GetPalette(palette.Put()), DD_OK);
    PALETTEENTRY entries[256]{};
    ASSERT_EQ(palette->GetEntries(0, 0, 1u << c.Format.dwRGBBitCount, entries), DD_OK);
    for (const auto& [index, color] : c.Entries) {
      const PALETTEENTRY& e = entries[index];
      EXPECT_EQ(std::uint32_t(e.peRed) << 16 | std::uint32_t(e.peGreen) << 8 | e.peBlue, color) << index;
      EXPECT_EQ(e.peFlags, 0) << index;
    }
    Textures.clear();
    Draw->Finalize();
  }

  // A picture of 8 bits keeps its own colours.
  Initialize3D({kPal8});
  TDIB* own = Picture(4, 4, {kBlack}, 8);
  // Entry 5 of the 3-3-2 table would be 0x0000 for red, 1 * 255 / 7 = 36 for green and 85 for
  // blue, so 10, 20, 30 can only come from the picture. The table is changed and UpdatePalette
  // called before the texture is built.
  own->ColorTable()[5] = RGBQuad(10, 20, 30);
  own->UpdatePalette();
  TDirectDrawSurface* surface = Texture(own, Draw)->GetSurface();
  TComPtr<IDirectDrawPalette> palette;
  ASSERT_EQ(surface->GetISurface()->GetPalette(palette.Put()), DD_OK);
  PALETTEENTRY entry{};
  ASSERT_EQ(palette->GetEntries(0, 5, 1, &entry), DD_OK);
  EXPECT_EQ(entry.peRed, 10);
  EXPECT_EQ(entry.peGreen, 20);
  EXPECT_EQ(entry.peBlue, 30);
}

// ---------------------------------------------------------------------------
// Owners.

TEST_F(Direct3DTextureTest, AnOwnerThatIsNotReadyOrNotADisplayRefusesTheTexture) {
  TDIB* picture = Picture(4, 4, {kRed});
  TQK3D* view = New<TQK3D>(Form);
  TQKImageList* list = New<TQKImageList>(Form);
  struct TCase {
    const char* Name;
    TQKDrawOptions Display;
    bool Initialized;
    TComponent* Owner;
    const char* Message;
  } cases[] = {
      {"a display not initialised", {do3D}, false, Draw, "TQKDraw not made"},
      {"a display without 3D", {}, true, Draw, "TQKDraw not made"},
      {"a 3D component whose display is not up", {}, false, view, "TQKDraw not made"},
      {"another component", {do3D}, true, list, "TQKImageList not supported"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Display);
    if (c.Initialized) Draw->Initialize();
    if (c.Owner == view) view->SetQKDraw(Draw);
    // Stays empty when nothing is thrown, so a texture that was made by mistake fails the
    // comparison below.
    std::string message;
    try {
      Texture(picture, c.Owner);
    } catch (const EDirect3DTextureError& e) {
      message = e.Message;
    }
    EXPECT_EQ(message, c.Message);
    EXPECT_TRUE(Textures.empty());
    // Detaches the view again, so that later cases and the last check start with a view that has
    // no display.
    view->SetQKDraw(nullptr);
    Draw->Finalize();
  }
  // A 3D component without a display names the display class it lacks.
  try {
    Texture(picture, view);
    ADD_FAILURE() << "made";
  } catch (const EDirect3DTextureError& e) {
    EXPECT_EQ(std::string(e.Message), "TCustomQKDraw not made");
  }
}

TEST_F(Direct3DTextureTest, WithoutADeviceTheTextureStaysEmpty) {
  Initialize3D({}, {do3D, doDirectX7Mode});  // no DirectX 5 device
  ASSERT_EQ(Draw->D3DDevice(), nullptr);
  // The missing device is no error for the constructor, unlike a display without 3D: the texture
  // is made and simply holds nothing.
  TDirect3DTexture* texture = Texture(Picture(8, 8, {kRed}), Draw);
  EXPECT_EQ(texture->GetHandle(), 0u);
  EXPECT_EQ(texture->GetTexture(), nullptr);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(texture->GetSurface()), nullptr);
  texture->Restore();  // no error
  EXPECT_EQ(texture->GetHandle(), 0u);
}

TEST_F(Direct3DTextureTest, ATextureForA3DComponentUsesItsDevice) {
  TQK3D* view = New<TQK3D>(Form);
  view->SetOptions({toHardware});
  view->SetSize(16, 16);
  // The view is attached before the display is initialised, so that its device comes up together
  // with the display.
  view->SetQKDraw(Draw);
  const auto devices = DevicesWith({k565});
  D3DHooks->SetDevices(kQkD3DPrimaryDriver, devices.data(), DWORD(devices.size()));
  Draw->Initialize();  // no Direct3D of its own
  ASSERT_NE(view->D3DDevice(), nullptr);
  const std::vector<std::uint32_t> colors{kRed, kGreen, kBlue, kWhite};
  TDirect3DTexture* texture = Texture(Picture(8, 8, colors), view);
  ASSERT_NE(texture->GetHandle(), 0u);
  // The texture's surface must come from the same DirectDraw object as the view's own surface,
  // since it is used with the view's device.
  EXPECT_EQ(texture->GetSurface()->DDraw(), view->Surface()->DDraw());
  EXPECT_EQ(TexelColors(texture->GetSurface()), Expected(64, colors));

  // The view has to pass the display's finalising and initialising on to the texture, which is
  // attached to the view and not to the display.
  Draw->Finalize();
  EXPECT_EQ(texture->GetSurface(), nullptr);
  Draw->Initialize();
  ASSERT_NE(texture->GetSurface(), nullptr);
  EXPECT_EQ(TexelColors(texture->GetSurface()), Expected(64, colors));
}

// ---------------------------------------------------------------------------
// Following the display.

// Finalising frees the display's DirectDraw object and every surface on it:
// the texture lets its surface go and makes it again on the next initialise.
TEST_F(Direct3DTextureTest, TheTextureOutlivesTheDisplaysFinalisingAndComesBack) {
  const std::vector<std::uint32_t> colors{kRed, kBlack, kBlue, kGreen};
  Initialize3D({k888});
  TDirect3DTexture* texture = Texture(Picture(4, 4, colors), Draw);
  texture->SetTransparentColor(clBlue);
  ASSERT_NE(texture->GetHandle(), 0u);
  // The second round shows that the texture still follows the display after it has come back once.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Draw->Finalize();
    // No COM object may remain, so the texture has to release its own interfaces too, not just the
    // display.
    EXPECT_TRUE(ComLiveObjects().empty());
    EXPECT_EQ(texture->GetHandle(), 0u);
    EXPECT_EQ(texture->GetSurface(), nullptr);
    EXPECT_EQ(texture->GetTexture(), nullptr);
    // Set while there is no surface to key. The key was blue before, so finding red after the
    // initialise shows that the colour was remembered and applied to the new surface.
    texture->SetTransparentColor(clRed);  // kept for the next texture
    Draw->Initialize();
    ASSERT_NE(texture->GetHandle(), 0u);
    ASSERT_NE(texture->GetSurface(), nullptr);
    EXPECT_EQ(texture->GetSurface()->DDraw(), Draw->DDraw());
    EXPECT_EQ(TexelColors(texture->GetSurface()), Expected(16, colors));
    DDCOLORKEY key{};
    ASSERT_EQ(texture->GetSurface()->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(key.dwColorSpaceLowValue, 0xFF0000u);
    // Back to blue, so the next round cannot pass with a red key left over from this one.
    texture->SetTransparentColor(clBlue);
  }
}

// A display control freed before its texture leaves the texture empty, and
// the texture is freed after it without reaching for the control.
TEST_F(Direct3DTextureTest, ADisplayFreedFirstLeavesTheTextureEmpty) {
  Initialize3D({k888});
  TDirect3DTexture* texture = Texture(Picture(4, 4, {kRed}), Draw);
  ASSERT_NE(texture->GetHandle(), 0u);
  Free(Draw);
  // Clears the fixture's pointer, which would otherwise still point to the freed control.
  Draw = nullptr;
  EXPECT_TRUE(ComLiveObjects().empty());
  EXPECT_EQ(texture->GetHandle(), 0u);
  EXPECT_EQ(texture->GetSurface(), nullptr);
  // Frees the texture here, in the test body, while the display is already gone, instead of
  // leaving it to TearDown.
  Textures.clear();
}

TEST_F(Direct3DTextureTest, ADisplayThatLosesItsVideoMemoryGivesTheTextureItsPixelsBack) {
  const std::vector<std::uint32_t> colors{kWhite, kRed, kGreen, kBlue, kBlack};
  Initialize3D({k565});
  TDirect3DTexture* texture = Texture(Picture(8, 4, colors), Draw);
  ASSERT_EQ(TexelColors(texture->GetSurface()), Expected(32, colors));
  FHooks->LoseSurfaces();
  // Asking the texture for its surface does not restore it; that waits for the display's Restore,
  // which must both restore the memory and load the pixels again.
  EXPECT_EQ(texture->GetSurface()->GetISurface()->IsLost(), DDERR_SURFACELOST);
  Draw->Restore();
  EXPECT_EQ(texture->GetSurface()->GetISurface()->IsLost(), DD_OK);
  EXPECT_EQ(TexelColors(texture->GetSurface()), Expected(32, colors));
}

TEST_F(Direct3DTextureTest, ATransparentColourKeysTheSurfaceOnlyWhenItChanges) {
  Initialize3D({k565});
  TDirect3DTexture* texture = Texture(Picture(4, 4, {kRed}), Draw);
  TDirectDrawSurface* surface = texture->GetSurface();
  // Reads the key through the surface object fetched above, so the checks after Restore also need
  // the texture to keep that same object.
  auto key = [&] {
    DDCOLORKEY k{};
    surface->GetISurface()->GetColorKey(DDCKEY_SRCBLT, &k);
    return k.dwColorSpaceLowValue;
  };
  EXPECT_EQ(key(), 0u) << "black at first";
  texture->SetTransparentColor(clRed);
  // The key is a pixel of the surface's format: full red is 0xF800 in 5-6-5 and full blue is
  // 0x001F.
  EXPECT_EQ(key(), 0xF800u);
  // Changes the key behind the texture's back. If the texture keyed the surface again for an
  // unchanged colour, 0xF800 would replace this value.
  surface->SetTransparentColor(0x1234);
  texture->SetTransparentColor(clRed);
  EXPECT_EQ(key(), 0x1234u) << "the same colour does nothing";
  texture->SetTransparentColor(clBlue);
  EXPECT_EQ(key(), 0x001Fu);
  texture->Restore();
  EXPECT_EQ(key(), 0x001Fu) << "a new texture is keyed again";
}

// A restore that fails leaves the texture released; the next use makes it again.
TEST_F(Direct3DTextureTest, ATextureThatCannotBeMadeIsLeftEmpty) {
  // The first fails before there is any surface. The second fails when the surface already exists,
  // so the texture has to give back what it had made so far.
  const char* methods[] = {"IDirectDraw::CreateSurface", "IDirect3DTexture::GetHandle"};
  Initialize3D({k565});
  TDirect3DTexture* texture = Texture(Picture(4, 4, {kRed}), Draw);
  TDirectDrawSurface* surface = texture->GetSurface();
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    InjectFailure(method, DDERR_OUTOFMEMORY, 1);
    std::string message;
    try {
      texture->Restore();
    } catch (const EDirect3DTextureError& e) {
      message = e.Message;
    }
    // Cleared before the checks, since GetHandle below makes the texture again. That also leaves
    // the next round with a working texture to restore.
    ClearInjectedFailures();
    EXPECT_EQ(message, "Texture cannot be made");
    EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(surface), nullptr);
    EXPECT_NE(texture->GetHandle(), 0u) << "made again on the next use";
  }
}

// Made for an initialised display, a texture that cannot be built is not made.
TEST_F(Direct3DTextureTest, AFailureWhileMakingTheTextureMakesNone) {
  struct TCase {
    const char* Name;
    std::vector<DDPIXELFORMAT> Offered;
    DWORD VideoMemory;  // 0: the default
  } cases[] = {
      {"only formats with alpha", {k4444, k1555}, 0},
      // The primary and the back surface fit, the texture does not.
      {"no video memory for the texture", {k565}, 1024 * 768 * 4 + 320 * 240 * 4 + 4096},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set before the display is initialised, because its primary and back surfaces are taken from
    // this amount.
    if (c.VideoMemory) FHooks->SetVideoMemory(c.VideoMemory);
    Initialize3D(c.Offered);
    // Makes sure the display itself came up on hardware, so that the exception below is due to the
    // texture.
    ASSERT_TRUE(Draw->NowOptions().Contains(doHardware));
    try {
      Texture(Picture(256, 256, {kRed}), Draw);
      ADD_FAILURE() << "made";
    } catch (const EDirect3DTextureError& e) {
      EXPECT_EQ(std::string(e.Message), "Texture cannot be made");
    }
    EXPECT_TRUE(Textures.empty());
    Draw->Finalize();
    // A constructor that fails halfway must not leave interfaces behind.
    EXPECT_TRUE(ComLiveObjects().empty());
    // Undoes the small video memory, which would otherwise carry over to whatever runs next.
    FHooks->Reset();
  }
}

// ---------------------------------------------------------------------------
// Drawing with the texture.

D3DTLVERTEX Vertex(float x, float y, float u, float v) {
  D3DTLVERTEX vertex;
  // Transformed vertices are given directly in screen pixels, and an rhw of 1 maps the texture
  // without perspective.
  vertex.sx = x, vertex.sy = y, vertex.sz = 0, vertex.rhw = 1;
  vertex.color = 0xFFFFFFFF;
  vertex.tu = u, vertex.tv = v;
  return vertex;
}

TEST_F(Direct3DTextureTest, ATexturedTriangleShowsTheTexels) {
  Initialize3D({k888});
  // A 2 x 2 texture: red, green on top; blue, white below.
  TDirect3DTexture* texture = Texture(Picture(2, 2, {kRed, kGreen, kBlue, kWhite}), Draw);
  IDirect3DDevice2* device = Draw->D3DDevice2();
  ASSERT_NE(device, nullptr);
  TComPtr<IDirect3DViewport2> viewport;
  ASSERT_EQ(Draw->D3D2()->CreateViewport(viewport.Put(), nullptr), D3D_OK);
  // The viewport has to be added to the device before it can be made the current one.
  ASSERT_EQ(device->AddViewport(viewport.Get()), D3D_OK);
  D3DVIEWPORT2 area{};
  // DirectX structures carry their own size, and calls check it to tell which version they were
  // given.
  area.dwSize = sizeof area;
  area.dwWidth = 8, area.dwHeight = 8, area.dvMaxZ = 1;
  ASSERT_EQ(viewport->SetViewport2(&area), D3D_OK);
  ASSERT_EQ(device->SetCurrentViewport(viewport.Get()), D3D_OK);
  // Without culling, the result does not depend on the winding of the triangles.
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  // Decal shows the texel's colour in place of the vertex colour.
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL), D3D_OK);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, texture->GetHandle()), D3D_OK);
  Draw->Surface()->Fill(0);
  // Strip order is top left, top right, bottom left, bottom right, which makes two triangles
  // covering the 8 x 8 square. The 2 x 2 texture is stretched over it, so each texel covers 4 x 4
  // pixels, and the points at 1 and 6 lie well inside their quarters.
  D3DTLVERTEX square[4] = {Vertex(0, 0, 0, 0), Vertex(8, 0, 1, 0), Vertex(0, 8, 0, 1), Vertex(8, 8, 1, 1)};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DVT_TLVERTEX, square, 4, 0), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(Draw->Surface()->GetPixel(1, 1) & 0xFFFFFF, kRed);
  EXPECT_EQ(Draw->Surface()->GetPixel(6, 1) & 0xFFFFFF, kGreen);
  EXPECT_EQ(Draw->Surface()->GetPixel(1, 6) & 0xFFFFFF, kBlue);
  EXPECT_EQ(Draw->Surface()->GetPixel(6, 6) & 0xFFFFFF, kWhite);
  EXPECT_EQ(Draw->Surface()->GetPixel(12, 12) & 0xFFFFFF, 0u) << "outside the viewport";
  // Takes the handle off the device and then the viewport, so that the device refers to neither
  // when they are released.
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, 0), D3D_OK);
  ASSERT_EQ(device->DeleteViewport(viewport.Get()), D3D_OK);
}

}  // namespace direct3d_texture_test
