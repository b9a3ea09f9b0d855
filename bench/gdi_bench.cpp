// The graphics interface's blits and the pixel engine's keyed copy, next to
// SDL2's and pixman's and memcpy on the same work.
//
// Every case writes 640 x 480 pixels. Counters give pixels and bytes a
// second; the summary at the end gives, for each job, the time
// ours takes over SDL2's and over a memcpy (or memset) of the destination's
// bytes, so a figure below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "platform/pixel/Pixel.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/win32/WinGDI.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// Held in 64 bits so the products with the iteration count and the bytes per pixel are computed in
// 64 bits; one frame is 640 * 480 = 307200 pixels.
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;

// Fills a buffer from a linear congruential generator that restarts at the same seed on every
// call, so ours and its peers get the same byte sequence for the same layout and runs repeat
// exactly. The byte is taken from the top of the state because the low bits of such a generator,
// modulo 2^32, repeat after very few steps.
void Noise(std::uint8_t* bytes, std::size_t count) {
  std::uint32_t state = 0x12345678;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = std::uint8_t(state >> 24);
  }
}

// The 256 colours of every palette here, 0x00RRGGBB.
const std::uint32_t* Palette() {
  // Made on the first call and shared from then on, so the DIB section, the SDL2 palette and the
  // pixman table convert 8-bit pixels through the same colours.
  static std::uint32_t colours[256];
  static bool made = false;
  if (!made) {
    Noise(reinterpret_cast<std::uint8_t*>(colours), sizeof colours);
    for (std::uint32_t& c : colours) c &= 0xFFFFFF;
    made = true;
  }
  return colours;
}

// Counts destination bytes only: a 32->16 copy reports 307200 * 2 = 614400 bytes an iteration,
// although it reads twice as many. The stretch also counts the pixels written, not the quarter as
// many it reads.
void Count(benchmark::State& state, int destBytesPerPixel) {
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.SetBytesProcessed(state.iterations() * kPixels * destBytesPerPixel);
}

// ---------------------------------------------------------------------------
// Ours: top-down DIB sections selected into memory DCs.

class TDibSection {
public:
  // 8 bits: the palette; 16 bits: 5-6-5; 24 and 32 bits: 8-8-8.
  TDibSection(int width, int height, int bits) {
    // BITMAPINFO declares room for one colour only, so the header is followed here by space for a
    // full palette or the three channel masks, and the whole is passed as a BITMAPINFO. The braces
    // zero what a given depth does not set.
    struct {
      BITMAPINFOHEADER Header;
      DWORD Extra[256];
    } info{};
    info.Header.biWidth = width;
    // A negative height makes the rows run top-down, the order in which the SDL2 and pixman images
    // here hold theirs.
    info.Header.biHeight = -height;
    info.Header.biBitCount = WORD(bits);
    if (bits == 16) {
      // Without explicit masks a 16-bit DIB is read as 5-5-5; these give red 5 bits, green 6 and
      // blue 5, matching the RGB565 and r5g6b5 peers.
      info.Header.biCompression = BI_BITFIELDS;
      info.Extra[0] = 0xF800, info.Extra[1] = 0x07E0, info.Extra[2] = 0x001F;
    }
    if (bits == 8) std::memcpy(info.Extra, Palette(), 256 * 4);
    FDC = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    FBitmap = CreateDIBSection(FDC, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &memory, nullptr, 0);
    FOld = SelectObject(FDC, FBitmap);
    // Rows of a DIB are padded to 4 bytes, hence the rounding: 640 pixels at 24 bits give (15360 +
    // 31) / 32 * 4 = 1920 bytes, times 480 rows. The memory belongs to the bitmap and goes with
    // it.
    Noise(static_cast<std::uint8_t*>(memory), std::size_t((width * bits + 31) / 32 * 4) * height);
  }
  // The DC's first bitmap is selected back before the deletes, since GDI does not delete a bitmap
  // that is still selected into a DC.
  ~TDibSection() {
    SelectObject(FDC, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  HDC DC() const { return FDC; }

private:
  HDC FDC = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOld = nullptr;
};

// Surfaces are made and filled before the loop and destroyed after it, so only the blit is timed;
// the other cases here keep the same split.
void OursBitBlt(benchmark::State& state, int sourceBits, int destBits) {
  TDibSection source(kWidth, kHeight, sourceBits), dest(kWidth, kHeight, destBits);
  for (auto _ : state) BitBlt(dest.DC(), 0, 0, kWidth, kHeight, source.DC(), 0, 0, SRCCOPY);
  Count(state, destBits / 8);
}

void OursStretchBlt(benchmark::State& state) {
  TDibSection source(kWidth / 2, kHeight / 2, 32), dest(kWidth, kHeight, 32);
  for (auto _ : state) StretchBlt(dest.DC(), 0, 0, kWidth, kHeight, source.DC(), 0, 0, kWidth / 2, kHeight / 2, SRCCOPY);
  Count(state, 4);
}

void OursPatBlt(benchmark::State& state) {
  TDibSection dest(kWidth, kHeight, 32);
  // In the 32-bit section this colour is the pixel 0x123456, the value the SDL2 and pixman fills
  // write.
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  HGDIOBJ old = SelectObject(dest.DC(), brush);
  for (auto _ : state) PatBlt(dest.DC(), 0, 0, kWidth, kHeight, PATCOPY);
  // The brush has to leave the DC before it can be deleted.
  SelectObject(dest.DC(), old);
  DeleteObject(brush);
  Count(state, 4);
}

// ---------------------------------------------------------------------------
// SDL2's surfaces in the same layouts.

Uint32 SdlFormat(int bits) {
  switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;  // blue first in memory, as a 24-bit DIB
    default: return SDL_PIXELFORMAT_XRGB8888;
  }
}

// Returns a noise-filled surface that the caller frees. The fill covers pitch * height bytes, so
// any row padding is included.
SDL_Surface* SdlSurface(int width, int height, int bits) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, bits, SdlFormat(bits));
  Noise(static_cast<std::uint8_t*>(s->pixels), std::size_t(s->pitch) * height);
  if (bits == 8) {
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t c = Palette()[i];
      colours[i] = {Uint8(c >> 16), Uint8(c >> 8), Uint8(c), 255};
    }
    SDL_SetPaletteColors(s->format->palette, colours, 0, 256);
  }
  // With blending off a blit overwrites the destination, as SRCCOPY does.
  SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
  return s;
}

