#pragma once
// How far the process's peak resident memory rose while a call ran, for
// tests that show a reader refuses a size before it takes the memory. The
// peak only grows, so a rise is seen only above the highest earlier peak:
// run such checks first in a process, or in one of their own (as CTest does).

#include <sys/resource.h>

#include <cstdint>

template <class F>
std::int64_t PeakRiseMiB(F&& run) {
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  run();
  getrusage(RUSAGE_SELF, &after);
  return (std::int64_t(after.ru_maxrss) - before.ru_maxrss) / 1024;  // ru_maxrss is in KiB
}
