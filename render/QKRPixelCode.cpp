#include "render/QKRPixelCode.h"

const TQKR_Channel& ChannelOf(const TQKR_Surface& surface, int k) {
  const TQKR_Channel* channels[] = {&surface.RedChannel, &surface.GreenChannel, &surface.BlueChannel,
                                    &surface.AlphaChannel};
  return *channels[k];
}

namespace {

TQKRReg Low32(TQKRReg r) { return {TQKRRegKind::Gp32, r.Id}; }

// reg := reg shifted left by count (right when count is negative).
void EmitShift(TQKREmitter& e, TQKRReg reg, int count) {
  if (count > 0)
    e.Shl(reg, count);
  else if (count < 0)
    e.Shr(reg, -count);
}

// value (an 8-bit value zero-extended) := its bits placed by the channel.
void EmitPlace(TQKREmitter& e, const TQKR_Channel& channel, TQKRReg value) {
  std::uint32_t placed = 0xFF;
  if (channel.RightShift) {
    e.Shl(value, channel.RightShift);
    placed <<= channel.RightShift;
  } else if (channel.LeftShift) {
    e.Shr(value, channel.LeftShift);
    placed >>= channel.LeftShift;
  }
  if (placed & ~channel.Mask)
    e.And(value, channel.Mask);
}

// EAX ORed with `value` placed by the channel; the first channel placed
// goes straight into EAX.
void EmitPlaceInto(TQKREmitter& e, const TQKR_Channel& channel, const TQKRMem& value, bool& first) {
  const TQKRReg reg = first ? Eax : Edx;
  e.Movzx(reg, value);
  EmitPlace(e, channel, reg);
  if (!first)
    e.Or(Eax, Edx);
  first = false;
}

void EmitDecodeRGB(TQKRValueBuilder& value, const TQKR_Surface& surface, const TQKRColor& defaults,
                   std::uint8_t mask) {
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const TQKR_Channel& channel = ChannelOf(surface, k);
    if (channel.Mask == 0)
      value.Word(k, defaults[k]);
    else
      value.Channel(k, channel);
  }
}

// Red, green and blue from the palette entry of the index in EAX. An index
// field wider than 8 bits reads the entry of its low byte: nothing past
// the palette is read.
void EmitPaletteColor(TQKREmitter& e, TQKRValueBuilder& value, const TQKR_Surface& surface) {
  const TQKR_Channel& index = surface.IndexChannel;
  const bool wholePixel = index.RightShift == 0 && index.LeftShift == 0 && surface.BitCount <= 8 &&
                          index.Mask == (1u << surface.BitCount) - 1 && surface.IndexAlphaChannel.Mask == 0;
  TQKRReg indexReg = Rax;
  if (!wholePixel) {
    indexReg = Rbx;
    e.Mov(Ebx, Eax);
    e.And(Ebx, index.Mask);
    if (index.RightShift)
      e.Shr(Ebx, index.RightShift);
    if (index.Mask >> index.RightShift > 0xFF)
      e.And(Ebx, 0xFF);
  }
  e.Mov(Rbp, AddressOf(surface.Palette));
  for (int k = 0; k < 3; ++k)
    value.IntegerByte(k, BytePtr(Rbp, indexReg, 2, k));
}

void EmitDecodeIndexed(TQKREmitter& e, TQKRValueBuilder& value, const TQKR_Surface& surface,
                       const TQKRColor& defaults, std::uint8_t mask) {
  if (mask & QKR_CHANNEL_RGB) {
    if (surface.IndexChannel.Mask == 0) {
      for (int k = 0; k < 3; ++k)
        value.Word(k, defaults[k]);
    } else {
      EmitPaletteColor(e, value, surface);
    }
  }
  if (mask & QKR_CHANNEL_ALPHA) {
    if (surface.IndexAlphaChannel.Mask == 0)
      value.Word(3, defaults[3]);
    else
      value.Channel(3, surface.IndexAlphaChannel);
  }
}

