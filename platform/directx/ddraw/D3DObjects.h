#pragma once
// The Direct3D objects of the DirectDraw stand-in (inside DDraw.dll only):
// the devices each driver offers, the 3D devices and their viewports.

#include <array>
#include <vector>

#include "platform/directx/ddraw/D3DTestHooks.h"
#include "platform/directx/ddraw/DDrawObjects.h"

// The devices `driver` offers now, in enumeration order: the hardware ones
// only while the driver has 3D.
std::vector<TQkD3DTestDevice> D3DDevicesOf(const TDDrawDriver& driver);
// The texts EnumDevices gives a device.
const char* D3DDeviceDescription(const TQkD3DTestDevice& device);
const char* D3DDeviceName(const TQkD3DTestDevice& device);
// The DirectX 6 form: the device's own part filled, the other with colour model 0.
void DescribeD3DDevice(const TQkD3DTestDevice& device, D3DDEVICEDESC& hardware, D3DDEVICEDESC& emulation);
void DescribeD3DDevice7(const TQkD3DTestDevice& device, D3DDEVICEDESC7& desc);
// The texture formats a device offers by default, in enumeration order:
// 8-bit palette indexes, 5-5-5, 5-6-5, 1-5-5-5, 4-4-4-4, 8-8-8 at 32 bits
// and 8-8-8-8; and those `device` offers.
std::vector<DDPIXELFORMAT> D3DDefaultTextureFormats();
std::vector<DDPIXELFORMAT> D3DTextureFormats(const TQkD3DTestDevice& device);

class TDirect3DDevice;

// A device's texture stages, each with its texture-stage states by number.
inline constexpr DWORD kTextureStages = 8;
using TStageStates = std::array<DWORD, D3DTSS_TEXTURETRANSFORMFLAGS + 1>;

// A viewport, answering IDirect3DViewport, IDirect3DViewport2 and
// IDirect3DViewport3 (each extends the one before, so one vtable serves all).
// A device it is added to holds it and clears through it.
class TDirect3DViewport : public TComObject<IDirect3DViewport3> {
public:
  TDirect3DViewport();
  static TDirect3DViewport* Of(IDirect3DViewport* face) {
    return face ? dynamic_cast<TDirect3DViewport*>(face) : nullptr;
  }

