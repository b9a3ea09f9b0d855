#pragma once
// The display control: a DirectDraw display in its own part of a form or
// full screen, with the surfaces, palette, clipper and, when asked for,
// Direct3D that a game draws through.
//
// Initialize builds everything through a display driver (QKDrawDriver.h),
// Finalize tears it down; the control keeps the display usable across lost
// surfaces and window re-creation, Flip shows the back surface, and other
// components follow it through notices:
//
//   draw->SetOptions(draw->Options() + TQKDrawOptions{doFullScreen});
//   draw->RegisterNotifyEvent(Method<&TSprites::DrawNotify>(sprites));
//   draw->Initialize();                        // or the form's first showing
//   if (draw->CanDraw()) {
//     draw->Surface()->Fill(0);
//     draw->Flip();
//   }

#include <cstdint>
#include <vector>

#include "display/Direct3DSetup.h"
#include "display/DirectDraw.h"
#include "display/DirectDrawSurface.h"
#include "display/QKDrawDisplay.h"
#include "foundation/DIBPixelFormat.h"
#include "foundation/QKClass.h"
#include "platform/rtl/Sets.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"

// Stored in form files as the set's bits: bit n is value n.
QK_ENUM(TQKDrawOption, doFullScreen, doNoWindowChange, doAllowReboot, doWaitVBlank, doAllowPalette256, doSystemMemory,
        doStretch, doCenter, doFlip, do3D, doDirectX7Mode, doRetainedMode, doHardware, doSelectDriver, doZBuffer);
using TQKDrawOptions = TSet<TQKDrawOption>;

QK_ENUM(TQKDrawNotifyType, qkntDestroying, qkntInitializing, qkntInitialize, qkntInitializeSurface, qkntFinalize,
        qkntFinalizeSurface, qkntRestore, qkntSetSurfaceSize);

class TCustomQKDraw;
using TQKDrawNotifyEvent = TMethod<void(TCustomQKDraw* Sender, TQKDrawNotifyType NotifyType)>;

class TQKDrawDriver;

class TCustomQKDraw : public TCustomControl, public TQKDrawDisplayOwner {
  QK_CLASS(TCustomQKDraw, TCustomControl)
public:
  // 100 x 100 in the button face colour, initialising and sizing itself,
  // with the system palette as both colour tables.
  explicit TCustomQKDraw(TComponent* owner);

  // The process's DirectDraw drivers.
  static TDirectXDrivers* Drivers();

  // Finalises, then builds the display; any failure finalises again and
  // passes the exception on. EQKDrawError "Form not found" without a form.
  void Initialize();
  // Tears the display down; nothing unless Initialize got past its start.
  // Every event and notice goes out and the display goes whatever raises;
  // the first exception passes on afterwards.
  void Finalize();
  // Restores lost surfaces and has the listeners and OnRestoreSurface refill them.
  void Restore();
  // Shows the back surface when the surfaces can be drawn.
  void Flip();
  // Applies ColorTable to the palette, after the vertical blank when asked.
  void UpdatePalette();
  // Renders the retained-mode scene into its viewport.
  void Render();
  // The back surface's size: stored while not initialised, remade while
  // windowed; the full-screen display keeps its size.
  void SetSize(std::int32_t width, std::int32_t height);

  // Listeners are called last registered first, each whatever another one
  // raised (the first exception passes on once all were called);
  // registering brings the listener up to date at once, unregistering
  // tells it the display is gone.
  void RegisterNotifyEvent(TQKDrawNotifyEvent notifyEvent);
  void UnRegisterNotifyEvent(TQKDrawNotifyEvent notifyEvent);

  // Initialised, not busy, and both surfaces usable (restored if lost).
  bool CanDraw();
  // Full screen in a display mode of at most 8 bits.
  bool CanPaletteAnimation();
  bool Initialized() const noexcept { return FInitialized; }

