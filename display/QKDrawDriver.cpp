/*
 * Builds and tears down the DirectDraw objects of a display control, which holds them in its own
 * fields while the drivers here fill, use and clear them. The constructor opens DirectDraw,
 * Initialize makes the primary surface, palette, clipper and back surface, and Initialize3D adds
 * Direct3D when asked for. The windowed driver copies an off-screen surface to the control's place
 * on the screen; the full-screen one flips a chain of two surfaces. FOptions holds what was asked
 * for, and FNowOptions is corrected to what was really obtained.
 */
#include "display/QKDrawDriver.h"

#include <algorithm>

#include "foundation/QKConsts.h"
#include "platform/win32/WinGDI.h"

namespace {

// D3DPAL_READONLY: Direct3D leaves the entry alone.
constexpr BYTE kPaletteReadOnly = 0x40;
// Windows keeps its static colours in the first ten and last ten entries of the system palette.
constexpr int kSystemEntries = 10;

DDSURFACEDESC WindowedPrimaryDesc() {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  return desc;
}

DDSURFACEDESC FlippingPrimaryDesc(bool with3D) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | (with3D ? DDSCAPS_3DDEVICE : 0);
  return desc;
}

}  // namespace

TPaletteEntries MakePaletteEntries(const TRGBQuads& table, bool allow256) {
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(table, entries);
  if (!allow256) {
    TPaletteEntries system{};
    HDC dc = GetDC(nullptr);
    GetSystemPaletteEntries(dc, 0, 256, system.data());
    ReleaseDC(nullptr, dc);
    // Entries 0 to 9 and 246 to 255 take the system's colours, so the table's own colours there
    // are not shown; 10 to 245 remain the table's.
    std::copy_n(system.begin(), kSystemEntries, entries.begin());
    std::copy_n(system.end() - kSystemEntries, kSystemEntries, entries.end() - kSystemEntries);
  }
  // Comes after the copying, because the copied system entries bring flags of their own.
  for (PALETTEENTRY& entry : entries) entry.peFlags = kPaletteReadOnly;
  return entries;
}

// TQKDrawDriver

TQKDrawDriver::TQKDrawDriver(TCustomQKDraw* draw) : FDraw(draw) {
  const TQKDrawOptions options = draw->FOptions;
  // Only a full-screen hardware display outside system memory opens the control's chosen driver;
  // in other cases DirectDraw gets nil, the primary display.
  const bool hardwareDriver = options.Contains(doFullScreen) && options.Contains(doHardware) &&
                              !options.Contains(doSystemMemory);
  if (hardwareDriver && options.Contains(do3D)) {
    TDirect3DFlags flags;
    if (options.Contains(doSelectDriver)) flags += TDirect3DFlags{d3dSelectDriver};
    if (!draw->Display()->FixedBitCount()) flags += TDirect3DFlags{d3dBitCountMayChange};
    if (options.Contains(doHardware)) flags += TDirect3DFlags{d3dHardware};
    if (options.Contains(doRetainedMode)) flags += TDirect3DFlags{d3dRetainedMode};
    if (options.Contains(doZBuffer)) flags += TDirect3DFlags{d3dZBuffer};
    std::int32_t bitCount = draw->Display()->BitCount();
    const GUID* driver = draw->Driver();
    GUID storage{};
    SelectDriver3D(flags, bitCount, driver, storage);
    // What the selection leaves in driver and bitCount becomes the control's setting before
    // DirectDraw is opened below. SetDriver keeps its own copy of the GUID, so the local storage
    // may go.
    draw->SetDriver(driver);
    draw->Display()->SetBitCount(bitCount);
  }
  draw->FDDraw = New<TDirectDraw>(hardwareDriver ? draw->Driver() : nullptr, options.Contains(doDirectX7Mode));
}

