#pragma once
// The objects of the DirectDraw stand-in (inside DDraw.dll only).

#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/ddraw/D3D.h"
#include "platform/directx/ddraw/DDraw.h"
#include "platform/directx/ddraw/DDrawBlit.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/pixel/Pixel.h"
#include "platform/win32/WindowSurface.h"

// The display drivers the stand-in offers: the primary always, a secondary
// one when the setting QK_DDRAW_SECONDARY=1 or a test hook asks for it.
struct TDDrawDriver {
  const GUID* Guid;  // nil for the primary display driver
  const char* Description;
  const char* Name;
};
// The drivers offered now, primary first.
std::vector<TDDrawDriver> DDrawDrivers();
// The driver that `guid` names (nil, GUID_NULL and the two special values
// name the primary), or nil for one not offered.
const TDDrawDriver* FindDDrawDriver(const GUID* guid);
// The video memory of a new DirectDraw object in bytes: 32 MiB, or the
// setting QK_DDRAW_VIDEO_MEMORY, or what a test hook set.
DWORD DDrawVideoMemorySize();
// Whether the hardware driver controls the primary's gamma: yes, unless a
// test hook said no.
bool DDrawPrimaryGamma();
// The display's mode: the one set, or the desktop's size at 32 bits.
struct TDisplayMode {
  DWORD Width = 0, Height = 0, BitCount = 32;
};
TDisplayMode DisplayMode();
// The pixel format of a mode's bit count: palette indexes at 8 bits, 5-6-5
// at 16, 8-8-8 at 24 and 32.
DDPIXELFORMAT ModePixelFormat(DWORD bitCount);
// The display mode's pixel format.
DDPIXELFORMAT DisplayPixelFormat();

// The channel masks of an RGB pixel format, alpha (0: none) included.
struct TRgbLayout {
  DWORD Bits, Red, Green, Blue, Alpha;
  DDPIXELFORMAT Format() const noexcept {
    DDPIXELFORMAT format;
    format.dwFlags = DDPF_RGB | (Alpha ? DDPF_ALPHAPIXELS : 0);
    format.dwRGBBitCount = Bits;
    format.dwRBitMask = Red, format.dwGBitMask = Green, format.dwBBitMask = Blue, format.dwRGBAlphaBitMask = Alpha;
    return format;
  }
};
// The formats with alpha that textures take, each with its masks exactly:
// 1-5-5-5 and 4-4-4-4 at 16 bits, 8-8-8-8 at 32.
inline constexpr TRgbLayout kAlphaTextureLayouts[] = {{16, 0x7C00, 0x03E0, 0x001F, 0x8000},
                                                      {16, 0x0F00, 0x00F0, 0x000F, 0xF000},
                                                      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}};

// The 3D part of a display driver (D3D.cpp): as the test hooks describe it,
// or by default a 3D driver with the 3D surface caps and the DirectDraw
// setting's video memory.
struct TD3DDriverInfo {
  bool Has3D = true;
  DWORD VideoMemory = 0;
  DWORD SurfaceCaps = 0;  // DDSCAPS_ bits added to the driver's caps
};
inline constexpr DWORD kD3DSurfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP | DDSCAPS_3DDEVICE;
TD3DDriverInfo D3DDriverInfo(const TDDrawDriver& driver);

class TDirectDrawSurface;
class TDirectDrawPalette;
// The test hooks' work (DDrawTestHooks.h): every surface in video memory of
// every DirectDraw object lost; the next `count` Restore calls failing.
void LoseVideoMemorySurfaces();
void FailNextRestores(int count);
// The test hooks of an application switch (every video-memory surface lost
// while an object holds the screen exclusively) and of another program
// setting the display mode.
void SwitchApplication();
void ChangeModeExternally(const TDisplayMode& mode);
// Forgets a mode that another program set (the test hooks' reset).
void ForgetExternalMode();
// The display driver's overlay unit (DDrawOverlay.cpp): as the test hooks
// describe it, or by default one that stretches from a tenth to twenty times
// and keys by the primary's colour; the FourCCs its overlays take.
const TQkDDrawOverlayCaps& OverlayUnit();
void SetOverlayUnit(const TQkDDrawOverlayCaps& caps);
inline constexpr DWORD kOverlayFourCCs[] = {FOURCC_YUY2, FOURCC_UYVY};
// Shows every primary surface whose palette is `palette` again.
void PresentPrimariesWith(const TDirectDrawPalette* palette);

