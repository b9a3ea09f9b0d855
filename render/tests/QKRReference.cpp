/*
 * Draws a run of pixels by walking a tree of render nodes afresh for each pixel, in plain
 * arithmetic. The constructor copies the machine's slots and the tree, hands channel needs down
 * from the root, folds blends that do nothing and notes which slots are read; Run then alternates
 * DrawPixel and Step on those copies. Inside DrawPixel, operands are sampled or decoded, blended
 * and stored, and a colour-keyed texel anywhere on the way cancels the pixel. A colour is four
 * 16-bit words whose high byte is the 8-bit channel value. Some blends also compute with the low
 * byte, so it has to be carried faithfully from step to step.
 */
#include "render/tests/QKRReference.h"

#include <algorithm>

#include "platform/rtl/ByteOrder.h"

namespace qkref {
namespace {

// These serve both as indices into a colour and as bit numbers in a channel mask, so the two
// orders must stay the same.
constexpr int kRed = 0, kGreen = 1, kBlue = 2, kAlpha = 3;

bool Has(std::uint8_t mask, int k) { return (mask >> k & 1) != 0; }
std::uint32_t Hi(std::uint16_t word) { return word >> 8; }
// Replaces the high byte and keeps the low one: 0x12AB set to 0x34 becomes 0x34AB. The value is
// cut to 8 bits, not clamped, so sums and differences must go through Saturate first.
void SetHi(std::uint16_t& word, std::uint32_t value) { word = std::uint16_t((word & 0xFF) | (value & 0xFF) << 8); }
std::uint32_t Saturate(int value) { return std::uint32_t(std::clamp(value, 0, 255)); }

const TQKR_Channel& ChannelOf(const TQKR_Surface& surface, int k) {
  const TQKR_Channel* channels[] = {&surface.RedChannel, &surface.GreenChannel, &surface.BlueChannel,
                                    &surface.AlphaChannel};
  return *channels[k];
}

const TQKR_Channel& AlphaChannelOf(const TQKR_Surface& surface) {
  return surface.ColorType == QKR_COLORTYPE_INDEXED ? surface.IndexAlphaChannel : surface.AlphaChannel;
}

// The row is 64 bits wide, so its product with Pitch can't overflow at 32 bits, and a negative
// Pitch steps backwards. Below 8 bits per pixel the column term is zero; TexelAt therefore passes
// column 0 and finds the column itself.
std::uint8_t* PixelAddress(const TQKR_Surface& surface, std::int64_t col, std::int64_t row) {
  // Choice: the exact row address, row times Pitch, whatever the pitch.
  return surface.Bits + row * surface.Pitch + col * (surface.BitCount / 8);
}

// Blends 7 to 11 treat red with green and blue with alpha as pairs: a pair
// whose two channels are both needed is computed as whole words.
bool PairNeeded(std::uint8_t needs, int k) { return Has(needs, k & ~1) && Has(needs, k | 1); }

// The two ways of mixing can differ by one. With a = 200, b = 100 and weights 128 and 127, a pair
// stores 25600 + 12700 = 38300, whose high byte is 149, while a lone channel gives 100 + (100 *
// 128 >> 8) = 150. The weights add up to 255, so a pair's sum is at most 255 * 255 and fits its
// word.
void AlphaMix(std::uint32_t w1, std::uint32_t w2, const TQKRColor& a, const TQKRColor& b, std::uint8_t needs,
              TQKRColor& r) {
  for (int k = 0; k < 4; ++k) {
    if (PairNeeded(needs, k)) {
      r[k] = std::uint16_t(Hi(a[k]) * w1 + Hi(b[k]) * w2);
    } else if (Has(needs, k)) {
      const int difference = int(Hi(a[k])) - int(Hi(b[k]));
      // The division by 256 rounds toward minus infinity (an arithmetic shift).
      SetHi(r[k], std::uint32_t(int(Hi(b[k])) + ((difference * int(w1)) >> 8)));
    }
  }
}

}  // namespace

std::uint8_t Channels(const TQKR_Surface& surface) {
  // One palette entry supplies red, green and blue together, so an index field counts as all
  // three.
  if (surface.ColorType == QKR_COLORTYPE_INDEXED)
    return std::uint8_t((surface.IndexChannel.Mask ? QKR_CHANNEL_RGB : 0) |
                        (surface.IndexAlphaChannel.Mask ? QKR_CHANNEL_ALPHA : 0));
  std::uint8_t mask = 0;
  for (int k = 0; k < 4; ++k)
    if (ChannelOf(surface, k).Mask) mask |= std::uint8_t(1 << k);
  return mask;
}

std::uint32_t ReadPixel(const TQKR_Surface& surface, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = PixelAddress(surface, x, y);
  switch (surface.BitCount) {
    case 8: return p[0];
    case 16: return GetLE<std::uint16_t>(p);
    case 24: return GetLE<std::uint16_t>(p) | std::uint32_t(p[2]) << 16;
    case 32: return GetLE<std::uint32_t>(p);
    default: return 0;
  }
}

void WritePixel(const TQKR_Surface& surface, std::int32_t x, std::int32_t y, std::uint32_t value) {
  std::uint8_t* p = PixelAddress(surface, x, y);
  switch (surface.BitCount) {
    case 8: p[0] = std::uint8_t(value); break;
    case 16: PutLE<std::uint16_t>(p, std::uint16_t(value)); break;
    // Two bytes and then one, so the byte after the pixel is neither read nor written at this
    // depth.
    case 24:
      PutLE<std::uint16_t>(p, std::uint16_t(value));
      p[2] = std::uint8_t(value >> 16);
      break;
    case 32: PutLE<std::uint32_t>(p, value); break;
    default: break;
  }
}

// Moves the field to the top of a byte and leaves the bits below it zero. With mask 0xF800 and
// RightShift 8, pixel 0xFFFF gives 0xF8, so a full 5-bit field reads as 248 and not 255. LeftShift
// counts only when RightShift is zero.
std::uint8_t ExtractChannel(const TQKR_Channel& channel, std::uint32_t pixel) {
  const std::uint32_t bits = pixel & channel.Mask;
  return std::uint8_t(channel.RightShift ? bits >> channel.RightShift : bits << channel.LeftShift);
}

// The inverse of ExtractChannel: the mask cuts off the low bits that the field can't hold, so
// values are truncated and not rounded.
std::uint32_t PlaceChannel(const TQKR_Channel& channel, std::uint8_t value) {
  const std::uint32_t v = value;
  return (channel.RightShift ? v << channel.RightShift : v >> channel.LeftShift) & channel.Mask;
}

// Fills only what the mask asks for. A channel the surface lacks takes the whole 16-bit default,
// while a decoded one replaces just the high byte and leaves the low byte as the caller had it.
void Decode(const TQKR_Surface& surface, std::uint32_t pixel, std::uint8_t mask, const TQKRColor& defaults,
            TQKRColor& color) {
  if (surface.ColorType == QKR_COLORTYPE_RGB) {
    for (int k = 0; k < 4; ++k) {
      if (!Has(mask, k)) continue;
      const TQKR_Channel& channel = ChannelOf(surface, k);
      if (channel.Mask == 0)
        color[k] = defaults[k];
      else
        SetHi(color[k], ExtractChannel(channel, pixel));
    }
    return;
  }
  // One requested colour bit is enough to write all three colours from the entry.
  if (mask & QKR_CHANNEL_RGB) {
    const TQKR_Channel& index = surface.IndexChannel;
    if (index.Mask == 0) {
      for (int k = kRed; k <= kBlue; ++k) color[k] = defaults[k];
    } else {
      // Choice: an index field wider than 8 bits reads the entry of its low
      // byte, so no entry past the palette is read.
      const TQKR_PaletteEntry& entry = surface.Palette[((pixel & index.Mask) >> index.RightShift) & 0xFF];
      SetHi(color[kRed], entry.Red);
      SetHi(color[kGreen], entry.Green);
      SetHi(color[kBlue], entry.Blue);
    }
  }
  if (mask & QKR_CHANNEL_ALPHA) {
    if (surface.IndexAlphaChannel.Mask == 0)
      color[kAlpha] = defaults[kAlpha];
    else
      SetHi(color[kAlpha], ExtractChannel(surface.IndexAlphaChannel, pixel));
  }
}

// Fields of channels outside the mask come out as zero. WritePixel then replaces the whole pixel,
// so the old contents of those fields are not preserved.
std::uint32_t Encode(const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask) {
  std::uint32_t pixel = 0;
  for (int k = 0; k < 4; ++k)
    if (Has(mask, k)) pixel |= PlaceChannel(ChannelOf(dest, k), std::uint8_t(Hi(color[k])));
  return pixel;
}

// The more quarters are discarded, the more of the four positions of a 2 by 2 block round up: with
// two quarters these are (0,0) and (1,1), with three all but (1,1).
std::uint8_t DitherBit(std::uint32_t quarters, std::int32_t x, std::int32_t y) {
  // Rows: the fraction in quarters; columns: (x odd) * 2 + (y odd).
  static const std::uint8_t matrix[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 0}};
  return matrix[quarters & 3][(x & 1) * 2 + (y & 1)];
}

