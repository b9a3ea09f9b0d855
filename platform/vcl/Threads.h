#pragma once
// Threads, and calls that threads hand to the main thread.
//
// A TThread runs Execute on a thread of its own. The main thread owns the
// windows and the framework's objects; a thread that must touch them hands a
// method to the main thread with Synchronize and waits until it has run
// there. The main thread runs such calls in CheckSynchronize, which its
// message loop calls whenever WakeMainThread tells it that one is queued.
//
//   class TLoader : public TThread {
//     QK_CLASS(TLoader, TThread)
//   public:
//     TLoader() : TThread(false) {}
//   protected:
//     void Execute() override {
//       while (!Terminated()) {
//         LoadNext();
//         Synchronize(Method<&TLoader::ShowProgress>(this));   // on the main thread
//       }
//     }
//   };
//
// The main thread is the thread that called SetMainThread (the application
// does when it is made); until some thread does, it is the first thread that
// makes a TThread or calls IsMainThread or CheckSynchronize.

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Methods.h"
#include "platform/rtl/Objects.h"
#include "platform/win32/WinTypes.h"

using TThreadMethod = TMethod<void()>;

QK_EXCEPTION(EThread, Exception);

class TThread : public TObject {
  QK_CLASS(TThread, TObject)
public:
  // A thread made suspended does nothing until Resume.
  explicit TThread(bool createSuspended);
  // Starts the thread unless it was made suspended.
  void AfterConstruction() override;
  // A running thread is terminated and waited for; one that never started
  // is dropped.
  void BeforeDestruction() override;

  // Starts a thread made suspended; nothing for one that runs already.
  void Resume();
  // Asks Execute to end: it looks at Terminated.
  void Terminate() noexcept { FTerminated = true; }
  // Waits until Execute has returned and OnTerminate has run, and gives the
  // return value. On the main thread it keeps running synchronised calls
  // meanwhile, so that a thread synchronising to its end cannot hang it. A
  // thread made suspended is waited for once it is resumed.
  DWORD WaitFor();

  bool Terminated() const noexcept { return FTerminated; }
  bool Finished() const noexcept { return FFinished; }
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate; }
  // The thread frees itself once it has finished.
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate = value; }
  // Runs on the main thread after Execute, with the thread as Sender.
  TNotifyEvent OnTerminate() const noexcept { return FOnTerminate; }
  void SetOnTerminate(TNotifyEvent value) noexcept { FOnTerminate = value; }
  // An event signalled when the thread has finished, for the waits of
  // Synch.h; it closes when the thread is freed.
  HANDLE Handle() const noexcept { return FHandle; }
  // A number naming the thread in this process, given when it is made.
  DWORD ThreadID() const noexcept { return FThreadID; }
  std::int32_t ReturnValue() const noexcept { return FReturnValue; }
  // The exception that ended Execute (or escaped OnTerminate); nil when none.
  std::exception_ptr FatalException() const noexcept { return FFatalException; }

protected:
  ~TThread() override;
  virtual void Execute() = 0;
  // Runs OnTerminate on the main thread.
  virtual void DoTerminate();
  // Runs the method on the main thread and waits until it has run there; an
  // exception it raises is raised again here. On the main thread the method
  // simply runs.
  void Synchronize(TThreadMethod method);
  void SetReturnValue(std::int32_t value) noexcept { FReturnValue = value; }

private:
  void Start();
  void Run();
  void CallOnTerminate();

  std::mutex FStartLock;  // FThread is set before the thread may detach itself
  std::thread FThread;
  HANDLE FHandle = nullptr;
  DWORD FThreadID;
  bool FCreateSuspended;
  bool FStarted = false;
  std::atomic<bool> FTerminated = false;
  std::atomic<bool> FFinished = false;
  std::atomic<bool> FFreeOnTerminate = false;
  std::int32_t FReturnValue = 0;
  std::exception_ptr FFatalException;
  TNotifyEvent FOnTerminate;
};

// Makes the calling thread the main thread.
void SetMainThread();
bool IsMainThread();

// Runs, on the main thread, the synchronised calls queued when it was
// called, in the order they were queued; true when it ran any. With a
// time-out it first waits up to that long for one to be queued (on the
// process's clock; INFINITE waits until one is). EThread on another thread.
bool CheckSynchronize(DWORD timeout = 0);

// Called on the synchronising thread, with the thread as Sender, each time a
// call is queued for the main thread, so that the application can wake its
// message loop. Assign it directly only while no thread synchronises;
// SetWakeMainThread may be called at any time: it waits until no thread is
// inside the old handler, so its object may go once it returns.
extern TNotifyEvent WakeMainThread;
void SetWakeMainThread(TNotifyEvent value);