  HRESULT Initialize(IDirect3D*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT GetViewport(D3DVIEWPORT* data) override;
  HRESULT SetViewport(D3DVIEWPORT* data) override;
  HRESULT TransformVertices(DWORD, D3DTRANSFORMDATA*, DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT LightElements(DWORD, D3DLIGHTDATA*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetBackground(D3DMATERIALHANDLE) override { return DDERR_UNSUPPORTED; }
  HRESULT GetBackground(D3DMATERIALHANDLE*, BOOL*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetBackgroundDepth(IDirectDrawSurface*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetBackgroundDepth(IDirectDrawSurface**, BOOL*) override { return DDERR_UNSUPPORTED; }
  // Without a background material the target clears to black.
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags) override;
  HRESULT AddLight(IDirect3DLight*) override { return DDERR_UNSUPPORTED; }
  HRESULT DeleteLight(IDirect3DLight*) override { return DDERR_UNSUPPORTED; }
  HRESULT NextLight(IDirect3DLight*, IDirect3DLight**, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetViewport2(D3DVIEWPORT2* data) override;
  HRESULT SetViewport2(D3DVIEWPORT2* data) override;
  HRESULT SetBackgroundDepth2(IDirectDrawSurface4*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetBackgroundDepth2(IDirectDrawSurface4**, BOOL*) override { return DDERR_UNSUPPORTED; }
  HRESULT Clear2(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) override;

  // The device it belongs to (not counted: the device holds the viewport).
  TDirect3DDevice* Device() const noexcept { return FDevice; }
  void SetDevice(TDirect3DDevice* device) noexcept { FDevice = device; }
  // Its rectangle on the target; empty until its data is set.
  TRect Area() const noexcept;

private:
  ~TDirect3DViewport() override = default;

  TDirect3DDevice* FDevice = nullptr;
  bool FSet = false;
  D3DVIEWPORT FData;    // as the last SetViewport gave it, or from SetViewport2
  D3DVIEWPORT2 FData2;  // as the last SetViewport2 gave it, or from SetViewport
};

// A 3D device on a render target: IDirect3DDevice, IDirect3DDevice2 and
// IDirect3DDevice3 made through IDirect3D2 or IDirect3D3, IDirect3DDevice7
// alone through IDirect3D7. It holds its target (and so its DirectDraw
// object), its viewports and its texture, and draws transformed and lit
// triangles through the rasteriser into the target, with the z-buffer
// attached to it.
class TDirect3DDevice
    : public TComObject<IDirect3DDevice, IDirect3DDevice2, IDirect3DDevice3, IDirect3DDevice7> {
public:
  // `version` 6 or 7.
  TDirect3DDevice(TDirectDrawSurface& target, const TQkD3DTestDevice& info, int version);
  HRESULT QueryInterface(REFIID iid, void** out) override;

  // The caps.
  HRESULT GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) override;
  HRESULT GetCaps(D3DDEVICEDESC7* desc) override;
  HRESULT EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;

  // Scenes, states and drawing.
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE type, void* vertices, DWORD count,
                        DWORD flags) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count, DWORD flags) override;
  HRESULT GetTexture(DWORD stage, IDirect3DTexture2** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DTexture2* texture) override;
  HRESULT GetTexture(DWORD stage, IDirectDrawSurface7** surface) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* surface) override;
  // Stages 0 to 7 (IDirect3DDevice3 and IDirect3DDevice7 alike); the
  // DirectX 7 device draws by stage 0's colour operation and mip filter.
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;

  // Viewports: objects for the DirectX 5 and 6 devices, a rectangle of its own for 7.
  HRESULT AddViewport(IDirect3DViewport* viewport) override { return Add(TDirect3DViewport::Of(viewport)); }
  HRESULT AddViewport(IDirect3DViewport2* viewport) override { return Add(TDirect3DViewport::Of(viewport)); }
  HRESULT AddViewport(IDirect3DViewport3* viewport) override { return Add(TDirect3DViewport::Of(viewport)); }
  HRESULT DeleteViewport(IDirect3DViewport* viewport) override { return Delete(TDirect3DViewport::Of(viewport)); }
  HRESULT DeleteViewport(IDirect3DViewport2* viewport) override { return Delete(TDirect3DViewport::Of(viewport)); }
  HRESULT DeleteViewport(IDirect3DViewport3* viewport) override { return Delete(TDirect3DViewport::Of(viewport)); }
  HRESULT SetCurrentViewport(IDirect3DViewport2* viewport) override;
  HRESULT SetCurrentViewport(IDirect3DViewport3* viewport) override;
  HRESULT GetCurrentViewport(IDirect3DViewport2** viewport) override;
  HRESULT GetCurrentViewport(IDirect3DViewport3** viewport) override;
  HRESULT SetViewport(D3DVIEWPORT7* data) override;
  HRESULT GetViewport(D3DVIEWPORT7* data) override;
  HRESULT Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD stencil) override;

  // The objects it belongs to.
  HRESULT GetDirect3D(IDirect3D** d3d) override { return OwnerAs(IID_IDirect3D, d3d); }
  HRESULT GetDirect3D(IDirect3D2** d3d) override { return OwnerAs(IID_IDirect3D2, d3d); }
  HRESULT GetDirect3D(IDirect3D3** d3d) override { return OwnerAs(IID_IDirect3D3, d3d); }
  HRESULT GetDirect3D(IDirect3D7** d3d) override { return OwnerAs(IID_IDirect3D7, d3d); }
  HRESULT GetRenderTarget(IDirectDrawSurface** surface) override { return TargetAs(surface); }
  HRESULT GetRenderTarget(IDirectDrawSurface4** surface) override { return TargetAs(surface); }
  HRESULT GetRenderTarget(IDirectDrawSurface7** surface) override { return TargetAs(surface); }

  // Fills `rects` (screen coordinates) inside `area` of the target with
  // `color` and of the z-buffer with `z`, as D3DCLEAR_ flags ask.
  HRESULT ClearRects(const TRect& area, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z);

  // What the stand-in does not do.
  HRESULT Initialize(IDirect3D*, GUID*, D3DDEVICEDESC*) override { return DDERR_ALREADYINITIALIZED; }
  HRESULT SwapTextureHandles(IDirect3DTexture*, IDirect3DTexture*) override { return DDERR_UNSUPPORTED; }
  HRESULT SwapTextureHandles(IDirect3DTexture2*, IDirect3DTexture2*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateExecuteBuffer(D3DEXECUTEBUFFERDESC*, IDirect3DExecuteBuffer**, IUnknown*) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT GetStats(D3DSTATS*) override { return DDERR_UNSUPPORTED; }
  HRESULT Execute(IDirect3DExecuteBuffer*, IDirect3DViewport*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT NextViewport(IDirect3DViewport*, IDirect3DViewport**, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT NextViewport(IDirect3DViewport2*, IDirect3DViewport2**, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT NextViewport(IDirect3DViewport3*, IDirect3DViewport3**, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT Pick(IDirect3DExecuteBuffer*, IDirect3DViewport*, DWORD, D3DRECT*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetPickRecords(DWORD*, D3DPICKRECORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateMatrix(D3DMATRIXHANDLE*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetMatrix(D3DMATRIXHANDLE, D3DMATRIX*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetMatrix(D3DMATRIXHANDLE, D3DMATRIX*) override { return DDERR_UNSUPPORTED; }
  HRESULT DeleteMatrix(D3DMATRIXHANDLE) override { return DDERR_UNSUPPORTED; }
  HRESULT SetRenderTarget(IDirectDrawSurface*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetRenderTarget(IDirectDrawSurface4*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetRenderTarget(IDirectDrawSurface7*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT Begin(D3DPRIMITIVETYPE, D3DVERTEXTYPE, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT Begin(D3DPRIMITIVETYPE, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT BeginIndexed(D3DPRIMITIVETYPE, D3DVERTEXTYPE, void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT BeginIndexed(D3DPRIMITIVETYPE, DWORD, void*, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT Vertex(void*) override { return DDERR_UNSUPPORTED; }
  HRESULT Index(WORD) override { return DDERR_UNSUPPORTED; }
  HRESULT End(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetLightState(D3DLIGHTSTATETYPE, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetLightState(D3DLIGHTSTATETYPE, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return DDERR_UNSUPPORTED; }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return DDERR_UNSUPPORTED; }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, D3DVERTEXTYPE, void*, DWORD, WORD*, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, DWORD, void*, DWORD, WORD*, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT SetClipStatus(D3DCLIPSTATUS*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetClipStatus(D3DCLIPSTATUS*) override { return DDERR_UNSUPPORTED; }
  HRESULT DrawPrimitiveStrided(D3DPRIMITIVETYPE, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA*, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA*, DWORD, WORD*, DWORD,
                                      DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE, IDirect3DVertexBuffer*, DWORD, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawPrimitiveVB(D3DPRIMITIVETYPE, IDirect3DVertexBuffer7*, DWORD, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE, IDirect3DVertexBuffer*, WORD*, DWORD, DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE, IDirect3DVertexBuffer7*, DWORD, DWORD, WORD*, DWORD,
                                 DWORD) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT ComputeSphereVisibility(D3DVECTOR*, D3DVALUE*, DWORD, DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT ValidateDevice(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetMaterial(D3DMATERIAL7*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetMaterial(D3DMATERIAL7*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetLight(DWORD, D3DLIGHT7*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetLight(DWORD, D3DLIGHT7*) override { return DDERR_UNSUPPORTED; }
  HRESULT BeginStateBlock() override { return DDERR_UNSUPPORTED; }
  HRESULT EndStateBlock(DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT PreLoad(IDirectDrawSurface7*) override { return DDERR_UNSUPPORTED; }
  HRESULT ApplyStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT CaptureStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT DeleteStateBlock(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override { return DDERR_UNSUPPORTED; }
  HRESULT Load(IDirectDrawSurface7*, POINT*, IDirectDrawSurface7*, RECT*, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT LightEnable(DWORD, BOOL) override { return DDERR_UNSUPPORTED; }
  HRESULT GetLightEnable(DWORD, BOOL*) override { return DDERR_UNSUPPORTED; }
  HRESULT SetClipPlane(DWORD, D3DVALUE*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetClipPlane(DWORD, D3DVALUE*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetInfo(DWORD, void*, DWORD) override { return DDERR_UNSUPPORTED; }

private:
  ~TDirect3DDevice() override;
  HRESULT Add(TDirect3DViewport* viewport);
  HRESULT Delete(TDirect3DViewport* viewport);
  HRESULT MakeCurrent(TDirect3DViewport* viewport);
  template <class Face>
  HRESULT CurrentAs(Face** viewport);
  template <class Face>
  HRESULT OwnerAs(REFIID iid, Face** d3d);
  template <class Face>
  HRESULT TargetAs(Face** surface);
  HRESULT UseTexture(TDirectDrawSurface* texture);
  // Draws `count` transformed and lit vertices.
  HRESULT Draw(D3DPRIMITIVETYPE primitive, const void* vertices, DWORD count);
  // The texture the states name: the one set, else the handle's.
  TDirectDrawSurface* CurrentTexture() const noexcept;
  // Whether the states ask for mip levels.
  bool MipMapping() const noexcept;

  TDirectDrawSurface& FTarget;  // counted
  TQkD3DTestDevice FInfo;
  int FVersion;
  bool FInScene = false;
  std::array<DWORD, 256> FStates{};
  std::array<TStageStates, kTextureStages> FStageStates;
  std::vector<TDirect3DViewport*> FViewports;  // counted
  TDirect3DViewport* FCurrent = nullptr;       // one of them
  D3DVIEWPORT7 FViewport7;                     // the 7 device's
  TDirectDrawSurface* FTexture = nullptr;      // counted; set by SetTexture
};
