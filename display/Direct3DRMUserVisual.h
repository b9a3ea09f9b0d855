#pragma once
// A retained-mode visual that a program draws with its own code: a class of
// the program overrides DoRender, and retained mode calls it whenever it
// renders or picks the visual. The object lives as long as the visual: when
// retained mode destroys the visual, the object frees itself with it.
//
//   class TStars : public TDirect3DRMUserVisual { ... DoRender override ... };
//   TStars* stars = New<TStars>(draw->D3DRM());
//   draw->Scene()->AddVisual(stars->UserVisual());

#include <cstdint>

#include "display/DirectDraw.h"
#include "platform/directx/d3drm/D3DRM.h"

class TDirect3DRMUserVisual : public TObject {
  QK_CLASS(TDirect3DRMUserVisual, TObject)
public:
  // Makes the visual through `d3drm`; EDirect3DRMUserVisualError
  // "IDirect3DRMUserVisual cannot be made" when it cannot.
  explicit TDirect3DRMUserVisual(IDirect3DRM* d3drm);

  // Held from construction until destruction; nil once retained mode destroyed it.
  IDirect3DRMUserVisual* UserVisual() const noexcept { return FUserVisual; }

protected:
  // Freeing the object first takes its destroy callback back, leaves the
  // visual answering 0 to every call and lets go of it.
  ~TDirect3DRMUserVisual() override;
  // The visual's answer for `reason`; 0 here.
  virtual std::int32_t DoRender(D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device,
                                IDirect3DRMViewport* viewport);

private:
  static int RenderCallback(IDirect3DRMUserVisual* visual, void* argument, D3DRMUSERVISUALREASON reason,
                            IDirect3DRMDevice* device, IDirect3DRMViewport* viewport);
  // What a visual that outlived its object answers: 0, so it is never drawn.
  static int OrphanCallback(IDirect3DRMUserVisual* visual, void* argument, D3DRMUSERVISUALREASON reason,
                            IDirect3DRMDevice* device, IDirect3DRMViewport* viewport);
  static void DestroyCallback(IDirect3DRMObject* object, void* argument);

  IDirect3DRMUserVisual* FUserVisual = nullptr;  // one reference
};
