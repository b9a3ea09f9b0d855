/*
 * Wraps one DirectDraw surface: creates or adopts it, copies, stretches, fills and blends onto it,
 * loads pictures into it and gives out its pixels. Whatever way a surface arrives, it passes
 * through SetIDDSurface, which drops everything tied to the old one before AdoptInterfaces reads
 * the new one's interfaces, clipper and description. Plain copies go to BltFast when nothing clips
 * them and to Blt otherwise, while blended, rotated and waved drawing locks both surfaces and
 * hands them to the software renderer. GDI contexts, locks and blits exclude one another on a
 * surface, so code that borrows a context through the canvas releases it before going on.
 * FPixelsChanged is raised wherever pixels may change, and QKResult keeps the last DirectDraw
 * outcome.
 */
#include "display/DirectDrawSurface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/QKConsts.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/vcl/Streams.h"
#include "render/QKRBlend2D.h"

namespace {

// Clears byte by byte, so T must be a plain record without constructors or virtual methods of its
// own.
template <class T>
void Zero(T& record) noexcept {
  std::memset(static_cast<void*>(&record), 0, sizeof record);
}

// DirectDraw takes rectangles by non-const pointer, so it gets the caller's copy, which must live
// until the call returns. Nil stays nil, which DirectDraw reads as the whole surface.
RECT* OrNil(const TRect* rect, RECT& copy) {
  if (!rect) return nullptr;
  copy = *rect;
  return &copy;
}

// The flags of a copy, indexed by Transparent.
constexpr DWORD kBltFastFlags[2] = {DDBLTFAST_WAIT, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY};
constexpr DWORD kBltFlags[2] = {DDBLT_WAIT, DDBLT_WAIT | DDBLT_KEYSRC};

// DirectDraw checks dwSize before it reads the record, and the zeroed rest keeps stray stack
// values from being taken for effects.
DDBLTFX EffectsRecord() {
  DDBLTFX fx;
  Zero(fx);
  fx.dwSize = sizeof fx;
  return fx;
}

// False for an empty rectangle and for a reversed one, so callers need no separate test for
// mirrored input.
bool Positive(const TRect& r) noexcept { return r.Right > r.Left && r.Bottom > r.Top; }

// Rectangles of 64-bit edges: a 32-bit position plus a 32-bit size, and the
// cuts made from them, reach past 32 bits.
struct TWideRect {
  std::int64_t Left, Top, Right, Bottom;
};

TWideRect Widen(const TRect& r) noexcept { return {r.Left, r.Top, r.Right, r.Bottom}; }

// Only a rectangle that clipping emptied can have edges past 32 bits; they
// are clamped.
TRect Narrow(const TWideRect& r) noexcept {
  const auto edge = [](std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
  };
  return Rect(edge(r.Left), edge(r.Top), edge(r.Right), edge(r.Bottom));
}

bool Positive(const TWideRect& r) noexcept { return r.Right > r.Left && r.Bottom > r.Top; }

// An edge before its bound moves to the bound, and the matching edge of
// the other rectangle by as much; CutHigh for an edge past its bound.
void CutLow(std::int64_t& edge, std::int64_t& other, std::int64_t bound) noexcept {
  // With edge -5, other 10 and bound 0, other becomes 15 and edge 0: the five lost columns are
  // skipped in both rectangles.
  if (edge >= bound) return;
  other += bound - edge;
  edge = bound;
}

// The mirror case of CutLow: edge 650 against bound 640 becomes 640, and other drops from 100 to
// 90.
void CutHigh(std::int64_t& edge, std::int64_t& other, std::int64_t bound) noexcept {
  if (edge <= bound) return;
  other -= edge - bound;
  edge = bound;
}

// Cuts are carried across one to one, so both rectangles must have the same size on entry. A cut
// moves low edges up and high edges down, so a later cut cannot undo an earlier one. Rectangles
// that do not meet the bounds come out empty or reversed, which the final test reports as false.
bool ClipWide(TWideRect& dest, TWideRect& source, const TWideRect& destBounds, const TWideRect& sourceBounds) noexcept {
  CutLow(dest.Left, source.Left, destBounds.Left);
  CutLow(dest.Top, source.Top, destBounds.Top);
  CutLow(source.Left, dest.Left, sourceBounds.Left);
  CutLow(source.Top, dest.Top, sourceBounds.Top);
  CutHigh(dest.Right, source.Right, destBounds.Right);
  CutHigh(dest.Bottom, source.Bottom, destBounds.Bottom);
  CutHigh(source.Right, dest.Right, sourceBounds.Right);
  CutHigh(source.Bottom, dest.Bottom, sourceBounds.Bottom);
  return Positive(dest) && Positive(source);
}

// Reflects the edges [low, high) inside [first, last): a pixel at p goes to
// first + last - 1 - p.
void Reflect(std::int64_t& low, std::int64_t& high, std::int64_t first, std::int64_t last) noexcept {
  // Low is overwritten before high is worked out, hence the saved copy. Inside [10, 20) the edges
  // [12, 15) become [15, 18); reflecting again gives [12, 15) back, which DrawMirrored relies on.
  const std::int64_t oldLow = low;
  low = first + last - high;
  high = first + last - oldLow;
}

}  // namespace

// The rectangle is changed even when the result is false, and is then empty or reversed; a caller
// that still needs the original must pass a copy, as FillRect does.
bool IntersectRectInPlace(TRect& rect, const TRect& other) noexcept {
  rect.Left = std::max(rect.Left, other.Left);
  rect.Top = std::max(rect.Top, other.Top);
  rect.Right = std::min(rect.Right, other.Right);
  rect.Bottom = std::min(rect.Bottom, other.Bottom);
  return Positive(rect);
}

