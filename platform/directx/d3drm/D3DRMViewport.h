#pragma once
// Viewports of the retained-mode stand-in (inside D3DRM.dll only): a
// rectangle of a device seen from a camera frame. Each holds its device, its
// camera and a Direct3D viewport of the device's, through which it clears.

#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRMObject.h"

class TRMDevice;
class TRMFrame;

class TRMViewport final : public TRMObject<IDirect3DRMViewport, IDirect3DRMViewport2> {
public:
  // A viewport that Attach still has to place on its device.
  TRMViewport(TRMDevice* device, TRMFrame* camera, DWORD x, DWORD y, DWORD width, DWORD height);
  // Makes the Direct3D viewport and adds it to the device.
  HRESULT Attach();

  // The implemented methods.
  HRESULT Clear() override { return ClearWith(D3DRMCLEAR_TARGET | D3DRMCLEAR_ZBUFFER); }
  HRESULT Clear(DWORD flags) override { return ClearWith(flags); }
  HRESULT Render(IDirect3DRMFrame* frame) override { return RenderFrom(frame); }
  HRESULT Render(IDirect3DRMFrame3* frame) override { return RenderFrom(frame); }
  HRESULT SetFront(D3DVALUE front) override;
  HRESULT SetBack(D3DVALUE back) override;
  D3DVALUE GetFront() override { return FFront; }
  D3DVALUE GetBack() override { return FBack; }
  LONG GetX() override { return LONG(FX); }
  LONG GetY() override { return LONG(FY); }
  DWORD GetWidth() override { return FWidth; }
  DWORD GetHeight() override { return FHeight; }
  HRESULT GetCamera(IDirect3DRMFrame** camera) override;
  HRESULT GetCamera(IDirect3DRMFrame3** camera) override;
  HRESULT GetDevice(IDirect3DRMDevice** device) override;
  HRESULT GetDevice(IDirect3DRMDevice3** device) override;
  HRESULT GetDirect3DViewport(IDirect3DViewport** viewport) override;

  // What the stand-in does not offer.
  HRESULT Init(IDirect3DRMDevice*, IDirect3DRMFrame*, DWORD, DWORD, DWORD, DWORD) override {
    return kD3DRMUnsupported;
  }
  HRESULT Init(IDirect3DRMDevice3*, IDirect3DRMFrame3*, DWORD, DWORD, DWORD, DWORD) override {
    return kD3DRMUnsupported;
  }
  HRESULT SetField(D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT SetUniformScaling(BOOL) override { return kD3DRMUnsupported; }
  HRESULT SetCamera(IDirect3DRMFrame*) override { return kD3DRMUnsupported; }
  HRESULT SetCamera(IDirect3DRMFrame3*) override { return kD3DRMUnsupported; }
  HRESULT SetProjection(D3DRMPROJECTIONTYPE) override { return kD3DRMUnsupported; }
  HRESULT Transform(D3DRMVECTOR4D*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT InverseTransform(D3DVECTOR*, D3DRMVECTOR4D*) override { return kD3DRMUnsupported; }
  HRESULT Configure(LONG, LONG, DWORD, DWORD) override { return kD3DRMUnsupported; }
  HRESULT ForceUpdate(DWORD, DWORD, DWORD, DWORD) override { return kD3DRMUnsupported; }
  HRESULT SetPlane(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT GetPlane(D3DVALUE*, D3DVALUE*, D3DVALUE*, D3DVALUE*) override { return kD3DRMUnsupported; }
  HRESULT Pick(LONG, LONG, IDirect3DRMPickedArray** visuals) override { return UnsupportedOut(visuals); }
  BOOL GetUniformScaling() override { return TRUE; }
  D3DVALUE GetField() override { return 0.5f; }
  D3DRMPROJECTIONTYPE GetProjection() override { return D3DRMPROJECT_PERSPECTIVE; }
  HRESULT TransformVectors(DWORD, D3DRMVECTOR4D*, D3DVECTOR*) override { return kD3DRMUnsupported; }
  HRESULT InverseTransformVectors(DWORD, D3DVECTOR*, D3DRMVECTOR4D*) override { return kD3DRMUnsupported; }

protected:
  ~TRMViewport() override;

private:
  HRESULT ClearWith(DWORD flags);
  HRESULT RenderFrom(IUnknown* frame);
  // Whether the device's render target has a z-buffer attached.
  bool HasZBuffer() const;

  TComPtr<IDirect3DRMDevice3> FDeviceFace;  // holds the device
  TComPtr<IDirect3DRMFrame3> FCameraFace;   // holds the camera
  TRMDevice* FDevice;
  TComPtr<IDirect3DViewport2> FViewport;  // the device's, once attached
  DWORD FX, FY, FWidth, FHeight;
  D3DVALUE FFront = 1.0f, FBack = 100.0f;
};
