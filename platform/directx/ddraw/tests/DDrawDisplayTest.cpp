// The DirectDraw stand-in's display: modes, the vertical blank, surfaces lost
// when the program gives up the screen, and what a primary surface shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

using TMode = std::tuple<DWORD, DWORD, DWORD>;  // width, height, bit count

// Gives each test a DirectDraw object on a very small headless screen, plus the windows it asks
// for. The host, its mode list and the clock are shared beyond one test, so what SetUp or a test
// changes there has to be put back in TearDown.
class DDrawDisplay : public TDDrawTest, protected TDDrawTestObjects {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    // A failed ASSERT inside the base's SetUp returns from that function only, so without this
    // check the lines below would go on with a library that may not have loaded.
    if (HasFatalFailure()) return;
    HeadlessHost().SetScreenSize({64, 48});
    // Two small sizes keep expected pictures short: a whole 8 x 4 screen is 32 values. Tests with
    // literal mode lists or pixel positions depend on both sizes.
    HeadlessHost().SetDisplayModes({{64, 48}, {8, 4}});
    CreateDDraw(Library);
  }

  void TearDown() override {
    // DirectDraw's objects go before the windows they were given as cooperative or clipper window.
    // A handle in the list may already be dead, since one test destroys its popup itself. Child
    // windows are not listed; they go with their parent.
    ReleaseDDraw();
    for (HWND window : FWindows) DestroyWindow(window);
    HeadlessHost().SetDisplayModes({{1024, 768}, {800, 600}, {640, 480}});
    UseRealClock();
    TDDrawTest::TearDown();
  }

  // A shown, active top-level window at screen (x, y).
  HWND MakeWindow(int x, int y, int width, int height) {
    // WS_POPUP gives a window without a frame, so its client area is the full width and height and
    // client (0, 0) is screen (x, y). The pixel arithmetic in the tests rests on that.
    HWND window = CreateWindowExA(0, kWindowClass, "D", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                  nullptr, nullptr);
    FWindows.push_back(window);
    SetActiveWindow(window);
    Pump();
    return window;
  }
  static void Pump() {
    // PeekMessage returns at once when the queue is empty, so this ends where GetMessage would
    // wait. Tests also call it after injecting a host event, which has no effect on the surfaces
    // until it is dispatched.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  // Covers the whole 64 x 48 screen and takes it exclusively, which SetDisplayMode demands. The
  // EXPECT lets the test run on after a failure, because a function returning a value cannot use
  // ASSERT.
  HWND Exclusive() {
    HWND window = MakeWindow(0, 0, 64, 48);
    EXPECT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    return window;
  }
  // Hides the base's function of the same name, so callers that want another size, such as Frame,
  // must name TDDrawTestObjects in the call.
  IDirectDrawSurface7* MakePlain(DWORD caps) { return TDDrawTestObjects::MakePlain(4, 4, caps); }
  TMode CurrentMode() {
    DDSURFACEDESC2 desc;
    EXPECT_EQ(DDraw7->GetDisplayMode(&desc), DD_OK);
    return {desc.dwWidth, desc.dwHeight, desc.ddpfPixelFormat.dwRGBBitCount};
  }
  static THostWindow HostOf(HWND window) { return GetHostWindow(window); }

private:
  std::vector<HWND> FWindows;
};

// The context must be the address of a vector of the same record type as the callback's; the cast
// cannot check it. The record is copied, so the list stays usable after the enumeration. Being a
// template, it serves both the old and the new record.
template <class Desc>
HRESULT Collect(Desc* desc, void* context) {
  static_cast<std::vector<Desc>*>(context)->push_back(*desc);
  return DDENUMRET_OK;
}

// Reduces records of either version to comparable triples, which lets the lists from two interface
// versions be compared directly.
template <class Desc>
std::vector<TMode> ModesOf(const std::vector<Desc>& descs) {
  std::vector<TMode> modes;
  for (const Desc& d : descs) modes.emplace_back(d.dwWidth, d.dwHeight, d.ddpfPixelFormat.dwRGBBitCount);
  return modes;
}

// ---------------------------------------------------------------------------
// Modes.

TEST_F(DDrawDisplay, EnumeratesTheHostsSizesAtEveryBitCount) {
  // The order is part of the expectation: sizes in the host's order, and within a size the bit
  // counts rising, two times four modes. That is why listed[0] must be a palette mode and
  // listed[1] the 16-bit one with a 5-6-5 red mask.
  std::vector<DDSURFACEDESC2> listed;
  ASSERT_EQ(DDraw7->EnumDisplayModes(0, nullptr, &listed, Collect<DDSURFACEDESC2>), DD_OK);
  EXPECT_EQ(ModesOf(listed), (std::vector<TMode>{{64, 48, 8}, {64, 48, 16}, {64, 48, 24}, {64, 48, 32},
                                                 {8, 4, 8}, {8, 4, 16}, {8, 4, 24}, {8, 4, 32}}));
  for (const DDSURFACEDESC2& d : listed) {
    EXPECT_EQ(d.dwRefreshRate, 60u);
    // Rows are packed without padding: 64 pixels at 24 bits give 192 bytes, 8 pixels at 8 bits
    // give 8.
    EXPECT_EQ(d.lPitch, LONG(d.dwWidth * d.ddpfPixelFormat.dwRGBBitCount / 8));
    EXPECT_EQ(d.dwFlags & DDSD_REFRESHRATE, DDSD_REFRESHRATE);
  }
  EXPECT_EQ(listed[0].ddpfPixelFormat.dwFlags, DDPF_RGB | DDPF_PALETTEINDEXED8);
  EXPECT_EQ(listed[1].ddpfPixelFormat.dwRBitMask, 0xF800u);

  // The first interface's record version lists the same.
  IDirectDraw* ddraw1 = nullptr;
  ASSERT_EQ(DDraw7->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&ddraw1)), DD_OK);
  std::vector<DDSURFACEDESC> listed1;
  EXPECT_EQ(ddraw1->EnumDisplayModes(0, nullptr, &listed1, Collect<DDSURFACEDESC>), DD_OK);
  ddraw1->Release();
  EXPECT_EQ(ModesOf(listed1), ModesOf(listed));
}

