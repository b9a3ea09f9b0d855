// The surfaces' Blt and BltFast on small pictures, one letter a pixel, at
// 8, 16 and 32 bits, against pixels worked out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/directx/ddraw/DDrawBlit.h"

namespace {

// Runs two tables of cases through DDrawBlt and DDrawBltFast, at each of these bit counts and both
// with and without a place to keep key runs. A case spells its pictures as strings; TScene turns
// them into surfaces, the blit draws on them, and Rows turns the destination back into strings to
// compare with the expected ones. The scene is built afresh for each case, so no pixels, key or
// kept runs carry over to the next. Two tests outside the tables cover a missing effects record
// and surfaces whose formats differ.
constexpr int kBitCounts[] = {8, 16, 32};
constexpr std::uint8_t kPadding = 0xEE;  // past each row, never written

// A letter's pixel value: its code repeated into every byte of the pixel,
// so that a blit that moves only some of the bytes shows.
std::uint32_t ValueOf(int bitCount, char letter) {
  // The cast to an unsigned byte comes first so that a char with its top bit set is not
  // sign-extended before the multiplication. 'a' is 0x61, so it becomes 0x61, 0x6161 or 0x616161;
  // at 32 bits the top byte stays zero.
  const auto v = std::uint32_t(std::uint8_t(letter));
  return bitCount == 8 ? v : bitCount == 16 ? v * 0x0101u : v * 0x010101u;
}

// The reversed palette gives an index another colour: index 97 ('a') is level 97 in the plain one
// and 158 in the reversed one. A blit that matched colours instead of copying indices would
// therefore change the letters.
std::vector<RGBQUAD> GreyPalette(bool reversed) {
  std::vector<RGBQUAD> colors(256);
  for (int i = 0; i < 256; ++i) {
    const auto level = std::uint8_t(reversed ? 255 - i : i);
    colors[std::size_t(i)] = {level, level, level, 0};
  }
  return colors;
}

// Pixel memory holding rows of letters, with padding after each row.
class TPicture {
public:
  // FSurface ends up pointing into this object's own FColors and FBytes, so a member by member
  // copy would still draw on the first picture's memory. The first row sets the width; later rows
  // must be at least as long, because rows[y][x] is not checked, while an empty list throws from
  // at(0).
  TPicture(int bitCount, const std::vector<std::string>& rows, bool reversedPalette = false)
      : FColors(GreyPalette(reversedPalette)) {
    auto& s = FSurface.Pixels;
    s.Width = std::int32_t(rows.at(0).size());
    s.Height = std::int32_t(rows.size());
    s.BitCount = bitCount;
    // The 5-6-5 layout. The format test overwrites the red and green masks afterwards to get a
    // 16-bit surface of another layout.
    if (bitCount == 16) s.RedMask = 0xF800, s.GreenMask = 0x07E0, s.BlueMask = 0x001F;
    if (bitCount == 8) s.Colors = FColors.data(), s.ColorCount = 256;
    // The four extra bytes make the pitch differ from the row's width in bytes, so code that steps
    // by width instead of pitch lands in the wrong place. Four pixels at 16 bits take 8 bytes and
    // the pitch is 12.
    s.Pitch = s.Width * bitCount / 8 + 4;
    // The buffer must have its final size before TopRow takes its address, since a later
    // reallocation would leave that pointer dangling. The padding value is written everywhere,
    // then the loop below puts the letters over the pixel part of each row.
    FBytes.assign(std::size_t(s.Pitch) * std::size_t(s.Height), kPadding);
    s.TopRow = FBytes.data();
    for (std::int32_t y = 0; y < s.Height; ++y) {
      for (std::int32_t x = 0; x < s.Width; ++x) qk_pixel::WritePixel(s, x, y, ValueOf(bitCount, rows[y][x]));
    }
  }

  TBlitSurface& Surface() { return FSurface; }

