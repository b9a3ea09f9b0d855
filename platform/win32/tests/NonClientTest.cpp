// Windows whose procedure keeps a non-client part: client rectangles,
// coordinates, painting of both parts, mouse messages over the frame, and
// the context menu's way up to the parent.
#include <gtest/gtest.h>

#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WinGDI.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowSurface.h"

namespace {

TEST(SystemMetrics, ClassicSizesAt96Dpi) {
  struct {
    int Index, Expected;
  } cases[] = {{SM_CYMENU, 19}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16}, {SM_CXEDGE, 2},
               {SM_CYEDGE, 2},  {SM_CXBORDER, 1},   {SM_CYBORDER, 1}};
  for (const auto& c : cases) EXPECT_EQ(GetSystemMetrics(c.Index), c.Expected) << c.Index;
}

}  // namespace
