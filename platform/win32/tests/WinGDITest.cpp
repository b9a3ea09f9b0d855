/*
 * These tests run GDI calls against bitmaps in memory and compare the stored pixels, return values
 * and last errors with worked-out results. Most of them draw through a TCanvas, whose pixels are
 * read straight from the DIB section's memory, so a drawing call is not judged by GetPixel alone.
 * Source images are described by a TInfo, filled by InfoOf and SetColors, and drawn pixels are
 * turned into short strings by Row and Digits. Objects are put back out of a DC before they are
 * deleted, since deletion is refused while they are selected. The last test draws into a real
 * window and reads the window's picture instead.
 */
#include "platform/win32/WinGDI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/win32/Clock.h"
#include "platform/win32/tests/PeakMemory.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace win_gdi_test {

// A BITMAPINFO with room for masks and a full colour table.
struct TInfo {
  BITMAPINFOHEADER Header;
  // Starts directly behind the header, where GDI looks for masks or colours. Zeroed, so table
  // entries a test does not give read as black.
  DWORD Extra[256 + 3] = {};
  // The cast holds only while Header is the first member and Extra follows it without a gap.
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// A positive height describes a bottom-up image, a negative one a top-down image. Only four fields
// are set here; the others, biSize among them, keep what the header type's construction gives
// them, and tests that need another value change it afterwards.
TInfo InfoOf(int width, int height, int bits, DWORD compression = BI_RGB) {
  TInfo info;
  info.Header.biWidth = width;
  info.Header.biHeight = height;
  info.Header.biBitCount = WORD(bits);
  info.Header.biCompression = compression;
  return info;
}

void SetColors(TInfo& info, const std::vector<DWORD>& colors, bool afterMasks = false) {
  // Colours are written as 0xRRGGBB. In little-endian memory 0xFF0000 becomes the bytes 00 00 FF
  // 00, which is the blue, green, red, reserved order of an RGBQUAD. Bit-field masks are passed
  // through the same function, as the first three values. The count is not checked against the
  // size of Extra.
  for (std::size_t i = 0; i < colors.size(); ++i) info.Extra[i + (afterMasks ? 3 : 0)] = colors[i];
}

// A memory DC drawing into a top-down DIB section, read back as pixel values.
struct TCanvas {
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Old = nullptr;
  std::uint8_t* Bits = nullptr;
  int Width = 0, Height = 0, BitCount = 32, Stride = 0;

  TCanvas(int width, int height, int bits = 32, const std::vector<DWORD>& colors = {}, DWORD fill = 0)
      : Width(width), Height(height), BitCount(bits) {
    // The negated height makes the section top-down, so row y starts at Bits + y * Stride and At
    // and Put need no flipping.
    TInfo info = InfoOf(width, -height, bits);
    SetColors(info, colors);
    DC = CreateCompatibleDC(nullptr);
    void* memory = nullptr;
    Bitmap = CreateDIBSection(DC, info.Get(), DIB_RGB_COLORS, &memory, nullptr, 0);
    Bits = static_cast<std::uint8_t*>(memory);
    // Kept because the destructor has to put the DC's first bitmap back before this one can be
    // deleted.
    Old = SelectObject(DC, Bitmap);
    // DIB rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is 3, so
    // the row takes 12 bytes. The value must agree with the layout CreateDIBSection uses, as GDI
    // reports no stride here.
    Stride = (width * bits + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Put(x, y, fill);
    }
  }
  ~TCanvas() {
    // The order matters: the bitmap is taken out of the DC first, because DeleteObject refuses a
    // selected object and the bitmap would stay behind.
    SelectObject(DC, Old);
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  // Returns the stored value, not a colour: a table index up to 8 bits, the packed pixel above
  // that. Below 8 bits the leftmost pixel sits in the highest bits, so with 4 bits x = 3 is the
  // low half of byte 1. Coordinates are not checked.
  DWORD At(int x, int y) const {
    const std::uint8_t* row = Bits + y * Stride;
    switch (BitCount) {
      case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
      case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
      case 8: return row[x];
      case 16: return row[2 * x] | (row[2 * x + 1] << 8);
      case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      default: {
        DWORD v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
      }
    }
  }
  void Put(int x, int y, DWORD v) {
    std::uint8_t* row = Bits + y * Stride;
    switch (BitCount) {
      case 8: row[x] = std::uint8_t(v); break;
      case 32: std::memcpy(row + 4 * x, &v, 4); break;
      default:
        for (int b = 0; b < BitCount; ++b) {
          int bit = x * BitCount + (BitCount - 1 - b);
          if ((v >> b) & 1) row[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
          else row[bit / 8] &= std::uint8_t(~(0x80 >> (bit % 8)));
        }
    }
  }
  // One character a pixel: '#' where the value is `on`, '.' elsewhere.
  std::string Row(int y, DWORD on) const {
    // The whole stored value is compared, so on a 32-bit canvas `on` is a 0xRRGGBB value with a
    // zero top byte and not a COLORREF, whose red and blue are the other way round.
    std::string row;
    for (int x = 0; x < Width; ++x) row += At(x, y) == on ? '#' : '.';
    return row;
  }
};

// ---------------------------------------------------------------------------
// Handles and objects.

TEST(GdiObjects, BadAndDeletedHandlesFail) {
  // A handle value that no creating call returned. Each call below must report it through its own
  // failure value: 0, FALSE, CLR_INVALID or a null handle.
  HGDIOBJ made = reinterpret_cast<HGDIOBJ>(std::uintptr_t(0x12345678));
  SetLastError(0);
  EXPECT_EQ(GetObjectType(made), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(DeleteObject(made));
  EXPECT_EQ(GetPixel(reinterpret_cast<HDC>(made), 0, 0), CLR_INVALID);
  // The pen is a valid stock object, so the failure can only come from the DC. Further down the
  // case is reversed, with a live DC and a deleted pen.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(made), GetStockObject(BLACK_PEN)), nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  ASSERT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0u);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(dc, pen), nullptr);
  ASSERT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

TEST(GdiObjects, DeleteObjectIsRefusedWhileSelected) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  EXPECT_EQ(GetObjectType(oldBitmap), OBJ_BITMAP);
  EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(brush));
  // a saved state holds its objects too
  int saved = SaveDC(dc);
  // The brush is no longer current after this, so the refusal on the next line can only come from
  // the saved state.
  SelectObject(dc, oldBrush);
  EXPECT_FALSE(DeleteObject(brush));
  ASSERT_TRUE(RestoreDC(dc, saved));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), HGDIOBJ(brush));
  // RestoreDC has used up the saved state and made the brush current again. Taking it out once
  // more therefore removes the last hold on it, and the deletion succeeds.
  SelectObject(dc, oldBrush);
  EXPECT_TRUE(DeleteObject(brush));
  // a bitmap goes into one DC at a time
  HDC other = CreateCompatibleDC(nullptr);
  // The refused selection must leave the bitmap in the first DC, which has to let go of it before
  // the second one can take it.
  EXPECT_EQ(SelectObject(other, bitmap), nullptr);
  SelectObject(dc, oldBitmap);
  EXPECT_NE(SelectObject(other, bitmap), nullptr);
  DeleteDC(other);  // deleting the DC lets its bitmap go
  EXPECT_TRUE(DeleteObject(bitmap));
  // Deleting a stock object reports success but does nothing, as the next line shows by asking for
  // its type again.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
  DeleteDC(dc);
}

TEST(GdiObjects, GetObjectGivesTheRecords) {
  TInfo info = InfoOf(5, 3, 16, BI_BITFIELDS);
  info.Extra[0] = 0xF800, info.Extra[1] = 0x07E0, info.Extra[2] = 0x001F;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmWidth, 5);
  EXPECT_EQ(ds.dsBm.bmHeight, 3);
  // 5 pixels of 2 bytes are 10 bytes, padded to 12. Three such rows give the 36 bytes expected in
  // biSizeImage.
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
  EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biCompression, BI_BITFIELDS);
  EXPECT_EQ(ds.dsBmih.biSizeImage, 36u);
  EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
  EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
  EXPECT_EQ(ds.dsBitfields[2], 0x001Fu);
  BITMAP bm;
  EXPECT_EQ(GetObjectA(dib, sizeof bm, &bm), int(sizeof bm));
  // A null buffer asks for the size of the record. For a DIB section that is the full DIBSECTION,
  // although a buffer of only BITMAP size is accepted too, as the line before shows.
  EXPECT_EQ(GetObjectA(dib, 0, nullptr), int(sizeof ds));
  DeleteObject(dib);

  HBITMAP ddb = CreateBitmap(9, 2, 1, 1, nullptr);
  ASSERT_EQ(GetObjectA(ddb, sizeof bm, &bm), int(sizeof bm));
  // Rows of a device-dependent bitmap are padded to 2 bytes, not 4 as in a DIB: 9 pixels of 1 bit
  // need 2 bytes. Its memory is not exposed, so bmBits is null.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(bm.bmBits, nullptr);
  // The buffer has room for a DIBSECTION, but the count returned is that of the smaller record
  // that fits this bitmap.
  EXPECT_EQ(GetObjectA(ddb, sizeof ds, &ds), int(sizeof bm));  // no DIB section
  DeleteObject(ddb);

  LOGPEN pen;
  HPEN hpen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  ASSERT_EQ(GetObjectA(hpen, sizeof pen, &pen), int(sizeof pen));
  EXPECT_EQ(pen.lopnStyle, PS_DASH);
  EXPECT_EQ(pen.lopnColor, RGB(1, 2, 3));
  DeleteObject(hpen);
  LOGFONTA font;
  font.lfHeight = -13;
  std::strcpy(font.lfFaceName, "Serif");
  HFONT hfont = CreateFontIndirectA(&font);
  LOGFONTA back;
  ASSERT_EQ(GetObjectA(hfont, sizeof back, &back), int(sizeof back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_STREQ(back.lfFaceName, "Serif");
  DeleteObject(hfont);
  // For a palette GetObject gives only the number of entries, as one WORD.
  WORD entries = 0;
  ASSERT_EQ(GetObjectA(GetStockObject(DEFAULT_PALETTE), sizeof entries, &entries), 2);
  EXPECT_EQ(entries, 20);
}

TEST(GdiObjects, DibColorTableAndPalettes) {
  TCanvas canvas(2, 1, 8, {0x000000, 0xFF0000});
  RGBQUAD colors[3];
  ASSERT_EQ(GetDIBColorTable(canvas.DC, 0, 3, colors), 3u);
  // An RGBQUAD is in blue, green, red order, so the table value 0xFF0000 has its 255 in third
  // place.
  EXPECT_EQ(colors[1], (RGBQUAD{0, 0, 255, 0}));
  EXPECT_EQ(colors[2], (RGBQUAD{}));
  RGBQUAD green{0, 255, 0, 0};
  // Four entries are asked for from index 255, but only one is left in a table of 256. The count
  // is cut to 1, so the single RGBQUAD is all that gets read.
  EXPECT_EQ(SetDIBColorTable(canvas.DC, 255, 4, &green), 1u);
  EXPECT_EQ(GetDIBColorTable(canvas.DC, 256, 1, colors), 0u);
  // colours then go to the nearest entry
  EXPECT_EQ(SetPixel(canvas.DC, 0, 0, RGB(10, 200, 10)), RGB(0, 255, 0));
  EXPECT_EQ(canvas.At(0, 0), 255u);

  PALETTEENTRY system[256];
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, system), 256u);
  // The fixed system colours sit at the two ends of the palette, with unused zero entries such as
  // index 100 between them.
  EXPECT_EQ(system[7], (PALETTEENTRY{192, 192, 192, 0}));
  EXPECT_EQ(system[100], (PALETTEENTRY{}));
  EXPECT_EQ(system[249], (PALETTEENTRY{255, 0, 0, 0}));
  EXPECT_EQ(system[255], (PALETTEENTRY{255, 255, 255, 0}));
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  ReleaseDC(nullptr, screen);

  // LOGPALETTE ends in an array of one entry. More supplies the memory for the other three, so the
  // four entries can be copied in from palPalEntry onwards.
  struct {
    LOGPALETTE Header;
    PALETTEENTRY More[3];
  } log;
  log.Header.palNumEntries = 4;
  PALETTEENTRY entries[4] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {120, 0, 0, 0}, {100, 0, 0, 0}};
  std::memcpy(log.Header.palPalEntry, entries, sizeof entries);
  HPALETTE palette = CreatePalette(&log.Header);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(110, 0, 0)), 1u);  // a tie: the lowest index
  // Red 111 is 11 away from entry 1 and 9 away from entry 2. With 110 both are 10 away, and entry
  // 3 repeats entry 1, so that case also settles which of equal entries wins.
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(111, 0, 0)), 2u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(20, 0, 0)), 0u);
  PALETTEENTRY blue{0, 0, 255, 0};
  EXPECT_EQ(SetPaletteEntries(palette, 3, 1, &blue), 1u);
  PALETTEENTRY read[4];
  // Nine entries are asked for from index 2 of a palette of four, so two are copied and read[1] is
  // entry 3, the one just set to blue.
  EXPECT_EQ(GetPaletteEntries(palette, 2, 9, read), 2u);
  EXPECT_EQ(read[1], blue);
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
  // PALETTEINDEX goes through the DC's palette
  TCanvas rgb(1, 1);
  HPALETTE old = SelectPalette(rgb.DC, palette, FALSE);
  EXPECT_EQ(old, reinterpret_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)));
  SetPixel(rgb.DC, 0, 0, PALETTEINDEX(3));
  EXPECT_EQ(rgb.At(0, 0), 0x0000FFu);
  // A palette is held by the DC it is selected into, so it can only be deleted after SelectPalette
  // has put the old one back.
  EXPECT_FALSE(DeleteObject(palette));
  SelectPalette(rgb.DC, old, FALSE);
  EXPECT_TRUE(DeleteObject(palette));
}

