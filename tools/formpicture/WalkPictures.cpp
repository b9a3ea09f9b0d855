// SpriteWalk's pictures, in 24 bits: a grass chip with stones that joins
// itself seamlessly on every side, as the tiled ground repeats it, and a
// walking figure on white, its transparent colour.

#include <cmath>
#include <cstdint>

#include "tools/formpicture/Pictures.h"

namespace {

struct TRGB {
  std::uint8_t R, G, B;
};

// A 24-bit picture's pixels, rows from the top, blue first as bitmaps hold
// them; `wrap` makes drawing past an edge come in at the other side.
struct TCanvas24 {
  TDIB* DIB;
  bool Wrap;
  void Put(std::int32_t x, std::int32_t y, TRGB colour) {
    const std::int32_t w = DIB->Width(), h = DIB->Height();
    if (Wrap) {
      x = (x % w + w) % w;
      y = (y % h + h) % h;
    } else if (x < 0 || y < 0 || x >= w || y >= h) {
      return;
    }
    std::uint8_t* pixel = DIB->ScanLine(y) + 3 * x;
    pixel[0] = colour.B;
    pixel[1] = colour.G;
    pixel[2] = colour.R;
  }
  // An ellipse of radii rx, ry around (cx, cy).
  void Ellipse(double cx, double cy, double rx, double ry, TRGB colour) {
    for (std::int32_t y = std::int32_t(std::floor(cy - ry)); y <= std::int32_t(std::ceil(cy + ry)); ++y) {
      for (std::int32_t x = std::int32_t(std::floor(cx - rx)); x <= std::int32_t(std::ceil(cx + rx)); ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) Put(x, y, colour);
      }
    }
  }
  // A stroke of thickness 2r from (x0, y0) to (x1, y1), with round ends.
  void Stroke(double x0, double y0, double x1, double y1, double r, TRGB colour) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    const int steps = int(length * 2) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      Ellipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, r, colour);
    }
  }
};

// A fixed pseudo-random value in [0, 1) for a lattice point.
double Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return double(h & 0xFFFFFF) / double(0x1000000);
}

// Smooth noise over a lattice of `cells` cells across `size` pixels that
// repeats every `size` pixels both ways.
double TiledNoise(std::int32_t x, std::int32_t y, std::int32_t size, std::int32_t cells, std::uint32_t seed) {
  const double fx = double(x) * cells / size, fy = double(y) * cells / size;
  const std::int32_t ix = std::int32_t(fx), iy = std::int32_t(fy);
  const double tx = fx - ix, ty = fy - iy;
  const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  auto at = [&](std::int32_t cx, std::int32_t cy) { return Hash(std::uint32_t(cx % cells), std::uint32_t(cy % cells), seed); };
  const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
  const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

std::uint8_t Channel(double value) { return std::uint8_t(std::lround(std::fmin(255, std::fmax(0, value)))); }

constexpr std::int32_t kChip = 64;

// Grass: two octaves of tiled noise between a dark and a light green, and
// lighter blades. Red stays at 110 or below, so no grass pixel takes the
// ground item's transparent colour (red 0x76, green 0x82, blue 0x41).
void DrawGrass(TCanvas24& canvas) {
  for (std::int32_t y = 0; y < kChip; ++y) {
    for (std::int32_t x = 0; x < kChip; ++x) {
      const double shade =
          0.65 * TiledNoise(x, y, kChip, 4, 1) + 0.35 * TiledNoise(x, y, kChip, 16, 2) + 0.12 * (Hash(x, y, 3) - 0.5);
      canvas.Put(x, y, {Channel(40 + 50 * shade), Channel(92 + 60 * shade), Channel(30 + 22 * shade)});
    }
  }
  for (std::uint32_t i = 0; i < 70; ++i) {
    const std::int32_t x = std::int32_t(Hash(i, 0, 4) * kChip), y = std::int32_t(Hash(i, 1, 4) * kChip);
    const TRGB blade{Channel(78 + 30 * Hash(i, 2, 4)), Channel(150 + 25 * Hash(i, 3, 4)), 48};
    canvas.Put(x, y, blade);
    canvas.Put(x, y - 1, blade);
    if (Hash(i, 5, 4) < 0.5) canvas.Put(x + (Hash(i, 6, 4) < 0.5 ? -1 : 1), y - 2, blade);
  }
}

// A grey stone lit from the upper left, with its shadow on the grass.
void DrawStone(TCanvas24& canvas, double cx, double cy, double rx, double ry) {
  canvas.Ellipse(cx + 1.5, cy + 1.5, rx, ry, {28, 62, 22});
  canvas.Ellipse(cx, cy, rx, ry, {92, 92, 88});
  canvas.Ellipse(cx - 0.4, cy - 0.4, rx - 1, ry - 1, {132, 130, 124});
  canvas.Ellipse(cx - rx * 0.3, cy - ry * 0.3, rx * 0.45, ry * 0.4, {176, 174, 166});
}

// The figure's colours; none is white, the transparent colour.
constexpr TRGB kOutline{34, 26, 22};
constexpr TRGB kSkin{232, 180, 140};
constexpr TRGB kHair{112, 62, 28};
constexpr TRGB kShirt{44, 96, 196};
constexpr TRGB kShirtShade{30, 66, 146};
constexpr TRGB kTrousers{86, 62, 44};
constexpr TRGB kTrousersShade{60, 42, 30};
constexpr TRGB kShoe{40, 30, 26};

}  // namespace

