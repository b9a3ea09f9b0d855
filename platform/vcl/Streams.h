#pragma once
// Streams: the abstract TStream with its buffer and copy helpers, file
// streams with the platform's open and share modes, memory streams and the
// string stream. Component streaming through a stream (ReadComponent,
// WriteComponent and the component-resource framing) lives with the filer.
//
//   TOwned<TFileStream> file = NewOwned<TFileStream>("list.qkg", fmOpenRead | fmShareDenyWrite);
//   char signature[4];
//   file->ReadBuffer(signature, 4);   // EReadError when fewer bytes are there

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Objects.h"

class TComponent;

// Origins of Seek.
inline constexpr std::uint16_t soFromBeginning = 0;
inline constexpr std::uint16_t soFromCurrent = 1;
inline constexpr std::uint16_t soFromEnd = 2;

// Open modes of TFileStream: one access mode or'ed with one share mode, or
// fmCreate, which makes the file anew (emptied when it exists) and opens it
// for reading and writing with no sharing.
inline constexpr std::uint16_t fmCreate = 0xFFFF;
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
  QK_CLASS(TStream, TObject)
public:
  // Transfer up to count bytes and return how many moved.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Moves the position and returns the new one from the beginning.
  virtual std::int64_t Seek(std::int64_t offset, std::uint16_t origin) = 0;

  // Transfer exactly count bytes: EReadError / EWriteError otherwise.
  void ReadBuffer(void* buffer, std::int32_t count);
  void WriteBuffer(const void* buffer, std::int32_t count);
  // Copies count bytes from the source's position; a count of 0 copies the
  // whole source from its beginning. Returns the bytes copied.
  std::int64_t CopyFrom(TStream* source, std::int64_t count);

  std::int64_t Position();
  void SetPosition(std::int64_t position);
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t newSize);

  // Component streaming, in the binary component format.
  TComponent* ReadComponent(TComponent* instance);
  void WriteComponent(TComponent* instance);
  // The component-resource framing around a component stream.
  TComponent* ReadComponentRes(TComponent* instance);
  void WriteComponentRes(std::string_view resName, TComponent* instance);
  void WriteResourceHeader(std::string_view resName, std::int64_t& fixupInfo);
  void FixupResourceHeader(std::int64_t fixupInfo);
  void ReadResHeader();

protected:
  ~TStream() override = default;
};

// A stream over an open file descriptor, which it does not close.
class THandleStream : public TStream {
  QK_CLASS(THandleStream, TStream)
public:
  explicit THandleStream(int handle) : FHandle(handle) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  void SetSize(std::int64_t newSize) override;
  int Handle() const noexcept { return FHandle; }

protected:
  ~THandleStream() override = default;
  int FHandle;
};

// A file opened by name with an access mode and a share mode. The share
// modes hold between every two file streams on one file, in this process or
// another: opening fails with EFOpenError ("Cannot open file %s") when the
// new access or sharing clashes with a stream already open on the file, and
// fmCreate with EFCreateError ("Cannot create file %s").
class TFileStream : public THandleStream {
  QK_CLASS(TFileStream, THandleStream)
public:
  TFileStream(std::string_view fileName, std::uint16_t mode);
  const std::string& FileName() const noexcept { return FFileName; }

protected:
  ~TFileStream() override;

private:
  std::string FFileName;
  // A read-only descriptor of the same file that holds the share locks for a
  // write-only stream, whose own descriptor cannot take shared locks; -1 when
  // the stream's descriptor holds them itself.
  int FLockHandle = -1;
};

// A stream over a block of memory that it does not manage itself.
class TCustomMemoryStream : public TStream {
  QK_CLASS(TCustomMemoryStream, TStream)
public:
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  void SaveToStream(TStream* stream);
  void SaveToFile(std::string_view fileName);
  void* Memory() const noexcept { return FMemory; }

protected:
  TCustomMemoryStream() = default;
  ~TCustomMemoryStream() override = default;
  // Points the stream at a block of size bytes; the position stays.
  void SetPointer(void* memory, std::int64_t size) noexcept;

  void* FMemory = nullptr;
  std::int64_t FSize = 0;
  std::int64_t FPosition = 0;
};

// A growing block of memory. Its capacity is always whole blocks of 8 KiB:
// a write beyond it grows it by half at least, while SetSize and
// SetCapacity make it just what they are asked for.
class TMemoryStream : public TCustomMemoryStream {
  QK_CLASS(TMemoryStream, TCustomMemoryStream)
public:
  TMemoryStream() = default;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  void SetSize(std::int64_t newSize) override;
  void Clear();
  void LoadFromStream(TStream* stream);
  void LoadFromFile(std::string_view fileName);
  std::int64_t Capacity() const noexcept { return FCapacity; }

protected:
  ~TMemoryStream() override;
  void SetCapacity(std::int64_t newCapacity);

private:
  std::int64_t FCapacity = 0;
};

// A stream over a string of bytes.
class TStringStream : public TStream {
  QK_CLASS(TStringStream, TStream)
public:
  explicit TStringStream(std::string_view data = {}) : FDataString(data) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  void SetSize(std::int64_t newSize) override;
  // Reads up to count bytes from the position; writes at the position.
  std::string ReadString(std::int32_t count);
  void WriteString(std::string_view s);
  const std::string& DataString() const noexcept { return FDataString; }

protected:
  ~TStringStream() override = default;

private:
  std::string FDataString;
  std::int64_t FPosition = 0;
};
