// The DirectDraw object: capabilities, cooperative level, the display mode,
// and the surfaces, palettes and clippers made on it.

#include <algorithm>
#include <type_traits>

#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/win32/WinUser.h"

namespace {

// What the blitter does, in video memory and by emulation alike.
constexpr DWORD kBltCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY | DDCAPS_PALETTE |
                           DDCAPS_CANCLIP | DDCAPS_CANCLIPSTRETCHED | DDCAPS_CANBLTSYSMEM;
constexpr DWORD kFXCaps = DDFXCAPS_BLTMIRRORLEFTRIGHT | DDFXCAPS_BLTMIRRORUPDOWN | DDFXCAPS_BLTSHRINKX |
                          DDFXCAPS_BLTSHRINKY | DDFXCAPS_BLTSTRETCHX | DDFXCAPS_BLTSTRETCHY;
// The 3D kinds of surface are left out here, since FillCaps adds them separately and takes the two
// video memory bits away for emulation.
constexpr DWORD kSurfaceCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                               DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PALETTE | DDSCAPS_PRIMARYSURFACE |
                               DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
// Flags that may go with either cooperative level.
constexpr DWORD kAnyLevelFlags = DDSCL_NOWINDOWCHANGES | DDSCL_MULTITHREADED | DDSCL_FPUSETUP | DDSCL_FPUPRESERVE;
// ValidLevel compares with both bits at once, so DDSCL_EXCLUSIVE without DDSCL_FULLSCREEN, or the
// reverse, is refused.
constexpr DWORD kExclusiveFlags = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

// Strips the flags that may go with either level and compares what remains exactly, so an unknown
// bit makes the call fail. DDSCL_NORMAL | DDSCL_FPUSETUP leaves DDSCL_NORMAL and passes, with or
// without a window.
bool ValidLevel(HWND window, DWORD flags) {
  if (window && !IsWindow(window)) return false;
  DWORD level = flags & ~kAnyLevelFlags;
  if (level == DDSCL_NORMAL) return true;
  // Exclusive full screen needs the window that owns the screen.
  DWORD exclusiveExtras = DDSCL_ALLOWREBOOT | DDSCL_ALLOWMODEX;
  // The two extras are removed only for this comparison, so DDSCL_NORMAL | DDSCL_ALLOWREBOOT
  // matches neither level.
  return window && (level & ~exclusiveExtras) == kExclusiveFlags;
}

// The list is built on first use, so it does not depend on the order in which static objects are
// initialized. Its pointers hold no references: the constructor adds an object and the destructor
// must take it out.
std::vector<TDirectDrawObject*>& LiveObjects() {
  static std::vector<TDirectDrawObject*> live;
  return live;
}

// Turns either description record into the one request that surface creation reads. Sizes, format
// and keys are copied whether or not their flag is set; Flags goes along to tell which of them the
// caller filled in.
template <class Desc>
TSurfaceRequest RequestOf(const Desc& desc) {
  TSurfaceRequest request;
  request.Flags = desc.dwFlags;
  request.Caps = desc.ddsCaps.dwCaps;
  request.Width = desc.dwWidth;
  request.Height = desc.dwHeight;
  request.BackBufferCount = desc.dwBackBufferCount;
  if (desc.dwFlags & DDSD_MIPMAPCOUNT) request.MipMapCount = desc.dwMipMapCount;
  // A z-buffer's depth: a pixel format of DDPF_ZBUFFER, or (older record) the depth field.
  const bool zFormat = (desc.dwFlags & DDSD_PIXELFORMAT) && (desc.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER);
  // A depth format must not be taken for a colour format, so its depth moves to a field of its own
  // and the flag is cleared. Format is still copied below, but without the flag it does not count
  // as asked for.
  if (zFormat) {
    request.ZBufferBitDepth = desc.ddpfPixelFormat.dwZBufferBitDepth;
    request.Flags &= ~DDSD_PIXELFORMAT;
  }
  // Only the older record's depth field is read, and the test at compile time keeps this access
  // out of the DDSURFACEDESC2 instance. Being read last, the field wins: a z format of 24 bits
  // with a depth field of 16 gives 16.
  if constexpr (std::is_same_v<Desc, DDSURFACEDESC>) {
    if (desc.dwFlags & DDSD_ZBUFFERBITDEPTH) request.ZBufferBitDepth = desc.dwZBufferBitDepth;
  }
  request.Format = desc.ddpfPixelFormat;
  request.SourceKey = desc.ddckCKSrcBlt;
  request.DestKey = desc.ddckCKDestBlt;
  return request;
}

}  // namespace

