#include "platform/vcl/Threads.h"

#include <condition_variable>
#include <deque>

#include "platform/win32/Synch.h"

constinit TNotifyEvent WakeMainThread;

namespace {

constexpr std::string_view SNotMainThread = "CheckSynchronize called from a thread that is not the main thread";

// A call handed to the main thread; it lives on the stack of the thread
// that waits for it.
struct TSyncRequest {
  TThreadMethod Method;
  std::exception_ptr Error;
  bool Done = false;
};

struct TSyncState {
  std::mutex Lock;
  std::condition_variable Done;
  std::deque<TSyncRequest*> Queue;
  // Signalled while calls are queued: the main thread's WaitFor waits on it.
  HANDLE Queued = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread::id MainThread;
};

TSyncState& State() {
  static TSyncState state;
  return state;
}

// The main thread is fixed by SetMainThread, or else by the first thread that asks.
std::thread::id MainThread(TSyncState& state) {
  if (state.MainThread == std::thread::id()) state.MainThread = std::this_thread::get_id();
  return state.MainThread;
}

constinit std::atomic<DWORD> NextThreadID = 1;

// Held while WakeMainThread is called or changed: the main thread may free
// the handler's object while a worker is still waking it.
std::mutex& WakeLock() {
  static std::mutex lock;
  return lock;
}

// Queues the request, wakes the main thread and waits until it has run it.
void RunOnMainThread(TObject* sender, TSyncRequest& request) {
  TSyncState& state = State();
  {
    std::lock_guard lock(state.Lock);
    state.Queue.push_back(&request);
    SetEvent(state.Queued);
  }
  std::exception_ptr wakeError;
  try {
    std::lock_guard wake(WakeLock());
    if (WakeMainThread) WakeMainThread(sender);
  } catch (...) {
    wakeError = std::current_exception();  // the request is queued: wait for it all the same
  }
  std::unique_lock lock(state.Lock);
  state.Done.wait(lock, [&] { return request.Done; });
  if (wakeError) std::rethrow_exception(wakeError);
}

// The next queued request; nil when none is left.
TSyncRequest* TakeRequest(TSyncState& state) {
  std::lock_guard lock(state.Lock);
  if (state.Queue.empty()) return nullptr;
  TSyncRequest* request = state.Queue.front();
  state.Queue.pop_front();
  if (state.Queue.empty()) ResetEvent(state.Queued);
  return request;
}

}  // namespace

void SetWakeMainThread(TNotifyEvent value) {
  std::lock_guard wake(WakeLock());
  WakeMainThread = value;
}

void SetMainThread() {
  TSyncState& state = State();
  std::lock_guard lock(state.Lock);
  state.MainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  TSyncState& state = State();
  std::lock_guard lock(state.Lock);
  return MainThread(state) == std::this_thread::get_id();
}

bool CheckSynchronize(DWORD timeout) {
  if (!IsMainThread()) throw EThread(SNotMainThread);
  TSyncState& state = State();
  std::size_t count;
  {
    std::lock_guard lock(state.Lock);
    count = state.Queue.size();
  }
  if (count == 0 && timeout != 0) {
    WaitForSingleObject(state.Queued, timeout);
    std::lock_guard lock(state.Lock);
    count = state.Queue.size();
  }
  // Only the calls queued by now: a thread that synchronises again at once
  // must not keep the main thread here.
  bool ran = false;
  for (; count > 0; --count) {
    TSyncRequest* request = TakeRequest(state);
    if (!request) break;  // a nested CheckSynchronize ran the rest
    try {
      request->Method();
    } catch (...) {
      request->Error = std::current_exception();
    }
    {
      std::lock_guard lock(state.Lock);
      request->Done = true;
    }
    state.Done.notify_all();
    ran = true;
  }
  return ran;
}

// TThread

TThread::TThread(bool createSuspended) : FThreadID(NextThreadID++), FCreateSuspended(createSuspended) {
  IsMainThread();  // a program that never said so makes its threads on the main thread
  FHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TThread::~TThread() { CloseHandle(FHandle); }

void TThread::AfterConstruction() {
  inherited::AfterConstruction();
  if (!FCreateSuspended) Start();
}

void TThread::BeforeDestruction() {
  if (FStarted && !FFinished) {
    Terminate();
    WaitFor();
  }
  if (FThread.joinable()) FThread.join();
  inherited::BeforeDestruction();
}

void TThread::Resume() {
  if (!FStarted) Start();
}

void TThread::Start() {
  FStarted = true;
  std::lock_guard lock(FStartLock);
  FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
  try {
    if (!FTerminated) Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
  const bool freeThread = FFreeOnTerminate;
  if (freeThread) {
    std::lock_guard lock(FStartLock);
    FThread.detach();  // nobody joins a thread that frees itself
  }
  FFinished = true;
  // From here on whoever waits may free this object, unless it frees itself.
  SetEvent(FHandle);
  if (freeThread) Free(this);
}

DWORD TThread::WaitFor() {
  if (!IsMainThread()) {
    WaitForSingleObject(FHandle, INFINITE);
    return DWORD(FReturnValue);
  }
  const HANDLE handles[2] = {FHandle, State().Queued};
  while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) CheckSynchronize();
  return DWORD(FReturnValue);
}

void TThread::DoTerminate() {
  if (FOnTerminate) Synchronize(Method<&TThread::CallOnTerminate>(this));
}

void TThread::CallOnTerminate() { FOnTerminate(this); }

void TThread::Synchronize(TThreadMethod method) {
  if (IsMainThread()) {
    method();
    return;
  }
  TSyncRequest request{method, nullptr, false};
  RunOnMainThread(this, request);
  if (request.Error) std::rethrow_exception(request.Error);
}
