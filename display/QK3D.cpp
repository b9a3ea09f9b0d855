/*
 * Keeps a Direct3D render surface and its device objects in step with a display control. SetQKDraw
 * registers NotifyEvent with that control, whose notices then drive building, restoring, resizing
 * and teardown. Initialize tears down what exists, makes the surface, sets up Direct3D on it and
 * raises OnInitialize; Finalize undoes this and is also the way out of a failed build. FOptions
 * holds what was asked for, while FNowOptions is recomputed from it on teardown and rewritten
 * after setup with what was obtained.
 */
#include "display/QK3D.h"

#include <algorithm>
#include <cfenv>

#include "foundation/EveryStep.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/TypInfo.h"

namespace {

// True while a form file is being read. The size setters then store their value without calling
// SetSize, so a width is not acted on before its height has arrived.
bool Reading(const TComponent* component) {
  return component->ComponentState().Contains(csLoading) || component->ComponentState().Contains(csReading);
}

// The render surface: off-screen and a 3D device, at least 1 x 1.
DDSURFACEDESC RenderSurfaceDesc(std::int32_t width, std::int32_t height, bool systemMemory) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  // A surface cannot be empty, so a size of 0 x -5 asks for 1 x 1.
  desc.dwWidth = DWORD(std::max(width, 1));
  desc.dwHeight = DWORD(std::max(height, 1));
  desc.ddsCaps.dwCaps =
      DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | (systemMemory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
  return desc;
}

// The options Initialize3D takes out of FNowOptions before adding back what the flags report.
// toSelectDriver is not added back, and toSystemMemory is absent here, so it stays as it was.
constexpr TQK3DOptions kObtainedOptions{toHardware, toRetainedMode, toSelectDriver, toZBuffer};

}  // namespace

TCustomQK3D::TCustomQK3D(TComponent* owner) : inherited(owner) {
  SetOptions({toRetainedMode, toHardware, toSelectDriver});
}

void TCustomQK3D::Destroy() {
  // Unregistering from a display that is up sends qkntFinalize back here, so the surface and
  // Direct3D objects go while this component is still whole.
  SetQKDraw(nullptr);
  inherited::Destroy();
}

void TCustomQK3D::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FQKDraw) SetQKDraw(nullptr);
}

// Setting the same control again registers anew, which replays its state.
void TCustomQK3D::SetQKDraw(TCustomQKDraw* value) {
  if (FQKDraw) FQKDraw->UnRegisterNotifyEvent(Method<&TCustomQK3D::NotifyEvent>(this));
  FQKDraw = value;
  // FQKDraw must be set by now: registering calls NotifyEvent before it returns, and Initialize
  // reads the display through FQKDraw.
  if (FQKDraw) FQKDraw->RegisterNotifyEvent(Method<&TCustomQK3D::NotifyEvent>(this));
}

// Options

void TCustomQK3D::SetOptions(TQK3DOptions value) {
  FOptions = value;
  if (FInitialized) {
    constexpr TQK3DOptions kLive{toRetainedMode};
    // The first part keeps every option but the live one, the second takes the live one from
    // value. With {toHardware, toRetainedMode} in effect, setting {toSystemMemory} leaves
    // {toHardware}; toSystemMemory waits in FOptions for the next build.
    FNowOptions = (FNowOptions - kLive) + (value * kLive);
    return;
  }
  FNowOptions = value;
  if (FQKDraw && FQKDraw->NowOptions().Contains(doDirectX7Mode)) FNowOptions -= TQK3DOptions{toRetainedMode};
}

// Sizes

std::int32_t TCustomQK3D::SurfaceWidth() const { return FSurface ? FSurface->GetWidth() : FSurfaceWidth; }

std::int32_t TCustomQK3D::SurfaceHeight() const { return FSurface ? FSurface->GetHeight() : FSurfaceHeight; }

void TCustomQK3D::SetSurfaceWidth(std::int32_t value) {
  if (Reading(this)) {
    FSurfaceWidth = value;
    return;
  }
  SetSize(value, SurfaceHeight());
}

void TCustomQK3D::SetSurfaceHeight(std::int32_t value) {
  if (Reading(this)) {
    FSurfaceHeight = value;
    return;
  }
  SetSize(SurfaceWidth(), value);
}

void TCustomQK3D::SetSize(std::int32_t width, std::int32_t height) {
  if (width == SurfaceWidth() && height == SurfaceHeight()) return;
  FSurfaceWidth = width;
  FSurfaceHeight = height;
  // MakeSurface reads the two fields stored above, so they must be written before this rebuild.
  if (FInitialized) Initialize();
}

