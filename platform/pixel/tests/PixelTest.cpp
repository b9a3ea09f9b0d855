// The pixel engine's fast paths against its reference loops, byte for byte
// (row padding and bits outside the channels included), over a table of
// formats and geometries; a few absolute values keep both from being wrong
// together.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/pixel/Pixel.h"
#include "platform/win32/BitmapCodec.h"

namespace {

using qk_pixel::kMirrorX;
using qk_pixel::kMirrorY;
using qk_pixel::TColorKey;
using qk_pixel::TOptions;
using qk_pixel::TSurface;

// A fixed pseudo-random byte sequence, the same on every run.
std::uint8_t NextByte(std::minstd_rand& noise) { return std::uint8_t(noise() >> 7); }

// One pixel format as the tests name it. TImage turns an entry into a surface, and tests pick
// entries by their place in the table below.
struct TFormat {
  const char* Name;
  int Bits;
  // TImage looks at the first mask alone to tell whether masks are given, so a format with its own
  // masks needs a nonzero red mask.
  std::uint32_t Masks[3] = {};  // all zero: 8-8-8
  // Feeds the colour table of formats of 8 bits or less. Two formats of the same bit count with
  // different seeds get different colours, so a copy between them has to convert its indexes
  // instead of passing them through.
  std::uint32_t PaletteSeed = 1;
};

// Later tests take entries by number: 2 is 8-bit, 4 and 5 are 5-5-5 and 5-6-5, 7 is 24-bit, 8 is
// plain 32-bit and 9 has blue high. A new format belongs at the end, since one put in between
// would shift what those tests run on.
const TFormat kFormats[] = {
    {"1-bit", 1},
    {"4-bit", 4},
    {"8-bit", 8},
    {"8-bit, another palette", 8, {}, 2},
    {"16-bit 5-5-5", 16, {0x7C00, 0x03E0, 0x001F}},
    {"16-bit 5-6-5", 16, {0xF800, 0x07E0, 0x001F}},
    {"16-bit 4-4-4", 16, {0x0F00, 0x00F0, 0x000F}},
    {"24-bit", 24},
    {"32-bit", 32},
    {"32-bit, blue high", 32, {0x0000FF, 0x00FF00, 0xFF0000}},
};

// Pixel memory of noise in a format, its rows `pad` bytes longer than they
// need, top-down or bottom-up.
class TImage {
public:
  // Builds the same bytes for the same arguments, so a failure repeats exactly. The pixels depend
  // on `seed`, the colours only on the format's PaletteSeed, so two images of one format share a
  // palette whatever their noise.
  TImage(const TFormat& f, std::int32_t width, std::int32_t height, std::uint32_t seed, int pad = 0,
         bool bottomUp = false) {
    std::minstd_rand noise(seed);
    const std::int32_t pitch = std::int32_t(qk_bitmap::RowBytes(width, f.Bits)) + pad;
    FBytes.resize(std::size_t(pitch) * height);
    // The noise covers the row padding as well as the pixels, so a write past a row's last pixel
    // most likely changes a byte and shows up in FirstDifference.
    for (std::uint8_t& b : FBytes) b = NextByte(noise);
    if (f.Bits <= 8) {
      // A generator of its own keeps the palette apart from the pixel noise. Drawing the colours
      // from `noise` would make them change with the image's size and seed.
      std::minstd_rand colours(f.PaletteSeed + 100);
      for (int i = 0; i < (1 << f.Bits); ++i) {
        FColors.push_back({NextByte(colours), NextByte(colours), NextByte(colours), 0});
      }
      if (f.Bits == 8) FColors[200] = FColors[7];  // a tie: the nearest is the lower index
    }
    FSurface.Width = width, FSurface.Height = height, FSurface.BitCount = f.Bits;
    // Formats without masks keep the defaults of TSurface, red 0xFF0000, green 0xFF00 and blue
    // 0xFF.
    if (f.Masks[0]) FSurface.RedMask = f.Masks[0], FSurface.GreenMask = f.Masks[1], FSurface.BlueMask = f.Masks[2];
    // The sign of the pitch is what marks a bottom-up image, and Point reads it together with
    // Height, so both must be set before Point runs.
    FSurface.Pitch = bottomUp ? -pitch : pitch;
    Point();
  }
  // The copied FSurface still points into the other image's vectors until Point aims it at this
  // one's. Without that call, drawing on a copy would change the original, and fast and slow
  // results would land in the same bytes.
  TImage(const TImage& other) : FBytes(other.FBytes), FColors(other.FColors), FSurface(other.FSurface) { Point(); }
  // A memberwise assignment would bring along the other image's pointers, so images are copied by
  // construction alone.
  TImage& operator=(const TImage&) = delete;

