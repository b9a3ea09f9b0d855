/*
 * Turns the instruction calls of a span program into x86-64 machine code through AsmJit. Emit
 * translates each operand into AsmJit's own type, first rewriting absolute addresses against the
 * regions recorded by AddBase, so a region must be added before an operand that lies in it. The
 * encoded bytes gather in the code holder inside TImpl, which labels, data blocks and the string
 * instructions share. Finish comes last: it settles offsets, relocates the code to its final
 * address and copies it into executable memory. Errors that AsmJit returns as codes become
 * EQKREmitterError here.
 */
#include "render/QKREmitter.h"

#include <asmjit/x86.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "render/QKRExecMemory.h"

// Debian's libasmjit.a is position-dependent code; of its objects only the
// one holding these three reporting functions cannot go into a shared
// library (it refers to stderr directly). Defining them here keeps the
// linker from taking that object, so the component package can hold the
// renderer.
ASMJIT_BEGIN_NAMESPACE
const char* DebugUtils::errorAsString(Error) noexcept { return "assembler error"; }
void DebugUtils::debugOutput(const char* text) noexcept { std::fputs(text, stderr); }
// Aborts rather than raising, since no exception can leave a noexcept function.
void DebugUtils::assertionFailed(const char* file, int line, const char* message) noexcept {
  std::fprintf(stderr, "Assembler assertion failed at %s:%d: %s\n", file, line, message);
  std::abort();
}
ASMJIT_END_NAMESPACE

