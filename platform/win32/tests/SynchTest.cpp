/*
 * Checks events, single and multiple waits, and how time-outs act on the clock. The fixture puts
 * the process on a virtual clock starting at 1000, so waits that time out advance the tick count
 * by a known amount. One test runs two threads that hand signals back and forth, and the last one
 * switches to the real clock and measures a short wait.
 */
#include "platform/win32/Synch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/Clock.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

class Synch : public ::testing::Test {
protected:
  void SetUp() override { UseVirtualClock(1000); }
  void TearDown() override {
    // Events made through Event() are closed here, so a test must not close them itself.
    for (HANDLE h : FMade) CloseHandle(h);
  }
  HANDLE Event(bool manual, bool initial) {
    HANDLE h = CreateEventA(nullptr, manual, initial, nullptr);
    EXPECT_NE(h, nullptr);
    FMade.push_back(h);
    return h;
  }

private:
  std::vector<HANDLE> FMade;
};

TEST_F(Synch, ManualEventsStaySignalledAutoEventsLetOneWaitThrough) {
  // First and Second are the results of two waits in a row on the new event. With an auto-reset
  // event that starts signalled, the first wait uses up the signal and the second times out.
  struct {
    bool Manual, Initial;
    DWORD First, Second;
  } cases[] = {
      {true, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {false, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {true, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "manual " << c.Manual << ", initial " << c.Initial);
    HANDLE event = Event(c.Manual, c.Initial);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.First);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.Second);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  }
}

TEST_F(Synch, WaitForAnyGivesTheLowestSignalledIndexAndTakesOnlyThatOne) {
  HANDLE a = Event(false, false), b = Event(false, false), c = Event(false, false);
  HANDLE all[] = {a, b, c};
  SetEvent(c);
  SetEvent(b);
  // The result follows the position in the array, not the order of signalling: c was set first,
  // yet b at index 1 wins. The signal of c is left for the next wait.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  // A handle may stand twice in a wait for any.
  HANDLE twice[] = {a, a};
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST_F(Synch, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE manual = Event(true, true), a = Event(false, true), b = Event(false, false);
  HANDLE all[] = {manual, a, b};
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // still there: the failed wait took nothing
  SetEvent(a);
  SetEvent(b);
  // Success uses up both auto-reset events, while the manual one stays signalled, as the three
  // waits below show.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST_F(Synch, BadArgumentsFailWithTheirError) {
  HANDLE a = Event(true, true);
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& h : many) h = a;
  // The signalled event stands first, so the wait must refuse the closed handle even though index
  // 0 could have satisfied it.
  HANDLE withClosed[] = {a, closed};
  HANDLE garbage[] = {reinterpret_cast<HANDLE>(std::uintptr_t(0x1234567))};
  HANDLE twice[] = {a, a};
  struct {
    const char* What;
    DWORD Count;
    const HANDLE* Handles;
    BOOL All;
    DWORD Error;
  } cases[] = {
      {"no handles", 0, many, FALSE, ERROR_INVALID_PARAMETER},
      {"65 handles", MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
      {"nil array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {"a closed handle", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
      {"a made-up handle", 1, garbage, FALSE, ERROR_INVALID_HANDLE},
      {"one handle twice in a wait for all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(ERROR_SUCCESS);
    // The wait has no time limit, so bad arguments have to be refused before any blocking, or the
    // test would hang.
    EXPECT_EQ(WaitForMultipleObjects(c.Count, c.Handles, c.All, INFINITE), WAIT_FAILED) << c.What;
    EXPECT_EQ(GetLastError(), c.Error) << c.What;
  }
  // Exactly the maximum is accepted, and a wait for any may repeat one handle throughout.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0);

  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_FALSE(ResetEvent(nullptr));
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "shared"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(Synch, OnTheVirtualClockTimeOutsAndSleepsMoveTheClock) {
  HANDLE event = Event(false, false);
  // The time-out adds its whole length to the clock, 1000 + 250 = 1250, and the Sleep below adds
  // 40 more.
  EXPECT_EQ(WaitForSingleObject(event, 250), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 1250u);
  Sleep(40);
  EXPECT_EQ(GetTickCount(), 1290u);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 250), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount(), 1290u);  // satisfied at once: no time passed
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 1290u);

  // A polling loop ends after the time it waits for.
  int polls = 0;
  // Polls start at 0, 30, 60 and 90 ms after this point, which makes four. The clock then stands
  // 120 ms on, and the limit of 100 ends the loop. Unsigned subtraction keeps the difference right
  // even if the tick count wraps.
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 100 && WaitForSingleObject(event, 30) == WAIT_TIMEOUT) ++polls;
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(GetTickCount(), 1290u + 120);
}

TEST_F(Synch, AWaitWithoutTimeLimitEndsWhenAnotherThreadSignals) {
  HANDLE go = Event(false, false);
  HANDLE done = Event(false, false);
  std::atomic<int> passed{0};
  // The count is raised before done is signalled, so the main thread reads an up-to-date value
  // once its wait on done returns.
  auto waiter = [&] {
    if (WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0) ++passed;
    SetEvent(done);
  };
  std::thread first(waiter), second(waiter);
  // Each SetEvent of the auto-reset event lets exactly one waiter through.
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(passed, 1);
  // Sent only after the first waiter has reported. Two SetEvent calls in a row could merge into
  // one signal, and the second waiter would then never wake.
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
  // Both threads use local variables by reference and the fixture's handles, so they must end
  // before the test does.
  first.join();
  second.join();
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(WaitForSingleObject(go, 0), WAIT_TIMEOUT);
}

TEST(SynchRealClock, ATimeOutEndsTheWaitOnRealTime) {
  // This test stands outside the fixture, so it picks its own clock and closes its own handle.
  UseRealClock();
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::uint64_t before = ClockMilliseconds();
  EXPECT_EQ(WaitForSingleObject(event, 20), WAIT_TIMEOUT);
  // Only a lower bound is checked, because a busy machine may wake the thread late.
  EXPECT_GE(ClockMilliseconds() - before, 20u);
  CloseHandle(event);
}

}  // namespace
