#include "display/Direct3DTexture.h"

#include <algorithm>
#include <bit>

#include "display/QK3D.h"
#include "foundation/QKConsts.h"
#include "platform/win32/WinGDI.h"

namespace {

std::int32_t BitCountOfPalette(UINT entries) noexcept {
  if (entries == 0) return 24;
  if (entries <= 2) return 1;
  if (entries <= 16) return 4;
  return 8;
}

// A texture surface of the size in the pixel format.
DDSURFACEDESC TextureDesc(std::int32_t width, std::int32_t height, const DDPIXELFORMAT& format, DWORD caps) {
  DDSURFACEDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = caps;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  desc.ddpfPixelFormat = format;
  return desc;
}

constexpr DWORD kSystemTexture = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
constexpr DWORD kVideoTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;

// What the texture is made from: the owner's DirectDraw object and device.
struct TTextureSource {
  TDirectDraw* Draw = nullptr;
  IDirect3DDevice* Device = nullptr;
  bool Hardware = false;
};

TTextureSource SourceOf(TComponent* owner) {
  if (auto* draw = dynamic_cast<TCustomQKDraw*>(owner)) {
    return {draw->DDraw(), draw->D3DDevice(), draw->NowOptions().Contains(doHardware)};
  }
  auto* view = static_cast<TCustomQK3D*>(owner);
  return {view->Surface() ? view->Surface()->DDraw() : nullptr, view->D3DDevice(),
          view->NowOptions().Contains(toHardware)};
}

}  // namespace

TDirect3DTexture::TDirect3DTexture(TGraphic* graphic, TComponent* owner) : FOwner(owner), FGraphic(graphic) {
  FBitCount = BitCountOfPalette(GetPaletteEntries(graphic->Palette(), 0, 256, FPaletteEntries.data()));
  TDirectDraw* draw = nullptr;
  if (auto* display = dynamic_cast<TCustomQKDraw*>(owner)) {
    if (!display->Initialized() || !display->NowOptions().Contains(do3D)) {
      throw EDirect3DTextureError(SNotMade, {display->ClassName()});
    }
    draw = display->Surface()->DDraw();
    FDisplay = display;
  } else if (auto* view = dynamic_cast<TCustomQK3D*>(owner)) {
    if (!view->Initialized()) {
      throw EDirect3DTextureError(
          SNotMade, {view->QKDraw() ? view->QKDraw()->ClassName() : TCustomQKDraw::StaticClass()->ClassName()});
    }
    draw = view->Surface()->DDraw();
    FDisplay = view->QKDraw();
  } else {
    throw EDirect3DTextureError(SNotSupported, {owner ? owner->ClassName() : TComponent::StaticClass()->ClassName()});
  }
  FSurface = New<TDirectDrawSurface>(draw);
  FSurface->OnFree = Method<&TDirect3DTexture::SurfaceFreed>(this);
}

void TDirect3DTexture::AfterConstruction() {
  inherited::AfterConstruction();
  FDisplay->RegisterNotifyEvent(Method<&TDirect3DTexture::DisplayNotify>(this));
}

void TDirect3DTexture::BeforeDestruction() {
  if (FDisplay) FDisplay->UnRegisterNotifyEvent(Method<&TDirect3DTexture::DisplayNotify>(this));
  LetGo();
  inherited::BeforeDestruction();
}

D3DTEXTUREHANDLE TDirect3DTexture::GetHandle() {
  if (!FTexture) Restore();
  return FHandle;
}

TDirectDrawSurface* TDirect3DTexture::GetSurface() {
  if (!FTexture) Restore();
  return FSurface;
}

IDirect3DTexture* TDirect3DTexture::GetTexture() {
  if (!FTexture) Restore();
  return FTexture.Get();
}

void TDirect3DTexture::SetTransparentColor(TColor value) {
  if (value == FTransparentColor) return;
  FTransparentColor = value;
  if (FSurface) FSurface->SetTransparentColor(FSurface->ColorMatch(value));
}

std::int32_t TDirect3DTexture::TextureSide(std::int32_t size) noexcept {
  const std::uint32_t bits = std::uint32_t(size) & ~1u;  // bits 31 down to 1
  const int high = bits ? std::bit_width(bits) - 1 : 0;
  const int exponent = std::uint32_t(size) == 1u << high ? high : high - 1;
  return std::int32_t(1u << std::max(exponent, 0));
}

// Building the texture

void TDirect3DTexture::ReleaseTexture() noexcept {
  FHandle = 0;
  FTexture.Reset();
  if (FSurface) FSurface->SetIDDSurface(nullptr);
}

// The display's DirectDraw object goes after its finalising notices: the
// texture surface goes first and is made again on the next restore.
void TDirect3DTexture::LetGo() noexcept {
  ReleaseTexture();
  FreeAndNil(FSurface);
}

void TDirect3DTexture::SurfaceFreed(TObject*) {
  FHandle = 0;
  FTexture.Reset();
  FSurface = nullptr;
}

void TDirect3DTexture::Restore() {
  ReleaseTexture();
  try {
    Build();
  } catch (...) {
    ReleaseTexture();
    throw;
  }
}