// The edges are widened first because carrying a cut to the other rectangle can pass 32 bits. Both
// rectangles are written back whatever the result, and they must be of equal size, since the cuts
// are not scaled.
bool ClipDrawRects(TRect& dest, TRect& source, const TRect& destBounds, const TRect& sourceBounds) noexcept {
  TWideRect wideDest = Widen(dest), wideSource = Widen(source);
  const bool kept = ClipWide(wideDest, wideSource, Widen(destBounds), Widen(sourceBounds));
  dest = Narrow(wideDest);
  source = Narrow(wideSource);
  return kept;
}

// TDirectDrawSurfaceCanvas

void TDirectDrawSurfaceCanvas::BeforeDestruction() {
  // The context goes back while the canvas can still reach its surface. Clearing the surface's
  // pointer then lets GetCanvas make a new canvas later instead of returning a dead one.
  Release();
  if (FSurface->FCanvas == this) FSurface->FCanvas = nullptr;
  inherited::BeforeDestruction();
}

// Without a surface, or when GetDC is refused, FDC stays nil and no handle is set; Acquire turns
// that into false, and QKResult holds the reason for a refusal.
void TDirectDrawSurfaceCanvas::CreateHandle() {
  IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(FSurface);
  if (!surface) return;
  HDC dc = nullptr;
  FSurface->SetQKResult(surface->GetDC(&dc));
  if (FSurface->QKResult() != DD_OK) return;
  // What GDI draws through the context cannot be observed here, so handing one out already counts
  // as a change.
  ++FSurface->FPixelsChanged;
  FDC = dc;
  SetHandle(dc);
}

// A context already held is kept, so repeated calls need just one Release.
bool TDirectDrawSurfaceCanvas::Acquire() {
  if (!FDC) CreateHandle();
  return FDC != nullptr;
}

// Does nothing when no context is held, so it may be called at any time. It has to run before the
// surface interface is dropped, because ReleaseDC needs that interface.
void TDirectDrawSurfaceCanvas::Release() {
  IDirectDrawSurface* surface = TDirectDrawSurface::GetIDDSurface(FSurface);
  if (!surface || !FDC) return;
  SetHandle(nullptr);  // takes the pen, brush and font out first
  surface->ReleaseDC(FDC);
  FDC = nullptr;
}

// TDirectDrawSurface

TDirectDrawSurface::TDirectDrawSurface(TDirectDraw* draw) : FDDraw(draw) {
  Zero(FSurfaceDesc);
  Zero(FLockSurfaceDesc);
  // From here the DirectDraw object knows this surface; BeforeDestruction takes it off the list
  // again.
  FDDraw->AddSurface(this);
}

void TDirectDrawSurface::BeforeDestruction() {
  // The order matters: OnFree sees a surface that is still complete, the canvas returns its
  // context while the interface exists, and the surface leaves the DirectDraw object's list after
  // its interfaces are gone.
  if (OnFree) OnFree(this);
  Free(FCanvas);  // clears FCanvas
  ReleaseInterfaces();
  FDDraw->RemoveSurface(this);
  inherited::BeforeDestruction();
}

// Raises instead of returning nil, so the caller can use the result without a test. The pointer is
// the wrapper's own and stops being current once the surface is replaced.
IDirectDrawSurface* TDirectDrawSurface::GetISurface() const {
  if (!FIDDSurface) throw EDirectDrawSurfaceError(SNotMade, {"IDirectDrawSurface"});
  return FIDDSurface.Get();
}

// Can raise even though GetISurface succeeds: the newer interface is queried separately and may
// have been refused.
IDirectDrawSurface4* TDirectDrawSurface::GetISurface4() const {
  if (!FIDDSurface4) throw EDirectDrawSurfaceError(SNotMade, {"IDirectDrawSurface4"});
  return FIDDSurface4.Get();
}

// Version 7 is asked for only when the DirectDraw object itself has version 7, so this also raises
// on an older one.
IDirectDrawSurface7* TDirectDrawSurface::GetISurface7() const {
  if (!FIDDSurface7) throw EDirectDrawSurfaceError(SNotMade, {"IDirectDrawSurface7"});
  return FIDDSurface7.Get();
}

// Hands back the canvas's context first: it belongs to the surface that goes.
void TDirectDrawSurface::ReleaseInterfaces() {
  if (FCanvas) FCanvas->Release();
  FIDDSurface.Reset();
  FIDDSurface4.Reset();
  FIDDSurface7.Reset();
  // The stretch clipper holds the old surface's rectangle, so a new surface must get its own.
  FStretchClipper.Reset();
  FGammaControl.Reset();
  FHasClipper = false;
  FLockCount = 0;
  Zero(FSurfaceDesc);
}

// Expects a non-nil surface and interfaces already reset by ReleaseInterfaces, since a query that
// is skipped here leaves its field as it was.
void TDirectDrawSurface::AdoptInterfaces(IDirectDrawSurface* value) {
  TComPtr<IDirectDrawSurface> surface(value);
  surface.Query(IID_IDirectDrawSurface4, FIDDSurface4);
  if (TDirectDraw::GetIDDraw7(FDDraw)) surface.Query(IID_IDirectDrawSurface7, FIDDSurface7);
  FIDDSurface = surface;
  TComPtr<IDirectDrawClipper> clipper;
  // An adopted surface may arrive with a clipper attached. Draw must know, because BltFast refuses
  // a surface that has one.
  FHasClipper = surface->GetClipper(clipper.Put()) == DD_OK && clipper;
  // The size field has to be set before the call. When the description is refused the record is
  // cleared, so no partly filled one remains.
  FSurfaceDesc.dwSize = sizeof FSurfaceDesc;
  if (surface->GetSurfaceDesc(&FSurfaceDesc) != DD_OK) Zero(FSurfaceDesc);
  if (FDDraw->DriverCaps().dwCaps2 & DDCAPS2_PRIMARYGAMMA) {
    surface.Query(IID_IDirectDrawGammaControl, FGammaControl);
  }
}