// A field counts only when its flag is set. The last case fills in height 48 and 24 bits but flags
// the width alone, so all four 8 x 4 modes come back. A filter that matches nothing, like height
// 5, still succeeds with an empty list.
TEST_F(DDrawDisplay, TheDescriptionFiltersModesByWhatItGives) {
  struct TCase {
    DWORD Flags, Width, Height, BitCount;
    std::vector<TMode> Expected;
  } cases[] = {
      {DDSD_WIDTH, 8, 0, 0, {{8, 4, 8}, {8, 4, 16}, {8, 4, 24}, {8, 4, 32}}},
      {DDSD_PIXELFORMAT, 0, 0, 16, {{64, 48, 16}, {8, 4, 16}}},
      {DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 64, 48, 32, {{64, 48, 32}}},
      {DDSD_HEIGHT, 0, 5, 0, {}},
      {DDSD_WIDTH, 8, 48, 24, {{8, 4, 8}, {8, 4, 16}, {8, 4, 24}, {8, 4, 32}}},  // only what the flags name
  };
  for (const TCase& c : cases) {
    DDSURFACEDESC2 filter;
    filter.dwFlags = c.Flags;
    filter.dwWidth = c.Width, filter.dwHeight = c.Height;
    filter.ddpfPixelFormat.dwRGBBitCount = c.BitCount;
    std::vector<DDSURFACEDESC2> listed;
    EXPECT_EQ(DDraw7->EnumDisplayModes(0, &filter, &listed, Collect<DDSURFACEDESC2>), DD_OK);
    EXPECT_EQ(ModesOf(listed), c.Expected) << "flags " << c.Flags;
  }

  int calls = 0;
  // Has no captures, so it converts to the plain function pointer the call takes; the counter
  // travels through the context. Cancelling stops after one mode and still counts as success,
  // whereas a null callback is refused.
  auto cancel = [](DDSURFACEDESC2*, void* context) -> HRESULT {
    ++*static_cast<int*>(context);
    return DDENUMRET_CANCEL;
  };
  EXPECT_EQ(DDraw7->EnumDisplayModes(0, nullptr, &calls, cancel), DD_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(DDraw7->EnumDisplayModes(0, nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawDisplay, ATestHookOffersExactlyItsModesInItsOrder) {
  // Out of size order and with 800 x 600 in two separate places, so a list that was sorted or
  // grouped by size would not match.
  const std::array<DWORD, 3> offered[] = {{800, 600, 8}, {640, 480, 16}, {800, 600, 32}};
  Hooks->SetModes(offered);
  std::vector<DDSURFACEDESC2> listed;
  ASSERT_EQ(DDraw7->EnumDisplayModes(0, nullptr, &listed, Collect<DDSURFACEDESC2>), DD_OK);
  EXPECT_EQ(ModesOf(listed), (std::vector<TMode>{{800, 600, 8}, {640, 480, 16}, {800, 600, 32}}));
  EXPECT_EQ(listed[1].ddpfPixelFormat.dwRBitMask, 0xF800u);

  Exclusive();
  EXPECT_EQ(DDraw7->SetDisplayMode(64, 48, 32, 0, 0), DDERR_INVALIDMODE);  // the host's, not offered now
  EXPECT_EQ(DDraw7->SetDisplayMode(640, 480, 16, 0, 0), DDERR_INVALIDMODE);  // offered, but the screen refuses
  // A mode now has to pass twice: the hook must offer it and the host must have its size. 640 x
  // 480 at 16 bits was refused just above for want of the second, and succeeds once the host has
  // it.
  HeadlessHost().SetDisplayModes({{64, 48}, {640, 480}});
  EXPECT_EQ(DDraw7->SetDisplayMode(640, 480, 16, 0, 0), DD_OK);
  EXPECT_EQ(CurrentMode(), TMode(640, 480, 16));
  EXPECT_EQ(DDraw7->RestoreDisplayMode(), DD_OK);

  // An empty list means that no mode is offered, which differs from having no list: Reset goes
  // back to the host's sizes, by now 64 x 48 and 640 x 480, so eight modes again.
  Hooks->SetModes({});
  listed.clear();
  EXPECT_EQ(DDraw7->EnumDisplayModes(0, nullptr, &listed, Collect<DDSURFACEDESC2>), DD_OK);
  EXPECT_TRUE(listed.empty());
  Hooks->Reset();
  EXPECT_EQ(DDraw7->EnumDisplayModes(0, nullptr, &listed, Collect<DDSURFACEDESC2>), DD_OK);
  EXPECT_EQ(listed.size(), 8u);
}

// Checks the conditions in turn: no cooperative level, a normal level, then an exclusive one with
// modes that miss by width, by bit count, by refresh rate and by size. 60 is the rate the listed
// modes carry, so asking for it passes while 75 does not. The accepted case must stay last,
// because the checks after the loop expect its mode to be current.
TEST_F(DDrawDisplay, SetDisplayModeNeedsExclusiveModeAndAListedMode) {
  HWND window = MakeWindow(0, 0, 16, 16);
  EXPECT_EQ(DDraw7->SetDisplayMode(8, 4, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);  // no level yet
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(DDraw7->SetDisplayMode(8, 4, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  struct TCase {
    DWORD Width, Height, BitCount, Refresh;
    HRESULT Result;
  } cases[] = {
      {9, 4, 32, 0, DDERR_INVALIDMODE},  {8, 4, 15, 0, DDERR_INVALIDMODE}, {8, 4, 32, 75, DDERR_INVALIDMODE},
      {640, 480, 8, 0, DDERR_INVALIDMODE}, {8, 4, 16, 60, DD_OK},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DDraw7->SetDisplayMode(c.Width, c.Height, c.BitCount, c.Refresh, 0), c.Result)
        << c.Width << "x" << c.Height << "x" << c.BitCount << "@" << c.Refresh;
  }
  EXPECT_EQ(CurrentMode(), TMode(8, 4, 16));
  const THeadlessHost::TWindowState* host = HeadlessHost().Window(HostOf(window));
  // ASSERT rather than EXPECT, since the next lines read through the pointer and then through the
  // optional size.
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->FullScreen);
  EXPECT_EQ(*host->FullScreen, (TSize{8, 4}));

  // The primary made now takes the mode.
  DDSURFACEDESC2 desc;
  EXPECT_EQ(MakePrimary()->GetSurfaceDesc(&desc), DD_OK);
  EXPECT_EQ(TMode(desc.dwWidth, desc.dwHeight, desc.ddpfPixelFormat.dwRGBBitCount), TMode(8, 4, 16));

  EXPECT_EQ(DDraw7->RestoreDisplayMode(), DD_OK);
  EXPECT_EQ(CurrentMode(), TMode(64, 48, 32));
  EXPECT_FALSE(HeadlessHost().Window(HostOf(window))->FullScreen);
}

// Both setting a mode and restoring the old one count as a change, so the video surface restored
// in between is lost a second time. The system memory surface survives both.
TEST_F(DDrawDisplay, ModeChangesLoseEveryVideoMemorySurface) {
  Exclusive();
  IDirectDrawSurface7* video = MakePlain(DDSCAPS_VIDEOMEMORY);
  IDirectDrawSurface7* system = MakePlain(DDSCAPS_SYSTEMMEMORY);
  // Another DirectDraw object's surfaces go as well: the screen is shared.
  IDirectDraw7* other = nullptr;
  auto create = reinterpret_cast<TDirectDrawCreateEx>(GetProcAddress(Library, "DirectDrawCreateEx"));
  ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&other), IID_IDirectDraw7, nullptr), DD_OK);
  Held(other);
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = desc.dwHeight = 2;
  // Names neither video nor system memory, yet the test expects this surface to be lost, so a
  // plain surface left to the default must count as video memory.
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  IDirectDrawSurface7* othersSurface = nullptr;
  ASSERT_EQ(other->CreateSurface(&desc, &othersSurface, nullptr), DD_OK);
  Held(othersSurface);

  ASSERT_EQ(DDraw7->SetDisplayMode(8, 4, 8, 0, 0), DD_OK);
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(othersSurface->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(system->IsLost(), DD_OK);
  EXPECT_EQ(video->Restore(), DD_OK);
  EXPECT_EQ(DDraw7->RestoreDisplayMode(), DD_OK);
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(system->IsLost(), DD_OK);
}

// ---------------------------------------------------------------------------
// Presenting the primary.

TEST_F(DDrawDisplay, FullScreenPrimaryShowsThroughPaletteAndGamma) {
  // Palette first, then gamma: index 1 is 0x804020, its red 0x80 becomes 0x7F, and the screen
  // shows 0x7F4020. Index 2 has red 0, which turns to 0xFF, giving 0xFFFF10. Even black, index 0,
  // shows as 0xFF0000.
  HWND window = Exclusive();
  ASSERT_EQ(DDraw7->SetDisplayMode(8, 4, 8, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  std::vector<PALETTEENTRY> entries(256);
  entries[1] = {0x80, 0x40, 0x20, 0};
  entries[2] = {0x00, 0xFF, 0x10, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DDraw7->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries.data(), &palette, nullptr), DD_OK);
  Held(palette);
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);

  IDirectDrawGammaControl* gamma = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
  Held(gamma);
  DDGAMMARAMP ramp;
  ASSERT_EQ(gamma->GetGammaRamp(0, &ramp), DD_OK);
  EXPECT_EQ(ramp.green[0x40], 0x4040);  // the identity until set
  // Ramp entries have 16 bits and the screen's 8 come from the upper byte, hence the shift. Green
  // and blue keep what GetGammaRamp delivered, which is why the ramp is read before it is changed.
  for (int i = 0; i < 256; ++i) ramp.red[i] = WORD((255 - i) << 8);  // red inverted, the rest kept
  ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);

  DDSURFACEDESC2 desc;
  ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  auto* bytes = static_cast<BYTE*>(desc.lpSurface);
  // Clears the eight visible bytes row by row through the pitch, since the locked memory may have
  // longer rows than the screen is wide.
  for (int y = 0; y < 4; ++y) std::fill_n(bytes + y * desc.lPitch, 8, BYTE(0));
  bytes[1] = 1;
  // Row 3, column 7 is the last pixel, number 31 of the host's picture. Together with pixel 1 near
  // the start it would expose a wrong pitch or a flipped picture.
  bytes[desc.lPitch * 3 + 7] = 2;
  ASSERT_EQ(primary->Unlock(nullptr), DD_OK);

  const THeadlessHost::TWindowState* host = HeadlessHost().Window(HostOf(window));
  ASSERT_TRUE(host);
  ASSERT_EQ(host->Width, 8);
  ASSERT_EQ(host->Height, 4);
  std::vector<std::uint32_t> expected(32, 0xFF0000);  // black with red inverted
  expected[1] = 0x7F4020;
  expected[31] = 0xFFFF10;
  EXPECT_EQ(host->Pixels, expected);

  // New palette entries show at once.
  const int presents = host->Presents;
  PALETTEENTRY blue{0, 0, 0xFF, 0};
  // No lock or blit follows, so the one extra present has to come from the palette change itself.
  // The new entry also passes through the ramp: red 0 becomes 0xFF and 0x0000FF shows as 0xFF00FF.
  ASSERT_EQ(palette->SetEntries(0, 1, 1, &blue), DD_OK);
  EXPECT_EQ(host->Presents, presents + 1);
  EXPECT_EQ(host->Pixels[1], 0xFF00FFu);

  // Other surfaces have no gamma control.
  void* none = &none;
  // The pointer starts out as something other than null, so the check after it shows that a
  // refused query clears it.
  EXPECT_EQ(MakePlain(0)->QueryInterface(IID_IDirectDrawGammaControl, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

// A window over the whole mode shares the screen with the frame, as windows
// on a full-screen display do: what it draws shows over the frame until the
// next frame, and the gamma ramp applies to all the screen shows.
TEST_F(DDrawDisplay, AWindowOverTheWholeModeSharesTheScreenWithTheFrame) {
  // As large as the mode that follows, so window coordinates, frame coordinates and positions in
  // the host's picture are the same.
  HWND window = MakeWindow(0, 0, 8, 4);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  ASSERT_EQ(DDraw7->SetDisplayMode(8, 4, 32, 0, 0), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  auto fill = [&](DWORD colour) {
    DDBLTFX fx;
    fx.dwFillColor = colour;
    return primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  };
  ASSERT_EQ(fill(0x204060), DD_OK);
  const THeadlessHost::TWindowState* host = HeadlessHost().Window(HostOf(window));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->Pixels, std::vector<std::uint32_t>(32, 0x204060));

  // The window draws two pixels on the screen.
  HDC dc = GetDC(window);
  // A COLORREF keeps red in its low byte while the host's pixels keep it in the third, so this
  // colour reads back as 0x1080F0. The spot is columns 2 and 3 of row 1, pixels 10 and 11 of a
  // picture eight wide.
  HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x80, 0xF0));
  RECT spot{2, 1, 4, 2};
  FillRect(dc, &spot, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
  ASSERT_TRUE(PresentWindowPicture(window));
  std::vector<std::uint32_t> expected(32, 0x204060);
  expected[10] = expected[11] = 0x1080F0;
  EXPECT_EQ(host->Pixels, expected);

  // A ramp shows both through it; the window's drawing stays.
  IDirectDrawGammaControl* gamma = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
  Held(gamma);
  DDGAMMARAMP ramp;
  ASSERT_EQ(gamma->GetGammaRamp(0, &ramp), DD_OK);
  for (int i = 0; i < 256; ++i) ramp.red[i] = WORD((255 - i) << 8);
  ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
  // Red 0x20 inverts to 0xDF in the frame and 0x10 to 0xEF in the drawn spot. No fill or present
  // is called for, so setting the ramp alone must update the screen and must do so without losing
  // the window's drawing.
  std::fill(expected.begin(), expected.end(), 0xDF4060);
  expected[10] = expected[11] = 0xEF80F0;
  EXPECT_EQ(host->Pixels, expected);

  // The next frame covers the drawing; leaving the mode leaves the ramp.
  ASSERT_EQ(fill(0x000001), DD_OK);
  // The fill's red is 0 and shows as 0xFF. After RestoreDisplayMode the same picture is presented
  // without the ramp and reads 0x000001, so the window must hold the uncoloured values and not the
  // ones the screen showed.
  EXPECT_EQ(host->Pixels, std::vector<std::uint32_t>(32, 0xFF0001));
  ASSERT_EQ(DDraw7->RestoreDisplayMode(), DD_OK);
  ASSERT_TRUE(PresentWindowPicture(window));
  EXPECT_EQ(host->Pixels, std::vector<std::uint32_t>(32, 0x000001));
}

TEST_F(DDrawDisplay, WindowedPrimaryLandsInTheClippersWindowOnly) {
  HeadlessHost().SetScreenSize({64, 48});
  HWND window = MakeWindow(10, 20, 6, 4);
  HWND bystander = MakeWindow(40, 0, 8, 8);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* primary = MakePrimary();
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
  Held(clipper);
  ASSERT_EQ(clipper->SetHWnd(0, window), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);

  // A fill over the window's top left corner and beyond it, and on the other window's place.
  DDBLTFX fx;
  fx.dwFillColor = 0x123456;
  // The window covers columns 10 to 15 and rows 20 to 23, so this 4 x 4 fill overlaps just its
  // first two columns and rows. The other twelve of its pixels lie on no window of the clipper and
  // may appear nowhere.
  RECT corner{8, 18, 12, 22};
  ASSERT_EQ(primary->Blt(&corner, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  DDSURFACEDESC2 desc;
  ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + 2 * desc.lPitch);
  // Screen (41, 2) is pixel (1, 2) of the bystander at (40, 0). A lock writes past any clipper, so
  // this tests what is shown on unlock and not what a blit may draw.
  row[41] = 0xABCDEF;  // inside the bystander, not named by the clipper
  ASSERT_EQ(primary->Unlock(nullptr), DD_OK);

  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(window, picture));
  ASSERT_EQ(picture.Width, 6);
  ASSERT_EQ(picture.Height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const std::uint32_t want = x < 2 && y < 2 ? 0x123456 : 0;
      EXPECT_EQ(picture.Pixels[y * 6 + x], want) << x << "," << y;
    }
  }
  const THeadlessHost::TWindowState* host = HeadlessHost().Window(HostOf(window));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->Pixels, std::vector<std::uint32_t>(picture.Pixels, picture.Pixels + 24));

  TWindowPicture other;
  ASSERT_TRUE(GetWindowPicture(bystander, other));
  EXPECT_EQ(std::count(other.Pixels, other.Pixels + 64, 0xABCDEFu), 0);
}

// ---------------------------------------------------------------------------
// Frames blitted into a window: what the window's picture, the host and the
// primary hold afterwards.

// A 64 x 48 screen, a 12 x 10 popup and in it an 8 x 6 child that the
// primary's clipper names. A frame is an 8 x 6 surface whose pixel (x, y) is
// frame * 0x10000 + y * 16 + x.
class DDrawWindowFrames : public DDrawDisplay {
protected:
  // The child is smaller than the popup, so most placements leave a border where the popup's own
  // picture must stay. Both sides of the child are below 16, which keeps the value of each pixel
  // of a frame distinct.
  static constexpr int kTopWidth = 12, kTopHeight = 10, kWidth = 8, kHeight = 6;

  // The popup at `topAt` on the screen, the child at `childAt` in it.
  void Open(TPoint topAt, TPoint childAt) {
    // The parameter is relative to the popup and the field to the screen: {10, 20} and {2, 1} make
    // ChildAt (12, 21). Blits and locks on the primary need screen coordinates, while
    // CreateWindowExA below takes the relative ones.
    TopAt = topAt, ChildAt = {topAt.X + childAt.X, topAt.Y + childAt.Y};
    Top = MakeWindow(topAt.X, topAt.Y, kTopWidth, kTopHeight);
    Child = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE, childAt.X, childAt.Y, kWidth, kHeight, Top,
                            nullptr, nullptr, nullptr);
    ASSERT_EQ(DDraw7->SetCooperativeLevel(Top, DDSCL_NORMAL), DD_OK);
    Primary = MakePrimary();
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(DDraw7->CreateClipper(0, &clipper, nullptr), DD_OK);
    Held(clipper);
    // The cooperative level names the popup but the clipper names the child, so frames are
    // confined to the child and the popup around it is left to itself.
    ASSERT_EQ(clipper->SetHWnd(0, Child), DD_OK);
    ASSERT_EQ(Primary->SetClipper(clipper), DD_OK);
  }

  // Pixel (3, 2) of frame 1 is 0x010023. A wrong value in a failed comparison thus tells which
  // frame and which place it came from.
  static std::uint32_t FrameAt(int frame, int x, int y) { return std::uint32_t(frame) << 16 | y * 16 | x; }
  IDirectDrawSurface7* Frame(int frame) {
    // Written as 32-bit pixels, so it fits the desktop's usual mode only; the test with a palette
    // primary makes its own 8-bit frame.
    IDirectDrawSurface7* surface = TDDrawTestObjects::MakePlain(kWidth, kHeight);
    DDSURFACEDESC2 desc;
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch);
      for (int x = 0; x < kWidth; ++x) row[x] = FrameAt(frame, x, y);
    }
    EXPECT_EQ(surface->Unlock(nullptr), DD_OK);
    return surface;
  }
  // `part` of the frame (child coordinates) onto its place in the child.
  HRESULT Flip(IDirectDrawSurface7* frame, RECT part = {0, 0, kWidth, kHeight}) {
    // Target and part have the same size, so nothing is stretched. With the child at (12, 21), the
    // part {4, 0, 8, 6} goes to {16, 21, 20, 27} on the primary.
    RECT target = part;
    OffsetRect(target, ChildAt.X, ChildAt.Y);
    return Primary->Blt(&target, frame, &part, DDBLT_WAIT, nullptr);
  }

  // The popup's picture as it is, and as the host was last shown it.
  std::vector<std::uint32_t> Picture() {
    TWindowPicture picture;
    EXPECT_TRUE(GetWindowPicture(Top, picture));
    // Returns a copy, so later drawing or a resize does not disturb a picture already taken.
    return {picture.Pixels, picture.Pixels + picture.Width * picture.Height};
  }
  std::vector<std::uint32_t> HostFrame() {
    const THeadlessHost::TWindowState* host = HeadlessHost().Window(HostOf(Top));
    // A missing host window gives an empty picture, which makes the caller's comparison fail
    // instead of reading through null.
    return host ? host->Pixels : std::vector<std::uint32_t>{};
  }
  int Presents() { return HeadlessHost().Window(HostOf(Top))->Presents; }
  // The primary's pixels through a lock (whose Unlock shows the primary again).
  std::vector<std::uint32_t> PrimaryPixels() {
    // Since unlocking presents, this can change what HostFrame and Presents report. The tests that
    // compare those read them first and call this afterwards.
    DDSURFACEDESC2 desc;
    EXPECT_EQ(Primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    std::vector<std::uint32_t> pixels;
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
      auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch);
      pixels.insert(pixels.end(), row, row + desc.dwWidth);
    }
    EXPECT_EQ(Primary->Unlock(nullptr), DD_OK);
    return pixels;
  }
  void WriteToPrimary(TPoint inChild, std::uint32_t value) {
    DDSURFACEDESC2 desc;
    ASSERT_EQ(Primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // Child (1, 1) with the child at (12, 21) is row 22, column 13 of the primary. Each call locks
    // and unlocks, so every write is shown on its own, before the next one.
    BYTE* bytes = static_cast<BYTE*>(desc.lpSurface) + (ChildAt.Y + inChild.Y) * desc.lPitch;
    auto* row = reinterpret_cast<std::uint32_t*>(bytes);
    row[ChildAt.X + inChild.X] = value;
    ASSERT_EQ(Primary->Unlock(nullptr), DD_OK);
  }
  // Draws into the window's picture without presenting it, so Picture changes and HostFrame does
  // not until something else presents. The rectangle is in the coordinates of the window given,
  // child or popup.
  static void FillInWindow(HWND window, RECT rect, COLORREF colour) {
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  }

  // The popup's picture when what shows of the child holds `inChild(x, y)`
  // (child coordinates) and the rest of the popup `other(x, y)`.
  template <class InChild, class Other>
  std::vector<std::uint32_t> Shows(InChild inChild, Other other) const {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < kTopHeight; ++y) {
      for (int x = 0; x < kTopWidth; ++x) {
        // Turns a popup pixel into a screen position and then a child position, because the child
        // can be cut off by the popup's edge or by the screen's. The loops handle the first, the
        // tests against 64 and 48 the second. With the popup at 58, its column 6 is screen column
        // 64 and takes its value from `other`.
        const int sx = TopAt.X + x, sy = TopAt.Y + y, cx = sx - ChildAt.X, cy = sy - ChildAt.Y;
        const bool shown = cx >= 0 && cy >= 0 && cx < kWidth && cy < kHeight && sx < 64 && sy < 48;
        pixels.push_back(shown ? inChild(cx, cy) : other(x, y));
      }
    }
    return pixels;
  }
  // The primary's pixel at child coordinates.
  std::uint32_t InChild(const std::vector<std::uint32_t>& primary, int x, int y) const {
    // 64 is the width of the primary, that is of the screen set up by the fixture. Child (3, 2)
    // with the child at (12, 21) is 23 * 64 + 15, element 1487.
    return primary[std::size_t(ChildAt.Y + y) * 64 + std::size_t(ChildAt.X + x)];
  }
  // The primary holds the frame in the child, and `other` in its first and last pixels.
  bool Holds(int frame, std::uint32_t other) {
    // Locks once and compares from that copy, so all checks see the same moment. The corners of
    // the screen lie outside the child wherever these tests put it, so `other` tells whether the
    // memory around the frame was kept.
    const std::vector<std::uint32_t> primary = PrimaryPixels();
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (InChild(primary, x, y) != FrameAt(frame, x, y)) return false;
      }
    }
    return primary.front() == other && primary.back() == other;
  }

  HWND Top = nullptr, Child = nullptr;
  TPoint TopAt, ChildAt;  // on the screen
  IDirectDrawSurface7* Primary = nullptr;
};

