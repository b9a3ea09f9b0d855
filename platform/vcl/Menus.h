#pragma once
// Main menus, popup menus and their items.
// Form files name these classes: MenusUnit registers them.

#include "platform/rtl/Units.h"

extern const TUnit MenusUnit;