  bool AutoInitialize() const noexcept { return FAutoInitialize; }
  void SetAutoInitialize(bool value) noexcept { FAutoInitialize = value; }
  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool value);
  // The options as set, and those in effect.
  TQKDrawOptions Options() const noexcept { return FOptions; }
  void SetOptions(TQKDrawOptions value);
  TQKDrawOptions NowOptions() const noexcept { return FNowOptions; }
  TQKDrawDisplay* Display() const noexcept { return FDisplay.get(); }
  void SetDisplay(TQKDrawDisplay* value) { FDisplay->Assign(value); }
  // The back surface's size while it exists, else the wanted size.
  std::int32_t SurfaceWidth() const;
  std::int32_t SurfaceHeight() const;
  void SetSurfaceWidth(std::int32_t value);
  void SetSurfaceHeight(std::int32_t value);

  // The DirectDraw driver to open: nil for the primary display.
  const GUID* Driver() const override { return FDriver; }
  // Keeps its own copy of a readable GUID; nil is kept as nil.
  void SetDriver(const GUID* value);

  // Made by the display driver; nil while not initialised.
  TDirectDraw* DDraw() const override { return FDDraw; }
  TDirectDrawSurface* Primary() const noexcept { return FPrimary; }
  TDirectDrawSurface* Surface() const noexcept { return FSurface; }
  TDirectDrawClipper* Clipper() const noexcept { return FClipper; }
  TDirectDrawPalette* Palette() const noexcept { return FPalette; }
  TDirectDrawSurface* ZBuffer() const noexcept { return FZBuffer; }

  // The Direct3D objects that the set-up made (nil otherwise).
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

  // The current colour table, and the one applied while restored surfaces
  // are refilled.
  TRGBQuads& ColorTable() noexcept { return FColorTable; }
  TRGBQuads& DefaultColorTable() noexcept { return FDefaultColorTable; }

  // The palette changed: in the foreground the surfaces are restored (true).
  bool PaletteChanged(bool foreground);

  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) override;
  void SetParent(TWinControl* value) override;

  TNotifyEvent OnFinalize;
  TNotifyEvent OnFinalizeSurface;
  TNotifyEvent OnInitialize;
  TNotifyEvent OnInitializeSurface;
  TNotifyEvent OnInitializing;
  TNotifyEvent OnRestoreSurface;

protected:
  ~TCustomQKDraw() override;
  void Destroy() override;
  void Loaded() override;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  virtual void DoFinalize();
  virtual void DoFinalizeSurface();
  virtual void DoInitialize();
  virtual void DoInitializeSurface();
  virtual void DoInitializing();
  virtual void DoRestoreSurface();

private:
  friend class TQKDrawDriver;
  friend class TQKDrawDriverBlt;
  friend class TQKDrawDriverFlip;

  void BuildDisplay();
  void CallNotifyEvents(TQKDrawNotifyType type);
  void SendInitializeNotices();
  void FinalizeNotices();
  void FinalizeAfterFailure() noexcept;
  bool CheckSurfaces();
  void ApplyColorTable(const TRGBQuads& table);
  void SetCooperativeLevel();
  void FlipToGDI();
  void FormHook(TMessage& message, TWndMethod defWindowProc);
  void PaintDesigner();
  TCustomForm* Form() const noexcept { return FForm; }

  bool FAutoInitialize = true;
  bool FAutoSize = false;  // true once made (see the constructor)
  bool FCalledDoInitialize = false;
  bool FCalledDoInitializeSurface = false;
  TCustomForm* FForm = nullptr;
  std::vector<TQKDrawNotifyEvent> FNotifyEvents;
  bool FInitialized = false;
  bool FInitializeCalled = false;
  bool FFinalizeNeeded = false;
  bool FBusy = false;
  TControlSubClass* FSubClass = nullptr;
  TQKDrawOptions FNowOptions;
  TQKDrawOptions FOptions;
  std::int32_t FRestoreHold = 0;
  TQKDrawDriver* FDriverObject = nullptr;
  const GUID* FDriver = nullptr;
  GUID FDriverGUID{};
  TDirectDraw* FDDraw = nullptr;
  TOwned<TQKDrawDisplay> FDisplay;
  TDirectDrawClipper* FClipper = nullptr;
  TDirectDrawPalette* FPalette = nullptr;
  TDirectDrawSurface* FPrimary = nullptr;
  TDirectDrawSurface* FSurface = nullptr;
  std::int32_t FSurfaceWidth = 640;
  std::int32_t FSurfaceHeight = 480;
  TDirect3DObjects FD3D;
  TComPtr<IDirect3D7> FD3D7;
  TComPtr<IDirect3DDevice7> FD3DDevice7;
  TDirectDrawSurface* FZBuffer = nullptr;
  TRGBQuads FColorTable{};
  TRGBQuads FDefaultColorTable{};
};

// The display control as form files store it.
class TQKDraw : public TCustomQKDraw {
  QK_CLASS(TQKDraw, TCustomQKDraw)
  QK_PUBLISHED
public:
  using TCustomQKDraw::TCustomQKDraw;

protected:
  ~TQKDraw() override = default;
};
