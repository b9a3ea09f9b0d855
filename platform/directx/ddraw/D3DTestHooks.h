#pragma once
// Test hooks of the Direct3D part of the DirectDraw stand-in.
//
// Tests reach them through GetProcAddress on the loaded DDraw.dll, as the
// DirectDraw hooks (DDrawTestHooks.h). They describe the 3D part of each
// display driver and its devices; live objects and failure injection are
// the COM base's: InjectFailure("IDirect3D::CreateDevice", result, times)
// makes CreateDevice of every IDirect3D version fail `times` times (a large
// count: always).

#include "platform/directx/com/ComObject.h"
#include "platform/directx/ddraw/D3D.h"
#include "platform/win32/Modules.h"

// The drivers by index: the primary display driver, the secondary one.
inline constexpr DWORD kQkD3DPrimaryDriver = 0;
inline constexpr DWORD kQkD3DSecondaryDriver = 1;

// A display driver's 3D part.
struct TQkD3DTestDriver {
  BOOL Has3D = TRUE;  // DDCAPS_3D and hardware devices
  DWORD VideoMemory = 0;  // bytes of video memory; 0: the DirectDraw setting's
  DWORD SurfaceCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP | DDSCAPS_3DDEVICE;  // into ddsCaps
};

// One device of a driver, as EnumDevices reports it and CreateDevice makes it.
struct TQkD3DTestDevice {
  GUID Guid;
  BOOL Hardware = FALSE;  // its description is the hardware one (the 7 form: D3DDEVCAPS_HWRASTERIZATION)
  D3DCOLORMODEL ColorModel = D3DCOLOR_RGB;
  DWORD RenderBitDepths = 0;   // DDBD_ flags
  DWORD ZBufferBitDepths = 0;  // DDBD_ flags
  // Line and triangle caps alike (D3DPRIMCAPS).
  DWORD MiscCaps = 0, RasterCaps = 0, ZCmpCaps = 0, SrcBlendCaps = 0, DestBlendCaps = 0, AlphaCmpCaps = 0;
  DWORD ShadeCaps = 0, TextureCaps = 0, TextureFilterCaps = 0, TextureBlendCaps = 0, TextureAddressCaps = 0;
  DWORD DevCaps = 0;  // the 7 form's dwDevCaps; the DirectX 6 form's without D3DDEVCAPS_HWRASTERIZATION
  DWORD MinTextureWidth = 1, MinTextureHeight = 1, MaxTextureWidth = 2048, MaxTextureHeight = 2048;
  // The texture formats EnumTextureFormats offers, in this order; a count
  // of 0 offers the default list (D3DDefaultTextureFormats).
  static constexpr DWORD kMaxTextureFormats = 16;
  DWORD TextureFormatCount = 0;
  DDPIXELFORMAT TextureFormats[kMaxTextureFormats];
};

extern "C" {
// The 3D part of driver `driver` (kQkD3DPrimaryDriver or kQkD3DSecondaryDriver); nil: the default.
using TQkD3DTestSetDriver = void (*)(DWORD driver, const TQkD3DTestDriver* description);
// The devices of driver `driver` in enumeration order, instead of the
// default hardware, RGB emulation and reference devices.
using TQkD3DTestSetDevices = void (*)(DWORD driver, const TQkD3DTestDevice* devices, DWORD count);
// Every driver and device description at its default.
using TQkD3DTestReset = void (*)();
}

class TD3DTestHooks {
public:
  explicit TD3DTestHooks(HMODULE ddraw)
      : FSetDriver(GetProcAddressAs<TQkD3DTestSetDriver>(ddraw, "QkD3DTestSetDriver")),
        FSetDevices(GetProcAddressAs<TQkD3DTestSetDevices>(ddraw, "QkD3DTestSetDevices")),
        FReset(GetProcAddressAs<TQkD3DTestReset>(ddraw, "QkD3DTestReset")) {}

  bool Found() const noexcept { return FSetDriver && FSetDevices && FReset; }
  void SetDriver(DWORD driver, const TQkD3DTestDriver& description) const { FSetDriver(driver, &description); }
  void SetDevices(DWORD driver, const TQkD3DTestDevice* devices, DWORD count) const {
    FSetDevices(driver, devices, count);
  }
  // The descriptions at their defaults and no injected failures.
  void Reset() const {
    FReset();
    ClearInjectedFailures();
  }

private:
  TQkD3DTestSetDriver FSetDriver;
  TQkD3DTestSetDevices FSetDevices;
  TQkD3DTestReset FReset;
};
