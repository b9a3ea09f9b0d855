#include "platform/rtl/tests/IdentityShared.h"

extern "C" TIdentityView QKIdentityView(TWidget* widget) {
  RegisterClass(TWidget::StaticClass());  // the program registered it already
  return {TWidget::StaticClass(), Method<&TWidget::Click>(widget), GetClass("TWidget")};
}