std::uint32_t EncodeDithered(const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask, std::int32_t x,
                             std::int32_t y) {
  std::uint32_t pixel = 0;
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k)) continue;
    const TQKR_Channel& channel = ChannelOf(dest, k);
    std::uint32_t v = Hi(color[k]);
    const std::uint32_t n = channel.BitCount;
    // A field of 7 or 8 bits has fewer than two bits below it and is truncated without dither. For
    // a 5-bit field, 3 has one quarter (3 >> 1 & 3), so at (0,0) it becomes 3 + 8 = 11 and is
    // stored as 1; at the other positions it is stored as 0.
    if (n < 7) {
      // The two bits just below the kept ones choose how often to round up.
      const std::uint32_t quarters = (v >> (6 - n)) & 3;
      // The cap matters because PlaceChannel takes a byte: 253 + 8 = 261 would wrap to 5 and turn
      // a bright pixel dark.
      v = std::min<std::uint32_t>(v + DitherBit(quarters, x, y) * (1u << (8 - n)), 255);
    }
    pixel |= PlaceChannel(channel, std::uint8_t(v));
  }
  return pixel;
}

std::uint32_t NearestPaletteIndex(const TQKR_Surface& dest, const TQKRColor& color) {
  const TQKR_Channel& index = dest.IndexChannel;
  // The search stops at the largest index the field can hold: a 4-bit field searches entries 0 to
  // 15. An entry beyond that would lose its upper bits when it is placed in the pixel.
  const std::uint32_t last = std::min<std::uint32_t>(index.Mask >> index.RightShift, 255);
  std::uint32_t best = 0, bestDistance = ~0u;
  for (std::uint32_t i = 0; i <= last; ++i) {
    const TQKR_PaletteEntry& e = dest.Palette[i];
    const int dr = int(Hi(color[kRed])) - e.Red, dg = int(Hi(color[kGreen])) - e.Green,
              db = int(Hi(color[kBlue])) - e.Blue;
    const std::uint32_t distance = std::uint32_t(dr * dr + dg * dg + db * db);
    if (distance < bestDistance) best = i, bestDistance = distance;  // the lowest index wins a tie
  }
  return best;
}