void TDirectDrawSurface::SetIDDSurface(IDirectDrawSurface* value) {
  // Setting the surface already held changes nothing: the canvas context, lock and stretch clipper
  // survive.
  if (value == FIDDSurface.Get()) return;
  // Held while the old interfaces go, which may be its only other holders.
  TComPtr<IDirectDrawSurface> keep(value);
  ReleaseInterfaces();
  // Counted for nil as well, since the pixels that were here are gone.
  ++FPixelsChanged;
  if (value) AdoptInterfaces(value);
}

// Goes through the base interface so that one path does the adopting. Nil, or a failed query,
// leaves the local pointer nil and so frees the current surface.
void TDirectDrawSurface::SetIDDSurface4(IDirectDrawSurface4* value) {
  TComPtr<IDirectDrawSurface> surface;
  if (value) value->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(surface.Put()));
  SetIDDSurface(surface.Get());
}

void TDirectDrawSurface::SetIDDSurface7(IDirectDrawSurface7* value) {
  TComPtr<IDirectDrawSurface> surface;
  if (value) value->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(surface.Put()));
  SetIDDSurface(surface.Get());
}

// The old surface goes first, so its memory is available to the new one; on failure the wrapper is
// therefore left with no surface. The description is copied because DirectDraw takes it by
// non-const pointer.
bool TDirectDrawSurface::CreateSurface(const DDSURFACEDESC& desc) {
  SetIDDSurface(nullptr);
  DDSURFACEDESC asked = desc;
  TComPtr<IDirectDrawSurface> surface;
  FDDraw->SetQKResult(FDDraw->GetIDraw()->CreateSurface(&asked, surface.Put(), nullptr));
  SetQKResult(FDDraw->QKResult());
  if (QKResult() != DD_OK) return false;
  SetIDDSurface(surface.Get());
  // A new surface starts with pixel value 0 as its source colour key. This also overwrites
  // QKResult, so after success it tells how the key was taken, and the return value is what
  // reports the creation.
  SetTransparentColor(0);
  return true;
}

// A width or height below 1 frees the surface without raising; LoadFromGraphicRect tests for that
// afterwards.
void TDirectDrawSurface::SetSize(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) {
    SetIDDSurface(nullptr);
    return;
  }
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (FSystemMemory ? DDSCAPS_SYSTEMMEMORY : 0);
  if (CreateSurface(desc)) return;
  // A refusal outside system memory gets a second try inside it. Success there sets FSystemMemory,
  // so later calls ask for system memory at once; a surface already asked for there is not tried
  // twice.
  if (!(desc.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY)) {
    desc.ddsCaps.dwCaps = (desc.ddsCaps.dwCaps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
    if (CreateSurface(desc)) {
      FSystemMemory = true;
      return;
    }
  }
  throw EDirectDrawSurfaceError(SCannotMade, {SDirectDrawSurface});
}

// Nil and a picture without a graphic both free the surface; a source of some other kind is left
// to the inherited method.
void TDirectDrawSurface::Assign(TPersistent* source) {
  if (!source) {
    SetIDDSurface(nullptr);
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    LoadFromGraphic(graphic);
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    if (picture->Graphic()) LoadFromGraphic(picture->Graphic());
    else SetIDDSurface(nullptr);
  } else if (auto* other = dynamic_cast<TDirectDrawSurface*>(source)) {
    AssignSurface(other);
  } else {
    inherited::Assign(source);
  }
}

// A duplicate shares the other surface's memory.
void TDirectDrawSurface::AssignSurface(TDirectDrawSurface* other) {
  if (!other->FIDDSurface) {
    SetIDDSurface(nullptr);
    return;
  }
  TComPtr<IDirectDrawSurface> duplicate;
  FDDraw->SetQKResult(FDDraw->GetIDraw()->DuplicateSurface(other->FIDDSurface.Get(), duplicate.Put()));
  SetQKResult(FDDraw->QKResult());
  // A refused duplicate leaves the present surface in place, unlike CreateSurface, which has
  // already freed it by then.
  if (QKResult() == DD_OK) SetIDDSurface(duplicate.Get());
}

// Without a surface or a context the DIB is cleared, so it never keeps an older picture. Otherwise
// it becomes a 24-bit copy of the same size.
void TDirectDrawSurface::AssignTo(TPersistent* dest) {
  auto* dib = dynamic_cast<TDIB*>(dest);
  if (!dib) {
    inherited::AssignTo(dest);
    return;
  }
  if (!FIDDSurface || !GetCanvas()->Acquire()) {  // nothing to copy, or nothing to copy it with
    dib->Clear();
    return;
  }
  dib->SetSize(GetWidth(), GetHeight(), 24);
  dib->Canvas()->CopyRect(GetClientRect(), GetCanvas(), GetClientRect());
  // While the context is out, the surface can be neither locked nor blitted.
  FCanvas->Release();
}

// Drawing

// BltFast of cut to (x, y); false when a clipper attached behind this
// wrapper's back refused it, which sends copies through Blt from now on.
// (In line: the sprite path's one step to the interface.)
[[gnu::always_inline]] inline bool TDirectDrawSurface::CopiedUnclipped(std::int32_t x, std::int32_t y, RECT& cut,
                                                                     TDirectDrawSurface* source, bool transparent) {
  ++FPixelsChanged;
  SetQKResult(FIDDSurface->BltFast(DWORD(x), DWORD(y), source->FIDDSurface.Get(), &cut, kBltFastFlags[transparent]));
  if (QKResult() != DDERR_BLTFASTCANTCLIP) return true;
  // The refusal may come from a clipper set directly on the interface. Once it is found,
  // FHasClipper steers later draws to Blt; if none is found the flag stays as it was. Other errors
  // count as handled, so the caller does not retry, and QKResult shows them.
  TComPtr<IDirectDrawClipper> clipper;
  if (FIDDSurface->GetClipper(clipper.Put()) == DD_OK && clipper) FHasClipper = true;
  return false;
}

