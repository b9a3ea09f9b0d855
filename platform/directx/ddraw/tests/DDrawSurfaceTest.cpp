// DirectDraw surfaces of the stand-in, loaded as the library loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/WinUser.h"

namespace {

// Exercises DirectDraw surfaces on a headless host with 1 MiB of video memory: creation, locks,
// device contexts, flipping, keys, palettes, clippers, blits, duplicates, loss and restoring. The
// free functions build the descriptions, and the fixture creates the IDirectDraw7 object and turns
// the descriptions into surfaces. Pixels go in and out through Lock, so the byte helpers need a
// surface that is neither lost nor busy. Return values of Release, live object counts and free
// video memory show who owns what. A reference passed to Held is released in TearDown; the test
// releases its other references itself.
DDPIXELFORMAT Rgb(DWORD bits, DWORD red = 0, DWORD green = 0, DWORD blue = 0) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = bits;
  format.dwRBitMask = red, format.dwGBitMask = green, format.dwBBitMask = blue;
  return format;
}

// The palette flag is set beside DDPF_RGB, not in place of it. A count other than 1 or 4 gets the
// 8-bit flag.
DDPIXELFORMAT Indexed(DWORD bits) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB | (bits == 1 ? DDPF_PALETTEINDEXED1 : bits == 4 ? DDPF_PALETTEINDEXED4 : DDPF_PALETTEINDEXED8);
  format.dwRGBBitCount = bits;
  return format;
}

// Without a format DDSD_PIXELFORMAT stays off, and the surface takes the display's format. The
// default caps name no memory, which puts the surface in video memory.
DDSURFACEDESC2 Plain(DWORD width, DWORD height, std::optional<DDPIXELFORMAT> format = {},
                     DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (format ? DDSD_PIXELFORMAT : 0);
  desc.dwWidth = width, desc.dwHeight = height;
  if (format) desc.ddpfPixelFormat = *format;
  desc.ddsCaps.dwCaps = caps;
  return desc;
}

// Names no width or height, since a primary takes the screen's. The count excludes the front
// buffer: Primary(2) makes a chain of three surfaces, and Primary(0) leaves out the flip caps as
// well.
DDSURFACEDESC2 Primary(DWORD backBuffers = 0) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | (backBuffers ? DDSD_BACKBUFFERCOUNT : 0);
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0);
  desc.dwBackBufferCount = backBuffers;
  return desc;
}

// The masks must match exactly, so an expected format spells them out: Rgb(16) with zero masks
// does not equal the 5-6-5 format a surface reports. The alpha mask and the record size are not
// compared.
bool SameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  return a.dwFlags == b.dwFlags && a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
         a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask;
}

// Gives each test a new DirectDraw object through two of its interfaces, and a list of references
// to drop at the end. The window is made when a test first sets a cooperative level.
class DDrawSurface : public TDDrawTest {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the code below would go on to use Hooks and Library.
    if (HasFatalFailure()) return;
    HeadlessHost().SetScreenSize({640, 480});
    // A 640 x 480 primary at 32 bits needs 1,228,800 bytes, more than this 1,048,576. Tests that
    // make a primary therefore set a smaller screen first.
    Hooks->SetVideoMemory(1 << 20);
    auto create = reinterpret_cast<TDirectDrawCreateEx>(GetProcAddress(Library, "DirectDrawCreateEx"));
    ASSERT_TRUE(create);
    ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&DDraw7), IID_IDirectDraw7, nullptr), DD_OK);
    // This is a second reference, to be released apart from DDraw7's.
    ASSERT_EQ(DDraw7->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&DDraw1)), DD_OK);
  }

  // Runs after a failed SetUp too, hence the null checks. The order matters: the surfaces and
  // other held objects go first, then the two interfaces, then the window given to
  // SetCooperativeLevel.
  void TearDown() override {
    for (IUnknown* object : FHeld) object->Release();
    if (DDraw1) DDraw1->Release();
    if (DDraw7) {
      // A count above zero here means that a reference to the DirectDraw object was left behind.
      EXPECT_EQ(DDraw7->Release(), 0u);
    }
    if (FWindow) DestroyWindow(FWindow);
    TDDrawTest::TearDown();
  }

  // A surface the fixture releases at the end.
  IDirectDrawSurface7* Make(DDSURFACEDESC2 desc) {
    IDirectDrawSurface7* surface = nullptr;
    EXPECT_EQ(DDraw7->CreateSurface(&desc, &surface, nullptr), DD_OK);
    // After a failed creation this is null, which Held passes through without listing it.
    return Held(surface);
  }
  // For tests that care about the result alone. A surface that does get made is released at once,
  // so it holds neither video memory nor the place of the one primary.
  HRESULT TryMake(DDSURFACEDESC2 desc) {
    IDirectDrawSurface7* surface = nullptr;
    HRESULT result = DDraw7->CreateSurface(&desc, &surface, nullptr);
    if (surface) surface->Release();
    return result;
  }
  // Takes over one reference, so the caller must not release that one as well. It returns its
  // argument so that it can wrap a creating call.
  template <class I>
  I* Held(I* object) {
    if (object) FHeld.push_back(object);
    return object;
  }
  IDirectDrawPalette* MakePalette(DWORD caps, std::vector<PALETTEENTRY> entries) {
    // CreatePalette gets a bare pointer without a length, so the table is padded with zero entries
    // to the 256 that an 8-bit palette reads.
    entries.resize(256);
    IDirectDrawPalette* palette = nullptr;
    EXPECT_EQ(DDraw7->CreatePalette(caps, entries.data(), &palette, nullptr), DD_OK);
    return Held(palette);
  }
  // Later calls reuse the first window. A failed ASSERT here ends this helper, not the test that
  // called it.
  void SetLevel(DWORD flags) {
    if (!FWindow) {
      FWindow = CreateWindowExA(0, kWindowClass, "S", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(DDraw7->SetCooperativeLevel(FWindow, flags), DD_OK);
  }
  // Tests compare two readings to learn what a surface took or gave back.
  DWORD VideoMemoryFree() {
    DDCAPS caps;
    EXPECT_EQ(DDraw7->GetCaps(&caps, nullptr), DD_OK);
    return caps.dwVidMemFree;
  }
  static DDSURFACEDESC2 Describe(IDirectDrawSurface7* surface) {
    DDSURFACEDESC2 desc;
    EXPECT_EQ(surface->GetSurfaceDesc(&desc), DD_OK);
    return desc;
  }
  // Every byte of the memory, row after row, pitch included.
  static std::vector<std::uint8_t> Bytes(IDirectDrawSurface7* surface) {
    DDSURFACEDESC2 desc;
    // A lost or busy surface gives an empty vector, so a caller that indexes the result relies on
    // the lock having succeeded.
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return {};
    auto* first = static_cast<std::uint8_t*>(desc.lpSurface);
    // Counts by pitch, not width: a 4 x 2 surface of 8 bits gives 16 bytes, because its rows are 8
    // bytes apart.
    std::vector<std::uint8_t> bytes(first, first + std::size_t(desc.lPitch) * desc.dwHeight);
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    return bytes;
  }
  // The bytes are laid out as Bytes returns them, row padding included, and must not exceed pitch
  // times height. A shorter vector leaves the tail of the memory as it was.
  static void Write(IDirectDrawSurface7* surface, const std::vector<std::uint8_t>& bytes) {
    DDSURFACEDESC2 desc;
    ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    std::memcpy(desc.lpSurface, bytes.data(), bytes.size());
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
  }
  // Locks twice, once to learn the size and once to write. The padding gets the value too, so
  // tests can compare whole rows.
  static void FillWith(IDirectDrawSurface7* surface, std::uint8_t value) {
    Write(surface, std::vector<std::uint8_t>(Bytes(surface).size(), value));
  }
  // Copies the whole surface for each pixel, which suits the tiny surfaces here. The row is found
  // by pitch, and ReadPixel gets x in pixels because at 1 and 4 bits several pixels share a byte.
  static std::uint32_t Pixel(IDirectDrawSurface7* surface, int x, int y) {
    DDSURFACEDESC2 desc = Describe(surface);
    std::vector<std::uint8_t> bytes = Bytes(surface);
    return qk_bitmap::ReadPixel(bytes.data() + std::size_t(y) * desc.lPitch, x, int(desc.ddpfPixelFormat.dwRGBBitCount));
  }

  IDirectDraw7* DDraw7 = nullptr;
  IDirectDraw* DDraw1 = nullptr;

private:
  // Each entry stands for one reference. IUnknown lets surfaces, palettes and clippers share the
  // list, which is released in the order it was filled.
  std::vector<IUnknown*> FHeld;
  // Stays null in tests that set no cooperative level.
  HWND FWindow = nullptr;
};

// Formats, pitches and memory.

TEST_F(DDrawSurface, EveryBitCountIsWrittenThroughLockAndReadBack) {
  struct TCase {
    DDPIXELFORMAT Format;
    // The bits are rounded up to whole bytes, then to 8 bytes. At 4 bits 13 pixels take 52 bits, 7
    // bytes, so 8; at 24 bits they take 39 bytes, so 40; at 32 bits 52 bytes, so 56.
    LONG Pitch;  // of 13 pixels, rows on 8-byte boundaries
  } cases[] = {{Indexed(1), 8},  {Indexed(4), 8},  {Indexed(8), 16},
               {Rgb(16), 32},    {Rgb(24), 40},    {Rgb(32), 56}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format.dwRGBBitCount);
    IDirectDrawSurface7* surface = Make(Plain(13, 5, c.Format));
    DDSURFACEDESC2 locked;
    ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(locked.lPitch, c.Pitch);
    EXPECT_TRUE(locked.dwFlags & DDSD_LPSURFACE);
    auto* first = static_cast<std::uint8_t*>(locked.lpSurface);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
    // Padding is written as well. The same column of adjacent rows differs, by 56 at a pitch of 8,
    // so rows that overlapped in memory would show up in the comparison.
    for (int i = 0; i < c.Pitch * 5; ++i) first[i] = std::uint8_t(i * 7 + 1);
    ASSERT_EQ(surface->Unlock(nullptr), DD_OK);

    std::vector<std::uint8_t> bytes = Bytes(surface);
    ASSERT_EQ(bytes.size(), std::size_t(c.Pitch) * 5);
    for (int i = 0; i < c.Pitch * 5; ++i) ASSERT_EQ(bytes[i], std::uint8_t(i * 7 + 1)) << i;

    // A rectangle's lock starts at its top left byte.
    RECT part = Rect(8, 2, 13, 4);
    // The left edge is 8 because pixel 8 begins a whole byte at 1 and 4 bits too.
    DDSURFACEDESC2 partLock;
    ASSERT_EQ(surface->Lock(&part, &partLock, DDLOCK_WAIT, nullptr), DD_OK);
    // Measured from the first lock's pointer, so the memory must stay in place between locks. At
    // 24 bits the offset is 2 * 40 + 24 = 104 bytes, at 1 bit 2 * 8 + 1 = 17.
    EXPECT_EQ(static_cast<std::uint8_t*>(partLock.lpSurface) - first,
              2 * c.Pitch + 8 * LONG(c.Format.dwRGBBitCount) / 8);
    EXPECT_EQ(surface->Unlock(&part), DD_OK);
  }
}

