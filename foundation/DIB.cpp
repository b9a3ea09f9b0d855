#include "foundation/DIB.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/QKConsts.h"
#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/Filer.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/rtl/Numbers.h"

// Pixel layouts

TDIBPixelFormat MakeDIBPixelFormat(std::uint32_t redBits, std::uint32_t greenBits, std::uint32_t blueBits) noexcept {
  auto ones = [](std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  TDIBPixelFormat f;
  f.RedMask = Shl(ones(redBits), int(greenBits + blueBits));
  f.GreenMask = Shl(ones(greenBits), int(blueBits));
  f.BlueMask = ones(blueBits);
  f.RedBits = redBits;
  f.GreenBits = greenBits;
  f.BlueBits = blueBits;
  // Unsigned 32-bit arithmetic, as the layout fields are: narrow layouts wrap.
  f.RedShift = redBits + greenBits + blueBits - 8;
  f.GreenShift = greenBits + blueBits - 8;
  f.BlueShift = 8 - blueBits;
  f.RedFill = 8 - redBits;
  f.GreenFill = 8 - greenBits;
  f.BlueFill = 8 - blueBits;
  return f;
}

namespace {

// The length of the run of set bits from the lowest set bit of bits 0-30
// (bit 31 when none of those is set).
std::uint32_t RunWidth(std::uint32_t mask) {
  int bit = 0;
  while (bit < 31 && !(mask & (1u << bit))) ++bit;
  std::uint32_t width = 0;
  while (bit < 32 && (mask & (1u << bit))) {
    ++width;
    ++bit;
  }
  return width;
}

// Shift counts come from unsigned fields that may have wrapped; the
// processor takes them modulo 32.
std::uint32_t Left(std::uint32_t value, std::uint32_t count) { return Shl(value, int(count & 31)); }
std::uint32_t Right(std::uint32_t value, std::uint32_t count) { return Shr(value, int(count & 31)); }

}  // namespace

TDIBPixelFormat MakeDIBPixelFormatMask(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) noexcept {
  return MakeDIBPixelFormat(RunWidth(redMask), RunWidth(greenMask), RunWidth(blueMask));
}

std::uint32_t pfRGB(const TDIBPixelFormat& f, BYTE r, BYTE g, BYTE b) noexcept {
  return (Left(r, f.RedShift) & f.RedMask) | (Left(g, f.GreenShift) & f.GreenMask) | (Right(b, f.BlueShift) & f.BlueMask);
}

void pfGetRGB(const TDIBPixelFormat& f, std::uint32_t value, BYTE& r, BYTE& g, BYTE& b) noexcept {
  BYTE red = BYTE(Right(value & f.RedMask, f.RedShift));
  BYTE green = BYTE(Right(value & f.GreenMask, f.GreenShift));
  BYTE blue = BYTE(Left(value & f.BlueMask, f.BlueShift));
  r = BYTE(red | Right(red, f.RedFill));
  g = BYTE(green | Right(green, f.GreenFill));
  b = BYTE(blue | Right(blue, f.BlueFill));
}

BYTE pfGetRValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept {
  BYTE c = BYTE(Right(value & f.RedMask, f.RedShift));
  return BYTE(c | Right(c, f.RedBits));
}

BYTE pfGetGValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept {
  BYTE c = BYTE(Right(value & f.GreenMask, f.GreenShift));
  return BYTE(c | Right(c, f.GreenBits));
}

BYTE pfGetBValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept {
  BYTE c = BYTE(Left(value & f.BlueMask, f.BlueShift));
  return BYTE(c | Right(c, f.BlueBits));
}

// Colour records

void PaletteEntriesToRGBQuads(const TPaletteEntries& entries, TRGBQuads& table) noexcept {
  for (std::size_t i = 0; i < 256; ++i) table[i] = PaletteEntryToRGBQuad(entries[i]);
}

void RGBQuadsToPaletteEntries(const TRGBQuads& table, TPaletteEntries& entries) noexcept {
  for (std::size_t i = 0; i < 256; ++i) entries[i] = RGBQuadToPaletteEntry(table[i]);
}

void GreyscaleColorTable(TRGBQuads& table) noexcept {
  for (int i = 0; i < 256; ++i) table[std::size_t(i)] = RGBQuad(BYTE(i), BYTE(i), BYTE(i));
}

// The palette cache

void TPaletteItem::Release() {
  if (--FRefCount < 1) Free(this);
}

TPaletteItem::~TPaletteItem() {
  if (FPalette) DeleteObject(FPalette);
}

TPaletteManager::TPaletteManager() : FList(NewOwned<TCollection>(ClassOf<TPaletteItem>())) {}

TPaletteManager::~TPaletteManager() = default;

HPALETTE TPaletteManager::AcquirePalette(const TRGBQuads& table, std::int32_t count) {
  count = std::clamp(count, 0, 256);
  std::int32_t key = count;
  for (std::int32_t i = 0; i < count; ++i) key += table[i].rgbRed + table[i].rgbGreen + table[i].rgbBlue;
  for (std::int32_t i = 0; i < FList->Count(); ++i) {
    auto* item = static_cast<TPaletteItem*>(FList->Items(i));
    if (item->FKey == key && item->FCount == count &&
        std::memcmp(item->FColorTable.data(), table.data(), std::size_t(count) * sizeof(RGBQUAD)) == 0) {
      item->AddRef();
      return item->FPalette;
    }
  }
  auto* item = static_cast<TPaletteItem*>(FList->Add());
  item->FKey = key;
  std::copy_n(table.begin(), count, item->FColorTable.begin());
  item->FCount = count;
  // A LOGPALETTE of 256 entries, of which Count are used.
  std::vector<std::uint8_t> block(offsetof(LOGPALETTE, palPalEntry) + 256 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = WORD(count);
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(table, entries);
  std::memcpy(logical->palPalEntry, entries.data(), sizeof entries);
  item->FPalette = CreatePalette(logical);
  item->FRefCount = 1;
  return item->FPalette;
}

void TPaletteManager::ReleasePalette(HPALETTE& palette) {
  if (!palette) return;
  for (std::int32_t i = 0; i < FList->Count(); ++i) {
    auto* item = static_cast<TPaletteItem*>(FList->Items(i));
    if (item->FPalette == palette) {
      palette = nullptr;
      item->Release();
      return;
    }
  }
}

namespace {
TPaletteManager* PaletteManager = nullptr;
TDIBSharedImage* EmptyImage = nullptr;

void Initialization() {
  TPicture::RegisterClipboardFormat(CF_DIB, ClassOf<TDIB>());
  TPicture::RegisterFileFormat("dib", "Device Independent Bitmap", ClassOf<TDIB>());
}

void Finalization() {
  TPicture::UnregisterGraphicClass(ClassOf<TDIB>());
  if (EmptyImage) EmptyImage->Release();
  EmptyImage = nullptr;
  FreeAndNil(PaletteManager);
}

constexpr const TUnit* kUses[] = {&QKConstsUnit};
}  // namespace

constinit const TUnit DIBUnit{"DIB", Initialization, Finalization, kUses};

TPaletteManager& SharedPaletteManager() {
  if (!PaletteManager) PaletteManager = New<TPaletteManager>();
  return *PaletteManager;
}

TDIBSharedImage* EmptyDIBImage() {
  if (!EmptyImage) {
    EmptyImage = New<TDIBSharedImage>();
    EmptyImage->Reference();  // the unit's own reference keeps it
  }
  return EmptyImage;
}

// Pixels in rows

namespace {

// Raw pixel values as GetPixel reads and SetPixel writes them; pixels
// narrower than a byte are taken high bits first.
std::uint32_t ReadPixel(const std::uint8_t* row, std::int32_t x, std::int32_t bitCount) {
  switch (bitCount) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      return (x & 1) ? row[x >> 1] & 15u : std::uint32_t(row[x >> 1] >> 4);
    case 8:
      return row[x];
    case 16: {
      std::uint16_t v;
      std::memcpy(&v, row + std::ptrdiff_t(x) * 2, 2);
      return v;
    }
    case 24: {
      const std::uint8_t* p = row + std::ptrdiff_t(x) * 3;
      return p[2] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]) << 16;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, row + std::ptrdiff_t(x) * 4, 4);
      return v;
    }
  }
}