TOwned<TDIB> DrawWalkGround() {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(kChip, kChip, 24);
  TCanvas24 canvas{dib.get(), true};
  DrawGrass(canvas);
  // Two of the stones cross the chip's edges and come in at the far side.
  DrawStone(canvas, 14, 18, 6, 4.5);
  DrawStone(canvas, 44, 47, 4.5, 3.5);
  DrawStone(canvas, 62, 6, 3.5, 2.5);
  DrawStone(canvas, 30, 63, 3, 2.5);
  return dib;
}

TOwned<TDIB> DrawWalkFigure() {
  constexpr std::int32_t kWidth = 32, kHeight = 48;
  TOwned<TDIB> dib = NewOwned<TDIB>();
  dib->SetSize(kWidth, kHeight, 24);
  TCanvas24 canvas{dib.get(), false};
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) canvas.Put(x, y, {255, 255, 255});
  }
  // Mid-stride: the back leg and arm first, the outline a pixel wider.
  auto limb = [&](double x0, double y0, double x1, double y1, double r, TRGB colour) {
    canvas.Stroke(x0, y0, x1, y1, r + 1, kOutline);
    canvas.Stroke(x0, y0, x1, y1, r, colour);
  };
  limb(16, 30, 10, 43, 2.2, kTrousersShade);  // back leg
  canvas.Ellipse(8.5, 44.5, 3.2, 2, kShoe);
  limb(16, 19, 21, 29, 1.6, kShirtShade);  // back arm
  canvas.Ellipse(16, 23, 6.5, 8.5, kOutline);  // body
  canvas.Ellipse(16, 23, 5.5, 7.5, kShirt);
  limb(16, 30, 22, 42, 2.2, kTrousers);  // front leg
  canvas.Ellipse(24.5, 43.5, 3.4, 2, kShoe);
  limb(16, 19, 10, 28, 1.6, kShirt);  // front arm
  canvas.Ellipse(9.5, 29, 1.8, 1.8, kSkin);
  canvas.Ellipse(16, 9, 6.5, 7, kOutline);  // head
  canvas.Ellipse(16, 9, 5.5, 6, kSkin);
  canvas.Ellipse(15, 5.2, 5.2, 3, kHair);
  canvas.Put(18, 9, kOutline);  // eyes, looking to the right
  canvas.Put(20, 9, kOutline);
  canvas.Stroke(18, 12.5, 20, 12.5, 0.5, {170, 96, 80});  // mouth
  return dib;
}
