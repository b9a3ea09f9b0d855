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
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Controls.h"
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

class TDIB;

namespace qk_detail {
class TDIBCanvas;
}

// The library's bitmap: a graphic holding a Windows device-independent
// bitmap of 1, 4, 8, 16, 24 or 32 bits per pixel. Assignment shares the
// image; every write first makes a private copy while the image is shared
// or RLE-compressed (copy on write). Rows are counted from the top.
//
//   TOwned<TDIB> dib = NewOwned<TDIB>();
//   dib->SetSize(64, 64, 8);
//   std::memset(dib->ScanLine(0), 3, 64);     // the top row, colour 3
//   dib->Canvas()->TextOut(4, 4, "hi");
//   dib->SaveToFile("out.bmp");
class TDIB : public TGraphic {
  QK_CLASS(TDIB, TGraphic)
public:
  TDIB();

  // Nil clears; a TDIB shares its image; a TBitmap, a TPicture's graphic or
  // any other graphic is drawn into a new image.
  void Assign(TPersistent* source) override;
  void Clear();

  // Draws into the image's DIB section; drawing first makes the image
  // private, uncompressed and a DIB section.
  TCanvas* Canvas();

  std::int32_t BitCount() const noexcept { return FImage->BitCount(); }
  // Converts the picture to the bit count (an empty bitmap becomes a blank
  // one of at least 1 x 1); 0 or less clears.
  void SetBitCount(std::int32_t value);
  void SetWidth(std::int32_t value) override;
  void SetHeight(std::int32_t value) override;
  // A new blank image (pixels not initialised) in PixelFormat with
  // ColorTable; nothing when size, bit count and layout are the current ones.
  void SetSize(std::int32_t width, std::int32_t height, std::int32_t bitCount);
  std::int32_t Size() const noexcept { return FImage->Size(); }
  std::int32_t WidthBytes() const noexcept { return FImage->WidthBytes(); }
  // The address step from a row to the row below it.
  std::int32_t NextLine() const noexcept { return FImage->NextLine(); }
  // The image's own layout; setting another redraws the picture in it.
  const TDIBPixelFormat& NowPixelFormat() const noexcept { return FImage->PixelFormat(); }
  void SetNowPixelFormat(const TDIBPixelFormat& value);
  const BITMAPINFO* BitmapInfo() const noexcept { return FImage->BitmapInfo(); }
  std::int32_t BitmapInfoSize() const noexcept { return FImage->BitmapInfoSize(); }
  std::int32_t PaletteCount() const noexcept { return FImage->PaletteCount(); }
  // The DIB section (nil for a memory image); makes the image private.
  HBITMAP Handle();
  // Takes the palette's entries into ColorTable and the palette itself,
  // which it deletes.
  void SetPalette(HPALETTE value) override;

  // The colour table and the layout of new 16-, 24- and 32-bit images, open
  // to the program; both follow the image whenever it is replaced. Edit
  // ColorTable, then UpdatePalette to apply it.
  TRGBQuads& ColorTable() noexcept { return FColorTable; }
  TDIBPixelFormat& PixelFormat() noexcept { return FPixelFormat; }
  void SetPixelFormat(const TDIBPixelFormat& value) noexcept { FPixelFormat = value; }
  void UpdatePalette();

  // Pixel memory: the bottom row (PBits) or the top row (TopPBits). The
  // writing forms make the image private and uncompressed first.
  std::uint8_t* PBits();
  std::uint8_t* TopPBits();
  const std::uint8_t* PBitsReadOnly();
  const std::uint8_t* TopPBitsReadOnly();
  // Row y from the top (EInvalidGraphicOperation outside the image).
  std::uint8_t* ScanLine(std::int32_t y);
  const std::uint8_t* ScanLineReadOnly(std::int32_t y);
  // The raw pixel value (a colour index, or the packed colour; 24 bits give
  // red in the low byte); 0 outside. SetPixel ignores points outside.
  std::uint32_t GetPixel(std::int32_t x, std::int32_t y);
  void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);

  // RLE8 or RLE4 form of a 4- or 8-bit image, and back.
  void Compress();
  void Decompress();
  // Trades a DIB section for a memory image, freeing the graphics objects.
  void FreeHandle();

  // Effects, reported through OnProgress; nothing on an empty bitmap. Blur
  // and Greyscale make the new image in PixelFormat (set 8-8-8 first for
  // 1, 4, 8, 24 and 32 bits).
  void Blur(std::int32_t bitCount, std::int32_t radius);
  void Greyscale(std::int32_t bitCount);
  void Mirror(bool mirrorX, bool mirrorY);
  void Negative();

  // A Windows bitmap file: the 14-byte file header, then ReadData's form.
  // An empty stream leaves the picture as it is.
  void LoadFromStream(TStream* stream) override;
  void SaveToStream(TStream* stream) override;
  // CF_DIB: the bitmap information and the pixels in a global block.
  void LoadFromClipboardFormat(WORD format, HGLOBAL data, HPALETTE palette) override;
  void SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) override;

