// The 3D devices and their viewports: render states, texture-stage states,
// scenes, textures, clearing, and transformed-and-lit triangles drawn by the
// rasteriser into the render target and its z-buffer.

#include <algorithm>
#include <bit>
#include <optional>

#include "platform/directx/ddraw/D3DObjects.h"
#include "platform/directx/ddraw/raster/Raster.h"

namespace {

// Draw casts the caller's vertices straight to qk_raster::TVertex without converting them, so the
// two layouts must match field for field. This checks only the size; reordering fields within the
// same size would still compile and draw garbage.
static_assert(sizeof(D3DTLVERTEX) == sizeof(qk_raster::TVertex));

constexpr DWORD kFalse = 0, kTrue = 1;

// The render states' values when a device is made, as the platform sets them.
std::array<DWORD, 256> DefaultStates(bool zbuffer, int version) {
  // The array is indexed by the state's own number. States not listed below start at zero, among
  // them COLORKEYENABLE, so colour keying is off until a program turns it on.
  std::array<DWORD, 256> s{};
  s[D3DRENDERSTATE_TEXTUREADDRESS] = D3DTADDRESS_WRAP;
  s[D3DRENDERSTATE_TEXTUREPERSPECTIVE] = kTrue;
  // Decided once, when the device is made: a z-buffer attached later doesn't change this value,
  // and the program must then set ZENABLE itself.
  s[D3DRENDERSTATE_ZENABLE] = zbuffer ? D3DZB_TRUE : D3DZB_FALSE;
  s[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  s[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  s[D3DRENDERSTATE_ROP2] = 13;  // R2_COPYPEN
  s[D3DRENDERSTATE_PLANEMASK] = 0xFFFFFFFF;
  s[D3DRENDERSTATE_ZWRITEENABLE] = kTrue;
  s[D3DRENDERSTATE_LASTPIXEL] = kTrue;
  s[D3DRENDERSTATE_TEXTUREMAG] = D3DFILTER_NEAREST;
  s[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
  s[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  s[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  s[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
  s[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  s[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  s[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  s[D3DRENDERSTATE_SPECULARENABLE] = version == 7 ? kFalse : kTrue;
  // Float-valued states are kept as their raw bits in a DWORD, so 1.0f is stored as 0x3F800000,
  // not as the integer 1.
  s[D3DRENDERSTATE_FOGEND] = std::bit_cast<DWORD>(1.0f);
  s[D3DRENDERSTATE_FOGDENSITY] = std::bit_cast<DWORD>(1.0f);
  s[D3DRENDERSTATE_TEXTUREADDRESSU] = D3DTADDRESS_WRAP;
  s[D3DRENDERSTATE_TEXTUREADDRESSV] = D3DTADDRESS_WRAP;
  s[D3DRENDERSTATE_STENCILFAIL] = 1;  // keep
  s[D3DRENDERSTATE_STENCILZFAIL] = 1;
  s[D3DRENDERSTATE_STENCILPASS] = 1;
  s[D3DRENDERSTATE_STENCILFUNC] = D3DCMP_ALWAYS;
  s[D3DRENDERSTATE_STENCILMASK] = 0xFFFFFFFF;
  s[D3DRENDERSTATE_STENCILWRITEMASK] = 0xFFFFFFFF;
  s[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
  s[D3DRENDERSTATE_CLIPPING] = kTrue;
  s[D3DRENDERSTATE_LIGHTING] = kTrue;
  s[D3DRENDERSTATE_COLORVERTEX] = kTrue;
  s[D3DRENDERSTATE_LOCALVIEWER] = kTrue;
  s[D3DRENDERSTATE_DIFFUSEMATERIALSOURCE] = 1;   // colour 1
  s[D3DRENDERSTATE_SPECULARMATERIALSOURCE] = 2;  // colour 2
  return s;
}

// The texture-stage states' values when a device is made, as the platform
// sets them: stage 0 modulates the texture with the vertex colour, the
// others are off.
std::array<TStageStates, kTextureStages> DefaultStageStates() {
  // Value-initialised, so the stage states not set in the loop read back as zero.
  std::array<TStageStates, kTextureStages> stages{};
  for (DWORD i = 0; i < kTextureStages; ++i) {
    TStageStates& s = stages[i];
    s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts on the texture coordinate set of its own number: stage 0 on set 0, stage 1
    // on set 1.
    s[D3DTSS_TEXCOORDINDEX] = i;
    s[D3DTSS_ADDRESS] = s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    s[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    s[D3DTSS_MINFILTER] = D3DTFN_POINT;
    s[D3DTSS_MIPFILTER] = D3DTFP_NONE;
    s[D3DTSS_MAXANISOTROPY] = 1;
  }
  return stages;
}

// How the texture meets the vertex colour; none: it is not drawn. The
// DirectX 7 device follows stage 0's colour operation, the others their
// texture blend render state.
std::optional<qk_raster::TTextureBlend> TextureBlend(const std::array<DWORD, 256>& s, const TStageStates& stage0,
                                                     int version) {
  // Devices before version 7 never get the empty result: every texture blend other than decal and
  // copy is drawn as modulate.
  if (version != 7) {
    const DWORD blend = s[D3DRENDERSTATE_TEXTUREMAPBLEND];
    const bool decal = blend == D3DTBLEND_DECAL || blend == D3DTBLEND_COPY;
    return decal ? qk_raster::TTextureBlend::Decal : qk_raster::TTextureBlend::Modulate;
  }
  switch (stage0[D3DTSS_COLOROP]) {
    // An empty result makes Draw treat the device as having no texture at all, so the bound
    // texture is neither sampled nor checked for being lost or busy.
    case D3DTOP_DISABLE: return std::nullopt;
    case D3DTOP_SELECTARG1:
      // At stage 0 the other arguments are the vertex colour alone.
      if ((stage0[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) != D3DTA_TEXTURE) return std::nullopt;
      return qk_raster::TTextureBlend::Decal;
    default: return qk_raster::TTextureBlend::Modulate;
  }
}

// Translates the device's raw DWORD states into the rasteriser's own types. It covers only what
// the states alone decide; Draw fills in MipMap, Texture and TextureBlend afterwards. `depth`
// tells whether the target has a z-buffer at the time of the draw.
qk_raster::TStates RasterStates(const std::array<DWORD, 256>& s, bool depth) {
  qk_raster::TStates states;
  states.Shade = s[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT ? qk_raster::TShade::Flat : qk_raster::TShade::Gouraud;
  switch (s[D3DRENDERSTATE_CULLMODE]) {
    case D3DCULL_NONE: states.Cull = qk_raster::TCull::None; break;
    case D3DCULL_CW: states.Cull = qk_raster::TCull::Clockwise; break;
    // SetRenderState stores values unchecked, so an unknown cull mode can arrive here and falls
    // back to the default, counter-clockwise.
    default: states.Cull = qk_raster::TCull::CounterClockwise; break;
  }
  // Without a z-buffer both flags are off whatever the states say. Writing also depends on
  // testing: ZENABLE off with ZWRITEENABLE on gives ZEnable false and ZWrite false, so depth is
  // left untouched.
  states.ZEnable = depth && s[D3DRENDERSTATE_ZENABLE] != D3DZB_FALSE;
  states.ZWrite = states.ZEnable && s[D3DRENDERSTATE_ZWRITEENABLE];
  const DWORD func = s[D3DRENDERSTATE_ZFUNC];
  // The cast relies on qk_raster::TCompare using the same numbers as the platform's D3DCMP values,
  // 1 (never) to 8 (always). The range check keeps a stored 0 or 9 from becoming an invalid
  // enumerator; such values compare as Always.
  states.ZFunc = func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? qk_raster::TCompare(func) : qk_raster::TCompare::Always;
  states.ColorKey = s[D3DRENDERSTATE_COLORKEYENABLE];
  return states;
}

// The levels of `texture` a draw samples, top first: the top alone, or its
// whole mip chain; none without a texture.
std::vector<TDirectDrawSurface*> SampledLevels(TDirectDrawSurface* texture, bool mipmap) {
  std::vector<TDirectDrawSurface*> levels;
  // A null texture ends the loop before its first pass and gives an empty list. With `mipmap`
  // false the step yields null, so exactly one level is kept; otherwise the walk goes on until
  // NextLevel returns null.
  for (TDirectDrawSurface* level = texture; level; level = mipmap ? level->NextLevel() : nullptr) {
    levels.push_back(level);
  }
  return levels;
}

// The rasteriser's views of a texture's levels, top first: every level
// reads through the top level's palette.
std::vector<qk_pixel::TSurface> TextureViews(const std::vector<TDirectDrawSurface*>& levels) {
  std::vector<qk_pixel::TSurface> views;
  for (TDirectDrawSurface* level : levels) {
    views.push_back(level->View());
    // On the first pass front and back are the same view, so this copies the top level's palette
    // onto itself; on later passes it replaces the level's own palette.
    views.back().Colors = views.front().Colors;
    views.back().ColorCount = views.front().ColorCount;
  }
  return views;
}

// The rasteriser's texture over `views` of the levels, keyed by the top
// level's source colour key.
qk_raster::TTexture SampledTexture(const TDirectDrawSurface& top, const std::vector<qk_pixel::TSurface>& views) {
  qk_raster::TTexture texture;
  // The texture only points into `views`, so the vector must outlive every use of the result and
  // must not grow meanwhile. Draw keeps it in a local until the triangles are drawn.
  texture.Levels = views.data(), texture.LevelCount = views.size();
  // Without a source colour key on the top level, Key keeps its default. Keys set on lower levels
  // are not consulted.
  if (const std::optional<DDCOLORKEY>& key = top.SourceKey()) {
    texture.Key = qk_pixel::TColorKey{key->dwColorSpaceLowValue, key->dwColorSpaceHighValue};
  }
  return texture;
}

// Only the triangle shapes have a counterpart; for points and lines the result is empty, which
// Draw reports as D3DERR_INVALIDPRIMITIVETYPE.
std::optional<qk_raster::TPrimitive> RasterPrimitive(D3DPRIMITIVETYPE primitive) {
  switch (primitive) {
    case D3DPT_TRIANGLELIST: return qk_raster::TPrimitive::TriangleList;
    case D3DPT_TRIANGLESTRIP: return qk_raster::TPrimitive::TriangleStrip;
    case D3DPT_TRIANGLEFAN: return qk_raster::TPrimitive::TriangleFan;
    default: return std::nullopt;
  }
}

// Describes the z-buffer's memory for the rasteriser without copying it: TopRow is the surface's
// own, so drawing and clearing through the result change the surface itself.
qk_raster::TDepthBuffer DepthOf(TDirectDrawSurface& zbuffer) {
  const qk_pixel::TSurface view = zbuffer.WriteView();
  qk_raster::TDepthBuffer depth;
  depth.TopRow = view.TopRow;
  depth.Width = view.Width, depth.Height = view.Height;
  depth.Pitch = view.Pitch;
  depth.BitCount = view.BitCount;
  return depth;
}

TRect TargetRect(const TDirectDrawSurface& target) {
  return {0, 0, LONG(target.Shape().Width), LONG(target.Shape().Height)};
}

// Serves both viewport forms; the caller must have filled in dwSize for the form it asks for. The
// size is checked first, so a wrong structure is reported as such even when no viewport has been
// set.
template <class Data>
HRESULT ReadData(bool set, const Data& kept, Data* data) {
  if (!data || data->dwSize != sizeof(Data)) return DDERR_INVALIDPARAMS;
  if (!set) return D3DERR_VIEWPORTDATANOTSET;
  *data = kept;
  return D3D_OK;
}

// Keeps `data` and gives the other form the fields both forms have.
template <class Data, class Other>
HRESULT WriteData(const Data* data, Data& kept, Other& other) {
  if (!data || data->dwSize != sizeof(Data)) return DDERR_INVALIDPARAMS;
  kept = *data;
  // Resetting first means the fields that only the other form has fall back to their defaults
  // instead of keeping values from an earlier call. After SetViewport2, for example, GetViewport
  // returns the new position, size and depth range, but its scale fields are not derived from the
  // clip volume.
  other = Other{};
  other.dwX = data->dwX, other.dwY = data->dwY, other.dwWidth = data->dwWidth, other.dwHeight = data->dwHeight;
  other.dvMinZ = data->dvMinZ, other.dvMaxZ = data->dvMaxZ;
  return D3D_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture formats: what the stand-in's surfaces hold.

std::vector<DDPIXELFORMAT> D3DDefaultTextureFormats() {
  DDPIXELFORMAT palette;
  palette.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  palette.dwRGBBitCount = 8;
  // kAlphaTextureLayouts must hold at least three entries, as the list below takes indices 0 to 2.
  // The list's order is the order in which EnumTextureFormats reports the formats, so a program
  // that takes the first match depends on it.
  const TRgbLayout* alpha = kAlphaTextureLayouts;
  return {palette,
          TRgbLayout{16, 0x7C00, 0x03E0, 0x001F, 0}.Format(),
          TRgbLayout{16, 0xF800, 0x07E0, 0x001F, 0}.Format(),
          alpha[0].Format(),
          alpha[1].Format(),
          TRgbLayout{32, 0xFF0000, 0xFF00, 0xFF, 0}.Format(),
          alpha[2].Format()};
}

std::vector<DDPIXELFORMAT> D3DTextureFormats(const TQkD3DTestDevice& device) {
  // A count of zero means the test device doesn't choose its formats, so it can't be used to
  // describe a device with none.
  if (!device.TextureFormatCount) return D3DDefaultTextureFormats();
  // Capped at kMaxTextureFormats so that a larger count can't read past the end of the
  // TextureFormats array.
  const DWORD count = std::min(device.TextureFormatCount, TQkD3DTestDevice::kMaxTextureFormats);
  return {device.TextureFormats, device.TextureFormats + count};
}

// ---------------------------------------------------------------------------
// Viewports.

TDirect3DViewport::TDirect3DViewport() : TComObject("IDirect3DViewport", {IID_IDirect3DViewport3}) {
  // The object serves a single vtable, that of IDirect3DViewport3, for all three interface ids.
  // This works because each newer viewport interface only appends methods to the one before.
  AddInterface(IID_IDirect3DViewport, static_cast<IDirect3DViewport3*>(this));
  AddInterface(IID_IDirect3DViewport2, static_cast<IDirect3DViewport3*>(this));
}

HRESULT TDirect3DViewport::GetViewport(D3DVIEWPORT* data) {
  // As in the other methods that ask for an injected failure, this comes first: a nonzero result
  // is returned before arguments are checked or state is changed, so a failed call leaves the
  // object as it was.
  if (HRESULT r = InjectedFailure("IDirect3DViewport::GetViewport")) return r;
  return ReadData(FSet, FData, data);
}
HRESULT TDirect3DViewport::GetViewport2(D3DVIEWPORT2* data) {
  if (HRESULT r = InjectedFailure("IDirect3DViewport::GetViewport2")) return r;
  return ReadData(FSet, FData2, data);
}

HRESULT TDirect3DViewport::SetViewport(D3DVIEWPORT* data) {
  if (HRESULT r = InjectedFailure("IDirect3DViewport::SetViewport")) return r;
  HRESULT result = WriteData(data, FData, FData2);
  // A rejected call doesn't unset the viewport: data from an earlier successful call stays valid,
  // since WriteData changes nothing when it fails.
  FSet = FSet || result == D3D_OK;
  return result;
}
HRESULT TDirect3DViewport::SetViewport2(D3DVIEWPORT2* data) {
  if (HRESULT r = InjectedFailure("IDirect3DViewport::SetViewport2")) return r;
  HRESULT result = WriteData(data, FData2, FData);
  FSet = FSet || result == D3D_OK;
  return result;
}

// Reading FData2 alone is enough, because both setters keep the position and size equal in the two
// forms. Before the first successful set the area is empty.
TRect TDirect3DViewport::Area() const noexcept {
  if (!FSet) return {};
  return Bounds(LONG(FData2.dwX), LONG(FData2.dwY), LONG(FData2.dwWidth), LONG(FData2.dwHeight));
}

HRESULT TDirect3DViewport::Clear(DWORD count, D3DRECT* rects, DWORD flags) {
  if (HRESULT r = InjectedFailure("IDirect3DViewport::Clear")) return r;
  if (!FDevice) return D3DERR_VIEWPORTHASNODEVICE;
  if (!FSet) return D3DERR_VIEWPORTDATANOTSET;
  // This older form takes no colour or depth, so it clears to black and to the far depth, 1.0.
  // ClearRects still honours only the buffers named in `flags`.
  return FDevice->ClearRects(Area(), count, rects, flags, 0, 1.0f);
}

// The last argument, the stencil value, is unnamed because it is ignored; ClearRects fills colour
// and depth only.
HRESULT TDirect3DViewport::Clear2(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD) {
  if (HRESULT r = InjectedFailure("IDirect3DViewport::Clear2")) return r;
  if (!FDevice) return D3DERR_VIEWPORTHASNODEVICE;
  if (!FSet) return D3DERR_VIEWPORTDATANOTSET;
  return FDevice->ClearRects(Area(), count, rects, flags, color, z);
}

// ---------------------------------------------------------------------------
// Devices.

TDirect3DDevice::TDirect3DDevice(TDirectDrawSurface& target, const TQkD3DTestDevice& info, int version)
    : TComObject("IDirect3DDevice",
                 {IID_IDirect3DDevice, IID_IDirect3DDevice2, IID_IDirect3DDevice3, IID_IDirect3DDevice7}),
      FTarget(target),
      FInfo(info),
      FVersion(version),
      FStates(DefaultStates(target.ZBuffer() != nullptr, version)),
      FStageStates(DefaultStageStates()) {
  // FTarget is a reference, so the device takes its own COM reference to keep the surface alive
  // until the destructor gives it back.
  static_cast<IDirectDrawSurface7&>(FTarget).AddRef();
  // The DirectX 7 viewport covers the whole target from the start, so a version 7 device can draw
  // and clear without SetViewport. Older devices need a current viewport before Draw succeeds.
  FViewport7.dwWidth = target.Shape().Width;
  FViewport7.dwHeight = target.Shape().Height;
  FViewport7.dvMaxZ = 1.0f;
}

TDirect3DDevice::~TDirect3DDevice() {
  for (TDirect3DViewport* viewport : FViewports) {
    // A viewport may outlive the device if the program still holds it. Its back pointer must be
    // cleared before the release, which may destroy it; afterwards its Clear answers
    // D3DERR_VIEWPORTHASNODEVICE.
    viewport->SetDevice(nullptr);
    viewport->Release();
  }
  if (FTexture) static_cast<IDirectDrawSurface7*>(FTexture)->Release();
  static_cast<IDirectDrawSurface7&>(FTarget).Release();
}

// The DirectX 7 device answers IDirect3DDevice7 alone, the others all but it.
HRESULT TDirect3DDevice::QueryInterface(REFIID iid, void** out) {
  const bool seven = iid == IID_IDirect3DDevice7;
  const bool older = iid == IID_IDirect3DDevice || iid == IID_IDirect3DDevice2 || iid == IID_IDirect3DDevice3;
  if ((FVersion == 7 && older) || (FVersion != 7 && seven)) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  // For version 7, IUnknown is answered with the IDirect3DDevice7 pointer. Asking for IUnknown
  // must always give the same pointer for one object, so this mapping has to stay fixed for the
  // device's life.
  if (iid == IID_IUnknown && FVersion == 7) {
    if (!out) return E_POINTER;
    return TComObject::QueryInterface(IID_IDirect3DDevice7, out);
  }
  return TComObject::QueryInterface(iid, out);
}

HRESULT TDirect3DDevice::GetCaps(D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::GetCaps")) return r;
  if (!hardware || !emulation) return DDERR_INVALIDPARAMS;
  // Both sizes are checked before either structure is written, so a bad second structure doesn't
  // leave the first one filled in.
  if (hardware->dwSize != sizeof(D3DDEVICEDESC) || emulation->dwSize != sizeof(D3DDEVICEDESC)) {
    return DDERR_INVALIDPARAMS;
  }
  DescribeD3DDevice(FInfo, *hardware, *emulation);
  return D3D_OK;
}

HRESULT TDirect3DDevice::GetCaps(D3DDEVICEDESC7* desc) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::GetCaps")) return r;
  if (!desc) return DDERR_INVALIDPARAMS;
  DescribeD3DDevice7(FInfo, *desc);
  return D3D_OK;
}

HRESULT TDirect3DDevice::EnumTextureFormats(LPD3DENUMTEXTUREFORMATSCALLBACK callback, void* context) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::EnumTextureFormats")) return r;
  if (!callback) return DDERR_INVALIDPARAMS;
  // The description is built anew for each format and lives only for the length of the callback,
  // so a callback must copy what it wants to keep. Cancelling ends the list early but still counts
  // as success.
  for (const DDPIXELFORMAT& format : D3DTextureFormats(FInfo)) {
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
    desc.ddpfPixelFormat = format;
    if (callback(&desc, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT TDirect3DDevice::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::EnumTextureFormats")) return r;
  if (!callback) return DDERR_INVALIDPARAMS;
  // Taken by value because the callback gets a non-const pointer: whatever it writes goes into
  // this copy, not into the list.
  for (DDPIXELFORMAT format : D3DTextureFormats(FInfo)) {
    if (callback(&format, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT TDirect3DDevice::BeginScene() {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::BeginScene")) return r;
  if (FInScene) return D3DERR_SCENE_IN_SCENE;
  FInScene = true;
  return D3D_OK;
}

HRESULT TDirect3DDevice::EndScene() {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::EndScene")) return r;
  if (!FInScene) return D3DERR_SCENE_NOT_IN_SCENE;
  // The flag is cleared before the target is presented, so the scene counts as ended whatever
  // Present does.
  FInScene = false;
  FTarget.Present();
  return D3D_OK;
}

HRESULT TDirect3DDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::GetRenderState")) return r;
  // State 0 is not a valid state, and the array's 256 entries bound the rest: 1 to 255 are
  // accepted, including numbers no draw ever reads.
  if (!value || state == 0 || state >= FStates.size()) return DDERR_INVALIDPARAMS;
  *value = FStates[state];
  return D3D_OK;
}

HRESULT TDirect3DDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetRenderState")) return r;
  if (state == 0 || state >= FStates.size()) return DDERR_INVALIDPARAMS;
  // A texture handle replaces the texture set by SetTexture.
  if (state == D3DRENDERSTATE_TEXTUREHANDLE) UseTexture(nullptr);
  // The value is kept as given, without a range check. A texture handle stored this way holds no
  // reference to its surface; CurrentTexture looks it up anew on each draw.
  FStates[state] = value;
  return D3D_OK;
}

HRESULT TDirect3DDevice::UseTexture(TDirectDrawSurface* texture) {
  // The new texture is referenced before the old one is released. When both are the same surface
  // and the device holds the last reference, the reverse order would destroy it before it was kept
  // again.
  if (texture) static_cast<IDirectDrawSurface7*>(texture)->AddRef();
  if (FTexture) static_cast<IDirectDrawSurface7*>(FTexture)->Release();
  FTexture = texture;
  return D3D_OK;
}

TDirectDrawSurface* TDirect3DDevice::CurrentTexture() const noexcept {
  // A texture set by SetTexture wins over a handle. The handle is used only while FTexture is
  // null, which is why setting a handle first clears FTexture.
  if (FTexture) return FTexture;
  const DWORD handle = FStates[D3DRENDERSTATE_TEXTUREHANDLE];
  return handle ? TDirectDrawSurface::OfHandle(handle) : nullptr;
}

bool TDirect3DDevice::MipMapping() const noexcept {
  // Version 7 has a separate mip filter in stage 0. The older devices fold it into the minifying
  // filter, where only the four values naming a mip mode turn the chain on; plain nearest and
  // linear sample the top level alone.
  if (FVersion == 7) {
    const DWORD filter = FStageStates[0][D3DTSS_MIPFILTER];
    return filter == D3DTFP_POINT || filter == D3DTFP_LINEAR;
  }
  const DWORD filter = FStates[D3DRENDERSTATE_TEXTUREMIN];
  return filter == D3DFILTER_MIPNEAREST || filter == D3DFILTER_MIPLINEAR || filter == D3DFILTER_LINEARMIPNEAREST ||
         filter == D3DFILTER_LINEARMIPLINEAR;
}

HRESULT TDirect3DDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::GetTextureStageState")) return r;
  if (!value || stage >= kTextureStages || state == 0 || state >= FStageStates[0].size()) return DDERR_INVALIDPARAMS;
  *value = FStageStates[stage][state];
  return D3D_OK;
}

// Every stage's states can be stored and read back, but Draw looks only at stage 0, and only on a
// version 7 device.
HRESULT TDirect3DDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetTextureStageState")) return r;
  if (stage >= kTextureStages || state == 0 || state >= FStageStates[0].size()) return DDERR_INVALIDPARAMS;
  FStageStates[stage][state] = value;
  return D3D_OK;
}

HRESULT TDirect3DDevice::SetTexture(DWORD stage, IDirect3DTexture2* texture) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetTexture")) return r;
  TDirectDrawSurface* surface = TDirectDrawSurface::Of(texture);
  // Of gives null for a texture it can't map to a surface; testing `texture` as well tells that
  // error apart from a deliberate null, which unbinds the texture. Only stage 0 can hold one.
  if (stage != 0 || (texture && !surface)) return DDERR_INVALIDPARAMS;
  // Without this, setting a null texture would let CurrentTexture fall back to a handle set
  // earlier, and the old texture would still be drawn.
  FStates[D3DRENDERSTATE_TEXTUREHANDLE] = 0;
  return UseTexture(surface);
}

HRESULT TDirect3DDevice::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetTexture")) return r;
  TDirectDrawSurface* surface = TDirectDrawSurface::Of(texture);
  if (stage != 0 || (texture && !surface)) return DDERR_INVALIDPARAMS;
  // A surface made without the texture capability is refused here, so the previously bound texture
  // stays in place.
  if (surface && !(surface->Shape().Caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDPARAMS;
  return UseTexture(surface);
}

HRESULT TDirect3DDevice::GetTexture(DWORD stage, IDirect3DTexture2** texture) {
  // Reports only what SetTexture bound; a texture chosen through a render-state handle reads as
  // null. The caller receives its own reference and must release it.
  if (!texture || stage != 0) return DDERR_INVALIDPARAMS;
  *texture = FTexture ? FTexture : nullptr;
  if (FTexture) static_cast<IDirect3DTexture2*>(FTexture)->AddRef();
  return D3D_OK;
}

HRESULT TDirect3DDevice::GetTexture(DWORD stage, IDirectDrawSurface7** surface) {
  if (!surface || stage != 0) return DDERR_INVALIDPARAMS;
  *surface = FTexture ? FTexture->As<IDirectDrawSurface7>() : nullptr;
  return D3D_OK;
}

HRESULT TDirect3DDevice::DrawPrimitive(D3DPRIMITIVETYPE primitive, D3DVERTEXTYPE type, void* vertices, DWORD count,
                                       DWORD) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::DrawPrimitive")) return r;
  // Only vertices already transformed and lit are accepted, as the device doesn't transform or
  // light them. Draw relies on this check, since it reads the memory as such vertices without
  // looking at the type again.
  if (type != D3DVT_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  return Draw(primitive, vertices, count);
}

HRESULT TDirect3DDevice::DrawPrimitive(D3DPRIMITIVETYPE primitive, DWORD fvf, void* vertices, DWORD count, DWORD) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::DrawPrimitive")) return r;
  if (fvf != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
  return Draw(primitive, vertices, count);
}

// Both DrawPrimitive forms end here. Arguments, scene, viewport and surfaces are checked in that
// order, and pixels are touched only by the last call, so any error return means nothing was
// drawn.
HRESULT TDirect3DDevice::Draw(D3DPRIMITIVETYPE primitive, const void* vertices, DWORD count) {
  const std::optional<qk_raster::TPrimitive> shape = RasterPrimitive(primitive);
  if (!shape) return D3DERR_INVALIDPRIMITIVETYPE;
  if (!vertices) return DDERR_INVALIDPARAMS;
  if (!FInScene) return D3DERR_SCENE_NOT_IN_SCENE;
  TRect clip = TargetRect(FTarget);
  if (FVersion == 7) {
    // The program's vertices are in target coordinates, so the viewport only clips them and does
    // not move them. On a 640 by 480 target, a viewport at 600, 0 sized 100 by 100 leaves columns
    // 600 to 639.
    IntersectRect(clip, clip, Bounds(LONG(FViewport7.dwX), LONG(FViewport7.dwY), LONG(FViewport7.dwWidth),
                                     LONG(FViewport7.dwHeight)));
  } else {
    if (!FCurrent) return D3DERR_NOCURRENTVIEWPORT;
    IntersectRect(clip, clip, FCurrent->Area());
  }
  TDirectDrawSurface* zbuffer = FTarget.ZBuffer();
  qk_raster::TStates states = RasterStates(FStates, zbuffer != nullptr);
  const std::optional<qk_raster::TTextureBlend> blend = TextureBlend(FStates, FStageStates[0], FVersion);
  TDirectDrawSurface* texture = blend ? CurrentTexture() : nullptr;
  states.MipMap = MipMapping();
  const std::vector<TDirectDrawSurface*> levels = SampledLevels(texture, states.MipMap);
  // `zbuffer` may be null here, hence the null tests in the loop. Every surface the draw reads or
  // writes belongs in this list, because the views taken below are used without further checks.
  std::vector<TDirectDrawSurface*> used{&FTarget, zbuffer};
  used.insert(used.end(), levels.begin(), levels.end());
  for (TDirectDrawSurface* s : used) {
    if (s && s->Lost()) return DDERR_SURFACELOST;
    if (s && !s->Idle()) return DDERR_SURFACEBUSY;
  }
  const std::vector<qk_pixel::TSurface> views = TextureViews(levels);
  // Declared outside the block because states.Texture keeps its address until DrawTriangles
  // returns.
  qk_raster::TTexture sampled;
  if (texture) {
    sampled = SampledTexture(*texture, views);
    states.Texture = &sampled;
    states.TextureBlend = *blend;
  }
  std::optional<qk_raster::TDepthBuffer> depth;
  if (zbuffer) depth = DepthOf(*zbuffer);
  qk_raster::DrawTriangles(FTarget.WriteView(), depth ? &*depth : nullptr, states, *shape,
                           static_cast<const qk_raster::TVertex*>(vertices), count, clip);
  return D3D_OK;
}

HRESULT TDirect3DDevice::ClearRects(const TRect& area, DWORD count, const D3DRECT* rects, DWORD flags,
                                    D3DCOLOR color, D3DVALUE z) {
  // A nonzero count needs a rectangle array, and at least one of colour and depth must be asked
  // for. A clear of the stencil alone is therefore refused, and a stencil flag beside the others
  // has no effect.
  if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))) return DDERR_INVALIDPARAMS;
  TDirectDrawSurface* zbuffer = FTarget.ZBuffer();
  // Tested before anything is filled, so asking for both buffers without a z-buffer leaves the
  // colour untouched too.
  if ((flags & D3DCLEAR_ZBUFFER) && !zbuffer) return D3DERR_ZBUFFER_NOTPRESENT;
  for (TDirectDrawSurface* s : {&FTarget, zbuffer}) {
    if (s && s->Lost()) return DDERR_SURFACELOST;
    if (s && !s->Idle()) return DDERR_SURFACEBUSY;
  }
  TRect inside;
  IntersectRect(inside, area, TargetRect(FTarget));
  std::vector<TRect> parts;
  for (DWORD i = 0; i < count; ++i) parts.push_back(Rect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2));
  // No rectangles means the whole area, already cut to the target.
  if (!count) parts.push_back(inside);
  const qk_pixel::TSurface target = FTarget.WriteView();
  // The top byte of the colour, its alpha, is dropped: 0x80FF0000 clears to the same pixel value
  // as 0x00FF0000.
  const std::uint32_t value = qk_pixel::RgbToPixel(target, color & 0xFFFFFF);
  for (TRect part : parts) {
    // Each rectangle is cut to the viewport and target, and skipped if nothing is left. With a 320
    // by 240 area at the origin, a rectangle from x 300 to 400 is cleared from 300 to 320.
    if (!IntersectRect(part, part, inside)) continue;
    if (flags & D3DCLEAR_TARGET) qk_pixel::Fill(target, part, value);
    // Depth is clamped to the buffer's range, so 1.5 clears to 1.0 and -1 to 0. The zbuffer
    // pointer can't be null here, as the flag was refused above without one.
    if (flags & D3DCLEAR_ZBUFFER) qk_raster::ClearDepth(DepthOf(*zbuffer), part, std::clamp(z, 0.0f, 1.0f));
  }
  return D3D_OK;
}

HRESULT TDirect3DDevice::Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z, DWORD) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::Clear")) return r;
  const TRect area =
      Bounds(LONG(FViewport7.dwX), LONG(FViewport7.dwY), LONG(FViewport7.dwWidth), LONG(FViewport7.dwHeight));
  return ClearRects(area, count, rects, flags, color, z);
}

HRESULT TDirect3DDevice::SetViewport(D3DVIEWPORT7* data) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetViewport")) return r;
  if (!data) return DDERR_INVALIDPARAMS;
  // The viewport lies on the target.
  const TSurfaceShape& shape = FTarget.Shape();
  // Added in 64 bits because a 32-bit sum could wrap: with dwX 0xFFFFFFFF and dwWidth 2 it would
  // come to 1 and pass. Once accepted, the values also fit the LONG conversions in Draw and Clear.
  if (std::uint64_t(data->dwX) + data->dwWidth > shape.Width || std::uint64_t(data->dwY) + data->dwHeight > shape.Height) {
    return DDERR_INVALIDPARAMS;
  }
  FViewport7 = *data;
  return D3D_OK;
}

HRESULT TDirect3DDevice::GetViewport(D3DVIEWPORT7* data) {
  if (!data) return DDERR_INVALIDPARAMS;
  *data = FViewport7;
  return D3D_OK;
}

HRESULT TDirect3DDevice::Add(TDirect3DViewport* viewport) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::AddViewport")) return r;
  if (!viewport) return DDERR_INVALIDPARAMS;
  // A viewport has a single back pointer to its device, so it can belong to one device at a time,
  // and adding it twice to the same one fails as well.
  if (viewport->Device()) return DDERR_INVALIDPARAMS;  // already on a device
  static_cast<IDirect3DViewport3*>(viewport)->AddRef();
  viewport->SetDevice(this);
  // The list owns the reference taken above until Delete or the destructor. Adding doesn't make
  // the viewport current; that takes a separate SetCurrentViewport call.
  FViewports.push_back(viewport);
  return D3D_OK;
}

HRESULT TDirect3DDevice::Delete(TDirect3DViewport* viewport) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::DeleteViewport")) return r;
  auto at = std::find(FViewports.begin(), FViewports.end(), viewport);
  if (!viewport || at == FViewports.end()) return DDERR_INVALIDPARAMS;
  FViewports.erase(at);
  // FCurrent holds no reference of its own, so it must be cleared before the list's reference is
  // given up, or it could point at a destroyed viewport.
  if (FCurrent == viewport) FCurrent = nullptr;
  viewport->SetDevice(nullptr);
  // Released last, since this may destroy the viewport and nothing may touch it afterwards.
  static_cast<IDirect3DViewport3*>(viewport)->Release();
  return D3D_OK;
}

HRESULT TDirect3DDevice::MakeCurrent(TDirect3DViewport* viewport) {
  if (HRESULT r = InjectedFailure("IDirect3DDevice::SetCurrentViewport")) return r;
  // Only a viewport added to this device can be current. That guarantees the list's reference
  // keeps FCurrent alive, so no further one is taken here.
  if (!viewport || viewport->Device() != this) return DDERR_INVALIDPARAMS;
  FCurrent = viewport;
  return D3D_OK;
}
HRESULT TDirect3DDevice::SetCurrentViewport(IDirect3DViewport2* viewport) {
  return MakeCurrent(TDirect3DViewport::Of(viewport));
}
HRESULT TDirect3DDevice::SetCurrentViewport(IDirect3DViewport3* viewport) {
  return MakeCurrent(TDirect3DViewport::Of(viewport));
}

// Shared by both GetCurrentViewport forms. With no current viewport the caller's pointer is set to
// null and an error returned; otherwise the caller gets a reference it must release.
template <class Face>
HRESULT TDirect3DDevice::CurrentAs(Face** viewport) {
  if (!viewport) return DDERR_INVALIDPARAMS;
  *viewport = FCurrent;
  if (!FCurrent) return D3DERR_NOCURRENTVIEWPORT;
  FCurrent->AddRef();
  return D3D_OK;
}
HRESULT TDirect3DDevice::GetCurrentViewport(IDirect3DViewport2** viewport) { return CurrentAs(viewport); }
HRESULT TDirect3DDevice::GetCurrentViewport(IDirect3DViewport3** viewport) { return CurrentAs(viewport); }

// Asks the DirectDraw object that owns the target for the interface `iid`, which must match Face
// because the result is written through a void pointer. By COM's rules a successful QueryInterface
// has already added the caller's reference.
template <class Face>
HRESULT TDirect3DDevice::OwnerAs(REFIID iid, Face** d3d) {
  if (!d3d) return DDERR_INVALIDPARAMS;
  return static_cast<IDirectDraw&>(FTarget.Owner()).QueryInterface(iid, reinterpret_cast<void**>(d3d));
}

template <class Face>
HRESULT TDirect3DDevice::TargetAs(Face** surface) {
  if (!surface) return DDERR_INVALIDPARAMS;
  *surface = FTarget.As<Face>();
  return D3D_OK;
}
