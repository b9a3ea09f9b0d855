#pragma once
// A DirectDraw surface made on a TDirectDraw, and the canvas that draws on
// it through the graphics interface.
//
// The surface registers with its TDirectDraw when made and leaves the list
// when freed; freeing the TDirectDraw frees the surfaces still registered.
// Like every DirectDraw wrapper it never raises from an ordinary call: the
// result goes into QKResult and the call answers true, false or 0. Only
// SetSize (no memory at all) and the GetISurface... accessors raise.
//
//   TDirectDrawSurface* surface = New<TDirectDrawSurface>(draw);
//   surface->SetSize(64, 32);                   // video memory, else system memory
//   surface->SetPixel(0, 0, surface->ColorMatch(clRed));
//   surface->GetCanvas()->TextOut(4, 4, "hi");
//   surface->GetCanvas()->Release();            // before blitting or locking

#include <cstdint>
#include <string_view>

#include "display/DirectDraw.h"
#include "foundation/DIB.h"
#include "platform/vcl/Graphics.h"
#include "render/QKRSurface.h"

namespace qk_detail {
class TRendererLock;
}

class TDirectDrawSurface;

// `rect` becomes its intersection with `other`; true when that has a
// positive width and height.
bool IntersectRectInPlace(TRect& rect, const TRect& other) noexcept;
// Cuts a destination rectangle and the source rectangle of the same size
// drawn into it to their bounds, each cut moving the other's matching edge
// by as much; true when both keep a positive width and height. The cuts
// are worked out in 64 bits; an edge they move past 32 bits, which only a
// rectangle left empty can have, is clamped.
bool ClipDrawRects(TRect& dest, TRect& source, const TRect& destBounds, const TRect& sourceBounds) noexcept;

// Draws on a surface through the device context that the surface lends;
// Release hands it back, and the next drawing borrows a new one.
class TDirectDrawSurfaceCanvas : public TCanvas {
  QK_CLASS(TDirectDrawSurfaceCanvas, TCanvas)
public:
  explicit TDirectDrawSurfaceCanvas(TDirectDrawSurface* surface) : FSurface(surface) {}

  HDC DC() const noexcept { return FDC; }
  TDirectDrawSurface* Surface() const noexcept { return FSurface; }
  // Gives the device context back to the surface; nothing when none is held.
  void Release();
  // Borrows the surface's device context unless one is held; false when the
  // surface lends none (lost, locked, or none at all), so that a caller can
  // answer as the surface's other calls do instead of drawing and raising.
  bool Acquire();

protected:
  ~TDirectDrawSurfaceCanvas() override = default;
  // Releases the context and tells the surface that its canvas is gone.
  void BeforeDestruction() override;
  // Borrows the surface's device context; on failure the canvas stays
  // without one and the result is in the surface's QKResult.
  void CreateHandle() override;

private:
  TDirectDrawSurface* FSurface;
  HDC FDC = nullptr;
};

class TDirectDrawSurface : public TDirectX {
  QK_CLASS(TDirectDrawSurface, TDirectX)
public:
  // Registers with the owner; no DirectDraw surface yet (all sizes 0).
  explicit TDirectDrawSurface(TDirectDraw* draw);

  TDirectDraw* DDraw() const noexcept { return FDDraw; }

  // The interface or nil, also for a nil object.
  static IDirectDrawSurface* GetIDDSurface(const TDirectDrawSurface* surface) noexcept {
    return surface ? surface->FIDDSurface.Get() : nullptr;
  }
  static IDirectDrawSurface4* GetIDDSurface4(const TDirectDrawSurface* surface) noexcept {
    return surface ? surface->FIDDSurface4.Get() : nullptr;
  }
  static IDirectDrawSurface7* GetIDDSurface7(const TDirectDrawSurface* surface) noexcept {
    return surface ? surface->FIDDSurface7.Get() : nullptr;
  }
  // The same, but a missing interface raises EDirectDrawSurfaceError "%s not made".
  IDirectDrawSurface* GetISurface() const;
  IDirectDrawSurface4* GetISurface4() const;
  IDirectDrawSurface7* GetISurface7() const;

  // Adopts another DirectDraw surface (nil: releases the current one and
  // leaves the wrapper empty). The newer forms pass their surface on.
  void SetIDDSurface(IDirectDrawSurface* value);
  void SetIDDSurface4(IDirectDrawSurface4* value);
  void SetIDDSurface7(IDirectDrawSurface7* value);

  // Drops the current surface and makes one of the description on the
  // owner; its source colour key is then 0.
  bool CreateSurface(const DDSURFACEDESC& desc);
  // An off-screen surface of the size, in video memory unless SystemMemory
  // is set; when video memory fails, in system memory (and SystemMemory is
  // set). A side below 1 releases the surface. EDirectDrawSurfaceError
  // "%s cannot be made" (Surface) when no memory takes it.
  void SetSize(std::int32_t width, std::int32_t height);

