#include "render/QKRPairCode.h"

#include "render/QKRPixelCode.h"
#include "render/QKRTextureCode.h"

namespace {

// Where red, green and blue lie in a 32-bit pixel of whole-byte channels;
// the fourth byte is its alpha or unused.
struct TLayout {
  int Red = -1, Green = -1, Blue = -1, Fourth = -1;
  bool operator==(const TLayout&) const = default;
};

bool LayoutOf(const TQKR_Surface& s, TLayout& layout) {
  if (s.ColorType != QKR_COLORTYPE_RGB || s.BitCount != 32) return false;
  layout = {WholeByte(s.RedChannel), WholeByte(s.GreenChannel), WholeByte(s.BlueChannel), -1};
  if (layout.Red < 0 || layout.Green < 0 || layout.Blue < 0 || layout.Red == layout.Green ||
      layout.Red == layout.Blue || layout.Green == layout.Blue)
    return false;
  layout.Fourth = 6 - layout.Red - layout.Green - layout.Blue;
  return s.AlphaChannel.Mask == 0 || WholeByte(s.AlphaChannel) == layout.Fourth;
}

bool HasPairForm(TQKR_Blend op) {
  switch (op) {
  case QKR_BLEND_ONE1_ADD_ONE2:
  case QKR_BLEND_ONE1_SUB_ONE2:
  case QKR_BLEND_ONE2_SUB_ONE1:
  case QKR_BLEND_SRCALPHA1_ADD_ONE2:
  case QKR_BLEND_ONE2_SUB_SRCALPHA1:
  case QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2:
  case QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2:
  case QKR_BLEND_ADD: return true;
  default: return false;
  }
}

bool IsMix(TQKR_Blend op) {
  return op == QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2 || op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2;
}
bool IsWeighted(TQKR_Blend op) {
  return op == QKR_BLEND_SRCALPHA1_ADD_ONE2 || op == QKR_BLEND_ONE2_SUB_SRCALPHA1;
}

// Everything the pixels' code is made from, decided while generating.
struct TForm {
  TQKR_Blend Op = QKR_BLEND_ZERO;
  TLayout Layout;
  bool DestAlpha = false;    // the fourth byte is the destination's alpha; else it is stored as 0
  bool SourceAlpha = false;  // the texture's alpha is in its fourth byte; else Alpha stands for it
  std::uint8_t Alpha = 0;
  bool Keyed = false;
  std::uint32_t KeyMask = 0, Key = 0;
  bool Raw = false;            // the texels copied as they are (a copy of the destination's format)
  bool Fill = false;           // the first operand is a constant colour:
  std::uint32_t FillPixel = 0;  // its bytes in the pixel's order, its alpha in the fourth
  bool Wide = false;            // SSE2, four pixels a step; else MMX, two
  bool Avx = false;             // AVX2 (with Wide), eight pixels a step
  // A 16-bit destination (SSE2 only): each of its red, green and blue moved
  // by Shift[k] bits (left when positive) from the pixel to its byte of the
  // layout; the blend works on that layout, its fourth byte unused.
  bool Packed16 = false;
  std::uint32_t Mask16[3] = {};
  int Shift16[3] = {};

  int DestBytes() const { return Packed16 ? 2 : 4; }