// ---------------------------------------------------------------------------
// DIBs into devices.

struct TDibCase {
  const char* Name;
  int Bits;
  DWORD Compression;
  // For BI_BITFIELDS the three masks take the place of the colours. Left empty, 16-bit and 24-bit
  // rows are read with their standard layout.
  std::vector<DWORD> Table;   // colours, or the three masks for bit fields
  std::vector<std::uint8_t> Rows;  // two rows of 2 pixels, padded to 4 bytes, in memory order
};

// Every source holds, top row first: red, green / blue, white. Bottom-up
// sources store the lower row first.
TEST(GdiDibs, StretchDIBitsFromEveryFormatIntoTrueColor) {
  // Rows are given bottom row first. In the 4-bit case 0x23 is indexes 2 and 3, blue and white,
  // and 0x01 is red and green. In 5-5-5 the bytes 00 7C make 0x7C00, the five red bits. In 24 bits
  // each pixel is stored as blue, green, red.
  const std::vector<TDibCase> cases = {
      {"1-bit", 1, BI_RGB, {0x0000FF, 0xFF0000}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}},
      {"4-bit", 4, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0x23, 0, 0, 0, 0x01, 0, 0, 0}},
      {"8-bit", 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {2, 3, 0, 0, 0, 1, 0, 0}},
      {"16-bit 5-5-5", 16, BI_RGB, {}, {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}},
      {"16-bit 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}},
      {"24-bit", 24, BI_RGB, {}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}},
      {"32-bit 8-8-8", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF},
       {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}},
  };
  // 1-bit: two colours only, so its second row holds blue, red for the check below
  for (const TDibCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Rows holds exactly two rows, so half its size is the padded length of one.
    int stride = int(c.Rows.size()) / 2;
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
      TInfo info = InfoOf(2, topDown ? -2 : 2, c.Bits, c.Compression);
      SetColors(info, c.Table);
      std::vector<std::uint8_t> rows = c.Rows;
      if (topDown) {
        // Swapping the two rows turns the bottom-up data into the top-down form of the same
        // picture, so both passes expect the same pixels.
        std::swap_ranges(rows.begin(), rows.begin() + stride, rows.begin() + stride);
      }
      // The canvas is larger than the 2x2 target and filled with a colour no source contains, so a
      // pixel written outside the target shows up in the last three checks.
      TCanvas canvas(4, 3, 32, {}, 0x123456);
      ASSERT_EQ(StretchDIBits(canvas.DC, 1, 1, 2, 2, 0, 0, 2, 2, rows.data(), info.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
      if (c.Bits == 1) {
        // Here 0x40 holds indexes 0 and 1, blue and red, in the lower row, and 0x80 holds 1 and 0,
        // red and blue, in the upper one.
        EXPECT_EQ(canvas.At(1, 1), 0xFF0000u);
        EXPECT_EQ(canvas.At(2, 1), 0x0000FFu);
        EXPECT_EQ(canvas.At(1, 2), 0x0000FFu);
        EXPECT_EQ(canvas.At(2, 2), 0xFF0000u);
      } else {
        EXPECT_EQ(canvas.At(1, 1), 0xFF0000u);
        EXPECT_EQ(canvas.At(2, 1), 0x00FF00u);
        EXPECT_EQ(canvas.At(1, 2), 0x0000FFu);
        EXPECT_EQ(canvas.At(2, 2), 0xFFFFFFu);
      }
      EXPECT_EQ(canvas.At(0, 0), 0x123456u);
      EXPECT_EQ(canvas.At(3, 2), 0x123456u);
      EXPECT_EQ(canvas.At(1, 0), 0x123456u);
    }
  }
}

