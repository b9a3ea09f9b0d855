#include "platform/win32/Synch.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/win32/Clock.h"
#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

struct TEvent {
  bool ManualReset = false;
  bool Signalled = false;
};

// One lock and one condition for all kernel objects: every change of state
// wakes every waiter, which looks again at what it waits for.
std::mutex Kernel;
std::condition_variable Changed;
std::unordered_map<std::uintptr_t, std::shared_ptr<TEvent>> Handles;
std::uintptr_t NextHandle = 4;  // handles are multiples of 4, never reused

std::shared_ptr<TEvent> Find(HANDLE handle) {
  auto it = Handles.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == Handles.end() ? nullptr : it->second;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL SetState(HANDLE handle, bool signalled) {
  bool raised;
  {
    std::lock_guard lock(Kernel);
    std::shared_ptr<TEvent> event = Find(handle);
    if (!event) return Fail(ERROR_INVALID_HANDLE);
    raised = signalled && !event->Signalled;
    event->Signalled = signalled;
  }
  // Only a change wakes the waiters: setting a signalled event again, as a
  // sender does for each message it queues, ends no wait.
  if (raised) Changed.notify_all();
  return TRUE;
}

// The index of the object that ends the wait, or -1 while none does.
int Ready(const std::shared_ptr<TEvent>* events, DWORD count, bool waitAll) {
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      if (!events[i]->Signalled) return -1;
    }
    return 0;
  }
  for (DWORD i = 0; i < count; ++i) {
    if (events[i]->Signalled) return int(i);
  }
  return -1;
}

// The wait took what ended it: auto-reset events go back to not signalled.
void Satisfy(const std::shared_ptr<TEvent>* events, DWORD count, bool waitAll, int index) {
  auto take = [](TEvent& event) {
    if (!event.ManualReset) event.Signalled = false;
  };
  if (!waitAll) {
    take(*events[index]);
    return;
  }
  for (DWORD i = 0; i < count; ++i) take(*events[i]);
}

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto event = std::make_shared<TEvent>();
  event->ManualReset = manualReset != FALSE;
  event->Signalled = initialState != FALSE;
  std::lock_guard lock(Kernel);
  std::uintptr_t handle = NextHandle;
  NextHandle += 4;
  Handles.emplace(handle, std::move(event));
  return reinterpret_cast<HANDLE>(handle);
}

BOOL SetEvent(HANDLE event) { return SetState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetState(event, false); }

BOOL CloseHandle(HANDLE object) {
  std::lock_guard lock(Kernel);
  if (Handles.erase(reinterpret_cast<std::uintptr_t>(object)) == 0) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const std::uint64_t start = ClockMilliseconds();
  const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::shared_ptr<TEvent> events[MAXIMUM_WAIT_OBJECTS];
  std::unique_lock lock(Kernel);
  for (DWORD i = 0; i < count; ++i) {
    events[i] = Find(objects[i]);
    if (!events[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    for (DWORD j = 0; waitAll && j < i; ++j) {
      if (events[j] == events[i]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }
  for (;;) {
    int index = Ready(events, count, waitAll);
    if (index >= 0) {
      Satisfy(events, count, waitAll, index);
      return WAIT_OBJECT_0 + DWORD(index);
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      Changed.wait(lock);
    } else if (ClockIsVirtual()) {
      qk_detail::AdvanceClockTo(start + milliseconds);
      return WAIT_TIMEOUT;
    } else if (Changed.wait_until(lock, realDeadline) == std::cv_status::timeout) {
      milliseconds = 0;  // one last look, then time out
    }
  }
}

void Sleep(DWORD milliseconds) {
  if (ClockIsVirtual()) {
    AdvanceClock(milliseconds);
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