  int Pixels() const { return 1 << PixelsLog2(); }
  int PixelsLog2() const { return Avx ? 3 : Wide ? 2 : 1; }
  std::uint64_t FourthBytes(std::uint8_t value) const { return 0x0000000100000001ull * (std::uint64_t(value) << 8 * Layout.Fourth); }
  // The single-channel rounding of the alpha mixes: blue alone, without the
  // alpha beside it, is b + (a - b) w1 / 256 rounded down, which is
  // (a w1 + b (256 - w1)) / 256: the second weight one more in its word.
  std::uint64_t Correction() const {
    if (!IsMix(Op) || DestAlpha) return 0;
    return std::uint64_t(1) << 16 * Layout.Blue;
  }
};

// A 16-bit destination of red, green and blue alone, each of at most 8
// bits, read into the standard layout (red in byte 2, green 1, blue 0)
// until a texture's layout replaces it.
bool Packed16Of(const TQKR_Surface& s, TForm& form) {
  if (s.ColorType != QKR_COLORTYPE_RGB || s.BitCount != 16 || s.AlphaChannel.Mask != 0) return false;
  for (int k = 0; k < 3; ++k) {
    const TQKR_Channel& c = ChannelOf(s, k);
    if (c.Mask == 0 || c.Mask > 0xFFFF || c.BitCount > 8) return false;
    form.Mask16[k] = c.Mask;
  }
  form.Packed16 = true;
  form.Layout = {2, 1, 0, 3};
  return true;
}

void SetShifts16(const TQKR_Surface& s, TForm& form) {
  const int bytes[3] = {form.Layout.Red, form.Layout.Green, form.Layout.Blue};
  for (int k = 0; k < 3; ++k)
    form.Shift16[k] = 8 * bytes[k] + int(ChannelOf(s, k).LeftShift) - int(ChannelOf(s, k).RightShift);
}

// A keyed copy of texels of the destination's own 32-bit format, or one
// whose texels are fetched one by one: the texels' bits stored as they are.
bool MakeRawForm(const TQKRMachine& m, const TQKRNode& root, TForm& form, bool gathered) {
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  if (!MMXSupported || m.CompiledDither || slot.Filter != QKR_TEXTUREFILTER_NEAREST ||
      !qkrSameSurfaceFormat(*m.Dest, *slot.Surface) || !LayoutOf(*m.Dest, form.Layout) ||
      slot.Surface->BitCount != 32)
    return false;
  form.Raw = true;
  form.Op = QKR_BLEND_ONE1;
  // The fourth byte is copied, but for a keyed texture without alpha: its
  // key test clears the byte of the texel it then stores.
  form.SourceAlpha = true;
  form.DestAlpha = !(slot.ColorKeyEnable && slot.Surface->AlphaChannel.Mask == 0);
  form.Wide = SSE2Supported;
  form.Avx = form.Wide && AVX2Supported && !gathered;
  form.Keyed = slot.ColorKeyEnable;
  form.KeyMask = ~slot.Surface->AlphaChannel.Mask & 0x00FFFFFFu;
  form.Key = slot.ColorKey;
  return form.Wide || !form.Keyed;
}

// gathered: the texels are fetched one by one (not along a row), which the
// AVX2 form does not take.
bool MakeForm(const TQKRMachine& m, const TQKRNode& root, TForm& form, bool gathered = false) {
  if (root.Kind == QKR_NODEKIND_TEXTURE) return MakeRawForm(m, root, form, gathered);
  if (!MMXSupported || m.CompiledDither || root.Kind != QKR_NODEKIND_BLEND || !HasPairForm(root.Op) || !root.Second ||
      root.Second->Kind != QKR_NODEKIND_DEST)
    return false;
  if (!LayoutOf(*m.Dest, form.Layout) && !(SSE2Supported && Packed16Of(*m.Dest, form))) return false;
  form.Op = root.Op;
  form.DestAlpha = m.Dest->AlphaChannel.Mask != 0;
  form.Wide = SSE2Supported;
  form.Avx = form.Wide && AVX2Supported && !gathered;
  const TQKRNode& first = *root.First;
  if (first.Kind == QKR_NODEKIND_CONSTANT) {
    const int bytes[4] = {form.Layout.Red, form.Layout.Green, form.Layout.Blue, form.Layout.Fourth};
    for (int k = 0; k < 4; ++k) {
      if (first.Color[k] & 0xFF) return false;  // a fraction byte the words would carry
      form.FillPixel |= std::uint32_t(first.Color[k] >> 8) << 8 * bytes[k];
    }
    form.Fill = true;
    form.Alpha = std::uint8_t(first.Color[3] >> 8);
    if (form.Packed16) SetShifts16(*m.Dest, form);
    return true;
  }
  if (first.Kind != QKR_NODEKIND_TEXTURE) return false;
  const TQKRTextureSlot& slot = m.TextureSlots[first.Slot];
  TLayout source;
  if (slot.Filter != QKR_TEXTUREFILTER_NEAREST || !LayoutOf(*slot.Surface, source)) return false;
  if (form.Packed16) {
    form.Layout = source;
    SetShifts16(*m.Dest, form);
  } else if (!(source == form.Layout)) {
    return false;
  }
  form.SourceAlpha = slot.Surface->AlphaChannel.Mask != 0;
  if (!form.SourceAlpha) {
    if (slot.Defaults[3] & 0xFF) return false;
    form.Alpha = std::uint8_t(slot.Defaults[3] >> 8);
  }
  form.Keyed = slot.ColorKeyEnable;
  form.KeyMask = ~slot.Surface->AlphaChannel.Mask & 0x00FFFFFFu;
  form.Key = slot.ColorKey;
  // The MMX form keeps to unkeyed textures, and its inverse mix to whole
  // pairs of channels: it has too few registers.
  return form.Wide || (!form.Keyed && !(form.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2 && form.Correction()));
}

// The registers of a form. SSE2 and AVX2: T and D the source and
// destination pixels, then scratch, and the constants from 8 on, loaded
// once before the loop. MMX: MM0 to MM5 for the pixels, MM6 and MM7
// constants, others loaded where they are used.
class TPixelCode {
public:
  TPixelCode(TQKREmitter& e, const TForm& form) : E(e), F(form) {}

