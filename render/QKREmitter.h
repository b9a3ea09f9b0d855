#pragma once
// The assembler the raster machine generates its span programs with: x86-64
// instructions on named registers (MMX, SSE2 and AVX2 included), labels for
// jumps and for data placed after the code, and memory operands at absolute
// addresses. The instruction encoding is AsmJit's, kept inside
// QKREmitter.cpp so that nothing else depends on it.
//
//   TQKREmitter e;
//   e.AddBase(machine, sizeof(*machine), R12);   // [r12 + offset] reaches it
//   TQKRLabel loop = e.NewLabel();
//   e.Bind(loop);
//   e.Movq(Mm0, QwordPtr(&slot.Color));
//   e.Paddw(Mm0, QwordPtr(&slot.Step));
//   e.Dec(Ecx);
//   e.Jg(loop);                                  // short form when near enough
//   e.Finish(memory);                            // relocated and copied in
//
// An absolute address must lie inside a region given to AddBase; the
// program loads each region's address into its register on entry, because
// x86-64 code cannot name an arbitrary 64-bit address inside an operand.
// Failures (an operand the processor has no form for, an address outside
// every region, code larger than the memory) raise EQKREmitterError.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"

QK_EXCEPTION(EQKREmitterError, Exception);

class TQKRExecMemory;

enum class TQKRRegKind : std::uint8_t { None, Gp8, Gp16, Gp32, Gp64, Mmx, Xmm, Ymm };

struct TQKRReg {
  TQKRRegKind Kind = TQKRRegKind::None;
  std::uint8_t Id = 0;
};

inline constexpr TQKRReg Al{TQKRRegKind::Gp8, 0}, Cl{TQKRRegKind::Gp8, 1}, Dl{TQKRRegKind::Gp8, 2},
    Bl{TQKRRegKind::Gp8, 3};
inline constexpr TQKRReg Ax{TQKRRegKind::Gp16, 0}, Cx{TQKRRegKind::Gp16, 1}, Dx{TQKRRegKind::Gp16, 2},
    Bx{TQKRRegKind::Gp16, 3};
inline constexpr TQKRReg Eax{TQKRRegKind::Gp32, 0}, Ecx{TQKRRegKind::Gp32, 1}, Edx{TQKRRegKind::Gp32, 2},
    Ebx{TQKRRegKind::Gp32, 3}, Ebp{TQKRRegKind::Gp32, 5}, Esi{TQKRRegKind::Gp32, 6}, Edi{TQKRRegKind::Gp32, 7};
inline constexpr TQKRReg Rax{TQKRRegKind::Gp64, 0}, Rcx{TQKRRegKind::Gp64, 1}, Rdx{TQKRRegKind::Gp64, 2},
    Rbx{TQKRRegKind::Gp64, 3}, Rsp{TQKRRegKind::Gp64, 4}, Rbp{TQKRRegKind::Gp64, 5}, Rsi{TQKRRegKind::Gp64, 6},
    Rdi{TQKRRegKind::Gp64, 7}, R8{TQKRRegKind::Gp64, 8}, R9{TQKRRegKind::Gp64, 9}, R10{TQKRRegKind::Gp64, 10},
    R11{TQKRRegKind::Gp64, 11}, R12{TQKRRegKind::Gp64, 12}, R13{TQKRRegKind::Gp64, 13}, R14{TQKRRegKind::Gp64, 14},
    R15{TQKRRegKind::Gp64, 15};
inline constexpr TQKRReg R8d{TQKRRegKind::Gp32, 8}, R9d{TQKRRegKind::Gp32, 9}, R10d{TQKRRegKind::Gp32, 10},
    R11d{TQKRRegKind::Gp32, 11}, R14d{TQKRRegKind::Gp32, 14}, R15d{TQKRRegKind::Gp32, 15};
inline constexpr TQKRReg Mm0{TQKRRegKind::Mmx, 0}, Mm1{TQKRRegKind::Mmx, 1}, Mm2{TQKRRegKind::Mmx, 2},
    Mm3{TQKRRegKind::Mmx, 3}, Mm4{TQKRRegKind::Mmx, 4}, Mm5{TQKRRegKind::Mmx, 5}, Mm6{TQKRRegKind::Mmx, 6},
    Mm7{TQKRRegKind::Mmx, 7};