TEST(GdiDibs, ChannelsWidenAndNarrowExactly) {
  // 5-5-5 (1, 16, 31) widens with its top bits repeated: 8, 132, 255
  std::uint16_t pixel = std::uint16_t((1 << 10) | (16 << 5) | 31);
  // Without masks a 16-bit image is read as 5-5-5. The single 2-byte pixel is not padded to a
  // 4-byte row, which is enough as only one pixel is drawn.
  TInfo info = InfoOf(1, 1, 16);
  TCanvas canvas(1, 1);
  StretchDIBits(canvas.DC, 0, 0, 1, 1, 0, 0, 1, 1, &pixel, info.Get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(canvas.At(0, 0), 0x0884FFu);
  // and into a 5-6-5 DIB section the top bits are kept
  TInfo dest = InfoOf(1, 1, 16, BI_BITFIELDS);
  dest.Extra[0] = 0xF800, dest.Extra[1] = 0x07E0, dest.Extra[2] = 0x001F;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(dc, dest.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, b);
  SetPixel(dc, 0, 0, RGB(0x88, 0x44, 0x0F));
  // Red 0x88 >> 3 is 0x11, green keeps six bits, so 0x44 >> 2 is 0x11, and blue 0x0F >> 3 is 1.
  // The low bits are cut off, not rounded: 0x0F would otherwise become 2.
  EXPECT_EQ(*static_cast<std::uint16_t*>(bits), std::uint16_t((0x11 << 11) | (0x11 << 5) | 0x01));
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
}

TEST(GdiDibs, PaletteDestinationsTakeTheNearestEntry) {
  // 24-bit source into an 8-bit destination of four entries
  TCanvas canvas(3, 1, 8, {0x000000, 0x808080, 0xFF0000, 0x808080});
  // Three pixels in blue, green, red order, padded from 9 to 12 bytes. Grey 0x70 is 0x10 per
  // channel away from entry 1 but 0x70 away from black, and the second pixel is nearly pure red,
  // so it goes to entry 2.
  std::uint8_t row[12] = {0x70, 0x70, 0x70, 0x10, 0x10, 0xF0, 0x80, 0x80, 0x80, 0, 0, 0};
  TInfo info = InfoOf(3, 1, 24);
  StretchDIBits(canvas.DC, 0, 0, 3, 1, 0, 0, 3, 1, row, info.Get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(canvas.At(0, 0), 1u);
  EXPECT_EQ(canvas.At(1, 0), 2u);
  EXPECT_EQ(canvas.At(2, 0), 1u);  // 1 and 3 are the same colour: the lower index
  // palette to palette with other tables goes through the colours
  TInfo eight = InfoOf(2, 1, 8);
  SetColors(eight, {0xFF0000, 0x000000});
  std::uint8_t indexes[4] = {0, 1, 0, 0};
  // Source index 0 is red, which the canvas has at index 2, and source index 1 is black, which it
  // has at 0. Copying the indexes unchanged would give 0 and 1 instead.
  StretchDIBits(canvas.DC, 0, 0, 2, 1, 0, 0, 2, 1, indexes, eight.Get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(canvas.At(0, 0), 2u);
  EXPECT_EQ(canvas.At(1, 0), 0u);
}

TEST(GdiDibs, StretchingMirroringAndSourceRectangles) {
  // a 4x2 bottom-up 8-bit image; source rows are counted from the bottom
  TInfo info = InfoOf(4, 2, 8);
  // Each colour equals its own index, so the value of a 32-bit canvas pixel tells directly which
  // source pixel it came from.
  SetColors(info, {0x000000, 0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007});
  std::uint8_t rows[8] = {4, 5, 6, 7, 0, 1, 2, 3};  // bottom row 4 5 6 7, top row 0 1 2 3
  TCanvas canvas(8, 2);
  // Source y 0 is the bottom row, 4 5 6 7. Stretched from four to eight pixels, each of them
  // covers two columns.
  StretchDIBits(canvas.DC, 0, 0, 8, 1, 0, 0, 4, 1, rows, info.Get(), DIB_RGB_COLORS, SRCCOPY);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(canvas.At(x, 0), DWORD(4 + x / 2));
  // A target x of 3 with width -4 covers columns 3 down to 0. Source x 1 and y 1 with width 2 are
  // the pixels 1 and 2 of the top row, so 1 lands in columns 3 and 2 and 2 in columns 1 and 0.
  StretchDIBits(canvas.DC, 3, 1, -4, 1, 1, 1, 2, 1, rows, info.Get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(canvas.Row(1, 2), "##......");
  EXPECT_EQ(canvas.Row(1, 1), "..##....");  // mirrored: 2 2 1 1 in columns 0-3
  EXPECT_EQ(canvas.At(0, 1), 2u);
  EXPECT_EQ(canvas.At(3, 1), 1u);
}

TEST(GdiDibs, SetDIBitsToDeviceBands) {
  // a 2x4 bottom-up image of which rows 1 and 2 (from the bottom) are handed in
  TInfo info = InfoOf(2, 4, 8);
  SetColors(info, {0, 1, 2, 3});
  std::uint8_t band[8] = {1, 1, 0, 0, 2, 2, 0, 0};  // row 1, then row 2
  TCanvas canvas(2, 4, 32, {}, 9);
  // The header describes the full height of 4, while the last two numbers say that the data begins
  // at row 1 and holds 2 rows. The result counts the rows handed in, and the rows the band does
  // not cover keep their 9.
  EXPECT_EQ(SetDIBitsToDevice(canvas.DC, 0, 0, 2, 4, 0, 0, 1, 2, band, info.Get(), DIB_RGB_COLORS), 2);
  // the image's top row is at y 0: row 2 lands at y 1 and row 1 at y 2
  EXPECT_EQ(canvas.At(0, 0), 9u);
  EXPECT_EQ(canvas.At(0, 1), 2u);
  EXPECT_EQ(canvas.At(1, 2), 1u);
  EXPECT_EQ(canvas.At(1, 3), 9u);
}

// The canvas as one digit a pixel (its value), rows top first apart by
// spaces, '-' where it still holds `untouched`.
std::string Digits(const TCanvas& canvas, DWORD untouched) {
  std::string got;
  for (int y = 0; y < canvas.Height; ++y) {
    if (y) got += ' ';
    for (int x = 0; x < canvas.Width; ++x) {
      DWORD v = canvas.At(x, y);
      // Works for values 0 to 9 only, which is why the tests using it give their images colours
      // equal to small indexes. The check for `untouched` comes first, so that value must not be
      // one the image can draw.
      got += v == untouched ? '-' : char('0' + v);
    }
  }
  return got;
}

// RLE images 4 pixels wide and 3 high.
struct TRleCase {
  const char* Name;
  DWORD Compression;
  std::vector<std::uint8_t> Data;
  const char* Expected;  // top row first, one digit a pixel, '-' for untouched
};

TEST(GdiDibs, RunLengthImages) {
  // The data starts at the bottom row. In the first case 2,1 2,2 gives 1122, 0,0 ends the row, 4,3
  // gives 3333, and 0,1 ends the image. In the delta case one pixel is set, then 0,2,2,1 moves two
  // right and one up, so the next pixel lands in column 3 of the middle row. Absolute runs are
  // padded to an even number of bytes, hence the 0 after 5, 6, 7.
  const std::vector<TRleCase> cases = {
      {"runs and end of line", BI_RLE8, {2, 1, 2, 2, 0, 0, 4, 3, 0, 0, 1, 4, 0, 1}, "4--- 3333 1122"},
      {"absolute run", BI_RLE8, {0, 3, 5, 6, 7, 0, 1, 1, 0, 1}, "---- ---- 5671"},
      {"delta", BI_RLE8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, "---- ---2 1---"},
      {"end of image early", BI_RLE8, {4, 1, 0, 1, 4, 2}, "---- ---- 1111"},
      {"run past the width is cut", BI_RLE8, {9, 3, 0, 0, 1, 4, 0, 1}, "---- 4--- 3333"},
      {"delta past the top stops", BI_RLE8, {1, 1, 0, 2, 0, 9, 1, 2}, "---- ---- 1---"},
      {"absolute run past the data stops", BI_RLE8, {1, 5, 0, 8, 1, 2}, "---- ---- 5---"},
      {"data without end", BI_RLE8, {2, 7, 1}, "---- ---- 77--"},
      {"rle4 runs alternate", BI_RLE4, {3, 0x12, 0, 0, 4, 0x33, 0, 1}, "---- 3333 121-"},
      {"rle4 absolute", BI_RLE4, {0, 3, 0x45, 0x60, 0, 2, 0, 1, 1, 0x70, 0, 1}, "---- ---7 456-"},
  };
  for (const TRleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInfo info = InfoOf(4, 3, c.Compression == BI_RLE8 ? 8 : 4, c.Compression);
    // The calls are given no other length for the data, so this field is what lets decoding stop
    // in the cases without an end marker or with a run that claims more than is there.
    info.Header.biSizeImage = DWORD(c.Data.size());
    std::vector<DWORD> gray;
    // Entry i has the value i, so a drawn pixel shows the index that was decoded and Digits can
    // print it.
    for (DWORD i = 0; i < 16; ++i) gray.push_back(i);
    SetColors(info, gray);
    // the data is copied so that a read past it would show under the sanitizer
    std::vector<std::uint8_t> data = c.Data;
    for (bool stretch : {true, false}) {
      SCOPED_TRACE(stretch ? "StretchDIBits" : "SetDIBitsToDevice");
      TCanvas canvas(4, 3, 32, {}, 0xABCDEF);
      if (stretch) {
        // The result is 3 even where the data ends early: it counts the rows of the image, not
        // those the data set.
        EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 4, 3, 0, 0, 4, 3, data.data(), info.Get(), DIB_RGB_COLORS, SRCCOPY), 3);
      } else {
        EXPECT_EQ(SetDIBitsToDevice(canvas.DC, 0, 0, 4, 3, 0, 0, 0, 3, data.data(), info.Get(), DIB_RGB_COLORS), 3);
      }
      EXPECT_EQ(Digits(canvas, 0xABCDEF), c.Expected);
    }
  }
}

// An RLE image is expanded in its own bit count with a 1-bit mask of the
// pixels set: an 8192x8192 RLE4 image takes 40 MiB, where a byte and a flag
// a pixel took 128 MiB. The data moves to the top rows and sets a few.
TEST(GdiDibs, RunLengthImagesExpandIntoSmallBuffers) {
  const int size = 8192;
  std::vector<std::uint8_t> data;
  // Each 0,2,0,255 moves up 255 rows without setting a pixel, and 32 of them make 8160.
  for (int i = 0; i < 32; ++i) data.insert(data.end(), {0, 2, 0, 255});  // up 8160 rows
  // Another 30 rows lead to row 8190, where the run of four gives 1212. The end of line goes to
  // row 8191, the top one, a delta of one column skips its first pixel and two 3s follow, which
  // gives -33-.
  data.insert(data.end(), {0, 2, 0, 30, 4, 0x12, 0, 0, 0, 2, 1, 0, 2, 0x33, 0, 1});
  TInfo info = InfoOf(size, size, 4, BI_RLE4);
  info.Header.biSizeImage = DWORD(data.size());
  SetColors(info, {0, 1, 2, 3});
  TCanvas canvas(4, 2, 32, {}, 0xABCDEF);
  // Data and canvas are made outside the measured call, so what counts here is the memory the
  // transfer itself takes.
  const std::int64_t rise = PeakRiseMiB([&] {
    // the top two rows: bottom-up source rows count from the bottom
    EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 4, 2, 0, size - 2, 4, 2, data.data(), info.Get(), DIB_RGB_COLORS,
                            SRCCOPY),
              2);
  });
  // Between the 40 MiB of the packed form and the 128 MiB of a byte and a flag a pixel, so going
  // back to the latter would fail.
  EXPECT_LT(rise, 64);
  EXPECT_EQ(Digits(canvas, 0xABCDEF), "-33- 1212");
}

