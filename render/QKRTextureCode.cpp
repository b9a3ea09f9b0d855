#include "render/QKRTextureCode.h"

#include "render/QKRPixelCode.h"

namespace {

// to := the address of the row whose number (zero-extended to 64 bits)
// is in row; row is changed.
void EmitRowAddress(TQKREmitter& e, const TQKR_Surface& texture, TQKRReg row, TQKRReg to) {
  EmitRowOffset(e, row, texture.Pitch, texture.PitchLog2);
  e.Mov(to, QwordPtr(&texture.Bits));
  e.Add(to, row);
}

// col in EAX (zero-extended to 64 bits), the row's address in base:
// EAX := the texel there. EBX and EDX are scratch.
void EmitTexelInRow(TQKREmitter& e, const TQKR_Surface& texture, TQKRReg base) {
  switch (texture.BitCount) {
  case 1:
  case 2:
  case 4: {
    // Texels fill each byte from its high bits down: the texel of col lies
    // bits * (perByte - 1 - col % perByte) above the byte's bit 0.
    const std::int32_t bits = texture.BitCount, perByte = 8 / bits;
    const std::int32_t log2 = bits == 1 ? 3 : bits == 2 ? 2 : 1;
    e.Mov(Ebx, Eax);
    e.Shr(Eax, log2);
    e.Movzx(Eax, BytePtr(base, Rax, 0));
    e.Not(Ebx);
    e.And(Ebx, perByte - 1);
    if (bits > 1)
      e.Shl(Ebx, bits == 2 ? 1 : 2);
    e.Push(Rcx);
    e.Mov(Ecx, Ebx);
    e.Shr(Eax, Cl);
    e.Pop(Rcx);
    e.And(Eax, (1 << bits) - 1);
    break;
  }
  case 8: e.Movzx(Eax, BytePtr(base, Rax, 0)); break;
  case 16: e.Movzx(Eax, WordPtr(base, Rax, 1)); break;
  case 24:
    // Three bytes and no fourth: the last texel of a row may end the memory.
    e.Lea(Rax, SizedPtr(0, Rax, Rax, 1));
    e.Movzx(Edx, BytePtr(base, Rax, 0, 2));
    e.Movzx(Eax, WordPtr(base, Rax, 0));
    e.Shl(Edx, 16);
    e.Or(Eax, Edx);
    break;
  case 32: e.Mov(Eax, DwordPtr(base, Rax, 2)); break;
  default: e.Xor(Eax, Eax); break;
  }
}

// col in EAX and row in EDX: EAX := the texel there. RSI gets the row's
// address.
void EmitFetchAt(TQKREmitter& e, const TQKR_Surface& texture) {
  EmitRowAddress(e, texture, Rdx, Rsi);
  EmitTexelInRow(e, texture, Rsi);
}

// reg := U >> 16 or V >> 16, wrapped by the mask when the texture tiles;
// the coordinate is read from kept when the run keeps it in a register.
void EmitTexelCoordinate(TQKREmitter& e, const TQKRTextureSlot& slot, const std::int32_t& coordinate, TQKRReg reg,
                         std::uint32_t mask, TQKRReg kept = {}) {
  if (kept.Kind != TQKRRegKind::None)
    e.Mov(reg, kept);
  else
    e.Mov(reg, DwordPtr(&coordinate));
  e.Shr(reg, 16);
  if (slot.Address == QKR_TEXTUREADDRESS_TILE)
    e.And(reg, mask);
}

// col := U >> 16 and row := V >> 16 of the slot, wrapped by the texture's
// masks when it tiles.
void EmitTexelPosition(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRReg col, TQKRReg row,
                       const TQKRSlotRegs& regs) {
  EmitTexelCoordinate(e, slot, slot.U, col, slot.Surface->WidthMask, regs.U);
  EmitTexelCoordinate(e, slot, slot.V, row, slot.Surface->HeightMask, regs.V);
}

// reg := the high byte of the coordinate's fraction.
void EmitFraction(TQKREmitter& e, const std::int32_t& coordinate, TQKRReg reg, TQKRReg kept) {
  if (kept.Kind == TQKRRegKind::None) {
    e.Movzx(reg, BytePtr(static_cast<const void*>(reinterpret_cast<const std::uint8_t*>(&coordinate) + 1)));
    return;
  }
  e.Mov(reg, kept);
  e.Shr(reg, 8);
  e.And(reg, 255);
}

// next := position + 1: wrapped when the texture tiles; when it does not,
// the edge itself past the last column or row, so that nothing outside the
// texture is read.
void EmitNeighbour(TQKREmitter& e, TQKR_TextureAddress address, TQKRReg position, TQKRReg next, std::uint32_t mask,
                   std::int32_t size) {
  e.Lea(next, SizedPtr(0, position, 1));
  if (address == QKR_TEXTUREADDRESS_TILE) {
    e.And(next, mask);
  } else {
    e.Cmp(next, std::uint32_t(size));
    e.Cmovae(next, position);
  }
}

void EmitNearest(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRColor& result, std::uint8_t mask,
                 TQKRLabel skip, const TQKRSlotRegs& regs) {
  EmitTexelFetch(e, slot, regs);
  EmitColorKeyTest(e, slot, skip);
  EmitDecode(e, *slot.Surface, result, slot.Defaults, mask);
}

// Four texels decoded into the filter's scratch, then for each channel
// (t00 (255 - fx) + t10 fx) (255 - fy) + (t01 (255 - fx) + t11 fx) fy,
// shifted right by 16, with fx and fy the high bytes of U's and V's
// fractions. Only the texel at (col, row) is tested against the colour key.
void EmitBilinear(TQKREmitter& e, TQKRMachine& m, const TQKRTextureSlot& slot, const TQKRColor& result,
                  std::uint8_t mask, TQKRLabel skip, const TQKRSlotRegs& regs) {
  const TQKR_Surface& texture = *slot.Surface;
  TQKRColor(&texels)[4] = m.FilterScratch.Texels;  // T00, T10, T01, T11
  EmitTexelPosition(e, slot, R8d, R9d, regs);
  EmitNeighbour(e, slot.Address, R8d, R10d, texture.WidthMask, texture.Width);
  EmitNeighbour(e, slot.Address, R9d, R11d, texture.HeightMask, texture.Height);
  const TQKRReg cols[4] = {R8d, R10d, R8d, R10d}, rows[4] = {R9d, R9d, R11d, R11d};
  for (int t = 0; t < 4; ++t) {
    e.Mov(Eax, cols[t]);
    e.Mov(Edx, rows[t]);
    EmitFetchAt(e, texture);
    if (t == 0)
      EmitColorKeyTest(e, slot, skip);
    EmitDecode(e, texture, texels[t], slot.Defaults, mask);
  }
  EmitFraction(e, slot.U, R8d, regs.U);  // fx
  e.Mov(R10d, 255);
  e.Sub(R10d, R8d);
  EmitFraction(e, slot.V, R9d, regs.V);  // fy
  e.Mov(R11d, 255);
  e.Sub(R11d, R9d);
  TQKRValueBuilder value(e, Rbx, Rsi);
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const auto weighted = [&](TQKRReg to, int texel, TQKRReg weight) {
      e.Movzx(to, IntegerByte(texels[texel], k));
      e.Imul(to, weight);
    };
    weighted(Eax, 0, R10d);
    weighted(Edx, 1, R8d);
    e.Add(Eax, Edx);  // top
    weighted(Edx, 2, R10d);
    weighted(Esi, 3, R8d);
    e.Add(Edx, Esi);  // bottom
    e.Imul(Eax, R11d);
    e.Imul(Edx, R9d);
    e.Add(Eax, Edx);
    e.Shr(Eax, 16);
    value.IntegerByte(k, Rax);
  }
  value.Store(result);
}

}  // namespace

