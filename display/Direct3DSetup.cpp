/*
 * Ranks DirectDraw drivers by their 3D devices and builds Direct3D on a render surface through the
 * DirectX 6 or DirectX 7 interfaces. Device enumerations run synchronously and report through a
 * struct on the caller's stack, passed as the context pointer: TDeviceSearch when a driver is
 * chosen, TDeviceChoice when a device is. Both set-ups share CreateDevice, which picks a device,
 * makes the z-buffer and creates the device, with a second, software round on failure; they differ
 * in the enumerate and create lambdas they pass in. Retained mode comes last, because it is built
 * over the finished immediate-mode device. An exception on the way frees the z-buffer, releases
 * the device interfaces and empties the flags before it goes on to the caller.
 */
#include "display/Direct3DSetup.h"

#include <bit>
#include <optional>
#include <string_view>

#include "foundation/QKConsts.h"

namespace {

// Loaded at run time, and not before a set-up wants retained mode and holds no retained-mode
// object yet.
constexpr std::string_view kD3DRMLibrary = "D3DRM.dll";

// -1, 0 or 1 as the candidate has fewer, as many or more bits set.
int CompareBits(DWORD candidate, DWORD best) noexcept {
  // The number of capabilities counts, not which they are: 0x7 against 0x8 has three bits to one
  // and gives 1, though the two share none.
  const int a = std::popcount(candidate), b = std::popcount(best);
  return (a > b) - (a < b);
}

// One driver's 3D device as the selection sees it.
struct TCandidate {
  DDCAPS DriverCaps{};
  DDCAPS HELCaps{};
  D3DDEVICEDESC Hardware{};
  D3DDEVICEDESC Emulation{};
};

// What the selection's device enumeration looks for, and the last device
// that qualified.
struct TDeviceSearch {
  // A DDBD_ flag, not a bit count; 0, from a bit count without a flag, matches no device.
  DWORD WantedDepth = 0;
  bool AnyDirectDepth = false;  // any of 16, 24 and 32 bits will do
  std::optional<TCandidate> Found;
};

HRESULT TakeHardwareDevice(GUID*, char*, char*, D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation, void* context) {
  auto& search = *static_cast<TDeviceSearch*>(context);
  // A hardware description without a colour model belongs to a device that is emulated in
  // software.
  if (hardware->dcmColorModel == 0) return D3DENUMRET_OK;
  const DWORD depths = hardware->dwDeviceRenderBitDepth;
  const bool renders = search.AnyDirectDepth ? (depths & (DDBD_16 | DDBD_24 | DDBD_32)) != 0
                                             : (depths & search.WantedDepth) != 0;
  if (!renders) return D3DENUMRET_OK;
  // Each qualifying device replaces the one before. The descriptions are copied, since the
  // enumeration's pointers hold only during the callback.
  search.Found.emplace();
  search.Found->Hardware = *hardware;
  search.Found->Emulation = *emulation;
  return D3DENUMRET_OK;
}

// The last acceptable hardware device of the driver, with the driver's caps.
std::optional<TCandidate> ExamineDriver(const GUID* driver, TDeviceSearch search, bool needs3D) {
  // Declared before the Direct3D interface, so it is destroyed after it. The search comes in by
  // value, so a find from one driver never carries over to the next.
  TOwned<TDirectDraw> draw = NewOwned<TDirectDraw>(driver, false);
  const DDCAPS& caps = draw->DriverCaps();
  if (needs3D && !((caps.dwCaps & DDCAPS_3D) && (caps.ddsCaps.dwCaps & DDSCAPS_TEXTURE))) return std::nullopt;
  TComPtr<IDirect3D> d3d;
  if (TComPtr<IDirectDraw>(draw->GetIDraw()).Query(IID_IDirect3D, d3d) != S_OK) return std::nullopt;
  d3d->EnumDevices(TakeHardwareDevice, &search);
  if (search.Found) {
    // The callback sees the device descriptions alone; the caps are copied here because the
    // DirectDraw object they belong to goes on return.
    search.Found->DriverCaps = caps;
    search.Found->HELCaps = draw->HELCaps();
  }
  return search.Found;
}

// The sum of eleven comparisons: the driver's texture, z-buffer and
// mip-map surface caps, and ten capability fields of the hardware device.
int Score(const TCandidate& c, const TCandidate& best) noexcept {
  constexpr DWORD kSurfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP;
  // Masked to three bits first, so other surface caps of the driver do not sway the count. Every
  // comparison adds -1, 0 or 1, which keeps the whole score between -11 and 11 however many bits a
  // single field differs by.
  int score = CompareBits(c.DriverCaps.ddsCaps.dwCaps & kSurfaceCaps, best.DriverCaps.ddsCaps.dwCaps & kSurfaceCaps);
  static constexpr DWORD D3DPRIMCAPS::*kFields[] = {
      &D3DPRIMCAPS::dwMiscCaps,          &D3DPRIMCAPS::dwRasterCaps,        &D3DPRIMCAPS::dwSrcBlendCaps,
      &D3DPRIMCAPS::dwDestBlendCaps,     &D3DPRIMCAPS::dwAlphaCmpCaps,      &D3DPRIMCAPS::dwShadeCaps,
      &D3DPRIMCAPS::dwTextureCaps,       &D3DPRIMCAPS::dwTextureFilterCaps, &D3DPRIMCAPS::dwTextureBlendCaps,
      &D3DPRIMCAPS::dwTextureAddressCaps,
  };
  for (DWORD D3DPRIMCAPS::*field : kFields) {
    score += CompareBits(c.Hardware.dpcLineCaps.*field, best.Hardware.dpcLineCaps.*field);
  }
  return score;
}

// Turns DDBD_ flags back into a bit count, the smallest of the three first: DDBD_24 | DDBD_32
// gives 24. Depths such as DDBD_8 alone give 0, which callers take as none.
DWORD FirstDepth(DWORD depths) noexcept {
  if (depths & DDBD_16) return 16;
  if (depths & DDBD_24) return 24;
  if (depths & DDBD_32) return 32;
  return 0;
}

// The device a set-up creates.
struct TDevice {
  GUID Guid{};
  bool Hardware = false;
  DWORD ZBufferDepths = 0;
};

// Collects the offers of one enumeration. RenderDepth is a DDBD_ flag; when it is 0 no offer
// passes, and the set-up ends with the device-not-found error.
struct TDeviceChoice {
  bool HardwareAllowed;
  DWORD RenderDepth;
  std::optional<TDevice> Chosen;

