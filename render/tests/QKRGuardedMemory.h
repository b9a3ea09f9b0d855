#pragma once
// Memory that shows a span program reaching outside its surfaces, and the
// comparison of the machine's spans with the reference evaluator's, shared by
// the span tests and the raster fuzz target.
//
// - TGuardedTexture: texels between two PROT_NONE pages, read-only, so a read
//   past the texture's first or last byte faults;
// - TGuardedDest: destination rows with canary bytes before and after each
//   row's pixels and around the whole buffer, and a second copy of it for the
//   reference to draw into;
// - CompareSpans: compiles a tree, runs spans on the machine and on the
//   reference, and describes the first byte in which the two differ.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "render/QKRMachine.h"
#include "render/tests/QKRReference.h"

namespace qkguard {

// A surface layout: red, green, blue, alpha masks of an RGB layout, or the
// index and index-alpha masks (then 0, 0) of an indexed one.
struct TPixelFormat {
  const char* Name;
  TQKR_ColorType Type;
  std::int32_t BitCount;
  std::uint32_t Masks[4];
};

inline constexpr TPixelFormat kI1{"I1", QKR_COLORTYPE_INDEXED, 1, {0x1, 0, 0, 0}},
    kI2{"I2", QKR_COLORTYPE_INDEXED, 2, {0x3, 0, 0, 0}}, kI4{"I4", QKR_COLORTYPE_INDEXED, 4, {0xF, 0, 0, 0}},
    kI8{"I8", QKR_COLORTYPE_INDEXED, 8, {0xFF, 0, 0, 0}},
    kIA16{"IA16", QKR_COLORTYPE_INDEXED, 16, {0x00FF, 0xFF00, 0, 0}},
    kRGB555{"RGB555", QKR_COLORTYPE_RGB, 16, {0x7C00, 0x03E0, 0x001F, 0}},
    kRGB565{"RGB565", QKR_COLORTYPE_RGB, 16, {0xF800, 0x07E0, 0x001F, 0}},
    kARGB1555{"ARGB1555", QKR_COLORTYPE_RGB, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
    kARGB4444{"ARGB4444", QKR_COLORTYPE_RGB, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
    kRGB24{"RGB24", QKR_COLORTYPE_RGB, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    kRGB32{"RGB32", QKR_COLORTYPE_RGB, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
    kARGB32{"ARGB32", QKR_COLORTYPE_RGB, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
// Whole-byte channels in fewer than four bytes, the others missing.
inline constexpr TPixelFormat kA8{"A8", QKR_COLORTYPE_RGB, 8, {0, 0, 0, 0xFF}},
    kGA16{"GA16", QKR_COLORTYPE_RGB, 16, {0, 0x00FF, 0, 0xFF00}};

inline constexpr TPixelFormat kDestFormats[] = {kI8, kIA16, kRGB555, kRGB565, kRGB24, kRGB32, kARGB32, kARGB4444};
inline constexpr TPixelFormat kTextureFormats[] = {kI1,       kI2,       kI4,    kI8,    kIA16,  kRGB565, kARGB1555,
                                                   kARGB4444, kRGB24,    kRGB32, kARGB32, kA8,    kGA16};

inline std::int32_t RowBytes(const TPixelFormat& format, std::int32_t width) {
  return std::int32_t((std::int64_t(width) * format.BitCount + 7) / 8);
}

// Clears the record and describes the memory at `bits`. Indexed layouts get
// a palette of distinct colours.
inline void MakeRecord(TQKR_Surface& record, const TPixelFormat& format, std::int32_t width, std::int32_t height,
                       std::uint8_t* bits, std::int32_t pitch, std::mt19937& random) {
  const std::uint32_t* m = format.Masks;
  if (format.Type == QKR_COLORTYPE_RGB) {
    qkrMakeRGBSurface(record, width, height, format.BitCount, bits, pitch, m[0], m[1], m[2], m[3]);
    return;
  }
  qkrMakeIndexedSurface(record, width, height, format.BitCount, bits, pitch, m[0], m[1]);
  const std::uint32_t offset = random(), stride = random() | 1;  // odd: 256 distinct low bytes
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t rgb = ((offset + i * stride) & 0xFF) | (random() & 0xFFFF00);
    record.Palette[i] = {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), std::uint8_t(random())};
  }
}

inline void FillRandom(std::uint8_t* bytes, std::size_t size, std::mt19937& random) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(random() >> 13);
}

// Bytes that end at the first byte of a PROT_NONE page (edge Last) or start
// at the last byte of one (edge First). When the size is a whole number of
// pages both ends touch their guard page.
class TGuardedPages {
 public:
  enum class TEdge : std::uint8_t { Last, First };

  TGuardedPages(std::size_t size, TEdge edge) : FSize(size) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    FMapSize = (dataPages + 2) * page;
    void* map = mmap(nullptr, FMapSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    FMap = static_cast<std::uint8_t*>(map);
    FDataPages = FMap + page;
    FDataBytes = dataPages * page;
    if (dataPages && mprotect(FDataPages, FDataBytes, PROT_READ | PROT_WRITE) != 0) std::abort();
    FData = edge == TEdge::Last ? FDataPages + (FDataBytes - size) : FDataPages;
  }
  ~TGuardedPages() { munmap(FMap, FMapSize); }
  TGuardedPages(const TGuardedPages&) = delete;
  TGuardedPages& operator=(const TGuardedPages&) = delete;

  std::uint8_t* Data() const { return FData; }
  std::size_t Size() const { return FSize; }
  bool BothEdgesGuarded() const { return FSize == FDataBytes; }
  void MakeReadOnly() {
    if (FDataBytes && mprotect(FDataPages, FDataBytes, PROT_READ) != 0) std::abort();
  }
  void MakeWritable() {
    if (FDataBytes && mprotect(FDataPages, FDataBytes, PROT_READ | PROT_WRITE) != 0) std::abort();
  }

 private:
  std::uint8_t* FMap = nullptr;
  std::size_t FMapSize = 0;
  std::uint8_t* FDataPages = nullptr;
  std::size_t FDataBytes = 0;
  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
};

// A texture of random texels between guard pages: its rows run from the
// lowest address of the memory (row 0 for a positive pitch, the last row for
// a negative one) to the last pixel byte of the row at the highest address.
class TGuardedTexture {
 public:
  TGuardedTexture(const TPixelFormat& format, std::int32_t width, std::int32_t height, std::int32_t pitch,
                  TGuardedPages::TEdge edge, std::mt19937& random)
      : Format(format),
        Pages(std::size_t(height - 1) * std::size_t(std::abs(pitch)) + std::size_t(RowBytes(format, width)), edge) {
    // Pixel bytes only: padding past a row stays zero, so huge pitches cost
    // no more than their rows.
    const std::size_t distance = std::size_t(std::abs(pitch)), row = std::size_t(RowBytes(format, width));
    for (std::int32_t slot = 0; slot < height; ++slot) FillRandom(Pages.Data() + slot * distance, row, random);
    std::uint8_t* row0 = pitch < 0 ? Pages.Data() + std::size_t(height - 1) * distance : Pages.Data();
    MakeRecord(Record, format, width, height, row0, pitch, random);
    Pages.MakeReadOnly();
  }

  const TPixelFormat& Format;
  TGuardedPages Pages;
  TQKR_Surface Record{};
};

// Canary bytes: no two neighbours alike, so a shifted or partial write shows.
inline std::uint8_t Canary(std::size_t offset) { return std::uint8_t(0xA5 ^ (offset * 0x3B)); }

// Destination rows inside one buffer: kOuterGuard canary bytes at either end,
// and in every row `lead` canary bytes, the pixels, then `trail` canary bytes
// (the pitch is the sum). Pixels start random. Record describes the machine's
// buffer; ReferenceRecord the same layout over the reference's copy.
class TGuardedDest {
 public:
  static constexpr std::size_t kOuterGuard = 32;

  TGuardedDest(const TPixelFormat& format, std::int32_t width, std::int32_t height, std::int32_t lead,
               std::int32_t trail, bool bottomUp, std::mt19937& random)
      : Format(format), Height(height), Lead(lead), Used(RowBytes(format, width)), Pitch(lead + Used + trail) {
    Initial.resize(2 * kOuterGuard + std::size_t(height) * std::size_t(Pitch));
    for (std::size_t i = 0; i < Initial.size(); ++i)
      Initial[i] = IsPixelByte(i) ? std::uint8_t(random() >> 11) : Canary(i);
    Machine = Reference = Initial;
    const std::size_t row0 = bottomUp ? RowStart(height - 1) : RowStart(0);
    MakeRecord(Record, format, width, height, Machine.data() + row0, bottomUp ? -Pitch : Pitch, random);
    ReferenceRecord = Record;
    ReferenceRecord.Bits = Reference.data() + row0;
  }

  // Buffer offset of the first pixel byte of the row at `slot` from the top
  // of memory.
  std::size_t RowStart(std::int32_t slot) const { return kOuterGuard + std::size_t(slot) * Pitch + Lead; }
  bool IsPixelByte(std::size_t offset) const {
    if (offset < kOuterGuard || offset >= kOuterGuard + std::size_t(Height) * Pitch) return false;
    const std::size_t inRow = (offset - kOuterGuard) % Pitch;
    return inRow >= std::size_t(Lead) && inRow < std::size_t(Lead + Used);
  }

  // Where a buffer offset lies, in the words of the record: a row and pixel,
  // or the guard it belongs to.
  std::string Describe(std::size_t offset) const {
    std::ostringstream s;
    if (offset < kOuterGuard || offset >= kOuterGuard + std::size_t(Height) * Pitch) {
      s << "outer guard byte " << offset;
      return s.str();
    }
    const std::int32_t slot = std::int32_t((offset - kOuterGuard) / Pitch);
    const std::int32_t row = Record.Pitch < 0 ? Height - 1 - slot : slot;
    const std::int64_t inRow = std::int64_t((offset - kOuterGuard) % Pitch) - Lead;
    if (inRow < 0)
      s << "guard " << -inRow << " byte(s) before row " << row;
    else if (inRow >= Used)
      s << "guard byte " << inRow - Used << " after row " << row;
    else if (Format.BitCount >= 8)
      s << "row " << row << " pixel " << inRow / (Format.BitCount / 8) << " byte " << inRow % (Format.BitCount / 8);
    else
      s << "row " << row << " byte " << inRow;
    return s.str();
  }

  const TPixelFormat& Format;
  std::int32_t Height, Lead, Used, Pitch;
  std::vector<std::uint8_t> Initial, Machine, Reference;
  TQKR_Surface Record{}, ReferenceRecord{};
};

// The start nearest to `start` from which `count` coordinates stepped by
// `step` lie in [0, size * 65536); the step must allow one.
inline std::int32_t ClampStart(std::int64_t start, std::int32_t step, std::int32_t size, std::int32_t count) {
  const std::int64_t limit = std::int64_t(size) * 65536 - 1;
  const std::int64_t reach = std::abs(std::int64_t(step)) * std::max(count - 1, 0);
  const std::int64_t low = step < 0 ? reach : 0, high = step < 0 ? limit : limit - reach;
  return std::int32_t(std::clamp<std::int64_t>(start, low, high));
}

// Moves a 16.16 start, and shortens its step when need be, so that all
// `count` coordinates of a span lie in [0, size * 65536): every texel a
// no-clip texture is asked for lies inside it.
inline void KeepInside(std::int32_t& start, std::int32_t& step, std::int32_t size, std::int32_t count) {
  const std::int64_t limit = std::int64_t(size) * 65536 - 1;
  const std::int64_t steps = std::max(count - 1, 0);
  if (steps) {
    const std::int64_t most = limit / steps;
    step = std::int32_t(std::clamp<std::int64_t>(step, -most, most));
  }
  start = ClampStart(start, step, size, count);
}

// A colour key that the texel at (u, v) matches, as the key test sees it:
// without its alpha bits, and without the top byte of a 32-bit texel.
inline std::uint32_t KeyOfTexelAt(const TQKRTextureSlot& slot, std::int32_t u, std::int32_t v) {
  const TQKR_Surface& t = *slot.Surface;
  const std::uint32_t alpha = t.ColorType == QKR_COLORTYPE_INDEXED ? t.IndexAlphaChannel.Mask : t.AlphaChannel.Mask;
  return qkref::FetchTexel(t, slot.Address, u, v) & ~alpha & (t.BitCount == 32 ? 0x00FFFFFFu : ~0u);
}

// Generates the code form of `mmx` (the plain form on a processor without
// MMX) while it lives; with MMX, the blends of several pixels at a time take
// four in SSE2 registers unless sse2 is false (then two in MMX registers),
// and eight along a row in AVX2 registers unless avx2 is false, each where
// the processor has it. Every form gives the bytes of the MMX form.
class TCodeForm {
 public:
  explicit TCodeForm(bool mmx, bool sse2 = true, bool avx2 = true)
      : FSaved(MMXSupported), FSavedSSE2(SSE2Supported), FSavedAVX2(AVX2Supported) {
    MMXSupported = mmx && FSaved;
    SSE2Supported = sse2 && FSavedSSE2;
    AVX2Supported = avx2 && FSavedAVX2;
  }
  ~TCodeForm() {
    MMXSupported = FSaved;
    SSE2Supported = FSavedSSE2;
    AVX2Supported = FSavedAVX2;
  }
  TCodeForm(const TCodeForm&) = delete;
  TCodeForm& operator=(const TCodeForm&) = delete;
  qkref::TQKRForm Form() const { return MMXSupported ? qkref::TQKRForm::MMX : qkref::TQKRForm::Plain; }

 private:
  bool FSaved, FSavedSSE2, FSavedAVX2;
};

// The code forms by name: plain, MMX alone, MMX with SSE2, and with AVX2.
struct TFormChoice {
  const char* Name;
  bool MMX, SSE2, AVX2;
};
inline constexpr TFormChoice kAllForms[] = {
    {"plain", false, false, false}, {"mmx", true, false, false}, {"sse2", true, true, false}, {"avx2", true, true, true}};

struct TSpan {
  std::int32_t X, Y, Count;
};

inline std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::ostringstream s;
  s << std::hex;
  for (std::size_t i = 0; i < size; ++i) s << (i ? " " : "") << (bytes[i] < 16 ? "0" : "") << int(bytes[i]);
  return s.str();
}

// The first byte in which the machine's buffer differs from the reference's,
// with the pixel (or guard bytes) around it; empty when they are equal.
inline std::string FirstDifference(const TGuardedDest& dest) {
  const auto at = std::mismatch(dest.Machine.begin(), dest.Machine.end(), dest.Reference.begin());
  if (at.first == dest.Machine.end()) return "";
  const std::size_t offset = std::size_t(at.first - dest.Machine.begin());
  const std::size_t bytes = std::size_t(std::max(dest.Format.BitCount / 8, 1));
  std::size_t from = offset, size = bytes;
  if (dest.IsPixelByte(offset)) {
    from = offset - (offset - dest.RowStart(0)) % std::size_t(dest.Pitch) % bytes;
  } else {
    from = offset >= 2 ? offset - 2 : 0;
    size = std::min<std::size_t>(6, dest.Machine.size() - from);
  }
  std::ostringstream s;
  s << dest.Describe(offset) << ": expected " << Hex(&dest.Reference[from], size) << ", got "
    << Hex(&dest.Machine[from], size) << " (bytes from " << dest.Describe(from) << ")";
  return s.str();
}

inline std::string Colour(const TQKRColor& c) {
  std::ostringstream s;
  s << std::hex << c[0] << "," << c[1] << "," << c[2] << "," << c[3];
  return s.str();
}

// What a run left in X and the used slots, where the machine and the
// reference differ; empty when they agree.
inline std::string SteppingDifference(const TQKRMachine& m, const qkref::TQKRReference& r) {
  std::ostringstream s;
  if (m.X != r.X) s << "X " << m.X << ", reference " << r.X << "; ";
  for (int i = 0; i < TQKRMachine::kSlotCount; ++i) {
    const TQKRTextureSlot& t = m.TextureSlots[i];
    if (t.Used && (t.U != r.TextureSlots[i].U || t.V != r.TextureSlots[i].V))
      s << "texture slot " << i << " U,V " << t.U << "," << t.V << ", reference " << r.TextureSlots[i].U << ","
        << r.TextureSlots[i].V << "; ";
    const TQKRColorSlot& c = m.ColorSlots[i];
    if (c.Used && c.Color != r.ColorSlots[i].Color)
      s << "colour slot " << i << " " << Colour(c.Color) << ", reference " << Colour(r.ColorSlots[i].Color) << "; ";
  }
  return s.str();
}

// What span n starts from: the slots' colours and coordinates as they were
// before the first span, moved by n (coordinates by whole texels and a
// fraction, kept inside a no-clip texture), so that code which kept a
// compile's values instead of reading a run's shows.
inline TQKRColor MovedColor(TQKRColor color, std::size_t n) {
  for (std::size_t k = 0; k < 4; ++k) color[k] = std::uint16_t(color[k] + n * 0x0B17 * (k + 1));
  return color;
}
inline std::int32_t MovedCoordinate(std::int32_t start, std::size_t n, std::int32_t shift, TQKR_TextureAddress address,
                                    std::int32_t step, std::int32_t size, std::int32_t count) {
  const std::int64_t moved = start + std::int64_t(n % 2 ? shift : -shift) * std::int64_t(n);
  if (address == QKR_TEXTUREADDRESS_DONOTCLIP) return ClampStart(moved, step, size, count);
  return std::int32_t(std::uint32_t(std::uint64_t(moved)));
}

// Compiles `root` for m.Dest (which must be dest.Record) and runs every span
// on the machine and on the reference, span n from the slots as they were
// before the first, moved by n; after each span the two buffers must match
// byte for byte and so must X and the stepped slots. Returns the first
// difference found, or "" when there is none.
inline std::string CompareSpans(TQKRMachine& m, TQKRNode* root, qkref::TQKRForm form, TGuardedDest& dest,
                                std::span<const TSpan> spans) {
  qkref::TQKRReference reference(m, root, form, dest.ReferenceRecord);
  TQKRColor colors[TQKRMachine::kSlotCount];
  std::int32_t u[TQKRMachine::kSlotCount], v[TQKRMachine::kSlotCount];
  for (int i = 0; i < TQKRMachine::kSlotCount; ++i)
    colors[i] = m.ColorSlots[i].Color, u[i] = m.TextureSlots[i].U, v[i] = m.TextureSlots[i].V;
  if (!m.Compile(root)) return "the tree was refused";
  for (std::size_t n = 0; n < spans.size(); ++n) {
    const TSpan& span = spans[n];
    for (int i = 0; i < TQKRMachine::kSlotCount; ++i) {
      m.ColorSlots[i].Color = reference.ColorSlots[i].Color = MovedColor(colors[i], n);
      TQKRTextureSlot& slot = m.TextureSlots[i];
      if (!slot.Surface) continue;
      slot.U = reference.TextureSlots[i].U =
          MovedCoordinate(u[i], n, 0x32345, slot.Address, slot.StepU, slot.Surface->Width, span.Count);
      slot.V = reference.TextureSlots[i].V =
          MovedCoordinate(v[i], n, 0x21F00, slot.Address, slot.StepV, slot.Surface->Height, span.Count);
    }
    m.X = reference.X = span.X;
    m.Y = reference.Y = span.Y;
    m.Run(span.Count);
    reference.Run(span.Count);
    std::string difference = FirstDifference(dest);
    if (difference.empty()) difference = SteppingDifference(m, reference);
    if (!difference.empty()) {
      std::ostringstream s;
      s << "span X " << span.X << " Y " << span.Y << " count " << span.Count << ": " << difference;
      return s.str();
    }
  }
  return "";
}

}  // namespace qkguard
