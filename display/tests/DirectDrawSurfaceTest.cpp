/*
 * Exercises TDirectDrawSurface through its public calls: making and releasing surfaces, locking,
 * pixels, colour matching, blits, assignment, loss and restoring. A test first makes a
 * TDirectDraw, then surfaces that register with it, so the surfaces are left to their owner and go
 * when it is freed. Failures are provoked through FHooks and InjectFailure, and are then read back
 * as a false result, a QKResult code or an exception. Pixels written by one route are read by
 * another, which ties together the byte order of locked memory, the canvas's device context and
 * the packed device colours. A lock or a lent context has to be given back before the next kind of
 * access can work.
 */
#include "display/DirectDrawSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/tests/DisplayTest.h"
#include "foundation/QKConsts.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"

namespace {

using DirectDrawSurfaceTest = DisplayTest;

// A pixel format the stand-in makes, and what it does with pure red.
struct TFormat {
  // Used only in failure texts and traces, to tell which format was being tried.
  const char* Name;
  // The three masks are 0 for the palette formats, whose pixels hold an index and no colour parts.
  DWORD Flags, Bits, Red, Green, Blue;
  DWORD PaletteCaps;     // 0 for direct colour
  std::uint32_t RedIs;   // the device colour of clRed (a palette index, or the packed colour)
};

// The order matters, since other tests pick entries by index: 0 is the one-bit format and 2 the
// eight-bit one. Each palette index in RedIs lies within its format's range (1 of 2, 9 of 16, 200
// of 256), and each direct colour equals the whole red mask.
constexpr TFormat kFormats[] = {
    {"1 bit", DDPF_RGB | DDPF_PALETTEINDEXED1, 1, 0, 0, 0, DDPCAPS_1BIT, 1},
    {"4 bits", DDPF_RGB | DDPF_PALETTEINDEXED4, 4, 0, 0, 0, DDPCAPS_4BIT, 9},
    {"8 bits", DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0, DDPCAPS_8BIT, 200},
    {"16 bits 5-6-5", DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0, 0xF800},
    {"16 bits 5-5-5", DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F, 0, 0x7C00},
    {"24 bits", DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF0000},
    {"32 bits", DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF0000},
};

// A surface of the format; palette surfaces get a grey ramp with pure red
// at RedIs.
TDirectDrawSurface* MakeSurface(TDirectDraw* draw, const TFormat& f, int width, int height) {
  // The surface belongs to draw, so callers keep a plain pointer and do not free it. A failed
  // creation is reported with the format's name, but the function still goes on and returns the
  // surface.
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw);
  EXPECT_TRUE(surface->CreateSurface(OffscreenDesc(width, height, f.Flags, f.Bits, f.Red, f.Green, f.Blue))) << f.Name;
  if (f.PaletteCaps) {
    // There are 256 entries whatever the palette's size, so one loop serves the three palette
    // formats. The ramp stops at 127 (255 / 2), and entry 0 is black, so a cleared one-bit surface
    // is black and its index 1 is red.
    std::vector<PALETTEENTRY> entries(256);
    for (int i = 0; i < 256; ++i) entries[std::size_t(i)] = {BYTE(i / 2), BYTE(i / 2), BYTE(i / 2), 0};
    entries[f.RedIs] = {255, 0, 0, 0};
    TDirectDrawPalette* palette = New<TDirectDrawPalette>(draw);
    EXPECT_TRUE(palette->CreatePalette(f.PaletteCaps, entries.data()));
    surface->SetPalette(palette);
    EXPECT_EQ(surface->QKResult(), DD_OK);
    Free(palette);  // the surface keeps its own reference
  }
  return surface;
}

