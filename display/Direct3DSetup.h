#pragma once
// Direct3D for a display: choosing the DirectDraw driver with the best
// hardware 3D device, and setting up Direct3D (with a z-buffer and, in the
// DirectX 6 form, retained mode) on a finished render surface.
//
//   TDirect3DFlags wanted{d3dHardware, d3dZBuffer};
//   TDirect3DObjects objects;                  // the caller holds them
//   TDirectDrawSurface* zbuffer = nullptr;
//   Init3DDirectX6(backSurface, zbuffer, objects, wanted);   // now what was obtained
//
// Failures raise EQKDrawError after everything the set-up made is released.

#include <cstdint>

#include "display/DirectDrawSurface.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/d3drm/D3DRM.h"
#include "platform/directx/ddraw/D3D.h"
#include "platform/rtl/Sets.h"

// What a caller wants of the set-up, and what the set-up obtained (select
// and bit count are never returned).
QK_ENUM(TDirect3DFlag, d3dSelectDriver, d3dBitCountMayChange, d3dHardware, d3dRetainedMode, d3dZBuffer);
using TDirect3DFlags = TSet<TDirect3DFlag>;

// The DDBD_ flag of a bit count; 0 for counts without one.
DWORD BitCountToDDBD(std::int32_t bitCount) noexcept;

// With d3dSelectDriver: the DirectDraw driver whose hardware 3D device
// renders at `bitCount` (any of 16, 24, 32 with d3dBitCountMayChange) and
// has the most video memory and capabilities; `driver` then points into
// `storage` (nil for the primary display driver). Without it: the device
// of `driver`'s own driver. With d3dBitCountMayChange the bit count becomes
// one the device renders at. Nothing found: both stay as they were.
void SelectDriver3D(TDirect3DFlags flags, std::int32_t& bitCount, const GUID*& driver, GUID& storage);

// The DirectX 6 objects of a display, held by the caller.
struct TDirect3DObjects {
  TComPtr<IDirect3D> D3D;
  TComPtr<IDirect3D2> D3D2;
  TComPtr<IDirect3D3> D3D3;
  TComPtr<IDirect3DDevice> D3DDevice;
  TComPtr<IDirect3DDevice2> D3DDevice2;
  TComPtr<IDirect3DDevice3> D3DDevice3;
  TComPtr<IDirect3DRM> D3DRM;
  TComPtr<IDirect3DRM2> D3DRM2;
  TComPtr<IDirect3DRM3> D3DRM3;
  TComPtr<IDirect3DRMDevice> D3DRMDevice;
  TComPtr<IDirect3DRMDevice2> D3DRMDevice2;
  TComPtr<IDirect3DRMDevice3> D3DRMDevice3;
  TComPtr<IDirect3DRMFrame> Scene;
  TComPtr<IDirect3DRMFrame> Camera;
  TComPtr<IDirect3DRMViewport> Viewport;
};

// Direct3D on the render surface (made with DDSCAPS_3DDEVICE): a device of
// the surface's bit count, hardware when wanted and possible, a z-buffer
// when wanted, and with d3dRetainedMode the retained-mode device, a scene
// with its camera and a viewport over the whole surface. `flags` comes in
// as wanted and goes out as obtained. The retained-mode object, the scene
// and the camera are kept when they exist (a set-up on a remade surface).
void Init3DDirectX6(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TDirect3DObjects& objects,
                    TDirect3DFlags& flags);
// The same with the DirectX 7 interfaces; no retained mode.
void Init3DDirectX7(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, TComPtr<IDirect3D7>& d3d7,
                    TDirect3DFlags& flags, TComPtr<IDirect3DDevice7>& device7);

// A z-buffer of the first depth of 16, 24 and 32 bits that the device's
// DDBD_ flags offer, attached to the render surface, in video memory for a
// hardware device; false when the device offers none or it cannot be made
// or attached. The old z-buffer goes first.
bool MakeZBuffer(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer, DWORD zbufferBitDepths, bool hardware);
// Detaches the z-buffer from the render surface and frees it.
void FreeZBuffer(TDirectDrawSurface* surface, TDirectDrawSurface*& zbuffer);
