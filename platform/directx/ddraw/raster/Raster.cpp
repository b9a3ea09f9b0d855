// The rasteriser walks each triangle's bounding box (cut to the clip) and
// tests every pixel centre against the three edges in double precision.
// Each edge is evaluated from the same end point whichever triangle it
// belongs to, so a shared edge gives two triangles exactly opposite values
// and the top-left rule hands each pixel on it to one of them alone.
#include "platform/directx/ddraw/raster/Raster.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/win32/BitmapCodec.h"

namespace qk_raster {

namespace {

bool UsableDepth(const TDepthBuffer* depth) {
  return depth && depth->TopRow && (depth->BitCount == 16 || depth->BitCount == 24 || depth->BitCount == 32);
}

// `value` rounded to the nearest whole number from 0 to `largest` (NaN: 0).
std::uint32_t RoundClamped(double value, double largest) {
  if (!(value > 0)) return 0;
  return std::uint32_t(std::min(value, largest) + 0.5);
}

// A depth from 0 to 1 as a value of `bits` bits.
std::uint32_t DepthValue(double z, int bits) {
  const double largest = double((std::uint64_t(1) << bits) - 1);
  return RoundClamped(z * largest, largest);
}

bool Passes(TCompare compare, std::uint32_t value, std::uint32_t stored) {
  switch (compare) {
    case TCompare::Never: return false;
    case TCompare::Less: return value < stored;
    case TCompare::Equal: return value == stored;
    case TCompare::LessEqual: return value <= stored;
    case TCompare::Greater: return value > stored;
    case TCompare::NotEqual: return value != stored;
    case TCompare::GreaterEqual: return value >= stored;
    case TCompare::Always: return true;
  }
  return true;
}

// One edge of a clockwise triangle. Its value at a point is positive inside,
// computed from the lower end point (by x, then y) so that the edge's value
// in the neighbouring triangle is this one negated, bit for bit.
struct TEdge {
  double AnchorX, AnchorY, Dx, Dy, Sign;
  bool TopLeft;  // pixel centres on it belong to this triangle

