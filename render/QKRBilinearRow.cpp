#include "render/QKRBilinearRow.h"

#include <cstdlib>

#include "render/QKRPixelCode.h"

namespace {

using TInst = TQKREmitter::TInst;

// U's lanes carry this bias: SSE2 compares doublewords as signed numbers,
// and the biased values compare as the unsigned coordinates do.
constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::int32_t kIdentityOrder = 0xE4;

// What the code is made from, decided while generating.
struct TRowForm {
  bool Avx = false;  // AVX2, eight pixels a step; else SSE2, four
  // Byte j of a destination pixel takes filtered texel byte (Order >> 2j) & 3
  // (PSHUFLW's form) where Keep has it, else Known's byte: the default's
  // filtered value of a channel the texture lacks, or 0 outside the channels.
  std::int32_t Order = kIdentityOrder;
  std::uint32_t Keep = 0, Known = 0;

  int Pixels() const { return Avx ? 8 : 4; }
};

bool FormOf(const TQKRMachine& m, const TQKRNode& root, TRowForm& form) {
  if (root.Kind != QKR_NODEKIND_TEXTURE || !MMXSupported || !SSE2Supported || m.CompiledDither)
    return false;
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  const TQKR_Surface &texture = *slot.Surface, &dest = *m.Dest;
  if (slot.Filter != QKR_TEXTUREFILTER_LINEAR || !HasPairFetch(slot) || !slot.FixedSteps || slot.StepV != 0 ||
      texture.ColorType != QKR_COLORTYPE_RGB || dest.ColorType != QKR_COLORTYPE_RGB || dest.BitCount != 32)
    return false;
  // A step's lanes reach less than 2^31 (see TestLanes), and a row's
  // distance with the columns' bias fits an address's displacement.
  if (std::abs(std::int64_t(slot.StepU)) * 7 >= std::int64_t(1) << 31 || std::abs(texture.Pitch) >= 1 << 30)
    return false;
  int order[4] = {0, 1, 2, 3};
  for (int k = 0; k < 4; ++k) {
    if (!Has(root.Needs, k))
      continue;
    const int to = WholeByte(ChannelOf(dest, k));
    if (to < 0)
      return false;
    const TQKR_Channel& from = ChannelOf(texture, k);
    if (from.Mask == 0) {
      form.Known |= ((std::uint32_t(slot.Defaults[k] >> 8) * 255 * 255) >> 16) << 8 * to;
      continue;
    }
    order[to] = WholeByte(from);
    if (order[to] < 0)
      return false;
    form.Keep |= 0xFFu << 8 * to;
  }
  form.Order = order[0] | order[1] << 2 | order[2] << 4 | order[3] << 6;
  form.Avx = AVX2Supported;
  return true;
}

// The registers: R(0) to R(4) work, R(5) holds U's lanes, R(6) their held
// values and then the weights; the constants, loaded before the loop, lie
// from R(7) on. The texel columns of a step go to general registers.
enum TReg { kUs = 5, kHeld = 6, kBias = 7, kTop = 8, kBottom = 9, kRound = 10, kStep = 11, kLimit = 12, kKeep = 13,
            kKnown = 14, kLowWords = 15 };
constexpr TQKRReg kColumns[8] = {Rax, Rbx, Rdx, Rbp, R8, R9, R10, R11};

class TRowCode {
public:
  TRowCode(TQKREmitter& e, const TRowForm& form, const TQKR_Surface& texture) : E(e), F(form), Texture(texture) {}

  void LoadConstants(const TQKRTextureSlot& slot) {
    Broadcast(R(kBias), 0x8080808080808080ull);
    Broadcast(R(kRound), Twice(255u << 15));
    Broadcast(R(kStep), Twice(std::uint32_t(slot.StepU) * std::uint32_t(F.Pixels())));
    Broadcast(R(kLimit), Twice(LimitOf() ^ kSignBit));
    Broadcast(R(kLowWords), Twice(0xFFFF));
    if (F.Keep != 0xFFFFFFFFu)
      Broadcast(R(kKeep), Twice(F.Keep));
    if (F.Known)
      Broadcast(R(kKnown), Twice(F.Known));
  }

  // RSI := the address of the held row less 0x8000 texels (the held U's
  // columns come biased by 0x8000); the vertical weights 255 - fy and fy in
  // every word of R(kTop) and R(kBottom).
  void LoadRow(const TQKRTextureSlot& slot, const TQKRSlotRegs& regs) {
    EmitHeldCoordinate(E, slot.V, regs.V, std::uint32_t(Texture.Height - 2) << 16 | 0xFFFF, Ebx);
    E.Mov(Edx, Ebx);
    E.Shr(Edx, 16);
    EmitRowAddress(E, Texture, Rdx, Rsi);
    E.Sub(Rsi, 0x8000 * 4);
    Spread(R(kBottom), Rbx, TUnit::Word);
    Op(TInst::Pcmpeqd, TInst::Vpcmpeqd, R(kTop), R(kTop));
    Op(TInst::Pxor, TInst::Vpxor, R(kTop), R(kBottom));
    Shift(TInst::Psrlw, TInst::Vpsrlw, R(kTop), 8);
    Shift(TInst::Psrlw, TInst::Vpsrlw, R(kBottom), 8);
  }

