// Threads and their calls to the main thread, with real threads: every wait
// here is for something another thread does, never for a time.

#include "platform/vcl/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Clock.h"
#include "platform/win32/Synch.h"

namespace {

// A call made of a function, for Synchronize.
struct TCall {
  // Run on the thread that takes the call, so what it captures by reference must stay alive until
  // Sync returns.
  std::function<void()> Fn;
  void Run() { Fn(); }
};

// A thread that runs the body it is given and tells when it is destroyed.
class TTestThread : public TThread {
  QK_CLASS(TTestThread, TThread)
public:
  using TBody = std::function<void(TTestThread& self)>;
  TTestThread(bool createSuspended, TBody body) : TThread(createSuspended), FBody(std::move(body)) {}

  // The TCall lives in this stack frame and Synchronize is handed only its address. That holds
  // because Synchronize comes back after the call has run, which is also how an exception of fn
  // can be rethrown here, in the calling thread.
  void Sync(std::function<void()> fn) {
    TCall call{std::move(fn)};
    Synchronize(Method<&TCall::Run>(&call));
  }
  using TThread::SetReturnValue;

  // Both are set by the test before the thread can end, and must outlive it, since the destructor
  // may run on the worker itself.
  std::atomic<bool>* Destroyed = nullptr;
  HANDLE DestroyedEvent = nullptr;

protected:
  // The flag is stored before the event is set, so whoever wakes on the event already reads the
  // flag as true. Swapping the two would let a waiter look too early.
  ~TTestThread() override {
    if (Destroyed) *Destroyed = true;
    if (DestroyedEvent) SetEvent(DestroyedEvent);
  }
  void Execute() override { FBody(*this); }

private:
  TBody FBody;
};

// Stands in for the application: WakeMainThread and OnTerminate land here.
struct TListener {
  // Guards Wakes: Wake runs while the main thread is blocked in a wait, so on another thread.
  std::mutex Lock;
  // Auto-reset: a successful wait takes the signal back. Two wakes before one wait leave a single
  // signal, so the number of wakes is read from Wakes and not from this event.
  HANDLE Woken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::vector<TObject*> Wakes;
  // Needs no lock as used here: OnTerminate runs on the main thread, which also reads this, after
  // WaitFor.
  std::vector<TObject*> Terminated;
  std::thread::id TerminatedOn;

  ~TListener() { CloseHandle(Woken); }
  void Wake(TObject* sender) {
    std::lock_guard lock(Lock);
    Wakes.push_back(sender);
    SetEvent(Woken);
  }
  void ThreadTerminated(TObject* sender) {
    Terminated.push_back(sender);
    TerminatedOn = std::this_thread::get_id();
  }
  std::size_t WakeCount() {
    std::lock_guard lock(Lock);
    return Wakes.size();
  }
};

class ThreadsTest : public ::testing::Test {
protected:
  void SetUp() override { SetMainThread(); }
  // WakeMainThread is global and may point into FListener, which is destroyed with this fixture.
  // Leaving it set would let the next test call into a dead object.
  void TearDown() override { WakeMainThread = nullptr; }

  // Tests that must set handlers first, or start threads in a fixed order, pass suspended as true
  // and call Resume themselves.
  static TOwned<TTestThread> Make(TTestThread::TBody body, bool suspended = false) {
    return NewOwned<TTestThread>(suspended, std::move(body));
  }

  const std::thread::id FMain = std::this_thread::get_id();
  TListener FListener;
};

// WaitFor has to run the queued calls while it waits. If it merely blocked, the worker would stay
// in its first Sync and neither thread would go on. The two vectors need no lock, since the
// lambdas that fill them run on the main thread.
TEST_F(ThreadsTest, SynchronizedCallsRunOnTheMainThreadWhileItWaits) {
  std::vector<int> order;
  std::vector<std::thread::id> ranOn;
  TOwned<TTestThread> thread = Make([&](TTestThread& self) {
    for (int i = 1; i <= 3; ++i) {
      self.Sync([&, i] {
        order.push_back(i);
        ranOn.push_back(std::this_thread::get_id());
      });
    }
    self.SetReturnValue(7);
  });
  EXPECT_EQ(thread->WaitFor(), 7u);
  EXPECT_EQ(thread->ReturnValue(), 7);
  EXPECT_TRUE(thread->Finished());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(3, FMain));
}

