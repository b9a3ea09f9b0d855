#include "display/Direct3DRMUserVisual.h"

#include "foundation/QKConsts.h"

namespace {
constexpr const char* kUserVisualName = "IDirect3DRMUserVisual";
}  // namespace

// A destroy callback that cannot be added would leave the object behind when
// retained mode destroys the visual, so it fails the construction too.
TDirect3DRMUserVisual::TDirect3DRMUserVisual(IDirect3DRM* d3drm) {
  if (!d3drm || d3drm->CreateUserVisual(RenderCallback, this, &FUserVisual) != D3DRM_OK || !FUserVisual) {
    FUserVisual = nullptr;
    throw EDirect3DRMUserVisualError(SCannotMade, {kUserVisualName});
  }
  if (FUserVisual->AddDestroyCallback(DestroyCallback, this) != D3DRM_OK) {
    FUserVisual->Release();
    FUserVisual = nullptr;
    throw EDirect3DRMUserVisualError(SCannotMade, {kUserVisualName});
  }
}

// The scene may keep the visual after the object is gone, so the visual is
// pointed at a callback that sees nothing and draws nothing.
TDirect3DRMUserVisual::~TDirect3DRMUserVisual() {
  if (!FUserVisual) return;
  FUserVisual->DeleteDestroyCallback(DestroyCallback, this);
  FUserVisual->Init(OrphanCallback, nullptr);
  FUserVisual->Release();
}

std::int32_t TDirect3DRMUserVisual::DoRender(D3DRMUSERVISUALREASON, IDirect3DRMDevice*, IDirect3DRMViewport*) {
  return 0;
}

int TDirect3DRMUserVisual::RenderCallback(IDirect3DRMUserVisual*, void* argument, D3DRMUSERVISUALREASON reason,
                                          IDirect3DRMDevice* device, IDirect3DRMViewport* viewport) {
  return static_cast<TDirect3DRMUserVisual*>(argument)->DoRender(reason, device, viewport);
}

int TDirect3DRMUserVisual::OrphanCallback(IDirect3DRMUserVisual*, void*, D3DRMUSERVISUALREASON, IDirect3DRMDevice*,
                                          IDirect3DRMViewport*) {
  return 0;
}

// The visual is dying, so its reference is forgotten, not released, before
// the object goes.
void TDirect3DRMUserVisual::DestroyCallback(IDirect3DRMObject*, void* argument) {
  auto* self = static_cast<TDirect3DRMUserVisual*>(argument);
  self->FUserVisual = nullptr;
  Free(self);
}
