#include "render/QKRBlendCode.h"

#include "render/QKRPixelCode.h"

namespace {

constexpr int kAlpha = 3;

const void* AddTableAt(std::uint32_t offset) { return QKRTables.AddTable + offset; }
const void* SubTableAt(std::uint32_t offset) { return QKRTables.SubTable + offset; }

std::uint8_t ConstantByte(const TQKRBlendOperand& operand, int k) { return std::uint8_t(operand.Color->at(k) >> 8); }

// All four words of the operand into the result, as two immediates when
// the operand is constant.
void EmitCopy(TQKREmitter& e, const TQKRColor& result, const TQKRBlendOperand& operand) {
  if (operand.Color == &result)
    return;
  if (MMXSupported) {
    e.Movq(Mm0, ColorWhole(*operand.Color));
    e.Movq(ColorWhole(result), Mm0);
    return;
  }
  for (int k = 0; k < 4; k += 2) {
    if (operand.ConstantMask == QKR_CHANNEL_ALL) {
      const std::uint32_t pair = operand.Color->at(k) | std::uint32_t(operand.Color->at(k + 1)) << 16;
      e.Mov(ColorPair(result, k), pair);
    } else {
      e.Mov(Eax, ColorPair(*operand.Color, k));
      e.Mov(ColorPair(result, k), Eax);
    }
  }
}

// The packed MMX forms: all four words := first (op) second.
void EmitPacked(TQKREmitter& e, TQKREmitter::TInst inst, const TQKRColor& result, const TQKRBlendOperand& first,
                const TQKRBlendOperand& second) {
  e.Movq(Mm0, ColorWhole(*first.Color));
  e.Emit(inst, Mm0, ColorWhole(*second.Color));
  e.Movq(ColorWhole(result), Mm0);
}

// Plain saturating add of channel k through AddTable; a constant channel of
// either operand is built into the table's address.
void EmitAddChannel(TQKREmitter& e, const TQKRColor& result, const TQKRBlendOperand& first,
                    const TQKRBlendOperand& second, int k) {
  if (Has(first.ConstantMask, k) || Has(second.ConstantMask, k)) {
    const bool firstConstant = Has(first.ConstantMask, k);
    const TQKRBlendOperand& constant = firstConstant ? first : second;
    const TQKRBlendOperand& other = firstConstant ? second : first;
    e.Movzx(Eax, IntegerByte(*other.Color, k));
    e.Mov(Al, BytePtr(AddTableAt(ConstantByte(constant, k)), Rax));
  } else {
    e.Movzx(Eax, IntegerByte(*first.Color, k));
    e.Movzx(Edx, IntegerByte(*second.Color, k));
    e.Add(Eax, Edx);
    e.Mov(Al, BytePtr(AddTableAt(0), Rax));
  }
  e.Mov(IntegerByte(result, k), Al);
}

// Plain saturating a - b of channel k: SubTable[255 + a - b].
void EmitSubChannel(TQKREmitter& e, const TQKRColor& result, const TQKRBlendOperand& first,
                    const TQKRBlendOperand& second, int k) {
  if (Has(first.ConstantMask, k)) {
    e.Movzx(Edx, IntegerByte(*second.Color, k));
    e.Mov(Eax, 255 + std::int32_t(ConstantByte(first, k)));
    e.Sub(Eax, Edx);
    e.Mov(Al, BytePtr(SubTableAt(0), Rax));
  } else if (Has(second.ConstantMask, k)) {
    e.Movzx(Eax, IntegerByte(*first.Color, k));
    e.Mov(Al, BytePtr(SubTableAt(255 - ConstantByte(second, k)), Rax));
  } else {
    e.Movzx(Eax, IntegerByte(*first.Color, k));
    e.Movzx(Edx, IntegerByte(*second.Color, k));
    e.Add(Eax, 255);
    e.Sub(Eax, Edx);
    e.Mov(Al, BytePtr(SubTableAt(0), Rax));
  }
  e.Mov(IntegerByte(result, k), Al);
}

// EAX := the integer bytes of channel k of a and b multiplied.
void EmitMultiplyChannel(TQKREmitter& e, const TQKRColor& a, const TQKRColor& b, int k) {
  e.Movzx(Eax, IntegerByte(a, k));
  e.Movzx(Edx, IntegerByte(b, k));
  e.Imul(Eax, Edx);
}

// EAX := (a * EBX) >> 8 of channel k's integer byte.
void EmitWeighted(TQKREmitter& e, const TQKRColor& a, int k) {
  e.Movzx(Eax, IntegerByte(a, k));
  e.Imul(Eax, Ebx);
  e.Shr(Eax, 8);
}

// The pair of channels from k (red and green, or blue and alpha) of color,
// their integer bytes side by side in to, multiplied by weight: one packed
// multiplication, since 255 * 255 leaves the two products apart.
void EmitPairTimes(TQKREmitter& e, TQKRReg to, const TQKRColor& color, int k, TQKRReg weight) {
  e.Mov(to, ColorPair(color, k));
  e.Shr(to, 8);
  e.And(to, 0x00FF00FF);
  e.Imul(to, weight);
}

bool PairNeeded(std::uint8_t needs, int k) { return Has(needs, k) && Has(needs, k + 1); }

void EmitSourceAlpha(TQKREmitter& e, const TQKRColor& result, const TQKRColor& a, std::uint8_t needs) {
  TQKRValueBuilder value(e, R8, R9);  // one store of the whole result
  for (int k = 0; k < 4; k += 2) {
    if (PairNeeded(needs, k)) {
      EmitPairTimes(e, Eax, a, k, Ebx);
      value.Words(k, Rax);
      continue;
    }
    for (int c = k; c < k + 2; ++c) {
      if (Has(needs, c)) {
        EmitWeighted(e, a, c);
        value.IntegerByte(c, Rax);
      }
    }
  }
  value.Store(result);
}

// result := (a w1 + b w2) / 256 with w1 in EBX and w2 = 255 - w1 in EBP: a
// needed pair as whole words, a single channel as b + (a - b) w1 / 256
// rounded down.
void EmitAlphaMix(TQKREmitter& e, const TQKRColor& result, const TQKRColor& a, const TQKRColor& b,
                  std::uint8_t needs) {
  TQKRValueBuilder value(e, R8, R9);  // one store of the whole result
  for (int k = 0; k < 4; k += 2) {
    if (PairNeeded(needs, k)) {
      EmitPairTimes(e, Eax, a, k, Ebx);
      EmitPairTimes(e, Edx, b, k, Ebp);
      e.Add(Eax, Edx);
      value.Words(k, Rax);
      continue;
    }
    for (int c = k; c < k + 2; ++c) {
      if (!Has(needs, c))
        continue;
      e.Movzx(Eax, IntegerByte(a, c));
      e.Movzx(Edx, IntegerByte(b, c));
      e.Sub(Eax, Edx);
      e.Imul(Eax, Ebx);
      e.Sar(Eax, 8);
      e.Add(Eax, Edx);
      value.IntegerByte(c, Rax);
    }
  }
  value.Store(result);
}

// With every channel needed, the pair forms of the alpha-weighted
// operations are whole words, a w1 (+ b w2), which the MMX multiplication
// makes for all four at once. w1 is in EBX, w2 in EBP.
void EmitMMXWeighted(TQKREmitter& e, const TQKRColor& result, const TQKRColor& a, const TQKRColor* b) {
  e.Movd(Mm2, Ebx);
  e.Pshufw(Mm2, Mm2, 0);
  e.Movq(Mm0, ColorWhole(a));
  e.Psrlw(Mm0, 8);
  e.Pmullw(Mm0, Mm2);
  if (b) {
    e.Movd(Mm3, Ebp);
    e.Pshufw(Mm3, Mm3, 0);
    e.Movq(Mm1, ColorWhole(*b));
    e.Psrlw(Mm1, 8);
    e.Pmullw(Mm1, Mm3);
    e.Paddw(Mm0, Mm1);
  }
  e.Movq(ColorWhole(result), Mm0);
}

constexpr std::uint64_t kAlphaIntegerByte = 0xFF00ull << 48;

// MM0 := MM0 with the bits `bits` taken from `from`, in registers, so that
// the value is stored once.
void EmitMMXMerge(TQKREmitter& e, const TQKRColor& from, std::uint64_t bits) {
  EmitLoadConstant(e, Mm2, bits);
  e.Movq(Mm1, ColorWhole(from));
  e.Pand(Mm1, Mm2);
  e.Pandn(Mm2, Mm0);
  e.Por(Mm2, Mm1);
  e.Movq(Mm0, Mm2);
}

// The MMX form of modulate: the integer bytes of the products of the
// needed red, green and blue and the first operand's alpha byte, every
// other byte as the result holds it.
void EmitMMXModulate(TQKREmitter& e, const TQKRColor& result, const TQKRColor& a, const TQKRColor& b,
                     std::uint8_t needs) {
  std::uint64_t products = 0;
  for (int k = 0; k < 3; ++k)
    if (Has(needs, k))
      products |= std::uint64_t(0xFF00) << 16 * k;
  const std::uint64_t kept = KeptBits(result, std::uint8_t((needs & QKR_CHANNEL_RGB) | QKR_CHANNEL_ALPHA), 0);
  e.Movq(Mm0, ColorWhole(a));
  e.Psrlw(Mm0, 8);
  e.Movq(Mm1, ColorWhole(b));
  e.Psrlw(Mm1, 8);
  e.Pmullw(Mm0, Mm1);
  EmitLoadConstant(e, Mm1, products);
  e.Pand(Mm0, Mm1);  // the high bytes of the products, where they are wanted
  EmitMMXMerge(e, a, kAlphaIntegerByte);
  if (kept) {
    EmitLoadConstant(e, Mm1, kept);
    e.Por(Mm0, Mm1);
  }
  e.Movq(ColorWhole(result), Mm0);
}

void EmitCopyAlphaByte(TQKREmitter& e, const TQKRColor& result, const TQKRColor& from) {
  e.Mov(Al, IntegerByte(from, kAlpha));
  e.Mov(IntegerByte(result, kAlpha), Al);
}

}  // namespace