// Only the pixels a transfer samples are expanded: a 4-bit image of
// 2,752,525 x 84 pixels in 336 bytes (115 MiB of rows, inside the codec's
// limit) drawn whole into 24 x 16 pixels, or in parts, takes little memory
// and still shows what the data sets: 1, 2, 1, 2 at the start of each row.
TEST(GdiDibs, RunLengthImagesExpandOnlyWhatTheTargetShows) {
  const int width = 2752525, height = 84;
  std::vector<std::uint8_t> data;
  // A run of four pixels alternating 1 and 2, then the end of the line, or the end of the image
  // after the last row. That is 4 bytes a row and 336 for all 84.
  for (int row = 0; row < height; ++row) data.insert(data.end(), {4, 0x12, 0, std::uint8_t(row + 1 < height ? 0 : 1)});
  TInfo info = InfoOf(width, height, 4, BI_RLE4);
  info.Header.biSizeImage = DWORD(data.size());
  SetColors(info, {0, 1, 2, 3});
  struct {
    const char* Name;
    bool Stretch;
    int W, H, SX, SW;
    const char* Expected;
  } cases[] = {
      {"the whole image", true, 24, 16, 0, width, ""},
      {"its first columns, stretched", true, 8, 2, 0, 4, "11221122 11221122"},
      {"its first columns, mirrored", true, 4, 2, 3, -4, "2121 2121"},
      {"its first columns, to the device", false, 4, 2, 0, 4, "1212 1212"},
  };
  // Drawn whole, each target column stands for about 114,688 source pixels and only the first four
  // of a row are set. So just the first column meets one of them, a 1, and the other 23 stay
  // untouched.
  std::string whole = std::string(24, '-') + " ";
  whole[0] = '1';
  std::string wholeRows;
  for (int y = 0; y < 16; ++y) wholeRows += whole;
  wholeRows.pop_back();
  // The table keeps a pointer into wholeRows, so the string must not change or go away until the
  // loop is done.
  cases[0].Expected = wholeRows.c_str();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCanvas canvas(c.W, c.H, 32, {}, 0xABCDEF);
    const std::int64_t rise = PeakRiseMiB([&] {
      if (c.Stretch) {
        // The mirrored case starts at source column 3 with width -4 and so reads 1212 backwards,
        // as 2121. The return value is the 84 source rows, however few rows the target has.
        EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, c.W, c.H, c.SX, 0, c.SW, height, data.data(), info.Get(),
                                DIB_RGB_COLORS, SRCCOPY),
                  height);
      } else {
        EXPECT_EQ(SetDIBitsToDevice(canvas.DC, 0, 0, DWORD(c.W), DWORD(c.H), c.SX, 0, 0, UINT(height), data.data(),
                                    info.Get(), DIB_RGB_COLORS),
                  height);
      }
    });
    EXPECT_LT(rise, 16);
    EXPECT_EQ(Digits(canvas, 0xABCDEF), c.Expected);
  }
}

// Headers no transfer takes, refused before any memory is taken: the first
// made StretchDIBits expand 4 GiB.
TEST(GdiDibs, HostileHeadersAreRefusedBeforeMemoryIsTaken) {
  // Each case fails for its own reason. The lowest 32-bit height has no positive counterpart to
  // negate it to, and a row of 2^30 pixels of 4 bytes is 2^32 bytes, one more than 32 bits can
  // hold. The section error differs for that row: it counts as lack of memory, not as a bad
  // parameter.
  struct {
    const char* Name;
    TInfo Info;
    DWORD SectionError;  // CreateDIBSection's last error
  } cases[] = {
      {"a 65535x65535 RLE8 image in a few bytes", InfoOf(65535, 65535, 8, BI_RLE8), ERROR_INVALID_PARAMETER},
      {"the most negative height", InfoOf(2, INT32_MIN, 8), ERROR_INVALID_PARAMETER},
      {"a row past 32 bits", InfoOf(1 << 30, 1, 32), ERROR_NOT_ENOUGH_MEMORY},
      {"an unknown header size", InfoOf(2, 2, 8), ERROR_INVALID_PARAMETER},
  };
  // Six bytes is also how much of the bits array is filled: a run of 255 pixels, an end of line
  // and an end of image.
  cases[0].Info.Header.biSizeImage = 6;
  // No bitmap header has a size of 44 bytes, although the fields behind it are otherwise valid.
  cases[3].Info.Header.biSize = 44;
  std::uint8_t bits[64] = {255, 1, 0, 0, 0, 1};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCanvas canvas(4, 3, 32, {}, 0xABCDEF);
    const std::int64_t rise = PeakRiseMiB([&] {
      EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 4, 3, 0, 0, 4, 3, bits, c.Info.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
      EXPECT_EQ(SetDIBitsToDevice(canvas.DC, 0, 0, 4, 3, 0, 0, 0, 3, bits, c.Info.Get(), DIB_RGB_COLORS), 0);
      SetLastError(0);
      // Starts as a non-null pointer, so the null checked afterwards must have been written by the
      // failing call.
      void* memory = &canvas;
      EXPECT_EQ(CreateDIBSection(canvas.DC, c.Info.Get(), DIB_RGB_COLORS, &memory, nullptr, 0), nullptr);
      EXPECT_EQ(memory, nullptr);
      EXPECT_EQ(GetLastError(), c.SectionError);
    });
    EXPECT_LT(rise, 16);
    EXPECT_EQ(Digits(canvas, 0xABCDEF), "---- ---- ----");
  }
}

// Colour tables of palette indexes, core headers, and tables longer than
// the bit count uses, which are not read past their used entries.
TEST(GdiDibs, ColorTablesOfEveryForm) {
  struct {
    LOGPALETTE Header;
    PALETTEENTRY More[2];
  } log;
  log.Header.palNumEntries = 3;
  const PALETTEENTRY entries[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
  std::memcpy(log.Header.palPalEntry, entries, sizeof entries);
  HPALETTE palette = CreatePalette(&log.Header);
  TCanvas canvas(2, 1);
  HPALETTE old = SelectPalette(canvas.DC, palette, FALSE);
  // DIB_PAL_COLORS: 16-bit indexes into the DC's palette
  TInfo indexes = InfoOf(2, 1, 8);
  // The table has only two WORD entries, and this count says so. Colour 0 stands for palette entry
  // 2, blue, and colour 1 for entry 1, green, so the row 1, 0 is drawn as green and blue.
  indexes.Header.biClrUsed = 2;
  const WORD table[2] = {2, 1};
  std::memcpy(indexes.Extra, table, sizeof table);
  const std::uint8_t row[4] = {1, 0, 0, 0};
  EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 2, 1, 0, 0, 2, 1, row, indexes.Get(), DIB_PAL_COLORS, SRCCOPY), 1);
  EXPECT_EQ(canvas.At(0, 0), 0x00FF00u);
  EXPECT_EQ(canvas.At(1, 0), 0x0000FFu);
  void* memory = nullptr;
  HBITMAP section = CreateDIBSection(canvas.DC, indexes.Get(), DIB_PAL_COLORS, &memory, nullptr, 0);
  ASSERT_NE(section, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldSection = SelectObject(dc, section);
  RGBQUAD colors[3];
  // This DC does not have the palette selected, yet the table reads as real colours: the indexes
  // were resolved through the canvas's palette when the section was created.
  ASSERT_EQ(GetDIBColorTable(dc, 0, 3, colors), 3u);
  EXPECT_EQ(colors[0], (RGBQUAD{255, 0, 0, 0}));
  EXPECT_EQ(colors[1], (RGBQUAD{0, 255, 0, 0}));
  EXPECT_EQ(colors[2], (RGBQUAD{})) << "entries not given are black";
  SelectObject(dc, oldSection);
  DeleteDC(dc);
  DeleteObject(section);
  // The palette has to leave the DC before the next line can delete it.
  SelectPalette(canvas.DC, old, FALSE);
  DeleteObject(palette);

  // A core header: 3-byte entries.
  const std::vector<std::uint8_t> core = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0, 0, 0, 255, 255, 0, 0};
  // The core header is 12 bytes, with 2-byte width and height, and is followed by red and blue as
  // blue, green, red triples. 0x40 holds the bits 0 and 1, so the pixels are red, then blue.
  const std::uint8_t bilevel[4] = {0x40, 0, 0, 0};
  EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 2, 1, 0, 0, 2, 1, bilevel, reinterpret_cast<const BITMAPINFO*>(core.data()),
                          DIB_RGB_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(1, 0), 0x0000FFu);

  // 300 colours said for 1 bit, two there: the memory ends after them, so
  // reading a third would show under the sanitizer.
  std::vector<std::uint8_t> exact(sizeof(BITMAPINFOHEADER) + 8);
  BITMAPINFOHEADER header = InfoOf(2, 1, 1).Header;
  // One bit can only select two colours, so the count has to be limited to 2 however large the
  // field is.
  header.biClrUsed = 300;
  std::memcpy(exact.data(), &header, sizeof header);
  const DWORD two[2] = {0x00FF00, 0xFFFFFF};
  std::memcpy(exact.data() + sizeof header, two, sizeof two);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(exact.data());
  EXPECT_EQ(StretchDIBits(canvas.DC, 0, 0, 2, 1, 0, 0, 2, 1, bilevel, info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(canvas.At(0, 0), 0x00FF00u);
  EXPECT_EQ(canvas.At(1, 0), 0xFFFFFFu);
  section = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &memory, nullptr, 0);
  EXPECT_NE(section, nullptr);
  DeleteObject(section);
}

