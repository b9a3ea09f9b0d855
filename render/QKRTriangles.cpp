#include "render/QKRTriangles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr double kTwoTo32 = 4294967296.0;
// Texture coordinates in 16.16 are clamped below 2^52 at a vertex and their
// row steps so that a whole edge moves them by less than 2^53: every sum of
// an edge walk and of a span stays far inside 64 bits.
constexpr double kMaxTexturePosition = 4503599627370496.0;  // 2^52
constexpr double kMaxTextureTravel = 9007199254740992.0;    // 2^53
// The largest sizes 16.16 coordinates can address: a tiled axis repeats
// every 2^32 units at most, and a no-clip position stays a positive int32.
constexpr std::uint32_t kMaxTiledSize = 65536, kMaxNoClipSize = 32768;

// A NaN, which no clamp catches, can only be an infinite coordinate
// difference times the scale 0 of a one-texel untiled axis, on which every
// position is 0.
std::int64_t NearestClamped(double value, double limit) {
  if (std::isnan(value)) return 0;
  return std::llround(std::clamp(value, -limit, limit));
}

// Channel k of a vertex colour in the machine's word order: red, green,
// blue, alpha.
std::uint32_t ColorChannel(std::uint32_t color, int k) {
  static constexpr int kShifts[4] = {16, 8, 0, 24};
  return color >> kShifts[k] & 0xFF;
}

// How a texture axis turns 0..1 into 16.16 positions and which positions a
// span may hand the machine.
struct TTextureAxis {
  double Scale;
  bool Tiled;
  std::uint64_t PeriodMask;  // tiled: one period less 1 (the period divides 2^32)
  std::int64_t Last;         // no clip: the last position inside the texture

  static bool Make(TQKR_TextureAddress address, std::int32_t size, std::uint32_t pow2, TTextureAxis& axis) {
    if (size < 1) return false;
    axis.Tiled = address == QKR_TEXTUREADDRESS_TILE;
    if (axis.Tiled) {
      if (pow2 < 1 || pow2 > kMaxTiledSize) return false;
      axis.Scale = double(pow2) * 65536.0;
      axis.PeriodMask = std::uint64_t(pow2) * 65536 - 1;
    } else {
      if (std::uint32_t(size) > kMaxNoClipSize) return false;
      axis.Scale = double(size - 1) * 65536.0;
      axis.Last = std::int64_t(size) * 65536 - 1;
    }
    return true;
  }

