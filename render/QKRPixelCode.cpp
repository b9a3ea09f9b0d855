#include "render/QKRPixelCode.h"

namespace {

bool Has(std::uint8_t mask, int k) { return (mask >> k & 1) != 0; }

const TQKR_Channel& ChannelOf(const TQKR_Surface& surface, int k) {
  const TQKR_Channel* channels[] = {&surface.RedChannel, &surface.GreenChannel, &surface.BlueChannel,
                                    &surface.AlphaChannel};
  return *channels[k];
}

// to := the channel's 8-bit value of the raw value in EAX; only its low
// byte counts. The AND is left out when every bit the shift brings into
// the low byte lies in the mask.
void EmitExtract(TQKREmitter& e, const TQKR_Channel& channel, TQKRReg to) {
  const std::uint32_t reaching = channel.RightShift ? 0xFFu << channel.RightShift : 0xFFu >> channel.LeftShift;
  e.Mov(to, Eax);
  if (reaching & ~channel.Mask)
    e.And(to, channel.Mask);
  if (channel.RightShift)
    e.Shr(to, channel.RightShift);
  else if (channel.LeftShift)
    e.Shl(to, channel.LeftShift);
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

void EmitDecodeRGB(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result, const TQKRColor& defaults,
                   std::uint8_t mask) {
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const TQKR_Channel& channel = ChannelOf(surface, k);
    if (channel.Mask == 0) {
      e.Mov(ColorWord(result, k), std::int32_t(defaults[k]));
    } else if (channel.RightShift == 0 && channel.LeftShift == 0 && (channel.Mask & 0xFF) == 0xFF) {
      e.Mov(IntegerByte(result, k), Al);
    } else {
      EmitExtract(e, channel, Edx);
      e.Mov(IntegerByte(result, k), Dl);
    }
  }
}

// The palette entry's red, green and blue into the result. An index field
// wider than 8 bits reads the entry of its low byte: nothing past the
// palette is read.
void EmitPaletteColor(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result) {
  const TQKR_Channel& index = surface.IndexChannel;
  const bool wholePixel = index.RightShift == 0 && index.LeftShift == 0 && surface.BitCount <= 8 &&
                          index.Mask == (1u << surface.BitCount) - 1 && surface.IndexAlphaChannel.Mask == 0;
  TQKRReg indexReg = Eax;
  if (!wholePixel) {
    indexReg = Edx;
    e.Mov(Edx, Eax);
    e.And(Edx, index.Mask);
    if (index.RightShift)
      e.Shr(Edx, index.RightShift);
    if (index.Mask >> index.RightShift > 0xFF)
      e.And(Edx, 0xFF);
  }
  e.Mov(Rsi, AddressOf(surface.Palette));
  e.Mov(Edx, DwordPtr(Rsi, indexReg, 2));
  for (int k = 0; k < 3; ++k) {
    if (k)
      e.Shr(Edx, 8);
    e.Mov(IntegerByte(result, k), Dl);
  }
}

void EmitDecodeIndexed(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result,
                       const TQKRColor& defaults, std::uint8_t mask) {
  if (mask & QKR_CHANNEL_RGB) {
    if (surface.IndexChannel.Mask == 0) {
      for (int k = 0; k < 3; ++k)
        e.Mov(ColorWord(result, k), std::int32_t(defaults[k]));
    } else {
      EmitPaletteColor(e, surface, result);
    }
  }
  if (mask & QKR_CHANNEL_ALPHA) {
    if (surface.IndexAlphaChannel.Mask == 0) {
      e.Mov(ColorWord(result, 3), std::int32_t(defaults[3]));
    } else {
      EmitExtract(e, surface.IndexAlphaChannel, Edx);
      e.Mov(IntegerByte(result, 3), Dl);
    }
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

void EmitDecode(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result, const TQKRColor& defaults,
                std::uint8_t mask) {
  if (surface.ColorType == QKR_COLORTYPE_INDEXED)
    EmitDecodeIndexed(e, surface, result, defaults, mask);
  else
    EmitDecodeRGB(e, surface, result, defaults, mask);
}

void EmitEncode(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask) {
  if (dest.ColorType == QKR_COLORTYPE_INDEXED)
    return EmitEncodeIndexed(e, dest, color, mask);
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
