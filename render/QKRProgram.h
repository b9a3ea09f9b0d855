#pragma once
// The span program: what Compile generates from the simplified tree. The
// loop steps every interpolated value and the destination address from
// pixel to pixel around straight-line code for one pixel: the nodes' code
// (texture samples, destination reads, blends) into result values and the
// store of the root's value. Two whole trees take shorter programs: a flat
// colour fills the span, and a nearest texture of the destination's own
// format is copied texel by texel.

#include "render/QKRMachine.h"

// Writes the program into the machine's code memory and sets EntryPoint and
// UsesMMX; false, with no program, when the code cannot be made.
bool GenerateSpanProgram(TQKRMachine& m);
