/*
 * Holds one bitmap's pixels, either on the heap or in a DIB section, with the matching BITMAPINFO
 * bytes beside them. Copying, compressing, expanding and reading pass through NewImage, which
 * empties the object, checks the kind and size, builds the header and provides zeroed rows. For
 * RLE data NewImage stops before the memory step, and AdoptRLE must follow to supply the data and
 * its true size. The GDI palette is fetched from the shared cache when first asked for, and again
 * after the colour table changes.
 */
#include "foundation/DIBImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/QKConsts.h"
#include "platform/win32/BitmapCodec.h"

namespace {

constexpr std::int32_t kHeaderSize = 40;
constexpr std::int32_t kCoreHeaderSize = 12;
constexpr std::int32_t kMasksSize = 12;

bool IsLayout(const TDIBPixelFormat& f, std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return f.RedMask == red && f.GreenMask == green && f.BlueMask == blue;
}

// The bit count and layout the bitmap takes (NewImage's checks).
void CheckKind(std::int32_t bitCount, const TDIBPixelFormat& f) {
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
      if (!IsLayout(f, 0xFF0000, 0xFF00, 0xFF)) throw EInvalidGraphicOperation(SInvalidDIBPixelFormat);
      return;
    case 16:
      // The two 16-bit layouts taken are 5-5-5 and 5-6-5.
      if (!IsLayout(f, 0x7C00, 0x3E0, 0x1F) && !IsLayout(f, 0xF800, 0x7E0, 0x1F)) {
        throw EInvalidGraphicOperation(SInvalidDIBPixelFormat);
      }
      return;
    default:
      throw EInvalidGraphicOperation(SInvalidDIBBitCount, {bitCount});
  }
}

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidDIB); }

// A block of pixel memory, or the platform's out-of-memory error.
std::unique_ptr<std::uint8_t[]> Allocate(std::int64_t size) {
  // At least one byte is asked for, so an empty image still gets a valid pointer. The trailing
  // parentheses zero the block.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[std::size_t(std::max<std::int64_t>(size, 1))]());
  if (!block) throw EOutOfMemory(SysConst::SOutOfMemory);
  return block;
}

// The layout a bitmap header gives: its masks with bit fields, else 5-5-5
// for 16 bits and 8-8-8 for the others.
TDIBPixelFormat LayoutOf(const qk_bitmap::TDIBHeader& h) {
  if (h.Compression == BI_BITFIELDS) return MakeDIBPixelFormatMask(h.RedMask, h.GreenMask, h.BlueMask);
  return h.BitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
}

// Moves the stream to the pixels: past the colour entries the image does
// not use, or to `pixelsAt` when that lies further on and the pixels fit
// there. Pixels the stream does not hold are refused.
void SeekPixels(TStream* stream, const qk_bitmap::TDIBHeader& h, std::int64_t pixelsAt) {
  const std::int64_t afterTable = stream->Position() + h.SkippedColorBytes();
  const std::int64_t end = stream->Size(), bytes = h.DataBytes();
  std::int64_t at = afterTable;
  // The default of -1 never passes the first test, so the pixels are then taken right after the
  // colour table.
  if (pixelsAt > afterTable && pixelsAt <= end - bytes) at = pixelsAt;
  if (bytes > end - at) Invalid();
  stream->SetPosition(at);
}

TDIBSharedImage* EmptyImage = nullptr;

}  // namespace

TDIBSharedImage::TDIBSharedImage() { Reset(); }

TDIBSharedImage::~TDIBSharedImage() { FreeImage(); }

void TDIBSharedImage::FreeImage() {
  // The order matters: GDI does not delete a bitmap while it is selected into a device context, so
  // the old object goes back in before DeleteObject, and the context goes last.
  if (FDC && FOldHandle) SelectObject(FDC, FOldHandle);
  if (FHandle) DeleteObject(FHandle);
  FMemory.reset();
  qk_detail::ReleaseSharedPalette(FPalette);
  if (FDC) DeleteDC(FDC);
  FDC = nullptr;
  FHandle = nullptr;
  FOldHandle = nullptr;
  FPalette = nullptr;
  FPBits = FTopPBits = nullptr;
}

