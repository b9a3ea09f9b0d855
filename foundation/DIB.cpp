/*
 * Implements a bitmap whose pixels live in reference-counted images that several bitmaps can
 * share. Assigning one such bitmap to another passes on only a reference; whatever hands out
 * writable memory or draws goes through AllocHandle first, which swaps in a private, uncompressed
 * image where needed. A new size, depth, compression or stream content is built in a fresh image
 * aside and put in place by SetImage. SetImage also reloads FColorTable and FPixelFormat, which
 * are otherwise edited first and reach the image through UpdatePalette or SetSize. The rest
 * registers the class for pictures and handles file, form and clipboard data.
 */
#include "foundation/DIB.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/DIBColors.h"
#include "foundation/DIBControls.h"
#include "foundation/QKConsts.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Filer.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/GlobalMemory.h"

// The unit

namespace {

void Initialization() {
  TPicture::RegisterClipboardFormat(CF_DIB, ClassOf<TDIB>());
  TPicture::RegisterFileFormat("dib", "Device Independent Bitmap", ClassOf<TDIB>());
}

void Finalization() {
  TPicture::UnregisterGraphicClass(ClassOf<TDIB>());
  qk_detail::FreeEmptyDIBImage();
  qk_detail::FreeSharedPaletteManager();
}

constexpr const TUnit* kUses[] = {&QKConstsUnit};
// Form files make the bitmap component and the paint box by their class name.
constexpr TClassFn kClasses[] = {&TQKDIB::StaticClass, &TQKPaintBox::StaticClass};
}  // namespace

// constinit has the record initialised at compile time, so it is complete before any dynamic
// initialiser runs.
constinit const TUnit DIBUnit{
    .Name = "DIB", .Initialization = Initialization, .Finalization = Finalization, .Uses = kUses, .Classes = kClasses};

// The bitmap

namespace qk_detail {

// The bitmap's canvas: before each drawing call, and when it is asked for a
// device context, the bitmap makes its image private, uncompressed and a
// DIB section, so that drawing never reaches an image another bitmap shares.
class TDIBCanvas : public TCanvas {
  QK_CLASS(TDIBCanvas, TCanvas)
public:
  explicit TDIBCanvas(TDIB* dib) : FDIB(dib) {}

protected:
  ~TDIBCanvas() override = default;
  // AllocHandle may replace the image; SetImage then moves this canvas to the new device context,
  // so the drawing call that follows lands in the private image.
  void Changing() override {
    FDIB->AllocHandle(false);
    inherited::Changing();
  }
  void CreateHandle() override {
    FDIB->AllocHandle(false);
    // Needed even after AllocHandle, which returns without touching the canvas when the image
    // already fits.
    SetHandle(FDIB->FImage->DC());
  }

private:
  // Not owned: the bitmap frees this canvas in its destructor.
  TDIB* FDIB;
};

}  // namespace qk_detail

namespace {

// Fills a new image aside; a failure frees it and passes on.
template <class Fill>
TDIBSharedImage* MakeImage(Fill fill) {
  auto* image = New<TDIBSharedImage>();
  try {
    fill(*image);
  } catch (...) {
    Free(image);
    throw;
  }
  // No reference is taken here; SetImage takes it.
  return image;
}

// TDIB's 24-bit pixel value has red in the low byte; the codec's has blue,
// as the bytes are stored.
std::uint32_t SwapRedBlue(std::uint32_t value) {
  // Green stays and the outer bytes change places: 0x112233 becomes 0x332211. Applied twice it
  // gives the value back, so reading and writing both use it.
  return (value & 0x00FF00u) | (value >> 16 & 0xFFu) | (value & 0xFFu) << 16;
}

}  // namespace

TDIB::TDIB() {
  // FImage points at an image from the start, the shared empty one, so the methods use it without
  // a null check.
  FImage = EmptyDIBImage();
  FImage->Reference();
  FColorTable = FImage->ColorTable();
  FPixelFormat = FImage->PixelFormat();
}

TDIB::~TDIB() {
  // The canvas drops the device context before the image that owns it can go with the last
  // reference.
  if (FCanvas) FCanvas->SetHandle(nullptr);
  FImage->Release();
  Free(FCanvas);
}

