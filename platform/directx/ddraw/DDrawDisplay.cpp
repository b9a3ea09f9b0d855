// The display: its modes, the vertical blank, losing surfaces when the
// program gives up the screen, and presenting primary surfaces through the
// pixel engine to the host (full screen) or into a window's picture.
// All of it belongs to the main thread, as the window system does.

#include <algorithm>
#include <optional>

#include "platform/directx/ddraw/DDrawObjects.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

constexpr DWORD kModeBitCounts[] = {8, 16, 24, 32};
constexpr DWORD kRefreshRate = 60;

// The mode set on the display, and the object that set it (nil: another program).
std::optional<TDisplayMode> gMode;
TDirectDrawObject* gModeOwner = nullptr;

// The modes a test hook offers instead of the host's.
std::optional<std::vector<TDisplayMode>> gTestModes;

// The host's sizes at every bit count, in the host's order, or the test's
// modes in their order.
std::vector<TDisplayMode> ListedModes() {
  if (gTestModes) return *gTestModes;
  std::vector<TDisplayMode> modes;
  for (const TSize& size : Host().DisplayModes()) {
    for (DWORD bits : kModeBitCounts) modes.push_back({DWORD(size.cx), DWORD(size.cy), bits});
  }
  return modes;
}

bool Listed(const TDisplayMode& mode) {
  std::vector<TDisplayMode> modes = ListedModes();
  return std::any_of(modes.begin(), modes.end(), [&](const TDisplayMode& m) {
    return m.Width == mode.Width && m.Height == mode.Height && m.BitCount == mode.BitCount;
  });
}

template <class Desc>
void DescribeMode(Desc& desc, const TDisplayMode& mode) {
  desc = Desc{};
  desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc.dwWidth = mode.Width;
  desc.dwHeight = mode.Height;
  desc.lPitch = LONG(mode.Width * (mode.BitCount / 8));
  desc.dwRefreshRate = kRefreshRate;
  desc.ddpfPixelFormat = ModePixelFormat(mode.BitCount);
}

// What the description filter of EnumDisplayModes names, each part when given.
template <class Desc>
bool Matches(const Desc& filter, const TDisplayMode& mode) {
  if ((filter.dwFlags & DDSD_WIDTH) && filter.dwWidth != mode.Width) return false;
  if ((filter.dwFlags & DDSD_HEIGHT) && filter.dwHeight != mode.Height) return false;
  return !(filter.dwFlags & DDSD_PIXELFORMAT) || filter.ddpfPixelFormat.dwRGBBitCount == mode.BitCount;
}

template <class Desc>
HRESULT FillDisplayMode(Desc* desc) {
  if (!desc || desc->dwSize != sizeof(Desc)) return DDERR_INVALIDPARAMS;
  DescribeMode(*desc, DisplayMode());
  return DD_OK;
}

void ApplyGamma(const qk_pixel::TSurface& picture, const TRect& rect, const TGammaRamp& ramp) {
  for (std::int32_t y = rect.Top; y < rect.Bottom; ++y) {
    ApplyGammaRamp(reinterpret_cast<std::uint32_t*>(picture.Row(y)) + rect.Left, rect.Right - rect.Left, ramp);
  }
}

qk_pixel::TSurface PictureView(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch) {
  qk_pixel::TSurface view;
  view.TopRow = reinterpret_cast<std::uint8_t*>(pixels);
  view.Width = width, view.Height = height;
  view.Pitch = pitch;
  return view;  // 32 bits, 0x00RRGGBB
}

// The part of a window's picture that shows the rectangle `rect` of the
// screen, `offset` being where the screen's (0, 0) lies in the picture.
qk_pixel::TSurface PartOf(const TWindowPicture& picture, const TRect& rect, TPoint offset) {
  qk_pixel::TSurface part = PictureView(picture.Pixels, rect.Right - rect.Left, rect.Bottom - rect.Top, picture.Pitch);
  part.TopRow += std::ptrdiff_t(rect.Top + offset.Y) * picture.Pitch + std::ptrdiff_t(rect.Left + offset.X) * 4;
  return part;
}