  TEdge(const TVertex& from, const TVertex& to) {
    const bool forward = from.X < to.X || (from.X == to.X && from.Y < to.Y);
    const TVertex& anchor = forward ? from : to;
    const TVertex& other = forward ? to : from;
    AnchorX = anchor.X, AnchorY = anchor.Y;
    Dx = double(other.X) - anchor.X, Dy = double(other.Y) - anchor.Y;
    Sign = forward ? 1 : -1;
    // With y down, a clockwise triangle's top edges run right and its left edges run up.
    const double dx = Sign * Dx, dy = Sign * Dy;
    TopLeft = dy < 0 || (dy == 0 && dx > 0);
  }
  double RowPart(double y) const { return Dx * (y - AnchorY); }
  double Value(double rowPart, double x) const { return Sign * (rowPart - Dy * (x - AnchorX)); }
  bool Covers(double value) const { return value > 0 || (value == 0 && TopLeft); }
};

// The target's values of recent colours: neighbouring pixels mostly share
// a colour, and a palette target's nearest entry is a search through the
// whole palette.
class TColorCache {
public:
  explicit TColorCache(const qk_pixel::TSurface& target) : FTarget(target) { FKeys.fill(kEmpty); }
  std::uint32_t Value(std::uint32_t rgb) {
    const std::size_t slot = (rgb ^ (rgb >> 10) ^ (rgb >> 20)) % FKeys.size();
    if (FKeys[slot] != rgb) FKeys[slot] = rgb, FValues[slot] = qk_pixel::RgbToPixel(FTarget, rgb);
    return FValues[slot];
  }

private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;  // never a 0x00RRGGBB colour
  const qk_pixel::TSurface& FTarget;
  std::array<std::uint32_t, 1024> FKeys, FValues{};
};

std::uint32_t Channel(std::uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// A texel's raw value: texels of 1, 2 and 4 bits low bits first, wider
// ones as the pixel engine reads them.
std::uint32_t RawTexel(const qk_pixel::TSurface& level, std::int32_t x, std::int32_t y) {
  const int bits = level.BitCount;
  if (bits >= 8) return qk_pixel::ReadPixel(level.Row(y), x, bits);
  const std::int64_t bit = std::int64_t(x) * bits;
  return (level.Row(y)[bit >> 3] >> (bit & 7)) & ((1u << bits) - 1);
}

bool Usable(const qk_pixel::TSurface& level) { return level.TopRow && level.Width > 0 && level.Height > 0; }

// The number of levels from the top that can be sampled.
std::size_t UsableLevels(const TTexture* texture) {
  if (!texture || !texture->Levels) return 0;
  std::size_t count = 0;
  while (count < texture->LevelCount && Usable(texture->Levels[count])) ++count;
  return count;
}

// The mip level for a triangle's texel steps: with the texture coordinates'
// steps per pixel along x and along y in top-level texels, rho is the longer
// of the two, and the level round(log2 rho) inside the levels there are.
// The interpolation is affine, so the steps are the same all over the
// triangle.
std::size_t MipLevel(const qk_pixel::TSurface& top, std::size_t levels, const TVertex& a, const TVertex& b,
                     const TVertex& c) {
  const double dx1 = double(b.X) - a.X, dy1 = double(b.Y) - a.Y, dx2 = double(c.X) - a.X, dy2 = double(c.Y) - a.Y;
  const double area = dx1 * dy2 - dy1 * dx2;
  const double du1 = (double(b.U) - a.U) * top.Width, du2 = (double(c.U) - a.U) * top.Width;
  const double dv1 = (double(b.V) - a.V) * top.Height, dv2 = (double(c.V) - a.V) * top.Height;
  const double dudx = (du1 * dy2 - du2 * dy1) / area, dudy = (du2 * dx1 - du1 * dx2) / area;
  const double dvdx = (dv1 * dy2 - dv2 * dy1) / area, dvdy = (dv2 * dx1 - dv1 * dx2) / area;
  const double rho = std::max(std::hypot(dudx, dvdx), std::hypot(dudy, dvdy));
  if (!(rho > 0) || !std::isfinite(rho)) return 0;
  const double level = std::round(std::log2(rho));
  return std::size_t(std::clamp(level, 0.0, double(levels - 1)));
}

// One level of a texture as a triangle samples it, with the texel values
// its key leaves out.
class TSampler {
public:
  TSampler() = default;
  TSampler(const TTexture& texture, std::size_t level, bool keyed) : FLevel(&texture.Levels[level]) {
    if (!keyed || !texture.Key) return;
    // The key meets the colour bits alone: a texel's alpha neither hides nor shows it.
    FKeyMask = qk_pixel::PixelMask(*FLevel);
    FKeyLow = texture.Key->Low & FKeyMask, FKeyHigh = texture.Key->High & FKeyMask;
  }

  // The texel nearest to (u * width, v * height), repeating outside 0..1,
  // as 0x00RRGGBB; nothing when the key leaves it out.
  std::optional<std::uint32_t> Fetch(double u, double v) const {
    auto wrap = [](double t, std::int32_t size) {
      t = std::floor(t * size);
      if (t >= 0 && t < size) return int(t);  // inside the texture: nothing to repeat
      if (!std::isfinite(t)) return 0;
      t -= std::floor(t / size) * size;
      return int(std::clamp(t, 0.0, double(size - 1)));
    };
    const std::uint32_t value = RawTexel(*FLevel, wrap(u, FLevel->Width), wrap(v, FLevel->Height));
    const std::uint32_t bits = value & FKeyMask;
    if (bits >= FKeyLow && bits <= FKeyHigh) return std::nullopt;
    return qk_pixel::PixelToRgb(*FLevel, value);
  }

private:
  const qk_pixel::TSurface* FLevel = nullptr;
  // No key: a range that holds no value.
  std::uint32_t FKeyMask = 0, FKeyLow = 1, FKeyHigh = 0;
};

// Barycentric weights at a pixel: the share of each vertex.
struct TWeights {
  double W[3];
  double Mix(float a, float b, float c) const { return W[0] * a + W[1] * b + W[2] * c; }
};

class TRasterizer {
public:
  TRasterizer(const qk_pixel::TSurface& target, const TDepthBuffer* depth, const TStates& states, const TRect& clip)
      : FTarget(target), FStates(states), FColors(target) {
    // Drawn into: the clip inside the target, and inside the depth buffer
    // when that takes part.
    IntersectRect(FBox, clip, Rect(0, 0, target.Width, target.Height));
    if (states.ZEnable && UsableDepth(depth)) {
      FDepth = depth;
      IntersectRect(FBox, FBox, Rect(0, 0, depth->Width, depth->Height));
    }
    FLevels = UsableLevels(states.Texture);
    if (FLevels) FSampler = TSampler(*states.Texture, 0, states.ColorKey);
  }

  // Draws the triangle a, b, c; flat shading paints it in `flatColor`.
  void Draw(const TVertex& a, const TVertex& b, const TVertex& c, std::uint32_t flatColor) {
    if (!Finite(a) || !Finite(b) || !Finite(c)) return;
    const double area = (double(b.X) - a.X) * (double(c.Y) - a.Y) - (double(b.Y) - a.Y) * (double(c.X) - a.X);
    if (area == 0 || Culled(area) || IsRectEmpty(FBox)) return;
    FVertices = {&a, area > 0 ? &b : &c, area > 0 ? &c : &b};
    FFlatColor = flatColor;
    if (FLevels > 1 && FStates.MipMap) {
      const TTexture& texture = *FStates.Texture;
      FSampler = TSampler(texture, MipLevel(texture.Levels[0], FLevels, a, b, c), FStates.ColorKey);
    }
    Fill();
  }

private:
  static bool Finite(const TVertex& v) { return std::isfinite(v.X) && std::isfinite(v.Y); }

  // Clockwise on the screen has a positive area with y down.
  bool Culled(double area) const {
    switch (FStates.Cull) {
      case TCull::Clockwise: return area > 0;
      case TCull::CounterClockwise: return area < 0;
      case TCull::None: return false;
    }
    return false;
  }

  // The pixels whose centres lie in [low, high] along one axis, inside [first, end).
  static void Span(double low, double high, std::int32_t first, std::int32_t end, std::int32_t& from,
                   std::int32_t& to) {
    from = std::int32_t(std::clamp(std::ceil(low - 0.5), double(first), double(end)));
    to = std::int32_t(std::clamp(std::floor(high - 0.5) + 1, double(first), double(end)));
  }

  void Fill() {
    const TVertex &a = *FVertices[0], &b = *FVertices[1], &c = *FVertices[2];
    // Edge k lies opposite vertex k, so its value weighs that vertex.
    const TEdge edges[3] = {TEdge(b, c), TEdge(c, a), TEdge(a, b)};
    std::int32_t left, right, top, bottom;
    Span(std::min({a.X, b.X, c.X}), std::max({a.X, b.X, c.X}), FBox.Left, FBox.Right, left, right);
    Span(std::min({a.Y, b.Y, c.Y}), std::max({a.Y, b.Y, c.Y}), FBox.Top, FBox.Bottom, top, bottom);
    for (std::int32_t y = top; y < bottom; ++y) {
      const double py = y + 0.5;
      const double rows[3] = {edges[0].RowPart(py), edges[1].RowPart(py), edges[2].RowPart(py)};
      for (std::int32_t x = left; x < right; ++x) {
        const double px = x + 0.5;
        const double e[3] = {edges[0].Value(rows[0], px), edges[1].Value(rows[1], px), edges[2].Value(rows[2], px)};
        if (!edges[0].Covers(e[0]) || !edges[1].Covers(e[1]) || !edges[2].Covers(e[2])) continue;
        const double sum = e[0] + e[1] + e[2];
        if (sum > 0) Shade(x, y, {{e[0] / sum, e[1] / sum, e[2] / sum}});
      }
    }
  }

  void Shade(std::int32_t x, std::int32_t y, const TWeights& w) {
    std::uint8_t* depthRow = nullptr;
    std::uint32_t depth = 0;
    if (FDepth) {
      depth = DepthValue(w.Mix(FVertices[0]->Z, FVertices[1]->Z, FVertices[2]->Z), FDepth->BitCount);
      depthRow = FDepth->TopRow + std::ptrdiff_t(y) * FDepth->Pitch;
      if (!Passes(FStates.ZFunc, depth, qk_bitmap::ReadPixel(depthRow, x, FDepth->BitCount))) return;
    }
    const std::optional<std::uint32_t> color = Color(w);
    if (!color) return;
    if (depthRow && FStates.ZWrite) qk_bitmap::WritePixel(depthRow, x, FDepth->BitCount, depth);
    qk_pixel::WritePixel(FTarget, x, y, FColors.Value(*color));
  }

  // 0x00RRGGBB of a pixel: the vertex colour, met by the texel; nothing
  // where the texel is keyed out.
  std::optional<std::uint32_t> Color(const TWeights& w) const {
    const std::uint32_t color = FStates.Shade == TShade::Flat ? FFlatColor & 0xFFFFFF : Gouraud(w);
    if (!FLevels) return color;
    const TVertex &a = *FVertices[0], &b = *FVertices[1], &c = *FVertices[2];
    const std::optional<std::uint32_t> texel = FSampler.Fetch(w.Mix(a.U, b.U, c.U), w.Mix(a.V, b.V, c.V));
    if (!texel || FStates.TextureBlend == TTextureBlend::Decal) return texel;
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) result |= Channel(*texel, shift) * Channel(color, shift) / 255 << shift;
    return result;
  }

  std::uint32_t Gouraud(const TWeights& w) const {
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const double value = w.W[0] * Channel(FVertices[0]->Color, shift) + w.W[1] * Channel(FVertices[1]->Color, shift) +
                           w.W[2] * Channel(FVertices[2]->Color, shift);
      result |= RoundClamped(value, 255) << shift;
    }
    return result;
  }

