#include "render/QKRender.h"

namespace {
void Initialization() {
  MMXSupported = qkrDetectMMX();
  qkrFillTables();
}

void Finalization() { FreeRenderMachine(); }
}  // namespace

constinit const TUnit QKRenderUnit{"QKRender", Initialization, Finalization};