void TCustomQK3D::SetAutoSize(bool value) {
  if (FAutoSize == value) return;
  FAutoSize = value;
  if (FAutoSize && FQKDraw) SetSize(FQKDraw->SurfaceWidth(), FQKDraw->SurfaceHeight());
}

// Drawing

void TCustomQK3D::Render() {
  // Retained mode can be asked for while initialised without having been obtained.
  if (!FInitialized || !FNowOptions.Contains(toRetainedMode) || !FD3D.Viewport) return;
  // Rendering starts and ends with no floating-point exception flags raised.
  std::feclearexcept(FE_ALL_EXCEPT);
  FD3D.Viewport->Clear();
  // The viewport draws the scene into the device, and Update then brings the result to the render
  // surface.
  FD3D.Viewport->Render(FD3D.Scene.Get());
  FD3D.D3DRMDevice->Update();
  std::feclearexcept(FE_ALL_EXCEPT);
}

bool TCustomQK3D::CanDraw() const {
  IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(FSurface);
  return FInitialized && face && face->IsLost() == DD_OK;
}

// Following the display control

void TCustomQK3D::NotifyEvent(TCustomQKDraw* sender, TQKDrawNotifyType notifyType) {
  switch (notifyType) {
    case qkntDestroying:
      // Drops the pointer before the display is gone. Unregistering in the middle of a notice is
      // allowed, as the display walks a copy of its listener list.
      SetQKDraw(nullptr);
      break;
    case qkntInitializing:
      // Sent before the display makes its driver object, so a driver chosen here is the one it
      // opens on.
      SelectDisplayDriver();
      break;
    case qkntInitialize:
      Initialize();
      break;
    case qkntFinalize:
      Finalize();
      break;
    case qkntRestore:
      if (!FSurface) break;
      FSurface->Restore();
      if (FZBuffer) FZBuffer->Restore();
      FSurface->SetPalette(sender->Palette());
      break;
    case qkntSetSurfaceSize:
      if (FAutoSize) SetSize(sender->SurfaceWidth(), sender->SurfaceHeight());
      break;
    case qkntInitializeSurface:
    case qkntFinalizeSurface:
      break;
  }
}

// A full-screen display without Direct3D of its own is opened on the driver
// with the best hardware device for this component.
void TCustomQK3D::SelectDisplayDriver() {
  // Reads the options as asked for: without do3D the display removes the hardware, retained-mode,
  // driver-selection and Z-buffer options from those in effect.
  const TQKDrawOptions display = FQKDraw->Options();
  if (!display.Contains(doFullScreen) || display.Contains(do3D)) return;
  if (!FOptions.Contains(toSelectDriver) || FOptions.Contains(toSystemMemory)) return;
  TDirect3DFlags flags;
  if (display.Contains(doHardware)) flags += TDirect3DFlags{d3dHardware};
  if (display.Contains(doRetainedMode)) flags += TDirect3DFlags{d3dRetainedMode};
  if (display.Contains(doSelectDriver)) flags += TDirect3DFlags{d3dSelectDriver};
  if (display.Contains(doZBuffer)) flags += TDirect3DFlags{d3dZBuffer};
  std::int32_t bitCount = FQKDraw->Display()->BitCount();
  const GUID* driver = FQKDraw->Driver();
  GUID storage{};
  SelectDriver3D(flags, bitCount, driver, storage);
  // SetDriver copies a readable GUID into the display, so a pointer to the local storage need not
  // outlive this call.
  FQKDraw->SetDriver(driver);
}

void TCustomQK3D::Initialize() {
  // Besides freeing the old objects, this resets FNowOptions from FOptions, so a rebuild starts
  // from the wishes and not from what the last build obtained.
  Finalize();
  // Set before anything is made, because Finalize returns at once without it and a failed build
  // would keep its partial objects.
  FInitialized = true;
  try {
    MakeSurface();
    Initialize3D();
    // Set before the event runs, so OnFinalize follows even when OnInitialize raised halfway.
    FCalledDoInitialize = true;
    DoInitialize();
  } catch (...) {
    Finalize();
    throw;
  }
}

// In video memory unless the options say otherwise; system memory when video
// memory cannot take it.
void TCustomQK3D::MakeSurface() {
  FSurface = New<TDirectDrawSurface>(FQKDraw->DDraw());
  DDSURFACEDESC desc = RenderSurfaceDesc(FSurfaceWidth, FSurfaceHeight, FNowOptions.Contains(toSystemMemory));
  if (FSurface->CreateSurface(desc)) return;
  // Swaps the video memory bit for the system memory bit and keeps the others, so the second
  // attempt differs in placement alone.
  desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
  if (!FSurface->CreateSurface(desc)) throw EQK3DError(SCannotMade, {SDirectDrawSurface});
}

