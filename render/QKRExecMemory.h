#pragma once
// Memory for generated code, never writable and executable at once: it is
// mapped read-only, made writable only while code is copied in, and then
// read and execute. It is unmapped with its owner.
//
//   TQKRExecMemory memory(64 * 1024);
//   std::uint8_t* at = memory.BeginWrite();   // read and write
//   std::memcpy(at, code, size);
//   memory.EndWrite();                        // read and execute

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

  // Makes the memory writable (no longer executable); nil on failure.
  std::uint8_t* BeginWrite();
  // Makes the memory read and execute; false on failure.
  bool EndWrite();

private:
  std::uint8_t* FBase = nullptr;
  std::size_t FCapacity = 0;
};
