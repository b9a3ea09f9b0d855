#pragma once
// The file dialogs: the framework's own modal forms on the real file system.
// Form files name these classes: DialogsUnit registers them.

#include "platform/rtl/Units.h"

extern const TUnit DialogsUnit;