  TQKRReg R(int i) const {
    if (F.Avx) return Ymm(std::uint8_t(i));
    return F.Wide ? Xmm(std::uint8_t(i)) : TQKRReg{TQKRRegKind::Mmx, std::uint8_t(i)};
  }
  TQKRReg T() const { return R(0); }
  TQKRReg D() const { return R(1); }

  void Load(TQKRReg reg, const TQKRMem& mem) {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vmovdqu, reg, Sized(32, mem));
    else if (F.Wide) E.Movdqu(reg, Sized(16, mem));
    else E.Movq(reg, mem);
  }
  void Store(const TQKRMem& mem, TQKRReg reg) {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vmovdqu, Sized(32, mem), reg);
    else if (F.Wide) E.Movdqu(Sized(16, mem), reg);
    else E.Movq(mem, reg);
  }
  void Copy(TQKRReg to, TQKRReg from) {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vmovdqa, to, from);
    else if (F.Wide) E.Movdqa(to, from);
    else E.Movq(to, from);
  }
  // The AVX2 registers keep their upper halves apart from the code around
  // the program: cleared before anything else runs.
  void Leave() {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vzeroupper);
  }

  // D := the destination pixels at mem, a 16-bit destination's moved into
  // the layout's bytes (its low bits zero, its fourth byte 0).
  void LoadDest(const TQKRMem& mem) {
    if (!F.Packed16) return Load(D(), mem);
    if (F.Avx) {
      E.Emit(TQKREmitter::TInst::Vpmovzxwd, D(), Sized(16, mem));
    } else {
      E.Movq(D(), mem);
      Bin(TQKREmitter::TInst::Punpcklwd, D(), ConstantReg(kZero));
    }
    for (int k = 0; k < 3; ++k) {
      const TQKRReg part = k ? R(3) : R(2);
      Copy(part, D());
      Bin(TQKREmitter::TInst::Pand, part, ConstantReg(TConstant(kRed16 + k)));
      Shift(part, F.Shift16[k]);
      if (k) Bin(TQKREmitter::TInst::Por, R(2), part);
    }
    Copy(D(), R(2));
  }
  // The pixels in T stored at mem, a 16-bit destination's moved back.
  void StoreDest(const TQKRMem& mem) {
    if (!F.Packed16) return Store(mem, T());
    for (int k = 0; k < 3; ++k) {
      const TQKRReg part = k ? R(3) : R(2);
      Copy(part, T());
      Shift(part, -F.Shift16[k]);
      Bin(TQKREmitter::TInst::Pand, part, ConstantReg(TConstant(kRed16 + k)));
      if (k) Bin(TQKREmitter::TInst::Por, R(2), part);
    }
    // Four 16-bit values in the low words of the doublewords, packed.
    Bin(TQKREmitter::TInst::Pslld, R(2), 16);
    Bin(TQKREmitter::TInst::Psrad, R(2), 16);
    Bin(TQKREmitter::TInst::Packssdw, R(2), R(2));
    if (F.Avx) {
      // Each half packed within itself: the first and third quarters hold
      // the eight values.
      E.Emit(TQKREmitter::TInst::Vpermq, R(2), R(2), 0x08);
      E.Emit(TQKREmitter::TInst::Vmovdqu, Sized(16, mem), Xmm(2));
    } else {
      E.Movq(mem, R(2));
    }
  }

  // Constants: XMM registers 8 to 15 hold them through the loop; an MMX
  // constant is loaded into the register it is asked for, where it is used.
  enum TConstant {
    kZero, k255, kMixTotal, kCorrection, kFourth, kNotFourth, kAlphaFill, kWeight1, kWeight2, kKeyMask, kKey,
    kFillPixel, kRed16, kGreen16, kBlue16, kConstantCount
  };

  void LoadConstants() {
    if (!F.Wide) {
      // MM7 zero, MM6 the weights' total of the mix, MM4 and MM5 the
      // constant weights.
      Bin(TQKREmitter::TInst::Pxor, Mm7, Mm7);
      EmitLoadConstant(E, Mm6, Value(F.Op == QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2 ? kMixTotal : k255));
      if (!F.SourceAlpha) {
        EmitLoadConstant(E, Mm4, Value(kWeight1));
        EmitLoadConstant(E, Mm5, Value(kWeight2));
      }
      return;
    }
    for (int c = 0; c < kConstantCount; ++c) {
      if (!Needed(TConstant(c)) || c == kZero) continue;
      const TQKRReg reg = ConstantReg(TConstant(c)), low = Xmm(reg.Id);
      if (F.Avx) {
        E.Mov(Rsi, std::int64_t(Value(TConstant(c))));
        E.Emit(TQKREmitter::TInst::Vmovq, low, Rsi);
        E.Emit(TQKREmitter::TInst::Vpbroadcastq, reg, low);
      } else {
        EmitLoadConstant(E, reg, Value(TConstant(c)));
        E.Punpcklqdq(reg, reg);
      }
    }
    Bin(TQKREmitter::TInst::Pxor, ConstantReg(kZero), ConstantReg(kZero));
  }

  // reg (MMX) or its own register (XMM) holding the constant.
  TQKRReg Constant(TConstant c, TQKRReg scratch) {
    if (F.Wide) return ConstantReg(c);
    if (c == kZero) return Mm7;
    if (c == k255 || c == kMixTotal) return Mm6;
    if (c == kWeight1) return Mm4;
    if (c == kWeight2) return Mm5;
    EmitLoadConstant(E, scratch, Value(c));
    return scratch;
  }

  // T := op(T, D) for the form's pixels.
  void Blend() {
    const TQKRReg t = T(), d = D();
    if (F.Keyed) {
      // R(6): the destination as it was; R(7): the pixels whose texel is the key.
      Copy(R(7), t);
      Bin(TQKREmitter::TInst::Pand, R(7), ConstantReg(kKeyMask));
      Bin(TQKREmitter::TInst::Pcmpeqd, R(7), ConstantReg(kKey));
      Copy(R(6), d);
    }
    if (F.Raw) {
      // nothing but the key
    } else if (NeedsAlphaFill()) {
      // The constant alpha in the texel's fourth byte, where the words read it.
      Bin(TQKREmitter::TInst::Pand, t, Constant(kNotFourth, R(2)));
      Bin(TQKREmitter::TInst::Por, t, Constant(kAlphaFill, R(2)));
    }
    switch (F.Op) {
    case QKR_BLEND_ONE1: break;  // a raw copy
    case QKR_BLEND_ONE1_ADD_ONE2: Bin(TQKREmitter::TInst::Paddusb, t, d); break;
    case QKR_BLEND_ONE1_SUB_ONE2: Bin(TQKREmitter::TInst::Psubusb, t, d); break;
    case QKR_BLEND_ONE2_SUB_ONE1:
      Bin(TQKREmitter::TInst::Psubusb, d, t);
      Copy(t, d);
      break;
    case QKR_BLEND_ADD:
      Bin(TQKREmitter::TInst::Paddusb, t, d);
      if (F.DestAlpha) {
        // The alpha bytes are the destination's.
        Copy(R(2), F.Keyed ? R(6) : d);
        Bin(TQKREmitter::TInst::Pand, R(2), Constant(kFourth, R(3)));
        Bin(TQKREmitter::TInst::Pand, t, Constant(kNotFourth, R(3)));
        Bin(TQKREmitter::TInst::Por, t, R(2));
      }
      break;
    default: Weighted(); break;
    }
    if (!F.DestAlpha && !F.Packed16) Bin(TQKREmitter::TInst::Pand, t, Constant(kNotFourth, R(2)));
    if (F.Keyed) {
      Bin(TQKREmitter::TInst::Pand, R(6), R(7));
      Bin(TQKREmitter::TInst::Pandn, R(7), t);
      Bin(TQKREmitter::TInst::Por, R(7), R(6));
      Copy(t, R(7));
    }
  }