// Texels smaller than a byte are taken from its top down: at 1 bit, column 10 is bit 5 of byte 1.
// The caller must already have brought col and row inside the texture, since they are not checked
// here.
std::uint32_t TexelAt(const TQKR_Surface& texture, std::uint32_t col, std::uint32_t row) {
  const std::uint8_t* line = PixelAddress(texture, 0, row);
  switch (texture.BitCount) {
    case 1: return line[col >> 3] >> (7 - (col & 7)) & 1;
    case 2: return line[col >> 2] >> (6 - 2 * (col & 3)) & 3;
    case 4: return (col & 1) ? line[col >> 1] & 0xF : line[col >> 1] >> 4;
    case 8: return line[col];
    case 16: return GetLE<std::uint16_t>(line + 2 * std::size_t(col));
    case 24: {
      const std::uint8_t* p = line + 3 * std::size_t(col);
      return GetLE<std::uint16_t>(p) | std::uint32_t(p[2]) << 16;
    }
    case 32: return GetLE<std::uint32_t>(line + 4 * std::size_t(col));
    default: return 0;
  }
}

std::uint32_t FetchTexel(const TQKR_Surface& texture, TQKR_TextureAddress address, std::int32_t u, std::int32_t v) {
  // Coordinates are 16.16 fixed point. The cast to unsigned turns -1 into column 0xFFFF, which a
  // WidthMask of 63 wraps to column 63. Without tiling the column and row are used as they come,
  // so U and V must stay within the texture.
  std::uint32_t col = std::uint32_t(u) >> 16, row = std::uint32_t(v) >> 16;
  if (address == QKR_TEXTUREADDRESS_TILE) {
    col &= texture.WidthMask;
    row &= texture.HeightMask;
  }
  return TexelAt(texture, col, row);
}

// The key is compared with the raw texel, which for an indexed texture is the index and not its
// palette colour. Alpha bits are stripped from the texel but not from the key, so a key with one
// of them set matches nothing. With an alpha mask of 0x8000, texels 0x8001 and 0x0001 both match
// key 1.
bool IsKeyed(const TQKRTextureSlot& slot, std::uint32_t& texel) {
  if (!slot.ColorKeyEnable) return false;
  const TQKR_Surface& texture = *slot.Surface;
  const std::uint32_t alphaMask = AlphaChannelOf(texture).Mask;
  const std::uint32_t low24 = texture.BitCount == 32 ? 0x00FFFFFF : ~0u;
  if (alphaMask == 0) {
    texel &= low24;  // the texel goes on to the decode or the raw copy without
                     // its top byte
    return texel == slot.ColorKey;
  }
  // Here the texel itself stays whole, because its alpha is still to be decoded or copied.
  return (texel & ~alphaMask & low24) == slot.ColorKey;
}

// Returns false when the texel is keyed, which tells the caller to leave the pixel alone.
bool SampleNearest(const TQKRTextureSlot& slot, std::uint8_t mask, TQKRColor& result) {
  // A texture asked for no channels is not fetched, so its colour key can't suppress the pixel
  // either.
  if (mask == 0) return true;
  std::uint32_t texel = FetchTexel(*slot.Surface, slot.Address, slot.U, slot.V);
  if (IsKeyed(slot, texel)) return false;
  Decode(*slot.Surface, texel, mask, slot.Defaults, result);
  return true;
}