  // Nil releases; a graphic or a picture's graphic is loaded; another
  // surface is duplicated (sharing its memory), or released with it when it
  // has none.
  void Assign(TPersistent* source) override;

  // Copies the source rectangle of another surface to (x, y), cut to both
  // surfaces; with Transparent the source's colour key is left out. A
  // rectangle whose left and right (or top and bottom) are swapped draws
  // the image mirrored that way. Nothing without a source.
  void Draw(std::int32_t x, std::int32_t y, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent);
  // The source rectangle stretched over the destination rectangle, cut to
  // this surface.
  void StretchDraw(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent);
  // Fills the whole surface, or the rectangle cut to it, with the device
  // colour; false when nothing was filled.
  bool Fill(std::uint32_t devColor);
  bool FillRect(const TRect& rect, std::uint32_t devColor);

  // Blended copies of the source rectangle scaled onto the destination
  // rectangle, by the software renderer: the source added, mixed in by
  // alpha (0 to 255) or subtracted. Transparent leaves out the source's
  // colour key. On palette surfaces each is a plain copy; alpha 0, a
  // missing surface or a failed lock draws nothing.
  void DrawAdd(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent,
               std::int32_t alpha);
  void DrawAlpha(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent,
                 std::int32_t alpha);
  void DrawSub(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent,
               std::int32_t alpha);
  // The source rectangle scaled to width by height and turned by angle (256
  // steps to the turn) about the point at the fractions centerX, centerY of
  // it, which lands on (x, y).
  void DrawRotate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                  TDirectDrawSurface* source, double centerX, double centerY, bool transparent, std::int32_t angle);
  void DrawRotateAdd(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                     TDirectDrawSurface* source, double centerX, double centerY, bool transparent, std::int32_t angle,
                     std::int32_t alpha);
  void DrawRotateAlpha(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       const TRect& sourceRect, TDirectDrawSurface* source, double centerX, double centerY,
                       bool transparent, std::int32_t angle, std::int32_t alpha);
  void DrawRotateSub(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                     TDirectDrawSurface* source, double centerX, double centerY, bool transparent, std::int32_t angle,
                     std::int32_t alpha);
  // The source rectangle scaled to width by height at (x, y), row n shifted
  // right by amplitude times the sine of phase + n * 256 / waveLength.
  void DrawWaveX(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                 TDirectDrawSurface* source, bool transparent, std::int32_t amplitude, std::int32_t waveLength,
                 std::int32_t phase);
  void DrawWaveXAdd(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                    TDirectDrawSurface* source, bool transparent, std::int32_t amplitude, std::int32_t waveLength,
                    std::int32_t phase, std::int32_t alpha);
  void DrawWaveXAlpha(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                      TDirectDrawSurface* source, bool transparent, std::int32_t amplitude, std::int32_t waveLength,
                      std::int32_t phase, std::int32_t alpha);
  void DrawWaveXSub(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const TRect& sourceRect,
                    TDirectDrawSurface* source, bool transparent, std::int32_t amplitude, std::int32_t waveLength,
                    std::int32_t phase, std::int32_t alpha);
  // The colour added to, subtracted from or mixed by alpha into the
  // rectangle; nothing on palette surfaces, and for black when adding or
  // subtracting.
  void FillRectAdd(const TRect& destRect, TColor color);
  void FillRectSub(const TRect& destRect, TColor color);
  void FillRectAlpha(const TRect& destRect, TColor color, std::uint8_t alpha);

  bool Blt(const TRect* destRect, const TRect* sourceRect, DWORD flags, DDBLTFX* fx, TDirectDrawSurface* source);
  bool BltFast(std::int32_t x, std::int32_t y, const TRect* sourceRect, DWORD flags, TDirectDrawSurface* source);
  // Brings lost memory back; its contents are then undefined.
  bool Restore();
  void SetColorKey(DWORD flags, const DDCOLORKEY& key);
  // The source colour key of exactly that device colour.
  void SetTransparentColor(std::uint32_t color);
  // Nil, or a palette without one, detaches.
  void SetPalette(TDirectDrawPalette* palette);
  void SetClipper(TDirectDrawClipper* clipper);

  // Made on first use, freed with the surface.
  TDirectDrawSurfaceCanvas* GetCanvas();
  TRect GetClientRect() const noexcept { return Rect(0, 0, GetWidth(), GetHeight()); }
  std::int32_t GetWidth() const noexcept { return std::int32_t(FSurfaceDesc.dwWidth); }
  std::int32_t GetHeight() const noexcept { return std::int32_t(FSurfaceDesc.dwHeight); }
  std::int32_t GetBitCount() const noexcept { return std::int32_t(FSurfaceDesc.ddpfPixelFormat.dwRGBBitCount); }
  const DDSURFACEDESC& SurfaceDesc() const noexcept { return FSurfaceDesc; }
  const DDSURFACEDESC& LockSurfaceDesc() const noexcept { return FLockSurfaceDesc; }
  std::int32_t LockCount() const noexcept { return FLockCount; }
  bool HasClipper() const noexcept { return FHasClipper; }
  bool SystemMemory() const noexcept { return FSystemMemory; }
  void SetSystemMemory(bool value) noexcept { FSystemMemory = value; }
  // Nil unless the driver controls the primary's gamma.
  IDirectDrawGammaControl* GammaControl() const noexcept { return FGammaControl.Get(); }

  // Told just before the surface is freed, by whoever frees it (its
  // TDirectDraw among them), so that an object keeping it can let go.
  TNotifyEvent OnFree;

  // The device colour (raw pixel value) of one pixel; 0 outside the surface
  // or when it cannot be locked. SetPixel writes nothing then.
  std::uint32_t GetPixel(std::int32_t x, std::int32_t y);
  void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);
  // The device colour the graphics interface draws for the colour; 0
  // without a surface or when it lends no device context (lost, locked).
  // Pixel (0, 0) is left as it was.
  std::uint32_t ColorMatch(TColor color);

  // Sizes the surface to the graphic and draws it in.
  void LoadFromGraphic(TGraphic* graphic);
  // Sizes the surface to the target size (0: the source rectangle's) and
  // draws the source rectangle of the graphic stretched over it.
  void LoadFromGraphicRect(TGraphic* graphic, std::int32_t width, std::int32_t height, const TRect& sourceRect);
  void LoadFromDIB(TDIB* dib) { LoadFromGraphic(dib); }
  void LoadFromDIBRect(TDIB* dib, std::int32_t width, std::int32_t height, const TRect& sourceRect) {
    LoadFromGraphicRect(dib, width, height, sourceRect);
  }
  // The graphic class is chosen by the file's extension.
  void LoadFromFile(std::string_view fileName);
  // A bitmap read from the stream, when it is not empty.
  void LoadFromStream(TStream* stream);

  // Locks the rectangle (nil: the whole surface) and fills `desc`; false
  // without a surface or while locked already (locks do not nest).
  bool Lock(const TRect* rect, DDSURFACEDESC& desc);
  // The same lock for a caller that only reads the pixels, so that it does
  // not count as a change of them.
  bool LockForReading(const TRect* rect, DDSURFACEDESC& desc);
  void UnLock();

  // Grows whenever the pixels may have changed through this wrapper: a
  // writing lock, a device context lent, a blit, fill or drawing into the
  // surface, a restore or another surface adopted. What was worked out
  // from the pixels holds while it stays the same.
  std::uint64_t PixelsChanged() const noexcept { return FPixelsChanged; }

