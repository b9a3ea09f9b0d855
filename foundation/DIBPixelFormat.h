#pragma once
// The lowest layer of the bitmaps: pixel layouts and the routines that pack
// and unpack colours through them, conversions between the colour records
// of the graphics interface, and a cache that shares one palette among all
// bitmaps with the same colour table.

#include <array>
#include <cstdint>

#include "platform/rtl/Objects.h"
#include "platform/vcl/Persistent.h"
#include "platform/win32/WinGDI.h"

// The layout of a 16-, 24- or 32-bit pixel: blue lowest, then green, then
// red, without gaps. Red and green pack an 8-bit value by shifting it left
// by their shift, blue by shifting it right.
struct TDIBPixelFormat {
  std::uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0;
  std::uint32_t RedBits = 0, GreenBits = 0, BlueBits = 0;
  std::uint32_t RedShift = 0, GreenShift = 0, BlueShift = 0;
  std::uint32_t RedFill = 0, GreenFill = 0, BlueFill = 0;
  friend constexpr bool operator==(const TDIBPixelFormat&, const TDIBPixelFormat&) = default;
};

using TRGBQuads = std::array<RGBQUAD, 256>;
using TPaletteEntries = std::array<PALETTEENTRY, 256>;

TDIBPixelFormat MakeDIBPixelFormat(std::uint32_t redBits, std::uint32_t greenBits, std::uint32_t blueBits) noexcept;
// The packed layout of the widths of the masks' lowest runs of set bits.
TDIBPixelFormat MakeDIBPixelFormatMask(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) noexcept;
std::uint32_t pfRGB(const TDIBPixelFormat& format, BYTE r, BYTE g, BYTE b) noexcept;
// Each channel widened to 8 bits by repeating its top bits in the freed low
// bits: a full channel gives 255, 0 gives 0, and larger values never give
// smaller bytes.
void pfGetRGB(const TDIBPixelFormat& format, std::uint32_t value, BYTE& r, BYTE& g, BYTE& b) noexcept;
// One channel, widened as pfGetRGB widens it.
BYTE pfGetRValue(const TDIBPixelFormat& format, std::uint32_t value) noexcept;
BYTE pfGetGValue(const TDIBPixelFormat& format, std::uint32_t value) noexcept;
BYTE pfGetBValue(const TDIBPixelFormat& format, std::uint32_t value) noexcept;

constexpr RGBQUAD RGBQuad(BYTE r, BYTE g, BYTE b) noexcept { return RGBQUAD{b, g, r, 0}; }
constexpr RGBQUAD PaletteEntryToRGBQuad(const PALETTEENTRY& e) noexcept { return RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0}; }
constexpr PALETTEENTRY RGBQuadToPaletteEntry(const RGBQUAD& q) noexcept {
  return PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
}
void PaletteEntriesToRGBQuads(const TPaletteEntries& entries, TRGBQuads& table) noexcept;
void RGBQuadsToPaletteEntries(const TRGBQuads& table, TPaletteEntries& entries) noexcept;
// Entry i := (i, i, i).
void GreyscaleColorTable(TRGBQuads& table) noexcept;
// The first 2^(r+g+b) entries: the index packs red, green and blue with
// those widths (from the high end), each widened to 0..255 rounding down:
// 1-2-1 for 16 colours, 3-3-2 for 256. Every width is at least 1.
void FixedColorTable(TRGBQuads& table, int redBits, int greenBits, int blueBits) noexcept;

// One palette of the cache: made for the first Count entries of a table.
class TPaletteItem : public TCollectionItem {
  QK_CLASS(TPaletteItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  void AddRef() noexcept { ++FRefCount; }
  // Frees the item, and with it the palette, when no reference is left.
  void Release();

protected:
  ~TPaletteItem() override;

private:
  std::int32_t FKey = 0;
  HPALETTE FPalette = nullptr;
  std::int32_t FRefCount = 0;
  TRGBQuads FColorTable{};
  std::int32_t FCount = 0;
  friend class TPaletteManager;
};

// Shares one palette among all callers with equal colour tables.
class TPaletteManager : public TObject {
  QK_CLASS(TPaletteManager, TObject)
public:
  TPaletteManager();
  // A palette for the first `count` entries (0 to 256), shared with every
  // earlier caller that asked for the same; give it back, never delete it.
  HPALETTE AcquirePalette(const TRGBQuads& table, std::int32_t count);
  // Gives a palette back and clears the variable; a palette the cache did
  // not make is left alone.
  void ReleasePalette(HPALETTE& palette);

protected:
  ~TPaletteManager() override;

private:
  TOwned<TCollection> FList;
};

// The process's palette cache, made on first use.
TPaletteManager& SharedPaletteManager();

namespace qk_detail {
// Gives a palette back to the process's cache while the cache exists (after
// the bitmap unit has ended, its palettes are gone with it).
void ReleaseSharedPalette(HPALETTE& palette);
// Frees the process's cache and every palette it still holds.
void FreeSharedPaletteManager();
}  // namespace qk_detail