private:
  static TQKRMem Sized(std::uint8_t size, const TQKRMem& mem) {
    return SizedPtr(size, mem.Base, mem.Index, mem.Shift, mem.Disp);
  }

  // a := a (op) b: the two-operand form, or the AVX2 form with a as both
  // the result and the first source.
  void Bin(TQKREmitter::TInst inst, TQKRReg a, const TQKROperand& b) {
    if (!F.Avx) return E.Emit(inst, a, b);
    E.Emit(Vex(inst), a, a, b);
  }
  static TQKREmitter::TInst Vex(TQKREmitter::TInst inst) {
    using I = TQKREmitter::TInst;
    switch (inst) {
    case I::Packssdw: return I::Vpackssdw;
    case I::Packuswb: return I::Vpackuswb;
    case I::Paddusb: return I::Vpaddusb;
    case I::Paddw: return I::Vpaddw;
    case I::Pand: return I::Vpand;
    case I::Pandn: return I::Vpandn;
    case I::Pcmpeqd: return I::Vpcmpeqd;
    case I::Pmullw: return I::Vpmullw;
    case I::Por: return I::Vpor;
    case I::Pslld: return I::Vpslld;
    case I::Psrad: return I::Vpsrad;
    case I::Psrld: return I::Vpsrld;
    case I::Psrlw: return I::Vpsrlw;
    case I::Psubusb: return I::Vpsubusb;
    case I::Psubw: return I::Vpsubw;
    case I::Punpckhbw: return I::Vpunpckhbw;
    case I::Punpcklbw: return I::Vpunpcklbw;
    case I::Punpcklwd: return I::Vpunpcklwd;
    case I::Pxor: return I::Vpxor;
    default: throw EQKREmitterError("No AVX2 form");
    }
  }

  // A texture without alpha stands for the constant alpha where the
  // stored alpha reads it; the weights are constants of their own.
  bool NeedsAlphaFill() const { return !F.SourceAlpha && !F.Fill && F.DestAlpha; }

  bool Needed(TConstant c) const {
    const bool mix = IsMix(F.Op), perPixel = F.SourceAlpha && (mix || IsWeighted(F.Op));
    switch (c) {
    case kZero: return true;
    case k255: return perPixel && F.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2;
    case kMixTotal: return perPixel && F.Op == QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2;
    case kCorrection: return perPixel && F.Correction() != 0;
    case kFourth: return F.Op == QKR_BLEND_ADD && F.DestAlpha;
    case kNotFourth: return !F.Packed16;
    case kAlphaFill: return NeedsAlphaFill();
    case kWeight1:
    case kWeight2: return !F.SourceAlpha && (mix || IsWeighted(F.Op));
    case kKeyMask:
    case kKey: return F.Keyed;
    case kFillPixel: return F.Fill;
    case kRed16:
    case kGreen16:
    case kBlue16: return F.Packed16;
    case kConstantCount: break;
    }
    return false;
  }

  TQKRReg ConstantReg(TConstant c) const {
    // Fifteen constants in eight registers: those that share one are never
    // needed together (per-pixel weights or constant ones; a fill or a key;
    // the destination's alpha bytes or its 16-bit masks).
    static constexpr int kRegOf[kConstantCount] = {8, 9, 9, 10, 11, 12, 13, 9, 10, 14, 15, 14, 11, 12, 13};
    return F.Avx ? Ymm(std::uint8_t(kRegOf[c])) : Xmm(std::uint8_t(kRegOf[c]));
  }

  void Shift(TQKRReg reg, int bits) {
    if (bits > 0) Bin(TQKREmitter::TInst::Pslld, reg, bits);
    else if (bits < 0) Bin(TQKREmitter::TInst::Psrld, reg, -bits);
  }

  std::uint64_t Words(std::uint16_t w) const { return 0x0001000100010001ull * w; }

  std::uint64_t Value(TConstant c) const {
    const std::uint8_t w1 = F.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2 ? std::uint8_t(255 - F.Alpha) : F.Alpha;
    switch (c) {
    case kZero: return 0;
    case k255: return Words(255);
    case kMixTotal: return Words(255) + F.Correction();
    case kCorrection: return F.Correction();
    case kFourth: return F.FourthBytes(0xFF);
    case kNotFourth: return ~F.FourthBytes(0xFF);
    case kAlphaFill: return F.FourthBytes(F.Alpha);
    case kWeight1: return Words(w1);
    case kWeight2: return Words(std::uint16_t(255 - w1)) + F.Correction();
    case kKeyMask: return 0x0000000100000001ull * F.KeyMask;
    case kKey: return 0x0000000100000001ull * F.Key;
    case kFillPixel: return 0x0000000100000001ull * F.FillPixel;
    case kRed16:
    case kGreen16:
    case kBlue16: return 0x0000000100000001ull * F.Mask16[c - kRed16];
    case kConstantCount: break;
    }
    return 0;
  }

  // The alpha-weighted operations on words: each half of T and D widened,
  // multiplied by the weights and narrowed again.
  void Weighted() {
    const TQKRReg t = T(), d = D(), zero = Constant(kZero, {});
    const int order = F.Layout.Fourth * 0x55;
    const bool mix = IsMix(F.Op);
    // low halves into R(2) and R(3), high halves in T and D themselves
    Copy(R(2), t);
    Bin(TQKREmitter::TInst::Punpcklbw, R(2), zero);
    Bin(TQKREmitter::TInst::Punpckhbw, t, zero);
    if (mix) {
      Copy(R(3), d);
      Bin(TQKREmitter::TInst::Punpcklbw, R(3), zero);
      Bin(TQKREmitter::TInst::Punpckhbw, d, zero);
    }
    for (const auto& [texel, pixel] : {std::pair{R(2), R(3)}, std::pair{t, d}}) {
      TQKRReg w1 = R(4), w2 = R(5);
      if (F.SourceAlpha) {
        // w1: the texel's alpha in every word of its pixel, or its complement
        if (F.Avx) {
          E.Emit(TQKREmitter::TInst::Vpshuflw, w1, texel, order);
          E.Emit(TQKREmitter::TInst::Vpshufhw, w1, w1, order);
        } else if (F.Wide) {
          E.Pshuflw(w1, texel, order);
          E.Pshufhw(w1, w1, order);
        } else {
          E.Pshufw(w1, texel, order);
        }
        if (F.Op == QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2) {
          // w2 = 255 - alpha, one more where the single form rounds
          Copy(w2, Constant(kMixTotal, {}));
          Bin(TQKREmitter::TInst::Psubw, w2, w1);
        } else if (mix) {
          // w1 = 255 - alpha, w2 = alpha (one more where the single form rounds)
          Copy(w2, w1);
          Copy(w1, Constant(k255, {}));
          Bin(TQKREmitter::TInst::Psubw, w1, w2);
          if (F.Correction()) Bin(TQKREmitter::TInst::Paddw, w2, Constant(kCorrection, {}));
        }
      } else {
        w1 = Constant(kWeight1, R(4));
        if (mix) w2 = Constant(kWeight2, R(5));
      }
      Bin(TQKREmitter::TInst::Pmullw, texel, w1);
      if (mix) {
        Bin(TQKREmitter::TInst::Pmullw, pixel, w2);
        Bin(TQKREmitter::TInst::Paddw, texel, pixel);
      }
      Bin(TQKREmitter::TInst::Psrlw, texel, 8);
    }
    Bin(TQKREmitter::TInst::Packuswb, R(2), t);
    Copy(t, R(2));
    if (F.Op == QKR_BLEND_SRCALPHA1_ADD_ONE2) {
      Bin(TQKREmitter::TInst::Paddusb, t, d);
    } else if (F.Op == QKR_BLEND_ONE2_SUB_SRCALPHA1) {
      Bin(TQKREmitter::TInst::Psubusb, d, t);
      Copy(t, d);
    }
  }

  TQKREmitter& E;
  const TForm& F;
};

}  // namespace

