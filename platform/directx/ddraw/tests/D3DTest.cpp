// Direct3D in DDraw.dll: the drivers' 3D caps and devices (default and as
// the hooks describe them), z-buffers and mipmaps, devices on render
// targets, viewports, textures, and triangles drawn into the target.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/directx/ddraw/D3D.h"
#include "platform/directx/ddraw/D3DTestHooks.h"
#include "platform/directx/ddraw/tests/DDrawTestFixture.h"
#include "platform/directx/ddraw/tests/DDrawTestObjects.h"

namespace {

struct TSeenDevice {
  GUID Guid;
  std::string Name;
  D3DDEVICEDESC Hardware, Emulation;
};

HRESULT CollectDevice(GUID* guid, char*, char* name, D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation,
                      void* context) {
  static_cast<std::vector<TSeenDevice>*>(context)->push_back({*guid, name, *hardware, *emulation});
  return D3DENUMRET_OK;
}

HRESULT CollectDevice7(char*, char*, D3DDEVICEDESC7* desc, void* context) {
  static_cast<std::vector<D3DDEVICEDESC7>*>(context)->push_back(*desc);
  return D3DENUMRET_OK;
}

HRESULT CollectFormat(DDPIXELFORMAT* format, void* context) {
  static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*format);
  return D3DENUMRET_OK;
}

// A transformed and lit vertex at (x, y) of depth z.
D3DTLVERTEX Vertex(float x, float y, float z, D3DCOLOR color, float u = 0, float v = 0) {
  D3DTLVERTEX vertex;
  vertex.sx = x, vertex.sy = y, vertex.sz = z, vertex.rhw = 1;
  vertex.color = color;
  vertex.tu = u, vertex.tv = v;
  return vertex;
}

constexpr DWORD k3DCaps = DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP | DDSCAPS_3DDEVICE;

}  // namespace

class Direct3D : public TDDrawTest, public TDDrawTestObjects {
protected:
  void SetUp() override {
    TDDrawTest::SetUp();
    D3DHooks.emplace(Library);
    ASSERT_TRUE(D3DHooks->Found());
    D3DHooks->Reset();
    CreateDDraw(Library);
    ASSERT_EQ(DDraw7->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&D3D7)), DD_OK);
    Held(D3D7);
  }
  void TearDown() override {
    ReleaseDDraw();
    D3DHooks->Reset();
    TDDrawTest::TearDown();
  }

  IDirect3D3* Direct3D3() {
    IDirect3D3* d3d = nullptr;
    EXPECT_EQ(DDraw7->QueryInterface(IID_IDirect3D3, reinterpret_cast<void**>(&d3d)), DD_OK);
    return Held(d3d);
  }
  std::vector<TSeenDevice> Devices() {
    std::vector<TSeenDevice> seen;
    EXPECT_EQ(Direct3D3()->EnumDevices(CollectDevice, &seen), D3D_OK);
    return seen;
  }
  IDirectDrawSurface7* MakeSized(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps) {
    DDSURFACEDESC2 desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = width, desc.dwHeight = height;
    desc.ddpfPixelFormat = format;
    desc.ddsCaps.dwCaps = caps;
    return Make(desc);
  }
  static DDPIXELFORMAT Rgb32() {
    DDPIXELFORMAT format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    return format;
  }
  // A 32-bit render target in system memory, or in video memory for the hardware device.
  IDirectDrawSurface7* MakeTarget(DWORD width, DWORD height, DWORD memory = DDSCAPS_SYSTEMMEMORY) {
    return MakeSized(width, height, Rgb32(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | memory);
  }
  IDirectDrawSurface7* MakeZBuffer(DWORD width, DWORD height, DWORD bits) {
    DDPIXELFORMAT format;
    format.dwFlags = DDPF_ZBUFFER;
    format.dwZBufferBitDepth = bits;
    return MakeSized(width, height, format, DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY);
  }
  IDirectDrawSurface7* MakeTexture(DWORD width, DWORD height, DWORD memory) {
    return MakeSized(width, height, Rgb32(), DDSCAPS_TEXTURE | memory);
  }
  IDirect3DDevice7* MakeDevice7(IDirectDrawSurface7* target, REFCLSID guid = IID_IDirect3DRGBDevice) {
    IDirect3DDevice7* device = nullptr;
    EXPECT_EQ(D3D7->CreateDevice(guid, target, &device), D3D_OK);
    if (device) {
      EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
    }
    return Held(device);
  }
  static DWORD Pixel(IDirectDrawSurface7* surface, int x, int y) {
    DDSURFACEDESC2 desc;
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
    DWORD value;
    std::memcpy(&value, static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * 4, 4);
    surface->Unlock(nullptr);
    return value & 0xFFFFFF;
  }
  // A DirectX 6 device on `target`, drawing through a viewport over all of it.
  IDirect3DDevice3* MakeDevice3(IDirectDrawSurface7* target) {
    IDirectDrawSurface4* target4 = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&target4)), DD_OK);
    Held(target4);
    IDirect3DDevice3* device = nullptr;
    EXPECT_EQ(Direct3D3()->CreateDevice(IID_IDirect3DRGBDevice, target4, &device, nullptr), D3D_OK);
    if (!Held(device)) return nullptr;
    EXPECT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
    IDirect3DViewport3* viewport = nullptr;
    EXPECT_EQ(Direct3D3()->CreateViewport(&viewport, nullptr), D3D_OK);
    Held(viewport);
    EXPECT_EQ(device->AddViewport(viewport), D3D_OK);
    DDSURFACEDESC2 desc;
    EXPECT_EQ(target->GetSurfaceDesc(&desc), DD_OK);
    D3DVIEWPORT2 data;
    data.dwWidth = desc.dwWidth, data.dwHeight = desc.dwHeight;
    data.dvMaxZ = 1;
    EXPECT_EQ(viewport->SetViewport2(&data), D3D_OK);
    EXPECT_EQ(device->SetCurrentViewport(viewport), D3D_OK);
    return device;
  }
  IDirect3DTexture2* TextureOf(IDirectDrawSurface7* surface) {
    IDirect3DTexture2* texture = nullptr;
    EXPECT_EQ(surface->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&texture)), DD_OK);
    return Held(texture);
  }
  // Draws one triangle list inside a scene.
  template <class Device>
  static void DrawList(Device* device, std::vector<D3DTLVERTEX> vertices, HRESULT expected = D3D_OK) {
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, vertices.data(), DWORD(vertices.size()), 0),
              expected);
    EXPECT_EQ(device->EndScene(), D3D_OK);
  }
  // Two triangles over the rectangle, the whole texture on them.
  static std::vector<D3DTLVERTEX> Quad(float right, float bottom, float z = 0, D3DCOLOR color = 0xFFFFFFFF) {
    return {Vertex(0, 0, z, color, 0, 0),         Vertex(right, 0, z, color, 1, 0),
            Vertex(0, bottom, z, color, 0, 1),    Vertex(right, 0, z, color, 1, 0),
            Vertex(right, bottom, z, color, 1, 1), Vertex(0, bottom, z, color, 0, 1)};
  }
  static void Fill(IDirectDrawSurface7* surface, DWORD color, const RECT* rect = nullptr) {
    DDBLTFX fx;
    fx.dwFillColor = color;
    ASSERT_EQ(surface->Blt(const_cast<RECT*>(rect), nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  }

  std::optional<TD3DTestHooks> D3DHooks;
  IDirect3D7* D3D7 = nullptr;
};

// The drivers' caps and their devices.

TEST_F(Direct3D, TheDriverReports3DAndItsSurfaceCaps) {
  DDCAPS driver, emulation;
  ASSERT_EQ(DDraw7->GetCaps(&driver, &emulation), DD_OK);
  EXPECT_TRUE(driver.dwCaps & DDCAPS_3D);
  EXPECT_EQ(driver.ddsCaps.dwCaps & k3DCaps, k3DCaps);
  EXPECT_TRUE(emulation.dwCaps & DDCAPS_3D);

  TQkD3DTestDriver flat;
  flat.Has3D = FALSE;
  flat.VideoMemory = 4u << 20;
  flat.SurfaceCaps = DDSCAPS_TEXTURE;
  D3DHooks->SetDriver(kQkD3DPrimaryDriver, flat);
  ReleaseDDraw();
  CreateDDraw(Library);
  ASSERT_EQ(DDraw7->GetCaps(&driver, nullptr), DD_OK);
  EXPECT_FALSE(driver.dwCaps & DDCAPS_3D);
  EXPECT_EQ(driver.ddsCaps.dwCaps & k3DCaps, DWORD(DDSCAPS_TEXTURE));
  EXPECT_EQ(driver.dwVidMemTotal, 4u << 20);
  // Without 3D the driver offers its software devices alone.
  std::vector<TSeenDevice> seen = Devices();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Guid, IID_IDirect3DRGBDevice);
  EXPECT_EQ(seen[1].Guid, IID_IDirect3DRefDevice);
}