void TDirect3DTexture::Build() {
  if (!FOwner) return;
  const TTextureSource source = SourceOf(FOwner);
  if (!source.Draw || !source.Device) return;
  if (!FSurface) {
    FSurface = New<TDirectDrawSurface>(source.Draw);
    FSurface->OnFree = Method<&TDirect3DTexture::SurfaceFreed>(this);
  }
  const std::int32_t width = TextureSide(FGraphic->Width()), height = TextureSide(FGraphic->Height());
  ChooseFormat(source.Device);
  const DDPIXELFORMAT& format = FFormat.ddpfPixelFormat;

  TOwned<TDirectDrawSurface> temporary = NewOwned<TDirectDrawSurface>(source.Draw);
  if (!temporary->CreateSurface(TextureDesc(width, height, format, kSystemTexture))) {
    throw EDirect3DTextureError(SCannotMade, {STexture});
  }
  const DWORD caps = (source.Hardware ? kVideoTexture : kSystemTexture) | DDSCAPS_ALLOCONLOAD;
  if (!FSurface->CreateSurface(TextureDesc(width, height, format, caps))) {
    throw EDirect3DTextureError(SCannotMade, {STexture});
  }
  FillPalette(source.Draw, temporary.get());

  TDirectDrawSurfaceCanvas* canvas = temporary->GetCanvas();
  canvas->StretchDraw(temporary->GetClientRect(), FGraphic);
  canvas->Release();

  LoadTexture(temporary.get(), source.Device);
  FSurface->SetTransparentColor(FSurface->ColorMatch(FTransparentColor));
}

// Formats with alpha are passed over; the first other one is taken, and a
// later RGB one replaces it when it has fewer bits and still more than 8, or
// for a picture of at most 8 bits at least 8 and at least the picture's.
HRESULT TDirect3DTexture::OfferFormat(DDSURFACEDESC* desc, void* context) {
  auto* self = static_cast<TDirect3DTexture*>(context);
  const DDPIXELFORMAT& offered = desc->ddpfPixelFormat;
  if (offered.dwFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) return D3DENUMRET_OK;
  if (!self->FFormatFound) {
    self->FFormatFound = true;
    self->FFormat = *desc;
    return D3DENUMRET_OK;
  }
  const DWORD bits = offered.dwRGBBitCount;
  const DWORD picture = DWORD(self->FBitCount);
  const bool fewer = (offered.dwFlags & DDPF_RGB) && bits < self->FFormat.ddpfPixelFormat.dwRGBBitCount;
  const bool holds = bits > 8 || (picture <= 8 && bits >= 8 && bits >= picture);
  if (fewer && holds) self->FFormat = *desc;
  return D3DENUMRET_OK;
}

// Without any format taken the previous one stays.
void TDirect3DTexture::ChooseFormat(IDirect3DDevice* device) {
  FFormatFound = false;
  device->EnumTextureFormats(&TDirect3DTexture::OfferFormat, this);
}

// Palette formats get the picture's own entries, or for a true-colour
// picture a table of fixed colours; both surfaces hold the palette.
void TDirect3DTexture::FillPalette(TDirectDraw* draw, TDirectDrawSurface* temporary) {
  const DWORD flags = FFormat.ddpfPixelFormat.dwFlags;
  DWORD caps = 0;
  const bool trueColor = FBitCount == 24;
  if (flags & DDPF_PALETTEINDEXED8) {
    caps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
    if (trueColor) {
      TRGBQuads table{};
      FixedColorTable(table, 3, 3, 2);
      RGBQuadsToPaletteEntries(table, FPaletteEntries);
    }
  } else if (flags & DDPF_PALETTEINDEXED4) {
    caps = DDPCAPS_4BIT;
    if (trueColor) {
      TRGBQuads table{};
      FixedColorTable(table, 1, 2, 1);
      RGBQuadsToPaletteEntries(table, FPaletteEntries);
    }
  } else if (flags & DDPF_PALETTEINDEXED1) {
    caps = DDPCAPS_1BIT;
    if (trueColor) {
      FPaletteEntries[0] = PALETTEENTRY{0, 0, 0, 0};
      FPaletteEntries[1] = PALETTEENTRY{255, 255, 255, 0};
    }
  } else {
    return;
  }
  TOwned<TDirectDrawPalette> palette = NewOwned<TDirectDrawPalette>(draw);
  palette->CreatePalette(caps, FPaletteEntries.data());
  temporary->SetPalette(palette.get());
  FSurface->SetPalette(palette.get());
}

// Load's result is not looked at: a texture it could not fill still draws.
void TDirect3DTexture::LoadTexture(TDirectDrawSurface* temporary, IDirect3DDevice* device) {
  TComPtr<IDirect3DTexture> from;
  FSurface->GetISurface()->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(FTexture.Put()));
  temporary->GetISurface()->QueryInterface(IID_IDirect3DTexture, reinterpret_cast<void**>(from.Put()));
  if (!FTexture || !from) throw EDirect3DTextureError(SCannotMade, {STexture});
  FTexture->Load(from.Get());
  if (FTexture->GetHandle(device, &FHandle) != D3D_OK) throw EDirect3DTextureError(SCannotMade, {STexture});
}

// Following the display control

// The texture keeps its registration on the destroying notice: it is to be
// freed before its display control.
void TDirect3DTexture::DisplayNotify(TCustomQKDraw*, TQKDrawNotifyType notifyType) {
  switch (notifyType) {
    case qkntInitializeSurface:
    case qkntRestore:
      Restore();
      break;
    case qkntFinalizeSurface:
    case qkntFinalize:
      LetGo();
      break;
    // A display control that goes first leaves the texture empty, not
    // holding a control that is gone.
    case qkntDestroying:
      LetGo();
      FDisplay = nullptr;
      FOwner = nullptr;
      break;
    case qkntInitializing:
    case qkntInitialize:
    case qkntSetSurfaceSize:
      break;
  }
}
