/*
 * Checks TDirectDraw and the palettes and clippers it owns, along with the process-wide driver
 * list. Child objects are made with a TDirectDraw as their argument, enter its lists at once and
 * go when it is freed, which the last test follows through a shared log of names. Palettes and
 * clippers are checked by a round trip: values set through the wrapper are read back and compared,
 * byte order included. Calls that are made to fail must leave a result code or raise the right
 * text, and leave no half-made object behind.
 */
#include "display/DirectDraw.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display/tests/DisplayTest.h"
#include "foundation/DIB.h"
#include "foundation/QKConsts.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/Clock.h"

namespace {

using DirectDrawTest = DisplayTest;

TEST_F(DirectDrawTest, MakesTheObjectInDirectX6And7Modes) {
  for (bool directX7 : {false, true}) {
    TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr, directX7);
    EXPECT_NE(TDirectDraw::GetIDDraw(draw.get()), nullptr);
    EXPECT_NE(TDirectDraw::GetIDDraw4(draw.get()), nullptr);
    EXPECT_EQ(TDirectDraw::GetIDDraw7(draw.get()) != nullptr, directX7);
    // 32 shifted left by 20 is 32 * 1048576 = 33554432 bytes.
    EXPECT_EQ(draw->DriverCaps().dwVidMemTotal, 32u << 20);
    EXPECT_TRUE(draw->DriverCaps().dwCaps2 & DDCAPS2_PRIMARYGAMMA);
    EXPECT_EQ(draw->HELCaps().dwSize, sizeof(DDCAPS));
    if (!directX7) {
      EXPECT_EQ(MessageOf<EDirectDrawError>([&] { draw->GetIDraw7(); }), "IDirectDraw7 not made");
    }
  }
  // Asked of no object at all: nil.
  EXPECT_EQ(TDirectDraw::GetIDDraw(nullptr), nullptr);
  EXPECT_EQ(TDirectDrawPalette::GetIDDPalette(nullptr), nullptr);
  EXPECT_EQ(TDirectDrawClipper::GetIDDClipper(nullptr), nullptr);
}

TEST_F(DirectDrawTest, CreationFailuresRaiseTheirTexts) {
  // Made up for the test and matching no driver in the list, so creation must fail without an
  // injected error.
  GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct TCase {
    const char* Fails;  // the call made to fail, or nil for the unknown driver
    bool DirectX7;
    const char* Text;
  } cases[] = {
      {nullptr, false, "DirectDraw cannot be initialized"},
      {"DirectDrawCreate", false, "DirectDraw cannot be initialized"},
      {"DirectDrawCreateEx", true, "DirectDraw cannot be initialized"},
  };
  for (const TCase& c : cases) {
    if (c.Fails) InjectFailure(c.Fails, DDERR_GENERIC);
    // The injected cases pass null for the default driver, so that nothing but the named call can
    // fail. Free is reached only if the constructor does not throw.
    std::string text = MessageOf<EDirectDrawError>([&] { Free(New<TDirectDraw>(c.Fails ? nullptr : &unknown, c.DirectX7)); });
    EXPECT_EQ(text, c.Text) << (c.Fails ? c.Fails : "unknown driver");
    // Cleared within the loop, so that a failure not yet used up cannot spill over into the next
    // case.
    ClearInjectedFailures();
    EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0) << "the half-made object is let go";
  }
}