TEST_F(Direct3D, EnumDevicesGivesTheHardwareRgbAndReferenceDevices) {
  std::vector<TSeenDevice> seen = Devices();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Guid, IID_IDirect3DHALDevice);
  EXPECT_EQ(seen[1].Guid, IID_IDirect3DRGBDevice);
  EXPECT_EQ(seen[2].Guid, IID_IDirect3DRefDevice);
  // The hardware device is described by its hardware part, the others by emulation.
  EXPECT_EQ(seen[0].Hardware.dcmColorModel, D3DCOLOR_RGB);
  EXPECT_EQ(seen[0].Emulation.dcmColorModel, 0u);
  for (int i : {1, 2}) {
    EXPECT_EQ(seen[i].Hardware.dcmColorModel, 0u);
    EXPECT_EQ(seen[i].Emulation.dcmColorModel, D3DCOLOR_RGB);
  }
  EXPECT_EQ(seen[0].Hardware.dwSize, sizeof(D3DDEVICEDESC));
  EXPECT_EQ(seen[0].Hardware.dwDeviceRenderBitDepth, DWORD(DDBD_16 | DDBD_24 | DDBD_32));
  EXPECT_EQ(seen[1].Emulation.dwDeviceRenderBitDepth, DWORD(DDBD_8 | DDBD_16 | DDBD_24 | DDBD_32));
  EXPECT_EQ(seen[1].Emulation.dwDeviceZBufferBitDepth, DWORD(DDBD_16));
  EXPECT_TRUE(seen[1].Emulation.dpcTriCaps.dwRasterCaps & D3DPRASTERCAPS_ZTEST);
  // Colour keys and the nearest mip level, point sampled; textures of any size.
  for (int i : {1, 2}) {
    const D3DPRIMCAPS& tri = seen[i].Emulation.dpcTriCaps;
    EXPECT_EQ(tri.dwTextureCaps & (D3DPTEXTURECAPS_TRANSPARENCY | D3DPTEXTURECAPS_POW2),
              D3DPTEXTURECAPS_TRANSPARENCY);
    const DWORD filters = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_MIPNEAREST | D3DPTFILTERCAPS_MINFPOINT |
                          D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    EXPECT_EQ(tri.dwTextureFilterCaps, filters);
  }

  // The DirectX 7 form: one description each, the hardware one rasterising in hardware.
  std::vector<D3DDEVICEDESC7> seven;
  ASSERT_EQ(D3D7->EnumDevices(CollectDevice7, &seven), D3D_OK);
  ASSERT_EQ(seven.size(), 3u);
  EXPECT_EQ(seven[0].deviceGUID, IID_IDirect3DHALDevice);
  EXPECT_TRUE(seven[0].dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  EXPECT_FALSE(seven[1].dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);
  EXPECT_EQ(seven[2].deviceGUID, IID_IDirect3DRefDevice);
}