  // The letters back; '?' for a value no letter gives, '!' ends a row whose
  // padding was written.
  std::vector<std::string> Rows() const {
    const auto& s = FSurface.Pixels;
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < s.Height; ++y) {
      std::string row;
      for (std::int32_t x = 0; x < s.Width; ++x) {
        const std::uint32_t v = qk_pixel::ReadPixel(s, x, y);
        const char letter = char(v & 0xFF);
        // The low byte proposes a letter and the whole value must then agree with it. At 16 bits a
        // half-written pixel 0x612E proposes '.', whose value is 0x2E2E, so it comes out as '?'.
        row += v == ValueOf(s.BitCount, letter) ? letter : '?';
      }
      // Starts at the first byte after the pixels. Each changed padding byte adds one '!', so a
      // damaged row also grows longer than the picture and cannot equal an expected row.
      for (int i = s.Width * s.BitCount / 8; i < s.Pitch; ++i) {
        if (s.Row(y)[i] != kPadding) row += '!';
      }
      rows.push_back(row);
    }
    return rows;
  }

private:
  std::vector<RGBQUAD> FColors;
  std::vector<std::uint8_t> FBytes;
  TBlitSurface FSurface;
};

// Both ends belong to the range. Repeating the letter's code in each byte keeps letters in order
// at all three sizes, so the key "bd" spans 0x6262 to 0x6464 at 16 bits and takes in 'c', 0x6363.
DDCOLORKEY Key(int bitCount, char low, char high) { return {ValueOf(bitCount, low), ValueOf(bitCount, high)}; }

using TRows = std::vector<std::string>;

// The pointer leads into the optional itself, so the optional must outlive the call. Null and
// empty mean different things for a clip list: with no value the blit is unclipped, while a list
// holding no rectangles lets nothing be drawn, as the "no clips" case expects.
template <class T>
const T* OrNil(const std::optional<T>& value) {
  return value ? &*value : nullptr;
}

// A destination and a source picture (none: the destination draws onto
// itself), the source keyed from the first to the second letter of `key`,
// with a place to keep its key's runs or none.
struct TScene {
  TPicture Dest;
  std::optional<TPicture> Source;
  std::optional<qk_pixel::TKeyRuns> Kept;
  TScene(int bits, const TRows& dest, const TRows& source, const std::string& key, bool keepRuns) : Dest(bits, dest) {
    // Source has to exist before the next two lines call From, or the key and the place for runs
    // would go to the destination's surface. KeyRuns then points at this scene's own Kept, so the
    // scene must stay where it was built while it is blitted.
    if (!source.empty()) Source.emplace(bits, source);
    if (!key.empty()) From().SourceKey = Key(bits, key[0], key[1]);
    if (keepRuns) From().KeyRuns = &Kept;
  }
  TBlitSurface& From() { return Source ? Source->Surface() : Dest.Surface(); }
};

// The initialisers in the table name their fields, and C++ wants them in the order of declaration
// here, so moving a field means reordering the cases. A rectangle left out reaches the blit as
// null, and Expected left out stands for an unchanged destination.
struct TBltCase {
  const char* Name;
  TRows Dest;
  TRows Source = {};  // none: the destination is its own source
  DWORD Flags = DDBLT_WAIT;
  std::optional<RECT> DestRect = {}, SourceRect = {};
  DWORD Effects = 0;
  char FillLetter = 0;
  std::string SourceKey = "", OverrideKey = "";  // low and high letters
  std::optional<std::vector<RECT>> Clips = {};
  TRows Expected = {};  // none: the destination as it was
  HRESULT Result = DD_OK;
};

// Defined ahead of the tables that copy them: objects at namespace scope are initialised in order
// within a file, so a table placed above would copy vectors not yet built.
const TRows kDots = {"....", "....", "...."};
const TRows kLetters = {"abcd", "efgh", "ijkl", "mnop"};

