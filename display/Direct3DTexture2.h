#pragma once
// A texture of the DirectX 6 and 7 devices: a DirectDraw texture surface made
// on the display control's DirectDraw object and filled from a texture image
// (render/QKTexImg.h), with mip levels from the image's sub-images of group
// type 1, a palette for palettised formats and an optional colour key.
//
// The texture follows its display control: it builds the surface when the
// display initialises its surfaces, loads the pixels on every restore, drops
// the surface when the surfaces go and forgets the control when that goes.
//
//   TDirect3DTexture2* texture = New<TDirect3DTexture2>(draw, image, true);   // owns the image
//   TDirect3DTexture2* fromFile = TDirect3DTexture2::CreateFromFile(draw, "wall.bmp");
//   TDirectDrawSurface* surface = texture->GetSurface();   // nil until the display is up
//
// A video texture has no picture: the program fills SurfaceDesc() before
// the display initialises, and its pixels in OnRestoreSurface.

#include <cstdint>
#include <string>

#include "display/QKDraw.h"
#include "platform/directx/ddraw/D3D.h"
#include "platform/rtl/Objects.h"
#include "platform/vcl/Colors.h"
#include "render/QKTexImg.h"

class TDIB;
class TDirect3DTexture2;

using TDirect3DTexture2Event = TMethod<void(TDirect3DTexture2* Sender)>;

class TDirect3DTexture2 : public TObject {
  QK_CLASS(TDirect3DTexture2, TObject)
public:
  // A texture of `source`: a TQKTextureImage, a TDIB, any other graphic or a
  // picture (copied into a TDIB that the texture owns); anything else raises
  // Exception "Can't Load this Graphic". With autoFreeGraphic the texture
  // owns the source.
  TDirect3DTexture2(TCustomQKDraw* draw, TObject* source, bool autoFreeGraphic);
  // A video texture: no picture (see SurfaceDesc and OnRestoreSurface).
  explicit TDirect3DTexture2(TCustomQKDraw* draw);

  // The file as a texture image, else as a TDIB, else as a picture of the
  // class its extension names; the last one's error passes on.
  static TDirect3DTexture2* CreateFromFile(TCustomQKDraw* draw, const std::string& fileName);
  static TDirect3DTexture2* CreateVideoTexture(TCustomQKDraw* draw);

  TCustomQKDraw* QKDraw() const noexcept { return FQKDraw; }
  // Leaves the old control and registers with the new one, which builds
  // and loads the texture at once when that display is up.
  void SetQKDraw(TCustomQKDraw* value);

  // Builds the surface (format, size, mip levels, palette); EDirect3DTextureError
  // "Texture cannot be initialized" when the display has no Direct3D device
  // offering a usable format or the surface cannot be made.
  void Initialize();
  // Builds the surface when there is none, restores it when lost, keys it
  // and fills every level (a video texture calls DoRestoreSurface instead).
  void Load();
  void Finalize();

  // The surface, loaded first when it still waits for its pixels; nil while
  // not built.
  TDirectDrawSurface* GetSurface();
  // While the surface exists, whether mip levels and the colour key are in
  // effect; otherwise what is asked for.
  bool IsMipmap() const noexcept { return FSurface ? FUseMipmap : FMipmap; }
  bool Transparent() const noexcept { return FSurface ? FUseColorKey : FTransparent; }
  void SetTransparent(bool value);
  // A plain RGB colour, or a palette index (0x01000000 plus the index).
  TColor TransparentColor() const noexcept { return FTransparentColor; }
  void SetTransparentColor(TColor value);

  TQKTextureImage* Image() const noexcept { return FImage; }
  bool AutoFreeGraphic() const noexcept { return FAutoFreeGraphic; }
  // The description the surface is made from. Initialize fills it for a
  // picture; a video texture is made from it as the program left it.
  DDSURFACEDESC2& SurfaceDesc() noexcept { return FSurfaceDesc; }

  TDirect3DTexture2Event OnRestoreSurface;

  // Registers with the display control once the whole object exists.
  void AfterConstruction() override;
  void BeforeDestruction() override;

protected:
  ~TDirect3DTexture2() override;
  virtual void DoRestoreSurface();

private:
  void UseSource(TObject* source);
  void ImageOverDIB(TDIB* dib);
  void DisplayNotify(TCustomQKDraw* sender, TQKDrawNotifyType notifyType);
  void SurfaceFreed(TObject* sender);
  void ReadDeviceCaps();
  void ChooseSize(DWORD& width, DWORD& height) const;
  void ChooseFormat();
  void TakeFormat(const DDPIXELFORMAT& format);
  static HRESULT OfferedFormat(DDPIXELFORMAT* format, void* context);
  void DescribeSurface();
  void MakeSurface();
  void MakePalette();
  void SetColorKey();
  bool ColorKeyValue(DWORD& key) const;
  void LoadLevels();

  TCustomQKDraw* FQKDraw = nullptr;
  TCustomQKDraw* FJoinQKDraw = nullptr;  // registered with once the object is complete
  TObject* FSource = nullptr;
  TQKTextureImage* FImage = nullptr;
  TOwned<TQKTextureImage> FOwnImage;
  bool FAutoFreeGraphic = false;
  TDirectDrawSurface* FSurface = nullptr;
  DDSURFACEDESC2 FSurfaceDesc;
  DWORD FTextureCaps = 0;
  DWORD FMinTextureWidth = 0, FMinTextureHeight = 0, FMaxTextureWidth = 0, FMaxTextureHeight = 0;
  bool FMipmap = false;
  bool FTransparent = false;
  TColor FTransparentColor = TColor(0);
  bool FUseMipmap = false;
  bool FUseColorKey = false;
  bool FNeedsLoad = false;
  bool FFormatFound = false;
};