TEST_F(Direct3D, TheHooksDescribeEachDriversDevices) {
  TQkD3DTestDevice device;
  device.Guid = IID_IDirect3DHALDevice;
  device.Hardware = TRUE;
  device.RenderBitDepths = DDBD_16;
  device.ZBufferBitDepths = DDBD_24;
  device.MiscCaps = 0x1, device.RasterCaps = 0x2, device.SrcBlendCaps = 0x4, device.DestBlendCaps = 0x8;
  device.AlphaCmpCaps = 0x10, device.ShadeCaps = 0x20, device.TextureCaps = 0x40, device.TextureFilterCaps = 0x80;
  device.TextureBlendCaps = 0x100, device.TextureAddressCaps = 0x200, device.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
  device.MaxTextureWidth = 256;
  D3DHooks->SetDevices(kQkD3DPrimaryDriver, &device, 1);

  std::vector<TSeenDevice> seen = Devices();
  ASSERT_EQ(seen.size(), 1u);
  const D3DPRIMCAPS& caps = seen[0].Hardware.dpcLineCaps;
  EXPECT_EQ(caps.dwMiscCaps, 0x1u);
  EXPECT_EQ(caps.dwRasterCaps, 0x2u);
  EXPECT_EQ(caps.dwSrcBlendCaps, 0x4u);
  EXPECT_EQ(caps.dwDestBlendCaps, 0x8u);
  EXPECT_EQ(caps.dwAlphaCmpCaps, 0x10u);
  EXPECT_EQ(caps.dwShadeCaps, 0x20u);
  EXPECT_EQ(caps.dwTextureCaps, 0x40u);
  EXPECT_EQ(caps.dwTextureFilterCaps, 0x80u);
  EXPECT_EQ(caps.dwTextureBlendCaps, 0x100u);
  EXPECT_EQ(caps.dwTextureAddressCaps, 0x200u);
  EXPECT_EQ(seen[0].Hardware.dwDeviceRenderBitDepth, DWORD(DDBD_16));
  EXPECT_EQ(seen[0].Hardware.dwMaxTextureWidth, 256u);
  EXPECT_FALSE(seen[0].Hardware.dwDevCaps & D3DDEVCAPS_HWRASTERIZATION);  // a DirectX 7 cap

  std::vector<DDPIXELFORMAT> formats;
  ASSERT_EQ(Direct3D3()->EnumZBufferFormats(IID_IDirect3DHALDevice, CollectFormat, &formats), D3D_OK);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].dwFlags, DWORD(DDPF_ZBUFFER));
  EXPECT_EQ(formats[0].dwZBufferBitDepth, 24u);
  EXPECT_EQ(Direct3D3()->EnumZBufferFormats(IID_IDirect3DRGBDevice, CollectFormat, &formats), DDERR_INVALIDPARAMS);

  // The secondary driver keeps the default devices.
  Hooks->SetSecondaryDriver(true);
  ReleaseDDraw();
  GUID secondary{0x5B6C1E40, 0x8F2A, 0x4D3B, {0x9E, 0x71, 0x0A, 0x4C, 0x2D, 0x8F, 0x6B, 0x13}};
  auto create = reinterpret_cast<TDirectDrawCreateEx>(GetProcAddress(Library, "DirectDrawCreateEx"));
  ASSERT_EQ(create(&secondary, reinterpret_cast<void**>(&DDraw7), IID_IDirectDraw7, nullptr), DD_OK);
  EXPECT_EQ(Devices().size(), 3u);
}

TEST_F(Direct3D, IDirect3D7BelongsToObjectsMadeForDirectX7) {
  auto create = reinterpret_cast<TDirectDrawCreate>(GetProcAddress(Library, "DirectDrawCreate"));
  IDirectDraw* ddraw = nullptr;
  ASSERT_EQ(create(nullptr, &ddraw, nullptr), DD_OK);
  void* face = &ddraw;
  EXPECT_EQ(ddraw->QueryInterface(IID_IDirect3D7, &face), E_NOINTERFACE);
  EXPECT_EQ(face, nullptr);
  IDirect3D2* d3d2 = nullptr;
  ASSERT_EQ(ddraw->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d2)), DD_OK);
  // One object: Direct3D leads back to DirectDraw.
  IDirectDraw* again = nullptr;
  ASSERT_EQ(d3d2->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&again)), DD_OK);
  EXPECT_EQ(again, ddraw);
  again->Release();
  d3d2->Release();
  EXPECT_EQ(ddraw->Release(), 0u);
}

// Surfaces for 3D: z-buffers, mipmaps, textures.