std::int32_t PairedTextureSlot(const TQKRNode& root) {
  return root.Kind == QKR_NODEKIND_TEXTURE ? root.Slot : root.First->Slot;
}

bool IsPairedBlend(const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  if (!MakeForm(m, root, form) || form.Fill) return false;
  const TQKRTextureSlot& slot = m.TextureSlots[PairedTextureSlot(root)];
  return slot.Address == QKR_TEXTUREADDRESS_DONOTCLIP && slot.FixedSteps && slot.StepU == 0x10000 &&
         slot.StepV == 0;
}

bool IsSteppedPairedBlend(const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  return MakeForm(m, root, form, true) && !form.Fill;
}

bool IsPairedFill(const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  return MakeForm(m, root, form) && form.Fill;
}

namespace {

// RDX counts the pixels of the whole steps up from minus their number to
// 0, indexing the destination (and the texels at from, when given) from
// their ends; ECX keeps the pixels left over.
void EmitIndexedSteps(TQKREmitter& e, const TForm& form, TQKRReg from) {
  e.Mov(Edx, Ecx);
  e.And(Edx, -form.Pixels());
  if (from.Kind != TQKRRegKind::None) e.Lea(from, SizedPtr(0, from, Rdx, 2));
  e.Lea(Rdi, SizedPtr(0, Rdi, Rdx, form.DestBytes() == 2 ? 1 : 2));
  e.Neg(Rdx);
  e.And(Ecx, form.Pixels() - 1);
}

TQKRMem IndexedDest(const TForm& form) { return QwordPtr(Rdi, Rdx, form.DestBytes() == 2 ? 1 : 2); }

void EmitLeftOver(TQKREmitter& e, TQKRLabel last, TQKRLabel rest) {
  e.Bind(last);
  e.Test(Ecx, Ecx);
  e.Jne(rest);
}

// With T loaded: the destination pixels at RDX blended and stored, the
// loop back to step, then the pixels left over (from last) and the return.
void EmitIndexedStepEnd(TQKREmitter& e, const TForm& form, TPixelCode& code, TQKRLabel step, TQKRLabel last,
                        TQKRLabel rest) {
  code.LoadDest(IndexedDest(form));
  code.Blend();
  code.StoreDest(IndexedDest(form));
  e.Add(Rdx, form.Pixels());
  e.Jne(step);
  code.Leave();
  EmitLeftOver(e, last, rest);
  e.Ret();
}

}  // namespace

void EmitPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRReg runRow, TQKRLabel rest) {
  TForm form;
  MakeForm(m, root, form);
  TPixelCode code(e, form);
  const TQKRTextureSlot& slot = m.TextureSlots[PairedTextureSlot(root)];
  const TQKRLabel step = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, form.Pixels());
  e.Jl(last);
  // U steps over every whole step at once, ahead of the loop: a step in
  // memory each time round would chain the loop to its own store.
  e.Mov(Eax, DwordPtr(&slot.U));
  e.Shr(Eax, 16);
  e.Lea(R8, SizedPtr(0, runRow, Rax, 2));  // the texel of the first pixel
  e.Mov(Eax, Ecx);
  e.Shr(Eax, form.PixelsLog2());
  e.Shl(Eax, 16 + form.PixelsLog2());
  e.Add(DwordPtr(&slot.U), Eax);
  EmitIndexedSteps(e, form, R8);
  code.LoadConstants();
  e.Bind(step);
  code.Load(code.T(), QwordPtr(R8, Rdx, 2));
  EmitIndexedStepEnd(e, form, code, step, last, rest);
}

void EmitSteppedPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                            TQKRLabel rest, TQKRLabel exit) {
  TForm form;
  MakeForm(m, root, form, true);
  TPixelCode code(e, form);
  const TQKRTextureSlot& slot = m.TextureSlots[PairedTextureSlot(root)];
  const TQKRLabel step = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, form.Pixels());
  e.Jl(last);
  code.LoadConstants();
  e.Bind(step);
  for (int i = 0; i < form.Pixels(); ++i) {
    EmitTexelFetch(e, slot, regs);
    e.Movd(code.R(i == 0 ? 0 : i + 1), Eax);
    EmitTextureStep(e, slot, regs);
  }
  if (form.Wide) {
    e.Punpckldq(code.R(0), code.R(2));
    e.Punpckldq(code.R(3), code.R(4));
    e.Punpcklqdq(code.R(0), code.R(3));
  } else {
    e.Punpckldq(code.R(0), code.R(2));
  }
  code.LoadDest(QwordPtr(Rdi));
  code.Blend();
  code.StoreDest(QwordPtr(Rdi));
  e.Add(Rdi, form.DestBytes() * form.Pixels());
  e.Sub(Ecx, form.Pixels());
  e.Cmp(Ecx, form.Pixels());
  e.Jge(step);
  EmitLeftOver(e, last, rest);
  e.Jmp(exit);
}

