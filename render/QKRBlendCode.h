#pragma once
// The span program's blend code: one operation of two colour values in
// memory into a result value, in the MMX form when the processor has MMX
// and in the plain integer form otherwise. The two forms round alike but
// write different bytes: the MMX forms compute all four words, the plain
// forms only the integer bytes of the needed channels (except where an
// operation copies whole words).
//
// Registers: EAX and EDX are scratch, EBX holds the alpha weight and EBP the
// second weight of the alpha mixes, R8 and R9 gather their results, MM0 and
// MM1 the MMX forms.

#include <cstdint>

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"

// An operand: its colour value, and the channels whose value is known while
// generating (constant nodes, a texture's defaults), which the plain forms
// of the additions and subtractions build into the code.
struct TQKRBlendOperand {
  const TQKRColor* Color = nullptr;  // nil: the operation does not read it
  std::uint8_t ConstantMask = 0;
};

// result := op(first, second) for the channels in needs; no code for an
// empty needs or an operation above 14.
void EmitBlend(TQKREmitter& e, TQKR_Blend op, const TQKRColor& result, TQKRBlendOperand first,
               TQKRBlendOperand second, std::uint8_t needs);