// One DirectDraw object, answering IDirectDraw, IDirectDraw4 and IDirectDraw7,
// and Direct3D on it as IDirect3D, IDirect3D2, IDirect3D3 and, made for
// DirectX 7, IDirect3D7 (D3D.cpp).
class TDirectDrawObject
    : public TComObject<IDirectDraw, IDirectDraw4, IDirectDraw7, IDirect3D, IDirect3D2, IDirect3D3, IDirect3D7> {
public:
  // `directX7`: made through DirectDrawCreateEx, so that it also answers IDirect3D7.
  TDirectDrawObject(const TDDrawDriver& driver, bool directX7);
  // Every DirectDraw object alive (main thread).
  static const std::vector<TDirectDrawObject*>& Live();

  // Shared by all three interfaces.
  HRESULT Compact() override { return DDERR_UNSUPPORTED; }
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer) override;
  // Shows the buffer the primary chain showed when it was made, as the
  // desktop's own drawing would appear on it.
  HRESULT FlipToGDISurface() override;
  HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override;
  HRESULT GetFourCCCodes(DWORD* count, DWORD* codes) override;
  HRESULT GetMonitorFrequency(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetScanLine(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetVerticalBlankStatus(BOOL*) override { return DDERR_UNSUPPORTED; }
  HRESULT Initialize(GUID*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT RestoreDisplayMode() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

  // IDirectDraw.
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override;
  HRESULT DuplicateSurface(IDirectDrawSurface* surface, IDirectDrawSurface** duplicate) override;
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC* desc, void* context, LPDDENUMMODESCALLBACK callback) override;
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC*, void*, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDisplayMode(DDSURFACEDESC* desc) override;
  HRESULT GetGDISurface(IDirectDrawSurface**) override { return DDERR_UNSUPPORTED; }
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount) override;

  // IDirectDraw4 and IDirectDraw7.
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2* desc, void* context,
                           LPDDENUMMODESCALLBACK2 callback) override;
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount, DWORD refreshRate, DWORD flags) override;
  HRESULT GetAvailableVidMem(DDSCAPS2*, DWORD*, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT RestoreAllSurfaces() override { return DDERR_UNSUPPORTED; }
  HRESULT TestCooperativeLevel() override { return DDERR_UNSUPPORTED; }

  // IDirectDraw4.
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** surface, IUnknown* outer) override;
  HRESULT DuplicateSurface(IDirectDrawSurface4* surface, IDirectDrawSurface4** duplicate) override;
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK2) override { return DDERR_UNSUPPORTED; }
  HRESULT GetGDISurface(IDirectDrawSurface4**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetSurfaceFromDC(HDC, IDirectDrawSurface4**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER*, DWORD) override { return DDERR_UNSUPPORTED; }

  // IDirectDraw7.
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** surface, IUnknown* outer) override;
  HRESULT DuplicateSurface(IDirectDrawSurface7* surface, IDirectDrawSurface7** duplicate) override;
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK7) override { return DDERR_UNSUPPORTED; }
  HRESULT GetGDISurface(IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetSurfaceFromDC(HDC, IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT StartModeTest(SIZE*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT EvaluateMode(DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }

  // IDirect3D7 belongs to objects made for DirectX 7 alone.
  HRESULT QueryInterface(REFIID iid, void** out) override;

  // IDirect3D to IDirect3D3.
  HRESULT Initialize(REFIID) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) override;
  HRESULT CreateLight(IDirect3DLight**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateMaterial(IDirect3DMaterial**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateMaterial(IDirect3DMaterial2**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateMaterial(IDirect3DMaterial3**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateViewport(IDirect3DViewport** viewport, IUnknown* outer) override;
  HRESULT CreateViewport(IDirect3DViewport2** viewport, IUnknown* outer) override;
  HRESULT CreateViewport(IDirect3DViewport3** viewport, IUnknown* outer) override;
  HRESULT FindDevice(D3DFINDDEVICESEARCH*, D3DFINDDEVICERESULT*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface* surface, IDirect3DDevice2** made) override;
  HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface4* surface, IDirect3DDevice3** made,
                       IUnknown* outer) override;
  HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC*, IDirect3DVertexBuffer**, DWORD, IUnknown*) override {
    return DDERR_UNSUPPORTED;
  }
  // IDirect3D3 and IDirect3D7.
  HRESULT EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT EvictManagedTextures() override { return D3D_OK; }
  // IDirect3D7.
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override;
  HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7* surface, IDirect3DDevice7** made) override;
  HRESULT CreateVertexBuffer(D3DVERTEXBUFFERDESC*, IDirect3DVertexBuffer7**, DWORD) override {
    return DDERR_UNSUPPORTED;
  }

  const TDDrawDriver& Driver() const noexcept { return FDriver; }

  // What its surfaces ask of it.
  DWORD CooperativeLevel() const noexcept { return FCooperativeLevel; }
  HWND Window() const noexcept { return FWindow; }
  // Exclusive with a display mode of its own set: its primary fills the screen.
  bool FullScreen() const noexcept;
  // Loses every video-memory surface when the program lost the desktop's
  // focus since the last look while this object held the screen (checked
  // inline: most calls come from blits of programs that do not hold it).
  void NoteActivation() {
    if (FCooperativeLevel & DDSCL_EXCLUSIVE) LookAtActivation();
  }
  // Its primary surface (not counted), nil while it has none.
  TDirectDrawSurface* Primary() const noexcept { return FPrimary; }
  void SetPrimary(TDirectDrawSurface* primary) noexcept { FPrimary = primary; }
  DWORD VideoMemoryFree() const noexcept { return FVideoMemoryTotal - FVideoMemoryUsed; }
  void TakeVideoMemory(DWORD bytes) noexcept { FVideoMemoryUsed += bytes; }
  void ReturnVideoMemory(DWORD bytes) noexcept { FVideoMemoryUsed -= bytes; }

private:
  ~TDirectDrawObject() override;
  void LookAtActivation();
  template <class Desc, class Callback>
  HRESULT EnumModes(DWORD flags, const Desc* filter, void* context, Callback callback);
  HRESULT SetMode(DWORD width, DWORD height, DWORD bitCount, DWORD refreshRate, DWORD flags);
  // Gives the screen back when this object set its mode.
  void LeaveDisplay();
  void FillCaps(DDCAPS& caps, bool emulation) const;
  // The overlay unit's part of the driver's caps (DDrawOverlay.cpp).
  void FillOverlayCaps(DDCAPS& caps) const;
  template <class Desc, class Face>
  HRESULT MakeSurface(Desc* desc, Face** surface, IUnknown* outer);
  template <class Face>
  HRESULT Duplicate(Face* surface, Face** duplicate);
  template <class Face>
  HRESULT MakeViewport(Face** viewport, IUnknown* outer);
  template <class Face, class Device>
  HRESULT MakeDevice(REFCLSID device, Face* surface, Device** made, int version);

  const TDDrawDriver& FDriver;
  bool FDirectX7;
  DWORD FVideoMemoryTotal;
  DWORD FVideoMemoryUsed = 0;  // by surfaces in video memory
  DWORD FCooperativeLevel = 0;
  HWND FWindow = nullptr;
  TDirectDrawSurface* FPrimary = nullptr;
  bool FWasActive = false;  // the program had the desktop's focus at the last look
};

class TDirectDrawPalette : public TComObject<IDirectDrawPalette> {
public:
  // `caps` holds one of DDPCAPS_1BIT, 2BIT, 4BIT, 8BIT; `entries` as many entries.
  TDirectDrawPalette(DWORD caps, const PALETTEENTRY* entries);
  // The number of entries of a palette made with these caps, or 0 when they
  // do not name exactly one size.
  static DWORD EntryCount(DWORD caps) noexcept;

  HRESULT GetCaps(DWORD* caps) override;
  HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, PALETTEENTRY* entries) override;
  HRESULT Initialize(IDirectDraw*, DWORD, PALETTEENTRY*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) override;

  const std::vector<PALETTEENTRY>& Entries() const noexcept { return FEntries; }

private:
  ~TDirectDrawPalette() override = default;
  bool InRange(DWORD start, DWORD count) const noexcept;

  DWORD FCaps;
  std::vector<PALETTEENTRY> FEntries;
};

class TDirectDrawClipper : public TComObject<IDirectDrawClipper> {
public:
  TDirectDrawClipper();

  HRESULT GetClipList(RECT* clip, RGNDATA* list, DWORD* size) override;
  HRESULT GetHWnd(HWND* window) override;
  HRESULT Initialize(IDirectDraw*, DWORD) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT IsClipListChanged(BOOL* changed) override;
  HRESULT SetClipList(RGNDATA* list, DWORD flags) override;
  HRESULT SetHWnd(DWORD flags, HWND window) override;

  HWND Window() const noexcept { return FWindow; }
  // The rectangles GetClipList gives uncut, in one call.
  HRESULT ClipRects(std::vector<RECT>& rects);

private:
  ~TDirectDrawClipper() override = default;
  // The window's client area in screen coordinates, or the list set; none
  // without either.
  std::optional<std::vector<RECT>> CurrentRects() const;

  HWND FWindow = nullptr;
  std::optional<std::vector<RECT>> FList;
  std::optional<std::vector<RECT>> FLastSeen;  // at the last IsClipListChanged
};

// A surface's pixel memory, shared by the surface and its duplicates. Memory
// in video memory is counted against the DirectDraw object that made it and
// can be lost (DDrawTestHooks.h) until a Restore.
struct TSurfacePixels {
  // `videoOwner` nil: system memory. The owner must have room for `bytes`.
  TSurfacePixels(std::size_t bytes, TDirectDrawObject* videoOwner);
  ~TSurfacePixels();
  TSurfacePixels(const TSurfacePixels&) = delete;
  TSurfacePixels& operator=(const TSurfacePixels&) = delete;

  std::vector<std::uint8_t> Bytes;
  TDirectDrawObject* VideoOwner;
  bool Lost = false;
  // The opaque runs of Bytes under the key of the last keyed copy from them
  // (the blitter makes them); every writer of Bytes drops them.
  std::optional<qk_pixel::TKeyRuns> KeyRuns;
};

// What CreateSurface was asked for, from either description record.
struct TSurfaceRequest {
  DWORD Flags = 0, Caps = 0, Width = 0, Height = 0, BackBufferCount = 0;
  DWORD ZBufferBitDepth = 0;  // 0: none asked
  DWORD MipMapCount = 0;      // 0: down to one pixel
  DDPIXELFORMAT Format;
  DDCOLORKEY SourceKey, DestKey;
};

// A surface's size, format and kind, fixed when it is made.
struct TSurfaceShape {
  DWORD Caps = 0, Width = 0, Height = 0;
  LONG Pitch = 0;
  DDPIXELFORMAT Format;
};

// The methods of the surface interfaces that take their own surface type, and
// those that take their own description record, forwarded to shared ones.
#define QK_DDRAW_SURFACE_FORWARDS(Surface, Caps, Callback) \
  HRESULT AddAttachedSurface(Surface* attached) override { return Attach(Of(attached)); } \
  HRESULT Blt(RECT* destRect, Surface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) override { \
    return BltFrom(destRect, Of(source), sourceRect, flags, fx); \
  } \
  HRESULT BltFast(DWORD x, DWORD y, Surface* source, RECT* sourceRect, DWORD trans) override { \
    return BltFastFrom(x, y, Of(source), sourceRect, trans); \
  } \
  HRESULT DeleteAttachedSurface(DWORD flags, Surface* attached) override { \
    return Detach(flags, Of(attached), attached != nullptr); \
  } \
  HRESULT EnumAttachedSurfaces(void*, Callback) override { return DDERR_UNSUPPORTED; } \
  HRESULT EnumOverlayZOrders(DWORD, void*, Callback) override { return DDERR_UNSUPPORTED; } \
  HRESULT Flip(Surface* target, DWORD flags) override { return FlipTo(Of(target), flags); } \
  HRESULT GetAttachedSurface(Caps* caps, Surface** attached) override { \
    return GiveAttached(caps ? &caps->dwCaps : nullptr, attached); \
  } \
  HRESULT UpdateOverlay(RECT* sourceRect, Surface* dest, RECT* destRect, DWORD flags, DDOVERLAYFX* fx) override { \
    return PlaceOverlay(sourceRect, Of(dest), destRect, flags, fx); \
  } \
  HRESULT UpdateOverlayZOrder(DWORD, Surface*) override { return DDERR_NOTAOVERLAYSURFACE; }
#define QK_DDRAW_DESC_FORWARDS(Desc, Caps, UnlockArgument) \
  HRESULT GetCaps(Caps* caps) override { return CapsInto(caps); } \
  HRESULT GetSurfaceDesc(Desc* desc) override { return DescribeInto(desc); } \
  HRESULT Initialize(IDirectDraw*, Desc*) override { return DDERR_ALREADYINITIALIZED; } \
  HRESULT Lock(RECT* rect, Desc* desc, DWORD flags, HANDLE) override { return LockInto(rect, desc, flags); } \
  HRESULT Unlock(UnlockArgument) override { return UnlockNow(); }

// One surface, answering IDirectDrawSurface, IDirectDrawSurface4 and
// IDirectDrawSurface7, and a texture's IDirect3DTexture and IDirect3DTexture2.
// It holds a reference to its DirectDraw object; the front of a flipping
// chain holds its back buffers, a mipmap level the next smaller one, a
// render target its z-buffer.
//
// The texture interfaces stand outside the COM base's list so that only
// textures enter them in the interface table.
class TDirectDrawSurface : public TComObject<IDirectDrawSurface, IDirectDrawSurface4, IDirectDrawSurface7,
                                             IDirectDrawGammaControl>,
                           public IDirect3DTexture,
                           public IDirect3DTexture2 {
public:
  // The gamma control belongs to primary surfaces alone.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefObject(); }
  ULONG Release() override { return ReleaseObject(); }
  HRESULT GetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) override;
  HRESULT SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) override;
  // Shows a primary's pixels: on the screen in full screen, else in the
  // window its clipper names; a shown overlay shows its primary again.
  // Other surfaces, most of those drawn on, show nothing (checked inline).
  void Present() {
    if (IsPrimary()) PresentPrimary();
    else if (FOverlay && FOverlay->Shown) FOverlay->Dest->PresentPrimary();
  }
  bool UsesPalette(const TDirectDrawPalette* palette) const noexcept { return FPalette == palette; }
  bool IsPrimary() const noexcept { return FShape.Caps & DDSCAPS_PRIMARYSURFACE; }
  // A flipping chain's front shows the buffer it showed when it was made.
  void ShowGDISurface();

  // A new surface (with its back buffers) in `made`, or the failure.
  static HRESULT Create(TDirectDrawObject& owner, const TSurfaceRequest& request, TDirectDrawSurface*& made);
  // A second surface on the same memory, or DDERR_CANTDUPLICATE.
  HRESULT Duplicate(TDirectDrawSurface*& made);
  // Our surface behind an interface, nil for nil or another's.
  template <class Face>
  static TDirectDrawSurface* Of(Face* face) {
    if (!face) return nullptr;
    // the surfaces this stand-in makes, without the cost of a cast across the hierarchy
    if (typeid(*face) == typeid(TDirectDrawSurface)) return static_cast<TDirectDrawSurface*>(face);
    return dynamic_cast<TDirectDrawSurface*>(face);
  }
  template <class Face>
  Face* As() noexcept {
    AddRefObject();
    return static_cast<Face*>(this);
  }

  QK_DDRAW_SURFACE_FORWARDS(IDirectDrawSurface, DDSCAPS, LPDDENUMSURFACESCALLBACK)
  QK_DDRAW_SURFACE_FORWARDS(IDirectDrawSurface4, DDSCAPS2, LPDDENUMSURFACESCALLBACK2)
  QK_DDRAW_SURFACE_FORWARDS(IDirectDrawSurface7, DDSCAPS2, LPDDENUMSURFACESCALLBACK7)
  QK_DDRAW_DESC_FORWARDS(DDSURFACEDESC, DDSCAPS, void*)
  QK_DDRAW_DESC_FORWARDS(DDSURFACEDESC2, DDSCAPS2, RECT*)

  // Shared by all three interfaces.
  HRESULT AddOverlayDirtyRect(RECT*) override { return DDERR_NOTAOVERLAYSURFACE; }
  HRESULT BltBatch(DDBLTBATCH*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetBltStatus(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetClipper(IDirectDrawClipper** clipper) override;
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetOverlayPosition(LONG* x, LONG* y) override;
  HRESULT GetPalette(IDirectDrawPalette** palette) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT IsLost() override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Restore() override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT SetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT SetOverlayPosition(LONG x, LONG y) override;
  HRESULT SetPalette(IDirectDrawPalette* palette) override;
  HRESULT UpdateOverlayDisplay(DWORD flags) override;

  // IDirectDrawSurface4 and IDirectDrawSurface7.
  HRESULT GetDDInterface(void**) override { return DDERR_UNSUPPORTED; }
  HRESULT PageLock(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT PageUnlock(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetSurfaceDesc(DDSURFACEDESC2*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetPrivateData(REFGUID, void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetPrivateData(REFGUID, void*, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT FreePrivateData(REFGUID) override { return DDERR_UNSUPPORTED; }
  HRESULT GetUniquenessValue(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT ChangeUniquenessValue() override { return DDERR_UNSUPPORTED; }

  // IDirectDrawSurface7.
  HRESULT SetPriority(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetPriority(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetLOD(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetLOD(DWORD*) override { return DDERR_UNSUPPORTED; }

  // IDirect3DTexture and IDirect3DTexture2: the handle names this surface
  // to every device; Load copies another texture's pixels, level by level.
  HRESULT Initialize(IDirect3DDevice*, IDirectDrawSurface*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT GetHandle(IDirect3DDevice* device, D3DTEXTUREHANDLE* handle) override;
  HRESULT GetHandle(IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle) override;
  HRESULT PaletteChanged(DWORD, DWORD) override { return D3D_OK; }
  HRESULT Load(IDirect3DTexture* source) override { return LoadFrom(Of(source)); }
  HRESULT Load(IDirect3DTexture2* source) override { return LoadFrom(Of(source)); }
  HRESULT Unload() override { return D3D_OK; }

  // What a 3D device asks of its render target, its z-buffer and its textures.
  const TSurfaceShape& Shape() const noexcept { return FShape; }
  TDirectDrawObject& Owner() const noexcept { return FOwner; }
  bool Lost() const noexcept { return FPixels->Lost; }
  // Not drawn on now: unlocked, no device context.
  bool Idle() const noexcept { return !FLocked && !FDC; }
  // The memory and its format as the pixel engine and the graphics interface
  // see them, with what a windowed primary drew into its window taken back.
  qk_pixel::TSurface View();
  // The same, to draw into: what was kept of the pixels as they were is dropped.
  qk_pixel::TSurface WriteView();
  // The z-buffer attached to it, or nil.
  TDirectDrawSurface* ZBuffer() const noexcept;
  // The next smaller mipmap level, or nil.
  TDirectDrawSurface* NextLevel() const noexcept;
  // The source colour key (DDCKEY_SRCBLT), when one is set.
  const std::optional<DDCOLORKEY>& SourceKey() const noexcept { return FSourceKey; }
  // The texture whose handle this is, or nil.
  static TDirectDrawSurface* OfHandle(D3DTEXTUREHANDLE handle) noexcept;

  // Where an overlay surface was last placed: on a primary (not counted;
  // it forgets its overlays when it goes), from its source rectangle onto
  // the primary's destination rectangle, keyed by the primary's colours
  // from the key's low to high value, or everywhere.
  struct TOverlayPlace {
    TDirectDrawSurface* Dest = nullptr;
    TRect Source, Target;
    std::optional<DDCOLORKEY> Key;
    bool Shown = false;
  };
  const std::optional<TOverlayPlace>& OverlayPlace() const noexcept { return FOverlay; }
  bool IsFourCC() const noexcept { return FShape.Format.dwFlags & DDPF_FOURCC; }
  // A primary's overlays shown now.
  int ShownOverlays() const noexcept;

private:
  void PresentPrimary();
  // A surface attached to this one (counted); implicit ones (mipmap levels)
  // were made with it and cannot be detached.
  struct TAttached {
    TDirectDrawSurface* Surface;
    bool Implicit;
  };

  TDirectDrawSurface(TDirectDrawObject& owner, const TSurfaceShape& shape, std::shared_ptr<TSurfacePixels> pixels);
  ~TDirectDrawSurface() override;

  HRESULT BltFrom(RECT* destRect, TDirectDrawSurface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx);
  HRESULT BltFastFrom(DWORD x, DWORD y, TDirectDrawSurface* source, RECT* sourceRect, DWORD trans);
  HRESULT FlipTo(TDirectDrawSurface* target, DWORD flags);
  // Overlays (DDrawOverlay.cpp).
  HRESULT PlaceOverlay(RECT* sourceRect, TDirectDrawSurface* dest, RECT* destRect, DWORD flags, DDOVERLAYFX* fx);
  // Takes `place` (checked) as the overlay's, moving it between primaries.
  void MoveOverlay(const TOverlayPlace& place);
  void HideOverlay();
  // Draws the shown overlays of this primary into a picture of its pixels:
  // `rect` of the picture shows `sourceRect` of `primary`.
  void DrawOverlays(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                    const qk_pixel::TSurface& primary);
  void DrawOverlay(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                   const qk_pixel::TSurface& primary);
  // Forgets the overlays placed on this primary, or this overlay's primary.
  void DropOverlays();
  HRESULT FindAttached(const DWORD* caps, TDirectDrawSurface*& found);
  template <class Face>
  HRESULT GiveAttached(const DWORD* caps, Face** attached) {
    if (!attached) return DDERR_INVALIDPARAMS;
    *attached = nullptr;
    TDirectDrawSurface* found = nullptr;
    HRESULT result = FindAttached(caps, found);
    if (result == DD_OK) *attached = found->As<Face>();
    return result;
  }
  HRESULT CapsInto(DDSCAPS* caps);
  HRESULT CapsInto(DDSCAPS2* caps);
  HRESULT DescribeInto(DDSURFACEDESC* desc);
  HRESULT DescribeInto(DDSURFACEDESC2* desc);
  HRESULT LockInto(RECT* rect, DDSURFACEDESC* desc, DWORD flags);
  HRESULT LockInto(RECT* rect, DDSURFACEDESC2* desc, DWORD flags);
  HRESULT UnlockNow();
  template <class Desc>
  HRESULT DescribeAs(Desc* desc);
  template <class Desc>
  HRESULT LockAs(RECT* rect, Desc* desc);
  template <class Desc>
  void Describe(Desc& desc) const;

  // This surface and its back buffers, front first.
  std::vector<TDirectDrawSurface*> Chain();
  static void Rotate(const std::vector<TDirectDrawSurface*>& chain);
  // The chain with every implicitly attached surface (mipmap levels).
  std::vector<TDirectDrawSurface*> Family();
  HRESULT Attach(TDirectDrawSurface* attached);
  HRESULT Detach(DWORD flags, TDirectDrawSurface* attached, bool named);
  HRESULT LoadFrom(TDirectDrawSurface* source);
  HRESULT HandleInto(D3DTEXTUREHANDLE* handle);
  bool Palettized() const noexcept { return FShape.Format.dwRGBBitCount <= 8; }
  std::optional<DDCOLORKEY>* KeyOf(DWORD flags) noexcept;
  TBlitSurface BlitView();
  // Drops what was kept of the pixels as they were, once they change.
  void Written() noexcept { FPixels->KeyRuns.reset(); }
  // The attached clipper's rectangles.
  HRESULT ClipRects(std::vector<RECT>& rects);
  void DropDC();
  // The primary's pixels as shown (palette, overlays and, unless `gamma` is
  // false, the gamma ramp) into a 32-bit picture.
  void ConvertInto(const qk_pixel::TSurface& picture, const TRect& rect, const TRect& sourceRect,
                   bool gamma = true);
  // `frameChanged` false: the pixels are as last presented, only the way
  // they are shown changed.
  void PresentFullScreen(bool frameChanged = true);
  void PresentInWindow();
  // View without taking anything back.
  qk_pixel::TSurface PixelView();
  // A windowed primary's copy of a whole frame that its window shows
  // uncovered: drawn straight into the window's picture and presented from
  // there. Nothing when the blit is not such a copy.
  std::optional<HRESULT> BltIntoWindow(const RECT* destRect, TDirectDrawSurface& source, const RECT* sourceRect,
                                       DWORD flags, const std::vector<RECT>& clips);
  // Copies the rectangle drawn into the window back into the primary.
  void TakeBackFromWindow();
  static void WindowPictureChanging(void* surface);

  // A windowed primary's rectangle `Screen` that BltIntoWindow drew into its
  // window's picture: the primary's pixels there are the picture's at
  // `InPicture` until taken back; the window system tells the surface
  // before the picture changes.
  struct TInWindow {
    qk_pixel::TSurface Picture;
    TRect Screen, InPicture;
  };

  TDirectDrawObject& FOwner;
  TSurfaceShape FShape;
  std::shared_ptr<TSurfacePixels> FPixels;
  std::optional<DDCOLORKEY> FSourceKey, FDestKey;
  std::optional<DDCOLORKEY> FDestOverlayKey;        // a primary's key for the overlays shown over it
  std::optional<TOverlayPlace> FOverlay;            // an overlay's, once placed
  std::vector<TDirectDrawSurface*> FOverlays;       // a primary's: the overlays placed on it, in order
  TDirectDrawPalette* FPalette = nullptr;  // counted
  IDirectDrawClipper* FClipper = nullptr;  // counted
  std::vector<RGBQUAD> FColors;            // the palette's, for views of palette surfaces
  bool FLocked = false;
  HDC FDC = nullptr;
  HBITMAP FDCBitmap = nullptr;
  std::vector<TDirectDrawSurface*> FBackBuffers;  // a flipping chain's front: counted, in order
  const TSurfacePixels* FGDIPixels = nullptr;     // a flipping chain's front: the buffer it showed when made
  TDirectDrawSurface* FFront = nullptr;           // a back buffer: the front while it lives
  std::optional<TGammaRamp> FGamma;              // a primary's, none: the identity
  std::optional<TInWindow> FInWindow;
  std::vector<TAttached> FAttached;
  D3DTEXTUREHANDLE FHandle = 0;  // 0 until GetHandle
};
#undef QK_DDRAW_SURFACE_FORWARDS
#undef QK_DDRAW_DESC_FORWARDS