struct TFramePlace {
  const char* Name;
  TPoint TopAt, ChildAt;
  RECT Part;  // of the frame, in child coordinates
};

// DDrawDisplay is a fixture without parameters, so the place comes in through a second base; the
// tests below that use DDrawWindowFrames directly are not repeated for each place.
class DDrawFramePlaces : public DDrawWindowFrames, public ::testing::WithParamInterface<TFramePlace> {};

TEST_P(DDrawFramePlaces, AFrameShowsWhereTheChildIsVisibleAndStaysOnThePrimary) {
  const TFramePlace& place = GetParam();
  Open(place.TopAt, place.ChildAt);
  // Counted after Open, which may itself present, so that the one present expected below belongs
  // to the Flip.
  const int presents = Presents();
  ASSERT_EQ(Flip(Frame(1), place.Part), DD_OK);
  auto inPart = [&](int x, int y) { return PtInRect(place.Part, TPoint{x, y}); };
  const auto shown = Shows([&](int x, int y) { return inPart(x, y) ? FrameAt(1, x, y) : 0u; },
                           [](int, int) { return 0u; });
  EXPECT_EQ(Picture(), shown);
  EXPECT_EQ(HostFrame(), shown);
  EXPECT_EQ(Presents(), presents + 1);
  // The primary holds the part wherever the screen has room for it, seen or not.
  std::vector<std::uint32_t> primary(64 * 48, 0);
  // Bounded by the screen and not by the popup, which is where the primary and the window differ.
  // For the child past its parent's client area the window shows 5 x 4 pixels, yet the primary
  // must hold all 8 x 6.
  for (int y = place.Part.Top; y < place.Part.Bottom && ChildAt.Y + y < 48; ++y) {
    for (int x = place.Part.Left; x < place.Part.Right && ChildAt.X + x < 64; ++x) {
      primary[std::size_t(ChildAt.Y + y) * 64 + std::size_t(ChildAt.X + x)] = FrameAt(1, x, y);
    }
  }
  EXPECT_EQ(PrimaryPixels(), primary);
}