bool SampleBilinear(const TQKRTextureSlot& slot, std::uint8_t mask, TQKRColor& result) {
  if (mask == 0) return true;
  const TQKR_Surface& texture = *slot.Surface;
  std::uint32_t col = std::uint32_t(slot.U) >> 16, row = std::uint32_t(slot.V) >> 16;
  std::uint32_t nextCol = col + 1, nextRow = row + 1;
  if (slot.Address == QKR_TEXTUREADDRESS_TILE) {
    // The neighbours are wrapped separately, so with a mask of 63 column 63 filters with column 0.
    col &= texture.WidthMask, nextCol &= texture.WidthMask;
    row &= texture.HeightMask, nextRow &= texture.HeightMask;
  } else {
    // Choice: past the last column or row the neighbour repeats the edge
    // texel, so nothing beyond the texture is read.
    if (nextCol >= std::uint32_t(texture.Width)) nextCol = col;
    if (nextRow >= std::uint32_t(texture.Height)) nextRow = row;
  }
  std::uint32_t t00 = TexelAt(texture, col, row);
  // The key test comes before any decoding and looks at this texel alone. It may also clear the
  // texel's top byte, so t00 has to be decoded after it.
  if (IsKeyed(slot, t00)) return false;
  TQKRColor t[4] = {};  // T00, T10, T01, T11
  // Each texel is decoded before filtering, so an indexed texture mixes palette colours and not
  // indices.
  Decode(texture, t00, mask, slot.Defaults, t[0]);
  Decode(texture, TexelAt(texture, nextCol, row), mask, slot.Defaults, t[1]);
  Decode(texture, TexelAt(texture, col, nextRow), mask, slot.Defaults, t[2]);
  Decode(texture, TexelAt(texture, nextCol, nextRow), mask, slot.Defaults, t[3]);
  // Weights 255 - f and f with a shift of 16: a texture of 255 filters to 253.
  const std::uint32_t fx = std::uint32_t(slot.U) >> 8 & 0xFF, fy = std::uint32_t(slot.V) >> 8 & 0xFF;
  // At fx = fy = 0 a value of 200 gives top = 200 * 255 = 51000, and 51000 * 255 >> 16 = 198. The
  // largest sum, 255 * 255 * 255, fits in 32 bits. Only high bytes enter, and the low byte of the
  // result keeps what it held.
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k)) continue;
    const std::uint32_t top = Hi(t[0][k]) * (255 - fx) + Hi(t[1][k]) * fx;
    const std::uint32_t bottom = Hi(t[2][k]) * (255 - fx) + Hi(t[3][k]) * fx;
    SetHi(result[k], (top * (255 - fy) + bottom * fy) >> 16);
  }
  return true;
}