  // The surface comes as a const reference, but its TopRow points to writable bytes, so the engine
  // can draw into the image through it.
  const TSurface& Surface() const { return FSurface; }
  const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
  // The raw value in the image's own format, an index or packed channels, not a colour. The
  // coordinates are not checked against the size.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const { return qk_pixel::ReadPixel(FSurface, x, y); }
  void Set(std::int32_t x, std::int32_t y, std::uint32_t v) { qk_pixel::WritePixel(FSurface, x, y, v); }

private:
  // Aims the surface at this object's own vectors. Bottom-up memory holds the top row last: with 9
  // rows and a pitch of -24, TopRow is byte 24 * 8 = 192, and row 8 is at 192 - 192 = 0. The
  // vectors must not be resized afterwards, since that could move their memory.
  void Point() {
    const std::int32_t pitch = FSurface.Pitch < 0 ? -FSurface.Pitch : FSurface.Pitch;
    FSurface.TopRow = FSurface.Pitch < 0 ? FBytes.data() + std::ptrdiff_t(pitch) * (FSurface.Height - 1) : FBytes.data();
    // Formats above 8 bits have no colour table, and the surface then carries a null palette with
    // a count of 0.
    FSurface.Colors = FColors.empty() ? nullptr : FColors.data();
    FSurface.ColorCount = int(FColors.size());
  }
  std::vector<std::uint8_t> FBytes;
  std::vector<RGBQUAD> FColors;
  TSurface FSurface;
};

// The first byte where the two differ, or -1.
std::ptrdiff_t FirstDifference(const TImage& a, const TImage& b) {
  // Both images must have the same size in bytes, because the loop runs to the end of `a` and
  // indexes `b` alike. Callers compare copies of one image, which satisfies this. The index counts
  // in memory order, so in a bottom-up image a low one lies in the bottom rows.
  for (std::size_t i = 0; i < a.Bytes().size(); ++i) {
    if (a.Bytes()[i] != b.Bytes()[i]) return std::ptrdiff_t(i);
  }
  return -1;
}

// Odd widths make rows end inside a byte in the narrow formats: 21 pixels take 2 bytes and 5 bits
// at 1 bit, and 10 and a half bytes at 4 bits. The neighbouring bits of that last byte must
// survive a copy.
constexpr std::int32_t kSourceWidth = 21, kSourceHeight = 9, kDestWidth = 23, kDestHeight = 11;

// A pair of rectangles with mirroring and a clip. Right and Bottom are exclusive. OptionsOf hands
// out a pointer to Clip, so a geometry has to outlive the options made from it.
struct TGeometry {
  const char* Name;
  TRect Dest, Source;
  unsigned Mirror = 0;
  TRect Clip = {};  // empty: none
};

// Cases meant for a 21 by 9 source and a 23 by 11 destination. In the one with the source partly
// outside, source column -3 meets destination column 0, so destination columns 0 to 2 and rows 0
// and 1 get no pixel and keep their noise. Stretching down takes 21 columns to 8, picking source
// columns 0, 2, 5, 7, 10, 13, 15 and 18 by i * 21 / 8.
const TGeometry kGeometries[] = {
    {"copy", {2, 1, 20, 8}, {1, 0, 19, 7}},
    {"whole odd-sized source", {0, 0, 21, 9}, {0, 0, 21, 9}},
    {"one pixel", {5, 5, 6, 6}, {20, 8, 21, 9}},
    {"source partly outside", {0, 0, 16, 6}, {-3, -2, 13, 4}},
    {"destination partly outside", {-2, 8, 15, 14}, {0, 0, 17, 6}},
    {"stretch up", {0, 0, 23, 11}, {1, 1, 8, 5}},
    {"stretch down", {1, 1, 9, 5}, {0, 0, 21, 9}},
    {"mirror x", {1, 2, 21, 9}, {0, 1, 20, 8}, kMirrorX},
    {"mirror y", {1, 2, 21, 9}, {0, 1, 20, 8}, kMirrorY},
    {"mirror both and stretch", {0, 0, 23, 11}, {2, 1, 15, 8}, kMirrorX | kMirrorY},
    {"clipped", {0, 0, 21, 9}, {0, 0, 21, 9}, 0, {3, 2, 19, 7}},
    {"clipped stretch", {0, 0, 23, 11}, {0, 0, 11, 5}, kMirrorX, {1, 3, 20, 10}},
};

// Runs `op` on two fresh destinations, once fast and once by reference, on
// a top-down and a padded bottom-up layout, and compares them.
template <class Op>
void CompareWithReference(const TFormat& destFormat, const std::string& what, Op&& op,
                          std::int32_t width = kDestWidth, std::int32_t height = kDestHeight) {
  // `op` runs four times, twice a layout, so it must not carry state from one call to the next.
  // Its second argument tells it which form to run: false for the fast path, true for the
  // reference.
  for (const bool bottomUp : {false, true}) {
    // Both destinations start as copies of this noise, so a pixel that one form draws and the
    // other leaves alone shows as a difference, as do changed padding bytes.
    const TImage fresh(destFormat, width, height, 7, bottomUp ? 3 : 0, bottomUp);
    TImage fast(fresh), slow(fresh);
    op(fast.Surface(), false);
    op(slow.Surface(), true);
    EXPECT_EQ(FirstDifference(fast, slow), -1) << what << (bottomUp ? ", bottom-up" : "");
  }
}

// The clip in the result points into `g`, so `g` must stay alive while the options are in use. An
// empty clip becomes nil, which means the whole surface rather than nothing.
TOptions OptionsOf(const TGeometry& g) {
  TOptions options;
  if (!IsRectEmpty(g.Clip)) options.Clip = &g.Clip;
  return options;
}

// Ten source formats, ten destination formats, twelve geometries and two destination layouts make
// 2400 comparisons, including the pairs of a format with itself.
TEST(PixelEngine, StretchesAndCopiesBetweenEveryPairOfFormats) {
  for (const TFormat& from : kFormats) {
    // The 8-bit sources are stored bottom-up and the others top-down, so source rows are walked in
    // both memory directions, against destinations of both.
    const TImage source(from, kSourceWidth, kSourceHeight, 3, 1, from.Bits == 8);
    for (const TFormat& to : kFormats) {
      for (const TGeometry& g : kGeometries) {
        const TOptions options = OptionsOf(g);
        CompareWithReference(to, std::string(from.Name) + " -> " + to.Name + ", " + g.Name,
                             [&](const TSurface& dest, bool reference) {
                               if (reference) {
                                 qk_pixel::reference::Stretch(dest, g.Dest, source.Surface(), g.Source, g.Mirror, options);
                               } else if (g.Mirror) {
                                 // Copy has no mirror argument, so mirrored geometries go through
                                 // Stretch. The others go through Copy even where the sizes
                                 // differ, which checks that it stretches as well.
                                 qk_pixel::Stretch(dest, g.Dest, source.Surface(), g.Source, g.Mirror, options);
                               } else {
                                 qk_pixel::Copy(dest, g.Dest, source.Surface(), g.Source, options);
                               }
                             });
      }
    }
  }
}

// Source and destination share a format here, and the keys compare raw source values. The ranges
// run from none to all, with edges inside and beyond what the format can hold.
TEST(PixelEngine, KeyedCopiesSkipTheKeyRange) {
  for (const TFormat& f : kFormats) {
    const TImage source(f, kSourceWidth, kSourceHeight, 5, 2);
    // `top` is the largest value of the format. 32 bits need a case of their own, because shifting
    // a 32-bit one by 32 places is undefined in C++.
    const std::uint32_t top = f.Bits == 32 ? ~0u : (1u << f.Bits) - 1, first = source.Pixel(0, 0);
    // With 4 bits `top` is 15, so the lower half is 0 to 7, the middle range 3 to 7 and the upper
    // half 7 to 16. At 32 bits no value lies above `top`, so the key above every value shrinks to
    // the single value 0xFFFFFFFF there. A key of {1, 0} has Low above High and skips nothing.
    const struct {
      const char* Name;
      TColorKey Key;
    } keys[] = {
        {"no range", {1, 0}},
        {"above every value", {f.Bits == 32 ? ~0u : top + 1, ~0u}},
        {"every value", {0, ~0u}},
        {"lower half", {0, top / 2}},
        {"a middle range", {top / 4, top / 2}},
        {"the upper half and past it", {top / 2, f.Bits == 32 ? ~0u : top + 1}},
        {"one value", {first, first}},
    };
    for (const auto& k : keys) {
      for (const TGeometry& g : kGeometries) {
        const TOptions options = OptionsOf(g);
        CompareWithReference(f, std::string(f.Name) + ", " + k.Name + ", " + g.Name,
                             [&](const TSurface& dest, bool reference) {
                               if (reference) {
                                 qk_pixel::reference::StretchKeyed(dest, g.Dest, source.Surface(), g.Source, k.Key,
                                                                   g.Mirror, options);
                               } else if (g.Mirror) {
                                 qk_pixel::StretchKeyed(dest, g.Dest, source.Surface(), g.Source, k.Key, g.Mirror,
                                                        options);
                               } else {
                                 qk_pixel::CopyKeyed(dest, g.Dest, source.Surface(), g.Source, k.Key, options);
                               }
                             });
      }
    }
  }
}

// Source and destination are the same memory and overlap for each shift, so a copy that walks rows
// or columns in the wrong direction reads pixels it has already overwritten.
TEST(PixelEngine, MovesWithinOneSurfaceReadEveryPixelFirst) {
  const struct {
    const char* Name;
    std::int32_t X, Y;
  } shifts[] = {{"down", 0, 1}, {"up", 0, -1}, {"right", 1, 0}, {"left", -1, 0}, {"down right", 3, 2}, {"up left", -2, -3}};
  const TRect from{2, 3, 19, 8};
  for (const TFormat& f : kFormats) {
    for (const bool bottomUp : {false, true}) {
      const TImage fresh(f, kDestWidth, kDestHeight, 9, bottomUp ? 2 : 0, bottomUp);
      for (const auto& s : shifts) {
        const TRect to{from.Left + s.X, from.Top + s.Y, from.Right + s.X, from.Bottom + s.Y};
        // Turns the 17 by 5 source into 20 by 6, so that the overlapping move is also a real
        // stretch. For the shift up left it starts one column before the surface, and for the
        // shift down right it ends one column past it.
        const TRect wider{to.Left - 1, to.Top, to.Right + 2, to.Bottom + 1};
        const std::string what = std::string(f.Name) + ", " + s.Name + (bottomUp ? ", bottom-up" : "");
        // a plain move, a stretch and a keyed copy, each against the reference
        TImage fast(fresh), slow(fresh), stretched(fresh), stretchedSlow(fresh), keyed(fresh), keyedSlow(fresh);
        qk_pixel::Copy(fast.Surface(), to, fast.Surface(), from);
        qk_pixel::reference::Stretch(slow.Surface(), to, slow.Surface(), from, 0);
        EXPECT_EQ(FirstDifference(fast, slow), -1) << what;
        qk_pixel::Stretch(stretched.Surface(), wider, stretched.Surface(), from, kMirrorX);
        qk_pixel::reference::Stretch(stretchedSlow.Surface(), wider, stretchedSlow.Surface(), from, kMirrorX);
        EXPECT_EQ(FirstDifference(stretched, stretchedSlow), -1) << what << ", stretched";
        // Pixel (5, 5) lies inside `from` and its value is the key's upper end, so at least that
        // one pixel is skipped.
        const TColorKey key{0, fresh.Pixel(5, 5)};
        qk_pixel::CopyKeyed(keyed.Surface(), to, keyed.Surface(), from, key);
        qk_pixel::reference::StretchKeyed(keyedSlow.Surface(), to, keyedSlow.Surface(), from, key, 0);
        EXPECT_EQ(FirstDifference(keyed, keyedSlow), -1) << what << ", keyed";
        // and the reference reads what was there before
        if (f.Bits == 8) {
          // The comparisons above only show that both forms agree. This ties the reference to the
          // picture before the move, so that both cannot overwrite their source in the same way
          // unnoticed. Raw indexes can be compared, as the palette is the same.
          for (std::int32_t y = from.Top; y < from.Bottom; ++y) {
            for (std::int32_t x = from.Left; x < from.Right; ++x) {
              ASSERT_EQ(slow.Pixel(x + s.X, y + s.Y), fresh.Pixel(x, y)) << what << " at " << x << ", " << y;
            }
          }
        }
      }
    }
  }
}

// Rows of 24 pixels, which no format pads: whole rows lie end to end.
constexpr std::int32_t kUnpaddedWidth = 24, kUnpaddedHeight = 10;

// Copies of whole unpadded rows, which may go as one run of pixels when both
// surfaces run in the same direction, give the reference's bytes, also when
// the source's edge, the destination's or a clip cuts them.
TEST(PixelEngine, WholeUnpaddedRowsCopyLikeTheReference) {
  constexpr std::int32_t w = kUnpaddedWidth, h = kUnpaddedHeight;
  // Sizes are equal within each case, so pixels map one to one. Source rows 5 to 12 reach past the
  // 10 that exist, so only destination rows 2 to 6 are drawn. With the destination starting at -3,
  // its row 0 takes source row 3. The clipped column leaves rows that are no longer whole and
  // cannot be joined into one run.
  const TGeometry cases[] = {
      {"whole surface", {0, 0, w, h}, {0, 0, w, h}},
      {"rows moved down", {0, 3, w, 9}, {0, 1, w, 7}},
      {"source rows past its bottom", {0, 2, w, h}, {0, 5, w, 13}},
      {"destination rows above its top", {0, -3, w, 6}, {0, 0, w, 9}},
      {"rows clipped", {0, 0, w, h}, {0, 0, w, h}, 0, {0, 2, w, 7}},
      {"a column clipped", {0, 0, w, h}, {0, 0, w, h}, 0, {1, 0, w, h}},
  };
  // When the two directions differ, the next row lies after the current one in one surface and
  // before it in the other, so rows that are contiguous in both still cannot be copied as one
  // block.
  const struct {
    bool DestUp, SourceUp;
  } layouts[] = {{false, false}, {true, true}, {false, true}, {true, false}};
  for (const TFormat& from : kFormats) {
    for (const TFormat& to : kFormats) {
      for (const auto& layout : layouts) {
        // No extra padding is asked for, unlike in the tests above, since a gap between rows would
        // keep them from lying end to end.
        const TImage source(from, w, h, 3, 0, layout.SourceUp), fresh(to, w, h, 7, 0, layout.DestUp);
        for (const TGeometry& g : cases) {
          TImage fast(fresh), slow(fresh);
          const TOptions options = OptionsOf(g);
          qk_pixel::Copy(fast.Surface(), g.Dest, source.Surface(), g.Source, options);
          qk_pixel::reference::Stretch(slow.Surface(), g.Dest, source.Surface(), g.Source, 0, options);
          EXPECT_EQ(FirstDifference(fast, slow), -1) << from.Name << " -> " << to.Name << ", " << g.Name
                                                     << (layout.DestUp ? ", bottom-up" : ", top-down") << " from "
                                                     << (layout.SourceUp ? "bottom-up" : "top-down");
        }
      }
    }
  }
}

// Whole unpadded rows moved up or down within one surface read every row
// before it is overwritten.
TEST(PixelEngine, WholeUnpaddedRowsMoveWithinOneSurface) {
  // Four rows, 3 to 6. Every shift below keeps them inside the 10 rows and overlapping themselves.
  const TRect from{0, 3, kUnpaddedWidth, 7};
  for (const TFormat& f : kFormats) {
    for (const bool bottomUp : {false, true}) {
      const TImage fresh(f, kUnpaddedWidth, kUnpaddedHeight, 9, 0, bottomUp);
      // A shift by one row leaves three of the four rows shared between source and destination, a
      // shift by three leaves one. Both signs are needed, as moving up and moving down call for
      // opposite orders of reading, and a bottom-up surface swaps them in memory.
      for (const std::int32_t shift : {-3, -1, 1, 3}) {
        TImage fast(fresh), slow(fresh);
        const TRect to{from.Left, from.Top + shift, from.Right, from.Bottom + shift};
        qk_pixel::Copy(fast.Surface(), to, fast.Surface(), from);
        qk_pixel::reference::Stretch(slow.Surface(), to, slow.Surface(), from, 0);
        EXPECT_EQ(FirstDifference(fast, slow), -1) << f.Name << ", by " << shift << (bottomUp ? ", bottom-up" : "");
      }
    }
  }
}

TEST(PixelEngine, FillsKeepTheFormatsBits) {
  // In turn: inside the surface, over the top left corner, over the bottom right one where only
  // pixel (22, 10) remains, a single pixel, an empty rectangle of no width, and the whole surface.
  const TRect rects[] = {{2, 1, 20, 9}, {-3, -2, 5, 4}, {22, 10, 30, 20}, {4, 4, 5, 5}, {6, 6, 6, 9}, {0, 0, 23, 11}};
  for (const TFormat& f : kFormats) {
    for (const TRect& r : rects) {
      // Three of the values have bits beyond what the narrow formats hold. Both operations must
      // drop these, in an xor as well as in a fill.
      for (const std::uint32_t value : {0u, 0xFFFFFFFFu, 0x12345678u, 0x00A5C3E1u}) {
        const std::string what = std::string(f.Name) + ", " + std::to_string(r.Left) + "," + std::to_string(r.Top) +
                                 " value " + std::to_string(value);
        CompareWithReference(f, what + " fill", [&](const TSurface& dest, bool reference) {
          reference ? qk_pixel::reference::Fill(dest, r, value) : qk_pixel::Fill(dest, r, value);
        });
        CompareWithReference(f, what + " xor", [&](const TSurface& dest, bool reference) {
          reference ? qk_pixel::reference::XorFill(dest, r, value) : qk_pixel::XorFill(dest, r, value);
        });
      }
    }
  }
}

// Checks lookup tables first against the reference, then against the table's own values.
TEST(PixelEngine, LookupTablesGiveTheValueOfEachIndex) {
  const std::uint32_t table[3] = {0x111111, 0x222222, 0x333333};
  // The first member, the clip, is nil for every geometry here, so those with a clip run unclipped
  // in this test. The table is held by pointer and has to outlive the options.
  const TOptions options{nullptr, table, 3};
  for (const TFormat& from : kFormats) {
    // Lookup tables are tried here with palette sources alone, whose pixel values are indexes.
    if (from.Bits > 8) continue;
    const TImage source(from, kSourceWidth, kSourceHeight, 11);
    for (const TFormat& to : kFormats) {
      for (const TGeometry& g : kGeometries) {
        CompareWithReference(to, std::string(from.Name) + " -> " + to.Name + ", " + g.Name,
                             [&](const TSurface& dest, bool reference) {
                               reference ? qk_pixel::reference::Stretch(dest, g.Dest, source.Surface(), g.Source, g.Mirror, options)
                                         : qk_pixel::Stretch(dest, g.Dest, source.Surface(), g.Source, g.Mirror, options);
                             });
      }
    }
    // an index past the table gives 0
    TImage dest(kFormats[8], 4, 1, 1);
    TImage one(from, 4, 1, 1);
    // Writes 0, 1, 2, 3 for the 4-bit and 8-bit formats, where 3 is past the table's three
    // entries, and 0, 1, 0, 1 for 1 bit, where the modulus keeps the index within the pixel.
    for (std::int32_t x = 0; x < 4; ++x) one.Set(x, 0, std::uint32_t(x) % (1u << from.Bits));
    qk_pixel::Copy(dest.Surface(), {0, 0, 4, 1}, one.Surface(), {0, 0, 4, 1}, options);
    for (std::int32_t x = 0; x < 4; ++x) {
      const std::uint32_t index = std::uint32_t(x) % (1u << from.Bits);
      EXPECT_EQ(dest.Pixel(x, 0), index < 3 ? table[index] : 0u) << from.Name << " index " << index;
    }
  }
}

// ---------------------------------------------------------------------------
// Keyed copies along kept runs, against the reference

// Every bit count the keyed copy takes.
const TFormat kKeyedFormats[] = {
    kFormats[0], kFormats[1], {"2-bit", 2}, kFormats[2], kFormats[4], kFormats[5], kFormats[7], kFormats[8], kFormats[9],
};

// A sprite: `background` outside an ellipse, the noise of `image` inside.
TImage Sprite(const TImage& noise, std::uint32_t background) {
  // Works on a copy, so the noise image can still serve as a source of its own.
  TImage sprite(noise);
  const TSurface& s = sprite.Surface();
  for (std::int32_t y = 0; y < s.Height; ++y) {
    for (std::int32_t x = 0; x < s.Width; ++x) {
      // The radii are 40 percent of the width and height. For 21 by 9 the centre is (10.5, 4.5)
      // and the radii are 8.4 and 3.6. In row 0 dy is -1.25, whose square already exceeds 1, so
      // that row is all background and gives no runs when the background is the key. In row 4 the
      // pixels from column 3 to column 17 are kept.
      const double dx = (x - s.Width / 2.0) / (s.Width * 0.4), dy = (y - s.Height / 2.0) / (s.Height * 0.4);
      if (dx * dx + dy * dy > 1) sprite.Set(x, y, background);
    }
  }
  return sprite;
}

// The image with the bits outside the format's channels cleared.
TImage ChannelsOnly(const TImage& image) {
  TImage out(image);
  // For 5-5-5 this clears bit 15, for 32 bits the top byte, while index formats keep their bits.
  // The copy then has no spare bits, which lets its runs be copied as plain bytes.
  const std::uint32_t mask = qk_pixel::PixelMask(out.Surface());
  for (std::int32_t y = 0; y < out.Surface().Height; ++y) {
    for (std::int32_t x = 0; x < out.Surface().Width; ++x) out.Set(x, y, out.Pixel(x, y) & mask);
  }
  return out;
}

// Unmirrored geometries, and two whose column phases differ within a byte.
std::vector<TGeometry> RunGeometries() {
  // Mirrored geometries are left out because CopyKeyedRuns takes no mirror argument. Stretching
  // ones stay in, to check that they still draw what the keyed copy does.
  std::vector<TGeometry> all;
  for (const TGeometry& g : kGeometries) {
    if (!g.Mirror) all.push_back(g);
  }
  // Destination column 3 takes source column 6. At 1 bit the two start at different bits of a
  // byte, and at 4 bits in opposite halves, so narrow pixels cannot move as whole bytes.
  all.push_back({"odd offsets", {3, 2, 16, 9}, {6, 1, 19, 8}});
  all.push_back({"odd offsets, clipped", {1, 0, 20, 9}, {2, 0, 21, 9}, 0, {4, 1, 13, 8}});
  return all;
}

TEST(PixelEngine, KeptRunsCopyWhatTheKeyedCopyDraws) {
  const std::vector<TGeometry> geometries = RunGeometries();
  for (const TFormat& f : kKeyedFormats) {
    // A third of the largest value serves as background: 0 at 1 bit, 1 at 2 bits, 5 at 4 bits and
    // 85 at 8 bits. It fits every format.
    const std::uint32_t top = f.Bits == 32 ? ~0u : (1u << f.Bits) - 1, background = top / 3;
    const TImage noise(f, kSourceWidth, kSourceHeight, 5, 2);
    const TImage sprite = Sprite(noise, background), clean = ChannelsOnly(sprite);
    // The key must lose the same bits as the pixels. At 32 bits the background 0x55555555 is
    // stored as 0x00555555 in the clean sprite, and the full value would match nothing there.
    const std::uint32_t cleanBackground = background & qk_pixel::PixelMask(clean.Surface());
    // The cases refer to the images above without copying them. The sprites give long runs with
    // key around them, the noise gives short and scattered ones. The clean sprite sets itself
    // apart from the first by having no bits outside the channels.
    const struct {
      const char* Name;
      const TImage& Source;
      TColorKey Key;
    } cases[] = {
        {"sprite, its background", sprite, {background, background}},
        {"sprite, a range from its background", sprite, {background, background + top / 8}},
        {"sprite, no range", sprite, {1, 0}},
        {"sprite of channel bits only", clean, {cleanBackground, cleanBackground}},
        {"noise, every value", noise, {0, ~0u}},
        {"noise, lower half", noise, {0, top / 2}},
        {"noise, a middle range", noise, {top / 4, top / 2}},
        {"noise, one value", noise, {noise.Pixel(0, 0), noise.Pixel(0, 0)}},
    };
    for (const auto& c : cases) {
      // Made once for a case and used for each geometry. That holds because nothing draws on the
      // source in between, as the runs keep a packed copy of its pixels.
      const qk_pixel::TKeyRuns runs = qk_pixel::MakeKeyRuns(c.Source.Surface(), c.Key);
      ASSERT_TRUE(runs.Fit(c.Source.Surface(), c.Key));
      for (const TGeometry& g : geometries) {
        const TOptions options = OptionsOf(g);
        CompareWithReference(f, std::string(f.Name) + ", " + c.Name + ", " + g.Name,
                             [&](const TSurface& dest, bool reference) {
                               if (reference) {
                                 qk_pixel::reference::StretchKeyed(dest, g.Dest, c.Source.Surface(), g.Source, c.Key,
                                                                   0, options);
                               } else {
                                 qk_pixel::CopyKeyedRuns(dest, g.Dest, c.Source.Surface(), g.Source, runs, options);
                               }
                             });
      }
    }
  }
}

// Runs that do not fit the source, and a copy within one memory, go the
// other keyed copy's way: still the reference's pixels.
TEST(PixelEngine, KeptRunsThatCannotServeLeaveTheCopyToTheKeyedCopy) {
  const TFormat& f = kFormats[8];
  const TImage source(f, kSourceWidth, kSourceHeight, 5);
  // Raw 32-bit values are compared, so this key skips pixels whose bit 31 is clear, although that
  // bit lies outside the colour channels.
  const TColorKey key{0, 0x7FFFFFFF};
  // The runs own their vectors and keep no pointer to the source, so they outlive the temporary 4
  // by 4 image. Their size does not match the 21 by 9 source, so Fit is false for it.
  const qk_pixel::TKeyRuns stale = qk_pixel::MakeKeyRuns(TImage(f, 4, 4, 1).Surface(), key);
  const TRect to{2, 1, 20, 8}, from{1, 0, 19, 7};
  CompareWithReference(f, "runs of another surface", [&](const TSurface& dest, bool reference) {
    reference ? qk_pixel::reference::StretchKeyed(dest, to, source.Surface(), from, key, 0)
              : qk_pixel::CopyKeyedRuns(dest, to, source.Surface(), from, stale);
  });
  CompareWithReference(f, "within one memory", [&](const TSurface& dest, bool reference) {
    const TRect shifted{3, 2, 21, 9};
    if (reference) return qk_pixel::reference::StretchKeyed(dest, shifted, dest, to, key, 0);
    // The runs are made from the destination just before it is drawn on, so they do fit. What
    // rules them out is the shared memory, with the source rectangle overlapping its target by all
    // but one row and column.
    qk_pixel::CopyKeyedRuns(dest, shifted, dest, to, qk_pixel::MakeKeyRuns(dest, key));
  });
}

// Runs of many lengths, cut by the row ends, on every processor form of the
// run copy: a wide source whose first row is all key, whose second has no
// key, and whose other rows hold runs of the lengths below (in pixels)
// between gaps of the key, in turn, carried over from row to row.
TEST(PixelEngine, KeptRunsOfEveryLengthOnEveryForm) {
  constexpr std::int32_t width = 150, height = 12;
  // Lengths just below, at and above powers of two, so that runs end before, on and after the
  // 16-byte and 32-byte steps of the copy. One turn through them takes 504 pixels plus the gaps,
  // and the ten rows that use them have 1500, so each length comes up.
  const std::int32_t runLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129};
  const std::int32_t gapLengths[] = {1, 2, 1, 3, 5};
  const struct {
    const char* Name;
    TRect Dest, Source;
    TRect Clip = {};
  } geometries[] = {
      {"whole", {7, 2, 7 + width, 2 + height}, {0, 0, width, height}},
      {"rows cut by the clip", {7, 2, 7 + width, 2 + height}, {0, 0, width, height}, {40, 3, 120, 13}},
      {"part of the source", {3, 1, 103, 9}, {33, 2, 133, 10}},
      {"destination partly outside", {-20, -3, width - 20, height - 3}, {0, 0, width, height}},
      {"whole rows, cut above and below", {7, -3, 7 + width, height - 3}, {0, 0, width, height}, {0, 0, width + 20, 7}},
  };
  // Before the test changes it, the flag tells whether the processor has AVX2. The loop below
  // relies on that to skip the AVX2 form where it could not run.
  const bool savedForm = qk_pixel::UseAVX2;
  for (const TFormat& f : kKeyedFormats) {
    const TImage noise(f, width, height, 13, 1);
    // Spare bits are removed because runs that have them cannot be copied as plain bytes, and the
    // byte copy is what this test is after.
    TImage sprite = ChannelsOnly(noise);
    // The value 3 fits from 2 bits up. At 1 bit it does not, so 0 is the key there.
    const std::uint32_t key = f.Bits == 1 ? 0 : 3;
    std::size_t run = 0, gap = 0;
    std::int32_t left = runLengths[0];  // of the run, or of the gap when keyed
    bool keyed = false;
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t kept = sprite.Pixel(x, y);
        // Decided before the counter moves, so the pixel that uses up a run still belongs to it.
        // Row 2 thus begins with 1 opaque pixel, 1 of key, 2 opaque, 2 of key, 3 opaque and 1 of
        // key.
        const bool opaque = y == 1 || (y > 1 && !keyed);
        if (y > 1 && --left == 0) {
          keyed = !keyed;
          // The run index steps before its use because the first length was already taken for the
          // starting value of `left`, while no gap has been used yet. Both wrap around at the end
          // of their lists.
          left = keyed ? gapLengths[gap++ % std::size(gapLengths)] : runLengths[++run % std::size(runLengths)];
        }
        // An opaque pixel whose noise happens to equal the key has its lowest bit flipped, 3
        // becoming 2 and 0 becoming 1. Otherwise it would split a run and spoil the planned
        // lengths.
        sprite.Set(x, y, !opaque ? key : kept == key ? key ^ 1 : kept);
      }
    }
    const TColorKey range{key, key};
    const qk_pixel::TKeyRuns runs = qk_pixel::MakeKeyRuns(sprite.Surface(), range);
    // Guards the purpose of the test: with spare bits the copies could still match the reference
    // without going through the byte copy.
    ASSERT_FALSE(runs.SpareBits) << f.Name;
    for (const bool avx2 : {false, true}) {
      if (avx2 && !savedForm) continue;  // the processor has no AVX2
      qk_pixel::UseAVX2 = avx2;
      for (const auto& g : geometries) {
        TOptions options;
        if (!IsRectEmpty(g.Clip)) options.Clip = &g.Clip;
        CompareWithReference(
            f, std::string(f.Name) + ", " + g.Name + (avx2 ? ", AVX2" : ", SSE2"),
            [&](const TSurface& dest, bool reference) {
              if (reference) return qk_pixel::reference::StretchKeyed(dest, g.Dest, sprite.Surface(), g.Source, range, 0, options);
              qk_pixel::CopyKeyedRuns(dest, g.Dest, sprite.Surface(), g.Source, runs, options);
            },
            width + 20, height + 6);
      }
    }
  }
  // The flag is global to the engine, so the tests that follow would otherwise run with the last
  // form set here.
  qk_pixel::UseAVX2 = savedForm;
}

