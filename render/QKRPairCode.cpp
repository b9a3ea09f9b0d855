#include "render/QKRPairCode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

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
  // A 16-bit destination (SSE2 and AVX2, twice the pixels a step): its red,
  // green and blue fields.
  bool Packed16 = false;
  TQKR_Channel Field16[3] = {};

  int DestBytes() const { return Packed16 ? 2 : 4; }

  int Pixels() const { return 1 << PixelsLog2(); }
  int PixelsLog2() const { return (Avx ? 3 : Wide ? 2 : 1) + (Packed16 ? 1 : 0); }
  // The AVX2 form of a 16-bit destination draws eight of the pixels left
  // over in a half step; the fewest pixels the steps draw, as a power of 2.
  bool HalfStep() const { return Packed16 && Avx; }
  int LeastLog2() const { return PixelsLog2() - (HalfStep() ? 1 : 0); }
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
    form.Field16[k] = c;
  }
  form.Packed16 = true;
  form.Layout = {2, 1, 0, 3};
  return true;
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
    return true;
  }
  if (first.Kind != QKR_NODEKIND_TEXTURE) return false;
  const TQKRTextureSlot& slot = m.TextureSlots[first.Slot];
  TLayout source;
  if (slot.Filter != QKR_TEXTUREFILTER_NEAREST || !LayoutOf(*slot.Surface, source)) return false;
  if (form.Packed16) {
    form.Layout = source;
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

// The AVX2 form of an SSE2 instruction.
TQKREmitter::TInst Vex(TQKREmitter::TInst inst) {
  using I = TQKREmitter::TInst;
  switch (inst) {
  case I::Packssdw: return I::Vpackssdw;
  case I::Packuswb: return I::Vpackuswb;
  case I::Paddusb: return I::Vpaddusb;
  case I::Paddw: return I::Vpaddw;
  case I::Pand: return I::Vpand;
  case I::Pandn: return I::Vpandn;
  case I::Pcmpeqd: return I::Vpcmpeqd;
  case I::Pmulhuw: return I::Vpmulhuw;
  case I::Pmullw: return I::Vpmullw;
  case I::Por: return I::Vpor;
  case I::Psllw: return I::Vpsllw;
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

  // What the step loops ask of a form's code: the texels along a row from
  // mem, or fetched one by one (texel i into GatheredReg(i), then joined),
  // or a fill's colour into T; then the step over the destination at mem.
  void LoadTexels(const TQKRMem& mem) { Load(T(), mem); }
  TQKRReg GatheredReg(int i) const { return R(i == 0 ? 0 : i + 1); }
  void JoinGathered() {
    E.Punpckldq(R(0), R(2));
    if (!F.Wide) return;
    E.Punpckldq(R(3), R(4));
    E.Punpcklqdq(R(0), R(3));
  }
  void LoadFill() {
    if (const TQKRReg fill = Constant(kFillPixel, T()); fill.Id != T().Id) Copy(T(), fill);
  }
  void PlaceData() {}  // its constants are made in registers
  void HalfStep(TQKRReg) {}  // (no such form)
  void Step(const TQKRMem& mem) {
    Load(D(), mem);
    Blend();
    Store(mem, T());
  }

  // Constants: XMM registers 8 to 15 hold them through the loop; an MMX
  // constant is loaded into the register it is asked for, where it is used.
  enum TConstant {
    kZero, k255, kMixTotal, kCorrection, kFourth, kNotFourth, kAlphaFill, kWeight1, kWeight2, kWeight1Odd,
    kWeight2Odd, kLowBytes, kHighBytes, kKeyMask, kKey, kFillPixel, kConstantCount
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
    if (Needed(kZero)) Bin(TQKREmitter::TInst::Pxor, ConstantReg(kZero), ConstantReg(kZero));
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
    default: SplitMix() ? SplitWeighted() : Weighted(); break;
    }
    if (!F.DestAlpha && !SplitMix()) Bin(TQKREmitter::TInst::Pand, t, Constant(kNotFourth, R(2)));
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
  // A texture without alpha stands for the constant alpha where the
  // stored alpha reads it; the weights are constants of their own.
  bool NeedsAlphaFill() const { return !F.SourceAlpha && !F.Fill && F.DestAlpha; }

  // A mix of constant weights (SSE2 and AVX2) blends the pixels' even and
  // odd bytes as words apart: masks and shifts split and join them, where
  // unpacks and a pack would run on the one shuffle port.
  bool SplitMix() const { return F.Wide && !F.SourceAlpha && IsMix(F.Op); }

  bool Needed(TConstant c) const {
    const bool mix = IsMix(F.Op), perPixel = F.SourceAlpha && (mix || IsWeighted(F.Op));
    switch (c) {
    case kZero: return !SplitMix();
    case k255: return perPixel && F.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2;
    case kMixTotal: return perPixel && F.Op == QKR_BLEND_SRCALPHA1_ADD_INVSRCALPHA2;
    case kCorrection: return perPixel && F.Correction() != 0;
    case kFourth: return F.Op == QKR_BLEND_ADD && F.DestAlpha;
    case kNotFourth: return !SplitMix() || NeedsAlphaFill();
    case kAlphaFill: return NeedsAlphaFill();
    case kWeight1:
    case kWeight2: return !F.SourceAlpha && (mix || IsWeighted(F.Op));
    // the odd bytes' weights, where they are not the even ones'
    case kWeight1Odd: return SplitMix() && Value(kWeight1Odd) != Value(kWeight1);
    case kWeight2Odd: return SplitMix() && Value(kWeight2Odd) != Value(kWeight2);
    case kLowBytes:
    case kHighBytes: return SplitMix();
    case kKeyMask:
    case kKey: return F.Keyed;
    case kFillPixel: return F.Fill;
    case kConstantCount: break;
    }
    return false;
  }

  // The constants the form needs in registers 8 to 15, in their order (no
  // form needs more than eight).
  TQKRReg ConstantReg(TConstant c) const {
    if (c == kWeight1Odd && !Needed(c)) c = kWeight1;
    if (c == kWeight2Odd && !Needed(c)) c = kWeight2;
    int reg = 8;
    for (int k = 0; k < c; ++k) reg += Needed(TConstant(k)) ? 1 : 0;
    if (reg > 15 || !Needed(c)) throw EQKREmitterError("A constant was not planned");
    return F.Avx ? Ymm(std::uint8_t(reg)) : Xmm(std::uint8_t(reg));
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
    case kWeight1: return SplitMix() ? LaneWeights(0, w1, false) : Words(w1);
    case kWeight2: return SplitMix() ? LaneWeights(0, w1, true) : Words(std::uint16_t(255 - w1)) + F.Correction();
    case kWeight1Odd: return LaneWeights(1, w1, false);
    case kWeight2Odd: return LaneWeights(1, w1, true);
    case kLowBytes: return Words(0x00FF);
    case kHighBytes: return Words(0xFF00);
    case kKeyMask: return 0x0000000100000001ull * F.KeyMask;
    case kKey: return 0x0000000100000001ull * F.Key;
    case kFillPixel: return 0x0000000100000001ull * F.FillPixel;
    case kConstantCount: break;
    }
    return 0;
  }

  // The weights of the split mix for the bytes of a parity (0 even, 1 odd),
  // word b / 2 of each pixel for its byte b: the texel's (w1), or the
  // destination's (its complement, one more where TForm::Correction says).
  // An unstored fourth byte weighs nothing, and so comes out as 0.
  std::uint64_t LaneWeights(int parity, std::uint8_t w1, bool second) const {
    std::uint64_t pixel = 0;
    for (int b = parity; b < 4; b += 2) {
      std::uint64_t w = second ? 255u - w1 + (F.Correction() >> 16 * b & 1) : w1;
      if (b == F.Layout.Fourth && !F.DestAlpha) w = 0;
      pixel |= w << 16 * (b / 2);
    }
    return pixel * 0x0000000100000001ull;
  }

  // to := a (op) b.
  void Bin3(TQKREmitter::TInst inst, TQKRReg to, TQKRReg a, const TQKROperand& b) {
    if (F.Avx) return E.Emit(Vex(inst), to, a, b);
    Copy(to, a);
    E.Emit(inst, to, b);
  }

  // The mix of constant weights: the even bytes of T and D masked into
  // R(2) and R(3), the odd ones shifted down in T and D; each weighted sum
  // (at most 255 * 256) has its byte in the word's high byte, moved down or
  // masked into place.
  void SplitWeighted() {
    using I = TQKREmitter::TInst;
    const TQKRReg t = T(), d = D(), low = Constant(kLowBytes, {});
    Bin3(I::Pand, R(2), t, low);
    Bin3(I::Pand, R(3), d, low);
    Bin(I::Psrlw, t, 8);
    Bin(I::Psrlw, d, 8);
    Bin(I::Pmullw, R(2), Constant(kWeight1, {}));
    Bin(I::Pmullw, R(3), Constant(kWeight2, {}));
    Bin(I::Pmullw, t, Constant(kWeight1Odd, {}));
    Bin(I::Pmullw, d, Constant(kWeight2Odd, {}));
    Bin(I::Paddw, R(2), R(3));
    Bin(I::Paddw, t, d);
    Bin(I::Psrlw, R(2), 8);
    Bin(I::Pand, t, Constant(kHighBytes, {}));
    Bin(I::Por, t, R(2));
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

// A 16-bit destination (SSE2 and AVX2): eight or sixteen pixels a step, each
// channel of them all in the 16-bit lanes of a register of its own, so that
// the destination's fields come out and go back by masks and shifts and a
// lane's blend is word arithmetic, one multiplication an operand (a
// constant weight folded with the field's shift where it can). The texels
// come as two registers of 32-bit pixels and are split into two registers
// of words, their bytes 0 and 2 and their bytes 1 and 3. The AVX2 form
// loads pixels 0-3 and 8-11 into the first, 4-7 and 12-15 into the second:
// its byte shuffles and unpacks work within each half of the register, and
// so keep the pixels in order. It draws eight of the pixels left over in
// the registers' lower halves.
//
// Registers: 0 to 7 for the step (0 and 1 the texels, 2 the destination
// pixels, the others handed out as needed). The constants are data after
// the code; the first eight are loaded into registers 8 to 15 before the
// loop, the others read where they are used.
class TPacked16Code {
public:
  TPacked16Code(TQKREmitter& e, const TForm& form) : E(e), F(form), FData(e.NewLabel()) { Plan(); }

  void LoadConstants() {
    for (std::size_t i = 0; i < std::min<std::size_t>(FConstants.size(), kConstantRegs); ++i)
      Move(V(int(8 + i)), ConstantData(i));
  }
  // The constants, after the code's last instruction.
  void PlaceData() {
    std::vector<std::uint64_t> data;
    for (const TConstant& c : FConstants)
      for (int half = 0; half < BlockBytes() / 8; ++half) data.push_back(c[half % 2]);
    if (!data.empty()) E.Data(FData, data.data(), 8 * data.size(), std::size_t(BlockBytes()));
  }
  void Leave() {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vzeroupper);
  }

  // The step's texels, from first on.
  void LoadTexels(const TQKRMem& first) {
    for (int r = 0; r < 2; ++r) {
      if (Whole256()) {
        E.Emit(TQKREmitter::TInst::Vmovdqu, Xmm(std::uint8_t(r)), Bytes(16, first, 16 * r));
        E.Emit(TQKREmitter::TInst::Vinserti128, V(r), V(r), Bytes(16, first, 16 * r + 32), 1);
      } else {
        Move(V(r), Bytes(16, first, 16 * r));
      }
    }
  }
  // Texels fetched one by one (SSE2): texel i goes into this register, and
  // JoinGathered makes the step's texels of them.
  TQKRReg GatheredReg(int i) const { return i % 4 == 0 ? V(i / 4) : V(i % 4 + 1 + 3 * (i / 4)); }
  void JoinGathered() {
    for (int group = 0; group < 2; ++group) {
      E.Punpckldq(GatheredReg(4 * group), GatheredReg(4 * group + 1));
      E.Punpckldq(GatheredReg(4 * group + 2), GatheredReg(4 * group + 3));
      E.Punpcklqdq(GatheredReg(4 * group), GatheredReg(4 * group + 2));
    }
  }
  void LoadFill() {}  // the fill's channels are constants

  // The step's texels (or the fill) blended over the pixels at dest, stored.
  void Step(const TQKRMem& dest) {
    FFree = F.Fill ? 0xFB : 0xF8;
    const TQKRReg d = V(2);
    Move(d, Bytes(StepBytes(), dest, 0));
    TQKRReg key{};
    if (F.Keyed) key = KeyWords();
    if (!F.Fill) SplitBytes();
    TQKROperand w1, w2;
    Weights(w1, w2);
    TQKRReg out{};
    for (const int k : FOrder) {
      const TResult result = BlendChannel(k, d, w1, w2);
      Encode(k, result, out);
    }
    if (F.Keyed) {
      // the keyed texels' pixels as they were
      Op(TQKREmitter::TInst::Pand, d, d, key);
      Op(TQKREmitter::TInst::Pandn, key, key, out);
      Op(TQKREmitter::TInst::Por, key, key, d);
      out = key;
    }
    Move(Bytes(StepBytes(), dest, 0), out);
  }

  // AVX2: with eight pixels or more left after the whole steps (texels at
  // from, the destination at RDI), the same on them in the registers'
  // lower halves.
  void HalfStep(TQKRReg from) {
    const TQKRLabel skip = E.NewLabel();
    E.Cmp(Ecx, 8);
    E.Jl(skip);
    FHalf = true;
    if (!F.Fill) LoadTexels(QwordPtr(from));
    Step(QwordPtr(Rdi));
    FHalf = false;
    E.Add(Rdi, 16);
    E.Sub(Ecx, 8);
    E.Bind(skip);
  }

private:
  // How the product of a destination channel and its weight is made.
  enum class TProduct : std::uint8_t {
    Shifted,  // the field moved to its value, times the weight
    High,     // a field at the top: the masked field times the weight by 256, high word
    Low,      // a field below its value: the masked field times the weight moved up as far
  };
  struct TChannelPlan {
    TProduct Product = TProduct::Shifted;
    std::uint64_t Weight = 0;  // the constant it multiplies by (of a constant alpha)
    bool AddDest = false;      // the channel's weight is one more: its value added once more
  };
  // A channel's result: its value in the high byte of each word (the
  // weighted sum of a mix) or in the low byte.
  struct TResult {
    TQKRReg Reg;
    bool High;
  };

  // 16 bytes, repeated to fill a register.
  using TConstant = std::array<std::uint64_t, 2>;
  static constexpr std::size_t kConstantRegs = 8;

  // Whole AVX2 registers (not a half step).
  bool Whole256() const { return F.Avx && !FHalf; }
  TQKRReg V(int i) const { return Whole256() ? Ymm(std::uint8_t(i)) : Xmm(std::uint8_t(i)); }
  int StepBytes() const { return Whole256() ? 32 : 16; }
  int BlockBytes() const { return F.Avx ? 32 : 16; }
  TQKRMem ConstantData(std::size_t i) const {
    return LabelPtr(std::uint8_t(StepBytes()), FData, std::int32_t(i) * BlockBytes());
  }
  static TQKRMem Bytes(std::uint8_t size, const TQKRMem& mem, std::int32_t offset) {
    return SizedPtr(size, mem.Base, mem.Index, mem.Shift, mem.Disp + offset);
  }
  static std::uint64_t Words(std::uint32_t w) { return 0x0001000100010001ull * (w & 0xFFFF); }

  bool Mix() const { return IsMix(F.Op); }
  bool Weighted() const { return IsWeighted(F.Op); }
  bool ConstantAlpha() const { return F.Fill || !F.SourceAlpha; }
  // The constant weights: the source's, and the destination's of a mix.
  std::uint32_t Weight1() const { return F.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2 ? 255u - F.Alpha : F.Alpha; }
  std::uint32_t Weight2() const { return 255 - Weight1(); }
  // The channel (0 red, 1 green, 2 blue) at byte b of the texels' or the fill's layout; -1 for none.
  int ChannelAt(int b) const {
    return b == F.Layout.Red ? 0 : b == F.Layout.Green ? 1 : b == F.Layout.Blue ? 2 : -1;
  }
  int ByteOf(int k) const { return k == 0 ? F.Layout.Red : k == 1 ? F.Layout.Green : F.Layout.Blue; }
  // Blue alone, without the alpha beside it, weighs the destination one more (see TForm::Correction).
  static bool Corrected(int k) { return k == 2; }

  // A constant's register, or its data; pattern (8 bytes) repeated.
  TQKROperand Constant(std::uint64_t pattern) const { return Constant(TConstant{pattern, pattern}); }
  TQKROperand Constant(const TConstant& c) const {
    const std::size_t i = std::size_t(std::find(FConstants.begin(), FConstants.end(), c) - FConstants.begin());
    if (i == FConstants.size()) throw EQKREmitterError("A constant was not planned");
    return i < kConstantRegs ? TQKROperand(V(int(8 + i))) : TQKROperand(ConstantData(i));
  }
  // The constants are planned in the order of their use: registers for the
  // most used.
  void Need(std::uint64_t pattern) { Need(TConstant{pattern, pattern}); }
  void Need(const TConstant& c) {
    if (std::find(FConstants.begin(), FConstants.end(), c) == FConstants.end()) FConstants.push_back(c);
  }

  // The constants, the order of the channels and how each multiplies.
  void Plan() {
    if (F.Avx && !F.Fill) Need(ByteOrder());
    if (!F.Fill) Need(Words(0xFF));
    for (int k = 0; k < 3; ++k) Need(Words(F.Field16[k].Mask));
    if (F.Keyed) {
      Need(0x0000000100000001ull * F.KeyMask);
      Need(0x0000000100000001ull * F.Key);
    }
    if (F.Fill) {
      for (int k = 0; k < 3; ++k) Need(Words(FillTerm(k)));
    } else if (ConstantAlpha() && (Mix() || Weighted())) {
      Need(Words(Weight1()));
    }
    if (Mix())
      for (const int k : {1, 0, 2}) PlanProduct(k);
    // Texels: the bytes that a register keeps taken before the one that replaces it.
    for (const int b : {0, 2, 1, 3}) {
      const int k = ChannelAt(b);
      if (k >= 0) FOrder.push_back(k);
    }
  }

  void PlanProduct(int k) {
    TChannelPlan& plan = FPlans[k];
    if (!ConstantAlpha()) {
      plan.AddDest = Corrected(k);
      return;
    }
    const std::uint32_t weight = Weight2() + (Corrected(k) ? 1 : 0);
    const TQKR_Channel& field = F.Field16[k];
    if (field.RightShift == 8 && weight <= 255) plan = {TProduct::High, Words(weight << 8), false};
    else if (field.LeftShift > 0) plan = {TProduct::Low, Words(weight << field.LeftShift), false};
    else plan = {TProduct::Shifted, Words(weight), false};
    Need(plan.Weight);
  }

  // The fill's part of channel k: what the blend adds to the destination's.
  std::uint32_t FillTerm(int k) const {
    const std::uint32_t s = F.FillPixel >> 8 * ByteOf(k) & 0xFF;
    if (Mix()) return s * Weight1();
    if (Weighted()) return s * Weight1() >> 8;
    return s;
  }

  // Temporary registers (0 to 7) handed out and back while generating.
  TQKRReg Take() {
    const int i = std::countr_zero(unsigned(FFree));
    if (i >= 8) throw EQKREmitterError("No register left");
    FFree = std::uint8_t(FFree & ~(1u << i));
    return V(i);
  }
  void Give(TQKRReg reg) { FFree = std::uint8_t(FFree | 1u << reg.Id); }

  void Move(const TQKROperand& to, const TQKROperand& from) {
    if (F.Avx) E.Emit(TQKREmitter::TInst::Vmovdqu, to, from);
    else E.Movdqu(to, from);
  }
  // to := a (op) b; a is copied first where the form needs it in to.
  void Op(TQKREmitter::TInst inst, TQKRReg to, const TQKROperand& a, const TQKROperand& b) {
    const bool inTo = a.Type == TQKROperand::TType::Reg && a.Reg.Id == to.Id;
    if (F.Avx && a.Type == TQKROperand::TType::Reg) return E.Emit(Vex(inst), to, a, b);
    if (!inTo) {
      if (b.Type == TQKROperand::TType::Reg && b.Reg.Id == to.Id) throw EQKREmitterError("An operand is overwritten");
      if (a.Type == TQKROperand::TType::Reg) E.Movdqa(to, a);
      else Move(to, a);
    }
    if (F.Avx) E.Emit(Vex(inst), to, to, b);
    else E.Emit(inst, to, b);
  }
  // reg := from moved by bits (left when positive).
  void Shift(TQKRReg reg, TQKRReg from, int bits) {
    if (bits > 0) Op(TQKREmitter::TInst::Psllw, reg, from, bits);
    else if (bits < 0) Op(TQKREmitter::TInst::Psrlw, reg, from, -bits);
    else if (reg.Id != from.Id) Op(TQKREmitter::TInst::Por, reg, from, from);
  }

  // The words of the pixels whose texel is the key: all ones.
  TQKRReg KeyWords() {
    const TQKRReg key = Take(), other = Take();
    for (const auto& [to, texels] : {std::pair{key, V(0)}, std::pair{other, V(1)}}) {
      Op(TQKREmitter::TInst::Pand, to, texels, Constant(0x0000000100000001ull * F.KeyMask));
      Op(TQKREmitter::TInst::Pcmpeqd, to, to, Constant(0x0000000100000001ull * F.Key));
    }
    Op(TQKREmitter::TInst::Packssdw, key, key, other);
    Give(other);
    return key;
  }

  // The texels' bytes 0 and 2 as words into register 0 (FEven), bytes 1
  // and 3 into FOdd: AVX2 orders each half's bytes so, then takes the
  // halves' first and second quarters together; SSE2 shifts, masks and
  // packs.
  void SplitBytes() {
    FLeft[0] = FLeft[1] = 0;
    for (int b = 0; b < 4; ++b)
      if (ChannelAt(b) >= 0 || (b == F.Layout.Fourth && NeedsAlpha())) ++FLeft[b & 1];
    FEven = V(0);
    FOdd = Take();
    if (F.Avx) {
      using I = TQKREmitter::TInst;
      for (const TQKRReg texels : {V(0), V(1)}) E.Emit(I::Vpshufb, texels, texels, Constant(ByteOrder()));
      E.Emit(I::Vpunpckhqdq, FOdd, V(0), V(1));
      E.Emit(I::Vpunpcklqdq, V(0), V(0), V(1));
      Give(V(1));
      if (!NeedsAlpha()) FAlone = F.Layout.Fourth ^ 2;
      return;
    }
    const TQKRReg odd0 = FOdd, odd1 = Take();
    Op(TQKREmitter::TInst::Psrlw, odd0, V(0), 8);
    Op(TQKREmitter::TInst::Pand, V(0), V(0), Constant(Words(0xFF)));
    Op(TQKREmitter::TInst::Psrlw, odd1, V(1), 8);
    Op(TQKREmitter::TInst::Pand, V(1), V(1), Constant(Words(0xFF)));
    Op(TQKREmitter::TInst::Packuswb, V(0), V(0), V(1));
    Op(TQKREmitter::TInst::Packuswb, odd0, odd0, odd1);
    Give(V(1));
    Give(odd1);
  }
  bool NeedsAlpha() const { return !ConstantAlpha() && (Mix() || Weighted()); }

  // The texels' byte b as words: the low byte of its register masked into a
  // register of its own, the high byte shifted down (in place at its last
  // use); a byte alone in its register as it is.
  TQKRReg TexelByte(int b) {
    TQKRReg& words = b & 1 ? FOdd : FEven;
    const bool last = --FLeft[b & 1] == 0;
    TQKRReg reg = words;
    if (b == FAlone) {
      // nothing to do
    } else if (b < 2) {
      reg = Take();
      Op(TQKREmitter::TInst::Pand, reg, words, Constant(Words(0xFF)));
      if (last) Give(words);
    } else {
      if (!last) reg = Take();
      Op(TQKREmitter::TInst::Psrlw, reg, words, 8);
    }
    return reg;
  }

  // The weights of the source and the destination: constants, or made of each texel's alpha.
  // (A mix of a constant alpha has its destination weights in its plans.)
  void Weights(TQKROperand& w1, TQKROperand& w2) {
    if (ConstantAlpha()) {
      if (!F.Fill && (Mix() || Weighted())) w1 = Constant(Words(Weight1()));
      return;
    }
    if (!NeedsAlpha()) return;
    const TQKRReg alpha = TexelByte(F.Layout.Fourth);
    w1 = alpha;
    if (!Mix()) return;
    const TQKRReg complement = Take();
    Op(TQKREmitter::TInst::Psubw, complement, Constant(Words(0xFF)), alpha);
    if (F.Op == QKR_BLEND_INVSRCALPHA1_ADD_SRCALPHA2) w1 = complement, w2 = alpha;
    else w2 = complement;
  }

  // Channel k of the destination's pixels d as its 8-bit value in each word.
  TQKRReg DestValue(int k, TQKRReg d) {
    const TQKR_Channel& field = F.Field16[k];
    const TQKRReg reg = Take();
    Op(TQKREmitter::TInst::Pand, reg, d, Constant(Words(field.Mask)));
    Shift(reg, reg, int(field.LeftShift) - int(field.RightShift));
    return reg;
  }

  // Channel k of d times its weight of the mix; a source still to be added
  // to takes the destination's value once more where the plan says so.
  TQKRReg DestProduct(int k, TQKRReg d, const TQKROperand& w2, TQKRReg sum) {
    const TChannelPlan& plan = FPlans[k];
    if (plan.Product != TProduct::Shifted) {
      const TQKRReg reg = Take();
      Op(TQKREmitter::TInst::Pand, reg, d, Constant(Words(F.Field16[k].Mask)));
      Op(plan.Product == TProduct::High ? TQKREmitter::TInst::Pmulhuw : TQKREmitter::TInst::Pmullw, reg, reg,
         Constant(plan.Weight));
      return reg;
    }
    const TQKRReg reg = DestValue(k, d);
    if (plan.AddDest) Op(TQKREmitter::TInst::Paddw, sum, sum, reg);
    Op(TQKREmitter::TInst::Pmullw, reg, reg, ConstantAlpha() ? Constant(plan.Weight) : w2);
    return reg;
  }

  TResult BlendChannel(int k, TQKRReg d, const TQKROperand& w1, const TQKROperand& w2) {
    using I = TQKREmitter::TInst;
    if (F.Fill) return BlendFillChannel(k, d, w2);
    const TQKRReg s = TexelByte(ByteOf(k));
    if (Mix()) {
      Op(I::Pmullw, s, s, w1);
      const TQKRReg product = DestProduct(k, d, w2, s);
      Op(I::Paddw, s, s, product);
      Give(product);
      return {s, true};
    }
    if (Weighted()) {
      Op(I::Pmullw, s, s, w1);
      Op(I::Psrlw, s, s, 8);
    }
    const TQKRReg dest = DestValue(k, d);
    const bool reversed = F.Op == QKR_BLEND_ONE2_SUB_ONE1 || F.Op == QKR_BLEND_ONE2_SUB_SRCALPHA1;
    const TQKRReg to = reversed ? dest : s, from = reversed ? s : dest;
    const bool add = F.Op == QKR_BLEND_ONE1_ADD_ONE2 || F.Op == QKR_BLEND_ADD || F.Op == QKR_BLEND_SRCALPHA1_ADD_ONE2;
    Op(add ? I::Paddusb : I::Psubusb, to, to, from);
    Give(from);
    return {to, false};
  }

  TResult BlendFillChannel(int k, TQKRReg d, const TQKROperand& w2) {
    using I = TQKREmitter::TInst;
    const TQKROperand term = Constant(Words(FillTerm(k)));
    if (Mix()) {
      const TQKRReg product = DestProduct(k, d, w2, {});
      Op(I::Paddw, product, product, term);
      return {product, true};
    }
    const TQKRReg dest = DestValue(k, d);
    if (F.Op == QKR_BLEND_ONE1_SUB_ONE2) {
      const TQKRReg reg = Take();
      Op(I::Psubusb, reg, term, dest);
      Give(dest);
      return {reg, false};
    }
    const bool add = F.Op == QKR_BLEND_ONE1_ADD_ONE2 || F.Op == QKR_BLEND_ADD || F.Op == QKR_BLEND_SRCALPHA1_ADD_ONE2;
    Op(add ? I::Paddusb : I::Psubusb, dest, dest, term);
    return {dest, false};
  }

  // Channel k's result placed in its field and put into out (taken by the first).
  void Encode(int k, const TResult& result, TQKRReg& out) {
    const TQKR_Channel& field = F.Field16[k];
    const int moved = (result.High ? -8 : 0) + int(field.RightShift) - int(field.LeftShift);
    Shift(result.Reg, result.Reg, moved);
    // Above the field the bits are clear already; below it only a left move clears them.
    if (std::countr_zero(field.Mask) > std::max(moved, 0))
      Op(TQKREmitter::TInst::Pand, result.Reg, result.Reg, Constant(Words(field.Mask)));
    if (out.Kind == TQKRRegKind::None) {
      out = result.Reg;
    } else {
      Op(TQKREmitter::TInst::Por, out, out, result.Reg);
      Give(result.Reg);
    }
  }

  // AVX2's byte shuffle within each 16 bytes: the texels' even bytes, then
  // their odd ones. Where the fourth byte is not read the byte beside it
  // takes its words alone, the high byte zero, and needs no mask.
  TConstant ByteOrder() const {
    std::uint8_t order[16];
    for (int p = 0; p < 4; ++p)
      for (int b = 0; b < 4; ++b) order[8 * (b & 1) + 2 * p + b / 2] = std::uint8_t(4 * p + b);
    if (!NeedsAlpha()) {
      const int fourth = F.Layout.Fourth;
      for (int p = 0; p < 4; ++p) {
        order[8 * (fourth & 1) + 2 * p] = std::uint8_t(4 * p + (fourth ^ 2));
        order[8 * (fourth & 1) + 2 * p + 1] = 0x80;  // a zero
      }
    }
    TConstant c{};
    std::memcpy(c.data(), order, sizeof order);
    return c;
  }

  TQKREmitter& E;
  const TForm& F;
  std::vector<TConstant> FConstants;
  TQKRLabel FData;  // where the constants are
  TChannelPlan FPlans[3];
  std::vector<int> FOrder;  // the channels in the order they are blended
  std::uint8_t FFree = 0;
  bool FHalf = false;   // a half step's code
  TQKRReg FEven, FOdd;  // the texels' bytes 0 and 2, and 1 and 3, as words
  int FAlone = -1;      // the byte alone in its words, if one is
  int FLeft[2] = {};    // the bytes of each still to be taken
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

// With the texels at from (when given) and the constants loaded: the loop
// of whole steps (none when RDX is 0), then a half step where the form
// takes one.
void EmitIndexedLoop(TQKREmitter& e, const TForm& form, auto& code, TQKRReg from, TQKRLabel last,
                     TQKRLabel rest) {
  const TQKRLabel step = e.NewLabel(), half = e.NewLabel();
  if (form.HalfStep()) {
    e.Test(Rdx, Rdx);
    e.Je(half);
  }
  e.Bind(step);
  if (from.Kind != TQKRRegKind::None) code.LoadTexels(QwordPtr(from, Rdx, 2));
  else code.LoadFill();
  code.Step(IndexedDest(form));
  e.Add(Rdx, form.Pixels());
  e.Jne(step);
  e.Bind(half);
  if (form.HalfStep()) code.HalfStep(from);
  code.Leave();
  EmitLeftOver(e, last, rest);
  e.Ret();
  code.PlaceData();
}

// body(code) with the code of the root's form: the 16-bit destinations'
// own, or the 32-bit one.
template <class TBody>
void WithCode(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, bool gathered, TBody body) {
  TForm form;
  MakeForm(m, root, form, gathered);
  if (form.Packed16) {
    TPacked16Code code(e, form);
    body(form, code);
  } else {
    TPixelCode code(e, form);
    body(form, code);
  }
}

}  // namespace

void EmitPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRReg runRow, TQKRLabel rest) {
  WithCode(e, m, root, false, [&](const TForm& form, auto& code) {
    const TQKRTextureSlot& slot = m.TextureSlots[PairedTextureSlot(root)];
    const TQKRLabel last = e.NewLabel();
    e.Cmp(Ecx, 1 << form.LeastLog2());
    e.Jl(last);
    // U steps over every pixel the steps draw at once, ahead of the loop: a
    // step in memory each time round would chain the loop to its own store.
    e.Mov(Eax, DwordPtr(&slot.U));
    e.Shr(Eax, 16);
    e.Lea(R8, SizedPtr(0, runRow, Rax, 2));  // the texel of the first pixel
    e.Mov(Eax, Ecx);
    e.Shr(Eax, form.LeastLog2());
    e.Shl(Eax, 16 + form.LeastLog2());
    e.Add(DwordPtr(&slot.U), Eax);
    EmitIndexedSteps(e, form, R8);
    code.LoadConstants();
    EmitIndexedLoop(e, form, code, R8, last, rest);
  });
}

void EmitSteppedPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                            TQKRLabel rest, TQKRLabel exit) {
  WithCode(e, m, root, true, [&](const TForm& form, auto& code) {
    const TQKRTextureSlot& slot = m.TextureSlots[PairedTextureSlot(root)];
    const TQKRLabel step = e.NewLabel(), last = e.NewLabel();
    e.Cmp(Ecx, form.Pixels());
    e.Jl(last);
    code.LoadConstants();
    e.Bind(step);
    for (int i = 0; i < form.Pixels(); ++i) {
      EmitTexelFetch(e, slot, regs);
      e.Movd(code.GatheredReg(i), Eax);
      EmitTextureStep(e, slot, regs);
    }
    code.JoinGathered();
    code.Step(QwordPtr(Rdi));
    e.Add(Rdi, form.DestBytes() * form.Pixels());
    e.Sub(Ecx, form.Pixels());
    e.Cmp(Ecx, form.Pixels());
    e.Jge(step);
    EmitLeftOver(e, last, rest);
    e.Jmp(exit);
    code.PlaceData();
  });
}

