#include "render/QKRTextureCode.h"

#include "render/QKRPixelCode.h"

void EmitRowAddress(TQKREmitter& e, const TQKR_Surface& texture, TQKRReg row, TQKRReg to) {
  EmitRowOffset(e, row, texture.Pitch, texture.PitchLog2);
  if (row.Id == to.Id) return e.Add(to, QwordPtr(&texture.Bits));
  e.Mov(to, QwordPtr(&texture.Bits));
  e.Add(to, row);
}

bool HasPairFetch(const TQKRTextureSlot& slot) {
  const TQKR_Surface& texture = *slot.Surface;
  return slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP && texture.BitCount == 32 && !slot.ColorKeyEnable &&
         texture.Width >= 2 && texture.Height >= 2 && texture.Width <= 0x8000 && texture.Height <= 0x8000;
}

void EmitHeldCoordinate(TQKREmitter& e, const std::int32_t& coordinate, TQKRReg kept, std::uint32_t limit,
                        TQKRReg to) {
  const TQKROperand value = kept.Kind != TQKRRegKind::None ? TQKROperand(kept) : TQKROperand(DwordPtr(&coordinate));
  e.Mov(to, limit);
  e.Cmp(to, value);
  e.Cmovae(to, value);
}

namespace {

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

// The integer form: four texels decoded into the filter's scratch, then for
// each channel
// (t00 (255 - fx) + t10 fx) (255 - fy) + (t01 (255 - fx) + t11 fx) fy,
// shifted right by 16, with fx and fy the high bytes of U's and V's
// fractions. Only the texel at (col, row) is tested against the colour key.
void EmitPlainBilinear(TQKREmitter& e, TQKRMachine& m, const TQKRTextureSlot& slot, const TQKRColor& result,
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

// What the SSE2 form of the filter makes of a texture whose needed channels
// are whole bytes of its texels: the filter runs on the texel's four bytes,
// then word k of the result takes the byte of channel k (Order, as PSHUFLW
// takes it). Words it decodes keep only their integer byte (Decoded); the
// rest are known while generating (Known): a channel the surface lacks
// filters its default to (d 255 255) >> 16, and the fraction bytes and the
// words outside the mask are what the result holds.
struct TFilterLanes {
  std::uint8_t Decoded = 0;
  std::int32_t Order = 0;
  std::uint64_t Known = 0;
};

// False when the layout does not allow the SSE2 form.
bool FilterLanesOf(const TQKRTextureSlot& slot, const TQKRColor& result, std::uint8_t mask, TFilterLanes& lanes) {
  const TQKR_Surface& texture = *slot.Surface;
  if (texture.ColorType != QKR_COLORTYPE_RGB || texture.BitCount % 8 != 0 || texture.BitCount == 0 ||
      texture.BitCount > 32)
    return false;
  for (int k = 0; k < 4; ++k) {
    if (!Has(mask, k))
      continue;
    const TQKR_Channel& channel = ChannelOf(texture, k);
    if (channel.Mask == 0) {
      const std::uint64_t filtered = (std::uint32_t(slot.Defaults[k] >> 8) * 255 * 255) >> 16;
      lanes.Known |= filtered << (16 * k + 8);
      continue;
    }
    const int byte = WholeByte(channel);
    if (byte < 0)
      return false;
    lanes.Decoded |= std::uint8_t(1 << k);
    lanes.Order |= byte << 2 * k;
  }
  lanes.Known |= KeptBits(result, mask, 0);
  return true;
}

// The texels' bytes as words paired for the first (vertical) pass: byte j
// of T00 and of T01 in XMM0's pair j, of T10 and of T11 in XMM1's. XMM2 :=
// U's low word in word 0 and V's in the returned word.
int EmitPairFetch(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRSlotRegs& regs) {
  const TQKR_Surface& texture = *slot.Surface;
  EmitHeldCoordinate(e, slot.U, regs.U, std::uint32_t(texture.Width - 2) << 16 | 0xFFFF, Edx);
  EmitHeldCoordinate(e, slot.V, regs.V, std::uint32_t(texture.Height - 2) << 16 | 0xFFFF, Ebx);
  e.Mov(R8d, Edx);
  e.Shr(R8d, 16);
  e.Mov(R9d, Ebx);
  e.Shr(R9d, 16);
  EmitRowAddress(e, texture, R9, Rsi);
  e.Movq(Xmm0, QwordPtr(Rsi, R8, 2));                 // T00 T10
  e.Movq(Xmm1, QwordPtr(Rsi, R8, 2, texture.Pitch));  // T01 T11
  e.Punpcklbw(Xmm0, Xmm1);
  e.Pxor(Xmm7, Xmm7);
  e.Movdqa(Xmm1, Xmm0);
  e.Punpcklbw(Xmm0, Xmm7);
  e.Punpckhbw(Xmm1, Xmm7);
  e.Movd(Xmm2, Edx);
  e.Pinsrw(Xmm2, Ebx, 1);
  return 1;
}

// The same for any whole-byte depth and address mode, each texel fetched
// alone at the neighbours the integer form takes; the texel at (col, row)
// is tested against the colour key.
int EmitQuadFetch(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRLabel skip, const TQKRSlotRegs& regs) {
  const TQKR_Surface& texture = *slot.Surface;
  EmitTexelPosition(e, slot, R8d, R9d, regs);
  EmitNeighbour(e, slot.Address, R8d, R10d, texture.WidthMask, texture.Width);
  EmitNeighbour(e, slot.Address, R9d, R11d, texture.HeightMask, texture.Height);
  EmitRowAddress(e, texture, R9, Rsi);
  EmitRowAddress(e, texture, R11, Rbp);
  const TQKRReg cols[4] = {R8d, R10d, R8d, R10d}, bases[4] = {Rsi, Rsi, Rbp, Rbp};
  const TQKRReg texels[4] = {Xmm0, Xmm1, Xmm2, Xmm3};  // T00, T10, T01, T11
  for (int t = 0; t < 4; ++t) {
    const bool keyed = t == 0 && slot.ColorKeyEnable;
    if (texture.BitCount == 32 && !keyed) {
      e.Movd(texels[t], DwordPtr(bases[t], cols[t], 2));
      continue;
    }
    e.Mov(Eax, cols[t]);
    EmitTexelInRow(e, texture, bases[t]);
    if (keyed)
      EmitColorKeyTest(e, slot, skip);
    e.Movd(texels[t], Eax);
  }
  e.Punpcklbw(Xmm0, Xmm2);
  e.Punpcklbw(Xmm1, Xmm3);
  e.Pxor(Xmm7, Xmm7);
  e.Punpcklbw(Xmm0, Xmm7);
  e.Punpcklbw(Xmm1, Xmm7);
  if (regs.U.Kind != TQKRRegKind::None) {
    e.Movd(Xmm2, regs.U);
    e.Pinsrw(Xmm2, regs.V, 1);
    return 1;
  }
  e.Movq(Xmm2, QwordPtr(&slot.U));  // U and V lie together
  return 2;
}

// The filter on the word pairs in XMM0 and XMM1 with the coordinates' low
// words in XMM2 (V's in word fyWord), into result. With a = 255 - fx,
// b = fx, c = 255 - fy and d = fy the sum T = (t00 a + t10 b) c +
// (t01 a + t11 b) d is also left a + right b with left = t00 c + t01 d and
// right = t10 c + t11 d, which this computes exactly for every input:
// - PMADDWD of (t00, t01) with (c, d), all at most 255, gives left at most
//   255 * 255 = 65025 < 2^16; right likewise.
// - The second PMADDWD reads the words left and right as signed, x - 2^16 h
//   with h = x >> 15, so it gives R = T - 2^16 (h(left) a + h(right) b),
//   with T < 2^24.
// - R >> 16 (arithmetic) is then (T >> 16) - (h(left) a + h(right) b), the
//   subtrahend being a whole multiple of 2^16 in R. A third PMADDWD of
//   (h(left), h(right)) with (a, b) gives that term back, and the sum is
//   T >> 16, at most 253, which the signed pack keeps.
void EmitFilterBytes(TQKREmitter& e, int fyWord, const TFilterLanes& lanes, const TQKRColor& result) {
  e.Pcmpeqd(Xmm3, Xmm3);
  e.Pxor(Xmm3, Xmm2);
  e.Punpcklwd(Xmm3, Xmm2);
  e.Psrlw(Xmm3, 8);  // 255 - fx, fx, then 255 - fy, fy in pair fyWord
  e.Pshufd(Xmm4, Xmm3, 0x00);  // (a, b) in every pair
  e.Pshufd(Xmm5, Xmm3, fyWord * 0x55);  // (c, d)
  e.Pmaddwd(Xmm0, Xmm5);  // left of each byte
  e.Pmaddwd(Xmm1, Xmm5);  // right
  e.Pslld(Xmm1, 16);
  e.Por(Xmm0, Xmm1);  // (left, right)
  e.Movdqa(Xmm1, Xmm0);
  e.Psrlw(Xmm1, 15);
  e.Pmaddwd(Xmm0, Xmm4);
  e.Pmaddwd(Xmm1, Xmm4);
  e.Psrad(Xmm0, 16);
  e.Paddd(Xmm0, Xmm1);  // T >> 16 of each byte
  e.Packssdw(Xmm0, Xmm0);
  e.Psllw(Xmm0, 8);
  e.Pshuflw(Xmm0, Xmm0, lanes.Order);
  if (lanes.Decoded != QKR_CHANNEL_ALL) {
    std::uint64_t keep = 0;
    for (int k = 0; k < 4; ++k)
      if (Has(lanes.Decoded, k))
        keep |= std::uint64_t(0xFF00) << 16 * k;
    e.Mov(Rax, std::int64_t(keep));
    e.Movq(Xmm1, Rax);
    e.Pand(Xmm0, Xmm1);
  }
  if (lanes.Known) {
    e.Mov(Rax, std::int64_t(lanes.Known));
    e.Movq(Xmm1, Rax);
    e.Por(Xmm0, Xmm1);
  }
  e.Movq(ColorWhole(result), Xmm0);
}

void EmitBilinear(TQKREmitter& e, TQKRMachine& m, const TQKRTextureSlot& slot, const TQKRColor& result,
                  std::uint8_t mask, TQKRLabel skip, const TQKRSlotRegs& regs) {
  TFilterLanes lanes;
  if (!MMXSupported || !SSE2Supported || !FilterLanesOf(slot, result, mask, lanes))
    return EmitPlainBilinear(e, m, slot, result, mask, skip, regs);
  const int fyWord = HasPairFetch(slot) ? EmitPairFetch(e, slot, regs) : EmitQuadFetch(e, slot, skip, regs);
  EmitFilterBytes(e, fyWord, lanes, result);
}

}  // namespace

bool HasRunRow(const TQKRTextureSlot& slot) {
  return slot.Filter == QKR_TEXTUREFILTER_NEAREST && slot.FixedSteps && slot.StepV == 0;
}

void EmitRunRow(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRReg reg, TQKRReg v) {
  // from a register V the row is made in reg itself, so that only reg changes
  const std::uint8_t row = v.Kind == TQKRRegKind::None ? Rdx.Id : reg.Id;
  EmitTexelCoordinate(e, slot, slot.V, TQKRReg{TQKRRegKind::Gp32, row}, slot.Surface->HeightMask, v);
  EmitRowAddress(e, *slot.Surface, TQKRReg{TQKRRegKind::Gp64, row}, reg);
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
