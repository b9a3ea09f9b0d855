#include "sound/AudioStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/QKConsts.h"
#include "platform/win32/Synch.h"

namespace {

// Flags of the streaming buffer, before the focus flag.
constexpr DWORD kStreamBufferFlags =
    DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;

// BufferLength ms of the format in whole blocks, within the sizes a sound
// buffer may have. Worked in 64 bits: bytes a second times milliseconds
// overflows 32 bits for long buffers.
DWORD BufferBytes(const WAVEFORMATEX& format, std::int32_t bufferLength) {
  const std::int64_t block = format.nBlockAlign;
  std::int64_t bytes = std::int64_t(format.nAvgBytesPerSec) * bufferLength / 1000;
  bytes = std::min<std::int64_t>(bytes, DSBSIZE_MAX);
  bytes -= bytes % block;
  const std::int64_t least = (DSBSIZE_MIN + block - 1) / block * block;
  return DWORD(std::max(bytes, least));
}

// A format block the buffer can be made from: nil, shorter than the PCM
// fields or without a block size (positions are rounded to blocks) is not.
bool UsableFormat(const WAVEFORMATEX* format, std::int32_t formatSize) {
  return format && formatSize >= 16 && format->nBlockAlign != 0;
}

}  // namespace

// TAudioStreamNotify

TAudioStreamNotify::TAudioStreamNotify(TAudioStream* audio)
    : inherited(WaitTimeFor(audio->BufferLength())), FAudio(audio) {}

void TAudioStreamNotify::Work() {
  if (!FAudio || !FAudio->Playing()) {
    SetEvent(Event());
    return;
  }
  FAudio->Update(true);
}

void TAudioStreamNotify::Ended() {
  if (FAudio) FAudio->ThreadEnded(this);
}

// TAudioStream

TAudioStream::TAudioStream(TDirectSound* dsound) : FBuffer(NewOwned<TDirectSoundBuffer>(dsound)), FDSound(dsound) {
  FBuffer->OnDetach = Method<&TAudioStream::BufferDetached>(this);
}

TAudioStream::~TAudioStream() = default;

void TAudioStream::BeforeDestruction() {
  Stop();
  SetWaveStream(nullptr);
  inherited::BeforeDestruction();
}

// The DirectSound object went first: the buffer has no interface any more.
void TAudioStream::BufferDetached(TDirectSoundBuffer*) {
  FDSound = nullptr;
  SetWaveStream(nullptr);
}

void TAudioStream::SetWaveStream(TCustomWaveStream* value) {
  Stop();
  FWaveStream = nullptr;
  FWriteOffset = 0;
  FPosition = 0;
  FReadPosition = 0;
  FFreshBytes = 0;
  FBuffer->SetIDSBuffer(nullptr);
  FBufferSize = 0;
  if (!value) return;

  const WAVEFORMATEX* format = value->Format();
  const std::int32_t formatSize = value->FormatSize();
  if (!format) throw BufferNotMade("no format");
  if (!UsableFormat(format, formatSize))
    throw BufferNotMade(formatSize < 16 ? "format block of " + std::to_string(formatSize) + " bytes"
                                        : std::string("block align 0"));
  // A block with the PCM fields alone lacks cbSize: hand over a whole one.
  WAVEFORMATEX whole{};
  if (formatSize < std::int32_t(sizeof whole)) {
    std::memcpy(&whole, format, std::size_t(formatSize));
    format = &whole;
  }
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = kStreamBufferFlags;
  if (FDSound && FDSound->StickyFocus())
    desc.dwFlags |= DSBCAPS_STICKYFOCUS;
  else if (FDSound && FDSound->GlobalFocus())
    desc.dwFlags |= DSBCAPS_GLOBALFOCUS;
  desc.dwBufferBytes = BufferBytes(*format, FBufferLength);
  desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
  if (!FBuffer->CreateBuffer(desc)) throw BufferNotMade(RefusedFormat(FBuffer->QKResult(), format));
  FBufferSize = FBuffer->Size();
  FWaveStream = value;
}

// Playing and stopping

void TAudioStream::Play() {
  if (FPlaying) return;
  if (!FWaveStream) throw EAudioStreamError(SWaveStreamNotSet);
  if (WholeSize() == 0) return;
  FPlaying = true;
  try {
    SetPosition(FPosition);
    if (FAutoUpdate) StartThread();
  } catch (...) {
    Stop();
    throw;
  }
}