  // The last hardware device wins; a software one only while none.
  void Offer(const GUID& guid, bool hardware, DWORD renderDepths, DWORD zbufferDepths) {
    if (hardware && !HardwareAllowed) return;
    if (guid == IID_IDirect3DRefDevice || !(renderDepths & RenderDepth)) return;
    // Offered software A, hardware B and software C in turn, the choice ends at B; with hardware
    // not allowed it ends at C.
    if (!hardware && Chosen && Chosen->Hardware) return;
    Chosen = TDevice{guid, hardware, zbufferDepths};
  }
};

HRESULT OfferDevice3(GUID* guid, char*, char*, D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation, void* context) {
  // These interfaces describe a device twice, for hardware and for emulation, and the colour model
  // tells which description is filled in. It must equal D3DCOLOR_RGB exactly, so monochrome
  // devices are passed over.
  const bool isHardware = hardware->dcmColorModel != 0;
  const D3DDEVICEDESC& desc = isHardware ? *hardware : *emulation;
  if (desc.dcmColorModel != D3DCOLOR_RGB) return D3DENUMRET_OK;
  static_cast<TDeviceChoice*>(context)->Offer(*guid, isHardware, desc.dwDeviceRenderBitDepth,
                                               desc.dwDeviceZBufferBitDepth);
  return D3DENUMRET_OK;
}

HRESULT OfferDevice7(char*, char*, D3DDEVICEDESC7* desc, void* context) {
  // DirectX 7 gives a single description, so the rasterization cap tells hardware from software
  // instead.
  static_cast<TDeviceChoice*>(context)->Offer(desc->deviceGUID, (desc->dwDevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0,
                                               desc->dwDeviceRenderBitDepth, desc->dwDeviceZBufferBitDepth);
  return D3DENUMRET_OK;
}

// Hardware only for a surface in video memory, when wanted, on a driver
// that has a 3D device with textures.
bool HardwareAllowed(TDirectDrawSurface* surface, TDirect3DFlags wanted) {
  const DDCAPS& caps = surface->DDraw()->DriverCaps();
  return (surface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) && wanted.Contains(d3dHardware) &&
         (caps.dwCaps & DDCAPS_3D) && (caps.ddsCaps.dwCaps & DDSCAPS_TEXTURE);
}

// Finds the device, then makes its z-buffer when wanted; the flags say
// what was obtained of both.
template <class Enumerate>
TDevice FindDeviceWithZBuffer(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, bool hardwareAllowed,
                              TDirect3DFlags wanted, TDirect3DFlags& flags, Enumerate enumerate) {
  TDeviceChoice choice{hardwareAllowed, BitCountToDDBD(surface->GetBitCount()), std::nullopt};
  // Runs the whole enumeration before it returns, so the choice is final on the next line.
  enumerate(choice);
  if (!choice.Chosen) throw EQKDrawError(S3DDeviceNotFound);
  // Cleared here because a second round must not keep what the failed first one obtained.
  flags -= TDirect3DFlags{d3dHardware, d3dZBuffer};
  if (choice.Chosen->Hardware) flags += TDirect3DFlags{d3dHardware};
  // A z-buffer that cannot be made does not fail the set-up; its flag just stays out.
  if (wanted.Contains(d3dZBuffer) && MakeZBuffer(surface, zbuffer, choice.Chosen->ZBufferDepths, choice.Chosen->Hardware)) {
    flags += TDirect3DFlags{d3dZBuffer};
  }
  return *choice.Chosen;
}

// Creates the device; when that fails, once more with a software device.
// The flags then tell the device actually made and its z-buffer.
template <class Enumerate, class Create>
void CreateDevice(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TDirect3DFlags wanted,
                  TDirect3DFlags& flags, const char* deviceName, Enumerate enumerate, Create create) {
  // The z-buffer has to be attached to the surface before the device is created on it, so finding
  // the device and making the buffer are one step.
  TDevice device = FindDeviceWithZBuffer(surface, zbuffer, HardwareAllowed(surface, wanted), wanted, flags, enumerate);
  if (create(device.Guid)) return;
  // Looks again instead of reusing the first choice, so the z-buffer is remade in system memory to
  // suit a software device. If the first choice was software already, this amounts to a second
  // try.
  device = FindDeviceWithZBuffer(surface, zbuffer, false, wanted, flags, enumerate);
  if (!create(device.Guid)) throw EQKDrawError(SCannotMade, {deviceName});
}

// Lets go of dependents before what they were made from: viewport, retained-mode devices, Direct3D
// devices, then Direct3D itself. The retained-mode object, scene and camera are left out on
// purpose, as a later set-up takes them up again.
void ReleaseDirectX6(TDirect3DObjects& o) {
  o.Viewport.Reset();
  o.D3DRMDevice3.Reset();
  o.D3DRMDevice2.Reset();
  o.D3DRMDevice.Reset();
  o.D3DDevice3.Reset();
  o.D3DDevice2.Reset();
  o.D3DDevice.Reset();
  o.D3D3.Reset();
  o.D3D2.Reset();
  o.D3D.Reset();
}

// The retained-mode object (made once), the device over the Direct3D
// device, the scene with its camera (made once) and the viewport.
void SetUpRetainedMode(TDirectDrawSurface* surface, TDirect3DObjects& o) {
  if (!o.D3DRM) {
    auto create = reinterpret_cast<TDirect3DRMCreate>(QKLoadLibrary(kD3DRMLibrary, "Direct3DRMCreate"));
    if (create(o.D3DRM.Put()) != D3DRM_OK || !o.D3DRM) throw EQKDrawError(SCannotInitialized, {SDirect3DRM});
    o.D3DRM.Query(IID_IDirect3DRM2, o.D3DRM2);
    o.D3DRM.Query(IID_IDirect3DRM3, o.D3DRM3);
  }
  // Stands outside the block above because a D3DRM object kept from an earlier set-up may lack
  // this interface too.
  if (!o.D3DRM3) throw EQKDrawError(SCannotInitialized, {SDirect3DRM});
  // Takes the version 2 interfaces, which is why SetUpDirectX6 queries them before it comes here.
  if (o.D3DRM3->CreateDeviceFromD3D(o.D3D2.Get(), o.D3DDevice2.Get(), o.D3DRMDevice3.Put()) != D3DRM_OK) {
    throw EQKDrawError(SCannotMade, {"IDirect3DRMDevice2"});
  }
  o.D3DRMDevice3->SetBufferCount(2);
  o.D3DRMDevice3.Query(IID_IDirect3DRMDevice, o.D3DRMDevice);
  o.D3DRMDevice3.Query(IID_IDirect3DRMDevice2, o.D3DRMDevice2);
  if (!o.D3DRMDevice) throw EQKDrawError(SCannotMade, {"IDirect3DRMDevice2"});
  o.D3DRMDevice->SetQuality(D3DRMRENDER_GOURAUD);
  o.D3DRMDevice->SetTextureQuality(D3DRMTEXTURE_NEAREST);
  o.D3DRMDevice->SetDither(TRUE);
  if (surface->GetBitCount() == 8) o.D3DRMDevice->SetShades(8);
  o.D3DRM->SetDefaultTextureColors(64);
  o.D3DRM->SetDefaultTextureShades(32);
  // Testing the scene alone is enough, since a failure below resets both frames and never leaves a
  // scene without its camera.
  if (!o.Scene) {
    if (o.D3DRM->CreateFrame(nullptr, o.Scene.Put()) != D3DRM_OK ||
        o.D3DRM->CreateFrame(o.Scene.Get(), o.Camera.Put()) != D3DRM_OK) {
      o.Scene.Reset();
      o.Camera.Reset();
      throw EQKDrawError(SCannotMade, {"IDirect3DRMFrame"});
    }
    // Done just once, at creation, so a camera the program has moved keeps its place through later
    // set-ups.
    o.Camera->SetPosition(o.Scene.Get(), 0, 0, 0);
  }
  // Made anew on every set-up, because it is bound to the new device and takes the surface's
  // current size.
  if (o.D3DRM->CreateViewport(o.D3DRMDevice.Get(), o.Camera.Get(), 0, 0, DWORD(surface->GetWidth()),
                              DWORD(surface->GetHeight()), o.Viewport.Put()) != D3DRM_OK) {
    throw EQKDrawError(SCannotMade, {"IDirect3DRMViewport"});
  }
  o.Viewport->SetBack(5000.0f);
}

void SetUpDirectX6(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TDirect3DObjects& o,
                   TDirect3DFlags wanted, TDirect3DFlags& flags) {
  if (TComPtr<IDirectDraw>(surface->DDraw()->GetIDraw()).Query(IID_IDirect3D3, o.D3D3) != S_OK || !o.D3D3) {
    throw EQKDrawError(SCannotMade, {"IDirect3D3"});
  }
  o.D3D3.Query(IID_IDirect3D2, o.D3D2);
  o.D3D3.Query(IID_IDirect3D, o.D3D);
  IDirectDrawSurface4* target = surface->GetISurface4();
  CreateDevice(
      surface, zbuffer, wanted, flags, "IDirect3DDevice3",
      [&](TDeviceChoice& choice) { o.D3D3->EnumDevices(OfferDevice3, &choice); },
      [&](const GUID& guid) { return o.D3D3->CreateDevice(guid, target, o.D3DDevice3.Put(), nullptr) == D3D_OK; });
  // Queried after CreateDevice, so they belong to the device that was finally made, be it the
  // first or the software one.
  o.D3DDevice3.Query(IID_IDirect3DDevice2, o.D3DDevice2);
  o.D3DDevice3.Query(IID_IDirect3DDevice, o.D3DDevice);
  // MakeZBuffer leaves the pointer nil when it fails, and depth testing and writing are then
  // switched off.
  const DWORD depth = zbuffer ? 1 : 0;
  o.D3DDevice3->SetRenderState(D3DRENDERSTATE_DITHERENABLE, 1);
  o.D3DDevice3->SetRenderState(D3DRENDERSTATE_ZENABLE, depth);
  o.D3DDevice3->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, depth);
  // Unlike hardware or a z-buffer, retained mode has no fallback: a failure here fails the whole
  // set-up, and the flag set just before is cleared by the caller's handler.
  if (wanted.Contains(d3dRetainedMode)) {
    flags += TDirect3DFlags{d3dRetainedMode};
    SetUpRetainedMode(surface, o);
  }
}

}  // namespace