void EmitPairedFill(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRLabel rest) {
  TForm form;
  MakeForm(m, root, form);
  TPixelCode code(e, form);
  const TQKRLabel step = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, form.Pixels());
  e.Jl(last);
  EmitIndexedSteps(e, form, {});
  code.LoadConstants();
  e.Bind(step);
  if (const TQKRReg fill = code.Constant(TPixelCode::kFillPixel, code.T()); fill.Id != code.T().Id)
    code.Copy(code.T(), fill);
  EmitIndexedStepEnd(e, form, code, step, last, rest);
}

int PairedStepPixels(const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  MakeForm(m, root, form);
  return form.Pixels();
}

void EmitPairedConstants(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  MakeForm(m, root, form);
  TPixelCode(e, form).LoadConstants();
}

void EmitPairedRow(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  MakeForm(m, root, form);
  TPixelCode code(e, form);
  const TQKRLabel step = e.NewLabel();
  EmitIndexedSteps(e, form, form.Fill ? TQKRReg{} : R8);
  e.Bind(step);
  if (form.Fill) {
    if (const TQKRReg fill = code.Constant(TPixelCode::kFillPixel, code.T()); fill.Id != code.T().Id)
      code.Copy(code.T(), fill);
  } else {
    code.Load(code.T(), QwordPtr(R8, Rdx, 2));
  }
  code.LoadDest(IndexedDest(form));
  code.Blend();
  code.StoreDest(IndexedDest(form));
  e.Add(Rdx, form.Pixels());
  e.Jne(step);
}

void EmitPairedLeave(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  MakeForm(m, root, form);
  TPixelCode(e, form).Leave();
}