TEST_F(DDrawSurface, TheDescriptionsGiveSizePitchFormatAndCaps) {
  // Asked is what the description names, Given what the surface must report. Zero masks are filled
  // in, at 16 bits with 5-6-5, while explicit 5-5-5 masks are kept.
  struct TCase {
    std::optional<DDPIXELFORMAT> Asked;
    DDPIXELFORMAT Given;
  } cases[] = {
      {{}, Rgb(32, 0xFF0000, 0xFF00, 0xFF)},  // the display's
      {Rgb(16), Rgb(16, 0xF800, 0x07E0, 0x001F)},
      {Rgb(16, 0x7C00, 0x03E0, 0x001F), Rgb(16, 0x7C00, 0x03E0, 0x001F)},
      {Rgb(24), Rgb(24, 0xFF0000, 0xFF00, 0xFF)},
      {Indexed(8), Indexed(8)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given.dwRGBBitCount);
    IDirectDrawSurface7* surface = Make(Plain(10, 3, c.Asked));
    DDSURFACEDESC2 desc = Describe(surface);
    EXPECT_EQ(desc.dwSize, sizeof(DDSURFACEDESC2));
    // Looks at these five flags alone; further flags in the description do not fail the test.
    EXPECT_EQ(desc.dwFlags & (DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT),
              DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT);
    EXPECT_EQ(desc.dwWidth, 10u);
    EXPECT_EQ(desc.dwHeight, 3u);
    // The memory pointer comes from Lock; a plain description leaves it null.
    EXPECT_EQ(desc.lpSurface, nullptr);
    EXPECT_TRUE(SameFormat(desc.ddpfPixelFormat, c.Given));
    // The description asked for an off-screen surface and named no memory, so the video memory
    // caps are the surface's own choice.
    EXPECT_EQ(desc.ddsCaps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
    DDPIXELFORMAT format;
    EXPECT_EQ(surface->GetPixelFormat(&format), DD_OK);
    EXPECT_TRUE(SameFormat(format, c.Given));

    // The first interface's record says the same.
    IDirectDrawSurface* first = nullptr;
    ASSERT_EQ(surface->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&first)), DD_OK);
    DDSURFACEDESC old;
    EXPECT_EQ(first->GetSurfaceDesc(&old), DD_OK);
    EXPECT_EQ(old.lPitch, desc.lPitch);
    EXPECT_TRUE(SameFormat(old.ddpfPixelFormat, c.Given));
    DDSCAPS caps;
    EXPECT_EQ(first->GetCaps(&caps), DD_OK);
    EXPECT_EQ(caps.dwCaps, desc.ddsCaps.dwCaps);
    // The record's size tells which version the caller passed. The first interface refuses the
    // newer size, and at the end of this test the seventh refuses the older one.
    old.dwSize = sizeof(DDSURFACEDESC2);
    EXPECT_EQ(first->GetSurfaceDesc(&old), DDERR_INVALIDPARAMS);
    first->Release();
  }
  DDSURFACEDESC2 wrong;
  wrong.dwSize = sizeof(DDSURFACEDESC);
  EXPECT_EQ(Make(Plain(1, 1))->GetSurfaceDesc(&wrong), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawSurface, TheFirstInterfaceMakesSurfacesFromItsOwnRecord) {
  DDSURFACEDESC desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  // Seven pixels of 16 bits take 14 bytes, which the 8-byte rule rounds to the pitch of 16 checked
  // below.
  desc.dwWidth = 7, desc.dwHeight = 2;
  desc.ddpfPixelFormat = Rgb(16, 0x7C00, 0x03E0, 0x001F);
  desc.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface* surface = nullptr;
  ASSERT_EQ(DDraw1->CreateSurface(&desc, &surface, nullptr), DD_OK);
  DDSURFACEDESC locked;
  ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(locked.lPitch, 16);
  EXPECT_EQ(locked.ddpfPixelFormat.dwRBitMask, 0x7C00u);
  // The caps come back just as asked: naming system memory adds neither an off-screen cap nor a
  // video memory cap.
  EXPECT_EQ(locked.ddsCaps.dwCaps, DDSCAPS_SYSTEMMEMORY);
  // The first interface unlocks by the memory pointer, where the seventh takes a rectangle.
  EXPECT_EQ(surface->Unlock(locked.lpSurface), DD_OK);

  // One object answers the three interfaces with one count.
  IDirectDrawSurface4* four = nullptr;
  IDirectDrawSurface7* seven = nullptr;
  ASSERT_EQ(surface->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&four)), DD_OK);
  ASSERT_EQ(four->QueryInterface(IID_IDirectDrawSurface7, reinterpret_cast<void**>(&seven)), DD_OK);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 1);
  // Three references are out at this point, one for each interface, so the releases count down 2,
  // 1, 0 whichever interface they go through.
  EXPECT_EQ(seven->Release(), 2u);
  EXPECT_EQ(four->Release(), 1u);
  EXPECT_EQ(surface->Release(), 0u);
}