// The rectangles of `outer` outside `inner`, which lies inside it.
std::vector<TRect> Around(const TRect& outer, const TRect& inner) {
  const TRect bands[] = {{outer.Left, outer.Top, outer.Right, inner.Top},
                         {outer.Left, inner.Bottom, outer.Right, outer.Bottom},
                         {outer.Left, inner.Top, inner.Left, inner.Bottom},
                         {inner.Right, inner.Top, outer.Right, inner.Bottom}};
  std::vector<TRect> rest;
  for (const TRect& band : bands) {
    if (!IsRectEmpty(band)) rest.push_back(band);
  }
  return rest;
}

bool Contains(const TRect& outer, const TRect& inner) {
  return inner.Left < inner.Right && inner.Top < inner.Bottom && inner.Left >= outer.Left &&
         inner.Top >= outer.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}

// Plain copies: no keys, effects or fills.
constexpr DWORD kPlainBltFlags = DDBLT_WAIT | DDBLT_ASYNC | DDBLT_DONOTWAIT;

// What a window shows of a windowed primary: its picture (taken for a frame
// presented at once), where the screen's (0, 0) lies in it, and the part of
// the screen it shows, its visible client area cut to the primary.
struct TShown {
  TWindowPicture Picture;
  TPoint Offset;
  TRect Screen;
};

bool ShownIn(HWND window, const TRect& primary, void* watcher, TShown& shown) {
  if (!GetFramePicture(window, shown.Picture, watcher) || !shown.Picture.Pixels) return false;
  POINT client{0, 0};
  ClientToScreen(window, &client);
  shown.Offset = {shown.Picture.Origin.X - client.X, shown.Picture.Origin.Y - client.Y};
  shown.Screen = shown.Picture.Visible;
  OffsetRect(shown.Screen, -shown.Offset.X, -shown.Offset.Y);
  return IntersectRect(shown.Screen, shown.Screen, primary);
}

}  // namespace

TDisplayMode DisplayMode() {
  if (gMode) return *gMode;
  return {DWORD(GetSystemMetrics(SM_CXSCREEN)), DWORD(GetSystemMetrics(SM_CYSCREEN)), 32};
}

DDPIXELFORMAT ModePixelFormat(DWORD bitCount) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB;
  format.dwRGBBitCount = bitCount;
  if (bitCount == 8) {
    format.dwFlags |= DDPF_PALETTEINDEXED8;
  } else if (bitCount == 16) {
    format.dwRBitMask = 0xF800, format.dwGBitMask = 0x07E0, format.dwBBitMask = 0x001F;
  } else {
    format.dwRBitMask = 0xFF0000, format.dwGBitMask = 0xFF00, format.dwBBitMask = 0xFF;
  }
  return format;
}

DDPIXELFORMAT DisplayPixelFormat() { return ModePixelFormat(DisplayMode().BitCount); }

void SwitchApplication() {
  const auto& live = TDirectDrawObject::Live();
  if (std::any_of(live.begin(), live.end(), [](auto* o) { return o->CooperativeLevel() & DDSCL_EXCLUSIVE; })) {
    LoseVideoMemorySurfaces();
  }
}

void ChangeModeExternally(const TDisplayMode& mode) {
  gMode = mode;
  gModeOwner = nullptr;
  LoseVideoMemorySurfaces();
}

void ForgetExternalMode() {
  if (!gModeOwner) gMode.reset();
}

void PresentPrimariesWith(const TDirectDrawPalette* palette) {
  for (TDirectDrawObject* ddraw : TDirectDrawObject::Live()) {
    if (TDirectDrawSurface* primary = ddraw->Primary(); primary && primary->UsesPalette(palette)) primary->Present();
  }
}

// ---------------------------------------------------------------------------
// The DirectDraw object's part.

HRESULT TDirectDrawObject::GetDisplayMode(DDSURFACEDESC* desc) {
  if (HRESULT r = InjectedFailure("IDirectDraw::GetDisplayMode")) return r;
  return FillDisplayMode(desc);
}

HRESULT TDirectDrawObject::GetDisplayMode(DDSURFACEDESC2* desc) {
  if (HRESULT r = InjectedFailure("IDirectDraw::GetDisplayMode")) return r;
  return FillDisplayMode(desc);
}