TEST_F(DirectDrawTest, TheDriverListIsEnumeratedOnceAndCopiesTheGUIDs) {
  // Has to be set before the first call to Drivers, since that call builds the list and later
  // changes are not seen.
  FHooks->SetSecondaryDriver(true);
  TDirectXDrivers* drivers = TDirectDraw::Drivers();
  ASSERT_EQ(drivers->Count(), 2);
  // The primary driver is listed with a null GUID, the same value that selects it when a
  // TDirectDraw is made.
  EXPECT_EQ(drivers->GetDriver(0)->GUID(), nullptr);
  EXPECT_EQ(drivers->GetDriver(0)->Description(), "Primary Display Driver");
  EXPECT_EQ(drivers->GetDriver(0)->DriverName(), "display");
  TGUID* secondary = drivers->GetDriver(1)->GUID();
  ASSERT_NE(secondary, nullptr);
  // The secondary driver's object can be made from the copied GUID.
  Free(New<TDirectDraw>(secondary));

  FHooks->SetSecondaryDriver(false);
  EXPECT_EQ(TDirectDraw::Drivers(), drivers);  // not enumerated again
  EXPECT_EQ(drivers->Count(), 2);

  // A failing enumeration leaves no list; the next call enumerates anew.
  FreeDirectDrawDrivers();
  InjectFailure("DirectDrawEnumerateA", DDERR_GENERIC);
  EXPECT_EQ(TDirectDraw::Drivers()->Count(), 0);  // a failure is only the call's result
  FreeDirectDrawDrivers();
  EXPECT_EQ(TDirectDraw::Drivers()->Count(), 1);
}

TEST_F(DirectDrawTest, TheDisplayModeOrAllZero) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  // The mode is returned by value, so a failed query cannot be seen from the call itself; callers
  // can tell by dwSize, which is 0 instead of the structure's size.
  DDSURFACEDESC mode = draw->GetDisplayMode();
  EXPECT_EQ(mode.dwSize, sizeof mode);
  EXPECT_EQ(mode.dwWidth, 1024u);  // the headless host's screen
  EXPECT_EQ(mode.dwHeight, 768u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 32u);

  InjectFailure("IDirectDraw::GetDisplayMode", DDERR_GENERIC);
  mode = draw->GetDisplayMode();
  // Zero through and through, the size fields too.
  EXPECT_EQ(mode.dwSize, 0u);
  EXPECT_EQ(mode.dwFlags, 0u);
  EXPECT_EQ(mode.dwWidth, 0u);
  EXPECT_EQ(mode.dwHeight, 0u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwSize, 0u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 0u);
  EXPECT_EQ(mode.ddsCaps.dwCaps, 0u);
}

// Gives each index a distinct entry, as red equals the index. Blue is cut to a byte: index 3 gives
// 21, while 37 gives 259, which wraps to 3.
PALETTEENTRY Entry(int i) { return {BYTE(i), BYTE(255 - i), BYTE(i * 7), 0}; }

TEST_F(DirectDrawTest, PalettesAreMadeSetAndReadBack) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawPalette* palette = New<TDirectDrawPalette>(draw.get());
  EXPECT_EQ(draw->GetPaletteCount(), 1);
  EXPECT_EQ(MessageOf<EDirectDrawPaletteError>([&] { palette->GetIPalette(); }), "IDirectDrawPalette not made");
  EXPECT_FALSE(palette->SetEntries(0, 1, nullptr));  // no palette: false, no call

  std::vector<PALETTEENTRY> entries(256);
  for (int i = 0; i < 256; ++i) entries[std::size_t(i)] = Entry(i);
  ASSERT_TRUE(palette->CreatePalette(DDPCAPS_8BIT, entries.data()));
  // Entry 3 is red 3 (0x03), green 252 (0xFC) and blue 21 (0x15), packed with red in the lowest
  // byte.
  EXPECT_EQ(palette->GetEntry(3), 0x0015FC03u);  // red low, then green, blue, flags
  palette->SetEntry(3, 0x00332211);
  PALETTEENTRY read[2];
  // Reads two entries in one call: the first shows the new colour taken apart into its bytes, the
  // second that SetEntry left its neighbour alone.
  ASSERT_TRUE(palette->GetEntries(3, 2, read));
  EXPECT_EQ(read[0], (PALETTEENTRY{0x11, 0x22, 0x33, 0}));
  EXPECT_EQ(read[1], Entry(4));
  EXPECT_FALSE(palette->GetEntries(255, 2, read));  // past the end: the stand-in's refusal
  EXPECT_EQ(palette->QKResult(), DDERR_INVALIDPARAMS);

  // A failing CreatePalette drops the old palette and keeps the result.
  InjectFailure("IDirectDraw::CreatePalette", DDERR_OUTOFMEMORY);
  EXPECT_FALSE(palette->CreatePalette(DDPCAPS_8BIT, entries.data()));
  EXPECT_EQ(palette->QKResult(), DDERR_OUTOFMEMORY);
  EXPECT_EQ(TDirectDrawPalette::GetIDDPalette(palette), nullptr);
  Free(palette);
  EXPECT_EQ(draw->GetPaletteCount(), 0);
}

