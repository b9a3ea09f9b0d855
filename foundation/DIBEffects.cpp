// The bitmap's effects (blur, greyscale, mirror, negative) and the progress
// they report through the picture framework's progress event.

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/DIB.h"
#include "foundation/DIBColors.h"
#include "platform/rtl/Numbers.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/Clock.h"

namespace {

// An effect's result: up to 8 bits a grey (an index into the grey ramp),
// above that the colour.
void WriteEffectPixel(std::uint8_t* row, std::int32_t x, std::int32_t bitCount, const TDIBPixelFormat& format,
                      std::uint32_t grey, const qk_detail::TRGB& color) {
  // Each grey is cut down to the index of a ramp entry near it: at 4 bits 200 becomes index 12,
  // whose ramp colour is 204, and at 1 bit 128 and above is white. Above 8 bits the grey is
  // ignored.
  switch (bitCount) {
    case 1:
      qk_bitmap::WritePixel(row, x, 1, grey > 127);
      break;
    case 4:
      qk_bitmap::WritePixel(row, x, 4, grey >> 4);
      break;
    case 8:
      row[x] = std::uint8_t(grey);
      break;
    default:
      qk_detail::WriteColor(row, x, bitCount, format, color);
      break;
  }
}

// The grey ramp of the effects: all entries cleared, then 2^bitCount greys
// from black to white.
void GreyRamp(TRGBQuads& table, std::int32_t bitCount) {
  table.fill(RGBQUAD{});
  const int count = 1 << bitCount;
  for (int i = 0; i < count; ++i) {
    // Dividing by count - 1 makes the last entry exactly 255: steps of 17 at 4 bits, and just 0
    // and 255 at 1 bit.
    const BYTE g = BYTE(i * 255 / (count - 1));
    table[std::size_t(i)] = RGBQuad(g, g, g);
  }
}

}  // namespace

// Progress of the effects

void TDIB::StartProgress(std::string_view name) {
  FProgressName = name;
  FProgressOld = 0;
  FProgressOldTime = GetTickCount();
  FProgressY = 0;
  FProgressOldY = 0;
  Progress(this, psStarting, 0, false, Rect(0, 0, Width(), Height()), FProgressName);
}

// FProgressY counts the calls, while y only gives the percentage; the vertical mirror passes y * 2
// because each call there finishes two rows. A redraw needs over 200 ms and over 32 calls since
// the last one, and the first must come within the first third of the height. At height 300 that
// means a count of 33 to 99; after that the redraw is left to EndProgress.
void TDIB::UpdateProgress(std::int32_t y) {
  const bool redraw = GetTickCount() - FProgressOldTime > 200 && FProgressY - FProgressOldY > 32 &&
                      (FProgressY < Height() / 3 || FProgressOldY != 0);
  // The product is taken in 64 bits so that it cannot overflow for a tall image.
  const std::int32_t percent = std::int32_t(std::int64_t(y) * 100 / Height());
  if (percent != FProgressOld || redraw) {
    Progress(this, psRunning, BYTE(percent), redraw, Rect(0, FProgressOldY, Width(), FProgressY), FProgressName);
    if (redraw) {
      // The clock is read after the handler, so the time it took to redraw
      // does not count towards the next redraw.
      FProgressOldY = FProgressY;
      FProgressOldTime = GetTickCount();
    }
    FProgressOld = percent;
  }
  ++FProgressY;
}

void TDIB::EndProgress() {
  // Redraws from where the last redraw stopped, or the whole picture if there was none.
  Progress(this, psEnding, 100, true, Rect(0, FProgressOldY, Width(), Height()), FProgressName);
}

// Effects

void TDIB::NewGreyImage(std::int32_t bitCount) {
  // The old pixels are not carried over, so the caller must first hold the source in another TDIB.
  SetSize(Width(), Height(), bitCount);
  if (bitCount <= 8) {
    GreyRamp(FColorTable, bitCount);
    UpdatePalette();
  }
}