void EmitBlend(TQKREmitter& e, TQKR_Blend op, const TQKRColor& result, TQKRBlendOperand first,
               TQKRBlendOperand second, std::uint8_t needs) {
  if (needs == 0 || op > QKR_BLEND_ADD)
    return;
  if (op == QKR_BLEND_ONE2_SUB_ONE1) {
    std::swap(first, second);
    op = QKR_BLEND_ONE1_SUB_ONE2;
  } else if (op == QKR_BLEND_ONE2) {
    first = second;
    op = QKR_BLEND_ONE1;
  }
  const TQKRColor& a = first.Color ? *first.Color : QKRTables.ZeroColor;
  switch (op) {
  case QKR_BLEND_ZERO:
    e.Mov(ColorPair(result, 0), 0);
    e.Mov(ColorPair(result, 2), 0);
    return;
  case QKR_BLEND_ONE1: return EmitCopy(e, result, first);
  case QKR_BLEND_ONE1_ADD_ONE2:
  case QKR_BLEND_ONE1_SUB_ONE2: {
    const bool add = op == QKR_BLEND_ONE1_ADD_ONE2;
    if (MMXSupported)
      return EmitPacked(e, add ? TQKREmitter::TInst::Paddusw : TQKREmitter::TInst::Psubusw, result, first, second);
    for (int k = 0; k < 4; ++k)
      if (Has(needs, k))
        (add ? EmitAddChannel : EmitSubChannel)(e, result, first, second, k);
    return;
  }
  case QKR_BLEND_ONE1_MUL_ONE2:
    if (MMXSupported) {
      // 15 by 15 bits, the high word of the product, back to 16 bits.
      e.Movq(Mm0, ColorWhole(a));
      e.Movq(Mm1, ColorWhole(*second.Color));
      e.Psrlw(Mm0, 1);
      e.Psrlw(Mm1, 1);
      e.Pmulhw(Mm0, Mm1);
      e.Psllw(Mm0, 2);
      e.Movq(ColorWhole(result), Mm0);
      return;
    }
    for (int k = 0; k < 4; ++k) {
      if (Has(needs, k)) {
        EmitMultiplyChannel(e, a, *second.Color, k);
        e.Shr(Eax, 8);
        e.Mov(IntegerByte(result, k), Al);
      }
    }
    return;
  default: break;
  }

  // The alpha-weighted operations have one form: EBX holds the weight.
  const TQKRColor& b = second.Color ? *second.Color : QKRTables.ZeroColor;
  switch (op) {
  case QKR_BLEND_SRCALPHA1:
    e.Movzx(Ebx, IntegerByte(a, kAlpha));
    if (MMXSupported && needs == QKR_CHANNEL_ALL)
      return EmitMMXWeighted(e, result, a, nullptr);
    return EmitSourceAlpha(e, result, a, needs);
  case QKR_BLEND_SRCALPHA1_ADD_ONE2:
  case QKR_BLEND_ONE2_SUB_SRCALPHA1: {
    e.Movzx(Ebx, IntegerByte(a, kAlpha));
    TQKRValueBuilder value(e, R8, R9);  // one store of the whole result
    for (int k = 0; k < 4; ++k) {
      if (!Has(needs, k))
        continue;
      EmitWeighted(e, a, k);
      e.Movzx(Edx, IntegerByte(b, k));
      if (op == QKR_BLEND_SRCALPHA1_ADD_ONE2) {
        e.Add(Eax, Edx);
        e.Movzx(Eax, BytePtr(AddTableAt(0), Rax));
      } else {
        e.Add(Edx, 255);
        e.Sub(Edx, Eax);
        e.Movzx(Eax, BytePtr(SubTableAt(0), Rdx));
      }
      value.IntegerByte(k, Rax);
    }
    value.Store(result);
    return;
  }
  case QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2:
  case QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2: {
    // w1 in EBX, w2 = 255 - w1 in EBP: the alpha itself is w1 of the first
    // mix and w2 of the second.
    const bool inverse = op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2;
    const TQKRReg alpha = inverse ? Ebp : Ebx, rest = inverse ? Ebx : Ebp;
    e.Movzx(alpha, IntegerByte(a, kAlpha));
    e.Mov(rest, 255);
    e.Sub(rest, alpha);
    if (MMXSupported && needs == QKR_CHANNEL_ALL)
      return EmitMMXWeighted(e, result, a, &b);
    return EmitAlphaMix(e, result, a, b, needs);
  }
  case QKR_BLEND_DECALALPHA:
    if (MMXSupported && (needs & QKR_CHANNEL_RGB) == QKR_CHANNEL_RGB) {
      e.Movq(Mm0, ColorWhole(a));
      if (Has(needs, kAlpha))
        EmitMMXMerge(e, b, kAlphaIntegerByte);
      e.Movq(ColorWhole(result), Mm0);
      return;
    }
    if ((needs & QKR_CHANNEL_RGB) == QKR_CHANNEL_RGB) {
      EmitCopy(e, result, {&a, 0});
    } else {
      // Only some of red, green and blue: their words alone.
      for (int k = 0; k < 3; ++k) {
        if (Has(needs, k)) {
          e.Mov(Ax, ColorWord(a, k));
          e.Mov(ColorWord(result, k), Ax);
        }
      }
    }
    if (Has(needs, kAlpha))
      EmitCopyAlphaByte(e, result, b);
    return;
  case QKR_BLEND_MODULATE:
    if (MMXSupported)
      return EmitMMXModulate(e, result, a, b, needs);
    for (int k = 0; k < 3; ++k) {
      if (Has(needs, k)) {
        EmitMultiplyChannel(e, a, b, k);
        e.Shr(Eax, 8);
        e.Mov(IntegerByte(result, k), Al);
      }
    }
    EmitCopyAlphaByte(e, result, a);
    return;
  case QKR_BLEND_ADD:
    if (MMXSupported) {
      e.Movq(Mm0, ColorWhole(a));
      e.Paddusw(Mm0, ColorWhole(b));
      if (Has(needs, kAlpha))
        EmitMMXMerge(e, b, kAlphaIntegerByte);
      e.Movq(ColorWhole(result), Mm0);
      return;
    }
    for (int k = 0; k < 3; ++k)
      if (Has(needs, k))
        EmitAddChannel(e, result, first, second, k);
    if (Has(needs, kAlpha))
      EmitCopyAlphaByte(e, result, b);
    return;
  default: return;
  }
}
