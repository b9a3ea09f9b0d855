// The graphics interface's DIB transfer (StretchDIBits, SetDIBitsToDevice)
// into a memory device context's DIB section, RLE included.
//
// The interface cannot know the size of the caller's memory, so the target
// hands it memory consistent with the header, as a correct caller would:
// a fixed information area (a header longer than the area is skipped), RLE
// bits of exactly biSizeImage bytes, and plain bits padded up to the rows
// the call reads (skipped past kMaxPlainBits), sized from the header as the
// bitmap codec reads it. Each buffer is a heap block
// of its exact size, so that a read past it is reported.

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "fuzz/GdiDIBInput.h"
#include "fuzz/Harness.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/WinGDI.h"

namespace {

constexpr std::int64_t kMaxPlainBits = qk_fuzz::kMaxImageBytes;
constexpr int kTargetWidth = 37, kTargetHeight = 23;

// A memory DC with a bottom-up DIB section of the bit count selected, grey
// colours for 8 bits or less, and a palette for DIB_PAL_COLORS.
class TTarget {
public:
  explicit TTarget(int bitCount) {
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    BITMAPINFOHEADER header;
    header.biWidth = kTargetWidth;
    header.biHeight = kTargetHeight;
    header.biBitCount = WORD(bitCount);
    std::memcpy(info.data(), &header, sizeof header);
    for (int i = 0; i < 256; ++i) {
      const int step = bitCount < 8 ? 255 / ((1 << bitCount) - 1) : 1;
      const BYTE grey = BYTE(std::min(255, i * step));
      const RGBQUAD colour{grey, grey, grey, 0};
      std::memcpy(info.data() + sizeof header + i * sizeof colour, &colour, sizeof colour);
    }
    FDC = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    FBitmap = CreateDIBSection(FDC, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits,
                               nullptr, 0);
    FOldBitmap = SelectObject(FDC, FBitmap);
    FOldPalette = SelectPalette(FDC, Palette(), FALSE);
  }
  ~TTarget() {
    SelectPalette(FDC, FOldPalette, FALSE);
    SelectObject(FDC, FOldBitmap);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  HDC DC() const noexcept { return FDC; }

private:
  // Sixteen colours, shared by every target for the process.
  static HPALETTE Palette() {
    static HPALETTE palette = [] {
      std::vector<std::uint8_t> block(sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY));
      LOGPALETTE header;
      header.palNumEntries = 16;
      std::memcpy(block.data(), &header, offsetof(LOGPALETTE, palPalEntry));
      for (int i = 0; i < 16; ++i) {
        const PALETTEENTRY entry{BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 8), 0};
        std::memcpy(block.data() + offsetof(LOGPALETTE, palPalEntry) + i * sizeof entry, &entry, sizeof entry);
      }
      return CreatePalette(reinterpret_cast<const LOGPALETTE*>(block.data()));
    }();
    return palette;
  }

  HDC FDC = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
  HPALETTE FOldPalette = nullptr;
};

std::unique_ptr<std::uint8_t[]> Block(const std::uint8_t* data, std::size_t available, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]());
  if (available) std::memcpy(block.get(), data, std::min(available, size));
  return block;
}

// Rows of the image the call reads from plain bits.
std::int64_t RowsRead(const qk_fuzz::TGdiCall& call, std::int64_t height) {
  if (!(call.Flags & qk_fuzz::kCallToDevice)) return height;
  if (call.StartScan >= height || call.ScanLines == 0) return 0;
  return std::min<std::int64_t>(call.ScanLines, height - call.StartScan);
}

// The bytes of bits a correct caller hands in with this header: RLE data
// as given (its size goes into biSizeImage), plain rows padded up to the
// rows the call reads; -1 to skip the input. A header the codec refuses is
// refused by the transfer too, so its bits go as given.
std::int64_t BitsFor(const qk_fuzz::TGdiCall& call, std::uint8_t* info, std::size_t given) {
  if (GetLE<std::uint32_t>(info) > qk_fuzz::kLargestInfoHeader) return -1;
  // biSizeImage of an information header (a core header has none)
  if (GetLE<std::uint32_t>(info) >= sizeof(BITMAPINFOHEADER)) {
    const std::uint32_t compression = GetLE<std::uint32_t>(info + offsetof(BITMAPINFOHEADER, biCompression));
    if (compression == BI_RLE8 || compression == BI_RLE4) {
      PutLE<std::uint32_t>(info + offsetof(BITMAPINFOHEADER, biSizeImage), std::uint32_t(given));
    }
  }
  qk_bitmap::TDIBHeader header;
  try {
    if (!qk_bitmap::ReadDIBHeader(qk_bitmap::MemoryReader(info, qk_fuzz::kInfoBytes), header)) {
      return std::int64_t(given);
    }
  } catch (const std::out_of_range&) {
    return std::int64_t(given);
  }
  if (header.RLE()) return header.ImageBytes() > qk_fuzz::kMaxImageBytes ? -1 : std::int64_t(given);
  const std::int64_t rows = RowsRead(call, header.Height);
  if (rows > 0 && header.RowBytes() > kMaxPlainBits / rows) return -1;
  return std::max(std::int64_t(given), header.RowBytes() * rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qk_fuzz::StartUp();
  const qk_fuzz::TGdiCall call = qk_fuzz::TGdiCall::Parse(data, size);
  const std::size_t infoAt = std::min(size, qk_fuzz::kCallBytes);
  const std::size_t bitsAt = std::min(size, infoAt + qk_fuzz::kInfoBytes);
  std::unique_ptr<std::uint8_t[]> info = Block(data + infoAt, bitsAt - infoAt, qk_fuzz::kInfoBytes);
  const std::size_t given = size - bitsAt;
  const std::int64_t bitsSize = BitsFor(call, info.get(), given);
  if (bitsSize < 0) return -1;
  std::unique_ptr<std::uint8_t[]> bits = Block(data + bitsAt, given, std::size_t(bitsSize));

  TTarget target(call.TargetBitCount());
  const auto* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(info.get());
  const UINT usage = (call.Flags & qk_fuzz::kCallPalColors) ? DIB_PAL_COLORS : DIB_RGB_COLORS;
  if (call.Flags & qk_fuzz::kCallToDevice) {
    SetDIBitsToDevice(target.DC(), call.X, call.Y, DWORD(std::uint16_t(call.Width)), DWORD(std::uint16_t(call.Height)),
                      call.SX, call.SY, call.StartScan, call.ScanLines, bits.get(), bitmapInfo, usage);
  } else {
    StretchDIBits(target.DC(), call.X, call.Y, call.Width, call.Height, call.SX, call.SY, call.SW, call.SH, bits.get(),
                  bitmapInfo, usage, DWORD(call.Rop) << 16);
  }
  return 0;
}