// Stretching three to five reads source columns 0, 0, 1, 1, 2, giving "aabbc"; a clip from column
// 1 leaves ".abbc", so clipping must not restart the mapping. With a clip list a destination may
// pass the surface's edge, but inverted rectangles and sources outside are still refused. In the
// last self-stretch the first clip overwrites 'b' at column 1 with 'a', yet the second clip must
// still draw 'b', so the source has to be read before the first clip is drawn.
const TBltCase kBltCases[] = {
    // fills
    {.Name = "fill whole", .Dest = kDots, .Flags = DDBLT_COLORFILL | DDBLT_WAIT, .FillLetter = 'x',
     .Expected = {"xxxx", "xxxx", "xxxx"}},
    {.Name = "fill rect", .Dest = kDots, .Flags = DDBLT_COLORFILL, .DestRect = RECT{1, 1, 3, 3}, .FillLetter = 'x',
     .Expected = {"....", ".xx.", ".xx."}},
    {.Name = "fill clipped", .Dest = kDots, .Flags = DDBLT_COLORFILL, .FillLetter = 'x',
     .Clips = std::vector<RECT>{{0, 0, 1, 1}, {2, 1, 9, 9}}, .Expected = {"x...", "..xx", "..xx"}},
    // copies
    {.Name = "copy whole", .Dest = kDots, .Source = {"abcd", "efgh", "ijkl"},
     .Expected = {"abcd", "efgh", "ijkl"}},
    {.Name = "copy part", .Dest = kDots, .Source = kLetters, .DestRect = RECT{2, 1, 4, 3},
     .SourceRect = RECT{1, 2, 3, 4}, .Expected = {"....", "..jk", "..no"}},
    {.Name = "async", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_ASYNC | DDBLT_DONOTWAIT, .Expected = {"ab"}},
    // colour keys
    {.Name = "source key", .Dest = {"...."}, .Source = {"akbk"}, .Flags = DDBLT_KEYSRC, .SourceKey = "kk",
     .Expected = {"a.b."}},
    {.Name = "override key range", .Dest = {"......"}, .Source = {"abcdez"}, .Flags = DDBLT_KEYSRCOVERRIDE,
     .SourceKey = "zz", .OverrideKey = "bd", .Expected = {"a...ez"}},
    {.Name = "key matching nothing", .Dest = {"..."}, .Source = {"abc"}, .Flags = DDBLT_KEYSRCOVERRIDE,
     .OverrideKey = "xy", .Expected = {"abc"}},
    {.Name = "keyed stretch", .Dest = {"....", "...."}, .Source = {"ak"}, .Flags = DDBLT_KEYSRC, .SourceKey = "kk",
     .Expected = {"aa..", "aa.."}},
    // stretches: pixel i takes source pixel i * source size / destination size
    {.Name = "stretch up", .Dest = {"....", "....", "....", "...."}, .Source = {"ab", "cd"},
     .Expected = {"aabb", "aabb", "ccdd", "ccdd"}},
    {.Name = "stretch down", .Dest = {".."}, .Source = {"abcd", "efgh"}, .Expected = {"ac"}},
    {.Name = "stretch three to five", .Dest = {".....", "....."}, .Source = {"abc"},
     .Expected = {"aabbc", "aabbc"}},
    // mirrors
    {.Name = "mirror left right", .Dest = {"...", "..."}, .Source = {"abc", "def"}, .Flags = DDBLT_DDFX,
     .Effects = DDBLTFX_MIRRORLEFTRIGHT, .Expected = {"cba", "fed"}},
    {.Name = "mirror up down", .Dest = {"...", "..."}, .Source = {"abc", "def"}, .Flags = DDBLT_DDFX,
     .Effects = DDBLTFX_MIRRORUPDOWN, .Expected = {"def", "abc"}},
    {.Name = "mirror both", .Dest = {"...", "..."}, .Source = {"abc", "def"}, .Flags = DDBLT_DDFX,
     .Effects = DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_MIRRORUPDOWN, .Expected = {"fed", "cba"}},
    {.Name = "mirrored stretch", .Dest = {"...."}, .Source = {"ab"}, .Flags = DDBLT_DDFX,
     .Effects = DDBLTFX_MIRRORLEFTRIGHT | DDBLTFX_NOTEARING, .Expected = {"bbaa"}},
    {.Name = "mirrored part", .Dest = {"..."}, .Source = {"abcde"}, .Flags = DDBLT_DDFX,
     .SourceRect = RECT{1, 0, 4, 1}, .Effects = DDBLTFX_MIRRORLEFTRIGHT, .Expected = {"dcb"}},
    // clip lists
    {.Name = "one clip", .Dest = kDots, .Source = {"abcd", "efgh", "ijkl"}, .Clips = std::vector<RECT>{{1, 1, 3, 2}},
     .Expected = {"....", ".fg.", "...."}},
    {.Name = "several clips", .Dest = kDots, .Source = {"abcd", "efgh", "ijkl"},
     .Clips = std::vector<RECT>{{0, 0, 1, 3}, {3, 0, 4, 1}, {2, 2, 4, 3}}, .Expected = {"a..d", "e...", "i.kl"}},
    {.Name = "no clips", .Dest = {".."}, .Source = {"ab"}, .Clips = std::vector<RECT>{}, .Expected = {".."}},
    {.Name = "destination past the surface", .Dest = {"....", "...."}, .Source = {"abcdef", "ghijkl"},
     .DestRect = RECT{-2, 1, 4, 3}, .Clips = std::vector<RECT>{{-5, -5, 9, 9}}, .Expected = {"....", "cdef"}},
    {.Name = "clipped stretch keeps its mapping", .Dest = {".....", "....."}, .Source = {"abc"},
     .Clips = std::vector<RECT>{{1, 0, 5, 1}, {0, 1, 3, 2}}, .Expected = {".abbc", "aab.."}},
    {.Name = "clipped mirrored stretch", .Dest = {"......"}, .Source = {"abc"}, .Flags = DDBLT_DDFX,
     .Effects = DDBLTFX_MIRRORLEFTRIGHT, .Clips = std::vector<RECT>{{3, 0, 6, 1}}, .Expected = {"...baa"}},
    // one surface onto itself: every pixel read before it is overwritten
    {.Name = "move right", .Dest = kLetters, .DestRect = RECT{1, 0, 4, 4}, .SourceRect = RECT{0, 0, 3, 4},
     .Expected = {"aabc", "eefg", "iijk", "mmno"}},
    {.Name = "move left", .Dest = kLetters, .DestRect = RECT{0, 0, 3, 4}, .SourceRect = RECT{1, 0, 4, 4},
     .Expected = {"bcdd", "fghh", "jkll", "nopp"}},
    {.Name = "move down", .Dest = kLetters, .DestRect = RECT{0, 1, 4, 4}, .SourceRect = RECT{0, 0, 4, 3},
     .Expected = {"abcd", "abcd", "efgh", "ijkl"}},
    {.Name = "move up", .Dest = kLetters, .DestRect = RECT{0, 0, 4, 3}, .SourceRect = RECT{0, 1, 4, 4},
     .Expected = {"efgh", "ijkl", "mnop", "mnop"}},
    {.Name = "move right through several clips", .Dest = kLetters, .DestRect = RECT{1, 0, 4, 4},
     .SourceRect = RECT{0, 0, 3, 4}, .Clips = std::vector<RECT>{{0, 0, 2, 4}, {2, 0, 4, 4}},
     .Expected = {"aabc", "eefg", "iijk", "mmno"}},
    {.Name = "stretch onto itself through several clips", .Dest = {"abcd"}, .DestRect = RECT{0, 0, 4, 1},
     .SourceRect = RECT{0, 0, 2, 1}, .Clips = std::vector<RECT>{{0, 0, 2, 1}, {2, 0, 4, 1}}, .Expected = {"aabb"}},
    // refusals leave the destination alone
    {.Name = "destination outside", .Dest = kDots, .Source = {"ab"}, .DestRect = RECT{3, 0, 5, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "fill outside", .Dest = kDots, .Flags = DDBLT_COLORFILL, .DestRect = RECT{-1, 0, 2, 1},
     .FillLetter = 'x', .Result = DDERR_INVALIDRECT},
    {.Name = "source outside", .Dest = kDots, .Source = {"ab"}, .SourceRect = RECT{1, 0, 3, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "source outside with clips", .Dest = kDots, .Source = {"ab"}, .SourceRect = RECT{0, -1, 2, 1},
     .Clips = std::vector<RECT>{{0, 0, 4, 3}}, .Result = DDERR_INVALIDRECT},
    {.Name = "inverted destination", .Dest = kDots, .Source = {"ab"}, .DestRect = RECT{2, 0, 0, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "inverted destination with clips", .Dest = kDots, .Source = {"ab"}, .DestRect = RECT{0, 1, 2, 0},
     .Clips = std::vector<RECT>{{0, 0, 4, 3}}, .Result = DDERR_INVALIDRECT},
    {.Name = "inverted source", .Dest = kDots, .Source = {"ab"}, .SourceRect = RECT{2, 0, 0, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "empty destination", .Dest = kDots, .Source = {"ab"}, .DestRect = RECT{1, 1, 1, 2},
     .Result = DDERR_INVALIDRECT},
    {.Name = "source key unset", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_KEYSRC,
     .Result = DDERR_INVALIDPARAMS},
    {.Name = "both source keys", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_KEYSRC | DDBLT_KEYSRCOVERRIDE,
     .SourceKey = "aa", .OverrideKey = "bb", .Result = DDERR_INVALIDPARAMS},
    {.Name = "raster operation", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_ROP, .Result = DDERR_NORASTEROPHW},
    {.Name = "DirectDraw raster operation", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_DDROPS,
     .Result = DDERR_NORASTEROPHW},
    {.Name = "alpha", .Dest = {".."}, .Source = {"ab"}, .Flags = 0x20 /* DDBLT_ALPHASRC */,
     .Result = DDERR_NOALPHAHW},
    {.Name = "z-buffer", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_ZBUFFER, .Result = DDERR_NOZBUFFERHW},
    {.Name = "depth fill", .Dest = {".."}, .Flags = DDBLT_DEPTHFILL, .Result = DDERR_NOZBUFFERHW},
    {.Name = "rotation angle", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_ROTATIONANGLE,
     .Result = DDERR_NOROTATIONHW},
    {.Name = "rotation effect", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_DDFX, .Effects = DDBLTFX_ROTATE90,
     .Result = DDERR_NOROTATIONHW},
    {.Name = "unknown effect", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_DDFX, .Effects = 0x80,
     .Result = DDERR_UNSUPPORTED},
    {.Name = "destination key", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_KEYDEST,
     .Result = DDERR_UNSUPPORTED},
    {.Name = "destination key override", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLT_KEYDESTOVERRIDE,
     .Result = DDERR_UNSUPPORTED},
};

// Carries the bit count for both table tests, so the one instantiation below runs each of them
// three times.
class ByBitCount : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(BitCounts, ByBitCount, testing::ValuesIn(kBitCounts));

TEST_P(ByBitCount, BltDrawsEachCase) {
  const int bits = GetParam();
  // The same results are expected in both rounds: keeping a key's runs may change how a blit works
  // but not what it draws. Cases without a key go through both rounds too.
  for (const bool keepRuns : {false, true}) {
    for (const TBltCase& c : kBltCases) {
      SCOPED_TRACE(std::string(c.Name) + (keepRuns ? ", runs kept" : ""));
      TScene scene(bits, c.Dest, c.Source, c.SourceKey, keepRuns);
      DDBLTFX fx;
      fx.dwDDFX = c.Effects;
      // The record is passed for each case, including those whose flags do not read it. A case
      // without a fill letter puts 0 here.
      fx.dwFillColor = ValueOf(bits, c.FillLetter);
      if (!c.OverrideKey.empty()) fx.ddckSrcColorkey = Key(bits, c.OverrideKey[0], c.OverrideKey[1]);
      // a fill is given no source
      const TBlitSurface* source = (c.Flags & DDBLT_COLORFILL) && !scene.Source ? nullptr : &scene.From();
      EXPECT_EQ(DDrawBlt(scene.Dest.Surface(), OrNil(c.DestRect), source, OrNil(c.SourceRect), c.Flags, &fx,
                         OrNil(c.Clips)),
                c.Result);
      // Checked after refusals as well: a case that expects an error leaves Expected empty, so the
      // destination must still hold its first letters and untouched padding.
      EXPECT_EQ(scene.Dest.Rows(), c.Expected.empty() ? c.Dest : c.Expected);
    }
  }
}

// The record pointer is null while the flags ask for a fill colour, effects or an override key.
// The call after the loop lacks a source instead, which a blit that is no fill needs. A single
// look at the picture at the end covers all four refusals.
TEST(BltRecord, FlagsThatReadTheRecordNeedOne) {
  TPicture dest(32, {".."}), source(32, {"ab"});
  for (DWORD flags : {DDBLT_COLORFILL, DDBLT_DDFX, DDBLT_KEYSRCOVERRIDE}) {
    EXPECT_EQ(DDrawBlt(dest.Surface(), nullptr, &source.Surface(), nullptr, flags, nullptr, nullptr),
              DDERR_INVALIDPARAMS);
  }
  EXPECT_EQ(DDrawBlt(dest.Surface(), nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dest.Rows(), TRows{".."});
}

TEST(BltFormats, MovesRawValuesOnlyBetweenOneFormat) {
  // palette surfaces keep their indices, whatever their palettes
  TPicture dest8(8, {"..."}), source8(8, {"abc"}, true);
  // The source's palette runs the other way, yet the letters must arrive unchanged, which holds
  // only when the indices are copied as they are.
  EXPECT_EQ(DDrawBlt(dest8.Surface(), nullptr, &source8.Surface(), nullptr, DDBLT_WAIT, nullptr, nullptr), DD_OK);
  EXPECT_EQ(dest8.Rows(), TRows{"abc"});

  TPicture dest16(16, {"..."}), source32(32, {"abc"}), source555(16, {"abc"});
  // Changing the masks after the pixels are written leaves the bytes alone, so this source differs
  // from the 5-6-5 destination in its layout and not in its bit count. The blue mask is the same
  // in both.
  source555.Surface().Pixels.RedMask = 0x7C00;
  source555.Surface().Pixels.GreenMask = 0x03E0;
  for (TPicture* source : {&source32, &source555}) {
    EXPECT_EQ(DDrawBlt(dest16.Surface(), nullptr, &source->Surface(), nullptr, DDBLT_WAIT, nullptr, nullptr),
              DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(DDrawBltFast(dest16.Surface(), 0, 0, source->Surface(), nullptr, DDBLTFAST_WAIT),
              DDERR_INVALIDPIXELFORMAT);
  }
  EXPECT_EQ(dest16.Rows(), TRows{"..."});
}

// The drawn size comes from the source rectangle or, without one, the whole source, so there is no
// destination rectangle. X and Y are unsigned, so a position left of or above the surface can only
// appear as a huge number.
struct TBltFastCase {
  const char* Name;
  TRows Dest;
  TRows Source = {};  // none: the destination is its own source
  DWORD X = 0, Y = 0;
  DWORD Flags = DDBLTFAST_WAIT;
  std::optional<RECT> SourceRect = {};
  std::string SourceKey = "";
  TRows Expected = {};  // none: the destination as it was
  HRESULT Result = DD_OK;
};

// In "far outside", X is 0xFFFFFFFF and the source two pixels wide: a 32-bit sum wraps to 1 and
// would seem to fit, so the bounds check must not be fooled by it. "move up left" copies a 3 x 3
// block one step diagonally onto itself; the first row becomes "fgh" plus the old 'd', and the
// last row stays. "key ignored without the flag" sets a key on the source and still expects 'k' to
// be copied.
const TBltFastCase kBltFastCases[] = {
    {.Name = "whole source", .Dest = kDots, .Source = {"ab", "cd"}, .X = 1, .Y = 1,
     .Expected = {"....", ".ab.", ".cd."}},
    {.Name = "part at the corner", .Dest = kDots, .Source = kLetters, .X = 2, .Y = 1, .Flags = DDBLTFAST_NOCOLORKEY,
     .SourceRect = RECT{2, 2, 4, 4}, .Expected = {"....", "..kl", "..op"}},
    {.Name = "source key", .Dest = {"...."}, .Source = {"kabk"}, .Flags = DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT,
     .SourceKey = "kk", .Expected = {".ab."}},
    {.Name = "key ignored without the flag", .Dest = {"..."}, .Source = {"kak"}, .SourceKey = "kk",
     .Expected = {"kak"}},
    {.Name = "move right", .Dest = kLetters, .X = 1, .SourceRect = RECT{0, 0, 3, 4},
     .Expected = {"aabc", "eefg", "iijk", "mmno"}},
    {.Name = "move up left", .Dest = kLetters, .SourceRect = RECT{1, 1, 4, 4},
     .Expected = {"fghd", "jklh", "nopl", "mnop"}},
    {.Name = "past the right edge", .Dest = kDots, .Source = {"ab"}, .X = 3, .Result = DDERR_INVALIDRECT},
    {.Name = "past the bottom", .Dest = kDots, .Source = {"ab", "cd"}, .Y = 2, .Result = DDERR_INVALIDRECT},
    {.Name = "far outside", .Dest = kDots, .Source = {"ab"}, .X = 0xFFFFFFFF, .Y = 0x80000000,
     .Result = DDERR_INVALIDRECT},
    {.Name = "source outside", .Dest = kDots, .Source = {"ab"}, .SourceRect = RECT{0, 0, 3, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "inverted source", .Dest = kDots, .Source = {"ab"}, .SourceRect = RECT{2, 0, 0, 1},
     .Result = DDERR_INVALIDRECT},
    {.Name = "source key unset", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLTFAST_SRCCOLORKEY,
     .Result = DDERR_INVALIDPARAMS},
    {.Name = "destination key", .Dest = {".."}, .Source = {"ab"}, .Flags = DDBLTFAST_DESTCOLORKEY,
     .Result = DDERR_UNSUPPORTED},
    {.Name = "unknown flag", .Dest = {".."}, .Source = {"ab"}, .Flags = 0x100, .Result = DDERR_INVALIDPARAMS},
};

TEST_P(ByBitCount, BltFastCopiesEachCase) {
  const int bits = GetParam();
  for (const bool keepRuns : {false, true}) {
    for (const TBltFastCase& c : kBltFastCases) {
      SCOPED_TRACE(std::string(c.Name) + (keepRuns ? ", runs kept" : ""));
      TScene scene(bits, c.Dest, c.Source, c.SourceKey, keepRuns);
      // From is passed even when the case names no source; it then returns the destination's own
      // surface, which makes the overlapping moves.
      EXPECT_EQ(DDrawBltFast(scene.Dest.Surface(), c.X, c.Y, scene.From(), OrNil(c.SourceRect), c.Flags), c.Result);
      EXPECT_EQ(scene.Dest.Rows(), c.Expected.empty() ? c.Dest : c.Expected);
    }
  }
}

}  // namespace
