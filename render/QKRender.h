#pragma once
// The renderer unit. When it starts it detects MMX and fills the saturation
// tables the generated code reads; when it ends it frees the shared raster
// machine and its code memory.

#include "platform/rtl/Units.h"
#include "render/QKRMachine.h"

extern const TUnit QKRenderUnit;
