#pragma once
// A bilinear texture copied along a row several pixels at a time: the root
// is the sample of an unclipped, unkeyed 32-bit texture of whole-byte
// channels with fixed steps and no V step, stored into a 32-bit destination
// of whole-byte channels without dither. Four pixels a step in SSE2
// registers, eight in AVX2 ones where the processor has them, each with its
// own weights; the bytes are those of the one-pixel program, which draws the
// pixels left over.

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"
#include "render/QKRTextureCode.h"

// The root is such a sample and the program will use the SSE2 forms.
bool IsBilinearRow(const TQKRMachine& m, const TQKRNode& root);
// At the run's start, after the entry code: whole steps while enough pixels
// are left, then rest for the others or exit. regs: the slot's U and V,
// which the run keeps in registers; U moves on over the pixels drawn here.
void EmitBilinearRow(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                     TQKRLabel rest, TQKRLabel exit);
