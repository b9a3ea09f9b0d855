#pragma once
// The span program: what Compile generates from the simplified tree. The
// loop steps every interpolated value and the destination address from
// pixel to pixel around straight-line code for one pixel: the nodes' code
// (texture samples, destination reads, blends) into result values and the
// store of the root's value. Two whole trees take shorter programs: a flat
// colour fills the span, and a nearest texture of the destination's own
// format is copied texel by texel.

#include <memory>

#include "render/QKRExecMemory.h"
#include "render/QKRMachine.h"

// A program's code, where a run enters it, and whether it uses MMX.
struct TQKRSpanProgram {
  std::unique_ptr<TQKRExecMemory> Code;
  std::size_t Entry = 0, RowsEntry = 0;  // Run's and RunRows' frames
  bool UsesMMX = false;
};

// How many result values the program of the tree can use.
int SpanProgramResultCount(const TQKRNode& root);

// Generates the program of the machine's simplified tree into memory of its
// own; false, with nothing made, when the code cannot be made.
bool GenerateSpanProgram(TQKRMachine& m, TQKRSpanProgram& program);
