/*
 * Ties a rectangle of the render target to a Direct3D viewport, clears it and draws a frame tree
 * into it. Attach must succeed before clearing or rendering, as both use the viewport it creates.
 * Rendering wraps one walk over the tree in a scene, and the drawing itself is left to the
 * callbacks of user visuals.
 */
#include "platform/directx/d3drm/D3DRMViewport.h"

#include "platform/directx/d3drm/D3DRMDevice.h"
#include "platform/directx/d3drm/D3DRMFrame.h"
#include "platform/directx/d3drm/D3DRMUserVisual.h"

namespace {

// The scene's background: the stand-in's frames keep none of their own.
constexpr D3DCOLOR kBackground = 0;

}  // namespace

TRMViewport::TRMViewport(TRMDevice* device, TRMFrame* camera, DWORD x, DWORD y, DWORD width, DWORD height)
    : TRMObject("IDirect3DRMViewport", {IID_IDirect3DRMViewport, IID_IDirect3DRMViewport2}),
      FDeviceFace(device),
      FCameraFace(camera),
      FDevice(device),
      FX(x),
      FY(y),
      FWidth(width),
      FHeight(height) {}

TRMViewport::~TRMViewport() {
  RunDestroyCallbacks();
  if (FViewport) FDevice->D3DDevice()->DeleteViewport(FViewport.Get());
}

HRESULT TRMViewport::Attach() {
  if (HRESULT r = FDevice->D3D()->CreateViewport(FViewport.Put(), nullptr)) return r;
  if (HRESULT r = FDevice->D3DDevice()->AddViewport(FViewport.Get())) {
    // An empty FViewport tells the destructor that there is nothing to take off the device.
    FViewport.Reset();
    return r;
  }
  // The platform's clip space: x from -1 to 1, y keeping the rectangle's shape.
  D3DVALUE aspect = D3DVALUE(FHeight) / D3DVALUE(FWidth);
  // For 640 by 480 the aspect is 0.75, so y runs from 0.75 at the top down 1.5 to -0.75.
  D3DVIEWPORT2 data;
  data.dwX = FX, data.dwY = FY, data.dwWidth = FWidth, data.dwHeight = FHeight;
  data.dvClipX = -1, data.dvClipY = aspect, data.dvClipWidth = 2, data.dvClipHeight = 2 * aspect;
  data.dvMinZ = 0, data.dvMaxZ = 1;
  return FViewport->SetViewport2(&data);
}

HRESULT TRMViewport::ClearWith(DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirect3DRMViewport::Clear")) return r;
  DWORD clear = 0;
  if (flags & D3DRMCLEAR_TARGET) clear |= D3DCLEAR_TARGET;
  if ((flags & D3DRMCLEAR_ZBUFFER) && HasZBuffer()) clear |= D3DCLEAR_ZBUFFER;
  // Asking only for a depth clear on a target without a depth buffer ends here as a success.
  if (!clear) return D3DRM_OK;
  TComPtr<IDirect3DViewport3> viewport;
  if (HRESULT r = FViewport.Query(IID_IDirect3DViewport3, viewport)) return r;
  D3DRECT rect;
  rect.x1 = LONG(FX), rect.y1 = LONG(FY), rect.x2 = LONG(FX + FWidth), rect.y2 = LONG(FY + FHeight);
  return viewport->Clear2(1, &rect, clear, kBackground, 1.0f, 0);
}

bool TRMViewport::HasZBuffer() const {
  TComPtr<IDirectDrawSurface> target, zbuffer;
  if (FDevice->D3DDevice()->GetRenderTarget(target.Put()) != DD_OK) return false;
  DDSCAPS caps;
  caps.dwCaps = DDSCAPS_ZBUFFER;
  return target->GetAttachedSurface(&caps, zbuffer.Put()) == DD_OK;
}

HRESULT TRMViewport::RenderFrom(IUnknown* face) {
  if (HRESULT r = InjectedFailure("IDirect3DRMViewport::Render")) return r;
  TRMFrame* frame = TRMFrame::Of(face);
  if (!frame) return D3DRMERR_BADOBJECT;
  IDirect3DDevice2* device = FDevice->D3DDevice();
  if (HRESULT r = device->SetCurrentViewport(FViewport.Get())) return r;
  if (HRESULT r = device->BeginScene()) return r;
  IDirect3DRMViewport* self = this;
  // Visuals that are not user visuals are skipped. A user visual is asked first and drawn only if
  // it answers nonzero; what the drawing call returns is ignored, so the walk goes on to EndScene.
  frame->ForEachVisual([&](IUnknown* visual) {
    TRMUserVisual* user = TRMUserVisual::Of(visual);
    if (user && user->Call(D3DRMUSERVISUAL_CANSEE, FDevice->AsDevice(), self)) {
      user->Call(D3DRMUSERVISUAL_RENDER, FDevice->AsDevice(), self);
    }
  });
  return device->EndScene();
}

HRESULT TRMViewport::SetFront(D3DVALUE front) {
  if (HRESULT r = InjectedFailure("IDirect3DRMViewport::SetFront")) return r;
  // Written as a negated test so that a NaN is refused too.
  if (!(front > 0 && front < FBack)) return D3DRMERR_BADVALUE;
  FFront = front;
  return D3DRM_OK;
}

HRESULT TRMViewport::SetBack(D3DVALUE back) {
  if (HRESULT r = InjectedFailure("IDirect3DRMViewport::SetBack")) return r;
  // To move the range from 1..10 to 20..30, set the back first: a front of 20 is refused while the
  // back is 10.
  if (!(back > FFront)) return D3DRMERR_BADVALUE;
  FBack = back;
  return D3DRM_OK;
}

HRESULT TRMViewport::GetCamera(IDirect3DRMFrame** camera) {
  return HandOut(FCameraFace.Get(), IID_IDirect3DRMFrame, camera);
}

HRESULT TRMViewport::GetCamera(IDirect3DRMFrame3** camera) {
  return HandOut(FCameraFace.Get(), IID_IDirect3DRMFrame3, camera);
}

HRESULT TRMViewport::GetDevice(IDirect3DRMDevice** device) {
  return HandOut(FDeviceFace.Get(), IID_IDirect3DRMDevice, device);
}

HRESULT TRMViewport::GetDevice(IDirect3DRMDevice3** device) {
  return HandOut(FDeviceFace.Get(), IID_IDirect3DRMDevice3, device);
}

// Before Attach has made a viewport this hands out nil and still reports success.
HRESULT TRMViewport::GetDirect3DViewport(IDirect3DViewport** viewport) {
  return HandOut(FViewport.Get(), IID_IDirect3DViewport, viewport);
}