// EAX := the index of the palette entry nearest to the colour's red, green
// and blue (squared distance; the lowest index wins a tie), among the
// entries the index field can hold.
void EmitNearestPaletteIndex(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color) {
  const TQKR_Channel& index = dest.IndexChannel;
  const std::uint32_t last = std::min<std::uint32_t>(index.Mask >> index.RightShift, 255);
  e.Movzx(R8d, IntegerByte(color, 0));
  e.Movzx(R9d, IntegerByte(color, 1));
  e.Movzx(R10d, IntegerByte(color, 2));
  e.Mov(Rsi, AddressOf(dest.Palette));
  e.Xor(Edx, Edx);              // the entry
  e.Mov(Ebx, 0x7FFFFFFF);       // the best distance so far
  e.Xor(Ebp, Ebp);              // its entry
  const TQKRLabel entry = e.NewLabel();
  e.Bind(entry);
  const TQKRReg channels[] = {R8d, R9d, R10d};
  for (int k = 0; k < 3; ++k) {
    const TQKRReg to = k ? Eax : R11d;
    e.Movzx(to, BytePtr(Rsi, Rdx, 2, k));
    e.Sub(to, channels[k]);
    e.Imul(to, to);
    if (k)
      e.Add(R11d, Eax);
  }
  e.Cmp(R11d, Ebx);
  e.Cmovl(Ebx, R11d);
  e.Cmovl(Ebp, Edx);
  e.Inc(Edx);
  e.Cmp(Edx, std::int32_t(last));
  e.Jle(entry);
  e.Mov(Eax, Ebp);
}

void EmitEncodeIndexed(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask) {
  bool first = true;
  if ((mask & QKR_CHANNEL_RGB) && dest.IndexChannel.Mask) {
    EmitNearestPaletteIndex(e, dest, color);
    EmitPlace(e, dest.IndexChannel, Eax);
    first = false;
  }
  if ((mask & QKR_CHANNEL_ALPHA) && dest.IndexAlphaChannel.Mask)
    EmitPlaceInto(e, dest.IndexAlphaChannel, IntegerByte(color, 3), first);
  if (first)
    e.Xor(Eax, Eax);
}

}  // namespace

std::uint64_t KeptBits(const TQKRColor& result, std::uint8_t made, std::uint8_t replaced) {
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    if (!Has(replaced, k))
      bits |= std::uint64_t(Has(made, k) ? result[k] & 0xFF : result[k]) << 16 * k;
  }
  return bits;
}

void EmitRowOffset(TQKREmitter& e, TQKRReg row, std::int32_t pitch, std::uint32_t pitchLog2) {
  const std::int64_t power = pitchLog2 < 32 ? std::int64_t(1) << pitchLog2 : 0;
  if (pitch == power || -std::int64_t(pitch) == power) {
    if (pitchLog2)
      e.Shl(row, pitchLog2);
    if (pitch < 0)
      e.Neg(row);
  } else {
    e.Imul(row, row, pitch);
  }
}

void EmitDestRead(TQKREmitter& e, const TQKR_Surface& dest) {
  switch (dest.BitCount) {
  case 8: e.Movzx(Eax, BytePtr(Rdi)); break;
  case 16: e.Movzx(Eax, WordPtr(Rdi)); break;
  case 24:
    e.Movzx(Eax, BytePtr(Rdi, 2));
    e.Shl(Eax, 16);
    e.Mov(Ax, WordPtr(Rdi));
    break;
  case 32: e.Mov(Eax, DwordPtr(Rdi)); break;
  default: e.Xor(Eax, Eax); break;
  }
}

void EmitRawWrite(TQKREmitter& e, const TQKR_Surface& dest) {
  switch (dest.BitCount) {
  case 8: e.Mov(BytePtr(Rdi), Al); break;
  case 16: e.Mov(WordPtr(Rdi), Ax); break;
  case 24:
    e.Mov(WordPtr(Rdi), Ax);
    e.Shr(Eax, 16);
    e.Mov(BytePtr(Rdi, 2), Al);
    break;
  case 32: e.Mov(DwordPtr(Rdi), Eax); break;
  default: break;
  }
}

TQKRValueBuilder::TQKRValueBuilder(TQKREmitter& e, TQKRReg accumulator, TQKRReg temp)
    : E(e), Accumulator(accumulator), Temp(temp) {}

void TQKRValueBuilder::Word(int k, std::uint16_t word) {
  Known |= std::uint64_t(word) << 16 * k;
  KnownWords |= std::uint8_t(1 << k);
}

