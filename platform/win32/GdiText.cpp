// The text renderer: the desktop's fonts, matched by fontconfig and drawn
// through FreeType, one bit per pixel, hinted, no anti-aliasing.
//
// Fonts. fontconfig resolves the logical font: the face name first, then a
// generic family from lfPitchAndFamily for a face that is empty or not
// installed (fixed pitch or FF_MODERN "monospace", FF_ROMAN "serif", FF_SWISS
// "sans-serif", FF_SCRIPT "cursive", FF_DECORATIVE "fantasy"), lfWeight and
// lfItalic; the desktop's own substitutions apply, so "Arial" finds a
// metric-compatible or sans serif face and "Courier New" a fixed-pitch one.
// Weights below 600 are held at medium, so that 600 (FW_SEMIBOLD) is the
// first weight that takes the bold face of a regular-and-bold family.
//
// The setting QK_FONT_PATH (a ':'-separated list of directories) replaces
// fontconfig, so that a test or a program decides alone what is found. There
// the face name picks one of three families by name:
//   fixed pitch (DejaVu Sans Mono): "Courier New", "Courier", "Fixedsys",
//     "Terminal", "Lucida Console";
//   serif (DejaVu Serif): "Times New Roman", "Times", "Georgia";
//   sans serif (DejaVu Sans): every other name;
// compared without regard to case. lfWeight >= 600 takes the bold file and
// lfItalic the oblique (italic) one; a missing style file falls back to the
// upright or normal one, and a missing family to DejaVu Sans. The first
// directory that holds a file wins.
//
// Sizes. lfHeight < 0 asks for a character height of -lfHeight pixels: that
// is the em size. lfHeight > 0 asks for a cell height: the largest em size
// whose cell (ascent + descent) is at most lfHeight (at least 1 px). 0 means
// a 13 px cell, which is an 11 px em in DejaVu Sans (an 8-point font at 96 dpi).
// Em sizes stop at 1000 px.
//
// Metrics. Ascent and Descent are the font's ascender and descender scaled to
// the em size and rounded to whole pixels; Height = Ascent + Descent;
// InternalLeading = Height - em size; ExternalLeading 0; AveCharWidth is the
// advance of 'x'; MaxCharWidth the largest advance of the printable Latin-1
// characters.
//
// Drawing. Bytes are Latin-1 characters. Each character advances by its
// hinted advance rounded to whole pixels, without kerning, so the width that
// MeasureText gives is what DrawText returns. A glyph's overhang (ink left of
// its origin or right of its advance, as italics have) is drawn as it is,
// cut only by the clip and the surface.
//
// When no font file is found, every size is zero and nothing is drawn, and
// the first such font of the process is reported on standard error. Matches
// are cached per logical font, faces and rendered glyphs per (file, face
// index, em size); all of it belongs to the main thread.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/win32/GdiSurface.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t DefaultCellHeight = 13;
constexpr std::int32_t MaxEm = 1000;

// The name need not end with a zero when it fills the whole array.
std::string FaceName(const LOGFONTA& font) {
  return std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
}

// A font file and the face inside it.
struct TFontFile {
  fs::path Path;
  int Index = 0;
};

// -- Fonts of the setting QK_FONT_PATH

enum class TFamily { Sans, Mono, Serif };

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return result;
}

TFamily FamilyOf(const LOGFONTA& font) {
  static const std::pair<const char*, TFamily> names[] = {
      {"courier new", TFamily::Mono},     {"courier", TFamily::Mono},
      {"fixedsys", TFamily::Mono},        {"terminal", TFamily::Mono},
      {"lucida console", TFamily::Mono},  {"times new roman", TFamily::Serif},
      {"times", TFamily::Serif},          {"georgia", TFamily::Serif},
  };
  std::string name = Lower(FaceName(font));
  for (const auto& [known, family] : names) {
    if (name == known) return family;
  }
  return TFamily::Sans;
}

// The file names to try, the best match first.
std::vector<std::string> Candidates(TFamily family, bool bold, bool italic) {
  std::vector<std::string> result;
  auto addFamily = [&](TFamily f) {
    const char* base = f == TFamily::Mono ? "DejaVuSansMono" : f == TFamily::Serif ? "DejaVuSerif" : "DejaVuSans";
    const char* slant = f == TFamily::Serif ? "Italic" : "Oblique";
    std::string b = base;
    if (bold && italic) result.push_back(b + "-Bold" + slant + ".ttf");
    if (bold) result.push_back(b + "-Bold.ttf");
    if (italic) result.push_back(b + "-" + slant + ".ttf");
    result.push_back(b + ".ttf");
  };
  addFamily(family);
  if (family != TFamily::Sans) addFamily(TFamily::Sans);
  return result;
}