void TDirectDrawSurface::Draw(std::int32_t x, std::int32_t y, const TRect& sourceRect, TDirectDrawSurface* source,
                              bool transparent) {
  if (!source || !FIDDSurface || x > GetWidth() || y > GetHeight()) return;
  // Inside both surfaces, as sprites mostly are: nothing to cut, straight
  // to the interface. In 32 bits without overflow: each difference is of two
  // values inside a surface. The rectangle is taken field by field: one the
  // caller has just made is four stores, which a load of the whole would
  // stall on.
  const std::int32_t left = sourceRect.Left, top = sourceRect.Top, right = sourceRect.Right,
                     bottom = sourceRect.Bottom;
  // On a surface 640 wide, a 32-wide sprite at x = 600 passes, as 32 <= 40, and at x = 620 fails,
  // as 32 > 20, and goes to DrawCut. Testing x >= 0 and left >= 0 first is what keeps the
  // subtractions in range.
  if (!FHasClipper && x >= 0 && y >= 0 && left >= 0 && top >= 0 && left < right && top < bottom &&
      right <= source->GetWidth() && bottom <= source->GetHeight() && right - left <= GetWidth() - x &&
      bottom - top <= GetHeight() - y) {
    RECT cut = Rect(left, top, right, bottom);
    if (CopiedUnclipped(x, y, cut, source, transparent)) return;
  }
  DrawCut(x, y, sourceRect, source, transparent);
}

// Draw of a rectangle that the surfaces cut, or through a clipper.
void TDirectDrawSurface::DrawCut(std::int32_t x, std::int32_t y, const TRect& sourceRect, TDirectDrawSurface* source,
                                 bool transparent) {
  // A rectangle reversed on either axis asks for a mirrored image. Equal edges are not reversed;
  // such a rectangle is empty and ClipWide drops it.
  if (sourceRect.Left > sourceRect.Right || sourceRect.Top > sourceRect.Bottom) {
    DrawMirrored(x, y, sourceRect, source, transparent);
    return;
  }
  TWideRect from = Widen(sourceRect);
  // The differences are already 64-bit, so the additions cannot overflow. A source of columns 0 to
  // 32 drawn at x = -8 spans -8 to 24 and is cut to 0 to 24, with source columns 8 to 32.
  TWideRect to{x, y, x + (from.Right - from.Left), y + (from.Bottom - from.Top)};
  if (!ClipWide(to, from, Widen(GetClientRect()), Widen(source->GetClientRect()))) return;
  TRect dest = Narrow(to), cut = Narrow(from);
  // After the cut both rectangles lie inside their surfaces, which BltFast requires. With a
  // clipper, known before or discovered by this call, the same rectangles go through Blt.
  if (!FHasClipper && CopiedUnclipped(dest.Left, dest.Top, cut, source, transparent)) return;
  DDBLTFX fx = EffectsRecord();
  Blt(&dest, &cut, kBltFlags[transparent], &fx, source);
}

// The image of the source rectangle turned over, cut where the destination
// and the source surface cut it. The cutting runs on the image as it will
// appear: the source surface's bounds are reflected inside the asked
// rectangle, both rectangles clipped unmirrored, and the clipped source
// reflected back, so only pixels of the asked rectangle are ever shown.
void TDirectDrawSurface::DrawMirrored(std::int32_t x, std::int32_t y, const TRect& sourceRect,
                                      TDirectDrawSurface* source, bool transparent) {
  DDBLTFX fx = EffectsRecord();
  TWideRect from = Widen(sourceRect);
  const bool acrossX = from.Left > from.Right, acrossY = from.Top > from.Bottom;
  if (acrossX) {
    // Left 32 and Right 0 mean columns 0 to 31 shown from right to left; the rectangle is put in
    // order and the reversal moves into the effect flags, which Blt honours because DDBLT_DDFX is
    // passed below.
    std::swap(from.Left, from.Right);
    fx.dwDDFX |= DDBLTFX_MIRRORLEFTRIGHT;
  }
  if (acrossY) {
    std::swap(from.Top, from.Bottom);
    fx.dwDDFX |= DDBLTFX_MIRRORUPDOWN;
  }
  // Both reflections must use the uncut rectangle as their frame, and the clipping changes from.
  const TWideRect asked = from;
  const std::int64_t width = from.Right - from.Left, height = from.Bottom - from.Top;
  // The image lies wholly left of or above the surface, so there is nothing to reflect or cut.
  if (width + x <= 0 || height + y <= 0) return;
  TWideRect bounds = Widen(source->GetClientRect());
  if (acrossX) Reflect(bounds.Left, bounds.Right, asked.Left, asked.Right);
  if (acrossY) Reflect(bounds.Top, bounds.Bottom, asked.Top, asked.Bottom);
  TWideRect to{x, y, x + width, y + height};
  // Take a source 64 wide, columns 0 to 32 mirrored, drawn at x = -8. The bounds reflect to -32 to
  // 32, the destination is cut to 0 to 24 and the source to 8 to 32, which reflects back to 0 to
  // 24. Destination column 0 then shows source column 23, as it would in the uncut image.
  if (!ClipWide(to, from, Widen(GetClientRect()), bounds)) return;
  if (acrossX) Reflect(from.Left, from.Right, asked.Left, asked.Right);
  if (acrossY) Reflect(from.Top, from.Bottom, asked.Top, asked.Bottom);
  const TRect dest = Narrow(to), cut = Narrow(from);
  Blt(&dest, &cut, kBltFlags[transparent] | DDBLT_DDFX, &fx, source);
}