  // The start and step of a span over w pixels from `left` to `right`, of
  // which the machine draws c after skipping s. Tiled positions are reduced
  // to one period, which the machine's 32-bit wrap keeps exact. A no-clip
  // span is refused unless the first and the last position it samples lie
  // inside the texture, compared signed.
  bool Span(std::int64_t left, std::int64_t right, std::int64_t w, std::int64_t s, std::int64_t c, std::int32_t& start,
            std::int32_t& step) const {
    const std::int64_t delta = (right - left) / w;
    const std::int64_t first = left + s * delta;
    if (Tiled) {
      start = std::int32_t(std::uint32_t(std::uint64_t(first) & PeriodMask));
      step = std::int32_t(std::uint32_t(std::uint64_t(delta) & PeriodMask));
      return true;
    }
    const std::int64_t last = first + (c - 1) * delta;
    if (std::min(first, last) < 0 || std::max(first, last) > Last) return false;
    start = std::int32_t(first);
    // Only a one-pixel span can have a step beyond 32 bits; it is never used.
    step = std::int32_t(std::clamp<std::int64_t>(delta, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
    return true;
  }
};

// The values interpolated down one edge: x in 32.32 fixed point, texture
// positions in 16.16 for each layer, colours as 16-bit words.
struct TEdge {
  std::int64_t X, StepX;
  std::int64_t U[kQKRTextureLayerCount], V[kQKRTextureLayerCount];
  std::int64_t StepU[kQKRTextureLayerCount], StepV[kQKRTextureLayerCount];
  std::uint16_t Color[2][4], ColorStep[2][4];
};

class TTriangleDrawer {
public:
  TTriangleDrawer(TQKR_Surface& dest, const TQKR_RenderStates& states)
      : Dest(dest), States(states), M(RenderMachine()) {}

  void Draw(const TQKR_Vertex* a, const TQKR_Vertex* b, const TQKR_Vertex* c);

private:
  bool SetUpMachine();
  TQKRNode* BuildTree();
  bool HasUsableTextureCoordinates(const TQKR_Vertex* const v[3]) const;
  void SetFlatColors(const TQKR_Vertex& first);
  TEdge MakeEdge(const TQKR_Vertex& p, const TQKR_Vertex& q, std::int64_t rows, std::int64_t skip) const;
  void StepEdge(TEdge& e) const;
  void WalkPart(const TQKR_Vertex& p, const TQKR_Vertex& q, std::int64_t h1, const TQKR_Vertex& r,
                const TQKR_Vertex& s, std::int64_t h2, std::int64_t y0, std::int64_t n, std::int64_t s1,
                std::int64_t s2);
  void DrawSpan(std::int64_t xl, std::int64_t xr, std::int64_t y, const TEdge& left, const TEdge& right);

  enum class TState : std::uint8_t { Pending, Ready, Refused };

  TQKR_Surface& Dest;
  const TQKR_RenderStates& States;
  TQKRMachine* M;
  TState State = TState::Pending;
  // The layers and colour slots the compiled program reads.
  int Layers[kQKRTextureLayerCount] = {}, LayerCount = 0;
  int GouraudSlots[2] = {}, GouraudCount = 0;
  int FlatSlots[2] = {}, FlatCount = 0;
  TTextureAxis AxisU[kQKRTextureLayerCount] = {}, AxisV[kQKRTextureLayerCount] = {};
};

TQKRNode* TTriangleDrawer::BuildTree() {
  TQKRNode* tree;
  if (States.TextureEnable) {
    const auto addLayers = [&](TQKR_TextureLayerBlend where) {
      for (int i = 0; i < kQKRTextureLayerCount; ++i) {
        const TQKR_TextureLayer& layer = States.Layers[i];
        if (layer.Surface && layer.LayerBlend == where)
          tree = M->CreateBlendNode(layer.Blend, M->CreateTextureNode(i), tree);
      }
    };
    tree = M->CreateNode(QKR_NODEKIND_ZERO);
    addLayers(QKR_TEXTURELAYERBLEND_TEXTURE);
    tree = M->CreateBlendNode(States.TextureBlend, tree, M->CreateColorNode(0));
    addLayers(QKR_TEXTURELAYERBLEND_LAST);
  } else {
    tree = M->CreateColorNode(0);
  }
  tree = M->CreateBlendNode(States.FrameBlend, tree, M->CreateNode(QKR_NODEKIND_DEST));
  if (States.Specular) tree = M->CreateBlendNode(QKR_BLEND_ONE1_ADD_ONE2, tree, M->CreateColorNode(1));
  return tree;
}

// Resets the shared machine, builds and compiles the states' tree and notes
// what the program reads. False when the tree is refused or a texture it
// samples cannot be addressed.
bool TTriangleDrawer::SetUpMachine() {
  M->Reset();
  M->Dest = &Dest;
  M->Dither = States.Dither;
  const bool gouraud = States.ShadeMode == QKR_SHADEMODE_GOURAUD;
  M->ColorSlots[0].Gouraud = M->ColorSlots[1].Gouraud = gouraud;
  for (int i = 0; States.TextureEnable && i < kQKRTextureLayerCount; ++i) {
    const TQKR_TextureLayer& layer = States.Layers[i];
    TQKRTextureSlot& slot = M->TextureSlots[i];
    slot.Surface = layer.Surface;
    slot.ColorKeyEnable = layer.ColorKeyEnable;
    slot.ColorKey = layer.ColorKey;
    slot.Address = layer.TextureAddress;
    slot.Filter = States.TextureFilter;
  }
  if (!M->Compile(BuildTree())) return false;
  for (int i = 0; i < kQKRTextureLayerCount; ++i) {
    const TQKRTextureSlot& slot = M->TextureSlots[i];
    if (!slot.Used) continue;
    const TQKR_Surface& t = *slot.Surface;
    if (!TTextureAxis::Make(slot.Address, t.Width, t.WidthPow2, AxisU[i]) ||
        !TTextureAxis::Make(slot.Address, t.Height, t.HeightPow2, AxisV[i]))
      return false;
    Layers[LayerCount++] = i;
  }
  for (int k = 0; k < 2; ++k) {
    if (!M->ColorSlots[k].Used) continue;
    if (gouraud)
      GouraudSlots[GouraudCount++] = k;
    else
      FlatSlots[FlatCount++] = k;
  }
  return true;
}

bool HasUsablePositions(const TQKR_Vertex* const v[3]) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(v[i]->X) < kQKRMaxVertexCoordinate && std::fabs(v[i]->Y) < kQKRMaxVertexCoordinate))
      return false;  // NaN fails the comparison too
  return true;
}

