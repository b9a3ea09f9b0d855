// Sprites drawn as a game draws them through the public API, one call per
// sprite at a position that changes from call to call on a 640 x 480
// destination, next to SDL2 and pixman drawing the same and a memcpy of the
// rows the sprite covers:
//   - per-pixel alpha (an A8R8G8B8 sprite) and constant alpha 128 (an
//     X8R8G8B8 sprite) by qkrCopyRectBlend on surface records, onto ARGB,
//     XRGB and 5-6-5 destinations; constant alpha also by DrawAlpha;
//   - DrawAdd at alpha 255, the keyed Draw of a blob and of noise, and
//     FillRectAlpha at alpha 128, on DirectDraw surfaces (XRGB and 5-6-5: the
//     stand-in makes no surface with alpha).
// Each timed call pays what a game pays per call: our locks and compiles,
// SDL2's blit mapping, pixman's fast-path look-up. Every case runs in eleven
// turns shuffled among the others' and counts its median turn, so that a
// machine whose speed drifts moves ours and its peers alike
// (--benchmark_repetitions on the command line sets the turns instead).
//
// Before anything is timed every job draws once at two positions: ours must
// give exactly our formula, SDL2 and pixman what ours gives within 2 steps
// of each channel's field (3 for SDL2's alpha sprites on 5-6-5, which it
// mixes by a 5-bit alpha). Alpha is left out of the
// peers' comparison: they compose it as sa + da (1 - sa), ours mixes it like
// the colour channels.
//
// The table at the end gives each job's pixel rate and how many times ours
// is faster than SDL2, pixman and memcpy (above 1 is faster).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "display/QKDraws.h"
#include "platform/host/Host.h"
#include "render/QKRBlend2D.h"
#include "render/QKRSurface.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSizes[] = {16, 32, 64, 256};
constexpr std::int32_t kHalf = 128;                // the constant alpha
constexpr TColor kFillColour = TColor(0xE0A030);  // red 0x30, green 0xA0, blue 0xE0
constexpr int kPeerTolerance = 2;                 // steps of a channel's field
constexpr double kMinSeconds = 0.02;              // per turn of a case: the whole run stays near two minutes
constexpr int kTurns = 11;                        // turns of every case, in a shuffled order; the median counts

// A pixel format: its channels' masks (red, green, blue, alpha; 0 where it
// has none), what SDL2 and pixman call it, and its key colour (magenta).
struct TFormat {
  const char* Name;
  int Bits;
  std::uint32_t Masks[4];
  Uint32 Sdl;
  pixman_format_code_t Pixman;
  std::uint32_t Key;
};
const TFormat kArgb{"ARGB", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, SDL_PIXELFORMAT_ARGB8888, PIXMAN_a8r8g8b8,
                    0xFF00FF};
const TFormat kXrgb{"XRGB", 32, {0xFF0000, 0xFF00, 0xFF, 0}, SDL_PIXELFORMAT_XRGB8888, PIXMAN_x8r8g8b8, 0xFF00FF};
const TFormat k565{"565", 16, {0xF800, 0x07E0, 0x001F, 0}, SDL_PIXELFORMAT_RGB565, PIXMAN_r5g6b5, 0xF81F};

std::uint32_t AllMasks(const TFormat& f) { return f.Masks[0] | f.Masks[1] | f.Masks[2] | f.Masks[3]; }
int FieldWidth(std::uint32_t mask) { return std::popcount(mask); }
std::uint32_t Field(std::uint32_t pixel, std::uint32_t mask) { return (pixel & mask) >> std::countr_zero(mask); }

// Red, green, blue and alpha as 8-bit values.
struct TColour {
  int C[4];
};

// As the renderer reads a pixel: each field moved to the top of its byte,
// the low bits zero.
TColour Decode(const TFormat& f, std::uint32_t pixel) {
  TColour c{};
  for (int k = 0; k < 4; ++k)
    if (f.Masks[k]) c.C[k] = int(Field(pixel, f.Masks[k]) << (8 - FieldWidth(f.Masks[k])));
  return c;
}
// As it stores one: the low bits a field cannot hold dropped.
std::uint32_t Encode(const TFormat& f, const TColour& c) {
  std::uint32_t pixel = 0;
  for (int k = 0; k < 4; ++k)
    if (f.Masks[k])
      pixel |= std::uint32_t(c.C[k]) >> (8 - FieldWidth(f.Masks[k])) << std::countr_zero(f.Masks[k]);
  return pixel;
}