void TDirectDrawSurface::StretchDraw(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source,
                                     bool transparent) {
  // Unlike Draw, a reversed rectangle is not mirrored here; it draws nothing, just as an empty one
  // does.
  if (!source || !FIDDSurface || !Positive(destRect) || !Positive(sourceRect)) return;
  DDBLTFX fx = EffectsRecord();
  // A clipper the program attached already does the cutting, and must not be replaced by the one
  // below.
  if (FHasClipper) {
    Blt(&destRect, &sourceRect, kBltFlags[transparent], &fx, source);
    return;
  }
  // Without a clipper Blt refuses a destination past the surface; a clipper
  // of the surface's own rectangle makes it cut the stretched image instead.
  if (!FStretchClipper) {
    // Made at the first stretch and kept until the surface is replaced. The field holds the
    // interface itself, so the wrapper object can be freed at the end of this block.
    TOwned<TDirectDrawClipper> clipper = NewOwned<TDirectDrawClipper>(FDDraw);
    const TRect whole = GetClientRect();
    clipper->SetClipRects({&whole, 1});
    FStretchClipper = TComPtr<IDirectDrawClipper>(clipper->GetIClipper());
  }
  FIDDSurface->SetClipper(FStretchClipper.Get());
  Blt(&destRect, &sourceRect, kBltFlags[transparent], &fx, source);
  // Detached at once, because BltFast refuses a surface with a clipper and FHasClipper is still
  // false. The results of both SetClipper calls are not stored, so QKResult remains that of the
  // Blt.
  FIDDSurface->SetClipper(nullptr);
}

// The colour is a raw pixel value in the surface's own format, not a TColor; ColorMatch converts
// one. The nil rectangle fills the whole surface.
bool TDirectDrawSurface::Fill(std::uint32_t devColor) {
  DDBLTFX fx = EffectsRecord();
  fx.dwFillColor = devColor;
  return Blt(nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx, nullptr);
}

// The rectangle is cut here, so a fill reaching past the edge still works: columns 600 to 700 on a
// 640-wide surface fill 600 to 640. When nothing is left it returns false and QKResult is
// untouched.
bool TDirectDrawSurface::FillRect(const TRect& rect, std::uint32_t devColor) {
  TRect cut = rect;
  if (!IntersectRectInPlace(cut, GetClientRect())) return false;
  DDBLTFX fx = EffectsRecord();
  fx.dwFillColor = devColor;
  return Blt(&cut, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx, nullptr);
}

// The change is counted before the call and whatever its outcome, so the count may rise without a
// pixel changing. The two local rectangles must outlive the call, as OrNil returns pointers to
// them.
bool TDirectDrawSurface::Blt(const TRect* destRect, const TRect* sourceRect, DWORD flags, DDBLTFX* fx,
                             TDirectDrawSurface* source) {
  if (!FIDDSurface) return false;
  RECT dest, from;
  ++FPixelsChanged;
  SetQKResult(FIDDSurface->Blt(OrNil(destRect, dest), GetIDDSurface(source), OrNil(sourceRect, from), flags, fx));
  return QKResult() == DD_OK;
}

// Passes the rectangle on uncut and does not look at FHasClipper; the caller has to keep it inside
// both surfaces, or use Draw.
bool TDirectDrawSurface::BltFast(std::int32_t x, std::int32_t y, const TRect* sourceRect, DWORD flags,
                                 TDirectDrawSurface* source) {
  if (!FIDDSurface) return false;
  RECT from;
  ++FPixelsChanged;
  SetQKResult(FIDDSurface->BltFast(DWORD(x), DWORD(y), GetIDDSurface(source), OrNil(sourceRect, from), flags));
  return QKResult() == DD_OK;
}

bool TDirectDrawSurface::Restore() {
  if (!FIDDSurface) return false;
  // Restoring gives a lost surface its memory back but not its contents, so what was drawn before
  // must be drawn again.
  ++FPixelsChanged;
  SetQKResult(FIDDSurface->Restore());
  return QKResult() == DD_OK;
}

void TDirectDrawSurface::SetColorKey(DWORD flags, const DDCOLORKEY& key) {
  if (!FIDDSurface) return;
  DDCOLORKEY copy = key;
  SetQKResult(FIDDSurface->SetColorKey(flags, &copy));
}

// Low and high ends are equal, making a key of a single raw pixel value. DrawBlended reads the low
// end back as the renderer's key.
void TDirectDrawSurface::SetTransparentColor(std::uint32_t color) {
  DDCOLORKEY key;
  key.dwColorSpaceLowValue = key.dwColorSpaceHighValue = color;
  SetColorKey(DDCKEY_SRCBLT, key);
}

void TDirectDrawSurface::SetPalette(TDirectDrawPalette* palette) {
  if (!FIDDSurface) return;
  SetQKResult(FIDDSurface->SetPalette(TDirectDrawPalette::GetIDDPalette(palette)));
}

void TDirectDrawSurface::SetClipper(TDirectDrawClipper* clipper) {
  if (!FIDDSurface) return;
  IDirectDrawClipper* face = TDirectDrawClipper::GetIDDClipper(clipper);
  SetQKResult(FIDDSurface->SetClipper(face));
  // Nil detaches and clears the flag. A refused clipper clears it too; should one still be
  // attached, CopiedUnclipped finds it at the next BltFast.
  FHasClipper = face && QKResult() == DD_OK;
}

// Made at first use and freed with the surface. Making it takes no context yet; that waits for
// Acquire or the first use of its handle.
TDirectDrawSurfaceCanvas* TDirectDrawSurface::GetCanvas() {
  if (!FCanvas) FCanvas = New<TDirectDrawSurfaceCanvas>(this);
  return FCanvas;
}

// Pixels

