#pragma once
// What the tests of Direct3D on a display control share: the display
// control's fixture with the Direct3D stand-in's hooks, which describe the
// drivers' devices and go back to their defaults around every test, and the
// texture formats by name.

#include <optional>

#include "display/tests/QKDrawFixture.h"
#include "platform/directx/ddraw/D3DTestHooks.h"

inline DDPIXELFORMAT Palettised(DWORD flag, DWORD bits) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB | flag;
  format.dwRGBBitCount = bits;
  return format;
}
inline DDPIXELFORMAT Rgb(DWORD bits, DWORD red, DWORD green, DWORD blue, DWORD alpha = 0) {
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
  format.dwRGBBitCount = bits;
  format.dwRBitMask = red, format.dwGBitMask = green, format.dwBBitMask = blue, format.dwRGBAlphaBitMask = alpha;
  return format;
}
inline const DDPIXELFORMAT kPal8 = Palettised(DDPF_PALETTEINDEXED8, 8);
inline const DDPIXELFORMAT kPal4 = Palettised(DDPF_PALETTEINDEXED4, 4);
inline const DDPIXELFORMAT kPal2 = Palettised(DDPF_PALETTEINDEXED2, 2);
inline const DDPIXELFORMAT kPal1 = Palettised(DDPF_PALETTEINDEXED1, 1);
inline const DDPIXELFORMAT k555 = Rgb(16, 0x7C00, 0x03E0, 0x001F);
inline const DDPIXELFORMAT k565 = Rgb(16, 0xF800, 0x07E0, 0x001F);
inline const DDPIXELFORMAT k1555 = Rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
inline const DDPIXELFORMAT k4444 = Rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
inline const DDPIXELFORMAT k888 = Rgb(32, 0xFF0000, 0xFF00, 0xFF);  // in 32 bits
inline const DDPIXELFORMAT k8888 = Rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
inline const DDPIXELFORMAT k888Packed = Rgb(24, 0xFF0000, 0xFF00, 0xFF);

class Direct3DFixture : public QKDrawFixture {
protected:
  void SetUp() override {
    QKDrawFixture::SetUp();
    if (HasFatalFailure()) return;
    D3DHooks.emplace(LoadLibraryA("DDraw.dll"));
    ASSERT_TRUE(D3DHooks->Found());
    D3DHooks->Reset();
  }
  void TearDown() override {
    if (D3DHooks) D3DHooks->Reset();
    QKDrawFixture::TearDown();
  }

  std::optional<TD3DTestHooks> D3DHooks;
};
