// Direct3D on the DirectDraw object: the 3D part of each display driver and
// its devices (as the test hooks describe them), enumerating them, their
// z-buffer formats, and making viewports and devices.

#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/directx/ddraw/D3DObjects.h"

namespace {

// DDBD_8 is left out, so by default only the RGB emulation, which adds that flag itself, passes
// CheckTarget on an 8-bit surface.
constexpr DWORD kAllDepths = DDBD_16 | DDBD_24 | DDBD_32;
constexpr DWORD kCullCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_MASKZ;
constexpr DWORD kCompareCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                               D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                               D3DPCMPCAPS_ALWAYS;
// Hardware and software devices share these bits, 0x2541 in all. DefaultDevice adds 0x80200 for a
// hardware device, which then reports 0x82741.
constexpr DWORD kDrawCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                            D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMITIVES2;

// What the rasteriser does: flat and Gouraud colour, nearest texels wrapped
// (point sampling alone, of the nearest mip level when asked), colour keys,
// decal and modulate, the z test.
TQkD3DTestDevice DefaultDevice(const GUID& guid, bool hardware, DWORD renderDepths, DWORD zDepths) {
  // ColorModel and the texture size limits are not set below, although the descriptions read them;
  // they keep what TQkD3DTestDevice starts with.
  TQkD3DTestDevice device;
  device.Guid = guid;
  device.Hardware = hardware;
  device.RenderBitDepths = renderDepths;
  device.ZBufferBitDepths = zDepths;
  device.MiscCaps = kCullCaps;
  device.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL;
  device.ZCmpCaps = kCompareCaps;
  // ONE for the source and ZERO for the destination is plain replacement: result = source * 1 +
  // target * 0. With ALWAYS as the sole alpha comparison, a program reading these caps learns that
  // it can count on neither blending nor an alpha test.
  device.SrcBlendCaps = D3DPBLENDCAPS_ONE;
  device.DestBlendCaps = D3DPBLENDCAPS_ZERO;
  device.AlphaCmpCaps = D3DPCMPCAPS_ALWAYS;
  device.ShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB;
  device.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_TRANSPARENCY;
  device.TextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_MIPNEAREST | D3DPTFILTERCAPS_MINFPOINT |
                             D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
  device.TextureBlendCaps = D3DPTBLENDCAPS_DECAL | D3DPTBLENDCAPS_MODULATE | D3DPTBLENDCAPS_COPY;
  device.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP;
  device.DevCaps = kDrawCaps | (hardware ? D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_TEXTUREVIDEOMEMORY : 0);
  return device;
}

// The hardware device, the RGB emulation (which also renders palette
// targets) and the reference rasteriser.
std::vector<TQkD3DTestDevice> DefaultDevices() {
  // EnumDevices reports devices in this order, hardware first. The RGB emulation has one z depth,
  // so EnumZBufferFormats calls back once for it and three times for each of the others.
  return {DefaultDevice(IID_IDirect3DHALDevice, true, kAllDepths, kAllDepths),
          DefaultDevice(IID_IDirect3DRGBDevice, false, DDBD_8 | kAllDepths, DDBD_16),
          DefaultDevice(IID_IDirect3DRefDevice, false, kAllDepths, kAllDepths)};
}

// What the test hooks set, by driver index; none: the defaults.
struct THookTables {
  // Held for each read and write of the two arrays. It is not recursive, so code that holds it
  // must not call a function that takes it again.
  std::mutex Lock;
  std::optional<TQkD3DTestDriver> Drivers[2];
  // An empty optional and an empty vector differ here: the first means the default devices, the
  // second a driver with no devices at all.
  std::optional<std::vector<TQkD3DTestDevice>> Devices[2];
};
// The tables are built on the first call, so a hook may run before other static objects exist, and
// the language guards against two threads building them at once.
THookTables& Hooks() {
  static THookTables tables;
  return tables;
}

// A driver without a Guid is the primary one. The result indexes the hook arrays and is the same
// number the test hooks take as `driver`.
DWORD IndexOf(const TDDrawDriver& driver) { return driver.Guid ? kQkD3DSecondaryDriver : kQkD3DPrimaryDriver; }

// dwSize and the two stipple sizes are not copied; they keep their initialisers, 56 bytes and 0.
D3DPRIMCAPS PrimCaps(const TQkD3DTestDevice& d) {
  D3DPRIMCAPS caps;
  caps.dwMiscCaps = d.MiscCaps;
  caps.dwRasterCaps = d.RasterCaps;
  caps.dwZCmpCaps = d.ZCmpCaps;
  caps.dwSrcBlendCaps = d.SrcBlendCaps;
  caps.dwDestBlendCaps = d.DestBlendCaps;
  caps.dwAlphaCmpCaps = d.AlphaCmpCaps;
  caps.dwShadeCaps = d.ShadeCaps;
  caps.dwTextureCaps = d.TextureCaps;
  caps.dwTextureFilterCaps = d.TextureFilterCaps;
  caps.dwTextureBlendCaps = d.TextureBlendCaps;
  caps.dwTextureAddressCaps = d.TextureAddressCaps;
  return caps;
}

// The fields the two description forms share.
template <class Desc>
void DescribeCommon(const TQkD3DTestDevice& d, Desc& desc) {
  // Lines and triangles get equal caps because the test record holds one set. Each field named in
  // this template must exist in both description types, or one of its two uses stops compiling.
  desc.dpcLineCaps = PrimCaps(d);
  desc.dpcTriCaps = PrimCaps(d);
  desc.dwDeviceRenderBitDepth = d.RenderBitDepths;
  desc.dwDeviceZBufferBitDepth = d.ZBufferBitDepths;
  desc.dwMinTextureWidth = d.MinTextureWidth, desc.dwMinTextureHeight = d.MinTextureHeight;
  desc.dwMaxTextureWidth = d.MaxTextureWidth, desc.dwMaxTextureHeight = d.MaxTextureHeight;
  desc.dwMaxTextureRepeat = 2048;
  desc.dwMaxTextureAspectRatio = 2048;
  desc.dwFVFCaps = 1;  // one set of texture coordinates
  desc.wMaxTextureBlendStages = 1;
  desc.wMaxSimultaneousTextures = 1;
}

// Returns a copy, since the vector it searches lives only as long as the loop. If two entries have
// the same GUID, the first wins.
std::optional<TQkD3DTestDevice> DeviceOf(const TDDrawDriver& driver, REFCLSID guid) {
  for (const TQkD3DTestDevice& device : D3DDevicesOf(driver)) {
    if (device.Guid == guid) return device;
  }
  return std::nullopt;
}

// The device that CreateDevice makes on `target`, or the failure: the
// driver offers it, it renders at the target's bit count, and a hardware
// device renders into video memory only.
HRESULT CheckTarget(const TDDrawDriver& driver, REFCLSID guid, TDirectDrawSurface* target,
                    TQkD3DTestDevice& device) {
  // The order of the tests decides which failure is seen when several apply: null target, missing
  // 3D cap, unknown device, wrong memory, then depth. `device` is written only on success.
  if (!target) return DDERR_INVALIDPARAMS;
  const TSurfaceShape& shape = target->Shape();
  if (!(shape.Caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
  std::optional<TQkD3DTestDevice> found = DeviceOf(driver, guid);
  if (!found) return D3DERR_INVALID_DEVICE;
  if (found->Hardware && !(shape.Caps & DDSCAPS_VIDEOMEMORY)) return D3DERR_SURFACENOTINVIDMEM;
  // A bit count outside the four cases leaves 0 here, which shares no bit with any mask, so the
  // test after the switch refuses it. A 16-bit target gives DDBD_16, which the three default
  // devices accept.
  DWORD depth = 0;
  switch (shape.Format.dwRGBBitCount) {
    case 8: depth = DDBD_8; break;
    case 16: depth = DDBD_16; break;
    case 24: depth = DDBD_24; break;
    case 32: depth = DDBD_32; break;
  }
  if (!(found->RenderBitDepths & depth)) return DDERR_INVALIDPIXELFORMAT;
  device = *found;
  return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// The drivers' 3D parts and devices.

TD3DDriverInfo D3DDriverInfo(const TDDrawDriver& driver) {
  // Without a hook this default-constructed record is what counts. The lock covers just the copy,
  // so the video memory query below runs outside it.
  TQkD3DTestDriver described;
  {
    std::lock_guard guard(Hooks().Lock);
    if (const auto& hook = Hooks().Drivers[IndexOf(driver)]) described = *hook;
  }
  TD3DDriverInfo info;
  info.Has3D = described.Has3D;
  // A described size of 0 stands for "not given" and falls back to the general DirectDraw figure.
  info.VideoMemory = described.VideoMemory ? described.VideoMemory : DDrawVideoMemorySize();
  info.SurfaceCaps = described.SurfaceCaps;
  return info;
}

// The Has3D filter applies to hooked devices as well as the default ones: with it false, hardware
// entries go and software ones stay, so the defaults shrink from three to two.
std::vector<TQkD3DTestDevice> D3DDevicesOf(const TDDrawDriver& driver) {
  std::vector<TQkD3DTestDevice> devices;
  {
    std::lock_guard guard(Hooks().Lock);
    const auto& hook = Hooks().Devices[IndexOf(driver)];
    devices = hook ? *hook : DefaultDevices();
  }
  // This has to stay outside the block above: D3DDriverInfo takes the same lock, and calling it
  // while the lock is held would deadlock.
  if (!D3DDriverInfo(driver).Has3D) std::erase_if(devices, [](const TQkD3DTestDevice& d) { return d.Hardware; });
  return devices;
}

// The GUID decides first, and Hardware matters only for a GUID not listed, so a hooked device with
// the RGB identifier keeps that text even if marked as hardware.
const char* D3DDeviceDescription(const TQkD3DTestDevice& device) {
  if (device.Guid == IID_IDirect3DHALDevice) return "Direct3D HAL";
  if (device.Guid == IID_IDirect3DRGBDevice) return "Microsoft Direct3D RGB Software Emulation";
  if (device.Guid == IID_IDirect3DRefDevice) return "Microsoft Reference Rasterizer";
  return device.Hardware ? "Direct3D hardware device" : "Direct3D software device";
}

const char* D3DDeviceName(const TQkD3DTestDevice& device) {
  if (device.Guid == IID_IDirect3DHALDevice) return "Direct3D HAL";
  if (device.Guid == IID_IDirect3DRGBDevice) return "RGB Emulation";
  if (device.Guid == IID_IDirect3DRefDevice) return "Reference Rasterizer";
  return device.Hardware ? "Hardware" : "Software";
}

// Fills one description and leaves the other cleared, its colour model 0. Both are reset first so
// that nothing from the caller's earlier contents remains.
void DescribeD3DDevice(const TQkD3DTestDevice& device, D3DDEVICEDESC& hardware, D3DDEVICEDESC& emulation) {
  hardware = D3DDEVICEDESC{};
  emulation = D3DDEVICEDESC{};
  D3DDEVICEDESC& own = device.Hardware ? hardware : emulation;
  own.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRANSFORMCAPS | D3DDD_LIGHTINGCAPS | D3DDD_BCLIPPING |
                D3DDD_LINECAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH |
                D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT;
  own.dcmColorModel = device.ColorModel;
  // In this form, the choice of description already tells hardware from emulation, so the bit is
  // removed; DescribeD3DDevice7 has one description and keeps it. For the default hardware device
  // 0x82741 becomes 0x2741.
  own.dwDevCaps = device.DevCaps & ~D3DDEVCAPS_HWRASTERIZATION;
  own.dtcTransformCaps.dwCaps = D3DTRANSFORMCAPS_CLIP;
  own.bClipping = TRUE;
  own.dlcLightingCaps.dwCaps = D3DLIGHTCAPS_POINT | D3DLIGHTCAPS_SPOT | D3DLIGHTCAPS_DIRECTIONAL;
  own.dlcLightingCaps.dwLightingModel = D3DLIGHTINGMODEL_RGB;
  own.dwMaxVertexCount = 0xFFFF;
  DescribeCommon(device, own);
}

void DescribeD3DDevice7(const TQkD3DTestDevice& device, D3DDEVICEDESC7& desc) {
  desc = D3DDEVICEDESC7{};
  desc.dwDevCaps = device.DevCaps;
  desc.deviceGUID = device.Guid;
  desc.dvMaxVertexW = 1e10f;
  DescribeCommon(device, desc);
}

// ---------------------------------------------------------------------------
// Direct3D on the DirectDraw object.

HRESULT TDirectDrawObject::QueryInterface(REFIID iid, void** out) {
  // IDirect3D7 is given out only when FDirectX7 is set; other identifiers go to the base class.
  // The out pointer is cleared on refusal, as COM callers expect.
  if (iid == IID_IDirect3D7 && !FDirectX7) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  return TComObject::QueryInterface(iid, out);
}

// The list is a copy made before the first callback and the hook lock is not held while callbacks
// run, so a callback may use the test hooks; a change shows in the next enumeration. Stopping
// early still returns D3D_OK.
HRESULT TDirectDrawObject::EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) {
  if (HRESULT r = InjectedFailure("IDirect3D::EnumDevices")) return r;
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const TQkD3DTestDevice& device : D3DDevicesOf(FDriver)) {
    // The callback gets copies it may write to.
    GUID guid = device.Guid;
    std::string description = D3DDeviceDescription(device), name = D3DDeviceName(device);
    D3DDEVICEDESC hardware, emulation;
    DescribeD3DDevice(device, hardware, emulation);
    if (callback(&guid, description.data(), name.data(), &hardware, &emulation, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT TDirectDrawObject::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  if (HRESULT r = InjectedFailure("IDirect3D::EnumDevices")) return r;
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const TQkD3DTestDevice& device : D3DDevicesOf(FDriver)) {
    std::string description = D3DDeviceDescription(device), name = D3DDeviceName(device);
    D3DDEVICEDESC7 desc;
    DescribeD3DDevice7(device, desc);
    if (callback(description.data(), name.data(), &desc, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

// An unknown device is DDERR_INVALIDPARAMS here, while CreateDevice answers D3DERR_INVALID_DEVICE.
// A device with none of the three depth flags causes no callback, and the call still succeeds.
HRESULT TDirectDrawObject::EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                              void* context) {
  if (HRESULT r = InjectedFailure("IDirect3D::EnumZBufferFormats")) return r;
  if (!callback) return DDERR_INVALIDPARAMS;
  std::optional<TQkD3DTestDevice> found = DeviceOf(FDriver, device);
  if (!found) return DDERR_INVALIDPARAMS;
  for (auto [flag, bits] : {std::pair{DDBD_16, 16u}, {DDBD_24, 24u}, {DDBD_32, 32u}}) {
    if (!(found->ZBufferBitDepths & flag)) continue;
    DDPIXELFORMAT format;
    format.dwFlags = DDPF_ZBUFFER;
    format.dwZBufferBitDepth = bits;
    // The mask has the low `bits` bits set: 16 gives 0xFFFF and 24 gives 0xFFFFFF. 32 needs its
    // own case because shifting a 32-bit value by 32 is undefined.
    format.dwRGBZBitMask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    if (callback(&format, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

template <class Face>
HRESULT TDirectDrawObject::MakeViewport(Face** viewport, IUnknown* outer) {
  // The out pointer is cleared before the later failures, so the caller never keeps a stale one.
  // One body serves the three viewport interfaces, as TDirect3DViewport converts to each.
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3D::CreateViewport")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  *viewport = new TDirect3DViewport;
  return D3D_OK;
}

HRESULT TDirectDrawObject::CreateViewport(IDirect3DViewport** viewport, IUnknown* outer) {
  return MakeViewport(viewport, outer);
}
HRESULT TDirectDrawObject::CreateViewport(IDirect3DViewport2** viewport, IUnknown* outer) {
  return MakeViewport(viewport, outer);
}
HRESULT TDirectDrawObject::CreateViewport(IDirect3DViewport3** viewport, IUnknown* outer) {
  return MakeViewport(viewport, outer);
}

template <class Face, class Device>
HRESULT TDirectDrawObject::MakeDevice(REFCLSID guid, Face* surface, Device** made, int version) {
  // CheckTarget must come before the owner test, because it is what refuses a null target. The
  // owner test then keeps a surface of one DirectDraw object from becoming the target of another
  // object's device.
  if (!made) return DDERR_INVALIDPARAMS;
  *made = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3D::CreateDevice")) return r;
  TDirectDrawSurface* target = TDirectDrawSurface::Of(surface);
  TQkD3DTestDevice device;
  if (HRESULT r = CheckTarget(FDriver, guid, target, device)) return r;
  if (&target->Owner() != this) return DDERR_INVALIDOBJECT;
  *made = new TDirect3DDevice(*target, device, version);  // the maker's reference becomes the caller's
  return D3D_OK;
}

HRESULT TDirectDrawObject::CreateDevice(REFCLSID device, IDirectDrawSurface* surface, IDirect3DDevice2** made) {
  // IDirect3DDevice2 and IDirect3DDevice3 are both made as version 6; the DirectX 7 call passes 7.
  return MakeDevice(device, surface, made, 6);
}
HRESULT TDirectDrawObject::CreateDevice(REFCLSID device, IDirectDrawSurface4* surface, IDirect3DDevice3** made,
                                        IUnknown* outer) {
  // Aggregation is refused before MakeDevice, so an injected CreateDevice failure is not consulted
  // in that case. MakeViewport has the reverse order.
  if (outer) {
    if (made) *made = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  return MakeDevice(device, surface, made, 6);
}
HRESULT TDirectDrawObject::CreateDevice(REFCLSID device, IDirectDrawSurface7* surface, IDirect3DDevice7** made) {
  return MakeDevice(device, surface, made, 7);
}

// ---------------------------------------------------------------------------
// The test hooks.

extern "C" {

QK_DLL_EXPORT void QkD3DTestSetDriver(DWORD driver, const TQkD3DTestDriver* description) {
  // An index past the secondary driver is ignored silently, which keeps the array access in
  // bounds.
  if (driver > kQkD3DSecondaryDriver) return;
  std::lock_guard guard(Hooks().Lock);
  if (description) Hooks().Drivers[driver] = *description;
  else Hooks().Drivers[driver].reset();
}

QK_DLL_EXPORT void QkD3DTestSetDevices(DWORD driver, const TQkD3DTestDevice* devices, DWORD count) {
  if (driver > kQkD3DSecondaryDriver) return;
  std::lock_guard guard(Hooks().Lock);
  // A null list means no devices, whatever the count, and not a return to the defaults;
  // QkD3DTestReset does that. A given list is copied, so the caller may free it afterwards.
  Hooks().Devices[driver] = devices ? std::vector<TQkD3DTestDevice>(devices, devices + count)
                                    : std::vector<TQkD3DTestDevice>{};
}

QK_DLL_EXPORT void QkD3DTestReset() {
  std::lock_guard guard(Hooks().Lock);
  for (auto& driver : Hooks().Drivers) driver.reset();
  for (auto& devices : Hooks().Devices) devices.reset();
}

}  // extern "C"

// The hooks keep the types the test header gives them.
static_assert(std::is_same_v<decltype(&QkD3DTestSetDriver), TQkD3DTestSetDriver>);
static_assert(std::is_same_v<decltype(&QkD3DTestSetDevices), TQkD3DTestSetDevices>);
static_assert(std::is_same_v<decltype(&QkD3DTestReset), TQkD3DTestReset>);