// The two forms differ in how much they touch. Where the MMX form has its own branch it works on
// whole words of all four channels whatever the needs, while the plain form changes only the high
// bytes of needed ones. The low bytes then show: 0x01FF + 0x0001 is 0x0200 in the MMX form, but
// the plain form adds 1 + 0 and leaves 1 in the high byte.
void Blend(TQKR_Blend op, TQKRForm form, const TQKRColor& a, const TQKRColor& b, std::uint8_t needs, TQKRColor& r) {
  if (needs == 0) return;
  const bool mmx = form == TQKRForm::MMX;
  const std::uint32_t alpha = Hi(a[kAlpha]);
  switch (op) {
    case QKR_BLEND_ZERO: r = TQKRColor{}; return;
    case QKR_BLEND_ONE1: r = a; return;
    case QKR_BLEND_ONE2: r = b; return;
    case QKR_BLEND_ONE1_ADD_ONE2:
      for (int k = 0; k < 4; ++k) {
        if (mmx)
          r[k] = std::uint16_t(std::min(a[k] + b[k], 0xFFFF));
        else if (Has(needs, k))
          SetHi(r[k], Saturate(int(Hi(a[k]) + Hi(b[k]))));
      }
      return;
    case QKR_BLEND_ONE1_SUB_ONE2:
    case QKR_BLEND_ONE2_SUB_ONE1: {
      const TQKRColor& x = op == QKR_BLEND_ONE1_SUB_ONE2 ? a : b;
      const TQKRColor& y = op == QKR_BLEND_ONE1_SUB_ONE2 ? b : a;
      for (int k = 0; k < 4; ++k) {
        // The operands are promoted to int, so a difference below zero is seen as negative and
        // clamped instead of wrapping.
        if (mmx)
          r[k] = std::uint16_t(std::max(x[k] - y[k], 0));
        else if (Has(needs, k))
          SetHi(r[k], Saturate(int(Hi(x[k])) - int(Hi(y[k]))));
      }
      return;
    }
    case QKR_BLEND_ONE1_MUL_ONE2:
      for (int k = 0; k < 4; ++k) {
        // For 0xFF00 times 0xFF00 this is 0x7F80 squared, whose high word is 0x3F80, and shifted
        // back 0xFE00. The two lowest bits of the result are always zero.
        if (mmx)  // 15 by 15 bits, the high word, then back to 16 bits
          r[k] = std::uint16_t(((std::uint32_t(a[k] >> 1) * (b[k] >> 1)) >> 16) << 2);
        else if (Has(needs, k))
          SetHi(r[k], Hi(a[k]) * Hi(b[k]) >> 8);
      }
      return;
    case QKR_BLEND_SRCALPHA1:
      for (int k = 0; k < 4; ++k) {
        // A pair keeps the full product, fraction included: 200 * 128 stores 0x6400. A lone
        // channel gets the same high byte, 100, but keeps its old low byte.
        if (PairNeeded(needs, k))
          r[k] = std::uint16_t(Hi(a[k]) * alpha);
        else if (Has(needs, k))
          SetHi(r[k], Hi(a[k]) * alpha >> 8);
      }
      return;
    case QKR_BLEND_SRCALPHA1_ADD_ONE2:
      // The product is truncated to 8 bits before the addition, so its fraction never carries into
      // the sum.
      for (int k = 0; k < 4; ++k)
        if (Has(needs, k)) SetHi(r[k], Saturate(int((Hi(a[k]) * alpha >> 8) + Hi(b[k]))));
      return;
    case QKR_BLEND_ONE2_SUB_SRCALPHA1:
      for (int k = 0; k < 4; ++k)
        if (Has(needs, k)) SetHi(r[k], Saturate(int(Hi(b[k])) - int(Hi(a[k]) * alpha >> 8)));
      return;
    // Both weights come from the first operand's alpha. The second operand's alpha is only mixed
    // as a channel and weighs nothing.
    case QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2: AlphaMix(alpha, 255 - alpha, a, b, needs, r); return;
    case QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2: AlphaMix(255 - alpha, alpha, a, b, needs, r); return;
    case QKR_BLEND_DECALALPHA:
      if ((needs & QKR_CHANNEL_RGB) == QKR_CHANNEL_RGB) {
        r = a;
      } else {
        // Choice: with only some of red, green and blue needed, copy those words.
        for (int k = kRed; k <= kBlue; ++k)
          if (Has(needs, k)) r[k] = a[k];
      }
      // After the whole-colour copy the low byte of alpha is still the first operand's; only the
      // high byte comes from the second.
      if (Has(needs, kAlpha)) SetHi(r[kAlpha], Hi(b[kAlpha]));
      return;
    case QKR_BLEND_MODULATE:
      for (int k = kRed; k <= kBlue; ++k)
        if (Has(needs, k)) SetHi(r[k], Hi(a[k]) * Hi(b[k]) >> 8);
      // Alpha is the first operand's alone, not a product, and is written even when it isn't
      // needed.
      SetHi(r[kAlpha], alpha);
      return;
    case QKR_BLEND_ADD:
      for (int k = kRed; k <= kBlue; ++k) {
        if (mmx)
          r[k] = std::uint16_t(std::min(a[k] + b[k], 0xFFFF));
        else if (Has(needs, k))
          SetHi(r[k], Saturate(int(Hi(a[k]) + Hi(b[k]))));
      }
      // The MMX form adds alpha as well before its high byte is replaced, so the sum's low byte
      // remains: 0x10F0 and 0x2020 add to 0x3110 and end as 0x2010.
      if (mmx) r[kAlpha] = std::uint16_t(std::min(a[kAlpha] + b[kAlpha], 0xFFFF));
      if (Has(needs, kAlpha)) SetHi(r[kAlpha], Hi(b[kAlpha]));
      return;
    default: return;  // 15 and above: no operation
  }
}