void SdlBlit(benchmark::State& state, int sourceBits, int destBits) {
  SDL_Surface* source = SdlSurface(kWidth, kHeight, sourceBits);
  SDL_Surface* dest = SdlSurface(kWidth, kHeight, destBits);
  for (auto _ : state) SDL_BlitSurface(source, nullptr, dest, nullptr);
  SDL_FreeSurface(source);
  SDL_FreeSurface(dest);
  Count(state, destBits / 8);
}

void SdlBlitScaled(benchmark::State& state) {
  SDL_Surface* source = SdlSurface(kWidth / 2, kHeight / 2, 32);
  SDL_Surface* dest = SdlSurface(kWidth, kHeight, 32);
  for (auto _ : state) SDL_BlitScaled(source, nullptr, dest, nullptr);
  SDL_FreeSurface(source);
  SDL_FreeSurface(dest);
  Count(state, 4);
}

void SdlFillRect(benchmark::State& state) {
  SDL_Surface* dest = SdlSurface(kWidth, kHeight, 32);
  for (auto _ : state) SDL_FillRect(dest, nullptr, 0x123456);
  SDL_FreeSurface(dest);
  Count(state, 4);
}

// ---------------------------------------------------------------------------
// pixman's images with PIXMAN_OP_SRC.

pixman_format_code_t PixmanFormat(int bits) {
  switch (bits) {
    case 8: return PIXMAN_c8;
    case 16: return PIXMAN_r5g6b5;
    // pixman names channels from the high bits down, so on a little-endian machine this is blue
    // first in memory, the same layout as SDL2's BGR24.
    case 24: return PIXMAN_r8g8b8;
    default: return PIXMAN_x8r8g8b8;
  }
}

// The pixman image works directly on Memory and keeps a pointer to Indexed, so both must outlive
// it and the struct must stay where it was built. The destructor's body drops the image before the
// members are destroyed.
struct TPixmanImage {
  std::vector<std::uint32_t> Memory;
  pixman_indexed_t Indexed{};
  pixman_image_t* Image = nullptr;
  TPixmanImage(int width, int height, int bits) {
    const int stride = (width * bits + 31) / 32 * 4;
    // The stride is in bytes and the vector in 32-bit words: 640 pixels at 16 bits give 1280 * 480
    // / 4 = 153600 words.
    Memory.resize(std::size_t(stride) * height / 4);
    Noise(reinterpret_cast<std::uint8_t*>(Memory.data()), Memory.size() * 4);
    Image = pixman_image_create_bits(PixmanFormat(bits), width, height, Memory.data(), stride);
    if (bits == 8) {
      // Only the index-to-colour table is filled, with opaque alpha. The reverse table stays zero,
      // which is enough while 8-bit images serve only as sources.
      for (int i = 0; i < 256; ++i) Indexed.rgba[i] = 0xFF000000 | Palette()[i];
      pixman_image_set_indexed(Image, &Indexed);
    }
  }
  ~TPixmanImage() { pixman_image_unref(Image); }
};