// ---------------------------------------------------------------------------
// Blits between device contexts.

TEST(GdiBlits, RasterOperationsOnPixelValues) {
  // The top byte of each value is zero. M cuts the complements in the table to 24 bits, because
  // the operations are expected to leave that byte zero as well. For SRCINVERT the result is
  // 0xAA55FF ^ 0x336699, which is 0x993366.
  const DWORD P = 0x00F0CC0F, S = 0x00AA55FF, D = 0x00336699, M = 0x00FFFFFF;
  struct {
    const char* Name;
    DWORD Rop;
    DWORD Expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCAND", SRCAND, S & D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCERASE", SRCERASE, S & ~D & M},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S & M},
      {"NOTSRCERASE", NOTSRCERASE, ~(S | D) & M},
      {"MERGECOPY", MERGECOPY, P & S},
      {"MERGEPAINT", MERGEPAINT, (~S | D) & M},
      {"PATCOPY", PATCOPY, P},
      {"PATPAINT", PATPAINT, (P | ~S | D) & M},
      {"PATINVERT", PATINVERT, P ^ D},
      {"DSTINVERT", DSTINVERT, ~D & M},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, M},
  };
  TCanvas source(1, 1, 32, {}, S);
  // The same colour as P: RGB takes red first and GDI stores it as the pixel 0xF0CC0F.
  HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xCC, 0x0F));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Two pixels wide while only one is blitted, so the second shows that the operation stays
    // inside its width.
    TCanvas dest(2, 1, 32, {}, D);
    HGDIOBJ old = SelectObject(dest.DC, brush);
    ASSERT_TRUE(BitBlt(dest.DC, 0, 0, 1, 1, source.DC, 0, 0, c.Rop));
    EXPECT_EQ(dest.At(0, 0), c.Expected);
    EXPECT_EQ(dest.At(1, 0), D);
    SelectObject(dest.DC, old);
  }
  // on a palette destination the operation works on indexes
  TCanvas indexes(1, 1, 8, {}, 0x0F);
  TCanvas indexSource(1, 1, 8, {}, 0x3C);
  // 0x0F ^ 0x3C is 0x33, and inverting that gives 0xCC. Neither canvas was given colours, so going
  // through the colour table could not produce these values. DSTINVERT uses no source, which is
  // why a null source DC is accepted.
  BitBlt(indexes.DC, 0, 0, 1, 1, indexSource.DC, 0, 0, SRCINVERT);
  EXPECT_EQ(indexes.At(0, 0), 0x33u);
  BitBlt(indexes.DC, 0, 0, 1, 1, nullptr, 0, 0, DSTINVERT);
  EXPECT_EQ(indexes.At(0, 0), 0xCCu);
  DeleteObject(brush);
}

TEST(GdiBlits, MonochromeConversions) {
  HDC mono = CreateCompatibleDC(nullptr);
  // Rows handed to CreateBitmap are padded to 2 bytes, hence the 16-bit value. Its low byte comes
  // first in memory, and there the highest bit is pixel 0.
  std::uint16_t row = 0x40;  // pixels 0 1 (bits in the first byte)
  HBITMAP bitmap = CreateBitmap(2, 1, 1, 1, &row);
  HGDIOBJ old = SelectObject(mono, bitmap);
  TCanvas colour(2, 1);
  // The colour DC carries the settings for both directions: its text and background colours are
  // used when it is the target, and its background colour when it is the source.
  SetTextColor(colour.DC, RGB(255, 0, 0));
  SetBkColor(colour.DC, RGB(0, 0, 255));
  BitBlt(colour.DC, 0, 0, 2, 1, mono, 0, 0, SRCCOPY);
  EXPECT_EQ(colour.At(0, 0), 0xFF0000u);  // 0 bits: the text colour
  EXPECT_EQ(colour.At(1, 0), 0x0000FFu);  // 1 bits: the background colour
  // colour into monochrome: the source's background colour is white
  colour.Put(0, 0, 0x010203);
  colour.Put(1, 0, 0xFFFFFF);
  // The background becomes the colour of pixel 0, so that pixel turns white. Pixel 1 is white in
  // the source but differs from the background, so it turns black: the match decides, not the
  // brightness.
  SetBkColor(colour.DC, RGB(1, 2, 3));
  BitBlt(mono, 0, 0, 2, 1, colour.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mono, 1, 0), RGB(0, 0, 0));
  SelectObject(mono, old);
  DeleteObject(bitmap);
  DeleteDC(mono);
}