// The sums of both positions matter: {10, 20} and {7, 6} put the child at (17, 26), inside the
// screen but cut by the 12 x 10 popup, while {58, 40} and {1, 1} put it at (59, 41), where five of
// its eight columns are on the screen. Names become part of the test's name, so they may hold
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Places, DDrawFramePlaces,
    ::testing::Values(TFramePlace{"Uncovered", {10, 20}, {2, 1}, {0, 0, 8, 6}},
                      TFramePlace{"APartInTheMiddle", {10, 20}, {2, 1}, {2, 1, 6, 5}},
                      TFramePlace{"PastItsParentsClientArea", {10, 20}, {7, 6}, {0, 0, 8, 6}},
                      TFramePlace{"PartlyOffTheScreen", {58, 40}, {1, 1}, {0, 0, 8, 6}}),
    [](const ::testing::TestParamInfo<TFramePlace>& info) { return std::string(info.param.Name); });

// Tells apart what happens to window drawing inside and outside the child. A flip that covers only
// the right half must still bring the primary back in the left half, so the red goes, while the
// blue row lies outside the clipper's window and has to stay. Until that flip the host keeps
// showing frame 1.
TEST_F(DDrawWindowFrames, DrawingIntoTheWindowBetweenFlipsIsShownOverAsBefore) {
  Open({10, 20}, {2, 1});
  IDirectDrawSurface7* second = Frame(2);
  ASSERT_EQ(Flip(Frame(1)), DD_OK);
  const auto first = Shows([](int x, int y) { return FrameAt(1, x, y); }, [](int, int) { return 0u; });
  // Red over the child's top left, blue along the popup's top row (outside the child): not presented yet.
  FillInWindow(Child, {0, 0, 4, 3}, RGB(255, 0, 0));
  FillInWindow(Top, {0, 0, kTopWidth, 1}, RGB(0, 0, 255));
  auto blueRow = [](int, int y) { return y == 0 ? 0x0000FFu : 0u; };
  EXPECT_EQ(Picture(), Shows([](int x, int y) { return x < 4 && y < 3 ? 0xFF0000u : FrameAt(1, x, y); }, blueRow));
  EXPECT_EQ(HostFrame(), first);

  // The next frame covers the right half: the left half shows the primary again, red gone.
  ASSERT_EQ(Flip(second, {4, 0, 8, 6}), DD_OK);
  const auto now = Shows([](int x, int y) { return FrameAt(x < 4 ? 1 : 2, x, y); }, blueRow);
  EXPECT_EQ(Picture(), now);
  EXPECT_EQ(HostFrame(), now);
  const std::vector<std::uint32_t> primary = PrimaryPixels();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(InChild(primary, x, y), FrameAt(x < 4 ? 1 : 2, x, y)) << x << "," << y;
  }
}