// ---------------------------------------------------------------------------
// Absolute values

// A one-row 32-bit image with the given pixels.
TImage Row32(std::vector<std::uint32_t> pixels) {
  // The noise from the constructor is replaced pixel by pixel. Values are stored raw, including
  // the top byte that lies outside the channels.
  TImage image(kFormats[8], std::int32_t(pixels.size()), 1, 1);
  for (std::size_t i = 0; i < pixels.size(); ++i) image.Set(std::int32_t(i), 0, pixels[i]);
  return image;
}

// Reads the top row alone, as raw values.
std::vector<std::uint32_t> PixelsOf(const TImage& image) {
  std::vector<std::uint32_t> out;
  for (std::int32_t x = 0; x < image.Surface().Width; ++x) out.push_back(image.Pixel(x, 0));
  return out;
}

TEST(PixelEngine, NearestPixelsAndMirrors) {
  const TImage source = Row32({0xA, 0xB, 0xC});
  using V = std::vector<std::uint32_t>;
  // Seven pixels from three: i * 3 / 7 gives 0, 0, 0, 1, 1, 2, 2. Mirrored, the same numbers count
  // from the right end, so C comes three times and A twice. The row is therefore not the plain
  // result reversed, which would have A three times.
  const struct {
    unsigned Mirror;
    V Expected;
  } cases[] = {{0, {0xA, 0xA, 0xA, 0xB, 0xB, 0xC, 0xC}}, {kMirrorX, {0xC, 0xC, 0xC, 0xB, 0xB, 0xA, 0xA}}};
  for (const auto& c : cases) {
    for (const bool reference : {false, true}) {
      TImage dest = Row32(V(7, 0));
      // Default arguments do not carry over to a function pointer, so the call below passes empty
      // options itself.
      auto stretch = reference ? &qk_pixel::reference::Stretch : &qk_pixel::Stretch;
      stretch(dest.Surface(), {0, 0, 7, 1}, source.Surface(), {0, 0, 3, 1}, c.Mirror, {});
      EXPECT_EQ(PixelsOf(dest), c.Expected) << c.Mirror << (reference ? " reference" : "");
    }
  }
}