protected:
  ~TDIB() override;
  // "Data" (the bitmap information and pixels), and "DIB" (a whole bitmap
  // file), which is read but never written.
  void DefineProperties(TFiler* filer) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  bool GetEmpty() override { return FImage->Size() == 0; }
  std::int32_t GetWidth() override { return FImage->Width(); }
  std::int32_t GetHeight() override { return FImage->Height(); }
  HPALETTE GetPalette() override { return FImage->GetPalette(); }
  // The bitmap information and the pixels, without the file header.
  void ReadData(TStream* stream) override;
  void WriteData(TStream* stream) override;

private:
  // Makes the image private and uncompressed, and a DIB section unless a
  // memory image will do.
  void AllocHandle(bool memoryImageOK);
  void SetImage(TDIBSharedImage* image);
  void AssignBitmap(TBitmap* bitmap);
  void ConvertBitCount(std::int32_t bitCount);
  void ReadDIBFile(TStream* stream) { LoadFromStream(stream); }
  // The effects' new image: the current size in the bit count, with the
  // grey ramp for 8 bits or less.
  void NewGreyImage(std::int32_t bitCount);
  void MirrorRows(bool mirrorX, bool mirrorY);
  void StartProgress(std::string_view name);
  void UpdateProgress(std::int32_t y);
  void EndProgress();

  TDIBSharedImage* FImage = nullptr;
  qk_detail::TDIBCanvas* FCanvas = nullptr;
  TRGBQuads FColorTable{};
  TDIBPixelFormat FPixelFormat;
  std::string FProgressName;
  std::int32_t FProgressOldY = 0;
  DWORD FProgressOldTime = 0;
  std::int32_t FProgressOld = 0;
  std::int32_t FProgressY = 0;
  friend class qk_detail::TDIBCanvas;
};

// The same class under a second name.
class TDIBitmap : public TDIB {
  QK_CLASS(TDIBitmap, TDIB)
public:
  TDIBitmap() = default;

protected:
  ~TDIBitmap() override = default;
};

// A component that keeps a bitmap in its form file.
class TCustomQKDIB : public TComponent {
  QK_CLASS(TCustomQKDIB, TComponent)
public:
  explicit TCustomQKDIB(TComponent* owner);
  TDIB* DIB() const noexcept { return FDIB.get(); }
  // Shares the given bitmap's image.
  void SetDIB(TDIB* value) { FDIB->Assign(value); }

protected:
  ~TCustomQKDIB() override;

private:
  TOwned<TDIB> FDIB;
};

class TQKDIB : public TCustomQKDIB {
  QK_CLASS(TQKDIB, TCustomQKDIB)
  QK_PUBLISHED
public:
  using TCustomQKDIB::TCustomQKDIB;

protected:
  ~TQKDIB() override = default;
};

// A graphic control that shows a bitmap at its size, centred, stretched
// onto the control or fitted into it.
class TCustomQKPaintBox : public TGraphicControl {
  QK_CLASS(TCustomQKPaintBox, TGraphicControl)
public:
  explicit TCustomQKPaintBox(TComponent* owner);

  // Shrinks a picture larger than the control to fit it, keeping its aspect.
  bool AutoStretch() const noexcept { return FAutoStretch; }
  void SetAutoStretch(bool value);
  bool Center() const noexcept { return FCenter; }
  void SetCenter(bool value);
  TDIB* DIB() const noexcept { return FDIB.get(); }
  void SetDIB(TDIB* value);
  // With Stretch: fit the picture into the control instead of filling it.
  bool KeepAspect() const noexcept { return FKeepAspect; }
  void SetKeepAspect(bool value);
  bool Stretch() const noexcept { return FStretch; }
  void SetStretch(bool value);
  // The size to show the picture at; 0 is the bitmap's own.
  std::int32_t ViewWidth() const noexcept { return FViewWidth; }
  void SetViewWidth(std::int32_t value);
  std::int32_t ViewHeight() const noexcept { return FViewHeight; }
  void SetViewHeight(std::int32_t value);
  HPALETTE GetPalette() override { return FDIB->Palette(); }
  // Where Paint shows the bitmap, in client coordinates.
  TRect PictureRect();

protected:
  ~TCustomQKPaintBox() override;
  void Paint() override;

private:
  bool FAutoStretch = false;
  bool FCenter = false;
  TOwned<TDIB> FDIB;
  bool FKeepAspect = false;
  bool FStretch = false;
  std::int32_t FViewWidth = 0;
  std::int32_t FViewHeight = 0;
};

class TQKPaintBox : public TCustomQKPaintBox {
  QK_CLASS(TQKPaintBox, TCustomQKPaintBox)
  QK_PUBLISHED
public:
  using TCustomQKPaintBox::TCustomQKPaintBox;

protected:
  ~TQKPaintBox() override = default;
};

// Registers TDIB for CF_DIB and the extension "dib" while it runs; frees
// the palette cache and the empty image when it ends.
extern const TUnit DIBUnit;
