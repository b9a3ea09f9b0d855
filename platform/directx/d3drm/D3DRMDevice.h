#pragma once
// Devices of the retained-mode stand-in (inside D3DRM.dll only): a
// retained-mode device draws through the Direct3D device it holds, and
// reaches pixels only through it and its render target.

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRMObject.h"

class TRMDevice final : public TRMObject<IDirect3DRMDevice2, IDirect3DRMDevice3> {
public:
  // A device over `device`, which Direct3D object `d3d` made; both are held.
  TRMDevice(IDirect3D2* d3d, IDirect3DDevice2* device, DWORD width, DWORD height);
  // The device that `face` is an interface of, or nil for anything else.
  static TRMDevice* Of(IUnknown* face) {
    return ObjectOf<TRMDevice, IDirect3DRMDevice3>(face, IID_IDirect3DRMDevice3);
  }

  IDirect3D2* D3D() const noexcept { return FD3D.Get(); }
  IDirect3DDevice2* D3DDevice() const noexcept { return FDevice.Get(); }
  IDirect3DRMDevice* AsDevice() noexcept { return static_cast<IDirect3DRMDevice2*>(this); }

  // The implemented methods, shared by every version.
  HRESULT Update() override;
  HRESULT SetBufferCount(DWORD count) override;
  DWORD GetBufferCount() override { return FBufferCount; }
  HRESULT SetDither(BOOL dither) override;
  BOOL GetDither() override { return FDither; }
  HRESULT SetShades(DWORD shades) override;
  DWORD GetShades() override { return FShades; }
  HRESULT SetQuality(D3DRMRENDERQUALITY quality) override;
  D3DRMRENDERQUALITY GetQuality() override { return FQuality; }
  HRESULT SetTextureQuality(D3DRMTEXTUREQUALITY quality) override;
  D3DRMTEXTUREQUALITY GetTextureQuality() override { return FTextureQuality; }
  DWORD GetWidth() override { return FWidth; }
  DWORD GetHeight() override { return FHeight; }
  D3DCOLORMODEL GetColorModel() override { return D3DCOLOR_RGB; }
  HRESULT GetDirect3DDevice(IDirect3DDevice** device) override;
  HRESULT GetDirect3DDevice2(IDirect3DDevice2** device) override;

  // What the stand-in does not offer: devices are made by the retained-mode
  // object alone, never initialised afterwards.
  HRESULT Init(ULONG, ULONG) override { return kD3DRMUnsupported; }
  HRESULT InitFromD3D(IDirect3D*, IDirect3DDevice*) override { return kD3DRMUnsupported; }
  HRESULT InitFromClipper(IDirectDrawClipper*, GUID*, int, int) override { return kD3DRMUnsupported; }
  HRESULT InitFromD3D2(IDirect3D2*, IDirect3DDevice2*) override { return kD3DRMUnsupported; }
  HRESULT InitFromSurface(GUID*, IDirectDraw*, IDirectDrawSurface*) override { return kD3DRMUnsupported; }
  HRESULT AddUpdateCallback(D3DRMUPDATECALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT DeleteUpdateCallback(D3DRMUPDATECALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT GetViewports(IDirect3DRMViewportArray** viewports) override { return UnsupportedOut(viewports); }
  DWORD GetTrianglesDrawn() override { return 0; }
  DWORD GetWireframeOptions() override { return 0; }
  HRESULT SetRenderMode(DWORD) override { return kD3DRMUnsupported; }
  DWORD GetRenderMode() override { return 0; }
  HRESULT FindPreferredTextureFormat(DWORD, DWORD, DDPIXELFORMAT*) override { return kD3DRMUnsupported; }
  HRESULT RenderStateChange(D3DRENDERSTATETYPE, DWORD, DWORD) override { return kD3DRMUnsupported; }
  HRESULT LightStateChange(D3DLIGHTSTATETYPE, DWORD, DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetStateChangeOptions(DWORD, DWORD, DWORD*) override { return kD3DRMUnsupported; }
  HRESULT SetStateChangeOptions(DWORD, DWORD, DWORD) override { return kD3DRMUnsupported; }

protected:
  ~TRMDevice() override;

private:
  TComPtr<IDirect3D2> FD3D;
  TComPtr<IDirect3DDevice2> FDevice;
  DWORD FWidth, FHeight;
  DWORD FBufferCount = 1;
  BOOL FDither = TRUE;
  DWORD FShades = 32;
  D3DRMRENDERQUALITY FQuality = D3DRMRENDER_FLAT;
  D3DRMTEXTUREQUALITY FTextureQuality = D3DRMTEXTURE_NEAREST;
};
