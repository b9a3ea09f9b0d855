#include "render/QKRSurface.h"

#include <bit>
#include <cstring>

namespace {

// The index of the highest set bit, 0 when none is set.
std::uint32_t HighBit(std::uint32_t value) { return value ? std::uint32_t(std::bit_width(value)) - 1 : 0; }

// The lowest set bit among bits 0 to 30; 31 when none of them is set.
std::uint32_t LowBit(std::uint32_t mask) {
  const std::uint32_t low = mask & 0x7FFFFFFFu;
  return low ? std::uint32_t(std::countr_zero(low)) : 31;
}

// The bits set in a mask: a run of them found from its ends, as channel
// masks are, without the library call a portable popcount makes.
std::uint32_t BitCount(std::uint32_t mask) {
  if (!mask) return 0;
  const std::uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0 ? std::uint32_t(std::bit_width(run)) : std::uint32_t(std::popcount(mask));
}

// An index is read unscaled; any other channel is shifted so that its top
// bit lands on bit 7 of the 8-bit value.
TQKR_Channel MakeChannel(std::uint32_t mask, bool index) {
  TQKR_Channel channel{mask, BitCount(mask), LowBit(mask), 0};
  if (index) return channel;
  const std::int32_t s = std::int32_t(channel.RightShift + channel.BitCount) - 8;
  channel.RightShift = s < 0 ? 0 : std::uint32_t(s);
  channel.LeftShift = s < 0 ? std::uint32_t(-s) : 0;
  return channel;
}

void Describe(TQKR_Surface& surface, TQKR_ColorType colorType, std::int32_t width, std::int32_t height,
              std::int32_t bitCount, void* bits, std::int32_t pitch) {
  std::memset(&surface, 0, sizeof surface);
  surface.ColorType = colorType;
  surface.Width = width;
  surface.Height = height;
  surface.WidthLog2 = HighBit(std::uint32_t(width));
  surface.HeightLog2 = HighBit(std::uint32_t(height));
  surface.WidthPow2 = 1u << surface.WidthLog2;
  surface.HeightPow2 = 1u << surface.HeightLog2;
  surface.WidthMask = surface.WidthPow2 - 1;
  surface.HeightMask = surface.HeightPow2 - 1;
  surface.BitCount = bitCount;
  surface.Bits = static_cast<std::uint8_t*>(bits);
  surface.Pitch = pitch;
  // Negated as unsigned, so the most negative pitch has a magnitude too.
  surface.PitchLog2 = HighBit(pitch < 0 ? 0u - std::uint32_t(pitch) : std::uint32_t(pitch));
}

// 2 to the power bitCount, less 1: every bit of a pixel that is all index.
std::uint32_t AllBits(std::uint32_t bitCount) { return bitCount >= 32 ? ~0u : (1u << bitCount) - 1; }

constexpr DWORD kPaletteIndexed =
    DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;

}  // namespace

void qkrMakeIndexedSurface(TQKR_Surface& surface, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                           void* bits, std::int32_t pitch, std::uint32_t indexMask, std::uint32_t alphaMask) noexcept {
  Describe(surface, QKR_COLORTYPE_INDEXED, width, height, bitCount, bits, pitch);
  surface.IndexChannel = MakeChannel(indexMask, true);
  surface.IndexAlphaChannel = MakeChannel(alphaMask, false);
}

void qkrMakeRGBSurface(TQKR_Surface& surface, std::int32_t width, std::int32_t height, std::int32_t bitCount,
                       void* bits, std::int32_t pitch, std::uint32_t redMask, std::uint32_t greenMask,
                       std::uint32_t blueMask, std::uint32_t alphaMask) noexcept {
  Describe(surface, QKR_COLORTYPE_RGB, width, height, bitCount, bits, pitch);
  surface.RedChannel = MakeChannel(redMask, false);
  surface.GreenChannel = MakeChannel(greenMask, false);
  surface.BlueChannel = MakeChannel(blueMask, false);
  surface.AlphaChannel = MakeChannel(alphaMask, false);
}