TEST_F(DDrawSurface, DescriptionsThePlatformRefusesAreRefused) {
  DDSURFACEDESC2 noCaps = Plain(4, 4);
  noCaps.dwFlags &= ~DDSD_CAPS;
  DDSURFACEDESC2 noWidth = Plain(4, 4);
  // The width field still holds 4. Clearing the flag alone must be enough to make the description
  // incomplete.
  noWidth.dwFlags &= ~DDSD_WIDTH;
  DDSURFACEDESC2 badSize = Plain(4, 4);
  badSize.dwSize = sizeof(DDSURFACEDESC);
  DDSURFACEDESC2 badFormatSize = Plain(4, 4, Rgb(32));
  badFormatSize.ddpfPixelFormat.dwSize = 0;
  DDPIXELFORMAT alpha = Rgb(32, 0xFF0000, 0xFF00, 0xFF);
  alpha.dwFlags |= DDPF_ALPHAPIXELS;
  alpha.dwRGBAlphaBitMask = 0xFF000000;
  DDPIXELFORMAT wrongIndexBits = Indexed(8);
  // The flag still says 8-bit indices while the count says 16, a contradiction that must be
  // refused.
  wrongIndexBits.dwRGBBitCount = 16;
  // Each refused row spoils one aspect of a valid 4 x 4 description, so the result can be traced
  // to that aspect. The two rows that give DD_OK mark the limit: a texture and a surface of no
  // named kind are accepted.
  struct TCase {
    const char* What;
    DDSURFACEDESC2 Desc;
    HRESULT Result;
  } cases[] = {
      {"no caps", noCaps, DDERR_INVALIDPARAMS},
      {"no width", noWidth, DDERR_INVALIDPARAMS},
      {"zero height", Plain(4, 0), DDERR_INVALIDPARAMS},
      {"record size", badSize, DDERR_INVALIDPARAMS},
      {"format size", badFormatSize, DDERR_INVALIDPARAMS},
      {"overlay and off-screen", Plain(4, 4, {}, DDSCAPS_OVERLAY | DDSCAPS_OFFSCREENPLAIN), DDERR_INVALIDCAPS},
      {"both memories", Plain(4, 4, {}, DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY), DDERR_INVALIDCAPS},
      {"flip without complex", Plain(4, 4, {}, DDSCAPS_FLIP), DDERR_INVALIDCAPS},
      {"off-screen flip chain", Plain(4, 4, {}, DDSCAPS_FLIP | DDSCAPS_COMPLEX), DDERR_INVALIDCAPS},
      {"12 bits", Plain(4, 4, Rgb(12)), DDERR_INVALIDPIXELFORMAT},
      {"4-4-4 masks", Plain(4, 4, Rgb(16, 0xF00, 0xF0, 0xF)), DDERR_INVALIDPIXELFORMAT},
      {"alpha", Plain(4, 4, alpha), DDERR_INVALIDPIXELFORMAT},
      {"index bits", Plain(4, 4, wrongIndexBits), DDERR_INVALIDPIXELFORMAT},
      {"texture", Plain(4, 4, {}, DDSCAPS_TEXTURE), DD_OK},
      {"no kind", Plain(4, 4, {}, 0), DD_OK},
  };
  for (const TCase& c : cases) EXPECT_EQ(TryMake(c.Desc), c.Result) << c.What;

  DDSURFACEDESC2 desc = Plain(4, 4);
  // A non-null start value, not dereferenced in the test, so that the null found afterwards proves
  // the failing call cleared it.
  IDirectDrawSurface7* surface = reinterpret_cast<IDirectDrawSurface7*>(&desc);
  EXPECT_EQ(DDraw7->CreateSurface(&desc, &surface, DDraw7), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(DDraw7->CreateSurface(&desc, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(DDraw7->CreateSurface(nullptr, &surface, nullptr), DDERR_INVALIDPARAMS);
  // A refused creation must not leave a half-made object alive.
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 0);
}

// Locks.

TEST_F(DDrawSurface, LocksAreOneAtATimeAndInsideTheSurface) {
  IDirectDrawSurface7* surface = Make(Plain(8, 6));
  DDSURFACEDESC2 desc;
  EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
  // In order: past the left edge, one pixel too wide, one pixel too tall, zero width, and left
  // beyond right. None of these refusals may leave the surface locked, as the successful lock
  // further down shows.
  RECT outside[] = {Rect(-1, 0, 4, 4), Rect(0, 0, 9, 6), Rect(0, 0, 8, 7), Rect(3, 2, 3, 4), Rect(5, 1, 2, 4)};
  for (RECT& r : outside) EXPECT_EQ(surface->Lock(&r, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
  desc.dwSize = sizeof(DDSURFACEDESC);
  EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
  desc.dwSize = sizeof(DDSURFACEDESC2);
  ASSERT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // DDLOCK_WAIT does not help against a lock that is still held: the second call reports busy
  // instead of waiting for an Unlock that could not come.
  EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  HDC dc = nullptr;
  EXPECT_EQ(surface->GetDC(&dc), DDERR_SURFACEBUSY);
  EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
  // The refused lock and GetDC added nothing to undo, so one Unlock is enough and the next finds
  // no lock.
  EXPECT_EQ(surface->Unlock(nullptr), DDERR_NOTLOCKED);
}

// Device contexts.

TEST_F(DDrawSurface, TheGraphicsInterfaceDrawsStraightIntoTheMemory) {
  // Entries 1, 3 and 5 match the drawn colours exactly, so one table serves the three index
  // depths. The value expected in memory is the entry's index.
  const std::vector<PALETTEENTRY> colours = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 255, 0, 0},
                                             {0, 0, 0, 0}, {255, 0, 0, 0}};
  struct TCase {
    DDPIXELFORMAT Format;
    DWORD PaletteCaps;  // 0: no palette
    COLORREF Colour;
    // The pixel as stored. Full red is 31 << 11 = 0xF800 with 5-6-5 masks and 31 << 10 = 0x7C00
    // with 5-5-5. At 24 bits blue is 0x0000FF, although COLORREF keeps blue in its third byte.
    std::uint32_t Value;
  } cases[] = {
      {Indexed(1), DDPCAPS_1BIT, RGB(255, 255, 255), 1}, {Indexed(4), DDPCAPS_4BIT, RGB(0, 255, 0), 3},
      {Indexed(8), DDPCAPS_8BIT, RGB(255, 0, 0), 5},     {Rgb(16), 0, RGB(255, 0, 0), 0xF800},
      {Rgb(16, 0x7C00, 0x03E0, 0x1F), 0, RGB(255, 0, 0), 0x7C00},
      {Rgb(24), 0, RGB(0, 0, 255), 0x0000FF},           {Rgb(32), 0, RGB(0, 255, 0), 0x00FF00},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format.dwRGBBitCount);
    IDirectDrawSurface7* surface = Make(Plain(9, 4, c.Format));
    // Must come before drawing: the palette is what turns the brush's colour into an index.
    if (c.PaletteCaps) {
      ASSERT_EQ(surface->SetPalette(MakePalette(c.PaletteCaps, colours)), DD_OK);
    }
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(&dc), DD_OK);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(c.Colour);
    HGDIOBJ old = SelectObject(dc, brush);
    EXPECT_TRUE(PatBlt(dc, 2, 1, 3, 2, PATCOPY));
    // The old brush goes back first, since GDI does not delete a brush that is still selected into
    // a device context.
    SelectObject(dc, old);
    DeleteObject(brush);
    SetPixel(dc, 0, 0, c.Colour);
    DDSURFACEDESC2 desc;
    // An outstanding device context blocks Lock, so the pixels below can be read after ReleaseDC
    // alone.
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);

    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 9; ++x) {
        // PatBlt covers columns 2 to 4 and rows 1 to 2, and SetPixel adds the corner. The other
        // pixels must still be 0, which also requires that a new surface starts out zeroed.
        bool drawn = (x == 0 && y == 0) || (x >= 2 && x < 5 && y >= 1 && y < 3);
        EXPECT_EQ(Pixel(surface, x, y), drawn ? c.Value : 0u) << x << "," << y;
      }
    }
  }
}

