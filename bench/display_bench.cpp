// One windowed Flip of the display control, 640 x 480 at 32 bits (the back
// surface blitted onto the primary, which puts it straight into the
// control's window picture, shown to the headless host), next to one memcpy
// of the frame's 640 * 480 * 4 bytes and to what a program would write with
// SDL2 instead: SDL_BlitSurface of the same pixels to a window surface (SDL's
// dummy video driver, so nothing leaves the process) and
// SDL_UpdateWindowSurface, one copy of the frame.
//
// Counters give bytes a second; the table at the end gives each job's time
// and the time ours takes over SDL2's and over the memcpy, so a figure below
// 1 means ours is faster. The flip aims at 1.3 memcpys of the frame at most.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "display/QKDraw.h"
#include "display/QKDraws.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WindowSurface.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr std::int64_t kBytes = std::int64_t(kWidth) * kHeight * 4;
constexpr std::uint32_t kColour = 0x3060C0;

void Count(benchmark::State& state) { state.SetBytesProcessed(state.iterations() * kBytes); }

// A frameless form filled by a windowed display control of 640 x 480, shown
// and initialised, its back surface filled with one colour.
class TFlipDisplay {
public:
  TFlipDisplay() {
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetBorderStyle(bsNone);
    FForm->SetBounds(0, 0, kWidth, kHeight);
    Draw = New<TQKDraw>(FForm);
    Draw->SetParent(FForm);
    Draw->SetBounds(0, 0, kWidth, kHeight);
    Draw->SetOptions(TQKDrawOptions{doCenter});  // no waiting for the vertical blank
    FForm->Show();
    Application->ProcessMessages();
    if (!Draw->Initialized()) Draw->Initialize();
    Draw->Surface()->Fill(kColour);
  }
  ~TFlipDisplay() { Free(FForm); }

  // The flip reached the window: its picture on the host shows the colour.
  bool Shows() {
    Draw->Flip();
    const THeadlessHost::TWindowState* window = HeadlessHost().Window(GetHostWindow(FForm->Handle()));
    return Draw->Surface()->GetWidth() == kWidth && Draw->Surface()->GetBitCount() == 32 && window &&
           window->Pixels.size() == std::size_t(kWidth) * kHeight && window->Pixels.front() == kColour &&
           window->Pixels.back() == kColour;
  }

  // The pixels the host was shown last.
  const std::vector<std::uint32_t>& HostPixels() const {
    return HeadlessHost().Window(GetHostWindow(FForm->Handle()))->Pixels;
  }

  TQKDraw* Draw;

private:
  TForm* FForm;
};

TFlipDisplay* gDisplay = nullptr;

void OursFlip(benchmark::State& state) {
  for (auto _ : state) gDisplay->Draw->Flip();
  Count(state);
}

// One blit into SDL2's window surface gives the pixels our flip showed.
bool SameAsOurs(SDL_Surface* source, SDL_Surface* target) {
  SDL_BlitSurface(source, nullptr, target, nullptr);
  if (target->w != kWidth || target->h != kHeight || target->format->BytesPerPixel != 4) return false;
  const std::vector<std::uint32_t>& ours = gDisplay->HostPixels();
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(target->pixels) +
                                                             std::ptrdiff_t(y) * target->pitch);
    for (int x = 0; x < kWidth; ++x) {
      if ((row[x] & 0xFFFFFF) != ours[std::size_t(y) * kWidth + std::size_t(x)]) return false;
    }
  }
  return true;
}

// SDL2's window surface on its dummy video driver, and a surface of the
// same pixels to blit into it.
void SdlWindowBlit(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, 0);
  SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
  std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight, kColour);
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kWidth, kHeight, 32, kWidth * 4, SDL_PIXELFORMAT_XRGB8888);
  if (!target || !source) {
    state.SkipWithError(SDL_GetError());
  } else {
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    state.SetLabel(SDL_GetPixelFormatName(target->format->format));
    if (!SameAsOurs(source, target)) {
      state.SkipWithError("SDL2's window surface differs from what our flip showed");
    }
    for (auto _ : state) {
      SDL_BlitSurface(source, nullptr, target, nullptr);
      SDL_UpdateWindowSurface(window);
    }
    Count(state);
  }
  if (source) SDL_FreeSurface(source);
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Memcpy(benchmark::State& state) {
  CopyBytes(state, std::size_t(kBytes));
  Count(state);
}

constexpr const char* kJob = "windowed Flip 640x480x32";

void PrintTable(const TBenchTimes& times) {
  const double ours = PrintFrameTable(times, kJob);
  const double plain = times.Of("memcpy");
  if (ours > 0 && plain > 0) {
    std::printf("goal: ours/memcpy at most 1.30x: %s\n", ours <= 1.3 * plain ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseHost("headless");
  TUnitScope units({&FormsUnit, &QKDrawsUnit});
  TFlipDisplay display;
  if (!display.Shows()) {
    std::fprintf(stderr, "the display control's flip does not reach its window\n");
    return 1;
  }
  gDisplay = &display;
  benchmark::RegisterBenchmark((std::string("ours/") + kJob).c_str(), OursFlip);
  benchmark::RegisterBenchmark((std::string("SDL2/") + kJob).c_str(), SdlWindowBlit);
  benchmark::RegisterBenchmark("memcpy", Memcpy);
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times)) return 1;
  PrintTable(times);
  return 0;
}
