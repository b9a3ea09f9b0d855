#pragma once
// The DirectDraw object, its palettes and clippers, and the list of
// DirectDraw drivers.
//
// TDirectDraw is made for a driver (nil: the primary display driver) and is
// what every surface, palette and clipper is made on: each registers itself
// with its TDirectDraw, and freeing the TDirectDraw frees every one still
// registered (surfaces last-made first, then palettes, then clippers).
// DirectDraw is reached at run time in "DDraw.dll" (QKLoadLibrary).
//
// Wrappers never raise from an ordinary call: the DirectDraw result goes
// into QKResult and the call answers true or false. Only making the object
// or a clipper, and the accessors GetIDraw... / GetIPalette / GetIClipper,
// raise. The GetIDD... accessors are static and accept nil.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/QKClass.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/ddraw/DDraw.h"

class TDIB;
class TStream;

QK_EXCEPTION(EDirectDrawError, EDirectXError);
QK_EXCEPTION(EDirectDrawPaletteError, EDirectDrawError);
QK_EXCEPTION(EDirectDrawClipperError, EDirectDrawError);
QK_EXCEPTION(EDirectDrawSurfaceError, EDirectDrawError);
// The display's own errors: its control and its Direct3D set-up, the 3D
// component, the textures and the retained-mode user visual.
QK_EXCEPTION(EQKDrawError, Exception);
QK_EXCEPTION(EQK3DError, Exception);
QK_EXCEPTION(EDirect3DTextureError, Exception);
QK_EXCEPTION(EDirect3DRMUserVisualError, Exception);

class TDirectDrawClipper;
class TDirectDrawPalette;
class TDirectDrawSurface;

class TDirectDraw : public TDirectX {
  QK_CLASS(TDirectDraw, TDirectX)
public:
  // CreateEx with DirectX 7 mode off.
  explicit TDirectDraw(const GUID* driverGUID);
  // Makes the DirectDraw object of the driver (nil: the primary one) and
  // reads its capabilities. EDirectDrawError "%s cannot be initialized"
  // (DirectDraw) when it cannot be made, "Necessary since DirectX 6" / "7"
  // when an interface is missing; the loader's exception when DDraw.dll or
  // its function is missing.
  TDirectDraw(const GUID* driverGUID, bool directX7Mode);

  // The process's DirectDraw drivers, enumerated on first use and kept until
  // the unit QKDraws ends.
  static TDirectXDrivers* Drivers();

  // The interface or nil, also for a nil object.
  static IDirectDraw* GetIDDraw(const TDirectDraw* draw) noexcept { return draw ? draw->FIDDraw.Get() : nullptr; }
  static IDirectDraw4* GetIDDraw4(const TDirectDraw* draw) noexcept { return draw ? draw->FIDDraw4.Get() : nullptr; }
  static IDirectDraw7* GetIDDraw7(const TDirectDraw* draw) noexcept { return draw ? draw->FIDDraw7.Get() : nullptr; }
  // The same, but a missing interface raises EDirectDrawError "%s not made".
  IDirectDraw* GetIDraw() const;
  IDirectDraw4* GetIDraw4() const;
  IDirectDraw7* GetIDraw7() const;

  const DDCAPS& DriverCaps() const noexcept { return FDriverCaps; }
  const DDCAPS& HELCaps() const noexcept { return FHELCaps; }
  // The current display mode; all zero when DirectDraw cannot say.
  DDSURFACEDESC GetDisplayMode();

  std::int32_t GetClipperCount() const noexcept { return std::int32_t(FClippers.size()); }
  TDirectDrawClipper* GetClipper(std::int32_t index) const;
  std::int32_t GetPaletteCount() const noexcept { return std::int32_t(FPalettes.size()); }
  TDirectDrawPalette* GetPalette(std::int32_t index) const;
  std::int32_t GetSurfaceCount() const noexcept { return std::int32_t(FSurfaces.size()); }
  TDirectDrawSurface* GetSurface(std::int32_t index) const;

