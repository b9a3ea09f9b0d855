// The DirectDraw surfaces' BltFast and Blt next to SDL2's blits and memcpy,
// on 32-bit pixels: a copy and a colour-key copy of 640 x 480 pixels, and a
// stretch of 320 x 240 pixels to twice their size.
//
// Counters give pixels a second; the table at the end gives each job's
// rate and ours's rate over SDL2's and over a memcpy's of the 640 x 480
// destination, so a figure above 1 means ours is faster.
//
// A second table: BltFast with the source key of sprites of 16, 32, 64 and
// 256 pixels square (an opaque blob on a key-coloured background, and
// noise) to the middle of a 640 x 480 back buffer, the source keeping its
// key's runs as a surface does, next to SDL_BlitSurface with
// SDL_SetColorKey and SDL_SetSurfaceRLE on, and a memcpy of the sprite's
// pixels; once with the pixels kept between draws, once with them changed
// before each draw (ours makes its runs again, SDL2 encodes again after
// SDL_LockSurface and SDL_UnlockSurface). Both give the same bytes, checked
// before timing.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "platform/directx/ddraw/DDrawBlit.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;
constexpr std::uint32_t kKey = 0x00FF00FF;

// Random 24-bit colours; with `keyed`, about half of them the key, in an
// order no branch predictor learns.
void Paint(std::uint32_t* pixels, std::int64_t count, bool keyed) {
  std::minstd_rand random(12345);
  for (std::int64_t i = 0; i < count; ++i) {
    const std::uint32_t r = std::uint32_t(random());
    pixels[i] = keyed && (r & 0x40000000) ? kKey : r & 0xFFFFFF;
  }
}

// A 32-bit surface in memory of its own.
struct TMemorySurface {
  std::vector<std::uint32_t> Memory;
  TBlitSurface Blit;
  TMemorySurface(int width, int height, bool keyed = false) : Memory(std::size_t(width) * height) {
    Paint(Memory.data(), std::int64_t(Memory.size()), keyed);
    Blit.Pixels = {reinterpret_cast<std::uint8_t*>(Memory.data()), width, height, width * 4};
    Blit.SourceKey = DDCOLORKEY{kKey, kKey};
  }
};

void Count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPixels);
}

void OursCopy(benchmark::State& state, DWORD flags) {
  TMemorySurface source(kWidth, kHeight, (flags & DDBLTFAST_SRCCOLORKEY) != 0), dest(kWidth, kHeight);
  for (auto _ : state) DDrawBltFast(dest.Blit, 0, 0, source.Blit, nullptr, flags);
  Count(state);
}

void OursStretch(benchmark::State& state) {
  TMemorySurface source(kWidth / 2, kHeight / 2), dest(kWidth, kHeight);
  for (auto _ : state) DDrawBlt(dest.Blit, nullptr, &source.Blit, nullptr, DDBLT_WAIT, nullptr, nullptr);
  Count(state);
}

// SDL2's surfaces over the same kind of memory.
struct TSdlSurface {
  TMemorySurface Pixels;
  SDL_Surface* Surface;
  TSdlSurface(int width, int height, bool keyed = false)
      : Pixels(width, height, keyed),
        Surface(SDL_CreateRGBSurfaceWithFormatFrom(Pixels.Memory.data(), width, height, 32, width * 4,
                                                   SDL_PIXELFORMAT_XRGB8888)) {
    SDL_SetSurfaceBlendMode(Surface, SDL_BLENDMODE_NONE);
    if (keyed) SDL_SetColorKey(Surface, SDL_TRUE, kKey);
  }
  ~TSdlSurface() { SDL_FreeSurface(Surface); }
};

void SdlCopy(benchmark::State& state, bool keyed) {
  TSdlSurface source(kWidth, kHeight, keyed), dest(kWidth, kHeight);
  for (auto _ : state) SDL_BlitSurface(source.Surface, nullptr, dest.Surface, nullptr);
  Count(state);
}

void SdlStretch(benchmark::State& state) {
  TSdlSurface source(kWidth / 2, kHeight / 2), dest(kWidth, kHeight);
  for (auto _ : state) SDL_BlitScaled(source.Surface, nullptr, dest.Surface, nullptr);
  Count(state);
}

void Memcpy(benchmark::State& state) {
  CopyBytes(state, std::size_t(kPixels) * 4);
  Count(state);
}

// ---------------------------------------------------------------------------
// Sprites

constexpr int kSides[] = {16, 32, 64, 256};
constexpr std::uint32_t kBackground = 0x00203040;

// The two sprites: an opaque disc of random colours (none the key) filling
// most of a key-coloured square, and noise about half of it the key.
enum TShape { kBlob, kNoise };