TEST_F(DirectDrawTest, APaletteFromABitmapAndFromAStream) {
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawPalette* palette = New<TDirectDrawPalette>(draw.get());
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(4, 4, 8);
  // An RGBQUAD begins with blue, the reverse of a palette entry, so this is red 0x10, green 0x20,
  // blue 0x30 and packs to 0x00302010 with red lowest.
  dib->ColorTable()[7] = RGBQUAD{0x30, 0x20, 0x10, 0};
  dib->UpdatePalette();
  palette->LoadFromDIB(dib.get());
  EXPECT_EQ(palette->GetEntry(7), 0x00302010u);

  // An empty bitmap in the stream makes no palette and keeps the old one.
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  NewOwned<TDIB>()->SaveToStream(stream.get());
  stream->SetPosition(0);
  // Comparing the interface pointer before and after shows that the palette was neither replaced
  // nor released.
  IDirectDrawPalette* before = TDirectDrawPalette::GetIDDPalette(palette);
  palette->LoadFromStream(stream.get());
  EXPECT_EQ(TDirectDrawPalette::GetIDDPalette(palette), before);

  // Emptied because the stream still holds the empty bitmap from before, and only the new one
  // should be read.
  stream->SetSize(0);
  dib->ColorTable()[7] = RGBQUAD{0x01, 0x02, 0x03, 0};
  dib->UpdatePalette();
  dib->SaveToStream(stream.get());
  stream->SetPosition(0);
  palette->LoadFromStream(stream.get());
  EXPECT_EQ(palette->GetEntry(7), 0x00010203u);
}

TEST_F(DirectDrawTest, ClipListsGoToTheClipperAsOneBlock) {
  // One rectangle makes 32 bytes of header and 16 of data, 48 in all. nRgnSize counts just the
  // rectangles, not the header.
  std::vector<std::uint8_t> one = ClipListBlock(std::vector<TRect>{Rect(5, 6, 50, 60)});
  ASSERT_EQ(one.size(), 48u);
  RGNDATAHEADER header;
  std::memcpy(&header, one.data(), sizeof header);
  EXPECT_EQ(header.dwSize, 32u);
  EXPECT_EQ(header.iType, RDH_RECTANGLES);
  EXPECT_EQ(header.nCount, 1u);
  EXPECT_EQ(header.nRgnSize, 16u);
  EXPECT_EQ(header.rcBound, Rect(5, 6, 50, 60));

  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(nullptr);
  TDirectDrawClipper* clipper = New<TDirectDrawClipper>(draw.get());
  // Neither sorted nor touching, so the bound must come from all three: the smallest left and top
  // are 0 and 0, and the largest right and bottom are 40 and 40.
  std::vector<TRect> rects{Rect(10, 10, 20, 20), Rect(0, 30, 5, 40), Rect(15, 0, 40, 5)};
  clipper->SetClipRects(rects);
  EXPECT_EQ(clipper->QKResult(), DD_OK);
  DWORD size = 0;
  // Asked with no buffer, GetClipList only reports the size needed, here 32 + 48 = 80 bytes; the
  // second call fills a buffer of that size.
  ASSERT_EQ(clipper->GetIClipper()->GetClipList(nullptr, nullptr, &size), DD_OK);
  ASSERT_EQ(size, 32u + 3 * 16);
  std::vector<std::uint8_t> back(size);
  ASSERT_EQ(clipper->GetIClipper()->GetClipList(nullptr, reinterpret_cast<RGNDATA*>(back.data()), &size), DD_OK);
  std::memcpy(&header, back.data(), sizeof header);
  EXPECT_EQ(header.rcBound, Rect(0, 0, 40, 40));
  for (std::size_t i = 0; i < rects.size(); ++i) {
    TRect r;
    std::memcpy(&r, back.data() + 32 + 16 * i, sizeof r);
    EXPECT_EQ(r, rects[i]);
  }

  // A clipper that cannot be made raises and leaves no trace.
  InjectFailure("IDirectDraw::CreateClipper", DDERR_OUTOFMEMORY);
  // The constructor itself raises. The count of 1 below is the clipper made earlier, so the failed
  // one did not stay in the owner's list.
  EXPECT_EQ(MessageOf<EDirectDrawClipperError>([&] { New<TDirectDrawClipper>(draw.get()); }), "Clipper cannot be made");
  EXPECT_EQ(draw->GetClipperCount(), 1);
}

