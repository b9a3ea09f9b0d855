#pragma once
// The pixel store behind the bitmaps: one image shared by reference count,
// with its RLE form and the reading of Windows bitmap data.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/DIBPixelFormat.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Streams.h"

// One image shared by reference count, never changed while shared. Rows are
// stored bottom row first.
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
  // The RLE8 (8 bits) or RLE4 (4 bits) form of the source; others, and
  // images too large to be expanded again, are copied.
  void Compress(TDIBSharedImage* source);
  // The expanded form of the source; "DIB is invalid" past the largest RLE
  // image a reader expands.
  void Decompress(TDIBSharedImage* source, bool memoryImage);
  // Bitmap information and pixels from a stream; an empty stream gives the
  // empty image. The pixels follow the colour table, or lie at the stream
  // position `pixelsAt` when a file header puts them further on and they fit
  // there. Data that is not a bitmap, or pixels the stream does not hold,
  // raise EInvalidGraphic "DIB is invalid" before anything is allocated.
  void ReadData(TStream* stream, bool memoryImage, std::int64_t pixelsAt = -1);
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
  // The pixel rows, or the RLE data of a compressed image.
  std::uint8_t* PBits() const noexcept { return FPBits; }
  const TDIBPixelFormat& PixelFormat() const noexcept { return FPixelFormat; }
  std::int32_t Size() const noexcept { return FSize; }
  // The top row; nil for a compressed image, which has no rows.
  std::uint8_t* TopPBits() const noexcept { return FTopPBits; }
  std::int32_t WidthBytes() const noexcept { return FWidthBytes; }

protected:
  ~TDIBSharedImage() override;
  void FreeHandle() override {}

private:
  void Reset();
  void FreeImage();
  BITMAPINFOHEADER& Header() noexcept { return *reinterpret_cast<BITMAPINFOHEADER*>(FBitmapInfo.data()); }
  // Bytes of the rows, also of a compressed image once expanded.
  std::int64_t RowsBytes() const noexcept { return std::int64_t(FWidthBytes) * FHeight; }
  // Makes `size` bytes of RLE data the image's pixel memory.
  void AdoptRLE(std::unique_ptr<std::uint8_t[]> data, std::int32_t size);
  void ReadPixels(TStream* stream, bool topDown);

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
// Frees the empty image (the bitmap unit's end).
void FreeEmptyDIBImage();
}  // namespace qk_detail