void TDIB::SetImage(TDIBSharedImage* image) {
  // Release comes before Reference below, so setting the current image again could free it. This
  // return also leaves edits in FColorTable and FPixelFormat alone.
  if (image == FImage) return;
  // The canvas lets go of the old device context while it still exists.
  if (FCanvas) FCanvas->SetHandle(nullptr);
  FImage->Release();
  FImage = image;
  FImage->Reference();
  if (FCanvas) FCanvas->SetHandle(FImage->DC());
  // Edits not yet carried into an image are lost here, so callers that need them save them or hand
  // them to the new image first.
  FColorTable = FImage->ColorTable();
  FPixelFormat = FImage->PixelFormat();
}

// With memoryImageOK a private, uncompressed memory image may stay as it is; without it, the image
// must become a DIB section. Pixel pointers taken earlier belong to the old image and must be
// fetched again after a swap.
void TDIB::AllocHandle(bool memoryImageOK) {
  const bool needed =
      FImage->RefCount() > 1 || FImage->Compressed() || (!memoryImageOK && FImage->MemoryImage());
  if (!needed) return;
  TDIBSharedImage* old = FImage;
  // The new image is finished before SetImage releases the old one, so the old pixels can still be
  // read here, and a failure leaves the bitmap unchanged.
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.Decompress(old, old->MemoryImage() && memoryImageOK); }));
}

void TDIB::Clear() { SetImage(EmptyDIBImage()); }

void TDIB::Assign(TPersistent* source) {
  if (!source) {
    Clear();
  } else if (auto* dib = dynamic_cast<TDIB*>(source)) {
    SetImage(dib->FImage);
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    AssignBitmap(bitmap);
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    SetSize(graphic->Width(), graphic->Height(), 24);
    if (!GetEmpty()) {
      // What the graphic leaves unpainted stays zero.
      std::memset(PBits(), 0, std::size_t(Size()));
      Canvas()->Draw(0, 0, graphic);
    }
  } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
    if (picture->Graphic()) {
      Assign(picture->Graphic());
    } else {
      Clear();
    }
  } else {
    inherited::Assign(source);
  }
}

void TDIB::AssignBitmap(TBitmap* bitmap) {
  // The palette is taken over first because SetSize builds the new image from FColorTable. Entries
  // the palette does not have stay zero.
  if (HPALETTE palette = bitmap->Palette()) {
    TPaletteEntries entries{};
    GetPaletteEntries(palette, 0, 256, entries.data());
    PaletteEntriesToRGBQuads(entries, FColorTable);
    UpdatePalette();
  }
  if (!bitmap->HandleAllocated()) {  // an empty bitmap gives an empty one
    Clear();
    return;
  }
  DIBSECTION section{};
  const int answer = GetObjectA(bitmap->Handle(), sizeof section, &section);
  // GetObject answers with the size of what it filled in: a BITMAP for a device-dependent bitmap,
  // a DIBSECTION for a section. On other answers, such as 0 for failure, size and pixels stay as
  // they were.
  if (answer == int(sizeof(BITMAP))) {
    FPixelFormat = section.dsBm.bmBitsPixel == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  } else if (answer == int(sizeof(DIBSECTION))) {
    const int bits = section.dsBmih.biBitCount;
    // Only depths between 8 and 24 take the section's masks; 0xF800, 0x07E0 and 0x001F, for
    // example, give 5-6-5.
    FPixelFormat = bits > 8 && bits < 24 ? MakeDIBPixelFormatMask(section.dsBitfields[0], section.dsBitfields[1],
                                                                 section.dsBitfields[2])
                                         : MakeDIBPixelFormat(8, 8, 8);
  } else {
    return;
  }
  SetSize(section.dsBm.bmWidth, section.dsBm.bmHeight, section.dsBm.bmBitsPixel);
  std::memset(PBits(), 0, std::size_t(Size()));
  Canvas()->Draw(0, 0, bitmap);
}

TCanvas* TDIB::Canvas() {
  // A shared image is not split here; the canvas does that in Changing, before the first drawing
  // call.
  if (FCanvas && FCanvas->HandleAllocated()) return FCanvas;
  if (FImage->MemoryImage()) AllocHandle(false);
  if (!FCanvas) FCanvas = New<qk_detail::TDIBCanvas>(this);
  FCanvas->SetHandle(FImage->DC());
  return FCanvas;
}