// Wrappers that tell when they go.
std::vector<std::string> Freed;

// Adds nothing to the palette but a name, which it writes to Freed as it goes. The clipper and
// surface classes below do the same, so one log shows the order across all three kinds.
class TLoggedPalette : public TDirectDrawPalette {
  QK_CLASS(TLoggedPalette, TDirectDrawPalette)
public:
  TLoggedPalette(TDirectDraw* draw, std::string name) : TDirectDrawPalette(draw), FName(std::move(name)) {}

protected:
  ~TLoggedPalette() override = default;
  void BeforeDestruction() override {
    // Logged before the inherited step, so the entry marks the start of this object's destruction.
    Freed.push_back(FName);
    inherited::BeforeDestruction();
  }

private:
  std::string FName;
};

class TLoggedClipper : public TDirectDrawClipper {
  QK_CLASS(TLoggedClipper, TDirectDrawClipper)
public:
  TLoggedClipper(TDirectDraw* draw, std::string name) : TDirectDrawClipper(draw), FName(std::move(name)) {}

protected:
  ~TLoggedClipper() override = default;
  void BeforeDestruction() override {
    Freed.push_back(FName);
    inherited::BeforeDestruction();
  }

private:
  std::string FName;
};

class TLoggedSurface : public TDirectDrawSurface {
  QK_CLASS(TLoggedSurface, TDirectDrawSurface)
public:
  TLoggedSurface(TDirectDraw* draw, std::string name) : TDirectDrawSurface(draw), FName(std::move(name)) {}

protected:
  ~TLoggedSurface() override = default;
  void BeforeDestruction() override {
    Freed.push_back(FName);
    inherited::BeforeDestruction();
  }

private:
  std::string FName;
};

TEST_F(DirectDrawTest, FreeingTheObjectFreesSurfacesThenPalettesThenClippers) {
  // The log is shared by the whole file's code and outlives a test, so old names must go first.
  Freed.clear();
  // The kinds are made in mixed order below, so the expected order can only come from how the
  // owner frees them: kind by kind, and within a kind the last made first. Surface 2 goes before
  // surface 1, although clipper 2 is the newest object of all.
  TDirectDraw* draw = New<TDirectDraw>(nullptr);
  New<TLoggedClipper>(draw, "clipper 1");
  New<TLoggedSurface>(draw, "surface 1");
  New<TLoggedPalette>(draw, "palette 1");
  New<TLoggedSurface>(draw, "surface 2");
  New<TLoggedPalette>(draw, "palette 2");
  Free(New<TLoggedClipper>(draw, "clipper gone"));  // left the list when freed
  New<TLoggedClipper>(draw, "clipper 2");
  Free(draw);
  EXPECT_EQ(Freed, (std::vector<std::string>{"clipper gone", "surface 2", "surface 1", "palette 2", "palette 1",
                                             "clipper 2", "clipper 1"}));
}

}  // namespace
