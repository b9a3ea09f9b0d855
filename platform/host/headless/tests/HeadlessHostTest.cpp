#include "platform/host/headless/HeadlessHost.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace {

class Headless : public ::testing::Test {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock();
  }
  THeadlessHost& Host() { return HeadlessHost(); }
};

// Programs without a display run headless on real time; only a test switches the clock.
TEST_F(Headless, ChoosingItLeavesTheClockAlone) {
  for (bool isVirtual : {false, true}) {
    if (isVirtual) UseVirtualClock(5); else UseRealClock();
    UseHost("headless");
    EXPECT_EQ(ClockIsVirtual(), isVirtual);
    EXPECT_EQ(&HeadlessHost(), &::Host());
    EXPECT_EQ(::Host().Name(), "headless");
  }
}

// The screen switches to a full-screen window's mode and back; sizes that
// are not modes are refused.
TEST_F(Headless, FullScreenSwitchesTheScreenToTheMode) {
  EXPECT_EQ(Host().DisplayModes(), (std::vector<TSize>{{1024, 768}, {800, 600}, {640, 480}}));
  THostWindow window = Host().CreateWindow({});
  TSize mode{640, 480}, odd{641, 480};
  EXPECT_FALSE(Host().SetFullScreen(window, &odd));
  EXPECT_FALSE(Host().SetFullScreen(window + 1, &mode));  // no such window
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  EXPECT_EQ(Host().Window(window)->FullScreen, mode);
  EXPECT_EQ(Host().ScreenSize(), mode);
  EXPECT_TRUE(Host().SetFullScreen(window, nullptr));
  EXPECT_EQ(Host().Window(window)->FullScreen, std::nullopt);
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
  // A window that goes away takes the screen's mode with it.
  ASSERT_TRUE(Host().SetFullScreen(window, &mode));
  Host().DestroyWindow(window);
  EXPECT_EQ(Host().ScreenSize(), (TSize{1024, 768}));
}

TEST_F(Headless, WindowsAreRecordsWithTheirLastPicture) {
  THostWindowInfo info;
  info.Title = "one";
  info.Bounds = Bounds(1, 2, 3, 2);
  THostWindow a = Host().CreateWindow(info), b = Host().CreateWindow(info);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  info.Title = "renamed";
  Host().UpdateWindow(a, info);
  EXPECT_EQ(Host().Window(a)->Info.Title, "renamed");
  EXPECT_EQ(Host().Window(a)->Updates, 1);

  // Rows `pitch` bytes apart come back packed.
  const std::uint32_t pixels[] = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
  Host().Present(a, pixels, 3, 2, 16);
  EXPECT_EQ(Host().Window(a)->Pixels, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Host().Window(a)->Presents, 1);

  Host().ActivateWindow(b);
  EXPECT_EQ(Host().Activated(), b);
  Host().DestroyWindow(a);
  EXPECT_EQ(Host().Window(a), nullptr);
  EXPECT_EQ(Host().Windows(), (std::vector<THostWindow>{b}));
  Host().DestroyWindow(b);
}

// A picture presented to be kept is read where it is: what the window shows
// is what it held when presented, whether it changes after PictureChanging
// or is presented again.
TEST_F(Headless, AKeptPictureShowsWhatItHeldWhenPresented) {
  THostWindow window = Host().CreateWindow({});
  std::uint32_t pixels[] = {1, 2, 0xDEAD, 3, 4, 0xBEEF};
  Host().PresentKept(window, pixels, 2, 2, 12);
  EXPECT_EQ(Host().Window(window)->Pixels, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  pixels[0] = 7;  // a frame drawn and presented again at once
  Host().PresentKept(window, pixels, 2, 2, 12);
  Host().PictureChanging(window);
  pixels[1] = 8;
  EXPECT_EQ(Host().Window(window)->Pixels, (std::vector<std::uint32_t>{7, 2, 3, 4}));
  EXPECT_EQ(Host().Window(window)->Presents, 2);
  Host().PresentKept(window, pixels, 2, 2, 12);
  Host().DestroyWindow(window);  // nothing of it is read any more
  EXPECT_EQ(Host().Window(window), nullptr);
}

TEST_F(Headless, InjectedEventsComeOutInOrder) {
  THostEvent event;
  EXPECT_FALSE(Host().PollEvent(event));
  for (std::uint32_t key : {1u, 2u}) {
    THostEvent e;
    e.Kind = THostEvent::KeyDown;
    e.Key = key;
    Host().Inject(e);
  }
  ASSERT_TRUE(Host().PollEvent(event));
  EXPECT_EQ(event.Key, 1u);
  ASSERT_TRUE(Host().PollEvent(event));
  EXPECT_EQ(event.Key, 2u);
  EXPECT_FALSE(Host().PollEvent(event));
}

TEST_F(Headless, WaitingEndsWithAnotherThreadsEventOrWake) {
  for (bool wake : {false, true}) {
    SCOPED_TRACE(wake);
    int before = Host().Waits();
    std::thread other([&] {
      while (Host().Waits() == before) std::this_thread::yield();
      if (wake) {
        Host().Wake();
      } else {
        Host().Inject(THostEvent{});
      }
    });
    Host().WaitEvent(INFINITE);
    other.join();
    THostEvent event;
    EXPECT_EQ(Host().PollEvent(event), !wake);
  }
  // A wake that came first is not lost.
  Host().Wake();
  Host().WaitEvent(INFINITE);
}

TEST_F(Headless, ATimeLimitRunsOutOnTheProcessClock) {
  UseVirtualClock(500);
  Host().WaitEvent(250);
  EXPECT_EQ(ClockMilliseconds(), 750u);
  Host().Inject(THostEvent{});  // an event waiting: no time passes
  Host().WaitEvent(250);
  EXPECT_EQ(ClockMilliseconds(), 750u);
  THostEvent event;
  Host().PollEvent(event);
}

TEST_F(Headless, MessageBoxesAnswerFromTheQueueThenWithTheDefault) {
  Host().AnswerMessageBox(2);
  std::vector<std::string> buttons{"Yes", "No", "Cancel"};
  EXPECT_EQ(Host().MessageBox("title", "text", buttons, 1, 2), 2);
  EXPECT_EQ(Host().MessageBox("again", "more", buttons, 1, 2), 1);
  ASSERT_EQ(Host().MessageBoxes().size(), 2u);
  EXPECT_EQ(Host().MessageBoxes()[0].Title, "title");
  EXPECT_EQ(Host().MessageBoxes()[0].Text, "text");
  EXPECT_EQ(Host().MessageBoxes()[0].Buttons, buttons);
  EXPECT_EQ(Host().MessageBoxes()[1].DefaultButton, 1);
  EXPECT_EQ(Host().MessageBoxes()[1].CancelButton, 2);
}

}  // namespace
