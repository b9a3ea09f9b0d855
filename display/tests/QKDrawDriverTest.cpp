// The display drivers: where a windowed flip puts the picture, resizing the
// back surface, full-screen flipping, palettes and Direct3D on the back
// surface.

#include "display/QKDrawDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/tests/QKDrawFixture.h"
#include "platform/win32/WinGDI.h"

namespace {

using TLog = std::vector<std::string>;

// Each pixel of the surface gets a colour of its own place: x in the bits
// from 10 up, y below.
void PaintPlaces(TDirectDrawSurface* surface) {
  DDSURFACEDESC desc;
  ASSERT_TRUE(surface->Lock(nullptr, desc));
  ASSERT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 32u);
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(desc.lpSurface) + y * desc.lPitch);
    for (DWORD x = 0; x < desc.dwWidth; ++x) row[x] = x << 10 | y;
  }
  surface->UnLock();
}
constexpr std::uint32_t Place(int x, int y) { return std::uint32_t(x) << 10 | std::uint32_t(y); }

class QKDrawDriverTest : public QKDrawFixture {};

// A 300 x 200 control: the surface's pixel at (x, y) shows at control
// point (x + dx, y + dy); stretching maps the surface onto the control.
TEST_F(QKDrawDriverTest, AWindowedFlipPlacesTheSurfaceInTheControl) {
  struct TCase {
    const char* Name;
    TQKDrawOptions Options;
    std::int32_t SurfaceWidth, SurfaceHeight;
    std::vector<std::array<int, 4>> Points;  // control x, y and the surface pixel it shows
  } cases[] = {
      {"centred larger", {doCenter}, 640, 480, {{0, 0, 170, 140}, {299, 199, 469, 339}}},
      {"centred smaller", {doCenter}, 100, 50, {{100, 75, 0, 0}, {199, 124, 99, 49}}},
      {"at the origin", {}, 640, 480, {{0, 0, 0, 0}, {299, 199, 299, 199}}},
      {"stretched", {doStretch}, 150, 100, {{0, 0, 0, 0}, {299, 199, 149, 99}, {100, 50, 50, 25}}},
      {"stretching wins", {doStretch, doCenter}, 150, 100, {{0, 0, 0, 0}, {299, 199, 149, 99}}},
  };
  Draw->SetBounds(0, 0, 300, 200);
  Draw->SetAutoSize(false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Options);
    Draw->SetSize(c.SurfaceWidth, c.SurfaceHeight);
    Draw->Initialize();
    ASSERT_EQ(Draw->Surface()->GetWidth(), c.SurfaceWidth);
    PaintPlaces(Draw->Surface());
    Draw->Flip();
    for (const auto& [x, y, sx, sy] : c.Points) EXPECT_EQ(Shown(x, y), Place(sx, sy)) << x << "," << y;
  }
  // A centred 100 x 50 surface leaves the control's corner alone.
  Draw->SetOptions({doCenter});
  Draw->SetSize(100, 50);
  Draw->Initialize();
  Draw->Surface()->Fill(0x777777);
  Draw->Flip();
  EXPECT_EQ(Shown(99, 74), 0u);
  EXPECT_EQ(Shown(100, 75), 0x777777u);
  // The picture stays inside the control: the form beside it is untouched.
  Draw->SetOptions({});
  Draw->SetSize(640, 480);
  Draw->Initialize();
  Draw->Surface()->Fill(0x777777);
  Draw->Flip();
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(Form->Handle(), picture));
  EXPECT_NE(picture.Pixels[10 * picture.Width + 310] & 0xFFFFFF, 0x777777u);
}

TEST_F(QKDrawDriverTest, TheBlankWaitComesBeforeTheBlitButNotWhenPainting) {
  UseVirtualClock(0);
  Draw->SetOptions({doWaitVBlank});
  Draw->Initialize();
  Draw->Flip();
  EXPECT_EQ(ClockMilliseconds(), 17u);
  Draw->Repaint();  // paints through Flip without the wait
  EXPECT_EQ(ClockMilliseconds(), 17u);
  EXPECT_TRUE(Draw->NowOptions().Contains(doWaitVBlank));
}

TEST_F(QKDrawDriverTest, ResizingAWindowedDisplayRemakesTheBackSurface) {
  TDrawListener* a = Listen("A");
  Draw->Initialize();
  TakeLog();
  Draw->SetBounds(0, 0, 200, 100);  // AutoSize follows the control
  EXPECT_EQ(TakeLog(), (TLog{"A:qkntFinalizeSurface", "OnFinalizeSurface", "A:qkntInitializeSurface",
                             "OnInitializeSurface", "A:qkntSetSurfaceSize"}));
  EXPECT_EQ(Draw->Surface()->GetWidth(), 200);
  EXPECT_EQ(Draw->Surface()->GetHeight(), 100);

  Draw->SetSize(0, 0);
  EXPECT_EQ(Draw->Surface()->GetWidth(), 1);
  EXPECT_EQ(Draw->Surface()->GetHeight(), 1);
  EXPECT_EQ(Draw->SurfaceWidth(), 1);
  TakeLog();
  Draw->SetSize(1, 1);  // the same size: nothing
  EXPECT_TRUE(TakeLog().empty());

  // A listener registering during a resize gets no restore notice.
  a->Action = [this](TCustomQKDraw*, TQKDrawNotifyType type) {
    if (type == qkntFinalizeSurface && Listeners.size() == 1) Listen("L");
  };
  Draw->SetSize(30, 20);
  TLog log = TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "L:qkntRestore"), 0);

  // The size stays for the next initialisation.
  Draw->Finalize();
  EXPECT_EQ(Draw->SurfaceWidth(), 30);
  Draw->SetAutoSize(false);
  Draw->Initialize();
  EXPECT_EQ(Draw->Surface()->GetWidth(), 30);
}