TEST_F(Direct3D, ZBuffersAreMadeAtTheirDepthAndAttachedToOneTarget) {
  // The older record names the depth in its own field.
  IDirectDraw* ddraw = nullptr;
  ASSERT_EQ(DDraw7->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&ddraw)), DD_OK);
  Held(ddraw);
  for (auto [bits, result] : {std::pair{16u, DD_OK}, {24u, DD_OK}, {32u, DD_OK}, {8u, DDERR_INVALIDPARAMS}}) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    desc.dwWidth = 8, desc.dwHeight = 4;
    desc.dwZBufferBitDepth = bits;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface* z = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &z, nullptr), result) << bits;
    if (!z) continue;
    DDSURFACEDESC got;
    ASSERT_EQ(z->GetSurfaceDesc(&got), DD_OK);
    EXPECT_EQ(got.ddpfPixelFormat.dwFlags, DWORD(DDPF_ZBUFFER));
    EXPECT_EQ(got.ddpfPixelFormat.dwZBufferBitDepth, bits);
    EXPECT_EQ(got.lPitch, LONG((8 * bits / 8 + 7) / 8 * 8));
    z->Release();
  }

  IDirectDrawSurface7* target = MakeTarget(8, 4);
  IDirectDrawSurface7* z = MakeZBuffer(8, 4, 16);
  IDirectDrawSurface7* wrongSize = MakeZBuffer(4, 4, 16);
  IDirectDrawSurface7* plain = MakePlain(8, 4, DDSCAPS_SYSTEMMEMORY);
  EXPECT_EQ(target->AddAttachedSurface(plain), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(target->AddAttachedSurface(wrongSize), DDERR_CANNOTATTACHSURFACE);
  ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
  EXPECT_EQ(target->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
  DDSCAPS2 caps;
  caps.dwCaps = DDSCAPS_ZBUFFER;
  IDirectDrawSurface7* found = nullptr;
  ASSERT_EQ(target->GetAttachedSurface(&caps, &found), DD_OK);
  EXPECT_EQ(found, z);
  found->Release();
  EXPECT_EQ(target->DeleteAttachedSurface(0, plain), DDERR_SURFACENOTATTACHED);
  ASSERT_EQ(target->DeleteAttachedSurface(0, z), DD_OK);
  EXPECT_EQ(target->GetAttachedSurface(&caps, &found), DDERR_NOTFOUND);
  EXPECT_EQ(found, nullptr);
  // The target holds what is attached: released first, it takes the z-buffer along at the end.
  ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
}

TEST_F(Direct3D, MipmapsChainTheirLevelsEachHalfTheOneBefore) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT;
  desc.dwWidth = 16, desc.dwHeight = 4;
  desc.dwMipMapCount = 4;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* level = Make(desc);
  ASSERT_TRUE(level);
  std::vector<std::pair<DWORD, DWORD>> sizes;
  level->AddRef();
  while (level) {
    DDSURFACEDESC2 got;
    EXPECT_EQ(level->GetSurfaceDesc(&got), DD_OK);
    sizes.emplace_back(got.dwWidth, got.dwHeight);
    DDSCAPS2 caps;
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    IDirectDrawSurface7* next = nullptr;
    level->GetAttachedSurface(&caps, &next);
    if (next) {
      EXPECT_EQ(level->DeleteAttachedSurface(0, next), DDERR_CANNOTDETACHSURFACE);
    }
    level->Release();
    level = next;
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<DWORD, DWORD>>{{16, 4}, {8, 2}, {4, 1}, {2, 1}}));

  // Mipmaps are complex textures, and no more levels than down to one pixel.
  desc.ddsCaps.dwCaps = DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* refused = nullptr;
  EXPECT_EQ(DDraw7->CreateSurface(&desc, &refused, nullptr), DDERR_INVALIDCAPS);
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_SYSTEMMEMORY;
  EXPECT_EQ(DDraw7->CreateSurface(&desc, &refused, nullptr), DDERR_INVALIDCAPS);
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_SYSTEMMEMORY;
  desc.dwMipMapCount = 6;
  EXPECT_EQ(DDraw7->CreateSurface(&desc, &refused, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(refused, nullptr);
}

TEST_F(Direct3D, TexturesGiveHandlesAndLoadAnothersPixels) {
  IDirectDrawSurface7* source = MakeTexture(2, 2, DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* texture = MakeTexture(2, 2, DDSCAPS_VIDEOMEMORY);
  IDirectDrawSurface7* plain = MakePlain(2, 2);
  void* none = &none;
  EXPECT_EQ(plain->QueryInterface(IID_IDirect3DTexture2, &none), E_NOINTERFACE);
  IDirect3DTexture2 *from = nullptr, *to = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&from)), DD_OK);
  ASSERT_EQ(texture->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&to)), DD_OK);
  Held(from), Held(to);

  DDBLTFX fx;
  fx.dwFillColor = 0x123456;
  ASSERT_EQ(source->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_EQ(to->Load(from), D3D_OK);
  EXPECT_EQ(Pixel(texture, 1, 1), 0x123456u);
  IDirectDrawSurface7* bigger = MakeTexture(4, 4, DDSCAPS_SYSTEMMEMORY);
  IDirect3DTexture2* large = nullptr;
  ASSERT_EQ(bigger->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&large)), DD_OK);
  Held(large);
  EXPECT_EQ(to->Load(large), D3DERR_TEXTURE_LOAD_FAILED);

  // Handles need a device, stay the same for one texture and differ between textures.
  IDirect3D2* d3d2 = nullptr;
  ASSERT_EQ(DDraw7->QueryInterface(IID_IDirect3D2, reinterpret_cast<void**>(&d3d2)), DD_OK);
  Held(d3d2);
  IDirectDrawSurface* target1 = nullptr;
  ASSERT_EQ(MakeTarget(4, 4)->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&target1)), DD_OK);
  Held(target1);
  IDirect3DDevice2* device2 = nullptr;
  ASSERT_EQ(d3d2->CreateDevice(IID_IDirect3DRGBDevice, target1, &device2), D3D_OK);
  Held(device2);
  D3DTEXTUREHANDLE first = 0, again = 0, other = 0;
  EXPECT_EQ(to->GetHandle(nullptr, &first), DDERR_INVALIDPARAMS);
  ASSERT_EQ(to->GetHandle(device2, &first), D3D_OK);
  ASSERT_EQ(to->GetHandle(device2, &again), D3D_OK);
  ASSERT_EQ(from->GetHandle(device2, &other), D3D_OK);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

// Each offered texture format makes a texture that keeps its pixels' every
// bit, alpha included, through Load; a device described with its own list
// offers that list instead.
TEST_F(Direct3D, DevicesOfferTextureFormatsTheirSurfacesHold) {
  IDirect3DDevice7* device = MakeDevice7(MakeTarget(4, 4));
  std::vector<DDPIXELFORMAT> offered;
  auto collect = [](DDPIXELFORMAT* format, void* context) -> HRESULT {
    static_cast<std::vector<DDPIXELFORMAT>*>(context)->push_back(*format);
    return D3DENUMRET_OK;
  };
  ASSERT_EQ(device->EnumTextureFormats(collect, &offered), D3D_OK);
  ASSERT_EQ(offered.size(), 7u);
  EXPECT_EQ(offered[0].dwFlags, DDPF_RGB | DDPF_PALETTEINDEXED8);
  EXPECT_EQ(offered[3].dwRGBAlphaBitMask, 0x8000u);
  EXPECT_EQ(offered[6].dwRGBAlphaBitMask, 0xFF000000u);
  for (std::size_t f = 0; f < offered.size(); ++f) {
    SCOPED_TRACE(f);
    const DDPIXELFORMAT& format = offered[f];
    IDirectDrawSurface7* source = MakeSized(3, 2, format, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
    IDirectDrawSurface7* texture = MakeSized(3, 2, format, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY);
    ASSERT_TRUE(source && texture);
    DDPIXELFORMAT made;
    ASSERT_EQ(texture->GetPixelFormat(&made), DD_OK);
    EXPECT_EQ(made.dwFlags, format.dwFlags);
    EXPECT_EQ(made.dwRGBAlphaBitMask, format.dwRGBAlphaBitMask);
    const std::size_t bytes = 3 * format.dwRGBBitCount / 8;
    auto expected = [](std::size_t i, DWORD y) { return std::uint8_t(0xA5 + 7 * i + 31 * y); };
    DDSURFACEDESC2 desc;
    ASSERT_EQ(source->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    auto* bits = static_cast<std::uint8_t*>(desc.lpSurface);
    for (DWORD y = 0; y < 2; ++y) {
      for (std::size_t i = 0; i < bytes; ++i) bits[y * desc.lPitch + i] = expected(i, y);
    }
    source->Unlock(nullptr);
    IDirect3DTexture2 *from = nullptr, *to = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&from)), DD_OK);
    ASSERT_EQ(texture->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(&to)), DD_OK);
    Held(from), Held(to);
    ASSERT_EQ(to->Load(from), D3D_OK);
    ASSERT_EQ(texture->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    bits = static_cast<std::uint8_t*>(desc.lpSurface);
    for (DWORD y = 0; y < 2; ++y) {
      for (std::size_t i = 0; i < bytes; ++i) EXPECT_EQ(bits[y * desc.lPitch + i], expected(i, y));
    }
    texture->Unlock(nullptr);
  }
  // Alpha formats are taken with their masks exactly.
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = 2;
  desc.ddpfPixelFormat = offered[3];
  desc.ddpfPixelFormat.dwRGBAlphaBitMask = 0x4000;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* none = nullptr;
  EXPECT_EQ(DDraw7->CreateSurface(&desc, &none, nullptr), DDERR_INVALIDPIXELFORMAT);

  TQkD3DTestDevice own;
  own.Guid = IID_IDirect3DRGBDevice;
  own.RenderBitDepths = DDBD_32;
  own.TextureFormatCount = 2;
  own.TextureFormats[0] = offered[2];
  own.TextureFormats[1].dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED2;
  own.TextureFormats[1].dwRGBBitCount = 2;
  D3DHooks->SetDevices(kQkD3DPrimaryDriver, &own, 1);
  IDirect3DDevice7* described = MakeDevice7(MakeTarget(4, 4));
  offered.clear();
  ASSERT_EQ(described->EnumTextureFormats(collect, &offered), D3D_OK);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].dwRBitMask, 0xF800u);
  EXPECT_EQ(offered[1].dwFlags, DDPF_RGB | DDPF_PALETTEINDEXED2);
  EXPECT_TRUE(MakeSized(4, 1, offered[1], DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY));
}