// The renderer's alpha mix: a pair of channels (red and green, blue and
// alpha) as (c1 a + c2 (255 - a)) >> 8, a channel mixed alone as
// c2 + (c1 - c2) a / 256 rounded toward minus infinity. Blue is alone where
// the destination has no alpha.
int PairMix(int c1, int c2, int a) { return (c1 * a + c2 * (255 - a)) >> 8; }
int SingleMix(int c1, int c2, int a) { return c2 + ((c1 - c2) * a >> 8); }

std::uint32_t AlphaMix(const TFormat& f, const TColour& s, std::uint32_t dest) {
  const TColour d = Decode(f, dest);
  const int a = s.C[3];
  const bool alpha = f.Masks[3] != 0;
  const TColour out{{PairMix(s.C[0], d.C[0], a), PairMix(s.C[1], d.C[1], a),
                     alpha ? PairMix(s.C[2], d.C[2], a) : SingleMix(s.C[2], d.C[2], a),
                     alpha ? PairMix(s.C[3], d.C[3], a) : 0}};
  return Encode(f, out);
}

std::uint32_t AddMix(const TFormat& f, const TColour& s, std::uint32_t dest) {
  const TColour d = Decode(f, dest);
  TColour out{};
  for (int k = 0; k < 4; ++k) out.C[k] = std::min(s.C[k] + d.C[k], 255);
  return Encode(f, out);
}

// ---------------------------------------------------------------------------
// Pictures, kept in 32-bit words so that pixman takes them as they are.

struct TPixels {
  const TFormat* Format;
  int Width, Height, Pitch;
  std::vector<std::uint32_t> Words;

  TPixels(const TFormat& format, int width, int height)
      : Format(&format), Width(width), Height(height), Pitch(width * format.Bits / 8),
        Words((std::size_t(Pitch) * height + 3) / 4) {}
  std::uint8_t* Row(int y) { return reinterpret_cast<std::uint8_t*>(Words.data()) + std::size_t(y) * Pitch; }
  const std::uint8_t* Row(int y) const {
    return reinterpret_cast<const std::uint8_t*>(Words.data()) + std::size_t(y) * Pitch;
  }
  std::uint32_t At(int x, int y) const {
    std::uint32_t value = 0;
    std::memcpy(&value, Row(y) + std::size_t(x) * Format->Bits / 8, std::size_t(Format->Bits / 8));
    return value;
  }
  void Set(int x, int y, std::uint32_t value) {
    std::memcpy(Row(y) + std::size_t(x) * Format->Bits / 8, &value, std::size_t(Format->Bits / 8));
  }
};

// Random pixels of the format; `keyed` of them (0 to 1) the key, the others
// never the key.
TPixels Noise(const TFormat& f, int width, int height, std::uint32_t seed, double keyed = 0) {
  TPixels pixels(f, width, height);
  std::mt19937 random(seed);
  std::bernoulli_distribution isKey(keyed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t value = random() & AllMasks(f);
      if (value == f.Key) value ^= 1;
      pixels.Set(x, y, isKey(random) ? f.Key : value);
    }
  return pixels;
}

// A sprite-shaped picture: a round blob of noise on the key colour.
TPixels Blob(const TFormat& f, int size) {
  TPixels pixels = Noise(f, size, size, 0xB10B);
  const double centre = (size - 1) / 2.0, radius = size * 0.45;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if ((x - centre) * (x - centre) + (y - centre) * (y - centre) > radius * radius) pixels.Set(x, y, f.Key);
  return pixels;
}

TPixels StartingDest(const TFormat& f) {
  static const TPixels argb = Noise(kArgb, kWidth, kHeight, 0xDE57), xrgb = Noise(kXrgb, kWidth, kHeight, 0xDE57),
                       rgb565 = Noise(k565, kWidth, kHeight, 0xDE57);
  return &f == &kArgb ? argb : &f == &kXrgb ? xrgb : rgb565;
}
TPixels AlphaSprite(int size) { return Noise(kArgb, size, size, 0xA1FA); }
TPixels OpaqueSprite(int size) { return Noise(kXrgb, size, size, 0x0BA0); }

// Where a sprite of the side goes, call after call: inside the destination,
// at odd and even columns alike.
const std::vector<TPoint>& Positions(int size) {
  static std::vector<std::vector<TPoint>> all(std::size(kSizes));
  const std::size_t index = std::size_t(std::find(std::begin(kSizes), std::end(kSizes), size) - std::begin(kSizes));
  std::vector<TPoint>& positions = all[index];
  if (positions.empty()) {
    std::mt19937 random(0x9051 + std::uint32_t(size));
    std::uniform_int_distribution<std::int32_t> x(0, kWidth - size), y(0, kHeight - size);
    for (int k = 0; k < 61; ++k) positions.push_back({x(random), y(random)});
  }
  return positions;
}