void TDIBSharedImage::Reset() {
  FreeImage();
  FBitCount = 0;
  // A zeroed header stays even in the empty image, so Header and BitmapInfo have 40 bytes to point
  // at.
  FBitmapInfo.assign(kHeaderSize, 0);
  FChangePalette = true;
  GreyscaleColorTable(FColorTable);
  FColorTablePos = kHeaderSize;
  FCompressed = false;
  FHeight = FWidth = FWidthBytes = FNextLine = FSize = FPaletteCount = 0;
  FMemoryImage = true;
  FPixelFormat = MakeDIBPixelFormat(8, 8, 8);
}

void TDIBSharedImage::NewImage(std::int32_t width, std::int32_t height, std::int32_t bitCount,
                               const TDIBPixelFormat& pixelFormat, const TRGBQuads& colorTable, bool memoryImage,
                               bool compressed) {
  // Emptying comes before the checks, so a refused kind or size leaves the empty image, not the
  // former one.
  Reset();
  CheckKind(bitCount, pixelFormat);
  // The product is formed in 64 bits, so an oversized image is caught by the limit below and does
  // not wrap.
  const std::int64_t widthBytes = qk_bitmap::RowBytes(width, bitCount);
  const std::int64_t size = widthBytes * height;
  if (width < 0 || height < 0 || size > std::numeric_limits<std::int32_t>::max()) Invalid();
  FBitCount = bitCount;
  FHeight = height;
  FWidth = width;
  FWidthBytes = std::int32_t(widthBytes);
  // Rows lie bottom first, so adding this negative step to a row's address gives the next row down
  // the picture.
  FNextLine = -FWidthBytes;
  FSize = std::int32_t(size);
  FPixelFormat = pixelFormat;
  // 1, 4 and 8 bits give 2, 16 and 256 entries; deeper images have none.
  FPaletteCount = bitCount <= 8 ? 1 << bitCount : 0;

  const bool bitFields = bitCount == 16 || bitCount == 32;
  // Masks and colour entries never occur together. An 8-bit image has its table at 40 and takes 40
  // + 4 * 256 = 1064 bytes; a 16-bit one has masks at 40 and ends at 52.
  FColorTablePos = kHeaderSize + (bitFields ? kMasksSize : 0);
  FBitmapInfo.assign(std::size_t(FColorTablePos + 4 * FPaletteCount), 0);
  BITMAPINFOHEADER& header = Header();
  header.biSize = kHeaderSize;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = WORD(bitCount);
  header.biCompression = bitFields ? BI_BITFIELDS
                         : compressed && bitCount == 4 ? BI_RLE4
                         : compressed && bitCount == 8 ? BI_RLE8
                                                       : BI_RGB;
  header.biSizeImage = DWORD(FSize);
  if (bitFields) {
    const DWORD masks[3] = {pixelFormat.RedMask, pixelFormat.GreenMask, pixelFormat.BlueMask};
    std::memcpy(FBitmapInfo.data() + kHeaderSize, masks, sizeof masks);
  }
  FColorTable = colorTable;
  std::memcpy(FBitmapInfo.data() + FColorTablePos, FColorTable.data(), std::size_t(FPaletteCount) * sizeof(RGBQUAD));
  FCompressed = header.biCompression == BI_RLE4 || header.biCompression == BI_RLE8;
  // RLE data has no rows a DIB section could show, so a compressed image is a memory image
  // whatever the caller asked for.
  FMemoryImage = memoryImage || FCompressed;

  if (compressed) return;  // the coder or the reader brings the data
  if (FMemoryImage) {
    FMemory = Allocate(FSize);
    FPBits = FMemory.get();
  } else {
    FDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    // The pixel memory belongs to the section and goes with FHandle, so FMemory stays empty here.
    // If this fails, FDC is left for the next Reset or the destructor to delete.
    FHandle = CreateDIBSection(FDC, BitmapInfo(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!FHandle) throw EOutOfResources(SCannotMade, {"DIB"});
    FOldHandle = SelectObject(FDC, FHandle);
    FPBits = static_cast<std::uint8_t*>(bits);
  }
  // With 3 rows of 8 bytes the top row starts at offset 16, and two steps of FNextLine lead to the
  // bottom row at 0.
  FTopPBits = FPBits + std::ptrdiff_t(FHeight - 1) * FWidthBytes;
}

// Needs a preceding NewImage with `compressed` set. FWidthBytes and FHeight keep describing the
// expanded rows, which RowsBytes relies on, while FSize changes to the length of the coded data.
void TDIBSharedImage::AdoptRLE(std::unique_ptr<std::uint8_t[]> data, std::int32_t size) {
  FSize = size;
  Header().biSizeImage = DWORD(FSize);
  FMemory = std::move(data);
  // Read after the move, since FMemory owns the block only from then on.
  FPBits = FMemory.get();
}

void TDIBSharedImage::Duplicate(TDIBSharedImage* source, bool memoryImage) {
  // A source without pixels gives the plain empty image: its width, height, bit count and colour
  // table are not carried over.
  if (source->FSize == 0) {
    Reset();
    FMemoryImage = memoryImage;
    return;
  }
  // The source must be another object: its layout and table are passed by reference, and NewImage
  // resets this object before it reads them.
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, memoryImage,
           source->FCompressed);
  if (source->FCompressed) {
    auto data = Allocate(source->FSize);
    std::memcpy(data.get(), source->FPBits, std::size_t(source->FSize));
    AdoptRLE(std::move(data), source->FSize);
  } else {
    std::memcpy(FPBits, source->FPBits, std::size_t(FSize));
  }
}

