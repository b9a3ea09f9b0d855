// EchoMonitor's window on a virtual X server through the SDL2 host: the
// screen shows exactly the picture the same form makes on the headless
// host, its bars enabled and its labels set by the running sound. SDL's
// dummy audio driver stands in for the machine's devices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demos/EchoMonitor/Main.h"
#include "design/VantrelPack.h"
#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/win32/Clock.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

constexpr const char* kCaption = "PlayPanel";

class EchoMonitorScreen : public TXScreenTest {
protected:
  static void SetUpTestSuite() {
    HeadlessPicture = MakeHeadlessPicture();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    TXScreenTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    TXScreenTest::TearDownTestSuite();
    unsetenv("SDL_AUDIODRIVER");
  }

  static TScreenPicture MakeHeadlessPicture() {
    UseHost("headless");
    UseVirtualClock(1000);
    TScreenPicture picture;
    {
      TUnitScope units({&VantrelUnit});
      TMainForm* form = nullptr;
      Application->CreateForm(ClassOf<TMainForm>(), form);
      form->Show();
      Application->ProcessMessages();
      picture = FormPicture(form, true);
      Free(form);
      Application->ProcessMessages();
    }
    UseRealClock();
    return picture;
  }

  static inline TScreenPicture HeadlessPicture;
};

TEST_F(EchoMonitorScreen, TheWindowShowsAsOnTheHeadlessHost) {
  TUnitScope units({&VantrelUnit});
  TMainForm* form = nullptr;
  Application->CreateForm(ClassOf<TMainForm>(), form);
  ASSERT_TRUE(form->AudioStream) << "the sound did not start on SDL's dummy driver";
  form->Show();
  ASSERT_TRUE(PumpHostUntil([] { return !IsRectEmpty(XWindowBounds(FDisplay, kCaption)); })) << "no window";
  const TRect bounds = XWindowBounds(FDisplay, kCaption);
  const std::int32_t width = bounds.Right - bounds.Left;
  ASSERT_EQ(HeadlessPicture.size(), std::size_t(width * (bounds.Bottom - bounds.Top)));
  EXPECT_TRUE(ScreenShows(FDisplay, bounds, HeadlessPicture));
  Free(form);
  PumpHostUntil([] { return true; });
}

}  // namespace