TEST(GdiBlits, StretchBltMirrorsAndOverlaps) {
  TCanvas c(4, 2);
  for (int x = 0; x < 4; ++x) c.Put(x, 0, DWORD(x + 1));
  // a negative width: the origin is the last pixel
  StretchBlt(c.DC, 3, 1, -4, 1, c.DC, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(c.At(0, 1), 4u);
  EXPECT_EQ(c.At(3, 1), 1u);
  // overlapping move within one bitmap
  BitBlt(c.DC, 1, 0, 3, 1, c.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(c.At(1, 0), 1u);
  EXPECT_EQ(c.At(2, 0), 2u);
  EXPECT_EQ(c.At(3, 0), 3u);
  // clipping: nothing outside the clip rectangle changes
  IntersectClipRect(c.DC, 0, 0, 2, 2);
  PatBlt(c.DC, 0, 0, 4, 2, BLACKNESS);
  EXPECT_EQ(c.At(1, 1), 0u);
  EXPECT_EQ(c.At(2, 1), 2u);
  RECT box;
  EXPECT_EQ(GetClipBox(c.DC, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{0, 0, 2, 2}));
}

// ---------------------------------------------------------------------------
// Drawing.

TEST(GdiDrawing, RectangleWithADottedPen) {
  TCanvas c(10, 3, 32, {}, 0xFFFFFF);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(c.DC, pen);
  // Without a fill the inside keeps the paper, so Row shows the outline alone.
  HGDIOBJ oldBrush = SelectObject(c.DC, GetStockObject(NULL_BRUSH));
  SetBkMode(c.DC, TRANSPARENT);
  Rectangle(c.DC, 0, 0, 10, 3);
  // 3 on, 3 off, clockwise from the top left
  EXPECT_EQ(c.Row(0, 0), "###...###.");
  EXPECT_EQ(c.Row(1, 0), "..........");
  EXPECT_EQ(c.Row(2, 0), "###...###.");
  // opaque gaps take the background colour
  SetBkMode(c.DC, OPAQUE);
  SetBkColor(c.DC, RGB(0, 0, 255));
  Rectangle(c.DC, 0, 0, 10, 3);
  EXPECT_EQ(c.Row(0, 0xFF), "...###...#");
  SelectObject(c.DC, oldPen);
  SelectObject(c.DC, oldBrush);
  DeleteObject(pen);
}

TEST(GdiDrawing, RectangleEdgesAndFill) {
  TCanvas c(6, 5, 32, {}, 0xFFFFFF);
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ old = SelectObject(c.DC, brush);
  // Right and bottom edges are exclusive: the shape covers columns 1 to 4 and rows 1 to 3, with
  // the default black pen on its border and the brush inside.
  Rectangle(c.DC, 1, 1, 5, 4);
  EXPECT_EQ(c.Row(0, 0), "......");
  EXPECT_EQ(c.Row(1, 0), ".####.");
  EXPECT_EQ(c.Row(2, 0), ".#..#.");
  EXPECT_EQ(c.Row(2, 0x00FF00), "..##..");
  EXPECT_EQ(c.Row(3, 0), ".####.");
  EXPECT_EQ(c.Row(4, 0), "......");
  SelectObject(c.DC, GetStockObject(NULL_PEN));
  Rectangle(c.DC, 0, 0, 6, 5);  // without a pen one pixel less each way
  EXPECT_EQ(c.Row(3, 0x00FF00), "#####.");
  EXPECT_EQ(c.Row(4, 0x00FF00), "......");
  RECT r{1, 1, 3, 3};
  // FillRect uses the brush it is given, not the selected green one, and leaves out the right and
  // bottom edges as Rectangle does.
  FillRect(c.DC, &r, static_cast<HBRUSH>(static_cast<void*>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(c.Row(1, 0), ".##...");
  EXPECT_EQ(c.Row(3, 0), "......");
  SelectObject(c.DC, old);
  DeleteObject(brush);
}

TEST(GdiDrawing, LinesLeaveOutTheirEndPoint) {
  TCanvas c(6, 4, 32, {}, 0xFFFFFF);
  MoveToEx(c.DC, 0, 0, nullptr);
  LineTo(c.DC, 5, 0);
  EXPECT_EQ(c.Row(0, 0), "#####.");
  MoveToEx(c.DC, 0, 1, nullptr);
  // The line passes (0, 1), (1, 2) and (2, 3). Its end point (3, 4) lies below the canvas and
  // would not be drawn in either case.
  LineTo(c.DC, 3, 4);
  EXPECT_EQ(c.Row(1, 0), "#.....");
  EXPECT_EQ(c.Row(2, 0), ".#....");
  EXPECT_EQ(c.Row(3, 0), "..#...");
  SetROP2(c.DC, R2_XORPEN);
  SelectObject(c.DC, GetStockObject(WHITE_PEN));
  MoveToEx(c.DC, 0, 0, nullptr);
  LineTo(c.DC, 2, 0);  // white xor black is white again, white xor white black
  EXPECT_EQ(c.Row(0, 0), "..###.");
  SetROP2(c.DC, R2_NOT);
  // R2_NOT shows a pixel drawn twice, as the second time undoes the first. The corner (5, 3) ends
  // one segment and starts the next, and it must come out black, so it is drawn exactly once.
  POINT line[3] = {{5, 0}, {5, 3}, {3, 3}};
  Polyline(c.DC, line, 3);
  EXPECT_EQ(c.Row(0, 0), "..####");
  EXPECT_EQ(c.Row(3, 0), "..#.##");  // (3, 3) is the last point: left out
}

TEST(GdiDrawing, EllipseStaysInItsBox) {
  TCanvas c(14, 10, 32, {}, 0xFFFFFF);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(c.DC, brush);
  // The outline comes from the DC's default black pen and the fill from the red brush, so the
  // checks below can tell border from inside.
  Ellipse(c.DC, 2, 2, 12, 8);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 14; ++x) {
      bool inBox = x >= 2 && x < 12 && y >= 2 && y < 8;
      if (!inBox) {
        EXPECT_EQ(c.At(x, y), 0xFFFFFFu) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(c.At(2, 4), 0u);   // the outline touches every side
  EXPECT_EQ(c.At(11, 5), 0u);
  EXPECT_EQ(c.At(6, 2), 0u);
  EXPECT_EQ(c.At(7, 7), 0u);
  EXPECT_EQ(c.At(7, 5), 0xFF0000u);
  EXPECT_EQ(c.At(2, 2), 0xFFFFFFu);  // corners stay out
  SelectObject(c.DC, old);
  DeleteObject(brush);
}

TEST(GdiDrawing, PolygonFillsPixelCentresInside) {
  TCanvas c(10, 10, 32, {}, 0xFFFFFF);
  SelectObject(c.DC, GetStockObject(NULL_PEN));
  SelectObject(c.DC, GetStockObject(BLACK_BRUSH));
  POINT triangle[3] = {{0, 0}, {8, 0}, {0, 8}};
  Polygon(c.DC, triangle, 3);
  int filled = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) filled += c.At(x, y) == 0;
  }
  // A pixel is filled when its centre is inside: x + 0.5 + y + 0.5 < 8, or x + y < 7. Row y then
  // has 7 - y pixels, and 7 + 6 + ... + 1 is 28. Centres exactly on the slanted edge, where x + y
  // is 7, stay out.
  EXPECT_EQ(filled, 28);
  EXPECT_EQ(c.Row(0, 0), "#######...");
  EXPECT_EQ(c.Row(6, 0), "#.........");
  SelectObject(c.DC, GetStockObject(BLACK_PEN));
  SelectObject(c.DC, GetStockObject(WHITE_BRUSH));
}

TEST(GdiDrawing, StateSavesAndOrigins) {
  TCanvas c(4, 4, 32, {}, 0xFFFFFF);
  SetTextColor(c.DC, RGB(1, 1, 1));
  int level = SaveDC(c.DC);
  SetTextColor(c.DC, RGB(2, 2, 2));
  SetViewportOrgEx(c.DC, 2, 1, nullptr);
  SetPixel(c.DC, 0, 0, RGB(0, 0, 0));
  EXPECT_EQ(c.At(2, 1), 0u);
  SaveDC(c.DC);
  // Goes back to the first save and drops the second one with it. The used level is gone as well,
  // so the next RestoreDC has nothing to return to.
  ASSERT_TRUE(RestoreDC(c.DC, level));
  EXPECT_EQ(GetTextColor(c.DC), RGB(1, 1, 1));
  EXPECT_FALSE(RestoreDC(c.DC, 1));  // no level left
  // The viewport origin is part of the saved state: the same call that reached (2, 1) before now
  // reaches (0, 0).
  SetPixel(c.DC, 0, 0, RGB(0, 0, 0));
  EXPECT_EQ(c.At(0, 0), 0u);
  EXPECT_EQ(GetPixel(c.DC, 4, 0), CLR_INVALID);
}

TEST(GdiText, OpaqueTextFillsItsCell) {
  TCanvas c(60, 30, 32, {}, 0xFFFFFF);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(c.DC, "Hi", 2, &size));
  // Without a font the text has no width, and the checks below would have nothing to measure.
  if (size.cx == 0) GTEST_SKIP() << "no font installed";
  SetBkColor(c.DC, RGB(0, 0, 255));
  SetTextColor(c.DC, RGB(255, 0, 0));
  ASSERT_TRUE(TextOutA(c.DC, 2, 3, "Hi", 2));
  int red = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      bool cell = x >= 2 && x < 2 + size.cx && y >= 3 && y < 3 + size.cy;
      DWORD v = c.At(x, y);
      if (!cell) {
        EXPECT_EQ(v, 0xFFFFFFu) << x << "," << y;
      } else {
        // Only the two pure colours may appear, so glyph edges must not be blended with the
        // background.
        EXPECT_TRUE(v == 0x0000FF || v == 0xFF0000) << x << "," << y;
      }
      red += v == 0xFF0000;
    }
  }
  EXPECT_GT(red, 0);
  RECT calc{0, 0, 1000, 0};
  // DT_CALCRECT draws nothing but adjusts the rectangle. Bottom starts at 0 and so ends up equal
  // to the returned height of two lines, and Right follows the wider line, "there".
  int height = DrawTextA(c.DC, "Hi\nthere", -1, &calc, DT_CALCRECT);
  EXPECT_EQ(height, 2 * size.cy);
  EXPECT_EQ(calc.Bottom, height);
  EXPECT_GT(calc.Right, size.cx);
}

constexpr DWORD kPaper = 0xFFFFFF;  // what the canvases start as

// Prefix characters of DrawTextA. Each case draws on a fresh canvas and
// compares with plain text drawn on another: they must differ exactly in
// the underline pixels, one pixel below the baseline across the advances of
// the underlined characters.
class GdiDrawTextPrefix : public ::testing::Test {
 protected:
  static constexpr int kWidth = 80, kHeight = 40;
  static constexpr DWORD kInk = 0xFF0000;

  void SetUp() override {
    TCanvas probe(1, 1);
    SIZE size{};
    GetTextExtentPoint32A(probe.DC, "F", 1, &size);
    // A skip in SetUp also keeps the test body from running, so the tests can rely on Underline
    // and LineHeight being set.
    if (size.cx == 0) GTEST_SKIP() << "no font installed";
    TEXTMETRICA metrics;
    GetTextMetricsA(probe.DC, &metrics);
    // Counted from the top of the line, so a test adds the y at which its text starts, such as 3 +
    // Underline.
    Underline = metrics.tmAscent + 1;
    LineHeight = metrics.tmHeight;
  }

  static void Prepare(TCanvas& c) {
    SetTextColor(c.DC, RGB(255, 0, 0));
    // Keeps character cells unfilled, so two canvases differ only where ink was drawn.
    SetBkMode(c.DC, TRANSPARENT);
  }
  static int Advance(HDC dc, const char* text) {
    SIZE size{};
    GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &size);
    return size.cx;
  }
  // The pixels in which two canvases differ, as "x,y" in row order.
  static std::vector<std::string> Differences(const TCanvas& a, const TCanvas& b) {
    std::vector<std::string> result;
    // Walks the fixture's full size without looking at the canvases' own, so both must be kWidth
    // by kHeight.
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (a.At(x, y) != b.At(x, y)) result.push_back(std::to_string(x) + "," + std::to_string(y));
      }
    }
    return result;
  }
  // An underline on row y from x across `width` pixels.
  static void AddUnderline(std::vector<std::string>& pixels, int x, int y, int width) {
    // Uses the same text form as Differences, so expected and found pixels can be compared as
    // lists of strings.
    for (int i = 0; i < width; ++i) pixels.push_back(std::to_string(x + i) + "," + std::to_string(y));
  }

  int Underline = 0, LineHeight = 0;
};