bool qkrSameSurfaceFormat(const TQKR_Surface& a, const TQKR_Surface& b) noexcept {
  if (a.ColorType != b.ColorType) return false;
  if (a.ColorType == QKR_COLORTYPE_INDEXED) {
    return a.IndexChannel.Mask == b.IndexChannel.Mask && a.IndexAlphaChannel.Mask == b.IndexAlphaChannel.Mask;
  }
  return a.RedChannel.Mask == b.RedChannel.Mask && a.GreenChannel.Mask == b.GreenChannel.Mask &&
         a.BlueChannel.Mask == b.BlueChannel.Mask && a.AlphaChannel.Mask == b.AlphaChannel.Mask;
}

namespace {

// The record of a locked surface, as its lock describes it.
void DescribeLocked(const DDSURFACEDESC& desc, TQKR_Surface& record) {
  const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
  const std::int32_t width = std::int32_t(desc.dwWidth), height = std::int32_t(desc.dwHeight);
  const std::int32_t bitCount = std::int32_t(format.dwRGBBitCount);
  if (format.dwFlags & kPaletteIndexed) {
    qkrMakeIndexedSurface(record, width, height, bitCount, desc.lpSurface, desc.lPitch,
                          AllBits(format.dwRGBBitCount), 0);
  } else {
    // Alpha stays empty whatever alpha mask the surface has.
    qkrMakeRGBSurface(record, width, height, bitCount, desc.lpSurface, desc.lPitch, format.dwRBitMask,
                      format.dwGBitMask, format.dwBBitMask, 0);
  }
}

// Whether DescribeLocked would give the record its every field but Bits
// (a record it never described has no power-of-two width).
bool DescribesLayout(const TQKR_Surface& record, const DDSURFACEDESC& desc) {
  const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
  if (record.WidthPow2 == 0 || record.Width != std::int32_t(desc.dwWidth) ||
      record.Height != std::int32_t(desc.dwHeight) || record.Pitch != desc.lPitch ||
      record.BitCount != std::int32_t(format.dwRGBBitCount))
    return false;
  if (format.dwFlags & kPaletteIndexed)
    return record.ColorType == QKR_COLORTYPE_INDEXED && record.IndexChannel.Mask == AllBits(format.dwRGBBitCount) &&
           record.IndexAlphaChannel.Mask == 0;
  return record.ColorType == QKR_COLORTYPE_RGB && record.RedChannel.Mask == format.dwRBitMask &&
         record.GreenChannel.Mask == format.dwGBitMask && record.BlueChannel.Mask == format.dwBBitMask &&
         record.AlphaChannel.Mask == 0;
}

}  // namespace

bool qkrDDSurfaceLock2(IDirectDrawSurface* surface, DDSURFACEDESC& desc, TQKR_Surface& record) noexcept {
  desc.dwSize = sizeof(DDSURFACEDESC);
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
  DescribeLocked(desc, record);
  return true;
}

bool qkrDDSurfaceLockKept(IDirectDrawSurface* surface, DDSURFACEDESC& desc, TQKR_Surface& record) noexcept {
  desc.dwSize = sizeof(DDSURFACEDESC);
  if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
  if (DescribesLayout(record, desc))
    record.Bits = static_cast<std::uint8_t*>(desc.lpSurface);
  else
    DescribeLocked(desc, record);
  return true;
}

bool qkrDDSurfaceLock(IDirectDrawSurface* surface, TQKR_Surface& record) noexcept {
  DDSURFACEDESC desc{};
  return qkrDDSurfaceLock2(surface, desc, record);
}

void qkrDDSurfaceUnLock(IDirectDrawSurface* surface, const TQKR_Surface& record) noexcept {
  surface->Unlock(record.Bits);
}