std::vector<fs::path> SearchDirectories(std::string_view list) {
  std::vector<fs::path> result;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) result.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::optional<fs::path> Search(const std::vector<fs::path>& directories, const std::string& name) {
  for (const fs::path& directory : directories) {
    std::error_code error;
    if (fs::is_regular_file(directory / name, error)) return directory / name;
  }
  return std::nullopt;
}

// -- Fonts that fontconfig matches

using TPattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

const FcChar8* FcText(const char* text) { return reinterpret_cast<const FcChar8*>(text); }

// The generic family for a face that is empty or not installed; nil leaves
// the choice to fontconfig's default.
const char* GenericFamily(BYTE pitchAndFamily) {
  if ((pitchAndFamily & 0x03) == FIXED_PITCH) return "monospace";
  switch (pitchAndFamily & 0xF0) {
    case FF_ROMAN: return "serif";
    case FF_SWISS: return "sans-serif";
    case FF_MODERN: return "monospace";
    case FF_SCRIPT: return "cursive";
    case FF_DECORATIVE: return "fantasy";
    default: return nullptr;
  }
}

// fontconfig's weight for lfWeight (see the top of the file); 0 is FW_DONTCARE.
int MatchWeight(LONG weight) {
  if (weight <= 0) return FC_WEIGHT_REGULAR;
  int matched = FcWeightFromOpenType(int(std::min<LONG>(weight, 1000)));
  return weight < 600 ? std::min<int>(matched, FC_WEIGHT_MEDIUM) : matched;
}

// The logical font as fontconfig's query, before the desktop's substitutions.
TPattern PatternOf(const LOGFONTA& font) {
  TPattern pattern(FcPatternCreate(), &FcPatternDestroy);
  if (!pattern) return pattern;
  std::string face = FaceName(font);
  if (!face.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, FcText(face.c_str()));
  if (const char* generic = GenericFamily(font.lfPitchAndFamily)) {
    FcPatternAddString(pattern.get(), FC_FAMILY, FcText(generic));
  }
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, MatchWeight(font.lfWeight));
  FcPatternAddInteger(pattern.get(), FC_SLANT, font.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  return pattern;
}

// The file and face index of fontconfig's best match for the logical font.
std::optional<TFontFile> MatchFont(FcConfig* config, const LOGFONTA& font) {
  TPattern pattern = PatternOf(font);
  if (!pattern || !FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPattern match(FcFontMatch(config, pattern.get(), &result), &FcPatternDestroy);
  FcChar8* file = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);  // stays 0 when absent
  return TFontFile{reinterpret_cast<const char*>(file), index};
}

// The directories fontconfig scanned for fonts, for the report of a missing
// font.
std::string FontDirectories(FcConfig* config) {
  std::string result;
  if (FcStrList* list = config ? FcConfigGetFontDirs(config) : nullptr) {
    while (FcChar8* directory = FcStrListNext(list)) {
      if (!result.empty()) result += ':';
      result += reinterpret_cast<const char*>(directory);
    }
    FcStrListDone(list);
  }
  return result;
}

std::int32_t Scaled(FT_Face face, std::int64_t units, std::int32_t em) {
  return std::int32_t((units * em + face->units_per_EM / 2) / face->units_per_EM);
}
std::int32_t Ascent(FT_Face face, std::int32_t em) { return Scaled(face, face->ascender, em); }
std::int32_t Descent(FT_Face face, std::int32_t em) { return Scaled(face, -face->descender, em); }

// The em size in pixels for lfHeight (see the top of the file), at most
// MaxEm so that a mistaken height cannot ask for glyphs of giant bitmaps.
std::int32_t EmSize(FT_Face face, LONG height) {
  if (height < 0) return std::int32_t(std::min<std::int64_t>(-std::int64_t(height), MaxEm));
  std::int64_t cell = std::min<std::int64_t>(height == 0 ? DefaultCellHeight : height, 2 * MaxEm);
  std::int64_t units = face->ascender - face->descender;
  std::int64_t em = std::min<std::int64_t>(units > 0 ? cell * face->units_per_EM / units + 1 : cell, MaxEm);
  while (em > 1 && Ascent(face, std::int32_t(em)) + Descent(face, std::int32_t(em)) > cell) --em;
  return std::int32_t(std::max<std::int64_t>(em, 1));
}

// A glyph rendered one byte per pixel (0 or 1), placed relative to the pen
// on the baseline: Left columns right of it, Top rows above it.
struct TGlyph {
  bool Loaded = false;
  std::int32_t Advance = 0, Left = 0, Top = 0, Width = 0, Rows = 0;
  std::vector<std::uint8_t> Ink;
};

// One face at one em size and what has been rendered of it.
struct TSizedFace {
  FT_Face Face = nullptr;
  std::int32_t Em = 0;
  std::array<TGlyph, 256> Glyphs;

  ~TSizedFace() {
    if (Face) FT_Done_Face(Face);
  }