// The opposite of drawing into the window: a pixel written to the primary belongs to it and
// outlives a later flip elsewhere. The second frame covers columns 0 to 3, so it replaces (1, 1)
// and leaves (5, 2).
TEST_F(DDrawWindowFrames, DrawingIntoThePrimaryBetweenFlipsShowsUntilAFrameCoversIt) {
  Open({10, 20}, {2, 1});
  IDirectDrawSurface7* second = Frame(2);
  ASSERT_EQ(Flip(Frame(1)), DD_OK);
  WriteToPrimary({1, 1}, 0xABCDEF);
  WriteToPrimary({5, 2}, 0x123456);
  auto written = [](int x, int y, int frame) {
    if (x == 1 && y == 1) return 0xABCDEFu;
    return x == 5 && y == 2 ? 0x123456u : FrameAt(frame, x, y);
  };
  const auto zero = [](int, int) { return 0u; };
  EXPECT_EQ(HostFrame(), Shows([&](int x, int y) { return written(x, y, 1); }, zero));

  ASSERT_EQ(Flip(second, {0, 0, 4, 6}), DD_OK);  // over (1, 1), not (5, 2)
  const auto now = Shows([&](int x, int y) { return x < 4 ? FrameAt(2, x, y) : written(x, y, 1); }, zero);
  EXPECT_EQ(Picture(), now);
  EXPECT_EQ(HostFrame(), now);
}