void WritePixel(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, std::uint32_t value) {
  switch (bitCount) {
    case 1: {
      const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
      row[x >> 3] = (value & 1) ? std::uint8_t(row[x >> 3] | bit) : std::uint8_t(row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) ? std::uint8_t((b & 0xF0) | (value & 15)) : std::uint8_t((b & 0x0F) | (value & 15) << 4);
      break;
    }
    case 8:
      row[x] = std::uint8_t(value);
      break;
    case 16: {
      const std::uint16_t v = std::uint16_t(value);
      std::memcpy(row + std::ptrdiff_t(x) * 2, &v, 2);
      break;
    }
    case 24: {
      std::uint8_t* p = row + std::ptrdiff_t(x) * 3;
      p[0] = std::uint8_t(value >> 16);
      p[1] = std::uint8_t(value >> 8);
      p[2] = std::uint8_t(value);
      break;
    }
    default:
      std::memcpy(row + std::ptrdiff_t(x) * 4, &value, 4);
      break;
  }
}

}  // namespace

// RLE coding

namespace {

class TRLEWriter {
public:
  void Put(std::uint8_t a, std::uint8_t b) {
    FData.push_back(a);
    FData.push_back(b);
  }
  void Byte(std::uint8_t a) { FData.push_back(a); }
  std::vector<std::uint8_t> Take() { return std::move(FData); }

private:
  std::vector<std::uint8_t> FData;
};

void EncodeRow8(const std::uint8_t* p, std::int32_t w, TRLEWriter& out) {
  std::int32_t x = 0;
  while (x < w) {
    std::int32_t remain = w - x;
    if (remain >= 3 && p[x + 1] == p[x]) {
      std::int32_t n = 2;
      while (x + n < w && p[x + n] == p[x] && n < 255) ++n;
      out.Put(std::uint8_t(n), p[x]);
      x += n;
    } else if (remain >= 3 && p[x + 1] == p[x + 2]) {
      out.Put(1, p[x]);
      x += 1;
    } else if (remain < 4) {
      out.Put(1, p[x]);
      if (remain == 2) out.Put(1, p[x + 1]);
      x += remain == 2 ? 2 : 1;
    } else {
      auto fourEqual = [&](std::int32_t at) {
        return w - at >= 4 && p[at] == p[at + 1] && p[at] == p[at + 2] && p[at] == p[at + 3];
      };
      std::int32_t n = 3;
      while (x + n < w && n < 255 && !fourEqual(x + n)) ++n;
      out.Put(0, std::uint8_t(n));
      for (std::int32_t i = 0; i < n; ++i) out.Byte(p[x + i]);
      if (n & 1) out.Byte(0);
      x += n;
    }
  }
}

void EncodeRow4(const std::uint8_t* row, std::int32_t w, TRLEWriter& out) {
  auto p = [row](std::int32_t x) { return std::uint8_t(ReadPixel(row, x, 4)); };
  auto pair = [&](std::int32_t x) { return std::uint8_t(p(x) << 4 | p(x + 1)); };
  std::int32_t x = 0;
  while (x < w) {
    std::int32_t remain = w - x;
    if (remain >= 4 && p(x + 2) == p(x)) {
      std::int32_t n = 2;
      while (x + n < w && p(x + n) == p(x + (n & 1)) && n < 255) ++n;
      out.Put(std::uint8_t(n), pair(x));
      x += n;
    } else if (remain >= 6 && p(x + 2) == p(x + 4) && p(x + 3) == p(x + 5)) {
      out.Put(2, pair(x));
      x += 2;
    } else if (remain < 4) {
      for (; w - x >= 2; x += 2) out.Put(2, pair(x));
      if (x < w) out.Put(1, std::uint8_t(p(x) << 4));
      x = w;
    } else {
      auto repeats = [&](std::int32_t at) { return w - at >= 4 && p(at) == p(at + 2) && p(at + 1) == p(at + 3); };
      std::int32_t n = 4;
      while (w - (x + n) >= 2 && n < 254 && !repeats(x + n)) n += 2;
      out.Put(0, std::uint8_t(n));
      for (std::int32_t i = 0; i < n; i += 2) out.Byte(pair(x + i));
      if ((n / 2) & 1) out.Byte(0);
      x += n;
    }
  }
}

template <typename EncodeRow>
std::vector<std::uint8_t> Encode(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                 std::int32_t widthBytes, EncodeRow encodeRow) {
  TRLEWriter out;
  for (std::int32_t y = 0; y < height; ++y) {
    encodeRow(rows + std::ptrdiff_t(y) * widthBytes, width, out);
    out.Put(0, 0);
  }
  out.Put(0, 1);
  return out.Take();
}

}  // namespace

