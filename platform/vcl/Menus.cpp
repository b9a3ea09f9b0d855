#include "platform/vcl/Menus.h"

namespace {
void Initialization() {}
}  // namespace

constinit const TUnit MenusUnit{"Menus", Initialization, nullptr};
