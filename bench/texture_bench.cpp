// A texture made from a 256 x 256 texture image and loaded, as a game makes
// its textures when a level starts or the display restores its surfaces:
// TDirect3DTexture2 made on a display control with Direct3D, its surface
// built and filled, and freed again; next to what a program would write with
// SDL2 instead, SDL_ConvertSurfaceFormat of the same pixels into the same
// format (and SDL_FreeSurface), and to one memcpy of the texture's bytes.
// Three jobs: 8-8-8 pixels into an 8-8-8 texture (rows copied as they are),
// into a 5-6-5 texture (each pixel converted), and 8-bit palette indexes into
// a 5-6-5 texture (each index looked up).
//
// The table at the end gives each job's time and ours over SDL2's and over
// the memcpy, so a figure below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "display/Direct3DTexture2.h"
#include "display/QKDraw.h"
#include "display/QKDraws.h"
#include "platform/directx/ddraw/D3DTestHooks.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr int kSide = 256;

struct TJob {
  const char* Name;
  bool Indexed;       // the image holds palette indexes
  bool Wide;          // the texture is 8-8-8 in 32 bits, else 5-6-5
  std::uint32_t Sdl;  // SDL2's format of the texture
  std::int64_t Bytes() const { return std::int64_t(kSide) * kSide * (Wide ? 4 : 2); }
};
constexpr TJob kJobs[] = {
    {"8-8-8 image into 8-8-8", false, true, SDL_PIXELFORMAT_XRGB8888},
    {"8-8-8 image into 5-6-5", false, false, SDL_PIXELFORMAT_RGB565},
    {"palette image into 5-6-5", true, false, SDL_PIXELFORMAT_RGB565},
};

std::uint32_t Colour(int x, int y) { return std::uint32_t(x * 0x010307 + y * 0x070301) & 0xFFFFFF; }

// The image of a job: 32-bit 8-8-8 colours, or 8-bit indexes into a palette
// of as many colours.
TOwned<TQKTextureImage> MakeImage(bool indexed) {
  TOwned<TQKTextureImage> image = NewOwned<TQKTextureImage>();
  if (indexed) {
    image->SetSize(QKTextureImageType_PaletteIndexedColor, kSide, kSide, 8);
    qktMakeChannel(0xFF, true, image->IndexChannel);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = Colour(i, 255 - i);
      image->Palette[std::size_t(i)] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0};
    }
  } else {
    image->SetSize(QKTextureImageType_RGBColor, kSide, kSide, 32);
    qktMakeChannel(0xFF0000, false, image->RedChannel);
    qktMakeChannel(0x00FF00, false, image->GreenChannel);
    qktMakeChannel(0x0000FF, false, image->BlueChannel);
  }
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) image->SetPixel(x, y, indexed ? std::uint32_t((x + 3 * y) & 0xFF) : Colour(x, y));
  }
  return image;
}

// The same pixels as an SDL2 surface (with its palette for indexes).
SDL_Surface* SdlImage(bool indexed) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, indexed ? 8 : 32, indexed ? SDL_PIXELFORMAT_INDEX8 : SDL_PIXELFORMAT_XRGB8888);
  if (!surface) return nullptr;
  if (indexed) {
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = Colour(i, 255 - i);
      colors[i] = {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 255};
    }
    SDL_SetPaletteColors(surface->format->palette, colors, 0, 256);
  }
  for (int y = 0; y < kSide; ++y) {
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch;
    for (int x = 0; x < kSide; ++x) {
      if (indexed) row[x] = std::uint8_t((x + 3 * y) & 0xFF);
      else reinterpret_cast<std::uint32_t*>(row)[x] = Colour(x, y);
    }
  }
  return surface;
}

// A frameless form with a windowed display control running Direct3D on a
// device that offers the job's texture format alone.
class TTextureDisplay {
public:
  TTextureDisplay() : FHooks(LoadLibraryA("DDraw.dll")) {
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetBorderStyle(bsNone);
    FForm->SetBounds(0, 0, 320, 240);
    Draw = New<TQKDraw>(FForm);
    Draw->SetParent(FForm);
    Draw->SetBounds(0, 0, 320, 240);
    Draw->SetAutoInitialize(false);
    FForm->Show();
    Application->ProcessMessages();
  }
  ~TTextureDisplay() {
    Free(FForm);
    if (FHooks.Found()) FHooks.Reset();
  }

  bool Start(bool wide) {
    if (!FHooks.Found()) return false;
    TQkD3DTestDevice device;
    device.Guid = IID_IDirect3DHALDevice;
    device.Hardware = TRUE;
    device.RenderBitDepths = DDBD_16 | DDBD_32;
    device.DevCaps = D3DDEVCAPS_HWRASTERIZATION;
    device.TextureFormatCount = 1;
    DDPIXELFORMAT& format = device.TextureFormats[0];
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = wide ? 32 : 16;
    format.dwRBitMask = wide ? 0xFF0000 : 0xF800;
    format.dwGBitMask = wide ? 0xFF00 : 0x07E0;
    format.dwBBitMask = wide ? 0xFF : 0x001F;
    FHooks.SetDevices(kQkD3DPrimaryDriver, &device, 1);
    Draw->SetOptions({do3D, doHardware});
    Draw->Initialize();
    return Draw->Initialized() && Draw->D3DDevice3();
  }