// The worker is never resumed; Sync is called from the main thread. A queued call would wait for
// the very thread that queued it, so it must run directly, and its exception passes straight to
// the caller.
TEST_F(ThreadsTest, OnTheMainThreadSynchronizeJustRuns) {
  TOwned<TTestThread> thread = Make([](TTestThread&) {}, true);
  bool ran = false;
  thread->Sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THROW(thread->Sync([] { throw EConvertError("direct"); }), EConvertError);
}

TEST_F(ThreadsTest, CallsOfSeveralThreadsRunInTheOrderQueued) {
  WakeMainThread = Method<&TListener::Wake>(&FListener);
  std::vector<int> order;
  std::vector<TOwned<TTestThread>> threads;
  for (int i = 0; i < 3; ++i) {
    // The index is captured by value in both lambdas: the loop variable is gone by the time the
    // thread is resumed.
    threads.push_back(Make([&order, i](TTestThread& self) { self.Sync([&order, i] { order.push_back(i); }); }, true));
  }
  // Each thread's call is queued before the next thread starts.
  for (auto& thread : threads) {
    thread->Resume();
    ASSERT_EQ(WaitForSingleObject(FListener.Woken, INFINITE), WAIT_OBJECT_0);
  }
  // Being woken runs nothing: the three calls stay queued until CheckSynchronize takes them all in
  // one go and returns true.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto& thread : threads) thread->WaitFor();
  // With the queue empty it returns false.
  EXPECT_FALSE(CheckSynchronize());
  // Read without the lock, as the three threads have ended by now.
  EXPECT_EQ(FListener.Wakes, (std::vector<TObject*>{threads[0].get(), threads[1].get(), threads[2].get()}));
}

TEST_F(ThreadsTest, AMainLoopWokenForEachCallRunsThem) {
  WakeMainThread = Method<&TListener::Wake>(&FListener);
  constexpr int kCalls = 5;
  int ran = 0;
  TOwned<TTestThread> thread = Make([&](TTestThread& self) {
    // Each Sync blocks until its call has run, so this thread has at most one call queued, and
    // five calls give five wakes.
    for (int i = 0; i < kCalls; ++i) self.Sync([&] { ++ran; });
  });
  // As the application's loop: sleep until woken, then run what is queued.
  while (ran < kCalls) {
    // The loop counts calls run, not wakes, so a signal left over from a call already taken costs
    // one empty pass.
    ASSERT_EQ(WaitForSingleObject(FListener.Woken, INFINITE), WAIT_OBJECT_0);
    CheckSynchronize();
  }
  thread->WaitFor();
  EXPECT_EQ(ran, kCalls);
  EXPECT_EQ(FListener.WakeCount(), std::size_t(kCalls));
}

TEST_F(ThreadsTest, CheckSynchronizeWaitsOnTheProcessClock) {
  // The virtual clock starts at 1000. Without a timeout the call does not move it; with 50 it ends
  // at 1050.
  UseVirtualClock(1000);
  EXPECT_FALSE(CheckSynchronize());
  EXPECT_EQ(ClockMilliseconds(), 1000u);
  EXPECT_FALSE(CheckSynchronize(50));  // nothing can come: the wait runs out at once
  EXPECT_EQ(ClockMilliseconds(), 1050u);
  // The rest waits for a real thread, so the real clock comes back first.
  UseRealClock();

  bool ran = false;
  TOwned<TTestThread> thread = Make([&](TTestThread& self) { self.Sync([&] { ran = true; }); });
  // Returns once a call has run, whether it was queued before the wait began or during it.
  EXPECT_TRUE(CheckSynchronize(INFINITE));
  EXPECT_TRUE(ran);
  thread->WaitFor();
}