// The new image does not receive the old pixels; a caller that wants them holds a second
// reference, as ConvertBitCount does. Comparing the masks makes an edited FPixelFormat force a new
// image even at the same size and depth.
void TDIB::SetSize(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
  const TDIBPixelFormat& now = NowPixelFormat();
  if (width == Width() && height == Height() && bitCount == BitCount() && now.RedMask == FPixelFormat.RedMask &&
      now.GreenMask == FPixelFormat.GreenMask && now.BlueMask == FPixelFormat.BlueMask) {
    return;
  }
  if (width <= 0 || height <= 0) {
    Clear();
    return;
  }
  // A memory image is followed by a memory image, a DIB section by a DIB section.
  const bool memoryImage = FImage->MemoryImage();
  SetImage(MakeImage([&](TDIBSharedImage& image) {
    image.NewImage(width, height, bitCount, FPixelFormat, FColorTable, memoryImage, false);
  }));
  SetPaletteModified(true);
}

void TDIB::SetWidth(std::int32_t value) {
  if (value <= 0) {
    Clear();
  } else if (GetEmpty()) {
    // An empty bitmap gets 8 bits and a height of at least 1, so width and height can be set in
    // turn: 100, then 50, ends as 100 x 50.
    SetSize(value, std::max(Height(), 1), 8);
  } else {
    SetSize(value, Height(), BitCount());
  }
}

void TDIB::SetHeight(std::int32_t value) {
  if (value <= 0) {
    Clear();
  } else if (GetEmpty()) {
    SetSize(std::max(Width(), 1), value, 8);
  } else {
    SetSize(Width(), value, BitCount());
  }
}

void TDIB::SetBitCount(std::int32_t value) {
  if (value <= 0) {
    Clear();
  } else if (GetEmpty()) {
    SetSize(std::max(Width(), 1), std::max(Height(), 1), value);
  } else {
    ConvertBitCount(value);
  }
}

void TDIB::ConvertBitCount(std::int32_t bitCount) {
  TOwned<TDIB> old = NewOwned<TDIB>();
  // Shares the image, so the pixels outlive the swap in SetSize.
  old->Assign(this);
  SetSize(Width(), Height(), bitCount);
  // SetSize found nothing to change, so there is nothing to convert.
  if (FImage == old->FImage) return;
  old->Decompress();
  // Taken only after Decompress, which may have replaced the old bitmap's image.
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t oldBits = source.BitCount(), width = Width();
  if (bitCount > 8) {
    std::vector<qk_detail::TRGB> colors(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < Height(); ++y) {
      qk_detail::ReadColors(source, y, colors.data());
      std::uint8_t* row = ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x) qk_detail::WriteColor(row, x, bitCount, FPixelFormat, colors[x]);
    }
  } else if (oldBits > 8 || bitCount < oldBits) {
    // A fixed table, and the graphics interface matches the colours to it.
    if (bitCount == 1) {
      FColorTable[0] = RGBQuad(0, 0, 0);
      FColorTable[1] = RGBQuad(255, 255, 255);
    } else if (bitCount == 4) {
      FixedColorTable(FColorTable, 1, 2, 1);
    } else {
      FixedColorTable(FColorTable, 3, 3, 2);
    }
    UpdatePalette();
    Canvas()->Draw(0, 0, old.get());
  } else {
    // Same or greater depth within 8 bits: SetSize kept the colour table, so the indexes are
    // copied as they are, and index 13 at 4 bits is still 13 at 8.
    for (std::int32_t y = 0; y < Height(); ++y) {
      const std::uint8_t* from = qk_detail::RowOf(source, y);
      std::uint8_t* row = ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x) {
        qk_bitmap::WritePixel(row, x, bitCount, qk_bitmap::ReadPixel(from, x, oldBits));
      }
    }
  }
}

void TDIB::SetNowPixelFormat(const TDIBPixelFormat& value) {
  if (NowPixelFormat() == value) return;
  // Set before SetSize, which sees the masks differ and makes a new image; drawing the old bitmap
  // onto it converts the colours.
  FPixelFormat = value;
  TOwned<TDIB> old = NewOwned<TDIB>();
  old->Assign(this);
  SetSize(Width(), Height(), BitCount());
  if (!old->Empty()) Canvas()->Draw(0, 0, old.get());
}

HBITMAP TDIB::Handle() {
  AllocHandle(true);
  return FImage->Handle();
}

// Takes ownership of the palette: its colours are copied and the handle is deleted, so the caller
// must not use it again.
void TDIB::SetPalette(HPALETTE value) {
  TPaletteEntries entries{};
  GetPaletteEntries(value, 0, 256, entries.data());
  DeleteObject(value);
  PaletteEntriesToRGBQuads(entries, FColorTable);
  UpdatePalette();
}