// Devices.

TEST_F(Direct3D, CreateDeviceWantsA3DDeviceSurfaceTheDeviceRendersInto) {
  IDirectDrawSurface7* plain = MakePlain(8, 8, DDSCAPS_SYSTEMMEMORY);
  IDirectDrawSurface7* system = MakeTarget(8, 8);
  IDirectDrawSurface7* video = MakeTarget(8, 8, DDSCAPS_VIDEOMEMORY);
  IDirect3DDevice7* device = nullptr;
  EXPECT_EQ(D3D7->CreateDevice(IID_IDirect3DRGBDevice, plain, &device), DDERR_INVALIDCAPS);
  EXPECT_EQ(D3D7->CreateDevice(IID_IDirect3DHALDevice, system, &device), D3DERR_SURFACENOTINVIDMEM);
  EXPECT_EQ(D3D7->CreateDevice(IID_IDirect3DMMXDevice, system, &device), D3DERR_INVALID_DEVICE);
  EXPECT_EQ(device, nullptr);
  InjectFailure("IDirect3D::CreateDevice", DDERR_OUTOFMEMORY, 1);
  EXPECT_EQ(D3D7->CreateDevice(IID_IDirect3DHALDevice, video, &device), DDERR_OUTOFMEMORY);
  ASSERT_EQ(D3D7->CreateDevice(IID_IDirect3DHALDevice, video, &device), D3D_OK);
  Held(device);
  IDirectDrawSurface7* target = nullptr;
  ASSERT_EQ(device->GetRenderTarget(&target), D3D_OK);
  EXPECT_EQ(target, video);
  target->Release();

  // The DirectX 7 device is that alone; the DirectX 6 one answers the older versions too.
  void* face = &face;
  EXPECT_EQ(device->QueryInterface(IID_IDirect3DDevice3, &face), E_NOINTERFACE);
  IDirectDrawSurface4* target4 = nullptr;
  ASSERT_EQ(system->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&target4)), DD_OK);
  Held(target4);
  IDirect3DDevice3* device3 = nullptr;
  ASSERT_EQ(Direct3D3()->CreateDevice(IID_IDirect3DRGBDevice, target4, &device3, nullptr), D3D_OK);
  Held(device3);
  for (const IID& iid : {IID_IDirect3DDevice, IID_IDirect3DDevice2}) {
    IUnknown* older = nullptr;
    ASSERT_EQ(device3->QueryInterface(iid, reinterpret_cast<void**>(&older)), D3D_OK);
    older->Release();
  }
  EXPECT_EQ(device3->QueryInterface(IID_IDirect3DDevice7, &face), E_NOINTERFACE);
}

TEST_F(Direct3D, RenderStatesStartAtThePlatformsDefaults) {
  IDirectDrawSurface7* target = MakeTarget(4, 4);
  IDirect3DDevice7* plainDevice = nullptr;
  ASSERT_EQ(D3D7->CreateDevice(IID_IDirect3DRGBDevice, target, &plainDevice), D3D_OK);
  Held(plainDevice);
  struct TCase {
    D3DRENDERSTATETYPE State;
    DWORD Value;
  } const cases[] = {
      {D3DRENDERSTATE_ZENABLE, D3DZB_FALSE},         {D3DRENDERSTATE_ZWRITEENABLE, TRUE},
      {D3DRENDERSTATE_ZFUNC, D3DCMP_LESSEQUAL},      {D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRENDERSTATE_CULLMODE, D3DCULL_CCW},        {D3DRENDERSTATE_FILLMODE, D3DFILL_SOLID},
      {D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_MODULATE}, {D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE},
      {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO},     {D3DRENDERSTATE_DITHERENABLE, FALSE},
      {D3DRENDERSTATE_LIGHTING, TRUE},               {D3DRENDERSTATE_TEXTUREHANDLE, 0},
  };
  for (const TCase& c : cases) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(plainDevice->GetRenderState(c.State, &value), D3D_OK);
    EXPECT_EQ(value, c.Value) << c.State;
  }
  // With a z-buffer on the target the z test starts on.
  ASSERT_EQ(target->AddAttachedSurface(MakeZBuffer(4, 4, 16)), DD_OK);
  IDirect3DDevice7* zDevice = MakeDevice7(target);
  DWORD value = 0;
  EXPECT_EQ(zDevice->GetRenderState(D3DRENDERSTATE_ZENABLE, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(D3DZB_TRUE));
  EXPECT_EQ(zDevice->SetRenderState(D3DRENDERSTATETYPE(300), 1), DDERR_INVALIDPARAMS);
}

TEST_F(Direct3D, ScenesPairAndDrawingNeedsOneAndTransformedVertices) {
  IDirect3DDevice7* device = MakeDevice7(MakeTarget(4, 4));
  D3DTLVERTEX vertices[3] = {Vertex(0, 0, 0, 0), Vertex(4, 0, 0, 0), Vertex(0, 4, 0, 0)};
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, vertices, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(device->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, vertices, 3, 0), D3DERR_INVALIDVERTEXTYPE);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX, vertices, 2, 0), D3DERR_INVALIDPRIMITIVETYPE);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, vertices, 3, 0), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
}