TEST_F(DDrawSurface, OneDeviceContextAtATime) {
  IDirectDrawSurface7* surface = Make(Plain(4, 4));
  HDC dc = nullptr, second = nullptr;
  EXPECT_EQ(surface->ReleaseDC(nullptr), DDERR_NODC);
  ASSERT_EQ(surface->GetDC(&dc), DD_OK);
  EXPECT_EQ(surface->GetDC(&second), DDERR_DCALREADYCREATED);
  EXPECT_EQ(second, nullptr);
  // The handle is null in both refusals, but the result differs: with a context out it is a wrong
  // argument, while without one there was nothing to release.
  EXPECT_EQ(surface->ReleaseDC(second), DDERR_INVALIDPARAMS);
  EXPECT_EQ(surface->ReleaseDC(dc), DD_OK);
  ASSERT_EQ(surface->GetDC(&second), DD_OK);  // a new one after the release
  EXPECT_EQ(surface->ReleaseDC(second), DD_OK);
  // A surface released with its DC out takes the DC with it.
  IDirectDrawSurface7* other = nullptr;
  // Created without Make, because the test releases this surface itself and a held reference would
  // be released a second time.
  DDSURFACEDESC2 desc = Plain(2, 2);
  ASSERT_EQ(DDraw7->CreateSurface(&desc, &other, nullptr), DD_OK);
  ASSERT_EQ(other->GetDC(&dc), DD_OK);
  EXPECT_EQ(other->Release(), 0u);
  // GetObjectType gives 0 for a handle that is no longer valid.
  EXPECT_EQ(GetObjectType(dc), 0u);
}

// Video memory.

TEST_F(DDrawSurface, VideoMemoryIsCountedAndRunsOut) {
  const DWORD total = VideoMemoryFree();
  ASSERT_EQ(total, 1u << 20);
  IDirectDrawSurface7* video = Make(Plain(256, 1));  // 1024 bytes a row
  EXPECT_EQ(VideoMemoryFree(), total - 1024);
  // The system memory surface must leave the video memory count where it was.
  Make(Plain(256, 1, {}, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY));
  EXPECT_EQ(VideoMemoryFree(), total - 1024);

  // 1 MiB less 1024 bytes holds no 512 x 512 x 32 surface; system memory does.
  EXPECT_EQ(TryMake(Plain(512, 512)), DDERR_OUTOFVIDEOMEMORY);
  // A creation that fails must not keep its share of the count.
  EXPECT_EQ(VideoMemoryFree(), total - 1024);
  IDirectDrawSurface7* system = Make(Plain(512, 512, {}, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY));
  EXPECT_EQ(Describe(system).ddsCaps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);

  IDirectDrawSurface7* duplicate = nullptr;
  ASSERT_EQ(DDraw7->DuplicateSurface(video, &duplicate), DD_OK);
  EXPECT_EQ(VideoMemoryFree(), total - 1024);  // shared memory counts once
  // The original still uses the shared memory, so dropping the duplicate gives nothing back.
  duplicate->Release();
  EXPECT_EQ(VideoMemoryFree(), total - 1024);

  IDirectDrawSurface7* fits = nullptr;
  // 1023 rows of 1024 bytes are 1,047,552, which is the total less the 1024 bytes of the first
  // surface. An exact fit must succeed and bring the count to 0.
  DDSURFACEDESC2 desc = Plain(256, 1023);  // exactly what is left
  ASSERT_EQ(DDraw7->CreateSurface(&desc, &fits, nullptr), DD_OK);
  EXPECT_EQ(VideoMemoryFree(), 0u);
  EXPECT_EQ(TryMake(Plain(1, 1)), DDERR_OUTOFVIDEOMEMORY);
  fits->Release();
  EXPECT_EQ(VideoMemoryFree(), total - 1024);
}

// Primary surfaces and flipping chains.