TEST_F(DDrawWindowFrames, GammaAndPalettesColourWhatTheWindowShows) {
  Open({10, 20}, {2, 1});
  IDirectDrawGammaControl* gamma = nullptr;
  ASSERT_EQ(Primary->QueryInterface(IID_IDirectDrawGammaControl, reinterpret_cast<void**>(&gamma)), DD_OK);
  Held(gamma);
  DDGAMMARAMP ramp;
  ASSERT_EQ(gamma->GetGammaRamp(0, &ramp), DD_OK);
  for (int i = 0; i < 256; ++i) ramp.red[i] = WORD((255 - i) << 8);
  ASSERT_EQ(gamma->SetGammaRamp(0, &ramp), DD_OK);
  ASSERT_EQ(Flip(Frame(1)), DD_OK);
  const auto zero = [](int, int) { return 0u; };
  // Flipping all bits of an 8-bit red equals 255 minus it: frame 1 has red 0x01, shown as 0xFE.
  // The popup outside the child stays 0, whereas on the full screen the same ramp turned black to
  // 0xFF0000, so in a window the ramp colours just what comes from the primary.
  const auto inverted = Shows([](int x, int y) { return FrameAt(1, x, y) ^ 0xFF0000u; }, zero);
  EXPECT_EQ(Picture(), inverted);
  EXPECT_EQ(HostFrame(), inverted);
  EXPECT_EQ(InChild(PrimaryPixels(), 3, 2), FrameAt(1, 3, 2));  // the primary holds the frame itself
}