  const qk_pixel::TSurface& FTarget;
  const TStates& FStates;
  TColorCache FColors;
  TRect FBox;
  const TDepthBuffer* FDepth = nullptr;
  std::size_t FLevels = 0;  // of the texture that can be sampled; 0: no texture
  TSampler FSampler;        // the level the triangle samples
  std::array<const TVertex*, 3> FVertices{};
  std::uint32_t FFlatColor = 0;
};

}  // namespace

void DrawTriangles(const qk_pixel::TSurface& target, const TDepthBuffer* depth, const TStates& states,
                   TPrimitive primitive, const TVertex* vertices, std::size_t count, const TRect& clip) {
  if (!target.TopRow || count < 3) return;
  TRasterizer raster(target, depth, states, clip);
  const TVertex* v = vertices;
  switch (primitive) {
    case TPrimitive::TriangleList:
      for (std::size_t i = 0; i + 3 <= count; i += 3) raster.Draw(v[i], v[i + 1], v[i + 2], v[i].Color);
      break;
    case TPrimitive::TriangleStrip:
      // Every other triangle is taken with its first two vertices swapped,
      // so that all keep the winding of the first; each is flat in the
      // colour of the vertex that starts it.
      for (std::size_t i = 0; i + 3 <= count; ++i) {
        if (i % 2 == 0) raster.Draw(v[i], v[i + 1], v[i + 2], v[i].Color);
        else raster.Draw(v[i + 1], v[i], v[i + 2], v[i].Color);
      }
      break;
    case TPrimitive::TriangleFan:
      // Around the first vertex; each is flat in the colour of its first outer vertex.
      for (std::size_t i = 1; i + 2 <= count; ++i) raster.Draw(v[0], v[i], v[i + 1], v[i].Color);
      break;
  }
}

void ClearDepth(const TDepthBuffer& depth, const TRect& rect, float z) {
  if (!UsableDepth(&depth)) return;
  TRect box;
  if (!IntersectRect(box, rect, Rect(0, 0, depth.Width, depth.Height))) return;
  const std::uint32_t value = DepthValue(z, depth.BitCount);
  for (std::int32_t y = box.Top; y < box.Bottom; ++y) {
    std::uint8_t* row = depth.TopRow + std::ptrdiff_t(y) * depth.Pitch;
    for (std::int32_t x = box.Left; x < box.Right; ++x) qk_bitmap::WritePixel(row, x, depth.BitCount, value);
  }
}

}  // namespace qk_raster