DWORD BitCountToDDBD(std::int32_t bitCount) noexcept {
  switch (bitCount) {
    case 1: return DDBD_1;
    case 2: return DDBD_2;
    case 4: return DDBD_4;
    case 8: return DDBD_8;
    case 16: return DDBD_16;
    case 24: return DDBD_24;
    case 32: return DDBD_32;
    default: return 0;
  }
}

// A later driver replaces the best when it has at least as much video
// memory and, on balance, no fewer capabilities: a tie goes to the later.
void SelectDriver3D(TDirect3DFlags flags, std::int32_t& bitCount, const GUID*& driver, GUID& storage) {
  const TDeviceSearch search{BitCountToDDBD(bitCount), flags.Contains(d3dBitCountMayChange), std::nullopt};
  std::optional<TCandidate> best;
  if (flags.Contains(d3dSelectDriver)) {
    TDirectXDrivers* drivers = TDirectDraw::Drivers();
    for (std::int32_t i = 0; i < drivers->Count(); ++i) {
      const GUID* guid = drivers->GetDriver(i)->GUID();
      std::optional<TCandidate> candidate = ExamineDriver(guid, search, true);
      if (!candidate) continue;
      // The first candidate is taken as it is. After that, more of one does not make up for less
      // of the other: 32 MB with a score of -1 loses to a best of 16 MB.
      if (best && (candidate->DriverCaps.dwVidMemTotal < best->DriverCaps.dwVidMemTotal || Score(*candidate, *best) < 0)) {
        continue;
      }
      best = candidate;
      // The GUID is copied into the caller's storage so that the returned pointer does not depend
      // on the driver list.
      if (guid) storage = *guid;
      driver = guid ? &storage : nullptr;
    }
  } else {
    // The driver stays as given; the result serves the bit count below.
    best = ExamineDriver(driver, search, false);
  }
  if (!best || !flags.Contains(d3dBitCountMayChange)) return;
  const DWORD depths = best->Hardware.dwDeviceRenderBitDepth;
  // The requested count is kept whenever the device renders at it. Asked for 8 on a device of 16
  // and 32 bits, the count becomes 16.
  if (depths & BitCountToDDBD(bitCount)) return;
  if (const DWORD depth = FirstDepth(depths)) bitCount = std::int32_t(depth);
}

