// The frame of a sprite game: 10,000 animated 32 x 32 colour-keyed image
// sprites bouncing over a tiled background of opaque 32 x 32 chips on a
// 640 x 480 32-bit surface, moved, cleared of the dead and drawn through the
// sprite engine, next to
//   - the same blits made directly (TDirectDrawSurface::Draw of the rects
//     the engine draws, chips and sprites), which the engine's frame aims to
//     stay within 1.2x of;
//   - SDL2 blitting the same chips and sprites from the same sheets, the
//     sprites' with an RLE colour key (SDL_BlitSurface), moved and animated
//     by a loop of its own, which the engine's frame aims to beat;
//   - a memcpy of the rows the chips and sprites cover.
// Then the collision walk of one sprite against the 10,000 (by rectangles,
// and pixel-exact) next to drawing them, and the pixel-exact test of two
// overlapping 64 x 64 keyed sprites by the patterns' masks next to the
// pixel-by-pixel test.
//
// Before anything is timed one frame is made each way from the same start
// and the three surfaces must be alike (colour channels; SDL2 sets the top
// byte its own way), and the two pixel tests must agree.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTimes.h"
#include "display/BackgroundSprite.h"
#include "display/ImageSprite.h"
#include "display/PictureCollection.h"
#include "display/QKDraw.h"
#include "display/QKDraws.h"
#include "foundation/DIB.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kSprites = 10000;
constexpr int kSize = 32;        // of the frame's sprites
constexpr int kPatterns = 8;     // in their animation
constexpr int kPixelSize = 64;   // of the pixel test's sprites
constexpr int kChips = 4;        // patterns of the background's tiles
constexpr int kMapWidth = 24, kMapHeight = 18;
constexpr double kMapX = -13, kMapY = -9;  // the background's place: its cells cut by the surface's edges
constexpr double kMinSeconds = 0.1;
constexpr int kTurns = 7;
constexpr TColor kKeyColour = clFuchsia;

// ---------------------------------------------------------------------------
// Motion, the same for ours and SDL2's loop: a place bouncing between 0 and
// `end`, and an animation looped over kPatterns.

void Bounce(double& place, double& speed, double end) {
  place += speed;
  if (place < 0) {
    place = -place;
    speed = -speed;
  } else if (place > end) {
    place = 2 * end - place;
    speed = -speed;
  }
}

struct TStart {
  double X, Y, VX, VY, Animation, AnimationSpeed;
};

std::vector<TStart> Starts() {
  std::mt19937 random(0x5B17E);
  std::uniform_real_distribution<double> x(0, kWidth - kSize), y(0, kHeight - kSize), v(-3, 3), a(0, kPatterns),
      s(0.05, 0.5);
  std::vector<TStart> starts;
  for (int i = 0; i < kSprites; ++i)
    starts.push_back({x(random), y(random), v(random), v(random), a(random), s(random)});
  return starts;
}

// An image sprite moving as Bounce says and animating as the image sprite does.
class TBouncer : public TImageSprite {
  QK_CLASS(TBouncer, TImageSprite)
public:
  using TImageSprite::TImageSprite;
  double VX = 0, VY = 0;

protected:
  ~TBouncer() override = default;
  void DoMove(std::int32_t moveCount) override {
    inherited::DoMove(moveCount);
    double x = X(), y = Y();
    Bounce(x, VX, kWidth - kSize);
    Bounce(y, VY, kHeight - kSize);
    SetX(x);
    SetY(y);
  }
};

// The background, with the chips a frame draws open to the direct frame.
class TBenchBackground : public TBackgroundSprite {
  QK_CLASS(TBenchBackground, TBackgroundSprite)
public:
  using TBackgroundSprite::TBackgroundSprite;
  using TBackgroundSprite::ForEachDrawnChip;

protected:
  ~TBenchBackground() override = default;
};

// The chip of map cell (x, y).
std::int32_t ChipAt(std::int32_t x, std::int32_t y) { return (x * 7 + y * 3 + x * y) % kChips; }

// ---------------------------------------------------------------------------
// The scene: a display control with an image list, the sheet of 8 patterns
// (round blobs of noise on the key colour), a 640 x 480 off-screen surface
// and the engine with its 10,000 sprites.