void PixmanComposite(benchmark::State& state, int sourceBits, int destBits) {
  TPixmanImage source(kWidth, kHeight, sourceBits), dest(kWidth, kHeight, destBits);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source.Image, nullptr, dest.Image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  Count(state, destBits / 8);
}

void PixmanScaled(benchmark::State& state) {
  TPixmanImage source(kWidth / 2, kHeight / 2, 32), dest(kWidth, kHeight, 32);
  pixman_transform_t half;
  // pixman's transform maps destination to source, so doubling the size takes a scale of 0.5: the
  // centre of destination column 639 falls at 639.5 * 0.5 = 319.75, in source column 319.
  pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(source.Image, &half);
  pixman_image_set_filter(source.Image, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source.Image, nullptr, dest.Image, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
  }
  Count(state, 4);
}

void PixmanFill(benchmark::State& state) {
  TPixmanImage dest(kWidth, kHeight, 32);
  // The stride here is counted in 32-bit words, not bytes, so at 32 bits it equals the width.
  for (auto _ : state) pixman_fill(dest.Memory.data(), kWidth, 32, 0, 0, kWidth, kHeight, 0x123456);
  Count(state, 4);
}

// ---------------------------------------------------------------------------
// Colour-key copies of 32-bit pixels, about half of which are the key, in an
// order no branch predictor learns.

constexpr std::uint32_t kKey = 0x00FF00FF;

// Expects 640 x 480 pixels of 4 bytes with no padding between rows.
void HalfKeyed(std::uint8_t* pixels) {
  Noise(pixels, std::size_t(kPixels) * 4);
  for (std::int64_t i = 0; i < kPixels; ++i) {
    std::uint8_t* at = pixels + 4 * i;
    // The lowest bit of the random top byte decides: bytes 10 20 30 41 (hex) become the key, while
    // 10 20 30 40 become 0x00302010. The top byte is read before the pixel is overwritten and is
    // zero in both results.
    PutLE<std::uint32_t>(at, (at[3] & 1) ? kKey : GetLE<std::uint32_t>(at) & 0xFFFFFF);
  }
}

void OursKeyed(benchmark::State& state) {
  std::vector<std::uint8_t> source(std::size_t(kPixels) * 4), dest(source.size());
  HalfKeyed(source.data());
  const qk_pixel::TSurface from{source.data(), kWidth, kHeight, kWidth * 4}, to{dest.data(), kWidth, kHeight, kWidth * 4};
  const TRect all{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    qk_pixel::CopyKeyed(to, all, from, all, {kKey, kKey});
    // Makes the compiler treat the written pixels as observed, so the copy cannot be dropped as
    // unused.
    benchmark::ClobberMemory();
  }
  Count(state, 4);
}

void SdlKeyed(benchmark::State& state) {
  SDL_Surface* source = SdlSurface(kWidth, kHeight, 32);
  SDL_Surface* dest = SdlSurface(kWidth, kHeight, 32);
  HalfKeyed(static_cast<std::uint8_t*>(source->pixels));  // the pitch is the row's 2560 bytes
  // RLE is not asked for, so SDL2 compares pixels with the key during the blit instead of
  // replaying encoded runs.
  SDL_SetColorKey(source, SDL_TRUE, kKey);
  for (auto _ : state) SDL_BlitSurface(source, nullptr, dest, nullptr);
  SDL_FreeSurface(source);
  SDL_FreeSurface(dest);
  Count(state, 4);
}

// ---------------------------------------------------------------------------
// memcpy and memset of the destination's bytes.

void Memcpy(benchmark::State& state, int destBits) {
  // Sized by the destination's depth, whatever the source's: 8->32 is measured against copying
  // 307200 * 32 / 8 = 1228800 bytes.
  std::vector<std::uint8_t> source(std::size_t(kPixels) * destBits / 8), dest(source.size());
  Noise(source.data(), source.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), source.data(), dest.size());
    benchmark::ClobberMemory();
  }
  Count(state, destBits / 8);
}

