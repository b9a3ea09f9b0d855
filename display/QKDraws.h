#pragma once
// The display unit: DirectDraw and its objects, surfaces, the display
// control, image lists and sprites. When it starts it registers the display
// control's and the image list's classes for form files; when it ends it
// frees the DirectDraw driver list.

#include "display/DirectDraw.h"
#include "display/DirectDrawSurface.h"
#include "display/PictureCollection.h"
#include "platform/rtl/Units.h"

extern const TUnit QKDrawsUnit;