void Init3DDirectX6(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TDirect3DObjects& objects,
                    TDirect3DFlags& flags) {
  // Copied first, because the same variable is emptied and then filled with what was obtained.
  const TDirect3DFlags wanted = flags;
  flags = {};
  ReleaseDirectX6(objects);
  try {
    SetUpDirectX6(surface, zbuffer, objects, wanted, flags);
  } catch (...) {
    FreeZBuffer(surface, zbuffer);
    ReleaseDirectX6(objects);
    flags = {};
    throw;
  }
}

void Init3DDirectX7(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TComPtr<IDirect3D7>& d3d7,
                    TDirect3DFlags& flags, TComPtr<IDirect3DDevice7>& device7) {
  // A wish for retained mode is dropped here: nothing on this path puts its flag back.
  const TDirect3DFlags wanted = flags;
  flags = {};
  d3d7.Reset();
  device7.Reset();
  try {
    IDirectDraw7* draw = TDirectDraw::GetIDDraw7(surface->DDraw());
    if (!draw || draw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(d3d7.Put())) != S_OK || !d3d7) {
      throw EQKDrawError(SCannotMade, {"IDirect3D7"});
    }
    IDirectDrawSurface7* target = surface->GetISurface7();
    CreateDevice(
        surface, zbuffer, wanted, flags, "IDirect3DDevice7",
        [&](TDeviceChoice& choice) { d3d7->EnumDevices(OfferDevice7, &choice); },
        [&](const GUID& guid) { return d3d7->CreateDevice(guid, target, device7.Put()) == D3D_OK; });
  } catch (...) {
    FreeZBuffer(surface, zbuffer);
    device7.Reset();
    d3d7.Reset();
    flags = {};
    throw;
  }
}

