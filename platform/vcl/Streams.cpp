#include "platform/vcl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/ClassesConsts.h"

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// CopyFrom moves at most this many bytes per ReadBuffer / WriteBuffer pair.
constexpr std::int32_t kCopyChunk = 61440;
// Blocks with 64-bit sizes go through the 32-bit buffer helpers in pieces of
// at most this many bytes.
constexpr std::int64_t kLargeChunk = std::int64_t{1} << 30;
// Memory stream capacities are whole multiples of this.
constexpr std::int64_t kMemoryDelta = 8192;

void ReadAll(TStream* stream, void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    auto n = static_cast<std::int32_t>(std::min(count, kLargeChunk));
    stream->ReadBuffer(bytes, n);
    bytes += n;
    count -= n;
  }
}

void WriteAll(TStream* stream, const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    auto n = static_cast<std::int32_t>(std::min(count, kLargeChunk));
    stream->WriteBuffer(bytes, n);
    bytes += n;
    count -= n;
  }
}

// base + offset for a position in memory: saturates instead of overflowing,
// and a result below 0 becomes 0.
std::int64_t MovedPosition(std::int64_t base, std::int64_t offset) {
  std::int64_t result;
  if (__builtin_add_overflow(base, offset, &result)) result = offset > 0 ? kInt64Max : 0;
  return std::max<std::int64_t>(result, 0);
}

// The new position of a seek in a block of memory; an unknown origin leaves
// the position where it is.
std::int64_t SeekInBlock(std::int64_t position, std::int64_t size, std::int64_t offset, std::uint16_t origin) {
  switch (origin) {
    case soFromBeginning: return std::max<std::int64_t>(offset, 0);
    case soFromCurrent: return MovedPosition(position, offset);
    case soFromEnd: return MovedPosition(size, offset);
    default: return position;
  }
}

// The bytes available to a read of count bytes at position in a block.
std::int32_t Available(std::int64_t position, std::int64_t size, std::int32_t count) {
  if (count <= 0 || position < 0 || position >= size) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position));
}

[[noreturn]] void RaiseMemoryError() { throw EStreamError(RTLConsts::SMemoryStreamError); }

// The end of a write of count (> 0) bytes at position; a stream in memory
// cannot hold an end beyond 64 bits.
std::int64_t WriteEnd(std::int64_t position, std::int32_t count) {
  if (position > kInt64Max - count) RaiseMemoryError();
  return position + count;
}

std::int64_t RoundedCapacity(std::int64_t capacity) {
  if (capacity < 0 || capacity > kInt64Max - (kMemoryDelta - 1)) RaiseMemoryError();
  return (capacity + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
}

// The capacity a write that needs `needed` bytes asks for: half as much
// again as there is, so that a stream written piece by piece is copied a
// number of times that grows with the logarithm of its size, not its size.
std::int64_t GrownCapacity(std::int64_t capacity, std::int64_t needed) {
  std::int64_t limit = kInt64Max - (kMemoryDelta - 1);  // the most that rounds up to whole blocks
  std::int64_t grown = capacity > limit / 3 * 2 ? limit : capacity + capacity / 2;
  return std::max(needed, grown);
}

// The string stream keeps its bytes in memory, so a size it cannot hold is
// reported as the memory streams report theirs.
void ResizeString(std::string& s, std::int64_t size) {
  if (size < 0 || static_cast<std::uint64_t>(size) > s.max_size()) RaiseMemoryError();
  try {
    s.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    RaiseMemoryError();
  } catch (const std::length_error&) {
    RaiseMemoryError();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TStream

void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(RTLConsts::SReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(RTLConsts::SWriteError);
}

std::int64_t TStream::CopyFrom(TStream* source, std::int64_t count) {
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  if (count < 0) throw EReadError(RTLConsts::SReadError);
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, kCopyChunk)));
  for (std::int64_t left = count; left > 0;) {
    auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCopyChunk));
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::int64_t TStream::Position() { return Seek(0, soFromCurrent); }

void TStream::SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }

std::int64_t TStream::Size() {
  std::int64_t position = Seek(0, soFromCurrent);
  std::int64_t end = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return end;
}

void TStream::SetSize(std::int64_t) {}

// ---------------------------------------------------------------------------
// THandleStream