// ---------------------------------------------------------------------------
// What draws: ours, SDL2's, pixman's or memcpy's way, one sprite a call onto
// a destination of its own, which starts as StartingDest.

class TDrawer {
public:
  virtual ~TDrawer() = default;
  virtual void Draw(TPoint at) = 0;
  virtual TPixels Result() = 0;  // the destination as it is now
};
using TMake = std::function<std::unique_ptr<TDrawer>()>;

TRect SpriteRect(TPoint at, int size) { return Rect(at.X, at.Y, at.X + size, at.Y + size); }

void Describe(TQKR_Surface& record, TPixels& pixels) {
  const TFormat& f = *pixels.Format;
  qkrMakeRGBSurface(record, pixels.Width, pixels.Height, f.Bits, pixels.Words.data(), pixels.Pitch, f.Masks[0],
                    f.Masks[1], f.Masks[2], f.Masks[3]);
}

// qkrCopyRectBlend of the whole sprite, alpha-mixed, on surface records.
class TRecordDrawer : public TDrawer {
public:
  TRecordDrawer(TPixels sprite, const TFormat& dest, std::int32_t alpha)
      : FSprite(std::move(sprite)), FDest(StartingDest(dest)), FAlpha(alpha) {
    Describe(FSpriteRecord, FSprite);
    Describe(FDestRecord, FDest);
  }
  void Draw(TPoint at) override {
    const int size = FSprite.Width;
    qkrCopyRectBlend(FDestRecord, FSpriteRecord, SpriteRect(at, size), Rect(0, 0, size, size),
                     QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2, FAlpha, false, 0);
  }
  TPixels Result() override { return FDest; }

private:
  TPixels FSprite, FDest;
  std::int32_t FAlpha;
  TQKR_Surface FSpriteRecord{}, FDestRecord{};
};

TDirectDraw* gDraw = nullptr;  // made headless in main

