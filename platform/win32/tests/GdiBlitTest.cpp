// The graphics interface's fast blit paths against its generic pixel path.
// Every case runs twice on the same fresh pixels, once with the fast paths
// and once with the generic path alone, and the destinations must agree
// byte for byte (padding and bits outside the channels included). A few
// absolute values keep both from being wrong together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/Host.h"
#include "platform/win32/BitmapCodec.h"
#include "platform/win32/Clock.h"
#include "platform/win32/GdiFastBlit.h"
#include "platform/win32/GdiSurface.h"
#include "platform/win32/WinGDI.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed pseudo-random byte sequence (xorshift), the same on every run.
class TNoise {
public:
  // A xorshift state of zero would stay zero for good. The added constant gives seed 0 a usable
  // start, and the multiplication spreads small neighbouring seeds far apart.
  explicit TNoise(std::uint32_t seed) : FState(seed * 2654435761u + 0x9E3779B9u) {}
  std::uint8_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return std::uint8_t(FState >> 11);
  }
  void Fill(std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = Next();
  }

private:
  std::uint32_t FState;
};

// A BITMAPINFO with room for masks and a full colour table.
struct TInfo {
  BITMAPINFOHEADER Header;
  // Get passes the structure off as a BITMAPINFO, so this array has to follow the header directly.
  // Three entries are for the channel masks, which come before the colour table when both are
  // present.
  DWORD Extra[256 + 3] = {};
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

struct TFormat {
  const char* Name;
  int Bits;
  DWORD Masks[3] = {};          // all zero: the bit count's own layout
  bool Device = false;          // a device-dependent bitmap (rows padded to 2 bytes) instead of a DIB section
  std::uint32_t TableSeed = 1;  // palette formats: the noise of the colour table
  bool BottomUp = false;
};

// The tests pick formats by position: 2 is 8-bit, 4 its bottom-up form, 5 to 8 are 5-5-5, 5-6-5,
// 24-bit and 32-bit. Inserting an entry before the end would silently change what they cover. The
// two 8-bit tables differ so that copying indexes unchanged between them gives wrong colours.
const TFormat kFormats[] = {
    {"1-bit", 1},
    {"4-bit", 4},
    {"8-bit", 8},
    {"8-bit, another table", 8, {}, false, 2},
    {"8-bit bottom-up", 8, {}, false, 1, true},
    {"16-bit 5-5-5", 16},
    {"16-bit 5-6-5", 16, {0xF800, 0x07E0, 0x001F}},
    {"24-bit", 24},
    {"32-bit", 32},
    {"32-bit bottom-up", 32, {}, false, 1, true},
    {"32-bit, blue high", 32, {0x0000FF, 0x00FF00, 0xFF0000}},
    {"mono device", 1, {}, true},
    {"8-bit device", 8, {}, true},
    {"16-bit device", 16, {}, true},
    {"24-bit device", 24, {}, true},
};

// The header of a format: masks after it, a colour table of noise.
TInfo InfoOf(const TFormat& f, int width, int height) {
  TInfo info;
  info.Header.biWidth = width;
  // A negative height marks a DIB whose first row in memory is the top one.
  info.Header.biHeight = f.BottomUp ? height : -height;
  info.Header.biBitCount = WORD(f.Bits);
  const bool fields = f.Masks[0] != 0;
  info.Header.biCompression = fields ? BI_BITFIELDS : BI_RGB;
  if (fields) std::memcpy(info.Extra, f.Masks, sizeof f.Masks);
  if (f.Bits <= 8) {
    // The table depends on the format's seed alone, so a surface and a caller's DIB of one format
    // get the same colours, and so do both runs of a scene.
    TNoise noise(f.TableSeed + 100);
    DWORD* table = info.Extra + (fields ? 3 : 0);
    for (int i = 0; i < (1 << f.Bits); ++i) table[i] = DWORD(noise.Next()) << 16 | noise.Next() << 8 | noise.Next();
    // a repeated colour: the nearest-index rule takes the lower index
    if (f.Bits == 8) table[200] = table[7];
  }
  return info;
}

// A memory DC with a bitmap of the format, its pixel memory all noise.
class TSurface {
public:
  TSurface(const TFormat& f, int width, int height, std::uint32_t seed) {
    FDC = CreateCompatibleDC(nullptr);
    if (f.Device) {
      FBitmap = CreateBitmap(width, height, 1, UINT(f.Bits), nullptr);
    } else {
      const TInfo info = InfoOf(f, width, height);
      FBitmap = CreateDIBSection(FDC, info.Get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
    }
    FOld = SelectObject(FDC, FBitmap);
    Bytes& memory = Memory();
    // The noise covers row padding and unused bits too, so a blit that writes there differently
    // from the generic path is noticed.
    TNoise(seed).Fill(memory.data(), memory.size());
  }
  ~TSurface() {
    // The bitmap has to leave the DC before it is deleted, since GDI does not delete a bitmap that
    // is still selected.
    SelectObject(FDC, FOld);
    DeleteObject(FBitmap);
    DeleteDC(FDC);
  }
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;
  HDC DC() const { return FDC; }
  // This is the bitmap object's own storage, not a copy. It serves device bitmaps as well, for
  // which CreateBitmap returns no pointer to the bits.
  Bytes& Memory() const { return qk_detail::ObjectOf(FBitmap)->Bitmap->Memory; }

private:
  HDC FDC = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FOld = nullptr;
};

// Turns the fast paths off for its lifetime.
struct TGenericOnly {
  TGenericOnly() { qk_detail::SetFastBlits(false); }
  // The switch is set to on rather than back to an earlier state, so these objects must not be
  // nested: the end of the inner one would turn the fast paths on for the rest of the outer one.
  ~TGenericOnly() { qk_detail::SetFastBlits(true); }
};

// Where the two results first differ, or success.
testing::AssertionResult SameBytes(const Bytes& fast, const Bytes& generic) {
  if (fast.size() != generic.size()) return testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < fast.size(); ++i) {
    if (fast[i] != generic[i]) {
      // The casts make the stream print numbers; a plain uint8_t would come out as a character.
      return testing::AssertionFailure() << "byte " << i << ": fast " << int(fast[i]) << ", generic " << int(generic[i]);
    }
  }
  return testing::AssertionSuccess();
}

// Runs `scene` (which makes its surfaces, blits and gives the destination's
// bytes) through the fast paths and through the generic path.
template <class Scene>
testing::AssertionResult SameBothWays(Scene&& scene) {
  const Bytes fast = scene();
  TGenericOnly generic;
  return SameBytes(fast, scene());
}

// Settings of the destination DC before the blit.
struct TClip {
  const char* Name;
  void (*Apply)(HDC dc);
};

const TClip kClips[] = {
    {"no clip", [](HDC) {}},
    {"clip rectangle", [](HDC dc) { IntersectClipRect(dc, 4, 3, 30, 17); }},
    {"a hole", [](HDC dc) { ExcludeClipRect(dc, 10, 6, 18, 12); }},
    {"two holes that overlap", [](HDC dc) {
       ExcludeClipRect(dc, 2, 2, 8, 20);
       ExcludeClipRect(dc, 6, 10, 25, 14);
     }},
    {"origins and a hole", [](HDC dc) {
       // The origins are set before the hole because clip rectangles are given in logical units. A
       // logical x becomes x - 3 - 1 and a y becomes y + 2 + 4, so the hole from (0, 0) to (5, 5)
       // lands on (-4, 6) to (1, 11) and cuts only column 0, rows 6 to 10.
       SetWindowOrgEx(dc, 3, -2, nullptr);
       SetViewportOrgEx(dc, -1, 4, nullptr);
       ExcludeClipRect(dc, 0, 0, 5, 5);
     }},
    {"nothing left", [](HDC dc) { IntersectClipRect(dc, 5, 5, 5, 9); }},
};

struct TGeometry {
  const char* Name;
  int X, Y, W, H, SX, SY, SW, SH;
};

// Destinations of 37 x 23, sources of 29 x 19.
constexpr int kDestW = 37, kDestH = 23, kSourceW = 29, kSourceH = 19;

// BitBlt takes no source size, so the last two numbers are unused here. The cases cross the edges
// of each surface separately, since cutting at the source also has to move or shorten the
// destination.
const TGeometry kCopies[] = {
    {"inside", 3, 2, 20, 15, 4, 1, 0, 0},
    {"the whole source", 0, 0, 29, 19, 0, 0, 0, 0},
    {"past the destination's top left", -5, -3, 20, 15, 2, 2, 0, 0},
    {"past the destination's bottom right", 30, 15, 20, 15, 1, 1, 0, 0},
    {"past the source's bottom right", 5, 5, 20, 15, 20, 10, 0, 0},
    {"past the source's top left", 5, 5, 20, 15, -4, -3, 0, 0},
    {"one pixel", 7, 8, 1, 1, 28, 18, 0, 0},
    {"odd width", 1, 1, 13, 3, 3, 5, 0, 0},
    {"empty", 4, 4, 0, 5, 0, 0, 0, 0},
    {"negative size", 20, 15, -10, -7, 15, 12, 0, 0},
};

// A negative size mirrors its axis, and mirroring both source and destination cancels out. Going
// from 15 to 35 columns is a factor of 7/3, so source columns are repeated an uneven number of
// times and rounding differences between the two paths would show.
const TGeometry kStretches[] = {
    {"up twice", 0, 0, 36, 22, 2, 3, 18, 11},
    {"up by 7/3", 1, 2, 35, 21, 0, 0, 15, 9},
    {"down", 0, 0, 10, 7, 0, 0, 29, 19},
    {"down by 3/7", 2, 1, 12, 8, 1, 1, 28, 18},
    {"mirrored across", 30, 0, -25, 20, 0, 0, 25, 19},
    {"mirrored down", 0, 20, 25, -19, 0, 0, 25, 19},
    {"mirrored source", 0, 0, 25, 19, 24, 18, -25, -19},
    {"mirrored twice", 24, 18, -25, -19, 24, 18, -25, -19},
    {"mirrored and stretched", 35, 2, -33, 20, 3, 17, 11, -9},
    {"one pixel up", 3, 3, 10, 9, 5, 5, 1, 1},
    {"to one pixel", 3, 3, 1, 1, 0, 0, 29, 19},
    {"past both surfaces", -7, -5, 50, 33, -3, -2, 35, 24},
    {"same size", 1, 1, 20, 10, 2, 2, 20, 10},
    {"empty source", 0, 0, 10, 10, 0, 0, 0, 5},
};

std::string NameOf(const TFormat& s, const TFormat& d, const TGeometry& g, const TClip& c) {
  return std::string(s.Name) + " -> " + d.Name + ", " + g.Name + ", " + c.Name;
}

// A blit from a source surface into a fresh destination, as its bytes.
template <class Blit>
Bytes BlitInto(const TFormat& source, const TFormat& dest, const TClip& clip, Blit&& blit) {
  // Different seeds keep the destination's noise unlike the source's, so a pixel that was wrongly
  // left alone does not pass for a copied one.
  TSurface s(source, kSourceW, kSourceH, 1), d(dest, kDestW, kDestH, 2);
  clip.Apply(d.DC());
  // the destination's colours reach monochrome conversions
  SetTextColor(d.DC(), RGB(200, 10, 30));
  SetBkColor(d.DC(), RGB(5, 100, 250));
  blit(d.DC(), s.DC());
  // The bytes are copied into the return value before both surfaces are destroyed.
  return d.Memory();
}

// The tables between every pair of formats, one test for each source
// format, so that CTest runs them side by side.
class GdiFastBlitsFrom : public testing::TestWithParam<std::size_t> {
protected:
  const TFormat& Source() const { return kFormats[GetParam()]; }
};

std::string SourceFormatName(const testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  for (const char c : std::string(kFormats[info.param].Name)) {
    // Test names may hold only letters, digits and underscores, so the rest is dropped; what
    // remains must still differ between formats. The cast matters because isalnum is undefined for
    // negative values.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EverySource, GdiFastBlitsFrom, testing::Range<std::size_t>(0, std::size(kFormats)),
                         SourceFormatName);

TEST_P(GdiFastBlitsFrom, BitBltSrcCopyToEveryFormat) {
  const TFormat& s = Source();
  for (const TFormat& d : kFormats) {
    for (const TGeometry& g : kCopies) {
      for (const TClip& c : kClips) {
        EXPECT_TRUE(SameBothWays([&] {
          return BlitInto(s, d, c, [&](HDC dest, HDC source) {
            // The result of the call is ignored on purpose of the comparison: empty and outlying
            // rectangles are among the cases, and what counts is that both paths leave the same
            // bytes.
            BitBlt(dest, g.X, g.Y, g.W, g.H, source, g.SX, g.SY, SRCCOPY);
          });
        })) << NameOf(s, d, g, c);
      }
    }
  }
}

TEST_P(GdiFastBlitsFrom, StretchBltNearestPixelsToEveryFormat) {
  const TFormat& s = Source();
  for (const TFormat& d : kFormats) {
    for (const TGeometry& g : kStretches) {
      for (const TClip& c : {kClips[0], kClips[1], kClips[3], kClips[4]}) {
        EXPECT_TRUE(SameBothWays([&] {
          return BlitInto(s, d, c, [&](HDC dest, HDC source) {
            StretchBlt(dest, g.X, g.Y, g.W, g.H, source, g.SX, g.SY, g.SW, g.SH, SRCCOPY);
          });
        })) << NameOf(s, d, g, c);
      }
    }
  }
}

TEST(GdiFastBlits, SourceOriginsMoveWhatIsRead) {
  const TClip plain = kClips[0];
  for (const TFormat* f : {&kFormats[2], &kFormats[6], &kFormats[8]}) {
    EXPECT_TRUE(SameBothWays([&] {
      return BlitInto(*f, kFormats[8], plain, [](HDC dest, HDC source) {
        // With these origins logical (0, 0) of the source is its pixel (-6, 4), so the BitBlt
        // starts six columns left of the bitmap. The mirrored stretch from (5, 5) starts at (-1,
        // 9).
        SetWindowOrgEx(source, 2, -3, nullptr);
        SetViewportOrgEx(source, -4, 1, nullptr);
        BitBlt(dest, 1, 1, 30, 20, source, 0, 0, SRCCOPY);
        StretchBlt(dest, 0, 0, 37, 23, source, 5, 5, -12, 9, SRCCOPY);
      });
    })) << f->Name;
  }
}

// Raster operations without a source, and one with it that no fast path
// takes.
TEST(GdiFastBlits, PatternAndDestinationOperations) {
  const DWORD rops[] = {PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS, 0x00A000C9 /* pattern and destination */};
  HBRUSH solid = CreateSolidBrush(RGB(0x9C, 0x37, 0xE5));
  HBRUSH indexed = CreateSolidBrush(PALETTEINDEX(3));
  const HGDIOBJ brushes[] = {solid, indexed, GetStockObject(NULL_BRUSH)};
  const TGeometry areas[] = {{"inside", 3, 2, 20, 15, 0, 0, 0, 0},
                             {"past every edge", -4, -6, 50, 40, 0, 0, 0, 0},
                             {"one pixel", 36, 22, 1, 1, 0, 0, 0, 0},
                             {"odd width", 5, 1, 3, 9, 0, 0, 0, 0},
                             {"negative size", 20, 15, -9, -11, 0, 0, 0, 0},
                             {"empty", 5, 5, 7, 0, 0, 0, 0, 0}};
  for (const TFormat& d : kFormats) {
    for (DWORD rop : rops) {
      for (HGDIOBJ brush : brushes) {
        for (const TGeometry& g : areas) {
          for (const TClip& c : kClips) {
            EXPECT_TRUE(SameBothWays([&] {
              return BlitInto(kFormats[8], d, c, [&](HDC dest, HDC source) {
                SelectObject(dest, brush);
                PatBlt(dest, g.X, g.Y, g.W, g.H, rop);
                BitBlt(dest, g.Y, g.X, g.H, g.W, source, 0, 0, rop);  // no source used: the same fills
                // SRCINVERT combines the source with what the fills left instead of covering it,
                // so the earlier operations still count in the compared bytes.
                BitBlt(dest, g.X, g.Y, g.W, g.H, source, 3, 3, SRCINVERT);
                // The brush is used again by later cases and deleted at the end, so it must not
                // stay selected in a DC.
                SelectObject(dest, GetStockObject(WHITE_BRUSH));
              });
            })) << d.Name << ", rop " << std::hex << rop << ", " << g.Name << ", " << c.Name;
          }
        }
      }
    }
  }
  DeleteObject(solid);
  DeleteObject(indexed);
}

// Moves within one bitmap: every direction, with and without clipping, and
// stretches and mirrors, which read the pixels before any is written.
TEST(GdiFastBlits, OverlappingMovesWithinOneBitmap) {
  // Every move but 0 is odd, so 1-bit and 4-bit pixels change their place within a byte and cannot
  // be moved as whole bytes.
  const int moves[] = {-7, -3, -1, 0, 1, 3, 7};
  for (const TFormat& f : kFormats) {
    for (int mx : moves) {
      for (int my : moves) {
        for (const TClip& c : {kClips[0], kClips[1], kClips[2], kClips[4]}) {
          EXPECT_TRUE(SameBothWays([&] {
            TSurface s(f, kDestW, kDestH, 3);
            c.Apply(s.DC());
            // Source and destination overlap for all of these moves. Moving right by 1, they share
            // 20 of 21 columns, and a plain left-to-right copy would read pixels it had just
            // written. Large vertical moves also cross the bitmap's top or bottom edge.
            BitBlt(s.DC(), 8 + mx, 6 + my, 21, 13, s.DC(), 8, 6, SRCCOPY);
            return s.Memory();
          })) << f.Name << ", move " << mx << ", " << my << ", " << c.Name;
        }
      }
    }
    for (const TGeometry& g : kStretches) {
      EXPECT_TRUE(SameBothWays([&] {
        TSurface s(f, kDestW, kDestH, 3);
        StretchBlt(s.DC(), g.X, g.Y, g.W, g.H, s.DC(), g.SX, g.SY, g.SW, g.SH, SRCCOPY);
        return s.Memory();
      })) << f.Name << ", " << g.Name;
    }
  }
}

// A DIB in the caller's memory: its header and rows of noise.
struct TCallerDib {
  TInfo Info;
  Bytes Rows;
  TCallerDib(const TFormat& f, int width, int height) : Info(InfoOf(f, width, height)) {
    Rows.resize(std::size_t(qk_bitmap::RowBytes(width, f.Bits)) * height);
    TNoise(7).Fill(Rows.data(), Rows.size());
  }
};

// Device formats are left out because a DIB in memory pads its rows to 4 bytes, which is what
// RowBytes computes. These are copies, so the array has to stay below kFormats, which must be
// initialised first.
const TFormat kCallerFormats[] = {kFormats[0],  kFormats[1], kFormats[2], kFormats[4], kFormats[5],
                                  kFormats[6],  kFormats[7], kFormats[8], kFormats[9], kFormats[10]};

TEST(GdiFastBlits, StretchDIBitsFromCallerMemory) {
  for (const TFormat& s : kCallerFormats) {
    // The image can be shared by all cases and both runs because the blits only read it.
    TCallerDib dib(s, kSourceW, kSourceH);
    for (const TFormat& d : kFormats) {
      for (const TGeometry& g : kStretches) {
        for (const TClip& c : {kClips[0], kClips[2], kClips[4]}) {
          EXPECT_TRUE(SameBothWays([&] {
            return BlitInto(s, d, c, [&](HDC dest, HDC) {
              StretchDIBits(dest, g.X, g.Y, g.W, g.H, g.SX, g.SY, g.SW, g.SH, dib.Rows.data(), dib.Info.Get(),
                            DIB_RGB_COLORS, SRCCOPY);
            });
          })) << NameOf(s, d, g, c);
        }
      }
    }
  }
}

TEST(GdiFastBlits, StretchDIBitsOfRunLengthAndPaletteIndexes) {
  TFormat eight = kFormats[4];  // bottom-up, as RLE images are
  TCallerDib dib(eight, kSourceW, kSourceH);
  for (std::uint8_t& b : dib.Rows) b &= 0x0F;  // runs
  TInfo rle = dib.Info;
  const Bytes data = qk_bitmap::EncodeRLE(dib.Rows.data(), kSourceW, kSourceH,
                                          qk_bitmap::RowBytes(kSourceW, 8), 8);
  rle.Header.biCompression = BI_RLE8;
  // The length of run-length data does not follow from width and height, so the header has to
  // state it.
  rle.Header.biSizeImage = DWORD(data.size());
  TInfo indexes = dib.Info;
  // With DIB_PAL_COLORS the table holds 16-bit palette indexes instead of colours, so they are
  // written over the start of the old table, two to a DWORD. The pixels were cut to 0 to 15 above
  // and reach just the first 16 of them.
  for (int i = 0; i < 256; ++i) reinterpret_cast<WORD*>(indexes.Extra)[i] = WORD(i % 20);
  for (const TFormat& d : kFormats) {
    for (const TGeometry& g : kStretches) {
      EXPECT_TRUE(SameBothWays([&] {
        return BlitInto(eight, d, kClips[0], [&](HDC dest, HDC) {
          StretchDIBits(dest, g.X, g.Y, g.W, g.H, g.SX, g.SY, g.SW, g.SH, data.data(), rle.Get(), DIB_RGB_COLORS,
                        SRCCOPY);
          StretchDIBits(dest, g.Y, g.X, g.W, g.H, g.SX, g.SY, g.SW, g.SH, dib.Rows.data(), indexes.Get(),
                        DIB_PAL_COLORS, SRCCOPY);
        });
      })) << d.Name << ", " << g.Name;
    }
  }
}

// An RLE image that sets every pixel draws as its rows do uncompressed,
// though only the pixels the transfer samples are expanded: stretched,
// mirrored, cut by the clip, in part past the image, and to the device.
TEST(GdiFastBlits, RunLengthImagesDrawAsTheirRows) {
  // Both formats are bottom-up because run-length images cannot be top-down.
  const TFormat four = {"4-bit bottom-up", 4, {}, false, 3, true}, eight = kFormats[4];
  struct TPlace {
    int X, Y, W, H, SX, SY;
  };
  // The last place starts at (25, 15) and asks for 7 x 7 pixels of a 29 x 19 image, so part of it
  // lies past the right and bottom edges.
  const TPlace places[] = {{0, 0, 29, 19, 0, 0}, {2, 1, 20, 10, 3, 2}, {-3, 4, 29, 19, 0, 0}, {5, 5, 7, 7, 25, 15}};
  for (const TFormat& s : {four, eight}) {
    TCallerDib dib(s, kSourceW, kSourceH);
    const Bytes data = qk_bitmap::EncodeRLE(dib.Rows.data(), kSourceW, kSourceH,
                                            qk_bitmap::RowBytes(kSourceW, s.Bits), s.Bits);
    TInfo rle = dib.Info;
    rle.Header.biCompression = s.Bits == 4 ? BI_RLE4 : BI_RLE8;
    rle.Header.biSizeImage = DWORD(data.size());
    for (const TFormat& d : kFormats) {
      for (const TClip& c : {kClips[0], kClips[1], kClips[2]}) {
        for (const TGeometry& g : kStretches) {
          // Both draws run with the fast paths on. What is compared here is coded data against
          // plain rows, not the fast path against the generic one.
          auto stretch = [&](const void* bits, const TInfo& info) {
            return BlitInto(s, d, c, [&](HDC dest, HDC) {
              StretchDIBits(dest, g.X, g.Y, g.W, g.H, g.SX, g.SY, g.SW, g.SH, bits, info.Get(), DIB_RGB_COLORS,
                            SRCCOPY);
            });
          };
          EXPECT_TRUE(SameBytes(stretch(data.data(), rle), stretch(dib.Rows.data(), dib.Info)))
              << NameOf(s, d, g, c);
        }
        for (const TPlace& p : places) {
          auto toDevice = [&](const void* bits, const TInfo& info) {
            return BlitInto(s, d, c, [&](HDC dest, HDC) {
              SetDIBitsToDevice(dest, p.X, p.Y, DWORD(p.W), DWORD(p.H), p.SX, p.SY, 0, kSourceH, bits, info.Get(),
                                DIB_RGB_COLORS);
            });
          };
          EXPECT_TRUE(SameBytes(toDevice(data.data(), rle), toDevice(dib.Rows.data(), dib.Info)))
              << s.Name << " -> " << d.Name << ", at " << p.X << "," << p.Y << ", " << c.Name;
        }
      }
    }
  }
}

TEST(GdiFastBlits, SetDIBitsToDeviceInBands) {
  struct TBand {
    int X, Y, W, H, SX, SY;
    UINT Start, Lines;
  };
  // Bands may overrun the image: 30 lines from row 10 exceed its 19 rows, and a start of 19 is
  // already past the last one. For that start the data pointer is held at row 18, so it stays
  // inside the caller's memory.
  const TBand bands[] = {{0, 0, 29, 19, 0, 0, 0, 19},   {2, 1, 20, 10, 3, 2, 4, 9},   {-3, 4, 29, 19, 0, 0, 10, 30},
                         {5, 5, 7, 7, 25, 15, 12, 7},  {1, 1, 1, 1, 28, 18, 18, 1},  {0, 0, 29, 19, -2, -3, 0, 19},
                         {30, 20, 29, 19, 0, 0, 0, 19}, {0, 0, 29, 19, 0, 0, 19, 5}};
  for (const TFormat& s : kCallerFormats) {
    TCallerDib dib(s, kSourceW, kSourceH);
    const std::size_t rowBytes = std::size_t(qk_bitmap::RowBytes(kSourceW, s.Bits));
    for (const TFormat& d : kFormats) {
      for (const TBand& b : bands) {
        for (const TClip& c : {kClips[0], kClips[3], kClips[4]}) {
          // a band's memory holds only its own rows
          const std::uint8_t* bits = dib.Rows.data() + std::min<std::size_t>(b.Start, kSourceH - 1) * rowBytes;
          EXPECT_TRUE(SameBothWays([&] {
            return BlitInto(s, d, c, [&](HDC dest, HDC) {
              SetDIBitsToDevice(dest, b.X, b.Y, DWORD(b.W), DWORD(b.H), b.SX, b.SY, b.Start, b.Lines, bits,
                                dib.Info.Get(), DIB_RGB_COLORS);
            });
          })) << s.Name << " -> " << d.Name << ", band " << b.Start << "+" << b.Lines << ", " << c.Name;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Window pictures: an origin inside the picture, a visible part, and two
// windows that share one picture.

TEST(GdiFastBlits, WindowPicturesAndWindowsThatShareOne) {
  UseHost("headless");
  UseVirtualClock();
  WNDCLASSA windowClass;
  windowClass.lpszClassName = "GdiFastBlitWindow";
  windowClass.lpfnWndProc = &DefWindowProcA;
  // The class is registered once, outside the scene, because the scene runs six times: three
  // moves, each both ways.
  RegisterClassA(&windowClass);
  auto scene = [](int move) {
    HWND top = CreateWindowExA(0, "GdiFastBlitWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                               nullptr, nullptr);
    HWND left = CreateWindowExA(0, "GdiFastBlitWindow", "", WS_CHILD | WS_VISIBLE, 2, 3, 17, 20, top, nullptr,
                                nullptr, nullptr);
    // Starting at column 21 with a width of 25, this child reaches column 46 of a parent 40 wide,
    // so its visible part is narrower than its client area.
    HWND right = CreateWindowExA(0, "GdiFastBlitWindow", "", WS_CHILD | WS_VISIBLE, 21, 1, 25, 25, top, nullptr,
                                 nullptr, nullptr);
    TWindowPicture picture;
    GetWindowPicture(top, picture);
    auto* first = reinterpret_cast<std::uint8_t*>(picture.Pixels);
    // The top-level window's whole picture gets noise, including the parts no child covers, so a
    // blit that strays out of its window changes bytes that are compared.
    TNoise(5).Fill(first, std::size_t(picture.Pitch) * picture.Height);
    TSurface bitmap(kFormats[6], kSourceW, kSourceH, 4);
    HDC l = GetDC(left), r = GetDC(right);
    BitBlt(l, -3, -2, 30, 30, bitmap.DC(), 0, 0, SRCCOPY);
    StretchBlt(r, 20, 0, -25, 30, bitmap.DC(), 1, 1, 14, 9, SRCCOPY);
    // For a move of 5 this reads from picture position (7, 8) and writes at (23, 4): each window
    // adds its own origin although the memory is the same.
    BitBlt(r, 2, 3, 15, 15, l, move, move, SRCCOPY);  // one picture, two origins
    BitBlt(l, move, 0, 17, 20, l, 0, move, SRCCOPY);  // scrolling inside one window
    PatBlt(r, -1, 5, 10, 4, PATINVERT);
    ReleaseDC(left, l);
    ReleaseDC(right, r);
    // The pixels are copied before the window is destroyed, because the picture goes with it and
    // the pointer would dangle.
    Bytes pixels(first, first + std::size_t(picture.Pitch) * picture.Height);
    DestroyWindow(top);
    return pixels;
  };
  for (int move : {-4, 0, 5}) EXPECT_TRUE(SameBothWays([&] { return scene(move); })) << "move " << move;
}

// ---------------------------------------------------------------------------
// Absolute values, through the fast paths.

// The value of pixel (x, y) of a top-down surface of the format.
std::uint32_t PixelOf(const TSurface& s, const TFormat& f, int x, int y, int width) {
  // Device rows are padded to 2 bytes and DIB rows to 4: three 24-bit pixels take 9 bytes, which
  // become 10 in the first and 12 in the second. A wrong row size would still find row 0 but miss
  // the rows below.
  const std::int64_t rowBytes = f.Device ? (std::int64_t(width) * f.Bits + 15) / 16 * 2 : qk_bitmap::RowBytes(width, f.Bits);
  return qk_bitmap::ReadPixel(s.Memory().data() + rowBytes * y, x, f.Bits);
}

TEST(GdiFastBlits, ConvertedValues) {
  const TFormat& f555 = kFormats[5];
  const TFormat& f565 = kFormats[6];
  const TFormat& f24 = kFormats[7];
  const TFormat& f32 = kFormats[8];
  // Pixel and Expected are raw values in each format's own layout. For 0xAB88440F into 5-6-5, red
  // 0x88 >> 3 is 0x11, green 0x44 >> 2 is 0x11 and blue 0x0F >> 3 is 1. The other way, 5-bit 16 is
  // 10000 and widens to 10000100, or 0x84.
  struct {
    const char* Name;
    const TFormat& From;
    std::uint32_t Pixel;
    const TFormat& To;
    std::uint32_t Expected;
  } cases[] = {
      {"32 to 5-6-5 keeps the top bits", f32, 0xAB88440F, f565, (0x11u << 11) | (0x11u << 5) | 0x01u},
      {"32 to 5-5-5", f32, 0x00FF8007, f555, (0x1Fu << 10) | (0x10u << 5)},
      {"5-5-5 to 32 repeats the top bits", f555, (1u << 10) | (16u << 5) | 31u, f32, 0x000884FFu},
      {"5-6-5 to 24", f565, 0xFFFF, f24, 0xFFFFFFu},
      {"5-6-5 to 5-5-5", f565, (0x10u << 11) | (0x21u << 5) | 0x03u, f555, (0x10u << 10) | (0x10u << 5) | 0x03u},
      {"32 to 32 clears the unused byte", f32, 0xAB123456, f32, 0x00123456u},
      {"5-5-5 to 5-5-5 clears the unused bit", f555, 0xFFFF, f555, 0x7FFFu},
      {"24 to 32", f24, 0x00C0FFEE, f32, 0x00C0FFEEu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSurface source(c.From, 3, 2, 1), dest(c.To, 3, 2, 2);
    // The pixel is written straight into memory, so bits outside the channels reach the blit as
    // given. It is the middle one of three, with noise on both sides.
    qk_bitmap::WritePixel(source.Memory().data(), 1, c.From.Bits, c.Pixel);
    ASSERT_TRUE(BitBlt(dest.DC(), 0, 0, 3, 1, source.DC(), 0, 0, SRCCOPY));
    EXPECT_EQ(PixelOf(dest, c.To, 1, 0, 3), c.Expected);
  }
}

TEST(GdiFastBlits, PaletteValues) {
  // a 4-entry table: index 1 and 3 hold the same grey
  TInfo info;
  info.Header.biWidth = 4;
  info.Header.biHeight = -1;
  info.Header.biBitCount = 8;
  // The other 252 entries stay zero and are therefore black too. A dark colour must still get
  // index 0, the lowest of them, just as the grey must get 1 and not 3.
  const DWORD table[4] = {0x000000, 0x808080, 0xFF0000, 0x808080};
  std::memcpy(info.Extra, table, sizeof table);
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP palette = CreateDIBSection(dc, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, palette);
  // true colour into the palette: the nearest entry, the lower of equals
  TSurface rgb(kFormats[8], 4, 1, 1);
  const std::uint32_t colours[4] = {0x707070, 0x202020, 0xF01010, 0x808080};
  for (int x = 0; x < 4; ++x) qk_bitmap::WritePixel(rgb.Memory().data(), x, 32, colours[x]);
  BitBlt(dc, 0, 0, 4, 1, rgb.DC(), 0, 0, SRCCOPY);
  const std::uint8_t* index = static_cast<const std::uint8_t*>(bits);
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(index[1], 0);
  EXPECT_EQ(index[2], 2);
  EXPECT_EQ(index[3], 1);
  // and back out, stretched twice and mirrored: through the table
  TSurface wide(kFormats[8], 8, 1, 1);
  // A width of -8 from column 7 covers columns 7 down to 0. The indexes 1, 0, 2, 1 are doubled and
  // reversed, giving grey, red, black and grey in pairs.
  StretchBlt(wide.DC(), 7, 0, -8, 1, dc, 0, 0, 4, 1, SRCCOPY);
  const std::uint32_t expected[8] = {0x808080, 0x808080, 0xFF0000, 0xFF0000, 0, 0, 0x808080, 0x808080};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(qk_bitmap::ReadPixel(wide.Memory().data(), x, 32), expected[x]) << x;
  SelectObject(dc, old);
  DeleteObject(palette);
  DeleteDC(dc);
}

TEST(GdiFastBlits, FillValues) {
  TSurface s(kFormats[7], 5, 3, 1);  // 24-bit
  // RGB puts red in the lowest byte while these pixels hold it in the highest, so the fill has to
  // swap the channels to leave 0x123456.
  HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
  SelectObject(s.DC(), brush);
  PatBlt(s.DC(), 1, 1, 3, 1, PATCOPY);
  EXPECT_EQ(PixelOf(s, kFormats[7], 1, 1, 5), 0x123456u);
  EXPECT_EQ(PixelOf(s, kFormats[7], 3, 1, 5), 0x123456u);
  // Pixels 0 and 4 lie outside the fill and hold noise, so their values are kept to work out what
  // the inversions below must give.
  const std::uint32_t left = PixelOf(s, kFormats[7], 0, 1, 5), right = PixelOf(s, kFormats[7], 4, 1, 5);
  PatBlt(s.DC(), 0, 1, 5, 1, PATINVERT);
  EXPECT_EQ(PixelOf(s, kFormats[7], 2, 1, 5), 0u);
  EXPECT_EQ(PixelOf(s, kFormats[7], 0, 1, 5), left ^ 0x123456u);
  PatBlt(s.DC(), 4, 1, 1, 1, DSTINVERT);
  // The inversion applies to the 24 bits of the pixel, so the upper byte of the 32-bit complement
  // is masked off.
  EXPECT_EQ(PixelOf(s, kFormats[7], 4, 1, 5), ~(right ^ 0x123456u) & 0xFFFFFFu);
  PatBlt(s.DC(), 0, 0, 5, 3, WHITENESS);
  PatBlt(s.DC(), 1, 0, 1, 3, BLACKNESS);
  EXPECT_EQ(PixelOf(s, kFormats[7], 0, 2, 5), 0xFFFFFFu);
  EXPECT_EQ(PixelOf(s, kFormats[7], 1, 2, 5), 0u);
  SelectObject(s.DC(), GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

}  // namespace
