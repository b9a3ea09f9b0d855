/*
 * Keeps global memory blocks on the C heap, with a table from handle to block that the public
 * functions share. Each of them takes the table's mutex, looks the handle up and only then touches
 * the block, so a handle is never dereferenced to check it. A fixed block is entered under its own
 * address, a moveable one under a counter value, which lets its memory be replaced without
 * changing the handle.
 */
#include "platform/win32/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win32/WinBase.h"
#include "platform/win32/WinError.h"

namespace {

struct TBlock {
  void* Memory = nullptr;
  SIZE_T Size = 0;
  bool Moveable = false;
  // Counts locks on moveable blocks only; it stays 0 for a fixed block, so GlobalUnlock on one
  // reports ERROR_NOT_LOCKED.
  int LockCount = 0;
};

// Every live block by its handle; moveable handles are numbers from a
// counter, odd so that they never equal an address the heap gives.
struct TGlobalHeap {
  std::mutex Lock;
  std::map<HGLOBAL, TBlock> Blocks;
  std::uintptr_t NextMoveable = 0x10001;
};

TGlobalHeap& Heap() {
  static TGlobalHeap* heap = new TGlobalHeap;  // lives as long as the process: blocks may outlive any unit
  return *heap;
}

// The caller must hold the heap's lock and keep it while using the result, which points into the
// map and dies with the entry.
TBlock* Find(TGlobalHeap& heap, HGLOBAL handle) {
  auto it = heap.Blocks.find(handle);
  if (it == heap.Blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second;
}

// malloc of at least one byte, so that a fixed block of 0 bytes still has a
// unique address.
void* Allocate(SIZE_T bytes, bool zero) {
  void* memory = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!memory) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock block;
  block.Moveable = (flags & GMEM_MOVEABLE) != 0;
  block.Size = bytes;
  // Only a moveable block of 0 bytes skips this: a fixed one needs an address to serve as its
  // handle.
  if (!block.Moveable || bytes) {
    block.Memory = Allocate(bytes, flags & GMEM_ZEROINIT);
    if (!block.Memory) return nullptr;
  }
  HGLOBAL handle = block.Memory;
  if (block.Moveable) {
    handle = reinterpret_cast<HGLOBAL>(heap.NextMoveable);
    heap.NextMoveable += 2;
  }
  heap.Blocks.emplace(handle, block);
  return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock* block = Find(heap, handle);
  if (!block) return nullptr;
  if (block->Moveable) {
    if (!block->Memory) return nullptr;
    ++block->LockCount;
  }
  return block->Memory;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock* block = Find(heap, handle);
  if (!block) return FALSE;
  if (block->LockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // With two locks held, the first call leaves 1 and returns TRUE; the second leaves 0 and returns
  // FALSE with ERROR_SUCCESS.
  if (--block->LockCount > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock* block = Find(heap, handle);
  return block ? block->Size : 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  if (flags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock* block = Find(heap, handle);
  if (!block) return nullptr;
  const bool zero = flags & GMEM_ZEROINIT;
  if (bytes <= block->Size && block->Memory) {
    block->Size = bytes;  // in place: the allocation keeps its larger size
    return handle;
  }
  // A locked block must stay put because callers hold the address GlobalLock gave them.
  const bool mayMove = block->Moveable ? block->LockCount == 0 : (flags & GMEM_MOVEABLE) != 0;
  if (!mayMove) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* memory = Allocate(bytes, false);
  if (!memory) return nullptr;
  if (block->Memory) std::memcpy(memory, block->Memory, block->Size);
  // Here bytes is at least Size, so the difference cannot wrap. A block of 100 shrunk to 40 and
  // then grown to 60 copies 40 bytes and zeroes 20.
  if (zero) std::memset(static_cast<char*>(memory) + block->Size, 0, bytes - block->Size);
  std::free(block->Memory);
  // Copied out because the erase below destroys the entry that block points to.
  TBlock moved = *block;
  moved.Memory = memory;
  moved.Size = bytes;
  if (block->Moveable) {
    *block = moved;
    return handle;
  }
  heap.Blocks.erase(handle);
  heap.Blocks.emplace(memory, moved);
  return memory;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  TGlobalHeap& heap = Heap();
  std::lock_guard guard(heap.Lock);
  TBlock* block = Find(heap, handle);
  if (!block) return handle;
  // Freeing and erasing under one lock keeps GlobalAlloc from being given this address while the
  // old entry still holds it, when its emplace would insert nothing.
  std::free(block->Memory);
  heap.Blocks.erase(handle);
  return nullptr;
}