std::vector<std::uint32_t> SpritePixels(TShape shape, int side) {
  const std::size_t count = std::size_t(side) * std::size_t(side);
  std::vector<std::uint32_t> pixels(count);
  Paint(pixels.data(), std::int64_t(count), shape == kNoise);
  if (shape == kBlob) {
    const double r = side * 0.45, c = side / 2.0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        std::uint32_t& p = pixels[std::size_t(y) * std::size_t(side) + std::size_t(x)];
        const bool inside = (x - c) * (x - c) + (y - c) * (y - c) <= r * r;
        p = !inside ? kKey : p == kKey ? p ^ 1 : p;
      }
    }
  }
  return pixels;
}

// Where a sprite of `side` pixels is drawn: the middle of the back buffer.
int SpriteX(int side) { return (kWidth - side) / 2; }
int SpriteY(int side) { return (kHeight - side) / 2; }

// A sprite with its source key and a place for its key's runs, as a
// surface keeps them, and a back buffer of one colour.
struct TOursSprite {
  int Side;
  std::vector<std::uint32_t> Memory, DestMemory;
  std::optional<qk_pixel::TKeyRuns> Kept;
  TBlitSurface Source, Dest;
  TOursSprite(TShape shape, int side)
      : Side(side), Memory(SpritePixels(shape, side)), DestMemory(std::size_t(kPixels), kBackground) {
    Source.Pixels = {reinterpret_cast<std::uint8_t*>(Memory.data()), side, side, side * 4};
    Source.SourceKey = DDCOLORKEY{kKey, kKey};
    Source.KeyRuns = &Kept;
    Dest.Pixels = {reinterpret_cast<std::uint8_t*>(DestMemory.data()), kWidth, kHeight, kWidth * 4};
  }
  bool Draw() {
    return DDrawBltFast(Dest, DWORD(SpriteX(Side)), DWORD(SpriteY(Side)), Source, nullptr,
                        DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT) == DD_OK;
  }
};

// The same with SDL2's surfaces: the key set, RLE on.
struct TSdlSprite {
  int Side;
  SDL_Surface *Source, *Dest;
  TSdlSprite(TShape shape, int side)
      : Side(side),
        Source(SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_XRGB8888)),
        Dest(SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888)) {
    const std::vector<std::uint32_t> pixels = SpritePixels(shape, side);
    for (int y = 0; y < side; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(Source->pixels) + std::ptrdiff_t(y) * Source->pitch,
                  pixels.data() + std::size_t(y) * std::size_t(side), std::size_t(side) * 4);
    }
    SDL_FillRect(Dest, nullptr, kBackground);
    SDL_SetSurfaceBlendMode(Source, SDL_BLENDMODE_NONE);
    SDL_SetColorKey(Source, SDL_TRUE, kKey);
    SDL_SetSurfaceRLE(Source, 1);
  }
  ~TSdlSprite() {
    SDL_FreeSurface(Source);
    SDL_FreeSurface(Dest);
  }
  bool Draw() {
    SDL_Rect at{SpriteX(Side), SpriteY(Side), Side, Side};
    return SDL_BlitSurface(Source, nullptr, Dest, &at) == 0;
  }
  // Pixels changed through a lock: SDL2 decodes its RLE form, and encodes it again at the next blit.
  void Touch() {
    SDL_LockSurface(Source);
    SDL_UnlockSurface(Source);
  }
  std::vector<std::uint32_t> DestPixels() {
    std::vector<std::uint32_t> pixels(std::size_t(kPixels), 0);
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(pixels.data() + std::size_t(y) * kWidth,
                  static_cast<const std::uint8_t*>(Dest->pixels) + std::ptrdiff_t(y) * Dest->pitch,
                  std::size_t(kWidth) * 4);
    }
    return pixels;
  }
};

// Both draw the sprite onto their destination alike.
bool SameSpriteOutputs(TShape shape, int side) {
  TOursSprite ours(shape, side);
  TSdlSprite sdl(shape, side);
  return ours.Draw() && ours.Draw() && sdl.Draw() && ours.DestMemory == sdl.DestPixels();
}

void CountSprite(benchmark::State& state, int side) { state.SetItemsProcessed(state.iterations() * side * side); }

void OursSprite(benchmark::State& state, TShape shape, int side, bool changed) {
  TOursSprite sprite(shape, side);
  for (auto _ : state) {
    if (changed) sprite.Kept.reset();  // what a lock of the surface does
    sprite.Draw();
  }
  CountSprite(state, side);
}

