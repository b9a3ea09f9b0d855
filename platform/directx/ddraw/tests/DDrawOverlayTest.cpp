// Overlays of the DirectDraw stand-in: the overlay unit's caps as the test
// hooks set them, overlay surfaces in RGB and YUV with flipping chains,
// placements accepted and refused, and the overlay drawn into what the
// primary shows, full screen and in a window, where the primary has the key.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

// Gives no bit count or masks, since the code alone names a YUV layout. PictureOverlay hands the
// same dwFourCC on to WritePicture, which picks its byte order by it.
DDPIXELFORMAT FourCC(DWORD code) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_FOURCC;
  format.dwFourCC = code;
  return format;
}

// The masks are the layout WritePicture packs by hand in its last branch, so a change to one must
// be made in the other.
DDPIXELFORMAT Rgb565() {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = 16;
  format.dwRBitMask = 0xF800, format.dwGBitMask = 0x07E0, format.dwBBitMask = 0x001F;
  return format;
}

// One back buffer or more adds the count flag together with DDSCAPS_FLIP and DDSCAPS_COMPLEX, so a
// caller asks for a flipping chain by the number alone. The caps can be replaced, which lets the
// tests ask for YUV or flipping surfaces that are not overlays.
DDSURFACEDESC2 OverlayDesc(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD backBuffers = 0,
                           DWORD caps = DDSCAPS_OVERLAY) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | (backBuffers ? DDSD_BACKBUFFERCOUNT : 0);
  desc.dwWidth = width, desc.dwHeight = height;
  desc.ddpfPixelFormat = format;
  desc.ddsCaps.dwCaps = caps | (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
  desc.dwBackBufferCount = backBuffers;
  return desc;
}

// Each colour has its channels at 0 or 255, so the picture's colours go through 5-6-5 and back
// without rounding. The top byte is left at zero, as the comparisons need.
constexpr std::uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr std::uint32_t kBlue = 0x0000FF, kKey = 0xFF00FF;

// A 4 x 2 picture, as the overlay shows it: red red white black / black white red red.
std::uint32_t PictureAt(int x, int y) {
  // Two neighbouring YUV pixels share one U and one V, so the reds stand in pairs and black is
  // paired with white, which has the same neutral chroma. The second row differs from the first,
  // so a swapped row or half would show up.
  static const std::uint32_t picture[2][4] = {{kRed, kRed, kWhite, kBlack}, {kBlack, kWhite, kRed, kRed}};
  return picture[y][x];
}

