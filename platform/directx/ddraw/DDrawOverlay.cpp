// Overlays: surfaces that the display's overlay unit shows over a primary
// surface, scaled from a source rectangle onto a destination rectangle and
// keyed by a colour of the primary, without touching the primary's memory.
// The unit's stretch limits and alignment rules are those its caps report;
// a placement they refuse leaves the overlay where it was. The overlay is
// drawn into what the primary presents, YUV converted to RGB by the pixel
// engine.

#include <algorithm>
#include <type_traits>

#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"

namespace {

// Holds the overlay unit's caps, shared by reporting, placement checks and movement; the test hook
// replaces them whole. An overlay and its primary point at each other: the overlay's FOverlay
// holds a place with a Dest pointer, and the primary's FOverlays lists the overlay. PlaceOverlay
// builds and checks a place, MoveOverlay links it and presents, and DrawOverlays later walks the
// list to scale the shown ones into a picture. DropOverlays cuts both directions, so it must run
// before either surface goes.
TQkDDrawOverlayCaps gOverlayUnit;

// The flags PlaceOverlay accepts; a bit outside this mask makes it refuse the call with
// DDERR_INVALIDPARAMS.
constexpr DWORD kOverlayFlags = DDOVER_SHOW | DDOVER_HIDE | DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE | DDOVER_DDFX;
constexpr DWORD kStretchFactorUnit = 1000;  // stretch factors count in thousandths
constexpr int kMaxVisibleOverlays = 1;

// Right and bottom are exclusive, so a shape 640 wide accepts Right = 640. Empty and inverted
// rectangles fail too, which is what lets Factor divide by a source length without a zero check.
bool Inside(const TRect& r, const TSurfaceShape& shape) {
  return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom && r.Right <= LONG(shape.Width) &&
         r.Bottom <= LONG(shape.Height);
}

// The factor from a source length to a destination length, as the unit measures it.
std::int64_t Factor(LONG dest, LONG source) { return std::int64_t(dest) * kStretchFactorUnit / source; }

// Equal sizes pass before the limits are looked at, even on a unit that cannot stretch. Otherwise
// both axes must lie within the limits, ends included, and a limit of 0 means none. A source 320
// wide shown 480 wide gives 480 * 1000 / 320 = 1500, refused when MaxStretch is 1400.
HRESULT CheckStretch(const TQkDDrawOverlayCaps& unit, const TRect& source, const TRect& dest) {
  const LONG sw = source.Right - source.Left, sh = source.Bottom - source.Top;
  const LONG dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
  if (sw == dw && sh == dh) return DD_OK;
  if (!unit.Stretch) return DDERR_NOSTRETCHHW;
  for (const std::int64_t f : {Factor(dw, sw), Factor(dh, sh)}) {
    if ((unit.MinStretch && f < unit.MinStretch) || (unit.MaxStretch && f > unit.MaxStretch)) return DDERR_NOSTRETCHHW;
  }
  return DD_OK;
}

// A step of 0 sets no rule, and the test for it has to come first because the remainder by 0 is
// undefined.
bool Aligned(LONG value, DWORD step) { return step == 0 || value % LONG(step) == 0; }

// Only horizontal positions and widths are tested; tops and heights are free.
HRESULT CheckAlignment(const TQkDDrawOverlayCaps& unit, const TRect& source, const TRect& dest) {
  const bool aligned = Aligned(source.Left, unit.AlignBoundarySrc) &&
                       Aligned(source.Right - source.Left, unit.AlignSizeSrc) &&
                       Aligned(dest.Left, unit.AlignBoundaryDest) && Aligned(dest.Right - dest.Left, unit.AlignSizeDest);
  return aligned ? DD_OK : DDERR_XALIGN;
}


}  // namespace

const TQkDDrawOverlayCaps& OverlayUnit() { return gOverlayUnit; }
// Overlays already placed are not checked against the new caps; the next placement or move is.
void SetOverlayUnit(const TQkDDrawOverlayCaps& caps) { gOverlayUnit = caps; }

// ---------------------------------------------------------------------------
// The DirectDraw object's part.