  const TGlyph& Glyph(unsigned char c) {
    TGlyph& glyph = Glyphs[c];
    if (!glyph.Loaded) Render(c, glyph);
    return glyph;
  }

 private:
  void Render(unsigned char c, TGlyph& glyph) {
    glyph.Loaded = true;
    FT_UInt index = FT_Get_Char_Index(Face, c);  // Latin-1 is the first block of Unicode
    if (FT_Load_Glyph(Face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return;
    FT_GlyphSlot slot = Face->glyph;
    glyph.Advance = std::int32_t((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return;
    glyph.Left = slot->bitmap_left;
    glyph.Top = slot->bitmap_top;
    glyph.Width = std::int32_t(bitmap.width);
    glyph.Rows = std::int32_t(bitmap.rows);
    glyph.Ink.resize(std::size_t(glyph.Width) * std::size_t(glyph.Rows));
    for (std::int32_t row = 0; row < glyph.Rows; ++row) {
      const unsigned char* bits = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
      for (std::int32_t col = 0; col < glyph.Width; ++col) {
        glyph.Ink[std::size_t(row) * std::size_t(glyph.Width) + std::size_t(col)] =
            (bits[col >> 3] >> (7 - (col & 7))) & 1;
      }
    }
  }
};

// The FreeType library, fontconfig, the located files and the opened faces.
class TFontCache {
 public:
  TFontCache() {
    if (FT_Init_FreeType(&FLibrary) != 0) FLibrary = nullptr;
  }
  ~TFontCache() {
    FFaces.clear();  // the faces go before their library
    if (FLibrary) FT_Done_FreeType(FLibrary);
    if (FConfig) FcConfigDestroy(FConfig);
  }
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;

  // The face that the logical font asks for, or nil without a font file.
  TSizedFace* Find(const LOGFONTA& font) {
    const char* setting = std::getenv("QK_FONT_PATH");
    TSizedFace* face = FLibrary ? FindFace(font, setting) : nullptr;
    if (!face) ReportMissing(font, setting);
    return face;
  }

 private:
  FT_Library FLibrary = nullptr;
  FcConfig* FConfig = nullptr;  // loaded when first needed
  bool FConfigLoaded = false;
  bool FReported = false;
  // (setting, file name) -> path; the setting may change between calls.
  std::map<std::pair<std::string, std::string>, std::optional<fs::path>> FLocated;
  // (face name, weight, italic, pitch and family) -> fontconfig's match.
  std::map<std::tuple<std::string, LONG, bool, BYTE>, std::optional<TFontFile>> FMatched;
  // (file, face index, em) -> face; em 0: unsized.
  std::map<std::tuple<fs::path, int, std::int32_t>, std::unique_ptr<TSizedFace>> FFaces;

  TSizedFace* FindFace(const LOGFONTA& font, const char* setting) {
    std::optional<TFontFile> file = setting ? LocateInSetting(font, setting) : Match(font);
    if (!file) return nullptr;
    FT_Face face = Unsized(*file);
    if (!face || face->units_per_EM == 0) return nullptr;
    return Sized(*file, EmSize(face, font.lfHeight));
  }

  std::optional<TFontFile> LocateInSetting(const LOGFONTA& font, const char* setting) {
    for (const std::string& name : Candidates(FamilyOf(font), font.lfWeight >= 600, font.lfItalic != 0)) {
      auto [entry, added] = FLocated.try_emplace({setting, name});
      if (added) entry->second = Search(SearchDirectories(setting), name);
      if (entry->second) return TFontFile{*entry->second, 0};
    }
    return std::nullopt;
  }

  std::optional<TFontFile> Match(const LOGFONTA& font) {
    auto [entry, added] =
        FMatched.try_emplace({FaceName(font), font.lfWeight, font.lfItalic != 0, font.lfPitchAndFamily});
    if (added && Config()) entry->second = MatchFont(FConfig, font);
    return entry->second;
  }

  FcConfig* Config() {
    if (!FConfigLoaded) FConfig = FcInitLoadConfigAndFonts();
    FConfigLoaded = true;
    return FConfig;
  }

  // Tells once per process that text cannot be drawn, what was asked and
  // where fonts were looked for.
  void ReportMissing(const LOGFONTA& font, const char* setting) {
    if (FReported) return;
    FReported = true;
    std::fprintf(stderr, "No font found for text: \"%s\", weight %ld, italic %d, pitch and family 0x%02X; %s\n",
                 FaceName(font).c_str(), long(font.lfWeight), int(font.lfItalic), unsigned(font.lfPitchAndFamily),
                 WhereLooked(font, setting).c_str());
  }

  std::string WhereLooked(const LOGFONTA& font, const char* setting) {
    if (!FLibrary) return "FreeType did not start";
    if (setting) return "looked in the directories of QK_FONT_PATH \"" + std::string(setting) + "\"";
    std::optional<TFontFile> matched = Match(font);
    if (matched) return "fontconfig matched \"" + matched->Path.string() + "\", which FreeType cannot open";
    return "looked through fontconfig in \"" + FontDirectories(Config()) + "\"";
  }

  FT_Face Open(const TFontFile& file) {
    FT_Face face = nullptr;
    if (FT_New_Face(FLibrary, file.Path.c_str(), file.Index, &face) != 0) return nullptr;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      return nullptr;
    }
    return face;
  }

  // The face at no particular size, to read its design metrics.
  FT_Face Unsized(const TFontFile& file) {
    TSizedFace* entry = Sized(file, 0);
    return entry ? entry->Face : nullptr;
  }

  TSizedFace* Sized(const TFontFile& file, std::int32_t em) {
    auto [entry, added] = FFaces.try_emplace({file.Path, file.Index, em});
    if (added) {
      auto sized = std::make_unique<TSizedFace>();
      sized->Face = Open(file);
      sized->Em = em;
      bool usable = sized->Face && (em == 0 || FT_Set_Pixel_Sizes(sized->Face, 0, FT_UInt(em)) == 0);
      if (usable) entry->second = std::move(sized);  // a failure stays recorded as nil
    }
    return entry->second.get();
  }
};

TFontCache& Fonts() {
  static TFontCache cache;
  return cache;
}

void DrawGlyph(const qk_pixel::TSurface& surface, const TRect& area, const TGlyph& glyph, std::int64_t penX,
               std::int64_t baseline, std::uint32_t pixel) {
  std::int64_t left = penX + glyph.Left, top = baseline - glyph.Top;
  std::int64_t fromCol = std::max<std::int64_t>(0, area.Left - left);
  std::int64_t toCol = std::min<std::int64_t>(glyph.Width, area.Right - left);
  std::int64_t fromRow = std::max<std::int64_t>(0, area.Top - top);
  std::int64_t toRow = std::min<std::int64_t>(glyph.Rows, area.Bottom - top);
  for (std::int64_t row = fromRow; row < toRow; ++row) {
    const std::uint8_t* ink = glyph.Ink.data() + row * glyph.Width;
    for (std::int64_t col = fromCol; col < toCol; ++col) {
      if (ink[col]) qk_pixel::WritePixel(surface, std::int32_t(left + col), std::int32_t(top + row), pixel);
    }
  }
}

std::int32_t Advance(TSizedFace& face, std::string_view text) {
  std::int64_t width = 0;
  for (char c : text) width += face.Glyph(static_cast<unsigned char>(c)).Advance;
  return std::int32_t(std::min<std::int64_t>(width, 2147483647));
}

}  // namespace

namespace qk_detail {

TTextMetrics FontMetrics(const LOGFONTA& font) {
  TTextMetrics metrics;
  TSizedFace* face = Fonts().Find(font);
  if (!face) return metrics;  // no font file: all zero
  metrics.Ascent = Ascent(face->Face, face->Em);
  metrics.Descent = Descent(face->Face, face->Em);
  metrics.Height = metrics.Ascent + metrics.Descent;
  metrics.InternalLeading = metrics.Height - face->Em;
  metrics.AveCharWidth = face->Glyph('x').Advance;
  for (int c = 32; c < 256; ++c) {
    if (c >= 127 && c < 160) continue;  // control characters
    metrics.MaxCharWidth = std::max(metrics.MaxCharWidth, face->Glyph(static_cast<unsigned char>(c)).Advance);
  }
  return metrics;
}

SIZE MeasureText(const LOGFONTA& font, std::string_view text) {
  TSizedFace* face = Fonts().Find(font);
  if (!face) return {0, 0};  // no font file
  return {Advance(*face, text), Ascent(face->Face, face->Em) + Descent(face->Face, face->Em)};
}

std::int32_t DrawText(const qk_pixel::TSurface& surface, const TRect& clip, const LOGFONTA& font, std::int32_t x,
                      std::int32_t y, std::string_view text, std::uint32_t pixel) {
  TSizedFace* face = Fonts().Find(font);
  if (!face) return 0;  // no font file: nothing drawn
  TRect area;
  bool drawable = surface.TopRow && IntersectRect(area, clip, Rect(0, 0, surface.Width, surface.Height));
  std::int64_t penX = x;
  std::int64_t baseline = std::int64_t(y) + Ascent(face->Face, face->Em);
  for (char c : text) {
    const TGlyph& glyph = face->Glyph(static_cast<unsigned char>(c));
    if (drawable) DrawGlyph(surface, area, glyph, penX, baseline, pixel);
    penX += glyph.Advance;
  }
  return std::int32_t(std::min<std::int64_t>(penX - x, 2147483647));
}

}  // namespace qk_detail