template <class Desc, class Callback>
HRESULT TDirectDrawObject::EnumModes(DWORD flags, const Desc* filter, void* context, Callback callback) {
  if (HRESULT r = InjectedFailure("IDirectDraw::EnumDisplayModes")) return r;
  if (!callback || (flags & ~(DDEDM_REFRESHRATES | DDEDM_STANDARDVGAMODES))) return DDERR_INVALIDPARAMS;
  if (filter && filter->dwSize != sizeof(Desc)) return DDERR_INVALIDPARAMS;
  for (const TDisplayMode& mode : ListedModes()) {
    if (filter && !Matches(*filter, mode)) continue;
    Desc desc;
    DescribeMode(desc, mode);
    if (callback(&desc, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT TDirectDrawObject::EnumDisplayModes(DWORD flags, DDSURFACEDESC* desc, void* context,
                                            LPDDENUMMODESCALLBACK callback) {
  return EnumModes(flags, desc, context, callback);
}

HRESULT TDirectDrawObject::EnumDisplayModes(DWORD flags, DDSURFACEDESC2* desc, void* context,
                                            LPDDENUMMODESCALLBACK2 callback) {
  return EnumModes(flags, desc, context, callback);
}

HRESULT TDirectDrawObject::SetMode(DWORD width, DWORD height, DWORD bitCount, DWORD refreshRate, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirectDraw::SetDisplayMode")) return r;
  if (flags & ~DDSDM_STANDARDVGAMODE) return DDERR_INVALIDPARAMS;
  if (!(FCooperativeLevel & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  const TDisplayMode mode{width, height, bitCount};
  if ((refreshRate && refreshRate != kRefreshRate) || !Listed(mode)) return DDERR_INVALIDMODE;
  const TSize size{std::int32_t(width), std::int32_t(height)};
  if (THostWindow host = GetHostWindow(FWindow); host && !Host().SetFullScreen(host, &size)) {
    return DDERR_INVALIDMODE;
  }
  gMode = mode;
  gModeOwner = this;
  LoseVideoMemorySurfaces();
  return DD_OK;
}

HRESULT TDirectDrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bitCount) {
  return SetMode(width, height, bitCount, 0, 0);
}

HRESULT TDirectDrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bitCount, DWORD refreshRate,
                                          DWORD flags) {
  return SetMode(width, height, bitCount, refreshRate, flags);
}

HRESULT TDirectDrawObject::RestoreDisplayMode() {
  if (HRESULT r = InjectedFailure("IDirectDraw::RestoreDisplayMode")) return r;
  LeaveDisplay();
  return DD_OK;
}

HRESULT TDirectDrawObject::FlipToGDISurface() {
  if (HRESULT r = InjectedFailure("IDirectDraw::FlipToGDISurface")) return r;
  if (FPrimary) FPrimary->ShowGDISurface();
  return DD_OK;
}

void TDirectDrawObject::LeaveDisplay() {
  if (gModeOwner != this) return;
  if (THostWindow host = GetHostWindow(FWindow)) Host().SetFullScreen(host, nullptr);
  SetWindowGamma(FWindow, nullptr);
  gMode.reset();
  gModeOwner = nullptr;
  LoseVideoMemorySurfaces();
}

bool TDirectDrawObject::FullScreen() const noexcept {
  return gModeOwner == this && (FCooperativeLevel & DDSCL_EXCLUSIVE);
}

void TDirectDrawObject::LookAtActivation() {
  // The foreground window is nil while another program has the desktop's focus.
  const bool active = GetForegroundWindow() != nullptr;
  if (FWasActive && !active) LoseVideoMemorySurfaces();
  FWasActive = active;
}

HRESULT TDirectDrawObject::WaitForVerticalBlank(DWORD flags, HANDLE) {
  if (HRESULT r = InjectedFailure("IDirectDraw::WaitForVerticalBlank")) return r;
  if (flags == DDWAITVB_BLOCKBEGINEVENT) return DDERR_UNSUPPORTED;
  if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
  // Blanks begin every 1/60 s of the process clock; wait for the next one.
  const std::uint64_t now = ClockMilliseconds();
  const std::uint64_t next = ((now * kRefreshRate / 1000 + 1) * 1000 + kRefreshRate - 1) / kRefreshRate;
  Sleep(DWORD(next - now));
  return DD_OK;
}

// ---------------------------------------------------------------------------
// Primary surfaces: gamma and presenting.

HRESULT TDirectDrawSurface::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IDirectDrawGammaControl && (!IsPrimary() || !DDrawPrimaryGamma())) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  return TComObject::QueryInterface(iid, out);
}

HRESULT TDirectDrawSurface::GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) {
  if (HRESULT r = InjectedFailure("IDirectDrawGammaControl::GetGammaRamp")) return r;
  if (flags || !ramp) return DDERR_INVALIDPARAMS;
  if (FGamma) {
    std::copy_n(FGamma->Red, 256, ramp->red);
    std::copy_n(FGamma->Green, 256, ramp->green);
    std::copy_n(FGamma->Blue, 256, ramp->blue);
    return DD_OK;
  }
  for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = WORD(i * 257);  // the identity
  return DD_OK;
}

HRESULT TDirectDrawSurface::SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) {
  if (HRESULT r = InjectedFailure("IDirectDrawGammaControl::SetGammaRamp")) return r;
  if ((flags & ~DDSGR_CALIBRATE) || !ramp) return DDERR_INVALIDPARAMS;
  FGamma.emplace();
  std::copy_n(ramp->red, 256, FGamma->Red);
  std::copy_n(ramp->green, 256, FGamma->Green);
  std::copy_n(ramp->blue, 256, FGamma->Blue);
  // The frame stays as it is; only the way the screen shows it changes.
  if (IsPrimary() && FOwner.FullScreen() && !FPixels->Lost) PresentFullScreen(false);
  else Present();
  return DD_OK;
}

