#pragma once
// The triangle drawer: screen-space triangle lists and strips drawn into a
// surface record, flat or Gouraud shaded, with up to four texture layers, a
// specular colour, culling, a row mask and dithering. Positions, colours and
// texture coordinates are interpolated linearly on the screen; there is no
// depth test. A draw call turns the render states into one tree for the
// shared raster machine, compiles it once at its first visible triangle and
// runs it for every span.
//
//   TQKR_RenderStates states;
//   qkrDefRenderStates(states);
//   states.TextureEnable = true;
//   states.Layers[0].Surface = &texture;
//   qkrDrawPrimitive(dest, states, QKR_PRIMITIVETYPE_TRIANGLELIST, vertices, 3 * triangleCount);
//
// A triangle whose X or Y is not a finite number of magnitude below
// kQKRMaxVertexCoordinate, or whose texture coordinates for a layer in use
// are not finite, is left out. A draw call whose texture in use has no
// pixels or is too large for 16.16 texel coordinates draws nothing.

#include <cstdint>

#include "render/QKRMachine.h"
#include "render/QKRSurface.h"

enum TQKR_Cull : std::uint8_t { QKR_CULL_NONE = 0, QKR_CULL_CW = 1, QKR_CULL_CCW = 2 };
enum TQKR_ShadeMode : std::uint8_t { QKR_SHADEMODE_FLAT = 0, QKR_SHADEMODE_GOURAUD = 1 };
// Where a layer enters the tree: below the diffuse colour, over the result
// of the texture blend, or not at all.
enum TQKR_TextureLayerBlend : std::uint8_t {
  QKR_TEXTURELAYERBLEND_TEXTURE = 0,
  QKR_TEXTURELAYERBLEND_LAST = 1,
  QKR_TEXTURELAYERBLEND_NOBLEND = 2,
};
enum TQKR_PrimitiveType : std::uint8_t { QKR_PRIMITIVETYPE_TRIANGLELIST = 0, QKR_PRIMITIVETYPE_TRIANGLESTRIP = 1 };

inline constexpr int kQKRTextureLayerCount = 4;
// Vertex positions must stay below this magnitude, so that edge differences,
// their 32.32 fixed-point steps and row counts stay inside 64 bits.
inline constexpr double kQKRMaxVertexCoordinate = 1073741824.0;  // 2^30

struct TQKR_TextureLayer {
  const TQKR_Surface* Surface;  // nil: the layer is off
  TQKR_TextureLayerBlend LayerBlend;
  TQKR_Blend Blend;  // how the layer combines with what lies below it
  bool ColorKeyEnable;
  std::uint32_t ColorKey;  // raw texel value without its alpha bits
  TQKR_TextureAddress TextureAddress;
};

struct TQKR_RenderStates {
  bool Dither;
  bool Specular;
  TQKR_Cull Cull;
  TQKR_ShadeMode ShadeMode;
  TQKR_Blend TextureBlend;  // the texture layers with the diffuse colour
  TQKR_Blend FrameBlend;    // the result with the destination pixel
  bool TextureEnable;
  TQKR_TextureLayer Layers[kQKRTextureLayerCount];
  TQKR_TextureFilter TextureFilter;  // for all layers
  std::int32_t RowMask;  // row y is drawn when bit (y mod 32) is set
};

struct TQKR_Vertex {
  double X, Y;  // screen position in pixels
  double Aux;   // not read
  std::uint32_t DiffuseColor, SpecularColor;  // alpha, red, green, blue from the top byte down
  double TU[kQKRTextureLayerCount], TV[kQKRTextureLayerCount];  // 0 to 1 across the texture
};
static_assert(sizeof(TQKR_Vertex) == 96);

// Clears the record and sets the defaults: specular on, counter-clockwise
// triangles culled, Gouraud shading, textures modulated by the diffuse
// colour, the result replacing the destination, every row drawn.
void qkrDefRenderStates(TQKR_RenderStates& states) noexcept;

// Lists take vertices (0, 1, 2), (3, 4, 5) and so on; strips every (i - 2,
// i - 1, i), so consecutive triangles of a strip have opposite windings. An
// unknown primitive type draws nothing.
void qkrDrawPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                      const TQKR_Vertex* vertices, std::int32_t count) noexcept;
void qkrDrawPointeredPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                               const TQKR_Vertex* const* vertices, std::int32_t count) noexcept;
// The triangles are formed over the indices; one with an index that is
// negative or not below `vertexCount` is left out.
void qkrDrawIndexedPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                             const TQKR_Vertex* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                             std::int32_t indexCount) noexcept;