// The two ways to reach an interface differ: the static GetIDD functions accept a null surface and
// answer null, while the GetISurface members raise when nothing has been made. The remaining calls
// report failure by false or zero, except drawing, which throws.
TEST_F(DirectDrawSurfaceTest, AnEmptySurfaceAnswersNilFalseAndZero) {
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(nullptr), nullptr);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface4(nullptr), nullptr);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface7(nullptr), nullptr);
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  // Construction alone enters the surface in the owner's list, before any DirectDraw surface
  // exists behind it; freeing it below takes it out again.
  EXPECT_EQ(draw->GetSurfaceCount(), 1);
  EXPECT_EQ(draw->GetSurface(0), surface);
  EXPECT_EQ(surface->GetClientRect(), Rect(0, 0, 0, 0));
  EXPECT_EQ(MessageOf<EDirectDrawSurfaceError>([&] { surface->GetISurface(); }), "IDirectDrawSurface not made");
  EXPECT_EQ(MessageOf<EDirectDrawSurfaceError>([&] { surface->GetISurface4(); }), "IDirectDrawSurface4 not made");
  EXPECT_EQ(MessageOf<EDirectDrawSurfaceError>([&] { surface->GetISurface7(); }), "IDirectDrawSurface7 not made");
  DDSURFACEDESC desc;
  EXPECT_FALSE(surface->Lock(nullptr, desc));
  EXPECT_FALSE(surface->Restore());
  EXPECT_FALSE(surface->BltFast(0, 0, nullptr, 0, nullptr));
  EXPECT_EQ(surface->ColorMatch(clWhite), 0u);
  // Drawing on the canvas of no surface is refused by the canvas.
  EXPECT_THROW(surface->GetCanvas()->FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
  Free(surface);
  EXPECT_EQ(draw->GetSurfaceCount(), 0);
}

// Runs in both modes, because the version 7 interface is expected only when the owner was made for
// DirectX 7, while the version 4 one is expected in either.
TEST_F(DirectDrawSurfaceTest, SetSizeMakesAnOffScreenSurfaceAndBelowOneReleasesIt) {
  for (bool directX7 : {false, true}) {
    TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr, directX7);
    TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
    surface->SetSize(20, 10);
    EXPECT_EQ(surface->GetClientRect(), Rect(0, 0, 20, 10));
    EXPECT_EQ(surface->GetBitCount(), 32);  // the display's format
    EXPECT_EQ(surface->SurfaceDesc().dwSize, sizeof(DDSURFACEDESC));
    EXPECT_TRUE(surface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
    EXPECT_FALSE(surface->SystemMemory());
    EXPECT_NE(TDirectDrawSurface::GetIDDSurface4(surface), nullptr);
    EXPECT_EQ(TDirectDrawSurface::GetIDDSurface7(surface) != nullptr, directX7);
    // The driver has primary gamma, but the stand-in's surfaces answer no
    // gamma interface: the failed request leaves none.
    EXPECT_EQ(surface->GammaControl(), nullptr);
    // The colour key is read from the DirectDraw surface itself and not from the wrapper's
    // description, so this shows that the key really reached the surface. The description starts
    // zeroed so that no flag can be left over from the stack.
    DDSURFACEDESC now{};
    ASSERT_EQ(surface->GetISurface()->GetSurfaceDesc(&now), DD_OK);
    EXPECT_TRUE(now.dwFlags & DDSD_CKSRCBLT) << "transparent colour 0";
    EXPECT_EQ(now.ddckCKSrcBlt.dwColorSpaceLowValue, 0u);
    EXPECT_EQ(now.ddckCKSrcBlt.dwColorSpaceHighValue, 0u);

    // One dimension below 1 is enough: the height of 10 does not keep the surface, and the width
    // reads 0 as well.
    surface->SetSize(0, 10);
    EXPECT_EQ(surface->GetWidth(), 0);
    EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(surface), nullptr);
    EXPECT_EQ(surface->GammaControl(), nullptr);
  }
}