// The picture's bytes in a layout, one row of `pitch` bytes after the other.
void WritePicture(BYTE* bytes, LONG pitch, DWORD fourCC) {
  // Y of red 81 with U 90 and V 240; white Y 235, black Y 16, both with U and V at 128
  const BYTE pairs[2][2][4] = {{{81, 90, 81, 240}, {235, 128, 16, 128}}, {{16, 128, 235, 128}, {81, 90, 81, 240}}};
  // Works in pairs of pixels, because a pair is the smallest unit of packed YUV. It takes four
  // bytes in each of the three layouts, so one offset serves them all: the second pair of row 1
  // starts at pitch + 4.
  for (int y = 0; y < 2; ++y) {
    for (int pair = 0; pair < 2; ++pair) {
      const BYTE* p = pairs[y][pair];  // Y0 U Y1 V
      BYTE* at = bytes + y * pitch + pair * 4;
      if (fourCC == FOURCC_UYVY) {
        // UYVY is the same four samples with chroma first: U Y0 V Y1. The red pair 81 90 81 240
        // becomes 90 81 240 81.
        const BYTE uyvy[4] = {p[1], p[0], p[3], p[2]};
        std::memcpy(at, uyvy, 4);
      } else if (fourCC == FOURCC_YUY2) {
        std::memcpy(at, p, 4);
      } else {  // 5-6-5
        for (int i = 0; i < 2; ++i) {
          const std::uint32_t c = PictureAt(pair * 2 + i, y);
          // Keeps the top 5, 6 and 5 bits of the channels and moves them together: red 0xFF0000
          // becomes 0xF800 and white becomes 0xFFFF.
          const auto v = std::uint16_t((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
          std::memcpy(at + 2 * i, &v, 2);
        }
      }
    }
  }
}

// Gives each test a small 64 x 48 desktop and a 16 x 8 mode, so that whole screens can be compared
// pixel by pixel. Helpers that return a value check with EXPECT, because gtest's ASSERT macros
// compile only in functions returning void.
class DDrawOverlay : public TDDrawTest, protected TDDrawTestObjects {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before its results are used.
    if (HasFatalFailure()) return;
    // The screen size and modes are set before the DirectDraw object is made, so the object meets
    // them from its start.
    HeadlessHost().SetScreenSize({64, 48});
    HeadlessHost().SetDisplayModes({{64, 48}, {16, 8}});
    CreateDDraw(Library);
  }
  void TearDown() override {
    // DirectDraw goes first, while the windows its cooperative level and clippers refer to still
    // exist.
    ReleaseDDraw();
    for (HWND window : FWindows) DestroyWindow(window);
    // The host is reached through a global function and not owned by the fixture, so the tiny
    // modes are replaced before another test can meet them.
    HeadlessHost().SetDisplayModes({{1024, 768}, {800, 600}, {640, 480}});
    TDDrawTest::TearDown();
  }

  HWND MakeWindow(int x, int y, int width, int height) {
    HWND window = CreateWindowExA(0, kWindowClass, "O", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    // Noted at once, so that TearDown destroys the window even when the test stops early.
    FWindows.push_back(window);
    SetActiveWindow(window);
    // Empties the message queue, so that what creating and activating the window posted is handled
    // before the test goes on to set a mode or read pixels.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return window;
  }

  // A windowed primary (the desktop) and an overlay of the picture on it.
  IDirectDrawSurface7* WindowedPrimary() {
    EXPECT_EQ(DDraw7->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    return MakePrimary();
  }
  // Not held: the caller holds or releases it.
  IDirectDrawSurface7* PictureOverlay(const DDPIXELFORMAT& format) {
    DDSURFACEDESC2 overlayDesc = OverlayDesc(4, 2, format);
    IDirectDrawSurface7* overlay = nullptr;
    EXPECT_EQ(DDraw7->CreateSurface(&overlayDesc, &overlay, nullptr), DD_OK);
    // A failed EXPECT does not stop the function, so a missing surface is turned into a null
    // return that the callers assert on.
    if (!overlay) return nullptr;
    DDSURFACEDESC2 desc;
    EXPECT_EQ(overlay->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // The rows are placed by the pitch Lock reports, which may be more than the 8 bytes a row of
    // the picture needs.
    WritePicture(static_cast<BYTE*>(desc.lpSurface), desc.lPitch, format.dwFourCC);
    EXPECT_EQ(overlay->Unlock(nullptr), DD_OK);
    return overlay;
  }
  DDCAPS DriverCaps() {
    DDCAPS caps;
    // The first argument receives the driver's caps and the second the emulation layer's; either
    // may be null when only the other is wanted.
    EXPECT_EQ(DDraw7->GetCaps(&caps, nullptr), DD_OK);
    return caps;
  }
  TQkDDrawOverlayState State(IDirectDrawSurface7* overlay) {
    IDirectDrawSurface* old = nullptr;
    // The hook takes the oldest surface interface, so it is asked for here. QueryInterface adds a
    // reference, which is released below to leave the overlay's count as it was.
    EXPECT_EQ(overlay->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&old)), DD_OK);
    TQkDDrawOverlayState state = Hooks->OverlayState(old);
    old->Release();
    return state;
  }
  // Fills the primary: the key left of column `keyEnd`, blue elsewhere.
  static void PaintPrimary(IDirectDrawSurface7* primary, int keyEnd) {
    DDSURFACEDESC2 desc;
    ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch);
      for (DWORD x = 0; x < desc.dwWidth; ++x) row[x] = int(x) < keyEnd ? kKey : kBlue;
    }
    ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
  }
  // Copies the visible part of each row and drops what the pitch adds, so the result is width x
  // height pixels without gaps and compares directly with Composite and the host's pixels.
  static std::vector<std::uint32_t> PrimaryPixels(IDirectDrawSurface7* primary) {
    DDSURFACEDESC2 desc;
    EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    std::vector<std::uint32_t> pixels;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch);
      pixels.insert(pixels.end(), row, row + desc.dwWidth);
    }
    EXPECT_EQ(primary->Unlock(nullptr), DD_OK);
    return pixels;
  }

  std::vector<HWND> FWindows;
};

// What a primary of `width` x `height` painted by PaintPrimary shows with
// the picture overlaid 2x at (2, 2, 10, 6), where `keyed` says.
std::vector<std::uint32_t> Composite(int width, int height, int keyEnd, const std::function<bool(int, int)>& keyed) {
  // Builds the expected screen row by row without using the surfaces. Inside the target two screen
  // pixels stand for one of the picture in each direction: (6, 3) shows picture pixel (2, 0),
  // white. Where `keyed` says no, or outside the target, the painted primary stays: the key left
  // of `keyEnd`, then blue.
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= 2 && x < 10 && y >= 2 && y < 6;
      pixels.push_back(inside && keyed(x, y) ? PictureAt((x - 2) / 2, (y - 2) / 2) : x < keyEnd ? kKey : kBlue);
    }
  }
  return pixels;
}

// 4 x 2 onto 8 x 4 is a stretch of exactly 2 both ways, which Composite's divisions by 2 and its
// bounds repeat. They are not const because the overlay calls take plain RECT pointers.
RECT kSource{0, 0, 4, 2}, kTarget{2, 2, 10, 6};

DDOVERLAYFX KeyFx(std::uint32_t key) {
  DDOVERLAYFX fx;
  // Low and high value are equal, so the key is a single colour and not a range.
  fx.dckDestColorkey = {key, key};
  return fx;
}

