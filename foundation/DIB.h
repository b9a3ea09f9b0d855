#pragma once
// The library's bitmap, TDIB: a graphic of the picture framework over a
// shared, copy-on-write image, with its streams, clipboard form, form-file
// data and effects. The pixel layouts and the image store it rests on are
// in DIBPixelFormat.h and DIBImage.h, which this header brings along.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/DIBImage.h"
#include "foundation/DIBPixelFormat.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Persistent.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/WinGDI.h"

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
  // writing forms make the image private and uncompressed first; the
  // read-only forms expand a compressed image first, into a private one.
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

  // A Windows bitmap file: the 14-byte file header, then ReadData's form,
  // with the pixels where the header puts them when that is past the colour
  // table. An empty stream leaves the picture as it is.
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
  // Reads a new image (pixels at `pixelsAt`, see TDIBSharedImage::ReadData);
  // a failure keeps the picture.
  void ReadImage(TStream* stream, std::int64_t pixelsAt);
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

// Registers TDIB for CF_DIB and the extension "dib" while it runs; frees
// the palette cache and the empty image when it ends.
extern const TUnit DIBUnit;