TEST_F(Direct3D, ATriangleFillsItsPixelsAndClearFillsTheViewport) {
  IDirectDrawSurface7* target = MakeTarget(16, 16);
  IDirect3DDevice7* device = MakeDevice7(target);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x000080, 1, 0), D3D_OK);
  EXPECT_EQ(Pixel(target, 15, 15), 0x000080u);
  // The lower left half of the target.
  DrawList(device, {Vertex(0, 0, 0.5f, 0xFFFF0000), Vertex(16, 16, 0.5f, 0xFFFF0000), Vertex(0, 16, 0.5f, 0xFFFF0000)});
  EXPECT_EQ(Pixel(target, 2, 12), 0xFF0000u);
  EXPECT_EQ(Pixel(target, 12, 2), 0x000080u);

  // A smaller viewport clips the drawing and the clear.
  D3DVIEWPORT7 viewport;
  viewport.dwX = 8, viewport.dwY = 0, viewport.dwWidth = 8, viewport.dwHeight = 16;
  viewport.dvMaxZ = 1;
  ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF00, 1, 0), D3D_OK);
  EXPECT_EQ(Pixel(target, 2, 12), 0xFF0000u);
  EXPECT_EQ(Pixel(target, 12, 2), 0x00FF00u);
  viewport.dwWidth = 9;
  EXPECT_EQ(device->SetViewport(&viewport), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_ZBUFFER_NOTPRESENT);
}

TEST_F(Direct3D, TheZBufferKeepsTheNearerTriangle) {
  IDirectDrawSurface7* target = MakeTarget(8, 8);
  IDirectDrawSurface7* z = MakeZBuffer(8, 8, 16);
  ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
  IDirect3DDevice7* device = MakeDevice7(target);
  auto square = [](float depth, D3DCOLOR color) {
    return std::vector<D3DTLVERTEX>{Vertex(0, 0, depth, color), Vertex(8, 0, depth, color),
                                    Vertex(0, 8, depth, color), Vertex(8, 0, depth, color),
                                    Vertex(8, 8, depth, color), Vertex(0, 8, depth, color)};
  };
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  DrawList(device, square(0.2f, 0xFF00FF00));
  DrawList(device, square(0.8f, 0xFFFF0000));
  EXPECT_EQ(Pixel(target, 4, 4), 0x00FF00u);
  // With the z test off the later triangle covers the earlier.
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE), D3D_OK);
  DrawList(device, square(0.8f, 0xFFFF0000));
  EXPECT_EQ(Pixel(target, 4, 4), 0xFF0000u);
}

TEST_F(Direct3D, ADirectX6DeviceDrawsThroughItsCurrentViewport) {
  IDirectDrawSurface7* target = MakeTarget(8, 8);
  IDirectDrawSurface4* target4 = nullptr;
  ASSERT_EQ(target->QueryInterface(IID_IDirectDrawSurface4, reinterpret_cast<void**>(&target4)), DD_OK);
  Held(target4);
  IDirect3D3* d3d = Direct3D3();
  IDirect3DDevice3* device = nullptr;
  ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target4, &device, nullptr), D3D_OK);
  Held(device);
  ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE), D3D_OK);
  IDirect3DViewport3* viewport = nullptr;
  ASSERT_EQ(d3d->CreateViewport(&viewport, nullptr), D3D_OK);
  Held(viewport);
  EXPECT_EQ(viewport->Clear2(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3DERR_VIEWPORTHASNODEVICE);
  ASSERT_EQ(device->AddViewport(viewport), D3D_OK);
  D3DVIEWPORT2 data;
  data.dwX = 0, data.dwY = 0, data.dwWidth = 4, data.dwHeight = 8;
  data.dvMaxZ = 1;
  ASSERT_EQ(viewport->SetViewport2(&data), D3D_OK);
  D3DVIEWPORT older;
  ASSERT_EQ(viewport->GetViewport(&older), D3D_OK);
  EXPECT_EQ(older.dwWidth, 4u);

  D3DTLVERTEX all[6] = {Vertex(0, 0, 0, 0xFFFFFFFF), Vertex(8, 0, 0, 0xFFFFFFFF), Vertex(0, 8, 0, 0xFFFFFFFF),
                        Vertex(8, 8, 0, 0xFFFFFFFF)};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, all, 4, 0), D3DERR_NOCURRENTVIEWPORT);
  ASSERT_EQ(device->SetCurrentViewport(viewport), D3D_OK);
  ASSERT_EQ(viewport->Clear2(0, nullptr, D3DCLEAR_TARGET, 0x0000FF, 1, 0), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX, all, 4, 0), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(Pixel(target, 1, 6), 0xFFFFFFu);
  EXPECT_EQ(Pixel(target, 6, 1), 0x000000u);  // outside the viewport: neither cleared nor drawn
  ASSERT_EQ(device->DeleteViewport(viewport), D3D_OK);
  EXPECT_EQ(device->DeleteViewport(viewport), DDERR_INVALIDPARAMS);
}