TEST_F(ThreadsTest, AnExceptionOfASynchronizedCallIsRaisedInTheThread) {
  std::string caught;
  bool caughtOnWorker = false;
  TOwned<TTestThread> thread = Make([&](TTestThread& self) {
    try {
      // Thrown on the main thread, inside WaitFor, and carried back to the worker, where Sync
      // raises it.
      self.Sync([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& e) {
      caught = e.Message;
      caughtOnWorker = std::this_thread::get_id() != FMain;
    }
  });
  thread->WaitFor();
  EXPECT_EQ(caught, "bad value");
  EXPECT_TRUE(caughtOnWorker);
  // The body caught it, so nothing escaped Execute and nothing is kept.
  EXPECT_FALSE(thread->FatalException());
}

TEST_F(ThreadsTest, AnExceptionEscapingExecuteEndsTheThreadAndIsKept) {
  std::vector<std::string> events;
  TOwned<TTestThread> thread = Make(
      [&](TTestThread&) {
        events.push_back("execute");
        throw EReadError("broken");
      },
      true);
  // Set while the thread is still suspended, so it cannot end before the handler is in place.
  thread->SetOnTerminate(Method<&TListener::ThreadTerminated>(&FListener));
  thread->Resume();
  thread->WaitFor();
  EXPECT_TRUE(thread->Finished());
  // An ASSERT, because rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(thread->FatalException());
  try {
    std::rethrow_exception(thread->FatalException());
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "broken");
  }
  EXPECT_EQ(events, std::vector<std::string>{"execute"});
  EXPECT_EQ(FListener.Terminated, std::vector<TObject*>{thread.get()});  // OnTerminate still runs
}

TEST_F(ThreadsTest, OnTerminateRunsOnTheMainThreadAfterExecute) {
  bool executed = false;
  bool executedFirst = false;
  TOwned<TTestThread> thread = Make([&](TTestThread&) { executed = true; }, true);
  struct TCheck {
    bool* Executed;
    bool* ExecutedFirst;
    TListener* Listener;
    // Copies the flag at the moment of the event. Had OnTerminate come before Execute, the copy
    // would stay false even though the flag itself turns true later.
    void Done(TObject* sender) {
      *ExecutedFirst = *Executed;
      Listener->ThreadTerminated(sender);
    }
  } check{&executed, &executedFirst, &FListener};
  thread->SetOnTerminate(Method<&TCheck::Done>(&check));
  thread->Resume();
  thread->WaitFor();
  EXPECT_TRUE(executedFirst);
  EXPECT_EQ(FListener.Terminated, std::vector<TObject*>{thread.get()});
  // The worker ends, yet its handler runs here: WaitFor on the main thread has to run it.
  EXPECT_EQ(FListener.TerminatedOn, FMain);
}

TEST_F(ThreadsTest, AThreadFreedOnTerminateFreesItself) {
  std::atomic<bool> destroyed = false;
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // A plain pointer, not a TOwned, since the thread deletes itself. After Resume it may dangle at
  // any moment, so everything is set before, and the wait is on the test's own event and not on
  // the thread's handle.
  auto* thread = New<TTestThread>(true, [](TTestThread& self) { self.SetReturnValue(1); });
  thread->Destroyed = &destroyed;
  thread->DestroyedEvent = gone;
  thread->SetFreeOnTerminate(true);
  EXPECT_TRUE(thread->FreeOnTerminate());
  thread->Resume();
  ASSERT_EQ(WaitForSingleObject(gone, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(destroyed);
  CloseHandle(gone);
}

TEST_F(ThreadsTest, AThreadMadeSuspendedWaitsForResume) {
  std::atomic<bool> ran = false;
  TOwned<TTestThread> thread = Make([&](TTestThread&) { ran = true; }, true);
  // A timeout of zero only polls: the handle is not signalled while the thread has yet to run.
  EXPECT_EQ(WaitForSingleObject(thread->Handle(), 0), WAIT_TIMEOUT);
  EXPECT_FALSE(thread->Finished());
  EXPECT_FALSE(ran);
  thread->Resume();
  thread->Resume();  // a running thread goes on as it is
  thread->WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_EQ(WaitForSingleObject(thread->Handle(), 0), WAIT_OBJECT_0);
}

TEST_F(ThreadsTest, AThreadThatNeverStartedIsDropped) {
  std::atomic<bool> ran = false;
  std::atomic<bool> destroyed = false;
  auto* thread = New<TTestThread>(true, [&](TTestThread&) { ran = true; });
  thread->Destroyed = &destroyed;
  // Free must return without starting the body or waiting for it to run.
  Free(thread);
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(ran);
}

TEST_F(ThreadsTest, FreeingARunningThreadTerminatesItAndWaits) {
  std::atomic<bool> destroyed = false;
  bool executeReturned = false;
  int ticks = 0;
  auto* thread = New<TTestThread>(false, [&](TTestThread& self) {
    // Synchronises until terminated: Free's wait must keep running the calls.
    while (!self.Terminated()) self.Sync([&] { ++ticks; });
    executeReturned = true;
  });
  thread->Destroyed = &destroyed;
  // Returns after the first tick, which proves that the loop is running before Free is called.
  // Without it the thread might be freed before it had synchronised once.
  ASSERT_TRUE(CheckSynchronize(INFINITE));  // it runs
  // Terminated is the request to stop, which Free makes; it does not say that the thread has
  // ended.
  EXPECT_FALSE(thread->Terminated());
  Free(thread);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(executeReturned);
  // How many more ticks run during Free depends on timing, so just the first is certain.
  EXPECT_GE(ticks, 1);
}

TEST_F(ThreadsTest, TheHandleIsSignalledWhenTheThreadHasFinished) {
  // One gate holds each thread, so the test decides which ends first.
  HANDLE gates[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  TOwned<TTestThread> first = Make([&](TTestThread&) { WaitForSingleObject(gates[0], INFINITE); });
  TOwned<TTestThread> second = Make([&](TTestThread&) { WaitForSingleObject(gates[1], INFINITE); });
  const HANDLE handles[2] = {first->Handle(), second->Handle()};
  EXPECT_NE(first->ThreadID(), second->ThreadID());

  // FALSE waits for either handle, and zero just polls: both threads still stand at their gates.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(gates[1]);
  // The result carries the index of the signalled handle, 1 for second, although first comes
  // earlier in the array.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(second->Finished());
  EXPECT_FALSE(first->Finished());
  SetEvent(gates[0]);
  EXPECT_EQ(WaitForSingleObject(first->Handle(), INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);  // manual-reset: both stay signalled
  EXPECT_TRUE(first->Finished());
  for (HANDLE gate : gates) CloseHandle(gate);
}

TEST_F(ThreadsTest, AWorkerWaitsForAnotherThreadPlainly) {
  TOwned<TTestThread> inner = Make([](TTestThread& self) { self.SetReturnValue(42); }, true);
  DWORD innerResult = 0;
  bool checkRefused = false;
  TOwned<TTestThread> outer = Make([&](TTestThread&) {
    try {
      // Called off the main thread, this throws EThread.
      CheckSynchronize();
    } catch (const EThread&) {
      checkRefused = true;  // only the main thread runs synchronised calls
    }
    inner->Resume();
    // A worker has no queued calls to run, so this wait simply blocks until inner has ended. The
    // result is read on the main thread after outer has ended too.
    innerResult = inner->WaitFor();
  });
  outer->WaitFor();
  EXPECT_TRUE(checkRefused);
  EXPECT_EQ(innerResult, 42u);
}

}  // namespace