void TQKDrawDriver::BeforeDestruction() {
  // The surfaces, palette and clipper were made from the DirectDraw object, so they have to go
  // before it.
  Finalize();
  FreeAndNil(FDraw->FDDraw);
  inherited::BeforeDestruction();
}

// Releases dependants before what they rest on: viewport and frames, then devices, then the
// Direct3D interfaces, then the surfaces. The z-buffer goes while the back surface still exists,
// since FreeZBuffer is given both. The DirectDraw object itself stays until BeforeDestruction.
void TQKDrawDriver::Finalize() {
  TDirect3DObjects& d3d = FDraw->FD3D;
  d3d.Viewport.Reset();
  d3d.Camera.Reset();
  d3d.Scene.Reset();
  d3d.D3DRMDevice3.Reset();
  d3d.D3DRMDevice2.Reset();
  d3d.D3DRMDevice.Reset();
  FDraw->FD3DDevice7.Reset();
  d3d.D3DDevice3.Reset();
  d3d.D3DDevice2.Reset();
  d3d.D3DDevice.Reset();
  FDraw->FD3D7.Reset();
  d3d.D3D3.Reset();
  d3d.D3D2.Reset();
  d3d.D3D.Reset();
  FreeZBuffer(FDraw->FSurface, FDraw->FZBuffer);
  FreeAndNil(FDraw->FClipper);
  FreeAndNil(FDraw->FPalette);
  FreeAndNil(FDraw->FSurface);
  FreeAndNil(FDraw->FPrimary);
  d3d.D3DRM3.Reset();
  d3d.D3DRM2.Reset();
  d3d.D3DRM.Reset();
}

bool TQKDrawDriver::SetSize(std::int32_t, std::int32_t) { return false; }

bool TQKDrawDriver::RestoreSurfaces() {
  TDirectDrawSurface* primary = FDraw->FPrimary;
  TDirectDrawSurface* back = FDraw->FSurface;
  // The back surface is tried only once the primary is restored. Restoring brings back the memory
  // but not the picture, hence the fills that follow.
  if (!primary || !back || !primary->Restore() || !back->Restore()) return false;
  primary->Fill(0);
  back->Fill(0);
  return true;
}

// The flags go in as wishes, and FNowOptions is rebuilt from what they hold after the set-up.
// Retained mode is read from FNowOptions, so once dropped it is not asked for again when the back
// surface is remade; hardware and z-buffer are asked for afresh from FOptions. doSelectDriver is
// taken out and not put back.
void TQKDrawDriver::Initialize3D() {
  const TQKDrawOptions options = FDraw->FOptions;
  TQKDrawOptions& now = FDraw->FNowOptions;
  TDirect3DFlags flags;
  if (options.Contains(doHardware)) flags += TDirect3DFlags{d3dHardware};
  if (now.Contains(doRetainedMode)) flags += TDirect3DFlags{d3dRetainedMode};
  if (options.Contains(doSelectDriver)) flags += TDirect3DFlags{d3dSelectDriver};
  if (options.Contains(doZBuffer)) flags += TDirect3DFlags{d3dZBuffer};
  if (options.Contains(doDirectX7Mode)) {
    Init3DDirectX7(FDraw->FSurface, FDraw->FZBuffer, FDraw->FD3D7, flags, FDraw->FD3DDevice7);
  } else {
    Init3DDirectX6(FDraw->FSurface, FDraw->FZBuffer, FDraw->FD3D, flags);
  }
  now -= TQKDrawOptions{doRetainedMode, doHardware, doSelectDriver, doZBuffer};
  if (flags.Contains(d3dHardware)) now += TQKDrawOptions{doHardware};
  if (flags.Contains(d3dRetainedMode)) now += TQKDrawOptions{doRetainedMode};
  if (flags.Contains(d3dZBuffer)) now += TQKDrawOptions{doZBuffer};
}

