#pragma once
// The renderer unit. When it starts it detects MMX and fills the saturation
// tables the generated code reads; when it ends it frees the shared raster
// machine and its code memory. Including it gives a program the renderer's
// drawing routines: the blended 2D operations and the triangle drawer.

#include "platform/rtl/Units.h"
#include "render/QKRBlend2D.h"
#include "render/QKRMachine.h"
#include "render/QKRTriangles.h"

extern const TUnit QKRenderUnit;