protected:
  ~TDirectDrawSurface() override = default;
  void BeforeDestruction() override;
  // To a TDIB: a 24-bit copy of the whole surface; the bitmap is cleared
  // when there is nothing to copy or the surface lends no device context.
  void AssignTo(TPersistent* dest) override;

private:
  friend class TDirectDrawSurfaceCanvas;
  friend class qk_detail::TRendererLock;

  void ReleaseInterfaces();
  void AdoptInterfaces(IDirectDrawSurface* value);
  void AssignSurface(TDirectDrawSurface* other);
  std::uint8_t* LockedRow(std::int32_t y) const;
  void DrawCut(std::int32_t x, std::int32_t y, const TRect& sourceRect, TDirectDrawSurface* source, bool transparent);
  bool CopiedUnclipped(std::int32_t x, std::int32_t y, RECT& cut, TDirectDrawSurface* source, bool transparent);
  void DrawMirrored(std::int32_t x, std::int32_t y, const TRect& sourceRect, TDirectDrawSurface* source,
                    bool transparent);
  bool LockWith(const TRect* rect, DDSURFACEDESC& desc, DWORD flags);

  TDirectDrawSurfaceCanvas* FCanvas = nullptr;
  bool FHasClipper = false;
  TDirectDraw* FDDraw;
  TComPtr<IDirectDrawSurface> FIDDSurface;
  TComPtr<IDirectDrawSurface4> FIDDSurface4;
  TComPtr<IDirectDrawSurface7> FIDDSurface7;
  bool FSystemMemory = false;
  TComPtr<IDirectDrawClipper> FStretchClipper;  // made by the stretched drawing
  DDSURFACEDESC FSurfaceDesc{};
  TComPtr<IDirectDrawGammaControl> FGammaControl;
  DDSURFACEDESC FLockSurfaceDesc{};
  std::int32_t FLockCount = 0;
  std::uint64_t FPixelsChanged = 0;
  // The renderer's description and record of the surface, kept from lock
  // to lock so that a lock of an unchanged layout only takes the pixel
  // address anew.
  DDSURFACEDESC FRendererDesc{};
  TQKR_Surface FRendererRecord{};
};