  // R(kUs) := U + i * StepU + kSignBit in lane i.
  void LoadLanes(const TQKRTextureSlot& slot, const TQKRSlotRegs& regs) {
    std::uint64_t lanes[4];
    for (std::uint32_t i = 0; i < 4; ++i) {
      const std::uint32_t low = 2 * i * std::uint32_t(slot.StepU) + kSignBit;
      lanes[i] = std::uint64_t(low + std::uint32_t(slot.StepU)) << 32 | low;
    }
    Vector(R(0), lanes);
    E.Mov(Eax, regs.U);
    Spread(R(kUs), Rax, TUnit::Dword);
    Op(TInst::Paddd, TInst::Vpaddd, R(kUs), R(0));
  }

  // One step at RDI: the pixels' columns and weights, the filter and the
  // store. A step whose coordinates all lie inside the held range takes its
  // columns from U in a general register; the others hold each lane first.
  void Step(const TQKRTextureSlot& slot, const TQKRSlotRegs& regs, bool held) {
    if (held)
      HoldLanes();
    else
      SpreadColumns(slot.StepU, regs.U);
    // weights 255 - fx and fx in the low and the high word of each lane
    Shuffle(TInst::Pshuflw, TInst::Vpshuflw, R(kHeld), held ? R(kHeld) : R(kUs), 0xA0);
    Op(TInst::Paddd, TInst::Vpaddd, R(kUs), R(kStep));
    Shuffle(TInst::Pshufhw, TInst::Vpshufhw, R(kHeld), R(kHeld), 0xA0);
    Op(TInst::Pxor, TInst::Vpxor, R(kHeld), R(kLowWords));
    Shift(TInst::Psrlw, TInst::Vpsrlw, R(kHeld), 8);
    // RSI lies 0x8000 texels early for the held columns' bias; columns
    // taken from U add them back
    const std::int32_t from = held ? 0 : 0x8000 * 4;
    for (int pair = 0; pair < 2; ++pair) {
      FilterPair(2 * pair, from, from + Texture.Pitch);
      if (pair == 0)
        Copy(R(4), R(0));
    }
    Op(TInst::Packuswb, TInst::Vpackuswb, R(4), R(0));
    if (F.Keep != 0xFFFFFFFFu)
      Op(TInst::Pand, TInst::Vpand, R(4), R(kKeep));
    if (F.Known)
      Op(TInst::Por, TInst::Vpor, R(4), R(kKnown));
    if (F.Avx)
      E.Emit(TInst::Vmovdqu, SizedPtr(32, Rdi), R(4));
    else
      E.Movdqu(SizedPtr(16, Rdi), R(4));
  }

  // A jump to held when the first or the last lane of the step lies past
  // the held range; between them, with the step's reach under 2^31, lie
  // the others (a lane that wrapped around lies past it as well).
  void TestLanes(const TQKRTextureSlot& slot, const TQKRSlotRegs& regs, TQKRLabel held) {
    const std::int32_t limit = std::int32_t(LimitOf() ^ kSignBit);
    for (const std::int64_t lane : {0, F.Pixels() - 1}) {
      E.Lea(Edx, SizedPtr(0, Low64(regs.U), std::int32_t(std::uint32_t(lane * slot.StepU) + kSignBit)));
      E.Cmp(Edx, limit);
      E.Jg(held);
    }
  }

  void Leave() {
    if (F.Avx)
      E.Emit(TInst::Vzeroupper);
  }

private:
  TQKRReg R(int i) const { return F.Avx ? Ymm(std::uint8_t(i)) : Xmm(std::uint8_t(i)); }
  static TQKRReg Low32(TQKRReg r) { return {TQKRRegKind::Gp32, r.Id}; }
  static TQKRReg Low64(TQKRReg r) { return {TQKRRegKind::Gp64, r.Id}; }
  static std::uint64_t Twice(std::uint32_t v) { return std::uint64_t(v) << 32 | v; }

