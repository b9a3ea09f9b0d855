// SpriteWalk's frame on the headless host: the program's own form read from
// its form file, maximised on an 800 x 600 screen, the right key held, its
// frame handler called once an iteration (input, move, the back surface
// filled, the tiled ground and the player drawn, the six values written,
// the windowed flip), without waiting for the vertical blank. Next to it,
// what a program would write with SDL2 instead: the same 64 x 64 chips and
// the colour-keyed player blitted with SDL_BlitSurface onto an 800 x 600
// surface (no text: SDL2 has none), and a memcpy of the frame's bytes.
//
// The SDL2 frame must show what ours drew, the values' rows left out. The
// table gives each job's time, ours over SDL2's and over the memcpy, and
// our frames a second; the goal is 500 at least.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "demos/SpriteWalk/Unit1.h"
#include "design/VantrelPack.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/WinUser.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr std::int64_t kBytes = std::int64_t(kWidth) * kHeight * 4;
constexpr int kTextRows = 60;  // the values along the top

void Count(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kBytes);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A surface's pixels, 0xRRGGBB, row by row.
std::vector<std::uint32_t> PixelsOf(TDirectDrawSurface* surface, TRect rect) {
  std::vector<std::uint32_t> pixels;
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return pixels;
  for (std::int32_t y = rect.Top; y < rect.Bottom; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::ptrdiff_t(y) * desc.lPitch);
    for (std::int32_t x = rect.Left; x < rect.Right; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  surface->UnLock();
  return pixels;
}

TSpriteEngine* Engine() { return Form1->QKSpriteEngine->Engine(); }
TSprite* Player() { return Engine()->Items(1); }

void OursFrame(benchmark::State& state) {
  for (auto _ : state) Form1->QKTimer(Form1->QKTimer1, 0);
  Count(state);
}

// The pictures as SDL2 surfaces of their own, the player keyed on white
// with run-length acceleration, as SDL2's documentation recommends for
// keyed sprites.
struct TSdlScene {
  SDL_Surface* Target = nullptr;
  SDL_Surface* Chip = nullptr;
  SDL_Surface* Figure = nullptr;
  std::vector<std::uint32_t> ChipPixels, FigurePixels;

  TSdlScene() {
    TPictureCollectionItem* chip = Form1->QKImageList->Items()->Items(0);
    TPictureCollectionItem* figure = Form1->QKImageList->Items()->Items(1);
    ChipPixels = PixelsOf(chip->PatternSurfaces(0), chip->PatternRects(0));
    FigurePixels = PixelsOf(figure->PatternSurfaces(0), figure->PatternRects(0));
    Target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
    Chip = SDL_CreateRGBSurfaceWithFormatFrom(ChipPixels.data(), chip->Width(), chip->Height(), 32,
                                              chip->Width() * 4, SDL_PIXELFORMAT_XRGB8888);
    Figure = SDL_CreateRGBSurfaceWithFormatFrom(FigurePixels.data(), figure->Width(), figure->Height(), 32,
                                                figure->Width() * 4, SDL_PIXELFORMAT_XRGB8888);
    if (Figure) SDL_SetColorKey(Figure, SDL_TRUE | SDL_RLEACCEL, 0xFFFFFF);
  }
  ~TSdlScene() {
    for (SDL_Surface* s : {Target, Chip, Figure})
      if (s) SDL_FreeSurface(s);
  }
  bool Made() const { return Target && Chip && Figure; }

  // Black, the chips from the ground's corner at (groundX, groundY) over the
  // whole target, the player in the middle.
  void Draw(int groundX, int groundY) {
    SDL_FillRect(Target, nullptr, 0);
    const int left = (groundX % Chip->w + Chip->w) % Chip->w - Chip->w;
    const int top = (groundY % Chip->h + Chip->h) % Chip->h - Chip->h;
    for (int y = top; y < kHeight; y += Chip->h) {
      for (int x = left; x < kWidth; x += Chip->w) {
        SDL_Rect at{x, y, 0, 0};
        SDL_BlitSurface(Chip, nullptr, Target, &at);
      }
    }
    SDL_Rect at{kWidth / 2 - Figure->w / 2, kHeight / 2 - Figure->h / 2, 0, 0};
    SDL_BlitSurface(Figure, nullptr, Target, &at);
  }

  // Whether the target shows what our back surface holds below the values.
  bool SameAsOurs() {
    TDirectDrawSurface* back = Form1->QKDraw->Surface();
    const std::vector<std::uint32_t> ours = PixelsOf(back, Rect(0, kTextRows, kWidth, kHeight));
    if (ours.size() != std::size_t(kWidth) * (kHeight - kTextRows)) return false;
    for (int y = kTextRows; y < kHeight; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(Target->pixels) + y * Target->pitch);
      for (int x = 0; x < kWidth; ++x) {
        if ((row[x] & 0xFFFFFF) != ours[std::size_t(y - kTextRows) * kWidth + std::size_t(x)]) return false;
      }
    }
    return true;
  }
};

