#include "render/QKRPairCode.h"

#include "render/QKRPixelCode.h"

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

}  // namespace

bool IsPairedBlend(const TQKRMachine& m, const TQKRNode& root) {
  if (!MMXSupported || m.CompiledDither || root.Kind != QKR_NODEKIND_BLEND || !HasPairForm(root.Op) ||
      root.First->Kind != QKR_NODEKIND_TEXTURE || !root.Second || root.Second->Kind != QKR_NODEKIND_DEST)
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.First->Slot];
  return IsByteLaid32(*m.Dest) && root.Needs == QKR_CHANNEL_ALL && qkrSameSurfaceFormat(*m.Dest, *slot.Surface) &&
         slot.Surface->BitCount == 32 && slot.Filter == QKR_TEXTUREFILTER_NEAREST &&
         slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP && !slot.ColorKeyEnable && slot.FixedSteps &&
         slot.StepU == 0x10000 && slot.StepV == 0;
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
  e.Pxor(Mm7, Mm7);
  EmitLoadConstant(e, Mm6, 0x00FF00FF00FF00FFull);
  if (root.Op == QKR_BLEND_ADD)
    EmitLoadConstant(e, Mm3, 0x000000FF000000FFull << 8 * alpha);
  e.Bind(pair);
  e.Movq(Mm0, QwordPtr(R8, Rdx, 3));
  e.Movq(Mm1, QwordPtr(Rdi, Rdx, 3));
  EmitPairOperation(e, root.Op, alphaOrder);
  e.Movq(QwordPtr(Rdi, Rdx, 3), Mm0);
  e.Inc(Rdx);
  e.Jne(pair);
  e.Bind(last);
  e.Test(Ecx, Ecx);
  e.Jne(rest);
  e.Ret();
}