void TDIBSharedImage::Compress(TDIBSharedImage* source) {
  // An image that could not be expanded again stays as it is.
  if (source->FCompressed || (source->FBitCount != 4 && source->FBitCount != 8) ||
      source->RowsBytes() > qk_bitmap::kMaxRLEImageBytes) {
    Duplicate(source, source->FMemoryImage);
    return;
  }
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, true, true);
  const std::vector<std::uint8_t> coded =
      qk_bitmap::EncodeRLE(source->FPBits, FWidth, FHeight, FWidthBytes, FBitCount);
  // Coded data can be longer than the rows it came from, so its length is checked against the
  // 32-bit FSize.
  if (coded.size() > std::size_t(std::numeric_limits<std::int32_t>::max())) Invalid();
  auto data = Allocate(std::int64_t(coded.size()));
  std::memcpy(data.get(), coded.data(), coded.size());
  AdoptRLE(std::move(data), std::int32_t(coded.size()));
}

void TDIBSharedImage::Decompress(TDIBSharedImage* source, bool memoryImage) {
  if (!source->FCompressed) {
    Duplicate(source, memoryImage);
    return;
  }
  // This is the limit Compress applies, so what Compress coded passes. It is tested before the
  // expanded rows are allocated.
  if (source->RowsBytes() > qk_bitmap::kMaxRLEImageBytes) Invalid();
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, memoryImage,
           false);
  // RLE data may skip pixels; those keep colour index 0.
  if (FSize) std::memset(FPBits, 0, std::size_t(FSize));
  qk_bitmap::DecodeRLE(source->FPBits, std::size_t(source->FSize), FBitCount, FPBits, FWidth, FHeight, FWidthBytes);
}

HPALETTE TDIBSharedImage::GetPalette() {
  if (FPaletteCount == 0) return nullptr;
  if (FChangePalette) {
    TPaletteManager& cache = SharedPaletteManager();
    // The old palette goes back first, which also clears FPalette. Without this its reference in
    // the cache would never be dropped.
    cache.ReleasePalette(FPalette);
    FPalette = cache.AcquirePalette(FColorTable, FPaletteCount);
    FChangePalette = false;
  }
  return FPalette;
}

