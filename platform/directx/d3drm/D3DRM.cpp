// D3DRM.dll: the retained-mode object, which makes frames, devices,
// viewports and user visuals, and its entry point.

#include <type_traits>

#include "platform/directx/d3drm/D3DRMDevice.h"
#include "platform/directx/d3drm/D3DRMFrame.h"
#include "platform/directx/d3drm/D3DRMUserVisual.h"
#include "platform/directx/d3drm/D3DRMViewport.h"
#include "platform/win32/Modules.h"

namespace {

// Hands out interface `iid` of a new object, dropping the maker's reference.
template <class I>
HRESULT HandNew(I* made, REFIID iid, void** out) {
  // QueryInterface counts the caller's reference first, so the count goes 1, 2 and, after the
  // Release, 1. When the interface is refused, the same Release takes it from 1 to 0 and frees the
  // object, so no caller needs a clean-up path.
  HRESULT result = made->QueryInterface(iid, out);
  made->Release();
  return result;
}

// The size of the surface that `device` renders into.
HRESULT TargetSize(IDirect3DDevice2* device, DWORD& width, DWORD& height) {
  // GetRenderTarget hands out a counted surface; the TComPtr gives it back on each return. Width
  // and height are written just when both calls succeed, so a caller must check the result before
  // using them.
  TComPtr<IDirectDrawSurface> target;
  if (HRESULT r = device->GetRenderTarget(target.Put())) return r;
  DDSURFACEDESC desc;
  if (HRESULT r = target->GetSurfaceDesc(&desc)) return r;
  width = desc.dwWidth, height = desc.dwHeight;
  return D3DRM_OK;
}

// One object behind all three versions of the retained-mode interface. The frame, device and
// viewport overloads pick the IID that fits the type of their result slot and pass on to a Make
// template, which holds the checks and the making. Where two versions declare the same signature,
// as the first and second do for CreateViewport, one override fills both slots.
class TRetainedMode final : public TComObject<IDirect3DRM, IDirect3DRM2, IDirect3DRM3> {
public:
  // The IIDs must stand in the order of the base classes above, because the TComObject constructor
  // pairs them by position; swapped, a caller asking for one version would get another version's
  // vtable. The name given here is the kind from which the live count and the failure name
  // "IDirect3DRM::QueryInterface" are built.
  TRetainedMode() : TComObject("IDirect3DRM", {IID_IDirect3DRM, IID_IDirect3DRM2, IID_IDirect3DRM3}) {}

