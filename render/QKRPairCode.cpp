#include "render/QKRPairCode.h"

#include "render/QKRPixelCode.h"
#include "render/QKRTextureCode.h"

namespace {

bool IsByteLaid32(const TQKR_Surface& s) {
  if (s.ColorType != QKR_COLORTYPE_RGB || s.BitCount != 32)
    return false;
  for (const TQKR_Channel* c : {&s.RedChannel, &s.GreenChannel, &s.BlueChannel, &s.AlphaChannel})
    if (WholeByte(*c) < 0)
      return false;
  return true;
}

bool HasPairForm(TQKR_Blend op) {
  switch (op) {
  case QKR_BLEND_ONE1_ADD_ONE2:
  case QKR_BLEND_ONE1_SUB_ONE2:
  case QKR_BLEND_ONE2_SUB_ONE1:
  case QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2:
  case QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2:
  case QKR_BLEND_ADD: return true;
  default: return false;
  }
}

// One pixel's words in `texel` and `pixel` (MM6: 255 in every word):
// texel := (texel w1 + pixel (255 - w1)) >> 8, with w1 the texel's alpha or
// its complement.
void EmitPixelMix(TQKREmitter& e, TQKRReg texel, TQKRReg pixel, int alphaOrder, bool inverse) {
  e.Pshufw(Mm4, texel, alphaOrder);  // the texel's alpha in every word
  e.Movq(Mm5, Mm6);
  e.Psubw(Mm5, Mm4);
  e.Pmullw(texel, inverse ? Mm5 : Mm4);
  e.Pmullw(pixel, inverse ? Mm4 : Mm5);
  e.Paddw(texel, pixel);
  e.Psrlw(texel, 8);
}

// MM0 := op(MM0, MM1) for two pixels of bytes. Constants made before the
// loop: MM7 zero, MM6 255 in every word, MM3 the alpha bytes.
void EmitPairOperation(TQKREmitter& e, TQKR_Blend op, int alphaOrder) {
  switch (op) {
  case QKR_BLEND_ONE1_ADD_ONE2: e.Paddusb(Mm0, Mm1); return;
  case QKR_BLEND_ONE1_SUB_ONE2: e.Psubusb(Mm0, Mm1); return;
  case QKR_BLEND_ONE2_SUB_ONE1:
    e.Psubusb(Mm1, Mm0);
    e.Movq(Mm0, Mm1);
    return;
  case QKR_BLEND_ADD:
    // Red, green and blue added; the alpha bytes are the destination's.
    e.Paddusb(Mm0, Mm1);
    e.Pand(Mm1, Mm3);
    e.Movq(Mm2, Mm3);
    e.Pandn(Mm2, Mm0);
    e.Por(Mm1, Mm2);
    e.Movq(Mm0, Mm1);
    return;
  default: {
    const bool inverse = op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2;
    e.Movq(Mm2, Mm0);
    e.Punpcklbw(Mm0, Mm7);  // the first pixel's words
    e.Punpckhbw(Mm2, Mm7);  // the second's
    e.Movq(Mm3, Mm1);
    e.Punpcklbw(Mm1, Mm7);
    e.Punpckhbw(Mm3, Mm7);
    EmitPixelMix(e, Mm0, Mm1, alphaOrder, inverse);
    EmitPixelMix(e, Mm2, Mm3, alphaOrder, inverse);
    e.Packuswb(Mm0, Mm2);
    return;
  }
  }
}

// A nearest, unkeyed texture of the destination's own byte-laid 32-bit
// format blended over it by an operation the pair code has.
bool IsPairableBlend(const TQKRMachine& m, const TQKRNode& root) {
  if (!MMXSupported || m.CompiledDither || root.Kind != QKR_NODEKIND_BLEND || !HasPairForm(root.Op) ||
      root.First->Kind != QKR_NODEKIND_TEXTURE || !root.Second || root.Second->Kind != QKR_NODEKIND_DEST)
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.First->Slot];
  return IsByteLaid32(*m.Dest) && root.Needs == QKR_CHANNEL_ALL && qkrSameSurfaceFormat(*m.Dest, *slot.Surface) &&
         slot.Surface->BitCount == 32 && slot.Filter == QKR_TEXTUREFILTER_NEAREST && !slot.ColorKeyEnable;
}

