#include "render/QKRender.h"

#include "foundation/QKClass.h"

namespace {
void Initialization() {
  MMXSupported = qkrDetectMMX();
  SSE2Supported = qkrDetectSSE2();
  AVX2Supported = qkrDetectAVX2();
  qkrFillTables();
}

void Finalization() { FreeRenderMachine(); }

// The rotations and waves read the cosine table that QKClass fills.
constexpr const TUnit* kUses[] = {&QKClassUnit};
}  // namespace

constinit const TUnit QKRenderUnit{"QKRender", Initialization, Finalization, kUses};