std::vector<std::uint8_t> qk_detail::EncodeRLE8(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                                std::int32_t widthBytes) {
  return Encode(rows, width, height, widthBytes, EncodeRow8);
}

std::vector<std::uint8_t> qk_detail::EncodeRLE4(const std::uint8_t* rows, std::int32_t width, std::int32_t height,
                                                std::int32_t widthBytes) {
  return Encode(rows, width, height, widthBytes, EncodeRow4);
}

void qk_detail::DecodeRLE(const std::uint8_t* data, std::size_t size, int bitCount, std::uint8_t* rows,
                          std::int32_t width, std::int32_t height, std::int32_t widthBytes) {
  // Column and row can only grow; they are kept in 64 bits so that no run
  // or move of a hostile file wraps them.
  std::int64_t col = 0, row = 0;
  auto put = [&](std::uint8_t value) {
    if (col < width && row < height) {
      WritePixel(rows + std::ptrdiff_t(row) * widthBytes, std::int32_t(col), bitCount, value);
    }
    ++col;
  };
  std::size_t at = 0;
  while (at + 2 <= size && row < height) {
    std::uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(bitCount == 8 ? value : std::uint8_t((i & 1) ? value & 15 : value >> 4));
    } else if (value == 0) {
      col = 0;
      ++row;
    } else if (value == 1) {
      return;
    } else if (value == 2) {
      if (at + 2 > size) return;
      col += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      std::size_t bytes = bitCount == 8 ? value : (std::size_t(value) + 1) / 2;
      if (at + bytes > size) return;  // an absolute run past the data's end
      for (int i = 0; i < value; ++i) {
        put(bitCount == 8 ? data[at + i] : std::uint8_t((i & 1) ? data[at + i / 2] & 15 : data[at + i / 2] >> 4));
      }
      at += bytes;
    }
    at += at & 1;  // items start at even offsets
  }
}

// The shared image

namespace {

constexpr std::int32_t kHeaderSize = 40;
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
      if (!IsLayout(f, 0x7C00, 0x3E0, 0x1F) && !IsLayout(f, 0xF800, 0x7E0, 0x1F)) {
        throw EInvalidGraphicOperation(SInvalidDIBPixelFormat);
      }
      return;
    default:
      throw EInvalidGraphicOperation(SInvalidDIBBitCount, {bitCount});
  }
}

// Bytes per row and of all rows, in 64 bits: hostile sizes must not wrap.
std::int64_t RowBytes(std::int64_t width, std::int64_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidDIB); }

}  // namespace

TDIBSharedImage::TDIBSharedImage() { Reset(); }

TDIBSharedImage::~TDIBSharedImage() { FreeImage(); }

void TDIBSharedImage::FreeImage() {
  if (FDC && FOldHandle) SelectObject(FDC, FOldHandle);
  if (FHandle) DeleteObject(FHandle);
  FMemory.reset();
  if (PaletteManager) {
    SharedPaletteManager().ReleasePalette(FPalette);
  }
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
  Reset();
  CheckKind(bitCount, pixelFormat);
  std::int64_t widthBytes = RowBytes(width, bitCount);
  std::int64_t size = widthBytes * height;
  if (width < 0 || height < 0 || size > std::numeric_limits<std::int32_t>::max()) Invalid();
  FBitCount = bitCount;
  FHeight = height;
  FWidth = width;
  FWidthBytes = std::int32_t(widthBytes);
  FNextLine = -FWidthBytes;
  FSize = std::int32_t(size);
  FPixelFormat = pixelFormat;
  FPaletteCount = bitCount <= 8 ? 1 << bitCount : 0;

  bool bitFields = bitCount == 16 || bitCount == 32;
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
  FMemoryImage = memoryImage || FCompressed;

  if (compressed) return;  // the coder or the reader brings the data
  if (FMemoryImage) {
    FMemory.reset(new (std::nothrow) std::uint8_t[std::size_t(FSize)]());
    if (!FMemory && FSize) throw EOutOfMemory(SysConst::SOutOfMemory);
    FPBits = FMemory.get();
  } else {
    FDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    FHandle = CreateDIBSection(FDC, BitmapInfo(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!FHandle) throw EOutOfResources(SCannotMade, {"DIB"});
    FOldHandle = SelectObject(FDC, FHandle);
    FPBits = static_cast<std::uint8_t*>(bits);
  }
  FTopPBits = FPBits + std::ptrdiff_t(FHeight - 1) * FWidthBytes;
}

void TDIBSharedImage::AdoptRLE(std::vector<std::uint8_t> data) {
  FSize = std::int32_t(data.size());
  Header().biSizeImage = DWORD(FSize);
  FMemory.reset(new std::uint8_t[data.size() ? data.size() : 1]);
  std::memcpy(FMemory.get(), data.data(), data.size());
  FPBits = FMemory.get();
  FTopPBits = FPBits + std::ptrdiff_t(FHeight - 1) * FWidthBytes;
}

void TDIBSharedImage::Duplicate(TDIBSharedImage* source, bool memoryImage) {
  if (source->FSize == 0) {
    Reset();
    FMemoryImage = memoryImage;
    return;
  }
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, memoryImage,
           source->FCompressed);
  if (source->FCompressed) {
    AdoptRLE(std::vector<std::uint8_t>(source->FPBits, source->FPBits + source->FSize));
  } else {
    std::memcpy(FPBits, source->FPBits, std::size_t(FSize));
  }
}