void TDIB::UpdatePalette() {
  // An unchanged table returns before AllocHandle, so a shared image is not split for nothing.
  if (std::memcmp(FColorTable.data(), FImage->ColorTable().data(), sizeof FColorTable) == 0) return;
  const TRGBQuads edited = FColorTable;
  AllocHandle(true);  // takes the image's own table into FColorTable
  FColorTable = edited;
  FImage->SetColorTable(FColorTable);
  SetPaletteModified(true);
}

std::uint8_t* TDIB::PBits() {
  AllocHandle(true);
  // The image is private by now, so writing through the pointer reaches no other bitmap.
  return const_cast<std::uint8_t*>(PBitsReadOnly());
}

std::uint8_t* TDIB::TopPBits() {
  AllocHandle(true);
  return const_cast<std::uint8_t*>(TopPBitsReadOnly());
}

const std::uint8_t* TDIB::PBitsReadOnly() {
  Decompress();  // a compressed image has no rows to point into
  // GDI batches its calls; without the flush, drawing still pending might be missing from the
  // section's memory.
  if (!FImage->MemoryImage()) GdiFlush();
  return FImage->PBits();
}

const std::uint8_t* TDIB::TopPBitsReadOnly() {
  Decompress();
  if (!FImage->MemoryImage()) GdiFlush();
  return FImage->TopPBits();
}

std::uint8_t* TDIB::ScanLine(std::int32_t y) {
  // A row outside the image raises an error, whereas GetPixel answers 0 and SetPixel does nothing.
  if (y < 0 || y >= Height()) throw EInvalidGraphicOperation(SScanline, {y});
  AllocHandle(true);
  return const_cast<std::uint8_t*>(ScanLineReadOnly(y));
}

const std::uint8_t* TDIB::ScanLineReadOnly(std::int32_t y) {
  if (y < 0 || y >= Height()) throw EInvalidGraphicOperation(SScanline, {y});
  return TopPBitsReadOnly() + std::ptrdiff_t(y) * NextLine();
}

std::uint32_t TDIB::GetPixel(std::int32_t x, std::int32_t y) {
  if (FImage->Compressed()) Decompress();
  if (x < 0 || x >= Width() || y < 0 || y >= Height()) return 0;
  const std::uint32_t value = qk_bitmap::ReadPixel(ScanLineReadOnly(y), x, BitCount());
  return BitCount() == 24 ? SwapRedBlue(value) : value;
}

void TDIB::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
  if (x < 0 || x >= Width() || y < 0 || y >= Height()) return;
  qk_bitmap::WritePixel(ScanLine(y), x, BitCount(), BitCount() == 24 ? SwapRedBlue(value) : value);
}

void TDIB::Compress() {
  // Run-length compression of a DIB exists only for 4 and 8 bits.
  if ((BitCount() != 4 && BitCount() != 8) || FImage->Compressed()) return;
  TDIBSharedImage* old = FImage;
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.Compress(old); }));
}

void TDIB::Decompress() {
  if (!FImage->Compressed()) return;
  TDIBSharedImage* old = FImage;
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.Decompress(old, old->MemoryImage()); }));
}

void TDIB::FreeHandle() {
  // An image without a handle needs no copy. Bitmaps sharing the old image keep it.
  if (!FImage->Handle()) return;
  TDIBSharedImage* old = FImage;
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.Duplicate(old, true); }));
}

void TDIB::Draw(TCanvas* canvas, const TRect& rect) {
  if (GetEmpty()) return;
  HDC dc = canvas->Handle();
  HPALETTE oldPalette = nullptr;
  const bool withPalette = PaletteCount() >= 1;
  if (withPalette) {
    oldPalette = SelectPalette(dc, GetPalette(), FALSE);
    RealizePalette(dc);
  }
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  // Puts the caller's stretch mode and palette back however the function is left.
  TFinally restore([&] {
    SetStretchBltMode(dc, oldMode);
    if (withPalette && oldPalette) SelectPalette(dc, oldPalette, TRUE);
  });
  GdiFlush();
  const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  // A memory image is drawn straight from its bits, a DIB section from its device context.
  if (FImage->MemoryImage()) {
    StretchDIBits(dc, rect.Left, rect.Top, w, h, 0, 0, Width(), Height(), FImage->PBits(), BitmapInfo(),
                  DIB_RGB_COLORS, canvas->CopyMode());
  } else {
    StretchBlt(dc, rect.Left, rect.Top, w, h, FImage->DC(), 0, 0, Width(), Height(), canvas->CopyMode());
  }
}