TEST(PixelEngine, KeyedCopiesLeaveKeyedPixelsAndClearBitsOutsideTheChannels) {
  const std::uint32_t key = 0x00FF00FF;
  std::vector<std::uint32_t> pixels, expected;
  for (std::uint32_t i = 0; i < 11; ++i) {  // past one four-pixel block, with a tail
    // Every third pixel is the key, starting with the first. The others carry 0xAB in the top
    // byte, which the copy must clear, so pixel 1 goes in as 0xAB000001 and comes out as 1.
    pixels.push_back(i % 3 == 0 ? key : 0xAB000000 | i);
    expected.push_back(i % 3 == 0 ? 0xDDDDDD : i);
  }
  const TImage source = Row32(pixels);
  TImage dest = Row32(std::vector<std::uint32_t>(11, 0xDDDDDD));
  qk_pixel::CopyKeyed(dest.Surface(), {0, 0, 11, 1}, source.Surface(), {0, 0, 11, 1}, {key, key});
  EXPECT_EQ(PixelsOf(dest), expected);
}

TEST(PixelEngine, ConvertedValues) {
  // From and To are places in kFormats. The grey 0x4210 has 16 in each 5-bit channel, widened to
  // 16 << 3 | 16 >> 2 = 0x84. Narrowing 0x123456 to 5-6-5 gives 2, 13 and 10, packed as 0x1000 |
  // 0x1A0 | 0xA = 0x11AA. The last row drops the byte above the channels.
  const struct {
    int From;
    std::uint32_t Value;
    int To;
    std::uint32_t Expected;
  } cases[] = {
      {5, 0xF800, 8, 0xFF0000},    // 5-6-5 red, widened
      {4, 0x001F, 8, 0x0000FF},    // 5-5-5 blue
      {4, 0x4210, 8, 0x848484},    // 5-5-5 grey: top bits repeated into the low ones
      {8, 0x123456, 5, 0x11AA},    // 32 -> 5-6-5 keeps the top bits
      {8, 0x123456, 4, 0x08CA},    // 32 -> 5-5-5
      {7, 0x563412, 9, 0x123456},  // 24 -> 32, blue high
      {8, 0xFF123456, 7, 0x123456},
  };
  for (const auto& c : cases) {
    TImage source(kFormats[c.From], 1, 1, 1), dest(kFormats[c.To], 1, 1, 1);
    source.Set(0, 0, c.Value);
    qk_pixel::Copy(dest.Surface(), {0, 0, 1, 1}, source.Surface(), {0, 0, 1, 1});
    EXPECT_EQ(dest.Pixel(0, 0), c.Expected) << kFormats[c.From].Name << " -> " << kFormats[c.To].Name;
  }
}