void TDIBSharedImage::Compress(TDIBSharedImage* source) {
  if (source->FCompressed || (source->FBitCount != 4 && source->FBitCount != 8)) {
    Duplicate(source, source->FMemoryImage);
    return;
  }
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, true, true);
  auto encode = source->FBitCount == 8 ? qk_detail::EncodeRLE8 : qk_detail::EncodeRLE4;
  AdoptRLE(encode(source->FPBits, FWidth, FHeight, FWidthBytes));
}

void TDIBSharedImage::Decompress(TDIBSharedImage* source, bool memoryImage) {
  if (!source->FCompressed) {
    Duplicate(source, memoryImage);
    return;
  }
  NewImage(source->FWidth, source->FHeight, source->FBitCount, source->FPixelFormat, source->FColorTable, memoryImage,
           false);
  if (FSize) std::memset(FPBits, 0, std::size_t(FSize));
  qk_detail::DecodeRLE(source->FPBits, std::size_t(source->FSize), FBitCount, FPBits, FWidth, FHeight, FWidthBytes);
}

HPALETTE TDIBSharedImage::GetPalette() {
  if (FPaletteCount == 0) return nullptr;
  if (FChangePalette) {
    TPaletteManager& cache = SharedPaletteManager();
    cache.ReleasePalette(FPalette);
    FPalette = cache.AcquirePalette(FColorTable, FPaletteCount);
    FChangePalette = false;
  }
  return FPalette;
}

void TDIBSharedImage::SetColorTable(const TRGBQuads& table) {
  FColorTable = table;
  FChangePalette = true;
  if (FSize > 0 && FPaletteCount > 0) {
    if (FDC) SetDIBColorTable(FDC, 0, 256, FColorTable.data());
    std::memcpy(FBitmapInfo.data() + FColorTablePos, FColorTable.data(), std::size_t(FPaletteCount) * sizeof(RGBQUAD));
  }
}

void TDIBSharedImage::ReadData(TStream* stream, bool memoryImage) {
  DWORD headerSize = 0;
  std::int32_t got = stream->Read(&headerSize, 4);
  if (got == 0) {
    Reset();
    return;
  }
  if (got < 4) Invalid();
  BITMAPINFOHEADER header;
  bool core = headerSize == 12;
  if (core) {
    WORD fields[4];  // width, height, planes, bit count
    stream->ReadBuffer(fields, sizeof fields);
    header.biWidth = fields[0];
    header.biHeight = fields[1];
    header.biBitCount = fields[3];
  } else if (headerSize == kHeaderSize) {
    stream->ReadBuffer(reinterpret_cast<std::uint8_t*>(&header) + 4, kHeaderSize - 4);
  } else {
    Invalid();
  }
  const std::int32_t bitCount = header.biBitCount;
  const DWORD compression = header.biCompression;
  TDIBPixelFormat format = bitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  if (compression == BI_BITFIELDS) {
    DWORD masks[3];
    stream->ReadBuffer(masks, sizeof masks);
    format = MakeDIBPixelFormatMask(masks[0], masks[1], masks[2]);
  }

  std::int64_t colors = header.biClrUsed;
  if (colors == 0 && bitCount <= 8) colors = std::int64_t(1) << std::clamp(bitCount, 0, 8);
  colors = std::min<std::int64_t>(colors, 256);
  TRGBQuads table{};
  for (std::int64_t i = 0; i < colors; ++i) {
    if (core) {
      RGBTRIPLE triple;
      stream->ReadBuffer(&triple, sizeof triple);
      table[std::size_t(i)] = RGBQUAD{triple.rgbtBlue, triple.rgbtGreen, triple.rgbtRed, 0};
    } else {
      stream->ReadBuffer(&table[std::size_t(i)], sizeof(RGBQUAD));
    }
  }

  // Outside data is checked before anything is allocated for it.
  CheckKind(bitCount, format);
  bool rle = compression == BI_RLE8 || compression == BI_RLE4;
  if (compression > BI_BITFIELDS) Invalid();
  if ((compression == BI_RLE8 && bitCount != 8) || (compression == BI_RLE4 && bitCount != 4)) Invalid();
  const std::int64_t width = header.biWidth;
  const std::int64_t height = header.biHeight < 0 ? -std::int64_t(header.biHeight) : header.biHeight;
  if (width <= 0 || height <= 0) Invalid();
  const std::int64_t remaining = stream->Size() - stream->Position();
  const std::int64_t pixelBytes = rle ? std::int64_t(header.biSizeImage) : RowBytes(width, bitCount) * height;
  if (pixelBytes > remaining || RowBytes(width, bitCount) * height > std::numeric_limits<std::int32_t>::max()) {
    Invalid();
  }

  NewImage(std::int32_t(width), std::int32_t(height), bitCount, format, table, memoryImage, rle);
  if (rle) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(pixelBytes));
    stream->ReadBuffer(data.data(), std::int32_t(pixelBytes));
    AdoptRLE(std::move(data));
  } else if (header.biHeight < 0) {
    for (std::int32_t y = 0; y < FHeight; ++y) stream->ReadBuffer(FTopPBits + std::ptrdiff_t(y) * FNextLine, FWidthBytes);
  } else {
    stream->ReadBuffer(FPBits, FSize);
  }
}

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
  void Changing() override {
    FDIB->AllocHandle(false);
    inherited::Changing();
  }
  void CreateHandle() override {
    FDIB->AllocHandle(false);
    SetHandle(FDIB->FImage->DC());
  }

private:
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
  return image;
}

const std::uint8_t* RowOf(const TDIBSharedImage& image, std::int32_t y) {
  return image.TopPBits() + std::ptrdiff_t(y) * image.NextLine();
}

struct TRGB {
  std::uint8_t R, G, B;
};

