#include "display/DirectDrawOverlay.h"

#include <cstdint>

#include "foundation/QKConsts.h"

namespace {

constexpr std::int64_t kFactorUnit = 1000;  // stretch factors in thousandths

[[noreturn]] void CannotInitialize() { throw EDirectDrawOverlayError(SCannotInitialized, {SOverlay}); }

std::int64_t Factor(std::int64_t dest, std::int64_t source) { return dest * kFactorUnit / source; }

// A destination length of `source` brought inside the stretch limits (0:
// none): the least length that reaches the minimum factor, the greatest
// that stays within the maximum.
std::int64_t WithinStretch(std::int64_t length, std::int64_t source, std::int64_t least, std::int64_t most) {
  const std::int64_t factor = Factor(length, source);
  if (least && factor < least) return (source * least + kFactorUnit - 1) / kFactorUnit;
  if (most && factor > most) return source * most / kFactorUnit;
  return length;
}

// `value` to the nearest multiple of `step`, halves up.
std::int32_t Nearest(std::int32_t value, std::int32_t step) { return (value + step / 2) / step * step; }

}  // namespace

TDirectDrawOverlay::TDirectDrawOverlay(TDirectDraw* ddraw, TDirectDrawSurface* targetSurface)
    : FDDraw(ddraw), FTargetSurface(targetSurface) {}

TDirectDrawOverlay::TDirectDrawOverlay(HWND window) {
  FWindowedDDraw = New<TDirectDraw>(nullptr, false);
  try {
    if (FWindowedDDraw->GetIDraw()->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) CannotInitialize();
    FWindowedPrimary = New<TDirectDrawSurface>(FWindowedDDraw);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (!FWindowedPrimary->CreateSurface(desc)) CannotInitialize();
  } catch (...) {
    FreeAndNil(FWindowedPrimary);
    FreeAndNil(FWindowedDDraw);
    throw;
  }
  FDDraw = FWindowedDDraw;
  FTargetSurface = FWindowedPrimary;
}

void TDirectDrawOverlay::BeforeDestruction() {
  Finalize();
  FreeAndNil(FWindowedPrimary);
  FreeAndNil(FWindowedDDraw);
  inherited::BeforeDestruction();
}

void TDirectDrawOverlay::SurfaceFreed(TObject* surface) {
  // Finalize clears its references before it frees: a surface still
  // referenced here goes with its DirectDraw object, and the target with it.
  if (surface != FSurface && surface != FBackSurface) return;
  if (surface == FSurface) FSurface = nullptr;
  if (surface == FBackSurface) FBackSurface = nullptr;
  FDDraw = nullptr;
  FTargetSurface = nullptr;
}

// The overlay's surfaces tell it when their DirectDraw object frees them,
// so that it does not free them again.
TDirectDrawSurface* TDirectDrawOverlay::NewSurface() {
  auto* surface = New<TDirectDrawSurface>(FDDraw);
  surface->OnFree = Method<&TDirectDrawOverlay::SurfaceFreed>(this);
  return surface;
}

void TDirectDrawOverlay::Initialize(const DDSURFACEDESC& desc) {
  Finalize();
  if (!FDDraw) CannotInitialize();  // its DirectDraw object has gone
  try {
    FSurface = NewSurface();
    DDSURFACEDESC asked = desc;
    asked.dwSize = sizeof asked;
    if (!FSurface->CreateSurface(asked)) CannotInitialize();
    FBackSurface = NewSurface();
    if (desc.ddsCaps.dwCaps & DDSCAPS_FLIP) {
      DDSCAPS caps;
      caps.dwCaps = DDSCAPS_BACKBUFFER;
      TComPtr<IDirectDrawSurface> back;
      FSurface->SetQKResult(FSurface->GetISurface()->GetAttachedSurface(&caps, back.Put()));
      if (back) FBackSurface->SetIDDSurface(back.Get());
    } else {
      FBackSurface->SetIDDSurface(FSurface->GetISurface());
    }
    if (FVisible) Place();
    else Hide();
  } catch (...) {
    Finalize();
    throw;
  }
}

void TDirectDrawOverlay::Finalize() {
  FreeAndNil(FBackSurface);
  FreeAndNil(FSurface);
}

void TDirectDrawOverlay::Flip() {
  if (!FSurface || !(FSurface->SurfaceDesc().ddsCaps.dwCaps & DDSCAPS_FLIP)) return;
  if (IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(FSurface)) {
    FSurface->SetQKResult(surface->Flip(nullptr, DDFLIP_WAIT));
  }
}