TEST_F(DirectDrawSurfaceTest, SetSizeFallsBackToSystemMemoryOnlyFromVideoMemory) {
  // A 20 x 20 surface of 32 bits needs 20 * 20 * 4 = 1600 bytes, which is more than the 1000
  // allowed here, so the first attempt has to fail.
  FHooks->SetVideoMemory(1000);  // holds no 20 x 20 surface of 32 bits
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  surface->SetSize(20, 20);
  EXPECT_TRUE(surface->SystemMemory());
  EXPECT_TRUE(surface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(surface->GetWidth(), 20);

  // Once in system memory, a failure raises at once: one injected failure
  // is enough, and nothing is left.
  InjectFailure("IDirectDraw::CreateSurface", DDERR_OUTOFMEMORY, 1);
  // An 8 x 8 surface takes only 256 bytes, so memory limits play no part here; the error comes
  // from the injected failure alone. The old 20 x 20 surface is gone too, so a failed SetSize does
  // not bring back the previous one.
  EXPECT_EQ(MessageOf<EDirectDrawSurfaceError>([&] { surface->SetSize(8, 8); }), "Surface cannot be made");
  EXPECT_EQ(surface->QKResult(), DDERR_OUTOFMEMORY);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(surface), nullptr);
  surface->SetSize(8, 8);  // the failure was used up by the one try
  EXPECT_EQ(surface->GetWidth(), 8);

  // From video memory two failures are needed.
  TDirectDrawSurface* fresh = New<TDirectDrawSurface>(draw.get());
  // One failure is spent on the attempt in video memory and the second on the fallback to system
  // memory. With a single failure the fallback would succeed and nothing would be thrown.
  // SystemMemory stays false afterwards, so a fallback that failed is not remembered.
  InjectFailure("IDirectDraw::CreateSurface", DDERR_OUTOFVIDEOMEMORY, 2);
  EXPECT_THROW(fresh->SetSize(4, 4), EDirectDrawSurfaceError);
  EXPECT_FALSE(fresh->SystemMemory());
}

TEST_F(DirectDrawSurfaceTest, AFailingCreateSurfaceLeavesTheSurfaceEmpty) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  // A working surface comes first, so that the width of 0 at the end shows the old one was dropped
  // and not merely that none was ever made.
  surface->SetSize(4, 4);
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS;  // no size: refused
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  EXPECT_FALSE(surface->CreateSurface(desc));
  // The same code is found in the surface and in its owner, so callers may ask either one after a
  // failed creation.
  EXPECT_EQ(surface->QKResult(), DDERR_INVALIDPARAMS);
  EXPECT_EQ(draw->QKResult(), DDERR_INVALIDPARAMS);
  EXPECT_EQ(surface->GetWidth(), 0);
}

TEST_F(DirectDrawSurfaceTest, OneBitPixelsRunFromTheTopBit) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = MakeSurface(draw.get(), kFormats[0], 16, 2);
  // Pixel (0, 1) is the first pixel of the second row, so its byte lies one pitch into the memory.
  // Leftmost means the highest bit, hence 0x80 and not 0x01.
  surface->SetPixel(0, 1, 1);
  DDSURFACEDESC desc;
  ASSERT_TRUE(surface->Lock(nullptr, desc));
  const auto* row = static_cast<const std::uint8_t*>(desc.lpSurface) + desc.lPitch;
  EXPECT_EQ(row[0], 0x80);
  // The lock has to end before GetPixel is used, because GetPixel takes a lock of its own and
  // locks do not nest.
  surface->UnLock();
  EXPECT_EQ(surface->GetPixel(0, 1), 1u);
  EXPECT_EQ(surface->GetPixel(1, 1), 0u);
  EXPECT_EQ(surface->GetPixel(0, 0), 0u);
  surface->SetPixel(0, 1, 0);
  EXPECT_EQ(surface->GetPixel(0, 1), 0u);
}

