#pragma once
// The 3D component: Direct3D rendering into a surface of its own, beside a
// display control whose DirectDraw object it uses.
//
// It follows the display control through its notices: it builds its render
// surface and Direct3D objects when the display initialises, tears them
// down when it finalises, restores its surfaces with the display's and,
// with AutoSize, takes the display's surface size. A program draws through
// the device and copies Surface onto the display's back surface.
//
//   auto* view = New<TQK3D>(form);
//   view->SetQKDraw(draw);                     // built at once when draw is up
//   if (view->CanDraw()) {
//     view->Render();                          // the retained-mode scene
//     draw->Surface()->Draw(0, 0, view->Surface()->GetClientRect(), view->Surface(), false);
//   }

#include <cstdint>

#include "display/Direct3DSetup.h"
#include "display/DirectDrawSurface.h"
#include "display/QKDraw.h"
#include "platform/rtl/Sets.h"
#include "platform/vcl/Components.h"

// Stored in form files as the set's bits: bit n is value n.
QK_ENUM(TQK3DOption, toRetainedMode, toSystemMemory, toHardware, toSelectDriver, toZBuffer);
using TQK3DOptions = TSet<TQK3DOption>;

class TCustomQK3D : public TComponent {
  QK_CLASS(TCustomQK3D, TComponent)
public:
  // Retained mode, hardware and driver selection wanted; 640 x 480.
  explicit TCustomQK3D(TComponent* owner);

  // Clears the viewport, renders the scene and updates the retained-mode
  // device; nothing unless initialised with retained mode in effect.
  void Render();
  // Initialised, with a render surface that is not lost.
  bool CanDraw() const;
  bool Initialized() const noexcept { return FInitialized; }

  bool AutoSize() const noexcept { return FAutoSize; }
  // Turned on with a display control set, takes the display's surface size.
  void SetAutoSize(bool value);
  // The options as set, and those in effect: while initialised only
  // toRetainedMode changes at once; otherwise the display's DirectX 7 mode
  // leaves retained mode out.
  TQK3DOptions Options() const noexcept { return FOptions; }
  void SetOptions(TQK3DOptions value);
  TQK3DOptions NowOptions() const noexcept { return FNowOptions; }

  TCustomQKDraw* QKDraw() const noexcept { return FQKDraw; }
  // Leaves the old display control (which finalises the component while it
  // is up) and registers with the new one, which builds it at once when
  // that is initialised.
  void SetQKDraw(TCustomQKDraw* value);

  // The render surface's size while it exists, else the wanted size.
  std::int32_t SurfaceWidth() const;
  std::int32_t SurfaceHeight() const;
  void SetSurfaceWidth(std::int32_t value);
  void SetSurfaceHeight(std::int32_t value);
  // Stores the size and, while initialised, builds everything again at it.
  void SetSize(std::int32_t width, std::int32_t height);

  // Made while initialised; nil otherwise.
  TDirectDrawSurface* Surface() const noexcept { return FSurface; }
  TDirectDrawSurface* ZBuffer() const noexcept { return FZBuffer; }
  IDirect3D* D3D() const noexcept { return FD3D.D3D.Get(); }
  IDirect3D2* D3D2() const noexcept { return FD3D.D3D2.Get(); }
  IDirect3D3* D3D3() const noexcept { return FD3D.D3D3.Get(); }
  IDirect3D7* D3D7() const noexcept { return FD3D7.Get(); }
  IDirect3DDevice* D3DDevice() const noexcept { return FD3D.D3DDevice.Get(); }
  IDirect3DDevice2* D3DDevice2() const noexcept { return FD3D.D3DDevice2.Get(); }
  IDirect3DDevice3* D3DDevice3() const noexcept { return FD3D.D3DDevice3.Get(); }
  IDirect3DDevice7* D3DDevice7() const noexcept { return FD3DDevice7.Get(); }
  IDirect3DRM* D3DRM() const noexcept { return FD3D.D3DRM.Get(); }
  IDirect3DRM2* D3DRM2() const noexcept { return FD3D.D3DRM2.Get(); }
  IDirect3DRM3* D3DRM3() const noexcept { return FD3D.D3DRM3.Get(); }
  IDirect3DRMDevice* D3DRMDevice() const noexcept { return FD3D.D3DRMDevice.Get(); }
  IDirect3DRMDevice2* D3DRMDevice2() const noexcept { return FD3D.D3DRMDevice2.Get(); }
  IDirect3DRMDevice3* D3DRMDevice3() const noexcept { return FD3D.D3DRMDevice3.Get(); }
  IDirect3DRMFrame* Camera() const noexcept { return FD3D.Camera.Get(); }
  IDirect3DRMFrame* Scene() const noexcept { return FD3D.Scene.Get(); }
  IDirect3DRMViewport* Viewport() const noexcept { return FD3D.Viewport.Get(); }

  TNotifyEvent OnFinalize;
  TNotifyEvent OnInitialize;

protected:
  ~TCustomQK3D() override = default;
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;
  virtual void DoFinalize();
  virtual void DoInitialize();

private:
  void NotifyEvent(TCustomQKDraw* sender, TQKDrawNotifyType notifyType);
  void SelectDisplayDriver();
  void Initialize();
  void Finalize();
  void MakeSurface();
  void Initialize3D();
  void ReleaseObjects();

  bool FAutoSize = false;
  bool FCalledDoInitialize = false;
  bool FInitialized = false;
  TCustomQKDraw* FQKDraw = nullptr;
  TQK3DOptions FOptions;
  TQK3DOptions FNowOptions;
  TDirectDrawSurface* FSurface = nullptr;
  TDirectDrawSurface* FZBuffer = nullptr;
  // The display control's starting size, and the declared defaults.
  std::int32_t FSurfaceWidth = 640;
  std::int32_t FSurfaceHeight = 480;
  TDirect3DObjects FD3D;
  TComPtr<IDirect3D7> FD3D7;
  TComPtr<IDirect3DDevice7> FD3DDevice7;
};

// The 3D component as form files store it.
class TQK3D : public TCustomQK3D {
  QK_CLASS(TQK3D, TCustomQK3D)
  QK_PUBLISHED
public:
  using TCustomQK3D::TCustomQK3D;

protected:
  ~TQK3D() override = default;
};