bool TTriangleDrawer::HasUsableTextureCoordinates(const TQKR_Vertex* const v[3]) const {
  for (int n = 0; n < LayerCount; ++n)
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(v[i]->TU[Layers[n]]) || !std::isfinite(v[i]->TV[Layers[n]])) return false;
  return true;
}

void TTriangleDrawer::SetFlatColors(const TQKR_Vertex& first) {
  for (int n = 0; n < FlatCount; ++n) {
    const int k = FlatSlots[n];
    const std::uint32_t color = k == 0 ? first.DiffuseColor : first.SpecularColor;
    for (int ch = 0; ch < 4; ++ch) M->ColorSlots[k].Color[ch] = std::uint16_t(ColorChannel(color, ch) * 256);
  }
}

void TTriangleDrawer::Draw(const TQKR_Vertex* a, const TQKR_Vertex* b, const TQKR_Vertex* c) {
  if (State == TState::Refused || !a || !b || !c) return;
  const TQKR_Vertex* v[3] = {a, b, c};
  if (!HasUsablePositions(v)) return;
  const double d = (b->X - a->X) * (c->Y - a->Y) - (b->Y - a->Y) * (c->X - a->X);
  if ((States.Cull == QKR_CULL_CW && d > 0) || (States.Cull == QKR_CULL_CCW && d < 0)) return;
  if (v[0]->Y > v[1]->Y) std::swap(v[0], v[1]);
  if (v[0]->Y > v[2]->Y) std::swap(v[0], v[2]);
  if (v[1]->Y > v[2]->Y) std::swap(v[1], v[2]);
  const TQKR_Vertex &top = *v[0], &mid = *v[1], &bottom = *v[2];
  if (bottom.Y <= top.Y || bottom.Y <= 0 || Dest.Height <= top.Y) return;
  if ((a->X < 0 && b->X < 0 && c->X < 0) || (a->X >= Dest.Width && b->X >= Dest.Width && c->X >= Dest.Width))
    return;
  if (State == TState::Pending) {
    State = SetUpMachine() ? TState::Ready : TState::Refused;
    if (State == TState::Refused) return;
  }
  if (!HasUsableTextureCoordinates(v)) return;
  SetFlatColors(*a);
  const std::int64_t yt = std::int64_t(top.Y), ym = std::int64_t(mid.Y), yb = std::int64_t(bottom.Y);
  WalkPart(top, mid, ym - yt, top, bottom, yb - yt, yt, ym - yt, 0, 0);
  WalkPart(mid, bottom, yb - ym, top, bottom, yb - yt, ym, yb - ym, 0, ym - yt);
}

