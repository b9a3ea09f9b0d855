#include "render/QKRExecMemory.h"

#include <sys/mman.h>
#include <unistd.h>

TQKRExecMemory::TQKRExecMemory(std::size_t capacity) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t size = (capacity + page - 1) / page * page;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return;
  FBase = static_cast<std::uint8_t*>(p);
  FCapacity = size;
}

TQKRExecMemory::~TQKRExecMemory() {
  if (FBase)
    munmap(FBase, FCapacity);
}

std::uint8_t* TQKRExecMemory::BeginWrite() {
  if (!FBase || mprotect(FBase, FCapacity, PROT_READ | PROT_WRITE) != 0)
    return nullptr;
  return FBase;
}

bool TQKRExecMemory::EndWrite() {
  return FBase && mprotect(FBase, FCapacity, PROT_READ | PROT_EXEC) == 0;
}
