#pragma once
// The speed button: a flat button that shows a glyph.
// Form files name these classes: ButtonsUnit registers them.

#include "platform/rtl/Units.h"

extern const TUnit ButtonsUnit;