// The SSE2 registers, 0 to 15.
inline constexpr TQKRReg Xmm(std::uint8_t id) { return {TQKRRegKind::Xmm, id}; }
// The AVX2 registers, 0 to 15 (their low halves are the SSE2 registers).
inline constexpr TQKRReg Ymm(std::uint8_t id) { return {TQKRRegKind::Ymm, id}; }
inline constexpr TQKRReg Xmm0{TQKRRegKind::Xmm, 0}, Xmm1{TQKRRegKind::Xmm, 1}, Xmm2{TQKRRegKind::Xmm, 2},
    Xmm3{TQKRRegKind::Xmm, 3}, Xmm4{TQKRRegKind::Xmm, 4}, Xmm5{TQKRRegKind::Xmm, 5}, Xmm6{TQKRRegKind::Xmm, 6},
    Xmm7{TQKRRegKind::Xmm, 7};

struct TQKRLabel {
  std::uint32_t Id = ~0u;
};

// A memory operand: [Base + Index << Shift + Disp], or an absolute address
// (Absolute set, Base unused) with an optional index, or Disp bytes past a
// label of the code (Label set; data the code holds). Size in bytes.
struct TQKRMem {
  std::uint8_t Size = 0;
  TQKRReg Base;
  TQKRReg Index;
  std::uint8_t Shift = 0;
  std::int32_t Disp = 0;
  const void* Absolute = nullptr;
  TQKRLabel Label;
};

inline constexpr TQKRMem SizedPtr(std::uint8_t size, TQKRReg base, std::int32_t disp = 0) {
  return {size, base, {}, 0, disp, nullptr, {}};
}
inline constexpr TQKRMem SizedPtr(std::uint8_t size, TQKRReg base, TQKRReg index, std::uint8_t shift,
                                  std::int32_t disp = 0) {
  return {size, base, index, shift, disp, nullptr, {}};
}
inline TQKRMem SizedPtr(std::uint8_t size, const void* address, TQKRReg index = {}, std::uint8_t shift = 0) {
  return {size, {}, index, shift, 0, address, {}};
}
inline constexpr TQKRMem LabelPtr(std::uint8_t size, TQKRLabel label, std::int32_t disp = 0) {
  return {size, {}, {}, 0, disp, nullptr, label};
}
template <class... A> TQKRMem BytePtr(A... a) { return SizedPtr(1, a...); }
template <class... A> TQKRMem WordPtr(A... a) { return SizedPtr(2, a...); }
template <class... A> TQKRMem DwordPtr(A... a) { return SizedPtr(4, a...); }
template <class... A> TQKRMem QwordPtr(A... a) { return SizedPtr(8, a...); }

// An address as the immediate of a 64-bit move.
inline std::int64_t AddressOf(const void* p) { return std::int64_t(reinterpret_cast<std::uintptr_t>(p)); }

// One operand of an instruction: a register, memory, an immediate or a label.
struct TQKROperand {
  enum class TType : std::uint8_t { None, Reg, Mem, Imm, Label };
  TType Type = TType::None;
  TQKRReg Reg;
  TQKRMem Mem;
  std::int64_t Imm = 0;
  TQKRLabel Label;

  TQKROperand() = default;
  TQKROperand(TQKRReg r) : Type(TType::Reg), Reg(r) {}
  TQKROperand(TQKRMem m) : Type(TType::Mem), Mem(m) {}
  TQKROperand(std::int64_t i) : Type(TType::Imm), Imm(i) {}
  TQKROperand(std::int32_t i) : Type(TType::Imm), Imm(i) {}
  TQKROperand(std::uint32_t i) : Type(TType::Imm), Imm(i) {}
  TQKROperand(TQKRLabel l) : Type(TType::Label), Label(l) {}
};

