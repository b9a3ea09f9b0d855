#include "platform/vcl/ExtDlgs.h"

namespace {
void Initialization() {}
}  // namespace

constinit const TUnit ExtDlgsUnit{"ExtDlgs", Initialization, nullptr};