  // a := a op b, in the form's encoding.
  void Op(TInst sse, TInst avx, TQKRReg a, const TQKROperand& b) {
    if (F.Avx)
      E.Emit(avx, a, a, b);
    else
      E.Emit(sse, a, b);
  }
  void Shift(TInst sse, TInst avx, TQKRReg a, std::int32_t bits) { Op(sse, avx, a, bits); }
  void Shuffle(TInst sse, TInst avx, TQKRReg a, TQKRReg b, std::int32_t order) {
    E.Emit(F.Avx ? avx : sse, a, b, order);
  }
  void Copy(TQKRReg a, TQKRReg b) {
    if (F.Avx)
      E.Emit(TInst::Vmovdqa, a, b);
    else
      E.Movdqa(a, b);
  }
  void MoveIn(TQKRReg xmm, const TQKROperand& from) {
    if (F.Avx)
      E.Emit(TInst::Vmovq, xmm, from);
    else
      E.Movq(xmm, from);
  }

  // reg := the low word, doubleword or quadword of the 64-bit register gp
  // in every one of its kind.
  enum class TUnit { Word, Dword, Qword };
  void Spread(TQKRReg reg, TQKRReg gp, TUnit unit) {
    const TQKRReg low = Xmm(reg.Id);
    MoveIn(low, gp);
    if (unit == TUnit::Word)
      Shuffle(TInst::Pshuflw, TInst::Vpshuflw, low, low, 0x00);
    if (unit == TUnit::Dword)
      Shuffle(TInst::Pshufd, TInst::Vpshufd, low, low, 0x00);
    if (F.Avx)
      E.Emit(TInst::Vpbroadcastq, reg, low);
    else if (unit != TUnit::Dword)
      E.Punpcklqdq(reg, reg);
  }
  void Broadcast(TQKRReg reg, std::uint64_t value) {
    E.Mov(Rsi, std::int64_t(value));
    Spread(reg, Rsi, TUnit::Qword);
  }
  // reg := the quadwords (two for SSE2, four for AVX2), through R(1) and
  // R(kHeld).
  void Vector(TQKRReg reg, const std::uint64_t (&quads)[4]) {
    for (int half = 0; half < F.Pixels() / 4; ++half) {
      const TQKRReg to = half ? Xmm(kHeld) : Xmm(reg.Id);
      E.Mov(Rsi, std::int64_t(quads[2 * half]));
      MoveIn(to, Rsi);
      E.Mov(Rsi, std::int64_t(quads[2 * half + 1]));
      MoveIn(Xmm(1), Rsi);
      if (F.Avx)
        E.Emit(TInst::Vpunpcklqdq, to, to, Xmm(1));
      else
        E.Punpcklqdq(to, Xmm(1));
    }
    if (F.Avx)
      E.Emit(TInst::Vinserti128, reg, reg, Xmm(kHeld), 1);
  }

  std::uint32_t LimitOf() const { return std::uint32_t(Texture.Width - 2) << 16 | 0xFFFF; }

  // R(kHeld) := the lanes held at the limit, and the pixels' columns (biased
  // by 0x8000 in their high words) into their general registers.
  void HoldLanes() {
    if (F.Avx) {
      E.Emit(TInst::Vpminsd, R(kHeld), R(kUs), R(kLimit));
    } else {
      E.Movdqa(R(0), R(kUs));
      E.Emit(TInst::Pcmpgtd, R(0), R(kLimit));  // lanes past the limit
      E.Movdqa(R(kHeld), R(kUs));
      E.Pxor(R(kHeld), R(kLimit));
      E.Pand(R(kHeld), R(0));
      E.Pxor(R(kHeld), R(kUs));
    }
    if (F.Avx)
      E.Emit(TInst::Vextracti128, Xmm(0), R(kHeld), 1);
    for (int i = 0; i < F.Pixels(); ++i)
      E.Emit(F.Avx ? TInst::Vpextrw : TInst::Pextrw, Low32(kColumns[i]), i < 4 ? Xmm(kHeld) : Xmm(0), 2 * (i % 4) + 1);
  }

  // The pixels' columns from U, in the general register u.
  void SpreadColumns(std::int32_t stepU, TQKRReg u) {
    for (int i = 0; i < F.Pixels(); ++i) {
      const TQKRReg column = Low32(kColumns[i]);
      E.Lea(column, SizedPtr(0, Low64(u), std::int32_t(std::uint32_t(stepU) * std::uint32_t(i))));
      E.Shr(column, 16);
    }
  }

  // to := the texel pairs of pixels p and p + 1 of the row at disp from RSI
  // (and of p + 4 and p + 5 in the upper half), as T0(p) T0(p + 1) T1(p)
  // T1(p + 1). R(1) and R(3) are scratch.
  void FetchPair(TQKRReg to, int p, std::int32_t disp) {
    const auto texels = [&](int i) { return QwordPtr(Rsi, kColumns[i], 2, disp); };
    for (int half = 0; half < F.Pixels() / 4; ++half) {
      const TQKRReg a = half ? Xmm(1) : Xmm(to.Id), b = Xmm(3);
      MoveIn(a, texels(p + 4 * half));
      MoveIn(b, texels(p + 4 * half + 1));
      if (F.Avx)
        E.Emit(TInst::Vpunpckldq, a, a, b);
      else
        E.Punpckldq(a, b);
    }
    if (F.Avx)
      E.Emit(TInst::Vinserti128, to, to, Xmm(1), 1);
  }