// The colours of row y (from the top) of an uncompressed image: through the
// colour table up to 8 bits, the layout for 16 and 32 bits, the bytes for 24.
void ReadColors(const TDIBSharedImage& image, std::int32_t y, TRGB* out) {
  const std::uint8_t* row = RowOf(image, y);
  const std::int32_t width = image.Width(), bitCount = image.BitCount();
  if (bitCount <= 8) {
    for (std::int32_t x = 0; x < width; ++x) {
      const RGBQUAD& q = image.ColorTable()[ReadPixel(row, x, bitCount)];
      out[x] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
  } else if (bitCount == 24) {
    for (std::int32_t x = 0; x < width; ++x, row += 3) out[x] = {row[2], row[1], row[0]};
  } else {
    for (std::int32_t x = 0; x < width; ++x) {
      TRGB& c = out[x];
      pfGetRGB(image.PixelFormat(), ReadPixel(row, x, bitCount), c.R, c.G, c.B);
    }
  }
}

// Writes a colour into a 16-, 24- or 32-bit row.
void WriteColor(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, const TDIBPixelFormat& format,
                std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (bitCount == 24) {
    std::uint8_t* p = row + std::ptrdiff_t(x) * 3;
    p[0] = b;
    p[1] = g;
    p[2] = r;
  } else {
    WritePixel(row, x, bitCount, pfRGB(format, r, g, b));
  }
}

// An effect's result: up to 8 bits a grey (an index into the grey ramp),
// above that the colour.
void WriteEffectPixel(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, const TDIBPixelFormat& format,
                      std::uint32_t grey, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  switch (bitCount) {
    case 1:
      WritePixel(row, x, 1, grey > 127);
      break;
    case 4:
      WritePixel(row, x, 4, grey >> 4);
      break;
    case 8:
      row[x] = std::uint8_t(grey);
      break;
    default:
      WriteColor(row, x, bitCount, format, r, g, b);
      break;
  }
}

// A table whose index packs the channels red-green-blue with the given
// widths, each widened to 0..255: 1-2-1 for 16 colours, 3-3-2 for 256.
void FixedColorTable(TRGBQuads& table, int redBits, int greenBits, int blueBits) {
  const int count = 1 << (redBits + greenBits + blueBits);
  const int rMax = (1 << redBits) - 1, gMax = (1 << greenBits) - 1, bMax = (1 << blueBits) - 1;
  for (int i = 0; i < count; ++i) {
    table[std::size_t(i)] = RGBQuad(BYTE(((i >> (greenBits + blueBits)) & rMax) * 255 / rMax),
                                    BYTE(((i >> blueBits) & gMax) * 255 / gMax), BYTE((i & bMax) * 255 / bMax));
  }
}

// The grey ramp of the effects: all entries cleared, then 2^bitCount greys
// from black to white.
void GreyRamp(TRGBQuads& table, std::int32_t bitCount) {
  table.fill(RGBQUAD{});
  const int count = 1 << bitCount;
  for (int i = 0; i < count; ++i) {
    const BYTE g = BYTE(i * 255 / (count - 1));
    table[std::size_t(i)] = RGBQuad(g, g, g);
  }
}

}  // namespace

TDIB::TDIB() {
  FImage = EmptyDIBImage();
  FImage->Reference();
  FColorTable = FImage->ColorTable();
  FPixelFormat = FImage->PixelFormat();
}

TDIB::~TDIB() {
  if (FCanvas) FCanvas->SetHandle(nullptr);
  FImage->Release();
  Free(FCanvas);
}

void TDIB::SetImage(TDIBSharedImage* image) {
  if (image == FImage) return;
  // The canvas lets go of the old device context while it still exists.
  if (FCanvas) FCanvas->SetHandle(nullptr);
  FImage->Release();
  FImage = image;
  FImage->Reference();
  if (FCanvas) FCanvas->SetHandle(FImage->DC());
  FColorTable = FImage->ColorTable();
  FPixelFormat = FImage->PixelFormat();
}

void TDIB::AllocHandle(bool memoryImageOK) {
  const bool needed =
      FImage->RefCount() > 1 || FImage->Compressed() || (!memoryImageOK && FImage->MemoryImage());
  if (!needed) return;
  TDIBSharedImage* old = FImage;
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
  if (answer == int(sizeof(BITMAP))) {
    FPixelFormat = section.dsBm.bmBitsPixel == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  } else if (answer == int(sizeof(DIBSECTION))) {
    const int bits = section.dsBmih.biBitCount;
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
  if (FCanvas && FCanvas->HandleAllocated()) return FCanvas;
  if (FImage->MemoryImage()) AllocHandle(false);
  if (!FCanvas) FCanvas = New<qk_detail::TDIBCanvas>(this);
  FCanvas->SetHandle(FImage->DC());
  return FCanvas;
}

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
  old->Assign(this);
  SetSize(Width(), Height(), bitCount);
  if (FImage == old->FImage) return;
  old->Decompress();
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t oldBits = source.BitCount(), width = Width();
  if (bitCount > 8) {
    std::vector<TRGB> colors(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < Height(); ++y) {
      ReadColors(source, y, colors.data());
      std::uint8_t* row = ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x) {
        WriteColor(row, x, bitCount, FPixelFormat, colors[x].R, colors[x].G, colors[x].B);
      }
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
    for (std::int32_t y = 0; y < Height(); ++y) {
      const std::uint8_t* from = RowOf(source, y);
      std::uint8_t* row = ScanLine(y);
      for (std::int32_t x = 0; x < width; ++x) WritePixel(row, x, bitCount, ReadPixel(from, x, oldBits));
    }
  }
}