  // The implemented methods, for every version.
  HRESULT CreateFrame(IDirect3DRMFrame* parent, IDirect3DRMFrame** frame) override {
    return MakeFrame(parent, IID_IDirect3DRMFrame, frame);
  }
  HRESULT CreateFrame(IDirect3DRMFrame* parent, IDirect3DRMFrame2** frame) override {
    return MakeFrame(parent, IID_IDirect3DRMFrame2, frame);
  }
  HRESULT CreateFrame(IDirect3DRMFrame3* parent, IDirect3DRMFrame3** frame) override {
    return MakeFrame(parent, IID_IDirect3DRMFrame3, frame);
  }
  // Not a one-line forward like its neighbours: the first-version Direct3D interfaces have to be
  // exchanged for second-version ones before MakeDevice can take them.
  HRESULT CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* d3dDevice, IDirect3DRMDevice** device) override;
  HRESULT CreateDeviceFromD3D(IDirect3D2* d3d, IDirect3DDevice2* d3dDevice, IDirect3DRMDevice2** device) override {
    return MakeDevice(d3d, d3dDevice, IID_IDirect3DRMDevice2, device);
  }
  HRESULT CreateDeviceFromD3D(IDirect3D2* d3d, IDirect3DDevice2* d3dDevice, IDirect3DRMDevice3** device) override {
    return MakeDevice(d3d, d3dDevice, IID_IDirect3DRMDevice3, device);
  }
  HRESULT CreateDeviceFromSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface,
                                  IDirect3DRMDevice** device) override {
    return MakeDeviceOnSurface(guid, ddraw, surface, IID_IDirect3DRMDevice, device);
  }
  HRESULT CreateDeviceFromSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface,
                                  IDirect3DRMDevice2** device) override {
    return MakeDeviceOnSurface(guid, ddraw, surface, IID_IDirect3DRMDevice2, device);
  }
  // The stand-in never makes a z-buffer, so D3DRMDEVICE_NOZBUFFER changes nothing.
  HRESULT CreateDeviceFromSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, DWORD,
                                  IDirect3DRMDevice3** device) override {
    return MakeDeviceOnSurface(guid, ddraw, surface, IID_IDirect3DRMDevice3, device);
  }
  HRESULT CreateViewport(IDirect3DRMDevice* device, IDirect3DRMFrame* camera, DWORD x, DWORD y, DWORD width,
                         DWORD height, IDirect3DRMViewport** viewport) override {
    return MakeViewport(device, camera, {x, y, width, height}, IID_IDirect3DRMViewport, viewport);
  }
  HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y, DWORD width,
                         DWORD height, IDirect3DRMViewport2** viewport) override {
    return MakeViewport(device, camera, {x, y, width, height}, IID_IDirect3DRMViewport2, viewport);
  }
  HRESULT CreateUserVisual(D3DRMUSERVISUALCALLBACK callback, void* argument,
                           IDirect3DRMUserVisual** visual) override;
  HRESULT SetDefaultTextureColors(DWORD colors) override;
  HRESULT SetDefaultTextureShades(DWORD shades) override;

  // What the stand-in does not offer.
  HRESULT CreateObject(REFCLSID, IUnknown*, REFIID, void** out) override { return UnsupportedOut(out); }
  HRESULT CreateMesh(IDirect3DRMMesh** mesh) override { return UnsupportedOut(mesh); }
  // Three overloads, since each version names its own builder type; for CreateMesh, whose
  // signature is the same in all versions, one override is enough.
  HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder** builder) override { return UnsupportedOut(builder); }
  HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder2** builder) override { return UnsupportedOut(builder); }
  HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder3** builder) override { return UnsupportedOut(builder); }
  HRESULT CreateFace(IDirect3DRMFace** face) override { return UnsupportedOut(face); }
  HRESULT CreateFace(IDirect3DRMFace2** face) override { return UnsupportedOut(face); }
  HRESULT CreateAnimation(IDirect3DRMAnimation** animation) override { return UnsupportedOut(animation); }
  HRESULT CreateAnimation(IDirect3DRMAnimation2** animation) override { return UnsupportedOut(animation); }
  HRESULT CreateAnimationSet(IDirect3DRMAnimationSet** set) override { return UnsupportedOut(set); }
  HRESULT CreateAnimationSet(IDirect3DRMAnimationSet2** set) override { return UnsupportedOut(set); }
  HRESULT CreateTexture(D3DRMIMAGE*, IDirect3DRMTexture** texture) override { return UnsupportedOut(texture); }
  HRESULT CreateTexture(D3DRMIMAGE*, IDirect3DRMTexture2** texture) override { return UnsupportedOut(texture); }
  HRESULT CreateTexture(D3DRMIMAGE*, IDirect3DRMTexture3** texture) override { return UnsupportedOut(texture); }
  HRESULT CreateLight(D3DRMLIGHTTYPE, D3DCOLOR, IDirect3DRMLight** light) override { return UnsupportedOut(light); }
  HRESULT CreateLightRGB(D3DRMLIGHTTYPE, D3DVALUE, D3DVALUE, D3DVALUE, IDirect3DRMLight** light) override {
    return UnsupportedOut(light);
  }
  HRESULT CreateMaterial(D3DVALUE, IDirect3DRMMaterial** material) override { return UnsupportedOut(material); }
  HRESULT CreateMaterial(D3DVALUE, IDirect3DRMMaterial2** material) override { return UnsupportedOut(material); }
  HRESULT CreateDevice(DWORD, DWORD, IDirect3DRMDevice** device) override { return UnsupportedOut(device); }
  HRESULT CreateDevice(DWORD, DWORD, IDirect3DRMDevice2** device) override { return UnsupportedOut(device); }
  HRESULT CreateDevice(DWORD, DWORD, IDirect3DRMDevice3** device) override { return UnsupportedOut(device); }
  HRESULT CreateDeviceFromClipper(IDirectDrawClipper*, GUID*, int, int, IDirect3DRMDevice** device) override {
    return UnsupportedOut(device);
  }
  HRESULT CreateDeviceFromClipper(IDirectDrawClipper*, GUID*, int, int, IDirect3DRMDevice2** device) override {
    return UnsupportedOut(device);
  }
  HRESULT CreateDeviceFromClipper(IDirectDrawClipper*, GUID*, int, int, IDirect3DRMDevice3** device) override {
    return UnsupportedOut(device);
  }
  HRESULT CreateTextureFromSurface(IDirectDrawSurface*, IDirect3DRMTexture** texture) override {
    return UnsupportedOut(texture);
  }
  HRESULT CreateTextureFromSurface(IDirectDrawSurface*, IDirect3DRMTexture2** texture) override {
    return UnsupportedOut(texture);
  }
  HRESULT CreateTextureFromSurface(IDirectDrawSurface*, IDirect3DRMTexture3** texture) override {
    return UnsupportedOut(texture);
  }
  // The first two versions share this signature; the third takes a plain IUnknown and gives an
  // IDirect3DRMShadow2, so it needs the override after this one.
  HRESULT CreateShadow(IDirect3DRMVisual*, IDirect3DRMLight*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                       D3DVALUE, IDirect3DRMVisual** shadow) override {
    return UnsupportedOut(shadow);
  }
  HRESULT CreateShadow(IUnknown*, IDirect3DRMLight*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                       IDirect3DRMShadow2** shadow) override {
    return UnsupportedOut(shadow);
  }
  HRESULT CreateWrap(D3DRMWRAPTYPE, IDirect3DRMFrame*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                     D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                     IDirect3DRMWrap** wrap) override {
    return UnsupportedOut(wrap);
  }
  HRESULT CreateWrap(D3DRMWRAPTYPE, IDirect3DRMFrame3*, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                     D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE,
                     IDirect3DRMWrap** wrap) override {
    return UnsupportedOut(wrap);
  }
  HRESULT LoadTexture(const char*, IDirect3DRMTexture** texture) override { return UnsupportedOut(texture); }
  HRESULT LoadTexture(const char*, IDirect3DRMTexture2** texture) override { return UnsupportedOut(texture); }
  HRESULT LoadTexture(const char*, IDirect3DRMTexture3** texture) override { return UnsupportedOut(texture); }
  HRESULT LoadTextureFromResource(HRSRC, IDirect3DRMTexture** texture) override { return UnsupportedOut(texture); }
  HRESULT LoadTextureFromResource(HMODULE, const char*, const char*, IDirect3DRMTexture2** texture) override {
    return UnsupportedOut(texture);
  }
  HRESULT LoadTextureFromResource(HMODULE, const char*, const char*, IDirect3DRMTexture3** texture) override {
    return UnsupportedOut(texture);
  }
  HRESULT SetSearchPath(const char*) override { return kD3DRMUnsupported; }
  HRESULT AddSearchPath(const char*) override { return kD3DRMUnsupported; }
  HRESULT GetSearchPath(DWORD*, char*) override { return kD3DRMUnsupported; }
  HRESULT GetDevices(IDirect3DRMDeviceArray** devices) override { return UnsupportedOut(devices); }
  HRESULT GetNamedObject(const char*, IDirect3DRMObject** object) override { return UnsupportedOut(object); }
  HRESULT EnumerateObjects(D3DRMOBJECTCALLBACK, void*) override { return kD3DRMUnsupported; }
  HRESULT Load(void*, void*, IID**, DWORD, D3DRMLOADOPTIONS, D3DRMLOADCALLBACK, void*, D3DRMLOADTEXTURECALLBACK,
               void*, IDirect3DRMFrame*) override {
    return kD3DRMUnsupported;
  }
  HRESULT Load(void*, void*, IID**, DWORD, D3DRMLOADOPTIONS, D3DRMLOADCALLBACK, void*, D3DRMLOADTEXTURECALLBACK,
               void*, IDirect3DRMFrame3*) override {
    return kD3DRMUnsupported;
  }
  HRESULT Tick(D3DVALUE) override { return kD3DRMUnsupported; }
  HRESULT CreateProgressiveMesh(IDirect3DRMProgressiveMesh** mesh) override { return UnsupportedOut(mesh); }
  HRESULT RegisterClient(REFGUID, DWORD*) override { return kD3DRMUnsupported; }
  HRESULT UnregisterClient(REFGUID) override { return kD3DRMUnsupported; }
  HRESULT CreateClippedVisual(IDirect3DRMVisual*, IDirect3DRMClippedVisual** clipped) override {
    return UnsupportedOut(clipped);
  }
  HRESULT SetOptions(DWORD) override { return kD3DRMUnsupported; }
  HRESULT GetOptions(DWORD*) override { return kD3DRMUnsupported; }