TEST_F(QKDrawDriverTest, AFullScreenDisplayFlipsOnlyWhileItsFormIsActive) {
  Draw->Display()->SetBitCount(32);
  Draw->SetOptions({doFullScreen, doFlip});
  Draw->Initialize();
  ASSERT_TRUE(Draw->CanDraw());
  ASSERT_NE(HostState(), nullptr);
  Draw->Surface()->Fill(0x00FF00);
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0x00FF00u);

  TForm* other = New<TForm>(Application, CreateNew);
  other->SetBounds(0, 0, 50, 50);
  other->Show();
  Application->ProcessMessages();
  ASSERT_EQ(Screen->ActiveForm(), other);
  // The deactivated form gave the screen back: the desktop's buffer shows.
  EXPECT_EQ(HostState()->Pixels.at(0), 0u);
  EXPECT_EQ(Draw->Surface()->GetPixel(0, 0), 0x00FF00u);
  Draw->Surface()->Fill(0x0000FF);
  Draw->Primary()->SetQKResult(DDERR_GENERIC);
  Draw->Flip();
  EXPECT_EQ(Draw->Primary()->QKResult(), DD_OK);
  EXPECT_EQ(HostState()->Pixels.at(0), 0u);
  EXPECT_EQ(Draw->Surface()->GetPixel(0, 0), 0x0000FFu);  // nothing was swapped

  Form->SetFocus();
  Application->ProcessMessages();
  Draw->Flip();
  EXPECT_EQ(HostState()->Pixels.at(0), 0x0000FFu);
  // The full-screen display keeps its size.
  TakeLog();
  Draw->SetSize(100, 100);
  EXPECT_EQ(Draw->SurfaceWidth(), 640);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(QKDrawDriverTest, PaletteEntriesKeepTheSystemsTwentyUnlessAll256MayBeSet) {
  TRGBQuads table;
  for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 7};
  TPaletteEntries system{};
  HDC dc = GetDC(nullptr);
  GetSystemPaletteEntries(dc, 0, 256, system.data());
  ReleaseDC(nullptr, dc);
  for (bool allow256 : {false, true}) {
    const TPaletteEntries entries = MakePaletteEntries(table, allow256);
    for (int i = 0; i < 256; ++i) {
      const bool systemEntry = !allow256 && (i < 10 || i >= 246);
      const PALETTEENTRY want = systemEntry ? system[i] : PALETTEENTRY{BYTE(i / 2), BYTE(255 - i), BYTE(i), 0};
      EXPECT_EQ(entries[i].peRed, want.peRed) << i;
      EXPECT_EQ(entries[i].peGreen, want.peGreen) << i;
      EXPECT_EQ(entries[i].peBlue, want.peBlue) << i;
      EXPECT_EQ(entries[i].peFlags, 0x40) << i;
    }
  }
}

TEST_F(QKDrawDriverTest, ABackSurfaceThatDoesNotFitVideoMemoryGoesToSystemMemory) {
  FHooks->SetVideoMemory(1024 * 768 * 4 + 4096);  // the primary alone fits
  Draw->Initialize();
  EXPECT_TRUE(Draw->NowOptions().Contains(doSystemMemory));
  EXPECT_TRUE(Draw->Surface()->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  Draw->Surface()->Fill(0x445566);
  Draw->Flip();
  EXPECT_EQ(Shown(10, 10), 0x445566u);
  FHooks->Reset();
  Draw->Initialize();
  EXPECT_FALSE(Draw->NowOptions().Contains(doSystemMemory));
}

// Direct3D on the back surface: the options in effect say what was obtained.
TEST_F(QKDrawDriverTest, Direct3DIsSetUpOnTheBackSurfaceAndReleasedWithIt) {
  struct TCase {
    const char* Name;
    TQKDrawOptions Options, Obtained;
  } cases[] = {
      {"DirectX 7", {do3D, doDirectX7Mode, doHardware, doZBuffer}, {do3D, doDirectX7Mode, doHardware, doZBuffer}},
      {"DirectX 6", {do3D, doRetainedMode, doZBuffer}, {do3D, doRetainedMode, doZBuffer}},
      {"system memory", {do3D, doSystemMemory, doHardware}, {do3D, doSystemMemory}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Draw->SetOptions(c.Options);
    Draw->Initialize();
    EXPECT_EQ(Draw->NowOptions().ToBits(), (c.Obtained + TQKDrawOptions{}).ToBits());
    const bool dx7 = c.Options.Contains(doDirectX7Mode);
    EXPECT_EQ(Draw->D3DDevice7() != nullptr, dx7);
    EXPECT_EQ(Draw->D3DDevice3() != nullptr, !dx7);
    EXPECT_EQ(Draw->ZBuffer() != nullptr, c.Options.Contains(doZBuffer));
    EXPECT_EQ(Draw->Viewport() != nullptr, c.Options.Contains(doRetainedMode));
    Draw->Render();
    Draw->Finalize();
    EXPECT_EQ(Draw->D3D(), nullptr);
    EXPECT_EQ(Draw->D3DRM(), nullptr);
    EXPECT_TRUE(ComLiveObjects().empty());
  }
}

TEST_F(QKDrawDriverTest, ARecreatedWindowGetsTheClipperAndTheLevelAgain) {
  Draw->Initialize();
  Draw->RecreateWnd();
  Draw->Surface()->Fill(0x336699);
  Draw->Flip();
  EXPECT_EQ(Shown(1, 1), 0x336699u);
}

}  // namespace
