// The DirectDraw stand-in, loaded as the library loads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/WinUser.h"

namespace {

// Matches no driver that the tests offer, so creation with it has to end in
// DDERR_INVALIDDIRECTDRAWGUID.
constexpr GUID kUnknownGuid{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

// One callback's arguments, copied so that they can be checked after the enumeration has returned.
// A nil GUID pointer is stored as GUID_NULL, so HasGuid is what tells the two apart.
struct TDriverSeen {
  bool HasGuid;
  GUID Guid;
  std::string Description, Name;
};

// The context must be a vector of TDriverSeen. Both strings go straight into std::string, so
// neither may be nil. Returning TRUE asks for the next driver.
BOOL CollectDriver(GUID* guid, char* description, char* name, void* context) {
  auto& seen = *static_cast<std::vector<TDriverSeen>*>(context);
  seen.push_back({guid != nullptr, guid ? *guid : GUID_NULL, description, name});
  return TRUE;
}

// Records the driver as CollectDriver does, then answers FALSE to end the enumeration; a list of
// one record therefore proves that the answer was heeded.
BOOL TakeFirstDriver(GUID* guid, char* description, char* name, void* context) {
  CollectDriver(guid, description, name, context);
  return FALSE;
}

// A clip list as the platform lays it out: the header, then the rectangles,
// in a buffer of exactly that size (so that reading past it shows).
std::vector<std::byte> ClipList(const std::vector<RECT>& rects) {
  // Only the two counts are filled in below, so dwSize and iType must come valid from
  // RGNDATAHEADER's own defaults for SetClipList to accept the block. With two rectangles, nCount
  // is 2 and nRgnSize is 2 * 16 = 32.
  std::vector<std::byte> block(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  RGNDATAHEADER header;
  header.nCount = DWORD(rects.size());
  header.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  std::memcpy(block.data(), &header, sizeof header);
  // An empty vector may give a nil data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!rects.empty()) std::memcpy(block.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
  return block;
}
// A result of a call that makes an object, the object (if made) released.
template <class I>
HRESULT DropMade(HRESULT result, I*& made) {
  // The parameter is a reference because the call that fills the pointer is an argument of the
  // same expression. A copy could be taken before that call had run, and the new object would then
  // never be released.
  if (made) made->Release();
  return result;
}

// A view into the block, not a copy: it holds only while the vector lives and keeps its storage.
RGNDATA* AsRegion(std::vector<std::byte>& block) { return reinterpret_cast<RGNDATA*>(block.data()); }
// Returns a copy of the header, so a test that alters it has to write it back into the block.
RGNDATAHEADER HeaderOf(std::vector<std::byte>& block) { return AsRegion(block)->rdh; }
// The count is read from the block itself, so the block must really hold nCount rectangles, as one
// filled by GetClipList does.
std::vector<RECT> RectsOf(std::vector<std::byte>& block) {
  std::vector<RECT> rects(HeaderOf(block).nCount);
  std::memcpy(rects.data(), block.data() + sizeof(RGNDATAHEADER), rects.size() * sizeof(RECT));
  return rects;
}

// Fixture for the whole file: it looks up the three exported functions in the loaded library by
// name and keeps track of the windows a test makes. Objects are left to the tests, which must
// release them before the base TearDown counts what is alive.
class DDraw : public TDDrawTest {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    // An ASSERT in the base SetUp leaves only that function, so its failure has to be asked for
    // here before Library is used.
    if (HasFatalFailure()) return;
    Create = reinterpret_cast<TDirectDrawCreate>(GetProcAddress(Library, "DirectDrawCreate"));
    CreateEx = reinterpret_cast<TDirectDrawCreateEx>(GetProcAddress(Library, "DirectDrawCreateEx"));
    Enumerate = reinterpret_cast<TDirectDrawEnumerateA>(GetProcAddress(Library, "DirectDrawEnumerateA"));
    ASSERT_TRUE(Create && CreateEx && Enumerate);
  }

  void TearDown() override {
    // Windows and environment settings outlive a test unless removed, and a leftover setting would
    // change the drivers or memory that the next test sees. The base TearDown goes last.
    for (HWND window : FWindows) DestroyWindow(window);
    unsetenv("QK_DDRAW_SECONDARY");
    unsetenv("QK_DDRAW_VIDEO_MEMORY");
    TDDrawTest::TearDown();
  }

  // The caller owns the one reference and must release it. The pointer starts nil, and a failed
  // creation is reported without stopping the test.
  IDirectDraw* MakeDDraw(GUID* guid = nullptr) {
    IDirectDraw* ddraw = nullptr;
    EXPECT_EQ(Create(guid, &ddraw, nullptr), DD_OK);
    return ddraw;
  }
  template <class I>
  I* Query(IUnknown* object, REFIID iid) {
    void* face = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &face), S_OK);
    return static_cast<I*>(face);
  }
  HWND MakeWindow(int x, int y, int width, int height) {
    // A WS_POPUP window has no frame, so its client area equals the rectangle asked for; the clip
    // list tests count on that.
    HWND window = CreateWindowExA(0, kWindowClass, "DDraw", WS_POPUP, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    FWindows.push_back(window);
    return window;
  }
  std::vector<TDriverSeen> Drivers() {
    std::vector<TDriverSeen> seen;
    EXPECT_EQ(Enumerate(CollectDriver, &seen), DD_OK);
    return seen;
  }

  TDirectDrawCreate Create = nullptr;
  TDirectDrawCreateEx CreateEx = nullptr;
  TDirectDrawEnumerateA Enumerate = nullptr;

private:
  std::vector<HWND> FWindows;
};

// Objects and their interfaces.

TEST_F(DDraw, TheThreeInterfacesAreOneObjectWithOneCount) {
  // The creation and the two queries each hand out a reference, so the count stands at 3 before
  // IUnknown is asked for.
  IDirectDraw* ddraw = MakeDDraw();
  auto* ddraw4 = Query<IDirectDraw4>(ddraw, IID_IDirectDraw4);
  auto* ddraw7 = Query<IDirectDraw7>(ddraw4, IID_IDirectDraw7);
  ASSERT_TRUE(ddraw4 && ddraw7);
  EXPECT_EQ(ComLiveObjectCount("IDirectDraw"), 1);

  // IUnknown is the same pointer whichever interface is asked.
  auto* unknown1 = Query<IUnknown>(ddraw, IID_IUnknown);
  auto* unknown7 = Query<IUnknown>(ddraw7, IID_IUnknown);
  EXPECT_EQ(unknown1, unknown7);
  // The two IUnknown queries raised the count from 3 to 5, so these releases give 4 and 3.
  EXPECT_EQ(unknown1->Release(), 4u);
  EXPECT_EQ(unknown7->Release(), 3u);

  // The count belongs to the object and not to the interface: a reference added through ddraw7 may
  // be balanced by a release through ddraw. The sequence runs 4, 3, 2, 1, and the object must
  // still live at 1 and be gone at 0.
  EXPECT_EQ(ddraw7->AddRef(), 4u);
  EXPECT_EQ(ddraw->Release(), 3u);
  EXPECT_EQ(ddraw7->Release(), 2u);
  EXPECT_EQ(ddraw7->Release(), 1u);
  EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 1);
  EXPECT_EQ(ddraw4->Release(), 0u);
  EXPECT_EQ(TDDrawTestHooks::LiveObjects(), 0);
}