// MM0 := op(MM0, the two destination pixels at dest), stored back over them.
void EmitPairAtDest(TQKREmitter& e, TQKR_Blend op, int alphaOrder, TQKRMem dest) {
  e.Movq(Mm1, dest);
  EmitPairOperation(e, op, alphaOrder);
  e.Movq(dest, Mm0);
}

void EmitPairConstants(TQKREmitter& e, TQKR_Blend op, int alpha) {
  e.Pxor(Mm7, Mm7);
  EmitLoadConstant(e, Mm6, 0x00FF00FF00FF00FFull);
  if (op == QKR_BLEND_ADD)
    EmitLoadConstant(e, Mm3, 0x000000FF000000FFull << 8 * alpha);
}

}  // namespace

bool IsPairedBlend(const TQKRMachine& m, const TQKRNode& root) {
  if (!IsPairableBlend(m, root))
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.First->Slot];
  return slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP && slot.FixedSteps && slot.StepU == 0x10000 &&
         slot.StepV == 0;
}

bool IsSteppedPairedBlend(const TQKRMachine& m, const TQKRNode& root) { return IsPairableBlend(m, root); }

void EmitSteppedPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                            TQKRLabel rest, TQKRLabel exit) {
  const TQKRTextureSlot& slot = m.TextureSlots[root.First->Slot];
  const int alpha = WholeByte(m.Dest->AlphaChannel);
  const TQKRLabel pair = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, 2);
  e.Jl(last);
  EmitPairConstants(e, root.Op, alpha);
  e.Bind(pair);
  EmitTexelFetch(e, slot, regs);
  e.Movd(Mm0, Eax);
  EmitTextureStep(e, slot, regs);
  EmitTexelFetch(e, slot, regs);
  e.Movd(Mm2, Eax);
  EmitTextureStep(e, slot, regs);
  e.Punpckldq(Mm0, Mm2);
  EmitPairAtDest(e, root.Op, alpha * 0x55, QwordPtr(Rdi));
  e.Add(Rdi, 8);
  e.Sub(Ecx, 2);
  e.Cmp(Ecx, 2);
  e.Jge(pair);
  e.Bind(last);
  e.Test(Ecx, Ecx);
  e.Jne(rest);
  e.Jmp(exit);
}

void EmitPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRReg runRow, TQKRLabel rest) {
  const TQKRTextureSlot& slot = m.TextureSlots[root.First->Slot];
  const int alpha = WholeByte(m.Dest->AlphaChannel);
  const int alphaOrder = alpha * 0x55;
  const TQKRLabel pair = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, 2);
  e.Jl(last);
  e.Mov(Eax, DwordPtr(&slot.U));
  e.Shr(Eax, 16);
  e.Lea(R8, SizedPtr(0, runRow, Rax, 2));  // the texel of the first pixel
  // RDX counts the pairs up from minus their number to 0, indexing both
  // rows from their ends; ECX keeps the odd pixel. U steps over every pair
  // at once, ahead of the loop: a step in memory each time round would
  // chain the loop to its own store.
  e.Mov(Edx, Ecx);
  e.Shr(Edx, 1);
  e.Mov(Eax, Edx);
  e.Shl(Eax, 17);
  e.Add(DwordPtr(&slot.U), Eax);
  e.Lea(R8, SizedPtr(0, R8, Rdx, 3));
  e.Lea(Rdi, SizedPtr(0, Rdi, Rdx, 3));
  e.Neg(Rdx);
  e.And(Ecx, 1);
  EmitPairConstants(e, root.Op, alpha);
  e.Bind(pair);
  e.Movq(Mm0, QwordPtr(R8, Rdx, 3));
  EmitPairAtDest(e, root.Op, alphaOrder, QwordPtr(Rdi, Rdx, 3));
  e.Inc(Rdx);
  e.Jne(pair);
  e.Bind(last);
  e.Test(Ecx, Ecx);
  e.Jne(rest);
  e.Ret();
}