TEST_F(DirectDrawSurfaceTest, PixelsOutsideNeitherLockNorWrite) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  surface->SetSize(4, 3);
  // The injected failure serves as a detector. If a call in the loop reached Lock, it would use up
  // the single failure, and the Lock after the loop would then succeed and fail the test.
  InjectFailure("IDirectDrawSurface::Lock", DDERR_GENERIC, 1);
  // One point just past each edge of the 4 x 3 surface: left, top, right and bottom. Column 4 and
  // row 3 are the first ones outside, since both counts start at 0.
  for (TPoint p : {Point(-1, 0), Point(0, -1), Point(4, 0), Point(0, 3)}) {
    EXPECT_EQ(surface->GetPixel(p.X, p.Y), 0u) << p.X << ", " << p.Y;
    surface->SetPixel(p.X, p.Y, 7);
  }
  // The injected failure is still waiting: no call above locked.
  DDSURFACEDESC desc;
  EXPECT_FALSE(surface->Lock(nullptr, desc));
  EXPECT_EQ(surface->QKResult(), DDERR_GENERIC);
  EXPECT_EQ(surface->LockCount(), 0);
}

TEST_F(DirectDrawSurfaceTest, LocksDoNotNest) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  surface->SetSize(8, 8);
  DDSURFACEDESC desc;
  ASSERT_TRUE(surface->Lock(nullptr, desc));
  EXPECT_EQ(desc.dwSize, sizeof desc);
  EXPECT_EQ(desc.lpSurface, surface->LockSurfaceDesc().lpSurface);
  // Kept from the first lock, as the base address that the partial and the whole locks below are
  // measured against.
  void* top = desc.lpSurface;
  // The refused second lock must leave the count at 1. If it were counted, the single UnLock below
  // would not bring the count back to 0.
  EXPECT_FALSE(surface->Lock(nullptr, desc));
  EXPECT_EQ(surface->LockCount(), 1);
  EXPECT_EQ(surface->GetPixel(0, 0), 0u) << "pixels cannot lock while locked";
  surface->UnLock();
  EXPECT_EQ(surface->LockCount(), 0);
  EXPECT_EQ(surface->QKResult(), DD_OK);

  // A part of the surface starts at its own first pixel; the whole
  // rectangle locks as the whole surface.
  TRect part = Rect(2, 1, 6, 4);
  ASSERT_TRUE(surface->Lock(&part, desc));
  // The rectangle starts at column 2 of row 1, so its address is one pitch down and 2 pixels of 4
  // bytes, or 8 bytes, to the right. The pitch remains that of the full surface, not of the part.
  EXPECT_EQ(static_cast<std::uint8_t*>(desc.lpSurface), static_cast<std::uint8_t*>(top) + desc.lPitch + 2 * 4);
  surface->UnLock();
  TRect whole = surface->GetClientRect();
  ASSERT_TRUE(surface->Lock(&whole, desc));
  EXPECT_EQ(desc.lpSurface, top);
  surface->UnLock();
}