namespace {

const TQKRColor kZeroColor = {};

// Equal masks are enough for texels to be copied as they are. Neither bit depth nor palette is
// compared: TexelAt and WritePixel each go by their own surface's depth, and an index is carried
// over unchanged.
bool SameFormat(const TQKR_Surface& a, const TQKR_Surface& b) {
  if (a.ColorType != b.ColorType) return false;
  for (int k = 0; k < (a.ColorType == QKR_COLORTYPE_INDEXED ? 2 : 4); ++k)
    if (ChannelOf(a, k).Mask != ChannelOf(b, k).Mask) return false;
  return true;
}

// What each operand of a blend must deliver: the node's needs ANDed with
// Mask, ORed with Forced.
struct TNeedsRule {
  std::uint8_t Mask, Forced;
};
// With kRGBAndAlpha, a node that needs only red (1) asks its operand for red and alpha (1 & 7 | 8
// = 9), because the blend multiplies by alpha even when no alpha is stored.
constexpr TNeedsRule kNone{0, 0}, kAll{15, 0}, kRGBAndAlpha{7, QKR_CHANNEL_ALPHA}, kRGB{7, 0},
    kAlphaOnly{0, QKR_CHANNEL_ALPHA};

// The rules must cover what Blend reads for the same operation. A channel missing here would not
// be sampled, and Blend would then use whatever the result held before.
void NeedsRules(TQKR_Blend op, TNeedsRule& first, TNeedsRule& second) {
  switch (op) {
    case QKR_BLEND_ONE1: first = kAll, second = kNone; return;
    case QKR_BLEND_ONE2: first = kNone, second = kAll; return;
    case QKR_BLEND_ONE1_ADD_ONE2:
    case QKR_BLEND_ONE1_SUB_ONE2:
    case QKR_BLEND_ONE2_SUB_ONE1:
    case QKR_BLEND_ONE1_MUL_ONE2:
    case QKR_BLEND_ADD: first = kAll, second = kAll; return;
    case QKR_BLEND_SRCALPHA1: first = kRGBAndAlpha, second = kNone; return;
    case QKR_BLEND_SRCALPHA1_ADD_ONE2:
    case QKR_BLEND_ONE2_SUB_SRCALPHA1:
    case QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2:
    case QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2: first = kRGBAndAlpha, second = kAll; return;
    case QKR_BLEND_DECALALPHA: first = kRGB, second = kAlphaOnly; return;
    case QKR_BLEND_MODULATE: first = kRGBAndAlpha, second = kRGBAndAlpha; return;
    default: first = kNone, second = kNone; return;
  }
}

}  // namespace

// The steps depend on each other: the slots must be copied before MarkSlots looks at their
// surfaces, the root's needs must be set before Simplify hands them down, and slots are marked
// only afterwards, so that operands folded away don't count as used. Working on copies leaves the
// machine's own slots and position unmoved.
TQKRReference::TQKRReference(const TQKRMachine& machine, const TQKRNode* root, TQKRForm form, const TQKR_Surface& dest)
    : X(machine.X), Y(machine.Y), Form(form), Dest(dest), Dither(machine.Dither) {
  std::copy(std::begin(machine.ColorSlots), std::end(machine.ColorSlots), ColorSlots);
  std::copy(std::begin(machine.TextureSlots), std::end(machine.TextureSlots), TextureSlots);
  std::vector<const TQKRNode*> seen;
  Root = CopyTree(root, seen);
  Nodes[Root].Needs = Channels(dest);
  Simplify(Root);
  MarkSlots(Root);
  for (int i = 0; i < TQKRMachine::kSlotCount; ++i) {
    ColorSlots[i].Needs = ColorNeeds[i], ColorSlots[i].Used = ColorNeeds[i] != 0;
    TextureSlots[i].Needs = TextureNeeds[i], TextureSlots[i].Used = TextureNeeds[i] != 0;
  }
}

// A node reached twice stays one node, as in the machine's pool.
int TQKRReference::CopyTree(const TQKRNode* node, std::vector<const TQKRNode*>& seen) {
  if (!node) return -1;
  // Nodes and seen grow together, one entry each, so a position in seen is also the node's index.
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (seen[i] == node) return int(i);
  seen.push_back(node);
  const int index = int(Nodes.size());
  Nodes.push_back(TNode{node->Kind, 0, 0, {}, QKR_BLEND_ZERO, -1, -1});
  switch (node->Kind) {
    case QKR_NODEKIND_COLOR:
    case QKR_NODEKIND_TEXTURE: Nodes[index].Slot = node->Slot; break;
    case QKR_NODEKIND_CONSTANT: Nodes[index].Color = node->Color; break;
    case QKR_NODEKIND_BLEND: {
      Nodes[index].Op = node->Op;
      // The recursion may grow Nodes and move its elements, so the node is addressed by index and
      // its links are set only after both calls have returned.
      const int first = CopyTree(node->First, seen);
      const int second = CopyTree(node->Second, seen);
      Nodes[index].First = first, Nodes[index].Second = second;
      break;
    }
    default: break;
  }
  return index;
}