class TQKREmitter {
public:
  // The instructions the span programs use; each is one AsmJit instruction.
  enum class TInst : std::uint16_t {
    Mov, Movzx, Movsx, Movsxd, Lea, Cmovl, Cmovae, Add, Adc, Sub, And, Or, Xor, Cmp, Test, Shl, Shr, Sar, Imul, Neg, Not, Inc, Dec,
    Push, Pop, Ret, Call, Jmp, Jl, Je, Jle, Jg, Jne, Jge,
    Movd, Movq, Paddw, Paddd, Paddusb, Paddusw, Psubw, Psubusb, Psubusw, Pmulhw, Pmulhuw, Pmullw, Psllw, Psrlw, Psrld, Psrlq, Pand, Pandn, Por, Pxor,
    Punpcklbw, Punpckhbw, Punpcklwd, Punpckldq, Packuswb, Pshufw, Emms,
    Movdqu, Movdqa, Pshuflw, Pshufhw, Pcmpeqd, Punpcklqdq, Punpckhqdq, Pslld, Psrad, Packssdw, Pinsrw, Pshufd, Pmaddwd,
    // The AVX2 forms (three operands: the result, then the two sources; an
    // immediate after them where the instruction takes one).
    Vmovdqu, Vmovdqa, Vmovq, Vpbroadcastq, Vpmovzxwd, Vpermq, Vzeroupper, Vpaddw, Vpaddusb, Vpsubw, Vpsubusb,
    Vpmullw, Vpsllw, Vpsrlw, Vpslld, Vpsrld, Vpsrad, Vpand, Vpandn, Vpor, Vpxor, Vpcmpeqd, Vpunpcklbw, Vpunpckhbw,
    Vpunpcklwd, Vpackuswb, Vpackssdw, Vpshuflw, Vpshufhw, Vpmulhuw, Vinserti128, Vpshufb, Vpunpcklqdq,
    Vpunpckhqdq,
    // What the bilinear filter along a row adds, in both forms.
    Pextrw, Punpckhwd, Pcmpgtd, Vpaddd, Vpminsd, Vpmaddwd, Vpshufd, Vpunpckldq, Vpunpckhwd, Vpextrw, Vextracti128,
  };

  TQKREmitter();
  ~TQKREmitter();
  TQKREmitter(const TQKREmitter&) = delete;
  TQKREmitter& operator=(const TQKREmitter&) = delete;

  // Absolute addresses inside [start, start + size) are reached as
  // [reg + offset]; the code must load start into reg before using them.
  void AddBase(const void* start, std::size_t size, TQKRReg reg);

  TQKRLabel NewLabel();
  void Bind(TQKRLabel label);
  std::size_t LabelOffset(TQKRLabel label) const;  // from the start of the code; bound labels only
  std::size_t Offset() const;                      // the current write position
  bool UsedMMX() const { return FUsedMMX; }

  void Emit(TInst inst, const TQKROperand& a = {}, const TQKROperand& b = {}, const TQKROperand& c = {},
            const TQKROperand& d = {});

