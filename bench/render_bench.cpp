// The software renderer's span programs over whole 640 x 480 frames, next to
// SDL2's and pixman's blits and fills and a memcpy (or memset) of the
// destination's bytes on the same work.
//
// Each of our cases builds and compiles its tree once, as a drawing call
// would for one blit, then runs it once per row in every iteration; a case
// of its own times Compile alone for the alpha tree. Before anything is
// timed every one of our frames is checked pixel by pixel against the
// formulas the renderer promises, so no broken path is ever timed, and the
// bilinear zoom against SDL2's linear stretch of the same part.
//
// A second table times whole drawing calls (a rotated and a waved sprite, a
// blended fill, 10,000 textured triangles), each compiling its own program,
// next to SDL2's software renderer and pixman drawing the same; those
// checks are lighter (see each Check function).
//
// Counters give pixels and bytes a second; the table at the end gives each
// job's pixel rate and how many times ours is faster than SDL2, pixman and
// memcpy (above 1 is faster, below 1 slower).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "foundation/QKClass.h"
#include "platform/rtl/ByteOrder.h"
#include "render/QKRender.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;
constexpr std::int32_t kZoomStep = 0xC000;  // 3/4 of a texel per destination pixel: a 4:3 zoom
constexpr int kZoomWidth = kWidth * 3 / 4, kZoomHeight = kHeight * 3 / 4;
constexpr std::uint32_t kFillColour = 0x80123456;  // A8R8G8B8

// Bytes of a 32-bit or a 16-bit picture, kept in 32-bit words so that
// pixman can take them as they are.
struct TPicture {
  int Bits = 32;
  int Width = kWidth, Height = kHeight;
  std::vector<std::uint32_t> Words;

  TPicture(int bits, std::uint32_t seed, int width = kWidth, int height = kHeight)
      : Bits(bits), Width(width), Height(height), Words(std::size_t(width) * height * bits / 32) {
    std::mt19937 random(seed);
    for (std::uint32_t& w : Words) w = random();
  }
  std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(Words.data()); }
  const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(Words.data()); }
  int Pitch() const { return Width * Bits / 8; }
  std::size_t ByteCount() const { return Words.size() * 4; }
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* at = Bytes() + std::size_t(y) * Pitch() + std::size_t(x) * Bits / 8;
    return Bits == 32 ? GetLE<std::uint32_t>(at) : GetLE<std::uint16_t>(at);
  }
};

// What every case starts from: an ARGB texture of noise, so that its alpha
// takes every value in no order a branch predictor learns, and destinations
// of noise in both depths.
const TPicture& Texture() {
  static const TPicture picture(32, 0x7E57);
  return picture;
}
const TPicture& StartingDest(int bits) {
  static const TPicture dest32(32, 0xDE57), dest16(16, 0xDE16);
  return bits == 32 ? dest32 : dest16;
}

void Count(benchmark::State& state, int destBits) {
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.SetBytesProcessed(state.iterations() * kPixels * destBits / 8);
}

// ---------------------------------------------------------------------------
// What ours must draw: the renderer's arithmetic, channel by channel.

// Channel k (red, green, blue, alpha) of an A8R8G8B8 pixel.
int ArgbChannel(std::uint32_t pixel, int k) {
  constexpr int shifts[4] = {16, 8, 0, 24};
  return int(pixel >> shifts[k] & 0xFF);
}
std::uint32_t Argb(const int channels[4]) {
  return std::uint32_t(channels[3]) << 24 | std::uint32_t(channels[0]) << 16 | std::uint32_t(channels[1]) << 8 |
         std::uint32_t(channels[2]);
}

// The alpha mix of a pair of channels: (c1 a + c2 (255 - a)) >> 8; of a
// single channel: c2 + (c1 - c2) a / 256, rounded toward minus infinity.
int PairMix(int c1, int c2, int a) { return (c1 * a + c2 * (255 - a)) >> 8; }
int SingleMix(int c1, int c2, int a) { return c2 + ((c1 - c2) * a >> 8); }

std::uint32_t AlphaCopy32(std::uint32_t s, std::uint32_t d) {
  const int a = ArgbChannel(s, 3);
  int out[4];
  for (int k = 0; k < 4; ++k) out[k] = PairMix(ArgbChannel(s, k), ArgbChannel(d, k), a);
  return Argb(out);
}

// Over 5-6-5 red and green are a pair, blue is mixed alone; the destination
// decodes with zero low bits and the store drops what its fields cannot hold.
std::uint32_t AlphaCopy565(std::uint32_t s, std::uint32_t d) {
  const int a = ArgbChannel(s, 3);
  const int r = PairMix(ArgbChannel(s, 0), int(d >> 11) << 3, a);
  const int g = PairMix(ArgbChannel(s, 1), int(d >> 5 & 63) << 2, a);
  const int b = SingleMix(ArgbChannel(s, 2), int(d & 31) << 3, a);
  return std::uint32_t(r >> 3 << 11 | g >> 2 << 5 | b >> 3);
}

// alphaOfDest: alpha is the destination's (QKR_BLEND_ADD), else the sum too.
std::uint32_t AddCopy32(std::uint32_t s, std::uint32_t d, bool alphaOfDest) {
  int out[4];
  for (int k = 0; k < 4; ++k) out[k] = std::min(ArgbChannel(s, k) + ArgbChannel(d, k), 255);
  if (alphaOfDest) out[3] = ArgbChannel(d, 3);
  return Argb(out);
}