TEST_F(GdiDrawTextPrefix, APrefixUnderlinesTheNextCharacterOnly) {
  struct TCase {
    const char* Text;
    UINT Format;
    const char* Plain;  // what the same text looks like without underlines
  };
  const TCase cases[] = {
      {"&File", 0, "File"},       {"a&&b", 0, "a&b"},       {"&File", DT_NOPREFIX, "&File"},
      {"&File", DT_HIDEPREFIX, "File"}, {"F&il&e", 0, "File"}, {"&File", DT_CENTER, "File"},
  };
  for (const TCase& test : cases) {
    TCanvas drawn(kWidth, kHeight, 32, {}, kPaper), plain(kWidth, kHeight, 32, {}, kPaper);
    Prepare(drawn), Prepare(plain);
    RECT r{2, 3, kWidth - 2, kHeight}, r2 = r;
    DrawTextA(drawn.DC, test.Text, -1, &r, test.Format | DT_SINGLELINE);
    // DT_NOPREFIX makes an ampersand in Plain an ordinary character. DT_CENTER is carried over so
    // that both texts land in the same place, while the other flags under test are left out.
    DrawTextA(plain.DC, test.Plain, -1, &r2, (test.Format & DT_CENTER) | DT_NOPREFIX | DT_SINGLELINE);
    std::vector<std::string> want;
    bool shown = !(test.Format & (DT_NOPREFIX | DT_HIDEPREFIX));
    // The rectangle runs from 2 to kWidth - 2 and is kWidth - 4 wide; half of what the text leaves
    // free is added to its left edge.
    int left = test.Format & DT_CENTER ? 2 + (kWidth - 4 - Advance(plain.DC, test.Plain)) / 2 : 2;
    std::string before;
    // `before` gathers the characters visible so far, and its width is where the next underline
    // starts. For "F&il&e" the i is underlined after "F" and the e after "Fil". A marked character
    // is not added in its own branch: the next turn of the loop adds it. "&&" adds one ampersand
    // and steps over both.
    for (const char* c = test.Text; *c && shown; ++c) {
      if (*c == '&' && c[1] == '&') {
        before += *++c;
      } else if (*c == '&' && c[1]) {
        AddUnderline(want, left + Advance(plain.DC, before.c_str()), 3 + Underline,
                     Advance(plain.DC, std::string(1, c[1]).c_str()));
      } else {
        before += *c;
      }
    }
    // Differences goes row by row and this loop character by character, so both lists are sorted
    // as text to make their order irrelevant.
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = Differences(drawn, plain);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << test.Text << " format " << test.Format;
    for (int x = 0; x < kWidth; ++x) {  // the underline takes the text colour
      if (drawn.At(x, 3 + Underline) != plain.At(x, 3 + Underline)) {
        EXPECT_EQ(drawn.At(x, 3 + Underline), kInk);
      }
    }
  }
}

TEST_F(GdiDrawTextPrefix, PrefixOnlyDrawsTheUnderlineAlone) {
  TCanvas c(kWidth, kHeight, 32, {}, kPaper);
  Prepare(c);
  SetBkMode(c.DC, OPAQUE);  // no cell is filled either
  RECT r{2, 3, kWidth, kHeight};
  DrawTextA(c.DC, "Fi&le", -1, &r, DT_PREFIXONLY);
  // The underline starts behind "Fi" and is as wide as the l; the ampersand itself takes no space.
  int at = 2 + Advance(c.DC, "Fi"), width = Advance(c.DC, "l");
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool line = y == 3 + Underline && x >= at && x < at + width;
      ASSERT_EQ(c.At(x, y), line ? kInk : kPaper) << x << "," << y;
    }
  }
}

TEST_F(GdiDrawTextPrefix, UnderlinesFollowTheirCharacterIntoBrokenLines) {
  TCanvas c(kWidth, kHeight, 32, {}, kPaper);
  Prepare(c);
  // One pixel short of the whole text, so the break must come at the space, and "two" starts the
  // second line at x 0.
  int width = Advance(c.DC, "one two") - 1;  // too narrow for both words
  RECT r{0, 0, width, kHeight};
  DrawTextA(c.DC, "one &two", -1, &r, DT_WORDBREAK | DT_PREFIXONLY);
  EXPECT_EQ(c.Row(Underline, kInk), std::string(kWidth, '.'));
  std::string second = std::string(std::size_t(Advance(c.DC, "t")), '#');
  // The second line begins LineHeight further down. Its underline starts at column 0, so neither
  // the space at the break nor the position the t had in the unbroken text may shift it.
  EXPECT_EQ(c.Row(LineHeight + Underline, kInk), second + std::string(kWidth - second.size(), '.'));
}

TEST_F(GdiDrawTextPrefix, CalcRectMeasuresTheTextWithoutPrefixes) {
  TCanvas c(1, 1);
  struct TCase {
    const char* Text;
    UINT Format;
    const char* Measured;
  };
  // In the last case "&&" gives one ampersand, "&x" gives x, and the ampersand at the end has
  // nothing to mark and takes no width, which leaves "&x".
  const TCase cases[] = {
      {"&File", 0, "File"},       {"a&&b", 0, "a&b"},         {"&File", DT_NOPREFIX, "&File"},
      {"&File", DT_HIDEPREFIX, "File"}, {"&File", DT_PREFIXONLY, "File"}, {"&&&x&", 0, "&x"},
  };
  for (const TCase& test : cases) {
    RECT r{5, 5, 500, 5};
    int height = DrawTextA(c.DC, test.Text, -1, &r, test.Format | DT_CALCRECT);
    EXPECT_EQ(r.Right - r.Left, Advance(c.DC, test.Measured)) << test.Text << " format " << test.Format;
    EXPECT_EQ(height, LineHeight);
  }
}

// ---------------------------------------------------------------------------
// Hatched brushes.

// The hatch styles as a person sees them: '#' in the brush colour.
struct THatchCase {
  int Style;
  const char* Rows[8];
};
const THatchCase kHatchCases[] = {
    {HS_HORIZONTAL,
     {"........", "........", "........", "........", "########", "........", "........", "........"}},
    {HS_VERTICAL, {"....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#...", "....#..."}},
    {HS_FDIAGONAL,
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#..", "......#.", ".......#"}},
    {HS_BDIAGONAL,
     {".......#", "......#.", ".....#..", "....#...", "...#....", "..#.....", ".#......", "#......."}},
    {HS_CROSS, {"....#...", "....#...", "....#...", "....#...", "########", "....#...", "....#...", "....#..."}},
    {HS_DIAGCROSS,
     {"#......#", ".#....#.", "..#..#..", "...##...", "...##...", "..#..#..", ".#....#.", "#......#"}},
};

// Pixel values, red and blue, matching the RGB(255, 0, 0) and RGB(0, 0, 255) the tests set as
// brush and background colour.
constexpr DWORD kHatchInk = 0xFF0000, kHatchBk = 0x0000FF;

// The pixel the hatch gives at device (x, y): ink, or the gap's colour.
DWORD HatchPixel(const THatchCase& hatch, int x, int y, DWORD gap) {
  // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
  // again: x = -1 gives 7, the last column, and the pattern carries on to the left of its origin.
  return hatch.Rows[((y % 8) + 8) % 8][((x % 8) + 8) % 8] == '#' ? kHatchInk : gap;
}

// Checks every pixel of the canvas inside `area` against the hatch (with
// `origin` as the pattern's device origin on the canvas) and every pixel
// outside it against the paper.
void ExpectHatch(const TCanvas& c, const THatchCase& hatch, const RECT& area, DWORD gap, POINT origin = {0, 0}) {
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      bool inside = x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
      DWORD want = inside ? HatchPixel(hatch, x - origin.X, y - origin.Y, gap) : kPaper;
      // A failed ASSERT leaves only this helper, not the test that called it. So each canvas
      // reports its first wrong pixel, and the caller's loop goes on.
      ASSERT_EQ(c.At(x, y), want) << "style " << hatch.Style << " at " << x << "," << y;
    }
  }
}

TEST(GdiHatches, EveryStyleFillsItsPatternOpaque) {
  for (const THatchCase& hatch : kHatchCases) {
    // 8 shows exactly one tile; 10 makes the pattern start over in both directions. The canvas of
    // 12 leaves paper around both.
    for (int size : {8, 10}) {
      TCanvas c(12, 12, 32, {}, kPaper);
      SetBkColor(c.DC, RGB(0, 0, 255));
      HBRUSH brush = CreateHatchBrush(hatch.Style, RGB(255, 0, 0));
      ASSERT_NE(brush, nullptr);
      RECT r{0, 0, size, size};
      ASSERT_TRUE(FillRect(c.DC, &r, brush));
      ExpectHatch(c, hatch, r, kHatchBk);
      DeleteObject(brush);
    }
  }
}

TEST(GdiHatches, TransparentModeLeavesTheGaps) {
  for (const THatchCase& hatch : kHatchCases) {
    TCanvas c(12, 12, 32, {}, kPaper);
    SetBkColor(c.DC, RGB(0, 0, 255));
    SetBkMode(c.DC, TRANSPARENT);
    LOGBRUSH logical{BS_HATCHED, RGB(255, 0, 0), ULONG_PTR(hatch.Style)};
    HBRUSH brush = CreateBrushIndirect(&logical);
    // Starts off the origin, so a pattern laid from the corner of the rectangle instead of that of
    // the canvas would not match.
    RECT r{1, 2, 11, 12};
    FillRect(c.DC, &r, brush);
    ExpectHatch(c, hatch, r, kPaper);
    DeleteObject(brush);
  }
}