// The driver is kept by reference and must outlive the object. The video memory total is read once
// here, so a later change of the setting leaves this object's budget as it was.
TDirectDrawObject::TDirectDrawObject(const TDDrawDriver& driver, bool directX7)
    : TComObject("IDirectDraw", {IID_IDirectDraw, IID_IDirectDraw4, IID_IDirectDraw7, IID_IDirect3D, IID_IDirect3D2,
                                 IID_IDirect3D3, IID_IDirect3D7}),
      FDriver(driver),
      FDirectX7(directX7),
      FVideoMemoryTotal(D3DDriverInfo(driver).VideoMemory) {
  LiveObjects().push_back(this);
}

TDirectDrawObject::~TDirectDrawObject() {
  // The object is still in the live list while the screen is given back.
  LeaveDisplay();
  std::erase(LiveObjects(), this);
}

const std::vector<TDirectDrawObject*>& TDirectDrawObject::Live() { return LiveObjects(); }

void TDirectDrawObject::FillCaps(DDCAPS& caps, bool emulation) const {
  caps = DDCAPS{};
  // The 3D part is the driver's as the test hooks describe it; emulation always has its software devices.
  const TD3DDriverInfo info = D3DDriverInfo(FDriver);
  caps.dwCaps = kBltCaps | (emulation ? DDCAPS_NOHARDWARE : 0) | (emulation || info.Has3D ? DDCAPS_3D : 0);
  caps.dwCaps2 = DDCAPS2_WIDESURFACES | DDCAPS2_CANRENDERWINDOWED | (emulation || !DDrawPrimaryGamma() ? 0 : DDCAPS2_PRIMARYGAMMA);
  caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  caps.dwFXCaps = kFXCaps;
  caps.dwPalCaps = DDPCAPS_1BIT | DDPCAPS_2BIT | DDPCAPS_4BIT | DDPCAPS_8BIT | DDPCAPS_PRIMARYSURFACE |
                   DDPCAPS_ALLOW256 | (emulation ? 0 : DDPCAPS_VSYNC);
  // Emulation works in system memory and has no video memory of its own.
  caps.dwVidMemTotal = emulation ? 0 : FVideoMemoryTotal;
  // The subtraction is unsigned, so the memory used must not exceed the total. With 33554432 bytes
  // in all and 614400 used, 32940032 are reported free.
  caps.dwVidMemFree = emulation ? 0 : FVideoMemoryTotal - FVideoMemoryUsed;
  DWORD surfaceCaps = emulation ? kSurfaceCaps & ~(DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM) : kSurfaceCaps;
  surfaceCaps |= emulation ? kD3DSurfaceCaps : info.SurfaceCaps;
  // The old and the new field carry the same bits, so a program reading either one gets the same
  // answer.
  caps.ddsOldCaps.dwCaps = surfaceCaps;
  caps.ddsCaps.dwCaps = surfaceCaps;
  if (!emulation) FillOverlayCaps(caps);  // emulation shows no overlays
}

HRESULT TDirectDrawObject::GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) {
  // DD_OK is zero, so the call goes on when no failure is injected; otherwise the injected result
  // comes back before the arguments are looked at.
  if (HRESULT r = InjectedFailure("IDirectDraw::GetCaps")) return r;
  if (!driverCaps && !emulationCaps) return DDERR_INVALIDPARAMS;
  // Both sizes are checked before either record is filled, so a bad second record leaves the first
  // untouched.
  for (DDCAPS* caps : {driverCaps, emulationCaps}) {
    if (caps && caps->dwSize != sizeof(DDCAPS)) return DDERR_INVALIDPARAMS;
  }
  if (driverCaps) FillCaps(*driverCaps, false);
  if (emulationCaps) FillCaps(*emulationCaps, true);
  return DD_OK;
}

HRESULT TDirectDrawObject::SetCooperativeLevel(HWND window, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectDraw::SetCooperativeLevel")) return r;
  if (!ValidLevel(window, flags)) return DDERR_INVALIDPARAMS;
  // The flags are kept whole, extras included, so readers must test single bits as NoteActivation
  // does. A refused call leaves the earlier level and window in force.
  FCooperativeLevel = flags;
  FWindow = window;
  // Sets the starting point for LookAtActivation, so that a loss of focus is measured from this
  // call on.
  FWasActive = GetForegroundWindow() != nullptr;
  return DD_OK;
}

