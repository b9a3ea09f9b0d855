// PlayPanel's window on a virtual X server through the SDL2 host: the screen
// shows, pixel for pixel, the picture the headless host made of the same
// form, its menu bar included. The window's picture is kept in
// /tmp/playpanel-shot.bmp for a person to look at.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "demos/DemoRun.h"
#include "demos/PlayPanel/Main.h"
#include "design/VantrelPack.h"
#include "platform/host/Host.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

constexpr const char* kCaption = "PlayPanel";

TMainForm* ShowForm() {
  Application->SetTitle(kCaption);
  TMainForm* form = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), form);
  form->Show();
  Application->ProcessMessages();
  return form;
}

class PlayPanelScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    UseHost("headless");
    {
      TUnitScope units({&VantrelUnit});
      TMainForm* form = ShowForm();
      HeadlessPicture = FormPicture(form, true);
      Free(form);
      Application->ProcessMessages();
    }
    TXScreenTest::SetUpTestSuite();
  }
  static inline TScreenPicture HeadlessPicture;
};

TEST_F(PlayPanelScreen, TheScreenShowsTheWindowTheHeadlessHostMade) {
  TUnitScope units({&VantrelUnit});
  TMainForm* form = ShowForm();
  ASSERT_TRUE(PumpHostUntil([] { return !IsRectEmpty(XWindowBounds(FDisplay, kCaption)); })) << "no window";
  const TRect bounds = XWindowBounds(FDisplay, kCaption);
  const std::int32_t width = bounds.Right - bounds.Left, height = bounds.Bottom - bounds.Top;
  EXPECT_EQ(HeadlessPicture, FormPicture(form, true)) << "the form draws the same on both hosts";
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(width * height)) << "the window is not the form's size";
  EXPECT_TRUE(ScreenShows(FDisplay, bounds, HeadlessPicture));
  TDemoRun run(TDemoOptions{});
  run.Watch(form);
  run.WriteScreenshot("/tmp/playpanel-shot.bmp");  // what the screen shows, as the test found
  Free(form);
  PumpHostUntil([] { return true; });
}

}  // namespace
