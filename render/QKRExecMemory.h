#pragma once
// Memory for generated code, never writable and executable at once: it is
// mapped read-only, made writable only while code is copied in, and then
// read and execute. It is unmapped with its owner.
//
//   TQKRExecMemory memory(64 * 1024);
//   std::uint8_t* at = memory.BeginWrite(size);  // read and write
//   std::memcpy(at, code, size);
//   memory.EndWrite();                           // read and execute

#include <cstddef>
#include <cstdint>

class TQKRExecMemory {
public:
  // Rounds capacity up to whole pages; Base() is nil when the mapping fails.
  explicit TQKRExecMemory(std::size_t capacity);
  ~TQKRExecMemory();
  TQKRExecMemory(const TQKRExecMemory&) = delete;
  TQKRExecMemory& operator=(const TQKRExecMemory&) = delete;

  std::uint8_t* Base() const { return FBase; }
  std::size_t Capacity() const { return FCapacity; }

  // Makes the pages that hold the first `size` bytes writable (no longer
  // executable); nil on failure or when size exceeds the capacity. Only
  // those pages change, so a small program costs a small change.
  std::uint8_t* BeginWrite(std::size_t size);
  // Makes those pages read and execute; false on failure.
  bool EndWrite();

private:
  std::uint8_t* FBase = nullptr;
  std::size_t FCapacity = 0;
  std::size_t FPage = 0;
  std::size_t FWritable = 0;  // bytes made writable by BeginWrite
};