TEST(PixelEngine, PaletteValuesAndNearestIndexes) {
  TImage palette(kFormats[2], 1, 1, 1), wide(kFormats[8], 1, 1, 1);
  // TImage gives entries 7 and 200 of an 8-bit palette the same colour, which the second half of
  // the test relies on.
  const RGBQUAD& c = palette.Surface().Colors[7];
  const std::uint32_t rgb = std::uint32_t(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue;
  palette.Set(0, 0, 7);
  qk_pixel::Copy(wide.Surface(), {0, 0, 1, 1}, palette.Surface(), {0, 0, 1, 1});
  EXPECT_EQ(wide.Pixel(0, 0), rgb);
  // entry 200 has the same colour: the lower index is the nearest
  palette.Set(0, 0, 0);
  // The pixel was set to 0 just before, so the 7 expected below can only come from this copy
  // finding the nearest entry.
  qk_pixel::Copy(palette.Surface(), {0, 0, 1, 1}, wide.Surface(), {0, 0, 1, 1});
  EXPECT_EQ(palette.Pixel(0, 0), 7u);
}

TEST(PixelEngine, FillValuesInMemory) {
  TImage dest(kFormats[7], 3, 2, 1, 1);  // 24 bits, a padding byte a row
  // Three pixels of three bytes fill bytes 0 to 8 of the row, so byte 9 is the first that a fill
  // must leave alone.
  const std::uint8_t padding = dest.Bytes()[9];
  // The top byte 0xAB does not fit into 24 bits and is dropped. The rest lies in memory with blue
  // first, as 56 34 12.
  qk_pixel::Fill(dest.Surface(), {0, 0, 3, 2}, 0xAB123456);
  const std::vector<std::uint8_t> row{0x56, 0x34, 0x12, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12};
  EXPECT_EQ(std::vector<std::uint8_t>(dest.Bytes().begin(), dest.Bytes().begin() + 9), row);
  EXPECT_EQ(dest.Bytes()[9], padding);
  TImage rgb555(kFormats[4], 2, 1, 1);
  qk_pixel::Fill(rgb555.Surface(), {0, 0, 2, 1}, 0xFFFF);
  // Only the second pixel is flipped. The fill stored 0xFFFF as 0x7FFF, as 5-5-5 has no bit 15,
  // and flipping the five blue bits leaves 0x7FE0.
  qk_pixel::XorFill(rgb555.Surface(), {1, 0, 2, 1}, 0x001F);
  EXPECT_EQ(PixelsOf(rgb555), (std::vector<std::uint32_t>{0x7FFF, 0x7FE0}));
}

TEST(PixelEngine, KeptRunsAreTheOpaqueColumnsOfEachRow) {
  const std::uint32_t k = 0x00FF00FF;
  TImage image = Row32({k, 1, 2, k, k, 3, k});
  qk_pixel::TKeyRuns runs = qk_pixel::MakeKeyRuns(image.Surface(), {k, k});
  // One entry more than there are rows, so that each row's runs end where the next row's begin.
  // The single row owns runs 0 and 1.
  ASSERT_EQ(runs.RowStart, (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(runs.Runs[0].Left, 1);
  EXPECT_EQ(runs.Runs[0].Right, 3);
  EXPECT_EQ(runs.Runs[1].Left, 5);
  EXPECT_EQ(runs.Runs[1].Right, 6);
  // the same in bytes, with the opaque pixels packed in their order
  ASSERT_EQ(runs.Spans.size(), 2u);
  // Column 1 at four bytes a pixel starts at byte 4, and the run of two pixels takes 8 bytes. The
  // second run starts at column 5, hence byte 20, and its packed bytes follow the first run's 8.
  EXPECT_EQ(runs.Spans[0].At, 4u);
  EXPECT_EQ(runs.Spans[0].Bytes, 8u);
  EXPECT_EQ(runs.Spans[1].At, 20u);
  EXPECT_EQ(runs.Spans[1].From, 8u);
  EXPECT_EQ(runs.Pixels, (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_FALSE(runs.SpareBits);
  // The opaque pixel has a top byte outside the channels, which sets the flag. In the next line
  // such bits occur only in the key pixel, which is never drawn, so they do not count.
  EXPECT_TRUE(qk_pixel::MakeKeyRuns(Row32({k, 0xAB000001}).Surface(), {k, k}).SpareBits);
  EXPECT_FALSE(qk_pixel::MakeKeyRuns(Row32({0xAB000000 | k, 1}).Surface(), {0xAB000000 | k, 0xAB000000 | k}).SpareBits);
  // Runs serve one exact key and one size: a wider key range or an image of another width makes
  // them unfit.
  EXPECT_FALSE(runs.Fit(image.Surface(), {k, k + 1}));
  EXPECT_FALSE(runs.Fit(Row32({k}).Surface(), {k, k}));
}

}  // namespace

namespace {

// BT.601 studio range in floating point, the conversion's definition.
std::uint32_t RgbOfYuv(double y, double u, double v) {
  // Rounds before clamping, so that sums outside 0 to 255 end at the nearer limit. The limits are
  // long to match what lround returns, as std::clamp needs one type.
  auto channel = [](double c) { return std::uint32_t(std::clamp(std::lround(c), 0l, 255l)); };
  // Luma 16 to 235 spans 219 steps, and 255 / 219 = 1.164383 spreads them over 0 to 255. The two
  // colour differences are centred on 128.
  const double c = 1.164383 * (y - 16), d = u - 128, e = v - 128;
  return channel(c + 1.596027 * e) << 16 | channel(c - 0.391762 * d - 0.812968 * e) << 8 | channel(c + 2.017232 * d);
}

}  // namespace

TEST(PixelEngine, YuvColoursAreBt601StudioRange) {
  EXPECT_EQ(qk_pixel::YuvToRgb(16, 128, 128), 0x000000u);
  EXPECT_EQ(qk_pixel::YuvToRgb(235, 128, 128), 0xFFFFFFu);
  EXPECT_EQ(qk_pixel::YuvToRgb(81, 90, 240), 0xFF0000u);
  EXPECT_EQ(qk_pixel::YuvToRgb(0, 128, 128), 0x000000u) << "below black clamps";
  EXPECT_EQ(qk_pixel::YuvToRgb(255, 128, 128), 0xFFFFFFu) << "above white clamps";
  // every channel within one step of the exact value over the whole cube
  for (int y = 0; y < 256; y += 17)
    for (int u = 0; u < 256; u += 15)
      for (int v = 0; v < 256; v += 15) {
        const std::uint32_t got = qk_pixel::YuvToRgb(y, u, v), want = RgbOfYuv(y, u, v);
        // Compares each channel by itself, since a difference of one in red would look like 65536
        // in the packed value. The tolerance of one step leaves room for a different rounding in
        // the engine.
        for (int shift : {0, 8, 16}) {
          const int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
          ASSERT_LE(std::abs(a - b), 1) << y << "," << u << "," << v << " channel at bit " << shift;
        }
      }
}

TEST(PixelEngine, YuvPairsShareTheirColourDifferences) {
  // two rows of two pairs, rows padded to 12 bytes
  const std::uint8_t yuy2[24] = {81, 90, 145, 240, 16, 128, 235, 128, 0, 0, 0, 0,
                                 41, 240, 210, 110, 126, 128, 126, 128, 0, 0, 0, 0};
  std::uint8_t uyvy[24] = {};
  // Swaps the two bytes of each half of a pair, so both layouts describe the same pixels and can
  // share one list of expected values. The padding is zero and stays so.
  for (int i = 0; i < 24; i += 4) {  // the same pixels as U Y0 V Y1
    uyvy[i] = yuy2[i + 1], uyvy[i + 1] = yuy2[i], uyvy[i + 2] = yuy2[i + 3], uyvy[i + 3] = yuy2[i + 2];
  }
  // Both pixels of a pair use the same U and V: the bytes 81, 90, 145, 240 give (81, 90, 240) and
  // (145, 90, 240).
  const std::uint32_t want[8] = {
      qk_pixel::YuvToRgb(81, 90, 240), qk_pixel::YuvToRgb(145, 90, 240),   qk_pixel::YuvToRgb(16, 128, 128),
      qk_pixel::YuvToRgb(235, 128, 128), qk_pixel::YuvToRgb(41, 240, 110), qk_pixel::YuvToRgb(210, 240, 110),
      qk_pixel::YuvToRgb(126, 128, 128), qk_pixel::YuvToRgb(126, 128, 128)};
  // The cast gives both pairs the same type, which a braced list in a loop requires, as `uyvy` is
  // not const while `yuy2` is.
  for (const auto& [layout, bytes] : {std::pair{qk_pixel::TYuvLayout::Yuy2, yuy2},
                                      std::pair{qk_pixel::TYuvLayout::Uyvy, const_cast<const std::uint8_t*>(uyvy)}}) {
    TSurface source;
    source.TopRow = const_cast<std::uint8_t*>(bytes);
    // Four pixels of two bytes take 8 of the 12 bytes in a row. A conversion that ignored the
    // pitch would read the padding as the second row.
    source.Width = 4, source.Height = 2, source.Pitch = 12, source.BitCount = 16;
    std::vector<std::uint32_t> out(10, 0xDEAD);  // a fifth column, outside the source, stays
    TSurface dest;
    dest.TopRow = reinterpret_cast<std::uint8_t*>(out.data());
    dest.Width = 5, dest.Height = 2, dest.Pitch = 20;
    qk_pixel::ConvertYuv422(dest, source, layout);
    // Maps the eight expected pixels onto rows five wide: pixel 4 opens the second row at out[5],
    // and pixel 7 is at out[8]. The fifth column, out[4] and out[9], is checked on its own below.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[std::size_t(i / 4 * 5 + i % 4)], want[i]) << "pixel " << i;
    EXPECT_EQ(out[4], 0xDEADu);
    EXPECT_EQ(out[9], 0xDEADu);
  }
}

TEST(PixelEngine, DestinationKeysDrawWhereTheKeySurfaceMatches) {
  // the key surface, shifted by one column against the destination: key 5 at its columns 1, 3 and 4
  const TImage keys = Row32({0, 5, 0, 5, 5, 9});
  const TImage source = Row32({0xA, 0xB});
  TImage dest = Row32(std::vector<std::uint32_t>(5, 0xD));
  qk_pixel::StretchOnKey(dest.Surface(), {0, 0, 5, 1}, source.Surface(), {0, 0, 2, 1}, {&keys.Surface(), 1, 0, {5, 5}});
  // source columns 0 0 0 1 1 stretched over five; drawn at dest 0, 2 and 3, not at 4, whose key pixel is 9
  EXPECT_EQ(PixelsOf(dest), (std::vector<std::uint32_t>{0xA, 0xD, 0xA, 0xB, 0xD}));
  // a key pixel past the key surface draws nothing
  TImage wide = Row32(std::vector<std::uint32_t>(5, 0xD));
  // Shifted by three, destination columns 0 and 1 meet the 5s at key columns 3 and 4, column 2
  // meets the 9, and columns 3 and 4 fall on key columns 6 and 7, past the six that exist.
  qk_pixel::StretchOnKey(wide.Surface(), {0, 0, 5, 1}, source.Surface(), {0, 0, 2, 1}, {&keys.Surface(), 3, 0, {5, 5}});
  EXPECT_EQ(PixelsOf(wide), (std::vector<std::uint32_t>{0xA, 0xA, 0xD, 0xD, 0xD}));
}