TEST_F(DDrawWindowFrames, APalettePrimaryShowsItsColoursAndTheirChanges) {
  // Must come before Open, which makes the primary in the mode then current; that is what gives it
  // 8 bits. The frame surface made later names no format either, and the check on its bit count
  // confirms that it took the same one.
  Hooks->ChangeMode(64, 48, 8);
  Open({10, 20}, {2, 1});
  std::vector<PALETTEENTRY> entries(256);
  // Red rises and green falls with the index, so index 0x11 shows as 0x11EE40 and no two indices
  // share a colour.
  for (int i = 0; i < 256; ++i) entries[i] = {BYTE(i), BYTE(255 - i), 0x40, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DDraw7->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries.data(), &palette, nullptr), DD_OK);
  Held(palette);
  ASSERT_EQ(Primary->SetPalette(palette), DD_OK);
  IDirectDrawSurface7* frame = TDDrawTestObjects::MakePlain(kWidth, kHeight);
  DDSURFACEDESC2 desc;
  ASSERT_EQ(frame->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  ASSERT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 8u);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) static_cast<BYTE*>(desc.lpSurface)[y * desc.lPitch + x] = BYTE(y * 16 + x);
  }
  ASSERT_EQ(frame->Unlock(nullptr), DD_OK);

  ASSERT_EQ(Flip(frame), DD_OK);
  auto colour = [](int index) { return std::uint32_t(index) << 16 | std::uint32_t(255 - index) << 8 | 0x40; };
  // Outside the child the popup keeps its own (black) picture.
  EXPECT_EQ(HostFrame(), Shows([&](int x, int y) { return colour(y * 16 + x); }, [](int, int) { return 0u; }));
  PALETTEENTRY white{0xFF, 0xFF, 0xFF, 0};
  ASSERT_EQ(palette->SetEntries(0, 0x11, 1, &white), DD_OK);
  // Child (1, 1) is popup (3, 2), element 2 * 12 + 3 = 27 of the popup's picture, and it holds
  // index 1 * 16 + 1 = 0x11. The picture is read with no flip after SetEntries, so the palette
  // change must have presented it.
  EXPECT_EQ(HostFrame()[std::size_t(1 + 1) * kTopWidth + 2 + 1], 0xFFFFFFu);  // index 0x11 at child (1, 1)
}