// Each format written three ways (SetPixel, the canvas, raw memory) and read
// back exactly.
TEST_F(DirectDrawSurfaceTest, EveryBitCountReadsBackWhatWasWritten) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  for (const TFormat& f : kFormats) {
    SCOPED_TRACE(f.Name);
    TDirectDrawSurface* surface = MakeSurface(draw.get(), f, 9, 5);
    ASSERT_EQ(surface->GetBitCount(), std::int32_t(f.Bits));
    // The 32-bit case stands apart because shifting a 32-bit value by 32 is undefined in C++.
    // Otherwise the mask has one bit set per pixel bit: 4 bits give 0xF, 16 bits give 0xFFFF.
    const std::uint32_t mask = f.Bits == 32 ? 0xFFFFFFFFu : (1u << f.Bits) - 1;
    // The pattern is cut to the pixel size: 0xA at 4 bits, 0x5A at 8, 0x5A5A at 16. At one bit the
    // list becomes 1, 0, 1, 0, so neighbouring pixels in a byte always differ.
    const std::uint32_t values[] = {mask, 0x5A5A5A5Au & mask, 1, 0};

    // SetPixel at every column, so each bit and nibble position is reached.
    for (int x = 0; x < 9; ++x) surface->SetPixel(x, 2, values[x % 4]);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(surface->GetPixel(x, 2), values[x % 4]) << "x " << x;
    EXPECT_EQ(surface->GetPixel(0, 3), 0u) << "the next row untouched";

    // The canvas fills with the colour the surface matches for it, and
    // ColorMatch leaves pixel (0, 0) alone.
    surface->SetPixel(0, 0, values[1]);
    EXPECT_EQ(surface->ColorMatch(clRed), f.RedIs);
    EXPECT_EQ(surface->GetPixel(0, 0), values[1]);
    TDirectDrawSurfaceCanvas* canvas = surface->GetCanvas();
    canvas->Brush()->SetColor(clRed);
    // The right and bottom edges are excluded: the fill covers columns 1 to 3 of row 1, which is
    // why pixel (4, 1) is still expected to be 0.
    canvas->FillRect(Rect(1, 1, 4, 2));
    EXPECT_NE(canvas->DC(), nullptr);
    // FillRect leaves the canvas holding the device context. It is given back here because the
    // GetPixel calls that follow need to lock the surface, which a lent context prevents.
    canvas->Release();
    EXPECT_EQ(canvas->DC(), nullptr);
    for (int x = 1; x < 4; ++x) EXPECT_EQ(surface->GetPixel(x, 1), f.RedIs) << "x " << x;
    EXPECT_EQ(surface->GetPixel(4, 1), 0u);

    // Raw memory: pixel 8 of row 4 starts at byte Bits of the row; bytes
    // run low first, and narrow pixels from the top bit.
    const std::vector<std::uint8_t> raw[] = {{0x80}, {0xA0}, {0xC3}, {0x34, 0x12}, {0x56, 0x34, 0x12},
                                             {0x78, 0x56, 0x34, 0x12}};
    const std::uint32_t rawIs[] = {1, 0xA, 0xC3, 0x1234, 0x123456, 0x12345678};
    // Turns the bit count into an index for both tables: 1 and 4 bits take the first two places,
    // and whole-byte formats follow from Bits / 8 + 1, so 8 gives 2 and 32 gives 5.
    const std::size_t kind = f.Bits == 1 ? 0 : f.Bits == 4 ? 1 : f.Bits / 8 + 1;
    DDSURFACEDESC desc;
    ASSERT_TRUE(surface->Lock(nullptr, desc));
    auto* row = static_cast<std::uint8_t*>(desc.lpSurface) + 4 * desc.lPitch;
    // Column 8 is the last one in the row. At 4 bits it starts at byte 4, and 0xA0 puts 0xA in the
    // high nibble; at 24 bits it fills bytes 24 to 26, the end of the 27 bytes in use.
    std::copy(raw[kind].begin(), raw[kind].end(), row + f.Bits);
    surface->UnLock();
    EXPECT_EQ(surface->GetPixel(8, 4), rawIs[kind]);
    EXPECT_EQ(surface->GetPixel(7, 4), 0u);
  }
}