// A picture of `count` patterns of the side in a row: blobs of noise, never
// the key colour, on the key colour; `solid` says which pixels of a
// pattern are solid.
template <class Solid>
TOwned<TDIB> Sheet(int side, int count, std::uint32_t seed, Solid solid) {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(side * count, side, 24);
  std::mt19937 random(seed);
  for (int y = 0; y < side; ++y) {
    std::uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < side * count; ++x) {
      const bool on = solid(x % side, y);
      row[3 * x] = on ? std::uint8_t(random() & 0x7F) : 0xFF;  // blue, green, red; the key is red and blue full
      row[3 * x + 1] = on ? std::uint8_t(random()) : 0;
      row[3 * x + 2] = on ? std::uint8_t(random()) : 0xFF;
    }
  }
  return dib;
}

bool InBlob(int x, int y, int side) {
  const double centre = (side - 1) / 2.0, radius = side * 0.45;
  return (x - centre) * (x - centre) + (y - centre) * (y - centre) <= radius * radius;
}

class TScene {
public:
  TScene() {
    FForm = New<TForm>(Application, CreateNew);
    FForm->SetBounds(0, 0, kWidth, kHeight);
    Draw = New<TQKDraw>(FForm);
    Draw->SetParent(FForm);
    Draw->SetBounds(0, 0, kWidth, kHeight);
    Draw->SetAutoInitialize(false);
    List = New<TQKImageList>(FForm);
    List->SetQKDraw(Draw);
    FForm->Show();
    Application->ProcessMessages();
    Draw->Initialize();
    Image = AddItem("Blob", Sheet(kSize, kPatterns, 0xB10B, [](int x, int y) { return InBlob(x, y, kSize); }).get(),
                    kSize);
    Tiles = AddItem("Tiles", Sheet(kSize, kChips, 0x7115, [](int, int) { return true; }).get(), kSize);
    Tiles->SetTransparent(false);
    Screen = New<TDirectDrawSurface>(Draw->DDraw());
    Screen->SetSize(kWidth, kHeight);
    Engine = NewOwned<TSpriteEngine>(nullptr);
    Engine->SetSurface(Screen);
    Background = New<TBenchBackground>(Engine.get());
    Background->SetImage(Tiles);
    Background->SetMapSize(kMapWidth, kMapHeight);
    for (std::int32_t y = 0; y < kMapHeight; ++y)
      for (std::int32_t x = 0; x < kMapWidth; ++x) Background->SetChip(x, y, ChipAt(x, y));
    Background->SetTiled(true);
    Background->SetX(kMapX);
    Background->SetY(kMapY);
    Background->SetZ(-1);
    for (int i = 0; i < kSprites; ++i) {
      auto* sprite = New<TBouncer>(Engine.get());
      sprite->SetImage(Image);
      sprite->SetWidth(kSize);
      sprite->SetHeight(kSize);
      sprite->SetAnimationCount(kPatterns);
      sprite->SetAnimationLooped(true);
      Sprites.push_back(sprite);
    }
    Hitter = New<TImageSprite>(Engine.get());
    Hitter->SetImage(Image);
    Hitter->SetX(300);
    Hitter->SetY(220);
    Hitter->SetWidth(kSize);
    Hitter->SetHeight(kSize);
    Hitter->SetVisible(false);  // takes part in collisions only
  }
  ~TScene() {
    Engine.reset();
    Free(FForm);
  }
  bool Ready() const {
    return Draw->Initialized() && Image->PatternCount() == kPatterns && Tiles->PatternCount() == kChips &&
           Tiles->SurfaceCount() == 1 && Screen->GetBitCount() == 32 && Screen->GetWidth() == kWidth;
  }

  TPictureCollectionItem* AddItem(const char* name, TDIB* picture, int side) {
    auto* item = static_cast<TPictureCollectionItem*>(List->Items()->Add());
    item->SetName(name);
    item->Picture()->SetGraphic(picture);
    item->SetPatternWidth(side);
    item->SetPatternHeight(side);
    item->SetTransparentColor(kKeyColour);
    item->Restore();
    return item;
  }

  // Every sprite back at its start.
  void Reset(const std::vector<TStart>& starts) {
    for (std::size_t i = 0; i < Sprites.size(); ++i) {
      TBouncer* s = Sprites[i];
      s->SetX(starts[i].X);
      s->SetY(starts[i].Y);
      s->VX = starts[i].VX;
      s->VY = starts[i].VY;
      s->SetAnimationPosition(starts[i].Animation);
      s->SetAnimationSpeed(starts[i].AnimationSpeed);
    }
    Screen->Fill(0x203040);
  }
  void Frame() {
    Engine->Move(1);
    Engine->Dead();
    Engine->Draw();
  }