// The bilinear sample at 16.16 (u, v): weights 255 - f and f of the high
// fraction bytes, the sum shifted right by 16.
std::uint32_t Bilinear(const TPicture& texture, std::int32_t u, std::int32_t v) {
  const int col = u >> 16, row = v >> 16, fx = u >> 8 & 255, fy = v >> 8 & 255;
  int out[4];
  for (int k = 0; k < 4; ++k) {
    const int top = ArgbChannel(texture.At(col, row), k) * (255 - fx) + ArgbChannel(texture.At(col + 1, row), k) * fx;
    const int bottom =
        ArgbChannel(texture.At(col, row + 1), k) * (255 - fx) + ArgbChannel(texture.At(col + 1, row + 1), k) * fx;
    out[k] = (top * (255 - fy) + bottom * fy) >> 16;
  }
  return Argb(out);
}

// ---------------------------------------------------------------------------
// Ours: the shared raster machine, slot 0 a texture as a blit sets it up.

struct TOursCase {
  int DestBits;
  TQKR_TextureFilter Filter;
  std::int32_t Step;  // U per pixel, V per row
  std::function<TQKRNode*(TQKRMachine&)> Tree;
  // The pixel at (x, y) after one frame over the starting destination.
  std::function<std::uint32_t(int x, int y, std::uint32_t dest)> Expected;
};

TQKRNode* TextureOverDest(TQKRMachine& m, TQKR_Blend op) {
  TQKRNode* texture = m.CreateTextureNode(0);
  return m.CreateBlendNode(op, texture, m.CreateNode(QKR_NODEKIND_DEST));
}

TQKRNode* FillTree(TQKRMachine& m) {
  TQKRColorSlot& slot = m.ColorSlots[0];
  for (int k = 0; k < 4; ++k) slot.Color[k] = std::uint16_t(ArgbChannel(kFillColour, k) << 8);
  return m.CreateColorNode(0);
}

// One case's pictures, its surface records and its compiled program.
class TOurs {
public:
  explicit TOurs(const TOursCase& c) : FCase(c), FTexturePixels(Texture()), FDestPixels(StartingDest(c.DestBits)) {
    qkrMakeRGBSurface(FTexture, kWidth, kHeight, 32, FTexturePixels.Bytes(), FTexturePixels.Pitch(), 0xFF0000, 0xFF00,
                      0xFF, 0xFF000000);
    if (c.DestBits == 32)
      qkrMakeRGBSurface(FDest, kWidth, kHeight, 32, FDestPixels.Bytes(), FDestPixels.Pitch(), 0xFF0000, 0xFF00, 0xFF,
                        0xFF000000);
    else
      qkrMakeRGBSurface(FDest, kWidth, kHeight, 16, FDestPixels.Bytes(), FDestPixels.Pitch(), 0xF800, 0x07E0, 0x001F,
                        0);
    M->Reset();
    M->Dest = &FDest;
    TQKRTextureSlot& slot = M->TextureSlots[0];
    slot.Surface = &FTexture;
    slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
    slot.Filter = c.Filter;
    slot.StepU = c.Step;
    slot.FixedSteps = true;
    FRoot = c.Tree(*M);
    FCompiled = M->Compile(FRoot);
  }

  bool Compiled() const { return FCompiled; }
  TQKRNode* Root() const { return FRoot; }

  void DrawFrame() {
    TQKRTextureSlot& slot = M->TextureSlots[0];
    for (int y = 0; y < kHeight; ++y) {
      M->X = 0, M->Y = y;
      slot.U = 0, slot.V = y * FCase.Step;
      M->Run(kWidth);
    }
  }

  // Empty when every pixel of the frame drawn over the starting
  // destination is what the case expects.
  std::string FirstWrongPixel() const {
    const TPicture& start = StartingDest(FCase.DestBits);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t got = FDestPixels.At(x, y), want = FCase.Expected(x, y, start.At(x, y));
        if (got != want) {
          char text[160];
          std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X, not 0x%08X (texel 0x%08X, destination 0x%08X)",
                        x, y, got, want, Texture().At(x, y), start.At(x, y));
          return text;
        }
      }
    return "";
  }

private:
  TQKRMachine* M = RenderMachine();
  TOursCase FCase;
  TPicture FTexturePixels, FDestPixels;
  TQKR_Surface FTexture{}, FDest{};
  TQKRNode* FRoot = nullptr;
  bool FCompiled = false;
};

void OursFrame(benchmark::State& state, const TOursCase& c) {
  TOurs ours(c);
  if (!ours.Compiled()) {
    state.SkipWithError("the machine refused the tree");
    return;
  }
  for (auto _ : state) {
    ours.DrawFrame();
    benchmark::ClobberMemory();
  }
  Count(state, c.DestBits);
}