TEST_F(DirectDrawSurfaceTest, LoadFromGraphicRectTakesTheSourceSizeOrStretches) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(8, 6, 24);
  for (int y = 0; y < 6; ++y) {
    // Red follows the column, green the row, and blue is fixed, so every pixel has a colour of its
    // own and a shifted copy would be noticed. The largest values, 210 and 200, still fit in a
    // byte.
    for (int x = 0; x < 8; ++x) dib->SetPixel(x, y, std::uint32_t(x * 30) | std::uint32_t(y * 40) << 8 | 0x550000);
  }
  // TDIB's 24-bit value has red low; the surface's 32-bit one red high.
  auto surfaceColor = [](std::uint32_t dibValue) {
    // Swaps the outer two bytes and keeps the middle one. Bitmap pixel (1, 1) is 0x55281E, with
    // red 0x1E lowest, and becomes 0x1E2855 on the surface.
    return (dibValue & 0xFF) << 16 | (dibValue & 0xFF00) | (dibValue >> 16 & 0xFF);
  };

  // Width and height of 0 mean the size of the source rectangle: 7 - 2 = 5 by 4 - 1 = 3.
  surface->LoadFromGraphicRect(dib.get(), 0, 0, Rect(2, 1, 7, 4));
  ASSERT_EQ(surface->GetClientRect(), Rect(0, 0, 5, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(surface->GetPixel(x, y), surfaceColor(dib->GetPixel(x + 2, y + 1)));
  }
  EXPECT_EQ(surface->GetCanvas()->DC(), nullptr) << "the canvas is released";

  surface->LoadFromGraphicRect(dib.get(), 10, 6, Rect(2, 1, 7, 4));  // twice the size
  ASSERT_EQ(surface->GetClientRect(), Rect(0, 0, 10, 6));
  // At twice the size, halve the target position and add the rectangle's corner: (9, 5) comes from
  // (4 + 2, 2 + 1) = (6, 3), and (2, 2) from (1 + 2, 1 + 1) = (3, 2).
  EXPECT_EQ(surface->GetPixel(9, 5), surfaceColor(dib->GetPixel(6, 3)));
  EXPECT_EQ(surface->GetPixel(2, 2), surfaceColor(dib->GetPixel(3, 2)));

  surface->LoadFromDIB(dib.get());
  EXPECT_EQ(surface->GetClientRect(), Rect(0, 0, 8, 6));
  EXPECT_EQ(surface->GetPixel(7, 5), surfaceColor(dib->GetPixel(7, 5)));

  // The stream form; an empty bitmap there leaves the surface as it is.
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  NewOwned<TDIB>()->SaveToStream(stream.get());
  // Saving leaves the position behind the written data, so it is moved back to the start before
  // loading.
  stream->SetPosition(0);
  surface->LoadFromStream(stream.get());
  EXPECT_EQ(surface->GetWidth(), 8);
}

// Assign acts by the kind of source: another surface gives a duplicate over the same pixels, a
// bitmap gives a copy, and null or an empty surface releases what was held. In the other
// direction, a bitmap assigned from a surface gets a 24-bit copy.
TEST_F(DirectDrawSurfaceTest, AssignDuplicatesSurfacesAndCopiesIntoBitmaps) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* first = New<TDirectDrawSurface>(draw.get());
  TDirectDrawSurface* second = New<TDirectDrawSurface>(draw.get());
  first->SetSize(3, 2);
  first->SetPixel(2, 1, 0x123456);
  second->Assign(first);
  EXPECT_EQ(second->QKResult(), DD_OK);
  // Two different interfaces over one piece of memory: the wrappers can be released separately,
  // yet a pixel set through either one appears in both.
  EXPECT_NE(TDirectDrawSurface::GetIDDSurface(second), TDirectDrawSurface::GetIDDSurface(first));
  EXPECT_EQ(second->GetClientRect(), Rect(0, 0, 3, 2));
  EXPECT_EQ(second->GetPixel(2, 1), 0x123456u);
  second->SetPixel(0, 0, 0xABCDEF);
  EXPECT_EQ(first->GetPixel(0, 0), 0xABCDEFu) << "the duplicate shares the memory";

  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->Assign(first);
  ASSERT_EQ(dib->BitCount(), 24);
  ASSERT_EQ(dib->Width(), 3);
  ASSERT_EQ(dib->Height(), 2);
  // The outer bytes change places between the two layouts: 0x123456 has red 0x12 on top, and the
  // bitmap holds that same red at the bottom.
  EXPECT_EQ(dib->GetPixel(2, 1), 0x563412u);  // red low in the bitmap
  EXPECT_EQ(dib->GetPixel(0, 0), 0xEFCDABu);
  EXPECT_EQ(dib->GetPixel(1, 0), 0u);
  EXPECT_EQ(first->GetCanvas()->DC(), nullptr);

  // A bitmap back into a surface.
  TDirectDrawSurface* third = New<TDirectDrawSurface>(draw.get());
  third->Assign(dib.get());
  EXPECT_EQ(third->GetPixel(2, 1), 0x123456u);

  // From an empty surface or nil: released.
  TDirectDrawSurface* empty = New<TDirectDrawSurface>(draw.get());
  second->Assign(empty);
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(second), nullptr);
  third->Assign(nullptr);
  EXPECT_EQ(third->GetWidth(), 0);
  dib->Assign(empty);
  EXPECT_TRUE(dib->Empty());
}