// ---------------------------------------------------------------------------
// The overlay unit.

TEST_F(DDrawOverlay, CapsReportTheOverlayUnitAsTheHooksSetIt) {
  DDCAPS caps = DriverCaps();
  EXPECT_EQ(caps.dwCaps & (DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH | DDCAPS_OVERLAYFOURCC),
            DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH | DDCAPS_OVERLAYFOURCC);
  // Stretch factors are given in thousandths: 100 is a tenth of the size and 20000 is twenty times
  // the size.
  EXPECT_EQ(caps.dwMinOverlayStretch, 100u);
  EXPECT_EQ(caps.dwMaxOverlayStretch, 20000u);
  EXPECT_TRUE(caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY);
  EXPECT_EQ(caps.dwMaxVisibleOverlays, 1u);
  EXPECT_EQ(caps.dwNumFourCCCodes, 2u);
  EXPECT_TRUE(caps.ddsCaps.dwCaps & DDSCAPS_OVERLAY);
  constexpr DWORD kAlignCaps = DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST | DDCAPS_ALIGNSIZEDEST;
  EXPECT_EQ(caps.dwCaps & kAlignCaps, 0u);

  DWORD count = 0;
  // With no array the call only reports how many codes there are, so a caller can size its buffer
  // first.
  ASSERT_EQ(DDraw7->GetFourCCCodes(&count, nullptr), DD_OK);
  EXPECT_EQ(count, 2u);
  DWORD codes[3] = {};
  // On the way in the count is the room in the array, on the way out the number of codes. Three
  // places for two codes leave the last at zero, which shows that nothing is written past them.
  count = 3;
  ASSERT_EQ(DDraw7->GetFourCCCodes(&count, codes), DD_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(codes[0], FOURCC_YUY2);
  EXPECT_EQ(codes[1], FOURCC_UYVY);
  EXPECT_EQ(codes[2], 0u);
  EXPECT_EQ(DDraw7->GetFourCCCodes(nullptr, codes), DDERR_INVALIDPARAMS);

  // Each alignment gets a different number, so that a value reported in the wrong field is
  // noticed. The caps are read again from the same DirectDraw object, so the hook must take effect
  // on one that already exists.
  TQkDDrawOverlayCaps unit;
  unit.MinStretch = 500, unit.MaxStretch = 4000;
  unit.AlignBoundarySrc = 4, unit.AlignSizeSrc = 2, unit.AlignBoundaryDest = 8, unit.AlignSizeDest = 16;
  unit.DestKey = FALSE;
  Hooks->SetOverlayCaps(unit);
  caps = DriverCaps();
  EXPECT_EQ(caps.dwCaps & kAlignCaps, kAlignCaps);
  EXPECT_EQ(caps.dwAlignBoundarySrc, 4u);
  EXPECT_EQ(caps.dwAlignSizeSrc, 2u);
  EXPECT_EQ(caps.dwAlignBoundaryDest, 8u);
  EXPECT_EQ(caps.dwAlignSizeDest, 16u);
  EXPECT_EQ(caps.dwMinOverlayStretch, 500u);
  EXPECT_EQ(caps.dwMaxOverlayStretch, 4000u);
  EXPECT_FALSE(caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY);

  unit.Stretch = FALSE;
  Hooks->SetOverlayCaps(unit);
  caps = DriverCaps();
  EXPECT_FALSE(caps.dwCaps & DDCAPS_OVERLAYSTRETCH);
  // The unit still holds a MinStretch of 500 here; without stretching it must not be reported.
  EXPECT_EQ(caps.dwMinOverlayStretch, 0u);

  // The emulation layer shows no overlays.
  DDCAPS emulation;
  ASSERT_EQ(DDraw7->GetCaps(nullptr, &emulation), DD_OK);
  EXPECT_FALSE(emulation.dwCaps & DDCAPS_OVERLAY);
  EXPECT_EQ(emulation.dwNumFourCCCodes, 0u);
}

TEST_F(DDrawOverlay, WithoutAnOverlayUnitOverlaysAreRefused) {
  TQkDDrawOverlayCaps unit;
  unit.Unit = FALSE;
  Hooks->SetOverlayCaps(unit);
  const DDCAPS caps = DriverCaps();
  EXPECT_FALSE(caps.dwCaps & (DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH));
  EXPECT_EQ(caps.dwMaxVisibleOverlays, 0u);
  EXPECT_FALSE(caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY);
  // Starts at a wrong number, so that the zero below can only come from the call.
  DWORD count = 5;
  ASSERT_EQ(DDraw7->GetFourCCCodes(&count, nullptr), DD_OK);
  EXPECT_EQ(count, 0u);
  // Both a YUV and an RGB overlay are tried, so the refusal must name the missing hardware and not
  // the pixel format.
  for (const DDPIXELFORMAT& format : {FourCC(FOURCC_YUY2), Rgb565()}) {
    DDSURFACEDESC2 desc = OverlayDesc(4, 2, format);
    IDirectDrawSurface7* surface = nullptr;
    EXPECT_EQ(DDraw7->CreateSurface(&desc, &surface, nullptr), DDERR_NOOVERLAYHW);
    EXPECT_EQ(surface, nullptr);
  }
  // The reset hook brings the unit back.
  Hooks->Reset();
  EXPECT_TRUE(DriverCaps().dwCaps & DDCAPS_OVERLAY);
}

// ---------------------------------------------------------------------------
// Overlay surfaces.

TEST_F(DDrawOverlay, OverlaySurfacesTakeRgbAndThePackedYuvLayouts) {
  ASSERT_EQ(DDraw7->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  // Each refused row changes what an accepted one has: its code, its width or its caps. An RGB
  // overlay may be 5 wide, but a YUV one may not, since its pixels share chroma in pairs.
  const struct {
    const char* Name;
    DDSURFACEDESC2 Desc;
    HRESULT Result;
  } cases[] = {
      {"YUY2", OverlayDesc(6, 2, FourCC(FOURCC_YUY2)), DD_OK},
      {"UYVY", OverlayDesc(6, 2, FourCC(FOURCC_UYVY)), DD_OK},
      {"RGB 5-6-5", OverlayDesc(5, 2, Rgb565()), DD_OK},
      {"flipping YUY2", OverlayDesc(6, 2, FourCC(FOURCC_YUY2), 2), DD_OK},
      {"another FourCC", OverlayDesc(6, 2, FourCC(MakeFourCC('Y', 'V', '1', '2'))), DDERR_INVALIDPIXELFORMAT},
      {"YUV off-screen", OverlayDesc(6, 2, FourCC(FOURCC_YUY2), 0, DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDPIXELFORMAT},
      {"YUV of an odd width", OverlayDesc(5, 2, FourCC(FOURCC_YUY2)), DDERR_INVALIDPARAMS},
      {"in system memory", OverlayDesc(6, 2, Rgb565(), 0, DDSCAPS_OVERLAY | DDSCAPS_SYSTEMMEMORY), DDERR_INVALIDCAPS},
      {"also off-screen", OverlayDesc(6, 2, Rgb565(), 0, DDSCAPS_OVERLAY | DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDCAPS},
      {"also a texture", OverlayDesc(6, 2, Rgb565(), 0, DDSCAPS_OVERLAY | DDSCAPS_TEXTURE), DDERR_INVALIDCAPS},
      {"flipping off-screen", OverlayDesc(6, 2, Rgb565(), 1, DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDCAPS},
  };
  for (const auto& c : cases) {
    // A copy, because CreateSurface takes a pointer to a description that is not const.
    DDSURFACEDESC2 desc = c.Desc;
    IDirectDrawSurface7* surface = nullptr;
    EXPECT_EQ(DDraw7->CreateSurface(&desc, &surface, nullptr), c.Result) << c.Name;
    // The refused rows end here; what follows describes surfaces that were made.
    if (!surface) continue;
    DDSURFACEDESC2 made;
    ASSERT_EQ(surface->GetSurfaceDesc(&made), DD_OK);
    EXPECT_TRUE(made.ddsCaps.dwCaps & DDSCAPS_OVERLAY) << c.Name;
    EXPECT_TRUE(made.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) << c.Name;
    EXPECT_EQ(made.ddpfPixelFormat.dwFlags, desc.ddpfPixelFormat.dwFlags) << c.Name;
    EXPECT_EQ(made.ddpfPixelFormat.dwFourCC, desc.ddpfPixelFormat.dwFourCC) << c.Name;
    EXPECT_EQ(made.ddpfPixelFormat.dwRGBBitCount, 16u) << c.Name;  // or YUV bits: two bytes a pixel
    // Only a lower bound, as rows may be padded: 6 pixels need at least 12 bytes.
    EXPECT_GE(made.lPitch, LONG(2 * desc.dwWidth)) << c.Name;
    if (made.ddpfPixelFormat.dwFlags & DDPF_FOURCC) {
      // the graphics interface and the blitter work in RGB
      HDC dc = nullptr;
      EXPECT_EQ(surface->GetDC(&dc), DDERR_CANTCREATEDC) << c.Name;
      DDBLTFX fx;
      EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_UNSUPPORTED) << c.Name;
    }
    surface->Release();
  }
}

TEST_F(DDrawOverlay, AFlippingOverlayShowsItsNextBuffer) {
  HWND window = MakeWindow(0, 0, 64, 48);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(DDraw7->SetDisplayMode(16, 8, 32, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  // With `keyEnd` 0 the whole primary is blue, so the picture and the green below stand out from
  // it.
  ASSERT_NO_FATAL_FAILURE(PaintPrimary(primary, 0));
  IDirectDrawSurface7* front = Make(OverlayDesc(4, 2, FourCC(FOURCC_YUY2), 1));
  ASSERT_TRUE(front);
  DDSCAPS2 backCaps;
  backCaps.dwCaps = DDSCAPS_BACKBUFFER;
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&backCaps, &back), DD_OK);
  // GetAttachedSurface returns the buffer with a reference of its own, so it is handed over to be
  // held like the other objects.
  Held(back);
  DDSURFACEDESC2 desc;
  ASSERT_EQ(back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // The picture goes only into the back buffer, so it can reach the screen by the flip alone.
  WritePicture(static_cast<BYTE*>(desc.lpSurface), desc.lPitch, FOURCC_YUY2);
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  ASSERT_EQ(front->UpdateOverlay(&kSource, primary, &kTarget, DDOVER_SHOW, nullptr), DD_OK);

  const THeadlessHost::TWindowState* host = HeadlessHost().Window(GetHostWindow(window));
  ASSERT_TRUE(host);
  // the front is still all zero bytes: Y 0 with U and V 0, clamped to green
  EXPECT_EQ(host->Pixels[2 * 16 + 2], 0x008700u);
  // The overlay is not placed again: the flip must bring the new front to the screen in the same
  // rectangle. The host's pixels are read through the pointer fetched before it.
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(host->Pixels, Composite(16, 8, 0, [](int, int) { return true; }));
}

// ---------------------------------------------------------------------------
// Placing overlays.

TEST_F(DDrawOverlay, PlacementsOutsideTheUnitsRulesAreRefusedAndLeaveTheOverlay) {
  IDirectDrawSurface7* primary = WindowedPrimary();  // 64 x 48
  IDirectDrawSurface7* overlay = Make(OverlayDesc(32, 16, FourCC(FOURCC_YUY2)));
  IDirectDrawSurface7* plain = MakePlain(8, 8);
  ASSERT_TRUE(primary && overlay && plain);
  // 16 x 8 onto 32 x 16, a stretch of 2. The source starts at column 2, which the default unit
  // takes but the strict one below would refuse with its boundary of 4.
  RECT firstSource{2, 0, 18, 8}, firstDest{16, 8, 48, 24};
  ASSERT_EQ(overlay->UpdateOverlay(&firstSource, primary, &firstDest, DDOVER_SHOW, nullptr), DD_OK);
  // The placement every refused call must leave behind, compared after each row of the table.
  const TQkDDrawOverlayState first = State(overlay);
  ASSERT_TRUE(first.Placed && first.Shown && !first.Keyed);
  EXPECT_EQ(TRect(first.Dest), TRect(firstDest));

  TQkDDrawOverlayCaps strict;
  // Allows factors from 1 to 2, source lefts and widths in steps of 4, and destination lefts and
  // widths in steps of 8.
  strict.MinStretch = 1000, strict.MaxStretch = 2000;
  strict.AlignBoundarySrc = 4, strict.AlignSizeSrc = 4, strict.AlignBoundaryDest = 8, strict.AlignSizeDest = 8;
  TQkDDrawOverlayCaps fixedSize;
  fixedSize.Stretch = FALSE;
  TQkDDrawOverlayCaps noKey;
  noKey.DestKey = FALSE;
  DDOVERLAYFX key = KeyFx(kKey), mirrored = KeyFx(kKey), badSize = KeyFx(kKey);
  mirrored.dwDDFX = 2;  // DDOVERFX_MIRRORLEFTRIGHT
  // The key itself is good; only the size no longer fits the structure.
  badSize.dwSize = 0;
  const TQkDDrawOverlayCaps defaults;
  // The stretch rows keep to the strict alignments: 16 to 8 wide is a factor of 500, below 1000,
  // and 8 to 32 is 4000, above 2000. The alignment rows are all 1 to 1, so that DDERR_XALIGN
  // cannot be mistaken for a stretch error.
  const struct {
    const char* Name;
    TQkDDrawOverlayCaps Unit;
    RECT Source, Dest;
    DWORD Flags;
    DDOVERLAYFX* Fx;
    HRESULT Result;
  } cases[] = {
      {"a shrink below the minimum", strict, {0, 0, 16, 8}, {8, 8, 16, 16}, DDOVER_SHOW, nullptr, DDERR_NOSTRETCHHW},
      {"a stretch past the maximum", strict, {0, 0, 8, 8}, {8, 8, 40, 16}, DDOVER_SHOW, nullptr, DDERR_NOSTRETCHHW},
      {"a stretch without stretching", fixedSize, {0, 0, 8, 8}, {8, 8, 24, 24}, DDOVER_SHOW, nullptr,
       DDERR_NOSTRETCHHW},
      {"a source left off its boundary", strict, {2, 0, 10, 8}, {8, 8, 16, 16}, DDOVER_SHOW, nullptr, DDERR_XALIGN},
      {"a source width off its size", strict, {0, 0, 10, 8}, {8, 8, 18, 16}, DDOVER_SHOW, nullptr, DDERR_XALIGN},
      {"a destination left off its boundary", strict, {0, 0, 8, 8}, {4, 8, 12, 16}, DDOVER_SHOW, nullptr, DDERR_XALIGN},
      {"a destination width off its size", strict, {0, 0, 12, 8}, {8, 8, 20, 16}, DDOVER_SHOW, nullptr, DDERR_XALIGN},
      {"a source outside the overlay", defaults, {0, 0, 40, 8}, {0, 0, 40, 8}, DDOVER_SHOW, nullptr, DDERR_INVALIDRECT},
      {"an empty source", defaults, {4, 0, 4, 8}, {0, 0, 8, 8}, DDOVER_SHOW, nullptr, DDERR_INVALIDRECT},
      {"a destination past the primary", defaults, {0, 0, 8, 8}, {60, 0, 68, 8}, DDOVER_SHOW, nullptr,
       DDERR_INVALIDRECT},
      {"a destination left of the primary", defaults, {0, 0, 8, 8}, {-2, 0, 6, 8}, DDOVER_SHOW, nullptr,
       DDERR_INVALIDRECT},
      {"a destination key without the cap", noKey, {0, 0, 8, 8}, {0, 0, 8, 8},
       DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX, &key, DDERR_NOCOLORKEYHW},
      {"the primary's key, not set", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_KEYDEST, nullptr,
       DDERR_NOCOLORKEY},
      {"both keys", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE, &key,
       DDERR_INVALIDPARAMS},
      {"a key override without effects", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
       nullptr, DDERR_INVALIDPARAMS},
      {"effects of another size", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_DDFX, &badSize,
       DDERR_INVALIDPARAMS},
      {"a mirror", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_DDFX, &mirrored, DDERR_UNSUPPORTED},
      {"show and hide", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | DDOVER_HIDE, nullptr, DDERR_INVALIDPARAMS},
      {"an unknown flag", defaults, {0, 0, 8, 8}, {0, 0, 8, 8}, DDOVER_SHOW | 0x1, nullptr, DDERR_INVALIDPARAMS},
  };
  for (const auto& c : cases) {
    // The unit changes while the first placement is shown, and that must not disturb it either:
    // its source at column 2 stays even under the strict boundary of 4.
    Hooks->SetOverlayCaps(c.Unit);
    RECT source = c.Source, dest = c.Dest;
    EXPECT_EQ(overlay->UpdateOverlay(&source, primary, &dest, c.Flags, c.Fx), c.Result) << c.Name;
    const TQkDDrawOverlayState now = State(overlay);
    EXPECT_TRUE(now.Shown) << c.Name;
    EXPECT_EQ(TRect(now.Source), TRect(first.Source)) << c.Name;
    EXPECT_EQ(TRect(now.Dest), TRect(first.Dest)) << c.Name;
  }
  // Keeps the checks below from depending on which unit the last row of the table used.
  Hooks->SetOverlayCaps(defaults);

  // What is not an overlay, or not shown over a primary.
  EXPECT_EQ(plain->UpdateOverlay(nullptr, primary, nullptr, DDOVER_SHOW, nullptr), DDERR_NOTAOVERLAYSURFACE);
  EXPECT_EQ(overlay->UpdateOverlay(nullptr, plain, nullptr, DDOVER_SHOW, nullptr), DDERR_INVALIDSURFACETYPE);
  EXPECT_EQ(overlay->UpdateOverlay(nullptr, nullptr, nullptr, DDOVER_SHOW, nullptr), DDERR_INVALIDOBJECT);
  // One overlay shown at a time.
  IDirectDrawSurface7* second = Make(OverlayDesc(8, 8, Rgb565()));
  ASSERT_TRUE(second);
  // The placement itself is good, 8 x 8 onto 32 x 16 within the default limits, so the refusal is
  // for the place on screen already taken. The same call succeeds at the end, once the first
  // overlay is hidden.
  EXPECT_EQ(second->UpdateOverlay(nullptr, primary, &firstDest, DDOVER_SHOW, nullptr), DDERR_OUTOFCAPS);
  EXPECT_FALSE(State(second).Placed);
  EXPECT_EQ(DriverCaps().dwCurrVisibleOverlays, 1u);
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
  EXPECT_FALSE(State(overlay).Shown);
  EXPECT_EQ(second->UpdateOverlay(nullptr, primary, &firstDest, DDOVER_SHOW, nullptr), DD_OK);
}

TEST_F(DDrawOverlay, PlacementsKeepShowingOrHidingAndTakeThePrimarysKey) {
  IDirectDrawSurface7* primary = WindowedPrimary();
  IDirectDrawSurface7* overlay = Make(OverlayDesc(8, 4, Rgb565()));
  ASSERT_TRUE(primary && overlay);
  LONG x = 0, y = 0;
  // An overlay that was never placed has no destination. Once placed but hidden, it answers the
  // same calls with another error, as checked further down.
  EXPECT_EQ(overlay->GetOverlayPosition(&x, &y), DDERR_NOOVERLAYDEST);
  EXPECT_EQ(overlay->SetOverlayPosition(1, 1), DDERR_NOOVERLAYDEST);

  // Placed without DDOVER_SHOW, a hidden overlay stays hidden; the whole
  // overlay over the whole primary without rectangles.
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, 0, nullptr), DD_OK);
  TQkDDrawOverlayState state = State(overlay);
  EXPECT_TRUE(state.Placed);
  EXPECT_FALSE(state.Shown);
  EXPECT_EQ(TRect(state.Source), (TRect{0, 0, 8, 4}));
  EXPECT_EQ(TRect(state.Dest), (TRect{0, 0, 64, 48}));
  EXPECT_EQ(overlay->GetOverlayPosition(&x, &y), DDERR_OVERLAYNOTVISIBLE);
  EXPECT_EQ(overlay->SetOverlayPosition(1, 1), DDERR_OVERLAYNOTVISIBLE);

  // The primary's own key for overlays, taken when placed.
  DDCOLORKEY primaryKey{0x123456, 0x123456};
  ASSERT_EQ(primary->SetColorKey(DDCKEY_DESTOVERLAY, &primaryKey), DD_OK);
  RECT dest{8, 8, 24, 16};
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &dest, DDOVER_SHOW | DDOVER_KEYDEST, nullptr), DD_OK);
  state = State(overlay);
  EXPECT_TRUE(state.Shown && state.Keyed);
  EXPECT_EQ(state.Key.dwColorSpaceLowValue, 0x123456u);
  // A placement without DDOVER_SHOW keeps it shown, and without a key flag unkeyed.
  DDOVERLAYFX fx = KeyFx(0x654321);
  // DDOVER_KEYDESTOVERRIDE takes the key from the effects instead of the primary, and needs
  // DDOVER_DDFX to say that they are given.
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &dest, DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX, &fx), DD_OK);
  state = State(overlay);
  EXPECT_TRUE(state.Shown);
  EXPECT_EQ(state.Key.dwColorSpaceHighValue, 0x654321u);
  ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, &dest, 0, nullptr), DD_OK);
  EXPECT_FALSE(State(overlay).Keyed);

  // Moving keeps the size, inside the primary and on the destination boundary.
  ASSERT_EQ(overlay->SetOverlayPosition(40, 30), DD_OK);
  ASSERT_EQ(overlay->GetOverlayPosition(&x, &y), DD_OK);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(TRect(State(overlay).Dest), (TRect{40, 30, 56, 38}));
  EXPECT_EQ(overlay->SetOverlayPosition(50, 30), DDERR_INVALIDPOSITION);
  EXPECT_EQ(overlay->SetOverlayPosition(-1, 0), DDERR_INVALIDPOSITION);
  TQkDDrawOverlayCaps aligned;
  aligned.AlignBoundaryDest = 8;
  Hooks->SetOverlayCaps(aligned);
  // The boundary counts for moves as for placements: 12 is no multiple of 8, while 16 is.
  EXPECT_EQ(overlay->SetOverlayPosition(12, 0), DDERR_XALIGN);
  EXPECT_EQ(overlay->SetOverlayPosition(16, 0), DD_OK);
  EXPECT_EQ(TRect(State(overlay).Dest), (TRect{16, 0, 32, 8}));
  EXPECT_EQ(overlay->UpdateOverlayDisplay(0), DD_OK);
  EXPECT_EQ(primary->UpdateOverlayDisplay(0), DDERR_NOTAOVERLAYSURFACE);
  EXPECT_EQ(primary->SetOverlayPosition(0, 0), DDERR_NOTAOVERLAYSURFACE);
}

