#include "foundation/DIB.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/QKConsts.h"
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

void Finalization() {
  if (EmptyImage) EmptyImage->Release();
  EmptyImage = nullptr;
  FreeAndNil(PaletteManager);
}

constexpr const TUnit* kUses[] = {&QKConstsUnit};
}  // namespace

constinit const TUnit DIBUnit{"DIB", nullptr, Finalization, kUses};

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

std::uint8_t Nibble(const std::uint8_t* row, std::int32_t x) {
  std::uint8_t b = row[x / 2];
  return (x & 1) ? std::uint8_t(b & 15) : std::uint8_t(b >> 4);
}

void EncodeRow4(const std::uint8_t* row, std::int32_t w, TRLEWriter& out) {
  auto p = [row](std::int32_t x) { return Nibble(row, x); };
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
      std::uint8_t* line = rows + std::ptrdiff_t(row) * widthBytes;
      if (bitCount == 8) {
        line[col] = value;
      } else {
        std::uint8_t& b = line[col / 2];
        b = (col & 1) ? std::uint8_t((b & 0xF0) | (value & 15)) : std::uint8_t((b & 0x0F) | (value << 4));
      }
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
