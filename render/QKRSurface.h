#pragma once
// Surface records: how the software renderer sees any pixel buffer. A record
// says where the rows are, how far apart, how many bits a pixel has and where
// each channel sits in them. It owns nothing; callers keep it on their stack
// and fill it with the makers or by locking a DirectDraw surface.
//
//   TQKR_Surface dest;
//   if (qkrDDSurfaceLock(surface, dest)) {
//     std::uint8_t* row = qkrScanLine(dest, 10);
//     ...
//     qkrDDSurfaceUnLock(surface, dest);
//   }

#include <cstddef>
#include <cstdint>

#include "platform/directx/ddraw/DDraw.h"

enum TQKR_ColorType : std::uint8_t {
  QKR_COLORTYPE_INDEXED = 0,
  QKR_COLORTYPE_RGB = 1,
};

// A channel's 8-bit value is (pixel AND Mask) >> RightShift << LeftShift;
// low bits freed by the left shift stay zero (5 bits reach at most 248).
// The index channel of an indexed surface has LeftShift 0 and is not scaled.
struct TQKR_Channel {
  std::uint32_t Mask;
  std::uint32_t BitCount;
  std::uint32_t RightShift;
  std::uint32_t LeftShift;
};

// Red, green, blue and a fourth byte the renderer does not read.
struct TQKR_PaletteEntry {
  std::uint8_t Red, Green, Blue, Reserved;
};

// A plain record: `TQKR_Surface s{};` is a cleared one. The two layouts share
// storage, so channel k (red, green, blue, alpha) of an RGB record lies where
// the k-th channel of an indexed one would; blue and alpha overlay Palette.
struct TQKR_Surface {
  TQKR_ColorType ColorType;
  std::int32_t Width, Height;
  // The highest set bit of the size (0 for 0 and 1), the largest power of
  // two not above it, and that less 1 for tiled addressing.
  std::uint32_t WidthLog2, HeightLog2;
  std::uint32_t WidthPow2, HeightPow2;
  std::uint32_t WidthMask, HeightMask;
  std::int32_t BitCount;
  std::uint8_t* Bits;   // the first byte of row 0, the top row as seen
  std::int32_t Pitch;   // bytes from a row to the one below; negative for bottom-up memory
  std::uint32_t PitchLog2;  // the highest set bit of |Pitch| (0 when none)
  union {
    struct {
      TQKR_Channel IndexChannel;
      TQKR_Channel IndexAlphaChannel;
      TQKR_PaletteEntry Palette[256];
    };
    struct {
      TQKR_Channel RedChannel;
      TQKR_Channel GreenChannel;
      TQKR_Channel BlueChannel;
      TQKR_Channel AlphaChannel;
    };
  };
};

static_assert(sizeof(TQKR_Channel) == 16 && sizeof(TQKR_PaletteEntry) == 4);
static_assert(offsetof(TQKR_Surface, RedChannel) == offsetof(TQKR_Surface, IndexChannel) &&
              offsetof(TQKR_Surface, GreenChannel) == offsetof(TQKR_Surface, IndexAlphaChannel) &&
              offsetof(TQKR_Surface, BlueChannel) == offsetof(TQKR_Surface, Palette));

// Clear the whole record (palette included) and describe the buffer. The
// makers check nothing: sizes, bit counts and addresses are kept as given.
void qkrMakeIndexedSurface(TQKR_Surface& surface, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                           void* bits, std::int32_t pitch, std::uint32_t indexMask, std::uint32_t alphaMask) noexcept;
void qkrMakeRGBSurface(TQKR_Surface& surface, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                       void* bits, std::int32_t pitch, std::uint32_t redMask, std::uint32_t greenMask,
                       std::uint32_t blueMask, std::uint32_t alphaMask) noexcept;

// Both indexed with equal index and index-alpha masks, or both RGB with four
// equal channel masks: pixels copy unchanged from one to the other. The bit
// count is not compared.
bool qkrSameSurfaceFormat(const TQKR_Surface& a, const TQKR_Surface& b) noexcept;

// Locks the whole surface (waiting while it is busy) and describes the locked
// memory: palette-indexed formats as indexed with no alpha, every other as
// RGB from its masks with no alpha. `desc` keeps what Lock put there (the
// colour keys). A failed Lock returns false and leaves `record` unchanged.
bool qkrDDSurfaceLock2(IDirectDrawSurface* surface, DDSURFACEDESC& desc, TQKR_Surface& record) noexcept;
bool qkrDDSurfaceLock(IDirectDrawSurface* surface, TQKR_Surface& record) noexcept;
// qkrDDSurfaceLock2 into a record kept from the surface's last lock, which
// nothing else writes: when the locked surface has the layout the record
// describes (sizes, pitch, bit count, masks), only its pixel address is
// taken anew, and the record is as qkrDDSurfaceLock2 would make it.
bool qkrDDSurfaceLockKept(IDirectDrawSurface* surface, DDSURFACEDESC& desc, TQKR_Surface& record) noexcept;
// Unlocks what the record's lock locked; the result is ignored.
void qkrDDSurfaceUnLock(IDirectDrawSurface* surface, const TQKR_Surface& record) noexcept;

// The address of row y: Bits + y * Pitch, without a range check.
inline std::uint8_t* qkrScanLine(const TQKR_Surface& surface, std::int32_t y) noexcept {
  return surface.Bits + std::ptrdiff_t(y) * surface.Pitch;
}