bool MakeZBuffer(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, DWORD zbufferBitDepths, bool hardware) {
  // Goes before the early returns, so a false result leaves the pointer nil and no stale buffer
  // attached.
  FreeZBuffer(surface, zbuffer);
  const DWORD depth = FirstDepth(zbufferBitDepths);
  IDirectDrawSurface* target = TDirectDrawSurface::GetIDDSurface(surface);
  if (depth == 0 || !target) return false;
  DDSURFACEDESC desc{};
  // DirectDraw refuses a description whose size field is not set.
  desc.dwSize = sizeof desc;
  if (target->GetSurfaceDesc(&desc) != DD_OK) return false;
  // Narrows the description read from the render surface to the four fields set here; the others
  // it still holds are then ignored.
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_ZBUFFERBITDEPTH;
  desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | (hardware ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  desc.dwWidth = DWORD(surface->GetWidth());
  desc.dwHeight = DWORD(surface->GetHeight());
  desc.dwZBufferBitDepth = depth;
  zbuffer = New<TDirectDrawSurface>(surface->DDraw());
  // Attaching is tried only once the surface exists. On failure nothing is attached, so freeing it
  // without detaching is enough.
  if (!zbuffer->CreateSurface(desc) || target->AddAttachedSurface(zbuffer->GetISurface()) != DD_OK) {
    FreeAndNil(zbuffer);
    return false;
  }
  return true;
}

void FreeZBuffer(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer) {
  IDirectDrawSurface* target = TDirectDrawSurface::GetIDDSurface(surface);
  IDirectDrawSurface* depth = TDirectDrawSurface::GetIDDSurface(zbuffer);
  // Detached first, as an attachment holds its own reference to the z-buffer surface. With either
  // interface absent there is nothing to detach, and the object is still freed.
  if (target && depth) target->DeleteAttachedSurface(0, depth);
  FreeAndNil(zbuffer);
}
