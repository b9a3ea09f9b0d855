// The raster machine's generated code against the reference evaluator: the
// input chooses a destination, up to three textures, colour slots, Dither,
// a tree and a few spans; the machine's spans and the reference's must agree
// byte for byte (guards included), else the run aborts with the difference.
// Textures lie between PROT_NONE pages, so a read outside one faults.
//
// An input that starts with the triangle tag (fuzz/TriangleInput.h) draws
// triangles instead: render states, a destination, up to four textures and
// the vertices, drawn by the triangle drawer. Any pixel may change, but no
// canary byte around the destination's rows, and no texture is read
// outside; the sanitizers watch the drawer's arithmetic.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "fuzz/TriangleInput.h"
#include "platform/rtl/Units.h"
#include "render/QKRender.h"
#include "render/tests/QKRGuardedMemory.h"

using namespace qkguard;

namespace {

// Blend nodes get no pixel code yet; once they do, setting this lets trees
// of blends through (and zero and constant roots, whose code is a blend's).
constexpr bool kBlendCodeBuilt = true;

// A depth of 3 caps a tree at 8 leaves under 7 blends, since Tree turns to a leaf when its depth
// reaches 0.
constexpr int kMaxSpans = 3, kMaxTextures = 3, kMaxColorSlots = 3, kMaxDepth = 3;

// The array comes by reference so that N is deduced from it; the range includes its upper end,
// hence N - 1.
template <std::size_t N>
const TPixelFormat& PickFormat(FuzzedDataProvider& in, const TPixelFormat (&formats)[N]) {
  return formats[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

TQKRColor ConsumeColor(FuzzedDataProvider& in) {
  TQKRColor c;
  for (std::uint16_t& word : c) word = in.ConsumeIntegral<std::uint16_t>();
  return c;
}

// One span case. It owns the destination and textures whose records the machine points at, so it
// must live until CompareSpans has returned.
class TRasterCase {
 public:
  // The seed is the first value taken from the input, so the random fill of the surfaces repeats
  // when the same input is run again.
  explicit TRasterCase(FuzzedDataProvider& in) : In(in), Random(in.ConsumeIntegral<std::uint32_t>()) {}

  // The order of the steps matters: spans need the destination's size, textures need LongestSpan,
  // and the tree may name a texture slot only after it is filled. An empty string from
  // CompareSpans means the two sides agree; otherwise the logged case is printed before the abort.
  void Run() {
    const TFormChoice& choice = kAllForms[In.ConsumeIntegralInRange<std::size_t>(0, std::size(kAllForms) - 1)];
    const TCodeForm form(choice.MMX, choice.SSE2, choice.AVX2);
    Log << choice.Name;
    MakeDest();
    // Reset comes before any slot is filled, because FillTextureSlot takes a null Surface as the
    // sign of a free slot.
    M->Reset();
    M->Dest = &Dest->Record;
    M->Dither = In.ConsumeBool();
    Log << (M->Dither ? " dither" : "");
    MakeSpans();
    // The count is drawn once, as the loop starts. A colour slot drawn twice keeps its later
    // values.
    for (int i = In.ConsumeIntegralInRange(0, kMaxColorSlots); i > 0; --i) FillColorSlot();
    for (int i = In.ConsumeIntegralInRange(0, kMaxTextures); i > 0; --i) FillTextureSlot();
    Log << "\n  tree ";
    TQKRNode* root = kBlendCodeBuilt ? Tree(kMaxDepth) : LeafRoot();
    const std::string difference = CompareSpans(*M, root, form.Form(), *Dest, Spans);
    if (!difference.empty()) {
      std::fprintf(stderr, "raster span mismatch: %s\n  case: %s\n", difference.c_str(), Log.str().c_str());
      std::abort();
    }
  }

 private:
  void MakeDest() {
    const TPixelFormat& format = PickFormat(In, kDestFormats);
    const std::int32_t width = In.ConsumeIntegralInRange(1, 40), height = In.ConsumeIntegralInRange(1, 6);
    const std::int32_t lead = In.ConsumeIntegralInRange(0, 5), trail = In.ConsumeIntegralInRange(0, 5);
    const bool bottomUp = In.ConsumeBool();
    Dest = std::make_unique<TGuardedDest>(format, width, height, lead, trail, bottomUp, Random);
    Log << " dest " << format.Name << " " << width << "x" << height << " lead " << lead << " trail " << trail
        << (bottomUp ? " bottom-up" : "");
  }

  void MakeSpans() {
    const std::int32_t width = Dest->Record.Width, height = Dest->Record.Height;
    for (int i = In.ConsumeIntegralInRange(1, kMaxSpans); i > 0; --i) {
      // The start and count keep a span within its row: with width 40 and X 38 the count is 0 to
      // 2. Empty spans are allowed.
      const std::int32_t x = In.ConsumeIntegralInRange(0, width - 1);
      // A braced list is evaluated left to right, so Y is read from the input before the count;
      // call arguments would leave that order open.
      Spans.push_back({x, In.ConsumeIntegralInRange(0, height - 1), In.ConsumeIntegralInRange(0, width - x)});
      LongestSpan = std::max(LongestSpan, Spans.back().Count);
      Log << "\n  span X " << x << " Y " << Spans.back().Y << " count " << Spans.back().Count;
    }
  }

  // The signed steps are logged as their 16-bit patterns, so a step of -1 is passed to Colour as
  // 0xFFFF.
  void FillColorSlot() {
    const int index = In.ConsumeIntegralInRange(0, TQKRMachine::kSlotCount - 1);
    TQKRColorSlot& slot = M->ColorSlots[index];
    slot.Color = ConsumeColor(In);
    for (std::int16_t& step : slot.Step) step = In.ConsumeIntegral<std::int16_t>();
    slot.Gouraud = In.ConsumeBool();
    Log << "\n  colour slot " << index << " " << Colour(slot.Color) << " step "
        << Colour(TQKRColor{std::uint16_t(slot.Step[0]), std::uint16_t(slot.Step[1]), std::uint16_t(slot.Step[2]),
                            std::uint16_t(slot.Step[3])})
        << (slot.Gouraud ? " gouraud" : "");
  }

  // Pitches past the row's bytes, a power of two at times (2 to the 17 for
  // a few rows: too far for the tiled shift form), either sign.
  std::int32_t ConsumePitch(const TPixelFormat& format, std::int32_t width, std::int32_t& height) {
    const std::int32_t row = RowBytes(format, width);
    // For a row of 12 bytes this gives 12 to 21; case 0 below rounds the 12 up to 16 instead, and
    // leaves a row that is already a power of two as it is.
    std::int32_t pitch = row + In.ConsumeIntegralInRange(0, 9);
    switch (In.ConsumeIntegralInRange(0, 3)) {
      case 0:
        pitch = std::int32_t(std::bit_ceil(std::uint32_t(row)));
        break;
      case 1:
        pitch = 1 << 17;
        // Height is the caller's variable, so the cut reaches the texture built from it: 70 rows
        // at this pitch would span about 9 MB, 3 rows span 393216 bytes.
        height = std::min(height, 3);
        break;
      default:
        break;
    }
    return In.ConsumeBool() ? -pitch : pitch;
  }

  void FillTextureSlot() {
    const int index = In.ConsumeIntegralInRange(0, TQKRMachine::kSlotCount - 1);
    // A slot that already has a texture keeps it, so TextureSlots holds no index twice. The rest
    // of the input is then read by the next step.
    if (M->TextureSlots[index].Surface) return;
    const TPixelFormat& format = PickFormat(In, kTextureFormats);
    const std::int32_t width = In.ConsumeIntegralInRange(1, 130);
    std::int32_t height = In.ConsumeIntegralInRange(1, 70);
    // This must precede the construction of the texture, as it may lower height.
    const std::int32_t pitch = ConsumePitch(format, width, height);
    const auto edge = In.ConsumeBool() ? TGuardedPages::TEdge::First : TGuardedPages::TEdge::Last;
    // Each texture is held by pointer, so the address of its Record stays good when the vector
    // grows.
    Textures.push_back(std::make_unique<TGuardedTexture>(format, width, height, pitch, edge, Random));
    TQKRTextureSlot& slot = M->TextureSlots[index];
    slot.Surface = &Textures.back()->Record;
    slot.Filter = In.ConsumeBool() ? QKR_TEXTUREFILTER_LINEAR : QKR_TEXTUREFILTER_NEAREST;
    slot.Address = In.ConsumeBool() ? QKR_TEXTUREADDRESS_DONOTCLIP : QKR_TEXTUREADDRESS_TILE;
    slot.FixedSteps = In.ConsumeBool();
    slot.Defaults = ConsumeColor(In);
    slot.U = In.ConsumeIntegral<std::int32_t>(), slot.V = In.ConsumeIntegral<std::int32_t>();
    slot.StepU = In.ConsumeIntegral<std::int32_t>(), slot.StepV = In.ConsumeIntegral<std::int32_t>();
    // Steps are 16.16 fixed point. A shift by 12 leaves at most 8 texels a pixel either way, and a
    // shift by 16 at most half a texel; the default case keeps the full 32-bit steps.
    switch (In.ConsumeIntegralInRange(0, 4)) {
      case 0:
        slot.StepU >>= 12, slot.StepV >>= 12;
        break;  // near a texel a pixel
      case 1:
        slot.StepU = 0x10000, slot.StepV = 0;
        break;  // a texel a pixel along a row
      case 2:
        slot.StepU = -0x10000, slot.StepV >>= 16;
        break;  // backwards, V all but still
      case 3:
        slot.StepU >>= 12, slot.StepV = 0;
        break;  // along a row, zoomed (the bilinear row takes several pixels a step)
      default:
        break;
    }
    // An address mode without tiling needs coordinates that stay in the texture for the longest
    // span. This follows the choice of steps because KeepInside works from their final values, and
    // it precedes the colour key, which is looked up from U and V.
    if (slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP) {
      KeepInside(slot.U, slot.StepU, width, LongestSpan);
      KeepInside(slot.V, slot.StepV, height, LongestSpan);
    }
    slot.ColorKeyEnable = In.ConsumeBool();
    if (slot.ColorKeyEnable) {
      // The max covers a case whose spans are all empty: a length of 0 would otherwise give -1,
      // which is 4294967295 as an unsigned bound.
      const std::uint32_t pixel = In.ConsumeIntegralInRange<std::uint32_t>(0, std::max(LongestSpan, 1) - 1);
      // A random key seldom equals a texel, so the other choice takes the key from a texel along
      // the longest span. The sums are unsigned because they may wrap, which is undefined for
      // signed values: U 0x50000 and step -0x10000 at pixel 2 give 0x30000, texel 3.
      slot.ColorKey = In.ConsumeBool() ? In.ConsumeIntegral<std::uint32_t>()
                                       : KeyOfTexelAt(slot, std::int32_t(std::uint32_t(slot.U) + pixel * slot.StepU),
                                                      std::int32_t(std::uint32_t(slot.V) + pixel * slot.StepV));
    }
    TextureSlots.push_back(index);
    Log << "\n  texture slot " << index << " " << format.Name << " " << width << "x" << height << " pitch " << pitch
        << (edge == TGuardedPages::TEdge::First ? " first" : " last") << "-edge guarded"
        << (slot.Filter ? " bilinear" : " nearest") << (slot.Address ? " donotclip" : " tile")
        << (slot.FixedSteps ? " fixed" : "") << " U " << slot.U << " V " << slot.V << " steps " << slot.StepU << ","
        << slot.StepV << " defaults " << Colour(slot.Defaults);
    if (slot.ColorKeyEnable) Log << " key " << std::hex << slot.ColorKey << std::dec;
  }

  // TextureSlots must not be empty, or size() - 1 would wrap; LeafRoot checks this before the
  // call.
  TQKRNode* TextureNode() {
    const int slot = TextureSlots[In.ConsumeIntegralInRange<std::size_t>(0, TextureSlots.size() - 1)];
    Log << "texture(" << slot << ")";
    return M->CreateTextureNode(slot);
  }

  // The roots that get pixel code now: a colour, a texture, the destination.
  TQKRNode* LeafRoot() {
    switch (In.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        // Any colour slot may be named, including one that FillColorSlot did not set in this case.
        const int slot = In.ConsumeIntegralInRange(0, TQKRMachine::kSlotCount - 1);
        Log << "colour(" << slot << ")";
        return M->CreateColorNode(slot);
      }
      case 1:
        if (!TextureSlots.empty()) return TextureNode();
        [[fallthrough]];
      default:
        Log << "dest";
        return M->CreateNode(QKR_NODEKIND_DEST);
    }
  }

  TQKRNode* Leaf() {
    switch (In.ConsumeIntegralInRange(0, 2)) {
      case 0:
        Log << "zero";
        return M->CreateNode(QKR_NODEKIND_ZERO);
      case 1: {
        const std::uint32_t c = In.ConsumeIntegral<std::uint32_t>();
        Log << "constant(" << std::hex << c << std::dec << ")";
        // The lowest byte goes first: 0x11223344 is passed as 0x44, 0x33, 0x22, 0x11.
        return M->CreateConstantNode(std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16),
                                     std::uint8_t(c >> 24));
      }
      default:
        return LeafRoot();
    }
  }

  // Once the input runs out, ConsumeBool gives false, so the tree closes with leaves. The children
  // are built in separate statements to fix the order in which they read the input and write the
  // log, as in "blend3(zero, dest)".
  TQKRNode* Tree(int depth) {
    if (depth == 0 || !In.ConsumeBool()) return Leaf();
    const int op = In.ConsumeIntegralInRange(0, 14);
    Log << "blend" << op << "(";
    TQKRNode* first = Tree(depth - 1);
    Log << ", ";
    TQKRNode* second = Tree(depth - 1);
    Log << ")";
    return M->CreateBlendNode(TQKR_Blend(op), first, second);
  }

  FuzzedDataProvider& In;
  std::mt19937 Random;
  TQKRMachine* M = RenderMachine();
  std::unique_ptr<TGuardedDest> Dest;
  std::vector<std::unique_ptr<TGuardedTexture>> Textures;
  std::vector<int> TextureSlots;
  std::vector<TSpan> Spans;
  // MakeSpans sets this; FillTextureSlot uses it to bound coordinates and to choose the pixel for
  // the colour key.
  std::int32_t LongestSpan = 0;
  std::ostringstream Log;
};

// Blend bytes are reduced by this, so 17 becomes blend 2. It covers the same values, 0 to 14, that
// Tree draws.
constexpr int kBlendCount = 15;
constexpr std::size_t kMaxVertices = 30;

// There is no reference picture here: the parsed fields are reduced to valid ranges, the triangles
// are drawn once, and the bytes outside the pixels are compared with their initial values.
void RunTriangles(const std::uint8_t* data, std::size_t size) {
  using namespace qk_fuzz;
  TTriangleCase c = TTriangleCase::Parse(data, size);
  if (c.Vertices.size() > kMaxVertices) c.Vertices.resize(kMaxVertices);
  // The triangle layout has no seed field, so the size serves as one; the same input still gets
  // the same surface contents.
  std::mt19937 random{std::uint32_t(size)};
  const TPixelFormat& destFormat = kDestFormats[c.DestFormat % std::size(kDestFormats)];
  // Each size is one more than a remainder: a width byte of 39 gives 40 pixels, and 40 wraps round
  // to 1.
  TGuardedDest dest(destFormat, 1 + c.DestWidth % 40, 1 + c.DestHeight % 24, c.Lead % 6, c.Trail % 6,
                    c.DestFlags & 1, random);
  TQKR_RenderStates states;
  // Defaults come first, so that states and layers not set below still have defined values.
  qkrDefRenderStates(states);
  states.Dither = c.Flags & kTriangleDither;
  states.Specular = c.Flags & kTriangleSpecular;
  states.TextureEnable = c.Flags & kTriangleTextured;
  states.ShadeMode = c.Flags & kTriangleGouraud ? QKR_SHADEMODE_GOURAUD : QKR_SHADEMODE_FLAT;
  states.TextureFilter = c.Flags & kTriangleBilinear ? QKR_TEXTUREFILTER_LINEAR : QKR_TEXTUREFILTER_NEAREST;
  states.Cull = TQKR_Cull(c.Cull % 3);
  states.TextureBlend = TQKR_Blend(c.TextureBlend % kBlendCount);
  states.FrameBlend = TQKR_Blend(c.FrameBlend % kBlendCount);
  states.RowMask = std::int32_t(c.RowMask);
  // The layers hold plain pointers to these records, so the vector must outlive the draw call.
  std::vector<std::unique_ptr<TGuardedTexture>> textures;
  for (int i = 0; i < kQKRTextureLayerCount; ++i) {
    const TTriangleLayer& layer = c.Layers[i];
    if (layer.Format == 0) continue;
    // Format 0 has been skipped, so 1 stands for the first entry of the table, and larger values
    // wrap round.
    const TPixelFormat& format = kTextureFormats[(layer.Format - 1) % std::size(kTextureFormats)];
    const std::int32_t width = 1 + layer.Width % 300, height = 1 + layer.Height % 70;
    const auto edge = layer.Address & 2 ? TGuardedPages::TEdge::First : TGuardedPages::TEdge::Last;
    // The pitch is exactly the row's bytes, with no padding between rows, unlike the pitches of
    // the span cases.
    textures.push_back(std::make_unique<TGuardedTexture>(format, width, height, RowBytes(format, width), edge, random));
    TQKR_TextureLayer& to = states.Layers[i];
    to.Surface = &textures.back()->Record;
    to.LayerBlend = TQKR_TextureLayerBlend(layer.LayerBlend % 3);
    to.Blend = TQKR_Blend(layer.Blend % kBlendCount);
    to.TextureAddress = layer.Address & 1 ? QKR_TEXTUREADDRESS_DONOTCLIP : QKR_TEXTUREADDRESS_TILE;
    to.ColorKeyEnable = layer.KeyEnable & 1;
    to.ColorKey = layer.Key;
  }
  const TQKR_PrimitiveType type = c.Flags & kTriangleStrip ? QKR_PRIMITIVETYPE_TRIANGLESTRIP : QKR_PRIMITIVETYPE_TRIANGLELIST;
  // The vertex count may be 0 or no multiple of three, so the drawer also gets lists with an
  // unfinished triangle.
  qkrDrawPrimitive(dest.Record, states, type, c.Vertices.data(), std::int32_t(c.Vertices.size()));
  for (std::size_t i = 0; i < dest.Machine.size(); ++i) {
    if (dest.IsPixelByte(i) || dest.Machine[i] == dest.Initial[i]) continue;
    std::fprintf(stderr, "triangle drawn over a canary: %s\n", dest.Describe(i).c_str());
    std::abort();
  }
}

}  // namespace

// The first byte chooses the path. An empty input has no tag, so it runs as a span case in which
// each ranged choice takes its lowest value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fuzzer calls this function many times in one process; the static's initializer sets up the
  // unit on the first call only, before either path uses the renderer.
  static const bool started = [] {
    InitializeUnits({&QKRenderUnit});
    return true;
  }();
  (void)started;
  if (qk_fuzz::TTriangleCase::Is(data, size)) {
    RunTriangles(data, size);
    return 0;
  }
  FuzzedDataProvider in(data, size);
  TRasterCase rasterCase(in);
  rasterCase.Run();
  return 0;
}
