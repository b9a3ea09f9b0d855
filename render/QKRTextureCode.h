#pragma once
// The span program's texture code: the texel fetch under a slot's address
// mode and its surface's bit depth, the colour-key test, and the nearest and
// bilinear samplers that decode texels into a colour value.
//
// Registers: EAX receives the texel; EDX, ESI and EBX are scratch, and the
// bilinear sampler keeps its columns, rows and weights in R8 to R11 (its
// SSE2 form also uses EBP and XMM0 to XMM7). The sub-byte fetch pushes and
// pops RCX around its variable shift.

#include <cstdint>

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"

// A nearest texture whose V does not change along a span (fixed steps
// without a V step) reads one row for the whole run: the entry code can
// make its address once, into a register the run keeps.
bool HasRunRow(const TQKRTextureSlot& slot);
// reg (64-bit) := the address of the slot's row at its V (at the V held in
// the 32-bit register v, when given; then only reg changes).
void EmitRunRow(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRReg reg, TQKRReg v = {});

// to (64-bit) := the address of the texture's row whose number
// (zero-extended to 64 bits) is in row; row is changed (and may be to).
void EmitRowAddress(TQKREmitter& e, const TQKR_Surface& texture, TQKRReg row, TQKRReg to);

// A 32-bit texture that is not tiled reads each row's two texels of the
// bilinear filter as one pair: U and V are held at ((size - 2) << 16) +
// 0xFFFF at most, so the last column (row) is read as the second of a pair
// whose weight, with the fraction 255, is the whole 255, as the repeated
// edge texel gives.
bool HasPairFetch(const TQKRTextureSlot& slot);
// to := the smaller (unsigned) of the coordinate and the limit; the
// coordinate is read from kept when the run keeps it in a register.
void EmitHeldCoordinate(TQKREmitter& e, const std::int32_t& coordinate, TQKRReg kept, std::uint32_t limit,
                        TQKRReg to);

// The registers a run keeps for one slot: the row address EmitRunRow
// filled, or the slot's U and V, stepped in registers in place of its
// fields; none for a slot read from memory.
struct TQKRSlotRegs {
  TQKRReg Row;
  TQKRReg U, V;
};

// U and V moved on by the slot's steps: constants added when the steps are
// fixed, else the steps read from the slot.
void EmitTextureStep(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRSlotRegs& regs = {});
// EAX := the raw texel of the slot's surface at its U and V, zero-extended.
void EmitTexelFetch(TQKREmitter& e, const TQKRTextureSlot& slot, const TQKRSlotRegs& regs = {});
// With the slot's colour key on: a jump to skip when the texel in EAX
// matches it. A 32-bit texture without alpha loses the texel's top byte.
void EmitColorKeyTest(TQKREmitter& e, const TQKRTextureSlot& slot, TQKRLabel skip);
// The slot's sample (nearest or bilinear by its filter) of the channels in
// mask into result, with the slot's defaults for channels its surface
// lacks; skip is the colour key's target. No code for an empty mask.
void EmitTextureSample(TQKREmitter& e, TQKRMachine& m, const TQKRTextureSlot& slot, const TQKRColor& result,
                       std::uint8_t mask, TQKRLabel skip, const TQKRSlotRegs& regs = {});
