#include "platform/vcl/Dialogs.h"

namespace {
void Initialization() {}
}  // namespace

constinit const TUnit DialogsUnit{"Dialogs", Initialization, nullptr};
