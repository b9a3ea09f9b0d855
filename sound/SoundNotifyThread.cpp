/*
 * Waits on an event with a timeout, and at each timeout has the main thread run Work through
 * RunWork; a set event ends the loop.
 */
#include "sound/SoundNotifyThread.h"

#include <algorithm>

#include "platform/vcl/Forms.h"
#include "platform/win32/Synch.h"

std::int32_t TSoundNotifyThread::WaitTimeFor(std::int32_t bufferLength) noexcept {
  // A length of 100 gives 25; from 200 on the cap of 50 holds.
  return std::clamp(bufferLength / 4, 0, 50);
}

TSoundNotifyThread::TSoundNotifyThread(std::int32_t waitTime)
    : TThread(false), FEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)), FWaitTime(waitTime) {
  SetFreeOnTerminate(true);
  SetOnTerminate(Method<&TSoundNotifyThread::EndNotice>(this));
}

TSoundNotifyThread::~TSoundNotifyThread() { CloseHandle(FEvent); }

void TSoundNotifyThread::BeforeDestruction() {
  SetFreeOnTerminate(false);
  SetEvent(FEvent);
  inherited::BeforeDestruction();
}

void TSoundNotifyThread::Execute() {
  while (WaitForSingleObject(FEvent, DWORD(FWaitTime)) == WAIT_TIMEOUT) {
    Synchronize(Method<&TSoundNotifyThread::RunWork>(this));
  }
}

void TSoundNotifyThread::RunWork() {
  // Declared outside the try block, so the flag stays set while the exception is shown and is
  // cleared on every way out.
  struct TInWork {
    bool& Flag;
    explicit TInWork(bool& flag) : Flag(flag) { Flag = true; }
    ~TInWork() { Flag = false; }
  } inWork(FInWork);
  try {
    Work();
  } catch (...) {
    SetEvent(FEvent);
    if (Application) Application->HandleException(this);
  }
}

void TSoundNotifyThread::EndNotice(TObject*) { Ended(); }