namespace {

namespace Inst = asmjit::x86::Inst;

// AsmJit's instruction for each of ours, in TInst's order.
constexpr asmjit::InstId kInstIds[] = {
    Inst::kIdMov,       Inst::kIdMovzx,     Inst::kIdMovsx,    Inst::kIdMovsxd,  Inst::kIdLea,      Inst::kIdCmovl,
    Inst::kIdCmovae,    Inst::kIdAdd,       Inst::kIdAdc,      Inst::kIdSub,     Inst::kIdAnd,      Inst::kIdOr,
    Inst::kIdXor,       Inst::kIdCmp,       Inst::kIdTest,     Inst::kIdShl,     Inst::kIdShr,      Inst::kIdSar,
    Inst::kIdImul,      Inst::kIdNeg,       Inst::kIdNot,      Inst::kIdInc,     Inst::kIdDec,      Inst::kIdPush,
    Inst::kIdPop,       Inst::kIdRet,       Inst::kIdCall,     Inst::kIdJmp,     Inst::kIdJl,       Inst::kIdJz,
    Inst::kIdJle,       Inst::kIdJg,        Inst::kIdJnz,      Inst::kIdJge,     Inst::kIdMovd,     Inst::kIdMovq,
    Inst::kIdPaddw,     Inst::kIdPaddd,     Inst::kIdPaddusb,  Inst::kIdPaddusw, Inst::kIdPsubw,    Inst::kIdPsubusb,
    Inst::kIdPsubusw,   Inst::kIdPmulhw,    Inst::kIdPmulhuw,   Inst::kIdPmullw,   Inst::kIdPsllw,   Inst::kIdPsrlw,    Inst::kIdPsrld,
    Inst::kIdPsrlq,     Inst::kIdPand,      Inst::kIdPandn,    Inst::kIdPor,     Inst::kIdPxor,     Inst::kIdPunpcklbw,
    Inst::kIdPunpckhbw, Inst::kIdPunpcklwd, Inst::kIdPunpckldq, Inst::kIdPackuswb, Inst::kIdPshufw,  Inst::kIdEmms,
    Inst::kIdMovdqu,    Inst::kIdMovdqa,    Inst::kIdPshuflw,   Inst::kIdPshufhw,  Inst::kIdPcmpeqd,  Inst::kIdPunpcklqdq,
    Inst::kIdPunpckhqdq, Inst::kIdPslld,    Inst::kIdPsrad,     Inst::kIdPackssdw, Inst::kIdPinsrw,   Inst::kIdPshufd,
    Inst::kIdPmaddwd,
    Inst::kIdVmovdqu,   Inst::kIdVmovdqa,   Inst::kIdVmovq,     Inst::kIdVpbroadcastq, Inst::kIdVpmovzxwd,
    Inst::kIdVpermq,    Inst::kIdVzeroupper, Inst::kIdVpaddw,   Inst::kIdVpaddusb, Inst::kIdVpsubw,   Inst::kIdVpsubusb,
    Inst::kIdVpmullw,   Inst::kIdVpsllw,    Inst::kIdVpsrlw,    Inst::kIdVpslld,   Inst::kIdVpsrld,   Inst::kIdVpsrad,
    Inst::kIdVpand,     Inst::kIdVpandn,    Inst::kIdVpor,      Inst::kIdVpxor,    Inst::kIdVpcmpeqd, Inst::kIdVpunpcklbw,
    Inst::kIdVpunpckhbw, Inst::kIdVpunpcklwd, Inst::kIdVpackuswb, Inst::kIdVpackssdw, Inst::kIdVpshuflw, Inst::kIdVpshufhw,
    Inst::kIdVpmulhuw,  Inst::kIdVinserti128, Inst::kIdVpshufb,    Inst::kIdVpunpcklqdq, Inst::kIdVpunpckhqdq,
    Inst::kIdPextrw,    Inst::kIdPunpckhwd, Inst::kIdPcmpgtd,   Inst::kIdVpaddd,   Inst::kIdVpminsd,  Inst::kIdVpmaddwd,
    Inst::kIdVpshufd,   Inst::kIdVpunpckldq, Inst::kIdVpunpckhwd, Inst::kIdVpextrw, Inst::kIdVextracti128,
};
// Catches a missing or extra entry, as long as Vextracti128 stays the last name in TInst. It
// cannot see two entries swapped, so a new instruction must go to the same position in both lists.
static_assert(std::size(kInstIds) == std::size_t(TQKREmitter::TInst::Vextracti128) + 1);

// A default-constructed register has kind None and ends in the exception, so a forgotten operand
// register is not encoded as register 0.
asmjit::x86::Reg ToReg(TQKRReg r) {
  switch (r.Kind) {
  case TQKRRegKind::Gp8: return asmjit::x86::gpb_lo(r.Id);
  case TQKRRegKind::Gp16: return asmjit::x86::gpw(r.Id);
  case TQKRRegKind::Gp32: return asmjit::x86::gpd(r.Id);
  case TQKRRegKind::Gp64: return asmjit::x86::gpq(r.Id);
  case TQKRRegKind::Mmx: return asmjit::x86::mm(r.Id);
  case TQKRRegKind::Xmm: return asmjit::x86::xmm(r.Id);
  case TQKRRegKind::Ymm: return asmjit::x86::ymm(r.Id);
  case TQKRRegKind::None: break;
  }
  throw EQKREmitterError("No register given");
}

// A register used inside an address is always the 64-bit one.
asmjit::x86::Gp AddressReg(TQKRReg r) { return asmjit::x86::gpq(r.Id); }

// Expects an operand that has been through Resolve: Absolute is not looked at here, and an unset
// Base would be read by its Id of 0, which is RAX. The label form is tested first for the same
// reason, since it has no base register.
asmjit::x86::Mem ToMem(const TQKRMem& m) {
  if (m.Label.Id != ~0u) return asmjit::x86::ptr(asmjit::Label(m.Label.Id), m.Disp, m.Size);
  if (m.Index.Kind == TQKRRegKind::None)
    return asmjit::x86::ptr(AddressReg(m.Base), m.Disp, m.Size);
  return asmjit::x86::ptr(AddressReg(m.Base), AddressReg(m.Index), m.Shift, m.Disp, m.Size);
}

bool IsMMX(const TQKROperand& o) { return o.Type == TQKROperand::TType::Reg && o.Reg.Kind == TQKRRegKind::Mmx; }

}  // namespace

struct TQKREmitter::TImpl {
  // Declared before the assembler, so it is destroyed after it: the assembler detaches itself from
  // the holder in its destructor.
  asmjit::CodeHolder Code;
  asmjit::x86::Assembler Assembler;