TEST_F(Direct3D, ATexturedTriangleShowsTheTexels) {
  // A 2 x 2 texture: red, green on top; blue, white below.
  IDirectDrawSurface7* texture = MakeTexture(2, 2, DDSCAPS_SYSTEMMEMORY);
  const DWORD texels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (int i = 0; i < 4; ++i) {
    RECT one{LONG(i % 2), LONG(i / 2), LONG(i % 2 + 1), LONG(i / 2 + 1)};
    DDBLTFX fx;
    fx.dwFillColor = texels[i];
    ASSERT_EQ(texture->Blt(&one, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  }
  IDirectDrawSurface7* target = MakeTarget(8, 8);
  IDirect3DDevice7* device = MakeDevice7(target);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  const D3DCOLOR gray = 0xFF808080;
  DrawList(device, {Vertex(0, 0, 0, gray, 0, 0), Vertex(8, 0, 0, gray, 1, 0), Vertex(0, 8, 0, gray, 0, 1),
                    Vertex(8, 0, 0, gray, 1, 0), Vertex(8, 8, 0, gray, 1, 1), Vertex(0, 8, 0, gray, 0, 1)});
  EXPECT_EQ(Pixel(target, 1, 1), 0xFF0000u);
  EXPECT_EQ(Pixel(target, 6, 1), 0x00FF00u);
  EXPECT_EQ(Pixel(target, 1, 6), 0x0000FFu);
  EXPECT_EQ(Pixel(target, 6, 6), 0xFFFFFFu);
  IDirectDrawSurface7* set = nullptr;
  ASSERT_EQ(device->GetTexture(0, &set), D3D_OK);
  EXPECT_EQ(set, texture);
  set->Release();
  EXPECT_EQ(device->SetTexture(0, target), DDERR_INVALIDPARAMS);  // not a texture
}

TEST_F(Direct3D, TextureStageStatesStartAtThePlatformsDefaultsForEightStages) {
  IDirect3DDevice7* device = MakeDevice7(MakeTarget(4, 4));
  struct TCase {
    D3DTEXTURESTAGESTATETYPE State;
    DWORD Stage0, Others;
  } const cases[] = {
      {D3DTSS_COLOROP, D3DTOP_MODULATE, D3DTOP_DISABLE},   {D3DTSS_COLORARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_CURRENT, D3DTA_CURRENT},    {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_DISABLE},
      {D3DTSS_ALPHAARG1, D3DTA_TEXTURE, D3DTA_TEXTURE},    {D3DTSS_ALPHAARG2, D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTSS_ADDRESSU, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}, {D3DTSS_ADDRESSV, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
      {D3DTSS_MAGFILTER, D3DTFG_POINT, D3DTFG_POINT},      {D3DTSS_MINFILTER, D3DTFN_POINT, D3DTFN_POINT},
      {D3DTSS_MIPFILTER, D3DTFP_NONE, D3DTFP_NONE},        {D3DTSS_MAXANISOTROPY, 1, 1},
      {D3DTSS_BORDERCOLOR, 0, 0},
  };
  for (const TCase& c : cases) {
    for (DWORD stage : {0u, 1u, 7u}) {
      DWORD value = 0xDEAD;
      EXPECT_EQ(device->GetTextureStageState(stage, c.State, &value), D3D_OK);
      EXPECT_EQ(value, stage == 0 ? c.Stage0 : c.Others) << "state " << c.State << " of stage " << stage;
    }
  }
  DWORD index = 0;
  ASSERT_EQ(device->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX, &index), D3D_OK);
  EXPECT_EQ(index, 5u);

  // Each stage keeps its own; stages past 7 and states outside the list are refused.
  ASSERT_EQ(device->SetTextureStageState(7, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
  DWORD value = 0;
  ASSERT_EQ(device->GetTextureStageState(7, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(D3DTOP_ADD));
  ASSERT_EQ(device->GetTextureStageState(6, D3DTSS_COLOROP, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), DDERR_INVALIDPARAMS);
  EXPECT_EQ(device->GetTextureStageState(8, D3DTSS_COLOROP, &value), DDERR_INVALIDPARAMS);
  for (DWORD state : {0u, 25u}) {
    EXPECT_EQ(device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(state), 1), DDERR_INVALIDPARAMS);
    EXPECT_EQ(device->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(state), &value), DDERR_INVALIDPARAMS);
  }
  EXPECT_EQ(device->GetTextureStageState(0, D3DTSS_COLOROP, nullptr), DDERR_INVALIDPARAMS);
  // The DirectX 6 device keeps them too.
  IDirect3DDevice3* device3 = MakeDevice3(MakeTarget(4, 4));
  ASSERT_EQ(device3->SetTextureStageState(2, D3DTSS_MIPFILTER, D3DTFP_LINEAR), D3D_OK);
  ASSERT_EQ(device3->GetTextureStageState(2, D3DTSS_MIPFILTER, &value), D3D_OK);
  EXPECT_EQ(value, DWORD(D3DTFP_LINEAR));
}

TEST_F(Direct3D, StageZerosColourOperationDecidesHowTheTextureMeetsTheVertexColour) {
  IDirectDrawSurface7* texture = MakeTexture(1, 1, DDSCAPS_SYSTEMMEMORY);
  Fill(texture, 0xFF8040);
  struct TCase {
    const char* Name;
    DWORD Op, Arg1;
    DWORD Expected;  // of the texel 0xFF8040 on the vertex colour 0x808080
  } const cases[] = {
      {"disable: the vertex colour alone", D3DTOP_DISABLE, D3DTA_TEXTURE, 0x808080},
      {"the first argument, the texture: the texel alone", D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0xFF8040},
      {"the first argument, the vertex colour", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0x808080},
      {"modulate: the channels multiplied", D3DTOP_MODULATE, D3DTA_TEXTURE, 0x804020},
  };
  for (const TCase& c : cases) {
    IDirectDrawSurface7* target = MakeTarget(4, 4);
    IDirect3DDevice7* device = MakeDevice7(target);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, c.Op), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, c.Arg1), D3D_OK);
    // The DirectX 7 device has no texture blend render state of its own.
    ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL), D3D_OK);
    DrawList(device, Quad(4, 4, 0, 0xFF808080));
    EXPECT_EQ(Pixel(target, 2, 2), c.Expected) << c.Name;
  }
}

// A 32 x 32 texture with three mip levels below it, each filled with its own colour.
constexpr DWORD kLevelColors[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

TEST_F(Direct3D, MipStatesSampleTheLevelOfTheTexelsPerPixel) {
  DDSURFACEDESC2 desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT | DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = 32;
  desc.dwMipMapCount = 4;
  desc.ddpfPixelFormat = Rgb32();
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* top = Make(desc);
  ASSERT_TRUE(top);
  std::vector<IDirectDrawSurface7*> levels{top};
  for (IDirectDrawSurface7* next = nullptr; levels.size() < 4; levels.push_back(Held(next))) {
    DDSCAPS2 caps;
    caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    ASSERT_EQ(levels.back()->GetAttachedSurface(&caps, &next), DD_OK);
  }
  for (std::size_t i = 0; i < 4; ++i) Fill(levels[i], kLevelColors[i]);

  // A quad of 32 / 2^n pixels shows level n; the states that ask for none show the top.
  struct TCase {
    const char* Name;
    int Version;
    DWORD Filter;  // the 7 device's D3DTSS_MIPFILTER, the 6 device's D3DRENDERSTATE_TEXTUREMIN
    bool Mipmapped;
  } const cases[] = {
      {"7: no mip filter", 7, D3DTFP_NONE, false},
      {"7: point", 7, D3DTFP_POINT, true},
      {"7: linear, sampled as point", 7, D3DTFP_LINEAR, true},
      {"6: nearest", 6, D3DFILTER_NEAREST, false},
      {"6: linear", 6, D3DFILTER_LINEAR, false},
      {"6: mip nearest", 6, D3DFILTER_MIPNEAREST, true},
      {"6: mip linear", 6, D3DFILTER_MIPLINEAR, true},
      {"6: linear mip nearest", 6, D3DFILTER_LINEARMIPNEAREST, true},
      {"6: linear mip linear", 6, D3DFILTER_LINEARMIPLINEAR, true},
  };
  for (const TCase& c : cases) {
    for (std::size_t level = 0; level < 4; ++level) {
      IDirectDrawSurface7* target = MakeTarget(32, 32);
      const float size = float(32 >> level);
      if (c.Version == 7) {
        IDirect3DDevice7* device = MakeDevice7(target);
        ASSERT_EQ(device->SetTexture(0, top), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MIPFILTER, c.Filter), D3D_OK);
        DrawList(device, Quad(size, size));
      } else {
        IDirect3DDevice3* device = MakeDevice3(target);
        ASSERT_EQ(device->SetTexture(0, TextureOf(top)), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREMIN, c.Filter), D3D_OK);
        DrawList(device, Quad(size, size));
      }
      const DWORD expected = kLevelColors[c.Mipmapped ? level : 0];
      EXPECT_EQ(Pixel(target, 0, 0), expected) << c.Name << ", level " << level;
      EXPECT_EQ(Pixel(target, int(size) - 1, int(size) - 1), expected) << c.Name << ", level " << level;
    }
  }

  // The levels a draw samples must be there to draw.
  IDirect3DDevice7* device = MakeDevice7(MakeTarget(32, 32));
  ASSERT_EQ(device->SetTexture(0, top), D3D_OK);
  ASSERT_EQ(levels[3]->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  DrawList(device, Quad(4, 4));
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT), D3D_OK);
  DrawList(device, Quad(4, 4), DDERR_SURFACEBUSY);
  levels[3]->Unlock(nullptr);
}