TEST_F(DirectDrawSurfaceTest, AdoptingASurfaceTakesItsStateAndReleasesTheOld) {
  // Made for DirectX 7, because the test hands over a version 7 interface, which otherwise would
  // not exist.
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr, true);
  TDirectDrawSurface* source = New<TDirectDrawSurface>(draw.get());
  TDirectDrawSurface* target = New<TDirectDrawSurface>(draw.get());
  source->SetSize(6, 4);
  TDirectDrawClipper* clipper = New<TDirectDrawClipper>(draw.get());
  source->SetClipper(clipper);
  EXPECT_TRUE(source->HasClipper());

  // The newer interfaces pass their surface on, and the clipper is found.
  target->SetSize(2, 2);
  // The target is given a surface and a lent context of its own first, so that adoption has
  // something to clean up: the context must go back before the old surface is let go.
  target->GetCanvas()->Handle();  // a context held on the old surface
  target->SetIDDSurface7(TDirectDrawSurface::GetIDDSurface7(source));
  EXPECT_EQ(TDirectDrawSurface::GetIDDSurface(target), TDirectDrawSurface::GetIDDSurface(source));
  EXPECT_EQ(target->GetWidth(), 6);
  EXPECT_TRUE(target->HasClipper());
  EXPECT_EQ(target->GetCanvas()->DC(), nullptr) << "handed back to the old surface";
  target->SetIDDSurface4(TDirectDrawSurface::GetIDDSurface4(source));  // the same: nothing happens
  EXPECT_TRUE(target->HasClipper());

  source->SetClipper(nullptr);
  EXPECT_FALSE(source->HasClipper());
  // Null through the version 4 setter empties the wrapper in full: the size becomes 0 and the
  // clipper is forgotten.
  target->SetIDDSurface4(nullptr);
  EXPECT_EQ(target->GetWidth(), 0);
  EXPECT_FALSE(target->HasClipper());
}

TEST_F(DirectDrawSurfaceTest, BlitsAndTheTransparentColour) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* source = New<TDirectDrawSurface>(draw.get());
  TDirectDrawSurface* target = New<TDirectDrawSurface>(draw.get());
  source->SetSize(2, 1);
  target->SetSize(4, 4);
  source->SetPixel(0, 0, 0x111111);
  source->SetPixel(1, 0, 0x000000);  // the transparent colour 0
  target->SetPixel(3, 2, 0x999999);
  TRect from = Rect(0, 0, 2, 1);
  // The two source pixels land on (2, 2) and (3, 2). The second has the key colour 0 and is
  // skipped, so the 0x999999 already there shows through.
  EXPECT_TRUE(target->BltFast(2, 2, &from, DDBLTFAST_SRCCOLORKEY, source));
  EXPECT_EQ(target->GetPixel(2, 2), 0x111111u);
  EXPECT_EQ(target->GetPixel(3, 2), 0x999999u);

  source->SetTransparentColor(0x111111);
  TRect to = Rect(0, 0, 4, 2);
  // Each source pixel covers a 2 x 2 block. The left block now has the key colour and is skipped,
  // leaving the target's 0; the right block is no longer keyed, so its 0 is copied.
  EXPECT_TRUE(target->Blt(&to, nullptr, DDBLT_KEYSRC, nullptr, source));  // stretched over 4 x 2
  EXPECT_EQ(target->GetPixel(0, 0), 0u) << "the old colour no longer transparent: none";
  EXPECT_EQ(target->GetPixel(3, 1), 0u);

  // Reaches to 9 on a surface only 4 pixels wide and high; the blit is refused as a whole and
  // reported by the result, not by an exception.
  TRect outside = Rect(3, 3, 9, 9);
  EXPECT_FALSE(target->Blt(&outside, nullptr, 0, nullptr, source));
  EXPECT_NE(target->QKResult(), DD_OK);
}

