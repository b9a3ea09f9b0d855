#pragma once
// User visuals of the retained-mode stand-in (inside D3DRM.dll only): a
// visual that the program draws itself, through its callback.

#include "platform/directx/d3drm/D3DRMObject.h"

class TRMUserVisual final : public TRMObject<IDirect3DRMUserVisual> {
public:
  TRMUserVisual(D3DRMUSERVISUALCALLBACK callback, void* argument);
  // The user visual that `face` is an interface of, or nil for anything else.
  static TRMUserVisual* Of(IUnknown* face) {
    return ObjectOf<TRMUserVisual, IDirect3DRMUserVisual>(face, IID_IDirect3DRMUserVisual);
  }

  // The callback's answer for `reason`.
  int Call(D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device, IDirect3DRMViewport* viewport);

  HRESULT Init(D3DRMUSERVISUALCALLBACK callback, void* argument) override;

protected:
  ~TRMUserVisual() override;

private:
  D3DRMUSERVISUALCALLBACK FCallback;
  void* FArgument;
};