  // R(0) := the filtered words of pixels p and p + 1, each in the
  // destination's byte order. The vertical pass works on texels widened to
  // words with 0x80 above (t + 0x8000), whose sums with the weights
  // 255 - fy and fy, modulo 2^16, are l + 0x8000 * 255: the column sums l
  // read as signed words less 0x8000. PMADDWD of a left and right pair with
  // 255 - fx and fx then gives T - 0x8000 * 255 exactly, and T >> 16 is
  // that plus the rounding constant, shifted.
  void FilterPair(int p, std::int32_t top, std::int32_t bottom) {
    FetchPair(R(0), p, top);
    FetchPair(R(2), p, bottom);
    for (int row : {0, 2}) {
      Copy(R(row + 1), R(row));
      Op(TInst::Punpcklbw, TInst::Vpunpcklbw, R(row), R(kBias));      // left texels
      Op(TInst::Punpckhbw, TInst::Vpunpckhbw, R(row + 1), R(kBias));  // right texels
      const TQKRReg weight = R(row ? kBottom : kTop);
      Op(TInst::Pmullw, TInst::Vpmullw, R(row), weight);
      Op(TInst::Pmullw, TInst::Vpmullw, R(row + 1), weight);
    }
    Op(TInst::Paddw, TInst::Vpaddw, R(0), R(2));  // left sums of both pixels
    Op(TInst::Paddw, TInst::Vpaddw, R(1), R(3));  // right sums
    Copy(R(2), R(0));
    Op(TInst::Punpcklwd, TInst::Vpunpcklwd, R(0), R(1));  // pairs of pixel p
    Op(TInst::Punpckhwd, TInst::Vpunpckhwd, R(2), R(1));  // of pixel p + 1
    Shuffle(TInst::Pshufd, TInst::Vpshufd, R(1), R(kHeld), p * 0x55);
    Shuffle(TInst::Pshufd, TInst::Vpshufd, R(3), R(kHeld), (p + 1) * 0x55);
    Op(TInst::Pmaddwd, TInst::Vpmaddwd, R(0), R(1));
    Op(TInst::Pmaddwd, TInst::Vpmaddwd, R(2), R(3));
    for (int r : {0, 2}) {
      Op(TInst::Paddd, TInst::Vpaddd, R(r), R(kRound));
      Shift(TInst::Psrad, TInst::Vpsrad, R(r), 16);
    }
    Op(TInst::Packssdw, TInst::Vpackssdw, R(0), R(2));
    if (F.Order != kIdentityOrder) {
      Shuffle(TInst::Pshuflw, TInst::Vpshuflw, R(0), R(0), F.Order);
      Shuffle(TInst::Pshufhw, TInst::Vpshufhw, R(0), R(0), F.Order);
    }
  }

  TQKREmitter& E;
  const TRowForm& F;
  const TQKR_Surface& Texture;
};

}  // namespace

bool IsBilinearRow(const TQKRMachine& m, const TQKRNode& root) {
  TRowForm form;
  return FormOf(m, root, form);
}

void EmitBilinearRow(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                     TQKRLabel rest, TQKRLabel exit) {
  TRowForm form;
  FormOf(m, root, form);
  const TQKRTextureSlot& slot = m.TextureSlots[root.Slot];
  TRowCode code(e, form, *slot.Surface);
  const TQKRLabel step = e.NewLabel(), last = e.NewLabel();
  e.Cmp(Ecx, form.Pixels());
  e.Jl(last);
  code.LoadConstants(slot);
  code.LoadLanes(slot, regs);  // both through RSI, which then holds the row
  code.LoadRow(slot, regs);
  const TQKRLabel held = e.NewLabel(), next = e.NewLabel();
  e.Bind(step);
  code.TestLanes(slot, regs, held);
  code.Step(slot, regs, false);
  e.Bind(next);
  e.Add(Rdi, 4 * form.Pixels());
  e.Add(regs.U, std::int32_t(std::uint32_t(slot.StepU) * std::uint32_t(form.Pixels())));
  e.Sub(Ecx, form.Pixels());
  e.Cmp(Ecx, form.Pixels());
  e.Jge(step);
  code.Leave();
  e.Bind(last);
  e.Test(Ecx, Ecx);
  e.Jne(rest);
  e.Jmp(exit);
  e.Bind(held);
  code.Step(slot, regs, true);
  e.Jmp(next);
}
