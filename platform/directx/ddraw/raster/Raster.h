#pragma once
// The Direct3D stand-in's own small triangle rasteriser: it makes a 3D
// device really draw (flat or Gouraud colour, nearest-texel textures with
// mip levels and colour keys, the z test) into surface memory. It is not
// the library's renderer.
//
// Vertices come transformed and lit, in screen coordinates, in the layout of
// the platform's transformed-and-lit vertex (D3DTLVERTEX), so a device hands
// its DrawPrimitive vertices over as they are.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pixel/Pixel.h"

namespace qk_raster {

// Screen x and y, depth z (0 near, 1 far), reciprocal w, colour and
// specular 0xAARRGGBB, texture coordinates.
struct TVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Color, Specular;
  float U, V;
};
static_assert(sizeof(TVertex) == 32);

enum class TPrimitive { TriangleList, TriangleStrip, TriangleFan };
enum class TShade { Flat, Gouraud };
// Which winding is culled, as seen on the screen (y down).
enum class TCull { None, Clockwise, CounterClockwise };
// The depth comparisons of the platform's render states, in their order
// (never, less, equal, less or equal, greater, not equal, greater or equal,
// always).
enum class TCompare { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
// How a texel meets the vertex colour: modulate multiplies the channels,
// decal takes the texel alone.
enum class TTextureBlend { Modulate, Decal };

// A texture: its mip levels, the top level first and each next one smaller
// (palette levels read through their Colors), and its colour key in raw
// texel values. Texels of 1, 2 and 4 bits are read low bits first (pixel x
// of a byte at bit x mod 8, at bits 2 * (x mod 4), in the low nibble for
// even x), as the platform's textures hold them.
struct TTexture {
  const qk_pixel::TSurface* Levels = nullptr;
  std::size_t LevelCount = 0;
  std::optional<qk_pixel::TColorKey> Key;
};

// A z-buffer's memory: 16, 24 or 32 bits a value, 0 nearest, the largest
// value farthest.
struct TDepthBuffer {
  std::uint8_t* TopRow = nullptr;
  std::int32_t Width = 0, Height = 0;
  std::int32_t Pitch = 0;
  int BitCount = 16;
};

struct TStates {
  TShade Shade = TShade::Gouraud;
  TCull Cull = TCull::CounterClockwise;
  bool ZEnable = false;  // test against the depth buffer
  bool ZWrite = false;   // write passing depths
  TCompare ZFunc = TCompare::LessEqual;
  const TTexture* Texture = nullptr;  // nil: vertex colour alone
  TTextureBlend TextureBlend = TTextureBlend::Modulate;
  // Each triangle samples the mip level whose texels come nearest to its
  // pixels in size (texels are nearest ones, never filtered); off: the top level.
  bool MipMap = false;
  // Texels whose colour bits (the alpha bits left out) lie in the texture's
  // key are not drawn: neither the target nor the depth buffer changes there.
  bool ColorKey = false;
};

// Draws `count` vertices as the primitive onto `target` inside `clip` (the
// viewport, already inside the target), with the depth buffer when there is
// one and the states ask for it. Colours reach the target through its
// format (qk_pixel::RgbToPixel). A vertex count that leaves an incomplete
// triangle draws the complete ones.
void DrawTriangles(const qk_pixel::TSurface& target, const TDepthBuffer* depth, const TStates& states,
                   TPrimitive primitive, const TVertex* vertices, std::size_t count, const TRect& clip);

// Fills the rectangle of the depth buffer with the depth `z` (0 to 1).
void ClearDepth(const TDepthBuffer& depth, const TRect& rect, float z);

}  // namespace qk_raster
