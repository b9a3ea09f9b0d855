#pragma once
// One small 3D frame that the headless test and the screen test both draw:
// a textured square, nearer, drawn first, and a plain square behind it
// that overlaps it, so that the z-buffer decides the overlap. The texture
// comes from a texture image; the frame goes through a 3D component beside
// a display control (which runs Direct3D too, as the texture takes its
// formats from the display's device), in retained mode (a user visual in
// the scene draws the squares) or in immediate mode (the component's
// DirectX 7 device draws them), and is copied onto the display's back
// surface. Every pixel of it is known in
// advance (ScenePixel), so both tests check the same pixels.

#include <cstdint>
#include <vector>

#include "display/Direct3DRMUserVisual.h"
#include "display/Direct3DTexture2.h"
#include "display/QK3D.h"
#include "platform/directx/com/ComPtr.h"
#include "render/QKTexImg.h"

namespace scene3d {

inline constexpr int kWidth = 256, kHeight = 192;
// The textured square: 128 pixels a side, 16 pixels a texel; the plain one behind it.
inline constexpr TRect kTextured{96, 48, 224, 176};
inline constexpr TRect kPlain{32, 16, 160, 144};
inline constexpr std::uint32_t kPlainColor = 0x30C050;
inline constexpr std::uint32_t kQuadrants[4] = {0xE03020, 0x20A0E0, 0xF0D020, 0x8040C0};
inline constexpr std::uint32_t kMarker = 0xFFFFFF;  // texel (1, 1)

inline std::uint32_t Texel(int x, int y) {
  if (x == 1 && y == 1) return kMarker;
  return kQuadrants[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
}

// The texture: 8 x 8 texels of 32-bit 8-8-8 colour.
inline TOwned<TQKTextureImage> MakeImage() {
  TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
  image->SetSize(QKTextureImageType_RGBColor, 8, 8, 32);
  qktMakeChannel(0xFF0000, false, image->RedChannel);
  qktMakeChannel(0x00FF00, false, image->GreenChannel);
  qktMakeChannel(0x0000FF, false, image->BlueChannel);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) image->SetPixel(x, y, Texel(x, y));
  }
  return image;
}

// What the frame shows at (x, y): the textured square wherever it is, the
// plain one where it alone is, black elsewhere.
inline std::uint32_t ScenePixel(int x, int y) {
  if (PtInRect(kTextured, TPoint{x, y})) return Texel((x - kTextured.Left) / 16, (y - kTextured.Top) / 16);
  if (PtInRect(kPlain, TPoint{x, y})) return kPlainColor;
  return 0;
}
inline std::vector<std::uint32_t> ScenePixels() {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) pixels.push_back(ScenePixel(x, y));
  }
  return pixels;
}

// The two triangles of a square at depth z, its texture coordinates over the whole texture.
inline std::vector<D3DTLVERTEX> Square(const TRect& r, float z, std::uint32_t color) {
  auto at = [&](LONG x, LONG y, float u, float v) {
    D3DTLVERTEX vertex{};
    vertex.sx = float(x), vertex.sy = float(y), vertex.sz = z, vertex.rhw = 1;
    vertex.color = 0xFF000000 | color;
    vertex.tu = u, vertex.tv = v;
    return vertex;
  };
  const D3DTLVERTEX a = at(r.Left, r.Top, 0, 0), b = at(r.Right, r.Top, 1, 0), c = at(r.Left, r.Bottom, 0, 1),
                    d = at(r.Right, r.Bottom, 1, 1);
  return {a, b, c, b, d, c};
}

// The squares through a DirectX 6 device: the texture's interface with the
// decal blend for the near one, no texture for the far one.
inline void DrawSquares(IDirect3DDevice3* device, IDirect3DTexture2* texture) {
  std::vector<D3DTLVERTEX> near = Square(kTextured, 0.25f, 0xFFFFFF), far = Square(kPlain, 0.75f, kPlainColor);
  device->SetRenderState(D3DRENDERSTATE_TEXTUREMAPBLEND, D3DTBLEND_DECAL);
  device->SetTexture(0, texture);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, near.data(), DWORD(near.size()), 0);
  device->SetTexture(0, nullptr);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, far.data(), DWORD(far.size()), 0);
}

// The same through the DirectX 7 device, in a scene of its own after clearing.
inline void DrawSquares(IDirect3DDevice7* device, IDirectDrawSurface7* texture) {
  std::vector<D3DTLVERTEX> near = Square(kTextured, 0.25f, 0xFFFFFF), far = Square(kPlain, 0.75f, kPlainColor);
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->BeginScene();
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTexture(0, texture);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, near.data(), DWORD(near.size()), 0);
  device->SetTexture(0, nullptr);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, far.data(), DWORD(far.size()), 0);
  device->EndScene();
}

// The retained-mode scene's visual: it sees itself and draws the squares.
class TSquaresVisual : public TDirect3DRMUserVisual {
  QK_CLASS(TSquaresVisual, TDirect3DRMUserVisual)
public:
  TSquaresVisual(IDirect3DRM* d3drm, TDirect3DTexture2* texture) : inherited(d3drm), FTexture(texture) {}

protected:
  ~TSquaresVisual() override = default;
  std::int32_t DoRender(D3DRMUSERVISUALREASON reason, IDirect3DRMDevice* device, IDirect3DRMViewport*) override {
    if (reason == D3DRMUSERVISUAL_CANSEE) return 1;
    TComPtr<IDirect3DDevice> d3d;
    TComPtr<IDirect3DDevice3> d3d3;
    TComPtr<IDirect3DTexture2> texture;
    if (device->GetDirect3DDevice(d3d.Put()) != D3DRM_OK || d3d.Query(IID_IDirect3DDevice3, d3d3) != S_OK) return 1;
    IDirectDrawSurface* face = TDirectDrawSurface::GetIDDSurface(FTexture->GetSurface());
    if (!face || face->QueryInterface(IID_IDirect3DTexture2, reinterpret_cast<void**>(texture.Put())) != S_OK) {
      return 1;
    }
    DrawSquares(d3d3.Get(), texture.Get());
    return 0;
  }

private:
  TDirect3DTexture2* FTexture;
};

// Draws the frame with `view` and copies it onto the display's back surface;
// false when something could not draw.
inline bool DrawFrame(TCustomQKDraw* draw, TCustomQK3D* view, TDirect3DTexture2* texture) {
  if (!draw->CanDraw() || !view->CanDraw()) return false;
  if (view->NowOptions().Contains(toRetainedMode)) {
    view->Render();
  } else {
    IDirectDrawSurface7* face = TDirectDrawSurface::GetIDDSurface7(texture->GetSurface());
    if (!view->D3DDevice7() || !face) return false;
    DrawSquares(view->D3DDevice7(), face);
  }
  draw->Surface()->Draw(0, 0, view->Surface()->GetClientRect(), view->Surface(), false);
  return true;
}

}  // namespace scene3d