// Edge x starts at the truncated X of p and steps by the rounded share of
// the truncated X difference; the values move `skip` rows on.
TEdge TTriangleDrawer::MakeEdge(const TQKR_Vertex& p, const TQKR_Vertex& q, std::int64_t rows,
                                std::int64_t skip) const {
  TEdge e;
  const std::int64_t xp = std::int64_t(p.X), xq = std::int64_t(q.X);
  e.X = xp * (std::int64_t(1) << 32);
  e.StepX = std::llround(double(xq - xp) / double(rows) * kTwoTo32);
  e.X += skip * e.StepX;
  const double travel = kMaxTextureTravel / double(rows);
  for (int n = 0; n < LayerCount; ++n) {
    const int i = Layers[n];
    const double su = AxisU[i].Scale, sv = AxisV[i].Scale;
    e.StepU[i] = NearestClamped((q.TU[i] - p.TU[i]) / double(rows) * su, travel);
    e.StepV[i] = NearestClamped((q.TV[i] - p.TV[i]) / double(rows) * sv, travel);
    e.U[i] = NearestClamped(p.TU[i] * su, kMaxTexturePosition) + skip * e.StepU[i];
    e.V[i] = NearestClamped(p.TV[i] * sv, kMaxTexturePosition) + skip * e.StepV[i];
  }
  for (int n = 0; n < GouraudCount; ++n) {
    const int k = GouraudSlots[n];
    const std::uint32_t cp = k == 0 ? p.DiffuseColor : p.SpecularColor, cq = k == 0 ? q.DiffuseColor : q.SpecularColor;
    for (int ch = 0; ch < 4; ++ch) {
      const double pc = ColorChannel(cp, ch), qc = ColorChannel(cq, ch);
      const std::int64_t step = std::int64_t((qc - pc) / double(rows) * 255.0);  // within +-65025
      e.ColorStep[k][ch] = std::uint16_t(step);
      e.Color[k][ch] = std::uint16_t(std::int64_t(pc) * 255 + skip * step);
    }
  }
  return e;
}

void TTriangleDrawer::StepEdge(TEdge& e) const {
  e.X += e.StepX;
  for (int n = 0; n < LayerCount; ++n) {
    const int i = Layers[n];
    e.U[i] += e.StepU[i];
    e.V[i] += e.StepV[i];
  }
  for (int n = 0; n < GouraudCount; ++n)
    for (int ch = 0; ch < 4; ++ch) {
      const int k = GouraudSlots[n];
      e.Color[k][ch] = std::uint16_t(e.Color[k][ch] + e.ColorStep[k][ch]);
    }
}

// Rows y0 to y0 + n - 1 between edge p-q (h1 rows, s1 already passed) and
// edge r-s (h2 rows, s2 passed), clipped to the destination's rows.
void TTriangleDrawer::WalkPart(const TQKR_Vertex& p, const TQKR_Vertex& q, std::int64_t h1, const TQKR_Vertex& r,
                               const TQKR_Vertex& s, std::int64_t h2, std::int64_t y0, std::int64_t n,
                               std::int64_t s1, std::int64_t s2) {
  if (n <= 0 || h1 <= 0 || h2 <= 0) return;
  if (y0 < 0) {
    s1 -= y0, s2 -= y0, n += y0;
    y0 = 0;
  }
  n = std::min<std::int64_t>(n, std::int64_t(Dest.Height) - y0);
  if (n <= 0) return;
  TEdge e1 = MakeEdge(p, q, h1, s1), e2 = MakeEdge(r, s, h2, s2);
  const std::uint32_t rowMask = std::uint32_t(States.RowMask);
  for (std::int64_t y = y0; y < y0 + n; ++y) {
    if (rowMask >> (y & 31) & 1) {
      const std::int64_t xa = e1.X >> 32, xb = e2.X >> 32;
      if (xa < xb)
        DrawSpan(xa, xb, y, e1, e2);
      else if (xb < xa)
        DrawSpan(xb, xa, y, e2, e1);
    }
    StepEdge(e1);
    StepEdge(e2);
  }
}