void TDIB::SetNowPixelFormat(const TDIBPixelFormat& value) {
  if (NowPixelFormat() == value) return;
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

void TDIB::SetPalette(HPALETTE value) {
  TPaletteEntries entries{};
  GetPaletteEntries(value, 0, 256, entries.data());
  DeleteObject(value);
  PaletteEntriesToRGBQuads(entries, FColorTable);
  UpdatePalette();
}

void TDIB::UpdatePalette() {
  if (std::memcmp(FColorTable.data(), FImage->ColorTable().data(), sizeof FColorTable) == 0) return;
  const TRGBQuads edited = FColorTable;
  AllocHandle(true);  // takes the image's own table into FColorTable
  FColorTable = edited;
  FImage->SetColorTable(FColorTable);
  SetPaletteModified(true);
}

std::uint8_t* TDIB::PBits() {
  AllocHandle(true);
  return const_cast<std::uint8_t*>(PBitsReadOnly());
}

std::uint8_t* TDIB::TopPBits() {
  AllocHandle(true);
  return const_cast<std::uint8_t*>(TopPBitsReadOnly());
}

const std::uint8_t* TDIB::PBitsReadOnly() {
  if (!FImage->MemoryImage()) GdiFlush();
  return FImage->PBits();
}

const std::uint8_t* TDIB::TopPBitsReadOnly() {
  if (!FImage->MemoryImage()) GdiFlush();
  return FImage->TopPBits();
}

std::uint8_t* TDIB::ScanLine(std::int32_t y) {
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
  return ReadPixel(ScanLineReadOnly(y), x, BitCount());
}

void TDIB::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
  if (x < 0 || x >= Width() || y < 0 || y >= Height()) return;
  WritePixel(ScanLine(y), x, BitCount(), value);
}

void TDIB::Compress() {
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
  TFinally restore([&] {
    SetStretchBltMode(dc, oldMode);
    if (withPalette && oldPalette) SelectPalette(dc, oldPalette, TRUE);
  });
  GdiFlush();
  const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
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
    if (void* memory = GlobalLock(block)) SetPointer(memory, std::int64_t(GlobalSize(block)));
  }
  std::int32_t Write(const void*, std::int32_t) override { return 0; }

protected:
  ~TGlobalMemoryStream() override {
    if (Memory()) GlobalUnlock(FBlock);
  }

private:
  HGLOBAL FBlock;
};

}  // namespace

void TDIB::LoadFromStream(TStream* stream) {
  std::uint8_t header[kFileHeaderSize];
  const std::int32_t got = stream->Read(header, kFileHeaderSize);
  if (got == 0) return;
  WORD signature;
  std::memcpy(&signature, header, 2);
  if (got < kFileHeaderSize || signature != kFileSignature) throw EInvalidGraphic(SInvalidDIB);
  ReadData(stream);
}

void TDIB::SaveToStream(TStream* stream) {
  if (GetEmpty()) return;
  const DWORD dataOffset = DWORD(kFileHeaderSize + BitmapInfoSize());
  const DWORD fileSize = dataOffset + BitmapInfo()->bmiHeader.biSizeImage;
  std::uint8_t header[kFileHeaderSize] = {};
  std::memcpy(header, &kFileSignature, 2);
  std::memcpy(header + 2, &fileSize, 4);
  std::memcpy(header + 10, &dataOffset, 4);
  stream->WriteBuffer(header, kFileHeaderSize);
  WriteData(stream);
}

void TDIB::ReadData(TStream* stream) {
  const bool memoryImage = FImage->MemoryImage();
  SetImage(MakeImage([&](TDIBSharedImage& image) { image.ReadData(stream, memoryImage); }));
}

void TDIB::WriteData(TStream* stream) {
  if (GetEmpty()) return;
  if (!FImage->MemoryImage()) GdiFlush();
  stream->WriteBuffer(BitmapInfo(), BitmapInfoSize());
  stream->WriteBuffer(FImage->PBits(), std::int32_t(BitmapInfo()->bmiHeader.biSizeImage));
}

void TDIB::DefineProperties(TFiler* filer) {
  inherited::DefineProperties(filer);
  filer->DefineBinaryProperty("DIB", Method<&TDIB::ReadDIBFile>(this), TStreamProc(), false);
}

void TDIB::SaveToClipboardFormat(WORD& format, HGLOBAL& data, HPALETTE& palette) {
  TOwned<TMemoryStream> packed = NewOwned<TMemoryStream>();
  WriteData(packed.get());
  format = CF_DIB;
  palette = nullptr;
  data = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(packed->Size()));
  if (!data) throw EOutOfMemory(SysConst::SOutOfMemory);
  if (packed->Size()) {
    std::memcpy(GlobalLock(data), packed->Memory(), std::size_t(packed->Size()));
    GlobalUnlock(data);
  }
}

void TDIB::LoadFromClipboardFormat(WORD, HGLOBAL data, HPALETTE) {
  TOwned<TGlobalMemoryStream> stream = NewOwned<TGlobalMemoryStream>(data);
  ReadData(stream.get());
}

// Progress of the effects

void TDIB::StartProgress(std::string_view name) {
  FProgressName = name;
  FProgressOld = 0;
  FProgressOldTime = GetTickCount();
  FProgressY = 0;
  FProgressOldY = 0;
  Progress(this, psStarting, 0, false, Rect(0, 0, Width(), Height()), FProgressName);
}

void TDIB::UpdateProgress(std::int32_t y) {
  const DWORD now = GetTickCount();
  const bool redraw = now - FProgressOldTime > 200 && FProgressY - FProgressOldY > 32 &&
                      (FProgressY < Height() / 3 || FProgressOldY != 0);
  const std::int32_t percent = std::int32_t(std::int64_t(y) * 100 / Height());
  if (percent != FProgressOld || redraw) {
    Progress(this, psRunning, BYTE(percent), redraw, Rect(0, FProgressOldY, Width(), FProgressY), FProgressName);
    if (redraw) {
      FProgressOldY = FProgressY;
      FProgressOldTime = now;
    }
    FProgressOld = percent;
  }
  ++FProgressY;
}

void TDIB::EndProgress() {
  Progress(this, psEnding, 100, true, Rect(0, FProgressOldY, Width(), Height()), FProgressName);
}

// Effects

void TDIB::NewGreyImage(std::int32_t bitCount) {
  SetSize(Width(), Height(), bitCount);
  if (bitCount <= 8) {
    GreyRamp(FColorTable, bitCount);
    UpdatePalette();
  }
}