void SdlFrame(benchmark::State& state) {
  TSdlScene scene;
  if (!scene.Made()) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  // Our last frame's view: the ground sprite's place on the surface.
  scene.Draw(std::int32_t(Engine()->X()), std::int32_t(Engine()->Y()));
  if (!scene.SameAsOurs()) {
    state.SkipWithError("SDL2's frame differs from ours");
    return;
  }
  int step = 0;
  for (auto _ : state) {
    scene.Draw(-(step += 2), 0);
    benchmark::ClobberMemory();
  }
  Count(state);
}

void Memcpy(benchmark::State& state) {
  CopyBytes(state, std::size_t(kBytes));
  Count(state);
}

constexpr const char* kJob = "SpriteWalk frame 800x600";

void PrintTable(const TBenchTimes& times) {
  const double ours = PrintFrameTable(times, kJob);
  if (ours > 0) {
    std::printf("goal: at least 500 frames a second: %.0f, %s\n", 1 / ours, 1 / ours >= 500 ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseHost("headless");
  auto& host = static_cast<THeadlessHost&>(Host());
  host.SetScreenSize({kWidth, kHeight});  // the maximised form's display is 800 x 600
  TUnitScope units({&VantrelUnit});
  Application->CreateForm(ClassOf<TForm1>(), Form1);
  Form1->QKDraw->SetOptions(Form1->QKDraw->Options() - TQKDrawOptions{doWaitVBlank});
  Form1->Show();
  SetForegroundWindow(Form1->Handle());
  Application->ProcessMessages();
  if (!Form1->QKDraw->CanDraw() || Form1->QKDraw->SurfaceWidth() != kWidth ||
      Form1->QKDraw->SurfaceHeight() != kHeight) {
    std::fprintf(stderr, "SpriteWalk's display is not up at 800 x 600\n");
    return 1;
  }
  THostEvent right;
  right.Kind = THostEvent::KeyDown;
  right.Key = VK_RIGHT;
  host.Inject(right);
  Application->ProcessMessages();
  MouseX = kWidth / 2;
  MouseY = kHeight / 2;
  Form1->QKTimer(Form1->QKTimer1, 0);
  Form1->QKTimer(Form1->QKTimer1, 0);
  if (Player()->X() <= 0) {
    std::fprintf(stderr, "the held key does not walk the player\n");
    return 1;
  }

  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  SDL_Init(0);
  benchmark::RegisterBenchmark((std::string("ours/") + kJob).c_str(), OursFrame);
  benchmark::RegisterBenchmark((std::string("SDL2/") + kJob).c_str(), SdlFrame);
  benchmark::RegisterBenchmark("memcpy", Memcpy);
  TBenchTimes times;
  const bool ran = RunBenchmarks(argc, argv, times);
  SDL_Quit();
  if (!ran) return 1;
  PrintTable(times);
  return 0;
}