void SdlSprite(benchmark::State& state, TShape shape, int side, bool changed) {
  TSdlSprite sprite(shape, side);
  for (auto _ : state) {
    if (changed) sprite.Touch();
    sprite.Draw();
  }
  CountSprite(state, side);
}

void SpriteMemcpy(benchmark::State& state, int side) {
  CopyBytes(state, std::size_t(side) * std::size_t(side) * 4);
  CountSprite(state, side);
}

const struct {
  const char* Job;
  TShape Shape;
  bool Changed;
} kSpriteJobs[] = {{"sprite key, blob", kBlob, false},
                   {"sprite key, noise", kNoise, false},
                   {"sprite key, blob, changed each draw", kBlob, true},
                   {"sprite key, noise, changed each draw", kNoise, true}};

std::string SpriteName(const char* who, const char* job, int side) {
  return std::string(who) + job + " " + std::to_string(side);
}

void RegisterSprites() {
  for (const auto& j : kSpriteJobs) {
    for (int side : kSides) {
      benchmark::RegisterBenchmark(SpriteName("ours/", j.Job, side).c_str(), OursSprite, j.Shape, side, j.Changed);
      benchmark::RegisterBenchmark(SpriteName("SDL2/", j.Job, side).c_str(), SdlSprite, j.Shape, side, j.Changed);
    }
  }
  for (int side : kSides) benchmark::RegisterBenchmark(SpriteName("", "sprite memcpy", side).c_str(), SpriteMemcpy, side);
}

void PrintSpriteTable(const TBenchTimes& times) {
  std::printf("\n%-38s %4s %10s %10s %10s %12s\n", "job (Mpixel/s)", "size", "ours", "SDL2 RLE", "ours/SDL2",
              "ours/memcpy");
  for (const auto& j : kSpriteJobs) {
    for (int side : kSides) {
      const double ours = times.Of(SpriteName("ours/", j.Job, side)), sdl = times.Of(SpriteName("SDL2/", j.Job, side));
      const double plain = times.Of(SpriteName("", "sprite memcpy", side)), pixels = double(side) * side;
      if (ours <= 0) continue;  // filtered out
      std::printf("%-38s %4d %10.0f %10.0f %9.2fx %11.2fx\n", j.Job, side, pixels / ours / 1e6,
                  sdl > 0 ? pixels / sdl / 1e6 : 0.0, sdl > 0 ? sdl / ours : 0.0, plain > 0 ? plain / ours : 0.0);
    }
  }
}

// ---------------------------------------------------------------------------

const char* const kJobs[] = {"BltFast copy", "BltFast colour key, half keyed", "Blt stretch 2x"};

void PrintTable(const TBenchTimes& times) {
  auto time = [&](const std::string& name) { return times.Of(name); };
  const double plain = time("memcpy");
  std::printf("\n%-32s %12s %12s %10s %12s\n", "job (Mpixel/s)", "ours", "SDL2", "ours/SDL2", "ours/memcpy");
  for (const char* job : kJobs) {
    const double ours = time(std::string("ours/") + job), sdl = time(std::string("SDL2/") + job);
    if (ours <= 0) continue;  // filtered out
    std::printf("%-32s %12.0f %12.0f %9.2fx %11.2fx\n", job, double(kPixels) / ours / 1e6,
                sdl > 0 ? double(kPixels) / sdl / 1e6 : 0.0, sdl > 0 ? sdl / ours : 0.0,
                plain > 0 ? plain / ours : 0.0);
  }
  if (plain > 0) std::printf("%-32s %12.0f\n", "memcpy", double(kPixels) / plain / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("ours/BltFast copy", OursCopy, DDBLTFAST_WAIT);
  benchmark::RegisterBenchmark("SDL2/BltFast copy", SdlCopy, false);
  benchmark::RegisterBenchmark("ours/BltFast colour key, half keyed", OursCopy, DDBLTFAST_SRCCOLORKEY);
  benchmark::RegisterBenchmark("SDL2/BltFast colour key, half keyed", SdlCopy, true);
  benchmark::RegisterBenchmark("ours/Blt stretch 2x", OursStretch);
  benchmark::RegisterBenchmark("SDL2/Blt stretch 2x", SdlStretch);
  benchmark::RegisterBenchmark("memcpy", Memcpy);
  for (TShape shape : {kBlob, kNoise}) {
    for (int side : kSides) {
      if (!SameSpriteOutputs(shape, side)) {
        std::fprintf(stderr, "the keyed sprite copies of %d x %d differ from SDL2's\n", side, side);
        return 1;
      }
    }
  }
  RegisterSprites();
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintTable(times);
  PrintSpriteTable(times);
  return 0;
}