void TDIBSharedImage::SetColorTable(const TRGBQuads& table) {
  FColorTable = table;
  FChangePalette = true;
  // The empty image takes the new table into FColorTable alone, because its header bytes have no
  // room for entries.
  if (FSize > 0 && FPaletteCount > 0) {
    // A DIB section keeps its own copy of the colours in GDI, reached through the context it is
    // selected into.
    if (FDC) SetDIBColorTable(FDC, 0, 256, FColorTable.data());
    std::memcpy(FBitmapInfo.data() + FColorTablePos, FColorTable.data(), std::size_t(FPaletteCount) * sizeof(RGBQUAD));
  }
}

void TDIBSharedImage::ReadData(TStream* stream, bool memoryImage, std::int64_t pixelsAt) {
  const std::int64_t available = stream->Size() - stream->Position();
  if (available <= 0) {
    Reset();
    return;
  }
  // A header begins with its own size in four bytes.
  if (available < 4) Invalid();
  // Header sizes other than the two this bitmap takes are refused before
  // the rest of a header is read.
  auto takes = [](std::uint32_t size) { return size == kCoreHeaderSize || size == kHeaderSize; };
  const qk_bitmap::TReadBytes read = qk_bitmap::StreamReader(stream);
  qk_bitmap::TDIBHeader h;
  if (!qk_bitmap::ReadDIBHeader(read, h, takes)) {
    // A bit count the bitmap does not take gets the bitmap's own error.
    if (takes(h.Size)) CheckKind(h.BitCount, LayoutOf(h));
    Invalid();
  }
  RGBQUAD entries[256] = {};
  qk_bitmap::ReadDIBColors(read, h, entries);
  const TDIBPixelFormat format = LayoutOf(h);
  CheckKind(h.BitCount, format);
  // Sizes are checked before anything is allocated: the rows must fit the
  // 32-bit size, and the stream must hold the pixels.
  if (h.ImageBytes() > std::numeric_limits<std::int32_t>::max() ||
      h.DataBytes() > std::numeric_limits<std::int32_t>::max()) {
    Invalid();
  }
  // Must come before NewImage, so that a stream too short for its pixels is refused without
  // allocating, and the reads below start at the first pixel.
  SeekPixels(stream, h, pixelsAt);
  TRGBQuads table{};
  std::copy(std::begin(entries), std::end(entries), table.begin());
  NewImage(std::int32_t(h.Width), std::int32_t(h.Height), h.BitCount, format, table, memoryImage, h.RLE());
  if (h.RLE()) {
    auto data = Allocate(h.DataBytes());
    stream->ReadBuffer(data.get(), std::int32_t(h.DataBytes()));
    AdoptRLE(std::move(data), std::int32_t(h.DataBytes()));
  } else {
    ReadPixels(stream, h.TopDown);
  }
}

void TDIBSharedImage::ReadPixels(TStream* stream, bool topDown) {
  if (!topDown) {
    // A bottom-up file has the rows in stored order, so one read takes them together.
    stream->ReadBuffer(FPBits, FSize);
    return;
  }
  for (std::int32_t y = 0; y < FHeight; ++y) {
    // A top-down file brings the top row first, so rows are filled from the highest address
    // downwards.
    stream->ReadBuffer(FTopPBits + std::ptrdiff_t(y) * FNextLine, FWidthBytes);
  }
}

TDIBSharedImage* EmptyDIBImage() {
  if (!EmptyImage) {
    EmptyImage = New<TDIBSharedImage>();
    EmptyImage->Reference();  // the unit's own reference keeps it
  }
  return EmptyImage;
}

void qk_detail::FreeEmptyDIBImage() {
  // Drops just the reference taken in EmptyDIBImage. A later call there makes a new image, since
  // the pointer is cleared.
  if (EmptyImage) EmptyImage->Release();
  EmptyImage = nullptr;
}
