#include "platform/vcl/Buttons.h"

namespace {
void Initialization() {}
}  // namespace

constinit const TUnit ButtonsUnit{"Buttons", Initialization, nullptr};
