#pragma once
// The picture dialogs: file dialogs that show the chosen picture.
// Form files name these classes: ExtDlgsUnit registers them.

#include "platform/rtl/Units.h"

extern const TUnit ExtDlgsUnit;
