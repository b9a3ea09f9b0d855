/*
 * Computes masks and shifts for packed pixels, converts colours through them, fills colour tables
 * and shares GDI palettes. A layout is built from three channel widths; given masks are first
 * reduced to such widths. The palette cache is a reference-counted list: AcquirePalette finds an
 * equal table or adds an item, and ReleasePalette finds the item by its handle and drops one
 * reference. The process's cache is made on first use and reached through one pointer, which is
 * null before that and after it is freed.
 */
#include "foundation/DIBPixelFormat.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/win32/BitmapCodec.h"

// Pixel layouts

TDIBPixelFormat MakeDIBPixelFormat(std::uint32_t redBits, std::uint32_t greenBits, std::uint32_t blueBits) noexcept {
  // A shift by 32 is undefined for a 32-bit value, so full width is handled apart.
  auto ones = [](std::uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; };
  TDIBPixelFormat f;
  // Widths 5, 6 and 5 give 0xF800, 0x7E0 and 0x1F.
  f.RedMask = Shl(ones(redBits), int(greenBits + blueBits));
  f.GreenMask = Shl(ones(greenBits), int(blueBits));
  f.BlueMask = ones(blueBits);
  f.RedBits = redBits;
  f.GreenBits = greenBits;
  f.BlueBits = blueBits;
  // Unsigned 32-bit arithmetic, as the layout fields are: narrow layouts wrap.
  f.RedShift = redBits + greenBits + blueBits - 8;
  // The shifts bring a byte's top bit onto its channel's top bit: in 5-6-5, red goes left by 8,
  // green left by 3 and blue right by 3.
  f.GreenShift = greenBits + blueBits - 8;
  f.BlueShift = 8 - blueBits;
  f.RedFill = 8 - redBits;
  f.GreenFill = 8 - greenBits;
  f.BlueFill = 8 - blueBits;
  return f;
}

namespace {

// The length of the run of set bits from the lowest set bit of bits 0-30
// (bit 31 when none of those is set).
std::uint32_t RunWidth(std::uint32_t mask) {
  // A zero mask stops at bit 31, finds it clear and gives 0. A mask with gaps counts its lowest
  // run alone: 0xF0F gives 4.
  int bit = 0;
  while (bit < 31 && !(mask & (1u << bit))) ++bit;
  std::uint32_t width = 0;
  while (bit < 32 && (mask & (1u << bit))) {
    ++width;
    ++bit;
  }
  return width;
}

// Shift counts come from unsigned fields that may have wrapped; the
// processor takes them modulo 32.
std::uint32_t Left(std::uint32_t value, std::uint32_t count) { return Shl(value, int(count & 31)); }
std::uint32_t Right(std::uint32_t value, std::uint32_t count) { return Shr(value, int(count & 31)); }

// The channel under `mask`, `bits` wide, widened to a byte.
BYTE Channel(std::uint32_t value, std::uint32_t mask, std::uint32_t bits) {
  // A zero mask has 32 trailing zeros, and shifting by that count would be undefined.
  if (mask == 0) return 0;
  return qk_bitmap::WidenChannel((value & mask) >> std::countr_zero(mask), std::min(bits, 32u));
}

}  // namespace

TDIBPixelFormat MakeDIBPixelFormatMask(std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) noexcept {
  // Positions are dropped and the channels packed anew: 0xF800, 0x7E0 and 0x1F become widths 5, 6
  // and 5.
  return MakeDIBPixelFormat(RunWidth(redMask), RunWidth(greenMask), RunWidth(blueMask));
}

std::uint32_t pfRGB(const TDIBPixelFormat& f, BYTE r, BYTE g, BYTE b) noexcept {
  // The masks cut off the low bits that do not fit. In 5-6-5, (255, 128, 8) gives 0xF800 | 0x400 |
  // 1 = 0xFC01.
  return (Left(r, f.RedShift) & f.RedMask) | (Left(g, f.GreenShift) & f.GreenMask) | (Right(b, f.BlueShift) & f.BlueMask);
}

void pfGetRGB(const TDIBPixelFormat& f, std::uint32_t value, BYTE& r, BYTE& g, BYTE& b) noexcept {
  r = pfGetRValue(f, value);
  g = pfGetGValue(f, value);
  b = pfGetBValue(f, value);
}

BYTE pfGetRValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept { return Channel(value, f.RedMask, f.RedBits); }

BYTE pfGetGValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept {
  return Channel(value, f.GreenMask, f.GreenBits);
}

BYTE pfGetBValue(const TDIBPixelFormat& f, std::uint32_t value) noexcept { return Channel(value, f.BlueMask, f.BlueBits); }

// Colour records

