#pragma once
// A picture as a Direct3D texture of the DirectX 5 generation, for a
// display control that runs with Direct3D or for a 3D component.
//
// The texture takes the device's most compact texture format that holds the
// picture's colours, stretches the picture to a power-of-two size through a
// system-memory surface in that format and loads it into its texture
// surface. It follows the display control: it is made again whenever the
// display initialises or restores its surfaces, and lets go of its surfaces
// when the display finalises; a display control freed first leaves it
// empty. Free a texture made for a 3D component before the component.
//
//   auto* texture = New<TDirect3DTexture>(picture->Graphic(), draw);
//   device2->SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE, texture->GetHandle());
//   ...
//   Free(texture);

#include <cstdint>

#include "display/DirectDrawSurface.h"
#include "display/QKDraw.h"
#include "foundation/DIBPixelFormat.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/ddraw/D3D.h"
#include "platform/vcl/Components.h"
#include "platform/vcl/Graphics.h"

class TDirect3DTexture : public TObject {
  QK_CLASS(TDirect3DTexture, TObject)
public:
  // For a display control initialised with do3D in effect, or for an
  // initialised 3D component: EDirect3DTextureError "%s not made" (with the
  // display control's class) otherwise, and "%s not supported" for an owner
  // of any other class. The graphic is not owned.
  TDirect3DTexture(TGraphic* graphic, TComponent* owner);

  // 1, 4, 8 by the number of entries of the picture's palette, 24 without one.
  std::int32_t BitCount() const noexcept { return FBitCount; }
  TGraphic* Graphic() const noexcept { return FGraphic; }
  // Each restores first while there is no texture. Without the owner's
  // device the handle is 0 and the texture nil; while the display is
  // finalised the surface is nil too.
  D3DTEXTUREHANDLE GetHandle();
  TDirectDrawSurface* GetSurface();
  IDirect3DTexture* GetTexture();
  TColor TransparentColor() const noexcept { return FTransparentColor; }
  // Keys the texture surface with the colour; nothing when it is the same.
  void SetTransparentColor(TColor value);

  // Makes the texture anew from the picture; leaves it empty without a
  // device. EDirect3DTextureError "%s cannot be made" (Texture) when a
  // surface or the handle cannot be had; the texture is then empty.
  void Restore();

  // The side of the texture for a side of the picture: the power of two at
  // or below it, and below it unless exactly one (640 -> 256, 512 -> 512).
  static std::int32_t TextureSide(std::int32_t size) noexcept;

  // Registers with the display control, which brings the texture up to date.
  void AfterConstruction() override;
  void BeforeDestruction() override;

protected:
  ~TDirect3DTexture() override = default;

private:
  static HRESULT OfferFormat(DDSURFACEDESC* desc, void* context);
  void ChooseFormat(IDirect3DDevice* device);
  void Build();
  void FillPalette(TDirectDraw* draw, TDirectDrawSurface* temporary);
  void LoadTexture(TDirectDrawSurface* temporary, IDirect3DDevice* device);
  void ReleaseTexture() noexcept;
  void LetGo() noexcept;
  void SurfaceFreed(TObject* surface);
  void DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType);

  std::int32_t FBitCount = 24;
  TComponent* FOwner;
  TCustomQKDraw* FDisplay = nullptr;  // what the texture registered with
  bool FFormatFound = false;
  DDSURFACEDESC FFormat{};
  TGraphic* FGraphic;
  D3DTEXTUREHANDLE FHandle = 0;
  TPaletteEntries FPaletteEntries{};
  TDirectDrawSurface* FSurface = nullptr;
  TComPtr<IDirect3DTexture> FTexture;
  TColor FTransparentColor = clBlack;
};
