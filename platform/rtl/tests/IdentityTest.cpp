#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/rtl/tests/IdentityShared.h"

namespace {

// A library loaded at run time sees the program's classes and methods as the
// program does: one class record, equal method pointers, one registry.
TEST(Identity, IsSharedWithALibraryLoadedAtRunTime) {
  RegisterClass(TWidget::StaticClass());
  TOwned<TWidget> widget = NewOwned<TWidget>();

  void* library = dlopen(QK_IDENTITY_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto view = reinterpret_cast<TIdentityViewFn>(dlsym(library, "QKIdentityView"));
  ASSERT_NE(view, nullptr);

  TIdentityView seen;
  view(widget.get(), &seen);
  EXPECT_EQ(seen.WidgetClass, TWidget::StaticClass());
  EXPECT_EQ(seen.Click, Method<&TWidget::Click>(widget.get()));
  EXPECT_EQ(seen.Registered, TWidget::StaticClass());
  seen.Click(nullptr);
  EXPECT_EQ(widget->Clicks, 1);

  dlclose(library);
  UnRegisterClass(TWidget::StaticClass());
}

}  // namespace
