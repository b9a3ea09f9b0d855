#pragma once
// The spin edit: an edit of a whole number with up and down buttons.
// Form files name these classes: SpinUnit registers them.

#include "platform/rtl/Units.h"

extern const TUnit SpinUnit;