protected:
  // Protected, so that the object cannot stand on the stack or be deleted from outside; the last
  // Release deletes it through TComBase's virtual destructor.
  ~TRetainedMode() override = default;

private:
  // The fields keep the order of CreateViewport's parameters, because the overloads fill them by
  // position as {x, y, width, height}.
  struct TArea {
    DWORD X, Y, Width, Height;
  };
  template <class I>
  HRESULT MakeFrame(IUnknown* parent, REFIID iid, I** out);
  template <class I>
  HRESULT MakeDevice(IDirect3D2* d3d, IDirect3DDevice2* d3dDevice, REFIID iid, I** out);
  template <class I>
  HRESULT MakeDeviceOnSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, REFIID iid, I** out);
  template <class I>
  HRESULT MakeViewport(IUnknown* device, IUnknown* camera, TArea area, REFIID iid, I** out);
};

template <class I>
HRESULT TRetainedMode::MakeFrame(IUnknown* parent, REFIID iid, I** out) {
  // The order of these checks is the same in each Make template: without a slot there is nowhere
  // to put a result, then the slot is cleared so that later refusals leave it nil, and an injected
  // failure comes ahead of the other argument checks.
  if (!out) return D3DRMERR_BADVALUE;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRM::CreateFrame")) return r;
  TRMFrame* parentFrame = TRMFrame::Of(parent);
  // A nil parent is allowed and makes a frame with no parent; a parent that is given, but for
  // which Of finds no TRMFrame, is refused.
  if (parent && !parentFrame) return D3DRMERR_BADOBJECT;
  auto* frame = new TRMFrame;
  if (parentFrame) parentFrame->Attach(frame);
  // The cast to void** holds only while `iid` names the interface I, since QueryInterface stores
  // the pointer for `iid` and the caller reads it as an I. The CreateFrame overloads keep the two
  // in step.
  return HandNew(static_cast<IDirect3DRMFrame3*>(frame), iid, reinterpret_cast<void**>(out));
}