TEST_F(DDraw, InterfacesAnObjectDoesNotHaveAreRefused) {
  IDirectDraw* ddraw = MakeDDraw();
  IDirectDrawPalette* palette = nullptr;
  PALETTEENTRY entries[256] = {};
  ASSERT_EQ(ddraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(ddraw->CreateClipper(0, &clipper, nullptr), DD_OK);

  // Each pair asks for an interface that belongs to another kind of object, in both directions
  // between the DirectDraw object and what it makes.
  struct TCase {
    IUnknown* Object;
    const IID* Iid;
  } cases[] = {{ddraw, &IID_IDirectDrawSurface},   {ddraw, &IID_IDirectDrawPalette},
               {palette, &IID_IDirectDraw},         {palette, &IID_IDirectDrawClipper},
               {clipper, &IID_IDirectDraw7},        {clipper, &IID_IDirectDrawGammaControl}};
  for (const TCase& c : cases) {
    // The slot starts out non-nil, so the nil check below proves that the refusal cleared it.
    void* face = c.Object;
    EXPECT_EQ(c.Object->QueryInterface(*c.Iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
  }
  EXPECT_EQ(ddraw->QueryInterface(IID_IDirectDraw4, nullptr), E_POINTER);
  auto* samePalette = Query<IDirectDrawPalette>(palette, IID_IDirectDrawPalette);
  EXPECT_EQ(samePalette, palette);
  // The successful query added a reference even though it returned the same pointer. Without this
  // release, the palette's last one below would give 1.
  samePalette->Release();

  // Still one of each: neither the refused queries nor the repeated one made another object.
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawPalette"), 1);
  EXPECT_EQ(ComLiveObjectCount("IDirectDrawClipper"), 1);
  EXPECT_EQ(palette->Release(), 0u);
  EXPECT_EQ(clipper->Release(), 0u);
  EXPECT_EQ(ddraw->Release(), 0u);
}

TEST_F(DDraw, MethodsOfLaterSessionsAreUnsupported) {
  IDirectDraw* ddraw = MakeDDraw();
  // The call passes nil for the callback and still expects DDERR_UNSUPPORTED, so that answer takes
  // precedence over any complaint about the arguments.
  EXPECT_EQ(ddraw->EnumSurfaces(0, nullptr, nullptr, nullptr), DDERR_UNSUPPORTED);
  ddraw->Release();
}

// Creation and the driver list.

TEST_F(DDraw, CreationNamesTheDriverByGuid) {
  Hooks->SetSecondaryDriver(false);
  // The two DDCREATE values are small constants dressed as pointers, not addresses of a GUID, so
  // creation has to recognise them before it reads through the pointer. Nil and GUID_NULL both
  // mean the primary driver.
  struct TCase {
    const char* What;
    GUID* Guid;
    HRESULT Result;
  } cases[] = {
      {"nil", nullptr, DD_OK},
      {"GUID_NULL", const_cast<GUID*>(&GUID_NULL), DD_OK},
      {"hardware only", reinterpret_cast<GUID*>(DDCREATE_HARDWAREONLY), DD_OK},
      {"emulation only", reinterpret_cast<GUID*>(DDCREATE_EMULATIONONLY), DD_OK},
      {"unknown", const_cast<GUID*>(&kUnknownGuid), DDERR_INVALIDDIRECTDRAWGUID},
  };
  for (const TCase& c : cases) {
    IDirectDraw* ddraw = reinterpret_cast<IDirectDraw*>(&cases);  // must be overwritten
    EXPECT_EQ(Create(c.Guid, &ddraw, nullptr), c.Result) << c.What;
    // Checks both directions: an object on success, and a cleared slot on refusal.
    EXPECT_EQ(ddraw != nullptr, c.Result == DD_OK) << c.What;
    if (ddraw) ddraw->Release();
  }
}

TEST_F(DDraw, CreationRefusesAggregationAndNilSlots) {
  IDirectDraw* outer = MakeDDraw();
  // Starting from a valid pointer shows that the aggregation refusal clears the slot.
  IDirectDraw* ddraw = outer;
  EXPECT_EQ(Create(nullptr, &ddraw, outer), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(ddraw, nullptr);
  EXPECT_EQ(Create(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(CreateEx(nullptr, nullptr, IID_IDirectDraw7, nullptr), DDERR_INVALIDPARAMS);
  // A count of 0 here shows that the refused call kept no reference to the outer object.
  EXPECT_EQ(outer->Release(), 0u);
}

TEST_F(DDraw, CreateExMakesOnlyIDirectDraw7) {
  void* face = nullptr;
  ASSERT_EQ(CreateEx(nullptr, &face, IID_IDirectDraw7, nullptr), DD_OK);
  auto* ddraw7 = static_cast<IDirectDraw7*>(face);
  auto* ddraw = Query<IDirectDraw>(ddraw7, IID_IDirectDraw);  // the older ones come from it
  ASSERT_NE(ddraw, nullptr);
  ddraw->Release();
  EXPECT_EQ(ddraw7->Release(), 0u);

  // The first two are interfaces that a DirectDraw object does have, yet CreateEx refuses them as
  // a direct request; they are reached through QueryInterface on the IDirectDraw7. The third
  // belongs to another kind of object altogether.
  for (const IID* iid : {&IID_IDirectDraw, &IID_IDirectDraw4, &IID_IDirectDrawPalette}) {
    // Any non-nil address will do; the refusal has to replace it with nil.
    face = &face;
    EXPECT_EQ(CreateEx(nullptr, &face, *iid, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(face, nullptr);
  }
}

TEST_F(DDraw, ThePrimaryDriverComesFirstWithANilGuid) {
  Hooks->SetSecondaryDriver(false);
  std::vector<TDriverSeen> seen = Drivers();
  // An ASSERT and not an EXPECT, because the lines below index into the list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].HasGuid);
  EXPECT_EQ(seen[0].Description, "Primary Display Driver");
  EXPECT_EQ(seen[0].Name, "display");
  EXPECT_EQ(Enumerate(nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDraw, TheSecondaryDriverIsListedAndCreatedWhenOffered) {
  // Shared by both ways of offering the driver. An ASSERT inside leaves only this lambda, so the
  // test itself goes on, and the text in how tells which way failed.
  auto checkOffered = [&](const char* how) {
    std::vector<TDriverSeen> seen = Drivers();
    ASSERT_EQ(seen.size(), 2u) << how;
    EXPECT_FALSE(seen[0].HasGuid) << how;
    ASSERT_TRUE(seen[1].HasGuid) << how;
    EXPECT_NE(seen[1].Guid, GUID_NULL) << how;
    EXPECT_NE(seen[1].Description, seen[0].Description) << how;

    // The GUID comes from the list and not from a constant, so the test holds whatever value the
    // driver uses, as long as enumeration and creation agree on it.
    IDirectDraw* ddraw = MakeDDraw(&seen[1].Guid);  // a working object too
    ASSERT_NE(ddraw, nullptr) << how;
    DDCAPS caps;
    EXPECT_EQ(ddraw->GetCaps(&caps, nullptr), DD_OK) << how;
    EXPECT_EQ(ddraw->Release(), 0u) << how;
  };
  setenv("QK_DDRAW_SECONDARY", "1", 1);
  checkOffered("by the setting");
  unsetenv("QK_DDRAW_SECONDARY");
  // The list shrinks as soon as the setting is gone, so the setting must be looked up again for
  // each enumeration and not remembered from the first.
  EXPECT_EQ(Drivers().size(), 1u);
  // The environment setting is already removed, so the hook alone has to bring the driver back.
  Hooks->SetSecondaryDriver(true);
  checkOffered("by the hook");

  // Its GUID is refused once it is no longer offered.
  std::vector<TDriverSeen> seen = Drivers();
  // The list was taken while the driver was still offered, so seen[1] keeps a GUID that was valid
  // a moment ago.
  Hooks->SetSecondaryDriver(false);
  IDirectDraw* ddraw = nullptr;
  EXPECT_EQ(Create(&seen[1].Guid, &ddraw, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(ddraw, nullptr);
}

TEST_F(DDraw, EnumerationStopsWhenTheCallbackSaysSo) {
  // With two drivers on offer, a single record can only come from stopping early. Stopping is not
  // a failure, so the result stays DD_OK.
  Hooks->SetSecondaryDriver(true);
  std::vector<TDriverSeen> seen;
  EXPECT_EQ(Enumerate(TakeFirstDriver, &seen), DD_OK);
  EXPECT_EQ(seen.size(), 1u);
}

// Capabilities, cooperative levels and the display mode.

TEST_F(DDraw, TheDriverCapsOfferBlitsPalettesGammaAndVideoMemory) {
  IDirectDraw* ddraw = MakeDDraw();
  DDCAPS driver, emulation;
  ASSERT_EQ(ddraw->GetCaps(&driver, &emulation), DD_OK);
  EXPECT_EQ(driver.dwSize, sizeof(DDCAPS));
  // Both records must have these flags; DDCAPS_NOHARDWARE and the video memory totals further down
  // are what set them apart.
  for (DWORD flag : {DDCAPS_BLT, DDCAPS_BLTCOLORFILL, DDCAPS_BLTSTRETCH, DDCAPS_COLORKEY, DDCAPS_PALETTE}) {
    EXPECT_TRUE(driver.dwCaps & flag) << std::hex << flag;
    EXPECT_TRUE(emulation.dwCaps & flag) << std::hex << flag;
  }
  EXPECT_TRUE(driver.dwCaps2 & DDCAPS2_PRIMARYGAMMA);
  EXPECT_EQ(driver.dwPalCaps & (DDPCAPS_8BIT | DDPCAPS_VSYNC), DDPCAPS_8BIT | DDPCAPS_VSYNC);
  EXPECT_TRUE(driver.ddsCaps.dwCaps & DDSCAPS_TEXTURE);
  EXPECT_TRUE(driver.dwCKeyCaps & DDCKEYCAPS_SRCBLT);
  // 32u << 20 is 33,554,432 bytes, or 32 MB, the default when neither hook nor setting names a
  // size. Free equals total because no surface has been made.
  EXPECT_EQ(driver.dwVidMemTotal, 32u << 20);
  EXPECT_EQ(driver.dwVidMemFree, 32u << 20);
  EXPECT_TRUE(emulation.dwCaps & DDCAPS_NOHARDWARE);
  EXPECT_EQ(emulation.dwVidMemTotal, 0u);
  EXPECT_FALSE(driver.dwCaps & DDCAPS_NOHARDWARE);

  // One record alone is filled too; none, or one of another size, is refused.
  DDCAPS only;
  EXPECT_EQ(ddraw->GetCaps(nullptr, &only), DD_OK);
  EXPECT_EQ(only.dwCaps, emulation.dwCaps);
  EXPECT_EQ(ddraw->GetCaps(nullptr, nullptr), DDERR_INVALIDPARAMS);
  DDCAPS small;
  // Shorter than the full record by one DDSCAPS2. The driver record beside it is valid, so one bad
  // size is enough to refuse the whole call.
  small.dwSize = sizeof(DDCAPS) - sizeof(DDSCAPS2);
  EXPECT_EQ(ddraw->GetCaps(&driver, &small), DDERR_INVALIDPARAMS);
  ddraw->Release();
}

TEST_F(DDraw, VideoMemoryComesFromTheHookTheSettingOrTheDefault) {
  // The hook wins over the setting, as the last row shows with 8 MB against 1 MB. A setting of 0
  // is honoured as no memory at all, one above 4,294,967,295 is capped there, and text or a
  // negative number falls back to the default of 32 MB.
  struct TCase {
    const char* Setting;  // nil: none
    DWORD Hook;           // 0xFFFFFFFF: none
    DWORD Total;
  } cases[] = {
      {nullptr, 0xFFFFFFFFu, 32u << 20},
      {"1048576", 0xFFFFFFFFu, 1u << 20},
      {"0", 0xFFFFFFFFu, 0},
      {"99999999999", 0xFFFFFFFFu, 0xFFFFFFFFu},  // past what the caps can count
      {"lots", 0xFFFFFFFFu, 32u << 20},
      {"-5", 0xFFFFFFFFu, 32u << 20},
      {"1048576", 8u << 20, 8u << 20},
  };
  for (const TCase& c : cases) {
    // Clears the hook value that an earlier row may have set; otherwise it would override the
    // settings of the rows after it.
    Hooks->Reset();
    if (c.Setting) {
      setenv("QK_DDRAW_VIDEO_MEMORY", c.Setting, 1);
    } else {
      unsetenv("QK_DDRAW_VIDEO_MEMORY");
    }
    if (c.Hook != 0xFFFFFFFFu) Hooks->SetVideoMemory(c.Hook);
    // Each row makes its object only after the hook and setting are in place, so the test does not
    // depend on whether a living object would notice a change.
    IDirectDraw* ddraw = MakeDDraw();
    DDCAPS caps;
    ASSERT_EQ(ddraw->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwVidMemTotal, c.Total) << (c.Setting ? c.Setting : "none");
    EXPECT_EQ(caps.dwVidMemFree, c.Total);
    ddraw->Release();
  }
}

TEST_F(DDraw, CooperativeLevels) {
  HWND window = MakeWindow(0, 0, 320, 240);
  HWND gone = MakeWindow(0, 0, 10, 10);
  // The handle stays in the variable but no longer names a window, which the last row uses.
  DestroyWindow(gone);
  // The rows set out the rules: exclusive and full screen go only together and need a window,
  // normal excludes both exclusive and ALLOWMODEX, flags of 0 name no level, and a destroyed
  // window is refused even for normal.
  struct TCase {
    HWND Window;
    DWORD Flags;
    HRESULT Result;
  } cases[] = {
      {nullptr, DDSCL_NORMAL, DD_OK},
      {window, DDSCL_NORMAL, DD_OK},
      {window, DDSCL_NORMAL | DDSCL_MULTITHREADED | DDSCL_FPUPRESERVE, DD_OK},
      {window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DD_OK},
      {window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWMODEX | DDSCL_ALLOWREBOOT, DD_OK},
      {nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {window, DDSCL_EXCLUSIVE, DDERR_INVALIDPARAMS},
      {window, DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {window, DDSCL_NORMAL | DDSCL_EXCLUSIVE, DDERR_INVALIDPARAMS},
      {window, DDSCL_NORMAL | DDSCL_ALLOWMODEX, DDERR_INVALIDPARAMS},
      {window, 0, DDERR_INVALIDPARAMS},
      {gone, DDSCL_NORMAL, DDERR_INVALIDPARAMS},
  };
  IDirectDraw* ddraw = MakeDDraw();
  auto* ddraw7 = Query<IDirectDraw7>(ddraw, IID_IDirectDraw7);
  for (const TCase& c : cases) {
    // The rows share one object and each is asked twice, through the old interface and the new, so
    // the result must not depend on the level an earlier call left behind.
    EXPECT_EQ(ddraw->SetCooperativeLevel(c.Window, c.Flags), c.Result) << std::hex << c.Flags;
    EXPECT_EQ(ddraw7->SetCooperativeLevel(c.Window, c.Flags), c.Result) << std::hex << c.Flags;
  }
  ddraw7->Release();
  ddraw->Release();
}

TEST_F(DDraw, TheDisplayModeIsTheHostScreenAt32Bits) {
  // A size other than the 1024 by 768 that the base TearDown restores, so a fixed answer would not
  // pass. At 32 bits, a row of 800 pixels takes 800 * 4 = 3200 bytes, the pitch expected below.
  HeadlessHost().SetScreenSize({800, 600});
  IDirectDraw* ddraw = MakeDDraw();
  auto* ddraw7 = Query<IDirectDraw7>(ddraw, IID_IDirectDraw7);
  DDSURFACEDESC mode;
  mode.dwWidth = 5;  // stale content goes
  ASSERT_EQ(ddraw->GetDisplayMode(&mode), DD_OK);
  DDSURFACEDESC2 mode2;
  ASSERT_EQ(ddraw7->GetDisplayMode(&mode2), DD_OK);
  using TMode = std::tuple<DWORD, DWORD, LONG, DDPIXELFORMAT>;
  // The two description types share no base here, so their common fields are gathered into tuples
  // and one loop checks both versions.
  const TMode modes[] = {{mode.dwWidth, mode.dwHeight, mode.lPitch, mode.ddpfPixelFormat},
                         {mode2.dwWidth, mode2.dwHeight, mode2.lPitch, mode2.ddpfPixelFormat}};
  for (auto [width, height, pitch, format] : modes) {
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    EXPECT_EQ(pitch, 3200);
    EXPECT_EQ(format.dwSize, sizeof(DDPIXELFORMAT));
    EXPECT_EQ(format.dwFlags, DDPF_RGB);
    EXPECT_EQ(format.dwRGBBitCount, 32u);
    // The three masks together cover the low 24 bits, with red in the highest of those bytes; the
    // top 8 bits of a pixel belong to no colour.
    EXPECT_EQ(format.dwRBitMask | format.dwGBitMask | format.dwBBitMask, 0x00FFFFFFu);
    EXPECT_EQ(format.dwRBitMask, 0x00FF0000u);
  }
  EXPECT_EQ(mode.dwSize, sizeof(DDSURFACEDESC));
  EXPECT_EQ(mode.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT), DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT);

  // A record of the other version's size is refused.
  DDSURFACEDESC wrong;
  wrong.dwSize = sizeof(DDSURFACEDESC2);
  EXPECT_EQ(ddraw->GetDisplayMode(&wrong), DDERR_INVALIDPARAMS);
  EXPECT_EQ(ddraw->GetDisplayMode(nullptr), DDERR_INVALIDPARAMS);
  ddraw7->Release();
  ddraw->Release();
}

// Palettes.

TEST_F(DDraw, PalettesHoldTheEntriesTheirSizeNames) {
  IDirectDraw* ddraw = MakeDDraw();
  PALETTEENTRY given[256];
  // Red equals the index, so an entry copied to the wrong place shows. Blue wraps at 256: for i =
  // 40, 280 becomes 24.
  for (int i = 0; i < 256; ++i) given[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
  // The count is 2 to the power of the bits, so 4 bits give 16 entries. ALLOW256 leaves the size
  // alone, and the caps must come back exactly as given.
  struct TCase {
    DWORD Caps;
    DWORD Count;
  } cases[] = {{DDPCAPS_8BIT, 256}, {DDPCAPS_8BIT | DDPCAPS_ALLOW256, 256}, {DDPCAPS_4BIT, 16},
               {DDPCAPS_2BIT, 4}, {DDPCAPS_1BIT, 2}};
  for (const TCase& c : cases) {
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(ddraw->CreatePalette(c.Caps, given, &palette, nullptr), DD_OK) << std::hex << c.Caps;
    DWORD caps = 0;
    EXPECT_EQ(palette->GetCaps(&caps), DD_OK);
    EXPECT_EQ(caps, c.Caps);
    std::vector<PALETTEENTRY> read(c.Count);
    EXPECT_EQ(palette->GetEntries(0, 0, c.Count, read.data()), DD_OK);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), given));
    // The buffer holds just c.Count entries, so the refusal has to come before anything is
    // written.
    EXPECT_EQ(palette->GetEntries(0, 0, c.Count + 1, read.data()), DDERR_INVALIDPARAMS);
    EXPECT_EQ(palette->Release(), 0u);
  }
  ddraw->Release();
}

TEST_F(DDraw, PalettesOfNoSizeOrTwoSizesAreRefused) {
  IDirectDraw* ddraw = MakeDDraw();
  PALETTEENTRY entries[256] = {};
  // Exactly one size flag is needed, so none and two are both refused. DDPCAPS_VSYNC is refused at
  // creation although the driver lists it among its palette caps. Only the last row, otherwise
  // valid, gets the aggregation error.
  struct TCase {
    DWORD Caps;
    PALETTEENTRY* Entries;
    bool Outer;
    HRESULT Result;
  } cases[] = {
      {0, entries, false, DDERR_INVALIDPARAMS},
      {DDPCAPS_8BIT | DDPCAPS_4BIT, entries, false, DDERR_INVALIDPARAMS},
      {DDPCAPS_8BIT | DDPCAPS_VSYNC, entries, false, DDERR_INVALIDPARAMS},
      {DDPCAPS_8BIT, nullptr, false, DDERR_INVALIDPARAMS},
      {DDPCAPS_8BIT, entries, true, CLASS_E_NOAGGREGATION},
  };
  for (const TCase& c : cases) {
    IDirectDrawPalette* palette = reinterpret_cast<IDirectDrawPalette*>(entries);  // must be cleared
    EXPECT_EQ(ddraw->CreatePalette(c.Caps, c.Entries, &palette, c.Outer ? ddraw : nullptr), c.Result)
        << std::hex << c.Caps;
    EXPECT_EQ(palette, nullptr);
  }
  EXPECT_EQ(ddraw->CreatePalette(DDPCAPS_8BIT, entries, nullptr, nullptr), DDERR_INVALIDPARAMS);
  ddraw->Release();
}

TEST_F(DDraw, PaletteEntriesAreSetAndReadWithinTheirRange) {
  IDirectDraw* ddraw = MakeDDraw();
  PALETTEENTRY start[16] = {};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(ddraw->CreatePalette(DDPCAPS_4BIT, start, &palette, nullptr), DD_OK);

  PALETTEENTRY two[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
  // Fills the last two of 16 entries. Entry 13 must stay zero, which shows that the start index is
  // honoured and nothing before it is touched.
  ASSERT_EQ(palette->SetEntries(0, 14, 2, two), DD_OK);
  PALETTEENTRY read[16];
  ASSERT_EQ(palette->GetEntries(0, 0, 16, read), DD_OK);
  EXPECT_EQ(read[13], PALETTEENTRY{});
  EXPECT_EQ(read[14], two[0]);
  EXPECT_EQ(read[15], two[1]);

  // A range is valid when start plus count is at most 16, so start 16 with count 0 passes but
  // start 17 with count 0 does not. 0xFFFFFFFF + 2 gives 1 in 32 bits, which would look valid, so
  // the check must not rely on that sum. Flags other than 0 are refused.
  struct TCase {
    DWORD Flags, Start, Count;
    HRESULT Result;
  } cases[] = {
      {0, 0, 16, DD_OK},          {0, 15, 1, DD_OK},          {0, 16, 0, DD_OK},
      {0, 15, 2, DDERR_INVALIDPARAMS}, {0, 17, 0, DDERR_INVALIDPARAMS},
      {0, 0xFFFFFFFFu, 2, DDERR_INVALIDPARAMS},  // wraps in 32 bits
      {0, 2, 0xFFFFFFFFu, DDERR_INVALIDPARAMS}, {1, 0, 1, DDERR_INVALIDPARAMS},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(palette->GetEntries(c.Flags, c.Start, c.Count, read), c.Result) << c.Start << "+" << c.Count;
    // Writes back what the read just delivered. The buffer has 16 entries, so the oversized rows
    // have to be refused before any copying, in both directions.
    EXPECT_EQ(palette->SetEntries(c.Flags, c.Start, c.Count, read), c.Result) << c.Start << "+" << c.Count;
  }
  EXPECT_EQ(palette->SetEntries(0, 0, 1, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(palette->GetEntries(0, 0, 1, nullptr), DDERR_INVALIDPARAMS);
  palette->Release();
  ddraw->Release();
}

// Clippers.

class DDrawClipper : public DDraw {
protected:
  // Gives each test a clipper with no list and no window; the DirectDraw object comes first
  // because it makes the clipper.
  void SetUp() override {
    DDraw::SetUp();
    Owner = MakeDDraw();
    ASSERT_EQ(Owner->CreateClipper(0, &Clipper, nullptr), DD_OK);
  }
  void TearDown() override {
    // The checks for nil cover a SetUp that stopped early. A count other than 0 means that a test,
    // or a refused call, left a reference behind. Both objects must go before the base TearDown
    // looks for survivors.
    if (Clipper) {
      EXPECT_EQ(Clipper->Release(), 0u);
    }
    if (Owner) {
      EXPECT_EQ(Owner->Release(), 0u);
    }
    DDraw::TearDown();
  }
  // The clip list as GetClipList gives it, sized by a first call.
  std::vector<std::byte> ClipListRead(RECT* clip = nullptr) {
    // With no buffer, the call only reports the bytes needed. The same clip rectangle goes to both
    // calls, because cutting can change how many rectangles there are and so the size.
    DWORD size = 0;
    EXPECT_EQ(Clipper->GetClipList(clip, nullptr, &size), DD_OK);
    std::vector<std::byte> block(size);
    EXPECT_EQ(Clipper->GetClipList(clip, AsRegion(block), &size), DD_OK);
    EXPECT_EQ(size, block.size());
    return block;
  }
  bool Changed() {
    // Starts at a value that is neither TRUE nor FALSE. Asking is not neutral: a reported change
    // is used up, so a second call in a row gives false.
    BOOL changed = -1;
    EXPECT_EQ(Clipper->IsClipListChanged(&changed), DD_OK);
    return changed;
  }

  IDirectDraw* Owner = nullptr;
  IDirectDrawClipper* Clipper = nullptr;
};

TEST_F(DDrawClipper, AWindowsClipListIsItsClientAreaOnTheScreen) {
  // At (30, 40) and 120 by 90, the window's right edge is 30 + 120 = 150 and its bottom edge 40 +
  // 90 = 130, as expected below.
  HWND window = MakeWindow(30, 40, 120, 90);
  ASSERT_EQ(Clipper->SetHWnd(0, window), DD_OK);
  HWND got = nullptr;
  EXPECT_EQ(Clipper->GetHWnd(&got), DD_OK);
  EXPECT_EQ(got, window);

  DWORD size = 0;
  ASSERT_EQ(Clipper->GetClipList(nullptr, nullptr, &size), DD_OK);  // the size alone
  EXPECT_EQ(size, sizeof(RGNDATAHEADER) + sizeof(RECT));
  std::vector<std::byte> block = ClipListRead();
  RGNDATAHEADER header = HeaderOf(block);
  EXPECT_EQ(header.dwSize, sizeof(RGNDATAHEADER));
  EXPECT_EQ(header.iType, RDH_RECTANGLES);
  EXPECT_EQ(header.nCount, 1u);
  EXPECT_EQ(header.nRgnSize, sizeof(RECT));
  EXPECT_EQ(header.rcBound, Rect(30, 40, 150, 130));
  EXPECT_EQ(RectsOf(block), std::vector<RECT>{Rect(30, 40, 150, 130)});

  // The window's rectangle is cut to the overlap: left and top stay at 30 and 40, while right and
  // bottom drop from 150 and 130 to 100.
  RECT clip = Rect(0, 0, 100, 100);
  std::vector<std::byte> cut = ClipListRead(&clip);
  EXPECT_EQ(RectsOf(cut), std::vector<RECT>{Rect(30, 40, 100, 100)});

  // A buffer too small is refused and told the size.
  std::vector<std::byte> small(sizeof(RGNDATAHEADER) + sizeof(RECT) - 1);
  // The variable works both ways: it goes in as the room available and comes back as the room
  // needed.
  size = DWORD(small.size());
  EXPECT_EQ(Clipper->GetClipList(nullptr, AsRegion(small), &size), DDERR_REGIONTOOSMALL);
  EXPECT_EQ(size, sizeof(RGNDATAHEADER) + sizeof(RECT));
  EXPECT_EQ(Clipper->GetClipList(nullptr, AsRegion(small), nullptr), DDERR_INVALIDPARAMS);

  // The window decides while it is set.
  std::vector<std::byte> list = ClipList({Rect(0, 0, 5, 5)});
  EXPECT_EQ(Clipper->SetClipList(AsRegion(list), 0), DDERR_CLIPPERISUSINGHWND);
  EXPECT_EQ(Clipper->SetHWnd(0, nullptr), DD_OK);
  // Taking the window away leaves no list, which also shows that the list refused above was not
  // kept for later.
  EXPECT_EQ(Clipper->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST);
}

TEST_F(DDrawClipper, AClipListComesBackAsSet) {
  // Out of order, with a negative left edge and a rectangle of one pixel. The bounds take the
  // extremes of all three: left -5, top 0, right 101, bottom 40.
  std::vector<RECT> rects{Rect(10, 10, 20, 20), Rect(-5, 30, 0, 40), Rect(100, 0, 101, 1)};
  std::vector<std::byte> list = ClipList(rects);
  ASSERT_EQ(Clipper->SetClipList(AsRegion(list), 0), DD_OK);
  std::vector<std::byte> block = ClipListRead();
  EXPECT_EQ(RectsOf(block), rects);
  EXPECT_EQ(HeaderOf(block).rcBound, Rect(-5, 0, 101, 40));
  EXPECT_EQ(HeaderOf(block).nRgnSize, 3 * sizeof(RECT));

  std::vector<std::byte> none = ClipList({});  // clips everything away
  ASSERT_EQ(Clipper->SetClipList(AsRegion(none), 0), DD_OK);
  // HeaderOf takes a reference to a named block and cannot bind to a temporary, hence the
  // assignment inside the call. An empty list is still a list with a count of 0, unlike the nil
  // one below, which gives DDERR_NOCLIPLIST.
  EXPECT_EQ(HeaderOf(block = ClipListRead()).nCount, 0u);
  ASSERT_EQ(Clipper->SetClipList(nullptr, 0), DD_OK);  // no list at all
  DWORD size = 0;
  EXPECT_EQ(Clipper->GetClipList(nullptr, nullptr, &size), DDERR_NOCLIPLIST);
  EXPECT_EQ(Clipper->SetClipList(AsRegion(list), 1), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawClipper, HostileClipListsAreRefusedAndTheOldOneStays) {
  std::vector<std::byte> good = ClipList({Rect(1, 2, 3, 4)});
  ASSERT_EQ(Clipper->SetClipList(AsRegion(good), 0), DD_OK);
  // Each row spoils one header field of a valid list of two rectangles, whose nRgnSize is 32. A
  // count of 3 would need 48 bytes. A count of 0x10000001 times 16 bytes wraps to 16 in 32 bits,
  // which would seem to fit, so the product cannot be trusted as it stands.
  struct TCase {
    const char* What;
    std::function<void(RGNDATAHEADER&)> Spoil;
  } cases[] = {
      {"size of the header", [](RGNDATAHEADER& h) { h.dwSize = sizeof(RGNDATAHEADER) + 4; }},
      {"no size", [](RGNDATAHEADER& h) { h.dwSize = 0; }},
      {"type", [](RGNDATAHEADER& h) { h.iType = 2; }},
      {"one past the buffer", [](RGNDATAHEADER& h) { h.nCount = 3; }},
      {"counts that wrap", [](RGNDATAHEADER& h) { h.nCount = 0x10000001u; }},
      {"no room said", [](RGNDATAHEADER& h) { h.nRgnSize = 0; }},
  };
  for (const TCase& c : cases) {
    std::vector<std::byte> list = ClipList({Rect(0, 0, 8, 8), Rect(8, 0, 16, 8)});
    RGNDATAHEADER header = HeaderOf(list);
    c.Spoil(header);
    // HeaderOf gave a copy, so the spoiled header has to be put back into the block.
    std::memcpy(list.data(), &header, sizeof header);
    EXPECT_EQ(Clipper->SetClipList(AsRegion(list), 0), DDERR_INVALIDCLIPLIST) << c.What;
  }
  // The header is right here; the second rectangle is what fails, with its left edge at 9 and its
  // right edge at 8.
  std::vector<std::byte> inverted = ClipList({Rect(0, 0, 8, 8), Rect(9, 0, 8, 8)});
  EXPECT_EQ(Clipper->SetClipList(AsRegion(inverted), 0), DDERR_INVALIDCLIPLIST);

  // After seven refusals the first list must be intact, so a new list has to be checked in full
  // before it replaces the old one.
  std::vector<std::byte> block = ClipListRead();
  EXPECT_EQ(RectsOf(block), std::vector<RECT>{Rect(1, 2, 3, 4)});
}

TEST_F(DDrawClipper, ChangesAreReportedOnceEach) {
  EXPECT_FALSE(Changed());  // nothing set, nothing changed
  std::vector<std::byte> list = ClipList({Rect(0, 0, 8, 8)});
  ASSERT_EQ(Clipper->SetClipList(AsRegion(list), 0), DD_OK);
  EXPECT_TRUE(Changed());
  EXPECT_FALSE(Changed());
  ASSERT_EQ(Clipper->SetClipList(AsRegion(list), 0), DD_OK);  // the same list again
  // Setting equal contents again is no change, so it is the lists that count and not the number of
  // calls.
  EXPECT_FALSE(Changed());
  // Nobody asks after this clearing, so the next true answer covers both it and the new window,
  // and is still given just once.
  ASSERT_EQ(Clipper->SetClipList(nullptr, 0), DD_OK);

  HWND window = MakeWindow(0, 0, 50, 50);
  ASSERT_EQ(Clipper->SetHWnd(0, window), DD_OK);
  EXPECT_TRUE(Changed());
  EXPECT_FALSE(Changed());
  // No clipper method is called for the move from (0, 0) to (10, 0); the clipper has to notice it
  // from the window's own position.
  MoveWindow(window, 10, 0, 50, 50, FALSE);
  EXPECT_TRUE(Changed());
  EXPECT_FALSE(Changed());
  EXPECT_EQ(Clipper->IsClipListChanged(nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawClipper, WindowsThatAreNoneAndFlagsAreRefused) {
  HWND gone = MakeWindow(0, 0, 10, 10);
  DestroyWindow(gone);
  EXPECT_EQ(Clipper->SetHWnd(0, gone), DDERR_INVALIDPARAMS);
  EXPECT_EQ(Clipper->SetHWnd(1, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(Clipper->GetHWnd(nullptr), DDERR_INVALIDPARAMS);
  // Starts as the fixture's own clipper, so the refusal must overwrite the slot without releasing
  // what it pointed to; TearDown still expects to drop that object's last reference.
  IDirectDrawClipper* other = Clipper;
  EXPECT_EQ(Owner->CreateClipper(1, &other, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(Owner->CreateClipper(0, &other, Owner), CLASS_E_NOAGGREGATION);
}

// Failure injection.

TEST_F(DDraw, InjectedFailuresReachEveryEntryAndMethod) {
  // These objects are made before anything is injected, and the calls below capture them by
  // reference, so they must outlive the table.
  IDirectDraw* ddraw = MakeDDraw();
  PALETTEENTRY entries[256] = {};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(ddraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(ddraw->CreateClipper(0, &clipper, nullptr), DD_OK);
  std::vector<std::byte> list = ClipList({Rect(0, 0, 1, 1)});

  // The rows share one clipper and their order matters: the SetClipList row leaves a list in
  // place, without which the last GetClipList call would answer DDERR_NOCLIPLIST instead of DD_OK.
  struct TCase {
    const char* Method;
    std::function<HRESULT()> Call;
  } cases[] = {
      {"DirectDrawCreate", [&] { IDirectDraw* d = nullptr; return DropMade(Create(nullptr, &d, nullptr), d); }},
      {"DirectDrawCreateEx",
       [&] {
         IDirectDraw7* d = nullptr;
         return DropMade(CreateEx(nullptr, reinterpret_cast<void**>(&d), IID_IDirectDraw7, nullptr), d);
       }},
      {"DirectDrawEnumerateA", [&] { std::vector<TDriverSeen> seen; return Enumerate(CollectDriver, &seen); }},
      {"IDirectDraw::QueryInterface",
       [&] {
         IDirectDraw4* f = nullptr;
         return DropMade(ddraw->QueryInterface(IID_IDirectDraw4, reinterpret_cast<void**>(&f)), f);
       }},
      {"IDirectDraw::GetCaps", [&] { DDCAPS caps; return ddraw->GetCaps(&caps, nullptr); }},
      {"IDirectDraw::SetCooperativeLevel", [&] { return ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL); }},
      {"IDirectDraw::GetDisplayMode", [&] { DDSURFACEDESC mode; return ddraw->GetDisplayMode(&mode); }},
      {"IDirectDraw::CreatePalette",
       [&] {
         IDirectDrawPalette* p = nullptr;
         return DropMade(ddraw->CreatePalette(DDPCAPS_8BIT, entries, &p, nullptr), p);
       }},
      {"IDirectDraw::CreateClipper",
       [&] { IDirectDrawClipper* c = nullptr; return DropMade(ddraw->CreateClipper(0, &c, nullptr), c); }},
      {"IDirectDrawPalette::GetEntries", [&] { return palette->GetEntries(0, 0, 1, entries); }},
      {"IDirectDrawPalette::SetEntries", [&] { return palette->SetEntries(0, 0, 1, entries); }},
      {"IDirectDrawPalette::GetCaps", [&] { DWORD caps; return palette->GetCaps(&caps); }},
      {"IDirectDrawClipper::SetClipList", [&] { return clipper->SetClipList(AsRegion(list), 0); }},
      {"IDirectDrawClipper::GetClipList", [&] { DWORD size; return clipper->GetClipList(nullptr, nullptr, &size); }},
      {"IDirectDrawClipper::SetHWnd", [&] { return clipper->SetHWnd(0, nullptr); }},
      {"IDirectDrawClipper::GetHWnd", [&] { HWND w; return clipper->GetHWnd(&w); }},
      {"IDirectDrawClipper::IsClipListChanged", [&] { BOOL changed; return clipper->IsClipListChanged(&changed); }},
  };
  for (const TCase& c : cases) {
    // The failure is set for two calls, so the third must succeed. That shows that the call is
    // valid in itself and that the injection is spent before the next row. Rows that create
    // something go through DropMade, so the success leaves no object alive.
    InjectFailure(c.Method, DDERR_GENERIC, 2);
    EXPECT_EQ(c.Call(), DDERR_GENERIC) << c.Method;
    EXPECT_EQ(c.Call(), DDERR_GENERIC) << c.Method;
    EXPECT_EQ(c.Call(), DD_OK) << c.Method;
  }
  clipper->Release();
  palette->Release();
  ddraw->Release();
}

TEST_F(DDraw, AFailedCreationLeavesItsSlotsNil) {
  IDirectDraw* ddraw = MakeDDraw();
  PALETTEENTRY entries[256] = {};
  // Each method gets a different code, so a result that came from the wrong injection would show.
  InjectFailure("DirectDrawCreate", DDERR_NODIRECTDRAWHW);
  InjectFailure("IDirectDraw::CreatePalette", DDERR_OUTOFMEMORY);
  InjectFailure("IDirectDraw::QueryInterface", E_NOINTERFACE);
  // Every slot below starts non-nil, here with a live object that the failed call must neither
  // release nor keep; the final release to 0 confirms it.
  IDirectDraw* made = ddraw;
  EXPECT_EQ(Create(nullptr, &made, nullptr), DDERR_NODIRECTDRAWHW);
  EXPECT_EQ(made, nullptr);
  auto* palette = reinterpret_cast<IDirectDrawPalette*>(entries);
  EXPECT_EQ(ddraw->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DDERR_OUTOFMEMORY);
  EXPECT_EQ(palette, nullptr);
  void* face = entries;
  EXPECT_EQ(ddraw->QueryInterface(IID_IDirectDraw4, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(ddraw->Release(), 0u);  // nothing a failure made is left
}

}  // namespace
