/*
 * Reports how code inside a loaded library sees TWidget, its Click method and the registry; C
 * linkage keeps the function's name plain for dlsym.
 */
#include "platform/rtl/tests/IdentityShared.h"

extern "C" void QKIdentityView(TWidget* widget, TIdentityView* view) {
  RegisterClass(TWidget::StaticClass());  // the program registered it already
  *view = {TWidget::StaticClass(), Method<&TWidget::Click>(widget), GetClass("TWidget")};
}