void TDirectDrawSurface::ConvertInto(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                                     bool gamma) {
  const qk_pixel::TSurface pixels = View();
  qk_pixel::Copy(picture, rect, pixels, sourceRect);
  DrawOverlays(picture, rect, sourceRect, pixels);
  if (gamma && FGamma) ApplyGamma(picture, rect, *FGamma);
}

void TDirectDrawSurface::PresentPrimary() {
  if (FPixels->Lost) return;
  if (FOwner.FullScreen()) PresentFullScreen();
  else if (!(FOwner.CooperativeLevel() & DDSCL_EXCLUSIVE)) PresentInWindow();
}

// The frame covers the screen. A top-level window lying over the whole mode
// shares the screen with it, as windows do on a full-screen display: the
// frame goes into the window's picture, where the window's controls paint
// over it when they repaint, and that picture is shown through the gamma
// ramp, controls and all. A window anywhere else is left out of the frame.
void TDirectDrawSurface::PresentFullScreen(bool frameChanged) {
  HWND window = FOwner.Window();
  const THostWindow host = GetHostWindow(window);
  if (!host) return;
  const auto width = std::int32_t(FShape.Width), height = std::int32_t(FShape.Height);
  const TRect all{0, 0, width, height};
  TWindowPicture screen;
  RECT place{};
  if (GetWindowRect(window, &place) && place.TopLeft() == TPoint{0, 0} &&
      GetWholeWindowPicture(window, screen) && screen.Pixels && screen.Origin == TPoint{0, 0} &&
      screen.Width == width && screen.Height == height) {
    if (frameChanged) ConvertInto(PictureView(screen.Pixels, width, height, screen.Pitch), all, all, false);
    SetWindowGamma(window, FGamma ? &*FGamma : nullptr);
    PresentWindowPicture(window);
    return;
  }
  SetWindowGamma(window, nullptr);
  std::vector<std::uint32_t> pixels(std::size_t(width) * std::size_t(height));
  ConvertInto(PictureView(pixels.data(), width, height, width * 4), all, all);
  Host().Present(host, pixels.data(), width, height, width * 4);
}

void TDirectDrawSurface::PresentInWindow() {
  // The windowed primary is the desktop: only the clipper's window shows a part of it.
  HWND window = nullptr;
  if (!FClipper || FClipper->GetHWnd(&window) != DD_OK || !window) return;
  TShown shown;
  if (!ShownIn(window, TRect{0, 0, LONG(FShape.Width), LONG(FShape.Height)}, this, shown)) return;
  TRect into = shown.Screen;
  OffsetRect(into, shown.Offset.X, shown.Offset.Y);
  const TWindowPicture& picture = shown.Picture;
  ConvertInto(PictureView(picture.Pixels, picture.Width, picture.Height, picture.Pitch), into, shown.Screen);
  PresentWindowPicture(window);
}