// value: a 64-bit register whose bits move by shift into the value.
void TQKRValueBuilder::Place(TQKRReg value, int shift) {
  EmitShift(E, value, shift);
  if (value.Id != Accumulator.Id)
    E.Or(Accumulator, value);
}

// value: a 64-bit register holding the 8-bit value at bit `at`.
void TQKRValueBuilder::Add(int k, TQKRReg value, int at) {
  Place(value, 16 * k + 8 - at);
  Computed |= std::uint8_t(1 << k);
}

TQKRReg TQKRValueBuilder::Target() const { return Started() ? Temp : Accumulator; }

void TQKRValueBuilder::IntegerByte(int k, TQKRReg value) {
  const bool first = !Started();
  if (first && value.Id != Accumulator.Id)
    E.Mov(Accumulator, value);
  Add(k, first ? Accumulator : value, 0);
}

void TQKRValueBuilder::Words(int k, TQKRReg value) {
  const bool first = !Started();
  if (first && value.Id != Accumulator.Id)
    E.Mov(Accumulator, value);
  Place(first ? Accumulator : value, 16 * k);
  Whole |= std::uint8_t(3 << k);
}

void TQKRValueBuilder::IntegerByte(int k, const TQKRMem& byte) {
  const TQKRReg to = Target();
  E.Movzx(Low32(to), byte);
  Add(k, to, 0);
}

// The bits of EAX that reach the channel's 8-bit value, moved straight to
// the integer byte of word k.
void TQKRValueBuilder::Channel(int k, const TQKR_Channel& channel) {
  const TQKRReg to = Target();
  const bool right = channel.RightShift != 0;
  const std::uint32_t reaching = channel.Mask & (right ? 0xFFu << channel.RightShift : 0xFFu >> channel.LeftShift);
  E.Mov(Low32(to), Eax);
  E.And(Low32(to), reaching);
  Add(k, to, right ? int(channel.RightShift) : -int(channel.LeftShift));
}

int WholeByte(const TQKR_Channel& channel) {
  for (std::uint32_t j = 0; j < 4; ++j)
    if (channel.Mask == 0xFFu << 8 * j && channel.RightShift == 8 * j && (j || channel.LeftShift == 0))
      return int(j);
  return -1;
}

void TQKRValueBuilder::Store(const TQKRColor& result) {
  const std::uint64_t known = Known | KeptBits(result, Computed, KnownWords | Whole);
  if (!Started()) {
    E.Mov(Accumulator, std::int64_t(known));
  } else if (known) {
    E.Mov(Temp, std::int64_t(known));
    E.Or(Accumulator, Temp);
  }
  E.Mov(ColorWhole(result), Accumulator);
}

namespace {

// mm := the 64-bit constant, through RSI.
// The MMX decode of a surface whose decoded channels are whole bytes: the
// bytes widened to words, shuffled into channel order, and merged with the
// words and fraction bytes known while generating. False when the layout
// does not allow it.
bool EmitDecodeBytes(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result,
                     const TQKRColor& defaults, std::uint8_t mask) {
  if (surface.ColorType != QKR_COLORTYPE_RGB || surface.BitCount > 32)
    return false;
  std::uint8_t decoded = 0, missing = 0;
  std::uint64_t known = 0, keep = 0;
  int order = 0;
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const TQKR_Channel& channel = ChannelOf(surface, k);
    if (channel.Mask == 0) {
      missing |= std::uint8_t(1 << k);
      known |= std::uint64_t(defaults[k]) << 16 * k;
      continue;
    }
    const int byte = WholeByte(channel);
    if (byte < 0)
      return false;
    decoded |= std::uint8_t(1 << k);
    order |= byte << 2 * k;
    keep |= std::uint64_t(0xFF00) << 16 * k;
  }
  known |= KeptBits(result, decoded, missing);
  e.Movd(Mm0, Eax);
  e.Pxor(Mm1, Mm1);
  e.Punpcklbw(Mm1, Mm0);  // word j: byte j in its integer byte
  e.Pshufw(Mm1, Mm1, order);
  if (decoded != QKR_CHANNEL_ALL) {
    EmitLoadConstant(e, Mm0, keep);
    e.Pand(Mm1, Mm0);
  }
  if (known) {
    EmitLoadConstant(e, Mm0, known);
    e.Por(Mm1, Mm0);
  }
  e.Movq(ColorWhole(result), Mm1);
  return true;
}

