#pragma once
// Inside the graphics interface: what a device context draws into, and the
// text renderer's entry points. Not for the library's own code.

#include <cstdint>
#include <string_view>

#include "platform/pixel/Pixel.h"
#include "platform/win32/WinGDI.h"

namespace qk_detail {

// A device context draws into a bitmap's or a window picture's pixels, a
// qk_pixel::TSurface in the bitmap's own format (1, 4, 8, 16, 24 or 32
// bits), and reads and converts them through the pixel engine.
using qk_pixel::NearestIndex;
using qk_pixel::PixelMask;
using qk_pixel::PixelToRgb;
using qk_pixel::ReadPixel;
using qk_pixel::RgbToPixel;
using qk_pixel::WritePixel;

// A line of text as the renderer draws it.
struct TTextMetrics {
  std::int32_t Ascent = 0, Descent = 0, Height = 0, InternalLeading = 0, ExternalLeading = 0;
  std::int32_t AveCharWidth = 0, MaxCharWidth = 0;
};

// The renderer (GdiText.cpp): glyphs of the installed font that best matches
// the logical font, one bit per pixel, no anti-aliasing.
TTextMetrics FontMetrics(const LOGFONTA& font);
// The advance width and the line height of the text in that font.
SIZE MeasureText(const LOGFONTA& font, std::string_view text);
// Sets every pixel of the glyphs to `pixel` (already in the surface's
// format) inside `clip` (surface coordinates); (x, y) is the top left of the
// text's cell. Gives the advance width.
std::int32_t DrawText(const qk_pixel::TSurface& surface, const TRect& clip, const LOGFONTA& font, std::int32_t x,
                      std::int32_t y, std::string_view text, std::uint32_t pixel);

// A top-down bitmap drawing straight into pixels that its caller owns and
// keeps alive while the bitmap lives (the DirectDraw stand-in's surfaces,
// for their device contexts). The masks and colour table are copied;
// DeleteObject frees the bitmap and leaves the pixels. Nil for a bit count
// a bitmap cannot have or a pitch too short for the width.
HBITMAP CreateBitmapOver(const qk_pixel::TSurface& pixels);

}  // namespace qk_detail

// ---------------------------------------------------------------------------
// The graphics interface's own records, shared by its source files.

#include <memory>
#include <vector>

#include "platform/win32/BitmapCodec.h"

namespace qk_detail {

enum class TGdiKind { Pen, Brush, Font, Palette, Bitmap, DC };

struct TGdiBitmap {
  std::int32_t Width = 0, Height = 0;
  int BitCount = 1;
  std::int32_t RowBytes = 0;  // bytes per row as stored
  bool Dib = false;           // a DIB section: rows as its header says, colour table its own
  bool TopDown = false;
  std::vector<std::uint8_t> Memory;
  std::uint8_t* Outside = nullptr;  // pixels owned elsewhere (CreateBitmapOver); Memory stays empty
  DWORD Masks[3] = {};  // red, green, blue for 16 and 32 bits
  std::vector<RGBQUAD> Colors;
  BITMAPINFOHEADER Header;  // DIB sections: as created, with the size filled in
  HDC SelectedInto = nullptr;
  std::uint8_t* Bits() noexcept { return Outside ? Outside : Memory.data(); }
  const std::uint8_t* Bits() const noexcept { return Outside ? Outside : Memory.data(); }
  qk_pixel::TSurface Surface() noexcept;
};

struct TGdiDCState {
  HGDIOBJ Pen = nullptr, Brush = nullptr, Font = nullptr, Bitmap = nullptr, Palette = nullptr;
  COLORREF TextColor = 0, BkColor = 0xFFFFFF;
  int BkMode = OPAQUE, Rop2 = R2_COPYPEN, StretchMode = BLACKONWHITE;
  UINT TextAlign = 0;
  TPoint WindowOrg, ViewportOrg, Position;
  int DashPhase = 0;          // where the pen's dash pattern goes on
  bool Clipped = false;
  TRect Clip;                 // device coordinates, while Clipped
  std::vector<TRect> Excluded;  // device coordinates
};

enum class TDCKind { Memory, Window, Screen };

struct TGdiDC {
  TDCKind Kind = TDCKind::Memory;
  HWND Window = nullptr;
  bool WholeWindow = false;  // GetWindowDC's: the frame too
  TGdiDCState State;
  std::vector<TGdiDCState> Saved;
};

struct TGdiObject {
  TGdiKind Kind = TGdiKind::Pen;
  bool Stock = false;
  int Selections = 0;  // how many DC states (current or saved) hold it
  LOGPEN Pen;
  LOGBRUSH Brush;
  LOGFONTA Font;
  std::vector<PALETTEENTRY> Palette;
  std::unique_ptr<TGdiBitmap> Bitmap;
  std::unique_ptr<TGdiDC> DC;
};

// The object behind a handle of the given kind, or nil with ERROR_INVALID_HANDLE.
TGdiObject* FindObject(const void* handle, TGdiKind kind);
TGdiDC* FindDC(HDC dc);
TGdiObject* ObjectOf(HGDIOBJ handle) noexcept;  // any kind, nil when unknown; no error set

// Where a DC draws: its pixels, the device-to-surface offset and the clip
// (surface coordinates, within the surface).
struct TDCTarget {
  qk_pixel::TSurface Surface;
  TPoint Offset;  // surface = device + Offset
  TRect Clip;
  const std::vector<TRect>* Excluded = nullptr;  // surface coordinates after Offset
  std::vector<TRect> ExcludedStore;
  bool MonoDDB = false;  // a monochrome device-dependent bitmap: text and background colours apply
  bool Contains(std::int32_t x, std::int32_t y) const noexcept;
};
bool TargetOf(HDC dc, TDCTarget& target);
TPoint ToDevice(const TGdiDCState& state, std::int32_t x, std::int32_t y) noexcept;

// A COLORREF (plain, PALETTEINDEX or PALETTERGB) as 0x00RRGGBB, through the DC's palette.
std::uint32_t ResolveColor(const TGdiDCState& state, COLORREF color) noexcept;
// The ternary raster operation's index byte on three pixel values.
std::uint32_t Ternary(BYTE rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) noexcept;
std::uint32_t Binary(int rop2, std::uint32_t p, std::uint32_t d) noexcept;
// The palette behind the system palette and the default palette.
const PALETTEENTRY* SystemPalette() noexcept;  // 256 entries

// A BITMAPINFO a caller hands in, read through the bitmap codec (which
// refuses what no reader takes). Its size is not passed: the header is read
// as far as its own size says, the table as far as the header says.
struct TDibInfo {
  qk_bitmap::TDIBHeader Header;
  std::vector<RGBQUAD> Colors;  // 2^bits entries for 8 bits or less (those not given black), else none
};
// DIB_RGB_COLORS tables hold RGBQUADs, DIB_PAL_COLORS tables 16-bit indexes
// into the palette of `state`. False for a refused header or usage.
bool ReadDibInfo(const BITMAPINFO* info, UINT usage, const TGdiDCState* state, TDibInfo& out);

}  // namespace qk_detail