TEST_F(DDrawWindowFrames, ThePrimaryKeepsItsFrameWhenThePictureChangesOrGoes) {
  Open({10, 20}, {2, 1});
  ASSERT_EQ(Flip(Frame(1)), DD_OK);
  // The popup gets wider, so its picture no longer has the size it had when the frame was flipped.
  // The primary must still give the frame back, with zeros around it.
  ASSERT_TRUE(SetWindowPos(Top, nullptr, 0, 0, kTopWidth + 2, kTopHeight, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_TRUE(Holds(1, 0)) << "after a resize";

  // Restored memory is undefined: the frame drawn before it was lost does not come back.
  ASSERT_EQ(Flip(Frame(2)), DD_OK);
  Hooks->LoseSurfaces();
  ASSERT_EQ(Primary->Restore(), DD_OK);
  // Green goes into the window after the primary was restored. Neither it nor frame 2 may turn up
  // in the primary, where each pixel must hold the fill pattern of restored memory.
  FillInWindow(Child, {0, 0, kWidth, kHeight}, RGB(0, 255, 0));
  const std::vector<std::uint32_t> restored = PrimaryPixels();
  EXPECT_EQ(std::count(restored.begin(), restored.end(), 0xA5A5A5A5u), std::ptrdiff_t(restored.size()));

  ASSERT_EQ(Flip(Frame(3)), DD_OK);
  // Nothing is left to show the frame in, so it has to come from the primary's own memory. The
  // surroundings are now the restored pattern instead of 0, hence the second argument below.
  DestroyWindow(Top);
  EXPECT_TRUE(Holds(3, 0xA5A5A5A5u)) << "after the window went";
}

// Frames one over the other at one place: the last one stays on the primary
// when the window is drawn on or resized after them.
TEST_F(DDrawWindowFrames, TheLastOfSeveralFramesStaysOnThePrimaryWhenThePictureChanges) {
  Open({10, 20}, {2, 1});
  // Fails if the primary is given back an earlier frame, or the green drawn over the child, once
  // the window's picture changes. The second round ends in a resize instead of a drawing, with new
  // frame numbers so that leftovers of the first round would be seen.
  for (int frame = 1; frame <= 3; ++frame) ASSERT_EQ(Flip(Frame(frame)), DD_OK);
  FillInWindow(Child, {0, 0, kWidth, kHeight}, RGB(0, 255, 0));
  EXPECT_TRUE(Holds(3, 0)) << "after drawing into the window";

  for (int frame = 4; frame <= 6; ++frame) ASSERT_EQ(Flip(Frame(frame)), DD_OK);
  ASSERT_TRUE(SetWindowPos(Top, nullptr, 0, 0, kTopWidth + 2, kTopHeight, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_TRUE(Holds(6, 0)) << "after a resize";
}

// ---------------------------------------------------------------------------
// The vertical blank and losing the screen.

TEST_F(DDrawDisplay, VerticalBlankWaitsForTheNextSixtiethOfASecond) {
  UseVirtualClock(0);
  struct TStep {
    // A blank comes each 16.67 ms and the clock shows whole milliseconds, rounded up: after 0 the
    // next is at 17, after 17 at 34. 100 and 1000 fall exactly on a blank, and the wait must still
    // go on to the following one, 117 and 1017.
    std::uint64_t From, To;
  } steps[] = {{0, 17}, {17, 34}, {100, 117}, {1000, 1017}};
  for (const TStep& s : steps) {
    // The difference is unsigned, so a step may not start before the previous one ended; keep the
    // rows rising when adding one.
    AdvanceClock(s.From - ClockMilliseconds());
    EXPECT_EQ(DDraw7->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    EXPECT_EQ(ClockMilliseconds(), s.To) << "from " << s.From;
  }
  // A flag DirectDraw defines but this does not offer is told apart from a value that is no flag
  // at all.
  EXPECT_EQ(DDraw7->WaitForVerticalBlank(DDWAITVB_BLOCKBEGINEVENT, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(DDraw7->WaitForVerticalBlank(0x80, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DDrawDisplay, LosingTheDesktopsFocusLosesSurfacesWhileExclusive) {
  HWND window = Exclusive();
  IDirectDrawSurface7* video = MakePlain(DDSCAPS_VIDEOMEMORY);
  EXPECT_EQ(video->IsLost(), DD_OK);
  THostEvent deactivate;
  deactivate.Kind = THostEvent::Deactivate;
  deactivate.Window = HostOf(window);
  // Injecting only queues the event. The surfaces are lost when Pump delivers it, so the order of
  // these two lines matters to the check after them.
  HeadlessHost().Inject(deactivate);
  Pump();
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);

  // Normal cooperative level: the focus going changes nothing.
  THostEvent activate = deactivate;
  // The focus must come back first, so that the surface is restored while the program has the
  // screen again. The second loss of focus then starts from a surface known to be intact, and only
  // the cooperative level differs from the first.
  activate.Kind = THostEvent::Activate;
  HeadlessHost().Inject(activate);
  Pump();
  ASSERT_EQ(video->Restore(), DD_OK);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  HeadlessHost().Inject(deactivate);
  Pump();
  EXPECT_EQ(video->IsLost(), DD_OK);
}

TEST_F(DDrawDisplay, HooksSimulateAnApplicationSwitchAndAnExternalModeChange) {
  HWND window = MakeWindow(0, 0, 8, 8);
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  IDirectDrawSurface7* video = MakePlain(DDSCAPS_VIDEOMEMORY);
  Hooks->SwitchApplication();
  EXPECT_EQ(video->IsLost(), DD_OK);  // nobody holds the screen
  ASSERT_EQ(DDraw7->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  // The same hook call as above, now with the screen held exclusively, so the two results differ
  // by the cooperative level alone.
  Hooks->SwitchApplication();
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  ASSERT_EQ(video->Restore(), DD_OK);

  // Loses video surfaces as SetDisplayMode does, though the program did not ask for it. Reset then
  // has to undo the simulated mode, so the host's own 64 x 48 at 32 bits is reported again.
  Hooks->ChangeMode(8, 4, 16);
  EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(CurrentMode(), TMode(8, 4, 16));
  Hooks->Reset();
  EXPECT_EQ(CurrentMode(), TMode(64, 48, 32));
}

}  // namespace