// Playing is cleared first, so that the thread's end notice, delivered while
// the thread is freed, stops nothing.
void TAudioStream::Stop() {
  if (!FPlaying) return;
  FPlaying = false;
  if (TDirectSoundBuffer::IDSBuffer(FBuffer.get())) FBuffer->Stop();
  EndThread(false);
}

void TAudioStream::StartThread() {
  FNotifyThread = New<TAudioStreamNotify>(this);
  FNotifyEvent = FNotifyThread->Event();
}

// Frees the thread while the stream still holds it; its end notice drops the
// stream's reference meanwhile. From inside the thread's own work, which the
// thread waits for, it is let go instead and ends by itself.
void TAudioStream::EndThread(bool keepPlaying) {
  TAudioStreamNotify* thread = FNotifyThread;
  if (!thread) return;
  if (keepPlaying) thread->SetStopOnEnd(false);
  if (thread->InWork()) {
    thread->SetStopOnEnd(false);
    thread->FAudio = nullptr;
    FNotifyThread = nullptr;
    FNotifyEvent = nullptr;
    SetEvent(thread->Event());
    return;
  }
  Free(thread);
}

void TAudioStream::ThreadEnded(TAudioStreamNotify* thread) {
  if (FNotifyThread == thread) {
    FNotifyThread = nullptr;
    FNotifyEvent = nullptr;
  }
  if (thread->StopOnEnd()) Stop();
}

void TAudioStream::SetAutoUpdate(bool value) {
  if (value == FAutoUpdate) return;
  FAutoUpdate = value;
  if (!FPlaying) return;
  EndThread(true);
  if (value) StartThread();
}

// Settings

void TAudioStream::SetBufferLength(std::int32_t value) {
  value = std::max(value, 10);
  if (value == FBufferLength) return;
  FBufferLength = value;
  if (FWaveStream) RecreateBuf();
}

void TAudioStream::SetLooped(bool value) {
  if (value == FLooped) return;
  FLooped = value;
  if (FWaveStream) SetPosition(FPosition);
}

void TAudioStream::RecreateBuf() {
  const bool wasPlaying = FPlaying;
  const std::int64_t position = FPosition;
  const DWORD frequency = Frequency();
  const LONG pan = Pan();
  const LONG volume = Volume();
  SetWaveStream(FWaveStream);
  SetPosition(position);
  SetFrequency(frequency);
  SetPan(pan);
  SetVolume(volume);
  if (wasPlaying) Play();
}

void TAudioStream::SetPosition(std::int64_t value) {
  if (!FWaveStream) throw EAudioStreamError(SWaveStreamNotSet);
  value = std::max<std::int64_t>(std::min<std::int64_t>(value, std::int64_t(WholeSize()) - 1), 0);
  FPosition = value - value % FWaveStream->Format()->nBlockAlign;
  if (!FPlaying) return;
  try {
    FillAndPlay();
  } catch (...) {
    Stop();
    throw;
  }
}

// The whole buffer filled from Position and played from its start.
void TAudioStream::FillAndPlay() {
  FBuffer->Stop();
  FWriteOffset = 0;
  FLastPlayCursor = 0;
  FReadPosition = FPosition;
  if (Size() < 0) {
    // The first fill asks for a whole buffer, which a capture stream waits
    // for: the buffer's length is then the headroom against late bytes.
    FFreshBytes = ReadRegions(FBufferSize);
    Silence(FBufferSize - FFreshBytes, false);
  } else {
    Refill(FBufferSize);
  }
  FBuffer->SetPosition(0);
  FBuffer->Play(true);
}

std::int64_t TAudioStream::PlayedSize() {
  if (FPlaying) UpdatePlayedSize();
  return FPlayedSize;
}

void TAudioStream::SetPlayedSize(std::int64_t value) {
  if (FPlaying) UpdatePlayedSize();
  FPlayedSize = value;
}

DWORD TAudioStream::Frequency() { return FBuffer->Frequency(); }
void TAudioStream::SetFrequency(DWORD value) { FBuffer->SetFrequency(value); }
LONG TAudioStream::Pan() { return FBuffer->Pan(); }
void TAudioStream::SetPan(LONG value) { FBuffer->SetPan(value); }
LONG TAudioStream::Volume() { return FBuffer->Volume(); }
void TAudioStream::SetVolume(LONG value) { FBuffer->SetVolume(value); }

