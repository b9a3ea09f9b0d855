/*
 * Passes the reasons a viewport gives on to the program's callback, together with the argument
 * stored beside it, and returns the answer unchanged.
 */
#include "platform/directx/d3drm/D3DRMUserVisual.h"

TRMUserVisual::TRMUserVisual(D3DRMUSERVISUALCALLBACK callback, void* argument)
    : TRMObject("IDirect3DRMUserVisual", {IID_IDirect3DRMUserVisual}), FCallback(callback), FArgument(argument) {
  AddInterface(IID_IDirect3DRMVisual, static_cast<IDirect3DRMUserVisual*>(this));
}

TRMUserVisual::~TRMUserVisual() { RunDestroyCallbacks(); }

int TRMUserVisual::Call(D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device, IDirect3DRMViewport* viewport) {
  return FCallback(this, FArgument, reason, device, viewport);
}

HRESULT TRMUserVisual::Init(D3DRMUSERVISUALCALLBACK callback, void* argument) {
  if (HRESULT r = InjectedFailure("IDirect3DRMUserVisual::Init")) return r;
  // Checked before either field changes, so a refused Init keeps the old callback and argument as
  // a pair.
  if (!callback) return D3DRMERR_BADVALUE;
  FCallback = callback;
  FArgument = argument;
  return D3DRM_OK;
}