  // The assembler starts unattached because the holder accepts an emitter only once it has been
  // initialised for the host processor.
  TImpl() : Assembler(nullptr) {
    if (Code.init(asmjit::Environment::host()) != asmjit::kErrorOk || Code.attach(&Assembler) != asmjit::kErrorOk)
      throw EQKREmitterError("The assembler cannot start");
  }
};

TQKREmitter::TQKREmitter() : FImpl(std::make_unique<TImpl>()) {}

// Defined here, where TImpl is complete, as the unique_ptr needs for deleting it.
TQKREmitter::~TQKREmitter() = default;

// Emits no code; it only records the region for Resolve, which takes the first region added that
// holds the whole operand.
void TQKREmitter::AddBase(const void* start, std::size_t size, TQKRReg reg) {
  FBases.push_back({static_cast<const std::uint8_t*>(start), size, reg});
}

TQKRLabel TQKREmitter::NewLabel() { return {FImpl->Assembler.newLabel().id()}; }

// A label can be bound once; a second Bind of the same label raises.
void TQKREmitter::Bind(TQKRLabel label) {
  if (FImpl->Assembler.bind(asmjit::Label(label.Id)) != asmjit::kErrorOk)
    throw EQKREmitterError("A label cannot be bound");
}

std::size_t TQKREmitter::LabelOffset(TQKRLabel label) const {
  if (!FImpl->Code.isLabelBound(label.Id))
    throw EQKREmitterError("A label is not bound");
  return std::size_t(FImpl->Code.labelOffset(label.Id));
}

std::size_t TQKREmitter::Offset() const { return FImpl->Assembler.offset(); }

// AsmJit takes the short form down to -128; ours stops at -127, so that
// distance takes the near form. Forward jumps always take the near form.
bool TQKREmitter::IsBackwardJumpOfDistance128(TInst inst, const TQKROperand& target) const {
  // The range test relies on the jumps standing together in TInst from Jmp to Jge; Call lies
  // outside it. A label not yet bound has no distance to measure.
  if (inst < TInst::Jmp || inst > TInst::Jge || target.Type != TQKROperand::TType::Label ||
      !FImpl->Code.isLabelBound(target.Label.Id))
    return false;
  // The distance counts from the end of a 2-byte jump. With the label at 0, a jump written at 126
  // gives 0 - 128 = -128 and is forced long; one at 125 gives -127 and stays short.
  return std::int64_t(LabelOffset(target.Label)) - std::int64_t(Offset() + 2) == -128;
}

TQKRMem TQKREmitter::Resolve(const TQKRMem& mem) const {
  if (!mem.Absolute)
    return mem;
  const auto* p = static_cast<const std::uint8_t*>(mem.Absolute);
  // The whole operand must fit, not just its first byte: in a 16-byte region an 8-byte operand
  // fits at offset 8 but not at 9. An index register is unknown at this point and is not checked,
  // so the program must keep it in range.
  for (const TBase& base : FBases)
    if (p >= base.Start && p + mem.Size <= base.Start + base.Size)
      return {mem.Size, base.Reg, mem.Index, mem.Shift, std::int32_t(p - base.Start), nullptr, {}};
  throw EQKREmitterError("An address lies outside the program's data");
}

void TQKREmitter::Emit(TInst inst, const TQKROperand& a, const TQKROperand& b, const TQKROperand& c,
                       const TQKROperand& d) {
  asmjit::Operand ops[4];
  const TQKROperand* given[4] = {&a, &b, &c, &d};
  std::size_t count = 0;
  for (const TQKROperand* o : given) {
    switch (o->Type) {
    case TQKROperand::TType::None: break;
    case TQKROperand::TType::Reg: ops[count++] = ToReg(o->Reg); break;
    case TQKROperand::TType::Mem: ops[count++] = ToMem(Resolve(o->Mem)); break;
    case TQKROperand::TType::Imm: ops[count++] = asmjit::Imm(o->Imm); break;
    case TQKROperand::TType::Label: ops[count++] = asmjit::Label(o->Label.Id); break;
    }
  }
  // The long form applies to the next instruction only, so this has to come directly before emit.
  if (IsBackwardJumpOfDistance128(inst, a))
    FImpl->Assembler.long_();
  const asmjit::Error err = FImpl->Assembler.emit(kInstIds[std::size_t(inst)], ops[0], ops[1], ops[2], ops[3]);
  if (err != asmjit::kErrorOk)
    throw EQKREmitterError("Instruction not encodable (assembler error %d)", {int(err)});
  // Looking at the first two operands is enough for the MMX forms used here, whose third operand,
  // as in Pshufw, is an immediate. Once set, the flag stays set.
  FUsedMMX = FUsedMMX || inst == TInst::Emms || IsMMX(a) || IsMMX(b);
}