void TDIB::Blur(std::int32_t bitCount, std::int32_t radius) {
  if (GetEmpty() || radius == 0) return;
  const std::int64_t r = radius < 0 ? -std::int64_t(radius) : radius;
  StartProgress("Blur");
  TFinally end([&] { EndProgress(); });
  TOwned<TDIB> old = NewOwned<TDIB>();
  old->Assign(this);
  old->Decompress();
  NewGreyImage(bitCount);
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t width = Width(), height = Height();

  // Column sums over the source rows within r of the current row; 64 bits,
  // since a large radius over bright pixels passes 32 bits.
  struct TSum {
    std::int64_t R = 0, G = 0, B = 0, N = 0;
  };
  std::vector<TSum> columns(static_cast<std::size_t>(width));
  std::vector<TRGB> colors(static_cast<std::size_t>(width));
  auto addRow = [&](std::int64_t y, int sign) {
    ReadColors(source, std::int32_t(y), colors.data());
    for (std::int32_t x = 0; x < width; ++x) {
      columns[x].R += sign * colors[x].R;
      columns[x].G += sign * colors[x].G;
      columns[x].B += sign * colors[x].B;
      columns[x].N += sign;
    }
  };
  for (std::int64_t y = 0; y <= std::min<std::int64_t>(r, height - 1); ++y) addRow(y, 1);

  const TDIBPixelFormat& format = FPixelFormat;
  for (std::int32_t y = 0; y < height; ++y) {
    if (y > 0) {
      if (y - r - 1 >= 0) addRow(y - r - 1, -1);
      if (y + r < height) addRow(y + r, 1);
    }
    TSum window;
    for (std::int64_t x = 0; x <= std::min<std::int64_t>(r, width - 1); ++x) {
      window.R += columns[x].R;
      window.G += columns[x].G;
      window.B += columns[x].B;
      window.N += columns[x].N;
    }
    std::uint8_t* row = ScanLine(y);
    for (std::int32_t x = 0; x < width; ++x) {
      if (x > 0) {
        if (x - r - 1 >= 0) {
          const TSum& out = columns[std::size_t(x - r - 1)];
          window.R -= out.R;
          window.G -= out.G;
          window.B -= out.B;
          window.N -= out.N;
        }
        if (x + r < width) {
          const TSum& in = columns[std::size_t(x + r)];
          window.R += in.R;
          window.G += in.G;
          window.B += in.B;
          window.N += in.N;
        }
      }
      const std::uint8_t red = std::uint8_t(window.R / window.N), green = std::uint8_t(window.G / window.N),
                         blue = std::uint8_t(window.B / window.N);
      const std::uint32_t grey = std::uint32_t((window.R + window.G + window.B) / window.N / 3);
      WriteEffectPixel(row, x, bitCount, format, grey, red, green, blue);
    }
    UpdateProgress(y);
  }
}

void TDIB::Greyscale(std::int32_t bitCount) {
  if (GetEmpty()) return;
  TOwned<TDIB> old = NewOwned<TDIB>();
  old->Assign(this);
  old->Decompress();
  NewGreyImage(bitCount);
  std::uint32_t redWeight[256], greenWeight[256], blueWeight[256];
  for (int i = 0; i < 256; ++i) {
    redWeight[i] = std::uint32_t(Trunc(i * 0.3588));
    greenWeight[i] = std::uint32_t(Trunc(i * 0.402));
    blueWeight[i] = std::uint32_t(Trunc(i * 0.2392));
  }
  StartProgress("Greyscale");
  TFinally end([&] { EndProgress(); });
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t width = Width();
  std::vector<TRGB> colors(static_cast<std::size_t>(width));
  for (std::int32_t y = 0; y < Height(); ++y) {
    ReadColors(source, y, colors.data());
    std::uint8_t* row = ScanLine(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t grey = redWeight[colors[x].R] + greenWeight[colors[x].G] + blueWeight[colors[x].B];
      WriteEffectPixel(row, x, bitCount, FPixelFormat, grey, BYTE(grey), BYTE(grey), BYTE(grey));
    }
    UpdateProgress(y);
  }
}

void TDIB::Mirror(bool mirrorX, bool mirrorY) {
  if (GetEmpty() || (!mirrorX && !mirrorY)) return;
  StartProgress("Mirror");
  TFinally end([&] { EndProgress(); });
  MirrorRows(mirrorX, mirrorY);
}

void TDIB::MirrorRows(bool mirrorX, bool mirrorY) {
  const std::int32_t width = Width(), height = Height(), bitCount = BitCount();
  const std::int32_t pixelBytes = bitCount / 8;  // 0 below a byte
  // Exchanges pixels 0 .. count - 1 of row a with pixels width - 1 down of
  // row b (rows from the top): whole bytes from 8 bits up, values below.
  auto exchange = [&](std::int32_t a, std::int32_t b, std::int32_t count) {
    std::uint8_t* rowA = ScanLine(a);
    std::uint8_t* rowB = ScanLine(b);
    for (std::int32_t x = 0, x2 = width - 1; x < count; ++x, --x2) {
      if (pixelBytes == 0) {
        const std::uint32_t p = ReadPixel(rowA, x, bitCount);
        WritePixel(rowA, x, bitCount, ReadPixel(rowB, x2, bitCount));
        WritePixel(rowB, x2, bitCount, p);
      } else {
        std::uint8_t* p = rowA + std::ptrdiff_t(x) * pixelBytes;
        std::swap_ranges(p, p + pixelBytes, rowB + std::ptrdiff_t(x2) * pixelBytes);
      }
    }
  };
  if (!mirrorX) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(WidthBytes()));
    for (std::int32_t y = 0; y < height / 2; ++y) {
      std::uint8_t* top = ScanLine(y);
      std::uint8_t* bottom = ScanLine(height - 1 - y);
      std::memcpy(buffer.data(), top, buffer.size());
      std::memcpy(top, bottom, buffer.size());
      std::memcpy(bottom, buffer.data(), buffer.size());
      UpdateProgress(y * 2);
    }
  } else if (!mirrorY) {
    for (std::int32_t y = 0; y < height; ++y) {
      exchange(y, y, width / 2);
      UpdateProgress(y);
    }
  } else {
    for (std::int32_t y = 0; y < height / 2; ++y) {
      exchange(y, height - 1 - y, width);
      UpdateProgress(y * 2);
    }
    if (height & 1) exchange(height / 2, height / 2, width / 2);
  }
}