// Each result is the mean of the square reaching r pixels each way, clipped at the edges: with r =
// 1 an inner pixel averages 9 pixels and a corner 4. Running sums over columns and then along the
// row keep the work per pixel independent of the radius.
void TDIB::Blur(std::int32_t bitCount, std::int32_t radius) {
  if (GetEmpty() || radius == 0) return;
  // Widened before negating, so the lowest 32-bit value has a positive counterpart and y + r
  // cannot overflow.
  const std::int64_t r = radius < 0 ? -std::int64_t(radius) : radius;
  StartProgress("Blur");
  // Runs on every way out, so an exception also ends the progress that was started.
  TFinally end([&] { EndProgress(); });
  TOwned<TDIB> old = NewOwned<TDIB>();
  // This shares the image; later writes to this bitmap go to another one, so the source stays
  // unblurred.
  old->Assign(this);
  old->Decompress();
  NewGreyImage(bitCount);
  // Taken after Decompress, since expanding a compressed image replaces it.
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t width = Width(), height = Height();

  // Column sums over the source rows within r of the current row; 64 bits,
  // since a large radius over bright pixels passes 32 bits.
  struct TSum {
    std::int64_t R = 0, G = 0, B = 0, N = 0;
  };
  std::vector<TSum> columns(static_cast<std::size_t>(width));
  std::vector<qk_detail::TRGB> colors(static_cast<std::size_t>(width));
  auto addRow = [&](std::int64_t y, int sign) {
    qk_detail::ReadColors(source, std::int32_t(y), colors.data());
    for (std::int32_t x = 0; x < width; ++x) {
      columns[x].R += sign * colors[x].R;
      columns[x].G += sign * colors[x].G;
      columns[x].B += sign * colors[x].B;
      columns[x].N += sign;
    }
  };
  for (std::int64_t y = 0; y <= std::min<std::int64_t>(r, height - 1); ++y) addRow(y, 1);

  const TDIBPixelFormat& format = FPixelFormat;
  for (std::int32_t y = 0; y < height; ++y) {
    if (y > 0) {
      // Going down a row, one row leaves the sums and one enters: with r = 2 at y = 5, row 2 goes
      // and row 7 comes, leaving rows 3 to 7.
      if (y - r - 1 >= 0) addRow(y - r - 1, -1);
      if (y + r < height) addRow(y + r, 1);
    }
    TSum window;
    for (std::int64_t x = 0; x <= std::min<std::int64_t>(r, width - 1); ++x) {
      window.R += columns[x].R;
      window.G += columns[x].G;
      window.B += columns[x].B;
      window.N += columns[x].N;
    }
    std::uint8_t* row = ScanLine(y);
    for (std::int32_t x = 0; x < width; ++x) {
      if (x > 0) {
        if (x - r - 1 >= 0) {
          const TSum& out = columns[std::size_t(x - r - 1)];
          window.R -= out.R;
          window.G -= out.G;
          window.B -= out.B;
          window.N -= out.N;
        }
        if (x + r < width) {
          const TSum& in = columns[std::size_t(x + r)];
          window.R += in.R;
          window.G += in.G;
          window.B += in.B;
          window.N += in.N;
        }
      }
      // N is at least 1, because the window includes the pixel itself.
      const qk_detail::TRGB average{std::uint8_t(window.R / window.N), std::uint8_t(window.G / window.N),
                                    std::uint8_t(window.B / window.N)};
      // A plain mean of the three channels, without the weights Greyscale uses.
      const std::uint32_t grey = std::uint32_t((window.R + window.G + window.B) / window.N / 3);
      WriteEffectPixel(row, x, bitCount, format, grey, average);
    }
    UpdateProgress(y);
  }
}

void TDIB::Greyscale(std::int32_t bitCount) {
  if (GetEmpty()) return;
  TOwned<TDIB> old = NewOwned<TDIB>();
  old->Assign(this);
  old->Decompress();
  NewGreyImage(bitCount);
  std::uint32_t redWeight[256], greenWeight[256], blueWeight[256];
  // The weights add up to 1 and each product is rounded down, so the sum stays within a byte:
  // white gives 91 + 102 + 60 = 253.
  for (int i = 0; i < 256; ++i) {
    redWeight[i] = std::uint32_t(Trunc(i * 0.3588));
    greenWeight[i] = std::uint32_t(Trunc(i * 0.402));
    blueWeight[i] = std::uint32_t(Trunc(i * 0.2392));
  }
  StartProgress("Greyscale");
  TFinally end([&] { EndProgress(); });
  const TDIBSharedImage& source = *old->FImage;
  const std::int32_t width = Width();
  std::vector<qk_detail::TRGB> colors(static_cast<std::size_t>(width));
  for (std::int32_t y = 0; y < Height(); ++y) {
    qk_detail::ReadColors(source, y, colors.data());
    std::uint8_t* row = ScanLine(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t grey = redWeight[colors[x].R] + greenWeight[colors[x].G] + blueWeight[colors[x].B];
      WriteEffectPixel(row, x, bitCount, FPixelFormat, grey, {BYTE(grey), BYTE(grey), BYTE(grey)});
    }
    UpdateProgress(y);
  }
}