void TDirectDrawObject::FillOverlayCaps(DDCAPS& caps) const {
  const TQkDDrawOverlayCaps& unit = gOverlayUnit;
  // Without a unit the caller's caps stay exactly as they came.
  if (!unit.Unit) return;
  caps.dwCaps |= DDCAPS_OVERLAY | DDCAPS_OVERLAYFOURCC;
  if (unit.Stretch) {
    caps.dwCaps |= DDCAPS_OVERLAYSTRETCH;
    caps.dwMinOverlayStretch = unit.MinStretch;
    caps.dwMaxOverlayStretch = unit.MaxStretch;
  }
  // Pairs each alignment flag with its value and the field that reports it, so that a rule of 0
  // sets neither the flag nor the field.
  const struct {
    DWORD Flag, Value;
    DWORD DDCAPS::*Field;
  } alignments[] = {{DDCAPS_ALIGNBOUNDARYSRC, unit.AlignBoundarySrc, &DDCAPS::dwAlignBoundarySrc},
                    {DDCAPS_ALIGNSIZESRC, unit.AlignSizeSrc, &DDCAPS::dwAlignSizeSrc},
                    {DDCAPS_ALIGNBOUNDARYDEST, unit.AlignBoundaryDest, &DDCAPS::dwAlignBoundaryDest},
                    {DDCAPS_ALIGNSIZEDEST, unit.AlignSizeDest, &DDCAPS::dwAlignSizeDest}};
  for (const auto& a : alignments) {
    if (!a.Value) continue;
    caps.dwCaps |= a.Flag;
    caps.*a.Field = a.Value;
  }
  if (unit.DestKey) caps.dwCKeyCaps |= DDCKEYCAPS_DESTOVERLAY;
  caps.dwMaxVisibleOverlays = kMaxVisibleOverlays;
  // Counted on the primary itself, as its list is the only record of what is shown; no primary
  // means none.
  caps.dwCurrVisibleOverlays = FPrimary ? DWORD(FPrimary->ShownOverlays()) : 0;
  caps.dwNumFourCCCodes = DWORD(std::size(kOverlayFourCCs));
  caps.ddsCaps.dwCaps |= DDSCAPS_OVERLAY;
  caps.ddsOldCaps.dwCaps |= DDSCAPS_OVERLAY;
}

// The codes of the overlays' YUV layouts; none without an overlay unit.
// Without room for the codes, the count says how many there are.
HRESULT TDirectDrawObject::GetFourCCCodes(DWORD* count, DWORD* codes) {
  if (HRESULT r = InjectedFailure("IDirectDraw::GetFourCCCodes")) return r;
  if (!count) return DDERR_INVALIDPARAMS;
  const DWORD total = gOverlayUnit.Unit ? DWORD(std::size(kOverlayFourCCs)) : 0;
  // On entry the count is the room in codes, on return the total. With room for 1 and a total of
  // 2, one code is copied and 2 is reported.
  if (codes) std::copy_n(std::begin(kOverlayFourCCs), std::min(*count, total), codes);
  *count = total;
  return DD_OK;
}

// ---------------------------------------------------------------------------
// Placing an overlay.

