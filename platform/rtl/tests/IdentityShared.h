#pragma once
// A class that a program and a library loaded at run time both use, defined
// wholly in this header as framework classes are.

#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"

class TWidget : public TObject {
  QK_CLASS(TWidget, TObject)
public:
  void Click(TObject*) { ++Clicks; }
  int Clicks = 0;

protected:
  ~TWidget() override = default;
};

// What the library hands back: its view of the class, of a method pointer
// and of the registry.
struct TIdentityView {
  TClass WidgetClass;
  TNotifyEvent Click;
  TClass Registered;
};
using TIdentityViewFn = void (*)(TWidget* widget, TIdentityView* view);
