#pragma once
// The worker thread under streamed playback and capture. It only waits: it
// wakes every WaitTime milliseconds and runs Work on the main thread through
// the framework's synchronised call, until its event is set. Once Execute
// has returned, its end notice (Ended) runs on the main thread.
//
// Who frees it is decided after the end notice, as for every framework
// thread: a thread that ends by itself frees itself, unless its owner began
// freeing it first (BeforeDestruction clears free-on-terminate before it
// waits, and the end notice is delivered during that wait). So the owner
// drops its reference in the end notice and frees the thread only while it
// still holds one; the two never both free it.
//
// The thread makes its auto-reset event and closes only that one.

#include <cstdint>

#include "platform/vcl/Threads.h"
#include "platform/win32/WinTypes.h"

class TSoundNotifyThread : public TThread {
  QK_CLASS(TSoundNotifyThread, TThread)
public:
  // min(bufferLength div 4, 50) milliseconds; 0 for a buffer below 4 ms.
  static std::int32_t WaitTimeFor(std::int32_t bufferLength) noexcept;

  HANDLE Event() const noexcept { return FEvent; }
  std::int32_t WaitTime() const noexcept { return FWaitTime; }
  // Set when made: the end notice stops what the thread serves. An owner
  // that ends the thread without stopping clears it first.
  bool StopOnEnd() const noexcept { return FStopOnEnd; }
  void SetStopOnEnd(bool value) noexcept { FStopOnEnd = value; }
  // True while Work, or the display of its exception, runs on the main
  // thread. The thread waits for that call, so it cannot be waited for (nor
  // freed) from inside it: an owner sets its event and lets it end by itself.
  bool InWork() const noexcept { return FInWork; }

  // Clears free-on-terminate, sets the event and waits for the thread (the
  // end notice runs meanwhile).
  void BeforeDestruction() override;

protected:
  // Frees itself when it ends by itself; starts once made.
  explicit TSoundNotifyThread(std::int32_t waitTime);
  ~TSoundNotifyThread() override;

  void Execute() override;
  // On the main thread at each wake-up. An exception from it is shown
  // through the application's exception display and ends the thread.
  virtual void Work() = 0;
  // The end notice, on the main thread once Execute has returned.
  virtual void Ended() = 0;

private:
  void RunWork();
  void EndNotice(TObject* sender);

  HANDLE FEvent;
  std::int32_t FWaitTime;
  bool FStopOnEnd = true;
  bool FInWork = false;
};