// A DirectDraw surface holding the pixels; nil when the stand-in refuses it.
TOwned<TDirectDrawSurface> MakeSurface(const TPixels& pixels) {
  TOwned<TDirectDrawSurface> surface = NewOwned<TDirectDrawSurface>(gDraw);
  DDSURFACEDESC desc{};
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = DWORD(pixels.Width);
  desc.dwHeight = DWORD(pixels.Height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc.ddpfPixelFormat.dwRGBBitCount = DWORD(pixels.Format->Bits);
  desc.ddpfPixelFormat.dwRBitMask = pixels.Format->Masks[0];
  desc.ddpfPixelFormat.dwGBitMask = pixels.Format->Masks[1];
  desc.ddpfPixelFormat.dwBBitMask = pixels.Format->Masks[2];
  DDSURFACEDESC locked{};
  if (!surface->CreateSurface(desc) || !surface->Lock(nullptr, locked)) return nullptr;
  for (int y = 0; y < pixels.Height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(locked.lpSurface) + std::ptrdiff_t(y) * locked.lPitch, pixels.Row(y),
                std::size_t(pixels.Pitch));
  surface->UnLock();
  surface->SetTransparentColor(pixels.Format->Key);
  return surface;
}

TPixels ReadSurface(TDirectDrawSurface& surface, const TFormat& f) {
  TPixels pixels(f, surface.GetWidth(), surface.GetHeight());
  DDSURFACEDESC locked{};
  if (!surface.Lock(nullptr, locked)) return pixels;
  for (int y = 0; y < pixels.Height; ++y)
    std::memcpy(pixels.Row(y), static_cast<const std::uint8_t*>(locked.lpSurface) + std::ptrdiff_t(y) * locked.lPitch,
                std::size_t(pixels.Pitch));
  surface.UnLock();
  return pixels;
}

// Draws with Call, a call of TDirectDrawSurface onto the destination
// surface (the sprite's surface is nil for fills), made straight from Draw
// as SDL2's and pixman's drawers make theirs.
template <class Call>
class TSurfaceDrawer : public TDrawer {
public:
  TSurfaceDrawer(const TPixels* sprite, const TFormat& dest, Call call)
      : FFormat(dest), FDest(MakeSurface(StartingDest(dest))), FSprite(sprite ? MakeSurface(*sprite) : nullptr),
        FWantsSprite(sprite != nullptr), FCall(std::move(call)) {}
  bool Made() const { return FDest && bool(FSprite) == FWantsSprite; }
  void Draw(TPoint at) override { FCall(*FDest, FSprite.get(), at); }
  TPixels Result() override { return ReadSurface(*FDest, FFormat); }

private:
  const TFormat& FFormat;
  TOwned<TDirectDrawSurface> FDest, FSprite;
  bool FWantsSprite;
  Call FCall;
};

// SDL2: surfaces over copies of the pictures.
SDL_Surface* SdlSurface(TPixels& pixels) {
  return SDL_CreateRGBSurfaceWithFormatFrom(pixels.Words.data(), pixels.Width, pixels.Height, pixels.Format->Bits,
                                            pixels.Pitch, pixels.Format->Sdl);
}

// How SDL2's sprite is set up; an opaque sprite is converted to the
// destination's format first, as a game using SDL2 converts at load.
struct TSdlSetUp {
  SDL_BlendMode Mode;
  int AlphaMod;
  bool Keyed;
};

class TSdlBlitter : public TDrawer {
public:
  TSdlBlitter(TPixels sprite, const TFormat& dest, TSdlSetUp setUp)
      : FPixels(std::move(sprite)), FDest(StartingDest(dest)), FDestSurface(SdlSurface(FDest)) {
    SDL_Surface* wrapped = SdlSurface(FPixels);
    const bool convert = FPixels.Format->Masks[3] == 0;
    FSprite = convert && wrapped ? SDL_ConvertSurfaceFormat(wrapped, dest.Sdl, 0) : wrapped;
    if (convert && wrapped) SDL_FreeSurface(wrapped);
    if (!FSprite || !FDestSurface) return;
    SDL_SetSurfaceBlendMode(FSprite, setUp.Mode);
    SDL_SetSurfaceAlphaMod(FSprite, Uint8(setUp.AlphaMod));
    if (setUp.Keyed) {
      SDL_SetColorKey(FSprite, SDL_TRUE, dest.Key);
      SDL_SetSurfaceRLE(FSprite, 1);
    }
    // The first blit maps the pair (and encodes the runs); a game pays it once.
    Draw({0, 0});
    const TPixels start = StartingDest(dest);
    std::copy(start.Words.begin(), start.Words.end(), FDest.Words.begin());
  }
  ~TSdlBlitter() override {
    SDL_FreeSurface(FSprite);
    SDL_FreeSurface(FDestSurface);
  }
  bool Made() const { return FSprite && FDestSurface; }
  void Draw(TPoint at) override {
    SDL_Rect to{at.X, at.Y, FPixels.Width, FPixels.Height};
    SDL_BlitSurface(FSprite, nullptr, FDestSurface, &to);
  }
  TPixels Result() override { return FDest; }

private:
  TPixels FPixels, FDest;
  SDL_Surface* FDestSurface;
  SDL_Surface* FSprite = nullptr;
};

// SDL2's blended fill: its software renderer over the destination surface.
class TSdlFiller : public TDrawer {
public:
  TSdlFiller(int size, const TFormat& dest)
      : FSize(size), FDest(StartingDest(dest)), FDestSurface(SdlSurface(FDest)),
        FRenderer(FDestSurface ? SDL_CreateSoftwareRenderer(FDestSurface) : nullptr) {
    if (!FRenderer) return;
    SDL_SetRenderDrawBlendMode(FRenderer, SDL_BLENDMODE_BLEND);
    const std::uint32_t rgb = ColorToRGB(kFillColour);
    SDL_SetRenderDrawColor(FRenderer, Uint8(rgb), Uint8(rgb >> 8), Uint8(rgb >> 16), Uint8(kHalf));
  }
  ~TSdlFiller() override {
    if (FRenderer) SDL_DestroyRenderer(FRenderer);
    SDL_FreeSurface(FDestSurface);
  }
  bool Made() const { return FRenderer; }
  void Draw(TPoint at) override {
    const SDL_Rect rect{at.X, at.Y, FSize, FSize};
    SDL_RenderFillRect(FRenderer, &rect);
    SDL_RenderFlush(FRenderer);
  }
  TPixels Result() override { return FDest; }

private:
  int FSize;
  TPixels FDest;
  SDL_Surface* FDestSurface;
  SDL_Renderer* FRenderer;
};

// pixman: images made once over copies of the pictures. Its pixels are
// premultiplied, so an alpha sprite is premultiplied once when it is set up.
pixman_image_t* PixmanImage(TPixels& pixels) {
  return pixman_image_create_bits(pixels.Format->Pixman, pixels.Width, pixels.Height, pixels.Words.data(),
                                  pixels.Pitch);
}

void Premultiply(TPixels& pixels) {
  for (int y = 0; y < pixels.Height; ++y)
    for (int x = 0; x < pixels.Width; ++x) {
      TColour c = Decode(*pixels.Format, pixels.At(x, y));
      for (int k = 0; k < 3; ++k) c.C[k] = (c.C[k] * c.C[3] + 127) / 255;
      pixels.Set(x, y, Encode(*pixels.Format, c));
    }
}

pixman_image_t* PixmanSolid(std::uint32_t rgb, int alpha, bool premultiplied) {
  auto channel = [&](int c) { return std::uint16_t((premultiplied ? c * alpha / 255 : c) * 257); };
  const pixman_color_t colour{channel(int(rgb & 0xFF)), channel(int(rgb >> 8 & 0xFF)), channel(int(rgb >> 16 & 0xFF)),
                              std::uint16_t(alpha * 257)};
  return pixman_image_create_solid_fill(&colour);
}

// pixman_image_composite32 of the source (through the mask, when there is
// one) over the sprite's square; the drawer owns both images.
class TPixmanDrawer : public TDrawer {
public:
  TPixmanDrawer(int size, const TFormat& dest, pixman_op_t op, pixman_image_t* source, pixman_image_t* mask,
                std::unique_ptr<TPixels> sourcePixels = nullptr)
      : FSize(size), FOp(op), FSourcePixels(std::move(sourcePixels)), FDest(StartingDest(dest)),
        FDestImage(PixmanImage(FDest)), FSource(source), FMask(mask) {}
  ~TPixmanDrawer() override {
    for (pixman_image_t* image : {FDestImage, FSource, FMask})
      if (image) pixman_image_unref(image);
  }
  void Draw(TPoint at) override {
    pixman_image_composite32(FOp, FSource, FMask, FDestImage, 0, 0, 0, 0, at.X, at.Y, FSize, FSize);
  }
  TPixels Result() override { return FDest; }

private:
  int FSize;
  pixman_op_t FOp;
  std::unique_ptr<TPixels> FSourcePixels;
  TPixels FDest;
  pixman_image_t *FDestImage, *FSource, *FMask;
};

TMake PixmanSprite(TPixels sprite, const TFormat& dest, pixman_op_t op, pixman_image_t* (*mask)()) {
  return [=, &dest]() -> std::unique_ptr<TDrawer> {
    auto pixels = std::make_unique<TPixels>(sprite);
    if (pixels->Format->Masks[3]) Premultiply(*pixels);
    pixman_image_t* image = PixmanImage(*pixels);
    const int size = pixels->Width;
    return std::make_unique<TPixmanDrawer>(size, dest, op, image, mask ? mask() : nullptr, std::move(pixels));
  };
}

// memcpy of the sprite's rows into the destination.
class TCopyDrawer : public TDrawer {
public:
  TCopyDrawer(int size, const TFormat& f) : FSprite(Noise(f, size, size, 0xC0)), FDest(StartingDest(f)) {}
  void Draw(TPoint at) override {
    const std::size_t offset = std::size_t(at.X) * FDest.Format->Bits / 8;
    for (int y = 0; y < FSprite.Height; ++y)
      std::memcpy(FDest.Row(at.Y + y) + offset, FSprite.Row(y), std::size_t(FSprite.Pitch));
  }
  TPixels Result() override { return FDest; }

private:
  TPixels FSprite, FDest;
};

// A drawer when it was made whole, else nil.
template <class T>
std::unique_ptr<TDrawer> IfMade(std::unique_ptr<T> drawer) {
  if (!drawer->Made()) return nullptr;
  return drawer;
}

// ---------------------------------------------------------------------------
// The jobs.

// The pixel ours draws at sprite pixel (sx, sy) over the destination's pixel.
using TExpected = std::function<std::uint32_t(int sx, int sy, std::uint32_t dest)>;

struct TJob {
  std::string Case;  // ours's call
  std::string Work;  // what the peers draw for it (jobs doing the same share them)
  int Size;
  const TFormat* Format;
  TMake Ours, Sdl, Pixman;  // a peer left empty has no such drawing
  TExpected Expected;
  int SdlTolerance = kPeerTolerance;
};

std::string Label(const TJob& job, const std::string& what) {
  return what + " " + std::to_string(job.Size) + " " + job.Format->Name;
}
std::string OursName(const TJob& job) { return "ours/" + Label(job, job.Case); }
std::string SdlName(const TJob& job) { return "SDL2/" + Label(job, job.Work); }
std::string PixmanName(const TJob& job) { return "pixman/" + Label(job, job.Work); }
std::string MemcpyName(const TJob& job) {
  return "memcpy/" + std::to_string(job.Size) + " " + std::to_string(job.Format->Bits) + "-bit rows";
}

// The sprite's pixel as the renderer sees it: a format without alpha takes
// the constant alpha.
TColour SpriteColour(const TPixels& sprite, int x, int y, int constantAlpha) {
  TColour c = Decode(*sprite.Format, sprite.At(x, y));
  if (!sprite.Format->Masks[3]) c.C[3] = constantAlpha;
  return c;
}

template <class Call>
TMake OursSurface(const TFormat& dest, std::function<TPixels()> sprite, Call call) {
  return [=, &dest]() -> std::unique_ptr<TDrawer> {
    if (!sprite) return IfMade(std::make_unique<TSurfaceDrawer<Call>>(nullptr, dest, call));
    const TPixels pixels = sprite();
    return IfMade(std::make_unique<TSurfaceDrawer<Call>>(&pixels, dest, call));
  };
}

TMake SdlSprite(TPixels sprite, const TFormat& dest, TSdlSetUp setUp) {
  return [=, &dest] { return IfMade(std::make_unique<TSdlBlitter>(sprite, dest, setUp)); };
}

pixman_image_t* HalfMask() { return PixmanSolid(0, kHalf, false); }

// Alpha-mixed sprites: per pixel, and at 128 by qkrCopyRectBlend and DrawAlpha.
void AddAlphaJobs(std::vector<TJob>& jobs, int size, const TFormat& f) {
  auto alphaSprite = std::make_shared<const TPixels>(AlphaSprite(size));
  auto opaque = std::make_shared<const TPixels>(OpaqueSprite(size));
  auto mixOf = [&f](std::shared_ptr<const TPixels> sprite) -> TExpected {
    return [sprite, &f](int sx, int sy, std::uint32_t d) {
      return AlphaMix(f, SpriteColour(*sprite, sx, sy, kHalf), d);
    };
  };
  auto records = [=, &f](std::shared_ptr<const TPixels> sprite, std::int32_t alpha) -> TMake {
    return [=, &f] { return std::make_unique<TRecordDrawer>(*sprite, f, alpha); };
  };
  jobs.push_back({"qkrCopyRectBlend per-pixel alpha", "per-pixel alpha", size, &f, records(alphaSprite, 255),
                  SdlSprite(*alphaSprite, f, {SDL_BLENDMODE_BLEND, 255, false}),
                  PixmanSprite(*alphaSprite, f, PIXMAN_OP_OVER, nullptr), mixOf(alphaSprite),
                  // SDL2 mixes an alpha sprite into 5-6-5 by the top 5 bits of its alpha.
                  f.Bits == 16 ? kPeerTolerance + 1 : kPeerTolerance});
  const TMake sdlHalf = SdlSprite(*opaque, f, {SDL_BLENDMODE_BLEND, kHalf, false});
  const TMake pixmanHalf = PixmanSprite(*opaque, f, PIXMAN_OP_OVER, HalfMask);
  jobs.push_back({"qkrCopyRectBlend alpha 128", "constant alpha 128", size, &f, records(opaque, kHalf), sdlHalf,
                  pixmanHalf, mixOf(opaque)});
  if (f.Masks[3]) return;  // DirectDraw surfaces have no alpha
  jobs.push_back({"DrawAlpha 128", "constant alpha 128", size, &f,
                  OursSurface(f, [=] { return *opaque; },
                              [size](TDirectDrawSurface& d, TDirectDrawSurface* s, TPoint at) {
                                d.DrawAlpha(SpriteRect(at, size), Rect(0, 0, size, size), s, false, kHalf);
                              }),
                  sdlHalf, pixmanHalf, mixOf(opaque)});
}

// The DirectDraw surfaces' additive and keyed copies.
void AddCopyJobs(std::vector<TJob>& jobs, int size, const TFormat& f) {
  auto opaque = std::make_shared<const TPixels>(OpaqueSprite(size));
  jobs.push_back({"DrawAdd 255", "additive", size, &f,
                  OursSurface(f, [=] { return *opaque; },
                              [size](TDirectDrawSurface& d, TDirectDrawSurface* s, TPoint at) {
                                d.DrawAdd(SpriteRect(at, size), Rect(0, 0, size, size), s, false, 255);
                              }),
                  SdlSprite(*opaque, f, {SDL_BLENDMODE_ADD, 255, false}),
                  PixmanSprite(*opaque, f, PIXMAN_OP_ADD, nullptr),
                  [opaque, &f](int sx, int sy, std::uint32_t d) {
                    return AddMix(f, SpriteColour(*opaque, sx, sy, 255), d);
                  }});
  auto keyed = [&](const char* what, std::shared_ptr<const TPixels> sprite) {
    jobs.push_back({std::string("Draw keyed ") + what, std::string("keyed ") + what, size, &f,
                    OursSurface(f, [=] { return *sprite; },
                                [size](TDirectDrawSurface& d, TDirectDrawSurface* s, TPoint at) {
                                  d.Draw(at.X, at.Y, Rect(0, 0, size, size), s, true);
                                }),
                    SdlSprite(*sprite, f, {SDL_BLENDMODE_NONE, 255, true}), nullptr,
                    [sprite, &f](int sx, int sy, std::uint32_t d) {
                      const std::uint32_t s = sprite->At(sx, sy);
                      return s == f.Key ? d : s;
                    }});
  };
  keyed("blob", std::make_shared<const TPixels>(Blob(f, size)));
  keyed("noise", std::make_shared<const TPixels>(Noise(f, size, size, 0x4E15, 0.5)));
}

void AddFillJob(std::vector<TJob>& jobs, int size, const TFormat& f) {
  const std::uint32_t rgb = ColorToRGB(kFillColour);
  const TColour fill{{int(rgb & 0xFF), int(rgb >> 8 & 0xFF), int(rgb >> 16 & 0xFF), kHalf}};
  jobs.push_back({"FillRectAlpha 128", "blended fill", size, &f,
                  OursSurface(f, nullptr,
                              [size](TDirectDrawSurface& d, TDirectDrawSurface*, TPoint at) {
                                d.FillRectAlpha(SpriteRect(at, size), kFillColour, std::uint8_t(kHalf));
                              }),
                  [size, &f] { return IfMade(std::make_unique<TSdlFiller>(size, f)); },
                  [size, &f, rgb]() -> std::unique_ptr<TDrawer> {
                    return std::make_unique<TPixmanDrawer>(size, f, PIXMAN_OP_OVER, PixmanSolid(rgb, kHalf, true),
                                                           nullptr);
                  },
                  [fill, &f](int, int, std::uint32_t d) { return AlphaMix(f, fill, d); }});
}

std::vector<TJob> Jobs() {
  std::vector<TJob> jobs;
  for (int size : kSizes) {
    for (const TFormat* f : {&kArgb, &kXrgb, &k565}) AddAlphaJobs(jobs, size, *f);
    for (const TFormat* f : {&kXrgb, &k565}) {
      AddCopyJobs(jobs, size, *f);
      AddFillJob(jobs, size, *f);
    }
  }
  std::stable_sort(jobs.begin(), jobs.end(), [](const TJob& a, const TJob& b) { return a.Case < b.Case; });
  return jobs;
}

// ---------------------------------------------------------------------------
// Checks before timing.

// The first pixel of `got` whose channels (alpha too, with `alpha`) differ
// from `want`'s by more than `tolerance` steps of their fields; "" when none.
std::string FirstDifference(const TPixels& got, const TPixels& want, int tolerance, bool alpha) {
  const TFormat& f = *want.Format;
  for (int y = 0; y < want.Height; ++y)
    for (int x = 0; x < want.Width; ++x)
      for (int k = 0; k < (alpha ? 4 : 3); ++k) {
        const std::uint32_t mask = f.Masks[k];
        if (!mask) continue;
        const int a = int(Field(got.At(x, y), mask)), b = int(Field(want.At(x, y), mask));
        if (std::abs(a - b) > tolerance) {
          char text[120];
          std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X, not 0x%08X (within %d)", x, y, got.At(x, y),
                        want.At(x, y), tolerance);
          return text;
        }
      }
  return "";
}