WAVEFORMATEX* TAudioStream::Format() {
  if (!FWaveStream) throw EAudioStreamError(SWaveStreamNotSet);
  return FWaveStream->Format();
}

std::int32_t TAudioStream::FormatSize() {
  if (!FWaveStream) throw EAudioStreamError(SWaveStreamNotSet);
  return FWaveStream->FormatSize();
}

std::int32_t TAudioStream::Size() { return FWaveStream ? FWaveStream->GetSize() : 0; }

// A stream that ends in a partial frame (a cut-off file) plays up to its
// last whole frame, so that a looped one starts each lap on a frame.
std::int32_t TAudioStream::WholeSize() {
  const std::int32_t size = Size();
  return size > 0 ? size - size % FWaveStream->Format()->nBlockAlign : size;
}

// Updating

void TAudioStream::Update() { Update(false); }

void TAudioStream::Update(bool inThread) {
  if (!FPlaying) return;
  try {
    if (RestoreLost()) return;
    UpdatePlayedSize();
    const std::int32_t size = WholeSize();
    if (size < 0) {
      UpdateUnknownLength();
    } else if (FLooped && size > 0) {
      UpdateLooped(size);
    } else if (FPosition < size) {
      UpdateOnce(size);
    } else if (inThread) {
      SetEvent(FNotifyEvent);  // everything has played: the thread's end notice stops the stream
    } else {
      Stop();
    }
  } catch (...) {
    if (!inThread)
      Stop();
    else if (FNotifyEvent)
      SetEvent(FNotifyEvent);
    throw;
  }
}

// A lost buffer is restored, refilled from Position and played again; one
// that cannot be restored yet is tried again at the next update.
bool TAudioStream::RestoreLost() {
  if (!(FBuffer->Status() & DSBSTATUS_BUFFERLOST)) return false;
  if (FBuffer->Restore()) FillAndPlay();
  return true;
}

// Whatever the stream has goes in at the write offset, silence after it up
// to the play cursor. Once the cursor has run past everything written (it
// plays silence now), writing starts again at the cursor.
void TAudioStream::UpdateUnknownLength() {
  std::int32_t free;
  if (FFreshBytes == 0) {
    FWriteOffset = FLastPlayCursor;
    free = FBufferSize;
  } else {
    free = FreeSpace();
  }
  FPosition += FillUnknownLength(free);
}

void TAudioStream::UpdateLooped(std::int32_t size) {
  const std::int32_t n = FreeSpaceForStream();
  if (n <= 0) return;
  Refill(n);
  FPosition = (FPosition + n) % size;
}

void TAudioStream::UpdateOnce(std::int32_t size) {
  const std::int32_t n = FreeSpaceForStream();
  if (n <= 0) return;
  Refill(n);
  FPosition = std::min<std::int64_t>(FPosition + n, size);
}

void TAudioStream::UpdatePlayedSize() {
  const std::int32_t cursor = std::int32_t(FBuffer->Position());
  std::int32_t moved = cursor - FLastPlayCursor;
  if (cursor < FLastPlayCursor) moved += FBufferSize;
  FPlayedSize += moved;
  FLastPlayCursor = cursor;
  FFreshBytes = std::max(FFreshBytes - moved, 0);
}

// The bytes between the write offset and the play cursor: those that have
// played since the last refill.
std::int32_t TAudioStream::FreeSpace() {
  const std::int32_t cursor = std::int32_t(FBuffer->Position());
  std::int32_t free = cursor - FWriteOffset;
  if (cursor < FWriteOffset) free += FBufferSize;
  return free;
}

// The free space, at most what the stream can give now.
std::int32_t TAudioStream::FreeSpaceForStream() {
  const std::int32_t free = FreeSpace();
  const std::int32_t filled = FWaveStream->FilledSize();
  return filled >= 0 ? std::min(free, filled) : free;
}

// Refilling

std::int32_t TAudioStream::Refill(std::int32_t n) {
  if (Size() < 0) return ReadRegions(n);
  if (FLooped)
    RefillLooped(n);
  else
    RefillOnce(n);
  return n;
}