TEST_F(DirectDrawSurfaceTest, LostSurfacesFailUntilRestored) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  surface->SetSize(4, 4);
  surface->SetPixel(1, 1, 0x42);
  FHooks->LoseSurfaces();
  EXPECT_NE(TDirectDrawSurface::GetIDDSurface(surface), nullptr) << "a lost surface keeps its interfaces";
  // A read that fails gives 0, just as a black pixel does; only QKResult tells the two apart.
  EXPECT_EQ(surface->GetPixel(1, 1), 0u);
  EXPECT_EQ(surface->QKResult(), DDERR_SURFACELOST);
  EXPECT_THROW(surface->GetCanvas()->FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
  EXPECT_EQ(surface->QKResult(), DDERR_SURFACELOST) << "the canvas's failure stays in the surface";

  // One failed attempt must not spoil the next: the same surface object is restored by the second
  // call without being made again.
  FHooks->FailRestores(1);
  EXPECT_FALSE(surface->Restore());
  EXPECT_EQ(surface->QKResult(), DDERR_WRONGMODE);
  EXPECT_TRUE(surface->Restore());
  EXPECT_EQ(surface->GetPixel(1, 1), 0xA5A5A5A5u);  // restored memory is not our picture
  surface->SetPixel(1, 1, 0x42);
  EXPECT_EQ(surface->GetPixel(1, 1), 0x42u);
}

// A surface that lends no device context answers as its other calls do:
// no colour matched, an empty bitmap, nothing raised.
TEST_F(DirectDrawSurfaceTest, ALostOrLockedSurfaceMatchesNoColourAndCopiesIntoAnEmptyBitmap) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw.get());
  surface->SetSize(4, 4);
  const std::uint32_t white = surface->ColorMatch(clWhite);
  // White has to match something other than 0, or the zeros expected below could not be told from
  // a successful match.
  ASSERT_NE(white, 0u);
  DDSURFACEDESC desc;
  // Each case pairs the way to make the device context unavailable with the way to undo it, so the
  // loop leaves the surface usable for the next one. An ASSERT inside these lambdas leaves only
  // the lambda, not the test.
  const struct {
    const char* Name;
    std::function<void()> Take, GiveBack;
  } cases[] = {
      {"lost", [&] { FHooks->LoseSurfaces(); }, [&] { ASSERT_TRUE(surface->Restore()); }},
      {"locked", [&] { ASSERT_TRUE(surface->Lock(nullptr, desc)); }, [&] { surface->UnLock(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Take();
    EXPECT_EQ(surface->ColorMatch(clWhite), 0u);
    TOwned<TDIB> dib = NewOwned<TDIB>();
    // The bitmap starts with a size, so being empty afterwards shows that Assign cleared it and
    // did not simply leave it alone.
    dib->SetSize(2, 2, 24);
    dib->Assign(surface);
    EXPECT_TRUE(dib->Empty());
    c.GiveBack();
    EXPECT_EQ(surface->ColorMatch(clWhite), white);
    dib->Assign(surface);
    EXPECT_EQ(dib->Width(), 4);
  }
}

// The order itself is DirectDrawTest's; here real surfaces with a duplicate,
// a lent context and an attached palette all go with their owner.
TEST_F(DirectDrawSurfaceTest, FreeingTheOwnerFreesSurfacesWithWhatTheyHold) {
  // Held by a plain pointer because the test frees the owner itself and then looks at what is
  // left.
  TDirectDraw* draw = New<TDirectDraw>(nullptr);
  TDirectDrawSurface* first = MakeSurface(draw, kFormats[2], 4, 4);  // with a palette
  TDirectDrawSurface* second = New<TDirectDrawSurface>(draw);
  second->Assign(first);
  // Takes a device context and deliberately keeps it, so the owner is freed while one is still
  // lent out.
  second->GetCanvas()->Handle();
  ASSERT_EQ(draw->GetSurface(1), second);
  Free(draw);
  // Counts the DirectDraw objects themselves, not the wrappers. A reference left on the
  // duplicate's shared memory or on the attached palette would keep the count above 0.
  EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0);
}

}  // namespace