TPixels Expected(const TJob& job, TPoint at) {
  TPixels pixels = StartingDest(*job.Format);
  for (int sy = 0; sy < job.Size; ++sy)
    for (int sx = 0; sx < job.Size; ++sx)
      pixels.Set(at.X + sx, at.Y + sy, job.Expected(sx, sy, pixels.At(at.X + sx, at.Y + sy)));
  return pixels;
}

// The job's drawings at its first two positions: ours exactly ours's
// formula, the peers ours within their rounding. "" when all agree.
std::string Disagreement(const TJob& job) {
  for (int k = 0; k < 2; ++k) {
    const TPoint at = Positions(job.Size)[std::size_t(k)];
    std::unique_ptr<TDrawer> ours = job.Ours();
    if (!ours) return "ours could not be set up";
    ours->Draw(at);
    const TPixels drawn = ours->Result();
    if (std::string wrong = FirstDifference(drawn, Expected(job, at), 0, true); !wrong.empty()) return "ours: " + wrong;
    const struct {
      const char* Name;
      const TMake& Make;
      int Tolerance;
    } peers[] = {{"SDL2", job.Sdl, job.SdlTolerance}, {"pixman", job.Pixman, kPeerTolerance}};
    for (const auto& [name, make, tolerance] : peers) {
      if (!make) continue;
      std::unique_ptr<TDrawer> peer = make();
      if (!peer) return std::string(name) + " could not be set up: " + SDL_GetError();
      peer->Draw(at);
      if (std::string wrong = FirstDifference(peer->Result(), drawn, tolerance, false); !wrong.empty())
        return std::string(name) + ": " + wrong;
    }
  }
  return "";
}