void EmitPairedFill(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRLabel rest) {
  WithCode(e, m, root, false, [&](const TForm& form, auto& code) {
    const TQKRLabel last = e.NewLabel();
    e.Cmp(Ecx, 1 << form.LeastLog2());
    e.Jl(last);
    EmitIndexedSteps(e, form, {});
    code.LoadConstants();
    EmitIndexedLoop(e, form, code, {}, last, rest);
  });
}

int PairedStepPixels(const TQKRMachine& m, const TQKRNode& root) {
  TForm form;
  MakeForm(m, root, form);
  return form.Pixels();
}

void EmitPairedRows(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const std::function<void()>& rowStart,
                    const std::function<void(TQKRLabel)>& rowEnd, const std::function<void()>& end) {
  WithCode(e, m, root, false, [&](const TForm& form, auto& code) {
    const TQKRLabel row = e.NewLabel(), step = e.NewLabel();
    code.LoadConstants();
    e.Bind(row);
    rowStart();
    e.Bind(step);
    if (form.Fill) code.LoadFill();
    else code.LoadTexels(QwordPtr(R8, Rdx, 2));
    code.Step(IndexedDest(form));
    e.Add(Rdx, form.Pixels());
    e.Jne(step);
    rowEnd(row);
    code.Leave();
    end();
    code.PlaceData();
  });
}
