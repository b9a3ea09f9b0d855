#pragma once
// The input of the DIB transfer target, shared with the seed maker:
//
//   the call (kCallBytes): flags, raster operation, x, y, width, height,
//       sx, sy, sw, sh as signed 16 bits, startScan, scanLines as 16 bits
//   the bitmap information area (kInfoBytes): a header of up to the
//       largest known size, 12 bytes of masks, 256 colours
//   the bits: the rest
//
// Everything is little-endian; an input cut short counts as zeros.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/ByteOrder.h"

namespace qk_fuzz {

inline constexpr std::size_t kLargestInfoHeader = 124;
inline constexpr std::size_t kInfoBytes = kLargestInfoHeader + 12 + 256 * 4;
inline constexpr std::size_t kCallBytes = 22;

// Flags of the call.
inline constexpr std::uint8_t kCallToDevice = 1;     // SetDIBitsToDevice, else StretchDIBits
inline constexpr std::uint8_t kCallPalColors = 2;    // DIB_PAL_COLORS, else DIB_RGB_COLORS
inline constexpr int kCallTargetShift = 2;           // the destination's bit count: index into kTargetBitCounts
inline constexpr int kTargetBitCounts[] = {32, 24, 16, 8, 4, 1};

struct TGdiCall {
  std::uint8_t Flags = 0;
  std::uint8_t Rop = 0xCC;  // the raster operation's code: SRCCOPY
  std::int16_t X = 0, Y = 0, Width = 0, Height = 0;
  std::int16_t SX = 0, SY = 0, SW = 0, SH = 0;
  std::uint16_t StartScan = 0, ScanLines = 0;

  int TargetBitCount() const noexcept {
    return kTargetBitCounts[(Flags >> kCallTargetShift) % std::size(kTargetBitCounts)];
  }

  static TGdiCall Parse(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[kCallBytes] = {};
    for (std::size_t i = 0; i < kCallBytes && i < size; ++i) bytes[i] = data[i];
    TGdiCall call;
    call.Flags = bytes[0];
    call.Rop = bytes[1];
    std::int16_t* fields[] = {&call.X, &call.Y, &call.Width, &call.Height, &call.SX, &call.SY, &call.SW, &call.SH};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = GetLE<std::int16_t>(bytes + 2 + 2 * i);
    call.StartScan = GetLE<std::uint16_t>(bytes + 18);
    call.ScanLines = GetLE<std::uint16_t>(bytes + 20);
    return call;
  }

  void AppendTo(std::vector<std::uint8_t>& out) const {
    std::uint8_t bytes[kCallBytes];
    bytes[0] = Flags;
    bytes[1] = Rop;
    const std::int16_t fields[] = {X, Y, Width, Height, SX, SY, SW, SH};
    for (std::size_t i = 0; i < std::size(fields); ++i) PutLE<std::int16_t>(bytes + 2 + 2 * i, fields[i]);
    PutLE<std::uint16_t>(bytes + 18, StartScan);
    PutLE<std::uint16_t>(bytes + 20, ScanLines);
    out.insert(out.end(), bytes, bytes + kCallBytes);
  }
};

}  // namespace qk_fuzz
