#pragma once
// The device-independent bitmap's lower layers: pixel layouts and the
// routines that pack and unpack colours through them, conversions between
// the colour records of the graphics interface, a cache that shares one
// palette among all bitmaps with the same colour table, and the shared
// pixel store behind every bitmap with its RLE coding and the reading of
// Windows bitmap data.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"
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
// Widens each channel by repeating its top bits (shifted right by the fill).
void pfGetRGB(const TDIBPixelFormat& format, std::uint32_t value, BYTE& r, BYTE& g, BYTE& b) noexcept;
// One channel, widened by shifting right by the channel's width.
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

// The pixel store behind bitmaps: one image shared by reference count,
// never changed while shared. Rows are stored bottom row first.
class TDIBSharedImage : public TSharedImage {
  QK_CLASS(TDIBSharedImage, TSharedImage)
public:
  TDIBSharedImage();

  // A blank image of that kind (EInvalidGraphicOperation for a bit count or
  // layout the bitmap does not take; EOutOfResources when no DIB section
  // can be made). With `compressed`, no pixel memory: the coder provides it.
  void NewImage(std::int32_t width, std::int32_t height, std::int32_t bitCount, const TDIBPixelFormat& pixelFormat,
                const TRGBQuads& colorTable, bool memoryImage, bool compressed);
  void Duplicate(TDIBSharedImage* source, bool memoryImage);
  // The RLE8 (8 bits) or RLE4 (4 bits) form of the source; others copied.
  void Compress(TDIBSharedImage* source);
  void Decompress(TDIBSharedImage* source, bool memoryImage);
  // Bitmap information and pixels from a stream; an empty stream gives the
  // empty image. Hostile data raises EInvalidGraphic "DIB is invalid".
  void ReadData(TStream* stream, bool memoryImage);
  HPALETTE GetPalette();
  void SetColorTable(const TRGBQuads& table);

  std::int32_t BitCount() const noexcept { return FBitCount; }
  const BITMAPINFO* BitmapInfo() const noexcept { return reinterpret_cast<const BITMAPINFO*>(FBitmapInfo.data()); }
  std::int32_t BitmapInfoSize() const noexcept { return std::int32_t(FBitmapInfo.size()); }
  const TRGBQuads& ColorTable() const noexcept { return FColorTable; }
  bool Compressed() const noexcept { return FCompressed; }
  HDC DC() const noexcept { return FDC; }
  HBITMAP Handle() const noexcept { return FHandle; }
  std::int32_t Width() const noexcept { return FWidth; }
  std::int32_t Height() const noexcept { return FHeight; }
  bool MemoryImage() const noexcept { return FMemoryImage; }
  std::int32_t NextLine() const noexcept { return FNextLine; }
  std::int32_t PaletteCount() const noexcept { return FPaletteCount; }
  std::uint8_t* PBits() const noexcept { return FPBits; }
  const TDIBPixelFormat& PixelFormat() const noexcept { return FPixelFormat; }
  std::int32_t Size() const noexcept { return FSize; }
  std::uint8_t* TopPBits() const noexcept { return FTopPBits; }
  std::int32_t WidthBytes() const noexcept { return FWidthBytes; }

protected:
  ~TDIBSharedImage() override;
  void FreeHandle() override {}

private:
  void Reset();
  void FreeImage();
  BITMAPINFOHEADER& Header() noexcept { return *reinterpret_cast<BITMAPINFOHEADER*>(FBitmapInfo.data()); }
  // Makes the RLE data the image's pixel memory.
  void AdoptRLE(std::vector<std::uint8_t> data);

  std::int32_t FBitCount = 0;
  std::vector<std::uint8_t> FBitmapInfo;
  bool FChangePalette = false;
  TRGBQuads FColorTable{};
  std::int32_t FColorTablePos = 0;
  bool FCompressed = false;
  HDC FDC = nullptr;
  HBITMAP FHandle = nullptr;
  std::int32_t FHeight = 0;
  bool FMemoryImage = true;
  std::int32_t FNextLine = 0;
  HGDIOBJ FOldHandle = nullptr;
  HPALETTE FPalette = nullptr;
  std::int32_t FPaletteCount = 0;
  std::uint8_t* FPBits = nullptr;
  std::unique_ptr<std::uint8_t[]> FMemory;  // a memory image's pixels or RLE data
  TDIBPixelFormat FPixelFormat;
  std::int32_t FSize = 0;
  std::uint8_t* FTopPBits = nullptr;
  std::int32_t FWidth = 0;
  std::int32_t FWidthBytes = 0;
};

// The empty image every empty bitmap shares; never freed by its users.
TDIBSharedImage* EmptyDIBImage();

namespace qk_detail {
// The RLE codings of the Windows bitmap format over rows stored bottom row
// first, `widthBytes` apart.
std::vector<std::uint8_t> EncodeRLE8(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                     std::int32_t widthBytes);
std::vector<std::uint8_t> EncodeRLE4(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                     std::int32_t widthBytes);
// Expands RLE8 (bitCount 8) or RLE4 (4) data into zeroed rows; runs and
// moves that leave the image are cut off and data that ends early stops it.
void DecodeRLE(const std::uint8_t* data, std::size_t size, int bitCount, std::uint8_t* rows, std::int32_t width,
               std::int32_t height, std::int32_t widthBytes);
}  // namespace qk_detail

// Frees the palette cache and the empty image when it ends.
extern const TUnit DIBUnit;