bool HasRunRow(const TQKRTextureSlot& slot) {
  return slot.Filter == QKR_TEXTUREFILTER_NEAREST && slot.FixedSteps && slot.StepV == 0;
}

void EmitRunRow(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRReg reg) {
  EmitTexelCoordinate(e, slot, slot.V, Edx, slot.Surface->HeightMask);
  EmitRowAddress(e, *slot.Surface, Rdx, reg);
}

void EmitTexelFetch(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRSlotRegs& regs) {
  if (regs.Row.Kind == TQKRRegKind::None) {
    EmitTexelPosition(e, slot, Eax, Edx, regs);
    EmitFetchAt(e, *slot.Surface);
  } else {
    EmitTexelCoordinate(e, slot, slot.U, Eax, slot.Surface->WidthMask, regs.U);
    EmitTexelInRow(e, *slot.Surface, regs.Row);
  }
}

void EmitColorKeyTest(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRLabel skip) {
  if (!slot.ColorKeyEnable)
    return;
  const TQKR_Surface& texture = *slot.Surface;
  const std::uint32_t alpha =
      texture.ColorType == QKR_COLORTYPE_INDEXED ? texture.IndexAlphaChannel.Mask : texture.AlphaChannel.Mask;
  const std::uint32_t low24 = texture.BitCount == 32 ? 0x00FFFFFFu : ~0u;
  if (alpha == 0) {
    if (low24 != ~0u)
      e.And(Eax, low24);
    if (slot.ColorKey == 0)
      e.Test(Eax, Eax);
    else
      e.Cmp(Eax, slot.ColorKey);
  } else {
    e.Mov(Edx, Eax);
    e.And(Edx, ~alpha & low24);
    e.Cmp(Edx, slot.ColorKey);
  }
  e.Je(skip);
}

void EmitTextureSample(TQKREmitter& e, TQKRMachine& m, const TQKRTextureSlot& slot, const TQKRColor& result,
                       std::uint8_t mask, TQKRLabel skip, const TQKRSlotRegs& regs) {
  if (mask == 0)
    return;
  if (slot.Filter == QKR_TEXTUREFILTER_LINEAR)
    EmitBilinear(e, m, slot, result, mask, skip, regs);
  else
    EmitNearest(e, slot, result, mask, skip, regs);
}

void EmitTextureStep(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRSlotRegs& regs) {
  if (regs.U.Kind != TQKRRegKind::None) {
    if (!slot.FixedSteps) {
      e.Add(regs.U, DwordPtr(&slot.StepU));
      e.Add(regs.V, DwordPtr(&slot.StepV));
      return;
    }
    if (slot.StepU)
      e.Add(regs.U, slot.StepU);
    if (slot.StepV)
      e.Add(regs.V, slot.StepV);
    return;
  }
  if (slot.FixedSteps) {
    if (slot.StepU)
      e.Add(DwordPtr(&slot.U), slot.StepU);
    if (slot.StepV)
      e.Add(DwordPtr(&slot.V), slot.StepV);
  } else if (MMXSupported) {
    e.Movq(Mm0, QwordPtr(&slot.U));
    e.Paddd(Mm0, QwordPtr(&slot.StepU));
    e.Movq(QwordPtr(&slot.U), Mm0);
  } else {
    e.Mov(Eax, DwordPtr(&slot.StepU));
    e.Add(DwordPtr(&slot.U), Eax);
    e.Mov(Eax, DwordPtr(&slot.StepV));
    e.Add(DwordPtr(&slot.V), Eax);
  }
}