// `free` bytes from the write offset: what the stream has now (the write
// offset moves past it), then silence that leaves the write offset where it
// is, so that bytes arriving later are written there and play in order.
std::int32_t TAudioStream::FillUnknownLength(std::int32_t free) {
  const std::int32_t filled = FWaveStream->FilledSize();
  const std::int32_t n = filled >= 0 ? std::min(free, filled) : free;
  const std::int32_t read = n > 0 ? Refill(n) : 0;
  Silence(free - read, false);
  FFreshBytes += read;
  return read;
}

// Unknown length: Read (which gives what there is) into the locked regions,
// the second only once the first is full.
std::int32_t TAudioStream::ReadRegions(std::int32_t n) {
  void *data1, *data2 = nullptr;
  DWORD size1, size2 = 0;
  if (!FBuffer->Lock(DWORD(FWriteOffset), DWORD(n), data1, size1, data2, size2)) return 0;
  std::int32_t read = 0;
  try {
    read = FWaveStream->Read(data1, std::int32_t(size1));
    if (read == std::int32_t(size1) && data2) read += FWaveStream->Read(data2, std::int32_t(size2));
  } catch (...) {
    FBuffer->UnLock();
    throw;
  }
  FBuffer->UnLock();
  FReadPosition += read;
  Advance(DWORD(read));
  return read;
}

void TAudioStream::RefillLooped(std::int32_t n) {
  const std::int64_t size = WholeSize();
  while (n > 0) {
    const std::int32_t k = std::int32_t(std::min<std::int64_t>(size - FReadPosition, n));
    Copy(k);
    FReadPosition %= size;
    n -= k;
  }
}

void TAudioStream::RefillOnce(std::int32_t n) {
  const std::int64_t rest = WholeSize() - FReadPosition;
  if (rest <= 0) {
    Silence(n, true);
  } else if (n <= rest) {
    Copy(n);
  } else {
    Copy(std::int32_t(rest));
    Silence(n - std::int32_t(rest), true);
  }
}

// n bytes of the stream from the read position.
void TAudioStream::Copy(std::int32_t n) {
  if (n <= 0) return;
  void *data1, *data2 = nullptr;
  DWORD size1, size2 = 0;
  if (!FBuffer->Lock(DWORD(FWriteOffset), DWORD(n), data1, size1, data2, size2)) return;
  try {
    FWaveStream->SetPosition(FReadPosition);
    FWaveStream->ReadBuffer(data1, std::int32_t(size1));
    FReadPosition += size1;
    if (data2) {
      FWaveStream->ReadBuffer(data2, std::int32_t(size2));
      FReadPosition += size2;
    }
  } catch (...) {
    FBuffer->UnLock();
    throw;
  }
  Advance(size1 + size2);
  FBuffer->UnLock();
}

// n bytes of silence at the write offset; `advance` moves the write offset
// and the read position past them.
void TAudioStream::Silence(std::int32_t n, bool advance) {
  if (n <= 0) return;
  void *data1, *data2 = nullptr;
  DWORD size1, size2 = 0;
  if (!FBuffer->Lock(DWORD(FWriteOffset), DWORD(n), data1, size1, data2, size2)) return;
  const std::uint8_t silence = SilenceByte();
  std::memset(data1, silence, size1);
  if (data2) std::memset(data2, silence, size2);
  FBuffer->UnLock();
  if (!advance) return;
  Advance(size1 + size2);
  FReadPosition += size1 + size2;
}

void TAudioStream::Advance(DWORD bytes) { FWriteOffset = std::int32_t((FWriteOffset + std::int64_t(bytes)) % FBufferSize); }

std::uint8_t TAudioStream::SilenceByte() { return FWaveStream->Format()->wBitsPerSample == 8 ? 128 : 0; }

// TAudioFileStream

void TAudioFileStream::SetFileName(std::string_view value) {
  if (value == FFileName) return;
  FFileName = value;
  if (FFile) {
    SetWaveStream(nullptr);
    FFile.reset();
  }
  if (FFileName.empty()) return;
  try {
    FFile = NewOwned<TWaveFileStream>(FFileName, fmOpenRead | fmShareDenyWrite);
    ReadWaveFile(FFileName, [&] { FFile->Open(false); });
    SetWaveStream(FFile.get());
  } catch (...) {
    SetWaveStream(nullptr);
    FFile.reset();
    FFileName.clear();
    throw;
  }
}