// The options in effect then say what was obtained.
void TCustomQK3D::Initialize3D() {
  TDirect3DFlags flags;
  if (FNowOptions.Contains(toHardware)) flags += TDirect3DFlags{d3dHardware};
  if (FNowOptions.Contains(toRetainedMode)) flags += TDirect3DFlags{d3dRetainedMode};
  if (FNowOptions.Contains(toSelectDriver)) flags += TDirect3DFlags{d3dSelectDriver};
  if (FNowOptions.Contains(toZBuffer)) flags += TDirect3DFlags{d3dZBuffer};
  if (FQKDraw->NowOptions().Contains(doDirectX7Mode)) {
    Init3DDirectX7(FSurface, FZBuffer, FD3D7, flags, FD3DDevice7);
  } else {
    Init3DDirectX6(FSurface, FZBuffer, FD3D, flags);
  }
  // Asked for {toHardware, toRetainedMode, toSelectDriver} with flags ending as {d3dHardware}, the
  // set is emptied here and the lines below leave {toHardware}.
  FNowOptions -= kObtainedOptions;
  if (flags.Contains(d3dHardware)) FNowOptions += TQK3DOptions{toHardware};
  if (flags.Contains(d3dRetainedMode)) FNowOptions += TQK3DOptions{toRetainedMode};
  if (flags.Contains(d3dZBuffer)) FNowOptions += TQK3DOptions{toZBuffer};
}

// Everything goes whatever OnFinalize raises; its exception passes on afterwards.
void TCustomQK3D::Finalize() {
  if (!FInitialized) return;
  TEveryStep steps;
  if (FCalledDoInitialize) {
    // Cleared before the event, so a Finalize called from inside OnFinalize does not raise it
    // again.
    FCalledDoInitialize = false;
    steps.Run([&] { DoFinalize(); });
  }
  // Must come before SetOptions, which otherwise would change toRetainedMode alone and leave the
  // rest of FNowOptions as obtained.
  FInitialized = false;
  SetOptions(FOptions);
  ReleaseObjects();
  steps.Rethrow();
}

void TCustomQK3D::ReleaseObjects() {
  // Users go before what they use: viewport, camera and scene, then the devices, then the Direct3D
  // interfaces, and the surfaces after the devices that draw into them.
  FD3D.Viewport.Reset();
  FD3D.Camera.Reset();
  FD3D.Scene.Reset();
  FD3D.D3DRMDevice3.Reset();
  FD3D.D3DRMDevice2.Reset();
  FD3D.D3DRMDevice.Reset();
  FD3DDevice7.Reset();
  FD3D.D3DDevice3.Reset();
  FD3D.D3DDevice2.Reset();
  FD3D.D3DDevice.Reset();
  FD3D7.Reset();
  FD3D.D3D3.Reset();
  FD3D.D3D2.Reset();
  FD3D.D3D.Reset();
  // Needs both surfaces, so it comes before FSurface is freed.
  FreeZBuffer(FSurface, FZBuffer);
  FreeAndNil(FSurface);
  FD3D.D3DRM3.Reset();
  FD3D.D3DRM2.Reset();
  FD3D.D3DRM.Reset();
}

void TCustomQK3D::DoFinalize() {
  if (OnFinalize) OnFinalize(this);
}

void TCustomQK3D::DoInitialize() {
  if (OnInitialize) OnInitialize(this);
}

const TPublished& TQK3D::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQK3D::AutoSize, &TQK3D::SetAutoSize>("AutoSize"),
      Prop<&TQK3D::Options, &TQK3D::SetOptions>("Options"),
      Prop<&TQK3D::QKDraw, &TQK3D::SetQKDraw>("QKDraw"),
      Prop<&TQK3D::SurfaceHeight, &TQK3D::SetSurfaceHeight>("SurfaceHeight").Default(480),
      Prop<&TQK3D::SurfaceWidth, &TQK3D::SetSurfaceWidth>("SurfaceWidth").Default(640),
      Prop<&TQK3D::OnFinalize>("OnFinalize"),
      Prop<&TQK3D::OnInitialize>("OnInitialize"),
  };
  // The defaults 480 and 640 above equal the starting values of FSurfaceHeight and FSurfaceWidth;
  // change them together.
  static constexpr TPublished published{properties};
  return published;
}