HRESULT TDirectDrawObject::CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                         IUnknown* outer) {
  if (!palette) return DDERR_INVALIDPARAMS;
  *palette = nullptr;
  if (HRESULT r = InjectedFailure("IDirectDraw::CreatePalette")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  constexpr DWORD kKnown = DDPCAPS_1BIT | DDPCAPS_2BIT | DDPCAPS_4BIT | DDPCAPS_8BIT | DDPCAPS_ALLOW256 |
                           DDPCAPS_INITIALIZE | DDPCAPS_PRIMARYSURFACE;
  // EntryCount gives 0 unless exactly one size is named, so DDPCAPS_4BIT | DDPCAPS_8BIT is
  // refused. The entries are required even without DDPCAPS_INITIALIZE.
  if (!entries || (flags & ~kKnown) || TDirectDrawPalette::EntryCount(flags) == 0) return DDERR_INVALIDPARAMS;
  *palette = new TDirectDrawPalette(flags, entries);
  return DD_OK;
}

// The new clipper has neither window nor list, and so no rectangles until SetHWnd or SetClipList
// gives it some.
HRESULT TDirectDrawObject::CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) {
  if (!clipper) return DDERR_INVALIDPARAMS;
  *clipper = nullptr;
  if (HRESULT r = InjectedFailure("IDirectDraw::CreateClipper")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (flags) return DDERR_INVALIDPARAMS;
  *clipper = new TDirectDrawClipper;
  return DD_OK;
}

// The common body of the three CreateSurface overloads. The result pointer is cleared before the
// other checks, so a caller who passed one finds nil there after a failure.
template <class Desc, class Face>
HRESULT TDirectDrawObject::MakeSurface(Desc* desc, Face** surface, IUnknown* outer) {
  if (!surface) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (HRESULT r = InjectedFailure("IDirectDraw::CreateSurface")) return r;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The size tells the two records apart: a DDSURFACEDESC handed to the newer interfaces fails
  // here, before RequestOf reads fields it does not have.
  if (!desc || desc->dwSize != sizeof(Desc)) return DDERR_INVALIDPARAMS;
  TDirectDrawSurface* made = nullptr;
  HRESULT result = TDirectDrawSurface::Create(*this, RequestOf(*desc), made);
  if (made) *surface = made;  // the maker's reference becomes the caller's
  return result;
}

HRESULT TDirectDrawObject::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) {
  return MakeSurface(desc, surface, outer);
}
HRESULT TDirectDrawObject::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** surface, IUnknown* outer) {
  return MakeSurface(desc, surface, outer);
}
// Takes the same record as the IDirectDrawSurface4 overload; only the interface handed back
// differs.
HRESULT TDirectDrawObject::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) {
  return MakeSurface(desc, surface, outer);
}

// The original surface does the work, and the duplicate shares its pixel memory instead of copying
// it, so drawing on one changes the other.
template <class Face>
HRESULT TDirectDrawObject::Duplicate(Face* surface, Face** duplicate) {
  if (!duplicate) return DDERR_INVALIDPARAMS;
  *duplicate = nullptr;
  if (HRESULT r = InjectedFailure("IDirectDraw::DuplicateSurface")) return r;
  TDirectDrawSurface* original = TDirectDrawSurface::Of(surface);
  // Of gives nil both for a nil surface and for one that is not a TDirectDrawSurface, so both end
  // here.
  if (!original) return DDERR_INVALIDOBJECT;
  TDirectDrawSurface* made = nullptr;
  HRESULT result = original->Duplicate(made);
  if (made) *duplicate = made;
  return result;
}

HRESULT TDirectDrawObject::DuplicateSurface(IDirectDrawSurface* surface, IDirectDrawSurface** duplicate) {
  return Duplicate(surface, duplicate);
}
HRESULT TDirectDrawObject::DuplicateSurface(IDirectDrawSurface4* surface, IDirectDrawSurface4** duplicate) {
  return Duplicate(surface, duplicate);
}
HRESULT TDirectDrawObject::DuplicateSurface(IDirectDrawSurface7* surface, IDirectDrawSurface7** duplicate) {
  return Duplicate(surface, duplicate);
}