void TDirectDrawOverlay::SetOverlayRect(const TRect& rect) {
  FOverlayRect = rect;
  Place();
}

void TDirectDrawOverlay::SetOverlayColorKey(TColor color) {
  FOverlayColorKey = color;
  if (FSurface) SetOverlayRect(FOverlayRect);
}

void TDirectDrawOverlay::SetVisible(bool visible) {
  FVisible = visible;
  if (!FSurface) return;
  if (visible) SetOverlayRect(FOverlayRect);
  else Hide();
}

void TDirectDrawOverlay::Hide() {
  IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(FSurface);
  if (!surface) return;
  FSurface->SetQKResult(
      surface->UpdateOverlay(nullptr, TDirectDrawSurface::GetIDDSurface(FTargetSurface), nullptr, DDOVER_HIDE, nullptr));
}

// The requested rectangle fitted to the driver's stretch limits, cut to the
// target with the source cut alike, aligned as the driver asks, keyed when
// the driver keys overlays. An overlay or destination without width or
// height has no stretch factor: it is not placed, and stays where it was.
void TDirectDrawOverlay::Place() {
  IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(FSurface);
  if (!surface || !FVisible) return;
  const std::int64_t width = FSurface->GetWidth(), height = FSurface->GetHeight();
  std::int64_t left = FOverlayRect.Left, top = FOverlayRect.Top, right = FOverlayRect.Right,
               bottom = FOverlayRect.Bottom;
  if (width <= 0 || height <= 0 || right <= left || bottom <= top) return;
  std::int64_t srcLeft = 0, srcTop = 0, srcRight = width, srcBottom = height;
  const DDCAPS& caps = FDDraw->DriverCaps();
  if (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) {
    right = left + WithinStretch(right - left, width, caps.dwMinOverlayStretch, caps.dwMaxOverlayStretch);
    bottom = top + WithinStretch(bottom - top, height, caps.dwMinOverlayStretch, caps.dwMaxOverlayStretch);
  }
  const std::int64_t fx = Factor(right - left, width), fy = Factor(bottom - top, height);
  if (fx <= 0 || fy <= 0) return;  // shrunk past a thousandth
  if (top < 0) {
    srcTop = -top * kFactorUnit / fy;
    top = 0;
  }
  if (left < 0) {
    srcLeft = -left * kFactorUnit / fx;
    left = 0;
  }
  const std::int64_t targetWidth = FTargetSurface->GetWidth(), targetHeight = FTargetSurface->GetHeight();
  if (right > targetWidth) {
    srcRight = width - (right - targetWidth) * kFactorUnit / fx;
    right = targetWidth;
  }
  if (bottom > targetHeight) {
    srcBottom = height - (bottom - targetHeight) * kFactorUnit / fy;
    bottom = targetHeight;
  }
  RECT src{std::int32_t(srcLeft), std::int32_t(srcTop), std::int32_t(srcRight), std::int32_t(srcBottom)};
  RECT dest{std::int32_t(left), std::int32_t(top), std::int32_t(right), std::int32_t(bottom)};
  auto step = [&caps](DWORD flag, DWORD value) { return (caps.dwCaps & flag) ? std::int32_t(value) : 0; };
  if (const std::int32_t a = step(DDCAPS_ALIGNBOUNDARYSRC, caps.dwAlignBoundarySrc)) src.Left = Nearest(src.Left, a);
  if (const std::int32_t s = step(DDCAPS_ALIGNSIZESRC, caps.dwAlignSizeSrc)) {
    src.Right = src.Left + Nearest(src.Right - src.Left, s);
  }
  if (const std::int32_t a = step(DDCAPS_ALIGNBOUNDARYDEST, caps.dwAlignBoundaryDest)) dest.Left = Nearest(dest.Left, a);
  if (const std::int32_t s = step(DDCAPS_ALIGNSIZEDEST, caps.dwAlignSizeDest)) {
    dest.Right = dest.Left + (dest.Right - dest.Left) / s * s;  // rounded down, unlike the source
  }

  DWORD flags = DDOVER_SHOW;
  DDOVERLAYFX effects;  // zero-filled, its size set
  if (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) {
    const std::uint32_t key = FTargetSurface->ColorMatch(FOverlayColorKey);
    effects.dckDestColorkey.dwColorSpaceLowValue = effects.dckDestColorkey.dwColorSpaceHighValue = key;
    flags |= DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX;
  }
  FSurface->SetQKResult(
      surface->UpdateOverlay(&src, TDirectDrawSurface::GetIDDSurface(FTargetSurface), &dest, flags, &effects));
}
