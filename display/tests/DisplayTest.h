#pragma once
// What the display tests share: the fixture and an exception's message.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/QKDraws.h"
#include "platform/directx/ddraw/DDrawTestHooks.h"
#include "platform/host/Host.h"
#include "platform/rtl/tests/MessageOf.h"
#include "platform/win32/Clock.h"

// Every test starts the display unit on the headless host and ends with no
// DirectDraw object alive.
class DisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
    FUnits.emplace(std::initializer_list<const TUnit*>{&QKDrawsUnit});
    FHooks.emplace(LoadLibraryA("DDraw.dll"));
    ASSERT_TRUE(FHooks->Found());
    FHooks->Reset();
  }
  void TearDown() override {
    FHooks->Reset();
    FUnits.reset();  // frees the driver list, then the libraries
    EXPECT_TRUE(ComLiveObjects().empty());
  }

  std::optional<TUnitScope> FUnits;
  std::optional<TDDrawTestHooks> FHooks;
};

// An off-screen surface of that size and pixel format.
inline DDSURFACEDESC OffscreenDesc(int width, int height, DWORD formatFlags, DWORD bitCount, DWORD red = 0,
                                   DWORD green = 0, DWORD blue = 0) {
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.ddpfPixelFormat.dwFlags = formatFlags;
  desc.ddpfPixelFormat.dwRGBBitCount = bitCount;
  desc.ddpfPixelFormat.dwRBitMask = red;
  desc.ddpfPixelFormat.dwGBitMask = green;
  desc.ddpfPixelFormat.dwBBitMask = blue;
  return desc;
}


// Every pixel of a 32-bit surface, row by row; none when it cannot be locked.
inline std::vector<std::uint32_t> PixelsOf(TDirectDrawSurface* surface) {
  std::vector<std::uint32_t> pixels;
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return pixels;
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::ptrdiff_t(y) * desc.lPitch);
    pixels.insert(pixels.end(), row, row + desc.dwWidth);
  }
  surface->UnLock();
  return pixels;
}