TEST_F(DDrawSurface, ThePrimaryIsTheScreenOncePerObject) {
  HeadlessHost().SetScreenSize({320, 200});
  // Must run before SetLevel: a primary needs a cooperative level, while the off-screen surfaces
  // of other tests do without one.
  EXPECT_EQ(TryMake(Primary()), DDERR_NOCOOPERATIVELEVELSET);
  SetLevel(DDSCL_NORMAL);
  // The size of a primary is the screen's, so a description that names one is refused, whatever
  // the numbers.
  DDSURFACEDESC2 sized = Primary();
  sized.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
  sized.dwWidth = 10, sized.dwHeight = 10;
  EXPECT_EQ(TryMake(sized), DDERR_INVALIDPARAMS);
  // DDSCL_NORMAL is enough for a single primary, but not for one with back buffers.
  EXPECT_EQ(TryMake(Primary(1)), DDERR_NOEXCLUSIVEMODE);

  IDirectDrawSurface7* primary = nullptr;
  DDSURFACEDESC2 desc = Primary();
  ASSERT_EQ(DDraw7->CreateSurface(&desc, &primary, nullptr), DD_OK);
  DDSURFACEDESC2 got = Describe(primary);
  EXPECT_EQ(got.dwWidth, 320u);
  EXPECT_EQ(got.dwHeight, 200u);
  // 320 pixels of 4 bytes. Over 200 rows that makes 256,000 bytes, which are counted as video
  // memory below.
  EXPECT_EQ(got.lPitch, 1280);
  EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(got.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  EXPECT_EQ(VideoMemoryFree(), (1u << 20) - 1280 * 200);
  // The refusals before this one left no primary behind, or the creation above would have failed
  // with this result.
  EXPECT_EQ(TryMake(Primary()), DDERR_PRIMARYSURFACEALREADYEXISTS);
  IDirectDrawSurface7* duplicate = nullptr;
  EXPECT_EQ(DDraw7->DuplicateSurface(primary, &duplicate), DDERR_CANTDUPLICATE);
  EXPECT_EQ(duplicate, nullptr);
  EXPECT_EQ(primary->Release(), 0u);
  EXPECT_EQ(TryMake(Primary()), DD_OK);  // a new one once the old is gone
}

TEST_F(DDrawSurface, AFlippingChainShowsItsBackBuffersInTurn) {
  HeadlessHost().SetScreenSize({64, 32});
  SetLevel(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  IDirectDrawSurface7* front = nullptr;
  DDSURFACEDESC2 desc = Primary(2);
  ASSERT_EQ(DDraw7->CreateSurface(&desc, &front, nullptr), DD_OK);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 3);
  // Each buffer has 32 rows of 256 bytes, 8192 in all, so the chain takes 24,576 bytes.
  EXPECT_EQ(VideoMemoryFree(), (1u << 20) - 3 * 256 * 32);
  DDSURFACEDESC2 got = Describe(front);
  EXPECT_TRUE(got.dwFlags & DDSD_BACKBUFFERCOUNT);
  EXPECT_EQ(got.dwBackBufferCount, 2u);
  EXPECT_EQ(got.ddsCaps.dwCaps, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_FRONTBUFFER |
                                    DDSCAPS_VISIBLE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);

  // DDSCAPS_BACKBUFFER finds the first back buffer from the front but nothing from there on.
  // DDSCAPS_FLIP walks the ring: front, back1, back2 and front again.
  DDSCAPS2 backCaps{DDSCAPS_BACKBUFFER}, flipCaps{DDSCAPS_FLIP};
  IDirectDrawSurface7 *back1 = nullptr, *back2 = nullptr, *again = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&backCaps, &back1), DD_OK);
  EXPECT_EQ(Describe(back1).ddsCaps.dwCaps,
            DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
  EXPECT_EQ(back1->GetAttachedSurface(&backCaps, &back2), DDERR_NOTFOUND);
  ASSERT_EQ(back1->GetAttachedSurface(&flipCaps, &back2), DD_OK);
  ASSERT_EQ(back2->GetAttachedSurface(&flipCaps, &again), DD_OK);
  EXPECT_EQ(again, front);
  // GetAttachedSurface adds a reference. If it were kept, the front's last release at the end
  // would not return 0.
  again->Release();

  // The marks follow the memory, not the surface objects, so each flip below can be read off the
  // first bytes.
  FillWith(front, 1);
  FillWith(back1, 2);
  FillWith(back2, 3);
  EXPECT_EQ(back1->Flip(nullptr, DDFLIP_WAIT), DDERR_NOTFLIPPABLE);
  // The target may be named if it is the next buffer in turn: back2 is refused here, while back1
  // is accepted further down.
  EXPECT_EQ(front->Flip(back2, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
  DDSURFACEDESC2 lock;
  // A lock on a buffer that is not even next in turn still holds up the flip, because the memory
  // of the whole chain moves round.
  ASSERT_EQ(back2->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
  ASSERT_EQ(back2->Unlock(nullptr), DD_OK);

  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  // The pointers stay and the memory moves one place forward, with the old front going last: marks
  // 1, 2, 3 become 2, 3, 1. The next flip makes them 3, 1, 2.
  EXPECT_EQ(Bytes(front)[0], 2);
  EXPECT_EQ(Bytes(back1)[0], 3);
  EXPECT_EQ(Bytes(back2)[0], 1);
  ASSERT_EQ(front->Flip(back1, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(Bytes(front)[0], 3);
  // The buffer the chain showed when made comes back to the front, the
  // order of the others kept.
  ASSERT_EQ(DDraw7->FlipToGDISurface(), DD_OK);
  EXPECT_EQ(Bytes(front)[0], 1);
  EXPECT_EQ(Bytes(back1)[0], 2);
  EXPECT_EQ(Bytes(back2)[0], 3);
  // A second call finds that buffer already in front and must change nothing.
  ASSERT_EQ(DDraw7->FlipToGDISurface(), DD_OK);
  EXPECT_EQ(Bytes(front)[0], 1);

  EXPECT_EQ(DDraw7->DuplicateSurface(back1, &again), DDERR_CANTDUPLICATE);
  // These are the references from GetAttachedSurface; the chain keeps its back buffers alive
  // without them.
  back1->Release();
  back2->Release();
  EXPECT_EQ(front->Release(), 0u);  // takes its back buffers with it
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 0);
  EXPECT_EQ(VideoMemoryFree(), 1u << 20);
}

TEST_F(DDrawSurface, PlainSurfacesHaveNothingAttachedAndDoNotFlip) {
  IDirectDrawSurface7* surface = Make(Plain(4, 4));
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER};
  // Starts non-null so that the check below proves that the failed search cleared it.
  IDirectDrawSurface7* attached = surface;
  EXPECT_EQ(surface->GetAttachedSurface(&caps, &attached), DDERR_NOTFOUND);
  EXPECT_EQ(attached, nullptr);
  EXPECT_EQ(surface->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
}

// Colour keys, palettes, clippers.

TEST_F(DDrawSurface, ColourKeysAreKeptPerKind) {
  IDirectDrawSurface7* surface = Make(Plain(4, 4));
  for (DWORD kind : {DDCKEY_SRCBLT, DDCKEY_DESTBLT}) {
    SCOPED_TRACE(kind);
    // The two bounds differ so that the test can tell a single colour, 7 to 7, from a range, 7 to
    // 9.
    DDCOLORKEY key{7, 9};
    EXPECT_EQ(surface->GetColorKey(kind, &key), DDERR_NOCOLORKEY);
    ASSERT_EQ(surface->SetColorKey(kind, &key), DD_OK);
    DDCOLORKEY got{};
    ASSERT_EQ(surface->GetColorKey(kind, &got), DD_OK);
    EXPECT_EQ(got.dwColorSpaceLowValue, 7u);
    EXPECT_EQ(got.dwColorSpaceHighValue, 7u);  // one colour without DDCKEY_COLORSPACE
    ASSERT_EQ(surface->SetColorKey(kind | DDCKEY_COLORSPACE, &key), DD_OK);
    ASSERT_EQ(surface->GetColorKey(kind, &got), DD_OK);
    EXPECT_EQ(got.dwColorSpaceHighValue, 9u);
    // The description must announce the key under the flag of its own kind.
    EXPECT_TRUE(Describe(surface).dwFlags & (kind == DDCKEY_SRCBLT ? DDSD_CKSRCBLT : DDSD_CKDESTBLT));
    // A null key removes the stored one. The second round then starts with no key of either kind.
    ASSERT_EQ(surface->SetColorKey(kind, nullptr), DD_OK);
    EXPECT_EQ(surface->GetColorKey(kind, &got), DDERR_NOCOLORKEY);
  }
  DDCOLORKEY key{1, 1};
  // A call sets one kind; the two flags together are refused, not applied to both.
  EXPECT_EQ(surface->SetColorKey(DDCKEY_SRCBLT | DDCKEY_DESTBLT, &key), DDERR_INVALIDPARAMS);
  EXPECT_EQ(surface->SetColorKey(DDCKEY_SRCOVERLAY, &key), DDERR_INVALIDPARAMS);
  EXPECT_EQ(surface->GetColorKey(DDCKEY_SRCBLT, nullptr), DDERR_INVALIDPARAMS);

  DDSURFACEDESC2 keyed = Plain(2, 2);
  // A key can also come with the description, where the flag, not the value, says that it is
  // there.
  keyed.dwFlags |= DDSD_CKSRCBLT;
  keyed.ddckCKSrcBlt = {5, 5};
  DDCOLORKEY got{};
  ASSERT_EQ(Make(keyed)->GetColorKey(DDCKEY_SRCBLT, &got), DD_OK);
  EXPECT_EQ(got.dwColorSpaceLowValue, 5u);
}

TEST_F(DDrawSurface, PalettesGoOnPaletteSurfacesAndAreHeld) {
  IDirectDrawSurface7* rgb = Make(Plain(4, 4));
  IDirectDrawSurface7* indexed = Make(Plain(4, 4, Indexed(8)));
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY entries[256] = {};
  ASSERT_EQ(DDraw7->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
  EXPECT_EQ(rgb->SetPalette(palette), DDERR_NOTPALETTIZED);
  // The start value is a live pointer, so the null below shows that the refusal cleared it and
  // handed out no reference.
  IDirectDrawPalette* got = palette;
  EXPECT_EQ(rgb->GetPalette(&got), DDERR_NOTPALETTIZED);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(indexed->GetPalette(&got), DDERR_NOPALETTEATTACHED);

  ASSERT_EQ(indexed->SetPalette(palette), DD_OK);
  EXPECT_EQ(palette->Release(), 1u);  // the surface's reference keeps it
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawPalette"), 1);
  ASSERT_EQ(indexed->GetPalette(&got), DD_OK);
  EXPECT_EQ(got, palette);
  // GetPalette adds a reference for the caller. Giving it back leaves the surface's own, and
  // detaching the palette drops that one and destroys the object.
  EXPECT_EQ(got->Release(), 1u);
  ASSERT_EQ(indexed->SetPalette(nullptr), DD_OK);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawPalette"), 0);
  EXPECT_EQ(indexed->GetPalette(&got), DDERR_NOPALETTEATTACHED);
}

TEST_F(DDrawSurface, ClippersAreAttachedHeldAndDetached) {
  IDirectDrawSurface7* surface = Make(Plain(4, 4));
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
  IDirectDrawClipper* got = clipper;
  EXPECT_EQ(surface->GetClipper(&got), DDERR_NOCLIPPERATTACHED);
  EXPECT_EQ(got, nullptr);
  ASSERT_EQ(surface->SetClipper(clipper), DD_OK);
  // The surface's reference is now the last one, so SetClipper(nullptr) below ends the clipper's
  // life. That is why it is not passed to Held.
  EXPECT_EQ(clipper->Release(), 1u);
  ASSERT_EQ(surface->GetClipper(&got), DD_OK);
  EXPECT_EQ(got, clipper);
  got->Release();
  IDirectDrawSurface7* source = Make(Plain(2, 2));
  // An attached clipper is enough for the refusal, although this one has neither a window nor a
  // clip list.
  EXPECT_EQ(surface->BltFast(0, 0, source, nullptr, DDBLTFAST_WAIT), DDERR_BLTFASTCANTCLIP);
  ASSERT_EQ(surface->SetClipper(nullptr), DD_OK);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawClipper"), 0);
  EXPECT_EQ(surface->GetClipper(&got), DDERR_NOCLIPPERATTACHED);
}

// Blits: the surface hands the blitter its memory, its source key and its clip list.

TEST_F(DDrawSurface, BlitsReachTheMemoryWithKeysAndClipLists) {
  IDirectDrawSurface7* dest = Make(Plain(4, 2, Indexed(8)));
  IDirectDrawSurface7* source = Make(Plain(4, 2, Indexed(8)));
  // Twelve bytes: four pixels and four bytes of padding for row 0, then the four pixels of row 1,
  // whose padding is left alone.
  Write(source, {1, 2, 1, 2, 0, 0, 0, 0, 3, 3, 3, 3});  // 8-byte rows
  DDCOLORKEY key{2, 2};
  ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  FillWith(dest, 9);
  ASSERT_EQ(dest->BltFast(0, 0, source, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  // Value 2 is the key, so those pixels keep the 9 beneath them. The padding keeps its 9 as well:
  // a copy writes pixels, not whole rows.
  EXPECT_EQ(Bytes(dest), (std::vector<std::uint8_t>{1, 9, 1, 9, 9, 9, 9, 9, 3, 3, 3, 3, 9, 9, 9, 9}));

  // A clipper's rectangles bound Blt.
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
  Held(clipper);
  // A region is a header directly followed by its rectangles, so it is put together as raw bytes
  // with room for one RECT. The clipper is attached after BltFast, which would refuse it.
  std::vector<std::byte> block(sizeof(RGNDATAHEADER) + sizeof(RECT));
  RGNDATAHEADER header;
  header.nCount = 1;
  header.nRgnSize = sizeof(RECT);
  RECT only = Rect(1, 0, 3, 1);
  std::memcpy(block.data(), &header, sizeof header);
  std::memcpy(block.data() + sizeof header, &only, sizeof only);
  ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(block.data()), 0), DD_OK);
  ASSERT_EQ(dest->SetClipper(clipper), DD_OK);
  DDBLTFX fx;
  fx.dwFillColor = 7;
  ASSERT_EQ(dest->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  // The fill names no rectangle and so means the whole surface, but the clip list lets through
  // columns 1 and 2 of row 0 alone. The rest still shows the keyed copy.
  EXPECT_EQ(Bytes(dest), (std::vector<std::uint8_t>{1, 7, 7, 9, 9, 9, 9, 9, 3, 3, 3, 3, 9, 9, 9, 9}));
}

// The runs a keyed copy keeps of its source: every writer of the source's
// pixels or key drops them, so the next keyed copy draws the pixels as they
// are. Each writer changes which pixels the key takes.
TEST_F(DDrawSurface, EveryWriterOfAKeyedSourceDropsItsKeptRuns) {
  constexpr DWORD kKey = 0x00FF00FF;
  constexpr std::uint8_t kDestByte = 0x11;
  using TPixels = std::vector<DWORD>;
  const TPixels start = {kKey, 0x10, 0x20, kKey, kKey, 0x30, 0x40, kKey,  // 8 x 2, rows of 32 bytes
                         0x50, kKey, kKey, 0x60, 0x70, kKey, 0x80, 0x90};
  auto bytesOf = [](const TPixels& pixels) {
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
  };
  // The index runs across both rows: 8 pixels of 4 bytes fill the 32-byte pitch, so there is no
  // padding to step over.
  auto changePixel = [](IDirectDrawSurface7* s, std::size_t at, DWORD value) {
    DDSURFACEDESC2 desc;
    ASSERT_EQ(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    static_cast<DWORD*>(desc.lpSurface)[at] = value;
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  };
  IDirectDrawSurface7* dest = Make(Plain(8, 2, Rgb(32)));
  // BltFast with the source key onto a fresh destination, and what it must give
  auto keyedCopy = [&](IDirectDrawSurface7* source) {
    // A fresh background makes each skipped pixel read 0x11111111, so what an earlier copy left
    // cannot pass for a right result.
    FillWith(dest, kDestByte);
    EXPECT_EQ(dest->BltFast(0, 0, source, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    return Bytes(dest);
  };
  // worked out from the source's bytes, which reading them (a lock) leaves
  // to be read after the copy
  auto expected = [&](const std::vector<std::uint8_t>& bytes, const DDCOLORKEY& key) {
    // Works out the copy pixel by pixel, without runs, as an independent check. Skipped pixels
    // keep the destination's byte.
    std::vector<std::uint8_t> out(bytes.size(), kDestByte);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      DWORD v;
      std::memcpy(&v, &bytes[i], 4);
      // Both bounds belong to the key. The comparison uses all 32 bits and comes before the top
      // byte is cleared.
      if (v >= key.dwColorSpaceLowValue && v <= key.dwColorSpaceHighValue) continue;
      v &= 0xFFFFFF;  // the format's bits
      std::memcpy(&out[i], &v, 4);
    }
    return out;
  };

  const struct {
    const char* Name;
    std::function<void(IDirectDrawSurface7* source)> Write;
  } writers[] = {
      {"lock and write", [&](IDirectDrawSurface7* s) { changePixel(s, 0, 0x0A); }},
      {"a duplicate's lock held across a keyed copy",
       [&](IDirectDrawSurface7* s) {
         IDirectDrawSurface7* duplicate = nullptr;
         ASSERT_EQ(DDraw7->DuplicateSurface(s, &duplicate), DD_OK);
         Held(duplicate);
         DDSURFACEDESC2 desc;
         ASSERT_EQ(duplicate->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
         // The runs made here predate the write below. Dropping them when the duplicate was locked
         // would therefore not be enough; they must not outlive its Unlock either.
         keyedCopy(s);  // the original is not locked: its runs are made again
         static_cast<DWORD*>(desc.lpSurface)[1] = kKey;
         EXPECT_EQ(duplicate->Unlock(nullptr), DD_OK);
       }},
      {"GetDC and draw",
       [&](IDirectDrawSurface7* s) {
         HDC dc = nullptr;
         ASSERT_EQ(s->GetDC(&dc), DD_OK);
         // Pixel 3 of row 0 held the key, so drawing on it turns a gap into a pixel that must be
         // copied.
         SetPixel(dc, 3, 0, RGB(0, 0, 0xAB));
         EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
       }},
      {"a blit into it",
       [&](IDirectDrawSurface7* s) {
         IDirectDrawSurface7* keys = Make(Plain(2, 1, Rgb(32)));
         // Two key pixels land at the start of row 1. The first replaces 0x50, so a pixel that was
         // drawn must now be skipped.
         Write(keys, bytesOf({kKey, kKey}));
         RECT whole = Rect(0, 0, 2, 1);
         ASSERT_EQ(s->BltFast(0, 1, keys, &whole, DDBLTFAST_WAIT), DD_OK);
       }},
      {"a colour fill into it",
       [&](IDirectDrawSurface7* s) {
         DDBLTFX fx;
         fx.dwFillColor = 0x00C0FFEE;
         // Covers the first five pixels of row 0, of which 0, 3 and 4 held the key.
         RECT part = Rect(0, 0, 5, 1);
         ASSERT_EQ(s->Blt(&part, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
       }},
      {"SetColorKey",
       [&](IDirectDrawSurface7* s) {
         // The pixels stay and the key changes: 0x10 to 0x40 are now skipped, and the pixels of
         // the former key are drawn.
         DDCOLORKEY key{0x10, 0x40};
         ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &key), DD_OK);
       }},
      {"restore",
       [&](IDirectDrawSurface7* s) {
         Hooks->LoseSurfaces();
         ASSERT_EQ(s->Restore(), DD_OK);
         // The destination lies in video memory too and was lost along with the source. Without
         // this the next keyed copy could not lock it.
         ASSERT_EQ(dest->Restore(), DD_OK);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.Name);
    IDirectDrawSurface7* source = Make(Plain(8, 2, Rgb(32)));
    Write(source, bytesOf(start));
    DDCOLORKEY key{kKey, kKey};
    ASSERT_EQ(source->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    // Two equal copies in a row: the first builds the runs and the second must give the same
    // result from them.
    ASSERT_EQ(keyedCopy(source), expected(bytesOf(start), key));
    ASSERT_EQ(keyedCopy(source), expected(bytesOf(start), key));  // from the kept runs
    w.Write(source);
    // The copy comes before Bytes reads the source. That read locks the surface, which could drop
    // stale runs and hide the mistake this test looks for.
    const std::vector<std::uint8_t> drawn = keyedCopy(source);
    // Read back from the surface because one of the writers changes the key.
    ASSERT_EQ(source->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(drawn, expected(Bytes(source), key));
  }
}

// Duplicates.

TEST_F(DDrawSurface, ADuplicateSharesTheMemory) {
  // Not made with Make, since the test releases the original halfway through.
  IDirectDrawSurface7* original = nullptr;
  DDSURFACEDESC2 desc = Plain(5, 3, Rgb(16));
  ASSERT_EQ(DDraw7->CreateSurface(&desc, &original, nullptr), DD_OK);
  DDCOLORKEY key{4, 4};
  // Set before duplicating, so that the duplicate can be seen to start with the key.
  ASSERT_EQ(original->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  IDirectDrawSurface7* duplicate = nullptr;
  ASSERT_EQ(DDraw7->DuplicateSurface(original, &duplicate), DD_OK);
  ASSERT_NE(duplicate, original);
  Held(duplicate);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 2);
  EXPECT_TRUE(SameFormat(Describe(duplicate).ddpfPixelFormat, Describe(original).ddpfPixelFormat));
  DDCOLORKEY got{};
  EXPECT_EQ(duplicate->GetColorKey(DDCKEY_SRCBLT, &got), DD_OK);

  FillWith(original, 0x3C);
  EXPECT_EQ(Bytes(duplicate), Bytes(original));
  EXPECT_EQ(original->Release(), 0u);  // the memory stays with the duplicate
  EXPECT_EQ(Bytes(duplicate)[0], 0x3C);
  FillWith(duplicate, 0x11);
  // Byte 8 is the fifth pixel of row 0: five pixels of 16 bits take 10 bytes.
  EXPECT_EQ(Bytes(duplicate)[8], 0x11);

  EXPECT_EQ(DDraw7->DuplicateSurface(nullptr, &duplicate), DDERR_INVALIDOBJECT);
  // The pointer is overwritten, but the duplicate itself is not leaked: Held already has its
  // reference.
  EXPECT_EQ(duplicate, nullptr);
}

// Lost surfaces.

TEST_F(DDrawSurface, VideoMemoryIsLostUntilRestored) {
  IDirectDrawSurface7* video = Make(Plain(6, 2));
  IDirectDrawSurface7* system = Make(Plain(6, 2, {}, DDSCAPS_SYSTEMMEMORY));
  IDirectDrawSurface7* duplicate = nullptr;
  ASSERT_EQ(DDraw7->DuplicateSurface(video, &duplicate), DD_OK);
  Held(duplicate);
  FillWith(video, 1);
  FillWith(system, 2);
  Hooks->LoseSurfaces();

  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  // A duplicate shares the video memory and is lost with it. The system memory surface is not
  // affected.
  EXPECT_EQ(duplicate->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(system->IsLost(), DD_OK);
  DDSURFACEDESC2 desc;
  HDC dc = nullptr;
  EXPECT_EQ(video->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(video->GetDC(&dc), DDERR_SURFACELOST);
  // A blit fails when either side is lost, whether as destination or as source.
  EXPECT_EQ(video->Blt(nullptr, system, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(system->Blt(nullptr, video, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(video->BltFast(0, 0, system, nullptr, DDBLTFAST_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(Bytes(system)[0], 2);

  // Two failures are set up, and the next two restores of lost surfaces use them up. The surface
  // must stay lost after each.
  Hooks->FailRestores(2);
  EXPECT_EQ(video->Restore(), DDERR_WRONGMODE);
  EXPECT_EQ(duplicate->Restore(), DDERR_WRONGMODE);
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(system->Restore(), DD_OK);  // nothing lost: no failure spent
  EXPECT_EQ(video->Restore(), DD_OK);
  // The duplicate was not restored itself; its memory came back with the original's.
  EXPECT_EQ(duplicate->IsLost(), DD_OK);
  std::vector<std::uint8_t> bytes = Bytes(video);
  // Restoring gives back the memory, not the picture: the 1 written earlier is gone and a fixed
  // byte fills each row, padding included.
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == kDDrawRestoredByte; }));
  EXPECT_EQ(Bytes(system)[0], 2);
}

TEST_F(DDrawSurface, AFlippingChainIsLostAndRestoredWhole) {
  HeadlessHost().SetScreenSize({16, 8});
  SetLevel(DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
  IDirectDrawSurface7* front = Make(Primary(1));
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER};
  IDirectDrawSurface7* back = nullptr;
  ASSERT_EQ(front->GetAttachedSurface(&caps, &back), DD_OK);
  Held(back);
  Hooks->LoseSurfaces();
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(back->IsLost(), DDERR_SURFACELOST);
  // Restoring the front is enough for the chain: the back buffer comes back with it, and flipping
  // works again.
  EXPECT_EQ(front->Restore(), DD_OK);
  EXPECT_EQ(back->IsLost(), DD_OK);
  EXPECT_EQ(Bytes(back)[0], kDDrawRestoredByte);
  EXPECT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
}

// Failure injection.

TEST_F(DDrawSurface, InjectedFailuresReachEveryMethod) {
  // An indexed format, because the palette cases expect DD_OK and an RGB surface would refuse the
  // palette.
  IDirectDrawSurface7* surface = Make(Plain(4, 4, Indexed(8)));
  IDirectDrawPalette* palette = MakePalette(DDPCAPS_8BIT, {});
  DDSURFACEDESC2 desc;
  DDCOLORKEY key{1, 1};
  DDSCAPS2 caps{DDSCAPS_BACKBUFFER};
  // The order of the rows matters. SetColorKey and SetPalette come before the getters that expect
  // to find something, and SetClipper(nullptr) comes before GetClipper.
  struct TCase {
    const char* Method;
    std::function<HRESULT()> Call;
    std::optional<HRESULT> Otherwise;  // what the call gives once the failure is spent (none: not pinned)
  } cases[] = {
      {"IDirectDraw::CreateSurface", [&] { return TryMake(Plain(1, 1)); }, DD_OK},
      {"IDirectDraw::DuplicateSurface",
       [&] {
         IDirectDrawSurface7* d = nullptr;
         HRESULT r = DDraw7->DuplicateSurface(surface, &d);
         if (d) d->Release();
         return r;
       },
       DD_OK},
      {"IDirectDrawSurface::QueryInterface",
       [&] {
         IDirectDrawSurface* s = nullptr;
         HRESULT r = surface->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&s));
         if (s) s->Release();
         return r;
       },
       DD_OK},
      {"IDirectDrawSurface::GetSurfaceDesc", [&] { return surface->GetSurfaceDesc(&desc); }, DD_OK},
      {"IDirectDrawSurface::GetCaps", [&] { DDSCAPS2 c; return surface->GetCaps(&c); }, DD_OK},
      {"IDirectDrawSurface::GetPixelFormat", [&] { DDPIXELFORMAT f; return surface->GetPixelFormat(&f); }, DD_OK},
      {"IDirectDrawSurface::Lock",
       [&] {
         HRESULT r = surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr);
         // Undone within the call, so that the Unlock row finds nothing locked, as it expects.
         if (r == DD_OK) surface->Unlock(nullptr);
         return r;
       },
       DD_OK},
      {"IDirectDrawSurface::Unlock", [&] { return surface->Unlock(nullptr); }, DDERR_NOTLOCKED},
      {"IDirectDrawSurface::GetDC",
       [&] {
         HDC dc = nullptr;
         HRESULT r = surface->GetDC(&dc);
         if (r == DD_OK) surface->ReleaseDC(dc);
         return r;
       },
       DD_OK},
      {"IDirectDrawSurface::ReleaseDC", [&] { return surface->ReleaseDC(nullptr); }, DDERR_NODC},
      {"IDirectDrawSurface::SetColorKey", [&] { return surface->SetColorKey(DDCKEY_SRCBLT, &key); }, DD_OK},
      {"IDirectDrawSurface::GetColorKey", [&] { return surface->GetColorKey(DDCKEY_SRCBLT, &key); }, DD_OK},
      {"IDirectDrawSurface::SetPalette", [&] { return surface->SetPalette(palette); }, DD_OK},
      {"IDirectDrawSurface::GetPalette",
       [&] {
         IDirectDrawPalette* p = nullptr;
         HRESULT r = surface->GetPalette(&p);
         if (p) p->Release();
         return r;
       },
       DD_OK},
      {"IDirectDrawSurface::SetClipper", [&] { return surface->SetClipper(nullptr); }, DD_OK},
      {"IDirectDrawSurface::GetClipper",
       [&] { IDirectDrawClipper* c = nullptr; return surface->GetClipper(&c); }, DDERR_NOCLIPPERATTACHED},
      {"IDirectDrawSurface::IsLost", [&] { return surface->IsLost(); }, DD_OK},
      {"IDirectDrawSurface::Restore", [&] { return surface->Restore(); }, DD_OK},
      {"IDirectDrawSurface::Flip", [&] { return surface->Flip(nullptr, 0); }, DDERR_NOTFLIPPABLE},
      {"IDirectDrawSurface::GetAttachedSurface",
       [&] { IDirectDrawSurface7* a = nullptr; return surface->GetAttachedSurface(&caps, &a); }, DDERR_NOTFOUND},
      {"IDirectDrawSurface::Blt", [&] { return surface->Blt(nullptr, nullptr, nullptr, 0, nullptr); }, {}},
      {"IDirectDrawSurface::BltFast", [&] { return surface->BltFast(0, 0, surface, nullptr, 0); }, {}},
  };
  for (const TCase& c : cases) {
    // One failure is set up, so the first call must report it and the second must behave as usual.
    // The first call must also leave nothing behind that would change the second's result.
    InjectFailure(c.Method, DDERR_EXCEPTION, 1);
    EXPECT_EQ(c.Call(), DDERR_EXCEPTION) << c.Method;
    HRESULT after = c.Call();
    if (c.Otherwise) {
      EXPECT_EQ(after, *c.Otherwise) << c.Method;
    } else {
      EXPECT_NE(after, DDERR_EXCEPTION) << c.Method;
    }
  }
  // Neither the injected failures nor the calls that succeeded may leave a surface behind; the one
  // the fixture holds remains.
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawSurface"), 1);
}

}  // namespace