// Needs go down before the recursion and folding happens on the way back up, so a blend sees
// operands that are already simplified. ref is the parent's own link, or Root, and assigning to it
// takes the blend out of the tree. Nodes must not grow during this, or ref would dangle.
void TQKRReference::Simplify(int& ref) {
  if (Nodes[ref].Kind != QKR_NODEKIND_BLEND) return;
  TNeedsRule firstRule, secondRule;
  NeedsRules(Nodes[ref].Op, firstRule, secondRule);
  const std::uint8_t needs = Nodes[ref].Needs;
  if (Nodes[ref].First >= 0) Nodes[Nodes[ref].First].Needs = std::uint8_t((needs & firstRule.Mask) | firstRule.Forced);
  if (Nodes[ref].Second >= 0)
    Nodes[Nodes[ref].Second].Needs = std::uint8_t((needs & secondRule.Mask) | secondRule.Forced);
  if (Nodes[ref].First >= 0) Simplify(Nodes[ref].First);
  if (Nodes[ref].Second >= 0) Simplify(Nodes[ref].Second);

  TNode& node = Nodes[ref];
  const auto isZero = [&](int operand) { return operand >= 0 && Nodes[operand].Kind == QKR_NODEKIND_ZERO; };
  // The operand takes the blend's place and therefore its needs. It must exist: ONE1 and ONE2
  // reach this without a check for -1.
  const auto replaceBy = [&](int operand) {
    Nodes[operand].Needs = needs;
    ref = operand;
  };
  if (node.Op == QKR_BLEND_ZERO) {
    node.Kind = QKR_NODEKIND_ZERO;
    node.First = node.Second = -1;
  } else if (node.Op == QKR_BLEND_ONE1) {
    replaceBy(node.First);
  } else if (node.Op == QKR_BLEND_ONE2) {
    // Adding zero on either side folds, but for subtraction only a zero second operand does, since
    // 0 - x saturates to 0 and is not x.
    replaceBy(node.Second);
  } else if ((node.Op == QKR_BLEND_ONE1_ADD_ONE2 || node.Op == QKR_BLEND_ONE1_SUB_ONE2) && isZero(node.Second)) {
    replaceBy(node.First);
  } else if (node.Op == QKR_BLEND_ONE1_ADD_ONE2 && isZero(node.First)) {
    replaceBy(node.Second);
  } else if (node.Op == QKR_BLEND_SRCALPHA1) {
    // The blend doesn't read its second operand. Cutting the link also keeps that operand's slots
    // from being stepped and its colour key from cancelling pixels.
    node.Second = -1;
  }
}

// Gathers the union of needs over the nodes that share a slot. For a texture only channels its
// surface really has are counted; NodeValue fills the others from the slot's defaults.
void TQKRReference::MarkSlots(int ref) {
  const TNode& node = Nodes[ref];
  switch (node.Kind) {
    case QKR_NODEKIND_COLOR: ColorNeeds[node.Slot] |= node.Needs; break;
    case QKR_NODEKIND_TEXTURE:
      TextureNeeds[node.Slot] |= std::uint8_t(node.Needs & Channels(*TextureSlots[node.Slot].Surface));
      break;
    case QKR_NODEKIND_BLEND:
      if (node.First >= 0) MarkSlots(node.First);
      if (node.Second >= 0) MarkSlots(node.Second);
      break;
    default: break;
  }
}

// A raw copy moves the texel without decoding it, so bits outside the channel masks travel too.
// Dither and filtering both change values and rule it out.
bool TQKRReference::IsRawCopy() const {
  const TNode& root = Nodes[Root];
  if (root.Kind != QKR_NODEKIND_TEXTURE || Dither) return false;
  const TQKRTextureSlot& slot = TextureSlots[root.Slot];
  return slot.Filter == QKR_TEXTUREFILTER_NEAREST && SameFormat(Dest, *slot.Surface);
}

void TQKRReference::Run(std::int32_t count) {
  PixelX = X;
  for (std::int32_t i = 0; i < count; ++i) {
    DrawPixel();
    Step();
  }
}

void TQKRReference::DrawPixel() {
  // Starting again from the first result gives each visit in the walk the same result as on the
  // pixel before, which the defaults that are set only once rely on.
  NextResult = 0;
  const TNode& root = Nodes[Root];
  if (IsRawCopy()) {
    const TQKRTextureSlot& slot = TextureSlots[root.Slot];
    std::uint32_t texel = FetchTexel(*slot.Surface, slot.Address, slot.U, slot.V);
    if (!IsKeyed(slot, texel)) WritePixel(Dest, PixelX, Y, texel);
    return;
  }
  if (root.Kind == QKR_NODEKIND_COLOR) {
    Store(ColorSlots[root.Slot].Color, root.Needs);
    return;
  }
  if (const TQKRColor* value = NodeValue(Root, root.Needs, false)) Store(*value, root.Needs);
}

// Runs after keyed pixels too, so slots stay in step with the column. X moves only when dithering,
// so without it a second Run starts again at the same column.
void TQKRReference::Step() {
  ++PixelX;
  if (Dither) ++X;
  for (int i = 0; i < TQKRMachine::kSlotCount; ++i) {
    TQKRColorSlot& color = ColorSlots[i];
    if (color.Used && color.Gouraud)
      for (int k = 0; k < 4; ++k) color.Color[k] = std::uint16_t(color.Color[k] + color.Step[k]);
    TQKRTextureSlot& texture = TextureSlots[i];
    if (texture.Used) {
      // The addition is done unsigned because a coordinate may run past the 32-bit range, and
      // signed overflow would be undefined.
      texture.U = std::int32_t(std::uint32_t(texture.U) + std::uint32_t(texture.StepU));
      texture.V = std::int32_t(std::uint32_t(texture.V) + std::uint32_t(texture.StepV));
    }
  }
}