void PaletteEntriesToRGBQuads(const TPaletteEntries& entries, TRGBQuads& table) noexcept {
  for (std::size_t i = 0; i < 256; ++i) table[i] = PaletteEntryToRGBQuad(entries[i]);
}

void RGBQuadsToPaletteEntries(const TRGBQuads& table, TPaletteEntries& entries) noexcept {
  for (std::size_t i = 0; i < 256; ++i) entries[i] = RGBQuadToPaletteEntry(table[i]);
}

void GreyscaleColorTable(TRGBQuads& table) noexcept {
  for (int i = 0; i < 256; ++i) table[std::size_t(i)] = RGBQuad(BYTE(i), BYTE(i), BYTE(i));
}

void FixedColorTable(TRGBQuads& table, int redBits, int greenBits, int blueBits) noexcept {
  // The widths may add up to 8 at most, as the table has 256 entries. Entries from `count` on keep
  // their values.
  const int count = 1 << (redBits + greenBits + blueBits);
  const int rMax = (1 << redBits) - 1, gMax = (1 << greenBits) - 1, bMax = (1 << blueBits) - 1;
  for (int i = 0; i < count; ++i) {
    // In 3-3-2, index 182 is 101 101 10 in binary: red and green are 5 * 255 / 7 = 182, blue is 2
    // * 255 / 3 = 170.
    table[std::size_t(i)] = RGBQuad(BYTE(((i >> (greenBits + blueBits)) & rMax) * 255 / rMax),
                                    BYTE(((i >> blueBits) & gMax) * 255 / gMax), BYTE((i & bMax) * 255 / bMax));
  }
}

// The palette cache

void TPaletteItem::Release() {
  if (--FRefCount < 1) Free(this);
}

TPaletteItem::~TPaletteItem() {
  if (FPalette) DeleteObject(FPalette);
}

TPaletteManager::TPaletteManager() : FList(NewOwned<TCollection>(ClassOf<TPaletteItem>())) {}

TPaletteManager::~TPaletteManager() = default;

HPALETTE TPaletteManager::AcquirePalette(const TRGBQuads& table, std::int32_t count) {
  count = std::clamp(count, 0, 256);
  std::int32_t key = count;
  // The key is a cheap filter, the count plus the sum of the channels: black and white give 2 +
  // 765 = 767. Different tables can share a key, so the byte comparison below decides.
  for (std::int32_t i = 0; i < count; ++i) key += table[i].rgbRed + table[i].rgbGreen + table[i].rgbBlue;
  for (std::int32_t i = 0; i < FList->Count(); ++i) {
    auto* item = static_cast<TPaletteItem*>(FList->Items(i));
    if (item->FKey == key && item->FCount == count &&
        std::memcmp(item->FColorTable.data(), table.data(), std::size_t(count) * sizeof(RGBQUAD)) == 0) {
      item->AddRef();
      return item->FPalette;
    }
  }
  auto* item = static_cast<TPaletteItem*>(FList->Add());
  item->FKey = key;
  std::copy_n(table.begin(), count, item->FColorTable.begin());
  item->FCount = count;
  // A LOGPALETTE of 256 entries, of which Count are used.
  std::vector<std::uint8_t> block(offsetof(LOGPALETTE, palPalEntry) + 256 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
  logical->palVersion = 0x300;
  // The full table is copied below, but this count limits what GDI reads.
  logical->palNumEntries = WORD(count);
  TPaletteEntries entries;
  RGBQuadsToPaletteEntries(table, entries);
  std::memcpy(logical->palPalEntry, entries.data(), sizeof entries);
  item->FPalette = CreatePalette(logical);
  // The first reference belongs to this caller.
  item->FRefCount = 1;
  return item->FPalette;
}

void TPaletteManager::ReleasePalette(HPALETTE& palette) {
  if (!palette) return;
  for (std::int32_t i = 0; i < FList->Count(); ++i) {
    auto* item = static_cast<TPaletteItem*>(FList->Items(i));
    if (item->FPalette == palette) {
      // Cleared before Release, which may free the item; the loop is then left at once, since the
      // list may have changed.
      palette = nullptr;
      item->Release();
      return;
    }
  }
}

namespace {
TPaletteManager* PaletteManager = nullptr;
}  // namespace

TPaletteManager& SharedPaletteManager() {
  if (!PaletteManager) PaletteManager = New<TPaletteManager>();
  return *PaletteManager;
}

void qk_detail::ReleaseSharedPalette(HPALETTE& palette) {
  // Tests the pointer and does not call SharedPaletteManager, which would make a new cache during
  // teardown.
  if (PaletteManager) PaletteManager->ReleasePalette(palette);
}

void qk_detail::FreeSharedPaletteManager() { FreeAndNil(PaletteManager); }