// ---------------------------------------------------------------------------
// What the primary shows.

struct TShownCase {
  const char* Name;
  DDPIXELFORMAT Format;
  bool Keyed;
};

TEST_F(DDrawOverlay, TheOverlayShowsFullScreenWhereThePrimaryHasTheKey) {
  HWND window = MakeWindow(0, 0, 64, 48);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(DDraw7->SetDisplayMode(16, 8, 32, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  ASSERT_TRUE(primary);
  ASSERT_NO_FATAL_FAILURE(PaintPrimary(primary, 6));
  // Taken before any overlay is shown. It serves as what the primary's memory must keep and as
  // what the screen must return to without the overlay.
  const std::vector<std::uint32_t> own = PrimaryPixels(primary);
  const THeadlessHost::TWindowState* host = HeadlessHost().Window(GetHostWindow(window));
  ASSERT_TRUE(host);
  const TShownCase cases[] = {{"YUY2 keyed", FourCC(FOURCC_YUY2), true},
                              {"UYVY keyed", FourCC(FOURCC_UYVY), true},
                              {"5-6-5 keyed", Rgb565(), true},
                              {"YUY2 everywhere", FourCC(FOURCC_YUY2), false}};
  for (const TShownCase& c : cases) {
    // Not held, because the loop releases it itself and checks that this was the last reference.
    // The unit shows one overlay at a time, so the next round needs this one gone.
    IDirectDrawSurface7* overlay = PictureOverlay(c.Format);
    ASSERT_TRUE(overlay) << c.Name;
    DDOVERLAYFX fx = KeyFx(kKey);
    const DWORD keyFlags = c.Keyed ? DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX : 0;
    ASSERT_EQ(overlay->UpdateOverlay(&kSource, primary, &kTarget, DDOVER_SHOW | keyFlags, c.Keyed ? &fx : nullptr),
              DD_OK)
        << c.Name;
    // The key ends at column 6 and the target spans 2 to 9, so a keyed overlay shows in columns 2
    // to 5 and leaves blue in 6 to 9. Unkeyed it covers all eight.
    EXPECT_EQ(host->Pixels, Composite(16, 8, 6, [&](int x, int) { return !c.Keyed || x < 6; })) << c.Name;
    EXPECT_EQ(PrimaryPixels(primary), own) << c.Name << ": the primary's memory changed";
    ASSERT_EQ(overlay->UpdateOverlay(nullptr, primary, nullptr, DDOVER_HIDE, nullptr), DD_OK);
    EXPECT_EQ(host->Pixels, own) << c.Name << " hidden";
    // Placed without key flags, so a key from the first placement must not linger: the picture now
    // covers the blue columns too.
    ASSERT_EQ(overlay->UpdateOverlay(&kSource, primary, &kTarget, DDOVER_SHOW, nullptr), DD_OK);
    EXPECT_EQ(host->Pixels, Composite(16, 8, 6, [](int, int) { return true; })) << c.Name << " shown again";
    // released while shown, it leaves the screen
    EXPECT_EQ(overlay->Release(), 0u);
    EXPECT_EQ(host->Pixels, own) << c.Name << " released";
  }
}

TEST_F(DDrawOverlay, InAWindowTheOverlayShowsOnlyInTheClippersWindow) {
  // Covers screen columns 4 to 11 and rows 1 to 6, so it cuts the target's left edge off and has
  // the primary around it on the other sides.
  HWND window = MakeWindow(4, 1, 8, 6);
  IDirectDrawSurface7* primary = WindowedPrimary();
  ASSERT_TRUE(primary);
  HeadlessHost().SetScreenSize({64, 48});
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
  Held(clipper);
  ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
  ASSERT_NO_FATAL_FAILURE(PaintPrimary(primary, 6));
  const std::vector<std::uint32_t> own = PrimaryPixels(primary);

  IDirectDrawSurface7* overlay = Held(PictureOverlay(FourCC(FOURCC_UYVY)));
  ASSERT_TRUE(overlay);
  DDOVERLAYFX fx = KeyFx(kKey);
  ASSERT_EQ(overlay->UpdateOverlay(&kSource, primary, &kTarget, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX, &fx),
            DD_OK);
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(window, picture));
  ASSERT_EQ(picture.Width, 8);
  ASSERT_EQ(picture.Height, 6);
  // Composed for the whole desktop, as the overlay is placed in screen coordinates; the loop then
  // looks only at the window's part.
  const std::vector<std::uint32_t> screen = Composite(64, 48, 6, [](int x, int) { return x < 6; });
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The pitch is in bytes and the pixels are 32 bits, hence the division by 4. The mask drops
      // the top byte, which the expected colours leave at zero.
      const std::uint32_t shown = picture.Pixels[std::size_t(y) * (picture.Pitch / 4) + std::size_t(x)] & 0xFFFFFF;
      // The window's corner is at screen (4, 1), so its pixel (0, 0) is compared with screen pixel
      // (4, 1).
      EXPECT_EQ(shown, screen[std::size_t(y + 1) * 64 + std::size_t(x + 4)]) << "window pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(PrimaryPixels(primary), own) << "the primary's memory changed";
  // A frame blitted into the primary keeps the overlay over it.
  IDirectDrawSurface7* frame = MakePlain(64, 48);
  ASSERT_TRUE(frame);
  DDBLTFX fill;
  // The frame is the key all over, so after the blit the overlay also shows in columns 6 to 9,
  // which were blue before.
  fill.dwFillColor = kKey;
  ASSERT_EQ(frame->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill), DD_OK);
  ASSERT_EQ(primary->Blt(nullptr, frame, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // Fetched again, so that the checks read the window as it is after the blit.
  ASSERT_TRUE(GetWindowPicture(window, picture));
  // Window pixel (2, 2) is screen (6, 3) and picture pixel (2, 0), white. It was blue before the
  // blit, so white shows that the overlay was composed anew over the new frame.
  EXPECT_EQ(picture.Pixels[std::size_t(2) * (picture.Pitch / 4) + 2] & 0xFFFFFF, PictureAt(2, 0))
      << "the overlay's pixel at screen (6, 3)";
  // Screen (4, 1) lies above the target's first row, 2, so the key colour itself is seen there.
  EXPECT_EQ(picture.Pixels[0] & 0xFFFFFF, kKey);
}

}  // namespace
