#include "platform/win32/Memory.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

std::mutex Lock;
int Probe[2] = {-1, -1};  // a pipe the kernel copies one byte into

// The kernel reports EFAULT, instead of a fault, when asked to copy from an
// unreadable address. The raw system call keeps sanitizers' checks of the
// buffer out of the way: this is a probe, not a read.
bool Readable(const void* address) {
  char byte;
  long written;
  do {
    written = syscall(SYS_write, Probe[1], address, 1);
  } while (written < 0 && errno == EINTR);
  if (written != 1) return false;
  while (syscall(SYS_read, Probe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

BOOL IsBadReadPtr(const void* address, UINT_PTR size) noexcept {
  if (size == 0) return FALSE;
  auto first = reinterpret_cast<std::uintptr_t>(address);
  if (first < 0x10000 || first + (size - 1) < first) return TRUE;
  std::uintptr_t last = first + (size - 1);
  std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
  std::lock_guard lock(Lock);
  if (Probe[0] < 0 && pipe2(Probe, O_CLOEXEC | O_NONBLOCK) != 0) return TRUE;
  // Readability goes by pages: one byte of every page in the range tells.
  for (std::uintptr_t at = first;; at = (at & ~(page - 1)) + page) {
    if (!Readable(reinterpret_cast<const void*>(at))) return TRUE;
    if ((at & ~(page - 1)) >= (last & ~(page - 1))) return FALSE;
  }
}

BOOL IsBadHugeReadPtr(const void* address, UINT_PTR size) noexcept { return IsBadReadPtr(address, size); }
