// The connection wizard's picture: two screens on a night-blue ground,
// joined by a signal, drawn in 8 bits with a colour table of its own and
// stored run-length encoded, which keeps the form file small.

#include <cstdint>
#include <iterator>

#include "tools/formpicture/Pictures.h"

namespace {

constexpr std::int32_t kWidth = 128;
constexpr std::int32_t kHeight = 224;

// Colour indexes: the ground's gradient first, then the fixed colours.
constexpr std::int32_t kGroundColours = 56;
enum : std::uint8_t {
  kOutline = kGroundColours,
  kCase,
  kCaseShade,
  kGlass,
  kGlassLight,
  kSignal,
  kSignalGlow,
  kLamp,
  kColourCount
};

struct TCanvas8 {
  TDIB* DIB;
  void Put(std::int32_t x, std::int32_t y, std::uint8_t colour) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) DIB->ScanLine(y)[x] = colour;
  }
  void Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint8_t colour) {
    for (std::int32_t y = top; y < bottom; ++y) {
      for (std::int32_t x = left; x < right; ++x) Put(x, y, colour);
    }
  }
  void Frame(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint8_t colour) {
    Fill(left, top, right, top + 1, colour);
    Fill(left, bottom - 1, right, bottom, colour);
    Fill(left, top, left + 1, bottom, colour);
    Fill(right - 1, top, right, bottom, colour);
  }
  // A disc of radius r around (cx, cy).
  void Disc(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint8_t colour) {
    for (std::int32_t y = -r; y <= r; ++y) {
      for (std::int32_t x = -r; x <= r; ++x) {
        if (x * x + y * y <= r * r) Put(cx + x, cy + y, colour);
      }
    }
  }
};

void SetColour(TDIB* dib, std::int32_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  RGBQUAD& entry = dib->ColorTable()[index];
  entry.rgbRed = red;
  entry.rgbGreen = green;
  entry.rgbBlue = blue;
  entry.rgbReserved = 0;
}

// A screen on its foot, its glass at (left, top), 80 x 50.
void DrawScreen(TCanvas8& canvas, std::int32_t left, std::int32_t top) {
  canvas.Fill(left - 6, top - 6, left + 86, top + 56, kCase);
  canvas.Fill(left - 6, top + 50, left + 86, top + 56, kCaseShade);
  canvas.Frame(left - 7, top - 7, left + 87, top + 57, kOutline);
  canvas.Fill(left, top, left + 80, top + 50, kGlass);
  canvas.Frame(left - 1, top - 1, left + 81, top + 51, kOutline);
  // A shine across the glass's upper left corner.
  for (std::int32_t i = 0; i < 18; ++i) canvas.Fill(left + 4 + i, top + 4, left + 6 + i, top + 22 - i, kGlassLight);
  canvas.Fill(left + 70, top + 52, left + 74, top + 54, kLamp);
  // The foot.
  canvas.Fill(left + 30, top + 57, left + 50, top + 63, kCaseShade);
  canvas.Fill(left + 18, top + 63, left + 62, top + 67, kCase);
  canvas.Frame(left + 17, top + 62, left + 63, top + 68, kOutline);
}

// The signal between the screens: a zigzag of glowing dots.
void DrawSignal(TCanvas8& canvas, std::int32_t top, std::int32_t bottom) {
  constexpr std::int32_t kPoints[][2] = {{64, 0}, {50, 10}, {78, 22}, {50, 34}, {64, 44}};
  const std::int32_t span = bottom - top;
  for (std::size_t i = 0; i + 1 < std::size(kPoints); ++i) {
    const std::int32_t x0 = kPoints[i][0], y0 = top + kPoints[i][1] * span / 44;
    const std::int32_t x1 = kPoints[i + 1][0], y1 = top + kPoints[i + 1][1] * span / 44;
    for (std::int32_t step = 0; step <= 8; ++step) {
      const std::int32_t x = x0 + (x1 - x0) * step / 8;
      const std::int32_t y = y0 + (y1 - y0) * step / 8;
      canvas.Disc(x, y, 3, kSignalGlow);
      canvas.Disc(x, y, 1, kSignal);
    }
  }
}

}  // namespace

TOwned<TDIB> DrawWizardPicture() {
  TOwned<TDIB> dib = NewOwned<TDIB>();
  for (std::int32_t i = 0; i < kGroundColours; ++i) {
    SetColour(dib.get(), i, std::uint8_t(8 + i / 2), std::uint8_t(24 + i * 2), std::uint8_t(72 + i * 2));
  }
  SetColour(dib.get(), kOutline, 16, 16, 24);
  SetColour(dib.get(), kCase, 200, 200, 192);
  SetColour(dib.get(), kCaseShade, 136, 136, 128);
  SetColour(dib.get(), kGlass, 32, 96, 112);
  SetColour(dib.get(), kGlassLight, 96, 168, 176);
  SetColour(dib.get(), kSignal, 255, 240, 160);
  SetColour(dib.get(), kSignalGlow, 232, 176, 48);
  SetColour(dib.get(), kLamp, 64, 224, 64);
  dib->SetSize(kWidth, kHeight, 8);
  TCanvas8 canvas{dib.get()};
  for (std::int32_t y = 0; y < kHeight; ++y) {
    canvas.Fill(0, y, kWidth, y + 1, std::uint8_t(y * kGroundColours / kHeight));
  }
  DrawScreen(canvas, 24, 18);
  DrawScreen(canvas, 24, 146);
  DrawSignal(canvas, 92, 138);
  dib->Compress();
  return dib;
}