  TQKDraw* Draw;

private:
  TD3DTestHooks FHooks;
  TForm* FForm;
};

TTextureDisplay* gDisplay = nullptr;

// The texture's pixels agree with SDL2's conversion of the same image.
bool SameAsSdl(TDirect3DTexture2* texture, SDL_Surface* converted, const TJob& job) {
  TDirectDrawSurface* surface = texture->GetSurface();
  DDSURFACEDESC desc{};
  if (!surface || !surface->Lock(nullptr, desc)) return false;
  const std::size_t rowBytes = std::size_t(kSide) * (job.Wide ? 4 : 2);
  bool same = desc.dwWidth == DWORD(kSide) && desc.dwHeight == DWORD(kSide);
  for (int y = 0; same && y < kSide; ++y) {
    const auto* ours = static_cast<const std::uint8_t*>(desc.lpSurface) + std::ptrdiff_t(y) * desc.lPitch;
    const auto* theirs = static_cast<const std::uint8_t*>(converted->pixels) + std::ptrdiff_t(y) * converted->pitch;
    if (!job.Wide) {
      same = std::memcmp(ours, theirs, rowBytes) == 0;
      continue;
    }
    for (int x = 0; same && x < kSide; ++x) {  // the unused top byte of either may hold anything
      std::uint32_t a, b;
      std::memcpy(&a, ours + 4 * x, 4), std::memcpy(&b, theirs + 4 * x, 4);
      same = (a & 0xFFFFFF) == (b & 0xFFFFFF);
    }
  }
  surface->UnLock();
  return same;
}

void Ours(benchmark::State& state, const TJob& job) {
  if (!gDisplay->Start(job.Wide)) {
    state.SkipWithError("the display has no Direct3D device");
    return;
  }
  TOwned<TQKTextureImage> image = MakeImage(job.Indexed);
  SDL_Surface* source = SdlImage(job.Indexed);
  SDL_Surface* converted = source ? SDL_ConvertSurfaceFormat(source, job.Sdl, 0) : nullptr;
  TDirect3DTexture2* check = New<TDirect3DTexture2>(gDisplay->Draw, image.get(), false);
  const bool same = converted && SameAsSdl(check, converted, job);
  Free(check);
  if (converted) SDL_FreeSurface(converted);
  if (source) SDL_FreeSurface(source);
  if (!same) {
    state.SkipWithError("the texture's pixels differ from SDL2's conversion");
  } else {
    for (auto _ : state) {
      TDirect3DTexture2* texture = New<TDirect3DTexture2>(gDisplay->Draw, image.get(), false);
      benchmark::DoNotOptimize(texture->GetSurface());
      Free(texture);
    }
    state.SetBytesProcessed(state.iterations() * job.Bytes());
  }
  gDisplay->Draw->Finalize();
}

void Sdl(benchmark::State& state, const TJob& job) {
  SDL_Surface* source = SdlImage(job.Indexed);
  if (!source) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  for (auto _ : state) {
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(source, job.Sdl, 0);
    benchmark::DoNotOptimize(converted->pixels);
    SDL_FreeSurface(converted);
  }
  state.SetBytesProcessed(state.iterations() * job.Bytes());
  SDL_FreeSurface(source);
}

void Memcpy(benchmark::State& state, const TJob& job) {
  CopyBytes(state, std::size_t(job.Bytes()));
  state.SetBytesProcessed(state.iterations() * job.Bytes());
}

void PrintTable(const TBenchTimes& times) {
  std::printf("\n%-28s %10s %10s %10s %10s %12s\n", "job (microseconds)", "ours", "SDL2", "memcpy", "ours/SDL2",
              "ours/memcpy");
  for (const TJob& job : kJobs) {
    const double ours = times.Of(std::string("ours/") + job.Name), sdl = times.Of(std::string("SDL2/") + job.Name);
    const double plain = times.Of(std::string("memcpy/") + job.Name);
    if (ours <= 0) continue;
    std::printf("%-28s %10.1f %10.1f %10.1f %9.2fx %11.2fx\n", job.Name, ours * 1e6, sdl * 1e6, plain * 1e6,
                sdl > 0 ? ours / sdl : 0.0, plain > 0 ? ours / plain : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  UseHost("headless");
  TUnitScope units({&FormsUnit, &QKDrawsUnit});
  TTextureDisplay display;
  gDisplay = &display;
  for (const TJob& job : kJobs) {
    benchmark::RegisterBenchmark((std::string("ours/") + job.Name).c_str(), Ours, job);
    benchmark::RegisterBenchmark((std::string("SDL2/") + job.Name).c_str(), Sdl, job);
    benchmark::RegisterBenchmark((std::string("memcpy/") + job.Name).c_str(), Memcpy, job);
  }
  TBenchTimes times;
  if (!RunBenchmarks(argc, argv, times, 3)) return 1;
  PrintTable(times);
  return 0;
}
