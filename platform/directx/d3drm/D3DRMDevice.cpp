/*
 * Keeps the render settings of a retained-mode device and hands out the Direct3D device beneath
 * it. Setters check their argument and then store it, passing nothing on to Direct3D here.
 * InjectedFailure comes before any store, so a nonzero result from it leaves the old setting in
 * place.
 */
#include "platform/directx/d3drm/D3DRMDevice.h"

#include <bit>

namespace {

// A render quality is one shade mode, one light mode and one fill mode.
bool IsQuality(D3DRMRENDERQUALITY quality) {
  // The fields stay unshifted because the D3DRM constants are already in position: Gouraud, lit
  // and solid is 1 + 8 + 128 = 137. Bits above the ninth are refused.
  DWORD shade = quality & 7, light = quality & (7 << 3), fill = quality & (7 << 6);
  return quality < (1 << 9) && shade <= D3DRMSHADE_PHONG && light <= D3DRMLIGHT_ON && fill <= D3DRMFILL_SOLID;
}

}  // namespace

TRMDevice::TRMDevice(IDirect3D2* d3d, IDirect3DDevice2* device, DWORD width, DWORD height)
    : TRMObject("IDirect3DRMDevice", {IID_IDirect3DRMDevice2, IID_IDirect3DRMDevice3}),
      FD3D(d3d),
      FDevice(device),
      FWidth(width),
      FHeight(height) {
  // The oldest interface shares the IDirect3DRMDevice2 pointer, whose method table begins with the
  // same methods.
  AddInterface(IID_IDirect3DRMDevice, static_cast<IDirect3DRMDevice2*>(this));
}

// Running the callbacks in the body means the members, FDevice included, still exist.
TRMDevice::~TRMDevice() { RunDestroyCallbacks(); }

HRESULT TRMDevice::Update() {
  // Drawing went straight to the render target: nothing waits to be shown.
  return InjectedFailure("IDirect3DRMDevice::Update");
}

HRESULT TRMDevice::SetBufferCount(DWORD count) {
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::SetBufferCount")) return r;
  if (count == 0) return D3DRMERR_BADVALUE;
  FBufferCount = count;
  return D3DRM_OK;
}

HRESULT TRMDevice::SetDither(BOOL dither) {
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::SetDither")) return r;
  FDither = dither ? TRUE : FALSE;
  return D3DRM_OK;
}

HRESULT TRMDevice::SetShades(DWORD shades) {
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::SetShades")) return r;
  // Only powers of two pass: 32 is stored, while 0 and 24 are refused.
  if (!std::has_single_bit(shades)) return D3DRMERR_BADVALUE;
  FShades = shades;
  return D3DRM_OK;
}

HRESULT TRMDevice::SetQuality(D3DRMRENDERQUALITY quality) {
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::SetQuality")) return r;
  if (!IsQuality(quality)) return D3DRMERR_BADVALUE;
  FQuality = quality;
  return D3DRM_OK;
}

HRESULT TRMDevice::SetTextureQuality(D3DRMTEXTUREQUALITY quality) {
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::SetTextureQuality")) return r;
  if (quality < D3DRMTEXTURE_NEAREST || quality > D3DRMTEXTURE_LINEARMIPLINEAR) return D3DRMERR_BADVALUE;
  FTextureQuality = quality;
  return D3DRM_OK;
}

HRESULT TRMDevice::GetDirect3DDevice(IDirect3DDevice** device) {
  if (!device) return D3DRMERR_BADVALUE;
  *device = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::GetDirect3DDevice")) return r;
  // QueryInterface adds the reference that the caller must release.
  return FDevice->QueryInterface(IID_IDirect3DDevice, reinterpret_cast<void**>(device));
}

HRESULT TRMDevice::GetDirect3DDevice2(IDirect3DDevice2** device) {
  if (!device) return D3DRMERR_BADVALUE;
  *device = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRMDevice::GetDirect3DDevice2")) return r;
  // No QueryInterface here, so the caller's reference is added by hand.
  FDevice->AddRef();
  *device = FDevice.Get();
  return D3DRM_OK;
}