  // The lists of the wrappers made on this object; each wrapper adds
  // itself when it is made and removes itself when it is freed.
  void AddClipper(TDirectDrawClipper* clipper) { FClippers.push_back(clipper); }
  void RemoveClipper(TDirectDrawClipper* clipper);
  void AddPalette(TDirectDrawPalette* palette) { FPalettes.push_back(palette); }
  void RemovePalette(TDirectDrawPalette* palette);
  void AddSurface(TDirectDrawSurface* surface) { FSurfaces.push_back(surface); }
  void RemoveSurface(TDirectDrawSurface* surface);

protected:
  ~TDirectDraw() override = default;
  // Frees the surfaces, the palettes and the clippers still registered,
  // each list from its last entry to its first.
  void BeforeDestruction() override;

private:
  TComPtr<IDirectDraw> FIDDraw;
  TComPtr<IDirectDraw4> FIDDraw4;
  TComPtr<IDirectDraw7> FIDDraw7;
  DDCAPS FDriverCaps{};
  DDCAPS FHELCaps{};
  std::vector<TDirectDrawClipper*> FClippers;
  std::vector<TDirectDrawPalette*> FPalettes;
  std::vector<TDirectDrawSurface*> FSurfaces;
};

class TDirectDrawPalette : public TDirectX {
  QK_CLASS(TDirectDrawPalette, TDirectX)
public:
  // Registers with the owner; no DirectDraw palette yet.
  explicit TDirectDrawPalette(TDirectDraw* draw);

  TDirectDraw* DDraw() const noexcept { return FDDraw; }
  // Drops the current palette and makes one with the flags and 256 entries.
  bool CreatePalette(DWORD caps, const PALETTEENTRY* entries);
  // A palette of the bitmap's 256-entry colour table (DDPCAPS_8BIT).
  void LoadFromDIB(TDIB* dib);
  // A bitmap read from the stream, when it is not empty; else nothing.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(std::string_view fileName);

  bool GetEntries(DWORD startIndex, DWORD count, PALETTEENTRY* entries);
  bool SetEntries(DWORD startIndex, DWORD count, const PALETTEENTRY* entries);
  // One entry as a 32-bit value: red in the low byte, then green, blue, flags.
  std::uint32_t GetEntry(std::int32_t index);
  void SetEntry(std::int32_t index, std::uint32_t entry);

  static IDirectDrawPalette* GetIDDPalette(const TDirectDrawPalette* palette) noexcept {
    return palette ? palette->FIDDPalette.Get() : nullptr;
  }
  // EDirectDrawPaletteError "%s not made" without a palette.
  IDirectDrawPalette* GetIPalette() const;
  // Adopts another palette; nil releases the current one.
  void SetIDDPalette(IDirectDrawPalette* value) { FIDDPalette = TComPtr<IDirectDrawPalette>(value); }

protected:
  ~TDirectDrawPalette() override = default;
  void BeforeDestruction() override;

private:
  TDirectDraw* FDDraw;
  TComPtr<IDirectDrawPalette> FIDDPalette;
};

class TDirectDrawClipper : public TDirectX {
  QK_CLASS(TDirectDrawClipper, TDirectX)
public:
  // Registers with the owner and makes the clipper; EDirectDrawClipperError
  // "%s cannot be made" (Clipper) when DirectDraw refuses.
  explicit TDirectDrawClipper(TDirectDraw* draw);

  TDirectDraw* DDraw() const noexcept { return FDDraw; }
  void SetWindowHandle(HWND window);
  // The clip list: the rectangles in the order given, their bounding box in
  // the header.
  void SetClipRects(std::span<const TRect> rects);

  static IDirectDrawClipper* GetIDDClipper(const TDirectDrawClipper* clipper) noexcept {
    return clipper ? clipper->FIDDClipper.Get() : nullptr;
  }
  // EDirectDrawClipperError "%s not made" without a clipper.
  IDirectDrawClipper* GetIClipper() const;
  void SetIDDClipper(IDirectDrawClipper* value) { FIDDClipper = TComPtr<IDirectDrawClipper>(value); }

protected:
  ~TDirectDrawClipper() override = default;
  void BeforeDestruction() override;

private:
  TDirectDraw* FDDraw;
  TComPtr<IDirectDrawClipper> FIDDClipper;
};

// Frees the driver list (the unit QKDraws, when it ends).
void FreeDirectDrawDrivers();

// The RGNDATA block of a clip list: a 32-byte header (RDH_RECTANGLES, the
// count, 16 bytes a rectangle, the bounding box) and the rectangles.
std::vector<std::uint8_t> ClipListBlock(std::span<const TRect> rects);