std::int32_t THandleStream::Read(void* buffer, std::int32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(FHandle, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file, or an error: report what moved
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

std::int32_t THandleStream::Write(const void* buffer, std::int32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::int32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(FHandle, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, std::uint16_t origin) {
  switch (origin) {
    case soFromBeginning: return ::lseek(FHandle, offset, SEEK_SET);
    case soFromCurrent: return ::lseek(FHandle, offset, SEEK_CUR);
    case soFromEnd: return ::lseek(FHandle, offset, SEEK_END);
    default: return -1;
  }
}

void THandleStream::SetSize(std::int64_t newSize) {
  int result;
  do {
    result = ::ftruncate(FHandle, newSize);
  } while (result != 0 && errno == EINTR);
  if (result != 0) throw EWriteError(RTLConsts::SWriteError);
  if (Position() > newSize) SetPosition(newSize);
}

// ---------------------------------------------------------------------------
// TFileStream and its share modes
//
// Every open of a regular file describes itself with shared locks on four
// bytes far beyond any real data: "has read access", "has write access",
// "denies read" and "denies write". Each byte clashes with its partner two
// places on (has read with denies read, has write with denies write), so an
// open fails when another open holds the partner of a byte it takes. The
// locks belong to the open file description, so they hold between two
// streams of one process as between processes, and go with the last close.

namespace {

constexpr off_t kShareLockBase = 0x7FFFFFFF00000000;
constexpr int kShareBytes = 4;

// Which of the four share bytes an open takes.
using TShareBits = std::array<bool, kShareBytes>;

// The open(2) access flags and share bits of a mode; false for a mode no file
// can be opened with.
bool DecodeMode(std::uint16_t mode, int& flags, TShareBits& share) {
  if (mode == fmCreate) {
    flags = O_RDWR | O_CREAT;
    share = {true, true, true, true};
    return true;
  }
  static constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  int access = mode & 0x3;
  int sharing = (mode & 0x70) >> 4;
  if (access > 2 || sharing > 4) return false;
  flags = kAccessFlags[access];
  bool denyRead = sharing <= 1 || sharing == 3;   // compat, exclusive, deny read
  bool denyWrite = sharing <= 2;                  // compat, exclusive, deny write
  share = {access != 1, access != 0, denyRead, denyWrite};
  return true;
}

flock ShareLock(short type, int byte) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockBase + byte;
  lock.l_len = 1;
  return lock;
}

enum class TShareResult { Held, Conflict, Unsupported };

// A failed lock call: a file system without these locks lets the file open
// without sharing enforcement; anything else refuses the open.
TShareResult LockFailure() {
  bool refused = errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
  return refused ? TShareResult::Unsupported : TShareResult::Conflict;
}

// Whether another open holds the byte; a write-lock probe sees every lock of
// another open file description, and none of this one's.
TShareResult ProbeByte(int fd, int byte) {
  flock probe = ShareLock(F_WRLCK, byte);
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return LockFailure();
  return probe.l_type == F_UNLCK ? TShareResult::Held : TShareResult::Conflict;
}

// Takes this open's bytes, then checks that nobody holds their partners.
// Taking before checking means two opens racing each other both see the
// other and both fail, rather than both succeeding.
TShareResult ClaimShare(int fd, const TShareBits& share) {
  for (int byte = 0; byte < kShareBytes; ++byte) {
    if (!share[byte]) continue;
    flock lock = ShareLock(F_RDLCK, byte);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return LockFailure();
  }
  for (int byte = 0; byte < kShareBytes; ++byte) {
    if (!share[byte ^ 2]) continue;
    TShareResult result = ProbeByte(fd, byte);
    if (result != TShareResult::Held) return result;
  }
  return TShareResult::Held;
}

void ReleaseShare(int fd) {
  flock lock = ShareLock(F_UNLCK, 0);
  lock.l_len = kShareBytes;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

void CloseHandle(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int OpenRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A read-only descriptor of the file behind st, for the locks of a
// write-only stream; -1 when the file cannot be read or the name now leads
// elsewhere.
int OpenLockHandle(const std::string& name, const struct stat& st) {
  int fd = OpenRetrying(name.c_str(), O_RDONLY);
  struct stat other;
  if (fd >= 0 && (::fstat(fd, &other) != 0 || other.st_dev != st.st_dev || other.st_ino != st.st_ino)) {
    CloseHandle(fd);
  }
  return fd;
}

// Enforces the share mode on a regular file; devices and pipes, files a
// write-only stream cannot read, and file systems without the locks open
// without it. Returns 0, or the error number of a directory or of an open
// that clashes with another (EBUSY).
int ApplyShare(const std::string& name, int handle, int flags, const TShareBits& share, int& lockHandle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;  // a directory is no file to stream
  if (!S_ISREG(st.st_mode)) return 0;
  int lockFd = handle;
  if ((flags & O_ACCMODE) == O_WRONLY) {
    lockHandle = OpenLockHandle(name, st);
    if (lockHandle < 0) return 0;
    lockFd = lockHandle;
  }
  TShareResult result = ClaimShare(lockFd, share);
  if (result == TShareResult::Unsupported) {
    ReleaseShare(lockFd);
    CloseHandle(lockHandle);
  }
  return result == TShareResult::Conflict ? EBUSY : 0;
}

// Opens the file for a mode; fmCreate empties it only once the share check
// has passed, so a refused create leaves an existing file as it was. Returns
// 0, or the error number that says why the file did not open.
int OpenFile(const std::string& name, std::uint16_t mode, int& handle, int& lockHandle) {
  int flags;
  TShareBits share;
  if (!DecodeMode(mode, flags, share)) return EINVAL;
  handle = OpenRetrying(name.c_str(), flags);
  if (handle < 0) return errno;
  int error = ApplyShare(name, handle, flags, share, lockHandle);
  if (error == 0 && mode == fmCreate && ::ftruncate(handle, 0) != 0) error = errno;
  if (error == 0) return 0;
  CloseHandle(lockHandle);
  CloseHandle(handle);
  return error;
}

// "Cannot open file %s" and its kin, filled with the quoted name and the
// system's reason.
std::string FileError(std::string_view text, const std::string& name, int error) {
  return Format(text, {"\"" + name + "\""}) + ". " + std::strerror(error);
}

}  // namespace

TFileStream::TFileStream(std::string_view fileName, std::uint16_t mode) : THandleStream(-1), FFileName(fileName) {
  int error = OpenFile(FFileName, mode, FHandle, FLockHandle);
  if (error == 0) return;
  if (mode == fmCreate) throw EFCreateError(FileError(RTLConsts::SFCreateError, FFileName, error));
  throw EFOpenError(FileError(RTLConsts::SFOpenError, FFileName, error));
}

TFileStream::~TFileStream() {
  CloseHandle(FLockHandle);
  CloseHandle(FHandle);
}

// ---------------------------------------------------------------------------
// TCustomMemoryStream

std::int32_t TCustomMemoryStream::Read(void* buffer, std::int32_t count) {
  std::int32_t n = Available(FPosition, FSize, count);
  if (n == 0) return 0;
  std::memcpy(buffer, static_cast<const char*>(FMemory) + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, std::uint16_t origin) {
  FPosition = SeekInBlock(FPosition, FSize, offset, origin);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) { WriteAll(stream, FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  SaveToStream(file.get());
}

void TCustomMemoryStream::SetPointer(void* memory, std::int64_t size) noexcept {
  FMemory = memory;
  FSize = size;
}

// ---------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream() { Clear(); }

std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  std::int64_t end = WriteEnd(FPosition, count);
  if (end > FCapacity) SetCapacity(GrownCapacity(FCapacity, end));
  auto* bytes = static_cast<char*>(FMemory);
  if (FPosition > FSize) std::memset(bytes + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
  std::memcpy(bytes + FPosition, buffer, static_cast<std::size_t>(count));
  FSize = std::max(FSize, end);
  FPosition = end;
  return count;
}

// The capacity follows the size, rounded up, so that shrinking gives memory
// back; bytes the size gains are zero.
void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) RaiseMemoryError();
  SetCapacity(newSize);
  if (newSize > FSize) {
    std::memset(static_cast<char*>(FMemory) + FSize, 0, static_cast<std::size_t>(newSize - FSize));
  }
  FSize = newSize;
  FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::SetCapacity(std::int64_t newCapacity) {
  std::int64_t capacity = RoundedCapacity(newCapacity);
  if (capacity == FCapacity) return;
  if (capacity == 0) {
    std::free(FMemory);
    SetPointer(nullptr, 0);
    FCapacity = 0;
    return;
  }
  void* memory = std::realloc(FMemory, static_cast<std::size_t>(capacity));
  if (!memory) RaiseMemoryError();
  SetPointer(memory, std::min(FSize, capacity));
  FCapacity = capacity;
}

void TMemoryStream::Clear() {
  std::free(FMemory);
  SetPointer(nullptr, 0);
  FPosition = 0;
  FCapacity = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  if (stream == this) return;  // already holds its own contents
  std::int64_t size = stream->Size();
  SetSize(size);
  ReadAll(stream, FMemory, size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(std::string_view fileName) {
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file.get());
}

// ---------------------------------------------------------------------------
// TStringStream

std::int32_t TStringStream::Read(void* buffer, std::int32_t count) {
  std::int32_t n = Available(FPosition, static_cast<std::int64_t>(FDataString.size()), count);
  if (n == 0) return 0;
  std::memcpy(buffer, FDataString.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

// Overwrites at the position and extends the string as needed; a position
// beyond the end leaves zero bytes in between.
std::int32_t TStringStream::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  std::int64_t end = WriteEnd(FPosition, count);
  if (end > static_cast<std::int64_t>(FDataString.size())) ResizeString(FDataString, end);
  std::memcpy(FDataString.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TStringStream::Seek(std::int64_t offset, std::uint16_t origin) {
  FPosition = SeekInBlock(FPosition, static_cast<std::int64_t>(FDataString.size()), offset, origin);
  return FPosition;
}

void TStringStream::SetSize(std::int64_t newSize) {
  ResizeString(FDataString, newSize);
  FPosition = std::min(FPosition, newSize);
}

std::string TStringStream::ReadString(std::int32_t count) {
  std::int32_t n = Available(FPosition, static_cast<std::int64_t>(FDataString.size()), count);
  if (n == 0) return {};
  std::string result = FDataString.substr(static_cast<std::size_t>(FPosition), static_cast<std::size_t>(n));
  FPosition += n;
  return result;
}

void TStringStream::WriteString(std::string_view s) { WriteAll(this, s.data(), static_cast<std::int64_t>(s.size())); }
