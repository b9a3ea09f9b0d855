// LumaDemo's picture: a landscape at sunset, a sky that brightens towards
// the horizon, a low sun with its halo, two rows of hills and a lake that
// mirrors the sky. It spans the whole range from dark to bright, so that
// every gamma ramp the demonstration sets shows. Drawn in 8 bits with a
// colour table of its own, flat colours along each row, and stored run-
// length encoded, which keeps the form file small; the display stretches
// it to twice its size.

#include <cmath>
#include <cstdint>

#include "tools/formpicture/Pictures.h"

namespace {

constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 240;
constexpr std::int32_t kHorizon = 150;  // where the lake begins

// Colour indexes: the sky's gradient, the lake's, then the fixed colours.
constexpr std::int32_t kSkyColours = 96;
constexpr std::int32_t kLakeColours = 48;
enum : std::uint8_t {
  kSky = 0,
  kLake = kSkyColours,
  kHalo = kSkyColours + kLakeColours,
  kSun = kHalo + 4,
  kFarHill,
  kFarHillShade,
  kNearHill,
  kNearHillShade,
  kShore,
  kGlint,
  kTrunk,
  kCrown,
  kCrownShade,
  kColourCount
};

struct TRGB {
  std::int32_t R, G, B;
};

// The colour a fraction t (0 to 1) of the way from a to b.
TRGB Mix(TRGB a, TRGB b, double t) {
  auto channel = [t](std::int32_t from, std::int32_t to) { return std::int32_t(std::lround(from + (to - from) * t)); };
  return {channel(a.R, b.R), channel(a.G, b.G), channel(a.B, b.B)};
}

void SetColour(TDIB* dib, std::int32_t index, TRGB colour) {
  RGBQUAD& entry = dib->ColorTable()[index];
  entry.rgbRed = std::uint8_t(colour.R);
  entry.rgbGreen = std::uint8_t(colour.G);
  entry.rgbBlue = std::uint8_t(colour.B);
  entry.rgbReserved = 0;
}

// The sky from the zenith down to the horizon: deep blue, violet, then the
// orange glow above the hills.
TRGB SkyColour(double t) {
  constexpr TRGB zenith{24, 40, 112}, middle{112, 96, 168}, glow{252, 176, 96};
  return t < 0.55 ? Mix(zenith, middle, t / 0.55) : Mix(middle, glow, (t - 0.55) / 0.45);
}

void MakeColourTable(TDIB* dib) {
  for (std::int32_t i = 0; i < kSkyColours; ++i) SetColour(dib, kSky + i, SkyColour(double(i) / (kSkyColours - 1)));
  // The lake mirrors the sky from the horizon down, darker and bluer.
  for (std::int32_t i = 0; i < kLakeColours; ++i) {
    const TRGB mirrored = SkyColour(1.0 - 0.8 * i / (kLakeColours - 1));
    SetColour(dib, kLake + i, Mix(mirrored, TRGB{8, 24, 56}, 0.35 + 0.4 * i / (kLakeColours - 1)));
  }
  // The sun's halo: four rings from the glow to the sun's own colour.
  for (std::int32_t i = 0; i < 4; ++i) SetColour(dib, kHalo + i, Mix({252, 184, 104}, {255, 232, 160}, (i + 1) / 5.0));
  SetColour(dib, kSun, {255, 250, 220});
  SetColour(dib, kFarHill, {88, 92, 140});
  SetColour(dib, kFarHillShade, {70, 72, 120});
  SetColour(dib, kNearHill, {52, 112, 56});
  SetColour(dib, kNearHillShade, {32, 80, 40});
  SetColour(dib, kShore, {120, 104, 64});
  SetColour(dib, kGlint, {255, 220, 150});
  SetColour(dib, kTrunk, {72, 48, 28});
  SetColour(dib, kCrown, {28, 92, 40});
  SetColour(dib, kCrownShade, {16, 60, 28});
}

struct TPainter {
  TDIB* DIB;
  void Put(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) DIB->ScanLine(y)[x] = colour;
  }
  void Row(std::int32_t y, std::int32_t left, std::int32_t right, std::uint8_t colour) {
    for (std::int32_t x = left; x < right; ++x) Put(x, y, colour);
  }
  void Disc(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint8_t colour) {
    for (std::int32_t y = -r; y <= r; ++y) {
      for (std::int32_t x = -r; x <= r; ++x) {
        if (x * x + y * y <= r * r) Put(cx + x, cy + y, colour);
      }
    }
  }
};

// A ridge: from its top line at each column down to the horizon, its
// sunlit colour on the left of each crest and its shade on the right.
template <class Top>
void DrawRidge(TPainter& painter, Top top, std::uint8_t lit, std::uint8_t shade) {
  for (std::int32_t x = 0; x < kWidth; ++x) {
    const std::int32_t y0 = top(x);
    const bool falling = top(x + 4) > y0 + 1;  // the slope turned away from the sun
    for (std::int32_t y = y0; y < kHorizon; ++y) painter.Put(x, y, falling ? shade : lit);
  }
}

// A round tree standing at (x, ground).
void DrawTree(TPainter& painter, std::int32_t x, std::int32_t ground, std::int32_t size) {
  for (std::int32_t y = ground - size; y < ground; ++y) painter.Row(y, x - 1, x + 1, kTrunk);
  painter.Disc(x, ground - size - size / 2, size, kCrownShade);
  painter.Disc(x - size / 4, ground - size - size / 2 - size / 4, size * 2 / 3, kCrown);
}

}  // namespace

TOwned<TDIB> DrawLumaPicture() {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  MakeColourTable(dib.get());
  dib->SetSize(kWidth, kHeight, 8);
  TPainter painter{dib.get()};
  for (std::int32_t y = 0; y < kHorizon; ++y) painter.Row(y, 0, kWidth, std::uint8_t(kSky + y * kSkyColours / kHorizon));
  for (std::int32_t y = kHorizon; y < kHeight; ++y) {
    painter.Row(y, 0, kWidth, std::uint8_t(kLake + (y - kHorizon) * kLakeColours / (kHeight - kHorizon)));
  }

  // The sun low over the far hills, with its halo, and its glints on the lake.
  constexpr std::int32_t sunX = 208, sunY = 112;
  for (std::int32_t ring = 0; ring < 4; ++ring) painter.Disc(sunX, sunY, 34 - ring * 6, std::uint8_t(kHalo + ring));
  painter.Disc(sunX, sunY, 11, kSun);
  for (std::int32_t i = 0; i < 9; ++i) {
    const std::int32_t y = kHorizon + 4 + i * 9, half = 22 - i * 2;
    painter.Row(y, sunX - half, sunX + half, kGlint);
  }

  DrawRidge(
      painter,
      [](std::int32_t x) { return std::int32_t(112 + 12 * std::sin(x / 23.0) + 7 * std::sin(x / 9.0 + 1.0)); },
      kFarHill, kFarHillShade);
  DrawRidge(
      painter,
      [](std::int32_t x) {
        const double rise = x < 120 ? (120 - x) * 0.35 : 0.0;  // the near hill climbs to the left
        return std::int32_t(136 - rise + 5 * std::sin(x / 14.0));
      },
      kNearHill, kNearHillShade);
  for (std::int32_t y = kHorizon; y < kHorizon + 3; ++y) painter.Row(y, 0, 150 - 8 * (y - kHorizon), kShore);
  DrawTree(painter, 34, 106, 10);
  DrawTree(painter, 58, 114, 8);
  DrawTree(painter, 92, 128, 7);
  dib->Compress();
  return dib;
}