// Row y of the locked memory.
std::uint8_t* TDirectDrawSurface::LockedRow(std::int32_t y) const {
  // The pitch is in bytes and may exceed the visible row: at pitch 1280, row 3 starts 3840 bytes
  // in. Valid only while locked, and y counts from the top of the locked area, which is why the
  // pixel methods lock the whole surface.
  return static_cast<std::uint8_t*>(FLockSurfaceDesc.lpSurface) + std::ptrdiff_t(y) * FLockSurfaceDesc.lPitch;
}

// Returns 0 outside the surface and when the lock fails, which cannot be told from a pixel whose
// value is 0. The read-only lock leaves the change count alone.
std::uint32_t TDirectDrawSurface::GetPixel(std::int32_t x, std::int32_t y) {
  if (!FIDDSurface || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
  DDSURFACEDESC desc;
  if (!LockForReading(nullptr, desc)) return 0;
  const std::uint32_t value = qk_bitmap::ReadPixel(LockedRow(y), x, int(desc.ddpfPixelFormat.dwRGBBitCount));
  UnLock();
  return value;
}

// Silently ignores a position outside the surface. The lock covers one pixel's work, so for many
// pixels a single Lock around the loop costs far less.
void TDirectDrawSurface::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
  if (!FIDDSurface || x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return;
  DDSURFACEDESC desc;
  if (!Lock(nullptr, desc)) return;
  qk_bitmap::WritePixel(LockedRow(y), x, int(desc.ddpfPixelFormat.dwRGBBitCount), value);
  UnLock();
}

// Draws the colour through the graphics interface and reads what it wrote.
std::uint32_t TDirectDrawSurface::ColorMatch(TColor color) {
  if (!FIDDSurface) return 0;
  // Pixel (0, 0) is the scratch place for the test; its value is kept here and written back at the
  // end.
  const std::uint32_t saved = GetPixel(0, 0);
  if (!GetCanvas()->Acquire()) return 0;
  {
    TOwned<TDIB> dot = NewOwned<TDIB>();
    dot->SetSize(1, 1, 8);
    const COLORREF rgb = ColorToRGB(color);
    // RGBQUAD runs blue, green, red, while a COLORREF has red in its lowest byte: 0x0000FF becomes
    // {0, 0, 255, 0}.
    dot->ColorTable()[0] = RGBQUAD{GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
    dot->UpdatePalette();
    dot->SetPixel(0, 0, 0);
    GetCanvas()->Draw(0, 0, dot.get());
    // Must come before GetPixel below, whose lock would fail while the context is out.
    FCanvas->Release();
  }
  const std::uint32_t matched = GetPixel(0, 0);
  SetPixel(0, 0, saved);
  return matched;
}

// Loading

void TDirectDrawSurface::LoadFromGraphic(TGraphic* graphic) {
  // The zeros ask for the graphic's own size.
  LoadFromGraphicRect(graphic, 0, 0, Rect(0, 0, graphic->Width(), graphic->Height()));
}

void TDirectDrawSurface::LoadFromGraphicRect(TGraphic* graphic, std::int32_t width, std::int32_t height,
                                             const TRect& sourceRect) {
  const std::int32_t sourceWidth = sourceRect.Right - sourceRect.Left;
  const std::int32_t sourceHeight = sourceRect.Bottom - sourceRect.Top;
  // Zero stands for the size of the source rectangle, on each axis separately: width 0 and height
  // 50 keep the source width and scale the height.
  if (width == 0) width = sourceWidth;
  if (height == 0) height = sourceHeight;
  SetSize(width, height);
  if (!FIDDSurface) return;  // an empty size leaves nothing to draw on
  TCanvas* canvas = GetCanvas();
  const TRect target = Rect(0, 0, width, height);
  if (auto* dib = dynamic_cast<TDIB*>(graphic)) {
    StretchBlt(canvas->Handle(), 0, 0, width, height, dib->Canvas()->Handle(), sourceRect.Left, sourceRect.Top,
               sourceWidth, sourceHeight, SRCCOPY);
  } else if (width == sourceWidth && height == sourceHeight) {
    // The negative offset brings the rectangle's corner to (0, 0): with Left 16 the graphic is
    // drawn at x = -16, and the surface's edges cut off the rest.
    canvas->Draw(-sourceRect.Left, -sourceRect.Top, graphic);
  } else {
    // A general graphic is drawn whole, so the wanted part is first cut out at its natural size
    // into a 24-bit DIB, and that is then stretched.
    TOwned<TDIB> part = NewOwned<TDIB>();
    part->SetSize(sourceWidth, sourceHeight, 24);
    part->Canvas()->Draw(-sourceRect.Left, -sourceRect.Top, graphic);
    canvas->StretchDraw(target, part.get());
  }
  FCanvas->Release();
}

void TDirectDrawSurface::LoadFromFile(std::string_view fileName) {
  TOwned<TPicture> picture = NewOwned<TPicture>();
  picture->LoadFromFile(fileName);
  Assign(picture.get());
}

void TDirectDrawSurface::LoadFromStream(TStream* stream) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->LoadFromStream(stream);
  // A stream that yields an empty DIB leaves the present surface as it is, where assigning an
  // empty graphic would free it.
  if (!dib->Empty()) LoadFromDIB(dib.get());
}

// Locking

bool TDirectDrawSurface::Lock(const TRect* rect, DDSURFACEDESC& desc) {
  // The caller writes through a bare pointer, so a successful lock counts as a change in itself.
  // LockForReading exists to avoid that count.
  if (!LockWith(rect, desc, DDLOCK_WAIT)) return false;
  ++FPixelsChanged;
  return true;
}

bool TDirectDrawSurface::LockForReading(const TRect* rect, DDSURFACEDESC& desc) {
  return LockWith(rect, desc, DDLOCK_WAIT | DDLOCK_READONLY);
}

bool TDirectDrawSurface::LockWith(const TRect* rect, DDSURFACEDESC& desc, DWORD flags) {
  // One lock at a time: a second request returns false without calling DirectDraw, leaving
  // QKResult as it was.
  if (!FIDDSurface || FLockCount != 0) return false;
  FLockSurfaceDesc.dwSize = sizeof FLockSurfaceDesc;
  // A rectangle covering everything is passed as nil, the same request as a lock without a
  // rectangle.
  const bool whole = !rect || (rect->Left == 0 && rect->Top == 0 && rect->Right == GetWidth() &&
                               rect->Bottom == GetHeight());
  RECT area;
  SetQKResult(FIDDSurface->Lock(whole ? nullptr : OrNil(rect, area), &FLockSurfaceDesc, flags, nullptr));
  if (QKResult() != DD_OK) return false;
  FLockCount = 1;
  // The caller gets a copy; the surface keeps its own, because LockedRow and UnLock need the
  // original memory pointer even if the caller alters the copy.
  desc = FLockSurfaceDesc;
  return true;
}

// Harmless without a lock, so an extra call does nothing.
void TDirectDrawSurface::UnLock() {
  if (!FIDDSurface || FLockCount <= 0) return;
  if (--FLockCount == 0) SetQKResult(FIDDSurface->Unlock(FLockSurfaceDesc.lpSurface));
}

namespace {

constexpr DWORD kPaletteIndexedFlags =
    DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;

enum class TBlendKind : std::uint8_t { Copy, Add, Alpha, Sub };

// Palette surfaces only copy; alpha 255 and above drops the alpha weighting.
TQKR_Blend BlendFor(TBlendKind kind, const TQKR_Surface& dest, std::int32_t alpha) {
  // Blending would do arithmetic on palette indexes rather than colours. On other surfaces Add
  // with alpha 255 adds the source unweighted, and with 128 weights it by its alpha first. Copy
  // ignores alpha altogether.
  if (dest.ColorType == QKR_COLORTYPE_INDEXED) return QKR_BLEND_ONE1;
  const bool opaque = alpha >= 255;
  switch (kind) {
  case TBlendKind::Add: return opaque ? QKR_BLEND_ONE1_ADD_ONE2 : QKR_BLEND_SRCALPHA1_ADD_ONE2;
  case TBlendKind::Alpha: return opaque ? QKR_BLEND_ONE1 : QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2;
  case TBlendKind::Sub: return opaque ? QKR_BLEND_ONE2_SUB_ONE1 : QKR_BLEND_ONE2_SUB_SRCALPHA1;
  case TBlendKind::Copy: break;
  }
  return QKR_BLEND_ONE1;
}

}  // namespace

namespace qk_detail {

// A surface locked and described for the renderer while this lives, into
// the description and record the surface keeps for it (made on the stack,
// the description's every field would be cleared on each draw first).
class TRendererLock {
public:
  // `writing`: the renderer draws into the surface, not only from it.
  TRendererLock(TDirectDrawSurface* surface, bool writing)
      : Desc(surface->FRendererDesc), Record(surface->FRendererRecord),
        FSurface(qkrDDSurfaceLockKept(surface->FIDDSurface.Get(), surface->FRendererDesc, Record)
                     ? surface->FIDDSurface.Get()
                     : nullptr) {
    // Counted even if the lock was refused, as the count may run ahead of the pixels but must not
    // fall behind them.
    if (writing) ++surface->FPixelsChanged;
  }
  ~TRendererLock() {
    // FSurface is nil when the lock was refused, and then there is nothing to unlock.
    if (FSurface) qkrDDSurfaceUnLock(FSurface, Record);
  }
  TRendererLock(const TRendererLock&) = delete;
  TRendererLock& operator=(const TRendererLock&) = delete;
  bool Locked() const noexcept { return FSurface; }

  // Filled by the lock; read only while Locked().
  const DDSURFACEDESC& Desc;
  // Refers to storage inside the surface object, so the surface has to outlive this lock.
  TQKR_Surface& Record;

private:
  IDirectDrawSurface* FSurface;
};

}  // namespace qk_detail

namespace {

using qk_detail::TRendererLock;

// Keeps absent and zero-sized surfaces away from the renderer's lock.
bool HasArea(const TDirectDrawSurface* surface) {
  return TDirectDrawSurface::GetIDDSurface(surface) && surface->GetWidth() > 0 && surface->GetHeight() > 0;
}

// Locks the destination, then the source, and runs draw(dest, src, blend,
// source colour key); the source is unlocked before the destination, also
// when draw raises.
template <class TDraw>
void DrawBlended(TDirectDrawSurface* dest, TDirectDrawSurface* source, TBlendKind kind, std::int32_t alpha,
                 TDraw draw) {
  // At alpha 0 or below a weighted blend has nothing to show. Copy is exempt because its callers
  // pass 0 as a mere placeholder.
  if (!HasArea(dest) || !HasArea(source) || (kind != TBlendKind::Copy && alpha <= 0)) return;
  TRendererLock destLock(dest, true);
  if (!destLock.Locked()) return;
  TRendererLock sourceLock(source, false);
  if (!sourceLock.Locked()) return;
  const TQKR_Blend blend = BlendFor(kind, destLock.Record, alpha);
  draw(destLock.Record, sourceLock.Record, blend, sourceLock.Desc.ddckCKSrcBlt.dwColorSpaceLowValue);
}

}  // namespace

// The three methods differ only in the kind of blend. The lambda may capture by reference because
// DrawBlended runs it before returning.
#define QK_BLENDED_COPY(Name, Kind)                                                                               \
  void TDirectDrawSurface::Name(const TRect& destRect, const TRect& sourceRect, TDirectDrawSurface* source,      \
                                bool transparent, std::int32_t alpha) {                                          \
    DrawBlended(this, source, Kind, alpha, [&](TQKR_Surface& d, TQKR_Surface& s, TQKR_Blend blend, DWORD key) { \
      qkrCopyRectBlend(d, s, destRect, sourceRect, blend, alpha, transparent, key);                              \
    });                                                                                                           \
  }
QK_BLENDED_COPY(DrawAdd, TBlendKind::Add)
QK_BLENDED_COPY(DrawAlpha, TBlendKind::Alpha)
QK_BLENDED_COPY(DrawSub, TBlendKind::Sub)
#undef QK_BLENDED_COPY

namespace {

// Shared by the plain and blended rotations. A zero width or height leaves before anything is
// locked or counted as changed.
void DrawRotated(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 const TRect& sourceRect, TDirectDrawSurface* source, double centerX, double centerY,
                 bool transparent, std::int32_t angle, TBlendKind kind, std::int32_t alpha) {
  if (width == 0 || height == 0) return;
  DrawBlended(dest, source, kind, alpha, [&](TQKR_Surface& d, TQKR_Surface& s, TQKR_Blend blend, DWORD key) {
    qkrDrawRotateBlend(d, s, x, y, width, height, sourceRect, centerX, centerY, angle, blend, alpha, transparent,
                       key);
  });
}

// The waved counterpart of DrawRotated, with the same early exit for a zero size.
void DrawWaved(TDirectDrawSurface* dest, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               const TRect& sourceRect, TDirectDrawSurface* source, bool transparent, std::int32_t amplitude,
               std::int32_t waveLength, std::int32_t phase, TBlendKind kind, std::int32_t alpha) {
  if (width == 0 || height == 0) return;
  DrawBlended(dest, source, kind, alpha, [&](TQKR_Surface& d, TQKR_Surface& s, TQKR_Blend blend, DWORD key) {
    qkrDrawWaveXBlend(d, s, x, y, width, height, sourceRect, amplitude, waveLength, phase, blend, alpha,
                      transparent, key);
  });
}

}  // namespace

void TDirectDrawSurface::DrawRotate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    const TRect& sourceRect, TDirectDrawSurface* source, double centerX,
                                    double centerY, bool transparent, std::int32_t angle) {
  // The final 0 is the alpha, unused as a weight because Copy selects the plain blend.
  DrawRotated(this, x, y, width, height, sourceRect, source, centerX, centerY, transparent, angle, TBlendKind::Copy,
              0);
}