  void Mov(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Mov, a, b); }
  void Movzx(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movzx, a, b); }
  void Movsx(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movsx, a, b); }
  void Movsxd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movsxd, a, b); }
  void Lea(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Lea, a, b); }
  void Cmovl(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Cmovl, a, b); }
  void Cmovae(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Cmovae, a, b); }
  void Add(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Add, a, b); }
  void Adc(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Adc, a, b); }
  void Sub(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Sub, a, b); }
  void And(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::And, a, b); }
  void Or(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Or, a, b); }
  void Xor(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Xor, a, b); }
  void Cmp(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Cmp, a, b); }
  void Test(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Test, a, b); }
  void Shl(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Shl, a, b); }
  void Shr(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Shr, a, b); }
  void Sar(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Sar, a, b); }
  void Imul(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Imul, a, b); }
  void Imul(const TQKROperand& a, const TQKROperand& b, const TQKROperand& c) { Emit(TInst::Imul, a, b, c); }
  void Neg(const TQKROperand& a) { Emit(TInst::Neg, a); }
  void Not(const TQKROperand& a) { Emit(TInst::Not, a); }
  void Inc(const TQKROperand& a) { Emit(TInst::Inc, a); }
  void Dec(const TQKROperand& a) { Emit(TInst::Dec, a); }
  void Push(const TQKROperand& a) { Emit(TInst::Push, a); }
  void Pop(const TQKROperand& a) { Emit(TInst::Pop, a); }
  void Ret() { Emit(TInst::Ret); }
  void Call(TQKRLabel target) { Emit(TInst::Call, target); }
  // Jumps to bound labels take the 2-byte form when the distance from its
  // end lies in -127..127; forward jumps take the near form.
  void Jmp(TQKRLabel target) { Emit(TInst::Jmp, target); }
  void Jl(TQKRLabel target) { Emit(TInst::Jl, target); }
  void Je(TQKRLabel target) { Emit(TInst::Je, target); }
  void Jle(TQKRLabel target) { Emit(TInst::Jle, target); }
  void Jg(TQKRLabel target) { Emit(TInst::Jg, target); }
  void Jne(TQKRLabel target) { Emit(TInst::Jne, target); }
  void Jge(TQKRLabel target) { Emit(TInst::Jge, target); }

  void Movd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movd, a, b); }
  void Movq(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movq, a, b); }
  void Paddw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Paddw, a, b); }
  void Paddd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Paddd, a, b); }
  void Paddusb(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Paddusb, a, b); }
  void Paddusw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Paddusw, a, b); }
  void Psubw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psubw, a, b); }
  void Psubusb(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psubusb, a, b); }
  void Psubusw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psubusw, a, b); }
  void Pmulhw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pmulhw, a, b); }
  void Pmullw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pmullw, a, b); }
  void Psllw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psllw, a, b); }
  void Psrlw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psrlw, a, b); }
  void Psrld(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psrld, a, b); }
  void Psrlq(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psrlq, a, b); }
  void Pand(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pand, a, b); }
  void Pandn(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pandn, a, b); }
  void Por(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Por, a, b); }
  void Pxor(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pxor, a, b); }
  void Punpcklbw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpcklbw, a, b); }
  void Punpckhbw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpckhbw, a, b); }
  void Punpcklwd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpcklwd, a, b); }
  void Punpckldq(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpckldq, a, b); }
  void Packuswb(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Packuswb, a, b); }
  // Every x86-64 processor has the integer extensions to MMX that this
  // word shuffle belongs to.
  void Pshufw(const TQKROperand& a, const TQKROperand& b, std::int32_t order) { Emit(TInst::Pshufw, a, b, order); }
  // SSE2 on XMM registers (the packed instructions above take them too).
  void Pinsrw(const TQKROperand& a, const TQKROperand& b, std::int32_t word) { Emit(TInst::Pinsrw, a, b, word); }
  void Pshufd(const TQKROperand& a, const TQKROperand& b, std::int32_t order) { Emit(TInst::Pshufd, a, b, order); }
  void Pmaddwd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pmaddwd, a, b); }
  void Emms() { Emit(TInst::Emms); }
  // SSE2 forms: unaligned and register moves of 16 bytes, the word shuffles
  // of each half, and what the wide blends need beside the MMX names
  // (which take XMM registers as well).
  void Movdqu(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movdqu, a, b); }
  void Movdqa(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Movdqa, a, b); }
  void Pshuflw(const TQKROperand& a, const TQKROperand& b, std::int32_t order) { Emit(TInst::Pshuflw, a, b, order); }
  void Pshufhw(const TQKROperand& a, const TQKROperand& b, std::int32_t order) { Emit(TInst::Pshufhw, a, b, order); }
  void Pcmpeqd(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pcmpeqd, a, b); }
  void Punpcklqdq(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpcklqdq, a, b); }
  void Punpckhqdq(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Punpckhqdq, a, b); }
  void Pslld(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Pslld, a, b); }
  void Psrad(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Psrad, a, b); }
  void Packssdw(const TQKROperand& a, const TQKROperand& b) { Emit(TInst::Packssdw, a, b); }
  // The string moves and stores with the repeat prefix: RCX units of size
  // bytes (1, 2 or 4) from [RSI] (or of EAX) to [RDI], forwards, one unit
  // after another.
  void RepMovs(std::uint8_t size);
  void RepStos(std::uint8_t size);
  // Bytes of data at label, bound here after padding to a multiple of
  // alignment (a power of two) from the code's start; the code must not
  // run into them.
  void Data(TQKRLabel label, const void* bytes, std::size_t size, std::size_t alignment);

  // Resolves the jumps, relocates the code to memory's address and copies it
  // in; the memory is left read and execute. Code larger than the memory is
  // refused before anything is written.
  void Finish(TQKRExecMemory& memory);
  // The same into new memory of the code's own size; code larger than limit
  // is refused.
  std::unique_ptr<TQKRExecMemory> Finish(std::size_t limit);

private:
  struct TBase {
    const std::uint8_t* Start;
    std::size_t Size;
    TQKRReg Reg;
  };
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::vector<TBase> FBases;
  bool FUsedMMX = false;

  TQKRMem Resolve(const TQKRMem& mem) const;
  std::size_t ResolvedSize();
  bool IsBackwardJumpOfDistance128(TInst inst, const TQKROperand& target) const;
};