TEST_F(Direct3D, KeyedTexelsLeaveTheTargetAndTheZBufferAsTheyWere) {
  // Two texels: magenta, the key, and green.
  IDirectDrawSurface7* texture = MakeTexture(2, 1, DDSCAPS_SYSTEMMEMORY);
  const RECT left{0, 0, 1, 1}, right{1, 0, 2, 1};
  Fill(texture, 0xFF00FF, &left);
  Fill(texture, 0x00FF00, &right);
  DDCOLORKEY key{0xFF00FF, 0xFF00FF};
  ASSERT_EQ(texture->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
  auto depthAt = [](IDirectDrawSurface7* z, int x) {
    DDSURFACEDESC2 desc;
    if (z->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return DWORD(0xDEADBEEF);
    const DWORD value = static_cast<const std::uint16_t*>(desc.lpSurface)[x];
    z->Unlock(nullptr);
    return value;
  };
  struct TCase {
    const char* Name;
    int Version;
    BOOL Enabled;
  } const cases[] = {
      {"7: keyed", 7, TRUE}, {"7: key not enabled", 7, FALSE}, {"6: keyed", 6, TRUE}, {"6: key not enabled", 6, FALSE}};
  for (const TCase& c : cases) {
    IDirectDrawSurface7* target = MakeTarget(2, 1);
    IDirectDrawSurface7* z = MakeZBuffer(2, 1, 16);
    ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
    if (c.Version == 7) {
      IDirect3DDevice7* device = MakeDevice7(target);
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000080, 1, 0), D3D_OK);
      ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
      ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
      ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, c.Enabled), D3D_OK);
      DrawList(device, Quad(2, 1, 0.25f));
    } else {
      IDirect3DDevice3* device = MakeDevice3(target);
      Fill(target, 0x000080);
      IDirect3DViewport3* viewport = nullptr;
      ASSERT_EQ(device->GetCurrentViewport(&viewport), D3D_OK);
      Held(viewport);
      ASSERT_EQ(viewport->Clear2(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
      ASSERT_EQ(device->SetTexture(0, TextureOf(texture)), D3D_OK);
      ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL), D3D_OK);
      ASSERT_EQ(device->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, c.Enabled), D3D_OK);
      DrawList(device, Quad(2, 1, 0.25f));
    }
    EXPECT_EQ(Pixel(target, 0, 0), c.Enabled ? 0x000080u : 0xFF00FFu) << c.Name;
    EXPECT_EQ(depthAt(z, 0), c.Enabled ? 0xFFFFu : 0x4000u) << c.Name;
    EXPECT_EQ(Pixel(target, 1, 0), 0x00FF00u) << c.Name;
    EXPECT_EQ(depthAt(z, 1), 0x4000u) << c.Name;
  }
}

TEST_F(Direct3D, PaletteTexturesShowTheirTexelsLowBitsFirstThroughTheTopLevelsPalette) {
  std::vector<PALETTEENTRY> entries(16);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = {BYTE(i * 16), BYTE(255 - i * 16), BYTE(i * 5), 0};
  auto rgb = [&](std::size_t i) {
    return DWORD(entries[i].peRed) << 16 | DWORD(entries[i].peGreen) << 8 | entries[i].peBlue;
  };
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(DDraw7->CreatePalette(DDPCAPS_4BIT, entries.data(), &palette, nullptr), DD_OK);
  Held(palette);
  DDPIXELFORMAT format;
  format.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED4;
  format.dwRGBBitCount = 4;
  IDirectDrawSurface7* texture = MakeSized(8, 1, format, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
  ASSERT_TRUE(texture);
  ASSERT_EQ(texture->SetPalette(palette), DD_OK);
  DDSURFACEDESC2 desc;
  ASSERT_EQ(texture->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  const std::uint8_t bytes[4] = {0x21, 0x43, 0x65, 0x87};  // indexes 1 to 8
  std::memcpy(desc.lpSurface, bytes, 4);
  texture->Unlock(nullptr);
  IDirectDrawSurface7* target = MakeTarget(8, 1);
  IDirect3DDevice7* device = MakeDevice7(target);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
  DrawList(device, Quad(8, 1));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(target, x, 0), rgb(std::size_t(x) + 1)) << x;

  // A mip level below reads through the top level's palette.
  desc = DDSURFACEDESC2{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT | DDSD_PIXELFORMAT;
  desc.dwWidth = desc.dwHeight = 8;
  desc.dwMipMapCount = 2;
  desc.ddpfPixelFormat = format;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* top = Make(desc);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->SetPalette(palette), DD_OK);
  DDSCAPS2 caps;
  caps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
  IDirectDrawSurface7* below = nullptr;
  ASSERT_EQ(top->GetAttachedSurface(&caps, &below), DD_OK);
  Held(below);
  Fill(below, 9);
  ASSERT_EQ(device->SetTexture(0, top), D3D_OK);
  ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT), D3D_OK);
  DrawList(device, Quad(4, 1));
  EXPECT_EQ(Pixel(target, 1, 0), rgb(9));
}
