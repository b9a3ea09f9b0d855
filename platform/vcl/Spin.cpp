#include "platform/vcl/Spin.h"

namespace {
void Initialization() {}
}  // namespace

constinit const TUnit SpinUnit{"Spin", Initialization, nullptr};
