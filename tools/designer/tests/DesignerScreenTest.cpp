// The designer in a real window: the form of every registered component
// opened, the display control selected and its Display property chosen in
// the inspector, shown by the SDL2 host on a virtual X server on the real
// clock. The screen must show exactly the picture the same window makes on
// the headless host. The window's picture is kept in /tmp/designer-shot.bmp
// for a person to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "demos/DemoRun.h"
#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/Clock.h"
#include "tools/designer/Designer.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

constexpr const char* kCaption = "Designer - Everything.txt";
constexpr const char* kDesignedCaption = "Every component";
constexpr const char* kShot = "/tmp/designer-shot.bmp";

// The designer on the form file (never saved here), the designed form moved
// out of its way, with the display control's Display in the inspector.
TDesignerForm* MakeDesigner() {
  auto* designer = New<TDesignerForm>(Application);
  designer->Open(std::string(QK_DESIGNER_FORMS) + "/Everything.txt", false);
  designer->Root()->SetLeft(620);
  designer->Select(designer->Root()->FindComponent("QKDraw"));
  designer->PropertyList->SetItemIndex(designer->PropertyRow("Display"));
  designer->PropertyList->ScrollIntoView(designer->PropertyList->ItemIndex());
  designer->PropertyListClick(designer->PropertyList);
  return designer;
}

class DesignerScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    HeadlessPicture = MakeHeadlessPicture();
    TXScreenTest::SetUpTestSuite();
  }

  // The designer's picture on the headless host, before the real one starts.
  static TScreenPicture MakeHeadlessPicture() {
    UseHost("headless");
    TUnitScope units({&DesignerUnit});
    RegisterPackage();
    TDesignerForm* designer = MakeDesigner();
    designer->Show();
    Application->ProcessMessages();
    HeadlessWidth = designer->Width();
    TScreenPicture picture = FormPicture(designer, true);
    Free(designer);
    Application->ProcessMessages();
    return picture;
  }

  static inline TScreenPicture HeadlessPicture;
  static inline std::int32_t HeadlessWidth = 0;
};

TEST_F(DesignerScreen, TheScreenShowsTheDesignerWithItsInspectorAsTheHeadlessHostMadeIt) {
  ASSERT_FALSE(HeadlessPicture.empty());
  TUnitScope units({&DesignerUnit});
  TOwned<TDesignerForm> designer(MakeDesigner());
  designer->Show();
  const std::int32_t width = designer->Width();
  const std::int32_t height = designer->Height();
  ASSERT_EQ(width, HeadlessWidth);
  TRect bounds;
  ASSERT_TRUE(PumpHostUntil([&] {
    bounds = XWindowBounds(FDisplay, kCaption);
    return bounds.Right - bounds.Left == width && bounds.Bottom - bounds.Top == height;
  })) << "the designer is not shown at its size";
  TRect designed;
  ASSERT_TRUE(PumpHostUntil([&] {
    designed = XWindowBounds(FDisplay, kDesignedCaption);
    return designed.Right > designed.Left;
  })) << "the designed form is not shown";
  FocusXWindow(FDisplay, kCaption);
  ASSERT_TRUE(PumpHostUntil([&] { return Application->Active() && designer->Active(); }))
      << "the designer got no focus";

  EXPECT_TRUE(ScreenShows(FDisplay, bounds, HeadlessPicture));

  TDemoRun run(TDemoOptions{});
  run.Watch(designer.get());
  run.WriteScreenshot(kShot);  // what the screen shows, as the test found
  designer.reset();
  PumpHostUntil([] { return true; });
}

}  // namespace