namespace {

void Check(asmjit::Error err) {
  if (err != asmjit::kErrorOk)
    throw EQKREmitterError("Instruction not encodable (assembler error %d)", {int(err)});
}

}  // namespace

void TQKREmitter::RepMovs(std::uint8_t size) {
  asmjit::x86::Assembler& a = FImpl->Assembler;
  a.rep();
  // A unit size other than 1, 2 or 4 becomes an error code, which Check raises.
  Check(size == 1 ? a.movsb() : size == 2 ? a.movsw() : size == 4 ? a.movsd() : asmjit::kErrorInvalidArgument);
}

void TQKREmitter::RepStos(std::uint8_t size) {
  asmjit::x86::Assembler& a = FImpl->Assembler;
  a.rep();
  Check(size == 1 ? a.stosb() : size == 2 ? a.stosw() : size == 4 ? a.stosd() : asmjit::kErrorInvalidArgument);
}

void TQKREmitter::Data(TQKRLabel label, const void* bytes, std::size_t size, std::size_t alignment) {
  asmjit::x86::Assembler& a = FImpl->Assembler;
  // Padding comes before Bind so that the label names the first data byte: at offset 13 with
  // alignment 16, three bytes are added and the label lands on 16. The final address is aligned
  // only as far as the memory's base is.
  Check(a.align(asmjit::AlignMode::kData, std::uint32_t(alignment)));
  Bind(label);
  Check(a.embed(bytes, size));
}

std::size_t TQKREmitter::ResolvedSize() {
  asmjit::CodeHolder& code = FImpl->Code;
  if (code.flatten() != asmjit::kErrorOk || code.resolveUnresolvedLinks() != asmjit::kErrorOk)
    throw EQKREmitterError("The code's jumps cannot be resolved");
  return code.codeSize();
}

// The limit is tested before memory is allocated. If the inner Finish raises, the unique_ptr
// releases the new memory.
std::unique_ptr<TQKRExecMemory> TQKREmitter::Finish(std::size_t limit) {
  const std::size_t size = ResolvedSize();
  if (size > limit)
    throw EQKREmitterError("The code does not fit its memory");
  auto memory = std::make_unique<TQKRExecMemory>(size);
  Finish(*memory);
  return memory;
}

void TQKREmitter::Finish(TQKRExecMemory& memory) {
  asmjit::CodeHolder& code = FImpl->Code;
  const std::size_t size = ResolvedSize();
  if (!memory.Base() || size > memory.Capacity())
    throw EQKREmitterError("The code does not fit its memory");
  // Relocation comes before the comparison below, because the bytes are final only once the base
  // address is known.
  if (code.relocateToBase(reinterpret_cast<std::uintptr_t>(memory.Base())) != asmjit::kErrorOk)
    throw EQKREmitterError("The code cannot be relocated");
  // The same program again (the same drawing repeated) is left as it is:
  // changing the memory's protection is the dearest part of a compile.
  const asmjit::CodeBuffer& text = code.textSection()->buffer();
  // The text buffer is the whole program only when there is a single section. The size was checked
  // against the capacity above, so the comparison stays inside the memory.
  if (code.sectionCount() == 1 && text.size() == size && std::memcmp(memory.Base(), text.data(), size) == 0)
    return;
  std::uint8_t* at = memory.BeginWrite(size);
  const bool copied = at && code.copyFlattenedData(at, memory.Capacity()) == asmjit::kErrorOk;
  // EndWrite stands first so that it runs even when BeginWrite gave null or the copy failed; with
  // the tests swapped, a failed copy would skip it.
  if (!memory.EndWrite() || !copied)
    throw EQKREmitterError("The code cannot be written to its memory");
}