void TQKDrawDriver::MakePrimary(const DDSURFACEDESC& desc) {
  // Stored in the control before the surface is created, so Finalize can free it if creation
  // fails.
  FDraw->FPrimary = New<TDirectDrawSurface>(FDraw->FDDraw);
  if (!FDraw->FPrimary->CreateSurface(desc)) throw EQKDrawError(SCannotMade, {SDirectDrawPrimarySurface});
  // Only an empty wrapper so far; each driver's Initialize gives it a DirectDraw surface.
  FDraw->FSurface = New<TDirectDrawSurface>(FDraw->FDDraw);
}

// A palette that cannot be made is not reported: the display runs without.
void TQKDrawDriver::MakePalette(DWORD caps, const TPaletteEntries& entries) {
  FDraw->FPalette = New<TDirectDrawPalette>(FDraw->FDDraw);
  FDraw->FPalette->CreatePalette(caps, entries.data());
  FDraw->FPrimary->SetPalette(FDraw->FPalette);
}

// TQKDrawDriverBlt

void TQKDrawDriverBlt::Initialize() {
  TCustomQKDraw* draw = Draw();
  MakePrimary(WindowedPrimaryDesc());
  // The clipper follows the control's window, which keeps copies to the primary surface from
  // painting over other windows.
  draw->FClipper = New<TDirectDrawClipper>(draw->FDDraw);
  draw->FClipper->SetWindowHandle(draw->Handle());
  draw->FPrimary->SetClipper(draw->FClipper);
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(draw->FColorTable, entries);
  const bool allow256 = draw->FNowOptions.Contains(doAllowPalette256);
  MakePalette(DDPCAPS_8BIT | DDPCAPS_INITIALIZE | (allow256 ? DDPCAPS_ALLOW256 : 0), entries);
  MakeBackSurface();
}

void TQKDrawDriverBlt::MakeBackSurface() {
  TCustomQKDraw* draw = Draw();
  TDirectDrawSurface* surface = draw->FSurface;
  // The wrapper object stays and only the DirectDraw surface inside it changes, so pointers
  // obtained from Surface() outlive a change of size.
  surface->SetIDDSurface(nullptr);
  draw->FNowOptions -= TQKDrawOptions{doSystemMemory};
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = DWORD(std::max(draw->FSurfaceWidth, 1));
  desc.dwHeight = DWORD(std::max(draw->FSurfaceHeight, 1));
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  if (draw->FOptions.Contains(doSystemMemory)) desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  if (draw->FNowOptions.Contains(do3D)) desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
  // A surface that cannot be made as asked, for instance for lack of video memory, is tried once
  // more in system memory; only the second failure raises.
  if (!surface->CreateSurface(desc)) {
    desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    if (!surface->CreateSurface(desc)) throw EQKDrawError(SCannotMade, {SDirectDrawSurface});
  }
  // Records where the surface ended up, whatever was asked for.
  if (!(surface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) draw->FNowOptions += TQKDrawOptions{doSystemMemory};
  surface->SetPalette(draw->FPalette);
  surface->Fill(0);
  if (draw->FNowOptions.Contains(do3D)) Initialize3D();
}

// Centring divides toward zero, so a surface larger than the control moves
// left and up; stretching covers the whole control and wins over centring.
TRect TQKDrawDriverBlt::FlipTarget() {
  TCustomQKDraw* draw = Draw();
  // The primary surface covers the whole screen, so the target is in screen coordinates.
  const TPoint origin = draw->ClientOrigin();
  if (draw->FNowOptions.Contains(doStretch)) return Bounds(origin.X, origin.Y, draw->Width(), draw->Height());
  const std::int32_t width = draw->FSurface->GetWidth(), height = draw->FSurface->GetHeight();
  TRect target = Bounds(origin.X, origin.Y, width, height);
  // A control 101 wide with a surface 640 wide gives -539 / 2, which is -269.
  if (draw->FNowOptions.Contains(doCenter)) OffsetRect(target, (draw->Width() - width) / 2, (draw->Height() - height) / 2);
  return target;
}

void TQKDrawDriverBlt::Flip() {
  TCustomQKDraw* draw = Draw();
  const TRect target = FlipTarget();
  if (draw->FNowOptions.Contains(doWaitVBlank)) {
    // Copying at the start of the vertical blank reduces tearing. The result is only recorded; the
    // copy goes ahead either way.
    draw->FDDraw->SetQKResult(draw->FDDraw->GetIDraw()->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr));
  }
  const TRect source = draw->FSurface->GetClientRect();
  draw->FPrimary->Blt(&target, &source, DDBLT_WAIT, nullptr, draw->FSurface);
}