void TTriangleDrawer::DrawSpan(std::int64_t xl, std::int64_t xr, std::int64_t y, const TEdge& left,
                               const TEdge& right) {
  const std::int64_t w = xr - xl;
  std::int64_t count = w, skip = 0;
  if (xl < 0) {
    skip = -xl, count -= skip;
    xl = 0;
  }
  count = std::min<std::int64_t>(count, std::int64_t(Dest.Width) - xl);
  if (count <= 0) return;
  for (int n = 0; n < LayerCount; ++n) {
    const int i = Layers[n];
    TQKRTextureSlot& slot = M->TextureSlots[i];
    if (!AxisU[i].Span(left.U[i], right.U[i], w, skip, count, slot.U, slot.StepU) ||
        !AxisV[i].Span(left.V[i], right.V[i], w, skip, count, slot.V, slot.StepV))
      return;
  }
  for (int n = 0; n < GouraudCount; ++n) {
    const int k = GouraudSlots[n];
    TQKRColorSlot& slot = M->ColorSlots[k];
    for (int ch = 0; ch < 4; ++ch) {
      const std::int64_t step = (std::int64_t(right.Color[k][ch]) - left.Color[k][ch]) / w;
      slot.Step[ch] = std::int16_t(std::uint16_t(step));
      slot.Color[ch] = std::uint16_t(left.Color[k][ch] + skip * slot.Step[ch]);
    }
  }
  M->X = std::int32_t(xl);
  M->Y = std::int32_t(y);
  M->Run(std::int32_t(count));
}

// Draws the triangles of a list or strip; vertexAt(i) gives the i-th vertex
// or nil for one that does not exist.
template <class VertexAt>
void DrawTriangles(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type, std::int32_t count,
                   VertexAt vertexAt) {
  if (type != QKR_PRIMITIVETYPE_TRIANGLELIST && type != QKR_PRIMITIVETYPE_TRIANGLESTRIP) return;
  RenderMachine()->Compiled = false;
  TTriangleDrawer drawer(dest, states);
  if (type == QKR_PRIMITIVETYPE_TRIANGLELIST) {
    for (std::int32_t i = 0; i + 2 < count; i += 3) drawer.Draw(vertexAt(i), vertexAt(i + 1), vertexAt(i + 2));
  } else {
    for (std::int32_t i = 2; i < count; ++i) drawer.Draw(vertexAt(i - 2), vertexAt(i - 1), vertexAt(i));
  }
}

}  // namespace

void qkrDefRenderStates(TQKR_RenderStates& states) noexcept {
  std::memset(&states, 0, sizeof states);
  states.Specular = true;
  states.Cull = QKR_CULL_CCW;
  states.ShadeMode = QKR_SHADEMODE_GOURAUD;
  states.TextureBlend = QKR_BLEND_MODULATE;
  states.FrameBlend = QKR_BLEND_ONE1;
  for (TQKR_TextureLayer& layer : states.Layers) {
    layer.LayerBlend = QKR_TEXTURELAYERBLEND_TEXTURE;
    layer.Blend = QKR_BLEND_ONE1;
    layer.TextureAddress = QKR_TEXTUREADDRESS_TILE;
  }
  states.TextureFilter = QKR_TEXTUREFILTER_NEAREST;
  states.RowMask = -1;
}

void qkrDrawPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                      const TQKR_Vertex* vertices, std::int32_t count) noexcept {
  if (!vertices) return;
  DrawTriangles(dest, states, type, count, [&](std::int32_t i) { return &vertices[i]; });
}

void qkrDrawPointeredPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                               const TQKR_Vertex* const* vertices, std::int32_t count) noexcept {
  if (!vertices) return;
  DrawTriangles(dest, states, type, count, [&](std::int32_t i) { return vertices[i]; });
}

void qkrDrawIndexedPrimitive(TQKR_Surface& dest, const TQKR_RenderStates& states, TQKR_PrimitiveType type,
                             const TQKR_Vertex* vertices, std::int32_t vertexCount, const std::int32_t* indices,
                             std::int32_t indexCount) noexcept {
  if (!vertices || !indices) return;
  DrawTriangles(dest, states, type, indexCount, [&](std::int32_t i) -> const TQKR_Vertex* {
    const std::int32_t index = indices[i];
    return index >= 0 && index < vertexCount ? &vertices[index] : nullptr;
  });
}