TEST(GdiHatches, HatchBrushesAreBrushRecords) {
  HBRUSH brush = CreateHatchBrush(HS_DIAGCROSS, RGB(1, 2, 3));
  LOGBRUSH logical;
  ASSERT_EQ(GetObjectA(brush, sizeof logical, &logical), int(sizeof logical));
  EXPECT_EQ(logical.lbStyle, BS_HATCHED);
  EXPECT_EQ(logical.lbColor, RGB(1, 2, 3));
  EXPECT_EQ(logical.lbHatch, ULONG_PTR(HS_DIAGCROSS));
  DeleteObject(brush);
  // The six styles are numbered 0 to 5, so these are the nearest values outside the range.
  EXPECT_EQ(CreateHatchBrush(6, 0), nullptr);
  EXPECT_EQ(CreateHatchBrush(-1, 0), nullptr);
}

// Every way of filling with the selected brush paints its inside with the
// pattern at device coordinates.
TEST(GdiHatches, EveryFillPathTakesThePattern) {
  const THatchCase& hatch = kHatchCases[5];  // HS_DIAGCROSS: neither rows nor columns alike
  struct TFill {
    const char* Name;
    void (*Draw)(HDC dc);
    RECT Inside;  // pixels certainly inside the shape
  };
  // Inside holds exclusive right and bottom edges. Rectangle is given 12 but fills only up to 11,
  // since without a pen it is one pixel smaller each way. For the ellipse only a block around the
  // centre is listed, so its exact edge is left open.
  const TFill fills[] = {
      {"PatBlt", [](HDC dc) { PatBlt(dc, 1, 1, 10, 10, PATCOPY); }, {1, 1, 11, 11}},
      {"Rectangle", [](HDC dc) { Rectangle(dc, 1, 1, 12, 12); }, {1, 1, 11, 11}},
      {"Ellipse", [](HDC dc) { Ellipse(dc, 0, 0, 13, 13); }, {4, 4, 9, 9}},
      {"Polygon",
       [](HDC dc) {
         POINT square[4] = {{1, 1}, {11, 1}, {11, 11}, {1, 11}};
         Polygon(dc, square, 4);
       },
       {1, 1, 11, 11}},
  };
  for (int mode : {OPAQUE, TRANSPARENT}) {
    for (const TFill& fill : fills) {
      TCanvas c(13, 13, 32, {}, kPaper);
      SetBkColor(c.DC, RGB(0, 0, 255));
      SetBkMode(c.DC, mode);
      DWORD gap = mode == OPAQUE ? kHatchBk : kPaper;
      HBRUSH brush = CreateHatchBrush(hatch.Style, RGB(255, 0, 0));
      HGDIOBJ oldBrush = SelectObject(c.DC, brush);
      // A pen would draw an outline over the edge pixels that are checked for the pattern.
      HGDIOBJ oldPen = SelectObject(c.DC, GetStockObject(NULL_PEN));
      fill.Draw(c.DC);
      for (int y = 0; y < c.Height; ++y) {
        for (int x = 0; x < c.Width; ++x) {
          DWORD want = HatchPixel(hatch, x, y, gap), got = c.At(x, y);
          const RECT& in = fill.Inside;
          bool inside = x >= in.Left && x < in.Right && y >= in.Top && y < in.Bottom;
          // Pixels outside the listed area may be painted, as at the rim of the ellipse, but if
          // they are, they must still follow the pattern.
          if (inside || got != kPaper) {  // outside: untouched or as the pattern
            ASSERT_EQ(got, want) << fill.Name << " mode " << mode << " at " << x << "," << y;
          }
        }
      }
      SelectObject(c.DC, oldPen);
      SelectObject(c.DC, oldBrush);
      DeleteObject(brush);
    }
  }
}

// The pattern stays on the device's pixel grid: a viewport origin moves
// what is filled, not the pattern; a raster operation combines pattern and
// destination pixel by pixel.
TEST(GdiHatches, ThePatternIsAnchoredAtTheDeviceOrigin) {
  const THatchCase& hatch = kHatchCases[2];  // HS_FDIAGONAL
  TCanvas c(12, 12, 32, {}, kPaper);
  SetBkColor(c.DC, RGB(0, 0, 255));
  HBRUSH brush = CreateHatchBrush(hatch.Style, RGB(255, 0, 0));
  SetViewportOrgEx(c.DC, 3, 2, nullptr);
  RECT r{0, 0, 8, 8};
  FillRect(c.DC, &r, brush);
  // The logical rectangle moves to columns 3 to 10 and rows 2 to 9. Its corner (3, 2) must be a
  // gap, as the diagonal runs through (2, 2) and (3, 3); a pattern that moved with the origin
  // would put ink there.
  ExpectHatch(c, hatch, {3, 2, 11, 10}, kHatchBk);
  SetViewportOrgEx(c.DC, 0, 0, nullptr);
  // PATINVERT in transparent mode turns only the pattern's pixels
  SetBkMode(c.DC, TRANSPARENT);
  HGDIOBJ old = SelectObject(c.DC, brush);
  PatBlt(c.DC, 0, 0, 12, 12, PATINVERT);
  SelectObject(c.DC, old);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      bool filled = x >= 3 && x < 11 && y >= 2 && y < 10;
      DWORD before = filled ? HatchPixel(hatch, x, y, kHatchBk) : kPaper;
      // The gap is passed as 0 only to tell it from ink. Ink pixels are combined with red: red
      // inside the filled area becomes black, and white paper outside it becomes 0x00FFFF. Gap
      // pixels keep their value.
      DWORD want = HatchPixel(hatch, x, y, 0) == kHatchInk ? before ^ kHatchInk : before;
      ASSERT_EQ(c.At(x, y), want) << x << "," << y;
    }
  }
  DeleteObject(brush);
}

// ---------------------------------------------------------------------------
// Window device contexts.

LRESULT PlainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcA(window, message, w, l);
}

TEST(GdiWindows, WindowDrawingLandsInThePicture) {
  UseHost("headless");
  UseVirtualClock();
  WNDCLASSA wc;
  wc.lpfnWndProc = &PlainProc;
  wc.lpszClassName = "GdiTestWindow";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "GdiTestWindow", "", WS_POPUP | WS_VISIBLE, 10, 10, 20, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExA(0, "GdiTestWindow", "", WS_CHILD | WS_VISIBLE, 5, 2, 6, 4, top, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  HDC dc = GetDC(child);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), OBJ_DC);
  // Reaches past the child on all sides, so the checks on its neighbours show that the DC clips to
  // the child and does not paint over the parent.
  RECT all{-5, -5, 50, 50};
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SetPixel(dc, 0, 0, RGB(255, 0, 0));
  TWindowPicture picture;
  ASSERT_TRUE(GetWindowPicture(child, picture));
  // Pitch is in bytes and a pixel takes four. The picture covers the top window, so the child's
  // (0, 0) is at (5, 2) and its last pixel at (10, 5). The picture is fetched once and read again
  // after later drawing, so Pixels has to point at the window's live memory.
  auto at = [&](int x, int y) { return picture.Pixels[y * (picture.Pitch / 4) + x]; };
  EXPECT_EQ(at(5, 2), 0xFF0000u);
  EXPECT_EQ(at(10, 5), 0x010203u);
  EXPECT_NE(at(11, 5), 0x010203u);  // outside the child: untouched
  EXPECT_NE(at(4, 2), 0x010203u);
  EXPECT_NE(at(5, 6), 0x010203u);
  EXPECT_EQ(GetPixel(dc, 6, 0), CLR_INVALID);
  EXPECT_EQ(ReleaseDC(child, dc), 1);
  // The first release ended the handle, so a second one must report 0.
  EXPECT_EQ(ReleaseDC(child, dc), 0);
  // BeginPaint hands out a DC of the window
  InvalidateRect(child, nullptr, FALSE);
  PAINTSTRUCT paint;
  HDC painted = BeginPaint(child, &paint);
  ASSERT_NE(painted, nullptr);
  SetPixel(painted, 1, 1, RGB(0, 255, 0));
  EndPaint(child, &paint);
  // The child's (1, 1) plus its position (5, 2) in the parent.
  EXPECT_EQ(at(6, 3), 0x00FF00u);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(painted)), 0u);  // given back
  // a hatch is anchored at the child's own origin, not the picture's
  HDC again = GetDC(child);
  HBRUSH hatch = CreateHatchBrush(HS_FDIAGONAL, RGB(255, 0, 0));
  SetBkColor(again, RGB(0, 0, 255));
  FillRect(again, &all, hatch);
  for (int y = 0; y < 4; ++y) {
    // With the child's corner as origin the diagonal is where x equals y. Anchored at the
    // picture's corner, ink would first appear in the child's top row at x = 5, because (10, 2)
    // lies on the diagonal there.
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(5 + x, 2 + y), x == y ? 0xFF0000u : 0x0000FFu) << x << "," << y;
  }
  ReleaseDC(child, again);
  DeleteObject(hatch);
  // Destroying the top window destroys its child as well, so the child needs no call of its own.
  DestroyWindow(top);
}

}  // namespace win_gdi_test