// The baseline for the solid fill, which like memset writes the destination without reading a
// source.
void Memset(benchmark::State& state) {
  std::vector<std::uint8_t> dest(std::size_t(kPixels) * 4);
  for (auto _ : state) {
    std::memset(dest.data(), 0x5A, dest.size());
    benchmark::ClobberMemory();
  }
  Count(state, 4);
}

// ---------------------------------------------------------------------------
// The jobs and the summary.

using TCase = std::function<void(benchmark::State&)>;

// Name is also the lookup key: main registers a case as a prefix plus Name and PrintSummary asks
// for the same string, so names must be unique and the prefixes must agree in both places.
struct TWork {
  std::string Name;
  TCase Ours, Sdl, Pixman, Plain;  // Pixman may be empty
};

std::vector<TWork> Works() {
  std::vector<TWork> works;
  // Pairs of source and destination bits.
  const int copies[][2] = {{32, 32}, {16, 16}, {8, 32}, {24, 32}, {32, 16}};
  for (const auto& c : copies) {
    const int s = c[0], d = c[1];
    works.push_back({"BitBlt " + std::to_string(s) + "->" + std::to_string(d),
                     [=](benchmark::State& st) { OursBitBlt(st, s, d); },
                     [=](benchmark::State& st) { SdlBlit(st, s, d); },
                     [=](benchmark::State& st) { PixmanComposite(st, s, d); },
                     [=](benchmark::State& st) { Memcpy(st, d); }});
  }
  works.push_back({"StretchBlt 320x240->640x480 32", OursStretchBlt, SdlBlitScaled, PixmanScaled,
                   [](benchmark::State& st) { Memcpy(st, 32); }});
  works.push_back({"PatBlt PATCOPY 32", OursPatBlt, SdlFillRect, PixmanFill, Memset});
  // The empty third case leaves this work without a pixman run, and its pixman column prints 0.
  works.push_back({"CopyKeyed 32, half keyed", OursKeyed, SdlKeyed, {}, [](benchmark::State& st) { Memcpy(st, 32); }});
  return works;
}

void PrintSummary(const TBenchTimes& summary, const std::vector<TWork>& works) {
  std::printf("\n%-32s %10s %10s %10s %10s %12s %12s\n", "work (Mpixel/s)", "ours", "SDL2", "pixman", "memcpy",
              "ours/SDL2", "ours/memcpy");
  // Turns seconds per iteration into millions of pixels a second: 0.0001 s gives 307200 / 0.0001 /
  // 1e6 = 3072. A case that did not run has time 0 and stays 0 instead of dividing by it.
  auto rate = [](double seconds) { return seconds > 0 ? double(kPixels) / seconds / 1e6 : 0.0; };
  for (const TWork& w : works) {
    const double ours = summary.Of("ours/" + w.Name), sdl = summary.Of("SDL2/" + w.Name);
    const double pixman = summary.Of("pixman/" + w.Name), plain = summary.Of("memcpy/" + w.Name);
    if (ours <= 0) continue;  // filtered out
    std::printf("%-32s %10.0f %10.0f %10.0f %10.0f %11.2fx %11.2fx\n", w.Name.c_str(), rate(ours), rate(sdl),
                rate(pixman), rate(plain), sdl > 0 ? ours / sdl : 0.0, plain > 0 ? ours / plain : 0.0);
  }
  std::printf("(ours/SDL2 and ours/memcpy: time ratios; below 1 is faster than the other)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<TWork> works = Works();
  for (const TWork& w : works) {
    benchmark::RegisterBenchmark(("ours/" + w.Name).c_str(), w.Ours);
    benchmark::RegisterBenchmark(("SDL2/" + w.Name).c_str(), w.Sdl);
    // An empty std::function would throw when called, so it is not registered.
    if (w.Pixman) benchmark::RegisterBenchmark(("pixman/" + w.Name).c_str(), w.Pixman);
    benchmark::RegisterBenchmark(("memcpy/" + w.Name).c_str(), w.Plain);
  }
  TBenchTimes summary;
  // Registration has to come first, since this call runs the cases known by then. Without a turns
  // argument, repetitions happen only if the command line asks for them.
  if (!RunBenchmarks(argc, argv, summary)) return 1;
  PrintSummary(summary, works);
  return 0;
}