// Compile alone, again and again on the same tree: its simplification
// leaves it as it was and its slots' needs stay the same.
void OursCompile(benchmark::State& state, const TOursCase& c) {
  TOurs ours(c);
  TQKRMachine* m = RenderMachine();
  for (auto _ : state) {
    if (!m->Compile(ours.Root())) {
      state.SkipWithError("the machine refused the tree");
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// SDL2: surfaces over copies of the same pictures.

struct TSdlSurface {
  TPicture Pixels;
  SDL_Surface* Surface;
  explicit TSdlSurface(const TPicture& from)
      : Pixels(from), Surface(SDL_CreateRGBSurfaceWithFormatFrom(
                          Pixels.Words.data(), from.Width, from.Height, from.Bits, from.Pitch(),
                          from.Bits == 32 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB565)) {}
  ~TSdlSurface() { SDL_FreeSurface(Surface); }
};

void SdlBlit(benchmark::State& state, int destBits, SDL_BlendMode mode) {
  TSdlSurface source(Texture()), dest(StartingDest(destBits));
  SDL_SetSurfaceBlendMode(source.Surface, mode);
  for (auto _ : state) SDL_BlitSurface(source.Surface, nullptr, dest.Surface, nullptr);
  Count(state, destBits);
}

void SdlFill(benchmark::State& state) {
  TSdlSurface dest(StartingDest(32));
  for (auto _ : state) SDL_FillRect(dest.Surface, nullptr, kFillColour);
  Count(state, 32);
}

// SDL_BlitScaled only ever samples the nearest texel (its scale-quality
// hint is the renderer's, not the surfaces'); SDL_SoftStretchLinear is
// SDL2's bilinear copy between surfaces of one 32-bit format.
void SdlZoom(benchmark::State& state, bool linear) {
  TSdlSurface source(Texture()), dest(StartingDest(32));
  SDL_SetSurfaceBlendMode(source.Surface, SDL_BLENDMODE_NONE);
  SDL_Rect part{0, 0, kZoomWidth, kZoomHeight};
  for (auto _ : state) {
    const int result = linear ? SDL_SoftStretchLinear(source.Surface, &part, dest.Surface, nullptr)
                              : SDL_BlitScaled(source.Surface, &part, dest.Surface, nullptr);
    if (result != 0) {
      state.SkipWithError(SDL_GetError());
      return;
    }
  }
  Count(state, 32);
}

// SDL2's linear stretch samples destination pixel x at (x + 0.5) 3/4 - 0.5
// texels (0 left of the first texel's centre) and repeats the part's last
// column and row; ours, drawn at the same points over a record of the part
// alone, must agree with it within the two filters' rounding. Ours weighs
// by 255 - f and f and shifts by 16, so it lies up to 3 below the exact
// mean (255 filters to 253); the zoom's fractions are whole eighths, which
// its 8-bit weights hold exactly. The largest difference of a channel over
// the frame, or -1 when either refuses.
constexpr int kZoomTolerance = 3;
int ZoomDifferenceFromSdl() {
  TSdlSurface source(Texture()), sdl(StartingDest(32));
  SDL_SetSurfaceBlendMode(source.Surface, SDL_BLENDMODE_NONE);
  SDL_Rect part{0, 0, kZoomWidth, kZoomHeight};
  if (SDL_SoftStretchLinear(source.Surface, &part, sdl.Surface, nullptr) != 0) return -1;
  TPicture texturePixels(Texture()), oursPixels(StartingDest(32));
  TQKR_Surface texture{}, dest{};
  qkrMakeRGBSurface(texture, kZoomWidth, kZoomHeight, 32, texturePixels.Bytes(), texturePixels.Pitch(), 0xFF0000,
                    0xFF00, 0xFF, 0xFF000000);
  qkrMakeRGBSurface(dest, kWidth, kHeight, 32, oursPixels.Bytes(), oursPixels.Pitch(), 0xFF0000, 0xFF00, 0xFF,
                    0xFF000000);
  TQKRMachine* m = RenderMachine();
  m->Reset();
  m->Dest = &dest;
  TQKRTextureSlot& slot = m->TextureSlots[0];
  slot.Surface = &texture;
  slot.Address = QKR_TEXTUREADDRESS_DONOTCLIP;
  slot.Filter = QKR_TEXTUREFILTER_LINEAR;
  slot.StepU = kZoomStep;
  slot.FixedSteps = true;
  if (!m->Compile(m->CreateTextureNode(0))) return -1;
  constexpr std::int32_t kCentre = kZoomStep / 2 - 0x8000;  // x + 0.5 texels on, less half a texel
  for (int y = 0; y < kHeight; ++y) {
    m->Y = y;
    const std::int32_t v = std::max(y * kZoomStep + kCentre, 0);
    slot.U = 0, slot.V = v, m->X = 0;
    m->Run(1);
    slot.U = kZoomStep + kCentre, slot.V = v, m->X = 1;
    m->Run(kWidth - 1);
  }
  int most = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 4; ++k)
        most = std::max(most, std::abs(ArgbChannel(oursPixels.At(x, y), k) - ArgbChannel(sdl.Pixels.At(x, y), k)));
  return most;
}

// ---------------------------------------------------------------------------
// pixman: images over copies of the same pictures. pixman's pixels are
// premultiplied and ours are not, so its OVER and ADD see channels above
// their alpha; that changes what they draw, not the work they do.

struct TPixmanImage {
  TPicture Pixels;
  pixman_image_t* Image;
  explicit TPixmanImage(const TPicture& from)
      : Pixels(from), Image(pixman_image_create_bits(from.Bits == 32 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5, from.Width,
                                                     from.Height, Pixels.Words.data(), from.Pitch())) {}
  ~TPixmanImage() { pixman_image_unref(Image); }
};

void PixmanComposite(benchmark::State& state, int destBits, pixman_op_t op) {
  TPixmanImage source(Texture()), dest(StartingDest(destBits));
  for (auto _ : state)
    pixman_image_composite32(op, source.Image, nullptr, dest.Image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  Count(state, destBits);
}

void PixmanFill(benchmark::State& state) {
  TPixmanImage dest(StartingDest(32));
  for (auto _ : state) pixman_fill(dest.Pixels.Words.data(), kWidth, 32, 0, 0, kWidth, kHeight, kFillColour);
  Count(state, 32);
}

void PixmanZoom(benchmark::State& state) {
  TPixmanImage source(Texture()), dest(StartingDest(32));
  pixman_transform_t zoom;  // destination to source coordinates
  pixman_transform_init_scale(&zoom, pixman_double_to_fixed(0.75), pixman_double_to_fixed(0.75));
  pixman_image_set_transform(source.Image, &zoom);
  pixman_image_set_filter(source.Image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_SRC, source.Image, nullptr, dest.Image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  Count(state, 32);
}

// ---------------------------------------------------------------------------
// memcpy and memset of the destination's bytes.

void Memcpy(benchmark::State& state, int destBits) {
  CopyBytes(state, std::size_t(kPixels) * destBits / 8);
  Count(state, destBits);
}

void Memset(benchmark::State& state) {
  SetBytes(state, std::size_t(kPixels) * 4);
  Count(state, 32);
}

// ---------------------------------------------------------------------------
// The jobs and the summary.

using TCase = std::function<void(benchmark::State&)>;

struct TWork {
  std::string Name;
  TOursCase Ours;
  TCase Sdl, Pixman, Plain;
};

const char* const kAlphaWork = "alpha copy 32";
const char* const kZoomWork = "bilinear 4:3 zoom 32";
const char* const kCompileCase = "ours/compile alpha tree";
const char* const kSdlNearestCase = "SDL2 nearest/4:3 zoom 32";

TOursCase Blended(int destBits, TQKR_Blend op, std::function<std::uint32_t(int, int, std::uint32_t)> expected) {
  return {destBits, QKR_TEXTUREFILTER_NEAREST, 0x10000,
          [op](TQKRMachine& m) { return TextureOverDest(m, op); }, std::move(expected)};
}

std::vector<TWork> Works() {
  auto texel = [](int x, int y) { return Texture().At(x, y); };
  auto sdl = [](int bits, SDL_BlendMode mode) { return [=](benchmark::State& s) { SdlBlit(s, bits, mode); }; };
  auto pixman = [](int bits, pixman_op_t op) { return [=](benchmark::State& s) { PixmanComposite(s, bits, op); }; };
  auto memcpyOf = [](int bits) { return [=](benchmark::State& s) { Memcpy(s, bits); }; };
  std::vector<TWork> works;
  works.push_back({kAlphaWork,
                   Blended(32, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2,
                           [=](int x, int y, std::uint32_t d) { return AlphaCopy32(texel(x, y), d); }),
                   sdl(32, SDL_BLENDMODE_BLEND), pixman(32, PIXMAN_OP_OVER), memcpyOf(32)});
  works.push_back({"additive copy 32 (ONE1_ADD_ONE2)",
                   Blended(32, QKR_BLEND_ONE1_ADD_ONE2,
                           [=](int x, int y, std::uint32_t d) { return AddCopy32(texel(x, y), d, false); }),
                   sdl(32, SDL_BLENDMODE_ADD), pixman(32, PIXMAN_OP_ADD), memcpyOf(32)});
  works.push_back({"additive copy 32 (ADD)",
                   Blended(32, QKR_BLEND_ADD,
                           [=](int x, int y, std::uint32_t d) { return AddCopy32(texel(x, y), d, true); }),
                   sdl(32, SDL_BLENDMODE_ADD), pixman(32, PIXMAN_OP_ADD), memcpyOf(32)});
  works.push_back({"plain copy 32 (raw copy)",
                   {32, QKR_TEXTUREFILTER_NEAREST, 0x10000, [](TQKRMachine& m) { return m.CreateTextureNode(0); },
                    [=](int x, int y, std::uint32_t) { return texel(x, y); }},
                   sdl(32, SDL_BLENDMODE_NONE), pixman(32, PIXMAN_OP_SRC), memcpyOf(32)});
  works.push_back({"constant fill 32 (vs memset)",
                   {32, QKR_TEXTUREFILTER_NEAREST, 0, FillTree, [](int, int, std::uint32_t) { return kFillColour; }},
                   SdlFill, PixmanFill, Memset});
  works.push_back({"alpha copy 32->565",
                   Blended(16, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2,
                           [=](int x, int y, std::uint32_t d) { return AlphaCopy565(texel(x, y), d); }),
                   sdl(16, SDL_BLENDMODE_BLEND), pixman(16, PIXMAN_OP_OVER), memcpyOf(16)});
  works.push_back({kZoomWork,
                   {32, QKR_TEXTUREFILTER_LINEAR, kZoomStep, [](TQKRMachine& m) { return m.CreateTextureNode(0); },
                    [](int x, int y, std::uint32_t) { return Bilinear(Texture(), x * kZoomStep, y * kZoomStep); }},
                   [](benchmark::State& s) { SdlZoom(s, true); }, PixmanZoom, memcpyOf(32)});
  return works;
}

// Every one of our frames drawn once over its starting destination and
// checked; false, with the first wrong pixel told, when one is wrong.
bool OursDrawsRight(const std::vector<TWork>& works) {
  for (const TWork& w : works) {
    TOurs ours(w.Ours);
    if (!ours.Compiled()) {
      std::fprintf(stderr, "%s: the machine refused the tree\n", w.Name.c_str());
      return false;
    }
    ours.DrawFrame();
    const std::string wrong = ours.FirstWrongPixel();
    if (!wrong.empty()) {
      std::fprintf(stderr, "%s: %s\n", w.Name.c_str(), wrong.c_str());
      return false;
    }
  }
  return true;
}

void PrintSummary(const TBenchTimes& times, const std::vector<TWork>& works) {
  auto rate = [](double seconds) { return seconds > 0 ? double(kPixels) / seconds / 1e6 : 0.0; };
  auto faster = [](double ours, double other) { return ours > 0 && other > 0 ? other / ours : 0.0; };
  std::printf("\n%-34s %8s %8s %8s %8s %10s %12s %12s\n", "work (Mpixel/s)", "ours", "SDL2", "pixman", "memcpy",
              "ours/SDL2", "ours/pixman", "ours/memcpy");
  for (const TWork& w : works) {
    const double ours = times.Of("ours/" + w.Name), sdl = times.Of("SDL2/" + w.Name);
    const double pixman = times.Of("pixman/" + w.Name), plain = times.Of("memcpy/" + w.Name);
    if (ours <= 0) continue;  // filtered out
    std::printf("%-34s %8.0f %8.0f %8.0f %8.0f %9.2fx %11.2fx %11.2fx\n", w.Name.c_str(), rate(ours), rate(sdl),
                rate(pixman), rate(plain), faster(ours, sdl), faster(ours, pixman), faster(ours, plain));
  }
  std::printf("(ours/other: ours's pixel rate over the other's; above 1 ours is faster)\n");
  if (const double nearest = times.Of(kSdlNearestCase); nearest > 0)
    std::printf("SDL2's SDL_BlitScaled on the zoom samples the nearest texel only: %.0f Mpixel/s\n", rate(nearest));
  if (const double compile = times.Of(kCompileCase); compile > 0) {
    const double frame = times.Of(std::string("ours/") + kAlphaWork);
    std::printf("Compile of the alpha tree: %.1f us", compile * 1e6);
    if (frame > 0) std::printf(" (%.1f%% of one alpha frame)", 100 * compile / frame);
    std::printf("\n");
  }
}

// ---------------------------------------------------------------------------
// Drawing calls: the renderer's blended 2D operations and its triangle drawer
// as a program calls them, one call per iteration (each compiles its tree
// and runs it row by row), next to what SDL2's software renderer and pixman
// do for the same picture.

constexpr int kSprite = 256;                      // the rotated and waved sprite's side
constexpr std::int64_t kSpritePixels = std::int64_t(kSprite) * kSprite;
constexpr std::int32_t kAngle = 21;               // of 256 to the turn: about 29.5 degrees
constexpr int kSpriteX = (kWidth - kSprite) / 2, kSpriteY = (kHeight - kSprite) / 2;
constexpr std::int32_t kWaveAmp = 24, kWaveLen = 128;
constexpr int kTriangles = 10000, kCell = 16, kTexel = 64;  // triangles of half a 16 x 16 cell, a 64 x 64 texture
constexpr std::int64_t kTrianglePixels = std::int64_t(kTriangles) * kCell * kCell / 2;
constexpr std::uint32_t kTriangleColour = 0xFFC0C0C0;  // A8R8G8B8, flat

const TPicture& Sprite() {
  static const TPicture picture(32, 0x5917, kSprite, kSprite);
  return picture;
}
const TPicture& TriangleTexture() {
  static const TPicture picture(32, 0x7E64, kTexel, kTexel);
  return picture;
}
const TRect kSpriteRect{0, 0, kSprite, kSprite};

void DescribeArgb(TQKR_Surface& surface, TPicture& picture) {
  qkrMakeRGBSurface(surface, picture.Width, picture.Height, 32, picture.Bytes(), picture.Pitch(), 0xFF0000, 0xFF00,
                    0xFF, 0xFF000000);
}

// The fill colour as the renderer takes it: red in the low byte.
constexpr std::uint32_t kFillColourRef = (kFillColour & 0xFF000000) | (kFillColour & 0xFF) << 16 |
                                         (kFillColour & 0xFF00) | (kFillColour >> 16 & 0xFF);

// The wave's offset of sprite row r: Len 128 advances the phase 2 steps a row.
std::int32_t WaveOffset(int r) { return std::int32_t(std::nearbyint(kWaveAmp * Sin256(2 * r))); }

// Half a cell each, cells over the whole frame, layer after layer until
// there are enough; each cell shows its own quarter of the tiled texture.
std::vector<TQKR_Vertex> TriangleVertices() {
  std::vector<TQKR_Vertex> vertices;
  const int columns = kWidth / kCell, cells = columns * (kHeight / kCell);
  for (int k = 0; k < kTriangles; ++k) {
    const int cell = k / 2 % cells;
    const double x = cell % columns * kCell, y = cell / columns * kCell, u = cell % 4 * 0.25, v = cell / 4 % 4 * 0.25;
    const double corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    for (const auto& c : corners[k % 2]) {
      TQKR_Vertex vertex{};
      vertex.X = x + c[0] * kCell, vertex.Y = y + c[1] * kCell;
      vertex.DiffuseColor = kTriangleColour;
      vertex.TU[0] = u + c[0] * 0.25, vertex.TV[0] = v + c[1] * 0.25;
      vertices.push_back(vertex);
    }
  }
  return vertices;
}

TQKR_RenderStates TriangleStates(const TQKR_Surface* texture) {
  TQKR_RenderStates states;
  qkrDefRenderStates(states);
  states.Cull = QKR_CULL_NONE;
  states.Specular = false;
  states.ShadeMode = QKR_SHADEMODE_FLAT;
  states.TextureEnable = true;
  states.Layers[0].Surface = texture;
  return states;  // MODULATE with the diffuse colour, then a copy into the frame
}

// Ours: the call on a 640 x 480 frame of noise (a picture of its own, so
// that checks see exactly one call's work).
class TOursDraw {
public:
  TOursDraw() : FDestPixels(StartingDest(32)), FSpritePixels(Sprite()), FTexturePixels(TriangleTexture()) {
    DescribeArgb(FDest, FDestPixels);
    DescribeArgb(FSprite, FSpritePixels);
    DescribeArgb(FTexture, FTexturePixels);
  }
  void Rotate(std::int32_t angle, std::int32_t x, std::int32_t y, double centre) {
    qkrDrawRotateBlend(FDest, FSprite, x, y, kSprite, kSprite, kSpriteRect, centre, centre, angle,
                       QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, 255, false, 0);
  }
  void Wave() {
    qkrDrawWaveXBlend(FDest, FSprite, kSpriteX, kSpriteY, kSprite, kSprite, kSpriteRect, kWaveAmp, kWaveLen, 0,
                      QKR_BLEND_ONE1, 0, false, 0);
  }
  void Fill() {
    qkrFillRectColorBlend(FDest, TRect{0, 0, kWidth, kHeight}, QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, kFillColourRef);
  }
  void Triangles(const std::vector<TQKR_Vertex>& vertices) {
    const TQKR_RenderStates states = TriangleStates(&FTexture);
    qkrDrawPrimitive(FDest, states, QKR_PRIMITIVETYPE_TRIANGLELIST, vertices.data(), std::int32_t(vertices.size()));
  }
  TPicture& Dest() { return FDestPixels; }
  TPicture& Texture() { return FTexturePixels; }

private:
  TPicture FDestPixels, FSpritePixels, FTexturePixels;
  TQKR_Surface FDest{}, FSprite{}, FTexture{};
};

void OursCall(benchmark::State& state, std::function<void(TOursDraw&)> call, std::int64_t pixels) {
  TOursDraw ours;
  for (auto _ : state) {
    call(ours);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

// Checks of what the timed calls draw; each gives the first fault or "".
std::string Mismatch(const char* what, int x, int y, std::uint32_t got, std::uint32_t want) {
  char text[160];
  std::snprintf(text, sizeof text, "%s: pixel (%d, %d) is 0x%08X, not 0x%08X", what, x, y, got, want);
  return text;
}

// A turn of 0 about the top-left corner is the alpha copy, pixel for
// pixel; the timed turn changes about as many pixels as the sprite has.
std::string CheckRotate() {
  TOursDraw straight;
  straight.Rotate(0, kSpriteX, kSpriteY, 0.0);
  const TPicture& start = StartingDest(32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = x >= kSpriteX && x < kSpriteX + kSprite && y >= kSpriteY && y < kSpriteY + kSprite;
      const std::uint32_t want =
          inside ? AlphaCopy32(Sprite().At(x - kSpriteX, y - kSpriteY), start.At(x, y)) : start.At(x, y);
      if (straight.Dest().At(x, y) != want) return Mismatch("rotation by 0", x, y, straight.Dest().At(x, y), want);
    }
  TOursDraw turned;
  turned.Rotate(kAngle, kWidth / 2, kHeight / 2, 0.5);
  std::int64_t changed = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) changed += turned.Dest().At(x, y) != start.At(x, y);
  if (changed < kSpritePixels * 95 / 100 || changed > kSpritePixels * 105 / 100)
    return "the turned sprite changed " + std::to_string(changed) + " pixels";
  return "";
}

std::string CheckWave() {
  TOursDraw ours;
  ours.Wave();
  const TPicture& start = StartingDest(32);
  for (int y = 0; y < kHeight; ++y) {
    const int r = y - kSpriteY, left = kSpriteX + (r >= 0 && r < kSprite ? WaveOffset(r) : 0);
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = r >= 0 && r < kSprite && x >= left && x < left + kSprite;
      const std::uint32_t want = inside ? Sprite().At(x - left, r) : start.At(x, y);
      if (ours.Dest().At(x, y) != want) return Mismatch("wave", x, y, ours.Dest().At(x, y), want);
    }
  }
  return "";
}

std::string CheckFill() {
  TOursDraw ours;
  ours.Fill();
  const TPicture& start = StartingDest(32);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t want = AlphaCopy32(kFillColour, start.At(x, y));
      if (ours.Dest().At(x, y) != want) return Mismatch("fill", x, y, ours.Dest().At(x, y), want);
    }
  return "";
}

// With an opaque white texture every pixel of the frame is covered and
// becomes the flat colour: no gap between the cells' triangles.
std::string CheckTriangles() {
  TOursDraw ours;
  std::fill(ours.Texture().Words.begin(), ours.Texture().Words.end(), 0xFFFFFFFFu);
  ours.Triangles(TriangleVertices());
  const std::uint32_t first = ours.Dest().At(0, 0);
  if ((first & 0xFFFFFF) == (StartingDest(32).At(0, 0) & 0xFFFFFF)) return "the triangles drew nothing at (0, 0)";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (ours.Dest().At(x, y) != first) return Mismatch("triangles", x, y, ours.Dest().At(x, y), first);
  return "";
}

// SDL2: its software renderer drawing into a surface over the frame.
class TSdlRenderer {
public:
  TSdlRenderer() : FDest(StartingDest(32)), FRenderer(SDL_CreateSoftwareRenderer(FDest.Surface)) {}
  ~TSdlRenderer() {
    for (SDL_Texture* t : FTextures) SDL_DestroyTexture(t);
    SDL_DestroyRenderer(FRenderer);
  }
  SDL_Renderer* Renderer() const { return FRenderer; }
  SDL_Surface* Surface() const { return FDest.Surface; }
  SDL_Texture* TextureOf(const TPicture& picture, SDL_BlendMode mode) {
    TSdlSurface from(picture);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(FRenderer, from.Surface);
    SDL_SetTextureBlendMode(texture, mode);
    FTextures.push_back(texture);
    return texture;
  }

private:
  TSdlSurface FDest;
  SDL_Renderer* FRenderer;
  std::vector<SDL_Texture*> FTextures;
};

void SdlCall(benchmark::State& state, std::function<std::function<int()>(TSdlRenderer&)> setUp, std::int64_t pixels) {
  TSdlRenderer sdl;
  if (!sdl.Renderer()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const std::function<int()> call = setUp(sdl);
  for (auto _ : state) {
    if (call() != 0 || SDL_RenderFlush(sdl.Renderer()) != 0) {
      state.SkipWithError(SDL_GetError());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

std::function<int()> SdlRotate(TSdlRenderer& sdl) {
  SDL_Texture* sprite = sdl.TextureOf(Sprite(), SDL_BLENDMODE_BLEND);
  return [&sdl, sprite] {
    const SDL_Rect to{kSpriteX, kSpriteY, kSprite, kSprite};
    return SDL_RenderCopyEx(sdl.Renderer(), sprite, nullptr, &to, kAngle * 360.0 / 256, nullptr, SDL_FLIP_NONE);
  };
}

std::function<int()> SdlFillBlended(TSdlRenderer& sdl) {
  SDL_SetRenderDrawBlendMode(sdl.Renderer(), SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(sdl.Renderer(), kFillColour >> 16 & 0xFF, kFillColour >> 8 & 0xFF, kFillColour & 0xFF,
                         kFillColour >> 24);
  return [&sdl] { return SDL_RenderFillRect(sdl.Renderer(), nullptr); };
}

std::function<int()> SdlTriangles(TSdlRenderer& sdl) {
  SDL_Texture* texture = sdl.TextureOf(TriangleTexture(), SDL_BLENDMODE_NONE);
  auto vertices = std::make_shared<std::vector<SDL_Vertex>>();
  for (const TQKR_Vertex& v : TriangleVertices())
    vertices->push_back({{float(v.X), float(v.Y)},
                         {Uint8(kTriangleColour >> 16), Uint8(kTriangleColour >> 8), Uint8(kTriangleColour), 0xFF},
                         {float(v.TU[0]), float(v.TV[0])}});
  return [&sdl, texture, vertices] {
    return SDL_RenderGeometry(sdl.Renderer(), texture, vertices->data(), int(vertices->size()), nullptr, 0);
  };
}

// The wave in SDL2: a blit per row, each at its offset.
void SdlWave(benchmark::State& state) {
  TSdlSurface sprite(Sprite()), dest(StartingDest(32));
  SDL_SetSurfaceBlendMode(sprite.Surface, SDL_BLENDMODE_NONE);
  for (auto _ : state)
    for (int r = 0; r < kSprite; ++r) {
      SDL_Rect from{0, r, kSprite, 1}, to{kSpriteX + WaveOffset(r), kSpriteY + r, kSprite, 1};
      SDL_BlitSurface(sprite.Surface, &from, dest.Surface, &to);
    }
  state.SetItemsProcessed(state.iterations() * kSpritePixels);
}

// pixman: the sprite turned by a transform from frame to sprite
// coordinates, sampled at the nearest texel, OVER the turned box.
void PixmanRotate(benchmark::State& state) {
  TPixmanImage sprite(Sprite()), dest(StartingDest(32));
  const double turn = kAngle * 2 * 3.14159265358979323846 / 256, c = std::cos(turn), s = std::sin(turn);
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, half = kSprite / 2.0;
  pixman_transform_t toSprite;
  pixman_transform_init_identity(&toSprite);
  const double rows[2][3] = {{c, s, half - c * cx - s * cy}, {-s, c, half + s * cx - c * cy}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) toSprite.matrix[i][j] = pixman_double_to_fixed(rows[i][j]);
  pixman_image_set_transform(sprite.Image, &toSprite);
  pixman_image_set_filter(sprite.Image, PIXMAN_FILTER_NEAREST, nullptr, 0);
  const int extent = int(std::ceil(half * (std::fabs(c) + std::fabs(s))));
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_OVER, sprite.Image, nullptr, dest.Image, int(cx) - extent, int(cy) - extent, 0,
                             0, int(cx) - extent, int(cy) - extent, 2 * extent, 2 * extent);
  state.SetItemsProcessed(state.iterations() * kSpritePixels);
}

void PixmanWave(benchmark::State& state) {
  TPixmanImage sprite(Sprite()), dest(StartingDest(32));
  for (auto _ : state)
    for (int r = 0; r < kSprite; ++r)
      pixman_image_composite32(PIXMAN_OP_SRC, sprite.Image, nullptr, dest.Image, 0, r, 0, 0,
                               kSpriteX + WaveOffset(r), kSpriteY + r, kSprite, 1);
  state.SetItemsProcessed(state.iterations() * kSpritePixels);
}

// pixman's colours are premultiplied 16-bit channels.
void PixmanFillBlended(benchmark::State& state) {
  TPixmanImage dest(StartingDest(32));
  constexpr std::uint32_t a = kFillColour >> 24;
  auto premultiplied = [](std::uint32_t c) { return std::uint16_t((c & 0xFF) * a / 255 * 257); };
  const pixman_color_t colour{premultiplied(kFillColour >> 16), premultiplied(kFillColour >> 8),
                              premultiplied(kFillColour), std::uint16_t(a * 257)};
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, dest.Image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  pixman_image_unref(solid);
  state.SetItemsProcessed(state.iterations() * kPixels);
}

// pixman draws triangles into an 8-bit coverage mask and composites its
// source through it once; the texture is not mapped per triangle, so this
// is less work than ours and SDL2's.
void PixmanTriangles(benchmark::State& state) {
  TPixmanImage texture(TriangleTexture()), dest(StartingDest(32));
  pixman_image_set_repeat(texture.Image, PIXMAN_REPEAT_NORMAL);
  std::vector<pixman_triangle_t> triangles;
  const std::vector<TQKR_Vertex> vertices = TriangleVertices();
  auto point = [](const TQKR_Vertex& v) {
    return pixman_point_fixed_t{pixman_double_to_fixed(v.X), pixman_double_to_fixed(v.Y)};
  };
  for (std::size_t i = 0; i + 2 < vertices.size(); i += 3)
    triangles.push_back({point(vertices[i]), point(vertices[i + 1]), point(vertices[i + 2])});
  for (auto _ : state)
    pixman_composite_triangles(PIXMAN_OP_SRC, texture.Image, dest.Image, PIXMAN_a8, 0, 0, 0, 0, int(triangles.size()),
                               triangles.data());
  state.SetItemsProcessed(state.iterations() * kTrianglePixels);
}

struct TCallWork {
  std::string Name;
  std::int64_t Pixels;
  TCase Ours, Sdl, Pixman, Plain;
  std::function<std::string()> Check;
};

std::vector<TCallWork> CallWorks() {
  auto ours = [](std::function<void(TOursDraw&)> call, std::int64_t pixels) {
    return [=](benchmark::State& s) { OursCall(s, call, pixels); };
  };
  auto sdl = [](std::function<std::function<int()>(TSdlRenderer&)> setUp, std::int64_t pixels) {
    return [=](benchmark::State& s) { SdlCall(s, setUp, pixels); };
  };
  auto plain = [](std::size_t bytes, std::int64_t pixels) {
    return [=](benchmark::State& s) {
      CopyBytes(s, bytes);
      s.SetItemsProcessed(s.iterations() * pixels);
    };
  };
  const std::size_t spriteBytes = std::size_t(kSpritePixels) * 4;
  static const std::vector<TQKR_Vertex> vertices = TriangleVertices();
  return {
      {"rotated alpha copy 256x256", kSpritePixels,
       ours([](TOursDraw& o) { o.Rotate(kAngle, kWidth / 2, kHeight / 2, 0.5); }, kSpritePixels),
       sdl(SdlRotate, kSpritePixels), PixmanRotate, plain(spriteBytes, kSpritePixels), CheckRotate},
      {"wave copy 256x256", kSpritePixels, ours([](TOursDraw& o) { o.Wave(); }, kSpritePixels), SdlWave, PixmanWave,
       plain(spriteBytes, kSpritePixels), CheckWave},
      {"blended fill 640x480", kPixels, ours([](TOursDraw& o) { o.Fill(); }, kPixels), sdl(SdlFillBlended, kPixels),
       PixmanFillBlended,
       [](benchmark::State& s) {
         SetBytes(s, std::size_t(kPixels) * 4);
         s.SetItemsProcessed(s.iterations() * kPixels);
       },
       CheckFill},
      {"10000 textured triangles 16x16", kTrianglePixels,
       ours([](TOursDraw& o) { o.Triangles(vertices); }, kTrianglePixels), sdl(SdlTriangles, kTrianglePixels),
       PixmanTriangles, plain(std::size_t(kTrianglePixels) * 4, kTrianglePixels), CheckTriangles},
  };
}

bool OursCallsDrawRight(const std::vector<TCallWork>& works) {
  for (const TCallWork& w : works)
    if (const std::string wrong = w.Check(); !wrong.empty()) {
      std::fprintf(stderr, "%s: %s\n", w.Name.c_str(), wrong.c_str());
      return false;
    }
  return true;
}

void PrintCallSummary(const TBenchTimes& times, const std::vector<TCallWork>& works) {
  auto faster = [](double ours, double other) { return ours > 0 && other > 0 ? other / ours : 0.0; };
  std::printf("\n%-34s %8s %8s %8s %8s %8s %10s %12s %12s\n", "call (Mpixel/s)", "us/call", "ours", "SDL2", "pixman",
              "memcpy", "ours/SDL2", "ours/pixman", "ours/memcpy");
  for (const TCallWork& w : works) {
    auto rate = [&](double seconds) { return seconds > 0 ? double(w.Pixels) / seconds / 1e6 : 0.0; };
    const double ours = times.Of("ours/" + w.Name), sdl = times.Of("SDL2/" + w.Name);
    const double pixman = times.Of("pixman/" + w.Name), plain = times.Of("memcpy/" + w.Name);
    if (ours <= 0) continue;
    std::printf("%-34s %8.1f %8.0f %8.0f %8.0f %8.0f %9.2fx %11.2fx %11.2fx\n", w.Name.c_str(), ours * 1e6, rate(ours),
                rate(sdl), rate(pixman), rate(plain), faster(ours, sdl), faster(ours, pixman), faster(ours, plain));
  }
  std::printf("(SDL2: its software renderer, or a blit a row for the wave; pixman's triangles fill a coverage mask\n"
              " and composite the untransformed texture once, less work than mapping it per triangle)\n");
}

}  // namespace

int main(int argc, char** argv) {
  TUnitScope units{&QKClassUnit, &QKRenderUnit};
  const std::vector<TWork> works = Works();
  const std::vector<TCallWork> calls = CallWorks();
  if (!OursDrawsRight(works) || !OursCallsDrawRight(calls)) return 1;
  const int zoomDifference = ZoomDifferenceFromSdl();
  if (zoomDifference < 0 || zoomDifference > kZoomTolerance) {
    std::fprintf(stderr, "%s: ours and SDL2's linear stretch differ by %d in a channel\n", kZoomWork, zoomDifference);
    return 1;
  }
  for (const TWork& w : works) {
    benchmark::RegisterBenchmark(("ours/" + w.Name).c_str(), OursFrame, w.Ours);
    benchmark::RegisterBenchmark(("SDL2/" + w.Name).c_str(), w.Sdl);
    benchmark::RegisterBenchmark(("pixman/" + w.Name).c_str(), w.Pixman);
    benchmark::RegisterBenchmark(("memcpy/" + w.Name).c_str(), w.Plain);
  }
  for (const TCallWork& w : calls) {
    benchmark::RegisterBenchmark(("ours/" + w.Name).c_str(), w.Ours);
    benchmark::RegisterBenchmark(("SDL2/" + w.Name).c_str(), w.Sdl);
    benchmark::RegisterBenchmark(("pixman/" + w.Name).c_str(), w.Pixman);
    benchmark::RegisterBenchmark(("memcpy/" + w.Name).c_str(), w.Plain);
  }
  benchmark::RegisterBenchmark(kSdlNearestCase, [](benchmark::State& s) { SdlZoom(s, false); });
  benchmark::RegisterBenchmark(kCompileCase, OursCompile, works.front().Ours);
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintSummary(times, works);
  std::printf("SDL2's SDL_SoftStretchLinear and ours at its sampling points differ by at most %d in a channel\n",
              zoomDifference);
  PrintCallSummary(times, calls);
  return 0;
}