bool TQKDrawDriverBlt::SetSize(std::int32_t width, std::int32_t height) {
  TCustomQKDraw* draw = Draw();
  // Stored first because MakeBackSurface takes its size from these fields.
  draw->FSurfaceWidth = std::max(width, 1);
  draw->FSurfaceHeight = std::max(height, 1);
  // Raised for the whole exchange and lowered on both ways out, so the count stays balanced when a
  // listener or MakeBackSurface raises.
  ++draw->FRestoreHold;
  try {
    // The notice comes before the event here, the reverse of finalising.
    draw->CallNotifyEvents(qkntFinalizeSurface);
    if (draw->FCalledDoInitializeSurface) {
      // Cleared before the event, so a handler that raises is not called a second time for the
      // same surface. After the remake the flag is set before DoInitializeSurface, so a handler
      // that fails halfway still gets its finalising event.
      draw->FCalledDoInitializeSurface = false;
      draw->DoFinalizeSurface();
    }
    MakeBackSurface();
    draw->CallNotifyEvents(qkntInitializeSurface);
    draw->FCalledDoInitializeSurface = true;
    draw->DoInitializeSurface();
  } catch (...) {
    --draw->FRestoreHold;
    throw;
  }
  --draw->FRestoreHold;
  return true;
}

// TQKDrawDriverFlip

void TQKDrawDriverFlip::Initialize() {
  TCustomQKDraw* draw = Draw();
  TQKDrawOptions& now = draw->FNowOptions;
  MakePrimary(FlippingPrimaryDesc(now.Contains(do3D)));
  DDSCAPS caps{};
  caps.dwCaps = DDSCAPS_BACKBUFFER;
  TComPtr<IDirectDrawSurface> back;
  // The back buffer is not created here: it came with the primary surface as part of the flip
  // chain and is only looked up.
  if (draw->FPrimary->GetISurface()->GetAttachedSurface(&caps, back.Put()) == DD_OK) {
    draw->FSurface->SetIDDSurface(back.Get());
  }
  now -= TQKDrawOptions{doSystemMemory};
  if (draw->FSurface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) now += TQKDrawOptions{doSystemMemory};
  draw->FClipper = New<TDirectDrawClipper>(draw->FDDraw);
  const bool allow256 = now.Contains(doAllowPalette256);
  MakePalette(DDPCAPS_8BIT | (allow256 ? DDPCAPS_ALLOW256 : 0), MakePaletteEntries(draw->FColorTable, allow256));
  // MakePalette sets the palette on the primary surface only, so the back buffer needs it
  // separately.
  draw->FSurface->SetPalette(draw->FPalette);
  if (now.Contains(do3D)) Initialize3D();
}

void TQKDrawDriverFlip::Flip() {
  TCustomQKDraw* draw = Draw();
  TDirectDrawSurface* primary = draw->FPrimary;
  TCustomForm* form = draw->Form();
  // Flips only while the control's form is the active one. Otherwise DD_OK is stored, so the
  // result of an earlier failed call does not linger. A flip exchanges the memory behind the two
  // surfaces, so FSurface remains the one to draw on.
  if (form && Screen && Screen->ActiveForm() == form) {
    primary->SetQKResult(primary->GetISurface()->Flip(nullptr, DDFLIP_WAIT));
  } else {
    primary->SetQKResult(DD_OK);
  }
}