void TDIB::Mirror(bool mirrorX, bool mirrorY) {
  if (GetEmpty() || (!mirrorX && !mirrorY)) return;
  StartProgress("Mirror");
  TFinally end([&] { EndProgress(); });
  MirrorRows(mirrorX, mirrorY);
}

void TDIB::MirrorRows(bool mirrorX, bool mirrorY) {
  const std::int32_t width = Width(), height = Height(), bitCount = BitCount();
  const std::int32_t pixelBytes = bitCount / 8;  // 0 below a byte
  // Exchanges pixels 0 .. count - 1 of row a with pixels width - 1 down of
  // row b (rows from the top): whole bytes from 8 bits up, values below.
  auto exchange = [&](std::int32_t a, std::int32_t b, std::int32_t count) {
    std::uint8_t* rowA = ScanLine(a);
    // The first ScanLine has already made the image private and uncompressed, so this call leaves
    // rowA valid.
    std::uint8_t* rowB = ScanLine(b);
    for (std::int32_t x = 0, x2 = width - 1; x < count; ++x, --x2) {
      if (pixelBytes == 0) {
        const std::uint32_t p = qk_bitmap::ReadPixel(rowA, x, bitCount);
        qk_bitmap::WritePixel(rowA, x, bitCount, qk_bitmap::ReadPixel(rowB, x2, bitCount));
        qk_bitmap::WritePixel(rowB, x2, bitCount, p);
      } else {
        std::uint8_t* p = rowA + std::ptrdiff_t(x) * pixelBytes;
        std::swap_ranges(p, p + pixelBytes, rowB + std::ptrdiff_t(x2) * pixelBytes);
      }
    }
  };
  if (!mirrorX) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(WidthBytes()));
    for (std::int32_t y = 0; y < height / 2; ++y) {
      std::uint8_t* top = ScanLine(y);
      std::uint8_t* bottom = ScanLine(height - 1 - y);
      std::memcpy(buffer.data(), top, buffer.size());
      std::memcpy(top, bottom, buffer.size());
      std::memcpy(bottom, buffer.data(), buffer.size());
      UpdateProgress(y * 2);
    }
  } else if (!mirrorY) {
    for (std::int32_t y = 0; y < height; ++y) {
      // Half the width, because both ends lie in the same row and a full pass would swap every
      // pair back. The middle pixel of an odd width stays put.
      exchange(y, y, width / 2);
      UpdateProgress(y);
    }
  } else {
    for (std::int32_t y = 0; y < height / 2; ++y) {
      // The two rows differ, so the full width is exchanged, which turns both rows in one pass.
      exchange(y, height - 1 - y, width);
      UpdateProgress(y * 2);
    }
    // The middle row of an odd height has no partner and is mirrored onto itself: at height 3, row
    // 1.
    if (height & 1) exchange(height / 2, height / 2, width / 2);
  }
}

void TDIB::Negative() {
  if (GetEmpty()) return;
  if (BitCount() <= 8) {
    // Inverting the colours is enough here; the pixels keep their indices, and UpdatePalette
    // applies the new table to the image.
    for (RGBQUAD& q : FColorTable) {
      q.rgbRed = BYTE(255 - q.rgbRed);
      q.rgbGreen = BYTE(255 - q.rgbGreen);
      q.rgbBlue = BYTE(255 - q.rgbBlue);
    }
    UpdatePalette();
  } else {
    std::uint8_t* p = PBits();
    // Flipping all bits inverts every colour field wherever the layout puts it: a 5-bit 31 becomes
    // 0, a byte of 200 becomes 55.
    for (std::int32_t i = 0; i < Size(); ++i) p[i] = std::uint8_t(~p[i]);
  }
}
