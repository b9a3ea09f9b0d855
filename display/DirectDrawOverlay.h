#pragma once
// An overlay: a DirectDraw overlay surface (typically video in YUV) shown
// by the display's overlay unit over a target surface, normally the
// primary. It is made from a description the program gives, placed at a
// requested rectangle of the target once the rectangle is fitted to the
// driver's stretch limits, the target's edges and the driver's alignment
// rules, keyed by a destination colour, hidden, shown and flipped. It works
// on a display's DirectDraw object and primary, or on a DirectDraw object
// and primary of its own for a plain window.
//
// The overlay's surfaces are registered with the DirectDraw object as every
// surface is: when that object is freed first (its display finalised), the
// overlay lets go of them and of the object and target it was given, and
// frees nothing twice.

#include <cstdint>

#include "display/DirectDraw.h"
#include "display/DirectDrawSurface.h"
#include "platform/vcl/Graphics.h"

QK_EXCEPTION(EDirectDrawOverlayError, Exception);

class TDirectDrawOverlay : public TObject {
  QK_CLASS(TDirectDrawOverlay, TObject)
public:
  // On a DirectDraw object and a target surface that stay the caller's;
  // visible, no overlay surface yet.
  TDirectDrawOverlay(TDirectDraw* ddraw, TDirectDrawSurface* targetSurface);
  // On a DirectDraw object and primary surface of its own for the window, at
  // the normal cooperative level. EDirectDrawOverlayError "%s cannot be
  // initialized" (Overlay Surface) when either is refused.
  explicit TDirectDrawOverlay(HWND window);

  // Makes the overlay surface (freeing any before) and, when visible, shows
  // it at OverlayRect. EDirectDrawOverlayError "%s cannot be initialized"
  // when DirectDraw refuses the surface; nothing is left made.
  void Initialize(const DDSURFACEDESC& desc);
  // Frees the back and overlay surfaces.
  void Finalize();
  // Shows the next buffer of an overlay made with DDSCAPS_FLIP; else nothing.
  void Flip();

  // Each stores its value and, once there is an overlay surface, places,
  // keys, shows or hides it; until then the values wait for Initialize.
  void SetOverlayRect(const TRect& rect);
  void SetOverlayColorKey(TColor color);
  void SetVisible(bool visible);

  TDirectDraw* DDraw() const noexcept { return FDDraw; }
  TDirectDrawSurface* TargetSurface() const noexcept { return FTargetSurface; }
  // Nil until Initialize. The back surface is the overlay's back buffer when
  // it flips (nil when DirectDraw gave none), else the overlay surface again.
  TDirectDrawSurface* Surface() const noexcept { return FSurface; }
  TDirectDrawSurface* BackSurface() const noexcept { return FBackSurface; }
  TColor OverlayColorKey() const noexcept { return FOverlayColorKey; }
  const TRect& OverlayRect() const noexcept { return FOverlayRect; }
  bool Visible() const noexcept { return FVisible; }

protected:
  ~TDirectDrawOverlay() override = default;
  // Finalize, then the window's own primary and DirectDraw object.
  void BeforeDestruction() override;

private:
  // One of the overlay's surfaces was freed by its DirectDraw object.
  void SurfaceFreed(TObject* surface);
  TDirectDrawSurface* NewSurface();
  void Place();
  void Hide();

  TDirectDraw* FDDraw = nullptr;
  TDirectDrawSurface* FTargetSurface = nullptr;
  TDirectDraw* FWindowedDDraw = nullptr;
  TDirectDrawSurface* FWindowedPrimary = nullptr;
  TDirectDrawSurface* FSurface = nullptr;
  TDirectDrawSurface* FBackSurface = nullptr;
  TColor FOverlayColorKey = clBlack;
  TRect FOverlayRect{};
  bool FVisible = true;
};
