#pragma once
// Several pixels at a time for the commonest blends: a texture, or a
// constant colour, blended over a 32-bit destination whose red, green and
// blue are whole bytes, its fourth byte alpha or unused (stored as 0). The
// texture has the destination's red, green and blue; its own alpha, or a
// constant one from the slot's defaults, weighs the blend, and a colour key
// leaves its pixels as they were. The texels lie one after another along a
// row or anywhere (scaled and rotated copies fetch each at its own U and
// V). Four pixels travel in one SSE2 register when the processor has SSE2,
// two in an MMX register otherwise, as bytes or widened to words in two;
// the results are those of the one-pixel program, which draws the pixels
// left over. A 16-bit destination of red, green and blue fields (SSE2 and
// AVX2) takes eight or sixteen pixels a step, each channel of them all in
// the words of one register.

#include <functional>

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"
#include "render/QKRTextureCode.h"

// The root is such a blend (of an operation the pair code has) of a texture
// along a row, and the program will use the MMX forms.
bool IsPairedBlend(const TQKRMachine& m, const TQKRNode& root);
// At the run's start, after the entry code: pairs of pixels while two are
// left, then a jump to rest for the last odd one, or the return. runRow:
// the texture's row register.
void EmitPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRReg runRow, TQKRLabel rest);

// The same blend with the texels anywhere: each fetched at the texture's
// own U and V, which the run keeps in registers (regs) and steps after
// each, or from the run's row at its U. Whole steps while enough pixels
// are left, then rest for the others or exit.
bool IsSteppedPairedBlend(const TQKRMachine& m, const TQKRNode& root);
void EmitSteppedPairedBlend(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const TQKRSlotRegs& regs,
                            TQKRLabel rest, TQKRLabel exit);

// A constant colour blended over the destination, the same way; rest takes
// the pixels left over, or the program returns.
bool IsPairedFill(const TQKRMachine& m, const TQKRNode& root);
void EmitPairedFill(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, TQKRLabel rest);

// Whole rows of a paired blend or fill in one loop, for a rows run whose
// count is a whole number of steps (PairedStepPixels): the constants are
// loaded once, then every row runs rowStart (which sets RDI just past the
// row's last destination pixel, R8 just past its last texel for a blend,
// and RDX to minus the count), the row's steps (which change RAX, RDX and
// the vector registers) and rowEnd (which jumps back to the label it is
// given while rows are left); end, which must not fall through, closes the
// code.
int PairedStepPixels(const TQKRMachine& m, const TQKRNode& root);
void EmitPairedRows(TQKREmitter& e, const TQKRMachine& m, const TQKRNode& root, const std::function<void()>& rowStart,
                    const std::function<void(TQKRLabel)>& rowEnd, const std::function<void()>& end);

// The texture slot of such a root: its first operand's, or its own for a
// copy. Besides the blends, a copy of texels of the destination's own
// 32-bit format takes these forms when it is keyed or its texels are
// fetched one by one (a plain copy along a row moves its texels as a run).
std::int32_t PairedTextureSlot(const TQKRNode& root);
