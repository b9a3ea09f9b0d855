#pragma once
// The objects of the DirectDraw stand-in (inside DDraw.dll only).

#include <optional>
#include <vector>

#include "platform/directx/com/ComObject.h"
#include "platform/directx/ddraw/DDraw.h"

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

// One DirectDraw object, answering IDirectDraw, IDirectDraw4 and IDirectDraw7.
class TDirectDrawObject : public TComObject<IDirectDraw, IDirectDraw4, IDirectDraw7> {
public:
  TDirectDrawObject();

  // Shared by all three interfaces.
  HRESULT Compact() override { return DDERR_UNSUPPORTED; }
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer) override;
  HRESULT FlipToGDISurface() override { return DDERR_UNSUPPORTED; }
  HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) override;
  HRESULT GetFourCCCodes(DWORD*, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetMonitorFrequency(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetScanLine(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetVerticalBlankStatus(BOOL*) override { return DDERR_UNSUPPORTED; }
  HRESULT Initialize(GUID*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT RestoreDisplayMode() override { return DDERR_UNSUPPORTED; }
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DDERR_UNSUPPORTED; }

  // IDirectDraw.
  HRESULT CreateSurface(DDSURFACEDESC*, IDirectDrawSurface**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT DuplicateSurface(IDirectDrawSurface*, IDirectDrawSurface**) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC*, void*, LPDDENUMMODESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC*, void*, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDisplayMode(DDSURFACEDESC* desc) override;
  HRESULT GetGDISurface(IDirectDrawSurface**) override { return DDERR_UNSUPPORTED; }
  HRESULT SetDisplayMode(DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }

  // IDirectDraw4 and IDirectDraw7.
  HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2*, void*, LPDDENUMMODESCALLBACK2) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetAvailableVidMem(DDSCAPS2*, DWORD*, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT RestoreAllSurfaces() override { return DDERR_UNSUPPORTED; }
  HRESULT TestCooperativeLevel() override { return DDERR_UNSUPPORTED; }

  // IDirectDraw4.
  HRESULT CreateSurface(DDSURFACEDESC2*, IDirectDrawSurface4**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT DuplicateSurface(IDirectDrawSurface4*, IDirectDrawSurface4**) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK2) override { return DDERR_UNSUPPORTED; }
  HRESULT GetGDISurface(IDirectDrawSurface4**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetSurfaceFromDC(HDC, IDirectDrawSurface4**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER*, DWORD) override { return DDERR_UNSUPPORTED; }

  // IDirectDraw7.
  HRESULT CreateSurface(DDSURFACEDESC2*, IDirectDrawSurface7**, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT DuplicateSurface(IDirectDrawSurface7*, IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK7) override { return DDERR_UNSUPPORTED; }
  HRESULT GetGDISurface(IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetSurfaceFromDC(HDC, IDirectDrawSurface7**) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT StartModeTest(SIZE*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT EvaluateMode(DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }

private:
  ~TDirectDrawObject() override = default;
  void FillCaps(DDCAPS& caps, bool emulation) const;

  DWORD FVideoMemoryTotal;
  DWORD FVideoMemoryUsed = 0;  // by surfaces in video memory
  DWORD FCooperativeLevel = 0;
  HWND FWindow = nullptr;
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

private:
  ~TDirectDrawClipper() override = default;
  // The window's client area in screen coordinates, or the list set; none
  // without either.
  std::optional<std::vector<RECT>> CurrentRects() const;

  HWND FWindow = nullptr;
  std::optional<std::vector<RECT>> FList;
  std::optional<std::vector<RECT>> FLastSeen;  // at the last IsClipListChanged
};