template <class I>
HRESULT TRetainedMode::MakeDevice(IDirect3D2* d3d, IDirect3DDevice2* d3dDevice, REFIID iid, I** out) {
  if (!out) return D3DRMERR_BADVALUE;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRM::CreateDeviceFromD3D")) return r;
  if (!d3d || !d3dDevice) return D3DRMERR_BADOBJECT;
  DWORD width = 0, height = 0;
  // The size is asked for before the device is made, so a failure here leaves no new object to
  // free.
  if (HRESULT r = TargetSize(d3dDevice, width, height)) return r;
  IDirect3DRMDevice3* device = new TRMDevice(d3d, d3dDevice, width, height);
  return HandNew(device, iid, reinterpret_cast<void**>(out));
}

// The queried second-version interfaces are held until MakeDevice returns and are then released.
// Injected failures for this method are taken inside MakeDevice, so a call that is refused here,
// or whose queries fail, leaves them armed for the next one.
HRESULT TRetainedMode::CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* d3dDevice, IDirect3DRMDevice** device) {
  if (!device) return D3DRMERR_BADVALUE;
  *device = nullptr;
  if (!d3d || !d3dDevice) return D3DRMERR_BADOBJECT;
  TComPtr<IDirect3D2> d3d2;
  TComPtr<IDirect3DDevice2> device2;
  if (HRESULT r = TComPtr<IDirect3D>(d3d).Query(IID_IDirect3D2, d3d2)) return r;
  if (HRESULT r = TComPtr<IDirect3DDevice>(d3dDevice).Query(IID_IDirect3DDevice2, device2)) return r;
  return MakeDevice(d3d2.Get(), device2.Get(), IID_IDirect3DRMDevice, device);
}

template <class I>
HRESULT TRetainedMode::MakeDeviceOnSurface(GUID* guid, IDirectDraw* ddraw, IDirectDrawSurface* surface, REFIID iid,
                                           I** out) {
  if (!out) return D3DRMERR_BADVALUE;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRM::CreateDeviceFromSurface")) return r;
  if (!ddraw || !surface) return D3DRMERR_BADOBJECT;
  TComPtr<IDirect3D2> d3d;
  if (HRESULT r = TComPtr<IDirectDraw>(ddraw).Query(IID_IDirect3D2, d3d)) return r;
  TComPtr<IDirect3DDevice2> d3dDevice;
  // A nil guid selects the RGB device. The TComPtr takes the new device's reference and drops it
  // when this method returns.
  if (HRESULT r = d3d->CreateDevice(guid ? *guid : IID_IDirect3DRGBDevice, surface, d3dDevice.Put())) return r;
  // MakeDevice asks for a failure under its own name, so one injected for
  // "IDirect3DRM::CreateDeviceFromD3D" also makes this call fail, and is used up by it.
  return MakeDevice(d3d.Get(), d3dDevice.Get(), iid, out);
}