// The MMX encode into a destination whose stored channels are whole bytes:
// the integer bytes shuffled into pixel order and packed. False when the
// layout does not allow it.
bool EmitEncodeBytes(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask) {
  if (dest.ColorType != QKR_COLORTYPE_RGB || dest.BitCount > 32)
    return false;
  std::uint32_t placed = 0;
  int order = 0;
  for (int k = 0; k < 4; ++k) {
    const TQKR_Channel& channel = ChannelOf(dest, k);
    if (!Has(mask, k) || channel.Mask == 0)
      continue;
    const int byte = WholeByte(channel);
    if (byte < 0)
      return false;
    order |= k << 2 * byte;
    placed |= channel.Mask;
  }
  if (placed == 0)
    return false;
  e.Movq(Mm0, ColorWhole(color));
  e.Psrlw(Mm0, 8);
  e.Pshufw(Mm0, Mm0, order);  // word j: the channel of byte j
  e.Packuswb(Mm0, Mm0);
  e.Movd(Eax, Mm0);
  if (placed != ~0u)
    e.And(Eax, placed);
  return true;
}

}  // namespace

void EmitDecode(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result, const TQKRColor& defaults,
                std::uint8_t mask) {
  if (mask == 0 || (MMXSupported && EmitDecodeBytes(e, surface, result, defaults, mask)))
    return;
  TQKRValueBuilder value(e, Rdx, Rsi);
  if (surface.ColorType == QKR_COLORTYPE_INDEXED)
    EmitDecodeIndexed(e, value, surface, defaults, mask);
  else
    EmitDecodeRGB(value, surface, defaults, mask);
  value.Store(result);
}

void EmitEncode(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask) {
  if (dest.ColorType == QKR_COLORTYPE_INDEXED)
    return EmitEncodeIndexed(e, dest, color, mask);
  if (MMXSupported && EmitEncodeBytes(e, dest, color, mask))
    return;
  bool first = true;
  for (int k = 0; k < 4; ++k)
    if (Has(mask, k))
      EmitPlaceInto(e, ChannelOf(dest, k), IntegerByte(color, k), first);
  if (first)
    e.Xor(Eax, Eax);
}

void EmitDitheredEncode(TQKREmitter& e, const TQKRMachine& m, const TQKRColor& color, std::uint8_t mask) {
  const TQKR_Surface& dest = *m.Dest;
  // EBP := the dither position, (X & 1) * 2 + (Y & 1), once for every channel.
  e.Mov(Ebp, DwordPtr(&m.X));
  e.And(Ebp, 1);
  e.Add(Ebp, Ebp);
  e.Mov(Ebx, DwordPtr(&m.Y));
  e.And(Ebx, 1);
  e.Or(Ebp, Ebx);
  e.Xor(Eax, Eax);
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const TQKR_Channel& channel = ChannelOf(dest, k);
    e.Movzx(Edx, IntegerByte(color, k));
    if (channel.BitCount < 7) {
      // The two bits below the kept ones say how often to add one unit of
      // the lowest kept bit; AddTable keeps the sum at 255.
      const std::uint32_t n = channel.BitCount;
      e.Mov(Ebx, Edx);
      if (n < 6)
        e.Shr(Ebx, 6 - n);
      e.And(Ebx, 3);
      e.Lea(Ebx, SizedPtr(0, Rbp, Rbx, 2));
      e.Movzx(Ebx, BytePtr(static_cast<const void*>(QKRTables.DitherMatrix), Rbx));
      e.Shl(Ebx, 8 - n);
      e.Add(Edx, Ebx);
      e.Movzx(Edx, BytePtr(static_cast<const void*>(QKRTables.AddTable), Rdx));
    }
    EmitPlace(e, channel, Edx);
    e.Or(Eax, Edx);
  }
}

void EmitStore(TQKREmitter& e, const TQKRMachine& m, const TQKRColor& color, std::uint8_t mask) {
  if (m.CompiledDither && m.Dest->ColorType == QKR_COLORTYPE_RGB)
    EmitDitheredEncode(e, m, color, mask);
  else
    EmitEncode(e, *m.Dest, color, mask);
}
