/*
 * Checks text measuring and drawing by rendering short strings into in-memory surfaces and reading
 * the pixels back. A test builds a LOGFONTA, draws into a TPicture, then compares the returned
 * advance, the ink and the guard bytes with what FontMetrics and MeasureText report. Faces are
 * told apart by effect: equal advances mean fixed pitch, and equal widths or ink mean the same
 * font. The fixture tests steer font lookup through the process-wide QK_FONT_PATH variable, so
 * each setting must be in place before the first call that should see it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/GdiSurface.h"

namespace {

namespace fs = std::filesystem;
using qk_detail::DrawText;
using qk_detail::FontMetrics;
using qk_detail::MeasureText;
using qk_detail::TTextMetrics;

// A negative height asks for a character height, a positive one for a cell height that must hold
// ascent and descent. Slant and pitch and family are no parameters here; tests that need them set
// those fields on the result.
LOGFONTA Font(const char* face, LONG height = -11, LONG weight = FW_NORMAL) {
  LOGFONTA font;
  font.lfHeight = height;
  font.lfWeight = weight;
  std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return font;
}

// A surface over its own memory, with guard bytes before and after it that
// drawing must leave alone.
class TPicture {
 public:
  // Surface.TopRow points into FMemory, so pass a picture by reference: a copy's surface would
  // still point at the first picture's buffer.
  TPicture(std::int32_t width, std::int32_t height, int bitCount, bool bottomUp = false, std::uint8_t fill = 0) {
    // Rows are padded to whole 32-bit units. At 41 pixels, 1 bit gives (41 + 31) / 32 = 2 units or
    // 8 bytes, and 24 bits give 1015 / 32 = 31 units or 124 bytes, of which 123 hold pixels.
    std::int32_t stride = ((width * bitCount + 31) / 32) * 4;
    FMemory.assign(std::size_t(stride) * std::size_t(height) + 2 * Guard, fill);
    std::fill(FMemory.begin(), FMemory.begin() + Guard, GuardByte);
    std::fill(FMemory.end() - Guard, FMemory.end(), GuardByte);
    std::uint8_t* first = FMemory.data() + Guard;
    Surface.Width = width;
    Surface.Height = height;
    Surface.BitCount = bitCount;
    Surface.Pitch = bottomUp ? -stride : stride;
    // A bottom-up surface has its top row last in memory and a negative pitch, so adding y * Pitch
    // steps downwards in the picture in either layout. With 17 rows of 124 bytes, the top row
    // starts 16 * 124 = 1984 bytes after the first.
    Surface.TopRow = bottomUp ? first + std::ptrdiff_t(stride) * (height - 1) : first;
  }

  // Returns the raw stored value, unconverted, so it compares directly with the pixel value given
  // to DrawText. The coordinates are not checked and must lie inside the surface.
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* row = Surface.TopRow + std::ptrdiff_t(y) * Surface.Pitch;
    switch (Surface.BitCount) {
      // The leftmost pixel sits in the highest bit: x = 3 is read by shifting byte 0 right by 4.
      case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
      // Even columns take the high half of the byte, odd ones the low half, so x = 3 is the low
      // half of byte 1.
      case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
      case 8: return row[x];
      default: {
        std::uint32_t value = 0;
        // Bytes are stored lowest first, so the loop starts at the last one. At 24 bits, x = 2
        // covers bytes 6 to 8, and byte 8 ends up in bits 16 to 23.
        for (int i = Surface.BitCount / 8 - 1; i >= 0; --i) value = value << 8 | row[x * (Surface.BitCount / 8) + i];
        return value;
      }
    }
  }

  bool GuardsIntact() const {
    for (std::size_t i = 0; i < Guard; ++i) {
      // One index walks both guards at once, the front one forwards and the rear one backwards
      // from the end of the buffer.
      if (FMemory[i] != GuardByte || FMemory[FMemory.size() - 1 - i] != GuardByte) return false;
    }
    return true;
  }

  // The pixels that differ from `background`, as a mask row by row.
  std::vector<bool> Changed(std::uint32_t background) const {
    // Pixel (x, y) lands at index y * Width + x, which lets masks from surfaces of different
    // formats but equal size be compared. `background` is a pixel value, not the fill byte: a fill
    // of 0xEE reads as 0xEEEEEE at 24 bits.
    std::vector<bool> mask;
    for (std::int32_t y = 0; y < Surface.Height; ++y) {
      for (std::int32_t x = 0; x < Surface.Width; ++x) mask.push_back(Pixel(x, y) != background);
    }
    return mask;
  }

  qk_pixel::TSurface Surface;

 private:
  static constexpr std::size_t Guard = 64;
  static constexpr std::uint8_t GuardByte = 0xA5;
  std::vector<std::uint8_t> FMemory;
};

TRect Whole(const TPicture& picture) { return Rect(0, 0, picture.Surface.Width, picture.Surface.Height); }

std::int32_t Width(const LOGFONTA& font, const char* text) { return MeasureText(font, text).cx; }

// Counts pixels other than 0, so it suits only pictures filled with 0 and drawn in a nonzero pixel
// value.
int InkCount(const TPicture& picture) {
  int count = 0;
  for (bool set : picture.Changed(0)) count += set;
  return count;
}

TEST(GdiText, DrawsTheGlyphsInTheGivenColourInsideTheCell) {
  LOGFONTA font = Font("MS Sans Serif");
  TTextMetrics metrics = FontMetrics(font);
  TPicture picture(40, 30, 32);
  const std::uint32_t colour = 0x00123456;
  std::int32_t width = DrawText(picture.Surface, Whole(picture), font, 5, 4, "H", colour);
  EXPECT_EQ(width, Width(font, "H"));
  EXPECT_GT(width, 0);
  int ink = 0;
  for (std::int32_t y = 0; y < 30; ++y) {
    for (std::int32_t x = 0; x < 40; ++x) {
      std::uint32_t pixel = picture.Pixel(x, y);
      if (pixel == 0) continue;
      ++ink;
      EXPECT_EQ(pixel, colour) << x << "," << y;
      EXPECT_TRUE(x >= 5 && x < 5 + width && y >= 4 && y < 4 + metrics.Height) << x << "," << y;
    }
  }
  // Without a minimum of ink, the checks in the loop would also pass on a blank picture.
  EXPECT_GT(ink, 10);
  // An H stands on the baseline: its lowest ink is the row just above y + Ascent.
  bool onBaseline = false, belowBaseline = false;
  for (std::int32_t x = 0; x < 40; ++x) {
    // The cell starts at y = 4, so an Ascent of 10 would put the lowest ink in row 13 and leave
    // row 14 empty.
    onBaseline = onBaseline || picture.Pixel(x, 4 + metrics.Ascent - 1) != 0;
    belowBaseline = belowBaseline || picture.Pixel(x, 4 + metrics.Ascent) != 0;
  }
  EXPECT_TRUE(onBaseline);
  EXPECT_FALSE(belowBaseline);
  EXPECT_TRUE(picture.GuardsIntact());
}

TEST(GdiText, WidthsAreWholePixelAdvancesSummed) {
  LOGFONTA font = Font("Arial");
  TTextMetrics metrics = FontMetrics(font);
  EXPECT_LT(Width(font, "I"), Width(font, "W"));
  // Text width is the plain sum of its characters' widths, with no adjustment between neighbours.
  // FixedPitch relies on measuring characters one at a time.
  EXPECT_EQ(Width(font, "IWx"), Width(font, "I") + Width(font, "W") + Width(font, "x"));
  EXPECT_EQ(MeasureText(font, ""), (SIZE{0, metrics.Height}));
  EXPECT_EQ(MeasureText(font, "Wq").cy, metrics.Height);
  EXPECT_EQ(metrics.AveCharWidth, Width(font, "x"));
  EXPECT_GE(metrics.MaxCharWidth, Width(font, "W"));
  // Drawing advances as far as measuring says, wherever the text starts.
  TPicture picture(8, 8, 32);
  // Most of this string lies off the 8 by 8 surface, yet the return value must count every
  // character, not just the visible ones.
  EXPECT_EQ(DrawText(picture.Surface, Whole(picture), font, -50, 2, "Hello, World", 1), Width(font, "Hello, World"));
}

struct TSizeCase {
  LONG Height;
  std::int32_t Em;  // the character height the rule gives
};

TEST(GdiText, HeightsFollowTheSizeRule) {
  // DejaVu Sans: ascender 1901, descender 483 in 2048 units.
  const TSizeCase cases[] = {{-11, 11}, {-8, 8}, {-16, 16}, {-24, 24}, {0, 11}, {13, 11}, {16, 14}, {20, 17}, {1, 1}};
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.Height);
    TTextMetrics metrics = FontMetrics(Font("Tahoma", c.Height));
    EXPECT_EQ(metrics.Height, metrics.Ascent + metrics.Descent);
    // Internal leading is the part of the cell beyond the character height, so subtracting it
    // recovers that height.
    EXPECT_EQ(metrics.Height - metrics.InternalLeading, c.Em);
    EXPECT_GT(metrics.Ascent, metrics.Descent);
    if (c.Height > 0) {
      EXPECT_LE(metrics.Height, c.Height);
    }
  }
  TTextMetrics standard = FontMetrics(Font("", 0));
  // At 11 pixels the ascent is 1901 * 11 / 2048 = 10.2 and the descent 2.6, which round to 10 and
  // 3. Their sum of 13 exceeds the character height by the leading of 2.
  EXPECT_EQ(standard.Height, 13);
  EXPECT_EQ(standard.Ascent, 10);
  EXPECT_EQ(standard.Descent, 3);
  EXPECT_EQ(standard.InternalLeading, 2);
  EXPECT_EQ(FontMetrics(Font("", -11)).Height, 13);
}

TEST(GdiText, WritesNothingOutsideTheSurfaceOrTheClip) {
  LOGFONTA font = Font("Arial", -20);
  // Over every edge of the surface.
  for (TPoint at : {Point(-7, 3), Point(20, 3), Point(2, -9), Point(2, 14), Point(-30, -20)}) {
    SCOPED_TRACE(testing::Message() << at.X << "," << at.Y);
    TPicture picture(30, 20, 24);
    // The clip is far larger than the surface, so it cannot do the limiting: drawing has to stop
    // at the surface's own edges.
    DrawText(picture.Surface, Rect(-100, -100, 100, 100), font, at.X, at.Y, "WMW", 0xFFFFFF);
    EXPECT_TRUE(picture.GuardsIntact());
  }
  // Inside a clip rectangle, and only there.
  TPicture picture(60, 30, 32);
  TRect clip = Rect(10, 6, 25, 14);
  DrawText(picture.Surface, clip, font, 2, 0, "WWWW", 0xFF);
  int inside = 0;
  for (std::int32_t y = 0; y < 30; ++y) {
    for (std::int32_t x = 0; x < 60; ++x) {
      if (picture.Pixel(x, y) == 0) continue;
      // The right and bottom edges are exclusive, so column 25 and row 14 must stay blank.
      EXPECT_TRUE(PtInRect(clip, Point(x, y))) << x << "," << y;
      ++inside;
    }
  }
  EXPECT_GT(inside, 0);
  // An empty clip draws nothing but still advances.
  TPicture untouched(60, 30, 32);
  EXPECT_EQ(DrawText(untouched.Surface, Rect(20, 5, 20, 25), font, 2, 0, "WWWW", 0xFF), Width(font, "WWWW"));
  EXPECT_EQ(InkCount(untouched), 0);
}

struct TFormatCase {
  int BitCount;
  bool BottomUp;
  std::uint8_t Fill;          // the background byte
  std::uint32_t Pixel;        // what DrawText is given
  std::uint32_t Expected;     // what a glyph pixel then reads as
  std::uint32_t Background;   // what the other pixels read as
};

TEST(GdiText, SetsTheGlyphPixelsInEverySurfaceFormat) {
  LOGFONTA font = Font("Verdana", -13);
  // Odd positions so that glyphs start inside bytes of the packed formats.
  const std::int32_t x = 3, y = 1;
  TPicture reference(41, 17, 32);
  DrawText(reference.Surface, Whole(reference), font, x, y, "AgW", 1);
  // This mask from the plain 32-bit surface is the model: every other format has to set exactly
  // the same pixels.
  std::vector<bool> ink = reference.Changed(0);
  ASSERT_GT(InkCount(reference), 20);

  // Only the low BitCount bits of the given value are kept, so 0x15A is stored as 0x5A at 8 bits.
  // Nonzero fills show that pixels between the glyphs keep their background, including the
  // neighbour that shares a packed byte.
  const TFormatCase cases[] = {
      {1, false, 0x00, 1, 1, 0},          {1, false, 0xFF, 0, 0, 1},    {1, true, 0x00, 0xFFFFFFFF, 1, 0},
      {4, false, 0x00, 0xA, 0xA, 0},      {4, false, 0xFF, 0x3, 0x3, 0xF}, {4, true, 0x11, 0x7, 0x7, 0x1},
      {8, false, 0x00, 0x15A, 0x5A, 0},   {8, true, 0x22, 0x80, 0x80, 0x22},
      {16, false, 0x00, 0xAB1234, 0x1234, 0}, {16, true, 0x00, 0x7C00, 0x7C00, 0},
      {24, false, 0x00, 0xAB123456, 0x123456, 0}, {24, true, 0xEE, 0x010203, 0x010203, 0xEEEEEE},
      {32, true, 0x00, 0x80FF00FF, 0x80FF00FF, 0},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.BitCount << " bits, bottom-up " << c.BottomUp << ", fill " << int(c.Fill));
    TPicture picture(41, 17, c.BitCount, c.BottomUp, c.Fill);
    DrawText(picture.Surface, Whole(picture), font, x, y, "AgW", c.Pixel);
    EXPECT_TRUE(picture.GuardsIntact());
    // Mismatches are counted and reported once, as a wrong format could otherwise print up to 41 *
    // 17 = 697 failures.
    std::size_t wrong = 0;
    for (std::int32_t py = 0; py < 17; ++py) {
      for (std::int32_t px = 0; px < 41; ++px) {
        std::uint32_t want = ink[std::size_t(py) * 41 + std::size_t(px)] ? c.Expected : c.Background;
        wrong += picture.Pixel(px, py) != want;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(GdiText, ABoldFaceIsWiderOrHeavier) {
  LOGFONTA normal = Font("Arial", -16), bold = Font("Arial", -16, FW_BOLD);
  TPicture thin(80, 24, 8), heavy(80, 24, 8);
  DrawText(thin.Surface, Whole(thin), normal, 1, 1, "Hamburg", 1);
  DrawText(heavy.Surface, Whole(heavy), bold, 1, 1, "Hamburg", 1);
  EXPECT_GT(Width(bold, "Hamburg"), Width(normal, "Hamburg"));
  EXPECT_GT(InkCount(heavy), InkCount(thin));
  // 600 is the first bold weight.
  EXPECT_EQ(Width(Font("Arial", -16, 600), "Hamburg"), Width(bold, "Hamburg"));
  EXPECT_EQ(Width(Font("Arial", -16, 599), "Hamburg"), Width(normal, "Hamburg"));
}

TEST(GdiText, AnItalicFaceSlantsWhenItsFileIsInstalled) {
  if (!fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf")) GTEST_SKIP() << "no oblique file";
  LOGFONTA upright = Font("Arial", -16), italic = Font("Arial", -16);
  italic.lfItalic = 1;
  TPicture straight(40, 24, 8), slanted(40, 24, 8);
  DrawText(straight.Surface, Whole(straight), upright, 4, 1, "l", 1);
  DrawText(slanted.Surface, Whole(slanted), italic, 4, 1, "l", 1);
  // An upright l is one column range from top to bottom; a slanted one is not.
  auto leftmost = [](const TPicture& p, std::int32_t y) {
    for (std::int32_t x = 0; x < p.Surface.Width; ++x) {
      if (p.Pixel(x, y)) return x;
    }
    return -1;
  };
  // Both are picture rows, while the text starts at row 1. Row Ascent - 1 is therefore one above
  // the lowest ink of the letter, which stands in row Ascent.
  std::int32_t top = 4, bottom = FontMetrics(upright).Ascent - 1;
  EXPECT_EQ(leftmost(straight, top), leftmost(straight, bottom));
  EXPECT_GT(leftmost(slanted, top), leftmost(slanted, bottom));
}

enum class TKind { Sans, Mono, Serif };

// Every printable ASCII character advances the same in a fixed-pitch face.
bool FixedPitch(const LOGFONTA& font) {
  std::int32_t first = Width(font, " ");
  for (char c = 33; c < 127; ++c) {
    if (MeasureText(font, std::string(1, c)).cx != first) return false;
  }
  // With no font at all, every width is 0 and thus equal; requiring a positive width keeps that
  // from counting as fixed pitch.
  return first > 0;
}

struct TFaceCase {
  const char* Name;
  BYTE PitchAndFamily;
  TKind Kind;
};

TEST(GdiText, FaceNamesMapToTheThreeFamilies) {
  const std::string alphabet = "The quick brown fox jumps over the lazy dog";
  const std::int32_t sans = Width(Font("DejaVu Sans?"), alphabet.c_str());
  const std::int32_t serif = Width(Font("Times New Roman"), alphabet.c_str());
  // Sans and serif faces are told apart only by the width of this sentence, so the cases mean
  // nothing if the two widths agree.
  ASSERT_NE(sans, serif);
  // The mixed spellings, such as "tahoma" and "TERMINAL", require names to match without regard to
  // case.
  const TFaceCase cases[] = {
      // Names the desktop's font matching knows or substitutes.
      {"MS Sans Serif", 0, TKind::Sans}, {"Arial", 0, TKind::Sans}, {"tahoma", 0, TKind::Sans},
      {"VERDANA", 0, TKind::Sans}, {"MS Shell Dlg", 0, TKind::Sans}, {"System", 0, TKind::Sans},
      {"", 0, TKind::Sans}, {"Nonesuch", 0, TKind::Sans}, {"Courier New", 0, TKind::Mono},
      {"courier", 0, TKind::Mono}, {"Fixedsys", 0, TKind::Mono}, {"TERMINAL", 0, TKind::Mono},
      {"Times New Roman", 0, TKind::Serif}, {"times", 0, TKind::Serif}, {"Georgia", 0, TKind::Serif},
      {"DejaVu Sans Mono", 0, TKind::Mono}, {"DejaVu Serif", 0, TKind::Serif},
      // An empty or unknown face takes the family of its pitch and family.
      {"Lucida Console", FIXED_PITCH | FF_MODERN, TKind::Mono}, {"Nonesuch", FIXED_PITCH, TKind::Mono},
      {"", FF_MODERN, TKind::Mono}, {"", FF_ROMAN, TKind::Serif}, {"Nonesuch", VARIABLE_PITCH | FF_ROMAN, TKind::Serif},
      {"", FF_SWISS, TKind::Sans}, {"", FF_DONTCARE | DEFAULT_PITCH, TKind::Sans},
      // An installed face wins over them.
      {"DejaVu Sans", FIXED_PITCH, TKind::Sans}, {"DejaVu Serif", FF_SWISS, TKind::Serif},
  };
  for (const TFaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.Name << "\" " << int(c.PitchAndFamily));
    LOGFONTA font = Font(c.Name);
    font.lfPitchAndFamily = c.PitchAndFamily;
    EXPECT_EQ(FixedPitch(font), c.Kind == TKind::Mono);
    if (c.Kind == TKind::Sans) {
      EXPECT_EQ(Width(font, alphabet.c_str()), sans);
    }
    if (c.Kind == TKind::Serif) {
      EXPECT_EQ(Width(font, alphabet.c_str()), serif);
    }
  }
  // A name that fills the whole array without a closing zero is still read.
  LOGFONTA full = Font("");
  std::memset(full.lfFaceName, 'x', LF_FACESIZE);
  // A run of x names no known face, so it must end in the sans serif fallback.
  EXPECT_EQ(Width(full, alphabet.c_str()), sans);
}

// Sets QK_FONT_PATH for one test and puts the old setting back afterwards.
class GdiTextFontPath : public testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because a later setenv may invalidate the pointer. An empty optional
    // means the variable was unset, which TearDown must tell apart from set but empty.
    if (const char* old = std::getenv("QK_FONT_PATH")) FOld = old;
    // The process id keeps test processes that run side by side apart. Tests within one process
    // share the name, so TearDown has to remove the directory before the next one starts.
    FDirectory = fs::temp_directory_path() / ("qk-fonts-" + std::to_string(getpid()));
    fs::create_directories(FDirectory);
  }
  void TearDown() override {
    if (FOld) {
      setenv("QK_FONT_PATH", FOld->c_str(), 1);
    } else {
      unsetenv("QK_FONT_PATH");
    }
    fs::remove_all(FDirectory);
  }
  fs::path FDirectory;

 private:
  std::optional<std::string> FOld;
};

TEST_F(GdiTextFontPath, NoFontFileGivesZeroSizesAndDrawsNothing) {
  setenv("QK_FONT_PATH", FDirectory.c_str(), 1);
  // Capturing has to begin before the first font lookup, since the message is printed only once.
  testing::internal::CaptureStderr();
  for (LOGFONTA font : {Font("Arial"), Font("Courier New", 20, FW_BOLD), Font("Georgia", 0)}) {
    TTextMetrics metrics = FontMetrics(font);
    EXPECT_EQ(metrics.Height, 0);
    EXPECT_EQ(metrics.Ascent, 0);
    EXPECT_EQ(metrics.AveCharWidth, 0);
    EXPECT_EQ(metrics.MaxCharWidth, 0);
    EXPECT_EQ(MeasureText(font, "Hello"), (SIZE{0, 0}));
    TPicture picture(20, 20, 32);
    EXPECT_EQ(DrawText(picture.Surface, Whole(picture), font, 0, 0, "Hello", 0xFFFFFF), 0);
    EXPECT_EQ(InkCount(picture), 0);
  }
  // Said once, with the first font asked for and where it was looked for.
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string expected = "No font found for text: \"Arial\", weight 400, italic 0, pitch and family 0x00; "
                               "looked in the directories of QK_FONT_PATH \"" + FDirectory.string() + "\"\n";
  // Comparing the whole output checks the wording and also that the later fonts and calls added
  // nothing.
  EXPECT_EQ(said, expected);
  // Without the setting the installed fonts are found again.
  unsetenv("QK_FONT_PATH");
  // The earlier failure must not stick: a lookup follows the setting as it stands at the time of
  // the call.
  EXPECT_GT(FontMetrics(Font("Arial")).Height, 0);
}

TEST_F(GdiTextFontPath, TheSettingsDirectoriesAreSearchedInOrder) {
  // A fixed-pitch file under the sans serif name, in the second directory.
  fs::path first = FDirectory / "first", second = FDirectory / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", second / "DejaVuSans.ttf");
  // The doubled colon leaves an empty entry between the directories, which must not stop the
  // search from reaching the second.
  setenv("QK_FONT_PATH", (first.string() + "::" + second.string()).c_str(), 1);
  // Equal advances prove that the monospaced copy was opened, although Arial normally maps to a
  // proportional face.
  EXPECT_TRUE(FixedPitch(Font("Arial")));
  // Bold falls back to the one file there is.
  EXPECT_TRUE(FixedPitch(Font("Arial", -11, FW_BOLD)));
  // A file in the first directory wins.
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", first / "DejaVuSans.ttf");
  setenv("QK_FONT_PATH", (first.string() + ":" + second.string() + ":").c_str(), 1);
  EXPECT_FALSE(FixedPitch(Font("Arial")));
  // No file bears a serif name here, and the setting shuts out the installed fonts, so Times falls
  // back to the same copy in the first directory.
  EXPECT_EQ(Width(Font("Arial"), "abcxyz"), Width(Font("Times"), "abcxyz"));
}

// What a font draws: the width it advances and the ink it leaves.
std::pair<std::int32_t, std::vector<bool>> Drawing(const LOGFONTA& font) {
  TPicture picture(120, 24, 8);
  std::int32_t width = DrawText(picture.Surface, Whole(picture), font, 2, 1, "Hamburg Wq", 1);
  return {width, picture.Changed(0)};
}

struct TMatchCase {
  const char* Face;
  LONG Weight;
  bool Italic;
  const char* File;  // what the desktop's font matching should open
};

TEST_F(GdiTextFontPath, FaceNamesOpenTheFileThatFontconfigMatches) {
  const fs::path installed = "/usr/share/fonts/truetype/dejavu";
  const TMatchCase cases[] = {
      {"DejaVu Sans", FW_NORMAL, false, "DejaVuSans.ttf"},
      {"DejaVu Sans", FW_BOLD, false, "DejaVuSans-Bold.ttf"},
      {"DejaVu Sans Mono", FW_NORMAL, false, "DejaVuSansMono.ttf"},
      {"DejaVu Sans Mono", FW_BOLD, false, "DejaVuSansMono-Bold.ttf"},
      {"DejaVu Serif", FW_NORMAL, false, "DejaVuSerif.ttf"},
      {"dejavu serif", 800, false, "DejaVuSerif-Bold.ttf"},
      {"Georgia", 0, false, "DejaVuSerif.ttf"},  // no weight: the regular face
      {"Arial", 600, false, "DejaVuSans-Bold.ttf"},
      {"Courier New", FW_NORMAL, false, "DejaVuSansMono.ttf"},
      {"Times New Roman", FW_BOLD, false, "DejaVuSerif-Bold.ttf"},
      {"DejaVu Sans", FW_NORMAL, true, "DejaVuSans-Oblique.ttf"},
      {"Courier New", FW_BOLD, true, "DejaVuSansMono-BoldOblique.ttf"},
      {"Times New Roman", FW_NORMAL, true, "DejaVuSerif-Italic.ttf"},
  };
  int index = 0;
  for (const TMatchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Face << " " << c.Weight << (c.Italic ? " italic" : ""));
    // Skipped cases do not advance `index`, so it ends up as the number of cases that ran.
    if (!fs::exists(installed / c.File)) continue;  // fonts-dejavu-core lacks the slanted faces
    // The file alone, through the setting: an unknown name takes DejaVuSans.ttf.
    fs::path directory = FDirectory / std::to_string(index++);
    fs::create_directories(directory);
    fs::copy_file(installed / c.File, directory / "DejaVuSans.ttf");
    setenv("QK_FONT_PATH", directory.c_str(), 1);
    // This request has normal weight and no slant even for bold or italic files, so the expected
    // drawing shows the file's own shapes.
    auto expected = Drawing(Font("Nonesuch", -16));
    // The setting has to go before the second drawing, or the real face name would be looked up in
    // the directory with the single copy.
    unsetenv("QK_FONT_PATH");
    LOGFONTA font = Font(c.Face, -16, c.Weight);
    font.lfItalic = c.Italic;
    auto matched = Drawing(font);
    EXPECT_EQ(matched.first, expected.first);
    // Comparing inside EXPECT_TRUE avoids printing two masks of 120 * 24 = 2880 entries on a
    // mismatch.
    EXPECT_TRUE(matched.second == expected.second);
  }
  // Ten of the thirteen cases are upright. All of them must have run if no slanted file is
  // installed, so missing fonts cannot make the test pass unnoticed.
  ASSERT_GE(index, 10);
}

}  // namespace
