#pragma once
// Two pixels at a time for the commonest blended copy: a texture blended
// over a destination of its own format, 32-bit pixels of four whole-byte
// channels, the texels one after another along a row or anywhere (scaled
// and rotated copies fetch each at its own U and V). Both pixels travel
// in one MMX register as bytes, or as words in two, and are stored by one
// 64-bit write; the results are those of the one-pixel program, which draws
// a last odd pixel.

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"
#include "render/QKRTextureCode.h"

// The root is such a blend (of an operation the pair code has) and the
// program will use the MMX forms.
bool IsPairedBlend(const TQKRMachine& m, const TQKRNode& root);
// At the run's start, after the entry code: pairs of pixels while two are
// left, then a jump to rest for the last odd one, or the return. runRow:
// the texture's row register.
void EmitPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRReg runRow, TQKRLabel rest);

// The same blend with the texels anywhere: each of the two fetched at the
// texture's own U and V, which the run keeps in registers (regs) and steps
// after each. Pairs while two pixels are left, then rest for the last odd
// one or exit.
bool IsSteppedPairedBlend(const TQKRMachine& m, const TQKRNode& root);
void EmitSteppedPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                            TQKRLabel rest, TQKRLabel exit);