#define QK_BLENDED_ROTATE(Name, Kind)                                                                             \
  void TDirectDrawSurface::Name(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,         \
                                const TRect& sourceRect, TDirectDrawSurface* source, double centerX,             \
                                double centerY, bool transparent, std::int32_t angle, std::int32_t alpha) {      \
    DrawRotated(this, x, y, width, height, sourceRect, source, centerX, centerY, transparent, angle, Kind, alpha); \
  }
QK_BLENDED_ROTATE(DrawRotateAdd, TBlendKind::Add)
QK_BLENDED_ROTATE(DrawRotateAlpha, TBlendKind::Alpha)
QK_BLENDED_ROTATE(DrawRotateSub, TBlendKind::Sub)
#undef QK_BLENDED_ROTATE

void TDirectDrawSurface::DrawWaveX(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                   const TRect& sourceRect, TDirectDrawSurface* source, bool transparent,
                                   std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase) {
  DrawWaved(this, x, y, width, height, sourceRect, source, transparent, amplitude, waveLength, phase,
            TBlendKind::Copy, 0);
}

#define QK_BLENDED_WAVE(Name, Kind)                                                                                \
  void TDirectDrawSurface::Name(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,          \
                                const TRect& sourceRect, TDirectDrawSurface* source, bool transparent,            \
                                std::int32_t amplitude, std::int32_t waveLength, std::int32_t phase,              \
                                std::int32_t alpha) {                                                             \
    DrawWaved(this, x, y, width, height, sourceRect, source, transparent, amplitude, waveLength, phase, Kind, alpha); \
  }