template <class I>
HRESULT TRetainedMode::MakeViewport(IUnknown* deviceFace, IUnknown* cameraFace, TArea area, REFIID iid, I** out) {
  if (!out) return D3DRMERR_BADVALUE;
  *out = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRM::CreateViewport")) return r;
  TRMDevice* device = TRMDevice::Of(deviceFace);
  TRMFrame* camera = TRMFrame::Of(cameraFace);
  if (!device || !camera) return D3DRMERR_BADOBJECT;
  // The area must be non-empty and lie within the device. Comparing with what is left beyond X
  // avoids the sum X + Width, which could wrap: X = 0xFFFFFFFF and Width = 2 would add up to 1.
  // Testing X first keeps the subtraction from going below zero. On a device 640 wide, X = 600
  // leaves 40, so Width 40 passes and 100 is refused; X = 640 leaves 0, which no width above 0
  // fits.
  bool inside = area.Width > 0 && area.Height > 0 && area.X <= device->GetWidth() &&
                area.Width <= device->GetWidth() - area.X && area.Y <= device->GetHeight() &&
                area.Height <= device->GetHeight() - area.Y;
  if (!inside) return D3DRMERR_BADVALUE;
  auto* viewport = new TRMViewport(device, camera, area.X, area.Y, area.Width, area.Height);
  IDirect3DRMViewport2* face = viewport;
  // Attach runs while the maker's reference still holds the viewport. If it fails, that reference
  // is dropped and the slot stays nil; HandNew is reached just by a viewport whose Attach
  // succeeded.
  if (HRESULT r = viewport->Attach()) {
    face->Release();
    return r;
  }
  return HandNew(face, iid, reinterpret_cast<void**>(out));
}

// No HandNew here: there is one interface type to give, so the reference from new passes straight
// to the caller. An injected failure is taken before the callback is checked, so a call with a nil
// callback can still use one up.
HRESULT TRetainedMode::CreateUserVisual(D3DRMUSERVISUALCALLBACK callback, void* argument,
                                        IDirect3DRMUserVisual** visual) {
  if (!visual) return D3DRMERR_BADVALUE;
  *visual = nullptr;
  if (HRESULT r = InjectedFailure("IDirect3DRM::CreateUserVisual")) return r;
  if (!callback) return D3DRMERR_BADVALUE;
  *visual = new TRMUserVisual(callback, argument);
  return D3DRM_OK;
}

// The stand-in makes no textures, so the defaults for them are checked and kept nowhere.
HRESULT TRetainedMode::SetDefaultTextureColors(DWORD colors) {
  if (HRESULT r = InjectedFailure("IDirect3DRM::SetDefaultTextureColors")) return r;
  return colors ? D3DRM_OK : D3DRMERR_BADVALUE;
}

HRESULT TRetainedMode::SetDefaultTextureShades(DWORD shades) {
  if (HRESULT r = InjectedFailure("IDirect3DRM::SetDefaultTextureShades")) return r;
  return shades ? D3DRM_OK : D3DRMERR_BADVALUE;
}

}  // namespace

extern "C" {

// The loader keeps the library while any object it made lives.
QK_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModuleCanUnloadNow(); }

// Makes a new retained-mode object on each successful call; its first reference goes to the
// caller. The failure name has no interface prefix, as this is a plain function. C linkage keeps
// the exported name undecorated, so that it can be looked up by name.
QK_DLL_EXPORT HRESULT Direct3DRMCreate(IDirect3DRM** d3drm) {
  if (!d3drm) return D3DRMERR_BADVALUE;
  *d3drm = nullptr;
  if (HRESULT r = InjectedFailure("Direct3DRMCreate")) return r;
  *d3drm = new TRetainedMode;
  return D3DRM_OK;
}

}  // extern "C"

// The address of a function looked up by name carries no type that the compiler could check. This
// ties the function to the pointer type meant for it, so changing one signature without the other
// stops the build.
static_assert(std::is_same_v<decltype(&Direct3DRMCreate), TDirect3DRMCreate>);