void TDIB::Negative() {
  if (GetEmpty()) return;
  if (BitCount() <= 8) {
    for (RGBQUAD& q : FColorTable) {
      q.rgbRed = BYTE(255 - q.rgbRed);
      q.rgbGreen = BYTE(255 - q.rgbGreen);
      q.rgbBlue = BYTE(255 - q.rgbBlue);
    }
    UpdatePalette();
  } else {
    std::uint8_t* p = PBits();
    for (std::int32_t i = 0; i < Size(); ++i) p[i] = std::uint8_t(~p[i]);
  }
}

// The bitmap component

TCustomQKDIB::TCustomQKDIB(TComponent* owner) : inherited(owner), FDIB(NewOwned<TDIB>()) {}

TCustomQKDIB::~TCustomQKDIB() = default;

const TPublished& TQKDIB::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKDIB::DIB, &TQKDIB::SetDIB>("DIB"),
  };
  static constexpr TPublished published{properties};
  return published;
}

// The paint box

TCustomQKPaintBox::TCustomQKPaintBox(TComponent* owner) : inherited(owner), FDIB(NewOwned<TDIB>()) {
  SetControlStyle(ControlStyle() + TControlStyle{csReplicatable});
  SetBounds(Left(), Top(), 105, 105);
}

TCustomQKPaintBox::~TCustomQKPaintBox() = default;

namespace {
template <class T>
void Change(TControl* control, T& field, T value) {
  if (field == value) return;
  field = value;
  control->Invalidate();
}
}  // namespace

void TCustomQKPaintBox::SetAutoStretch(bool value) { Change(this, FAutoStretch, value); }
void TCustomQKPaintBox::SetCenter(bool value) { Change(this, FCenter, value); }
void TCustomQKPaintBox::SetKeepAspect(bool value) { Change(this, FKeepAspect, value); }
void TCustomQKPaintBox::SetStretch(bool value) { Change(this, FStretch, value); }
void TCustomQKPaintBox::SetViewWidth(std::int32_t value) { Change(this, FViewWidth, std::max(value, 0)); }
void TCustomQKPaintBox::SetViewHeight(std::int32_t value) { Change(this, FViewHeight, std::max(value, 0)); }

void TCustomQKPaintBox::SetDIB(TDIB* value) {
  if (value == FDIB.get()) return;
  FDIB->Assign(value);
  Invalidate();
}

TRect TCustomQKPaintBox::PictureRect() {
  if (FDIB->Empty()) return Rect(0, 0, 0, 0);
  const std::int32_t cw = ClientWidth(), ch = ClientHeight();
  const std::int32_t dw = FDIB->Width(), dh = FDIB->Height();
  // The size that fits w x h into the client: single-precision ratios, the
  // smaller one, and the sizes rounded halves to even.
  auto fit = [&](std::int32_t w, std::int32_t h) {
    const float f = std::min(float(cw) / float(w), float(ch) / float(h));
    return TSize{std::int32_t(Round(double(w) * double(f))), std::int32_t(Round(double(h) * double(f)))};
  };
  TSize size{dw, dh};
  if (FViewWidth > 0 || FViewHeight > 0) {
    const std::int32_t w = FViewWidth > 0 ? FViewWidth : dw, h = FViewHeight > 0 ? FViewHeight : dh;
    size = FAutoStretch && (w > cw || h > ch) ? fit(w, h) : TSize{w, h};
  } else if (FAutoStretch) {
    if (cw < dw || ch < dh) size = fit(dw, dh);
  } else if (FStretch) {
    size = FKeepAspect ? fit(dw, dh) : TSize{cw, ch};
  }
  const std::int32_t x = FCenter ? (cw - size.cx) / 2 : 0, y = FCenter ? (ch - size.cy) / 2 : 0;
  return Bounds(x, y, size.cx, size.cy);
}

void TCustomQKPaintBox::Paint() {
  inherited::Paint();
  if (ComponentState().Contains(csDesigning)) {
    Canvas()->Pen()->SetStyle(psDash);
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->Rectangle(0, 0, Width(), Height());
  }
  if (FDIB->Empty()) return;
  const TRect r = PictureRect();
  if (r.Right - r.Left == FDIB->Width() && r.Bottom - r.Top == FDIB->Height()) {
    Canvas()->Draw(r.Left, r.Top, FDIB.get());
  } else {
    Canvas()->StretchDraw(r, FDIB.get());
  }
}

const TPublished& TQKPaintBox::Published() noexcept {
  static constexpr TPropInfo properties[] = {
      Prop<&TQKPaintBox::Align, &TQKPaintBox::SetAlign>("Align").Default(alNone),
      Prop<&TQKPaintBox::AutoStretch, &TQKPaintBox::SetAutoStretch>("AutoStretch"),
      Prop<&TQKPaintBox::Center, &TQKPaintBox::SetCenter>("Center"),
      Prop<&TQKPaintBox::DIB, &TQKPaintBox::SetDIB>("DIB"),
      Prop<&TQKPaintBox::Enabled, &TQKPaintBox::SetEnabled>("Enabled").Default(true),
      Prop<&TQKPaintBox::KeepAspect, &TQKPaintBox::SetKeepAspect>("KeepAspect"),
      Prop<&TQKPaintBox::Stretch, &TQKPaintBox::SetStretch>("Stretch"),
      Prop<&TQKPaintBox::ViewHeight, &TQKPaintBox::SetViewHeight>("ViewHeight"),
      Prop<&TQKPaintBox::ViewWidth, &TQKPaintBox::SetViewWidth>("ViewWidth"),
      Prop<&TQKPaintBox::Visible, &TQKPaintBox::SetVisible>("Visible").Default(true),
      Prop<&TQKPaintBox::OnClick, &TQKPaintBox::SetOnClick>("OnClick"),
      Prop<&TQKPaintBox::OnDblClick, &TQKPaintBox::SetOnDblClick>("OnDblClick"),
      Prop<&TQKPaintBox::OnMouseDown, &TQKPaintBox::SetOnMouseDown>("OnMouseDown"),
      Prop<&TQKPaintBox::OnMouseMove, &TQKPaintBox::SetOnMouseMove>("OnMouseMove"),
      Prop<&TQKPaintBox::OnMouseUp, &TQKPaintBox::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}