QK_BLENDED_WAVE(DrawWaveXAdd, TBlendKind::Add)
QK_BLENDED_WAVE(DrawWaveXAlpha, TBlendKind::Alpha)
QK_BLENDED_WAVE(DrawWaveXSub, TBlendKind::Sub)
#undef QK_BLENDED_WAVE

namespace {

// The renderer's fill of the rectangle; nothing on palette surfaces.
void FillBlended(TDirectDrawSurface* surface, const TRect& rect, TQKR_Blend blend, std::uint32_t color) {
  // The pixel format is read from the stored description, so a palette surface is turned away
  // without being locked.
  if (!HasArea(surface) || (surface->SurfaceDesc().ddpfPixelFormat.dwFlags & kPaletteIndexedFlags)) return;
  TRendererLock lock(surface, true);
  if (lock.Locked()) qkrFillRectColorBlend(lock.Record, rect, blend, color);
}

}  // namespace

void TDirectDrawSurface::FillRectAdd(const TRect& destRect, TColor color) {
  // Adding zero to every channel alters nothing, so the lock is spared. The mask leaves out the
  // top byte, which is not part of the RGB value.
  if ((std::uint32_t(color) & 0xFFFFFF) == 0) return;
  FillBlended(this, destRect, QKR_BLEND_ONE1_ADD_ONE2, ColorToRGB(color));
}

void TDirectDrawSurface::FillRectSub(const TRect& destRect, TColor color) {
  if ((std::uint32_t(color) & 0xFFFFFF) == 0) return;
  // The colour is taken away from the destination, not the reverse, matching DrawSub at full
  // alpha.
  FillBlended(this, destRect, QKR_BLEND_ONE2_SUB_ONE1, ColorToRGB(color));
}

void TDirectDrawSurface::FillRectAlpha(const TRect& destRect, TColor color, std::uint8_t alpha) {
  // Alpha travels in the top byte: colour 0x0000FF with alpha 128 is passed as 0x800000FF. Black
  // is not skipped here, since blending it in darkens the rectangle.
  FillBlended(this, destRect, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, ColorToRGB(color) | std::uint32_t(alpha) << 24);
}