  TQKDraw* Draw;
  TQKImageList* List;
  TPictureCollectionItem* Image;
  TPictureCollectionItem* Tiles;
  TDirectDrawSurface* Screen;
  TOwned<TSpriteEngine> Engine;
  TBenchBackground* Background;    // drawn first
  std::vector<TBouncer*> Sprites;  // in the order made; the engine draws them last first
  TImageSprite* Hitter;

private:
  TForm* FForm;
};

TScene* gScene = nullptr;

// The pixels of a 32-bit surface, row by row, colour channels only.
std::vector<std::uint32_t> Colours(TDirectDrawSurface* surface) {
  std::vector<std::uint32_t> pixels;
  DDSURFACEDESC desc{};
  if (!surface->Lock(nullptr, desc)) return pixels;
  for (DWORD y = 0; y < desc.dwHeight; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(desc.lpSurface) +
                                                             std::ptrdiff_t(y) * desc.lPitch);
    for (DWORD x = 0; x < desc.dwWidth; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  surface->UnLock();
  return pixels;
}

// ---------------------------------------------------------------------------
// The direct blits: the rects and patterns of the engine's frame from the
// start, replayed in its order.

struct TBlit {
  std::int32_t X, Y;
  TRect Source;
  TDirectDrawSurface* Sheet;
  bool Keyed;
};

std::vector<TBlit> FrameBlits(TScene& scene) {
  std::vector<TBlit> blits;
  TPictureCollectionItem* tiles = scene.Tiles;
  scene.Background->ForEachDrawnChip([&](std::int32_t x, std::int32_t y, std::int32_t chip) {
    blits.push_back({x, y, tiles->PatternRects(chip), tiles->PatternSurfaces(chip), false});
  });
  for (auto it = scene.Sprites.rbegin(); it != scene.Sprites.rend(); ++it) {
    const TRect at = (*it)->DrawRect();
    const std::int32_t pattern = (*it)->DrawPatternIndex();
    blits.push_back({at.Left, at.Top, scene.Image->PatternRects(pattern), scene.Image->PatternSurfaces(pattern), true});
  }
  return blits;
}

void DirectFrame(TScene& scene, const std::vector<TBlit>& blits) {
  for (const TBlit& b : blits) scene.Screen->Draw(b.X, b.Y, b.Source, b.Sheet, b.Keyed);
}

// ---------------------------------------------------------------------------
// SDL2: the sheet copied from the image item's surface with its key as an
// RLE colour key, the frame's surface over a buffer of its own, and its own
// sprite records.

// An SDL2 surface over a copy of the item surface's pixels, and that
// surface's colour key.
struct TSdlSheet {
  std::vector<std::uint32_t> Pixels;
  SDL_Surface* Surface = nullptr;
  std::uint32_t Key = 0;

  explicit TSdlSheet(TDirectDrawSurface* sheet) {
    DDSURFACEDESC desc{};
    if (!sheet->Lock(nullptr, desc)) return;
    Pixels.resize(std::size_t(desc.dwWidth) * desc.dwHeight);
    for (DWORD y = 0; y < desc.dwHeight; ++y)
      std::memcpy(&Pixels[y * desc.dwWidth], static_cast<const std::uint8_t*>(desc.lpSurface) + y * desc.lPitch,
                  desc.dwWidth * 4);
    Key = desc.ddckCKSrcBlt.dwColorSpaceLowValue;
    sheet->UnLock();
    Surface = SDL_CreateRGBSurfaceWithFormatFrom(Pixels.data(), int(desc.dwWidth), int(desc.dwHeight), 32,
                                                 int(desc.dwWidth * 4), SDL_PIXELFORMAT_XRGB8888);
  }
  ~TSdlSheet() { SDL_FreeSurface(Surface); }
};

class TSdlScene {
public:
  explicit TSdlScene(TScene& scene)
      : FPixels(std::size_t(kWidth) * kHeight), FSheet(scene.Image->PatternSurfaces(0)),
        FTiles(scene.Tiles->PatternSurfaces(0)) {
    FDest = SDL_CreateRGBSurfaceWithFormatFrom(FPixels.data(), kWidth, kHeight, 32, kWidth * 4,
                                               SDL_PIXELFORMAT_XRGB8888);
    if (!Made()) return;
    SDL_SetColorKey(FSheet.Surface, SDL_TRUE, FSheet.Key);
    SDL_SetSurfaceRLE(FSheet.Surface, 1);
    SDL_Rect first{0, 0, kSize, kSize};
    // Maps the pairs and encodes the runs, once.
    SDL_BlitSurface(FSheet.Surface, &first, FDest, nullptr);
    SDL_BlitSurface(FTiles.Surface, &first, FDest, nullptr);
  }
  ~TSdlScene() { SDL_FreeSurface(FDest); }
  bool Made() const { return FSheet.Surface && FTiles.Surface && FDest; }

  void Reset(const std::vector<TStart>& starts) {
    FSprites = starts;
    std::fill(FPixels.begin(), FPixels.end(), 0x203040u);
  }
  // The background's cells over the surface, from the one left of and above
  // it, each showing its map cell wrapped into the map; then it moves and
  // animates every sprite and blits them in the engine's order.
  void Frame() {
    const int x = int(kMapX), y = int(kMapY);
    for (int row = -1; y % kSize + row * kSize < kHeight; ++row) {
      const int mapRow = ((row - y / kSize) % kMapHeight + kMapHeight) % kMapHeight;
      for (int column = -1; x % kSize + column * kSize < kWidth; ++column) {
        const int mapColumn = ((column - x / kSize) % kMapWidth + kMapWidth) % kMapWidth;
        SDL_Rect from{ChipAt(mapColumn, mapRow) * kSize, 0, kSize, kSize};
        SDL_Rect to{x % kSize + column * kSize, y % kSize + row * kSize, kSize, kSize};
        SDL_BlitSurface(FTiles.Surface, &from, FDest, &to);
      }
    }
    for (TStart& s : FSprites) {
      s.Animation += s.AnimationSpeed;
      if (s.Animation >= kPatterns) s.Animation = std::fmod(s.Animation, kPatterns);
      Bounce(s.X, s.VX, kWidth - kSize);
      Bounce(s.Y, s.VY, kHeight - kSize);
    }
    for (auto it = FSprites.rbegin(); it != FSprites.rend(); ++it) {
      SDL_Rect from{int(it->Animation) * kSize, 0, kSize, kSize};
      SDL_Rect to{int(it->X), int(it->Y), kSize, kSize};
      SDL_BlitSurface(FSheet.Surface, &from, FDest, &to);
    }
  }
  std::vector<std::uint32_t> Colours() const {
    std::vector<std::uint32_t> colours(FPixels);
    for (std::uint32_t& c : colours) c &= 0xFFFFFF;
    return colours;
  }

private:
  std::vector<std::uint32_t> FPixels;
  TSdlSheet FSheet, FTiles;
  SDL_Surface* FDest = nullptr;
  std::vector<TStart> FSprites;
};

TSdlScene* gSdl = nullptr;

// memcpy of the rows of each chip's and sprite's square cut to the frame,
// in a buffer of the frame's size.
void CopyRows(const std::vector<TBlit>& blits, std::vector<std::uint32_t>& frame,
              const std::vector<std::uint32_t>& sprite) {
  for (const TBlit& b : blits) {
    const int left = std::max(b.X, 0), right = std::min(b.X + kSize, kWidth);
    const int top = std::max(b.Y, 0), bottom = std::min(b.Y + kSize, kHeight);
    for (int y = top; y < bottom; ++y)
      std::memcpy(&frame[std::size_t(y) * kWidth + std::size_t(left)], &sprite[std::size_t(y - b.Y) * kSize],
                  std::size_t(right - left) * 4);
  }
}

// ---------------------------------------------------------------------------
// The pixel test's pairs: two 64 x 64 sprites of their own items (two
// surfaces), overlapping.

struct TPixelPair {
  const char* Name;
  TImageSprite* A;
  TImageSprite* B;
  TOwned<TSpriteEngine> Engine;
};

std::vector<TPixelPair> gPairs;

void AddPair(TScene& scene, const char* name, TDIB* a, TDIB* b, TPoint offset) {
  TPixelPair pair{name, nullptr, nullptr, NewOwned<TSpriteEngine>(nullptr)};
  pair.Engine->SetSurface(scene.Screen);
  TImageSprite* sprites[2];
  TDIB* pictures[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    sprites[k] = New<TImageSprite>(pair.Engine.get());
    sprites[k]->SetImage(scene.AddItem((std::string(name) + char('A' + k)).c_str(), pictures[k], kPixelSize));
    sprites[k]->SetWidth(kPixelSize);
    sprites[k]->SetHeight(kPixelSize);
    sprites[k]->SetPixelCollision(true);
  }
  sprites[1]->SetX(offset.X);
  sprites[1]->SetY(offset.Y);
  pair.A = sprites[0];
  pair.B = sprites[1];
  gPairs.push_back(std::move(pair));
}

void MakePairs(TScene& scene) {
  auto blob = [](int x, int y) { return InBlob(x, y, kPixelSize); };
  auto left = [](int x, int y) { return x < kPixelSize / 2 && InBlob(x, y, kPixelSize); };
  auto right = [](int x, int y) { return x >= kPixelSize / 2 && InBlob(x, y, kPixelSize); };
  AddPair(scene, "blobs, 40 right and 8 down: meet", Sheet(kPixelSize, 1, 1, blob).get(),
          Sheet(kPixelSize, 1, 2, blob).get(), {40, 8});
  AddPair(scene, "halves, 3 right: never meet", Sheet(kPixelSize, 1, 3, left).get(),
          Sheet(kPixelSize, 1, 4, right).get(), {3, 0});
  AddPair(scene, "blobs, 50 right and 50 down: corners", Sheet(kPixelSize, 1, 5, blob).get(),
          Sheet(kPixelSize, 1, 6, blob).get(), {50, 50});
}

// ---------------------------------------------------------------------------
// Checks before timing.

bool FramesAgree(TScene& scene, const std::vector<TStart>& starts) {
  scene.Reset(starts);
  scene.Frame();
  const std::vector<std::uint32_t> ours = Colours(scene.Screen);
  scene.Reset(starts);
  scene.Engine->Move(1);
  const std::vector<TBlit> blits = FrameBlits(scene);
  DirectFrame(scene, blits);
  if (Colours(scene.Screen) != ours) {
    std::fprintf(stderr, "the engine's frame differs from the direct blits\n");
    return false;
  }
  gSdl->Reset(starts);
  gSdl->Frame();
  if (gSdl->Colours() != ours) {
    std::fprintf(stderr, "SDL2's frame differs from the engine's\n");
    return false;
  }
  if (scene.Engine->DrawnCount() != kSprites + 1) {
    std::fprintf(stderr, "the engine drew %d sprites\n", scene.Engine->DrawnCount());
    return false;
  }
  return true;
}

bool PixelTestsAgree() {
  for (TPixelPair& p : gPairs)
    if (p.A->TestPixelOverlap(p.B) != p.A->TestPixelOverlapByPixels(p.B)) {
      std::fprintf(stderr, "the pixel tests disagree on %s\n", p.Name);
      return false;
    }
  return true;
}

// ---------------------------------------------------------------------------
// The cases.

const std::vector<TStart>& TheStarts() {
  static const std::vector<TStart> starts = Starts();
  return starts;
}

void EngineFrame(benchmark::State& state) {
  gScene->Reset(TheStarts());
  for (auto _ : state) {
    gScene->Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void EngineDraw(benchmark::State& state) {
  gScene->Reset(TheStarts());
  for (auto _ : state) {
    gScene->Engine->Draw();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void DirectBlits(benchmark::State& state) {
  gScene->Reset(TheStarts());
  const std::vector<TBlit> blits = FrameBlits(*gScene);
  for (auto _ : state) {
    DirectFrame(*gScene, blits);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void SdlFrame(benchmark::State& state) {
  gSdl->Reset(TheStarts());
  for (auto _ : state) {
    gSdl->Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void MemcpyRows(benchmark::State& state) {
  gScene->Reset(TheStarts());
  const std::vector<TBlit> blits = FrameBlits(*gScene);
  std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight), sprite(kSize * kSize, 0x5A5A5A);
  for (auto _ : state) {
    CopyRows(blits, frame, sprite);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}

void CollisionWalk(benchmark::State& state, bool pixels) {
  gScene->Reset(TheStarts());
  gScene->Hitter->SetPixelCollision(pixels);
  std::int64_t hits = 0;
  for (auto _ : state) {
    hits += gScene->Hitter->Collision();
    benchmark::ClobberMemory();
  }
  state.counters["hits"] = double(hits) / double(std::max<std::int64_t>(state.iterations(), 1));
}

void PixelTest(benchmark::State& state, std::size_t pair, bool masks) {
  TPixelPair& p = gPairs[pair];
  for (auto _ : state) {
    bool hit = masks ? p.A->TestPixelOverlap(p.B) : p.A->TestPixelOverlapByPixels(p.B);
    benchmark::DoNotOptimize(hit);
  }
}

constexpr const char* kEngineFrame = "frame/engine: Move, Dead, Draw";
constexpr const char* kDirect = "frame/direct Draw of the same rects";
constexpr const char* kSdl = "frame/SDL2 RLE-keyed blits and its loop";
constexpr const char* kMemcpy = "frame/memcpy of the rows";
constexpr const char* kEngineDraw = "walk/engine Draw alone";
constexpr const char* kWalkRects = "walk/one sprite against 10,000, rectangles";
constexpr const char* kWalkPixels = "walk/one sprite against 10,000, pixel-exact";

std::string PixelName(std::size_t pair, bool masks) {
  return std::string(masks ? "pixels/masks: " : "pixels/per pixel: ") + gPairs[pair].Name;
}

void Register() {
  auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(name.c_str(), fn)->MinTime(kMinSeconds);
  };
  add(kEngineFrame, EngineFrame);
  add(kDirect, DirectBlits);
  add(kSdl, SdlFrame);
  add(kMemcpy, MemcpyRows);
  add(kEngineDraw, EngineDraw);
  add(kWalkRects, [](benchmark::State& s) { CollisionWalk(s, false); });
  add(kWalkPixels, [](benchmark::State& s) { CollisionWalk(s, true); });
  for (std::size_t k = 0; k < gPairs.size(); ++k)
    for (bool masks : {true, false})
      add(PixelName(k, masks), [k, masks](benchmark::State& s) { PixelTest(s, k, masks); });
}

void PrintTable(const TBenchTimes& times) {
  const double engine = times.Of(kEngineFrame), direct = times.Of(kDirect), sdl = times.Of(kSdl),
               plain = times.Of(kMemcpy);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("\nframe of %d sprites of %d x %d, tiled (ms) engine   direct     SDL2   memcpy\n", kSprites, kSize,
              kSize);
  std::printf("%-38s %8.3f %8.3f %8.3f %8.3f\n", "", engine * 1e3, direct * 1e3, sdl * 1e3, plain * 1e3);
  // "-" for a goal whose cases did not both run.
  auto goal = [](double r, bool met) { return r <= 0 ? "-" : met ? "met" : "missed"; };
  std::printf("engine/direct %.2fx (goal at most 1.20x: %s), engine/SDL2 %.2fx (goal below 1: %s), "
              "engine/memcpy %.2fx\n",
              ratio(engine, direct), goal(ratio(engine, direct), ratio(engine, direct) <= 1.2), ratio(engine, sdl),
              goal(ratio(engine, sdl), ratio(engine, sdl) < 1), ratio(engine, plain));
  const double draw = times.Of(kEngineDraw), rects = times.Of(kWalkRects), pixels = times.Of(kWalkPixels);
  std::printf("\ncollision walk (ms): drawing the 10,000 %.3f, one sprite's walk by rectangles %.3f (%.2fx of the "
              "drawing), pixel-exact %.3f (%.2fx)\n",
              draw * 1e3, rects * 1e3, ratio(rects, draw), pixels * 1e3, ratio(pixels, draw));
  std::printf("\npixel-exact test of two 64 x 64 sprites (ns)       masks  per pixel  per pixel/masks\n");
  for (std::size_t k = 0; k < gPairs.size(); ++k) {
    const double masks = times.Of(PixelName(k, true)), each = times.Of(PixelName(k, false));
    std::printf("%-46s %8.1f %10.1f %15.2fx\n", gPairs[k].Name, masks * 1e9, each * 1e9, ratio(each, masks));
  }
  std::printf("(engine/other below 1: the engine is faster; the direct and memcpy frames replay the first frame's "
              "places)\n");
}

}  // namespace

int main(int argc, char** argv) {
  UseHost("headless");
  TUnitScope units({&FormsUnit, &QKDrawsUnit});
  TScene scene;
  if (!scene.Ready()) {
    std::fprintf(stderr, "the scene could not be set up\n");
    return 1;
  }
  gScene = &scene;
  TSdlScene sdl(scene);
  if (!sdl.Made()) {
    std::fprintf(stderr, "SDL2's surfaces could not be made: %s\n", SDL_GetError());
    return 1;
  }
  gSdl = &sdl;
  MakePairs(scene);
  bool ran = FramesAgree(scene, TheStarts()) && PixelTestsAgree();
  if (ran) {
    Register();
    TBenchTimes times;
    ran = RunBenchmarks(argc, argv, times, kTurns);
    if (ran) PrintTable(times);
  }
  gPairs.clear();  // their sprites go before the scene's image list
  return ran ? 0 : 1;
}