// Streams, form files and the clipboard

namespace {

constexpr WORD kFileSignature = 0x4D42;  // "BM"
constexpr std::int32_t kFileHeaderSize = 14;

// A read view of a global memory block, locked while the stream lives.
class TGlobalMemoryStream : public TCustomMemoryStream {
  QK_CLASS(TGlobalMemoryStream, TCustomMemoryStream)
public:
  explicit TGlobalMemoryStream(HGLOBAL block) : FBlock(block) {
    // If the lock fails the stream stays empty, and the destructor, finding no memory, does not
    // unlock.
    if (void* memory = GlobalLock(block)) SetPointer(memory, std::int64_t(GlobalSize(block)));
  }
  std::int32_t Write(const void*, std::int32_t) override { return 0; }

protected:
  ~TGlobalMemoryStream() override {
    if (Memory()) GlobalUnlock(FBlock);
  }

private:
  // Only locked and unlocked here; freeing it is left to others.
  HGLOBAL FBlock;
};

}  // namespace

void TDIB::LoadFromStream(TStream* stream) {
  // The header's pixel offset counts from the file header, not from the stream's beginning: a
  // bitmap at position 100 with offset 54 has its pixels at 154.
  const std::int64_t start = stream->Position();
  std::uint8_t header[kFileHeaderSize];
  const std::int32_t got = stream->Read(header, kFileHeaderSize);
  // A stream with nothing left leaves the bitmap unchanged, which matches SaveToStream writing
  // nothing for an empty one. A partial header is an error.
  if (got == 0) return;
  if (got < kFileHeaderSize || GetLE<WORD>(header) != kFileSignature) throw EInvalidGraphic(SInvalidDIB);
  ReadImage(stream, start + GetLE<DWORD>(header + 10));
}

void TDIB::SaveToStream(TStream* stream) {
  if (GetEmpty()) return;
  const DWORD dataOffset = DWORD(kFileHeaderSize + BitmapInfoSize());
  const DWORD fileSize = dataOffset + BitmapInfo()->bmiHeader.biSizeImage;
  std::uint8_t header[kFileHeaderSize] = {};
  PutLE<WORD>(header, kFileSignature);
  PutLE<DWORD>(header + 2, fileSize);
  PutLE<DWORD>(header + 10, dataOffset);
  stream->WriteBuffer(header, kFileHeaderSize);
  WriteData(stream);
}

// Without a file header no pixel offset is known, which -1 says.
void TDIB::ReadData(TStream* stream) { ReadImage(stream, -1); }

void TDIB::ReadImage(TStream* stream, std::int64_t pixelsAt) {
  const bool memoryImage = FImage->MemoryImage();
  // Read into an image aside, so a failed read leaves the bitmap as it was.
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.ReadData(stream, memoryImage, pixelsAt); }));
}

void TDIB::WriteData(TStream* stream) {
  if (GetEmpty()) return;
  if (!FImage->MemoryImage()) GdiFlush();
  stream->WriteBuffer(BitmapInfo(), BitmapInfoSize());
  stream->WriteBuffer(FImage->PBits(), std::int32_t(BitmapInfo()->bmiHeader.biSizeImage));
}

void TDIB::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  // There is no write procedure and the last argument is false, so the property is read from form
  // files but not written.
  filer->DefineBinaryProperty("DIB", Method<&TDIB::ReadDIBFile>(this), TStreamProc(), false);
}

void TDIB::SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) {
  TOwned<TMemoryStream> packed = NewOwned<TMemoryStream>();
  WriteData(packed.get());
  format = CF_DIB;
  // The colours travel in the packed data's own table, so no palette is passed. The memory block
  // is left to the caller.
  palette = nullptr;
  data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(packed->Size()));
  if (!data) throw EOutOfMemory(SysConst::SOutOfMemory);
  // An empty bitmap packs to no bytes, and then there is nothing to lock or copy.
  if (packed->Size()) {
    std::memcpy(GlobalLock(data), packed->Memory(), std::size_t(packed->Size()));
    GlobalUnlock(data);
  }
}

void TDIB::LoadFromClipboardFormat(WORD, HGLOBAL data, HPALETTE) {
  TOwned<TGlobalMemoryStream> stream = NewOwned<TGlobalMemoryStream>(data);
  ReadData(stream.get());
}
