// The DirectDraw surfaces' BltFast and Blt next to SDL2's blits and memcpy,
// on 32-bit pixels: a copy and a colour-key copy of 640 x 480 pixels, and a
// stretch of 320 x 240 pixels to twice their size.
//
// Counters give pixels a second; the table at the end gives each job's
// rate and the time ours takes over SDL2's and over a memcpy of the 640 x
// 480 destination, so a figure below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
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

const char* const kJobs[] = {"BltFast copy", "BltFast colour key, half keyed", "Blt stretch 2x"};

void PrintTable(const TBenchTimes& times) {
  auto time = [&](const std::string& name) { return times.Of(name); };
  const double plain = time("memcpy");
  std::printf("\n%-32s %12s %12s %10s %12s\n", "job (Mpixel/s)", "ours", "SDL2", "ours/SDL2", "ours/memcpy");
  for (const char* job : kJobs) {
    const double ours = time(std::string("ours/") + job), sdl = time(std::string("SDL2/") + job);
    if (ours <= 0) continue;  // filtered out
    std::printf("%-32s %12.0f %12.0f %9.2fx %11.2fx\n", job, double(kPixels) / ours / 1e6,
                sdl > 0 ? double(kPixels) / sdl / 1e6 : 0.0, sdl > 0 ? ours / sdl : 0.0,
                plain > 0 ? ours / plain : 0.0);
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
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintTable(times);
  return 0;
}