HRESULT TDirectDrawSurface::PlaceOverlay(RECT* sourceRect, TDirectDrawSurface* dest, RECT* destRect, DWORD flags,
                                         DDOVERLAYFX* fx) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::UpdateOverlay")) return r;
  if (!(FShape.Caps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
  if ((flags & ~kOverlayFlags) || ((flags & DDOVER_SHOW) && (flags & DDOVER_HIDE))) return DDERR_INVALIDPARAMS;
  // Hiding needs neither a destination nor rectangles. The placement stays, merely not shown, and
  // an overlay that was never placed hides successfully as well.
  if (flags & DDOVER_HIDE) {
    HideOverlay();
    return DD_OK;
  }
  if (!dest) return DDERR_INVALIDOBJECT;
  // The destination has to be a primary of the same DirectDraw object.
  if (!dest->IsPrimary() || &dest->FOwner != &FOwner) return DDERR_INVALIDSURFACETYPE;
  const bool keyDest = flags & DDOVER_KEYDEST, keyOverride = flags & DDOVER_KEYDESTOVERRIDE;
  // The effects structure is read only under these two flags, so a missing or wrongly sized one is
  // an error only with them.
  if ((flags & (DDOVER_DDFX | DDOVER_KEYDESTOVERRIDE)) && (!fx || fx->dwSize != sizeof(DDOVERLAYFX))) {
    return DDERR_INVALIDPARAMS;
  }
  if ((flags & DDOVER_DDFX) && fx->dwDDFX) return DDERR_UNSUPPORTED;  // the unit neither mirrors nor filters
  if (keyDest && keyOverride) return DDERR_INVALIDPARAMS;

  // Everything is checked on this local place. FOverlay changes only in MoveOverlay, so an early
  // return leaves the present placement whole.
  TOverlayPlace place;
  place.Dest = dest;
  // A null rectangle stands for the whole surface, here and for the target.
  place.Source = sourceRect ? TRect(*sourceRect) : TRect{0, 0, LONG(FShape.Width), LONG(FShape.Height)};
  place.Target = destRect ? TRect(*destRect) : TRect{0, 0, LONG(dest->FShape.Width), LONG(dest->FShape.Height)};
  // Has to precede the stretch check, which divides by the source's width and height.
  if (!Inside(place.Source, FShape) || !Inside(place.Target, dest->FShape)) return DDERR_INVALIDRECT;
  const TQkDDrawOverlayCaps& unit = gOverlayUnit;
  if (HRESULT r = CheckStretch(unit, place.Source, place.Target)) return r;
  if (HRESULT r = CheckAlignment(unit, place.Source, place.Target)) return r;
  if ((keyDest || keyOverride) && !unit.DestKey) return DDERR_NOCOLORKEYHW;
  if (keyDest && !dest->FDestOverlayKey) return DDERR_NOCOLORKEY;
  // The place starts without a key, so an update with neither key flag drops the key of an earlier
  // one. The colour is copied: a later SetColorKey on the primary does not alter an overlay
  // already placed.
  if (keyDest) place.Key = dest->FDestOverlayKey;
  if (keyOverride) place.Key = fx->dckDestColorkey;
  // without DDOVER_SHOW an overlay keeps being shown or hidden
  const bool wasShown = FOverlay && FOverlay->Shown;
  place.Shown = (flags & DDOVER_SHOW) || wasShown;
  // An overlay already shown is not counted against itself. With the limit at 1, updating the
  // visible overlay succeeds, while showing a second one gives DDERR_OUTOFCAPS.
  if (place.Shown && !wasShown && dest->ShownOverlays() >= kMaxVisibleOverlays) return DDERR_OUTOFCAPS;
  MoveOverlay(place);
  return DD_OK;
}

// Expects a checked place. The overlay leaves the old destination's list before that one presents,
// so the picture there is drawn without it.
void TDirectDrawSurface::MoveOverlay(const TOverlayPlace& place) {
  TDirectDrawSurface* old = FOverlay ? FOverlay->Dest : nullptr;
  if (old != place.Dest) {
    if (old) {
      std::erase(old->FOverlays, this);
      old->Present();
    }
    place.Dest->FOverlays.push_back(this);
  }
  // Set before the present, which draws from it. Nothing may read the list between the push above
  // and this line, as a newly listed overlay has no place until here.
  FOverlay = place;
  place.Dest->Present();
}

void TDirectDrawSurface::HideOverlay() {
  // An overlay that is not placed or already hidden causes no present.
  if (!FOverlay || !FOverlay->Shown) return;
  FOverlay->Shown = false;
  FOverlay->Dest->Present();
}

// Moves the target without changing its size or source, so only its bounds and its left edge need
// checking again.
HRESULT TDirectDrawSurface::SetOverlayPosition(LONG x, LONG y) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::SetOverlayPosition")) return r;
  if (!(FShape.Caps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
  if (!FOverlay) return DDERR_NOOVERLAYDEST;
  if (!FOverlay->Shown) return DDERR_OVERLAYNOTVISIBLE;
  TOverlayPlace place = *FOverlay;
  // The shift is the difference from the present corner: a target from 100 to 420 moved to x = 50
  // shifts by -50 and spans 50 to 370.
  OffsetRect(place.Target, x - place.Target.Left, y - place.Target.Top);
  if (!Inside(place.Target, place.Dest->FShape)) return DDERR_INVALIDPOSITION;
  if (!Aligned(place.Target.Left, gOverlayUnit.AlignBoundaryDest)) return DDERR_XALIGN;
  MoveOverlay(place);
  return DD_OK;
}

HRESULT TDirectDrawSurface::GetOverlayPosition(LONG* x, LONG* y) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::GetOverlayPosition")) return r;
  if (!x || !y) return DDERR_INVALIDPARAMS;
  if (!(FShape.Caps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
  if (!FOverlay) return DDERR_NOOVERLAYDEST;
  if (!FOverlay->Shown) return DDERR_OVERLAYNOTVISIBLE;
  *x = FOverlay->Target.Left;
  *y = FOverlay->Target.Top;
  return DD_OK;
}

// Shows the overlay's pixels again; the headers name no flags for it, so
// none are looked at.
HRESULT TDirectDrawSurface::UpdateOverlayDisplay(DWORD) {
  if (HRESULT r = InjectedFailure("IDirectDrawSurface::UpdateOverlayDisplay")) return r;
  if (!(FShape.Caps & DDSCAPS_OVERLAY)) return DDERR_NOTAOVERLAYSURFACE;
  Present();
  return DD_OK;
}

// Reads each listed overlay's place without testing for one: being in FOverlays implies having a
// place, a rule MoveOverlay and DropOverlays keep.
int TDirectDrawSurface::ShownOverlays() const noexcept {
  return int(std::count_if(FOverlays.begin(), FOverlays.end(),
                           [](const TDirectDrawSurface* overlay) { return overlay->FOverlay->Shown; }));
}

// Serves both roles of a surface: first it unplaces the overlays shown over this one, then it
// takes this one off the primary it lies over.
void TDirectDrawSurface::DropOverlays() {
  for (TDirectDrawSurface* overlay : FOverlays) overlay->FOverlay.reset();
  FOverlays.clear();
  if (!FOverlay) return;
  // Destination and visibility are saved first, because the reset destroys the place that holds
  // them. The present comes last, when the list no longer names this overlay.
  TDirectDrawSurface* dest = FOverlay->Dest;
  const bool shown = FOverlay->Shown;
  FOverlay.reset();
  std::erase(dest->FOverlays, this);
  if (shown) dest->Present();
}

// ---------------------------------------------------------------------------
// Drawing overlays into what a primary presents.

void TDirectDrawSurface::DrawOverlays(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                                      const qk_pixel::TSurface& primary) {
  // Overlays are drawn in list order; one whose memory is lost is passed over but keeps its place
  // and its visibility.
  for (TDirectDrawSurface* overlay : FOverlays) {
    if (overlay->FOverlay->Shown && !overlay->Lost()) overlay->DrawOverlay(picture, rect, sourceRect, primary);
  }
}

void TDirectDrawSurface::DrawOverlay(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                                     const qk_pixel::TSurface& primary) {
  const TOverlayPlace& place = *FOverlay;
  // the picture's coordinates are the primary's moved by this much
  const std::int32_t dx = rect.Left - sourceRect.Left, dy = rect.Top - sourceRect.Top;
  TRect target = place.Target;
  // If the picture starts at the primary's x = 100 and rect.Left is 0, dx is -100 and a target at
  // 120 lands at 20.
  OffsetRect(target, dx, dy);
  qk_pixel::TSurface pixels = PixelView();
  // Declared outside the branch because the converted view only points into it, and the stretch
  // below still reads those pixels.
  std::vector<std::uint32_t> rgb;
  if (IsFourCC()) {
    // YUV converted once, into 0x00RRGGBB, and scaled from there
    rgb.resize(std::size_t(pixels.Width) * std::size_t(pixels.Height));
    qk_pixel::TSurface converted;
    converted.TopRow = reinterpret_cast<std::uint8_t*>(rgb.data());
    converted.Width = pixels.Width, converted.Height = pixels.Height, converted.Pitch = pixels.Width * 4;
    qk_pixel::ConvertYuv422(converted, pixels, FShape.Format.dwFourCC == FOURCC_UYVY ? qk_pixel::TYuvLayout::Uyvy
                                                                                      : qk_pixel::TYuvLayout::Yuy2);
    pixels = converted;
  }
  qk_pixel::TOptions options;
  // The target may reach beyond the part being presented; the clip keeps the drawing inside it.
  options.Clip = &rect;
  if (!place.Key) return qk_pixel::Stretch(picture, target, pixels, place.Source, 0, options);
  // The key is looked up in the primary, not in the picture, so picture coordinates need the
  // opposite shift: with dx = -100, x = 20 leads back to 120.
  const qk_pixel::TDestKey key{&primary, -dx, -dy, {place.Key->dwColorSpaceLowValue, place.Key->dwColorSpaceHighValue}};
  qk_pixel::StretchOnKey(picture, target, pixels, place.Source, key, options);
}

// ---------------------------------------------------------------------------
// Test hooks.

extern "C" QK_DLL_EXPORT void QkDDrawTestSetOverlayCaps(const TQkDDrawOverlayCaps* caps) {
  // A null pointer puts back default-constructed caps.
  SetOverlayUnit(caps ? *caps : TQkDDrawOverlayCaps{});
}

extern "C" QK_DLL_EXPORT BOOL QkDDrawTestOverlayState(IDirectDrawSurface* overlay, TQkDDrawOverlayState* state) {
  TDirectDrawSurface* surface = TDirectDrawSurface::Of(overlay);
  // On FALSE the caller's state is left unwritten. An overlay not yet placed still gives TRUE,
  // with a blank state.
  if (!state || !surface || !(surface->Shape().Caps & DDSCAPS_OVERLAY)) return FALSE;
  *state = TQkDDrawOverlayState{};
  if (const auto& place = surface->OverlayPlace()) {
    state->Placed = TRUE;
    state->Shown = place->Shown;
    state->Source = place->Source;
    state->Dest = place->Target;
    state->Keyed = place->Key.has_value();
    if (place->Key) state->Key = *place->Key;
  }
  return TRUE;
}

// Tie the exported hooks to the function types tests call them through: a changed signature stops
// the build here.
static_assert(std::is_same_v<decltype(&QkDDrawTestSetOverlayCaps), TQkDDrawTestSetOverlayCaps>);
static_assert(std::is_same_v<decltype(&QkDDrawTestOverlayState), TQkDDrawTestOverlayState>);