// Results outlive the pixel, so bytes a blend doesn't write keep their earlier value. NodeValue
// holds a reference to one result while its operands take more, so Results must be a container
// whose growth leaves references valid.
TQKRColor& TQKRReference::TakeResult() {
  if (NextResult == Results.size()) {
    Results.emplace_back();  // cleared when the program is made
    DefaultsSet.push_back(false);
  }
  return Results[NextResult++];
}

// Returns null when a texel is keyed, and each blend above passes that on up to DrawPixel, which
// then stores nothing. The result is taken before the operands are visited, so results are
// numbered parent first.
const TQKRColor* TQKRReference::NodeValue(int ref, std::uint8_t needs, bool operand) {
  const TNode& node = Nodes[ref];
  const std::size_t index = NextResult;
  TQKRColor& result = TakeResult();
  switch (node.Kind) {
    case QKR_NODEKIND_ZERO: Blend(QKR_BLEND_ZERO, Form, kZeroColor, kZeroColor, needs, result); break;
    case QKR_NODEKIND_COLOR: Blend(QKR_BLEND_ONE1, Form, ColorSlots[node.Slot].Color, kZeroColor, needs, result); break;
    case QKR_NODEKIND_CONSTANT: Blend(QKR_BLEND_ONE1, Form, node.Color, kZeroColor, needs, result); break;
    case QKR_NODEKIND_TEXTURE: {
      const TQKRTextureSlot& slot = TextureSlots[node.Slot];
      if (operand) {
        // Channels the texture lacks hold the slot's defaults, set once.
        const std::uint8_t missing = std::uint8_t(needs & ~TextureNeeds[node.Slot]);
        if (!DefaultsSet[index])
          for (int k = 0; k < 4; ++k)
            if (Has(missing, k)) result[k] = slot.Defaults[k];
        DefaultsSet[index] = true;
        // Channels filled from defaults are no longer sampled. If a texture without alpha is asked
        // for alpha alone, needs drops to 0 and the sampler returns at once without testing the
        // colour key.
        needs = std::uint8_t(needs & ~missing);
      }
      const bool drawn = slot.Filter == QKR_TEXTUREFILTER_LINEAR ? SampleBilinear(slot, needs, result)
                                                                 : SampleNearest(slot, needs, result);
      if (!drawn) return nullptr;
      break;
    }
    // Reads the pixel as it stands before this draw stores to it; channels the destination lacks
    // read as zero.
    case QKR_NODEKIND_DEST: Decode(Dest, ReadPixel(Dest, PixelX, Y), needs, kZeroColor, result); break;
    case QKR_NODEKIND_BLEND: {
      const TQKRColor* first = Operand(node.First);
      // A keyed first operand ends the blend before the second is looked at.
      if (!first) return nullptr;
      const TQKRColor* second = node.Second >= 0 ? Operand(node.Second) : &kZeroColor;
      if (!second) return nullptr;
      Blend(node.Op, Form, *first, *second, needs, result);
      break;
    }
  }
  return &result;
}

// Zero, colour and constant operands are read where they are.
const TQKRColor* TQKRReference::Operand(int ref) {
  const TNode& node = Nodes[ref];
  switch (node.Kind) {
    case QKR_NODEKIND_ZERO: return &kZeroColor;
    case QKR_NODEKIND_COLOR: return &ColorSlots[node.Slot].Color;
    case QKR_NODEKIND_CONSTANT: return &node.Color;
    default: return NodeValue(ref, node.Needs, node.Kind == QKR_NODEKIND_TEXTURE);
  }
}

// Replaces the whole pixel, so fields outside the mask become zero. Dither applies only to
// surfaces that aren't indexed; while it is on, X and PixelX advance together, so the pattern
// follows the real column.
void TQKRReference::Store(const TQKRColor& color, std::uint8_t mask) {
  std::uint32_t pixel;
  if (Dest.ColorType == QKR_COLORTYPE_INDEXED) {
    // Choice: the channel records of an indexed surface are an index and an
    // alpha, not colours, so the colour is matched against the palette.
    pixel = 0;
    if ((mask & QKR_CHANNEL_RGB) && Dest.IndexChannel.Mask)
      pixel |= PlaceChannel(Dest.IndexChannel, std::uint8_t(NearestPaletteIndex(Dest, color)));
    if (mask & QKR_CHANNEL_ALPHA) pixel |= PlaceChannel(Dest.IndexAlphaChannel, std::uint8_t(Hi(color[kAlpha])));
  } else {
    pixel = Dither ? EncodeDithered(Dest, color, mask, X, Y) : Encode(Dest, color, mask);
  }
  WritePixel(Dest, PixelX, Y, pixel);
}

}  // namespace qkref
