/*
 * Maps one anonymous block and switches the protection of its leading pages, with FWritable
 * carrying their byte count from BeginWrite to EndWrite.
 */
#include "render/QKRExecMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <unistd.h>

TQKRExecMemory::TQKRExecMemory(std::size_t capacity) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t size = (capacity + page - 1) / page * page;
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return;
  FBase = static_cast<std::uint8_t*>(p);
  FCapacity = size;
  FPage = page;
}

TQKRExecMemory::~TQKRExecMemory() {
  if (FBase)
    munmap(FBase, FCapacity);
}

std::uint8_t* TQKRExecMemory::BeginWrite(std::size_t size) {
  // Cleared first, so EndWrite returns false after a failed BeginWrite.
  FWritable = 0;
  if (!FBase || size > FCapacity)
    return nullptr;
  // Size 0 still takes one page, which keeps FWritable nonzero for EndWrite.
  const std::size_t pages = std::max<std::size_t>((size + FPage - 1) / FPage, 1) * FPage;
  if (mprotect(FBase, pages, PROT_READ | PROT_WRITE) != 0)
    return nullptr;
  FWritable = pages;
  return FBase;
}

bool TQKRExecMemory::EndWrite() {
  return FBase && FWritable && mprotect(FBase, FWritable, PROT_READ | PROT_EXEC) == 0;
}