bool JobsAgree(const std::vector<TJob>& jobs) {
  for (const TJob& job : jobs)
    if (const std::string wrong = Disagreement(job); !wrong.empty()) {
      std::fprintf(stderr, "%s: %s\n", OursName(job).c_str(), wrong.c_str());
      return false;
    }
  return true;
}

// ---------------------------------------------------------------------------
// Timing and the table.

void TimeDrawer(benchmark::State& state, const TMake& make, int size) {
  std::unique_ptr<TDrawer> drawer = make();
  if (!drawer) {
    state.SkipWithError("could not be set up");
    return;
  }
  const std::vector<TPoint>& positions = Positions(size);
  std::size_t next = 0;
  for (auto _ : state) {
    drawer->Draw(positions[next]);
    next = next + 1 == positions.size() ? 0 : next + 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}

void Register(const std::string& name, const TMake& make, int size, std::set<std::string>& registered) {
  if (!make || !registered.insert(name).second) return;
  benchmark::RegisterBenchmark(name.c_str(), [make, size](benchmark::State& s) { TimeDrawer(s, make, size); })
      ->MinTime(kMinSeconds);
}

void RegisterJobs(const std::vector<TJob>& jobs) {
  std::set<std::string> registered;
  for (const TJob& job : jobs) {
    Register(OursName(job), job.Ours, job.Size, registered);
    Register(SdlName(job), job.Sdl, job.Size, registered);
    Register(PixmanName(job), job.Pixman, job.Size, registered);
    const TFormat* f = job.Format;
    Register(MemcpyName(job), [size = job.Size, f] { return std::make_unique<TCopyDrawer>(size, *f); }, job.Size,
             registered);
  }
}

void PrintTable(const TBenchTimes& times, const std::vector<TJob>& jobs) {
  std::printf("\n%-34s %4s %5s %8s %8s %8s %10s %12s %12s\n", "case (Mpixel/s)", "size", "dest", "ours", "SDL2",
              "pixman", "ours/SDL2", "ours/pixman", "ours/memcpy");
  for (const TJob& job : jobs) {
    auto rate = [&](const std::string& name) {
      const double seconds = times.Of(name);
      return seconds > 0 ? double(job.Size) * job.Size / seconds / 1e6 : 0.0;
    };
    const double ours = rate(OursName(job)), sdl = rate(SdlName(job)), pixman = rate(PixmanName(job));
    const double plain = rate(MemcpyName(job));
    if (ours <= 0) continue;  // filtered out
    // "-" where the peer has no such drawing.
    auto figure = [](double value, const char* form) {
      char text[16] = "-";
      if (value > 0) std::snprintf(text, sizeof text, form, value);
      return std::string(text);
    };
    auto ratio = [&](double other) { return figure(other > 0 ? ours / other : 0.0, "%.2fx"); };
    std::printf("%-34s %4d %5s %8.0f %8s %8s %10s %12s %12s\n", job.Case.c_str(), job.Size, job.Format->Name, ours,
                figure(sdl, "%.0f").c_str(), figure(pixman, "%.0f").c_str(), ratio(sdl).c_str(),
                ratio(pixman).c_str(), ratio(plain).c_str());
  }
  std::printf("(one sprite of size x size a call; ours/other is ours's pixel rate over the other's, above 1 ours is\n"
              " faster; pixman has no colour key; SDL2 fills through its software renderer, and its opaque sprites\n"
              " are in the destination's format)\n");
}

}  // namespace

int main(int argc, char** argv) {
  UseHost("headless");
  TUnitScope units({&QKDrawsUnit});
  TOwned<TDirectDraw> draw;
  try {
    draw = NewOwned<TDirectDraw>(nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no DirectDraw object: %s\n", e.what());
    return 1;
  }
  gDraw = draw.get();
  const std::vector<TJob> jobs = Jobs();
  if (!JobsAgree(jobs)) return 1;
  RegisterJobs(jobs);
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times, kTurns)) return 1;
  PrintTable(times, jobs);
  return 0;
}