// One copy of the frame, into the picture the host reads: the primary's
// rectangle is taken back from the picture when it is read or drawn on, or
// before the picture changes. The rest of what the window shows comes from
// the primary as in PresentInWindow.
std::optional<HRESULT> TDirectDrawSurface::BltIntoWindow(const RECT* destRect, TDirectDrawSurface& source,
                                                         const RECT* sourceRect, DWORD flags,
                                                         const std::vector<RECT>& clips) {
  if (!IsPrimary() || (FOwner.CooperativeLevel() & DDSCL_EXCLUSIVE) || FGamma || FShape.Format.dwRGBBitCount != 32) {
    return std::nullopt;
  }
  // overlays are drawn over the primary's pixels as they are presented
  if (!FOverlays.empty()) return std::nullopt;
  if ((flags & ~kPlainBltFlags) || &source == this || clips.size() != 1) return std::nullopt;
  auto* clipper = dynamic_cast<TDirectDrawClipper*>(FClipper);
  HWND window = clipper ? clipper->Window() : nullptr;
  const TRect primary{0, 0, LONG(FShape.Width), LONG(FShape.Height)};
  TShown shown;
  if (!window || !ShownIn(window, primary, this, shown)) return std::nullopt;
  const TRect to = destRect ? *destRect : primary;
  if (!Contains(shown.Screen, to) || !Contains(clips.front(), to)) return std::nullopt;

  const qk_pixel::TSurface picture =
      PictureView(shown.Picture.Pixels, shown.Picture.Width, shown.Picture.Height, shown.Picture.Pitch);
  TRect inPicture = to;
  OffsetRect(inPicture, shown.Offset.X, shown.Offset.Y);
  // An earlier frame that this one covers at the same place needs no taking
  // back, and its watch on the picture stays.
  bool watching = false;
  if (FInWindow) {
    const TInWindow& last = *FInWindow;
    watching = last.Picture.TopRow == picture.TopRow && Contains(to, last.Screen) &&
               last.InPicture.Left - last.Screen.Left == shown.Offset.X &&
               last.InPicture.Top - last.Screen.Top == shown.Offset.Y;
    if (!watching) TakeBackFromWindow();
  }
  TBlitSurface into{PartOf(shown.Picture, to, shown.Offset), std::nullopt};
  const RECT whole{0, 0, to.Right - to.Left, to.Bottom - to.Top};
  const TBlitSurface from = source.BlitView();
  if (HRESULT r = DDrawBlt(into, &whole, &from, sourceRect, flags, nullptr, nullptr)) return r;
  FInWindow = TInWindow{picture, to, inPicture};
  for (const TRect& band : Around(shown.Screen, to)) {
    const TRect all{0, 0, band.Right - band.Left, band.Bottom - band.Top};
    qk_pixel::Copy(PartOf(shown.Picture, band, shown.Offset), all, PixelView(), band);
  }
  if (!watching) WatchWindowPicture(window, TPictureWatch{&WindowPictureChanging, this});
  PresentWindowFrame(window);
  return DD_OK;
}

void TDirectDrawSurface::TakeBackFromWindow() {
  const TInWindow in = *FInWindow;
  FInWindow.reset();
  UnwatchWindowPicture(this);
  qk_pixel::Copy(PixelView(), in.Screen, in.Picture, in.InPicture);
}

void TDirectDrawSurface::WindowPictureChanging(void* surface) {
  auto* primary = static_cast<TDirectDrawSurface*>(surface);
  if (primary->FInWindow) primary->TakeBackFromWindow();
}

extern "C" QK_DLL_EXPORT void QkDDrawTestSetModes(const DWORD* modes, int count) {
  if (!modes) {
    gTestModes.reset();
    return;
  }
  gTestModes.emplace();
  for (int i = 0; i < count; ++i, modes += 3) gTestModes->push_back({modes[0], modes[1], modes[2]});
}
static_assert(std::is_same_v<decltype(&QkDDrawTestSetModes), TQkDDrawTestSetModes>);
