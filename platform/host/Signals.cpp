#include "platform/host/Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "platform/host/Host.h"

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT};
// What the pipe carries: a signal came, or the thread is to stop.
constexpr char kSignalled = 's';
constexpr char kStop = 'q';

std::atomic<bool> Signalled = false;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free flag");
int PipeRead = -1;
int PipeWrite = -1;
struct sigaction Previous[std::size(kSignals)];
bool Caught[std::size(kSignals)] = {};
std::thread Watcher;
bool Started = false;
bool EndHookSet = false;

// Only what a signal handler may do: a lock-free store and write(2), with
// errno as it was.
extern "C" void OnEndSignal(int) {
  const int saved = errno;
  Signalled.store(true);
  const char byte = kSignalled;
  [[maybe_unused]] ssize_t written = write(PipeWrite, &byte, 1);
  errno = saved;
}

// Catches the signals again (SA_RESETHAND gave each its default action when
// it came). A signal the program was started ignoring stays ignored, as the
// shell asked for a job in the background.
void Arm(bool first) {
  struct sigaction action{};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (first) {
      sigaction(kSignals[i], nullptr, &Previous[i]);
      Caught[i] = Previous[i].sa_handler != SIG_IGN;
    }
    if (Caught[i]) sigaction(kSignals[i], &action, nullptr);
  }
}

// Wakes the host's wait for each signal, so that the message loop looks.
void Watch() {
  char byte = 0;
  for (;;) {
    ssize_t got = read(PipeRead, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || byte == kStop) return;
    Host().Wake();
  }
}

// The thread takes no signal: they reach the program's own threads, so a
// signal a thread sends the process is handled before kill returns.
std::thread StartWatcher() {
  sigset_t blocked, old;
  sigemptyset(&blocked);
  for (int sig : kSignals) sigaddset(&blocked, sig);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  std::thread watcher(Watch);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return watcher;
}

// A program may end with exit() while the handlers are in: the thread is
// stopped first, before the statics it uses (the host) are destroyed, and
// before a joinable thread's destructor would abort the program.
void StopAtExit() { ReleaseEndSignals(); }
}  // namespace

void CatchEndSignals() {
  if (Started) return;
  if (!EndHookSet && std::atexit(StopAtExit) != 0) return;  // no hook: the signals keep their default action
  EndHookSet = true;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;  // no pipe: the signals keep their default action
  PipeRead = ends[0];
  PipeWrite = ends[1];
  // A handler never blocks, however many signals come.
  fcntl(PipeWrite, F_SETFL, fcntl(PipeWrite, F_GETFL) | O_NONBLOCK);
  Signalled.store(false);
  Watcher = StartWatcher();
  Arm(true);
  Started = true;
}

void ReleaseEndSignals() {
  if (!Started) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (Caught[i]) sigaction(kSignals[i], &Previous[i], nullptr);
  }
  const char stop = kStop;
  while (write(PipeWrite, &stop, 1) < 0 && (errno == EAGAIN || errno == EINTR)) std::this_thread::yield();
  Watcher.join();
  close(PipeRead);
  close(PipeWrite);
  PipeRead = PipeWrite = -1;
  Started = false;
}

bool TakeEndSignal() noexcept {
  if (!Signalled.exchange(false)) return false;
  if (Started) Arm(false);
  return true;
}
